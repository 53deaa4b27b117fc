// matrix products and transforms of the main set. Every sum adds its terms in the
// order the game's code uses per element (k order 0 1 2 = (t0 + t1) + t2).
#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/matrix_range.h"

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

}  // namespace

namespace {

// r[i] = (M(i, 0) v.x + M(i, 1) v.y) + M(i, 2) v.z with M(i, k) at M[at(i, k)], all three computed
// before the first store (out may be v).
template <class Index>
uint32_t mat3_times_vec3(uint32_t out, uint32_t m, uint32_t v, Index at) {
  const float* M = fp(m);
  const float* pv = fp(v);
  const auto T = math87::exact_operands();
  float r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = ((T(M[at(i, 0)]) * T(pv[0]) + T(M[at(i, 1)]) * T(pv[1])) + T(M[at(i, 2)]) * T(pv[2])).to_float();
  float* o = fp(out);
  o[0] = r[0];
  o[1] = r[1];
  o[2] = r[2];
  return out;
}

// Row by row: the three entries of row r, (A(r, 0) B(0, c) + A(r, 1) B(1, c)) + A(r, 2) B(2, c)
// with A(r, k) at A[at_a(r, k)] and B(k, c) at B[at_b(k, c)], are computed from row r of A (read
// while the row is produced) and B, then stored in column order.
template <class IndexA, class IndexB>
uint32_t mat3_product(uint32_t out, uint32_t a, uint32_t b, IndexA at_a, IndexB at_b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  for (int r = 0; r < 3; ++r) {
    float e[3];
    for (int c = 0; c < 3; ++c)
      e[c] = ((T(A[at_a(r, 0)]) * T(B[at_b(0, c)]) + T(A[at_a(r, 1)]) * T(B[at_b(1, c)])) +
              T(A[at_a(r, 2)]) * T(B[at_b(2, c)]))
                 .to_float();
    for (int c = 0; c < 3; ++c) o[3 * r + c] = e[c];
  }
  return out;
}

// Where entry (r, c) of a Mat3 lies, and where it lies in its transpose (each its own type, so
// that the index folds into every load).
constexpr auto row_major = [](int r, int c) { return 3 * r + c; };
constexpr auto column_major = [](int r, int c) { return 3 * c + r; };

}  // namespace

uint32_t mat3_transform_vec3(uint32_t out, uint32_t m, uint32_t v) { return mat3_times_vec3(out, m, v, row_major); }
uint32_t mat3_transform_vec3_t(uint32_t out, uint32_t m, uint32_t v) {
  return mat3_times_vec3(out, m, v, column_major);
}

uint32_t mat43_transform_point(uint32_t out, uint32_t rot, uint32_t p, uint32_t t) {
  const float* R = fp(rot);
  const float* pp = fp(p);
  const float* pt = fp(t);
  const auto T = math87::exact_operands();
  float r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = (((T(R[3 * i + 1]) * T(pp[1]) + T(R[3 * i + 2]) * T(pp[2])) + T(R[3 * i]) * T(pp[0])) + T(pt[i])).to_float();
  float* o = fp(out);
  o[0] = r[0];
  o[1] = r[1];
  o[2] = r[2];
  return out;
}

uint32_t mat3_mul(uint32_t out, uint32_t a, uint32_t b) { return mat3_product(out, a, b, row_major, row_major); }
uint32_t mat3_mul_b(uint32_t out, uint32_t a, uint32_t b) { return mat3_product(out, a, b, row_major, column_major); }
uint32_t mat3_mul_c(uint32_t out, uint32_t a, uint32_t b) { return mat3_product(out, a, b, column_major, row_major); }

// k order 0 1 3 2 for every entry; the four entries of a row are stored after all four are
// computed.
uint32_t mat4_mul(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  for (int r = 0; r < 4; ++r) {
    const float* Ar = A + 4 * r;
    float e[4];
    for (int c = 0; c < 4; ++c)
      e[c] = (((T(Ar[0]) * T(B[c]) + T(Ar[1]) * T(B[4 + c])) + T(Ar[3]) * T(B[12 + c])) + T(Ar[2]) * T(B[8 + c]))
                 .to_float();
    for (int c = 0; c < 4; ++c) o[4 * r + c] = e[c];
  }
  return out;
}

uint32_t mat_compose(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  for (int r = 0; r < 3; ++r) {
    const float* Ar = A + 4 * r;
    float e[3];
    for (int c = 0; c < 3; ++c)
      e[c] = ((T(Ar[0]) * T(B[c]) + T(Ar[1]) * T(B[4 + c])) + T(Ar[2]) * T(B[8 + c])).to_float();
    for (int c = 0; c < 3; ++c) o[4 * r + c] = e[c];
  }
  float e[3];
  for (int c = 0; c < 3; ++c)
    e[c] = (((T(B[12 + c]) + T(A[12]) * T(B[c])) + T(A[13]) * T(B[4 + c])) + T(A[14]) * T(B[8 + c])).to_float();
  for (int c = 0; c < 3; ++c) o[12 + c] = e[c];
  math87::stw(out + 12, 0);
  math87::stw(out + 28, 0);
  math87::stw(out + 44, 0);
  math87::stw(out + 60, F32_ONE_BITS);
  return out;
}

namespace {

// ((M[3][c] + v.x M[0][c]) + v.y M[1][c]) + v.z M[2][c]; `T(f)` makes an operand of a float:
// F87Cw under the routine's control word, or float where that is exact (math_x87.h).
template <class Make>
inline auto transform_vec3_column(const float* pv, const float* M, int c, Make T) {
  return ((T(M[12 + c]) + T(pv[0]) * T(M[c])) + T(pv[1]) * T(M[4 + c])) + T(pv[2]) * T(M[8 + c]);
}

// The three columns in one x87 block under the routine's control word, all three computed
// before the first store (out may be v), for a matrix with no signalling NaN. Each component of
// the point is loaded from its float field (fld, as the numeric type loads it) and each matrix
// word is the memory operand of its product (the same bits: matrix_range.h); each product and sum
// has its left operand as destination (the forms x87_fmul and x87_fadd use), and each result is
// stored straight to its field (fstp rounds to single as a float store does): the operations,
// rounding and NaN rules of the F87 formula, without moving values between registers and memory
// in between.
[[gnu::noinline]] uint32_t transform_vec3_exact(uint32_t out, uint32_t v, uint32_t m, uint16_t guest_cw) {
  x87_host_sync(guest_cw);
  asm(
      // column 0
      "flds 48(%[m])\n\t"
      "flds 0(%[v])\n\t" "fmuls 0(%[m])\n\t" "faddp\n\t"
      "flds 4(%[v])\n\t" "fmuls 16(%[m])\n\t" "faddp\n\t"
      "flds 8(%[v])\n\t" "fmuls 32(%[m])\n\t" "faddp\n\t"
      // column 1
      "flds 52(%[m])\n\t"
      "flds 0(%[v])\n\t" "fmuls 4(%[m])\n\t" "faddp\n\t"
      "flds 4(%[v])\n\t" "fmuls 20(%[m])\n\t" "faddp\n\t"
      "flds 8(%[v])\n\t" "fmuls 36(%[m])\n\t" "faddp\n\t"
      // column 2
      "flds 56(%[m])\n\t"
      "flds 0(%[v])\n\t" "fmuls 8(%[m])\n\t" "faddp\n\t"
      "flds 4(%[v])\n\t" "fmuls 24(%[m])\n\t" "faddp\n\t"
      "flds 8(%[v])\n\t" "fmuls 40(%[m])\n\t" "faddp\n\t"
      // st(0) column 2, st(1) column 1, st(2) column 0: stored in column order
      "fxch %%st(2)\n\t"
      "fstps 0(%[o])\n\t"
      "fstps 4(%[o])\n\t"
      "fstps 8(%[o])"
      : "+m"(*reinterpret_cast<float(*)[3]>(fp(out)))
      : [o] "r"(fp(out)), [v] "r"(fp(v)), [m] "r"(fp(m)), "m"(*reinterpret_cast<const float(*)[3]>(fp(v))),
        "m"(*reinterpret_cast<const float(*)[16]>(fp(m))), "m"(g_x87_order)
      : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return out;
}

// The F87 formula, which loads every word before it is used: for a matrix with a signalling NaN.
[[gnu::noinline]] uint32_t transform_vec3_loaded(uint32_t out, uint32_t v, uint32_t m, uint16_t guest_cw) {
  const float* pv = fp(v);
  const float* M = fp(m);
  const auto T = math87::exact_operands(guest_cw);
  float r[3];
  for (int c = 0; c < 3; ++c) r[c] = transform_vec3_column(pv, M, c, T).to_float();
  float* o = fp(out);
  o[0] = r[0];
  o[1] = r[1];
  o[2] = r[2];
  return out;
}

}  // namespace

uint32_t mat43_transform_vec3(uint32_t out, uint32_t v, uint32_t m) {
  const float* pv = fp(v);
  const float* M = fp(m);
  // Column 3 of M is not read; testing the whole matrix keeps the test a fixed 16 words, and the
  // matrix's verdict is the one kept for it while it is the last one tested.
  const uint16_t guest_cw = x87_guest_control_word();
  const math87::MatrixWords words = math87::matrix_words(M);
  if (words == math87::MatrixWords::PlainFloat && math87::plain_float_mode(guest_cw) &&
      math87::plain_float_operands<3>(pv)) {
    // All four columns at once (the fourth is discarded): the same per-element operations, which
    // the compiler can do in one vector register.
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = transform_vec3_column(pv, M, c, math87::float_operands);
    float* o = fp(out);
    o[0] = r[0];
    o[1] = r[1];
    o[2] = r[2];
    return out;
  }
  if (__builtin_expect(words == math87::MatrixWords::SignallingNaN, 0))
    return transform_vec3_loaded(out, v, m, guest_cw);
  return transform_vec3_exact(out, v, m, guest_cw);
}
