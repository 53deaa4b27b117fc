// Shared parts of the math library's oracle tests: random inputs with the edge cases mixed in
// (zeros of both signs, denormals, infinities, NaNs, huge and tiny values, angles above pi/4 and
// above 2^63 radians), and a checker that compares a routine's outputs with the reference bit for
// bit and reports the first few differences with their inputs.
#pragma once
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/game/math/math_fixture.h"
#include "tests/game/math/x87_ref.h"

namespace math_oracle {

using math_test::describe_all;
using math_test::same_float;
using x87_ref::X;

// Samples per routine. Each reference operation is one x87 instruction between two fldcw.
constexpr int SAMPLES = 20000;
constexpr int SAMPLES_TRIG = 10000;

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  uint32_t u32() { return static_cast<uint32_t>(rng_()); }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  bool chance(double p) { return uniform(0, 1) < p; }
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  // The special values every family meets.
  float edge() {
    static const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, FLT_MIN, -FLT_MIN,
                                   std::numeric_limits<float>::denorm_min(), -3e-39f, 1e-40f,
                                   FLT_MAX, -FLT_MAX, std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(), 1e20f, -1e-20f, 3e30f, 1e-30f};
    return values[pick(static_cast<int>(std::size(values)))];
  }

  // A game-sized value (magnitudes 2^-8 .. 2^8) most of the time, any float exponent sometimes,
  // an edge value at `edge_rate`.
  float value(double edge_rate = 0.02) {
    if (chance(edge_rate)) return edge();
    const float sign = chance(0.5) ? -1.0f : 1.0f;
    const float mant = static_cast<float>(uniform(1.0, 2.0));
    const int e = chance(0.9) ? pick(17) - 8 : pick(276) - 149;
    return sign * std::ldexp(mant, e);
  }

  // Values at the edges of the range in which the hot routines compute in plain float
  // (magnitudes 2^-60 to just below 2^61): exponents on both sides of each limit, the limits, and
  // game-sized ones that, mixed in, make sums cancel into the tiny range. Zeros of both signs too.
  float plain_range_edge() {
    switch (pick(8)) {
      case 0: return chance(0.5) ? 0.0f : -0.0f;
      case 1: case 2: return signed_pow2(-68 + pick(11));  // 2^-68 .. 2^-58
      case 3: case 4: return signed_pow2(56 + pick(11));   // 2^56 .. 2^66
      case 5: {  // the largest and smallest values inside
        const float in_top = std::nextafter(0x1p61f, 0.0f), in_bottom = 0x1p-60f;
        const float out_top = 0x1p61f, out_bottom = std::nextafter(0x1p-60f, 0.0f);
        const float v[] = {in_top, in_bottom, out_top, out_bottom};
        return (chance(0.5) ? -1 : 1) * v[pick(4)];
      }
      default: return value(0.0);
    }
  }

  // A component of a unit-length-ish vector.
  float unit(double edge_rate = 0.01) {
    if (chance(edge_rate)) return edge();
    return static_cast<float>(uniform(-1.0, 1.0));
  }

  // Angles in degrees: ordinary turns, small angles (|radians| <= pi/4), large angles
  // (|radians| > pi/4 up to 1e7), huge ones (radians at and above 2^63), and edge values.
  float degrees() {
    switch (pick(10)) {
      case 0: case 1: case 2: return static_cast<float>(uniform(-360, 360));
      case 3: case 4: return static_cast<float>(uniform(-45, 45));
      case 5: return static_cast<float>(uniform(-1e9, 1e9));
      case 6: return static_cast<float>((chance(0.5) ? -1 : 1) * std::ldexp(uniform(1, 2), 20 + pick(50)));
      case 7: {  // around 2^63 radians: DEG_TO_RAD x angle on both sides of the range limit
        const double deg = 0x1p63 / static_cast<double>(math_test::P_DEG_TO_RAD);
        return static_cast<float>(deg * (1 + uniform(-1e-6, 1e-6)));
      }
      case 8: {
        static const float special[] = {0.0f, -0.0f, 90.0f, -90.0f, 180.0f, 45.0f, 360.0f, 1e-30f};
        return special[pick(8)];
      }
      default: return chance(0.5) ? edge() : static_cast<float>(uniform(-180, 180));
    }
  }

  // Angles in radians for the axis rotations.
  float radians() {
    switch (pick(6)) {
      case 0: return static_cast<float>(uniform(-0.785, 0.785));
      case 1: case 2: return static_cast<float>(uniform(-7, 7));
      case 3: return static_cast<float>(uniform(-1e6, 1e6));
      case 4: return static_cast<float>((chance(0.5) ? -1 : 1) * std::ldexp(uniform(1, 2), 55 + pick(15)));
      default: return edge();
    }
  }

 private:
  float signed_pow2(int e) {
    const float mant = static_cast<float>(uniform(1.0, 2.0));
    return (chance(0.5) ? -1.0f : 1.0f) * std::ldexp(mant, e);
  }

  std::mt19937_64 rng_;
};

// Compares outputs with the reference; stops reporting after a few differences.
class Checker {
 public:
  explicit Checker(const char* routine) : routine_(routine) {}

  void floats(int sample, const std::vector<float>& got, const std::vector<float>& want,
              const std::vector<float>& inputs) {
    ++compared_;
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i) same = same_float(got[i], want[i]);
    if (same || budget_ <= 0) {
      failures_ += !same;
      return;
    }
    ++failures_;
    --budget_;
    ADD_FAILURE() << routine_ << " sample " << sample << "\ninputs:\n"
                  << describe_all(inputs) << "got:\n"
                  << describe_all(got) << "x87:\n"
                  << describe_all(want);
  }

  // A value left on the x87 stack: the F87 double against the x87 register value.
  void value(int sample, double got, X want, const std::vector<float>& inputs) {
    ++compared_;
    const double w = static_cast<double>(want.v);
    const bool same = (std::isnan(got) && std::isnan(w)) || std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(w);
    if (same || budget_ <= 0) {
      failures_ += !same;
      return;
    }
    ++failures_;
    --budget_;
    char buf[128];
    std::snprintf(buf, sizeof buf, "got %a x87 %La", got, want.v);
    ADD_FAILURE() << routine_ << " sample " << sample << "\ninputs:\n" << describe_all(inputs) << buf;
  }

  int compared() const { return compared_; }
  int failures() const { return failures_; }

 private:
  const char* routine_;
  int budget_ = 6;
  int compared_ = 0;
  int failures_ = 0;
};

// References of the normalisations other routines call: v is normalised in
// place; the result is what the routine leaves (vec3_normalize through a float word).
inline float ref_normalize(float* v) {
  X q = X(v[0]) * X(v[0]);
  q = q + X(v[1]) * X(v[1]);
  q = q + X(v[2]) * X(v[2]);
  if (!(q <= X(0.0f))) {
    const X l = x87_ref::sqrt(q);
    const X k = X(1.0f) / l;  // fld1
    const float x = (k * X(v[0])).f(), y = (k * X(v[1])).f(), z = (k * X(v[2])).f();
    v[0] = x, v[1] = y, v[2] = z;
    return l.f();
  }
  return q.f();
}
inline X ref_sum_of_squares_single(X x, X y, X z) { return ((x * x + y * y) + z * z).single(); }
inline X ref_normalize_eps(float* v) {
  const X l = x87_ref::sqrt(ref_sum_of_squares_single(v[0], v[1], v[2])).single();
  if (l < X(math_test::P_FLOAT_EPSILON)) return X(math_test::P_FLOAT_ZERO);
  const X r = (X(math_test::P_FLOAT_ONE) / l).single();
  for (int i = 0; i < 3; ++i) v[i] = (r * X(v[i])).f();
  return l;
}

inline std::vector<float> f(std::initializer_list<X> xs) {
  std::vector<float> v;
  for (X x : xs) v.push_back(x.f());
  return v;
}

// Base of the oracle suites that run at both x87 precisions: the guest control word and the
// reference arithmetic follow the test parameter.
class PrecisionOracleTest : public math_test::MathTest,
                            public ::testing::WithParamInterface<x87_oracle::Precision> {
 protected:
  void SetUp() override {
    MathTest::SetUp();
    x87_ref::precision() = GetParam();
    guest_regs().fpu_cw =
        GetParam() == x87_oracle::Precision::Single ? math_test::CW_SINGLE : math_test::CW_DOUBLE;
  }
  void TearDown() override {
    x87_ref::precision() = x87_oracle::Precision::Single;
    MathTest::TearDown();
  }
};

}  // namespace math_oracle
