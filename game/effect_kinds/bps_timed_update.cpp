// bps timed update
#include "game/effect_kinds/bps_step.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/effect_kinds/point_pool.h"
#include "game/math/math_x87.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

// Advances one particle system by a fixed step: it decides how many particles to emit, emits them,
// then walks the live list, where bps_particle_step moves each particle or asks for its release.
// Tracked bounds are rebuilt from the particles kept, and finish_step gives the result. A paused
// system returns before its age advances.
uint32_t bps_timed_update(uint32_t handle, uint32_t record, uint32_t now_ms) {
  using namespace emitter;
  ParticleSystem& s = guest_ref<ParticleSystem>(record);
  if (s.flags & PS_PAUSED) return 0;
  s.age_ms += effect_k::STEP_MS;
  const StepValues step = step_values(s);
  int32_t n = 0;
  if (!(s.flags & (PS_EXTERNAL | PS_STOPPED))) {
    if (s.flags & PS_BURST) {
      if (s.flags & PS_BURST_PENDING) {
        // For a burst the rate is a particle count, truncated: 12.7 emits 12. Clearing the pending
        // flag makes it happen once per trigger.
        n = math87::x87_to_int_trunc(F87(s.emit_rate));
        s.flags &= ~PS_BURST_PENDING;
      }
    } else {
      n = continuous_count(s, now_ms);
    }
  }
  // A system whose pool was never made emits and moves nothing.
  if (s.particles != 0) {
    if (n > 0)
      emit_points<ParticleSystem>(record, n, step.inherited, [record](const Vec3& at, const Vec3& v, float size) {
        return bps_emit_particle(record, at, 0, v, size);
      });
    GuestStackFrame frame;
    const BpsScratch scratch{frame.alloc<RayQuery>(), frame.alloc<RayHit>(), frame.alloc<Vec3>()};
    Box bounds = empty_box();
    // The pool's first block serves as list head: it is never stepped, and its next field leads to
    // the first live particle.
    uint32_t prev = s.particles;
    uint32_t at = guest_ref<Particle>(prev).next;
    while (at != 0) {
      if (bps_particle_step(handle, record, at, step.acceleration_step, bounds, scratch)) {
        // After a release prev stays where it is, because it now precedes the particle that
        // followed the freed one.
        at = pool_release_after<Particle>(prev, at, s.free_list, s.live_count);
        continue;
      }
      prev = at;
      at = guest_ref<Particle>(at).next;
    }
    if (s.flags & PS_TRACK_BOUNDS) refit_bounds(record, bounds, (F87(s.size_base) + F87(s.size_range)).to_float());
  }
  return finish_step<ParticleSystem>(record, now_ms, PS_EXTERNAL);
}
