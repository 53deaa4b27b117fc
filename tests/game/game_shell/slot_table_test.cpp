// The slot table of game values.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "game/game_shell/slot_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/guest_fixture.h"

namespace {
class SlotTable : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    slot_table_state() = SlotTableState{};
  }
  void TearDown() override {
    slot_table_state() = SlotTableState{};
    GuestTest::TearDown();
  }
  SlotEntry entry(int32_t n) { return guest_read<SlotEntry>(slot_table_entry(n)); }
};
}  // namespace

TEST_F(SlotTable, InitMakesFreeSlotsAndDefaultsTo128) {
  for (int32_t count : {0, -5}) {
    ASSERT_EQ(slot_table_init(count, 0), 1u);
    EXPECT_EQ(slot_table_state().count, 128);
    for (int32_t n = 0; n < 128; ++n) {
      const SlotEntry e = entry(n);
      EXPECT_EQ(e.state, SLOT_FREE);
      EXPECT_EQ(e.value, 0u);
      EXPECT_EQ(e.count, 0);
    }
  }
  // Any positive count is kept, the smallest included.
  for (int32_t count : {1, 10}) {
    ASSERT_EQ(slot_table_init(count, 0), 1u);
    EXPECT_EQ(slot_table_state().count, count);
    EXPECT_EQ(slot_table_claim(count), 0u);
  }
}

TEST_F(SlotTable, RangeChecksAndClaims) {
  ASSERT_EQ(slot_table_init(128, 0), 1u);
  EXPECT_EQ(slot_table_claim(128), 0u);
  EXPECT_EQ(slot_table_claim(-1), 0u);
  EXPECT_EQ(slot_table_claim(0), slot_table_entry(0));  // both ends are in range
  EXPECT_EQ(entry(0).state, SLOT_IN_USE);
  EXPECT_EQ(slot_table_claim(127), slot_table_entry(127));
  EXPECT_EQ(entry(127).state, SLOT_IN_USE);
  EXPECT_EQ(slot_table_high_index(31), 127);
  EXPECT_EQ(slot_table_claim_high(31), slot_table_entry(127));
  EXPECT_EQ(slot_table_claim_high(32), 0u);
  EXPECT_EQ(slot_table_set(128, 1, 1), -1);
  EXPECT_EQ(slot_table_set(0, 0xDEADBEEF, 9), 0);
  EXPECT_EQ(slot_table_add(0, 1.0f, 1), 0);
  EXPECT_EQ(slot_table_add(-3, 1.0f, 1), -1);
  EXPECT_EQ(slot_table_int_value(200), 0);
  // int_value of a free slot: 0, and the slot is claimed.
  EXPECT_EQ(slot_table_int_value(40), 0);
  EXPECT_EQ(entry(40).state, SLOT_IN_USE);
  EXPECT_EQ(slot_table_set(41, 0xDEADBEEF, 17), 41);
  EXPECT_EQ(slot_table_int_value(41), 17);
  EXPECT_EQ(entry(41).value, 0xDEADBEEFu);
}

TEST_F(SlotTable, AddAccumulatesAFloatValueAndACount) {
  ASSERT_EQ(slot_table_init(128, 0), 1u);
  EXPECT_EQ(slot_table_add(5, 1.5f, 1), 5);
  EXPECT_EQ(slot_table_add(5, 1.5f, 1), 5);
  EXPECT_EQ(std::bit_cast<float>(entry(5).value), 3.0f);
  EXPECT_EQ(entry(5).count, 2);
  EXPECT_EQ(entry(5).state, SLOT_IN_USE);
  // The sum is stored as a float.
  slot_table_set(6, std::bit_cast<uint32_t>(16777216.0f), 0);
  slot_table_add(6, 1.0f, 0);
  EXPECT_EQ(std::bit_cast<float>(entry(6).value), 16777216.0f);
}

TEST_F(SlotTable, ClearHighLeavesTheLowerPartExactlyAsItWas) {
  ASSERT_EQ(slot_table_init(128, 0), 1u);
  slot_table_set(3, 7, 8);
  slot_table_claim(95);
  slot_table_set(96, 1, 1);
  slot_table_set(127, 2, 2);
  std::vector<uint8_t> low(96 * 12);
  std::memcpy(low.data(), g2h(slot_table_entry(0)), low.size());
  slot_table_clear_high();
  EXPECT_EQ(std::memcmp(low.data(), g2h(slot_table_entry(0)), low.size()), 0);
  for (int32_t n : {96, 127}) {
    EXPECT_EQ(entry(n).state, SLOT_FREE);
    EXPECT_EQ(entry(n).count, 0);
  }
  slot_table_set(0, 4, 5);
  slot_table_set(127, 6, 9);
  slot_table_clear();  // every slot, the first and the last too
  for (int32_t n : {0, 3, 95, 127}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(entry(n).state, SLOT_FREE);
    EXPECT_EQ(entry(n).value, 0u);
    EXPECT_EQ(entry(n).count, 0);
  }
}

TEST_F(SlotTable, AFreedTableRefusesEveryRangedCall) {
  ASSERT_EQ(slot_table_init(128, 0), 1u);
  slot_table_free();
  EXPECT_EQ(slot_table_state().table, 0u);
  EXPECT_EQ(slot_table_claim(0), 0u);
  EXPECT_EQ(slot_table_set(0, 1, 1), -1);
  slot_table_clear();
  slot_table_clear_high();
  // A table too large for the heap is refused and leaves no table.
  EXPECT_EQ(slot_table_init(0x7FFFFFFF, 0), 0u);
  EXPECT_EQ(slot_table_state().table, 0u);
}

// Clearing stops at the table's last slot: the bytes right after it (here the test's own, past a
// table of 100 slots in a larger block) stay as they were.
TEST_F(SlotTable, ClearingStopsAtTheLastSlot) {
  constexpr int32_t COUNT = 100;
  const uint32_t block = crt_malloc(12 * (COUNT + 1));
  std::memset(g2h(block), 0xAB, 12 * (COUNT + 1));
  slot_table_state().table = block;
  slot_table_state().count = COUNT;
  const std::vector<uint8_t> after(12, 0xAB);
  for (void (*clear)() : {&slot_table_clear_high, &slot_table_clear}) {
    clear();
    EXPECT_EQ(entry(COUNT - 1).state, SLOT_FREE);
    EXPECT_EQ(std::vector<uint8_t>(g2h(block + 12 * COUNT), g2h(block + 12 * COUNT) + 12), after);
  }
  EXPECT_EQ(entry(0).state, SLOT_FREE);
  slot_table_free();
}
