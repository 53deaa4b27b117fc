// The guest's x87 arithmetic against the host's own x87 (tests/support/x87_oracle.h).
#include "runtime/x87.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x87_oracle.h"

namespace {

using x87_oracle::Precision;
using x87_oracle::X87ControlScope;

constexpr uint16_t CW_SINGLE = 0x007F;
constexpr uint16_t CW_DOUBLE = 0x027F;
constexpr uint16_t CW_EXTENDED = 0x037F;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QNAN = std::numeric_limits<double>::quiet_NaN();

std::string describe(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a (%.17g)", v, v);
  return buf;
}

// The 80 bits of an x87 value: sign and exponent, then the significand.
struct X87Bits {
  uint16_t sign_exp;
  uint64_t mant;
};
X87Bits x87_bits(long double v) {
  X87Bits b{};
  std::memcpy(&b.mant, &v, 8);
  std::memcpy(&b.sign_exp, reinterpret_cast<const char*>(&v) + 8, 2);
  return b;
}
long double from_x87_bits(uint16_t sign_exp, uint64_t mant) {
  long double v = 0.0L;
  std::memcpy(&v, &mant, 8);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &sign_exp, 2);
  return v;
}

std::string describe(long double v) {
  const X87Bits b = x87_bits(v);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%La (%04x:%016llx)", v, b.sign_exp,
                static_cast<unsigned long long>(b.mant));
  return buf;
}

// Equal 80-bit values, NaNs included (same sign and payload).
bool same_x87(long double a, long double b) {
  const X87Bits x = x87_bits(a), y = x87_bits(b);
  return x.sign_exp == y.sign_exp && x.mant == y.mant;
}

// Equal bits, or both NaN (the payload of a NaN is not compared).
bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool same_float(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Distance in units in the last place between two finite doubles.
uint64_t ulp_distance(double a, double b) {
  auto ordered = [](double v) {
    const auto i = std::bit_cast<int64_t>(v);
    return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
  };
  const int64_t d = ordered(a) - ordered(b);
  return static_cast<uint64_t>(d < 0 ? -d : d);
}

// Stops reporting a sampled comparison after a few failures.
struct FailureBudget {
  int left = 8;
  bool exhausted() const { return left <= 0; }
  void spend() { --left; }
};

// Restores the calling thread's guest registers after each test.
class X87GuestTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = guest_regs(); }
  void TearDown() override { guest_regs() = saved_; }

 private:
  GuestRegisters saved_{};
};

// ---------------------------------------------------------------- round_to_single

// What the x87 does with x * 1.0 under single precision: a 24-bit significand with its own wide
// exponent range.
double oracle_round_to_single(double x) {
  X87ControlScope cw(Precision::Single);
  return x87_oracle::fmul(x, 1.0L).as_double();
}

TEST(X87RoundToSingle, HardCasesMatchTheFpu) {
  const double tie = 0x1p-24;  // half an ulp of a 24-bit significand at 1
  const double ulp = 0x1p-52;
  const std::vector<double> cases = {
      1.0 + tie,                    // tie, even below: down to 1
      1.0 + 3 * tie,                // tie, even above: up
      1.0 + tie - ulp,              // just below a tie
      1.0 + tie + ulp,              // just above a tie
      -(1.0 + 3 * tie),             // ties of negative values
      -(1.0 + tie + ulp),
      2.0 - ulp,                    // rounds up across the binade
      1.0 / 3.0,
      0.1,
      static_cast<double>(FLT_MAX),
      static_cast<double>(FLT_MAX) + 0x1p103,  // odd significand at a tie: up to 2^128
      static_cast<double>(FLT_MIN),
      static_cast<double>(FLT_MIN) * (1.0 + tie + ulp),
      0x1p-149,                     // float denormals are normal doubles: 24 bits from their top
      0x1.3333333333333p-149,
      0x1.ffffffcp-140,
      0x1p-1074,                    // double denormals: 24 bits counted from the leading 1
      0x0.0000001000001p-1022,      // 25 significant bits, a tie below even: down
      0x0.0000001000003p-1022,      // a tie above odd: up
      0x0.fffffffffffffp-1022,      // largest denormal: up to 2^-1022
      0x0.0000123456789p-1022,
      -0x0.00000abcdef12p-1022,
      DBL_MIN,
      1e300,
      -1e300,
      1e-300,
      DBL_MAX,                      // rounds up past the largest double: infinity
      0.0,
      -0.0,
      INF,
      -INF,
      QNAN,
  };
  for (double x : cases) {
    const double expected = oracle_round_to_single(x);
    EXPECT_TRUE(same_double(expected, round_to_single(x)))
        << "x " << describe(x) << "\n fpu " << describe(expected) << "\n got "
        << describe(round_to_single(x));
  }
}

TEST(X87RoundToSingle, RandomDoublesOverAllExponentsMatchTheFpu) {
  // Random bit patterns cover every exponent (denormals, infinities and NaNs included); each is
  // also tried with its 29 dropped bits set to an exact tie, which random bits almost never hit.
  std::mt19937_64 rng(0x5EED0001);
  FailureBudget budget;
  constexpr uint64_t DROPPED = (uint64_t{1} << 29) - 1;
  constexpr uint64_t HALF = uint64_t{1} << 28;
  for (int i = 0; i < 1'000'000 && !budget.exhausted(); ++i) {
    const uint64_t bits = rng();
    for (uint64_t b : {bits, (bits & ~DROPPED) | HALF}) {
      const double x = std::bit_cast<double>(b);
      const double expected = oracle_round_to_single(x);
      const double got = round_to_single(x);
      if (!same_double(expected, got)) {
        ADD_FAILURE() << "x " << describe(x) << "\n fpu " << describe(expected) << "\n got "
                      << describe(got);
        budget.spend();
      }
    }
  }
}

// ---------------------------------------------------------------- F87 arithmetic

// Half raw bit patterns (every exponent, denormals, infinities, NaNs), half of magnitudes near 1,
// where sums and differences of comparable values (carries, cancellation) are common.
float random_float(std::mt19937_64& rng) {
  const uint64_t bits = rng();
  if (bits & 1) return std::bit_cast<float>(static_cast<uint32_t>(bits >> 32));
  const uint32_t sign = static_cast<uint32_t>(bits >> 63) << 31;
  const uint32_t exp = 120 + static_cast<uint32_t>((bits >> 40) % 16);
  const uint32_t mant = static_cast<uint32_t>(bits >> 8) & 0x7FFFFF;
  return std::bit_cast<float>(sign | (exp << 23) | mant);
}

using X87Arithmetic = X87GuestTest;

// F87 + - * / and sqrt87 on float operands under the guest control word `guest_cw`, against the
// host FPU at precision `pc`.
void expect_arithmetic_matches_fpu(uint16_t guest_cw, Precision pc, uint64_t seed) {
  guest_regs().fpu_cw = guest_cw;
  std::mt19937_64 rng(seed);
  FailureBudget budget;
  for (int i = 0; i < 300'000 && !budget.exhausted(); ++i) {
    const float a = random_float(rng);
    const float b = random_float(rng);
    const F87 fa(a), fb(b);
    struct Op {
      const char* name;
      long double got;
      x87_oracle::Result fpu;
    };
    Op ops[5] = {{"+", (fa + fb).v, {}}, {"-", (fa - fb).v, {}}, {"*", (fa * fb).v, {}},
                 {"/", (fa / fb).v, {}}, {"sqrt", sqrt87(fa).v, {}}};
    {
      X87ControlScope cw(pc);
      ops[0].fpu = x87_oracle::fadd(a, b);
      ops[1].fpu = x87_oracle::fsub(a, b);
      ops[2].fpu = x87_oracle::fmul(a, b);
      ops[3].fpu = x87_oracle::fdiv(a, b);
      ops[4].fpu = x87_oracle::fsqrt(a);
    }
    for (const Op& op : ops) {
      if (!same_x87(op.fpu.value, op.got)) {
        ADD_FAILURE() << describe(a) << " " << op.name << " " << describe(b) << "\n fpu "
                      << describe(op.fpu.value) << "\n got " << describe(op.got);
        budget.spend();
      }
    }
  }
}

TEST_F(X87Arithmetic, SinglePrecisionMatchesTheFpu) {
  expect_arithmetic_matches_fpu(CW_SINGLE, Precision::Single, 0x5EED0002);
}

TEST_F(X87Arithmetic, DoublePrecisionMatchesTheFpu) {
  expect_arithmetic_matches_fpu(CW_DOUBLE, Precision::Double, 0x5EED0003);
}

TEST_F(X87Arithmetic, ExtendedPrecisionMatchesTheFpu) {
  expect_arithmetic_matches_fpu(CW_EXTENDED, Precision::Extended, 0x5EED0006);
}

TEST_F(X87Arithmetic, OnlySinglePrecisionRounds) {
  // 1 + 2^-30 and sqrt(2) need more than 24 bits: kept under double and extended precision.
  const F87 one(1.0f), tiny(0x1p-30f), two(2.0f);
  // Under extended precision the square root keeps 64 bits: more than a double holds.
  long double sqrt2_extended;
  {
    X87ControlScope cw(Precision::Extended);
    sqrt2_extended = x87_oracle::fsqrt(2.0L).value;
  }
  EXPECT_NE(sqrt2_extended, static_cast<long double>(std::sqrt(2.0)));
  for (uint16_t cw : {CW_DOUBLE, CW_EXTENDED}) {
    guest_regs().fpu_cw = cw;
    EXPECT_EQ((one + tiny).v, 1.0 + 0x1p-30) << std::hex << cw;
    EXPECT_EQ(sqrt87(two).v, cw == CW_DOUBLE ? std::sqrt(2.0) : sqrt2_extended) << std::hex << cw;
  }
  guest_regs().fpu_cw = CW_SINGLE;
  EXPECT_EQ((one + tiny).v, 1.0);
  EXPECT_EQ(sqrt87(two).v, static_cast<double>(std::sqrt(2.0f)));
  // Transcendentals ignore the precision field: the 64-bit result of the instruction.
  const long double fpu_sin = x87_oracle::fsin(0.5L).value;
  EXPECT_TRUE(same_x87(sin87(F87(0.5)).v, fpu_sin)) << describe(sin87(F87(0.5)).v);
  EXPECT_NE(sin87(F87(0.5)).v, static_cast<long double>(std::sin(0.5)));
  EXPECT_NE(sin87(F87(0.5)).v, round_to_single(std::sin(0.5)));
}

// The host x87 runs each operation under the calling thread's guest word, whatever loaded the
// host's word last: a rounding change, host library code, a test's reference arithmetic, or
// nothing at all on a thread without guest registers (the template word: double precision).
TEST_F(X87Arithmetic, HostSettingFollowsTheGuestControlWord) {
  constexpr uint16_t CW_SINGLE_DOWN = 0x047F;  // single precision, rounding towards -infinity
  auto third = [] { return (F87(1.0f) / F87(3.0f)).v; };
  auto fpu_third = [](uint16_t cw) {
    X87ControlScope scope(cw);
    return x87_oracle::fdiv(1.0L, 3.0L).value;
  };
  const long double single = fpu_third(CW_SINGLE), single_down = fpu_third(CW_SINGLE_DOWN);
  const long double dbl = fpu_third(CW_DOUBLE);
  ASSERT_FALSE(same_x87(single, single_down));

  guest_regs().fpu_cw = CW_SINGLE;
  EXPECT_TRUE(same_x87(third(), single));
  {
    const X87HostExtended host_library;
    EXPECT_EQ(1.0L / x87_oracle::fsqrt(9.0L).value, 1.0L / 3.0L);  // extended inside
  }
  EXPECT_TRUE(same_x87(third(), single));
  {
    X87ControlScope scope(Precision::Extended);
    EXPECT_TRUE(same_x87(third(), single));
  }
  EXPECT_TRUE(same_x87(third(), single));
  guest_regs().fpu_cw = CW_SINGLE_DOWN;
  EXPECT_TRUE(same_x87(third(), single_down));
  guest_regs().fpu_cw = CW_DOUBLE;
  EXPECT_TRUE(same_x87(third(), dbl));
  guest_regs().fpu_cw = CW_SINGLE;
  EXPECT_TRUE(same_x87(third(), single));

  long double on_new_thread = 0.0L;
  bool had_registers = true;
  std::thread([&] {
    had_registers = t_guest_cpu != nullptr;
    on_new_thread = third();
  }).join();
  EXPECT_FALSE(had_registers);
  EXPECT_TRUE(same_x87(on_new_thread, dbl)) << describe(on_new_thread);
}

// NaN operands: of two NaNs the x87 keeps the one with the larger significand (its sign too), a
// signalling NaN comes back quiet, an invalid operation gives the negative default NaN; the trig
// instructions and fsqrt pass a NaN operand through. Every pair of the values below, at every
// precision, against the FPU bit for bit.
TEST_F(X87Arithmetic, NaNPayloadsAndSignsMatchTheFpu) {
  constexpr uint64_t QUIET = 0xC000000000000000ull;  // integer bit and quiet bit
  constexpr uint64_t SIGNALLING = 0x8000000000000000ull;
  const long double values[] = {
      from_x87_bits(0x7FFF, QUIET | 0x1234),            // quiet, small payload
      from_x87_bits(0xFFFF, QUIET | 0x3FFF'0000'0000'0000ull),  // quiet, negative, large payload
      from_x87_bits(0x7FFF, QUIET),                     // quiet, empty payload
      from_x87_bits(0xFFFF, QUIET),                     // the default NaN
      from_x87_bits(0x7FFF, SIGNALLING | 0x5678),       // signalling
      from_x87_bits(0xFFFF, SIGNALLING | 0x3FFF'FFFF'0000'0000ull),  // signalling, larger than the quiet ones
      static_cast<long double>(std::bit_cast<float>(0x7F800001u)),  // float SNaN loaded: quiet
      static_cast<long double>(std::bit_cast<double>(0xFFF0000000000001ull)),
      INF, -INF, 0.0L, -0.0L, 1.5L, -3.0L,
  };
  struct Op {
    const char* name;
    F87 (*guest)(F87, F87);
    x87_oracle::Result (*fpu)(long double, long double);
  };
  const Op ops[] = {
      {"+", [](F87 a, F87 b) { return a + b; }, x87_oracle::fadd},
      {"-", [](F87 a, F87 b) { return a - b; }, x87_oracle::fsub},
      {"*", [](F87 a, F87 b) { return a * b; }, x87_oracle::fmul},
      {"/", [](F87 a, F87 b) { return a / b; }, x87_oracle::fdiv},
      {"fpatan", [](F87 a, F87 b) { return atan2_87(a, b); }, x87_oracle::fpatan},
  };
  const std::pair<uint16_t, Precision> precisions[] = {
      {CW_SINGLE, Precision::Single}, {CW_DOUBLE, Precision::Double}, {CW_EXTENDED, Precision::Extended}};
  for (auto [guest_cw, pc] : precisions) {
    guest_regs().fpu_cw = guest_cw;
    for (long double a : values) {
      for (long double b : values) {
        for (const Op& op : ops) {
          const long double got = op.guest(F87(a), F87(b)).v;
          long double fpu;
          {
            X87ControlScope cw(pc);
            fpu = op.fpu(a, b).value;
          }
          EXPECT_TRUE(same_x87(got, fpu)) << describe(a) << " " << op.name << " " << describe(b)
                                          << " cw " << std::hex << guest_cw << "\n fpu "
                                          << describe(fpu) << "\n got " << describe(got);
        }
      }
      struct Unary {
        const char* name;
        F87 (*guest)(F87);
        x87_oracle::Result (*fpu)(long double);
      };
      const Unary unary[] = {{"fsqrt", sqrt87, x87_oracle::fsqrt},
                             {"fsin", sin87, x87_oracle::fsin},
                             {"fcos", cos87, x87_oracle::fcos}};
      for (const Unary& op : unary) {
        const long double got = op.guest(F87(a)).v;
        long double fpu;
        {
          X87ControlScope cw(pc);
          fpu = op.fpu(a).value;
        }
        EXPECT_TRUE(same_x87(got, fpu)) << op.name << " " << describe(a) << " cw " << std::hex
                                        << guest_cw << "\n fpu " << describe(fpu) << "\n got "
                                        << describe(got);
      }
      long double fpu_tan;
      {
        X87ControlScope cw(pc);
        fpu_tan = x87_oracle::fptan(a).value;
      }
      EXPECT_TRUE(same_x87(tan87(F87(a)).v, fpu_tan)) << "fptan " << describe(a);
    }
  }
}

// ---------------------------------------------------------------- near ties of trig products
// Game formulas turn degrees into radians at single precision, take fsin or fcos of that (64
// bits) and multiply. A product that lies next to the midpoint of two 24-bit values is rounded
// right only when it is rounded once from the exact value: a computation that first rounds the
// sine to 53 bits, or the product to 53 bits, lands on the other side now and then.

constexpr float DEG_TO_RAD = 0.017453292f;

long double fpu_mul_single(long double a, long double b) {
  X87ControlScope cw(Precision::Single);
  return x87_oracle::fmul(a, b).value;
}
long double fpu_sub_single(long double a, long double b) {
  X87ControlScope cw(Precision::Single);
  return x87_oracle::fsub(a, b).value;
}
// fsin (which 0) or fcos (which 1) of DEG_TO_RAD * deg.
long double fpu_trig_of_degrees(int which, float deg) {
  const long double radians = fpu_mul_single(DEG_TO_RAD, deg);
  X87ControlScope cw(Precision::Extended);
  return which ? x87_oracle::fcos(radians).value : x87_oracle::fsin(radians).value;
}
F87 trig_of_degrees(int which, float deg) {
  const F87 radians = F87(DEG_TO_RAD) * F87(deg);
  return which ? cos87(radians) : sin87(radians);
}
// The same product in double arithmetic, as the numeric type computed it before: operands and
// product rounded to 53 bits, then to 24.
double double_path_product(long double a, long double b) {
  return round_to_single(static_cast<double>(a) * static_cast<double>(b));
}

// Distance of the exact product of two 64-bit significands from the nearest midpoint of two
// 24-bit values, in units of the 24-bit ulp.
double distance_from_midpoint(long double a, long double b) {
  const unsigned __int128 p =
      static_cast<unsigned __int128>(x87_bits(a).mant) * x87_bits(b).mant;
  const int dropped = (p >> 127) ? 104 : 103;  // bits below a 24-bit significand
  const unsigned __int128 low = p & ((static_cast<unsigned __int128>(1) << dropped) - 1);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (dropped - 1);
  const unsigned __int128 d = low > half ? low - half : half - low;
  return std::ldexp(static_cast<double>(d), -dropped);
}

TEST_F(X87Arithmetic, NearTieProductsOfTrigResultsRoundOnce) {
  // Found by a search over random angles and 2^23 factors each: exact products within 2^-29 of
  // a 24-bit ulp from a midpoint (the search's record is the comment).
  const struct {
    float degrees;
    int cosine;
    float factor;
  } cases[] = {
      {0x1.6b16c8p+7f, 1, 0x1.5b77ecp+0f},   // +6.7e-10 ulp off the midpoint
      {-0x1.397dfp+8f, 1, 0x1.15f7dep+0f},   // -8.6e-10
      {-0x1.48aadcp+8f, 1, 0x1.beaf18p+0f},  // -1.3e-9
      {0x1.f1fp+3f, 1, 0x1.9aab5p+0f},       // -3.6e-10
      {0x1.6551ep+8f, 1, 0x1.051cdep+0f},    // -9.0e-10
      {-0x1.599f2p+6f, 0, 0x1.33bbc4p+0f},   // +1.2e-9
      {-0x1.1d186p+5f, 1, 0x1.a3ba64p+0f},   // -1.7e-9
      {0x1.d66858p+7f, 1, 0x1.f10df4p+0f},   // -6.7e-10
  };
  guest_regs().fpu_cw = CW_SINGLE;
  int double_path_wrong = 0;
  for (const auto& c : cases) {
    const long double fpu_trig = fpu_trig_of_degrees(c.cosine, c.degrees);
    ASSERT_LT(distance_from_midpoint(fpu_trig, c.factor), 0x1p-29) << c.degrees;
    const long double fpu = fpu_mul_single(fpu_trig, c.factor);
    const long double got = (trig_of_degrees(c.cosine, c.degrees) * F87(c.factor)).v;
    EXPECT_TRUE(same_x87(got, fpu)) << (c.cosine ? "cos" : "sin") << " of " << c.degrees
                                    << " degrees times " << c.factor << "\n fpu " << describe(fpu)
                                    << "\n got " << describe(got);
    double_path_wrong += double_path_product(fpu_trig, c.factor) != fpu;
  }
  // The cases are ties that a double computation gets wrong (some of them).
  EXPECT_GT(double_path_wrong, 0);
}

TEST_F(X87Arithmetic, TrigProductsOfAnglesNextToMultiplesOf45DegreesMatchTheFpu) {
  // Every multiple of 45 degrees from -360 to 360 and the floats one ulp either side: sine and
  // cosine near 1/sqrt(2), 0 and 1, whose products fall next to 24-bit midpoints (mat3_rotation_b
  // of 45.0000038 and 44.9999962 degrees, for one).
  std::vector<float> angles;
  for (int k = -8; k <= 8; ++k) {
    const float d = 45.0f * static_cast<float>(k);
    angles.insert(angles.end(), {std::nextafter(d, -1e9f), d, std::nextafter(d, 1e9f)});
  }
  guest_regs().fpu_cw = CW_SINGLE;
  FailureBudget budget;
  int double_path_wrong = 0;
  for (float a : angles) {
    for (float b : angles) {
      if (budget.exhausted()) return;
      for (int ta = 0; ta < 2; ++ta) {
        for (int tb = 0; tb < 2; ++tb) {
          const long double fa = fpu_trig_of_degrees(ta, a), fb = fpu_trig_of_degrees(tb, b);
          const long double fpu = fpu_mul_single(fa, fb);
          const long double got = (trig_of_degrees(ta, a) * trig_of_degrees(tb, b)).v;
          double_path_wrong += double_path_product(fa, fb) != fpu;
          // cos(A) cos(B) - sin(A) sin(B): two rounded products and their rounded difference.
          const long double fpu_sum = fpu_sub_single(
              fpu_mul_single(fpu_trig_of_degrees(1, a), fpu_trig_of_degrees(1, b)),
              fpu_mul_single(fpu_trig_of_degrees(0, a), fpu_trig_of_degrees(0, b)));
          const long double got_sum = (trig_of_degrees(1, a) * trig_of_degrees(1, b) -
                                       trig_of_degrees(0, a) * trig_of_degrees(0, b)).v;
          if (!same_x87(got, fpu) || !same_x87(got_sum, fpu_sum)) {
            ADD_FAILURE() << "angles " << describe(static_cast<double>(a)) << " and "
                          << describe(static_cast<double>(b)) << " (" << ta << tb << ")\n fpu "
                          << describe(fpu) << " / " << describe(fpu_sum) << "\n got "
                          << describe(got) << " / " << describe(got_sum);
            budget.spend();
          }
        }
      }
    }
  }
  EXPECT_GT(double_path_wrong, 0);  // the grid holds near ties
}

// ---------------------------------------------------------------- fsin, fcos, fptan, fsincos

// How many results of the double routines differ from the FPU's as doubles, for the report.
struct TrigTally {
  long samples = 0;
  long differ[4] = {};  // sin_x87_pi / sin, cos, tan, sincos (its sine)
  long tan_two_ulps = 0;
};

// The software path in double arithmetic: the host's sin, cos, tan up to pi/4, the *_x87_pi
// routines above it (x in range).
void double_trig(double x, double out[5]) {
  if (needs_x87_pi_reduction(x)) {
    out[0] = sin_x87_pi(x);
    out[1] = cos_x87_pi(x);
    out[2] = tan_x87_pi(x);
    sincos_x87_pi(x, &out[3], &out[4]);
  } else {
    out[0] = out[3] = std::sin(x);
    out[1] = out[4] = std::cos(x);
    out[2] = std::tan(x);
  }
}

// Compares x87_fsin, x87_fcos, x87_fptan and x87_fsincos on x with the FPU: the same 80-bit
// results (a NaN with the same payload) and C2 as the FPU leaves it; out of range, the operand
// back unchanged. In range, the double routines too: equal after rounding to float and within
// one ulp as doubles. tan_x87_pi is allowed two: beyond pi/4 its odd quadrants are the reciprocal
// of the host's tan of the reduced argument, which doubles that value's error in ulps where the
// tangent is just above a power of two (1 in 10^5 angles with the mingw runtime's tan; the
// callers bound how often).
void expect_trig_matches_fpu(long double x, TrigTally& tally, FailureBudget& budget) {
  // fsin, fcos, fptan and fsincos ignore the precision field; the control word fixes the rest.
  x87_oracle::Result fpu_sin, fpu_cos, fpu_tan;
  x87_oracle::SinCosResult fpu_sc;
  {
    X87ControlScope cw(Precision::Extended);
    fpu_sin = x87_oracle::fsin(x);
    fpu_cos = x87_oracle::fcos(x);
    fpu_tan = x87_oracle::fptan(x);
    fpu_sc = x87_oracle::fsincos(x);
  }
  const bool out_of_range = (fpu_sin.sw & x87_oracle::SW_C2) != 0;

  // Each instruction starts with C2 in the state opposite to the one expected after it.
  GuestRegisters& r = guest_regs();
  const uint16_t c2_before = out_of_range ? 0 : X87_C2;
  long double got[5];
  bool got_c2[4];
  r.fpu_sw = c2_before;
  got[0] = x87_fsin(r, x);
  got_c2[0] = (r.fpu_sw & X87_C2) != 0;
  r.fpu_sw = c2_before;
  got[1] = x87_fcos(r, x);
  got_c2[1] = (r.fpu_sw & X87_C2) != 0;
  r.fpu_sw = c2_before;
  got[2] = x87_fptan(r, x);
  got_c2[2] = (r.fpu_sw & X87_C2) != 0;
  r.fpu_sw = c2_before;
  x87_fsincos(r, x, &got[3], &got[4]);
  got_c2[3] = (r.fpu_sw & X87_C2) != 0;

  const char* names[5] = {"fsin", "fcos", "fptan", "fsincos sine", "fsincos cosine"};
  const long double expected[5] = {fpu_sin.value, fpu_cos.value, fpu_tan.value, fpu_sc.sin,
                                   fpu_sc.cos};
  const uint16_t fpu_sw[5] = {fpu_sin.sw, fpu_cos.sw, fpu_tan.sw, fpu_sc.sw, fpu_sc.sw};
  for (int k = 0; k < 5; ++k) {
    const bool fpu_c2 = (fpu_sw[k] & x87_oracle::SW_C2) != 0;
    const bool c2 = got_c2[k < 4 ? k : 3];
    if (c2 != fpu_c2 || !same_x87(expected[k], got[k])) {
      ADD_FAILURE() << names[k] << " of " << describe(x) << "\n fpu " << describe(expected[k])
                    << " C2 " << fpu_c2 << "\n got " << describe(got[k]) << " C2 " << c2;
      budget.spend();
    }
  }
  const double xd = static_cast<double>(x);
  if (out_of_range || static_cast<long double>(xd) != x) return;
  double soft[5];
  double_trig(xd, soft);
  ++tally.samples;
  for (int k = 0; k < 5; ++k) {
    const double fpu_d = static_cast<double>(expected[k]);
    const bool float_ok = same_float(static_cast<float>(expected[k]), static_cast<float>(soft[k]));
    const uint64_t ulps =
        std::isfinite(fpu_d) && std::isfinite(soft[k]) ? ulp_distance(fpu_d, soft[k]) : 0;
    const uint64_t tolerance = k == 2 ? 2 : 1;
    if (ulps != 0 && k < 4) ++tally.differ[k];
    if (ulps == 2 && k == 2) ++tally.tan_two_ulps;
    if (!float_ok || ulps > tolerance) {
      ADD_FAILURE() << names[k] << " (double routine) of " << describe(xd) << "\n fpu "
                    << describe(fpu_d) << "\n got " << describe(soft[k]) << " (" << ulps << " ulp)";
      budget.spend();
    }
  }
}

using X87Trig = X87GuestTest;

TEST_F(X87Trig, HardCasesMatchTheFpu) {
  const double pi_4 = 0x1.921fb54442d18p-1;
  const double pi = 0x1.921fb54442d18p+1;
  const double below_2_63 = std::nextafter(0x1p63, 0.0);
  const std::vector<double> cases = {
      0.0, -0.0, 0x1p-1074, 1e-300, 1e-8, 0.5,
      pi_4, -pi_4, std::nextafter(pi_4, 1.0), std::nextafter(-pi_4, -1.0),
      std::nextafter(pi_4, 0.0),
      pi / 2, pi, -pi, 1.5 * pi, 2 * pi, 100.0,
      128.0, std::nextafter(128.0, 0.0), std::nextafter(128.0, INF),  // ends of the host range
      1e6, 1e15, 1e17, 1e18, 0x1p62, below_2_63, -below_2_63,
      // Next to multiples of pi66 (from the continued fractions of ulp / pi66): the results are
      // near 1e-16 while x * K is up to 0.01, so sin(x) + cos(x) * x * K would cancel.
      0x1.b8fb82327a7eap+62, 0x1.ad0843089a8dap+60, 0x1.19852113ff935p+55,
      0x1.6c6cbc45dc8dep+13,  // the same below 2^14, where x * K is a tenth of the result
      // Out of range: C2 set, the operand unchanged.
      0x1p63, -0x1p63, 1e19, 1e300, -DBL_MAX,
      INF, -INF, QNAN,
  };
  TrigTally tally;
  FailureBudget budget;
  for (double x : cases) expect_trig_matches_fpu(x, tally, budget);
  // 80-bit operands: the largest below the range limit, and a 64-bit pi/4.
  const long double below_limit = std::nextafter(0x1p63L, 0.0L);
  for (long double x : {below_limit, -below_limit, 0xc.90fdaa22168c235p-4L, 0x1.0000000000000002p0L})
    expect_trig_matches_fpu(x, tally, budget);
}

TEST_F(X87Trig, RandomAnglesMatchTheFpuInEveryBand) {
  // Bands of |x| by binary exponent: below pi/4 (no reduction), up to 2^7 (mostly the host's
  // sin(x) with its correction), and the exactly reduced range up to the range limit.
  struct Band {
    const char* name;
    int exp_lo, exp_hi;  // |x| = m * 2^e, m in [1, 2), e in [exp_lo, exp_hi)
  };
  const Band bands[] = {{"2^-30 .. 2^-1", -30, -1}, {"2^-1 .. 2^7", -1, 7},
                        {"2^7 .. 2^20", 7, 20},     {"2^20 .. 2^40", 20, 40},
                        {"2^40 .. 2^55", 40, 55},   {"2^55 .. 2^63", 55, 63}};
  std::mt19937_64 rng(0x5EED0004);
  for (const Band& band : bands) {
    TrigTally tally;
    FailureBudget budget;
    for (int i = 0; i < 60'000 && !budget.exhausted(); ++i) {
      const int e = band.exp_lo + static_cast<int>(rng() % (band.exp_hi - band.exp_lo));
      const double m = 1.0 + static_cast<double>(rng() >> 11) * 0x1p-53;
      const double x = std::ldexp(rng() & 1 ? -m : m, e);
      expect_trig_matches_fpu(x, tally, budget);
    }
    // How often the double results differ (reported only: the FPU's 64-bit result
    // rounded once more to double is not what any double computation reproduces).
    std::printf("[  x87 report ] %-14s %ld angles, double results that differ: fsin %.2f%%, fcos "
                "%.2f%%, fptan %.2f%%, fsincos %.2f%%\n",
                band.name, tally.samples, 100.0 * tally.differ[0] / tally.samples,
                100.0 * tally.differ[1] / tally.samples, 100.0 * tally.differ[2] / tally.samples,
                100.0 * tally.differ[3] / tally.samples);
    // A reciprocal that added its own rounding would give two ulps some 40 times as often.
    EXPECT_LE(tally.tan_two_ulps * 10'000, tally.samples) << band.name;
  }
}

TEST_F(X87Trig, Fpatan) {
  std::vector<std::pair<double, double>> cases = {
      {1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}, {0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0},
      {1.0, 0.0}, {1.0, -INF}, {INF, INF},  {-INF, 1.0}, {1e-300, 1e300}, {3.0, 4.0}};
  std::mt19937_64 rng(0x5EED0005);
  // Signed operands whose ratio spans 2^-10 .. 2^10.
  for (int i = 0; i < 100'000; ++i) {
    const double y = std::ldexp(static_cast<double>(static_cast<int64_t>(rng())), -63);
    const int scale = static_cast<int>(rng() % 21) - 10;
    const double x = std::ldexp(static_cast<double>(static_cast<int64_t>(rng())), -63 + scale);
    cases.emplace_back(y, x);
  }
  FailureBudget budget;
  for (auto [y, x] : cases) {
    if (budget.exhausted()) break;
    const long double fpu = x87_oracle::fpatan(y, x).value;
    const long double got = atan2_87(F87(y), F87(x)).v;
    if (!same_x87(fpu, got)) {
      ADD_FAILURE() << "fpatan y " << describe(y) << " x " << describe(x) << "\n fpu "
                    << describe(fpu) << "\n got " << describe(got);
      budget.spend();
    }
  }
}

// Routines that need both the sine and the cosine of one angle take them from one fsincos
// (sincos87). That is exact only while the host's fsincos returns the bits of its fsin and fcos:
// checked on the FPU itself over 80-bit operands of every exponent up to the range limit, angles
// that game code makes from float degrees, and the edges (zeros, subnormals, pi/4, multiples of
// pi/2, the range limit, infinities, NaNs); sincos87 on the same operands must then give what
// sin87 and cos87 give, C2 included.
TEST_F(X87Trig, FsincosGivesTheBitsOfFsinAndFcos) {
  const long double pi_2 = 0xc.90fdaa22168c235p-3L;
  const long double below_limit = std::nextafter(0x1p63L, 0.0L);
  std::vector<long double> xs = {0.0L, -0.0L, 0x1p-16445L, -0x1p-16445L, 0x1p-16382L, 1e-300L,
                                 0xc.90fdaa22168c235p-4L, std::nextafter(0xc.90fdaa22168c235p-4L, 1.0L),
                                 below_limit, -below_limit, 0x1p63L, -1e300L, INF, -INF, QNAN,
                                 from_x87_bits(0x7FFF, 0xC000000000001234ull)};
  for (int k = -64; k <= 64; ++k) {
    const long double m = pi_2 * k;
    xs.insert(xs.end(), {std::nextafter(m, -INF), m, std::nextafter(m, INF)});
  }
  std::mt19937_64 rng(0x5EED0005);
  for (int i = 0; i < 400'000; ++i) {
    // Any 64-bit significand, |x| in [2^-40, 2^63).
    const int e = -40 + static_cast<int>(rng() % 103);
    const long double m = std::ldexp(static_cast<long double>(rng() | (1ull << 63)), -63);
    xs.push_back(std::ldexp(rng() & 1 ? -m : m, e));
    // DEG_TO_RAD * degrees at single precision, |degrees| up to 2^16.
    const float deg = std::ldexp(static_cast<float>(static_cast<int64_t>(rng() % (1u << 24)) - (1 << 23)), -7);
    X87ControlScope cw(Precision::Single);
    xs.push_back(x87_oracle::fmul(0.017453292f, deg).value);
  }
  GuestRegisters& r = guest_regs();
  FailureBudget budget;
  for (long double x : xs) {
    if (budget.exhausted()) return;
    x87_oracle::SinCosResult both;
    x87_oracle::Result sin, cos;
    {
      X87ControlScope cw(Precision::Extended);
      both = x87_oracle::fsincos(x);
      sin = x87_oracle::fsin(x);
      cos = x87_oracle::fcos(x);
    }
    r.fpu_sw = 0;
    const F87 s1 = sin87(F87(x));
    const F87 c1 = cos87(F87(x));
    const uint16_t c2_separate = r.fpu_sw & X87_C2;
    r.fpu_sw = c2_separate ^ X87_C2;  // the opposite of what sincos87 must leave
    F87 s2, c2;
    sincos87(F87(x), &s2, &c2);
    const bool fpu_same = (both.sw & x87_oracle::SW_C2)
                              ? (sin.sw & x87_oracle::SW_C2) && (cos.sw & x87_oracle::SW_C2)
                              : same_x87(both.sin, sin.value) && same_x87(both.cos, cos.value);
    if (!fpu_same || !same_x87(s1.v, s2.v) || !same_x87(c1.v, c2.v) || (r.fpu_sw & X87_C2) != c2_separate) {
      ADD_FAILURE() << "x " << describe(x) << "\n fsincos " << describe(both.sin) << " " << describe(both.cos)
                    << "\n fsin, fcos " << describe(sin.value) << " " << describe(cos.value)
                    << "\n sincos87 " << describe(s2.v) << " " << describe(c2.v) << "\n sin87, cos87 "
                    << describe(s1.v) << " " << describe(c1.v);
      budget.spend();
    }
  }
}

TEST_F(X87Trig, RangeCheckSetsAndClearsC2) {
  const struct {
    double x;
    int in_range;
  } cases[] = {{0.0, 1},    {1.0, 1},     {std::nextafter(0x1p63, 0.0), 1}, {0x1p63, 0},
               {-0x1p63, 0}, {1e300, 0},  {DBL_MAX, 0}, {INF, 1}, {-INF, 1}, {QNAN, 1}};
  GuestRegisters& r = guest_regs();
  for (const auto& c : cases) {
    // The FPU agrees on which operands are out of range.
    EXPECT_EQ((x87_oracle::fsin(c.x).sw & x87_oracle::SW_C2) == 0, c.in_range == 1) << describe(c.x);
    for (uint16_t before : {uint16_t{0x0021}, uint16_t{0x0021 | X87_C2 | X87_C0}}) {
      r.fpu_sw = before;
      EXPECT_EQ(trig_range_check(c.x), c.in_range) << describe(c.x);
      const uint16_t after = static_cast<uint16_t>(before & ~X87_C2) | (c.in_range ? 0 : X87_C2);
      EXPECT_EQ(r.fpu_sw, after) << describe(c.x) << " status before " << std::hex << before;
    }
  }
}

TEST_F(X87Trig, NeedsPiReductionAbovePiOver4) {
  const double pi_4 = 0x1.921fb54442d18p-1;  // below the real pi/4
  EXPECT_EQ(needs_x87_pi_reduction(pi_4), 0);
  EXPECT_EQ(needs_x87_pi_reduction(-pi_4), 0);
  EXPECT_EQ(needs_x87_pi_reduction(std::nextafter(pi_4, 1.0)), 1);
  EXPECT_EQ(needs_x87_pi_reduction(std::nextafter(-pi_4, -1.0)), 1);
  EXPECT_EQ(needs_x87_pi_reduction(1e300), 1);
  EXPECT_EQ(needs_x87_pi_reduction(INF), 0);
  EXPECT_EQ(needs_x87_pi_reduction(QNAN), 0);
}

// ---------------------------------------------------------------- compare flags, parity

using X87Compare = X87GuestTest;

TEST_F(X87Compare, FcomAndFcomiMatchTheFpu) {
  const double denormal = 0x1p-1074;
  const std::pair<double, double> cases[] = {
      {1.0, 2.0},   {2.0, 1.0},     {1.0, 1.0},   {0.0, -0.0}, {-0.0, 0.0},   {-1.0, 1.0},
      {INF, 1e300}, {-INF, -INF},   {-INF, INF},  {INF, INF},  {denormal, 0.0}, {0.0, denormal},
      {1.0, QNAN},  {QNAN, 1.0},    {QNAN, QNAN}, {INF, QNAN}};
  constexpr uint16_t CONDITION = X87_C0 | X87_C1 | X87_C2 | X87_C3;
  constexpr uint32_t ARITH = EFLAGS_CF | EFLAGS_PF | 0x0010 | EFLAGS_ZF | EFLAGS_SF | EFLAGS_OF;
  GuestRegisters& r = guest_regs();
  for (auto [a, b] : cases) {
    const uint16_t fpu_sw = x87_oracle::fcom_status(a, b);
    const uint16_t fpu_cond = fpu_sw & x87_oracle::SW_CONDITION;
    EXPECT_EQ(x87_compare_flags(a, b), fpu_cond) << describe(a) << " vs " << describe(b);

    // Every condition bit set before: the compare replaces all four, other bits stay.
    r.fpu_sw = CONDITION | 0x0021;
    x87_fcom(r, a, b);
    EXPECT_EQ(r.fpu_sw, fpu_cond | 0x0021) << describe(a) << " vs " << describe(b);

    // The oracle runs fucomi with all six arithmetic flags set; so does the guest here.
    r.eflags = GUEST_EFLAGS_TEMPLATE | EFLAGS_DF | ARITH;
    x87_fcomi(r, a, b);
    EXPECT_EQ(r.eflags & ARITH, x87_oracle::fcomi_eflags(a, b)) << describe(a) << " vs " << describe(b);
    EXPECT_EQ(r.eflags & ~ARITH, GUEST_EFLAGS_TEMPLATE | EFLAGS_DF);
  }
}

TEST(X87Parity, Parity8CountsTheLowByte) {
  for (uint32_t v = 0; v < 0x400; ++v) {
    const bool even = std::popcount(v & 0xFFu) % 2 == 0;
    EXPECT_EQ(parity8(v | 0xABCD0000u), even ? 1u : 0u) << std::hex << v;
  }
}

}  // namespace
