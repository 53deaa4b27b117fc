// directions from and to heading and pitch, rotations about a local axis, columns of
// a Mat3, and the frame builders around a direction.
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "sdk/crt/crt_math.h"

using math87::single;

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

// The reference-axis rule on dir.y: (0, 0, -1) inside the first window, (0, 0, 1) inside the
// second, else (0, 1, 0); strict comparisons, windows tested in that order. As 32-bit words.
void reference_axis(uint32_t dir, uint32_t ref[3]) {
  const F87 y = math87::ld(dir + 4);
  ref[0] = 0;
  if (y > F87(K_BASIS_Y1_LOW()) && y < F87(K_BASIS_Y1_HIGH())) {
    ref[1] = 0;
    ref[2] = F32_MINUS_ONE_BITS;
  } else if (y > F87(K_BASIS_Y2_LOW()) && y < F87(K_BASIS_Y2_HIGH())) {
    ref[1] = 0;
    ref[2] = F32_ONE_BITS;
  } else {
    ref[1] = F32_ONE_BITS;
    ref[2] = 0;
  }
}

// a x b component by component, each product rounded before the difference.
inline void cross(const float* a, const float* b, F87 out[3]) {
  out[0] = F87(a[1]) * F87(b[2]) - F87(a[2]) * F87(b[1]);
  out[1] = F87(a[2]) * F87(b[0]) - F87(a[0]) * F87(b[2]);
  out[2] = F87(a[0]) * F87(b[1]) - F87(a[1]) * F87(b[0]);
}

// Rotation of two columns of every row of m: p = m[r][ip], q = m[r][iq];
// new m[r][ip] = p c - q s, new m[r][iq] = p s + q c, with s stored to a float first. Both new
// values of a row are computed before either is stored.
//
// The general form, under the numeric type: any angle (one out of the trig range keeps its value
// as sine and cosine, and sets C2).
uint32_t rotate_columns_general(GuestRegisters& g, uint32_t m, float a, int ip, int iq) {
  const auto T = math87::exact_operands(g.fpu_cw);
  long double sa, c;  // fsincos gives the bits of fsin and fcos
  x87_fsincos(g, a, &sa, &c);
  const long double s = math87::single(sa);
  float* M = fp(m);
  for (int r = 0; r < 3; ++r) {
    float* row = M + 3 * r;
    const float np = (T(row[ip]) * T(c) - T(row[iq]) * T(s)).to_float();
    const float nq = (T(row[ip]) * T(s) + T(row[iq]) * T(c)).to_float();
    row[ip] = np;
    row[iq] = nq;
  }
  return m;
}

// One row of the block below, at byte offset OFF from the fields p and q, with st(0) s and
// st(1) c (left as they were).
#define ROTATE_ROW(OFF)                                                      \
  "flds " #OFF "(%[q])\n\t" "fld %%st(1)\n\t" "fmulp\n\t"    /* q s */         \
  "flds " #OFF "(%[p])\n\t" "fld %%st(3)\n\t" "fmulp\n\t"    /* p c */         \
  "fsub %%st(1), %%st\n\t" "fstp %%st(1)\n\t"             /* p c - q s */   \
  "flds " #OFF "(%[p])\n\t" "fld %%st(2)\n\t" "fmulp\n\t"    /* p s */         \
  "flds " #OFF "(%[q])\n\t" "fld %%st(4)\n\t" "fmulp\n\t"    /* q c */         \
  "faddp\n\t"                                             /* p s + q c */   \
  "fxch\n\t" "fstps " #OFF "(%[p])\n\t" "fstps " #OFF "(%[q])\n\t"

// An angle in the trig range (C2 cleared): the same operations in one x87 block, from fsincos to
// the last store, with sine and cosine held in registers. Operands are loaded from their float
// fields (fld, as the numeric type loads them), each product and sum has its left operand as
// destination and each difference its left operand in st(0) (the forms x87_fmul, x87_fadd and
// x87_fsub use), and fstp rounds as a float store does.
uint32_t rotate_columns(uint32_t m, float a, int ip, int iq) {
  GuestRegisters& g = guest_regs();
  if (__builtin_expect(!trig_range_check(g, a), 0)) return rotate_columns_general(g, m, a, ip, iq);
  x87_host_sync(g.fpu_cw);
  float* M = fp(m);
  float s_single;
  asm("flds %[a]\n\t"
      "fsincos\n\t"  // st(0) c, st(1) s
      "fxch\n\t"
      "fstps %[s]\n\t"  // s stored to a float and loaded back
      "flds %[s]\n\t"
      ROTATE_ROW(0) ROTATE_ROW(12) ROTATE_ROW(24)
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [s] "=m"(s_single), "+m"(*reinterpret_cast<float(*)[9]>(M))
      : [a] "m"(a), [p] "r"(M + ip), [q] "r"(M + iq), "m"(g_x87_order)
      : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return m;
}

#undef ROTATE_ROW

void column(uint32_t out, uint32_t m, int c) {
  for (int r = 0; r < 3; ++r) math87::stw(out + 4u * r, math87::ldw(math87::m3(m, r, c)));
}

}  // namespace

uint32_t dir_from_angles(uint32_t out, float heading, float pitch) {
  GuestRegisters& g = guest_regs();  // taken once; nothing is called between the trig results
  const auto T = math87::exact_operands(g.fpu_cw);
  const long double H = (T(K_DEG_TO_RAD()) * T(heading)).v;
  const long double P = (T(K_DEG_TO_RAD()) * T(pitch)).v;
  long double sP, cP, sH, cH;  // fsincos gives the bits of fsin and fcos; H's leaves C2, as its fcos did
  x87_fsincos(g, P, &sP, &cP);
  x87_fsincos(g, H, &sH, &cH);
  const long double cPs = math87::single(cP);
  float* o = fp(out);
  o[0] = (T(cPs) * T(sH)).to_float();
  o[1] = static_cast<float>(sP);
  o[2] = (T(cPs) * T(cH)).to_float();
  return out;
}

F87 dir_to_heading(uint32_t v) {
  const float* p = fp(v);
  return F87(K_RAD_TO_DEG()) * atan2_87(F87(p[0]), F87(p[2]));
}

void dir_to_angles(uint32_t v, uint32_t heading_out, uint32_t pitch_out) {
  const F87 s = F87(crt_asin(math87::ld(v + 4).v));
  math87::st(pitch_out, F87(K_RAD_TO_DEG()) * s);
  math87::st(heading_out, dir_to_heading(v));
}

uint32_t mat3_rotate_x(uint32_t m, float a) { return rotate_columns(m, a, 1, 2); }
uint32_t mat3_rotate_y(uint32_t m, float a) { return rotate_columns(m, a, 2, 0); }
uint32_t mat3_rotate_z(uint32_t m, float a) { return rotate_columns(m, a, 0, 1); }

void mat3_column0(uint32_t out, uint32_t m) { column(out, m, 0); }
void mat3_column1(uint32_t out, uint32_t m) { column(out, m, 1); }
void mat3_column2(uint32_t out, uint32_t m) { column(out, m, 2); }

uint32_t mat3_from_direction(uint32_t out, uint32_t dir) {
  uint32_t ref_words[3];
  reference_axis(dir, ref_words);
  float ref[3];
  std::memcpy(ref, ref_words, sizeof ref);
  const float* d = fp(dir);
  F87 t[3];
  cross(ref, d, t);
  float side[3] = {t[0].to_float(), t[1].to_float(), t[2].to_float()};
  vec3_normalize_host(side);
  cross(d, side, t);
  float up[3] = {t[0].to_float(), t[1].to_float(), t[2].to_float()};
  vec3_normalize_host(up);
  // Column 2 = dir (words copied), column 1 = up, column 0 = side.
  for (int r = 0; r < 3; ++r) math87::stw(math87::m3(out, r, 2), math87::ldw(dir + 4u * r));
  for (int r = 0; r < 3; ++r) guest_write<float>(math87::m3(out, r, 1), up[r]);
  for (int r = 0; r < 3; ++r) guest_write<float>(math87::m3(out, r, 0), side[r]);
  return out;
}

void dir_basis_vectors(uint32_t dir, uint32_t up, uint32_t side) {
  uint32_t ref_words[3];
  reference_axis(dir, ref_words);
  for (int i = 0; i < 3; ++i) math87::stw(up + 4u * i, ref_words[i]);
  F87 t[3];
  cross(fp(up), fp(dir), t);
  float* s = fp(side);
  s[0] = t[0].to_float();
  s[1] = t[1].to_float();
  s[2] = t[2].to_float();
  vec3_normalize_eps_host(s);
  cross(fp(dir), fp(side), t);
  float* u = fp(up);
  u[0] = t[0].to_float();
  u[1] = t[1].to_float();
  u[2] = t[2].to_float();
  vec3_normalize_eps_host(u);
}

uint32_t billboard_basis(uint32_t out, uint32_t point, uint32_t eye) {
  const float* p = fp(point);
  const float* e = fp(eye);
  float f[3] = {(F87(p[0]) - F87(e[0])).to_float(), (F87(p[1]) - F87(e[1])).to_float(),
                (F87(p[2]) - F87(e[2])).to_float()};
  vec3_normalize_host(f);
  static constexpr float UP[3] = {0.0f, 1.0f, 0.0f};
  F87 t[3];
  cross(UP, f, t);
  float side[3] = {t[0].to_float(), t[1].to_float(), t[2].to_float()};
  vec3_normalize_host(side);
  cross(f, side, t);
  float up[3] = {t[0].to_float(), t[1].to_float(), t[2].to_float()};
  vec3_normalize_host(up);
  for (int r = 0; r < 3; ++r) {
    guest_write<float>(math87::m3(out, r, 0), side[r]);
    guest_write<float>(math87::m3(out, r, 1), up[r]);
    guest_write<float>(math87::m3(out, r, 2), f[r]);
  }
  return out;
}
