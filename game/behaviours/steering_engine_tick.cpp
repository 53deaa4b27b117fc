// Behaviour 10 per-tick update: the arrival test, the steering into the owner's control values
// with the forward bound, the smoothed target, the world-box and blocked-path reports, the boost
// test, and the target remembered for the next tick.
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_cpu.h"

using namespace steer;

namespace {

uint32_t owner_of(uint32_t body) { return resolve_handle(guest_ref<Behaviour10Body>(body).head.owner); }

// The probe on the body at `body` (the object's own, or the tick's copy of it).
uint32_t probe_blocked(uint32_t body, uint32_t now_ms) {
  Behaviour10Body& b = guest_ref<Behaviour10Body>(body);
  if (now_ms < b.next_probe_ms) return b.blocked;
  const uint32_t owner = owner_of(body);
  if (!owner) return b.blocked;
  const EntityBase& e = guest_ref<EntityBase>(owner);
  GuestStackFrame frame;
  const uint32_t ray = frame.alloc(sizeof(RayQuery));
  const uint32_t hit = frame.alloc(sizeof(RayHit));
  if (!hit) return b.blocked;
  RayQuery r{};
  r.origin = e.position;
  r.direction = sub(b.target, e.position);
  r.length = normalize(r.direction).to_float();
  RayHit h{};
  h.ignore_handle_a = e.model;
  h.ignore_categories = B10_PROBE_IGNORE_MASK;
  guest_write(ray, r);
  guest_write(hit, h);
  const int32_t blocked_now = scene_raycast(ray, 0, hit);
  Behaviour10Body& after = guest_ref<Behaviour10Body>(body);
  if (!blocked_now) {
    after.last_clear_ms = now_ms;
    after.blocked = 0;
  } else if (now_ms >= after.last_clear_ms + after.blocked_after_ms) {
    after.blocked = 1;
  }
  after.next_probe_ms = now_ms + after.probe_interval_ms;
  return after.blocked;
}

// Sends a failure report {0, 0} for the object; 1 when it destroyed the object.
uint32_t report_failure(uint32_t self, uint32_t body) {
  const uint32_t destroy = (guest_ref<Behaviour10Body>(body).flags & B10_KEEP_ALIVE) ? 0 : 1;
  clssys_update_link(self, body, 0, 0, destroy);
  return destroy;
}

}  // namespace

uint32_t point_outside_world_bounds(uint32_t point, float margin) {
  const Vec3 p = guest_read<Vec3>(point);
  const Vec3 lo = guest_read<Vec3>(WORLD_BOUNDS_ADDR), hi = guest_read<Vec3>(WORLD_BOUNDS_ADDR + sizeof(Vec3));
  const F87 m = F87(margin);
  const float pc[3] = {p.x, p.y, p.z}, lc[3] = {lo.x, lo.y, lo.z}, hc[3] = {hi.x, hi.y, hi.z};
  // A coordinate that is not a number passes its tests.
  for (int i = 0; i < 3; ++i) {
    if (F87(lc[i]) + m > F87(pc[i])) return 1;
    if (F87(hc[i]) - m < F87(pc[i])) return 1;
  }
  return 0;
}

uint32_t behaviour10_probe_blocked(uint32_t handle, uint32_t now_ms) {
  const uint32_t body = resolve_handle(handle);
  return body ? probe_blocked(body, now_ms) : 0;
}

void behaviour10_motion_c(uint32_t header, uint32_t body, uint32_t now_ms) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  if (!owner_of(body)) return;
  // The arrival report can destroy the object and its receiver can give the slot to a new object
  // at once: the rest of such a tick works on a copy of the fields taken before the test, and
  // never touches the slot again.
  GuestStackFrame frame;
  const uint32_t copy = frame.alloc(sizeof(Behaviour10Body));
  if (!copy) return;
  std::memcpy(g2h(copy), g2h(body), sizeof(Behaviour10Body));
  // Gone: destroyed by a report whose receiver (or a term's sweep) removed it.
  auto gone = [&] { return body != copy && resolve_handle(self) != body; };
  if (!(guest_ref<Behaviour10Body>(body).flags & B10_NO_ARRIVAL_CHECK) && behaviour10_check_arrival(self)) {
    if (gone()) {
      // Destroyed by the arrival report: carry on with the copy as the test left it.
      guest_ref<Behaviour10Body>(copy).arrived = 1;
      body = copy;
    }
  } else {
    const uint32_t steer_out = frame.alloc(sizeof(Vec3));
    const uint32_t orientation = frame.alloc(sizeof(Mat3));
    if (!orientation) return;
    guest_write(steer_out, Vec3{});
    behaviour10_sum_terms(self, steer_out);
    if (gone()) return;
    if (const uint32_t o = owner_of(body)) {
      guest_write(orientation, guest_ref<EntityBase>(o).orientation);
      behaviour10_apply_controls(self, orientation, steer_out);
      EntityBase& e = guest_ref<EntityBase>(o);
      const F87 limit = F87(guest_ref<Behaviour10Body>(body).max_speed);
      if (F87(e.drive_forward) < -limit) e.drive_forward = (-limit).to_float();
      else if (F87(e.drive_forward) > limit) e.drive_forward = limit.to_float();
    }
  }

  // The slot's history buffer belongs to the slot: a copy's tick leaves it (and the target) alone.
  if ((guest_ref<Behaviour10Body>(body).flags & B10_SMOOTH_TARGET) && body != copy) {
    const uint32_t history = body + offsetof(Behaviour10Body, history);
    const uint32_t target = body + offsetof(Behaviour10Body, target);
    sample_history_push(history, target);
    sample_history_average(history, target);
  }
  const float margin = (guest_ref<Behaviour10Body>(body).flags & B10_WORLD_MARGIN) ? B10_WORLD_MARGIN_DISTANCE : 0.0f;
  if (point_outside_world_bounds(body + offsetof(Behaviour10Body, target), margin)) {
    if (report_failure(self, body) || gone()) return;
  }
  if ((guest_ref<Behaviour10Body>(body).flags & B10_PROBE_BLOCKED) && probe_blocked(body, now_ms)) {
    Behaviour10Body& b = guest_ref<Behaviour10Body>(body);
    if (b.flags & B10_KEEP_ALIVE) b.next_probe_ms = now_ms + b.probe_interval_ms;
    if (report_failure(self, body) || gone()) return;
  }
  const uint32_t owner = owner_of(body);
  if (!owner) return;
  EntityBase& e = guest_ref<EntityBase>(owner);
  Behaviour10Body& c = guest_ref<Behaviour10Body>(body);
  e.full_drive = 0.0f;
  if ((c.flags & B10_BOOST) && F87(e.drive_forward) > F87(K_FLOAT_ZERO())) {
    Vec3 dir = sub(c.target, e.position);
    const F87 dist = normalize(dir);
    const Vec3 fwd = column(e.orientation, 2);
    if (dot(fwd, dir) > F87(K_FLOAT_HALF())) {
      Vec3 move = sub(c.target, c.previous_target);
      const F87 speed = F87((normalize(move) * F87(K_HISTORY_SAMPLES_PER_SECOND())).to_float());
      if (dot(fwd, move) > F87(K_BOOST_PURSUIT_COS()) &&
          F87(K_SPEED_RATIO()) * class_f32(e, &EntityClassBlock::forward_speed_max) < speed &&
          dist > F87(c.arrival_radius))
        e.full_drive = 1.0f;
    }
  }
  c.previous_target = c.target;
}
