// Table tests of the Euler angles, directions, axis rotations, frames and quaternions:
// worked examples and edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/quat.h"
#include "game/math/vec3.h"
#include "runtime/guest_abi.h"
#include "tests/game/math/math_fixture.h"

namespace {

using namespace math_test;

constexpr uint32_t M = SCRATCH;
constexpr uint32_t M2 = SCRATCH + 0x100;
constexpr uint32_t V = SCRATCH + 0x200;
constexpr uint32_t V2 = SCRATCH + 0x240;
constexpr uint32_t V3 = SCRATCH + 0x280;
constexpr uint32_t F1 = SCRATCH + 0x300;
constexpr uint32_t F2 = SCRATCH + 0x304;
constexpr uint32_t F3 = SCRATCH + 0x308;
constexpr uint32_t Q0 = SCRATCH + 0x400;
constexpr uint32_t Q1 = SCRATCH + 0x410;
constexpr uint32_t QO = SCRATCH + 0x420;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

const std::vector<float> I3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void put(uint32_t a, const std::vector<float>& v) { put_floats(a, v.data(), v.size()); }

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

// Within `tol` degrees on the circle.
void expect_angle_near(float got, float want, float tol) {
  float d = std::fmod(std::fabs(got - want), 360.0f);
  if (d > 180) d = 360 - d;
  EXPECT_LE(d, tol) << "got " << got << " want " << want;
}

class MathAngles : public MathTest {};

// ----------------------------------------------------------------
TEST_F(MathAngles, EulerZeroIsTheIdentity) {
  EXPECT_EQ(mat3_from_euler(M, 0, 0, 0), M);
  const auto m = get_floats(M, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], I3[i]) << i;
  EXPECT_EQ(mat3_rotation_b(M2, 0, 0), M2);
  EXPECT_EQ(get_floats(M2, 9), I3);
}

TEST_F(MathAngles, EulerConvention) {
  // Forward axis (column 2) = (sA cB, sB, cA cB); heading 90 turns +z to +x.
  mat3_from_euler(M, 90, 0, 0);
  const auto m = get_floats(M, 9);
  EXPECT_NEAR(m[2], 1, 1e-6f);
  EXPECT_NEAR(m[5], 0, 1e-6f);
  EXPECT_NEAR(m[8], 0, 1e-6f);
  mat3_from_euler(M, 0, 30, 0);
  EXPECT_NEAR(get_floats(M, 9)[5], 0.5f, 1e-6f);
  // The rows and columns of a rotation are orthonormal.
  mat3_from_euler(M, 33, -21, 117);
  const auto r = get_floats(M, 9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float d = r[i] * r[j] + r[3 + i] * r[3 + j] + r[6 + i] * r[6 + j];
      EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-6f);
    }
}

TEST_F(MathAngles, RotationBMatchesEulerWithRollZero) {
  for (float a : {0.0f, 30.0f, -135.0f, 179.0f})
    for (float b : {0.0f, 45.0f, -80.0f}) {
      mat3_from_euler(M, a, b, 0);
      mat3_rotation_b(M2, a, b);
      expect_near_all(get_floats(M2, 9), get_floats(M, 9), 1e-6f);
    }
}

TEST_F(MathAngles, ToEulerRoundTrip) {
  for (float a : {0.0f, 10.0f, -170.0f, 180.0f, 95.5f})
    for (float b : {0.0f, 45.0f, -89.0f, 60.0f})
      for (float c : {0.0f, -30.0f, 150.0f}) {
        mat3_from_euler(M, a, b, c);
        mat3_to_euler(M, F1, F2, F3);
        expect_angle_near(get_float(F1), a, 2e-3f);
        EXPECT_NEAR(get_float(F2), b, 2e-3f);
        expect_angle_near(get_float(F3), c, 2e-3f);
        put_floats(F1, {9, 9, 9});
        mat3_to_euler_b(M, F1, F2);
        expect_angle_near(get_float(F1), a, 2e-3f);
        EXPECT_NEAR(get_float(F2), b, 2e-3f);
        EXPECT_EQ(get_float(F3), 9.0f);  // untouched
        const F87 h = mat3_heading(M);
        EXPECT_EQ(static_cast<float>(h.v), get_float(F1));
      }
}

TEST_F(MathAngles, PitchBeyondNinetyFolds) {
  mat3_from_euler(M, 20, 120, 10);
  mat3_to_euler(M, F1, F2, F3);
  expect_angle_near(get_float(F1), 200, 2e-3f);
  EXPECT_NEAR(get_float(F2), 60, 2e-3f);
  expect_angle_near(get_float(F3), 190, 2e-3f);
}

TEST_F(MathAngles, SignedZerosAndNoClamp) {
  // atan2(+0, -0) is pi.
  put(M, {1, 0, 0, -0.0f, -0.0f, 0.5f, 0, 0, -0.0f});
  mat3_to_euler(M, F1, F2, F3);
  EXPECT_NEAR(get_float(F1), 180.0f, 1e-4f);
  EXPECT_NEAR(get_float(F3), 180.0f, 1e-4f);  // atan2(-(-0), -0)
  // m[1][2] above 1: the runtime's asin result (a NaN here), not a clamped 90.
  put(M, {1, 0, 0, 0, 1, 1.0000001f, 0, 0, 1});
  mat3_to_euler(M, F1, F2, F3);
  EXPECT_TRUE(std::isnan(get_float(F2)));
  // Guest entry of the heading: the x87 stack carries the result.
  put(M, {0, 0, 1, 0, 1, 0, -1, 0, 0});
  EXPECT_NEAR(guest_call<double>(0x00114E80, guest_conv_cdecl, M), 90.0, 1e-4);
  EXPECT_EQ(guest_regs().x87_top, 0);
}

TEST_F(MathAngles, HugeAnglesPassThroughTheRangeRule) {
  // DEG_TO_RAD x 1e25 is above 2^63: fsin and fcos return their operand.
  mat3_from_euler(M, 1e25f, 0, 0);
  const auto m = get_floats(M, 9);
  const float A = P_DEG_TO_RAD * 1e25f;
  EXPECT_EQ(m[2], A);   // cB x sA with sA = A
  EXPECT_EQ(m[8], A);   // cA x cB with cA = A
}

// ----------------------------------------------------------------
TEST_F(MathAngles, DirFromAngles) {
  EXPECT_EQ(dir_from_angles(V, 0, 0), V);
  EXPECT_EQ(get_floats(V, 3), (std::vector<float>{0, 0, 1}));
  dir_from_angles(V, 90, 0);
  expect_near_all(get_floats(V, 3), {1, 0, 0}, 1e-6f);
  dir_from_angles(V, 0, 90);
  expect_near_all(get_floats(V, 3), {0, 1, 0}, 1e-6f);
  // It is column 2 of the orientation with that heading and pitch.
  dir_from_angles(V, 37, -12);
  mat3_from_euler(M, 37, -12, 0);
  mat3_column2(V2, M);
  expect_near_all(get_floats(V, 3), get_floats(V2, 3), 1e-6f);
}

TEST_F(MathAngles, DirToAnglesRoundTrip) {
  for (float h : {0.0f, 45.0f, -120.0f, 180.0f})
    for (float p : {0.0f, 30.0f, -75.0f}) {
      dir_from_angles(V, h, p);
      dir_to_angles(V, F1, F2);
      expect_angle_near(get_float(F1), h, 2e-3f);
      EXPECT_NEAR(get_float(F2), p, 2e-3f);
    }
}

TEST_F(MathAngles, DirToHeadingSignedZeros) {
  put_floats(V, {0, 0.7f, 0});
  EXPECT_EQ(dir_to_heading(V).v, 0.0);
  put_floats(V, {0, 0.7f, -0.0f});
  EXPECT_NEAR(dir_to_heading(V).v, 180.0, 1e-4);
}

TEST_F(MathAngles, AxisRotations) {
  for (auto* rot : {&mat3_rotate_x, &mat3_rotate_y, &mat3_rotate_z}) {
    put(M, {0.3f, -0.4f, 0.5f, 1, 2, 3, -7, 8, 0.125f});
    const auto before = get_floats(M, 9);
    EXPECT_EQ(rot(M, 0.0f), M);
    EXPECT_EQ(get_floats(M, 9), before);
  }
  const float a = 0.4f;
  const float s = std::sin(a), c = std::cos(a);
  put(M, I3);
  mat3_rotate_x(M, a);
  mat3_column2(V, M);
  expect_near_all(get_floats(V, 3), {0, s, c}, 1e-7f);
  put(M, I3);
  mat3_rotate_y(M, a);
  mat3_column2(V, M);
  expect_near_all(get_floats(V, 3), {-s, 0, c}, 1e-7f);
  put(M, I3);
  mat3_rotate_z(M, a);
  mat3_column2(V, M);
  EXPECT_EQ(get_floats(V, 3), (std::vector<float>{0, 0, 1}));
}

TEST_F(MathAngles, ColumnsAreWordCopies) {
  put_words(M, {1, 2, 3, 4, 5, 6, 7, 0x80000000, 0x7FC00ABC});
  mat3_column0(V, M);
  EXPECT_EQ(get_words(V, 3), (std::vector<uint32_t>{1, 4, 7}));
  mat3_column1(V, M);
  EXPECT_EQ(get_words(V, 3), (std::vector<uint32_t>{2, 5, 0x80000000}));
  mat3_column2(V, M);
  EXPECT_EQ(get_words(V, 3), (std::vector<uint32_t>{3, 6, 0x7FC00ABC}));
}

TEST_F(MathAngles, FrameFromForwardIsTheIdentity) {
  put_floats(V, {0, 0, 1});
  EXPECT_EQ(mat3_from_direction(M, V), M);
  EXPECT_EQ(get_floats(M, 9), I3);
}

TEST_F(MathAngles, FrameOfAUnitDirectionIsOrthonormal) {
  dir_from_angles(V, 63, 27);
  mat3_from_direction(M, V);
  const auto r = get_floats(M, 9);
  const auto d = get_floats(V, 3);
  EXPECT_EQ(r[2], d[0]);
  EXPECT_EQ(r[5], d[1]);
  EXPECT_EQ(r[8], d[2]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float dot = r[i] * r[j] + r[3 + i] * r[3 + j] + r[6 + i] * r[6 + j];
      EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-6f);
    }
}

TEST_F(MathAngles, FrameUsesTheWindowsReferenceAxis) {
  put_floats(V, {0, 1, 0});  // inside the first window: ref (0, 0, -1)
  mat3_from_direction(M, V);
  const auto r = get_floats(M, 9);
  expect_near_all({r[0], r[3], r[6]}, {1, 0, 0}, 0);   // side
  expect_near_all({r[1], r[4], r[7]}, {0, 0, -1}, 0);  // up
  expect_near_all({r[2], r[5], r[8]}, {0, 1, 0}, 0);   // dir
  put_floats(V, {0, -1, 0});  // second window: ref (0, 0, 1)
  mat3_from_direction(M, V);
  const auto r2 = get_floats(M, 9);
  expect_near_all({r2[0], r2[3], r2[6]}, {1, 0, 0}, 0);
  expect_near_all({r2[1], r2[4], r2[7]}, {0, 0, 1}, 0);
  // A bound itself lies outside its window: ref (0, 1, 0).
  plant(BASIS_Y1_HIGH_ADDR, 1.0f);
  put_floats(V, {0, 1, 0});
  mat3_from_direction(M, V);
  // dir parallel to the reference: side and up stay zero.
  const auto r3 = get_floats(M, 9);
  EXPECT_EQ(r3[0], 0.0f);
  EXPECT_EQ(r3[3], 0.0f);
  EXPECT_EQ(r3[6], 0.0f);
  EXPECT_EQ(r3[1], 0.0f);
  EXPECT_EQ(r3[4], 0.0f);
  EXPECT_EQ(r3[7], 0.0f);
  EXPECT_EQ(r3[5], 1.0f);
}

TEST_F(MathAngles, BasisVectors) {
  dir_from_angles(V, 63, 27);
  dir_basis_vectors(V, V2, V3);
  mat3_from_direction(M, V);
  const auto r = get_floats(M, 9);
  expect_near_all(get_floats(V3, 3), {r[0], r[3], r[6]}, 1e-6f);
  expect_near_all(get_floats(V2, 3), {r[1], r[4], r[7]}, 1e-6f);
  // A side shorter than FLOAT_EPSILON is left as it is; up is still formed from it.
  put_floats(V, {1e-7f, 0, 1e-7f});  // ref (0, 1, 0): side = (1e-7, 0, -1e-7)
  dir_basis_vectors(V, V2, V3);
  EXPECT_EQ(get_floats(V3, 3), (std::vector<float>{1e-7f, 0, -1e-7f}));
  const auto up = get_floats(V2, 3);
  EXPECT_EQ(up[0], 0.0f);
  EXPECT_EQ(up[1], 1e-7f * 1e-7f - 1e-7f * -1e-7f);
  EXPECT_EQ(up[2], 0.0f);
}

// ----------------------------------------------------------------
TEST_F(MathAngles, QuatToMat3) {
  put_floats(Q0, {0, 0, 0, 1});
  EXPECT_EQ(quat_to_mat3(M, Q0), M);
  EXPECT_EQ(get_floats(M, 9), I3);
  const float A = 0.7f;
  put_floats(Q0, {0, std::sin(A / 2), 0, std::cos(A / 2)});
  quat_to_mat3(M, Q0);
  const auto m = get_floats(M, 9);
  EXPECT_NEAR(m[2], std::sin(A), 1e-6f);
  EXPECT_NEAR(m[6], -std::sin(A), 1e-6f);
  EXPECT_NEAR(m[0], std::cos(A), 1e-6f);
  // It matches the Euler convention: a heading is a rotation about +y.
  mat3_from_euler(M2, A * 57.29578f, 0, 0);
  expect_near_all(m, get_floats(M2, 9), 1e-6f);
}

TEST_F(MathAngles, Mat3ToQuatBranches) {
  put(M, I3);
  mat3_to_quat(QO, M);
  EXPECT_EQ(get_floats(QO, 4), (std::vector<float>{0, 0, 0, 1}));
  put(M, {-1, 0, 0, 0, 1, 0, 0, 0, -1});  // 180 degrees about +y: i = 1
  mat3_to_quat(QO, M);
  EXPECT_EQ(get_floats(QO, 4), (std::vector<float>{0, 1, 0, 0}));
  // m[0][0] = m[1][1] > m[2][2], trace <= 0: i = 0 stays on the tie. s = sqrt(0.5 - (0.5 - 2) + 1).
  put(M, {0.5f, 0.25f, 0, 0.25f, 0.5f, 0, 0, 0, -2});
  mat3_to_quat(QO, M);
  const auto q = get_floats(QO, 4);
  EXPECT_EQ(q[0], 0.5f * std::sqrt(3.0f));
  EXPECT_EQ(q[1], 0.5f * (0.5f / std::sqrt(3.0f)));
  // Round trip of a rotation.
  mat3_from_euler(M, 140, -30, 100);
  mat3_to_quat(QO, M);
  quat_to_mat3(M2, QO);
  expect_near_all(get_floats(M2, 9), get_floats(M, 9), 2e-6f);
}

TEST_F(MathAngles, Mat3ToQuatDamagedNextAxisTableStaysInsideTheRecords) {
  // 180 degrees about +y: i = 1. With the intact table j = 2, k = 0.
  put(M, {-1, 0, 0, 0, 1, 0, 0, 0, -1});
  mat3_to_quat(QO, M);
  const auto intact = get_words(QO, 4);
  // The entry of axis 1 names j, the entry of axis 2 names k (its successor wraps round to 0).
  for (const int32_t entry : {1, 2})
    for (int32_t bad : {3, -1, 0x40000000}) {
      SCOPED_TRACE(testing::Message() << "entry " << entry << " holds " << bad);
      plant<int32_t>(QUAT_NEXT_AXIS_ADDR + 4 * entry, bad);
      put_words(QO, {0, 0, 0, 0, 0xDEADBEEF, 0xDEADBEEF});
      LogCapture log;
      mat3_to_quat(QO, M);
      EXPECT_EQ(get_words(QO, 4), intact);
      EXPECT_EQ(get_words(QO + 16, 2), (std::vector<uint32_t>{0xDEADBEEF, 0xDEADBEEF}));
      // The line is rate-limited (the first four, then powers of two): each entry's first case shows.
      if (bad == 3) {
        EXPECT_TRUE(log.contains("next-axis table entry " + std::to_string(entry)));
      }
      plant<int32_t>(QUAT_NEXT_AXIS_ADDR + 4 * entry, (entry + 1) % 3);
    }
}

TEST_F(MathAngles, Mat3ToQuatNearZeroWindowGivesSignedZeros) {
  // A wide window: s = 2 falls inside it, so r = FLOAT_ZERO and no division happens.
  plant(FLOAT_EPSILON_ADDR, 3.0f);
  plant(FLOAT_NEG_EPSILON_ADDR, -3.0f);
  put(M, {-1, -0.25f, 0.5f, 0.125f, 1, -0.5f, 0.25f, 0.75f, -1});
  mat3_to_quat(QO, M);
  // i = 1, j = 2, k = 0: w = (m[0][2] - m[2][0]) x 0, q[2] = (m[2][1] + m[1][2]) x 0,
  // q[0] = (m[0][1] + m[1][0]) x 0.
  EXPECT_EQ(get_words(QO, 4), (std::vector<uint32_t>{0x80000000, bits(1.0f), 0, 0}));
}

TEST_F(MathAngles, LerpCorrection) {
  for (float c : {-1.0f, 0.0f, 0.5f, 0.99f, 1e30f}) EXPECT_EQ(quat_lerp_correction(0, c).v, 0.0) << c;
  // t x (1 + k b) with b = 1 + t (2t - 3), k = slope (1 - atten c)^2.
  const float t = 0.25f, c = 0.95f;
  const float a = 1 - P_LERP_CORR_ATTEN * c;
  const float b = 1 + t * ((t + t) - P_LERP_CORR_B);
  const float k = P_LERP_CORR_SLOPE * (a * a);
  EXPECT_EQ(quat_lerp_correction(t, c).v, static_cast<double>(t * (1 + k * b)));
  EXPECT_EQ(guest_call<double>(0x00115350, guest_conv_cdecl, t, c), static_cast<double>(t * (1 + k * b)));
}

TEST_F(MathAngles, SlerpOfEqualQuaternions) {
  const float h = std::sqrt(0.5f);
  put_floats(Q0, {0, h, 0, h});
  put_floats(Q1, {0, h, 0, h});
  quat_slerp(QO, Q0, Q1, 0.3f);
  expect_near_all(get_floats(QO, 4), {0, h, 0, h}, 1e-7f);
  put_floats(Q0, {0, 0, 0, 1});
  put_floats(Q1, {0, 0, 0, 1});
  put_words(QO, {1, 2, 3, 4});
  quat_slerp(QO, Q0, Q1, 0.3f);  // cos = 1 exactly: q1's words
  EXPECT_EQ(get_words(QO, 4), get_words(Q1, 4));
}

TEST_F(MathAngles, SlerpLinearPathIsMirroredFromOneHalf) {
  // cos = 0.96 >= SLERP_NLERP_COS: the corrected linear blend.
  put_floats(Q0, {0, 0, 0, 1});
  put_floats(Q1, {0.28f, 0, 0, 0.96f});
  put_words(QO + 16, {0x5EED5EEDu});
  quat_slerp(QO, Q0, Q1, 0.5f);
  EXPECT_EQ(get_words(QO + 16, 1)[0], 0x5EED5EEDu);  // four words written, no more
  const float cosv = 0.96f;
  const float s = 1.0f - quat_lerp_correction(1.0f - 0.5f, cosv).to_float();
  float o[4] = {0 * (1 - s) + 0.28f * s, 0, 0, 1 * (1 - s) + 0.96f * s};
  const float l = std::sqrt(((o[2] * o[2] + o[3] * o[3]) + o[0] * o[0]) + o[1] * o[1]);
  const float r = 1 / l;
  EXPECT_EQ(get_floats(QO, 4), (std::vector<float>{o[0] * r, o[1] * r, o[2] * r, o[3] * r}));
  // out = q0 is allowed.
  quat_slerp(Q0, Q0, Q1, 0.5f);
  EXPECT_EQ(get_floats(Q0, 4), get_floats(QO, 4));
  // A cosine exactly at the threshold still takes the linear blend (below one half, s is the
  // correction itself).
  plant(SLERP_NLERP_COS_ADDR, cosv);
  put_floats(Q0, {0, 0, 0, 1});
  put_words(QO, {1, 2, 3, 4});
  quat_slerp(QO, Q0, Q1, 0.3f);
  const float s3 = quat_lerp_correction(0.3f, cosv).to_float();
  float o3[4] = {0.28f * s3, 0, 0, 1 * (1 - s3) + 0.96f * s3};
  const float r3 = 1 / std::sqrt(((o3[2] * o3[2] + o3[3] * o3[3]) + o3[0] * o3[0]) + o3[1] * o3[1]);
  EXPECT_EQ(get_floats(QO, 4), (std::vector<float>{o3[0] * r3, o3[1] * r3, o3[2] * r3, o3[3] * r3}));
  plant(SLERP_NLERP_COS_ADDR, P_SLERP_NLERP_COS);
}

TEST_F(MathAngles, SlerpLinearPathDoesNotFlip) {
  // cos = -0.96: with the linear threshold at -1 the blend runs on q1 as it is (the long way);
  // the spherical path negates q1 first.
  put_floats(Q0, {0, 0, 0, 1});
  put_floats(Q1, {0, 0, 0.28f, -0.96f});
  plant(SLERP_NLERP_COS_ADDR, -1.0f);
  quat_slerp(QO, Q0, Q1, 0.25f);
  EXPECT_GT(get_floats(QO, 4)[2], 0.0f);
  plant(SLERP_NLERP_COS_ADDR, P_SLERP_NLERP_COS);
  quat_slerp(QO, Q0, Q1, 0.25f);
  EXPECT_LT(get_floats(QO, 4)[2], 0.0f);
}

TEST_F(MathAngles, SlerpSphericalPathFollowsTheShorterArc) {
  put_floats(Q0, {0, 0, 0, 1});
  put_floats(Q1, {0, 0, 1, 0});  // 180 degrees apart: cos 0
  quat_slerp(QO, Q0, Q1, 0.5f);
  const float h = std::sqrt(0.5f);
  expect_near_all(get_floats(QO, 4), {0, 0, h, h}, 1e-6f);
  // A negative cos flips q1.
  put_floats(Q1, {0, 0, 0.6f, -0.8f});
  quat_slerp(QO, Q0, Q1, 1.0f);
  expect_near_all(get_floats(QO, 4), {0, 0, -0.6f, 0.8f}, 1e-6f);
  quat_slerp(QO, Q0, Q1, 0.0f);
  expect_near_all(get_floats(QO, 4), {0, 0, 0, 1}, 1e-6f);
  // out = q1.
  put_floats(Q1, {0, 0, 1, 0});
  quat_slerp(Q1, Q0, Q1, 0.5f);
  expect_near_all(get_floats(Q1, 4), {0, 0, h, h}, 1e-6f);
}

}  // namespace
