// Table tests of the matrix products and transforms, set-up and copies, the
// render side's Mat4 routines, inverses and determinants. Worked examples and edge cases,
// with the overlap rules (out equal to an input) both where allowed and where not.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/float_pool.h"
#include "runtime/guest_abi.h"
#include "tests/game/math/math_fixture.h"

namespace {

using namespace math_test;

constexpr uint32_t MA = SCRATCH;
constexpr uint32_t MB = SCRATCH + 0x100;
constexpr uint32_t MO = SCRATCH + 0x200;
constexpr uint32_t V = SCRATCH + 0x300;
constexpr uint32_t T = SCRATCH + 0x340;
constexpr uint32_t VO = SCRATCH + 0x380;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

const std::vector<float> I3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const std::vector<float> I4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// A rotation about +y by 30 degrees (column vectors) and a general matrix.
const float C30 = 0.8660254f, S30 = 0.5f;
const std::vector<float> ROT = {C30, 0, S30, 0, 1, 0, -S30, 0, C30};
const std::vector<float> GEN3 = {2, -1, 0.5f, 3, 4, -2, 1, 0.25f, 5};
const std::vector<float> GEN4 = {2, -1, 0.5f, 0, 3, 4, -2, 0, 1, 0.25f, 5, 0, 7, -8, 9, 1};

void put(uint32_t a, const std::vector<float>& v) { put_floats(a, v.data(), v.size()); }

std::vector<float> mat3_product(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> r(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = (a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j]) + a[3 * i + 2] * b[6 + j];
  return r;
}

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

class MathMatrices : public MathTest {};

// ----------------------------------------------------------------
TEST_F(MathMatrices, Mat3TransformsAndTheirInverse) {
  put(MA, ROT);
  put_floats(V, {1, 2, 3});
  EXPECT_EQ(mat3_transform_vec3(VO, MA, V), VO);
  const auto r = get_floats(VO, 3);
  EXPECT_EQ(r[0], C30 * 1 + S30 * 3);
  EXPECT_EQ(r[1], 2.0f);
  EXPECT_EQ(r[2], -S30 * 1 + C30 * 3);
  EXPECT_EQ(mat3_transform_vec3_t(VO, MA, VO), VO);  // in place
  expect_near_all(get_floats(VO, 3), {1, 2, 3}, 1e-6f);
  // out equal to v is allowed for all three transforms.
  put_floats(V, {1, 2, 3});
  mat3_transform_vec3(V, MA, V);
  EXPECT_EQ(get_floats(V, 3), r);
}

TEST_F(MathMatrices, Mat43TransformPoint) {
  put(MA, I3);
  put_floats(V, {0, 0, 0});
  put_floats(T, {7, -8, 9});
  EXPECT_EQ(mat43_transform_point(VO, MA, V, T), VO);
  EXPECT_EQ(get_floats(VO, 3), (std::vector<float>{7, -8, 9}));
  put(MA, GEN3);
  put_floats(V, {1, 2, 3});
  mat43_transform_point(V, MA, V, T);  // out = p
  // ((R[r][1] p.y + R[r][2] p.z) + R[r][0] p.x) + t[r]
  EXPECT_EQ(get_floats(V, 3), (std::vector<float>{((-2.0f + 1.5f) + 2) + 7, ((8.0f - 6) + 3) - 8, ((0.5f + 15) + 1) + 9}));
}

TEST_F(MathMatrices, Mat3MulWithIdentityAndInPlace) {
  put(MA, GEN3);
  put(MB, I3);
  EXPECT_EQ(mat3_mul(MO, MA, MB), MO);
  EXPECT_EQ(get_floats(MO, 9), GEN3);
  put(MB, ROT);
  mat3_mul(MO, MA, MB);
  const auto expected = mat3_product(GEN3, ROT);
  EXPECT_EQ(get_floats(MO, 9), expected);
  mat3_mul(MA, MA, MB);  // out = A: the exact product
  EXPECT_EQ(get_floats(MA, 9), expected);
  // out = B is not allowed: row 0 overwrites B before rows 1 and 2 read it.
  put(MA, GEN3);
  put(MB, ROT);
  mat3_mul(MB, MA, MB);
  EXPECT_NE(get_floats(MB, 9), expected);
}

TEST_F(MathMatrices, Mat3MulBAndCOfARotationWithItselfGiveTheIdentity) {
  put(MA, ROT);
  mat3_mul_b(MO, MA, MA);
  expect_near_all(get_floats(MO, 9), I3, 1e-6f);
  mat3_mul_c(MO, MA, MA);
  expect_near_all(get_floats(MO, 9), I3, 1e-6f);
  // mat3_mul_b with out = A is allowed.
  put(MB, GEN3);
  mat3_mul_b(MO, MB, MA);
  const auto expected = get_floats(MO, 9);
  mat3_mul_b(MB, MB, MA);
  EXPECT_EQ(get_floats(MB, 9), expected);
  // mat3_mul_c with out = A is not: it reads column r of A for every output row.
  put(MB, GEN3);
  mat3_mul_c(MO, MB, MA);
  const auto expected_c = get_floats(MO, 9);
  mat3_mul_c(MB, MB, MA);
  EXPECT_NE(get_floats(MB, 9), expected_c);
}

TEST_F(MathMatrices, Mat4MulAndCompose) {
  put(MA, GEN4);
  put(MB, I4);
  EXPECT_EQ(mat4_mul(MO, MA, MB), MO);
  EXPECT_EQ(get_floats(MO, 16), GEN4);
  EXPECT_EQ(mat_compose(MO, MA, MB), MO);
  EXPECT_EQ(get_floats(MO, 16), GEN4);
  // Column 3 of both operands is ignored by mat_compose and written 0, 0, 0, 1.
  std::vector<float> a = GEN4, b = I4;
  a[3] = NaN, a[7] = 5, a[11] = INF, a[15] = -3;
  b[3] = 2, b[7] = NaN, b[11] = 1, b[15] = 0;
  put(MA, a);
  put(MB, b);
  mat_compose(MO, MA, MB);
  EXPECT_EQ(get_floats(MO, 16), GEN4);
  // In place on A.
  put(MA, GEN4);
  put(MB, GEN4);
  mat_compose(MO, MA, MB);
  const auto composed = get_floats(MO, 16);
  mat_compose(MA, MA, MB);
  EXPECT_EQ(get_floats(MA, 16), composed);
  put(MA, GEN4);
  mat4_mul(MO, MA, MB);
  const auto product = get_floats(MO, 16);
  mat4_mul(MA, MA, MB);
  EXPECT_EQ(get_floats(MA, 16), product);
  // On affine operands rows 0-2 agree (up to zero signs); row 3 of mat4_mul adds the translation
  // as term 3 before term 2.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(product[i], composed[i]) << i;
  EXPECT_EQ(product[12], ((7 * 2 + -8 * 3.0f) + 1 * 7) + 9 * 1.0f);
  EXPECT_EQ(composed[12], ((7 + 7 * 2.0f) + -8 * 3.0f) + 9 * 1.0f);
}

TEST_F(MathMatrices, Mat43TransformVec3) {
  put(MA, GEN4);
  put_floats(V, {0, 0, 0});
  EXPECT_EQ(mat43_transform_vec3(VO, V, MA), VO);
  EXPECT_EQ(get_floats(VO, 3), (std::vector<float>{7, -8, 9}));
  put_floats(V, {1, 2, 3});
  mat43_transform_vec3(V, V, MA);  // out = v
  EXPECT_EQ(get_floats(V, 3), (std::vector<float>{((7 + 2.0f) + 6) + 3, ((-8 - 1.0f) + 8) + 0.75f, ((9 + 0.5f) - 4) + 15}));
}

// ----------------------------------------------------------------
TEST_F(MathMatrices, IdentitiesAndConversion) {
  put_floats(MO, std::vector<float>(16, 7.0f).data(), 16);
  EXPECT_EQ(mat3_identity(MO), MO);
  EXPECT_EQ(get_floats(MO, 9), I3);
  EXPECT_EQ(mat4_identity(MO), MO);
  EXPECT_EQ(get_words(MO, 16)[0], F32_ONE_BITS);
  EXPECT_EQ(get_floats(MO, 16), I4);
  put(MA, I3);
  put_floats(V, {0, 0, 0});
  EXPECT_EQ(mat4_from_mat3_pos(MO, MA, V), MO);
  EXPECT_EQ(get_floats(MO, 16), I4);
  // Columns X, Y, Z of the Mat3 become rows 0-2.
  put(MA, {1, 4, 7, 2, 5, 8, 3, 6, 9});
  put_floats(V, {10, 11, 12});
  mat4_from_mat3_pos(MO, MA, V);
  EXPECT_EQ(get_floats(MO, 16), (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1}));
}

// The 3 x 3 routines write their nine words and nothing after them.
TEST_F(MathMatrices, ThreeByThreeResultsEndAtTheirNinthWord) {
  put_floats(MA, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  put_floats(MB, {2, 0, 1, 1, 3, 0, 0, 1, 4, 5, 6, 7});
  const std::vector<uint32_t> guard{0xA5A5A5A5u, 0x5A5A5A5Au, 0xDEADBEEFu};
  const std::pair<const char*, void (*)()> routines[] = {
      {"transpose", [] { mat3_transpose(MO, MA); }},
      {"product", [] { mat3_mul(MO, MA, MB); }},
      {"product b", [] { mat3_mul_b(MO, MA, MB); }},
      {"product c", [] { mat3_mul_c(MO, MA, MB); }},
  };
  for (const auto& [name, run] : routines) {
    SCOPED_TRACE(name);
    put_words(MO + 36, {0xA5A5A5A5u, 0x5A5A5A5Au, 0xDEADBEEFu});
    run();
    EXPECT_EQ(get_words(MO + 36, 3), guard);
  }
}

// The 4 x 4 routines write every one of their sixteen words (none is left as it stood) and
// nothing after them.
TEST_F(MathMatrices, FourByFourResultsFillTheirSixteenWordsAndNothingAfter) {
  put(MA, GEN4);
  put(MB, {1, 2, 0, 0, 0, 1, 3, 0, -2, 0, 1, 0, 4, -5, 6, 1});
  put_floats(V, {10, 11, 12});
  const uint32_t stale = 0x7FC0DEADu;  // a NaN payload none of the routines can compute
  const std::vector<uint32_t> guard{0xA5A5A5A5u, 0x5A5A5A5Au, 0xDEADBEEFu};
  const std::pair<const char*, void (*)()> routines[] = {
      {"identity", [] { mat4_identity(MO); }},
      {"from a Mat3 and a position", [] { mat4_from_mat3_pos(MO, MA, V); }},
      {"copy", [] { mat4_copy(MO, MA); }},
      {"product", [] { mat4_mul(MO, MA, MB); }},
      {"product b", [] { mat4_mul_b(MO, MA, MB); }},
      {"transposed product", [] { mat4_mul_transposed(MO, MA, MB); }},
      {"inverse", [] { mat4_inverse(MO, MA); }},
  };
  for (const auto& [name, run] : routines) {
    SCOPED_TRACE(name);
    for (uint32_t i = 0; i < 16; ++i) put_words(MO + 4 * i, {stale});
    put_words(MO + 64, {0xA5A5A5A5u, 0x5A5A5A5Au, 0xDEADBEEFu});
    run();
    const auto words = get_words(MO, 16);
    for (int i = 0; i < 16; ++i) EXPECT_NE(words[i], stale) << "word " << i;
    EXPECT_EQ(get_words(MO + 64, 3), guard);
  }
}

TEST_F(MathMatrices, CopiesKeepNaNPayloadsAndNegativeZeros) {
  put_words(MA, {0x7FC0BEEF, 0x80000000, 0xFF812345, 0x00000001, 0x3F800000, 0x80000001, 0x7F800000, 0x12345678,
                 0x9ABCDEF0, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666, 0x77777777});
  const auto words = get_words(MA, 16);
  mat4_copy(MO, MA);
  EXPECT_EQ(get_words(MO, 16), words);
  mat3_transpose(MO, MA);
  const auto t = get_words(MO, 9);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t[3 * r + c], words[3 * c + r]);
  mat3_transpose(MB, MO);
  EXPECT_EQ(get_words(MB, 9), std::vector<uint32_t>(words.begin(), words.begin() + 9));
  put_floats(V, {-0.0f, NaN, 1});
  mat4_from_mat3_pos(MO, MA, V);
  const auto m4 = get_words(MO, 16);
  EXPECT_EQ(m4[0], words[0]);
  EXPECT_EQ(m4[1], words[3]);
  EXPECT_EQ(m4[12], 0x80000000u);
  EXPECT_EQ(m4[13], bits(NaN));
}

// ----------------------------------------------------------------
TEST_F(MathMatrices, Mat4MulBAndTransposedWithIdentity) {
  put(MA, GEN4);
  put(MB, I4);
  mat4_mul_b(MO, MA, MB);
  EXPECT_EQ(get_floats(MO, 16), GEN4);
  mat4_mul_transposed(MO, MA, MB);
  const auto t = get_floats(MO, 16);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t[4 * r + c], GEN4[4 * c + r]);
}

TEST_F(MathMatrices, Mat4MulBOrderOfAddition) {
  // Entry (0, 0) adds ((t2 + t1) + t0) + t3: with t2 = 1e8, t1 = -1e8, t0 = 1, t3 = 0 it is 1,
  // where k order 0 1 2 3 gives 0.
  put(MA, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  put(MB, {1, 0, 0, 0, -1e8f, 0, 0, 0, 1e8f, 0, 0, 0, 0, 0, 0, 0});
  mat4_mul_b(MO, MA, MB);
  EXPECT_EQ(get_float(MO), 1.0f);
  mat4_mul(MO, MA, MB);  // k order 0 1 3 2
  EXPECT_EQ(get_float(MO), 0.0f);
}

TEST_F(MathMatrices, Mat4MulAffineIgnoresColumn3) {
  std::vector<float> a = GEN4, b = GEN4;
  put(MA, a);
  put(MB, b);
  mat4_mul_affine(MO, MA, MB);
  const auto clean = get_floats(MO, 16);
  EXPECT_EQ(clean[3], 0.0f);
  EXPECT_EQ(clean[7], 0.0f);
  EXPECT_EQ(clean[11], 0.0f);
  EXPECT_EQ(clean[15], 1.0f);
  a[3] = NaN, a[7] = 3, a[11] = INF, a[15] = 9;
  b[3] = -1, b[7] = NaN, b[11] = 2, b[15] = 0;
  put(MA, a);
  put(MB, b);
  mat4_mul_affine(MO, MA, MB);
  EXPECT_EQ(get_floats(MO, 16), clean);
  // Row 3 adds B's translation last.
  EXPECT_EQ(clean[12], ((9 * 1.0f + 7 * 2.0f) + -8 * 3.0f) + 7);  // k order 2 0 1
}

TEST_F(MathMatrices, Mat4TransformAndProject) {
  put(MA, GEN4);
  put_floats(V, {0, 0, 0});
  mat4_transform_point(VO, V, MA);
  EXPECT_EQ(get_floats(VO, 3), (std::vector<float>{7, -8, 9}));
  // Each component is stored before the next is computed: with out = v (which callers never pass)
  // the later components read the new x and y, as the guest's code does.
  put_floats(V, {1, 2, 3});
  mat4_transform_point(VO, V, MA);
  EXPECT_EQ(get_floats(VO, 3), (std::vector<float>{18, -0.25f, 20.5f}));
  mat4_transform_point(V, V, MA);
  EXPECT_EQ(get_floats(V, 3), (std::vector<float>{18, -17.25f, 67.5f}));
  // A projective column: w = 2 x + 1.
  std::vector<float> p = I4;
  p[3] = 2;
  p[15] = 1;
  put(MA, p);
  put_floats(V, {1.5f, -3, 6});
  const F87 r = mat4_project_point(VO, V, MA);
  EXPECT_EQ(r.v, 0.25);
  EXPECT_EQ(get_floats(VO, 3), (std::vector<float>{0.375f, -0.75f, 1.5f}));
  // w exactly FLOAT_ZERO: the undivided point, w on the x87 stack.
  put_floats(V, {-0.5f, -3, 6});
  EXPECT_EQ(mat4_project_point(VO, V, MA).v, 0.0);
  EXPECT_EQ(get_floats(VO, 3), (std::vector<float>{-0.5f, -3, 6}));
  // A NaN w divides.
  p[15] = NaN;
  put(MA, p);
  EXPECT_TRUE(std::isnan(mat4_project_point(VO, V, MA).v));
  for (float f : get_floats(VO, 3)) EXPECT_TRUE(std::isnan(f));
  // Guest entry: the float result on the x87 stack.
  p[15] = 1;
  put(MA, p);
  put_floats(V, {1.5f, -3, 6});
  EXPECT_EQ(guest_call<double>(0x00114730, guest_conv_cdecl, VO, V, MA), 0.25);
}

TEST_F(MathMatrices, Mat4RowsDotVec3) {
  // Row-vector rotation about +y: rows are the local axes.
  put(MA, {C30, 0, -S30, 0, 0, 1, 0, 0, S30, 0, C30, 0, 5, 6, 7, 1});
  put_floats(V, {C30, 0, -S30});
  mat4_rows_dot_vec3(VO, V, MA);
  expect_near_all(get_floats(VO, 3), {1, 0, 0}, 1e-6f);
}

// ----------------------------------------------------------------
TEST_F(MathMatrices, InversesOfIdentityAndRotation) {
  put(MA, I3);
  EXPECT_EQ(mat3_inverse(MO, MA), MO);
  EXPECT_EQ(get_floats(MO, 9), I3);
  put(MA, I4);
  mat4_inverse(MO, MA);
  EXPECT_EQ(get_floats(MO, 16), I4);
  put(MA, ROT);
  mat3_inverse(MO, MA);
  expect_near_all(get_floats(MO, 9), {C30, 0, -S30, 0, 1, 0, S30, 0, C30}, 1e-6f);
  // A general matrix: M x inverse = identity within rounding.
  put(MA, GEN3);
  mat3_inverse(MO, MA);
  expect_near_all(mat3_product(GEN3, get_floats(MO, 9)), I3, 1e-5f);
  put(MA, GEN4);
  mat4_inverse(MO, MA);
  const auto inv = get_floats(MO, 16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += GEN4[4 * i + k] * inv[4 * k + j];
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
    }
}

TEST_F(MathMatrices, Mat3InverseFallsBackBelowTheBound) {
  put(MA, std::vector<float>(9, 0.0f));
  put(MO, std::vector<float>(9, 5.0f));
  mat3_inverse(MO, MA);
  EXPECT_EQ(get_floats(MO, 9), I3);
  // A determinant exactly equal to the bound is inverted.
  const float e = P_INVERSE_EPSILON;
  put(MA, {e, 0, 0, 0, 1, 0, 0, 0, 1});
  mat3_inverse(MO, MA);
  EXPECT_EQ(get_floats(MO, 9)[0], 1.0f / e);
  // A NaN determinant is not below the bound: NaNs come out.
  put(MA, {NaN, 0, 0, 0, 1, 0, 0, 0, 1});
  mat3_inverse(MO, MA);
  EXPECT_TRUE(std::isnan(get_floats(MO, 9)[0]));
}

TEST_F(MathMatrices, SingularMat4) {
  std::vector<float> s = GEN4;
  for (int c = 0; c < 4; ++c) s[4 + c] = s[c];  // two equal rows: determinant exactly 0
  put(MA, s);
  EXPECT_EQ(mat4_determinant(MA).v, 0.0);
  // FLOAT_ZERO = 0: |0| is not below 0, the reciprocal is infinite, out fills with inf and NaN.
  mat4_inverse(MO, MA);
  bool any_nonfinite = false;
  for (float f : get_floats(MO, 16)) any_nonfinite |= !std::isfinite(f);
  EXPECT_TRUE(any_nonfinite);
  // A positive FLOAT_ZERO makes the fallback reachable.
  plant(FLOAT_ZERO_ADDR, 1e-30f);
  mat4_inverse(MO, MA);
  EXPECT_EQ(get_floats(MO, 16), I4);
}

TEST_F(MathMatrices, DeterminantAndMinor) {
  put(MA, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 0.5f});
  EXPECT_EQ(mat4_determinant(MA).v, -12.0);
  EXPECT_EQ(guest_call<double>(0x00114B80, guest_conv_cdecl, MA), -12.0);
  put(MA, GEN4);
  put(MO, std::vector<float>(12, 99.0f));
  mat4_minor(MA, MO, 3, 0);  // rows 0-2, columns 1-3
  EXPECT_EQ(get_floats(MO, 10), (std::vector<float>{-1, 0.5f, 0, 4, -2, 0, 0.25f, 5, 0, 99}));
  // Indices outside 0..3 are rejected: nothing is written.
  mat4_minor(MA, MO, 4, 0);
  mat4_minor(MA, MO, 0, -1);
  EXPECT_EQ(get_floats(MO, 10)[9], 99.0f);
  EXPECT_EQ(get_floats(MO, 1)[0], -1.0f);
}

}  // namespace
