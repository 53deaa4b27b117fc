// Behaviour 9: stepping aside from a close unit while facing it. While the threat stands within
// the reaction distance (the owner's class size times a game factor, measured in the horizontal
// plane), every update step chooses a goal point from which the way back to the owner and the
// line to the threat are clear: ahead of the facing axis (at the second distance, behind the
// owner with the game's factor), then across it at the reaction distance, then across it at the
// second distance. The owner drives to the first kind of goal along its forward axis and strafes
// to the other two, turning to face the threat. It ends with {0, 1} once the threat is no longer
// that close or the owner has stopped at its goal, with {0, 0} when no goal is clear.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"

using namespace steer;

namespace {

// The threat's position at the owner's height.
Vec3 threat_level_point(const EntityBase& owner, const EntityBase& threat) {
  return {threat.position.x, owner.position.y, threat.position.z};
}

}  // namespace

uint32_t behaviour9_attach(uint32_t held, uint32_t owner, uint32_t report_to, uint32_t threat, float side_speed) {
  return behaviour_attach_reinit_from(B9_CLASS, held, Behaviour9InitRecord{{owner, report_to}, side_speed, threat});
}

void behaviour9_setup(uint32_t header, uint32_t body, uint32_t record) {
  const Behaviour9InitRecord r = guest_read<Behaviour9InitRecord>(record);
  Behaviour9Body& b = guest_ref<Behaviour9Body>(body);
  b.head = r.head;
  b.threat = r.threat;
  b.side_speed = r.side_speed;
  b.goal = {0, 0, 0};
  b.side = B9_SIDE_AHEAD;
  if (const uint32_t owner = resolve_handle(r.head.owner)) {
    EntityBase& e = guest_ref<EntityBase>(owner);
    e.drive_lateral = e.drive_vertical = e.full_drive = 0.0f;
  }
  behaviour_request_state(header, 0);
}

uint32_t behaviour9_point_clear(uint32_t candidate, uint32_t owner_position, uint32_t body) {
  const Behaviour9Body b = guest_read<Behaviour9Body>(body);
  const uint32_t owner = resolve_handle(b.head.owner), threat = resolve_handle(b.threat);
  if (!owner || !threat) return 0;
  if (!object_sight_test(candidate, owner_position, b.head.owner, b.head.owner, 0.0f, 0)) return 0;
  GuestStackFrame frame;
  const uint32_t q = frame.alloc(sizeof(Vec3));
  if (!q) return 0;
  guest_write(q, threat_level_point(guest_ref<EntityBase>(owner), guest_ref<EntityBase>(threat)));
  if (!object_sight_test(candidate, q, b.head.owner, b.threat, 0.0f, 0)) return 0;
  guest_ref<Behaviour9Body>(body).goal = guest_read<Vec3>(candidate);
  return 1;
}

void behaviour9_pick_goal(uint32_t self, uint32_t body) {
  const Behaviour9Body b = guest_read<Behaviour9Body>(body);
  const uint32_t owner = resolve_handle(b.head.owner);
  const uint32_t threat = owner ? resolve_handle(b.threat) : 0;
  if (!threat) return;
  guest_ref<Behaviour9Body>(body).side = B9_SIDE_AHEAD;
  const EntityBase& e = guest_ref<EntityBase>(owner);
  const F87 r = class_f32(e, &EntityClassBlock::collision_radius) * F87(K_FLANK_SIZE_FACTOR());
  const Vec3 position = e.position;
  // "Not below": a threat at exactly the reaction distance (or a distance that is no number) ends it.
  if (!(length(sub(position, threat_level_point(e, guest_ref<EntityBase>(threat)))) < r)) {
    clssys_update_link(self, body, 0, 1, 1);
    return;
  }
  GuestStackFrame frame;
  const uint32_t facing = frame.alloc(sizeof(Vec3));
  const uint32_t up = frame.alloc(sizeof(Vec3));
  const uint32_t across = frame.alloc(sizeof(Vec3));
  const uint32_t candidate = frame.alloc(sizeof(Vec3));
  const uint32_t from = frame.alloc(sizeof(Vec3));
  if (!from) return;
  entity_facing_direction(facing, b.threat, threat);  // refreshes the threat's facing vector only
  entity_facing_direction(facing, b.head.owner, owner);
  guest_write(from, position);
  const F87 r2 = r * F87(K_FLANK_SECOND_FACTOR());
  auto clear = [&](const Vec3& direction, F87 distance) {
    guest_write(candidate, add(position, scale(direction, distance)));
    return behaviour9_point_clear(candidate, from, body) != 0;
  };
  if (clear(guest_read<Vec3>(facing), r2)) return;
  dir_basis_vectors(facing, up, across);
  const Vec3 side = guest_read<Vec3>(across);
  if (clear(side, r)) {
    guest_ref<Behaviour9Body>(body).side = B9_SIDE_ACROSS;
    return;
  }
  if (clear(side, r2)) {
    guest_ref<Behaviour9Body>(body).side = B9_SIDE_OTHER;
    return;
  }
  clssys_update_link(self, body, 0, 0, 1);
}

uint32_t behaviour9_check_arrived(uint32_t self, uint32_t body, float distance, uint32_t owner) {
  EntityBase& e = guest_ref<EntityBase>(owner);
  if (!(F87(distance) < class_f32(e, &EntityClassBlock::collision_radius))) return 0;
  if (!(dot(e.velocity, e.velocity) <= F87(K_STOPPED_SPEED_SQ()))) return 0;
  e.angular_demand.x = 0.0f;
  e.drive_forward = e.drive_lateral = e.drive_vertical = 0.0f;
  clssys_update_link(self, body, 0, 1, 1);
  return 1;
}

void behaviour9_tick(uint32_t header, uint32_t body) {
  const Behaviour9Body b = guest_read<Behaviour9Body>(body);
  const uint32_t owner = resolve_handle(b.head.owner);
  if (!owner) return;
  EntityBase& e = guest_ref<EntityBase>(owner);
  Vec3 to = sub(b.goal, e.position);
  to.y = 0;
  const F87 distance = normalize(to);
  if (behaviour9_check_arrived(guest_ref<InstanceHeader>(header).handle, body, distance.to_float(), owner)) return;
  if (b.side == B9_SIDE_OTHER) {
    e.drive_lateral = (F87(b.side_speed) * F87(K_FLANK_SECOND_FACTOR())).to_float();
    e.drive_forward = 0.0f;
  } else if (b.side == B9_SIDE_ACROSS) {
    e.drive_lateral = b.side_speed;
    e.drive_forward = 0.0f;
  } else {
    // Along the forward axis; the side control keeps the value a side goal gave it.
    const Vec3 forward = column(e.orientation, 2);
    steer_approach(owner, dot(forward, e.velocity).to_float(), (dot(forward, to) * distance).to_float(), b.side_speed);
  }
  behaviour_turn_to_face(b.head.owner, b.threat);
}

uint32_t behaviour9_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  const int16_t s = static_cast<int16_t>(state);
  if (s == 0) {
    if (id != MSG_STATE_ENTER && id != MSG_TIMER) return 0;
    const uint32_t self = guest_ref<InstanceHeader>(header).handle;
    if (id == MSG_STATE_ENTER) guest_ref<InstanceHeader>(header).tick = behaviour9_tick_routine_word();
    behaviour9_pick_goal(self, body);
    // A goal choice that ended the behaviour leaves the record to whatever the report made.
    if (resolve_handle(self) == body) guest_ref<InstanceHeader>(header).timer_ms = B9_TIMER_MS;
    return 1;
  }
  if (s != DEFAULT_STATE) return 0;
  return behaviour_slot0_default_message(header, body, id, data, &behaviour9_setup);
}
