// bps particle emission
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_upper_calls.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/effect_kinds/point_pool.h"
#include "game/math/random.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

// Inside the open band (K_BAND_LOW, K_STREAK_MIN) a rotation component keeps the pair unscaled.
bool in_band(F87 c) { return c > F87(K_BAND_LOW()) && c < F87(K_STREAK_MIN()); }

}  // namespace

uint32_t bps_emit_particle(uint32_t record, const Vec3& position, uint32_t, const Vec3& velocity, float size) {
  ParticleSystem& s = guest_ref<ParticleSystem>(record);
  // An empty result from the pool is passed on as 0, which callers must test before using the
  // particle.
  const uint32_t at = pool_take<Particle>(s.particles, s.free_list, s.live_count);
  if (at == 0) return 0;
  Particle& p = guest_ref<Particle>(at);
  p.flags = 0;
  p.lifetime_ms = p.remaining_ms = emitter::lifetime(s.life_base_ms, s.life_range_ms);
  // Head and position start at the same point, so a new streak has no extent.
  p.position = p.head = position;
  p.velocity = velocity;
  p.colour = effect_upper_calls().color_average(emitter::palette_colour(s.colour_count, s.colours, true),
                                                effect_upper_calls().color_pack_rgb());
  if (emitter::collides(s.collide_chance)) p.flags |= PT_COLLIDES;
  p.size = size;
  const float a = random_float_b().to_float();
  const float b = random_float_b().to_float();
  p.rotation[0] = a;
  p.rotation[1] = b;
  // The pair is scaled to unit length so that it turns the quad without resizing it: 0.3 and 0.4
  // have length 0.5 and become 0.6 and 0.8, provided neither lies in the band.
  if (!in_band(F87(a)) && !in_band(F87(b))) {
    const F87 k = F87(K_ONE()) / sqrt87(F87(a) * F87(a) + F87(b) * F87(b));
    p.rotation[0] = (F87(a) * k).to_float();
    p.rotation[1] = (F87(b) * k).to_float();
  }
  p.length = p.growth = 0.0f;
  // bps_move_attached moves only particles with this flag, so without it a streak would not follow
  // its anchor.
  if (s.flags & PS_STREAKS) p.flags |= PT_GROWING;
  return at;
}
