// Unit routine-table entries
//
// Small routines the image's unit routine tables hold, each taking (unit record, owner body,
// value): the kind requests (record a requested behaviour kind, mostly with a timer reset, some
// only under a condition), the order code 2 request, the step to the next path point, the clear
// of the current target while the entity is linking, and the side word of a script action.
#include "generated/entity_base/entity_services.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/unit_definitions.h"
#include "generated/object_framework/actor_info.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/object_store.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t STATUS_FOLLOWS_SQUAD = 0x1, STATUS_HOLD = 0x20000, STATUS_BACKWARDS = 0x200;
constexpr uint32_t ORDER_PATH = 2, ORDER_NEXT_POINT = 6;
// The two owner classes that never take kind 7.
constexpr uint32_t KIND7_EXCLUDED_CLASS_A = 41, KIND7_EXCLUDED_CLASS_B = 55;
constexpr uint32_t KIND_CHECK_TAKES_KIND_2 = 1;

enum class Timer { reset, keep };

void request_kind(uint32_t unit, uint32_t kind, Timer timer = Timer::reset) {
  actor_def_flags(unit, kind);
  if (timer == Timer::reset) reset_object_timer(unit);
}

bool squad_or_hold(uint32_t unit) { return rec(unit).status & (STATUS_FOLLOWS_SQUAD | STATUS_HOLD); }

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
  rec(unit).status &= ~STATUS_FOLLOWS_SQUAD;
}

void unit_request_kind_5(uint32_t unit, uint32_t, float) {
  if (unit) request_kind(unit, 5);
}

void unit_request_kind_7(uint32_t unit, uint32_t, float) {
  if (!unit) return;
  const uint32_t cls = handle_class(rec(unit).owner);
  if (cls == KIND7_EXCLUDED_CLASS_A || cls == KIND7_EXCLUDED_CLASS_B) return;
  if (rec(unit).status & STATUS_FOLLOWS_SQUAD) return;
  if (rec(unit).route && (rec(unit).status & STATUS_HOLD)) return;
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
  if (unit && !(rec(unit).status & STATUS_FOLLOWS_SQUAD)) actor_def_invoke(unit, ORDER_PATH);
}

void unit_next_path_point(uint32_t unit, uint32_t, float) {
  if (!unit || !actor_def_invoke(unit, ORDER_NEXT_POINT)) return;
  if (rec(unit).route) locked_inc32(guest_field(unit, &ActorInfoRecord::route_point));
  reset_object_timer(unit);
}

void unit_clear_target_if_linking(uint32_t unit, uint32_t body, float) {
  if (unit && body && guest_ref<EntityBase>(body).link.count > 1) rec(unit).target = 0;
}

void set_side_word(uint32_t flags, uint32_t word) {
  if (!word) return;
  guest_write<int32_t>(word, 1);
  if (flags & STATUS_BACKWARDS) guest_write<int32_t>(word, -1);
}
