// The C runtime's math entry points (x87 results), string routines and random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "runtime/guest_abi.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_math.h"
#include "sdk/crt/crt_routines.h"
#include "sdk/crt/crt_text.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/x87_oracle.h"

namespace {

class CrtMathText : public GuestTest {
 protected:
  static uint32_t text(const std::string& s) {
    const uint32_t a = xbox_HeapAlloc(static_cast<uint32_t>(s.size()) + 1, GUEST_HEAP_ZERO_MEMORY);
    plant_bytes(a, s.data(), s.size());
    return a;
  }
  // Calls a stack-register routine with `x` in ST(0).
  static long double st0_call(uint32_t addr, long double x) {
    x87_push(guest_regs(), x);
    guest_call<void>(addr, guest_conv_cdecl);
    return x87_pop(guest_regs());
  }
};

// The arc sine and cosine as the host's real x87 computes them under a control word: the cosine
// factor sqrt((1 - x)(1 + x)), then fpatan.
struct ArcOracle {
  long double asin, acos;
};
ArcOracle arc_oracle(long double x, uint16_t cw) {
  using namespace x87_oracle;
  X87ControlScope scope(cw);
  const long double a = fsub(1.0L, x).value, b = fadd(1.0L, x).value;
  const long double c = fsqrt(fmul(a, b).value).value;
  return {fpatan(x, c).value, fpatan(c, x).value};
}

// The 80 bits of a value, NaNs included.
std::pair<uint64_t, uint16_t> bits80(long double v) {
  uint64_t m;
  uint16_t e;
  std::memcpy(&m, &v, 8);
  std::memcpy(&e, reinterpret_cast<const char*>(&v) + 8, 2);
  return {m, e};
}

// The stack-register routines take and leave ST(0) (80 bits) and compute as the x87 does under
// the guest control word: its precision field rounds the cosine factor, fpatan keeps 64 bits.
// Outside [-1, 1] the result is the x87's default NaN.
TEST_F(CrtMathText, ArcSineAndCosineAreTheX87sUnderTheControlWord) {
  const long double cases[] = {0.5L, -0.25L, 0.3L, 0.1L, 1.0L, -1.0L, 0.0L, -0.0L, 1e-30L,
                               1.0L - 0x1p-40L, -1.0L + 0x1p-63L, 0.7071067811865475244L, 1.5L, -1.0000001L,
                               std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity()};
  for (const uint16_t cw : {uint16_t{0x037F}, uint16_t{0x027F}, uint16_t{0x007F}, uint16_t{0x0C7F}}) {
    guest_regs().fpu_cw = cw;
    for (const long double x : cases) {
      const ArcOracle want = arc_oracle(x, cw);
      EXPECT_EQ(bits80(st0_call(guest_addr::crt_asin_routine, x)), bits80(want.asin)) << double(x) << " cw " << cw;
      EXPECT_EQ(bits80(st0_call(guest_addr::crt_acos_routine, x)), bits80(want.acos)) << double(x) << " cw " << cw;
      EXPECT_EQ(bits80(crt_asin(F87(x)).v), bits80(want.asin)) << double(x) << " cw " << cw;
    }
  }
  guest_regs().fpu_cw = 0x037F;
  // The default NaN (negative, quiet) outside the range; the ends of the range are exact.
  EXPECT_EQ(bits80(crt_asin(F87(1.5L)).v), bits80(-std::numeric_limits<long double>::quiet_NaN()));
  EXPECT_EQ(bits80(crt_acos(F87(-2.0L)).v), bits80(-std::numeric_limits<long double>::quiet_NaN()));
  EXPECT_EQ(crt_acos(F87(1.0L)).v, 0.0L);
  EXPECT_EQ(bits80(crt_asin(F87(-0.0L)).v), bits80(-0.0L));
  const uint8_t top = guest_regs().x87_top;
  x87_push(guest_regs(), 1.0L);
  (void)st0_call(guest_addr::crt_asin_routine, 0.1L);
  EXPECT_EQ(guest_regs().x87_top, static_cast<uint8_t>((top - 1) & 7));  // only its own operand replaced
}

// Angles a hair beyond a midpoint between two floats, closer to it than half a double's spacing:
// the 64-bit result rounds to the float on the angle's own side, where a double result, rounded
// onto the midpoint, would round to the even neighbour.
TEST_F(CrtMathText, ArcResultsKeepTheBitsThatDecideTheRoundingToSingle) {
  guest_regs().fpu_cw = 0x037F;
  int checked = 0;
  for (int k = 0; k < 24; ++k) {
    for (const bool sine : {true, false}) {
      const float f = sine ? 0.05f + 0.06f * float(k) : 0.2f + 0.11f * float(k);
      const int exponent = std::ilogb(f);
      const long double ulp = std::ldexp(1.0L, exponent - 23);
      uint32_t b;
      std::memcpy(&b, &f, 4);
      const bool even = (b & 1) == 0;  // a tie would round to f when f is even, else to the next float
      const long double t = static_cast<long double>(f) + ulp / 2 + (even ? ulp : -ulp) * 0x1p-32L;
      const float want = even ? std::nextafter(f, 2.0f * f) : f;
      ASSERT_EQ(static_cast<float>(t), want);
      ASSERT_EQ(static_cast<float>(static_cast<double>(t)), even ? f : std::nextafter(f, 2.0f * f))
          << "the angle is within half a double of the midpoint";
      if (sine) {
        EXPECT_EQ(crt_asin(F87(sinl(t))).to_float(), want) << k;
        EXPECT_EQ(static_cast<float>(st0_call(guest_addr::crt_asin_routine, sinl(t))), want) << k;
      } else {
        EXPECT_EQ(crt_acos(F87(cosl(t))).to_float(), want) << k;
        EXPECT_EQ(static_cast<float>(st0_call(guest_addr::crt_acos_routine, cosl(t))), want) << k;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 48);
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
