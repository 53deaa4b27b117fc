// The C runtime's math entry points (x87 results), string routines and random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/guest_abi.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_math.h"
#include "sdk/crt/crt_routines.h"
#include "sdk/crt/crt_text.h"
#include "tests/support/guest_fixture.h"

namespace {

class CrtMathText : public GuestTest {
 protected:
  static uint32_t text(const std::string& s) {
    const uint32_t a = xbox_HeapAlloc(static_cast<uint32_t>(s.size()) + 1, GUEST_HEAP_ZERO_MEMORY);
    plant_bytes(a, s.data(), s.size());
    return a;
  }
  // Calls a stack-register routine with `x` in ST(0).
  static double st0_call(uint32_t addr, double x) {
    x87_push(guest_regs(), x);
    guest_call<void>(addr, guest_conv_cdecl);
    return x87_pop(guest_regs());
  }
};

TEST_F(CrtMathText, StackRegisterRoutinesFollowTheControlWord) {
  guest_regs().fpu_cw = 0x027F;  // double precision
  EXPECT_EQ(st0_call(guest_addr::crt_asin_routine, 0.5), std::asin(0.5));
  EXPECT_EQ(st0_call(guest_addr::crt_acos_routine, -0.25), std::acos(-0.25));
  EXPECT_TRUE(std::isnan(st0_call(guest_addr::crt_asin_routine, 1.5)));
  guest_regs().fpu_cw = 0x007F;  // single precision: results rounded to 24 bits
  EXPECT_EQ(st0_call(guest_addr::crt_acos_routine, 0.3), static_cast<double>(static_cast<float>(std::acos(0.3))));
  const uint8_t top = guest_regs().x87_top;
  x87_push(guest_regs(), 1.0);
  (void)st0_call(guest_addr::crt_asin_routine, 0.1);
  EXPECT_EQ(guest_regs().x87_top, static_cast<uint8_t>((top - 1) & 7));  // only its own operand replaced
}

TEST_F(CrtMathText, TruncatingConversionAndTheSplitFunctions) {
  struct Case {
    double in;
    int64_t out;
  } cases[] = {{2.9, 2},   {-2.9, -2}, {0.0, 0}, {-0.5, 0}, {4294967296.5, 4294967296ll},
               {std::nan(""), INT64_MIN}, {1e300, INT64_MIN}, {-1e19, INT64_MIN}};
  for (const Case& c : cases) {
    x87_push(guest_regs(), c.in);
    const uint8_t top = guest_regs().x87_top;
    guest_call<void>(guest_addr::crt_float_to_int_trunc_routine, guest_conv_cdecl);
    EXPECT_EQ(guest_regs().x87_top, static_cast<uint8_t>((top + 1) & 7)) << c.in;  // popped
    const int64_t got = static_cast<int64_t>((uint64_t{guest_regs().edx} << 32) | guest_regs().eax);
    EXPECT_EQ(got, c.out) << c.in;
  }
  const uint32_t whole = xbox_HeapAlloc(8);
  EXPECT_EQ(guest_call<double>(crt_modf_routine_word(), guest_conv_cdecl, -3.75, whole), -0.75);
  EXPECT_EQ(guest_read<double>(whole), -3.0);
  EXPECT_EQ(guest_call<double>(crt_fmod_routine_word(), guest_conv_cdecl, -7.5, 2.0), -1.5);
  guest_regs().fpu_cw = 0x027F;
  EXPECT_EQ(guest_call<double>(crt_pow_routine_word(), guest_conv_cdecl, 2.0, 10.0), 1024.0);
  EXPECT_EQ(guest_call<double>(crt_sqrt_routine_word(), guest_conv_cdecl, 2.25), 1.5);
  EXPECT_EQ(guest_call<double>(crt_atan2_routine_word(), guest_conv_cdecl, 0.0, -0.0), std::acos(-1.0));
  EXPECT_EQ(guest_call<double>(crt_sin_routine_word(), guest_conv_cdecl, 0.5), std::sin(0.5));
  EXPECT_EQ(guest_call<double>(crt_cos_routine_word(), guest_conv_cdecl, 0.5), std::cos(0.5));
}

TEST_F(CrtMathText, StringRoutines) {
  const uint32_t dst = xbox_HeapAlloc(16);
  std::memset(g2h(dst), 'X', 16);
  guest_call<uint32_t>(guest_addr::crt_strncpy, guest_conv_cdecl, dst, text("abc"), 8u);
  EXPECT_EQ(std::memcmp(g2h(dst), "abc\0\0\0\0\0XX", 10), 0);  // zero padded to n, not past it
  guest_call<uint32_t>(guest_addr::crt_strncpy, guest_conv_cdecl, dst, text("abcdefghij"), 4u);
  EXPECT_EQ(std::memcmp(g2h(dst), "abcd\0", 5), 0);  // no terminator when the source is longer

  struct Lower {
    int32_t in, out;
  } lowers[] = {{'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'5', '5'}, {-55, -55}, {0xC9, 0xC9}};
  for (const Lower& l : lowers) EXPECT_EQ(guest_call<int32_t>(guest_addr::crt_tolower, guest_conv_cdecl, l.in), l.out);

  const uint32_t hay = text("model_lod1.msh");
  EXPECT_EQ(guest_call<uint32_t>(guest_addr::crt_strstr, guest_conv_cdecl, hay, text("_lod")), hay + 5);
  EXPECT_EQ(guest_call<uint32_t>(guest_addr::crt_strstr, guest_conv_cdecl, hay, text("_lod2")), 0u);
  EXPECT_EQ(guest_call<uint32_t>(guest_addr::crt_strstr, guest_conv_cdecl, hay, text("")), hay);

  EXPECT_EQ(guest_call<int32_t>(guest_addr::str_compare_nocase, guest_conv_cdecl, text("Level_01"), text("LEVEL_01")), 0);
  EXPECT_LT(guest_call<int32_t>(guest_addr::str_compare_nocase, guest_conv_cdecl, text("abc"), text("ABD")), 0);
  EXPECT_GT(guest_call<int32_t>(guest_addr::str_compare_nocase, guest_conv_cdecl, text("abcd"), text("ABC")), 0);
}

TEST_F(CrtMathText, RandomGeneratorClockAndAllocation) {
  guest_call<void>(crt_srand_routine_word(), guest_conv_cdecl, 1u);
  EXPECT_EQ(guest_call<int32_t>(crt_rand_routine_word(), guest_conv_cdecl), 41);
  EXPECT_EQ(guest_call<int32_t>(crt_rand_routine_word(), guest_conv_cdecl), 18467);
  EXPECT_EQ(guest_call<int32_t>(crt_rand_routine_word(), guest_conv_cdecl), 6334);
  const uint32_t out = xbox_HeapAlloc(4);
  const uint32_t t = guest_call<uint32_t>(crt_time_routine_word(), guest_conv_cdecl, out);
  EXPECT_GT(t, 1700000000u);
  EXPECT_EQ(guest_read<uint32_t>(out), t);

  const uint32_t z = guest_call<uint32_t>(guest_addr::crt_calloc, guest_conv_cdecl, 9u, 4u);
  ASSERT_NE(z, 0u);
  for (uint32_t i = 0; i < 36; ++i) EXPECT_EQ(guest_read<uint8_t>(z + i), 0u);
  const uint32_t m = guest_call<uint32_t>(guest_addr::crt_malloc, guest_conv_cdecl, 100u);
  EXPECT_GE(xbox_HeapSize(m), 100u);
  guest_call<void>(guest_addr::crt_free, guest_conv_cdecl, m);
  guest_call<void>(guest_addr::crt_free, guest_conv_cdecl, 0u);
  EXPECT_EQ(xbox_HeapSize(m), GUEST_HEAP_BAD_SIZE);
}

}  // namespace
