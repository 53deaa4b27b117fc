// Oracle tests of the matrix routines: products, transforms, inverses and determinants over a
// large random sample against the reference formulas (their orders of addition) computed by the
// host's own x87, bit for bit, at single and at double precision.
#include <gtest/gtest.h>

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "tests/game/math/oracle_support.h"

namespace {

using namespace math_oracle;
using math_test::CW_DOUBLE;
using math_test::CW_SINGLE;
using math_test::get_floats;
using math_test::P_FLOAT_MINUS_ONE;
using math_test::P_FLOAT_ONE;
using math_test::P_FLOAT_ZERO;
using math_test::P_INVERSE_EPSILON;
using math_test::put_floats;
using math_test::SCRATCH;

constexpr uint32_t MA = SCRATCH, MB = SCRATCH + 0x100, MO = SCRATCH + 0x200;
constexpr uint32_t V = SCRATCH + 0x300, T = SCRATCH + 0x340, VO = SCRATCH + 0x380;

using M3 = std::vector<float>;  // 9 elements, m[3r + c]
using M4 = std::vector<float>;  // 16 elements, m[4r + c]

namespace ref {

// ((t[o0] + t[o1]) + t[o2]) (+ t[o3])
X sum(const X* t, std::initializer_list<int> order) {
  auto it = order.begin();
  X s = t[*it++];
  for (; it != order.end(); ++it) s = s + t[*it];
  return s;
}

M3 transform(const M3& m, const float* v) {
  M3 r;
  for (int i = 0; i < 3; ++i) r.push_back(((X(m[3 * i]) * X(v[0]) + X(m[3 * i + 1]) * X(v[1])) + X(m[3 * i + 2]) * X(v[2])).f());
  return r;
}
M3 transform_t(const M3& m, const float* v) {
  M3 r;
  for (int c = 0; c < 3; ++c) r.push_back(((X(m[c]) * X(v[0]) + X(m[3 + c]) * X(v[1])) + X(m[6 + c]) * X(v[2])).f());
  return r;
}
M3 transform_point(const M3& m, const float* p, const float* t) {
  M3 r;
  for (int i = 0; i < 3; ++i)
    r.push_back((((X(m[3 * i + 1]) * X(p[1]) + X(m[3 * i + 2]) * X(p[2])) + X(m[3 * i]) * X(p[0])) + X(t[i])).f());
  return r;
}
// entry (r, c) = sum over k of a(r, k) b(k, c) with k order 0 1 2.
template <class FA, class FB>
M3 product3(FA a, FB b) {
  M3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      X t[3];
      for (int k = 0; k < 3; ++k) t[k] = X(a(i, k)) * X(b(k, j));
      r.push_back(sum(t, {0, 1, 2}).f());
    }
  return r;
}
M4 mat4_mul(const M4& a, const M4& b) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      X t[4];
      for (int k = 0; k < 4; ++k) t[k] = X(a[4 * i + k]) * X(b[4 * k + j]);
      r.push_back(sum(t, {0, 1, 3, 2}).f());
    }
  return r;
}
M4 compose(const M4& a, const M4& b) {
  M4 r(16);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      X t[3];
      for (int k = 0; k < 3; ++k) t[k] = X(a[4 * i + k]) * X(b[4 * k + j]);
      r[4 * i + j] = sum(t, {0, 1, 2}).f();
    }
  for (int j = 0; j < 3; ++j)
    r[12 + j] = (((X(b[12 + j]) + X(a[12]) * X(b[j])) + X(a[13]) * X(b[4 + j])) + X(a[14]) * X(b[8 + j])).f();
  r[3] = r[7] = r[11] = 0.0f;
  r[15] = 1.0f;
  return r;
}
M3 transform_vec3(const float* v, const M4& m) {
  M3 r;
  for (int c = 0; c < 3; ++c)
    r.push_back((((X(m[12 + c]) + X(v[0]) * X(m[c])) + X(v[1]) * X(m[4 + c])) + X(v[2]) * X(m[8 + c])).f());
  return r;
}

// Render-side Mat4 routines.
const int MUL_B[4][4][4] = {
    {{2, 1, 0, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}, {1, 3, 2, 0}},
    {{1, 2, 3, 0}, {0, 1, 2, 3}, {1, 2, 3, 0}, {0, 3, 2, 1}},
    {{1, 2, 3, 0}, {0, 1, 3, 2}, {1, 3, 2, 0}, {0, 3, 2, 1}},
    {{1, 2, 3, 0}, {0, 1, 3, 2}, {1, 3, 2, 0}, {0, 3, 2, 1}},
};
M4 mul_b(const M4& a, const M4& b, bool transposed) {
  M4 r(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      X t[4];
      for (int k = 0; k < 4; ++k) t[k] = X(a[4 * i + k]) * X(b[4 * k + j]);
      const int* o = MUL_B[i][j];
      r[transposed ? 4 * j + i : 4 * i + j] = sum(t, {o[0], o[1], o[2], o[3]}).f();
    }
  return r;
}
M4 mul_affine(const M4& a, const M4& b) {
  M4 r(16);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      X t[3];
      for (int k = 0; k < 3; ++k) t[k] = X(a[4 * i + k]) * X(b[4 * k + j]);
      X s = i == 0 ? sum(t, {0, 1, 2}) : (j == 0 ? sum(t, {2, 0, 1}) : sum(t, {1, 2, 0}));
      if (i == 3) s = s + X(b[12 + j]);
      r[4 * i + j] = s.f();
    }
    r[4 * i + 3] = i == 3 ? 1.0f : 0.0f;
  }
  return r;
}
X column(const float* v, const M4& m, int c) {
  return ((X(v[1]) * X(m[4 + c]) + X(v[2]) * X(m[8 + c])) + X(v[0]) * X(m[c])) + X(m[12 + c]);
}
// Returns the x87 result; out receives the point.
X project(const float* v, const M4& m, float* out) {
  for (int c = 0; c < 3; ++c) out[c] = column(v, m, c).f();
  const X w = column(v, m, 3);
  if (w == X(P_FLOAT_ZERO)) return w;
  const X r = X(P_FLOAT_ONE) / w;
  for (int c = 0; c < 3; ++c) out[c] = (X(out[c]) * r).f();
  return r;
}
M3 rows_dot(const float* v, const M4& m) {
  return f({(X(v[2]) * X(m[2]) + X(v[1]) * X(m[1])) + X(v[0]) * X(m[0]),
            (X(v[0]) * X(m[4]) + X(v[1]) * X(m[5])) + X(v[2]) * X(m[6]),
            (X(v[0]) * X(m[8]) + X(v[1]) * X(m[9])) + X(v[2]) * X(m[10])});
}

// Inverses and determinants.
struct D3 {
  X t1, t2, t3, det;
};
D3 det3(const float* n) {
  D3 d;
  d.t1 = X(n[3]) * X(n[7]) - X(n[4]) * X(n[6]);
  d.t2 = X(n[4]) * X(n[8]) - X(n[5]) * X(n[7]);
  d.t3 = X(n[3]) * X(n[8]) - X(n[5]) * X(n[6]);
  d.det = (X(n[0]) * d.t2 - X(n[1]) * d.t3) + X(n[2]) * d.t1;
  return d;
}
M3 inverse3(const M3& m) {
  const D3 d = det3(m.data());
  if (x87_ref::fabs(d.det) < X(P_INVERSE_EPSILON)) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const X r = X(P_FLOAT_ONE) / d.det;
  auto e = [&](int i, int j) { return X(m[3 * i + j]); };
  return f({r * d.t2, -(r * (e(2, 2) * e(0, 1) - e(0, 2) * e(2, 1))), r * (e(1, 2) * e(0, 1) - e(1, 1) * e(0, 2)),
            -(r * d.t3), r * (e(2, 2) * e(0, 0) - e(0, 2) * e(2, 0)), -(r * (e(1, 2) * e(0, 0) - e(0, 2) * e(1, 0))),
            r * d.t1, -(r * (e(0, 0) * e(2, 1) - e(0, 1) * e(2, 0))), r * (e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0))});
}
M3 minor(const M4& m, int row, int col) {
  M3 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (i != row && j != col) r.push_back(m[4 * i + j]);
  return r;
}
X determinant(const M4& m) {
  X s = X(P_FLOAT_ZERO), sign = X(P_FLOAT_ONE);
  for (int j = 0; j < 4; ++j) {
    s = s + (X(m[j]) * det3(minor(m, 0, j).data()).det) * sign;
    sign = X(P_FLOAT_MINUS_ONE) * sign;
  }
  return s;
}
M4 inverse4(const M4& m) {
  const X det = determinant(m);
  if (x87_ref::fabs(det) < X(P_FLOAT_ZERO)) return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const X r = X(P_FLOAT_ONE) / det;
  M4 out(16);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      out[4 * b + a] = (r * (X::fild((a + b) % 2 ? -1 : 1) * det3(minor(m, a, b).data()).det)).f();
  return out;
}

}  // namespace ref

// Both point transforms of v by the matrix a (already at MA), checked against their formulas.
void check_point_transforms(int i, const M4& a, const float* v, Checker& tv, Checker& tp) {
  put_floats(V, v, 3);
  std::vector<float> in = a;
  in.insert(in.end(), {v[0], v[1], v[2]});
  mat43_transform_vec3(VO, V, MA);
  tv.floats(i, get_floats(VO, 3), ref::transform_vec3(v, a), in);
  mat4_transform_point(VO, V, MA);
  tp.floats(i, get_floats(VO, 3), {ref::column(v, a, 0).f(), ref::column(v, a, 1).f(), ref::column(v, a, 2).f()}, in);
}

class MathMatricesOracle : public math_oracle::PrecisionOracleTest {
 protected:

  // A random matrix: mostly game-sized values, sometimes a rotation-like or affine shape, edge
  // values now and then.
  std::vector<float> matrix(Gen& g, int n) {
    std::vector<float> m(n);
    const double edge = g.chance(0.2) ? 0.05 : 0.0;
    for (float& x : m) x = g.value(edge);
    if (n == 16 && g.chance(0.5)) m[3] = m[7] = m[11] = 0.0f, m[15] = 1.0f;
    if (g.chance(0.1)) m[g.pick(n)] = -0.0f;
    return m;
  }
  void vec(Gen& g, float* v) {
    for (int i = 0; i < 3; ++i) v[i] = g.value(0.03);
  }
};

TEST_P(MathMatricesOracle, Mat3ProductsAndTransforms) {
  Gen g(0x6102);
  Checker tv("mat3_transform_vec3"), tvt("mat3_transform_vec3_t"), tp("mat43_transform_point"),
      mul("mat3_mul"), mul_b("mat3_mul_b"), mul_c("mat3_mul_c");
  for (int i = 0; i < SAMPLES; ++i) {
    const M3 a = matrix(g, 9), b = matrix(g, 9);
    float v[3], t[3];
    vec(g, v);
    vec(g, t);
    put_floats(MA, a.data(), 9);
    put_floats(MB, b.data(), 9);
    put_floats(V, v, 3);
    put_floats(T, t, 3);
    std::vector<float> in = a;
    in.insert(in.end(), b.begin(), b.end());
    in.insert(in.end(), {v[0], v[1], v[2], t[0], t[1], t[2]});
    mat3_transform_vec3(VO, MA, V);
    tv.floats(i, get_floats(VO, 3), ref::transform(a, v), in);
    mat3_transform_vec3_t(VO, MA, V);
    tvt.floats(i, get_floats(VO, 3), ref::transform_t(a, v), in);
    mat43_transform_point(VO, MA, V, T);
    tp.floats(i, get_floats(VO, 3), ref::transform_point(a, v, t), in);
    mat3_mul(MO, MA, MB);
    mul.floats(i, get_floats(MO, 9), ref::product3([&](int r, int k) { return a[3 * r + k]; },
                                                   [&](int k, int c) { return b[3 * k + c]; }), in);
    mat3_mul_b(MO, MA, MB);
    mul_b.floats(i, get_floats(MO, 9), ref::product3([&](int r, int k) { return a[3 * r + k]; },
                                                     [&](int k, int c) { return b[3 * c + k]; }), in);
    mat3_mul_c(MO, MA, MB);
    mul_c.floats(i, get_floats(MO, 9), ref::product3([&](int r, int k) { return a[3 * k + r]; },
                                                     [&](int k, int c) { return b[3 * k + c]; }), in);
  }
}

TEST_P(MathMatricesOracle, Mat4MainSet) {
  Gen g(0x6112);
  Checker mul("mat4_mul"), comp("mat_compose"), tv("mat43_transform_vec3");
  for (int i = 0; i < SAMPLES; ++i) {
    const M4 a = matrix(g, 16), b = matrix(g, 16);
    float v[3];
    vec(g, v);
    put_floats(MA, a.data(), 16);
    put_floats(MB, b.data(), 16);
    put_floats(V, v, 3);
    std::vector<float> in = a;
    in.insert(in.end(), b.begin(), b.end());
    in.insert(in.end(), {v[0], v[1], v[2]});
    mat4_mul(MO, MA, MB);
    mul.floats(i, get_floats(MO, 16), ref::mat4_mul(a, b), in);
    mat_compose(MO, MA, MB);
    comp.floats(i, get_floats(MO, 16), ref::compose(a, b), in);
    mat43_transform_vec3(VO, V, MA);
    tv.floats(i, get_floats(VO, 3), ref::transform_vec3(v, a), in);
  }
}

TEST_P(MathMatricesOracle, Mat4RenderSet) {
  Gen g(0x6104);
  Checker mul_b("mat4_mul_b"), mul_t("mat4_mul_transposed"), aff("mat4_mul_affine"),
      tp("mat4_transform_point"), proj("mat4_project_point"), rows("mat4_rows_dot_vec3");
  for (int i = 0; i < SAMPLES; ++i) {
    M4 a = matrix(g, 16), b = matrix(g, 16);
    float v[3];
    vec(g, v);
    // Now and then a w of exactly zero for the projection.
    if (g.chance(0.05)) a[3] = a[7] = a[11] = a[15] = 0.0f;
    put_floats(MA, a.data(), 16);
    put_floats(MB, b.data(), 16);
    put_floats(V, v, 3);
    std::vector<float> in = a;
    in.insert(in.end(), b.begin(), b.end());
    in.insert(in.end(), {v[0], v[1], v[2]});
    mat4_mul_b(MO, MA, MB);
    mul_b.floats(i, get_floats(MO, 16), ref::mul_b(a, b, false), in);
    mat4_mul_transposed(MO, MA, MB);
    mul_t.floats(i, get_floats(MO, 16), ref::mul_b(a, b, true), in);
    mat4_mul_affine(MO, MA, MB);
    aff.floats(i, get_floats(MO, 16), ref::mul_affine(a, b), in);
    mat4_transform_point(VO, V, MA);
    tp.floats(i, get_floats(VO, 3), {ref::column(v, a, 0).f(), ref::column(v, a, 1).f(), ref::column(v, a, 2).f()}, in);
    float po[3];
    const X pr = ref::project(v, a, po);
    proj.value(i, mat4_project_point(VO, V, MA).v, pr, in);
    proj.floats(i, get_floats(VO, 3), {po[0], po[1], po[2]}, in);
    mat4_rows_dot_vec3(VO, V, MA);
    rows.floats(i, get_floats(VO, 3), ref::rows_dot(v, a), in);
  }
}

// The transforms of points compute in plain float when every operand lies in the range where that
// gives the x87's bits; at its edges products come close to the float limits and sums cancel
// into the tiny range.
TEST_P(MathMatricesOracle, TransformsAtTheEdgesOfThePlainFloatRange) {
  Gen g(0x6199);
  Checker tv("mat43_transform_vec3"), tp("mat4_transform_point");
  for (int i = 0; i < SAMPLES; ++i) {
    M4 a(16);
    float v[3];
    for (float& x : a) x = g.plain_range_edge();
    for (float& x : v) x = g.plain_range_edge();
    // Now and then a row that cancels the term before it exactly, or nearly.
    if (g.chance(0.2)) {
      const int c = g.pick(3);
      a[4 + c] = -a[c] * (g.chance(0.5) ? 1.0f : 1.0000001f);
      v[1] = v[0];
    }
    put_floats(MA, a.data(), 16);
    check_point_transforms(i, a, v, tv, tp);
  }
}

// NaN operands of the point transforms' exact paths, compared bit for bit (payload and sign
// too): of two NaNs the x87 keeps the one with the larger significand, a signalling one comes
// back quiet. Every pair of the NaNs below meets in a product (v.x with M[0][c]), in a sum of two
// products (v.y M[1][c] with v.x M[0][c] or v.z M[2][c]) and in the sum with the translation.
TEST_P(MathMatricesOracle, PointTransformsKeepTheX87sNaN) {
  using math_test::bits;
  using math_test::from_bits;
  const uint32_t nans[] = {0x7FC01234, 0xFFFFFFF0, 0x7F800001, 0xFFA00000, 0x7FC00000, 0xFFC00000, 0x7FBFFFFF};
  int failures = 0;
  // Layout 0 puts NaNs in several terms of each column; layouts 1 and 2 meet one NaN of the point
  // with one of the matrix and nothing else, where a signalling NaN of the matrix comes back quiet
  // before the x87 compares the two significands: in each column's product v.x M[0][c], and in
  // each sum of the three products with the translation M[3][c]. Layouts 3-14 put the matrix's NaN
  // in one read word alone (M[r][c], r = 0..3, c = 0..2), met by the point's NaN in that word's
  // product (v[r] M[r][c]) or, for the translation, in the sum before it (v.y M[1][c]): every word
  // the transforms read is tested for a signalling NaN on its own.
  for (int layout = 0; layout < 15; ++layout) {
    for (uint32_t n1 : nans) {
      for (uint32_t n2 : nans) {
        M4 a = {0.8f, 0.1f, -0.6f, 0, -0.2f, 0.95f, 0.1f, 0, 0.55f, 0.2f, 0.8f, 0, 5, -3, 12, 1};
        float v[3] = {from_bits(n1), 2.5f, from_bits(n2)};
        if (layout == 0) {
          a[0] = from_bits(n2);   // column 0: v.x M[0][0], both NaN
          a[5] = from_bits(n2);   // column 1: v.y M[1][1] against v.x M[0][1]
          a[14] = from_bits(n1);  // column 2: the translation against v.z M[2][2]
        } else if (layout == 1) {
          v[2] = -1.5f;
          a[0] = a[1] = a[2] = from_bits(n2);
        } else if (layout == 2) {
          v[0] = 2.0f, v[1] = from_bits(n1), v[2] = -1.5f;
          a[12] = a[13] = a[14] = from_bits(n2);
        } else {
          const int row = (layout - 3) / 3, column = (layout - 3) % 3;
          v[0] = 2.0f, v[1] = -1.0f, v[2] = -1.5f;
          v[row == 3 ? 1 : row] = from_bits(n1);
          a[row * 4 + column] = from_bits(n2);
        }
        put_floats(MA, a.data(), 16);
        put_floats(V, v, 3);
        const M3 want_vec3 = ref::transform_vec3(v, a);
        const M3 want_point = {ref::column(v, a, 0).f(), ref::column(v, a, 1).f(), ref::column(v, a, 2).f()};
        mat43_transform_vec3(VO, V, MA);
        const std::vector<float> got_vec3 = get_floats(VO, 3);
        mat4_transform_point(VO, V, MA);
        const std::vector<float> got_point = get_floats(VO, 3);
        for (int c = 0; c < 3 && failures < 6; ++c) {
          const bool ok = bits(got_vec3[c]) == bits(want_vec3[c]) && bits(got_point[c]) == bits(want_point[c]);
          failures += !ok;
          EXPECT_TRUE(ok) << std::hex << "layout " << layout << ", NaNs " << n1 << " " << n2 << " column " << c
                          << ": mat43_transform_vec3 " << bits(got_vec3[c]) << " x87 " << bits(want_vec3[c])
                          << ", mat4_transform_point " << bits(got_point[c]) << " x87 " << bits(want_point[c]);
        }
      }
    }
  }
}

// The point transforms keep the plain float verdict of the last matrix they tested: one matrix
// edited in place, a word at a time, between transforms, must give the x87's bits after every
// edit. The scripted edits each make one read word leave the range where plain float would differ
// (a product or sum past the float range that a later term brings back, or FLT_MAX with a term of
// half its last place), and put it back; then random edits at random words (in range, at the
// range's edges, out of range, NaNs, -0 for 0) give any order of kept and changed verdicts.
TEST_P(MathMatricesOracle, TransformsFollowEveryEditOfTheMatrix) {
  using math_test::from_bits;
  Gen g(0x61A7);
  Checker tv("mat43_transform_vec3"), tp("mat4_transform_point");
  // Column 0: v.x M[0][0] = 2^128 once M[0][0] = 2^85, and v.y M[1][0] = -2^120 brings the sum back.
  // Column 1: M[3][1] = FLT_MAX, v.x M[0][1] = 2^103 (a tie, rounded up past FLT_MAX), then -2^110.
  // Column 2: v.z M[2][2] = 2^128 once M[2][2] = 2^128 / v.z, after v.y M[1][2] = -2^120.
  M4 a = {1.0f, 0x1p60f, 0.5f, 0, -0x1p60f, -0x1p50f, -0x1p60f, 0, 0.25f, 0.75f, 1.0f, 0, 3, 1, -2, 1};
  const float v_edge[3] = {0x1p43f, 0x1p60f, 0x1p40f};
  const struct {
    int word;
    float value;
  } tripwires[] = {{0, 0x1p85f}, {13, from_bits(0x7F7FFFFF)}, {10, 0x1p88f}};
  put_floats(MA, a.data(), 16);
  int sample = 0;
  auto transform_both = [&](const float* v) { check_point_transforms(sample++, a, v, tv, tp); };
  auto edit = [&](int word, float value) {
    a[word] = value;
    put_floats(MA + 4 * word, &value, 1);
  };
  for (int round = 0; round < 4; ++round) {
    for (const auto& t : tripwires) {
      const float kept = a[t.word];
      transform_both(v_edge);  // the matrix in range: its verdict is kept
      edit(t.word, t.value);
      transform_both(v_edge);
      edit(t.word, kept);
      transform_both(v_edge);
    }
  }
  for (int i = 0; i < SAMPLES; ++i) {
    const int word = g.pick(16);
    float x;
    switch (g.pick(5)) {
      case 0: x = g.plain_range_edge(); break;
      case 1: x = from_bits((g.chance(0.5) ? 0xFFC00000u : 0x7FC00000u) | static_cast<uint32_t>(g.pick(0x400000))); break;
      case 2: x = a[word] == 0.0f ? -a[word] : a[word]; break;  // the same value, or 0 for -0
      default: x = g.value(0.05); break;
    }
    edit(word, x);
    float v[3];
    if (g.chance(0.5)) std::copy(v_edge, v_edge + 3, v);
    else vec(g, v);
    transform_both(v);
    transform_both(v);  // the same matrix again: the kept verdict
  }
}

TEST_P(MathMatricesOracle, InversesAndDeterminants) {
  Gen g(0x6105);
  Checker inv3("mat3_inverse"), det4("mat4_determinant"), inv4("mat4_inverse");
  for (int i = 0; i < SAMPLES / 4; ++i) {  // sixteen 3x3 determinants per sample
    M3 a = matrix(g, 9);
    M4 b = matrix(g, 16);
    // Singular and nearly singular matrices now and then.
    if (g.chance(0.05)) for (int c = 0; c < 3; ++c) a[3 + c] = a[c];
    if (g.chance(0.05)) for (int c = 0; c < 4; ++c) b[8 + c] = b[c];
    if (g.chance(0.05)) for (float& x : a) x *= 0.01f;
    put_floats(MA, a.data(), 9);
    put_floats(MB, b.data(), 16);
    std::vector<float> in = a;
    in.insert(in.end(), b.begin(), b.end());
    mat3_inverse(MO, MA);
    inv3.floats(i, get_floats(MO, 9), ref::inverse3(a), in);
    det4.value(i, mat4_determinant(MB).v, ref::determinant(b), in);
    mat4_inverse(MO, MB);
    inv4.floats(i, get_floats(MO, 16), ref::inverse4(b), in);
  }
}

INSTANTIATE_TEST_SUITE_P(Precision, MathMatricesOracle,
                         ::testing::Values(x87_oracle::Precision::Single, x87_oracle::Precision::Double),
                         [](const auto& info) {
                           return info.param == x87_oracle::Precision::Single ? std::string("Single")
                                                                              : std::string("Double");
                         });

}  // namespace
