// Behaviour 16: arrive at a point. The owner's velocity is eased towards a desired velocity that
// points at the target and shrinks with the distance; inside the arrival radius and nearly
// still, the owner is stopped and the arrival reported.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/float_pool.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"

using namespace steer;

uint32_t respawn_system_object16(uint32_t held, uint32_t record) {
  return behaviour_attach_replace(B16_CLASS, held, record, sizeof(Behaviour16InitRecord));
}

uint32_t behaviour16_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      // The owner is not tested here: its creator has just done so.
      Behaviour16Body& b = guest_ref<Behaviour16Body>(body);
      b.record = guest_read<Behaviour16InitRecord>(data);
      b.hold = 0;
      b.arrived = 0;
      guest_ref<InstanceHeader>(header).tick = behaviour16_update_routine_word();
      return 1;
    }
    case MSG_DESTROY:
      guest_ref<InstanceHeader>(header).tick = 0;
      clssys_clear_ref(guest_ref<InstanceHeader>(header).handle, body, 0);
      return 1;
    default: return 0;
  }
}

uint32_t behaviour16_arrival_test(uint32_t handle, uint32_t owner, uint32_t body) {
  Behaviour16Body& b = guest_ref<Behaviour16Body>(body);
  EntityBase& e = guest_ref<EntityBase>(owner);
  Vec3 d = sub(b.record.target, e.position);
  if (planar(e)) d.y = 0;
  const F87 dist = length(d);
  if (dist >= F87(K_ARRIVE_RADIUS()) && !b.hold) {
    b.arrived = 0;
    return 0;
  }
  if (dot(e.velocity, e.velocity) >= F87(K_FLOAT_FOUR())) {
    b.arrived = 0;
    return 0;
  }
  e.velocity = {};
  e.drive_forward = e.drive_lateral = e.drive_vertical = 0.0f;
  const uint32_t first = !b.arrived;
  // Set before the report, which may destroy the object.
  b.hold = 0;
  b.arrived = 1;
  if (first) clssys_update_link(handle, body, 0, 1, (b.record.flags & B16_KEEP_ALIVE) ? 0 : 1);
  return 1;
}

void behaviour16_update(uint32_t header, uint32_t body) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const uint32_t owner = resolve_handle(guest_ref<Behaviour16Body>(body).record.head.owner);
  if (!owner) return;
  if (behaviour16_arrival_test(self, owner, body)) return;
  const Behaviour16Body& b = guest_ref<Behaviour16Body>(body);
  EntityBase& e = guest_ref<EntityBase>(owner);
  Vec3 d = sub(b.record.target, e.position);
  const F87 dist = normalize(d);
  F87 speed = F87(K_ARRIVE_SPEED_GAIN()) * dist;
  if (speed > F87(b.record.max_speed_factor)) speed = F87(b.record.max_speed_factor);
  const F87 up_limit = class_f32(e, &EntityClassBlock::vertical_speed_max);
  const Vec3 desired = scale(d, F87((speed * up_limit).to_float()));
  const F87 gap = length(e.velocity) - F87(b.record.max_speed_factor) * up_limit;
  const F87 tolerance = F87(K_ARRIVE_SPEED_TOLERANCE());
  // Near the target, or already at cruise speed, the velocity is set; otherwise eased.
  if (dist < F87(K_ARRIVE_NEAR_DISTANCE()) || (gap < tolerance && -gap < tolerance)) e.velocity = desired;
  else e.velocity = lerp(e.velocity, desired, F87(B16_EASE));
  const Vec3 v = e.velocity;
  const F87 zero = F87(K_FLOAT_ZERO());
  const F87 f = dot(v, column(e.orientation, 2));
  // A class limit at or below zero never divides (the control value is then 0): a division by a
  // zero limit would hand the motion stages a non-finite control value.
  auto fraction = [&](F87 value, F87 limit) { return (limit > zero ? value / limit : F87(0.0f)).to_float(); };
  if (f > zero) e.drive_forward = fraction(f, class_f32(e, &EntityClassBlock::forward_speed_max));
  else if (f < zero) e.drive_forward = fraction(f, class_f32(e, &EntityClassBlock::reverse_speed_max));
  else e.drive_forward = 0.0f;
  e.drive_lateral = fraction(dot(v, column(e.orientation, 0)), class_f32(e, &EntityClassBlock::lateral_speed_max));
  e.drive_vertical = fraction(dot(v, column(e.orientation, 1)), up_limit);
}
