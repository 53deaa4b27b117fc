// Effect point emission
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_upper_calls.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/effect_kinds/point_pool.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace emitter {

// A palette colour: white without a palette, the first colour without a draw for one, else one
// uniform draw picks it. The index never leaves the palette (a draw at the top of its range, or a
// count written above the eight colours, would): it is kept to the last colour.
uint32_t palette_colour(uint32_t count, const uint32_t* colours, bool signed_count) {
  if (count == 0) return 0x00FFFFFF;
  if (count == 1) return colours[0] & 0x00FFFFFF;
  const F87 n = signed_count ? F87(static_cast<int32_t>(count)) : unsigned87(count);
  int32_t i = math87::x87_to_int_trunc(random_float() * n);
  const int32_t last = static_cast<int32_t>(count < effect_k::EMITTER_COLOURS ? count : effect_k::EMITTER_COLOURS) - 1;
  if (i < 0) i = 0;
  if (i > last) i = last;
  return colours[i] & 0x00FFFFFF;
}

// The collision flag: set without a draw at K_ONE or more, else set when a uniform draw lies
// below the chance (never for a chance that is not a number).
bool collides(float chance) {
  if (F87(chance) >= F87(K_ONE())) return true;
  return random_float() < F87(chance);
}

// The lifetime: the base plus the symmetric draw times the range, truncated.
int32_t lifetime(int32_t base, uint32_t range) {
  return math87::x87_to_int_trunc(random_float_b() * unsigned87(range)) + base;
}

}  // namespace emitter

uint32_t effect_emit_point(uint32_t record, const Vec3& position, uint32_t, const Vec3& velocity, float size) {
  EffectInstance& e = guest_ref<EffectInstance>(record);
  const uint32_t at = pool_take<EffectPoint>(e.points, e.free_list, e.live_count);
  if (at == 0) return 0;
  EffectPoint& p = guest_ref<EffectPoint>(at);
  p.flags = 0;
  p.lifetime_ms = p.remaining_ms = emitter::lifetime(e.life_base_ms, e.life_range_ms);
  p.position = p.tail = position;
  p.velocity = velocity;
  if (e.atlas_animate != 0) {
    p.frame = -1;
  } else {
    p.frame = math87::x87_to_int_trunc(random_float() * emitter::unsigned87(e.atlas_columns * e.atlas_rows - 1));
  }
  uint32_t colour = emitter::palette_colour(e.colour_count, e.colours, false);
  if (e.flags & EFFECT_LIGHT_TINT)
    colour = effect_upper_calls().color_average(colour, effect_upper_calls().color_pack_rgb());
  p.colour = colour;
  if (emitter::collides(e.collide_chance)) p.flags |= POINT_COLLIDES;
  p.size = size;
  if (e.flags & EFFECT_FIXED_ROTATION) {
    p.rotation[0] = 1.0f;
    p.rotation[1] = -1.0f;
  } else {
    const F87 a = random_float_b();
    const F87 b = random_float_b();
    const float fa = a.to_float(), fb = b.to_float();
    const F87 k = F87(K_ONE()) / sqrt87(F87(fa) * F87(fa) + F87(fb) * F87(fb));
    p.rotation[0] = (F87(fa) * k).to_float();
    p.rotation[1] = (F87(fb) * k).to_float();
  }
  return at;
}
