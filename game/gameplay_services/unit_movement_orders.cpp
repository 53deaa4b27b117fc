// Unit movement orders
//
// A unit moves its entity by orders in the entity's behaviour slots: the straight move steers it
// to a position and turns it there; the switch sends a unit that travels by markers along its
// marker route instead; the move to an object goes to where the object stands, the stand-off
// approach to the point on the line to the object at the stand-off distance short of it (a new
// point within the unit's reach of the last goal orders nothing). A unit that takes no movement
// orders ignores them.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t FLAG_BY_MARKERS = 0x8, FLAG_NO_MOVES = 0x40;
constexpr uint32_t STATUS_BY_MARKERS = 0x400000;
constexpr uint32_t MOVE_TO_OBJECT = 0x1, MOVE_APPROACH = 0x2 | 0x4;

bool takes_moves(uint32_t unit) { return !(rec(unit).flags & FLAG_NO_MOVES); }

constexpr uint8_t PLACE_HOLD = 0x1, PLACE_MARK = 0x2;
constexpr uint32_t ORDER_STATE_A = 0x1, ORDER_STATE_B = 0x9, ORDER_STATE_HOLD = 0x40, ORDER_STATE_MARK = 0x4;

// The placement order: move to the placement's position (by markers when the unit travels by
// them), face along its orientation, and record the order state when a movement behaviour went in.
void place_unit(uint32_t unit, uint32_t body, uint32_t placement, uint32_t state) {
  if (!placement) return;
  const uint32_t position = placement + offsetof(PlacementRecord, position);
  if (rec(unit).flags & FLAG_BY_MARKERS) {
    rec(unit).status |= STATUS_BY_MARKERS;
    route_follow_position(unit, body, position);
  } else {
    move_owner_to(unit, body, position, 1.0f, 3.0f);
  }
  GuestStackFrame frame;
  const uint32_t angles = frame.alloc(3 * sizeof(float)), d = frame.alloc(sizeof(Vec3));
  if (!angles || !d) return;
  guest_write(angles, Vec3{});
  mat3_to_euler(placement + offsetof(PlacementRecord, orientation), angles, angles + 4, angles + 8);
  dir_from_angles(d, guest_read<float>(angles), guest_read<float>(angles + 4));
  unit_order_point_b(rec(unit).owner, body, d, 0);
  if (!body || !guest_ref<EntityBase>(body).behaviour_handles[0]) return;
  rec(unit).status |= UNIT_STATUS_MOVING;
  const uint8_t flags = guest_ref<PlacementRecord>(placement).flags;
  rec(unit).order = flags & PLACE_HOLD ? state | ORDER_STATE_HOLD : state;
  if (flags & PLACE_MARK) locked_or32(guest_field(unit, &ActorInfoRecord::order), ORDER_STATE_MARK);
}

// The owner's body when the unit goes to the live target straight; 0 when the owner or the
// target is gone, or when the unit travels by markers (its marker route is then asked for).
uint32_t straight_to(uint32_t unit, uint32_t target) {
  const uint32_t body = resolve_handle(rec(unit).owner);
  if (!body || !is_object_alive(target)) return 0;
  if (rec(unit).flags & FLAG_BY_MARKERS) {
    route_follow_target(unit, body, target);
    return 0;
  }
  return body;
}

}  // namespace

F87 unit_reach(uint32_t body) { return F87(K_FLOAT_FOUR()) * entity_class_size(body); }

void move_owner_to(uint32_t unit, uint32_t body, uint32_t position, float a, float b) {
  if (!unit || !takes_moves(unit)) return;
  rec(unit).status &= ~UNIT_STATUS_NO_PLACED_GOAL;
  const uint32_t owner = rec(unit).owner;
  unit_order_behaviour10(owner, body, position, 0, a, b);
  unit_order_point_a(owner, body, position, 1);
  if (body && guest_ref<EntityBase>(body).behaviour_handles[0])
    locked_or32(guest_field(unit, &ActorInfoRecord::status), UNIT_STATUS_MOVING);
}

void apply_command_flags(uint32_t unit, uint32_t body, uint32_t position) {
  if (!unit || !takes_moves(unit)) return;
  if (rec(unit).flags & FLAG_BY_MARKERS) {
    locked_or32(guest_field(unit, &ActorInfoRecord::status), STATUS_BY_MARKERS);
    route_follow_position(unit, body, position);
    return;
  }
  move_owner_to(unit, body, position, 1.0f, 3.0f);
}

void unit_go_to_object(uint32_t unit, uint32_t target) {
  if (!unit) return;
  const uint32_t body = straight_to(unit, target);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t p = frame.alloc(sizeof(Vec3));
  if (!p) return;
  object_get_position(target, p);
  rec(unit).movement_flags |= MOVE_TO_OBJECT;
  move_owner_to(unit, body, p, 1.0f, 0.0f);
}

void unit_approach_to_range(uint32_t unit, uint32_t target, float standoff) {
  if (!unit || !takes_moves(unit)) return;
  const uint32_t body = straight_to(unit, target);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t t = frame.alloc(sizeof(Vec3)), u = frame.alloc(sizeof(Vec3)), c = frame.alloc(sizeof(Vec3));
  if (!t || !u || !c) return;
  object_get_position(target, t);
  const uint32_t o = guest_field(body, &EntityBase::position);
  vec3_sub_normalize(u, t, o);
  const F87 distance = F87(vec3_distance(t, o));
  const F87 reach = unit_reach(body);
  const F87 step = distance - (F87(standoff) - reach);
  const Vec3 from = guest_read<Vec3>(o), dir = guest_read<Vec3>(u);
  guest_write(c, Vec3{(F87(from.x) + F87(dir.x) * step).to_float(), (F87(from.y) + F87(dir.y) * step).to_float(),
                      (F87(from.z) + F87(dir.z) * step).to_float()});
  const uint32_t goal = guest_field(unit, &ActorInfoRecord::placement_point);
  if (!(F87(vec3_distance(c, goal)) >= reach)) return;
  guest_write(goal, guest_read<Vec3>(c));
  move_owner_to(unit, body, goal, 0.8f, 0.0f);
}

uint32_t unit_approach_if_beyond(uint32_t unit, float standoff, uint32_t target, float current) {
  if (!unit || !is_object_alive(target) || current < standoff) return 0;
  locked_or32(guest_field(unit, &ActorInfoRecord::movement_flags), MOVE_APPROACH);
  unit_approach_to_range(unit, target, standoff);
  return 1;
}

void command_state_a(uint32_t unit, uint32_t body, uint32_t placement) {
  if (!unit || !takes_moves(unit)) return;
  release_attachment(unit);
  place_unit(unit, body, placement, ORDER_STATE_A);
}

void command_state_b(uint32_t unit, uint32_t body, uint32_t placement) {
  if (!unit) return;
  release_attachment(unit);
  rec(unit).flags &= ~FLAG_NO_MOVES;
  place_unit(unit, body, placement, ORDER_STATE_B);
}
