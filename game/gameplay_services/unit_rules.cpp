// Unit rules, task phases and self-scheduled events
//
// A unit's behaviour is the action group of its current behaviour kind (up to 30 actions, each
// with up to ten conditions and one action routine). Task actions run phase by phase when the unit
// is given its task; state actions run when its awareness state changes and then repeat
// themselves through a code-6 event to the unit's own timed list. A code-8 event wakes the unit
// up after a state change.
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {

// Picks the actions of a unit's current group that fit the requested phase and type, tests their
// conditions and calls their routines. Task assignment walks the phases, and each phase scans the
// whole group. State actions take a separate path that also checks whether the unit is active and
// then posts the event for their next run. The unit record, its definition and the timed list are
// the shared state, and action routines may change them during a scan.
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
ActorInfoTable& table() { return guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR); }

constexpr uint32_t FLAG_ACTIVE = 0x01, FLAG_NO_WAKE_UP = 0x100;
constexpr uint32_t OPTION_FOLLOW = 0x01;
constexpr uint32_t EVENT_RULE_REPEAT = 6, EVENT_WAKE_UP = 8, EVENT_VALUE_A = 4, EVENT_KIND_SELF = 1;
constexpr uint32_t PHASE_FIRST = 4;
constexpr uint32_t TICK_MS = 33;
constexpr int32_t MIN_REPEAT_TICKS = 5;

// The unit's current action group, 0 when it has no definition or no group.
uint32_t current_group(uint32_t unit) {
  const uint32_t d = actor_def_entry(unit);
  return d ? guest_ref<ActorDefinition>(d).current_group : 0;
}

// The kind indexes a table of words, so the bound must be tested before the read.
// unit_run_task_phases asks for phases 4, 1, 2 and 3, so a result of 0 matches none of them.
uint32_t phase_of(const UnitAction& a) {
  if (a.kind >= UNIT_ACTION_KINDS) return 0;  // a kind the reader refuses runs in no phase
  return guest_read<uint32_t>(UNIT_RULE_PHASES_ADDR + 4 * a.kind);
}

// Adds a delay that depends on the awareness state; states outside 0..4 add nothing.
uint32_t state_extra(uint32_t unit, const ChosenValue<StateExtraDelays>& table) {
  const uint32_t state = rec(unit).behaviour_enabled;
  return state < 5 ? table().ms[state] : 0;
}

// An action may have no routine. Its conditions are still tested, and a state action is still
// scheduled again.
void run_action(uint32_t unit, uint32_t body, const UnitAction& a) {
  if (a.routine) guest_call<uint32_t>(a.routine, guest_conv_cdecl, unit, body, a.argument);
}

// Posts a self-addressed event of `code` with values b and c, due at `now` + delay.
void schedule_self(uint32_t unit, uint32_t body, uint32_t code, uint32_t b, uint32_t c, uint32_t due) {
  // `due` is an absolute time that the callers have already worked out; no delay is added here.
  // The owner is passed twice to take_timed_event, which makes the event self-addressed.
  const ActorInfoRecord& r = rec(unit);
  GuestStackFrame frame;
  const uint32_t zero = frame.alloc(sizeof(Vec3));
  guest_write(zero, Vec3{});
  const uint32_t ev = post_timed_event(code, guest_field(body, &EntityBase::position), EVENT_VALUE_A, b, c, zero, 0,
                                       r.own_index);
  take_timed_event(ev, r.owner, r.owner, due, r.own_index);
}

void run_task_routine(uint32_t unit, uint32_t body) {
  const ActorInfoRecord& r = rec(unit);
  // The pending bit is read at each call, so a callback that clears it prevents a later run.
  if ((r.status & UNIT_STATUS_KIND_PENDING) && r.think_callback)
    guest_call<uint32_t>(r.think_callback, guest_conv_cdecl, unit, body);
}

}  // namespace

// All conditions must hold, and testing stops at the first that fails, so later condition routines
// are not called. Null entries are skipped, and an action without conditions passes.
uint32_t unit_rule_tests_hold(uint32_t unit, uint32_t body, uint32_t action) {
  if (!unit || !body || !action) return 0;
  const int32_t count = guest_ref<UnitAction>(action).condition_count;
  for (int16_t i = 0; i < count; ++i) {
    const uint32_t c = unit_action_condition_at(action, i);
    if (!c) continue;
    const UnitCondition& t = guest_ref<UnitCondition>(c);
    // The comparison is exact: an expected value of 0 expresses a negated condition, and a routine
    // returning 2 does not satisfy an expected 1.
    if (guest_call<uint32_t>(t.routine, guest_conv_cdecl, unit, body, t.argument) != t.expected) return 0;
  }
  return 1;
}

void unit_schedule_event_6(uint32_t unit, uint32_t body, uint32_t b, uint32_t c, uint32_t delay) {
  if (!unit || !body) return;
  const uint32_t due = global_clock() + delay + state_extra(unit, RULE_REPEAT_EXTRA_MS);
  schedule_self(unit, body, EVENT_RULE_REPEAT, b, c, due);
}

void unit_schedule_event_8(uint32_t unit, uint32_t body, uint32_t delay) {
  if (!unit || !body || (rec(unit).flags & FLAG_NO_WAKE_UP)) return;
  const uint32_t due = static_cast<uint32_t>(game_clock_ms()) + delay + state_extra(unit, WAKE_UP_EXTRA_MS);
  const ActorInfoRecord& r = rec(unit);
  // Earlier wake-ups are removed before the new one is posted, so repeated state changes move the
  // wake-up instead of piling up events.
  timed_list_remove_matching(r.owner, static_cast<uint32_t>(r.own_index), EVENT_KIND_SELF, EVENT_WAKE_UP);
  schedule_self(unit, body, EVENT_WAKE_UP, actor_def_value_0(unit), 0, due);
}

void unit_run_state_rule(uint32_t unit, uint32_t body, uint32_t index) {
  if (!unit || !body) return;
  const ActorInfoRecord& r = rec(unit);
  // Returning here posts no further event, so the repetition ends once the unit is unaware,
  // inactive or outside the active groups.
  if (r.behaviour_enabled == 0 || !(r.flags & FLAG_ACTIVE) || !(r.activity_groups & table().active_groups)) return;
  const uint32_t d = actor_def_entry(unit);
  if (!d) return;
  const uint32_t action = unit_action_group_member_at(guest_ref<ActorDefinition>(d).current_group,
                                                      static_cast<int32_t>(index));
  if (!action) return;
  const UnitAction& a = guest_ref<UnitAction>(action);
  // Failed conditions skip only this run. The next one is still scheduled below, so the action can
  // start once its conditions become true.
  if (unit_rule_tests_hold(unit, body, action) == 1) run_action(unit, body, a);
  // Durations count ticks of 33 ms, with a floor of 5: a duration of 2 repeats after 165 ms and 30
  // after 990 ms, before the extra for the awareness state.
  const int32_t ticks = static_cast<int32_t>(a.duration) < MIN_REPEAT_TICKS ? MIN_REPEAT_TICKS
                                                                             : static_cast<int32_t>(a.duration);
  // The event carries the kind and the action's index. The kind is read after the action has run,
  // so it includes a change made by that action.
  unit_schedule_event_6(unit, body, guest_ref<ActorDefinition>(d).kind, index, static_cast<uint32_t>(ticks) * TICK_MS);
}

void unit_run_rules(uint32_t unit, uint32_t body, uint32_t task_switch, uint32_t state_switch, uint32_t phase) {
  if (!unit || !body) return;
  const uint32_t group = current_group(unit);
  if (!group || guest_ref<UnitActionGroup>(group).member_count <= 0) return;
  // The count is read again at each step: an action may change the unit's group.
  for (int32_t i = 0; i < guest_ref<UnitActionGroup>(group).member_count; ++i) {
    const uint32_t action = unit_action_group_member_at(group, i);
    if (!action) continue;
    const UnitAction& a = guest_ref<UnitAction>(action);
    // A nonzero value_0c marks a task action, which runs directly and posts no repeat here; zero
    // marks a state action.
    const bool task = a.value_0c != 0;
    if (task ? !task_switch : !state_switch) continue;
    if (phase_of(a) != phase) continue;
    if (!task)
      unit_run_state_rule(unit, body, static_cast<uint32_t>(i));
    else if (unit_rule_tests_hold(unit, body, action) == 1)
      run_action(unit, body, a);
  }
}

void unit_run_task_phases(uint32_t unit, uint32_t body, uint32_t task_switch, uint32_t state_switch) {
  if (!unit || !body) return;
  const uint32_t d = actor_def_entry(unit);
  if (!d) return;
  unit_run_rules(unit, body, task_switch, state_switch, PHASE_FIRST);
  // A kind request pending after phase 4 cancels phases 1 to 3. The test is made once, so a
  // request made in phase 1 does not stop phases 2 and 3.
  if (guest_ref<ActorDefinition>(d).requested_kind != 0) return;
  for (uint32_t phase = 1; phase <= 3; ++phase) unit_run_rules(unit, body, task_switch, state_switch, phase);
}

// Switches 1 and 0 select task actions only, so no state action is started here.
void unit_set_task(uint32_t unit, uint32_t body) {
  if (unit && body) unit_run_task_phases(unit, body, 1, 0);
}

void unit_assign_task(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  unit_run_task_phases(unit, body, 1, 0);
  // The callback gets a chance both before and after the timed list is delivered. Each call checks
  // the pending bit anew, so the second one sees changes made by the steps between.
  run_task_routine(unit, body);
  if (rec(unit).options & OPTION_FOLLOW) unit_keep_task_range(unit, body, 0);
  timed_list_deliver_owner(rec(unit).owner, rec(unit).own_index);
  run_task_routine(unit, body);
}

void unit_apply_behaviour_change(uint32_t unit, uint32_t body) {
  if (!unit || !body || rec(unit).definition == -1) return;
  const uint32_t d = actor_def_entry(unit);
  if (!d) return;
  // previous_kind is tested before the requested kind is applied, while it still has its old
  // value. The state change comes last so that it works on the applied kind.
  if (guest_ref<ActorDefinition>(d).previous_kind) link_to_owner(unit);
  actor_def_apply_kind(d);
  unit_state_changed(unit, body);
}
