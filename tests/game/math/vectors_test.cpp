// Table tests of the vector routines of both sets and the lengths and normalisation
// variants: worked examples and edge cases, overlapping outputs included, and the
// guest entries (arguments on the guest stack, results in eax or ST(0)).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "tests/game/math/math_fixture.h"

namespace {

using namespace math_test;

constexpr uint32_t A = SCRATCH;
constexpr uint32_t B = SCRATCH + 0x100;
constexpr uint32_t OUT = SCRATCH + 0x200;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class MathVectors : public MathTest {};

TEST_F(MathVectors, DotCrossAddSubScale) {
  put_floats(A, {1, 2, 3});
  put_floats(B, {4, 5, 6});
  EXPECT_EQ(vec3_dot(A, B), 32.0f);
  EXPECT_EQ(vec3_cross(OUT, A, B), OUT);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{-3, 6, -3}));
  EXPECT_EQ(vec3_add(OUT, A, B), OUT);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{5, 7, 9}));
  EXPECT_EQ(vec3_sub(OUT, A, B), OUT);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{-3, -3, -3}));
  EXPECT_EQ(vec3_scale(OUT, A, 0.5f), OUT);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{0.5f, 1, 1.5f}));
  EXPECT_EQ(vec3_scale_add(OUT, A, B, 2.0f), OUT);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{9, 12, 15}));
  EXPECT_EQ(vec3_lerp(OUT, A, B, 0.5f), OUT);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{2.5f, 3.5f, 4.5f}));
  EXPECT_EQ(vec3_distance(A, B), std::sqrt(27.0f));
  EXPECT_EQ(vec3_length(A), std::sqrt(14.0f));
}

TEST_F(MathVectors, MainSetOutputMayBeAnInput) {
  // Every main-set routine reads all its inputs before its first store.
  put_floats(A, {1, 2, 3});
  put_floats(B, {4, 5, 6});
  vec3_cross(A, A, B);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{-3, 6, -3}));
  put_floats(A, {1, 2, 3});
  vec3_cross(B, A, B);
  EXPECT_EQ(get_floats(B, 3), (std::vector<float>{-3, 6, -3}));
  put_floats(A, {1, 2, 3});
  put_floats(B, {4, 5, 6});
  vec3_scale_add(B, A, B, 2.0f);
  EXPECT_EQ(get_floats(B, 3), (std::vector<float>{9, 12, 15}));
  put_floats(B, {4, 5, 6});
  vec3_lerp(A, A, B, 0.5f);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{2.5f, 3.5f, 4.5f}));
  put_floats(A, {1, 2, 3});
  vec3_add(A, A, A);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{2, 4, 6}));
}

TEST_F(MathVectors, CrossBWithOutEqualToAIsNotTheCrossProduct) {
  put_floats(A, {1, 2, 3});
  put_floats(B, {4, 5, 6});
  vec3_cross_b(OUT, A, B);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{-3, 6, -3}));
  // out.x is stored first, then y and z read the new a.x: y = 3*4 - (-3)*6 = 30,
  // z = (-3)*5 - 30*4 = -135.
  vec3_cross_b(A, A, B);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{-3, 30, -135}));
}

TEST_F(MathVectors, RenderSetPerComponentRoutinesAllowOverlap) {
  put_floats(A, {1, 2, 3});
  put_floats(B, {4, 5, 6});
  vec3_add_b(A, A, B);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{5, 7, 9}));
  vec3_sub_b(A, A, B);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{1, 2, 3}));
  vec3_scale_b(A, A, 3.0f);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{3, 6, 9}));
  vec3_scale_add_b(B, A, B, 0.5f);
  EXPECT_EQ(get_floats(B, 3), (std::vector<float>{5, 8.5f, 12}));
}

TEST_F(MathVectors, NormalizeExamples) {
  put_floats(A, {0, 0, 0});
  EXPECT_EQ(bits(vec3_normalize(A)), 0u);
  EXPECT_EQ(get_words(A, 3), (std::vector<uint32_t>{0, 0, 0}));

  put_floats(A, {0, 3, 4});
  EXPECT_EQ(vec3_normalize(A), 5.0f);
  const auto n = get_floats(A, 3);
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_NEAR(n[1], 0.6f, 1e-7f);
  EXPECT_NEAR(n[2], 0.8f, 1e-7f);

  put_floats(A, {1, NaN, 2});
  EXPECT_TRUE(std::isnan(vec3_normalize(A)));
  for (float f : get_floats(A, 3)) EXPECT_TRUE(std::isnan(f));

  // The squared length 1e-40 lies below the float range but in the x87's: still scaled.
  put_floats(A, {1e-20f, 0, 0});
  EXPECT_EQ(vec3_normalize(A), 1e-20f);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{1, 0, 0}));
}

TEST_F(MathVectors, LerpEnds) {
  put_floats(A, {1.5f, -0.0f, 7});
  put_floats(B, {0.1f, 3, -2});
  vec3_lerp(OUT, A, B, 0.0f);
  const auto r0 = get_floats(OUT, 3);
  EXPECT_EQ(r0[0], 1.5f);
  EXPECT_EQ(bits(r0[1]), 0u);  // -0.0 + 0 x 3 = +0.0
  EXPECT_EQ(r0[2], 7.0f);
  vec3_lerp(OUT, A, B, 1.0f);
  const auto r1 = get_floats(OUT, 3);
  EXPECT_EQ(r1[0], 1.5f + (0.1f - 1.5f));  // a + (b - a), not exactly b
  EXPECT_NE(r1[0], 0.1f);
  EXPECT_EQ(r1[1], 3.0f);
  EXPECT_EQ(r1[2], -2.0f);
}

TEST_F(MathVectors, DotIsSingleAtDoublePrecisionDotBIsNot) {
  guest_regs().fpu_cw = CW_DOUBLE;
  put_floats(A, {1, 1e-10f, 0});
  put_floats(B, {1, 1, 0});
  EXPECT_EQ(vec3_dot(A, B), 1.0f);
  const F87 d = vec3_dot_b(A, B);
  EXPECT_EQ(d.v, 1.0 + static_cast<double>(1e-10f));
  guest_regs().fpu_cw = CW_SINGLE;
  EXPECT_EQ(vec3_dot_b(A, B).v, 1.0);
}

TEST_F(MathVectors, DotBSumsFromZDown) {
  // z first: (-1e8 + 1e8) + 1 = 1; x first: (1 + 1e8) - 1e8 = 0 at single precision.
  put_floats(A, {1, 1e8f, -1e8f});
  put_floats(B, {1, 1, 1});
  EXPECT_EQ(vec3_dot_b(A, B).v, 1.0);
  EXPECT_EQ(vec3_dot(A, B), 0.0f);
}

TEST_F(MathVectors, Clamp) {
  put_floats(A, {-5, 0.5f, 9});
  vec3_clamp(A, 0, 1);
  EXPECT_EQ(get_floats(A, 3), (std::vector<float>{0, 0.5f, 1}));
  // lo above hi: below lo gives lo, everything else hi; a NaN stays.
  put_floats(A, {1.5f, 7, NaN});
  vec3_clamp(A, 2, 1);
  const auto r = get_floats(A, 3);
  EXPECT_EQ(r[0], 2.0f);
  EXPECT_EQ(r[1], 1.0f);
  EXPECT_TRUE(std::isnan(r[2]));
}

TEST_F(MathVectors, CopiesAndSetsMoveWords) {
  put_words(A, {0x7FC12345, 0x80000000, 0x00000001, 0xDEADBEEF});
  vec3_copy(OUT, A);
  EXPECT_EQ(get_words(OUT, 4), (std::vector<uint32_t>{0x7FC12345, 0x80000000, 0x00000001, 0}));
  put_words(OUT, {0, 0, 0, 0});
  vec2_copy(OUT, A);
  EXPECT_EQ(get_words(OUT, 3), (std::vector<uint32_t>{0x7FC12345, 0x80000000, 0}));
  // x passes through the x87: a signalling NaN comes back quiet; the others are plain words.
  EXPECT_EQ(vec3_set(OUT, from_bits(0x7F800001), from_bits(0x7F800001), -0.0f), OUT);
  EXPECT_EQ(get_words(OUT, 3), (std::vector<uint32_t>{0x7FC00001, 0x7F800001, 0x80000000}));
  EXPECT_EQ(vec4_set(OUT, 1, 2, 3, from_bits(0xFF800002)), OUT);
  EXPECT_EQ(get_words(OUT, 4), (std::vector<uint32_t>{bits(1), bits(2), bits(3), 0xFF800002}));
}

TEST_F(MathVectors, GuestEntries) {
  put_floats(A, {1, 2, 3});
  put_floats(B, {4, 5, 6});
  EXPECT_EQ(guest_call<float>(0x000118F0, guest_conv_cdecl, A, B), 32.0f);
  EXPECT_EQ(guest_call<uint32_t>(0x000119C0, guest_conv_cdecl, OUT, A, 2.0f), OUT);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{2, 4, 6}));
  EXPECT_EQ(guest_call<uint32_t>(0x00011A30, guest_conv_cdecl, OUT, A, B, 1.0f), OUT);
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{4, 5, 6}));
  guest_call<void>(0x001140C0, guest_conv_cdecl, OUT, A, B, 1.0f);  // vec3_scale_add_b
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{5, 7, 9}));
  guest_call<void>(0x00114100, guest_conv_cdecl, OUT, 6.0f, 8.0f);  // vec3_clamp
  EXPECT_EQ(get_floats(OUT, 3), (std::vector<float>{6, 7, 8}));
  EXPECT_EQ(guest_call<double>(0x00113FD0, guest_conv_cdecl, A, B), 32.0);
  EXPECT_EQ(guest_call<float>(0x000123F0, guest_conv_cdecl, B), std::sqrt(77.0f));
  put_floats(OUT, {0, 3, 4});
  EXPECT_EQ(guest_call<float>(0x00011A80, guest_conv_cdecl, OUT), 5.0f);
  // The x87 stack is balanced after every float result is popped.
  EXPECT_EQ(guest_regs().x87_top, 0);
}

TEST_F(MathVectors, EmptyRoutineBOnlyPopsItsReturnAddress) {
  GuestRegisters before = guest_regs();
  guest_call<void>(0x000119E8, guest_conv_cdecl);
  const GuestRegisters& after = guest_regs();
  EXPECT_EQ(after.esp, before.esp);
  EXPECT_EQ(after.eax, before.eax);
  EXPECT_EQ(after.x87_top, before.x87_top);
  EXPECT_STREQ(dispatch_name(0x000119E8), "empty_routine_b");
}

// ----------------------------------------------------------------
TEST_F(MathVectors, NormalizeEps) {
  put_floats(A, {0, 0, 0});
  EXPECT_EQ(vec3_normalize_eps(A).v, 0.0);
  EXPECT_EQ(get_words(A, 3), (std::vector<uint32_t>{0, 0, 0}));
  // A length exactly FLOAT_EPSILON is normalised (the test is strict).
  put_floats(A, {P_FLOAT_EPSILON, 0, 0});
  EXPECT_EQ(vec3_normalize_eps(A).v, static_cast<double>(P_FLOAT_EPSILON));
  EXPECT_EQ(get_floats(A, 3)[0], 1.0f);
  // Shorter: left alone, FLOAT_ZERO returned (whatever FLOAT_ZERO holds).
  plant(FLOAT_ZERO_ADDR, -0.0f);
  put_floats(A, {P_FLOAT_EPSILON / 2, 0, 0});
  EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(vec3_normalize_eps(A).v)), std::bit_cast<uint64_t>(-0.0));
  EXPECT_EQ(get_floats(A, 3)[0], P_FLOAT_EPSILON / 2);
  // Infinite components: the sq is infinite, r = 0, the products give 0 and NaN.
  put_floats(A, {std::numeric_limits<float>::infinity(), 1, 0});
  EXPECT_TRUE(std::isinf(vec3_normalize_eps(A).v));
  const auto r = get_floats(A, 3);
  EXPECT_TRUE(std::isnan(r[0]));
  EXPECT_EQ(r[1], 0.0f);
}

TEST_F(MathVectors, NormalizedCopy) {
  put_floats(A, {0, 0, 0});
  put_floats(OUT, {9, 9, 9});
  EXPECT_EQ(vec3_normalized_copy(OUT, A).v, 0.0);
  EXPECT_EQ(get_words(OUT, 3), (std::vector<uint32_t>{0, 0, 0}));
  put_floats(A, {3, 0, 4});
  EXPECT_EQ(vec3_normalized_copy(OUT, A).v, 5.0);
  const auto n = get_floats(OUT, 3);
  EXPECT_NEAR(n[0], 0.6f, 1e-7f);
  EXPECT_EQ(n[1], 0.0f);
  EXPECT_NEAR(n[2], 0.8f, 1e-7f);
  // In place.
  vec3_normalized_copy(A, A);
  EXPECT_EQ(get_floats(A, 3), n);
  // Squares that underflow the float sum: the zeroing branch for a non-zero vector.
  put_floats(A, {1e-23f, 1e-23f, 0});
  put_floats(OUT, {9, 9, 9});
  EXPECT_EQ(vec3_normalized_copy(OUT, A).v, 0.0);
  EXPECT_EQ(get_words(OUT, 3), (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(MathVectors, NormalizedCopyGuestEntryReturnsOutAndLength) {
  put_floats(A, {3, 0, 4});
  guest_regs().eax = 0;
  EXPECT_EQ(guest_call<double>(0x00115530, guest_conv_cdecl, OUT, A), 5.0);
  EXPECT_EQ(guest_regs().eax, OUT);
}

TEST_F(MathVectors, Distances) {
  put_floats(A, {1, 2, 3});
  EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(vec3_distance_sq(A, A).v)), 0u);
  put_floats(A, {0, 0, 0});
  put_floats(B, {3, 4, 0});
  EXPECT_EQ(vec3_distance_b(A, B).v, 5.0);
  EXPECT_EQ(vec3_distance_sq(A, B).v, 25.0);
  EXPECT_EQ(vec3_length_b(B).v, 5.0);
  EXPECT_EQ(vec3_distance(A, B), 5.0f);
}

TEST_F(MathVectors, LengthAndLengthBAgreeAtSinglePrecisionOnly) {
  put_floats(A, {1, 1, 1});  // sqrt(3)
  EXPECT_EQ(static_cast<float>(vec3_length_b(A).v), vec3_length(A));
  EXPECT_EQ(vec3_length_b(A).v, static_cast<double>(vec3_length(A)));
  guest_regs().fpu_cw = CW_DOUBLE;
  EXPECT_EQ(vec3_length_b(A).v, std::sqrt(3.0));  // the square root stays in the register
  EXPECT_EQ(vec3_length(A), std::sqrt(3.0f));     // through a float word
}

}  // namespace
