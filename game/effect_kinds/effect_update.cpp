// Effect update
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/effect_kinds/point_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace emitter {

// Works per component, not on the length: limit 5 turns (7, -9, 2) into (5, -5, 2), so the
// direction can change and the length can still exceed the limit.
void clamp_speed(Vec3& v, float limit) {
  // Zero or a negative limit means no limit. The negated comparison also makes a NaN limit return
  // here.
  if (!(F87(limit) > F87(K_ZERO()))) return;
  for (float* c : {&v.x, &v.y, &v.z}) {
    if (*c < -limit)
      *c = -limit;
    else if (*c > limit)
      *c = limit;
  }
}

Vec3 moved(const Vec3& p, const Vec3& v) {
  const F87 dt(effect_k::STEP_SECONDS);
  return vec(F87(p.x) + F87(v.x) * dt, F87(p.y) + F87(v.y) * dt, F87(p.z) + F87(v.z) * dt);
}

Vec3 added(const Vec3& a, const Vec3& b) { return vec(F87(a.x) + F87(b.x), F87(a.y) + F87(b.y), F87(a.z) + F87(b.z)); }

// The ray of a segment: unit direction and length, or a zero direction and length for no motion.
void segment_ray(RayQuery& q, const Vec3& from, const Vec3& to) {
  Vec3 d = vec(F87(to.x) - F87(from.x), F87(to.y) - F87(from.y), F87(to.z) - F87(from.z));
  q.origin = from;
  const F87 sq = dot(d, d);
  // Guards the divisions below. From (0, 0, 0) to (3, 0, 4) the square is 25, the length 5 and the
  // direction (0.6, 0, 0.8).
  if (sq > F87(0.0f)) {
    const F87 len = sqrt87(sq);
    q.length = len.to_float();
    q.direction = vec(F87(d.x) / len, F87(d.y) / len, F87(d.z) / len);
  } else {
    q.length = 0.0f;
    q.direction = {0, 0, 0};
  }
}

// Casts the query against the scene with the effect's ignored handle and categories; true when
// something was hit farther than K_STREAK_MIN along the ray.
bool cast(uint32_t query, uint32_t hit, uint32_t ignore_handle, uint32_t ignore_mask) {
  // The block is cleared first because clearing it later would wipe the two ignore fields.
  guest_write<RayHit>(hit, RayHit{});
  guest_ref<RayHit>(hit).ignore_handle_a = ignore_handle;
  guest_ref<RayHit>(hit).ignore_categories = ignore_mask;
  if (scene_raycast(query, 0, hit) == 0) return false;
  // A point that bounced starts its next ray on the surface it hit, so hits this close to the
  // origin are discarded.
  return F87(guest_ref<RayHit>(hit).distance) > F87(K_STREAK_MIN());
}

// The hit callback of a colliding point: (handle, hit, point, normal copy, cosine, data); 0 ends
// the point.
uint32_t report_hit(uint32_t callback, uint32_t handle, uint32_t hit, uint32_t point, uint32_t normal_copy, float cosine,
                    uint32_t data) {
  return guest_call<uint32_t>(callback, guest_conv_cdecl, handle, hit, point, normal_copy, cosine, data);
}

}  // namespace emitter

// Runs one fixed step: decide how many points are due, emit them, then walk the live list to age,
// move, collide and measure each point, and let finish_step decide the return value.
uint32_t effect_update(uint32_t handle, uint32_t record, uint32_t now_ms) {
  using namespace emitter;
  EffectInstance& e = guest_ref<EffectInstance>(record);
  // Returning before the age advances freezes both the effect's clock and its points.
  if (e.flags & EFFECT_PAUSED) return 0;
  e.age_ms += effect_k::STEP_MS;
  const StepValues step = step_values(e);
  int32_t n = 0;
  const uint32_t flags = e.flags;
  // This test comes first, so a stopped or externally fed effect emits nothing here even when it
  // is also a burst, and its pending bit stays set.
  if (flags & (EFFECT_EXTERNAL | EFFECT_STOPPED)) {
    n = 0;
  } else if (flags & EFFECT_BURST) {
    // For a burst, emit_rate is a number of points rather than a rate: 12.7 emits 12.
    n = math87::x87_to_int_trunc(F87(e.emit_rate));
    e.flags = flags & ~EFFECT_BURST_PENDING;
  } else {
    n = continuous_count(e, now_ms);
  }
  // An instance whose point count was never set has no pool: it emits and moves nothing.
  if (e.points != 0) {
    // Emission precedes the walk, so new points are already aged and moved in this step.
    emit_points<EffectInstance>(record, n, step.inherited, [record](const Vec3& at, const Vec3& v, float size) {
      return effect_emit_point(record, at, 0, v, size);
    });
    // One pair of ray blocks serves all points of the step; cast resets the hit block for each
    // use.
    GuestStackFrame frame;
    const uint32_t query = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>(), normal_copy = frame.alloc<Vec3>();
    // The box starts inverted, so the first point measured sets both its minimum and its maximum.
    Box bounds = empty_box();
    // The first pool entry is the list head and not a live point. It gives the walk a predecessor
    // even when the first live point has to be unlinked.
    uint32_t prev = e.points;
    uint32_t at = guest_ref<EffectPoint>(prev).next;
    while (at != 0) {
      EffectPoint& p = guest_ref<EffectPoint>(at);
      p.remaining_ms -= effect_k::STEP_MS;
      if (p.remaining_ms <= 0) {
        // The release returns the following point, and prev stays put because it is still the
        // predecessor of that one.
        at = pool_release_after<EffectPoint>(prev, at, e.free_list, e.live_count);
        continue;
      }
      const Vec3 old = p.position;
      // Velocity changes before position, so acceleration acts within the same step: -9.8 over
      // 0.033 s adds -0.3234 to the speed and about -0.0107 to the position.
      p.velocity = added(p.velocity, step.acceleration_step);
      clamp_speed(p.velocity, e.speed_limit);
      p.position = moved(p.position, p.velocity);
      if (e.flags & EFFECT_TRAILS) {
        Vec3 d = vec(F87(p.position.x) - F87(p.tail.x), F87(p.position.y) - F87(p.tail.y),
                     F87(p.position.z) - F87(p.tail.z));
        F87 length = F87(0.0f);
        const F87 sq = dot(d, d);
        if (sq > F87(0.0f)) {
          length = F87(sqrt87(sq).to_float());
          d = vec(F87(d.x) / length, F87(d.y) / length, F87(d.z) / length);
        } else {
          d = {0, 0, 0};
        }
        // The tail trails by at most trail_length. With 0.05, a head 0.2 away pulls the tail up to
        // 0.05 behind it, while a head 0.03 away leaves the tail where it was.
        const F87 m = length <= F87(e.trail_length) ? length : F87(e.trail_length);
        if (m > F87(K_STREAK_MIN()))
          p.tail = vec(F87(p.position.x) - F87(d.x) * m, F87(p.position.y) - F87(d.y) * m,
                       F87(p.position.z) - F87(d.z) * m);
      }
      // Without room for the ray blocks (logged) the points move on unchecked for this step.
      if ((p.flags & POINT_COLLIDES) && !frame.refused()) {
        // The ray covers the whole movement of this step, so a fast point is tested against
        // surfaces it would otherwise jump over.
        segment_ray(guest_ref<RayQuery>(query), old, p.position);
        if (cast(query, hit, e.collide_ignore_handle, e.collide_ignore_mask)) {
          Vec3 incoming = p.velocity;
          const F87 speed = F87(vec3_normalize_host(&incoming.x));
          // Reflects with 2(n·r)n - r, where r points back along the path. Velocity (3, -4, 0) on
          // normal (0, 1, 0) has speed 5 and cosine 0.8 and leaves as (3, 4, 0), with no speed
          // lost.
          const Vec3 r{-incoming.x, -incoming.y, -incoming.z};
          const RayHit h = guest_read<RayHit>(hit);
          const F87 cosine = F87(dot(h.normal, r).to_float());
          const F87 twice = F87(2.0f) * cosine;
          p.velocity = vec((F87(h.normal.x) * twice - F87(r.x)) * speed, (F87(h.normal.y) * twice - F87(r.y)) * speed,
                           (F87(h.normal.z) * twice - F87(r.z)) * speed);
          // The rest of the step's movement is dropped, and the tail joins the head so the streak
          // does not cross the surface.
          p.position = p.tail = h.point;
          if (e.collision_callback != 0) {
            guest_write<Vec3>(normal_copy, h.normal);
            // A 0 answer just expires the point. It stays linked, and is still measured below,
            // until the next step's walk releases it.
            if (report_hit(e.collision_callback, handle, hit, at + offsetof(EffectPoint, position), normal_copy,
                           cosine.to_float(), e.callback_data) == 0)
              guest_ref<EffectPoint>(at).remaining_ms = 0;
          }
        }
      }
      if (e.flags & EFFECT_TRACK_BOUNDS) {
        particle_min_max(p.position, bounds);
        if (e.flags & EFFECT_TRAILS) particle_min_max(p.tail, bounds);
      }
      prev = at;
      at = p.next;
    }
    // The box was built from point centres, so the base size plus its range is added as padding.
    if (e.flags & EFFECT_TRACK_BOUNDS) refit_bounds(record, bounds, (F87(e.size_base) + F87(e.size_range)).to_float());
  }
  // Reached without a pool too, so the end tests still run for such an effect.
  return finish_step<EffectInstance>(record, now_ms, EFFECT_EXTERNAL);
}
