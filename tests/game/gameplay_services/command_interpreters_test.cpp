// The command interpreters: the two routine sets, the event kinds and their actions, the engage
// commands of both sets, the target refresh and the goal point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/actor_info.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/gameplay_services/unit_rules_fixture.h"

namespace {

using namespace entity_test;

constexpr uint32_t MOVING = 6;

class CommandInterpreters : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    zero_extra_.emplace(WAKE_UP_EXTRA_MS, StateExtraDelays{});
    add_test_class(MOVING, ClassRole{make_class_block({.class_value = 1})});
    Spawn s;
    s.side = 1;
    e_ = spawn(s, MOVING);
    u_ = unit(e_);
    Spawn hostile;
    hostile.side = -1;
    hostile.position = {0, 0, 20};  // ahead of the unit's entity, inside its facing cone
    t_ = spawn(hostile);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  uint32_t b() { return resolve_handle(e_); }
  // The delays of the wake-ups waiting on the unit's list (a new wake-up replaces the last).
  std::vector<uint32_t> wake_ups() {
    std::vector<uint32_t> out;
    for (const unit_rules_test::Waiting& w : unit_rules_test::waiting(r().own_index))
      if (w.code == 8) out.push_back(w.due - static_cast<uint32_t>(game_clock_ms()));
    return out;
  }
  std::optional<ScopedChosenValue<StateExtraDelays>> zero_extra_;
  // Delivers an event of `kind` with the values b and c and the vector to the interpreter.
  uint32_t deliver(uint32_t (*interpreter)(uint32_t, uint32_t, uint32_t), uint32_t kind, uint32_t vb, uint32_t vc = 0,
                   Vec3 v = {}) {
    GuestStackFrame f;
    const uint32_t entry = f.alloc(sizeof(TimedEntry)), event = f.alloc(sizeof(UnitEvent));
    UnitEvent& e = guest_ref<UnitEvent>(event);
    e = UnitEvent{};
    e.kind = kind, e.value_b = vb, e.value_c = vc, e.vector = v;
    guest_ref<TimedEntry>(entry) = TimedEntry{};
    guest_ref<TimedEntry>(entry).event = event;
    return interpreter(u_, b(), entry);
  }
  uint32_t e_ = 0, u_ = 0, t_ = 0;
};

TEST_F(CommandInterpreters, TheRoutineSets) {
  command_routines_a(u_);
  EXPECT_EQ(r().command_routine, guest_addr::unit_reset_definition);
  EXPECT_EQ(r().think_callback, guest_addr::unit_apply_kind_request);
  EXPECT_EQ(r().message_callback, guest_addr::run_command_record);
  EXPECT_EQ(r().row_done_routine, guest_addr::unit_choose_sequence);
  EXPECT_EQ(r().sequence_routine, guest_addr::unit_sequence_step_a);
  command_routines_b(u_);
  EXPECT_EQ(r().think_callback, guest_addr::unit_apply_kind_request_b);
  EXPECT_EQ(r().message_callback, guest_addr::run_command_record_b);
  EXPECT_EQ(r().sequence_routine, guest_addr::unit_sequence_step_b);
  command_routines_a(0);
}

// Kinds outside 2..8 leave the unit's record and its definition as they were (the values name the
// unit's own kind, so an order event read for them would take).
TEST_F(CommandInterpreters, KindsOutsideTheTableDoNothing) {
  ASSERT_EQ(actor_def_alloc(u_), 1u);
  const ActorDefinition& d = actor_definition(static_cast<uint32_t>(r().definition));
  const ActorInfoRecord unit_before = r();
  const ActorDefinition definition_before = d;
  for (const uint32_t kind : {1u, 9u, 0u, 10u}) {
    EXPECT_EQ(deliver(run_command_record, kind, t_), 1u);
    EXPECT_EQ(deliver(run_command_record, kind, d.kind, 7), 1u);
    EXPECT_EQ(r().target, 0u);
    EXPECT_EQ(std::memcmp(&r(), &unit_before, sizeof unit_before), 0) << kind;
    EXPECT_EQ(std::memcmp(&d, &definition_before, sizeof definition_before), 0) << kind;
  }
  EXPECT_EQ(run_command_record(0, b(), 4), 0u);
  EXPECT_EQ(run_command_record(u_, b(), 0), 0u);
  // An entry that carries no event is read as one without action: 1, and the unit is left alone.
  GuestStackFrame f;
  const uint32_t empty = f.alloc(sizeof(TimedEntry));
  guest_ref<TimedEntry>(empty) = TimedEntry{};
  EXPECT_EQ(run_command_record(u_, b(), empty), 1u);
  EXPECT_EQ(run_command_record_b(u_, b(), empty), 1u);
  EXPECT_EQ(std::memcmp(&r(), &unit_before, sizeof unit_before), 0);
}

// The order events: kind 2 sets order 1, kinds 5 and 7 set the event's order code when the unit is
// of the kind the event names, and leave it otherwise.
TEST_F(CommandInterpreters, TheOrderEventsSetTheOrderCode) {
  ASSERT_EQ(actor_def_alloc(u_), 1u);
  ActorDefinition& d = actor_definition(static_cast<uint32_t>(r().definition));
  const uint32_t kind = d.kind;
  struct Case {
    uint32_t event, vb, vc, order;
  };
  for (const Case& c : {Case{2, kind, 0, 1}, Case{5, kind, 7, 7}, Case{7, kind, 9, 9}, Case{5, kind + 1, 7, 0},
                        Case{7, kind + 3, 9, 0}}) {
    d.order_code = 0;
    EXPECT_EQ(deliver(run_command_record, c.event, c.vb, c.vc), 1u);
    EXPECT_EQ(d.order_code, c.order) << "event kind " << c.event << " naming kind " << c.vb;
  }
}

// A unit whose kind checks as 2 takes order 1 only from an event naming its own kind; a unit already
// under order 5 or 2 keeps that order whatever the event names.
TEST_F(CommandInterpreters, OrderOneWaitsForTheUnitsOwnKindWhenItsKindChecksAsTwo) {
  const ScopedChosenValue checks(KIND_CHECK_CASES, KindCheckCases{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}});
  ASSERT_EQ(actor_def_alloc(u_), 1u);
  ActorDefinition& d = actor_definition(static_cast<uint32_t>(r().definition));
  ASSERT_EQ(actor_def_kind_check(u_), 2u);
  const uint32_t kind = d.kind;
  struct Case {
    uint32_t before, vb, after;
  };
  for (const Case& c : {Case{0, kind, 1}, Case{0, kind + 1, 0}, Case{3, kind, 1}, Case{3, kind + 2, 3},
                        Case{5, kind, 5}, Case{2, kind, 2}}) {
    d.order_code = c.before;
    EXPECT_EQ(deliver(run_command_record, 2, c.vb), 1u);
    EXPECT_EQ(d.order_code, c.after) << "order " << c.before << ", event naming kind " << c.vb;
  }
}

// The group-member event (kind 6) runs member c of the current group when b names the unit's own
// kind: the state rule schedules the next such event after the member's interval. An event
// naming another kind runs nothing.
TEST_F(CommandInterpreters, TheGroupMemberEventRunsTheNamedMemberOfTheUnitsOwnKind) {
  const ScopedChosenValue extra(RULE_REPEAT_EXTRA_MS, StateExtraDelays{});
  unit_rules_test::make_action(0, 1, false, 7, 0);
  unit_rules_test::make_action(1, 1, false, 12, 0);
  unit_rules_test::give_rules(u_, 0, {0, 1});
  ActorDefinition& d = actor_definition(static_cast<uint32_t>(r().definition));
  d.kind = 4;
  r().flags |= 1, r().activity_groups = 1, r().behaviour_enabled = 1;
  global_clock() = 2000;
  const auto member_events = [&] {
    std::vector<unit_rules_test::Waiting> out;
    for (const unit_rules_test::Waiting& w : unit_rules_test::waiting(r().own_index))
      if (w.code == 6) out.push_back(w);
    return out;
  };
  EXPECT_EQ(deliver(run_command_record, 6, 3, 1), 1u);
  EXPECT_TRUE(member_events().empty());
  EXPECT_EQ(deliver(run_command_record, 6, 4, 1), 1u);
  EXPECT_EQ(member_events(), (std::vector<unit_rules_test::Waiting>{{6, 2000 + 12 * 33, 4, 1}}));
}

// The kind a new engagement requests: 3 for a unit of the engaging kind (2), whatever its kind
// check; else 2, except for a unit whose kind checks as 2, which requests none.
TEST_F(CommandInterpreters, EngagingRequestsTheEngageKindOrTheMoveKind) {
  ASSERT_EQ(actor_def_alloc(u_), 1u);
  ActorDefinition& d = actor_definition(static_cast<uint32_t>(r().definition));
  struct Case {
    uint32_t kind;
    uint8_t check_case;  // 1: the kind checks as 2
    uint32_t requested;
  };
  float z = 20;
  for (const Case c : {Case{2, 0, 3}, {4, 0, 2}, {4, 1, 0}, {2, 1, 3}, {0, 1, 0}}) {
    KindCheckCases table{};
    std::fill(std::begin(table.result_case), std::end(table.result_case), c.check_case);
    const ScopedChosenValue checks(KIND_CHECK_CASES, table);
    Spawn hostile;
    hostile.side = -1;
    hostile.position = {0, 0, z += 5};
    const uint32_t t = spawn(hostile);
    d.kind = c.kind, d.requested_kind = 0;
    r().target = 0, r().status = 0;
    body(e_).link.count = 0, body(e_).link.current = 0;
    EXPECT_EQ(deliver(run_command_record, 4, t), 1u);
    EXPECT_EQ(r().target, t) << c.kind;
    EXPECT_EQ(d.requested_kind, c.requested) << "kind " << c.kind << ", check case " << int{c.check_case};
  }
}

TEST_F(CommandInterpreters, EngagingATargetOfAnotherSide) {
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  ASSERT_EQ(actor_def_alloc(u_), 1u);
  EXPECT_EQ(deliver(run_command_record, 4, t_), 1u);  // the damage event engages the attacker
  EXPECT_EQ(r().target, t_);
  EXPECT_EQ(r().status & (0x4000u | 0x80000u), 0x4000u);  // engaged, and facing it
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter + 1);  // only the deadline's draw
  // The link holds the target for 1000 ms and the draw's share of another 1000 past its change.
  const EntityLinkRecord& l = body(e_).link;
  const uint32_t drawn = random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), counter);
  EXPECT_EQ(l.hold_until_ms - (l.changed_ms ? l.changed_ms : game_clock_ms()), drawn % 1000 + 1000);
  EXPECT_EQ(actor_definition(static_cast<uint32_t>(r().definition)).requested_kind, 2u);
  // The current target again: engaged and its facing tested again, no draw; a target outside the
  // facing cone marks the unit.
  body(t_).position = {0, 0, -20};
  r().status = 0;
  EXPECT_EQ(deliver(run_command_record, 4, t_), 1u);
  EXPECT_EQ(r().status, 0x4000u | 0x80000u);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter + 1);
  // A target of relation 0 (sides 1 and 0) changes nothing, in set B not even the commanded target.
  Spawn friendly;
  const uint32_t f = spawn(friendly);
  r().status = 0;
  deliver(run_command_record_b, 4, f);
  EXPECT_EQ(r().target, t_);
  EXPECT_EQ(r().last_commanded_target, 0u);
  EXPECT_EQ(r().status, 0u);
  // The link's current target counts as the current one too: engaged, no draw, and the record's
  // cleared target stays clear.
  r().target = 0;
  body(e_).link.active = 1;
  body(e_).link.current = t_;
  EXPECT_EQ(deliver(run_command_record, 4, t_), 1u);
  EXPECT_EQ(r().target, 0u);
  EXPECT_EQ(r().status & 0x4000u, 0x4000u);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter + 1);
}

// A unit already engaging another live target does not take the attacker: its link turns to it
// after a drawn delay of 300 to 449 ticks, and the link's hold is extended by the second draw.
TEST_F(CommandInterpreters, AUnitWithALiveTargetLinksTheAttackerAfterADrawnDelay) {
  ASSERT_EQ(actor_def_alloc(u_), 1u);
  Spawn hostile;
  hostile.side = -1;
  hostile.position = {3, 0, 25};
  const uint32_t engaged = spawn(hostile);
  r().target = engaged;
  game_clock_ms() = 5000;
  const uint32_t seed = guest_read<uint32_t>(RANDOM_SEED_1_ADDR), counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  const uint32_t delay = random_noise(seed, counter) % 150 + 300, hold = random_noise(seed, counter + 1) % 1000 + 1000;
  EXPECT_EQ(deliver(run_command_record, 4, t_), 1u);
  EXPECT_EQ(r().target, engaged);
  const EntityLinkRecord& l = body(e_).link;
  EXPECT_EQ(l.current, t_);
  EXPECT_EQ(l.changed_ms, 5000 + MS_PER_TICK * delay);
  EXPECT_EQ(l.hold_until_ms, l.changed_ms + hold);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter + 2);
}

TEST_F(CommandInterpreters, SetBHoldsAndKeepsToItsAssignedTarget) {
  Spawn hostile;
  hostile.side = 2;
  const uint32_t other = spawn(hostile);
  r().options = 0x20;
  r().fixed_target = t_;
  deliver(run_command_record_b, 4, other);
  EXPECT_EQ(r().last_commanded_target, other);  // recorded, not engaged
  EXPECT_EQ(r().target, 0u);
  r().status = 0x20000;  // hold: every engage command is ignored
  deliver(run_command_record_b, 4, t_);
  EXPECT_EQ(r().target, 0u);
  r().status = 0;
  deliver(run_command_record_b, 4, t_);
  EXPECT_EQ(r().target, t_);
  EXPECT_EQ(r().status & 0x4000, 0x4000u);
}

TEST_F(CommandInterpreters, RefreshingTheTargetTellsTheOwnerOnceAndSchedulesTheNext) {
  g_activations.clear();
  // What the owner heard since the last look: (message, sender, data, length) each.
  auto heard = [] {
    std::vector<std::vector<uint32_t>> out;
    for (const SeenActivation& a : g_activations) out.push_back({a.receiver, a.id, a.sender, a.data, a.length});
    g_activations.clear();
    return out;
  };
  using Heard = std::vector<std::vector<uint32_t>>;
  r().behaviour_enabled = 0;  // no re-linking: the current target decides
  r().target = t_;
  ASSERT_EQ(is_valid_target(t_), 1u);
  deliver(run_command_record, 8, 0);
  EXPECT_EQ(wake_ups(), std::vector<uint32_t>{20});
  EXPECT_EQ(heard(), (Heard{{e_, MSG_ACTIVATE, e_, 0, 0}}));  // the owner tells itself, no data
  r().status &= ~0x100000u;  // a second refresh with the bit already clear sets it again...
  deliver(run_command_record, 8, 0);
  EXPECT_EQ(r().status & 0x100000, 0x100000u);
  EXPECT_EQ(wake_ups(), std::vector<uint32_t>{20});
  EXPECT_EQ(heard(), (Heard{{e_, MSG_ACTIVATE, e_, 0, 0}}));
  // ...and one that finds it set leaves it (the owner hears of a gain once).
  deliver(run_command_record, 8, 0);
  EXPECT_EQ(r().status & 0x100000, 0x100000u);
  EXPECT_EQ(heard(), Heard{});
  r().target = 0;
  deliver(run_command_record, 8, 0);
  EXPECT_EQ(r().status & 0x100000, 0u);
  EXPECT_EQ(heard(), (Heard{{e_, MSG_DEACTIVATE, e_, 0, 0}}));
  deliver(run_command_record, 8, 0);  // lost once: nothing more
  EXPECT_EQ(heard(), Heard{});
  timed_list_clear_all(static_cast<uint32_t>(r().own_index));
  r().flags |= 0x100;  // suspended: no wake-up
  deliver(run_command_record, 8, 0);
  EXPECT_TRUE(wake_ups().empty());
}

TEST_F(CommandInterpreters, RefreshingWithBehaviourEnabledLinksANewTargetWhenTheOldIsGone) {
  // A unit alone (no squad) in an active group with no live target re-links: the hostile ahead.
  r().behaviour_enabled = 1;
  r().activity_groups = 0x2;
  r().radius = 100;
  guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups = 0x6;
  for (uint32_t h : {e_, t_}) body(h).reference_point = body(h).position;
  unit(t_);
  rebuild_target_lists();
  r().target = 0;
  deliver(run_command_record, 8, 0);
  EXPECT_EQ(r().target, t_);
  EXPECT_EQ(r().status & 0x100000, 0x100000u);
  EXPECT_EQ(wake_ups(), std::vector<uint32_t>{20});
  // In a squad of more than one the unit re-links though its target lives, and the next refresh
  // comes 33 ms later than alone.
  const uint32_t squad = h2g(&unit_squad(0));
  squad_init(squad);
  guest_ref<UnitSquad>(squad).count = 2;
  r().group = squad;
  deliver(run_command_record, 8, 0);
  EXPECT_EQ(r().target, t_);
  EXPECT_EQ(wake_ups(), std::vector<uint32_t>{20 + 33});
  r().group = 0;
  // Outside the active groups nothing re-links: the lost target stays lost.
  guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups = 0x1;
  r().target = 0;
  deliver(run_command_record, 8, 0);
  EXPECT_EQ(r().target, 0u);
  EXPECT_EQ(r().status & 0x100000, 0u);
  // A unit held to a fixed target (another than the hostile ahead) takes no other: its lost
  // target word is cleared and stays none.
  guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups = 0x6;
  r().options |= 0x20;
  r().fixed_target = 0x7777;
  r().target = 0x5555;  // names nothing live
  deliver(run_command_record, 8, 0);
  EXPECT_EQ(r().target, 0u);
}

TEST_F(CommandInterpreters, TheAlertSetsAGoalPointForAMovingUnitWithoutTarget) {
  ASSERT_EQ(actor_def_alloc(u_), 1u);
  deliver(run_command_record, 3, 0, 0, Vec3{5, 6, 7});
  EXPECT_EQ(r().set_point.z, 7.0f);
  EXPECT_EQ(actor_definition(static_cast<uint32_t>(r().definition)).requested_kind, 2u);
  r().set_point = {};
  r().target = t_;  // a live target: no goal point
  deliver(run_command_record, 3, 0, 0, Vec3{5, 6, 7});
  EXPECT_EQ(r().set_point.z, 0.0f);
  // A class that does not move (no class value, or a class value whose word is 0) takes none.
  r().target = 0;
  EntityClassBlock& cb = guest_ref<EntityClassBlock>(body(e_).class_block);
  const uint32_t value = cb.class_value;
  GuestStackFrame f;
  const uint32_t still = f.alloc(4);
  guest_write<uint32_t>(still, 0);
  for (const uint32_t v : {0u, still}) {
    cb.class_value = v;
    deliver(run_command_record, 3, 0, 0, Vec3{5, 6, 7});
    EXPECT_EQ(r().set_point.z, 0.0f) << v;
  }
  cb.class_value = value;
}

}  // namespace
