// the render side's Mat4 products and point transforms. Each routine stores every
// output element right after computing it and reads its inputs while it writes.
#include "game/math/mat4.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/matrix_range.h"

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

// k orders of P[i][j] = sum over k of A[i][k] B[k][j]: {a, b, c, d} adds ((ta + tb) + tc) + td.
constexpr int MUL_B_ORDER[4][4][4] = {
    {{2, 1, 0, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}, {1, 3, 2, 0}},
    {{1, 2, 3, 0}, {0, 1, 2, 3}, {1, 2, 3, 0}, {0, 3, 2, 1}},
    {{1, 2, 3, 0}, {0, 1, 3, 2}, {1, 3, 2, 0}, {0, 3, 2, 1}},
    {{1, 2, 3, 0}, {0, 1, 3, 2}, {1, 3, 2, 0}, {0, 3, 2, 1}},
};

// Entry (i, j) of A B as the float it is stored as, under the word that T carries.
template <class Make>
inline float mul_b_entry(const float* A, const float* B, int i, int j, Make T) {
  const int* k = MUL_B_ORDER[i][j];
  auto term = [&](int n) { return T(A[4 * i + n]) * T(B[4 * n + j]); };
  return (((term(k[0]) + term(k[1])) + term(k[2])) + term(k[3])).to_float();
}

// ((v.y M[1][c] + v.z M[2][c]) + v.x M[0][c]) + M[3][c], v read at the call; `T(f)` makes an
// operand of a float: F87Cw under the routine's control word, or float where that is exact
// (math_x87.h).
template <class Make>
inline auto transform_column(const float* pv, const float* M, int c, Make T) {
  return ((T(pv[1]) * T(M[4 + c]) + T(pv[2]) * T(M[8 + c])) + T(pv[0]) * T(M[c])) + T(M[12 + c]);
}

// The three columns, each stored before the next is computed.
template <class Make>
inline void transform_point_as(const float* pv, const float* M, float* o, Make T) {
  o[0] = math87::as_float(transform_column(pv, M, 0, T));
  o[1] = math87::as_float(transform_column(pv, M, 1, T));
  o[2] = math87::as_float(transform_column(pv, M, 2, T));
}

// The exact path for a matrix with no signalling NaN: the three columns in one x87 block under
// the routine's control word, each stored before the next is computed (the next reads v and M
// after that store; a store writes no signalling NaN). Each component of the point is loaded from
// its float field (fld, as the numeric type loads it) and each matrix word is the memory operand
// of its product or sum (the same bits: matrix_range.h); each product and sum has its left operand
// as destination (the forms x87_fmul and x87_fadd use), and each result is stored straight to its
// field (fstp rounds to single as a float store does): the operations, rounding and NaN rules of
// the F87 formula, without moving values between registers and memory in between. Out of line so
// that the plain float path of mat4_transform_point stays a leaf function.
[[gnu::noinline]] void transform_point_slow(const float* pv, const float* M, float* o, uint16_t guest_cw) {
  x87_host_sync(guest_cw);
  asm(
      // column 0
      "flds 4(%[v])\n\t" "fmuls 16(%[m])\n\t"
      "flds 8(%[v])\n\t" "fmuls 32(%[m])\n\t" "faddp\n\t"
      "flds 0(%[v])\n\t" "fmuls 0(%[m])\n\t" "faddp\n\t"
      "fadds 48(%[m])\n\t"
      "fstps 0(%[o])\n\t"
      // column 1
      "flds 4(%[v])\n\t" "fmuls 20(%[m])\n\t"
      "flds 8(%[v])\n\t" "fmuls 36(%[m])\n\t" "faddp\n\t"
      "flds 0(%[v])\n\t" "fmuls 4(%[m])\n\t" "faddp\n\t"
      "fadds 52(%[m])\n\t"
      "fstps 4(%[o])\n\t"
      // column 2
      "flds 4(%[v])\n\t" "fmuls 24(%[m])\n\t"
      "flds 8(%[v])\n\t" "fmuls 40(%[m])\n\t" "faddp\n\t"
      "flds 0(%[v])\n\t" "fmuls 8(%[m])\n\t" "faddp\n\t"
      "fadds 56(%[m])\n\t"
      "fstps 8(%[o])"
      : "+m"(*reinterpret_cast<float(*)[3]>(o))
      : [o] "r"(o), [v] "r"(pv), [m] "r"(M), "m"(*reinterpret_cast<const float(*)[3]>(pv)),
        "m"(*reinterpret_cast<const float(*)[16]>(M)), "m"(g_x87_order)
      : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

// The F87 formula, which loads every word before it is used: for a matrix with a signalling NaN.
[[gnu::noinline]] void transform_point_loaded(const float* pv, const float* M, float* o, uint16_t guest_cw) {
  transform_point_as(pv, M, o, math87::exact_operands(guest_cw));
}

}  // namespace

void mat4_mul_b(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) o[4 * i + j] = mul_b_entry(A, B, i, j, T);
}

void mat4_mul_transposed(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) o[4 * j + i] = mul_b_entry(A, B, i, j, T);
}

void mat4_mul_affine(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  for (int i = 0; i < 4; ++i) {
    auto term = [&](int k, int j) { return T(A[4 * i + k]) * T(B[4 * k + j]); };
    auto entry = [&](int j) {
      // k order 0 1 2 in row 0, else 2 0 1 in column 0 and 1 2 0 in the others
      const auto s = i == 0 ? (term(0, j) + term(1, j)) + term(2, j)
                     : j == 0 ? (term(2, j) + term(0, j)) + term(1, j)
                              : (term(1, j) + term(2, j)) + term(0, j);
      return (i == 3 ? s + T(B[12 + j]) : s).to_float();
    };
    o[4 * i + 0] = entry(0);
    o[4 * i + 1] = entry(1);
    math87::stw(out + 16u * i + 12, i == 3 ? F32_ONE_BITS : 0);
    o[4 * i + 2] = entry(2);
  }
}

void mat4_transform_point(uint32_t out, uint32_t v, uint32_t m) {
  const float* pv = fp(v);
  const float* M = fp(m);
  float* o = fp(out);
  // Plain float gives the same bits for operands in range; an out that overlaps an input (which
  // callers never pass) keeps the guest's read-after-write through the F87 path.
  const uint16_t guest_cw = x87_guest_control_word();
  const math87::MatrixWords words = math87::matrix_words(M);
  if (words == math87::MatrixWords::PlainFloat && math87::plain_float_mode(guest_cw) &&
      math87::plain_float_operands<3>(pv) && math87::disjoint(out, 12, v, 12) && math87::disjoint(out, 12, m, 64)) {
    // All four columns at once (the fourth is discarded): the same per-element operations, which
    // the compiler can do in one vector register; out overlaps nothing, so the stores may wait.
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = transform_column(pv, M, c, math87::float_operands);
    o[0] = r[0];
    o[1] = r[1];
    o[2] = r[2];
    return;
  }
  if (__builtin_expect(words == math87::MatrixWords::SignallingNaN, 0))
    return transform_point_loaded(pv, M, o, guest_cw);
  transform_point_slow(pv, M, o, guest_cw);
}

F87 mat4_project_point(uint32_t out, uint32_t v, uint32_t m) {
  const float* pv = fp(v);
  const float* M = fp(m);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  transform_point_as(pv, M, o, T);
  const long double w = transform_column(pv, M, 3, T).v;
  if (w == K_FLOAT_ZERO()) return w;
  const long double r = (T(K_FLOAT_ONE()) / T(w)).v;  // also when w is a NaN
  o[0] = (T(o[0]) * T(r)).to_float();
  o[1] = (T(o[1]) * T(r)).to_float();
  o[2] = (T(o[2]) * T(r)).to_float();
  return r;
}

void mat4_rows_dot_vec3(uint32_t out, uint32_t v, uint32_t m) {
  const float* pv = fp(v);
  const float* M = fp(m);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  o[0] = ((T(pv[2]) * T(M[2]) + T(pv[1]) * T(M[1])) + T(pv[0]) * T(M[0])).to_float();
  o[1] = ((T(pv[0]) * T(M[4]) + T(pv[1]) * T(M[5])) + T(pv[2]) * T(M[6])).to_float();
  o[2] = ((T(pv[0]) * T(M[8]) + T(pv[1]) * T(M[9])) + T(pv[2]) * T(M[10])).to_float();
}
