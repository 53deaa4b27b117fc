// Oracle tests of the random draws: the float draws (fild of the noise value, the unsigned
// bias, the scaling) for random noise values and random scales, and the random values and cone
// directions, against the host's own x87 at single precision, bit for bit.
#include <gtest/gtest.h>

#include "game/math/random_constants.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "tests/game/math/oracle_support.h"

namespace {

using namespace math_oracle;
using namespace math_test;
using x87_ref::X;

// M holds the nine matrix floats (36 bytes) and OUT the three result floats; the 0x100 offset
// keeps them from overlapping.
constexpr uint32_t M = SCRATCH, OUT = SCRATCH + 0x100;

namespace ref {

// The noise value, written apart from the code under test.
uint32_t noise(uint32_t s, uint32_t c) {
  // Unsigned arithmetic, so each step wraps modulo 2^32 with defined behaviour.
  const uint32_t n = (s + c) * 59u + s;
  const uint32_t x = n ^ (n << 13);
  // Clears bit 0 and the bits above 19, then sets bit 0: d is odd, from 1 to 0xFFFFF, so the
  // division cannot be by zero. Neighbouring counters share a divisor: c = 1 and c = 2 both give
  // 3.
  const uint32_t d = ((c + 1) & 0xFFFFEu) | 1u;
  return P_RANDOM_K / d + x * (x * x * P_RANDOM_A + P_RANDOM_B);
}
// fild reads the word as signed, so a set top bit needs 2^32 added back. 0xFFFFFFFF loads as -1;
// the sum 4294967295 then rounds to 2^32 at single precision.
X unsigned_value(uint32_t r) {
  X u = X::fild(static_cast<int32_t>(r));
  if (static_cast<int32_t>(r) < 0) u = u + X(P_UNSIGNED_BIAS);
  return u;
}
X scaled(uint32_t r, float scale) { return unsigned_value(r) * X(scale); }
// Rounds twice, after the product and after the subtraction. With a scale of 2^-31, r = 0 gives 1
// and r = 0xFFFFFFFF gives -1.
X one_minus_scaled(uint32_t r, float scale_b) { return X(P_FLOAT_ONE) - unsigned_value(r) * X(scale_b); }

}  // namespace ref

class MathRandomOracle : public MathTest {};

TEST_F(MathRandomOracle, FloatDraws) {
  Gen g(0x6111);
  Checker f1("random_float"), f2("random_float_b"), f3("random_float_c"), f4("random_float_d");
  // A = B = 0: the draw with counter 0 returns K, which is set to the value wanted.
  plant(RANDOM_A_ADDR, 0u);
  // With both factors zero the x term vanishes whatever the seeds hold, so no random_reset is
  // needed here.
  plant(RANDOM_B_ADDR, 0u);
  const uint32_t specials[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0x562EEEEF, 0x00FFFFFF, 0x01000001};
  for (int i = 0; i < SAMPLES; ++i) {
    // The nine listed values come first; afterwards the random shift of 0 to 31 bits yields draws
    // of every length, not just large ones.
    const uint32_t r = i < static_cast<int>(std::size(specials)) ? specials[i] : g.u32() >> g.pick(32);
    // Scales with any 24-bit significand (and the game-like 2^-32 and 2^-31 now and then).
    const float scale = g.chance(0.1) ? 0x1p-32f : std::ldexp(static_cast<float>(g.u32() >> 8 | 0x800000), -56 + g.pick(20));
    // The shift binds before the OR: a 24-bit integer with its top bit set, which converts to
    // float exactly. The result lies from 2^-32 to just below 2^-12.
    const float scale_b = g.chance(0.1) ? 0x1p-31f : std::ldexp(static_cast<float>(g.u32() >> 8 | 0x800000), -55 + g.pick(20));
    plant(RANDOM_K_ADDR, r);
    plant(RANDOM_SCALE_ADDR, scale);
    plant(RANDOM_SCALE_B_ADDR, scale_b);
    // The draw travels as raw bits, since converting it to float would round values longer than 24
    // bits.
    const std::vector<float> in = {std::bit_cast<float>(r), scale, scale_b};
    // Each draw steps its counter, so it is zeroed again before the next; at counter 1 the divisor
    // would be 3 and the draw K / 3.
    plant(RANDOM_COUNTER_1_ADDR, 0u);
    f1.value(i, random_float().v, ref::scaled(r, scale), in);
    plant(RANDOM_COUNTER_1_ADDR, 0u);
    f2.value(i, random_float_b().v, ref::one_minus_scaled(r, scale_b), in);
    plant(RANDOM_COUNTER_2_ADDR, 0u);
    f3.value(i, random_float_c().v, ref::scaled(r, scale), in);
    plant(RANDOM_COUNTER_2_ADDR, 0u);
    f4.value(i, random_float_d().v, ref::one_minus_scaled(r, scale_b), in);
  }
}

TEST_F(MathRandomOracle, StreamsOverManyDraws) {
  Gen g(0x6121);
  Checker ints("random_int / random_int_b"), floats("random_float family");
  random_reset();
  // c1 and c2 model the two guest counters. c2 starts from memory because random_reset leaves that
  // counter alone, and for the same reason the resets in the loop clear only c1.
  uint32_t c1 = 0, c2 = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  for (int i = 0; i < SAMPLES; ++i) {
    if (g.chance(0.01)) {
      random_reset();
      c1 = 0;
    }
    const int which = g.pick(6);
    // Kinds 0 to 2 draw from stream 1, 3 to 5 from stream 2. The noise takes the counter as it was
    // before the step.
    const uint32_t c = which < 3 ? c1++ : c2++;
    const uint32_t r = ref::noise(which < 3 ? RANDOM_RESET_SEED_1 : RANDOM_RESET_SEED_2, c);
    const std::vector<float> in = {static_cast<float>(which), static_cast<float>(c)};
    switch (which) {
      case 0: ints.floats(i, {std::bit_cast<float>(random_int())}, {std::bit_cast<float>(r)}, in); break;
      case 1: floats.value(i, random_float().v, ref::scaled(r, P_RANDOM_SCALE), in); break;
      case 2: floats.value(i, random_float_b().v, ref::one_minus_scaled(r, P_RANDOM_SCALE_B), in); break;
      case 3: ints.floats(i, {std::bit_cast<float>(random_int_b())}, {std::bit_cast<float>(r)}, in); break;
      case 4: floats.value(i, random_float_c().v, ref::scaled(r, P_RANDOM_SCALE), in); break;
      default: floats.value(i, random_float_d().v, ref::one_minus_scaled(r, P_RANDOM_SCALE_B), in); break;
    }
  }
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), c1);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR), c2);
}

TEST_F(MathRandomOracle, RangesAndConeDirections) {
  Gen g(0x6112);
  Checker range("random_in_range"), cone("random_cone_dir");
  random_reset();
  // One counter runs through the whole loop: three draws per sample, one for the range and two for
  // the cone. The reference must take them in the routines' order or every later sample is off.
  uint32_t c = 0;
  for (int i = 0; i < SAMPLES_TRIG; ++i) {
    const float base = g.value(0.05), span = g.value(0.05);
    const X rb = ref::one_minus_scaled(ref::noise(RANDOM_RESET_SEED_1, c++), P_RANDOM_SCALE_B);
    range.value(i, random_in_range(base, span).v, X(base) + X(span) * rb, {base, span});

    std::vector<float> m(9);
    for (float& x : m) x = g.unit(0.02);
    const float max_angle = g.chance(0.8) ? static_cast<float>(g.uniform(-180, 180)) : g.degrees();
    put_floats(M, m.data(), 9);
    random_cone_dir(OUT, M, max_angle);
    const X r1 = ref::one_minus_scaled(ref::noise(RANDOM_RESET_SEED_1, c++), P_RANDOM_SCALE_B);
    // A is narrowed to a float before its sine and cosine are taken, while B is used as computed.
    const X A = (X(P_DEG_TO_RAD) * (X(max_angle) * r1)).single();
    const X r2 = ref::scaled(ref::noise(RANDOM_RESET_SEED_1, c++), P_RANDOM_SCALE);
    const X B = X(P_DEG_TO_RAD) * (X(P_CONE_AZIMUTH_SCALE) * r2);
    const X sA = x87_ref::sin(A);
    const X l[3] = {(x87_ref::cos(B) * sA).single(), (x87_ref::sin(B) * sA).single(), x87_ref::cos(A).single()};
    float o[3];
    // Each row of m times the local direction, summed left to right because the order affects
    // rounding. At max_angle 0 the direction is +z, which selects m[2], m[5] and m[8].
    for (int k = 0; k < 3; ++k) o[k] = ((X(m[3 * k]) * l[0] + X(m[3 * k + 1]) * l[1]) + X(m[3 * k + 2]) * l[2]).f();
    // Normalises in place; a zero vector is left as it is.
    ref_normalize(o);
    std::vector<float> in = m;
    in.push_back(max_angle);
    cone.floats(i, get_floats(OUT, 3), {o[0], o[1], o[2]}, in);
  }
}

}  // namespace
