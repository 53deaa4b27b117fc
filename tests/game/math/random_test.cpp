// The random streams reproduce the game's sequences after a reset, stream 2
// is never reset by random_reset, every draw consumes one counter step, and the random values and
// cone directions draw in the game's order.
#include <gtest/gtest.h>

#include <cmath>

#include "game/math/mat3.h"
#include "game/math/random_constants.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "runtime/guest_abi.h"
#include "tests/game/math/math_fixture.h"

namespace {

using namespace math_test;

// With RANDOM_A 15731, RANDOM_B 789221, RANDOM_K 1376312589 planted, the draws after a reset
// (computed apart from the code: n = (s + c) 59 + s, x = n ^ (n << 13), d = ((c + 1) & 0xFFFFE) | 1,
// r = K / d + x (x x A + B), all modulo 2^32).
// Stream 1, seed 29179: first draw n = 29179 x 60 = 1750740, d = 1; then d = 3, 3, 5, 5, 7.
const uint32_t STREAM1[] = {0xC53D6671, 0x95993E37, 0x8485D919, 0x9985E8D5, 0xDB180AF5, 0xA91277F4};
// Stream 2, seed 9179, counter 0 onwards.
const uint32_t STREAM2[] = {0x1CCED0F1, 0x77EA2D37, 0xB5DC5D99, 0x9FBF93D5, 0xE123ED75, 0x3BA322F4,
                            0x4296302A, 0x77CD395D, 0xC32D8481, 0x2275FFF6};

uint32_t word(uint32_t addr) { return guest_read<uint32_t>(addr); }

class MathRandom : public MathTest {
 protected:
  void SetUp() override {
    MathTest::SetUp();
    // The image's initial stream words (any values: random_reset replaces the seeds).
    plant<uint32_t>(RANDOM_SEED_1_ADDR, 0x12345678);
    plant<uint32_t>(RANDOM_SEED_2_ADDR, 0x9ABCDEF0);
    plant<uint32_t>(RANDOM_COUNTER_1_ADDR, 77);
    plant<uint32_t>(RANDOM_COUNTER_2_ADDR, 0);
  }
};

TEST_F(MathRandom, ResetStoresTheSeedsAndClearsCounterOneOnly) {
  random_reset();
  EXPECT_EQ(word(RANDOM_SEED_1_ADDR), 29179u);
  EXPECT_EQ(word(RANDOM_SEED_2_ADDR), 9179u);
  EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 0u);
  EXPECT_EQ(word(RANDOM_COUNTER_2_ADDR), 0u);
  plant<uint32_t>(RANDOM_COUNTER_2_ADDR, 41);
  random_reset();
  EXPECT_EQ(word(RANDOM_COUNTER_2_ADDR), 41u);
}

TEST_F(MathRandom, StreamOneRepeatsItsSequenceAfterEveryReset) {
  for (int level = 0; level < 3; ++level) {
    random_reset();
    for (uint32_t expected : STREAM1) EXPECT_EQ(random_int(), expected) << "level " << level;
    EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 6u);
    for (int i = 0; i < level * 5; ++i) random_int();  // a level that draws more
  }
}

TEST_F(MathRandom, StreamTwoSurvivesTheLevelReset) {
  random_reset();
  EXPECT_EQ(random_int_b(), STREAM2[0]);
  EXPECT_EQ(random_int_b(), STREAM2[1]);
  EXPECT_EQ(random_int_b(), STREAM2[2]);
  random_reset();
  // The seed is back to 9179, the counter runs on: the fourth value, not the first.
  EXPECT_EQ(random_int_b(), STREAM2[3]);
  EXPECT_EQ(word(RANDOM_COUNTER_2_ADDR), 4u);
  // Two resets in a row without stream-2 draws in between change nothing.
  random_reset();
  random_reset();
  EXPECT_EQ(random_int_b(), STREAM2[4]);
  // Stream 1 draws do not move stream 2.
  random_int();
  random_float();
  EXPECT_EQ(random_int_b(), STREAM2[5]);
}

TEST_F(MathRandom, EveryDrawConsumesOneStep) {
  random_reset();
  const F87 f = random_float();
  EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 1u);
  // RANDOM_SCALE x the unsigned reading of the value random_int would have returned.
  EXPECT_EQ(f.v, static_cast<double>(static_cast<float>(static_cast<double>(STREAM1[0]))) * 0x1p-32);
  const F87 fb = random_float_b();
  const double t = static_cast<double>(static_cast<float>(static_cast<double>(STREAM1[1]))) * 0x1p-31;
  EXPECT_EQ(fb.v, static_cast<double>(static_cast<float>(1.0 - t)));
  EXPECT_EQ(random_int(), STREAM1[2]);
  EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 3u);
  random_reset();
  plant<uint32_t>(RANDOM_COUNTER_2_ADDR, 0);
  random_float_c();
  random_float_d();
  EXPECT_EQ(random_int_b(), STREAM2[2]);
  EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 0u);
}

TEST_F(MathRandom, GuestEntries) {
  random_reset();
  EXPECT_EQ(guest_call<uint32_t>(0x0010FDC0, guest_conv_cdecl), STREAM1[0]);
  random_reset();
  random_int();
  const double f = guest_call<double>(0x0010FE20, guest_conv_cdecl);  // the second value, scaled
  EXPECT_EQ(f, static_cast<double>(static_cast<float>(static_cast<double>(STREAM1[1]))) * 0x1p-32);
  guest_call<void>(0x00110160, guest_conv_cdecl);
  EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 0u);
  EXPECT_EQ(guest_regs().x87_top, 0);
}

TEST_F(MathRandom, DivisorAndCounterWrap) {
  // d uses bits 1-19 of c + 1 only: c = 0xFFFFFFFF wraps to 0, d = 1, q = K.
  plant<uint32_t>(RANDOM_SEED_1_ADDR, 29179);
  plant<uint32_t>(RANDOM_COUNTER_1_ADDR, 0xFFFFFFFF);
  EXPECT_EQ(random_int(), random_noise(29179, 0xFFFFFFFF));
  EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 0u);
  plant(RANDOM_A_ADDR, 0u);
  plant(RANDOM_B_ADDR, 0u);
  EXPECT_EQ(random_noise(5, 0xFFFFFFFF), P_RANDOM_K);      // d = 1
  EXPECT_EQ(random_noise(5, 0x00100000), P_RANDOM_K);      // (0x100001 & 0xFFFFE) | 1 = 1
  EXPECT_EQ(random_noise(5, 0x00000002), P_RANDOM_K / 3);  // d = 3
  EXPECT_EQ(random_noise(5, 0x000FFFFD), P_RANDOM_K / 0xFFFFF);
}

TEST_F(MathRandom, UnsignedReadingOfTheNoiseValue) {
  // A = B = 0 makes the first draw after a reset equal to K.
  plant(RANDOM_A_ADDR, 0u);
  plant(RANDOM_B_ADDR, 0u);
  plant(RANDOM_SCALE_ADDR, 1.0f);
  // 0x80000000 loads as -2^31; UNSIGNED_BIAS (2^32) is added: 2^31.
  plant(RANDOM_K_ADDR, 0x80000000u);
  random_reset();
  EXPECT_EQ(random_float().v, 2147483648.0);
  // 0x7FFFFFFF is scaled as it loads; the product rounds to 24 bits: 2^31.
  plant(RANDOM_K_ADDR, 0x7FFFFFFFu);
  random_reset();
  EXPECT_EQ(random_float().v, 2147483648.0);
  // At double precision the sum and product keep 53 bits.
  guest_regs().fpu_cw = CW_DOUBLE;
  random_reset();
  EXPECT_EQ(random_float().v, 2147483647.0);
  plant(RANDOM_K_ADDR, 0xFFFFFFFFu);
  random_reset();
  EXPECT_EQ(random_float().v, 4294967295.0);
}

TEST_F(MathRandom, ProductWithThe31BitIntegerRoundsOnce) {
  // u = 0x562EEEEF (31 bits) times a scale with significand 0xC0000F: the exact product lies just
  // above a 24-bit half-way point that its rounding to 53 bits would land on. The x87 rounds the
  // exact product once: up to the significand 8472177, where rounding twice gives 8472176.
  plant(RANDOM_A_ADDR, 0u);
  plant(RANDOM_B_ADDR, 0u);
  plant(RANDOM_K_ADDR, 0x562EEEEFu);
  plant(RANDOM_SCALE_ADDR, std::ldexp(static_cast<float>(0xC0000F), -55));
  random_reset();
  const double once = 8472177.0 * 0x1p-24;
  EXPECT_EQ(random_float().v, once);
  EXPECT_NE(round_to_single(1445916399.0 * static_cast<double>(std::ldexp(static_cast<float>(0xC0000F), -55))), once);
}

TEST_F(MathRandom, RandomInRange) {
  random_reset();
  const F87 r = random_float_b();
  random_reset();
  EXPECT_EQ(random_in_range(10.0f, 0.0f).v, 10.0);  // span 0: base, one value drawn
  EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 1u);
  random_reset();
  EXPECT_EQ(random_in_range(10.0f, 4.0f).v, static_cast<double>(10.0f + 4.0f * static_cast<float>(r.v)));
  random_reset();
  EXPECT_EQ(guest_call<double>(0x00115490, guest_conv_cdecl, 10.0f, 4.0f),
            static_cast<double>(10.0f + 4.0f * static_cast<float>(r.v)));
}

TEST_F(MathRandom, ConeDirections) {
  constexpr uint32_t M = SCRATCH, OUT = SCRATCH + 0x100, OUT2 = SCRATCH + 0x140;
  // max_angle 0: column 2 of m normalised; two values drawn.
  put_floats(M, {1, 0, 0, 0, 0, -2, 0, 2, 0});
  random_reset();
  random_cone_dir(OUT, M, 0.0f);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{0, -1, 0}));
  EXPECT_EQ(word(RANDOM_COUNTER_1_ADDR), 2u);
  // Identity m: the local direction itself, at angle |A| from +z. Two calls draw
  // random_float_b, random_float, random_float_b, random_float.
  put_floats(M, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  random_reset();
  random_cone_dir(OUT, M, 30.0f);
  random_cone_dir(OUT2, M, 30.0f);
  random_reset();
  std::vector<float> expected[2];
  for (auto& e : expected) {
    const float r1 = static_cast<float>(random_float_b().v);
    const float r2 = static_cast<float>(random_float().v);
    const float A = P_DEG_TO_RAD * (30.0f * r1);
    const double B = static_cast<double>(P_DEG_TO_RAD * (P_CONE_AZIMUTH_SCALE * r2));
    e = {static_cast<float>(std::cos(B) * std::sin(A)), static_cast<float>(std::sin(B) * std::sin(A)),
         std::cos(A)};
  }
  const auto got1 = get_floats(OUT, 3), got2 = get_floats(OUT2, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got1[i], expected[0][i], 1e-6f);
    EXPECT_NEAR(got2[i], expected[1][i], 1e-6f);
  }
  EXPECT_NEAR(got1[0] * got1[0] + got1[1] * got1[1] + got1[2] * got1[2], 1.0f, 1e-6f);
}

}  // namespace
