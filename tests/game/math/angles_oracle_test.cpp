// Oracle tests of the Euler angles, directions and frames, and quaternions: random samples, with angles above pi/4 and above 2^63 radians, signed zeros and
// NaNs among them, against the reference formulas computed by the host's own x87 at single precision
// (fsin, fcos and fpatan of the real FPU), bit for bit. The guest C runtime's asin and acos are
// the same on both sides: the runtime's own routines.
#include <gtest/gtest.h>

#include "game/math/mat3.h"
#include "game/math/quat.h"
#include "game/math/vec3.h"
#include "sdk/crt/crt_math.h"
#include "tests/game/math/oracle_support.h"

namespace {

using namespace math_oracle;
using namespace math_test;
using x87_ref::X;

// F1, F2 and F3 are adjacent four-byte slots, so the tests can read two or three angle outputs
// with one get_floats(F1, n). Q0, Q1 and QO are 16 bytes apart, exactly one quaternion each.
constexpr uint32_t M = SCRATCH, MO = SCRATCH + 0x100, V = SCRATCH + 0x200, V2 = SCRATCH + 0x240,
                   V3 = SCRATCH + 0x280, F1 = SCRATCH + 0x300, F2 = SCRATCH + 0x304, F3 = SCRATCH + 0x308,
                   Q0 = SCRATCH + 0x400, Q1 = SCRATCH + 0x410, QO = SCRATCH + 0x420;

namespace ref {

X asin(X x) { return X::raw(crt_asin(F87(x.v)).v); }
X acos(X x) { return X::raw(crt_acos(F87(x.v)).v); }
// The result goes to the sine and cosine as an X, with no rounding through a float variable in
// between.
X deg(float a) { return X(P_DEG_TO_RAD) * X(a); }

// Returns the matrix row by row. Column 2 is the forward direction (sA cB, sB, cA cB), and row 1
// starts with -(sC cB), cC cB, which is what to_euler reads back. For a = 90, b = c = 0, entry 2
// is cB * sA = 1 and entry 8 is near 0, so heading 90 turns +z to +x.
std::vector<float> from_euler(float a, float b, float c) {
  const X A = deg(a), B = deg(b), C = deg(c);
  const X sA = x87_ref::sin(A), cA = x87_ref::cos(A), sB = x87_ref::sin(B), cB = x87_ref::cos(B);
  const X sC = x87_ref::sin(C), cC = x87_ref::cos(C);
  // Both products start with sB and are multiplied by sA or cA afterwards. Regrouping them, say as
  // sB * (sC * sA), could change the last bit of entries 0, 1, 6 and 7.
  const X p = sB * sC, q = cC * sB;
  return f({cA * cC + p * sA, cA * sC - q * sA, cB * sA, -(sC * cB), cC * cB, sB, cA * p - sA * cC,
            -(sC * sA) - cA * q, cA * cB});
}
// Has the values of from_euler with c = 0, but is not bit-identical to it: entry 3 is a literal +0
// here, while from_euler gives -(0 * cB), which is -0 for a positive cB.
std::vector<float> rotation_b(float a, float b) {
  const X A = deg(a), B = deg(b);
  const X cA = x87_ref::cos(A), sA = x87_ref::sin(A), cB = x87_ref::cos(B), sB = x87_ref::sin(B);
  return f({cA, -(sA * sB), sA * cB, X(0.0f), cB, sB, -sA, -(cA * sB), cA * cB});
}
// Entries 2 and 8 are sA cB and cA cB, so cB cancels while it is positive. Past 90 degrees of
// pitch it is negative and the heading moves by half a turn: heading 20 with pitch 120 reads back
// as 200 on the circle, with pitch 60.
X heading(const float* m) { return X(P_RAD_TO_DEG) * x87_ref::atan2(X(m[2]), X(m[8])); }
std::vector<float> to_euler(const float* m) {
  return f({heading(m), X(P_RAD_TO_DEG) * asin(X(m[5])), X(P_RAD_TO_DEG) * x87_ref::atan2(-X(m[3]), X(m[4]))});
}

std::vector<float> dir_from_angles(float h, float p) {
  const X H = deg(h), P = deg(p);
  // The cosine of the pitch is rounded to single before it enters the two products; the other trig
  // results are not. Dropping this rounding, or adding it to the others, can change the last bit.
  const X cP = x87_ref::cos(P).single();
  return f({cP * x87_ref::sin(H), x87_ref::sin(P), cP * x87_ref::cos(H)});
}
X dir_heading(const float* v) { return X(P_RAD_TO_DEG) * x87_ref::atan2(X(v[0]), X(v[2])); }

// Mixes columns ip and iq of each row and copies the third column through. The callers pass (1, 2)
// for x, (2, 0) for y and (0, 1) for z; swapping a pair reverses the turn. Here the sine is
// rounded to single and the cosine is not. At a quarter turn, column ip becomes -q and column iq
// becomes p.
std::vector<float> rotate(const float* m, float a, int ip, int iq) {
  const X s = x87_ref::sin(X(a)).single(), c = x87_ref::cos(X(a));
  std::vector<float> r(m, m + 9);
  for (int i = 0; i < 3; ++i) {
    const X p = m[3 * i + ip], q = m[3 * i + iq];
    r[3 * i + ip] = (p * c - q * s).f();
    r[3 * i + iq] = (p * s + q * c).f();
  }
  return r;
}

// Picks a helper axis that is not nearly parallel to the direction, judging by its y alone. Both
// windows are open: a y exactly on a bound falls through to (0, 1, 0).
void reference_axis(float y, float* ref) {
  const X Y = y;
  ref[0] = 0.0f;
  if (Y > X(P_BASIS_Y1_LOW) && Y < X(P_BASIS_Y1_HIGH)) ref[1] = 0.0f, ref[2] = -1.0f;
  else if (Y > X(P_BASIS_Y2_LOW) && Y < X(P_BASIS_Y2_HIGH)) ref[1] = 0.0f, ref[2] = 1.0f;
  else ref[1] = 1.0f, ref[2] = 0.0f;
}
void cross(const float* a, const float* b, float* o) {
  const auto r = f({X(a[1]) * X(b[2]) - X(a[2]) * X(b[1]), X(a[2]) * X(b[0]) - X(a[0]) * X(b[2]),
                    X(a[0]) * X(b[1]) - X(a[1]) * X(b[0])});
  // All three components are finished before the copy, so o may be the same array as a or b.
  std::copy(r.begin(), r.end(), o);
}
// side = reference x dir and up = dir x side, stored as columns 0 and 1. dir goes into column 2 as
// given, without being normalised. For dir (0, 0, 1) the reference is (0, 1, 0), side comes out as
// (1, 0, 0) and up as (0, 1, 0): the identity.
std::vector<float> from_direction(const float* dir) {
  float rf[3], side[3], up[3];
  reference_axis(dir[1], rf);
  cross(rf, dir, side);
  ref_normalize(side);
  cross(dir, side, up);
  ref_normalize(up);
  return {side[0], up[0], dir[0], side[1], up[1], dir[1], side[2], up[2], dir[2]};
}
// up, side
std::vector<float> basis(const float* dir) {
  // up first holds the reference axis and is overwritten once side is known. Unlike
  // from_direction, this uses the epsilon variant of the normalisation, so the two can differ for
  // very short vectors.
  float up[3], side[3];
  reference_axis(dir[1], up);
  cross(up, dir, side);
  ref_normalize_eps(side);
  cross(dir, side, up);
  ref_normalize_eps(up);
  return {up[0], up[1], up[2], side[0], side[1], side[2]};
}

// The order is x, y, z, w. Doubling one factor first puts the 2 of the usual formula into every
// product. For (0, 1, 0, 0), yy is 2 and the diagonal is -1, 1, -1: a half turn about y.
std::vector<float> quat_to_mat3(const float* q) {
  const X x = q[0], y = q[1], z = q[2], w = q[3];
  const X x2 = x + x, y2 = y + y, z2 = z + z;
  const X xx = (x * x2).single(), yy = (y * y2).single(), zz = (z * z2).single();
  const X xy = (x * y2).single(), xz = (x * z2).single(), yz = (y * z2).single();
  const X wx = (w * x2).single(), wy = (w * y2).single(), wz = (w * z2).single();
  const X one = P_FLOAT_ONE;
  return f({one - (yy + zz), xy - wz, xz + wy, xy + wz, one - (xx + zz), yz - wx, xz - wy, yz + wx, one - (xx + yy)});
}
std::vector<float> mat3_to_quat(const float* m) {
  auto e = [&](int r, int c) { return X(m[3 * r + c]); };
  const X one = P_FLOAT_ONE, half = P_FLOAT_HALF;
  std::vector<float> q(4);
  const X tr = (e(0, 0) + e(1, 1)) + e(2, 2);
  // For a rotation, trace + 1 is 4w², so s is 2w and r is 1 / (4w); e(2, 1) - e(1, 2) is 4wx,
  // which r reduces to x. A trace of exactly zero takes the branch below.
  if (tr > X(P_FLOAT_ZERO)) {
    const X s = x87_ref::sqrt(tr + one);
    q[3] = (half * s).f();
    const X r = half / s;
    q[0] = ((e(2, 1) - e(1, 2)) * r).f();
    q[1] = ((e(0, 2) - e(2, 0)) * r).f();
    q[2] = ((e(1, 0) - e(0, 1)) * r).f();
    return q;
  }
  // Finds the largest diagonal entry, so that the root below is not taken of a small number. The
  // comparisons are strict, so a tie keeps the lower index: a diagonal of 0.5, 0.5, -2 gives i =
  // 0.
  int i = 0;
  if (e(1, 1) > e(0, 0)) i = 1;
  if (e(2, 2) > e(i, i)) i = 2;
  // j and k follow i cyclically, which keeps the signs of the differences right for each axis: i =
  // 1 gives j = 2, k = 0.
  const int next[3] = {1, 2, 0};
  const int j = next[i], k = next[j];
  const X s = x87_ref::sqrt((e(i, i) - (e(j, j) + e(k, k))) + one);
  q[i] = (half * s).f();
  // Inside the epsilon window r is zero and no division takes place. For the diagonal -1, 1, -1, s
  // = sqrt(1 + 2 + 1) = 2, so q[1] = 1 and r = 0.25.
  const X r = (s <= X(P_FLOAT_NEG_EPSILON) || s >= X(P_FLOAT_EPSILON)) ? half / s : X(P_FLOAT_ZERO);
  q[3] = ((e(k, j) - e(j, k)) * r).f();
  q[j] = ((e(j, i) + e(i, j)) * r).f();
  q[k] = ((e(k, i) + e(i, k)) * r).f();
  return q;
}
// Bends t for the linear blend, more or less strongly depending on the cosine c. With
// P_LERP_CORR_B at 3, b is zero at t = 0.5 and t = 1, so t comes back unchanged there, and t = 0
// gives 0.
X lerp_correction(float t, float c) {
  const X one = P_FLOAT_ONE, T = t;
  const X a = one - X(P_LERP_CORR_ATTEN) * X(c);
  const X b = one + T * ((T + T) - X(P_LERP_CORR_B));
  const X k = X(P_LERP_CORR_SLOPE) * (a * a);
  return T * (one + k * b);
}
std::vector<float> slerp(const float* q0, const float* q1, float t) {
  const X one = P_FLOAT_ONE, T = t;
  // The sum is grouped as x + ((y + z) + w). Another grouping may round differently, and this
  // value selects the path below.
  const X cosv = (X(q1[0]) * X(q0[0]) + ((X(q1[1]) * X(q0[1]) + X(q1[2]) * X(q0[2])) + X(q1[3]) * X(q0[3]))).single();
  std::vector<float> o(4);
  // A cosine of one or more returns q1 itself, whatever t is.
  if (cosv >= one) return {q1[0], q1[1], q1[2], q1[3]};
  if (cosv >= X(P_SLERP_NLERP_COS)) {
    // From one half upwards the correction is computed for 1 - t and mirrored, with 1 - t rounded
    // to float first. This path comes before the sign test below, so q1 is never negated here.
    X s = T >= X(P_FLOAT_HALF) ? one - lerp_correction((one - T).f(), cosv.f()) : lerp_correction(t, cosv.f());
    s = s.single();
    for (int i = 0; i < 4; ++i) o[i] = (X(q0[i]) * (one - s) + X(q1[i]) * s).f();
    const X x = o[0], y = o[1], z = o[2], w = o[3];
    const X r = one / x87_ref::sqrt(((z * z + w * w) + x * x) + y * y);
    for (int i = 0; i < 4; ++i) o[i] = (X(o[i]) * r).f();
    return o;
  }
  X c = cosv;
  float q1c[4] = {q1[0], q1[1], q1[2], q1[3]};
  // q and -q are the same rotation, so a negative cosine means that -q1 is on the shorter arc.
  // From (0, 0, 0, 1) to (0, 0, 0.6, -0.8), c becomes 0.8 and the blend runs towards (0, 0, -0.6,
  // 0.8).
  if (cosv < X(P_FLOAT_ZERO)) {
    c = -cosv;
    for (float& v : q1c) v = (-X(v)).f();
  }
  X s0, s1;
  // Close to c = 1 the sine of omega nears zero and the division would blow up, so plain linear
  // weights are used, with no normalisation afterwards. For unit quaternions, q1 = -q0 gets here:
  // c is 1 and the blend returns q0.
  if (one - c > X(P_INVERSE_EPSILON)) {
    const X omega = acos(c);
    const X r = one / x87_ref::sin(omega);
    s0 = (r * x87_ref::sin(omega * (one - T))).single();
    s1 = (r * x87_ref::sin(T * omega)).single();
  } else {
    s0 = (one - T).single();
    s1 = T;
  }
  for (int i = 0; i < 4; ++i) o[i] = (X(q0[i]) * s0 + s1 * X(q1c[i])).f();
  return o;
}

}  // namespace ref

class MathAnglesOracle : public MathTest {
 protected:
  // A unit quaternion, now and then with an edge component.
  void quat(Gen& g, float* q) {
    // Normalised in double and then rounded to float, so the length is one only to within float
    // rounding. An edge component put in afterwards is not normalised again.
    double n = 0;
    double d[4];
    for (double& x : d) x = g.uniform(-1, 1), n += x * x;
    n = std::sqrt(n);
    for (int i = 0; i < 4; ++i) q[i] = static_cast<float>(d[i] / n);
    if (g.chance(0.02)) q[g.pick(4)] = g.edge();
  }
};

TEST_F(MathAnglesOracle, EulerAngles) {
  // The samples follow from the fixed seed and the order of the draws: adding or moving a draw
  // changes every later sample.
  Gen g(0x6106);
  Checker from("mat3_from_euler"), rot_b("mat3_rotation_b"), to("mat3_to_euler"), to_b("mat3_to_euler_b"),
      head("mat3_heading");
  for (int i = 0; i < SAMPLES_TRIG; ++i) {
    const float a = g.degrees(), b = g.degrees(), c = g.degrees();
    const std::vector<float> in = {a, b, c};
    mat3_from_euler(MO, a, b, c);
    from.floats(i, get_floats(MO, 9), ref::from_euler(a, b, c), in);
    mat3_rotation_b(MO, a, b);
    rot_b.floats(i, get_floats(MO, 9), ref::rotation_b(a, b), in);
    // Angles back out of a rotation (or of any matrix now and then).
    std::vector<float> m = ref::from_euler(g.degrees(), g.degrees(), g.degrees());
    if (g.chance(0.2)) for (float& x : m) x = g.value(0.1);
    put_floats(M, m.data(), 9);
    mat3_to_euler(M, F1, F2, F3);
    to.floats(i, get_floats(F1, 3), ref::to_euler(m.data()), m);
    // The two-angle variant must leave the third slot alone. The 7 planted here has to survive,
    // which is why want[2] is set to 7 as well.
    put_floats(F3, {7.0f});
    mat3_to_euler_b(M, F1, F2);
    auto want = ref::to_euler(m.data());
    want[2] = 7.0f;
    to_b.floats(i, get_floats(F1, 3), want, m);
    head.value(i, mat3_heading(M).v, ref::heading(m.data()), m);
  }
}

TEST_F(MathAnglesOracle, DirectionsAndAxisRotations) {
  Gen g(0x6107);
  Checker from("dir_from_angles"), to("dir_to_angles"), head("dir_to_heading"), rx("mat3_rotate_x"),
      ry("mat3_rotate_y"), rz("mat3_rotate_z");
  for (int i = 0; i < SAMPLES_TRIG; ++i) {
    const float h = g.degrees(), p = g.degrees();
    dir_from_angles(V, h, p);
    from.floats(i, get_floats(V, 3), ref::dir_from_angles(h, p), {h, p});
    float v[3] = {g.unit(0.05), g.unit(0.05), g.unit(0.05)};
    put_floats(V, v, 3);
    const std::vector<float> vin(v, v + 3);
    dir_to_angles(V, F1, F2);
    to.floats(i, get_floats(F1, 2), f({ref::dir_heading(v), X(P_RAD_TO_DEG) * ref::asin(X(v[1]))}), vin);
    head.value(i, dir_to_heading(V).v, ref::dir_heading(v), vin);
    std::vector<float> m(9);
    for (float& x : m) x = g.unit(0.03);
    const float a = g.radians();
    std::vector<float> in = m;
    in.push_back(a);
    // The rotations work in place, so the matrix is written afresh before each of them.
    put_floats(M, m.data(), 9);
    mat3_rotate_x(M, a);
    rx.floats(i, get_floats(M, 9), ref::rotate(m.data(), a, 1, 2), in);
    put_floats(M, m.data(), 9);
    mat3_rotate_y(M, a);
    ry.floats(i, get_floats(M, 9), ref::rotate(m.data(), a, 2, 0), in);
    put_floats(M, m.data(), 9);
    mat3_rotate_z(M, a);
    rz.floats(i, get_floats(M, 9), ref::rotate(m.data(), a, 0, 1), in);
  }
}

// Angles one float ulp either side of multiples of 45 degrees (and of pi/4 radians for the axis
// rotations): sines and cosines near 1/sqrt(2), 0 and 1, whose products with each other or with
// matrix entries lie next to midpoints of two floats, where only a product rounded once from the
// 64-bit trig results gives the x87's float. Among them the cases a double computation rounded
// the wrong way: mat3_rotation_b(45.0000038, 44.9999962) m[0][2], mat3_from_euler(44.9999962, 30,
// 45.0000038) m[0][1], mat3_rotate_x by -899.482788 radians.
TEST_F(MathAnglesOracle, AnglesNextToMultiplesOf45DegreesRoundOnce) {
  std::vector<float> degrees, radians = {-899.482788f};
  // Seventeen multiples with three floats each make 51 angles. Multiple k starts at index 3 * (k +
  // 8), so 3 * 9 is the float just below 45 and 3 * 9 + 2 the one just above.
  for (int k = -8; k <= 8; ++k) {
    const float d = 45.0f * static_cast<float>(k), r = static_cast<float>(k * 0.78539816339744831);
    degrees.insert(degrees.end(), {std::nextafter(d, -1e9f), d, std::nextafter(d, 1e9f)});
    radians.insert(radians.end(), {std::nextafter(r, -1e9f), r, std::nextafter(r, 1e9f)});
  }
  EXPECT_EQ(bits(degrees[3 * 9 + 2]), 0x42340001u);  // 45.0000038 and 44.9999962 are in the grid
  EXPECT_EQ(bits(degrees[3 * 9]), 0x4233FFFFu);
  Checker from("mat3_from_euler"), rot_b("mat3_rotation_b"), dir("dir_from_angles"), rx("mat3_rotate_x"),
      ry("mat3_rotate_y"), rz("mat3_rotate_z");
  int sample = 0;
  for (float a : degrees) {
    for (float b : degrees) {
      mat3_from_euler(MO, a, 30.0f, b);
      from.floats(sample, get_floats(MO, 9), ref::from_euler(a, 30.0f, b), {a, 30.0f, b});
      // The first call keeps the pitch at 30; this one puts b in the pitch, so that angle also
      // lands next to the multiples of 45. Both report under the same sample number.
      mat3_from_euler(MO, a, b, a);
      from.floats(sample, get_floats(MO, 9), ref::from_euler(a, b, a), {a, b, a});
      mat3_rotation_b(MO, a, b);
      rot_b.floats(sample, get_floats(MO, 9), ref::rotation_b(a, b), {a, b});
      dir_from_angles(V, a, b);
      dir.floats(sample, get_floats(V, 3), ref::dir_from_angles(a, b), {a, b});
      ++sample;
    }
  }
  // A rotation-like matrix whose entries, times sines and cosines near 1/sqrt(2), give near ties.
  const std::vector<float> m = {0.70710677f, -0.70710677f, 0.5f, 0.70710677f, 0.70710677f, -0.5f, 0.0f, 0.5f, 1.0f};
  for (float a : radians) {
    std::vector<float> in = m;
    in.push_back(a);
    const struct {
      uint32_t (*rotate)(uint32_t, float);
      int ip, iq;
      Checker* check;
    } axes[] = {{mat3_rotate_x, 1, 2, &rx}, {mat3_rotate_y, 2, 0, &ry}, {mat3_rotate_z, 0, 1, &rz}};
    for (const auto& axis : axes) {
      put_floats(M, m.data(), 9);
      axis.rotate(M, a);
      axis.check->floats(sample, get_floats(M, 9), ref::rotate(m.data(), a, axis.ip, axis.iq), in);
    }
    ++sample;
  }
}

// NaNs through the axis rotations, bit for bit (payload and sign too): a NaN angle passes through
// fsincos into every product; NaN entries meet the trig results and each other in the sums.
TEST_F(MathAnglesOracle, AxisRotationsKeepTheX87sNaN) {
  const uint32_t nans[] = {0x7FC01234, 0xFFFFFFF0, 0x7F800001, 0xFFA00000, 0xFFC00000};
  int failures = 0;
  for (uint32_t n1 : nans) {
    for (uint32_t n2 : nans) {
      // Rotation about x mixes columns 1 and 2, so the NaNs at entries 1, 5 and 8 each meet an
      // ordinary number in their row, and the angle's NaN in the second pass. Entry 6 is in column
      // 0 and must come through untouched.
      std::vector<float> m = {0.8f, from_bits(n1), -0.6f, -0.2f, 0.95f, from_bits(n2), from_bits(n2), 0.2f, from_bits(n1)};
      for (float a : {0.5f, from_bits(n2)}) {
        put_floats(M, m.data(), 9);
        mat3_rotate_x(M, a);
        const std::vector<float> got = get_floats(M, 9), want = ref::rotate(m.data(), a, 1, 2);
        // The count runs over the whole test, so after six mismatches no further entries are
        // compared.
        for (int i = 0; i < 9 && failures < 6; ++i) {
          failures += bits(got[i]) != bits(want[i]);
          // Compared as bit patterns, because a NaN never equals itself as a float.
          EXPECT_EQ(bits(got[i]), bits(want[i])) << std::hex << "NaNs " << n1 << " " << n2 << " angle " << bits(a) << " entry " << i;
        }
      }
    }
  }
}

TEST_F(MathAnglesOracle, DirectionFrames) {
  Gen g(0x6117);
  Checker frame("mat3_from_direction"), basis("dir_basis_vectors");
  for (int i = 0; i < SAMPLES; ++i) {
    float d[3];
    switch (g.pick(6)) {
      case 0: {  // near the windows and the poles
        const float ys[] = {1.0f, -1.0f, 0.999f, 1.001f, -0.999f, -1.001f, 0.9995f, -0.9995f};
        d[0] = g.unit(0) * 0.03f, d[1] = ys[g.pick(8)], d[2] = g.unit(0) * 0.03f;
        break;
      }
      case 1: d[0] = g.value(0.1), d[1] = g.value(0.1), d[2] = g.value(0.1); break;  // any length
      default: {
        const auto u = ref::dir_from_angles(static_cast<float>(g.uniform(-180, 180)), static_cast<float>(g.uniform(-90, 90)));
        std::copy(u.begin(), u.end(), d);
      }
    }
    // Makes the direction exactly vertical, with x and z zeros of the same sign, to exercise
    // signed zeros in the cross products.
    if (g.chance(0.05)) d[0] = d[2] = g.chance(0.5) ? 0.0f : -0.0f;
    const std::vector<float> in(d, d + 3);
    put_floats(V, d, 3);
    mat3_from_direction(MO, V);
    frame.floats(i, get_floats(MO, 9), ref::from_direction(d), in);
    // The function writes up to V2 and side to V3; they are joined in that order to match
    // ref::basis.
    dir_basis_vectors(V, V2, V3);
    auto got = get_floats(V2, 3);
    const auto side = get_floats(V3, 3);
    got.insert(got.end(), side.begin(), side.end());
    basis.floats(i, got, ref::basis(d), in);
  }
}

TEST_F(MathAnglesOracle, Quaternions) {
  Gen g(0x6108);
  Checker to_m("quat_to_mat3"), to_q("mat3_to_quat"), corr("quat_lerp_correction"), slerp("quat_slerp");
  for (int i = 0; i < SAMPLES_TRIG; ++i) {
    float q0[4], q1[4];
    quat(g, q0);
    switch (g.pick(5)) {
      case 0: case 1: {  // close rotations: the corrected linear path
        // The offset scale runs from 1/4 down to 2^-21, so the cosines crowd towards 1.
        const float e = static_cast<float>(std::ldexp(1.0, -2 - g.pick(20)));
        for (int k = 0; k < 4; ++k) q1[k] = q0[k] + e * g.unit(0);
        break;
      }
      // Each component gets its own sign, so this yields q0, -q0 and mixtures of the two.
      case 2: for (int k = 0; k < 4; ++k) q1[k] = (g.chance(0.5) ? -1 : 1) * q0[k]; break;
      default: quat(g, q1);
    }
    float t = g.chance(0.9) ? static_cast<float>(g.uniform(0, 1)) : g.edge();
    // Hits exactly the value at which the linear path changes to its mirrored form.
    if (g.chance(0.1)) t = 0.5f;
    put_floats(Q0, q0, 4);
    put_floats(Q1, q1, 4);
    const std::vector<float> in = {q0[0], q0[1], q0[2], q0[3], q1[0], q1[1], q1[2], q1[3], t};
    quat_slerp(QO, Q0, Q1, t);
    slerp.floats(i, get_floats(QO, 4), ref::slerp(q0, q1, t), in);
    const float c = g.chance(0.8) ? static_cast<float>(g.uniform(-1, 1)) : g.value(0.2);
    corr.value(i, quat_lerp_correction(t, c).v, ref::lerp_correction(t, c), {t, c});
    quat_to_mat3(MO, Q0);
    to_m.floats(i, get_floats(MO, 9), ref::quat_to_mat3(q0), in);
    // Rotations of every kind, 180-degree turns about each axis, and arbitrary matrices.
    std::vector<float> m = ref::quat_to_mat3(q1);
    if (g.chance(0.2)) {
      const int axis = g.pick(3);
      // k % 4 == 0 selects entries 0, 4 and 8, the diagonal. With axis 1 it becomes -1, 1, -1: the
      // trace is -1, which forces the largest-diagonal branch with i = 1, while the small
      // off-diagonal noise keeps the other components from being plain zeros.
      for (int k = 0; k < 9; ++k) m[k] = (k % 4 == 0) ? (k / 4 == axis ? 1.0f : -1.0f) : g.unit(0) * 1e-3f;
    }
    if (g.chance(0.1)) for (float& x : m) x = g.value(0.1);
    put_floats(M, m.data(), 9);
    mat3_to_quat(QO, M);
    to_q.floats(i, get_floats(QO, 4), ref::mat3_to_quat(m.data()), m);
  }
}

}  // namespace
