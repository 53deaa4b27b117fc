// Euler angles (heading a, pitch b, roll c in degrees) to and from a rotation Mat3:
// Ry(A) x Rx(-B) x Rz(-C) with column vectors; column 2 is the forward axis.
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "sdk/crt/crt_math.h"

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

}  // namespace

uint32_t mat3_from_euler(uint32_t out, float a, float b, float c) {
  // Each entry is stored as soon as its last factor is known, so that fewer values are live at
  // once than the eight x87 registers (no entry reads another; C's fsincos comes last and leaves
  // C2, as its fcos did), and nothing calls out between the trig results, which would move them
  // all to memory: the guest registers are taken once, and every operation runs under the
  // control word read there. fsincos gives the bits of fsin and fcos.
  GuestRegisters& r = guest_regs();
  const auto T = math87::exact_operands(r.fpu_cw);
  float* o = fp(out);
  long double sA, cA, sB, cB, sC, cC;
  x87_fsincos(r, (T(K_DEG_TO_RAD()) * T(a)).v, &sA, &cA);
  x87_fsincos(r, (T(K_DEG_TO_RAD()) * T(b)).v, &sB, &cB);
  o[2] = (T(cB) * T(sA)).to_float();
  o[5] = static_cast<float>(sB);
  o[8] = (T(cA) * T(cB)).to_float();
  x87_fsincos(r, (T(K_DEG_TO_RAD()) * T(c)).v, &sC, &cC);
  o[3] = (-(T(sC) * T(cB))).to_float();
  o[4] = (T(cC) * T(cB)).to_float();
  const long double p = (T(sB) * T(sC)).v;
  const long double q = (T(cC) * T(sB)).v;
  o[0] = (T(cA) * T(cC) + T(p) * T(sA)).to_float();
  o[1] = (T(cA) * T(sC) - T(q) * T(sA)).to_float();
  o[6] = (T(cA) * T(p) - T(sA) * T(cC)).to_float();
  o[7] = (-(T(sC) * T(sA)) - T(cA) * T(q)).to_float();
  return out;
}

uint32_t mat3_rotation_b(uint32_t out, float a, float b) {
  float* o = fp(out);
  math87::stw(out + 12, 0);  // m[1][0] = 0.0
  // As mat3_from_euler: the guest registers taken once, nothing called between the trig results.
  GuestRegisters& r = guest_regs();
  const auto T = math87::exact_operands(r.fpu_cw);
  long double sA, cA, sB, cB;  // fsincos gives the bits of fsin and fcos
  x87_fsincos(r, (T(K_DEG_TO_RAD()) * T(a)).v, &sA, &cA);
  x87_fsincos(r, (T(K_DEG_TO_RAD()) * T(b)).v, &sB, &cB);
  o[4] = static_cast<float>(cB);
  o[0] = static_cast<float>(cA);
  o[1] = (-(T(sA) * T(sB))).to_float();
  o[2] = (T(sA) * T(cB)).to_float();
  o[5] = static_cast<float>(sB);
  o[6] = static_cast<float>(-sA);
  o[7] = (-(T(cA) * T(sB))).to_float();
  o[8] = (T(cA) * T(cB)).to_float();
  return out;
}

F87 mat3_heading(uint32_t m) {
  const float* M = fp(m);
  return F87(K_RAD_TO_DEG()) * atan2_87(F87(M[2]), F87(M[8]));
}

void mat3_to_euler_b(uint32_t m, uint32_t pa, uint32_t pb) {
  math87::st(pa, mat3_heading(m));
  const F87 s = F87(crt_asin(math87::ld(m + 20).v));
  math87::st(pb, F87(K_RAD_TO_DEG()) * s);
}

void mat3_to_euler(uint32_t m, uint32_t pa, uint32_t pb, uint32_t pc) {
  mat3_to_euler_b(m, pa, pb);
  const float* M = fp(m);
  math87::st(pc, F87(K_RAD_TO_DEG()) * atan2_87(-F87(M[3]), F87(M[4])));
}
