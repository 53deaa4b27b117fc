// inverses and determinants by the adjugate. The inverses write out element by
// element while they still read their input (out must differ from the input).
#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/float_pool.h"
#include "game/math/math_state.h"
#include "game/math/math_x87.h"
#include "runtime/log.h"

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

struct Det3 {
  F87 t1, t2, t3, det;
};

// det3 of a Mat3 given by its nine elements n[3r + c].
inline Det3 det3(const float* n) {
  Det3 d;
  d.t1 = F87(n[3]) * F87(n[7]) - F87(n[4]) * F87(n[6]);
  d.t2 = F87(n[4]) * F87(n[8]) - F87(n[5]) * F87(n[7]);
  d.t3 = F87(n[3]) * F87(n[8]) - F87(n[5]) * F87(n[6]);
  d.det = (F87(n[0]) * d.t2 - F87(n[1]) * d.t3) + F87(n[2]) * d.t1;
  return d;
}

// The words of M without row `row` and column `col`, in order (row and col are 0..3).
inline void minor_words(const float* M, float* out, int row, int col) {
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == row) continue;
    for (int j = 0; j < 4; ++j) {
      if (j == col) continue;
      std::memcpy(&out[n++], &M[4 * i + j], 4);
    }
  }
}

}  // namespace

uint32_t mat3_inverse(uint32_t out, uint32_t m) {
  const float* M = fp(m);
  const Det3 d = det3(M);
  if (abs87(d.det) < F87(K_INVERSE_EPSILON())) {
    mat3_identity(out);
    return out;
  }
  const F87 r = F87(K_FLOAT_ONE()) / d.det;
  float* o = fp(out);
  auto e = [&](int rr, int cc) { return F87(M[3 * rr + cc]); };
  o[0] = (r * d.t2).to_float();
  o[1] = (-(r * (e(2, 2) * e(0, 1) - e(0, 2) * e(2, 1)))).to_float();
  o[2] = (r * (e(1, 2) * e(0, 1) - e(1, 1) * e(0, 2))).to_float();
  o[3] = (-(r * d.t3)).to_float();
  o[4] = (r * (e(2, 2) * e(0, 0) - e(0, 2) * e(2, 0))).to_float();
  o[5] = (-(r * (e(1, 2) * e(0, 0) - e(0, 2) * e(1, 0)))).to_float();
  o[6] = (r * d.t1).to_float();
  o[7] = (-(r * (e(0, 0) * e(2, 1) - e(0, 1) * e(2, 0)))).to_float();
  o[8] = (r * (e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0))).to_float();
  return out;
}

void mat4_minor(uint32_t m, uint32_t out, int32_t row, int32_t col) {
  // The guest routine does not check its indices; a value outside 0..3 would remove nothing and
  // write past the nine elements. No caller passes one: it is reported and nothing is written.
  if (row < 0 || row > 3 || col < 0 || col > 3) {
    if (rate_first_then_pow2(math_state().bad_minor_log, 4))
      log_line("[MATH] mat4_minor: row %d col %d outside 0..3; nothing written", row, col);
    return;
  }
  minor_words(fp(m), fp(out), row, col);
}

F87 mat4_determinant(uint32_t m) {
  const float* M = fp(m);
  F87 sum = K_FLOAT_ZERO();
  F87 sign = K_FLOAT_ONE();
  for (int j = 0; j < 4; ++j) {
    float minor[9];
    minor_words(M, minor, 0, j);
    const F87 d = det3(minor).det;
    sum = sum + (F87(M[j]) * d) * sign;
    sign = F87(K_FLOAT_MINUS_ONE()) * sign;
  }
  return sum;
}

void mat4_inverse(uint32_t out, uint32_t m) {
  const F87 det = mat4_determinant(m);
  if (abs87(det) < F87(K_FLOAT_ZERO())) {
    mat4_identity(out);
    return;
  }
  const F87 r = F87(K_FLOAT_ONE()) / det;
  const float* M = fp(m);
  float* o = fp(out);
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      float minor[9];
      minor_words(M, minor, a, b);
      const F87 d = det3(minor).det;
      const F87 s = math87::fild((a + b) % 2 == 0 ? 1 : -1);
      o[4 * b + a] = (r * (s * d)).to_float();
    }
  }
}
