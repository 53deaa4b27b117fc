// Unit routine-table entries
//
// Small routines the image's unit routine tables hold, each taking (unit record, owner body,
// value): the kind requests (record a requested behaviour kind, mostly with a timer reset, some
// only under a condition), the order code 2 request, the step to the next path point, the clear
// of the current target while the entity is linking, the choose-and-step run of the command
// routines, the signal message on and off (the end of a signal asks the nearest answering unit
// spawner for units), the choice of the vantage object nearest the linked object in clear view,
// the delayed link to the entity's candidate, the item state sent to the entity, the wander order
// of a free unit, and the side word of a script action.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_upper_calls.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t STATUS_BACKWARDS = 0x200;
constexpr uint32_t ORDER_PATH = 2, ORDER_NEXT_POINT = 6;
// The two owner classes that never take kind 7.
constexpr uint32_t KIND7_EXCLUDED_CLASS_A = 41, KIND7_EXCLUDED_CLASS_B = 55;
constexpr uint32_t KIND_CHECK_TAKES_KIND_2 = 1;
// Status bit: the signal is on.
constexpr uint32_t STATUS_SIGNAL = 0x8;
constexpr uint32_t SIGNAL_ON = 1, SIGNAL_OFF = 0;
// The delayed link: taken after 300 update steps and up to 149 more.
constexpr uint32_t LINK_DELAY_STEPS = 300, LINK_DELAY_SPREAD = 150;
// The vantage objects (the frame objects of group 11) and the distance no vantage object reaches.
constexpr uint32_t VANTAGE_CLASS = 22;
constexpr float NO_VANTAGE_DISTANCE = 1000000.0f;

enum class Timer { reset, keep };

void request_kind(uint32_t unit, uint32_t kind, Timer timer = Timer::reset) {
  actor_def_flags(unit, kind);
  if (timer == Timer::reset) reset_object_timer(unit);
}

bool squad_or_hold(uint32_t unit) { return rec(unit).status & (UNIT_STATUS_FOLLOWS_SQUAD | UNIT_STATUS_HOLD); }
bool squad_or_moving(uint32_t unit) { return rec(unit).status & (UNIT_STATUS_FOLLOWS_SQUAD | UNIT_STATUS_MOVING); }

// The signal may change while the unit has sent fewer signals than its kind allows.
bool signals_left(uint32_t unit) {
  return static_cast<int32_t>(rec(unit).signal_count) < static_cast<int32_t>(unit_kind_value(unit));
}

// The owner entity tells itself that the unit's signal went on or off.
void send_signal(uint32_t unit, uint32_t on) {
  const uint32_t owner = rec(unit).owner;
  send_message_word(MSG_UNIT_SIGNAL, owner, owner, on);
}

}  // namespace

void unit_request_kind_1(uint32_t unit, uint32_t, float) {
  if (!unit) return;
  rec(unit).target = 0;
  request_kind(unit, 1);
}

void unit_request_kind_2(uint32_t unit, uint32_t, float) {
  if (unit && actor_def_kind_check(unit) == KIND_CHECK_TAKES_KIND_2) request_kind(unit, 2, Timer::keep);
}

void unit_request_kind_3(uint32_t unit, uint32_t body, float) {
  if (!unit || !body) return;
  const uint32_t kept = rec(unit).steps_a;
  request_kind(unit, 3);
  rec(unit).steps_a = kept;
}

void unit_request_kind_4(uint32_t unit, uint32_t, float) {
  if (!unit) return;
  request_kind(unit, 4);
  rec(unit).status &= ~UNIT_STATUS_FOLLOWS_SQUAD;
}

void unit_request_kind_5(uint32_t unit, uint32_t, float) {
  if (unit) request_kind(unit, 5);
}

void unit_request_kind_7(uint32_t unit, uint32_t, float) {
  if (!unit) return;
  const uint32_t cls = handle_class(rec(unit).owner);
  if (cls == KIND7_EXCLUDED_CLASS_A || cls == KIND7_EXCLUDED_CLASS_B) return;
  if (rec(unit).status & UNIT_STATUS_FOLLOWS_SQUAD) return;
  if (rec(unit).route && (rec(unit).status & UNIT_STATUS_HOLD)) return;
  rec(unit).target = 0;
  request_kind(unit, 7);
}

void unit_request_kind_8(uint32_t unit, uint32_t, float) {
  if (unit && !squad_or_hold(unit)) request_kind(unit, 8);
}

void unit_request_kind_9(uint32_t unit, uint32_t, float) {
  if (unit && !squad_or_hold(unit)) request_kind(unit, 9);
}

void unit_request_kind_10(uint32_t unit, uint32_t, float) {
  if (unit) request_kind(unit, 10);
}

void unit_request_kind_11(uint32_t unit, uint32_t, float) {
  if (unit) request_kind(unit, 11);
}

void unit_request_kind_12(uint32_t unit, uint32_t, float) {
  if (unit) request_kind(unit, 12);
}

void unit_request_previous_kind(uint32_t unit, uint32_t, float) {
  if (unit) request_kind(unit, actor_def_value_8(unit));
}

void unit_order_code_2(uint32_t unit, uint32_t, float) {
  if (unit && !(rec(unit).status & UNIT_STATUS_FOLLOWS_SQUAD)) actor_def_invoke(unit, ORDER_PATH);
}

void unit_next_path_point(uint32_t unit, uint32_t, float) {
  if (!unit || !actor_def_invoke(unit, ORDER_NEXT_POINT)) return;
  if (rec(unit).route) locked_inc32(guest_field(unit, &ActorInfoRecord::route_point));
  reset_object_timer(unit);
}

void unit_clear_target_if_linking(uint32_t unit, uint32_t body, float) {
  if (unit && body && guest_ref<EntityBase>(body).link.count > 1) rec(unit).target = 0;
}

void unit_run_choose_and_step(uint32_t unit, uint32_t body, float) {
  if (!unit || !body) return;
  const uint32_t owner = rec(unit).owner;
  const uint32_t linked = linked_object_lookup(owner, body);
  // Both routines are guest words: one that resolves to nothing is reported by the dispatcher
  // and counts as a routine that returned 0.
  if (!rec(unit).sequence_routine && rec(unit).row_done_routine)
    guest_call<uint32_t>(rec(unit).row_done_routine, guest_conv_cdecl, unit, body);
  if (!is_valid_target(linked) || !rec(unit).sequence_routine) return;
  unit_order_target(owner, body, linked);
  if (unit_chance_with_difficulty(unit))
    guest_call<uint32_t>(rec(unit).sequence_routine, guest_conv_cdecl, unit);
}

void unit_signal_on(uint32_t unit, uint32_t, float) {
  if (!unit || !signals_left(unit) || (rec(unit).status & STATUS_SIGNAL)) return;
  send_signal(unit, SIGNAL_ON);
  rec(unit).status |= STATUS_SIGNAL;
}

void unit_signal_off(uint32_t unit, uint32_t body, float) {
  if (!unit || !signals_left(unit) || !(rec(unit).status & STATUS_SIGNAL)) return;
  rec(unit).status &= ~STATUS_SIGNAL;
  rec(unit).signal_count += 1;
  send_signal(unit, SIGNAL_OFF);
  gameplay_upper_calls().request_nearest_spawner(rec(unit).owner, body);
  rec(unit).task_steps = 0;
}

void unit_pick_vantage_object(uint32_t unit, uint32_t body, float) {
  if (!unit || !body || squad_or_moving(unit)) return;
  const uint32_t linked = linked_object_lookup(rec(unit).owner, body);
  if (!is_object_alive(linked)) return;
  GuestStackFrame frame;
  const uint32_t target = frame.alloc(2 * sizeof(Vec3));
  if (!target) return;
  const uint32_t point = target + sizeof(Vec3);
  guest_write(target, Vec3{});
  object_get_position(linked, target);
  F87 best = F87(NO_VANTAGE_DISTANCE);
  uint32_t choice = 0;
  for_each_live_instance(WORLD_GROUP, VANTAGE_CLASS, [&](uint32_t h) {
    const uint32_t at = handle_field_d0_ptr(h);
    if (!at) return;
    Vec3 p = guest_read<Vec3>(at);
    // Seen from the height of the unit's class size above the object's point.
    p.y = (F87(p.y) + entity_class_size(body)).to_float();
    guest_write(point, p);
    if (!point_sight_test(point, target)) return;
    const F87 d = F87(vec3_distance(point, target));
    if (d < best) best = d, choice = h;
  });
  if (choice) rec(unit).vantage_object = choice;
}

void unit_link_candidate_delayed(uint32_t unit, uint32_t body, float) {
  if (!unit || !body) return;
  const EntityLinkRecord& l = guest_ref<EntityBase>(body).link;
  if (l.count <= 1 || l.current) return;
  const uint32_t steps = LINK_DELAY_STEPS + random_int() % LINK_DELAY_SPREAD;
  link_set_target(rec(unit).owner, body, guest_ref<EntityBase>(body).link.entries[1], steps);
}

void unit_set_item_state(uint32_t unit, uint32_t, float value) {
  if (unit) send_self_1005(rec(unit).owner, static_cast<uint32_t>(math87::float_to_int_trunc(value)));
}

void unit_wander_when_free(uint32_t unit, uint32_t body, float) {
  if (unit && body && !squad_or_moving(unit)) unit_order_behaviour6(rec(unit).owner, body);
}

void set_side_word(uint32_t flags, uint32_t word) {
  if (!word) return;
  guest_write<int32_t>(word, 1);
  if (flags & STATUS_BACKWARDS) guest_write<int32_t>(word, -1);
}

// The second entry past the null test: the same stores, and a null word is still refused (the
// test costs nothing and keeps a stray call from writing guest address 0).
void set_side_word_past_test(uint32_t flags, uint32_t word) { set_side_word(flags, word); }
