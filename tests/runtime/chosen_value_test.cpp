// Chosen values: a test sets one for a case and the game code reads the set value at its next
// use; the chosen value is back when the scope ends, nested scopes restore the outer value, and a
// value without an override is the chosen one.
#include "runtime/chosen_value.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "game/math/math_constants.h"
#include "game/math/math_readers.h"
#include "game/math/math_routines.h"
#include "runtime/guest_abi.h"
#include "tests/game/math/math_fixture.h"

namespace {

inline constexpr ChosenValue<float> TEST_GAP{6.5f};

class ChosenValues : public math_test::MathTest {};

TEST_F(ChosenValues, ACaseSetsAValueThatTheCodeReadsAtItsNextUseAndTheChoiceReturns) {
  const int32_t chosen = INT_LOG2_NEGATIVE_RESULT.chosen;
  for (const int32_t value : {-7, 3, 31}) {
    SCOPED_TRACE(value);
    ScopedChosenValue<int32_t> set(INT_LOG2_NEGATIVE_RESULT, value);
    EXPECT_EQ(int_log2(-5), value);
    // Through the routine's dispatch row as the guest calls it.
    EXPECT_EQ(guest_call<int32_t>(guest_addr::int_log2, guest_conv_cdecl, -1), value);
    EXPECT_EQ(int_log2(8), 3);  // the routine's other results are untouched
  }
  EXPECT_EQ(int_log2(-5), chosen);
}

TEST_F(ChosenValues, NestedScopesRestoreTheOuterValueAndOtherValuesKeepTheirChoice) {
  EXPECT_EQ(TEST_GAP(), 6.5f);
  {
    ScopedChosenValue<float> outer(TEST_GAP, 2.0f);
    {
      ScopedChosenValue<float> inner(TEST_GAP, -1.0f);
      EXPECT_EQ(TEST_GAP(), -1.0f);
      EXPECT_EQ(INT_LOG2_NEGATIVE_RESULT(), INT_LOG2_NEGATIVE_RESULT.chosen);
    }
    EXPECT_EQ(TEST_GAP(), 2.0f);
  }
  EXPECT_EQ(TEST_GAP(), 6.5f);
}

}  // namespace
