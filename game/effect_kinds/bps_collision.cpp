// bps particle collision
#include "game/effect_kinds/bps_step.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/scene_objects/scene_queries.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

void bps_particle_collide(uint32_t handle, uint32_t record, uint32_t at, const Vec3& old, const Vec3& direction,
                          const BpsScratch& scratch) {
  using namespace emitter;
  const ParticleSystem& s = guest_ref<ParticleSystem>(record);
  Particle& p = guest_ref<Particle>(at);
  // The ray ends at the front end and covers the streak and the way it came this step.
  RayQuery& q = guest_ref<RayQuery>(scratch.query);
  const Vec3 moved_by = vec(F87(p.position.x) - F87(old.x), F87(p.position.y) - F87(old.y),
                            F87(p.position.z) - F87(old.z));
  const F87 moved = F87(sqrt87(dot(moved_by, moved_by)).to_float());
  F87 length(p.length);
  q.origin = p.position;
  if (moved > length) {
    const F87 back = length - moved;
    q.origin = vec(F87(p.position.x) + F87(direction.x) * back, F87(p.position.y) + F87(direction.y) * back,
                   F87(p.position.z) + F87(direction.z) * back);
    length = moved;
  }
  q.direction = direction;
  q.length = length.to_float();
  const float ray_length = q.length;
  if (!cast(scratch.query, scratch.hit, s.collide_ignore_handle, s.collide_ignore_mask)) return;
  const RayHit h = guest_read<RayHit>(scratch.hit);
  Vec3 copy = p.velocity;
  const F87 speed = F87(vec3_normalize_host(&copy.x));
  const Vec3 negated{(F87(copy.x) * F87(-1.0f)).to_float(), (F87(copy.y) * F87(-1.0f)).to_float(),
                     (F87(copy.z) * F87(-1.0f)).to_float()};
  const float cosine = dot(h.normal, negated).to_float();
  if (s.flags & PS_STREAKS) {
    // The one-step distance of the streak: the rest test compares the hit with it, and a split
    // re-emits no less than a share of it.
    const F87 one_step = speed > F87(K_ZERO()) ? F87((F87(K_GROW_RATE()) * speed).to_float())
                                               : F87(effect_k::STEP_SECONDS);
    if (s.flags & PS_SPLIT_ON_HIT) {
      const Vec3 backwards{-direction.x, -direction.y, -direction.z};
      q.origin = p.head;
      q.direction = backwards;
      q.length = (F87(ray_length) - F87(h.distance) - one_step).to_float();
      const uint32_t second_hit = scratch.hit;  // the first hit is kept in `h`
      guest_write<RayHit>(second_hit, RayHit{});
      guest_ref<RayHit>(second_hit).ignore_handle_a = s.collide_ignore_handle;
      guest_ref<RayHit>(second_hit).ignore_categories = s.collide_ignore_mask;
      const bool again = scene_raycast(scratch.query, 0, second_hit) != 0;
      const F87 back = (again ? F87(guest_ref<RayHit>(second_hit).distance) : F87(ray_length) - F87(h.distance)) -
                       one_step;
      if (one_step * F87(K_SPLIT_MIN()) <= back) {
        const Vec3 from = vec(F87(p.head.x) - F87(direction.x) * back, F87(p.head.y) - F87(direction.y) * back,
                              F87(p.head.z) - F87(direction.z) * back);
        const uint32_t rest = bps_emit_particle(record, from, 0, p.velocity, p.size);
        if (rest != 0) {
          Particle& r = guest_ref<Particle>(rest);
          r.flags &= ~PT_GROWING;
          r.remaining_ms = p.remaining_ms;
          r.length = back.to_float();
        }
      }
      guest_write<RayHit>(scratch.hit, h);  // the callback is told of the first hit
    }
    p.length = h.distance;
    p.head = h.point;
    // Only a splitting streak is ended by a hit closer than its one-step distance; a streak that
    // does not split is only cut.
    if ((s.flags & PS_SPLIT_ON_HIT) && !(p.flags & PT_GROWING) && F87(h.distance) < one_step) p.remaining_ms = 0;
  }
  if (s.collision_callback != 0) {
    guest_write<Vec3>(scratch.normal_copy, h.normal);
    if (report_hit(s.collision_callback, handle, scratch.hit, scratch.hit + offsetof(RayHit, point), scratch.normal_copy,
                   cosine, s.callback_data) == 0)
      guest_ref<Particle>(at).remaining_ms = 0;
  }
}
