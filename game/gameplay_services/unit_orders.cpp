// Unit order routines
//
// A unit's orders are behaviour objects in its entity's two behaviour slots: the primary slot
// (+0xA0) carries the entity somewhere (the steering engine to a point, the follower of a moving
// object, the side-stepper facing a target, the wandering turns), the secondary slot (+0xA4)
// turns it (towards a point, along a direction, or towards a target). Each order fills the
// behaviour's creation record from its arguments, the unit record and the entity's class block,
// and hands the slot's current object to the attach routine, which replaces it.
#include "game/behaviours/behaviour_records.h"
#include "game/behaviours/behaviours.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/behaviours.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

// Turns an order into a creation record and leaves the object made from it in one of the entity's
// two behaviour slots. The order routines stop on a null body, and all but one also need a unit
// record, whose status and order code may refuse the order. The record is filled, copied to guest
// memory and passed to an attach routine, and the handle that comes back overwrites the slot.
// Orders affect each other through the unit record: turn flags stay set for later turn orders, and
// the moving bit blocks a new path. The path follower resets those flags and fills both slots.
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
EntityBase& entity(uint32_t body) { return guest_ref<EntityBase>(body); }

constexpr uint32_t STATUS_FACING_TARGET = 0x40000, STATUS_NEAR_STOP = 0x800000;
// Bit 1 of the status word: cleared when the unit's order timer is reset.
constexpr uint32_t STATUS_TIMED = 0x2;
constexpr uint32_t TURN_BY_POINT = 0x10, TURN_BY_DIRECTION = 0x2;
constexpr uint32_t ORDER_SIDE_STEP = 9, ORDER_WANDER = 13;
constexpr uint32_t PRIMARY = 0, SECONDARY = 1;
// The path follower: the unit's lock, its order code, and the path options of its status word
// with the movement bits they set.
constexpr uint32_t NO_ORDERS = 0x40, ORDER_FOLLOW_PATH = 6;
constexpr uint32_t PATH_RELINKED = 0x100, PATH_NO_PLACED_GOAL = 0x10, PATH_BACKWARDS = 0x200;
constexpr uint32_t PATH_BOUNCE = 0x800, PATH_LOOP = 0x1000, PATH_MODE_1000000 = 0x1000000;
constexpr uint32_t PATH_MOVE_LOOP = 0x2000, PATH_MOVE_BOUNCE = 0x4000, PATH_MOVE_400 = 0x400;


// The handles are adjacent 32-bit words, so slot 0 gives +0xA0 and slot 1 gives +0xA4.
uint32_t slot_word(uint32_t body, uint32_t slot) { return body + offsetof(EntityBase, behaviour_handles) + 4 * slot; }

// Builds `record` on the guest stack and stores attach(held, record) in the slot.
template <class Record>
void attach_in_slot(uint32_t body, uint32_t slot, const Record& record, uint32_t (*attach)(uint32_t, uint32_t)) {
  // The attach routine takes a guest address, so the record is copied to the guest stack. The
  // frame must outlive the attach call. If the allocation fails, the slot keeps its present
  // object.
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(sizeof(Record));
  if (!at) return;
  guest_write(at, record);
  const uint32_t held = guest_read<uint32_t>(slot_word(body, slot));
  const uint32_t made = attach(held, at);
  // The result is stored even when it is 0, so the slot follows what attach returned and does not
  // keep the handle that was passed in.
  guest_write<uint32_t>(slot_word(body, slot), made);
}

// The turning behaviour's record: the entity, the turn flags, a target, a point and a direction.
Behaviour11InitRecord turn_record(uint32_t handle, uint32_t flags, uint32_t target, Vec3 point, Vec3 direction) {
  // Value initialisation zeroes the fields not set below. Callers pass 0 or {} for the kinds of
  // aim they do not use.
  Behaviour11InitRecord r{};
  r.head.owner = handle;
  r.face_flags = flags;
  r.target = target;
  r.point = point;
  r.vector = direction;
  return r;
}

}  // namespace

// Walks entity, class block and value address, and a null at any step gives 0. Callers therefore
// cannot tell a missing word from a stored zero; side-step and wander attach nothing in either
// case.
uint32_t class_order_word(uint32_t body) {
  const uint32_t block = body ? entity(body).class_block : 0;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).class_value : 0;
  return at ? guest_read<uint32_t>(at) : 0;
}

// The class block holds the address of the radius, not the radius itself. A missing link gives 0,
// which also makes the arrival radius 0 in the orders that multiply by this size.
F87 entity_class_size(uint32_t body) {
  const uint32_t block = body ? entity(body).class_block : 0;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).collision_radius : 0;
  return F87(at ? guest_read<float>(at) : 0.0f);
}

// Unlike the other orders, this one goes on without a unit record: movement flags are then 0 and
// the speed is the plain amount.
void unit_order_behaviour10(uint32_t handle, uint32_t body, uint32_t point, uint32_t, float scale, float amount) {
  if (!body) return;
  const uint32_t unit = actor_info_record(handle, body);
  Behaviour10InitRecord r{};
  r.head.owner = handle;
  r.seek_weight = 1.0f;
  r.avoid_weight = unit && (rec(unit).status & STATUS_NEAR_STOP) ? 0.0f : 10.0f;
  r.flags = unit ? rec(unit).movement_flags : 0;
  r.target = guest_read<Vec3>(point);
  // The radius grows with the entity: a class size of 2 and a scale of 1.5 give 3.
  r.arrival_radius = (entity_class_size(body) * F87(scale)).to_float();
  // random_command_b returns the zero constant for a null unit, so the test here is what keeps the
  // given speed for an entity without a record.
  r.max_speed = unit ? random_command_b(unit, amount) : amount;
  r.history_seconds = 0.5f;
  r.history_decay = 0.9f;
  attach_in_slot(body, PRIMARY, r, &behaviour10_attach);
}

void unit_order_behaviour5(uint32_t handle, uint32_t body, uint32_t face_target, float amount, uint32_t pattern_set) {
  if (!body) return;
  const uint32_t unit = actor_info_record(handle, body);
  if (!unit) return;
  const float v = random_command_b(unit, amount);
  // The order code is asked for first, so actor_def_invoke is called even for an entity whose
  // class word is 0. Swapping the two tests would skip that call.
  if (!actor_def_invoke(unit, ORDER_SIDE_STEP) || !class_order_word(body)) return;
  const uint32_t held = entity(body).behaviour_handles[PRIMARY];
  const uint32_t made = behaviour5_attach(held, handle, 0, face_target, v, pattern_set);
  guest_write<uint32_t>(slot_word(body, PRIMARY), made);
}

void unit_order_behaviour6(uint32_t handle, uint32_t body) {
  if (!body) return;
  const uint32_t unit = actor_info_record(handle, body);
  if (!unit || !actor_def_invoke(unit, ORDER_WANDER)) return;
  if (class_order_word(body)) {
    const uint32_t made = behaviour6_attach(entity(body).behaviour_handles[PRIMARY], handle, 0);
    guest_write<uint32_t>(slot_word(body, PRIMARY), made);
  }
  // The test is on the slot, not on a new attach: a behaviour already held there also marks the
  // unit as moving when the class word is 0.
  if (entity(body).behaviour_handles[PRIMARY]) locked_or32(guest_field(unit, &ActorInfoRecord::status), UNIT_STATUS_MOVING);
}

void unit_order_point_b(uint32_t handle, uint32_t body, uint32_t direction, uint32_t flag) {
  if (!body) return;
  const uint32_t unit = actor_info_record(handle, body);
  if (!unit) return;
  // The bit is kept in the unit record, so later turn orders that read installer_flags carry it
  // too. With stored flags of 1, a zero flag gives 3 and a nonzero flag gives 0x11.
  rec(unit).installer_flags |= flag ? TURN_BY_POINT : TURN_BY_DIRECTION;
  attach_in_slot(body, SECONDARY, turn_record(handle, rec(unit).installer_flags, 0, {}, guest_read<Vec3>(direction)),
                 &behaviour11_attach);
}

void unit_order_point_a(uint32_t handle, uint32_t body, uint32_t point, uint32_t flag) {
  if (!body) return;
  const uint32_t unit = actor_info_record(handle, body);
  if (!unit) return;
  // A zero flag adds nothing here, whereas the direction order sets one bit or the other in both
  // cases.
  if (flag) locked_or32(guest_field(unit, &ActorInfoRecord::installer_flags), TURN_BY_POINT);
  attach_in_slot(body, SECONDARY, turn_record(handle, rec(unit).installer_flags, 0, guest_read<Vec3>(point), {}),
                 &behaviour11_attach);
}

void unit_order_target(uint32_t handle, uint32_t body, uint32_t target) {
  if (!body) return;
  const uint32_t unit = actor_info_record(handle, body);
  if (!unit) return;
  const uint32_t status = rec(unit).status;
  if ((status & STATUS_TIMED) && !class_order_word(body)) return;
  if (status & (UNIT_STATUS_HOLD | UNIT_STATUS_FOLLOWS_SQUAD)) return;
  // Repeating the order for the target already being faced changes nothing, so callers may issue
  // it often without rebuilding the turning behaviour. A new target, or the same one with the
  // facing bit clear, goes through.
  if (target == rec(unit).faced_target && (status & STATUS_FACING_TARGET)) return;
  rec(unit).faced_target = target;
  // The flags are passed as 0, so turn bits stored by earlier point or direction orders do not
  // reach this record.
  attach_in_slot(body, SECONDARY, turn_record(handle, 0, target, {}, {}), &behaviour11_attach);
}

void unit_order_behaviour13(uint32_t handle, uint32_t body, uint32_t target, uint32_t offset) {
  if (!body) return;
  const uint32_t unit = actor_info_record(handle, body);
  if (!unit) return;
  Behaviour13InitRecord r{};
  r.head.owner = handle;
  r.seek_weight = 1.0f;
  r.avoid_weight = 10.0f;
  r.flags = rec(unit).movement_flags;
  r.target = target;
  r.offset = guest_read<Vec3>(offset);
  // The reach factor depends on whether the class word is nonzero, and is then multiplied by the
  // class size.
  const F87 factor = F87(class_order_word(body) ? K_FOLLOW_REACH_ORDERED() : K_FOLLOW_REACH());
  r.arrival_radius = (entity_class_size(body) * factor).to_float();
  r.max_speed = 1.0f;
  r.history_seconds = 0.5f;
  r.history_decay = 0.9f;
  attach_in_slot(body, PRIMARY, r, &behaviour13_attach);
}

void unit_follow_path(uint32_t unit, uint32_t body, float) {
  if (!unit || !body || !rec(unit).route) return;
  const uint32_t points = handle_field_d0_ptr(rec(unit).route);
  if (!points) return;
  // The order code is asked for last, so a locked or already moving unit returns without calling
  // actor_def_invoke.
  if ((rec(unit).flags & NO_ORDERS) || (rec(unit).status & UNIT_STATUS_MOVING) || !actor_def_invoke(unit, ORDER_FOLLOW_PATH))
    return;
  const uint32_t handle = rec(unit).owner;
  const uint32_t status_at = guest_field(unit, &ActorInfoRecord::status);
  const uint32_t moves_at = guest_field(unit, &ActorInfoRecord::movement_flags);
  // Taking a path detaches the unit from its squad. The movement and turn flags are then reset, so
  // that bits from an earlier path or turn order do not leak into this one.
  rec(unit).status &= ~(UNIT_STATUS_FOLLOWS_SQUAD | PATH_RELINKED);
  rec(unit).movement_flags = 0;
  rec(unit).installer_flags = 1;
  // With nothing linked, or on hold, the turn flags become 0x11; otherwise they stay 1.
  const uint32_t linked = linked_object_lookup(handle, body);
  if (!linked || (rec(unit).status & UNIT_STATUS_HOLD))
    locked_or32(guest_field(unit, &ActorInfoRecord::installer_flags), TURN_BY_POINT);
  // Status is read after the clearing above, and this copy supplies the path options. For example,
  // 0x1800 has both loop and bounce set and gives movement flags 0x6000.
  const uint32_t status = guest_read<uint32_t>(status_at);
  if (status & PATH_LOOP) locked_or32(moves_at, PATH_MOVE_LOOP);
  if (status & PATH_BOUNCE) locked_or32(moves_at, PATH_MOVE_BOUNCE);
  if (status & PATH_MODE_1000000) locked_or32(moves_at, PATH_MOVE_400);
  const bool variant = status & STATUS_NEAR_STOP;
  Behaviour14InitRecord p{};
  p.head.owner = handle;
  p.seek_weight = 1.0f;
  p.avoid_weight = variant ? 0.0f : 10.0f;
  p.flags = rec(unit).movement_flags;
  p.path = points;
  p.start_index = -1;
  p.steps = -1;
  p.direction = status & PATH_BACKWARDS ? -1 : 1;
  const F87 scale = F87(variant ? K_PATH_FOLLOW_REACH_VARIANT() : K_FLOAT_FOUR());
  p.arrival_radius = (entity_class_size(body) * scale).to_float();
  p.max_speed = 1.0f;
  attach_in_slot(body, PRIMARY, p, &behaviour14_attach);
  // A unit on hold gets target 0 even if it has a linked object, which matches the turn bit set
  // for it above.
  attach_in_slot(body, SECONDARY,
                 turn_record(handle, rec(unit).installer_flags, rec(unit).status & UNIT_STATUS_HOLD ? 0 : linked, {}, {}),
                 &behaviour11_attach);
  rec(unit).status &= ~(STATUS_TIMED | PATH_NO_PLACED_GOAL);
  // The moving bit makes later calls return at the guard, so a running path is not restarted. It
  // is set only if the primary slot really holds something.
  if (entity(body).behaviour_handles[PRIMARY]) locked_or32(status_at, UNIT_STATUS_MOVING);
}

// unit_follow_path itself clears the squad bit, so this test is what lets a squad follower stay
// with its squad.
void unit_follow_path_if_active(uint32_t unit, uint32_t body, float value) {
  if (unit && !(rec(unit).status & UNIT_STATUS_FOLLOWS_SQUAD)) unit_follow_path(unit, body, value);
}
