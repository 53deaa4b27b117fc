// Behaviour 10 arrival test: whether the owner has reached the target (or, fleeing, got far
// enough from it); one report per arrival, and with `arrive` the owner is held still.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"

using namespace steer;

uint32_t behaviour10_check_arrival(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  const uint32_t owner = body ? resolve_handle(guest_ref<Behaviour10Body>(body).head.owner) : 0;
  if (!owner) return 0;
  Behaviour10Body& b = guest_ref<Behaviour10Body>(body);
  EntityBase& e = guest_ref<EntityBase>(owner);
  Vec3 d = sub(b.target, e.position);
  if (planar(e)) d.y = 0;
  const F87 dist = normalize(d);
  const uint32_t destroy = (b.flags & B10_KEEP_ALIVE) ? 0 : 1;
  // Every field change is made before the report, which may destroy the object.
  auto report_once = [&] {
    if (b.arrived) return;
    b.arrived = 1;
    clssys_update_link(handle, body, 0, 1, destroy);
  };
  if (b.flags & B10_FLEE) {
    if (dist > F87(b.arrival_radius)) {
      report_once();
      return 1;
    }
    b.arrived = 0;
    return 0;
  }
  uint32_t passed = 0;
  if (b.flags & B10_PASS_CHECK) {
    const Vec3 beyond = sub(e.position, b.target);
    if (dot(beyond, b.pass_vector) > F87(K_FLOAT_ZERO()) && dist <= length(b.pass_vector)) passed = 1;
  }
  if (!(dist < F87(b.arrival_radius) || b.braking || passed)) {
    b.arrived = 0;
    return 0;
  }
  if (b.flags & B10_ARRIVE) {
    if (dot(e.velocity, e.velocity) >= F87(K_FLOAT_FOUR())) {
      b.arrived = 0;
      return 0;
    }
    e.drive_forward = e.drive_lateral = e.drive_vertical = 0.0f;
    b.braking = 0;
    report_once();
    return 1;
  }
  report_once();
  return 1;
}
