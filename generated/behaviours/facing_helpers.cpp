// Behaviour facing and goal helpers: turning an entity's heading towards another object, and the
// tolerant comparison of two directions.
#include "generated/behaviours/behaviours.h"
#include "generated/behaviours/steer_math.h"
#include "generated/entity_base/entity_services.h"
#include "generated/math/mat3.h"
#include "generated/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

using namespace steer;

uint32_t vec3_differs(uint32_t a, uint32_t b) {
  const Vec3 u = guest_read<Vec3>(a), v = guest_read<Vec3>(b);
  const F87 tolerance = F87(K_VEC3_MATCH_TOLERANCE());
  const float du[3] = {u.x, u.y, u.z}, dv[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i)
    if (abs87(F87(du[i]) - F87(dv[i])) > tolerance) return 1;
  return 0;
}

void behaviour_turn_to_face(uint32_t owner, uint32_t target) {
  const uint32_t ob = resolve_handle(owner);
  const uint32_t tb = ob ? resolve_handle(target) : 0;
  if (!tb) return;
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(sizeof(Vec3));
  const uint32_t f = frame.alloc(sizeof(Vec3));
  if (!f) return;
  Vec3 to = sub(guest_ref<EntityBase>(tb).position, guest_ref<EntityBase>(ob).position);
  to.y = 0;
  normalize(to);
  guest_write(d, to);
  const float current = mat3_heading(ob + offsetof(EntityBase, orientation)).to_float();
  const float desired = dir_to_heading(d).to_float();
  // An owner that no longer counts as alive leaves the forward vector unwritten: zero then.
  guest_write(f, Vec3{});
  object_forward_vector(owner, f);
  if (vec3_differs(f, d)) steer_heading(resolve_handle(owner), current, desired);
}
