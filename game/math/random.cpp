// the two seeded random streams. random values and cone directions drawn
// from stream 1.
#include "game/math/random.h"

#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"

using math87::single;

uint32_t random_noise(uint32_t s, uint32_t c) {
  const uint32_t n = (s + c) * 59u + s;
  const uint32_t x = n ^ (n << 13);
  const uint32_t d = ((c + 1) & 0xFFFFEu) | 1u;
  const uint32_t q = K_RANDOM_K() / d;
  return q + x * (x * x * K_RANDOM_A() + K_RANDOM_B());
}

namespace {

// One draw: reads seed and counter, stores the counter plus one, returns the noise value.
uint32_t draw(uint32_t seed_addr, uint32_t counter_addr) {
  const uint32_t s = math87::ldw(seed_addr);
  const uint32_t c = math87::ldw(counter_addr);
  math87::stw(counter_addr, c + 1);
  return random_noise(s, c);
}

// r loaded as a signed integer (fild, exact); UNSIGNED_BIAS added when it is negative.
F87 unsigned_value(uint32_t r) {
  const F87 u = math87::fild(static_cast<int32_t>(r));
  if (static_cast<int32_t>(r) < 0) return u + F87(K_UNSIGNED_BIAS());
  return u;
}

// The products below take an operand of up to 32 bits (the fild value), rounded once.
F87 scaled(uint32_t r) { return unsigned_value(r) * F87(K_RANDOM_SCALE()); }
F87 one_minus_scaled(uint32_t r) {
  const F87 t = unsigned_value(r) * F87(K_RANDOM_SCALE_B());
  return F87(K_FLOAT_ONE()) - t;
}

}  // namespace

uint32_t random_int() { return draw(RANDOM_SEED_1_ADDR, RANDOM_COUNTER_1_ADDR); }
F87 random_float() { return scaled(draw(RANDOM_SEED_1_ADDR, RANDOM_COUNTER_1_ADDR)); }
F87 random_float_b() { return one_minus_scaled(draw(RANDOM_SEED_1_ADDR, RANDOM_COUNTER_1_ADDR)); }
uint32_t random_int_b() { return draw(RANDOM_SEED_2_ADDR, RANDOM_COUNTER_2_ADDR); }
F87 random_float_c() { return scaled(draw(RANDOM_SEED_2_ADDR, RANDOM_COUNTER_2_ADDR)); }
F87 random_float_d() { return one_minus_scaled(draw(RANDOM_SEED_2_ADDR, RANDOM_COUNTER_2_ADDR)); }

void random_reset() {
  math87::stw(RANDOM_SEED_1_ADDR, RANDOM_RESET_SEED_1);
  math87::stw(RANDOM_SEED_2_ADDR, RANDOM_RESET_SEED_2);
  math87::stw(RANDOM_COUNTER_1_ADDR, 0);
  // Stream 2's counter is never cleared.
}

// ---------------------------------------------------------------- random values and cone directions
F87 random_in_range(float base, float span) {
  const F87 r = random_float_b();
  return F87(base) + F87(span) * r;
}

void random_cone_dir(uint32_t out, uint32_t m, float max_angle) {
  const F87 r1 = random_float_b();
  const F87 r2 = random_float();
  // The draws done, the guest registers are taken once and nothing is called between the trig
  // results and the transform.
  GuestRegisters& g = guest_regs();
  const auto T = math87::exact_operands(g.fpu_cw);
  const long double A = math87::single((T(K_DEG_TO_RAD()) * (T(max_angle) * T(r1))).v);
  const long double B = (T(K_DEG_TO_RAD()) * (T(K_CONE_AZIMUTH_SCALE()) * T(r2))).v;
  long double sA, cA, sB, cB;  // fsincos gives the bits of fsin and fcos; A's leaves C2, as its fcos did
  x87_fsincos(g, B, &sB, &cB);
  x87_fsincos(g, A, &sA, &cA);
  const long double lx = math87::single((T(cB) * T(sA)).v);
  const long double ly = math87::single((T(sB) * T(sA)).v);
  const long double lz = math87::single(cA);
  const float* M = reinterpret_cast<const float*>(g2h(m));
  float o[3];
  for (int r = 0; r < 3; ++r) o[r] = ((T(M[3 * r]) * T(lx) + T(M[3 * r + 1]) * T(ly)) + T(M[3 * r + 2]) * T(lz)).to_float();
  float* po = reinterpret_cast<float*>(g2h(out));
  po[0] = o[0];
  po[1] = o[1];
  po[2] = o[2];
  vec3_normalize_host(po);  // the length is popped
}
