// bps particle step
#include "game/effect_kinds/bps_step.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

// The velocity scaled to length 1, or the zero vector for a zero velocity (vec3_normalized_copy).
Vec3 unit(const Vec3& v) {
  const F87 length = F87(sqrt87(emitter::dot(v, v)).to_float());
  // A particle at rest has no direction; returning zero here avoids a division by zero below.
  if (length == F87(K_ZERO())) return {0, 0, 0};
  const F87 k = F87((F87(K_ONE()) / length).to_float());
  return emitter::vec(k * F87(v.x), k * F87(v.y), k * F87(v.z));
}

}  // namespace

bool bps_particle_step(uint32_t handle, uint32_t record, uint32_t at, const Vec3& acceleration_step, Box& bounds,
                       const BpsScratch& scratch) {
  using namespace emitter;
  const ParticleSystem& s = guest_ref<ParticleSystem>(record);
  Particle& p = guest_ref<Particle>(at);
  // A stopped system ends the growth early, so the particle starts moving at the length it has
  // reached.
  if (s.flags & PS_STOPPED) p.flags &= ~PT_GROWING;
  if (p.flags & PT_GROWING) {
    const F87 speed = sqrt87(dot(p.velocity, p.velocity));
    // A particle at rest grows by a fixed step instead, since a step proportional to its speed
    // would be zero and growth would never end.
    const float step = speed > F87(K_ZERO()) ? (F87(K_GROW_RATE()) * speed).to_float() : effect_k::STEP_SECONDS;
    float excess = 0.0f;
    p.growth = (F87(p.growth) + F87(step)).to_float();
    // With a trail length of 0.05, growth 0.04 and step 0.03, the excess is 0.02. The position
    // goes back by 0.01 and the length gains 0.01, so the head stays put, and the motion below
    // then starts in this same step.
    if (F87(p.growth) > F87(s.trail_length)) {
      excess = (F87(p.growth) - F87(s.trail_length)).to_float();
      p.growth = s.trail_length;
      p.flags &= ~PT_GROWING;
      const Vec3 d = unit(p.velocity);
      const F87 back = F87(excess) - F87(step);
      p.position = vec(F87(p.position.x) + F87(d.x) * back, F87(p.position.y) + F87(d.y) * back,
                       F87(p.position.z) + F87(d.z) * back);
    }
    p.length = (F87(p.length) + (F87(step) - F87(excess))).to_float();
  }
  p.remaining_ms -= effect_k::STEP_MS;
  if (p.remaining_ms <= 0) return true;
  const Vec3 old = p.position;
  // A growing particle keeps its position and only its head advances; acceleration and motion
  // begin once the flag is clear.
  if (!(p.flags & PT_GROWING)) {
    p.velocity = added(p.velocity, acceleration_step);
    clamp_speed(p.velocity, s.speed_limit);
    p.position = moved(p.position, p.velocity);
  }
  const Vec3 d = unit(p.velocity);
  const F87 length(p.length);
  p.head = vec(F87(p.position.x) + F87(d.x) * length, F87(p.position.y) + F87(d.y) * length,
               F87(p.position.z) + F87(d.z) * length);
  if (p.flags & PT_COLLIDES) bps_particle_collide(handle, record, at, old, d, scratch);
  if (s.flags & PS_TRACK_BOUNDS) {
    // Bounds are taken after the collision test, so they include what it changed. Streaks count
    // their position as well as their head.
    const Particle& q = guest_ref<Particle>(at);
    if (s.flags & PS_STREAKS) particle_min_max(q.position, bounds);
    particle_min_max(q.head, bounds);
  }
  return false;
}
