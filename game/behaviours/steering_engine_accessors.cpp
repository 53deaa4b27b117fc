// Behaviour 10 accessors: how a behaviour that runs a steering engine as its child gives it a
// new target, pass vector and flag word, and reads its arrival radius.
#include "game/behaviours/behaviours.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"

void behaviour10_set_target(uint32_t handle, uint32_t point) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  Behaviour10Body& b = guest_ref<Behaviour10Body>(body);
  const Vec3 p = guest_read<Vec3>(point);
  // A coordinate that is not equal (a NaN never is) clears the arrival: the same target again
  // keeps an arrival already reported.
  if (!(p.x == b.target.x) || !(p.y == b.target.y) || !(p.z == b.target.z)) b.arrived = 0;
  b.target = p;
}

void behaviour10_set_pass_vector(uint32_t handle, uint32_t vector) {
  if (const uint32_t body = resolve_handle(handle)) guest_ref<Behaviour10Body>(body).pass_vector = guest_read<Vec3>(vector);
}

void behaviour10_set_flags(uint32_t handle, uint32_t flags) {
  if (const uint32_t body = resolve_handle(handle)) guest_ref<Behaviour10Body>(body).flags = flags;
}

float behaviour10_get_arrival_radius(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  return body ? guest_ref<Behaviour10Body>(body).arrival_radius : K_FLOAT_ZERO();
}
