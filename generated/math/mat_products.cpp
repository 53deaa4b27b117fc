// matrix products and transforms of the main set. Every sum adds its terms in the
// order the game's code uses per element (k order 0 1 2 = (t0 + t1) + t2).
#include "generated/math/mat3.h"
#include "generated/math/mat4.h"
#include "generated/math/math_constants.h"
#include "generated/math/math_x87.h"

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

}  // namespace

uint32_t mat3_transform_vec3(uint32_t out, uint32_t m, uint32_t v) {
  const float* M = fp(m);
  const float* pv = fp(v);
  const F87 vx = pv[0], vy = pv[1], vz = pv[2];
  F87 r[3];
  for (int i = 0; i < 3; ++i) r[i] = (F87(M[3 * i]) * vx + F87(M[3 * i + 1]) * vy) + F87(M[3 * i + 2]) * vz;
  float* o = fp(out);
  o[0] = r[0].to_float();
  o[1] = r[1].to_float();
  o[2] = r[2].to_float();
  return out;
}

uint32_t mat3_transform_vec3_t(uint32_t out, uint32_t m, uint32_t v) {
  const float* M = fp(m);
  const float* pv = fp(v);
  const F87 vx = pv[0], vy = pv[1], vz = pv[2];
  F87 r[3];
  for (int c = 0; c < 3; ++c) r[c] = (F87(M[c]) * vx + F87(M[3 + c]) * vy) + F87(M[6 + c]) * vz;
  float* o = fp(out);
  o[0] = r[0].to_float();
  o[1] = r[1].to_float();
  o[2] = r[2].to_float();
  return out;
}

uint32_t mat43_transform_point(uint32_t out, uint32_t rot, uint32_t p, uint32_t t) {
  const float* R = fp(rot);
  const float* pp = fp(p);
  const float* pt = fp(t);
  const F87 px = pp[0], py = pp[1], pz = pp[2];
  F87 r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = ((F87(R[3 * i + 1]) * py + F87(R[3 * i + 2]) * pz) + F87(R[3 * i]) * px) + F87(pt[i]);
  float* o = fp(out);
  o[0] = r[0].to_float();
  o[1] = r[1].to_float();
  o[2] = r[2].to_float();
  return out;
}

// Row by row: the three entries of row r are computed from row r of A (read while the row is
// produced) and B, then stored in column order.
uint32_t mat3_mul(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  for (int r = 0; r < 3; ++r) {
    F87 e[3];
    for (int c = 0; c < 3; ++c)
      e[c] = (F87(A[3 * r]) * F87(B[c]) + F87(A[3 * r + 1]) * F87(B[3 + c])) + F87(A[3 * r + 2]) * F87(B[6 + c]);
    for (int c = 0; c < 3; ++c) o[3 * r + c] = e[c].to_float();
  }
  return out;
}

uint32_t mat3_mul_b(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  for (int r = 0; r < 3; ++r) {
    F87 e[3];
    for (int c = 0; c < 3; ++c)
      e[c] = (F87(A[3 * r]) * F87(B[3 * c]) + F87(A[3 * r + 1]) * F87(B[3 * c + 1])) +
             F87(A[3 * r + 2]) * F87(B[3 * c + 2]);
    for (int c = 0; c < 3; ++c) o[3 * r + c] = e[c].to_float();
  }
  return out;
}

uint32_t mat3_mul_c(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  for (int r = 0; r < 3; ++r) {
    F87 e[3];
    for (int c = 0; c < 3; ++c)
      e[c] = (F87(A[r]) * F87(B[c]) + F87(A[3 + r]) * F87(B[3 + c])) + F87(A[6 + r]) * F87(B[6 + c]);
    for (int c = 0; c < 3; ++c) o[3 * r + c] = e[c].to_float();
  }
  return out;
}

// k order 0 1 3 2 for every entry; the four entries of a row are stored after all four are
// computed.
uint32_t mat4_mul(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  for (int r = 0; r < 4; ++r) {
    F87 e[4];
    for (int c = 0; c < 4; ++c) {
      const F87 t0 = F87(A[4 * r]) * F87(B[c]);
      const F87 t1 = F87(A[4 * r + 1]) * F87(B[4 + c]);
      const F87 t2 = F87(A[4 * r + 2]) * F87(B[8 + c]);
      const F87 t3 = F87(A[4 * r + 3]) * F87(B[12 + c]);
      e[c] = ((t0 + t1) + t3) + t2;
    }
    for (int c = 0; c < 4; ++c) o[4 * r + c] = e[c].to_float();
  }
  return out;
}

uint32_t mat_compose(uint32_t out, uint32_t a, uint32_t b) {
  const float* A = fp(a);
  const float* B = fp(b);
  float* o = fp(out);
  for (int r = 0; r < 3; ++r) {
    F87 e[3];
    for (int c = 0; c < 3; ++c)
      e[c] = (F87(A[4 * r]) * F87(B[c]) + F87(A[4 * r + 1]) * F87(B[4 + c])) + F87(A[4 * r + 2]) * F87(B[8 + c]);
    for (int c = 0; c < 3; ++c) o[4 * r + c] = e[c].to_float();
  }
  F87 e[3];
  for (int c = 0; c < 3; ++c)
    e[c] = ((F87(B[12 + c]) + F87(A[12]) * F87(B[c])) + F87(A[13]) * F87(B[4 + c])) + F87(A[14]) * F87(B[8 + c]);
  for (int c = 0; c < 3; ++c) o[12 + c] = e[c].to_float();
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

// The three columns, each rounded to a float as it is computed (no more values live at once than
// the x87 registers hold) and stored after the last (out may be v).
[[gnu::noinline]] void transform_vec3_slow(const float* pv, const float* M, float* o) {
  const auto T = math87::exact_operands();
  float r[3];
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) r[c] = transform_vec3_column(pv, M, c, T).to_float();
  o[0] = r[0];
  o[1] = r[1];
  o[2] = r[2];
}

}  // namespace

uint32_t mat43_transform_vec3(uint32_t out, uint32_t v, uint32_t m) {
  const float* pv = fp(v);
  const float* M = fp(m);
  float* o = fp(out);
  // Column 3 of M is not read; testing the whole matrix keeps the test a fixed 16 words.
  if (math87::plain_float_mode() && math87::plain_float_operands<3, 16>(pv, M)) {
    // All four columns at once (the fourth is discarded): the same per-element operations, which
    // the compiler can do in one vector register.
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = transform_vec3_column(pv, M, c, math87::float_operands);
    o[0] = r[0];
    o[1] = r[1];
    o[2] = r[2];
  } else {
    transform_vec3_slow(pv, M, o);
  }
  return out;
}
