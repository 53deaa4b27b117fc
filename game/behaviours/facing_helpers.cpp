// Behaviour facing and goal helpers: turning an entity's heading towards another object, the
// tolerant comparison of two directions, and the assignment of a driver (class 0) to a point.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/entity_base/entity_services.h"
#include "game/math/mat3.h"
#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_objects.h"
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

uint32_t behaviour0_assign(uint32_t held, uint32_t owner, uint32_t report_to, uint32_t point, float speed_fraction,
                           float arrive_factor) {
  const uint32_t ob = resolve_handle(owner);
  if (!ob) return 0;
  Behaviour0InitRecord r{};
  r.head = {owner, report_to};
  r.speed_fraction = speed_fraction;
  // A factor equal to the least one, or one that is not a number, is kept.
  r.arrive_factor = F87(arrive_factor) < F87(K_ARRIVE_FACTOR_MIN()) ? B0_ARRIVE_FACTOR_DEFAULT : arrive_factor;
  r.weave_mode = WEAVE_NOT_DRAWN;
  const F87 size = class_f32(guest_ref<EntityBase>(ob), &EntityClassBlock::collision_radius);
  const Vec3 wanted = guest_read<Vec3>(point);
  box_clamp_point(guest_read<Box>(WORLD_BOUNDS_ADDR), wanted, (F87(2.0f) * size).to_float(), r.destination);
  // Only the class field of the held handle is compared, not its group.
  const uint32_t running = handle_class(held) == B0_CLASS ? resolve_handle(held) : 0;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof r);
  if (!record) return held;
  if (!running) {
    destroy_object(held);
    guest_write(record, r);
    return create_object(BEHAVIOUR_GROUP, B0_CLASS, record, sizeof r);
  }
  const Behaviour0Body& b = guest_ref<Behaviour0Body>(running);
  r.engaged = b.engaged;
  r.weave_mode = b.weave_mode;
  r.next_weave_ms = b.next_weave_ms;
  // The requested point, not the clamped one, is measured against the current destination.
  if (size * size < dot(sub(b.destination, wanted), sub(b.destination, wanted))) {
    guest_write(record, r);
    send_message(MSG_INIT, 0, held, record, sizeof r);
  }
  return held;
}
