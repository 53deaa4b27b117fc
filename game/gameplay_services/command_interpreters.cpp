// Command interpreters
//
// The two routine sets a unit record gets (its reset, kind, event, choose and step slots), and
// the event interpreter of their event slot: a delivered unit event's kind selects one of six
// command actions (refresh the target, run a member of the current action group, set order 1,
// engage a target, set a goal point, set an order code). The two sets differ in the engage
// action: set B holds its ground, records the commanded target and keeps to an assigned target.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/math/random.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
// Gives the guest address of the status field, not its value, because locked_or32 works on an
// address.
uint32_t status_word(uint32_t unit) { return guest_field(unit, &ActorInfoRecord::status); }

constexpr uint32_t FLAG_SUSPENDED = 0x100;
constexpr uint32_t STATUS_FACING_FAILED = 0x80000;
constexpr uint32_t STATUS_LIVE_TARGET = 0x100000;
constexpr uint32_t OPTION_ESCORT = 0x02, OPTION_ASSIGNED = 0x04, OPTION_ONLY_ASSIGNED = 0x20;
// KIND_ENGAGING is compared with actor_def_value_0, while the REQUEST_ values are passed to
// actor_def_flags. The two 2s are therefore unrelated and can't be swapped.
constexpr uint32_t KIND_ENGAGING = 2, REQUEST_MOVE = 2, REQUEST_ENGAGE = 3;
constexpr uint32_t ORDER_1 = 1, ORDER_BLOCKS_A = 5, ORDER_BLOCKS_B = 2;
constexpr uint32_t ENGAGE_EVENT_DELAY_MS = 20, SQUAD_EXTRA_DELAY_MS = 33;

// Fills all five routine slots. Reset and choose are the same for both sets, so callers pass only
// the three that differ.
void set_routines(uint32_t unit, uint32_t kind, uint32_t event, uint32_t step) {
  if (!unit) return;
  ActorInfoRecord& r = rec(unit);
  r.command_routine = guest_addr::unit_reset_definition;
  r.think_callback = kind;
  r.message_callback = event;
  r.row_done_routine = guest_addr::unit_choose_sequence;
  r.sequence_routine = step;
}

// A unit without a squad counts as 0, so the "more than one" tests in command_refresh_target fail
// for it just as they do for a squad of one.
uint32_t squad_count(uint32_t unit) {
  const uint32_t squad = rec(unit).group;
  return squad ? static_cast<uint32_t>(guest_ref<UnitSquad>(squad).count) : 0;
}

// Re-orients the unit's entity on the target; a failed turn marks the unit.
void orient(uint32_t unit, uint32_t entity, uint32_t target) {
  // The bit is only ever set here: a later turn that succeeds does not clear it.
  if (!target_in_forward_cone(rec(unit).owner, entity, target)) locked_or32(status_word(unit), STATUS_FACING_FAILED);
}

// The shared tail of both engage actions: link or take the target, turn, extend the link's
// deadline and request the engaging kind.
void engage(uint32_t unit, uint32_t entity, uint32_t target, bool had) {
  const uint32_t owner = rec(unit).owner;
  // A unit that already had a live target is switched through its link, with a random argument of
  // 300 to 449 for a non-negative random_int() (149 gives 449, 150 gives 300 again). Otherwise the
  // target is set through the unit itself.
  if (had)
    link_set_target(owner, entity, target, random_int() % 150 + 300);
  else
    unit_set_target(unit, target);
  orient(unit, entity, target);
  link_extend_lock(owner, entity, random_int() % 1000 + 1000);
  // A unit whose value 0 is already 2 asks for request 3. Any other unit asks for request 2,
  // unless its kind check gives 2, in which case no request is made.
  if (actor_def_value_0(unit) == KIND_ENGAGING)
    actor_def_flags(unit, REQUEST_ENGAGE);
  else if (actor_def_kind_check(unit) != 2)
    actor_def_flags(unit, REQUEST_MOVE);
  rec(unit).status |= UNIT_STATUS_ENGAGED;
}

// The current target again (or the one the link holds): engaged and re-oriented only.
bool engage_current(uint32_t unit, uint32_t entity, uint32_t target) {
  // A match on either the record or the link is enough. False means nothing was changed and the
  // caller must go through the full engage path.
  if (rec(unit).target != target && linked_object_lookup(rec(unit).owner, entity) != target) return false;
  rec(unit).status |= UNIT_STATUS_ENGAGED;
  orient(unit, entity, target);
  return true;
}

int32_t side_of(uint32_t body) { return guest_ref<EntityBase>(body).side; }

// Returns 0 only when an argument is missing. An entry without an event, an event kind outside 2
// to 8 and an action that declines all return 1.
uint32_t run_record(uint32_t unit, uint32_t entity, uint32_t entry, void (*engage_action)(uint32_t, uint32_t, uint32_t)) {
  if (!unit || !entity || !entry) return 0;
  const uint32_t event = guest_read<uint32_t>(entry + offsetof(TimedEntry, event));
  if (!event) return 1;
  const UnitEvent& e = guest_ref<UnitEvent>(event);
  // Keeps the table index within 0 to 6: kind 2 reads action[0] and kind 8 reads action[6].
  if (e.kind < 2 || e.kind > 8) return 1;
  switch (COMMAND_EVENT_ACTIONS().action[e.kind - 2]) {
    case CommandAction::refresh_target: command_refresh_target(unit, entity); break;
    case CommandAction::run_group_member:
      // value_b names the value 0 the event was meant for. If the unit's has changed by delivery,
      // the event does nothing; set_order_code below applies the same test.
      if (actor_def_value_0(unit) == e.value_b) unit_run_state_rule(unit, entity, e.value_c);
      break;
    case CommandAction::set_order_1: command_set_order_1(unit, e.value_b); break;
    case CommandAction::engage_target: engage_action(unit, entity, e.value_b); break;
    case CommandAction::set_goal_point:
      command_set_goal_point(unit, guest_read<uint32_t>(entry), e.value_d, event + offsetof(UnitEvent, vector));
      break;
    case CommandAction::set_order_code:
      if (actor_def_value_0(unit) == e.value_b) actor_def_invoke(unit, e.value_c);
      break;
  }
  return 1;
}

}  // namespace

void command_routines_a(uint32_t unit) {
  set_routines(unit, guest_addr::unit_apply_kind_request, guest_addr::run_command_record,
               guest_addr::unit_sequence_step_a);
}

void command_routines_b(uint32_t unit) {
  set_routines(unit, guest_addr::unit_apply_kind_request_b, guest_addr::run_command_record_b,
               guest_addr::unit_sequence_step_b);
}

uint32_t run_command_record(uint32_t unit, uint32_t entity, uint32_t entry) {
  return run_record(unit, entity, entry, command_engage_target);
}

uint32_t run_command_record_b(uint32_t unit, uint32_t entity, uint32_t entry) {
  return run_record(unit, entity, entry, command_engage_target_b);
}

// Both adopt calls come before the target is read, so the liveness test sees whatever they left in
// the record. A suspended unit returns at once and schedules no further event from here.
void command_refresh_target(uint32_t unit, uint32_t entity) {
  if (!unit || !entity || (rec(unit).flags & FLAG_SUSPENDED)) return;
  if (rec(unit).options & OPTION_ASSIGNED) unit_adopt_assigned_target(unit, entity, 0);
  if (rec(unit).options & OPTION_ESCORT) unit_adopt_escort_target(unit, entity, 0);
  uint32_t live = is_valid_target(rec(unit).target);
  uint32_t extra = 0;
  const uint32_t mask = guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups;
  // A live target normally stays, but a unit in a squad of two or more looks again even so. With a
  // live target, a squad of 3 retargets and a lone unit does not.
  if (rec(unit).behaviour_enabled && (rec(unit).activity_groups & mask) && (!live || squad_count(unit) > 1)) {
    rec(unit).target = 0;
    link_retarget(rec(unit).owner, entity);
    unit_set_target(unit, linked_object_lookup(rec(unit).owner, entity));
    // Liveness is taken again because the target was just replaced; the old result would send the
    // wrong message below.
    live = is_object_alive(rec(unit).target);
    if (live && squad_count(unit) > 1) extra = SQUAD_EXTRA_DELAY_MS;
  }
  const uint32_t owner = rec(unit).owner;
  if (live) {
    // The status bit remembers which message went out last, so the owner gets one activate or
    // deactivate per change and not one per refresh.
    if (!(rec(unit).status & STATUS_LIVE_TARGET)) {
      send_message(MSG_ACTIVATE, owner, owner, 0, 0);
      rec(unit).status |= STATUS_LIVE_TARGET;
    }
  } else if (rec(unit).status & STATUS_LIVE_TARGET) {
    send_message(MSG_DEACTIVATE, owner, owner, 0, 0);
    rec(unit).status &= ~STATUS_LIVE_TARGET;
  }
  // Scheduled with or without a target: after 20 ms, or 53 ms when a squad unit has just found a
  // live one.
  unit_schedule_event_8(unit, entity, ENGAGE_EVENT_DELAY_MS + extra);
}

// Orders 5 and 2 are left alone. The value matters only while the kind check gives 2: it must then
// equal the unit's value 0. Otherwise order 1 is set whatever the value.
void command_set_order_1(uint32_t unit, uint32_t value) {
  if (!unit) return;
  const uint32_t order = actor_def_value_12(unit);
  if (order == ORDER_BLOCKS_A || order == ORDER_BLOCKS_B) return;
  if (actor_def_kind_check(unit) == 2 && actor_def_value_0(unit) != value) return;
  actor_def_invoke(unit, ORDER_1);
}

// The second and third arguments are ignored. The point is a guest address inside the event, so
// its vector is copied into the record.
void command_set_goal_point(uint32_t unit, uint32_t, uint32_t, uint32_t point) {
  if (!unit) return;
  const uint32_t body = resolve_handle(rec(unit).owner);
  if (!body) return;
  const uint32_t block = guest_ref<EntityBase>(body).class_block;
  const uint32_t control = block ? guest_ref<EntityClassBlock>(block).class_value : 0;
  if (!control || !guest_read<uint32_t>(control)) return;
  // A goal point never overrides a hold, a live target or a kind check of 2; the event is then
  // dropped without a request.
  if ((rec(unit).status & UNIT_STATUS_HOLD) || is_object_alive(rec(unit).target) || actor_def_kind_check(unit) == 2) return;
  actor_def_flags(unit, REQUEST_MOVE);
  rec(unit).set_point = guest_read<Vec3>(point);
}

// A target that is already current is accepted before the relation test, so that test applies only
// to new targets. A relation of 0 refuses the target.
void command_engage_target(uint32_t unit, uint32_t entity, uint32_t target) {
  if (!unit || !entity || !is_object_alive(target)) return;
  if (engage_current(unit, entity, target)) return;
  const bool had = is_object_alive(rec(unit).target) != 0;
  const uint32_t tb = resolve_handle(target);
  if (!tb || !relation_of(side_of(entity), side_of(tb))) return;
  engage(unit, entity, target, had);
}

void command_engage_target_b(uint32_t unit, uint32_t entity, uint32_t target) {
  if (!unit || !entity || (rec(unit).status & UNIT_STATUS_HOLD) || !is_object_alive(target)) return;
  if (engage_current(unit, entity, target)) return;
  const uint32_t tb = resolve_handle(target);
  // Unlike set A, which does nothing here, a live target without a body still produces a move
  // request.
  if (!tb) {
    actor_def_flags(unit, REQUEST_MOVE);
    return;
  }
  if (!relation_of(side_of(entity), side_of(tb))) return;
  // Recorded before the next two tests, so a suspended unit, or one restricted to its assigned
  // target, still remembers the command it did not carry out. Targets refused by the relation test
  // are not recorded.
  rec(unit).last_commanded_target = target;
  if (rec(unit).flags & FLAG_SUSPENDED) return;
  if ((rec(unit).options & OPTION_ONLY_ASSIGNED) && target != rec(unit).fixed_target) return;
  engage(unit, entity, target, is_object_alive(rec(unit).target) != 0);
}
