// The small routines of the unit routine tables: kind requests with their conditions and timer
// resets, the order-code and path-point steps, the target clear while linking, the side word.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/math/random.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/world_objects/world_object_bodies.h"
#include "game/world_objects/world_objects.h"
#include "game/entity_base/entity_services.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "tests/support/guest_fixture.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/behaviours/behaviour_records.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/terrain_object/terrain_object.h"
#include "sdk/crt/crt_heap.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/math/math_fixture.h"

namespace {

using namespace entity_test;

class UnitRoutineEntries : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    e_ = spawn();
    u_ = unit(e_);
    actor_def_alloc(u_);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  ActorDefinition& d() { return guest_ref<ActorDefinition>(actor_def_entry(u_)); }
  uint32_t b() { return resolve_handle(e_); }
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitRoutineEntries, KindRequestsRecordTheirKindUnderTheirConditions) {
  using Routine = void (*)(uint32_t, uint32_t, float);
  struct Case {
    Routine routine;
    uint32_t status;      // flag word B before the call
    uint32_t kind;        // requested afterwards (99: none)
    bool reset;           // the timer's second counter cleared
    bool keeps_steps;     // the elapsed counter kept across the reset
    bool clears_target;
    uint32_t status_after;  // flag word B without the kind-pending bit
  };
  constexpr uint32_t NONE = 99;
  const Case cases[] = {
      {unit_request_kind_1, 0, 1, true, false, true, 0},
      {unit_request_kind_3, 0, 3, true, true, false, 0},
      {unit_request_kind_2, 0, NONE, false, true, false, 0},  // the kind check does not give 1
      {unit_request_kind_4, 0, 4, true, false, false, 0},
      {unit_request_kind_5, 0, 5, true, false, false, 0},
      {unit_request_kind_7, 0, 7, true, false, true, 0},
      {unit_request_kind_7, 0x1, NONE, false, true, false, 0x1},  // follows its squad
      {unit_request_kind_8, 0, 8, true, false, false, 0},
      {unit_request_kind_8, 0x20000, NONE, false, true, false, 0x20000},
      {unit_request_kind_9, 0x20000, NONE, false, true, false, 0x20000},
      {unit_request_kind_9, 0, 9, true, false, false, 0},
      {unit_request_kind_10, 0, 10, true, false, false, 0},
      {unit_request_kind_11, 0, 11, true, false, false, 0},
      {unit_request_kind_12, 0, 12, true, false, false, 0},
  };
  for (const Case& c : cases) {
    d().requested_kind = NONE;
    r().status = c.status, r().steps_a = 5, r().steps_b = 6, r().target = 0x1234;
    c.routine(u_, b(), 0.0f);
    EXPECT_EQ(d().requested_kind, c.kind) << c.kind;
    EXPECT_EQ(r().steps_b, c.reset ? 0u : 6u) << c.kind;
    EXPECT_EQ(r().steps_a, c.keeps_steps ? 5u : 0u) << c.kind;
    EXPECT_EQ(r().target, c.clears_target ? 0u : 0x1234u) << c.kind;
    EXPECT_EQ(r().status & ~UNIT_STATUS_KIND_PENDING, c.status_after) << c.kind;
  }
  // Kind 7 with an attached path: refused only while the path holds the unit (hold bit 0x20000).
  struct PathCase {
    uint32_t route, status, kind;
  };
  for (const PathCase c : {PathCase{0x80860001u, 0x20000, NONE}, {0x80860001u, 0, 7}, {0, 0x20000, 7}}) {
    d().requested_kind = NONE;
    r().route = c.route, r().status = c.status, r().target = 0x1234;
    unit_request_kind_7(u_, b(), 0.0f);
    EXPECT_EQ(d().requested_kind, c.kind) << c.route << " " << c.status;
    EXPECT_EQ(r().target, c.kind == NONE ? 0x1234u : 0u) << c.route << " " << c.status;
  }
  r().route = 0;
  // Kind 7 is refused to a unit whose owner is of class 41 or of class 55, each on its own.
  for (const uint32_t cls : {41u, 55u}) {
    add_test_class(cls, ClassRole{make_class_block({})});
    r().owner = spawn({}, cls);
    d().requested_kind = NONE;
    r().target = 0x1234;
    unit_request_kind_7(u_, b(), 0.0f);
    EXPECT_EQ(d().requested_kind, NONE) << cls;
    EXPECT_EQ(r().target, 0x1234u) << cls;
  }
  r().owner = e_;
  // Kind 2 only for a unit whose kind checks as 1 (the image's case table decides the check).
  struct CheckCase {
    uint8_t case_byte;
    uint32_t check, kind;
  };
  for (const CheckCase c : {CheckCase{3, 1, 2}, {1, 2, NONE}, {2, 3, NONE}}) {
    KindCheckCases table{};
    std::fill(std::begin(table.result_case), std::end(table.result_case), c.case_byte);
    const ScopedChosenValue checks(KIND_CHECK_CASES, table);
    ASSERT_EQ(actor_def_kind_check(u_), c.check);
    d().requested_kind = NONE;
    r().status = 0;
    unit_request_kind_2(u_, b(), 0.0f);
    EXPECT_EQ(d().requested_kind, c.kind) << "check " << c.check;
  }
  // Kind 4 lets the unit leave its squad's following bit after it requested.
  d().requested_kind = NONE;
  r().status = 0x1;
  unit_request_kind_4(u_, b(), 0.0f);
  EXPECT_EQ(r().status & 0x1, 0u);
  // The previous kind, and kind 3 only with a body.
  d().previous_kind = 6;
  unit_request_previous_kind(u_, b(), 0.0f);
  EXPECT_EQ(d().requested_kind, 6u);
  unit_request_kind_3(u_, 0, 0.0f);
  EXPECT_EQ(d().requested_kind, 6u);
}

TEST_F(UnitRoutineEntries, PathPointTargetClearAndSideWord) {
  // Order code 2 (the path) is taken unless the unit follows its squad.
  d().order_code = 0;
  r().status = 0x1;
  unit_order_code_2(u_, b(), 0.0f);
  EXPECT_EQ(d().order_code, 0u);
  r().status = 0;
  unit_order_code_2(u_, b(), 0.0f);
  EXPECT_EQ(d().order_code, 2u);
  unit_order_code_2(0, b(), 0.0f);
  // The next path point moves on only while a path is attached; the timer is reset either way.
  r().route_point = 2, r().steps_b = 4;
  unit_next_path_point(u_, b(), 0.0f);
  EXPECT_EQ(r().route_point, 2);
  EXPECT_EQ(r().steps_b, 0u);
  EXPECT_EQ(d().order_code, 6u);  // the next-point order is the one recorded
  r().route = 0x5555;
  unit_next_path_point(u_, b(), 0.0f);
  EXPECT_EQ(r().route_point, 3);
  // The target goes while the entity holds more than one link.
  r().target = 0x77;
  for (const int16_t links : {1, 2}) {
    body(e_).link.count = links;
    unit_clear_target_if_linking(u_, b(), 0.0f);
    EXPECT_EQ(r().target, links > 1 ? 0u : 0x77u);
  }
  GuestStackFrame frame;
  const uint32_t word = frame.alloc(4);
  // The routine and its second entry past the null test (through its row) store alike.
  const auto second_entry = [](uint32_t flags, uint32_t w) {
    guest_call<void>(set_side_word_past_test_routine_word(), guest_conv_cdecl, flags, w);
  };
  using SideWord = std::function<void(uint32_t, uint32_t)>;
  for (const SideWord& side_word : {SideWord(set_side_word), SideWord(second_entry)}) {
    for (const uint32_t flags : {0x0u, 0x200u, 0x1FFu}) {
      guest_write<int32_t>(word, 7);
      side_word(flags, word);
      EXPECT_EQ(guest_read<int32_t>(word), flags & 0x200 ? -1 : 1) << flags;
    }
    // No word: nothing written (guest address 0 keeps what it holds).
    const int32_t at_zero = guest_read<int32_t>(0);
    side_word(0x200, 0);
    EXPECT_EQ(guest_read<int32_t>(0), at_zero);
  }
}

}  // namespace

namespace {

using namespace entity_test;

TEST_F(UnitRoutineEntries, ThePathFollowerTakesThePathsPointsAndItsOptions) {
  register_clssys_classes();
  add_class(WORLD_GROUP, 14, 0x200);
  add_test_class(11, ClassRole{make_class_block({.collision_radius = 1.5f})});
  plant(FLOAT_FOUR_ADDR, 2.0f);
  plant(PATH_FOLLOW_REACH_VARIANT_ADDR, 3.0f);
  const uint32_t e = spawn({}, 11), u = unit(e);
  actor_def_alloc(u);
  ActorInfoRecord& rr = guest_ref<ActorInfoRecord>(u);
  const uint32_t bb = resolve_handle(e);
  // No path: nothing. A locked unit, or one that is moving: nothing.
  unit_follow_path(u, bb, 0.0f);
  EXPECT_EQ(body(e).behaviour_handles[0], 0u);
  rr.route = create(WORLD_GROUP, 14, 0);
  // The path's points: three along x.
  const uint32_t points = handle_field_d0_ptr(rr.route), array = crt_calloc(3, 32);
  for (uint32_t i = 0; i < 3; ++i) guest_write(array + 32 * i, Vec3{10.0f * static_cast<float>(i), 0, 5});
  guest_write<int32_t>(points, 3);
  guest_write<uint32_t>(points + 8, array);
  for (const auto& [flags, status] : {std::pair{0x40u, 0u}, {0u, 0x4u}}) {
    rr.flags = flags | 0x1, rr.status = status;
    unit_follow_path(u, bb, 0.0f);
    EXPECT_EQ(body(e).behaviour_handles[0], 0u);
  }
  struct Case {
    uint32_t status;
    uint32_t moves;  // the path follower's flags
    int32_t direction;
    float avoid, reach;
    uint32_t status_after;
  };
  for (const Case c : {Case{0x1 | 0x2 | 0x10 | 0x100, 0, 1, 10.0f, 3.0f, 0x4},
                       {0x1000 | 0x800 | 0x200, 0x2000 | 0x4000, -1, 10.0f, 3.0f, 0x1000 | 0x800 | 0x200 | 0x4},
                       {0x1000000 | 0x800000, 0x400, 1, 0.0f, 4.5f, 0x1000000 | 0x800000 | 0x4}}) {
    for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
    rr.flags = 0x1, rr.status = c.status, rr.movement_flags = 0x77, rr.installer_flags = 0x40;
    unit_follow_path(u, bb, 0.0f);
    const uint32_t follower = body(e).behaviour_handles[0], turn = body(e).behaviour_handles[1];
    ASSERT_EQ(handle_class(follower), 14u) << c.status;
    const Behaviour14Body& p = guest_ref<Behaviour14Body>(resolve_handle(follower));
    EXPECT_EQ(p.path, handle_field_d0_ptr(rr.route));
    EXPECT_EQ(p.direction, c.direction);
    EXPECT_EQ(p.avoid_weight, c.avoid);
    EXPECT_EQ(p.arrival_radius, c.reach);
    EXPECT_EQ(rr.movement_flags, c.moves);
    EXPECT_EQ(rr.installer_flags, 0x11u);  // set to 1; no linked object: the point bit
    ASSERT_EQ(handle_class(turn), 11u);
    EXPECT_EQ(rr.status & ~UNIT_STATUS_KIND_PENDING, c.status_after) << c.status;
  }
  // With a linked target the turn faces it, unless the unit holds: then it turns by the point
  // with no target.
  const uint32_t linked = spawn({.position = {0, 0, 40}});
  body(e).link.current = linked;
  for (const bool held : {false, true}) {
    for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
    rr.flags = 0x1, rr.status = held ? UNIT_STATUS_HOLD : 0;
    unit_follow_path(u, bb, 0.0f);
    const uint32_t turn = body(e).behaviour_handles[1];
    ASSERT_EQ(handle_class(turn), 11u) << held;
    EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(turn)).target, held ? 0u : linked) << held;
    EXPECT_EQ(rr.installer_flags, held ? 0x11u : 0x1u) << held;
  }
  // The entry for an active unit leaves a unit that follows its squad alone.
  for (const bool follows : {true, false}) {
    for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
    rr.flags = 0x1, rr.status = follows ? UNIT_STATUS_FOLLOWS_SQUAD | 0x2 : 0x2;
    unit_follow_path_if_active(u, bb, 0.0f);
    EXPECT_EQ(body(e).behaviour_handles[0] != 0, !follows) << follows;
  }
  unit_follow_path_if_active(0, bb, 0.0f);  // no unit: nothing, no crash
}

}  // namespace

// ---------------------------------------------------------------- the entries with steps of their own
namespace {

using namespace entity_test;

// What the unit's choose and step routines were called with.
std::vector<std::string> g_entry_calls;
uint32_t choose_noted(uint32_t unit, uint32_t body) {
  g_entry_calls.push_back("choose " + std::to_string(unit) + " " + std::to_string(body));
  return 0;
}
uint32_t step_noted(uint32_t unit) {
  g_entry_calls.push_back("step " + std::to_string(unit));
  return 0;
}

// An object that notes the messages it receives (beyond its set-up): (receiver, id, sender,
// first data word).
struct Noted {
  uint32_t to, id, sender, word;
  bool operator==(const Noted&) const = default;
};
std::vector<Noted> g_noted;
uint32_t entry_noting_handler(uint32_t header, uint32_t, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == MSG_UNIT_SIGNAL || m.id == MSG_MODE_REQUEST || m.id == MSG_SPAWN_REQUEST)
    g_noted.push_back({guest_read<InstanceHeader>(header).handle, m.id, m.sender, data ? guest_read<uint32_t>(data) : 0});
  return 1;
}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(choose_noted, cdecl);
GUEST_ROUTINE_SYNTHETIC(step_noted, cdecl);
GUEST_ROUTINE_SYNTHETIC(entry_noting_handler, cdecl);

namespace {

constexpr uint32_t NOTING = 9, ORDERED = 12;
constexpr uint32_t VANTAGE_CLASS = 22;

class UnitEntriesWithSteps : public UnitRoutineEntries {
 protected:
  void SetUp() override {
    UnitRoutineEntries::SetUp();
    math_test::MathTest::plant_constants();  // the random streams' seeds among them
    register_clssys_classes();
    g_entry_calls.clear();
    g_noted.clear();
    add_class(ENTITY_GROUP, NOTING, sizeof(EntityBase), {.handler = entry_noting_handler_routine_word()});
    add_class(WORLD_GROUP, UNIT_SPAWNER_CLASS, sizeof(UnitSpawner), {.handler = entry_noting_handler_routine_word()});
    add_class(WORLD_GROUP, VANTAGE_CLASS, 0x200);
    // The registrations above start the entity pools afresh: the unit's entity is made again.
    e_ = spawn();
    u_ = unit(e_);
    actor_def_alloc(u_);
  }
  // The next value of the first random stream, without drawing it.
  static uint32_t next_draw() {
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    const uint32_t v = random_int();
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    return v;
  }
  uint32_t draws() const { return guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR); }
  uint32_t at(Vec3 p) {
    const uint32_t a = frame_.alloc(sizeof(Vec3));
    guest_write(a, p);
    return a;
  }
  // A wall in the sight tests' categories.
  void wall(const Box& box, const Vec3& position) {
    const uint32_t m = box_model(box, position);
    instance_modify_flags(m, 0, 0x14);
    head(m).category_mask = 1;
  }
  GuestStackFrame frame_;
};

TEST_F(UnitEntriesWithSteps, TheChooseAndStepRunStepsOnlyTowardsALinkedValidTarget) {
  const uint32_t t = spawn({.position = {0, 0, 10}});
  const uint32_t marked = spawn({.position = {0, 0, 12}});  // alive, but its unit takes no targeting
  guest_ref<ActorInfoRecord>(unit(marked)).flags |= UNIT_FLAG_UNTARGETABLE;
  r().kind = 5;  // the kind whose chance always holds
  const std::string choose = "choose " + std::to_string(u_) + " " + std::to_string(b());
  const std::string step = "step " + std::to_string(u_);
  struct Case {
    bool choose, step;
    uint32_t linked;
    std::vector<std::string> calls;
    bool faces;
  };
  const Case cases[] = {
      {true, false, t, {choose}, false},  // no step routine yet: choose, and nothing more
      {true, true, t, {step}, true},      // a step routine: no choice, the turn and the step
      {false, true, 0, {}, false},        // nothing linked
      {false, true, marked, {}, false},   // linked, but not a valid target
      {false, false, t, {}, false},       // no routines at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls.size());
    g_entry_calls.clear();
    for (uint32_t& slot : body(e_).behaviour_handles) destroy_object(slot), slot = 0;
    r().row_done_routine = c.choose ? choose_noted_routine_word() : 0;
    r().sequence_routine = c.step ? step_noted_routine_word() : 0;
    r().faced_target = 0, r().status = 0;
    body(e_).link.current = c.linked, body(e_).link.count = 0, body(e_).link.hold_until_ms = 0;
    unit_run_choose_and_step(u_, b(), 0.0f);
    EXPECT_EQ(g_entry_calls, c.calls);
    EXPECT_EQ(r().faced_target, c.faces ? t : 0u);
    EXPECT_EQ(handle_class(body(e_).behaviour_handles[1]) == 11u && body(e_).behaviour_handles[1], c.faces);
  }
  // Without a body nothing runs.
  g_entry_calls.clear();
  unit_run_choose_and_step(u_, 0, 0.0f);
  EXPECT_TRUE(g_entry_calls.empty());
  // A kind with a chance of one in four: the step runs exactly when the draw falls below 25.
  r().kind = 0;
  r().row_done_routine = 0, r().sequence_routine = step_noted_routine_word();
  body(e_).link.current = t;
  int steps = 0, expected = 0;
  for (int i = 0; i < 24; ++i) {
    expected += next_draw() % 100 < 25 ? 1 : 0;
    unit_run_choose_and_step(u_, b(), 0.0f);
    steps = static_cast<int>(g_entry_calls.size());
    ASSERT_EQ(steps, expected) << i;
  }
  EXPECT_GT(expected, 0);
  EXPECT_LT(expected, 24);
}

TEST_F(UnitEntriesWithSteps, ASignalGoesOnOnceAndOffOnceWhileTheKindAllowsMore) {
  const uint32_t owner = create(ENTITY_GROUP, NOTING);
  const uint32_t spawner = create(WORLD_GROUP, UNIT_SPAWNER_CLASS);
  UnitSpawner& s = guest_ref<UnitSpawner>(resolve_handle(spawner));
  s.spawn_mode = 5, s.unit_limit = 3, s.units_made = 0;
  s.points = crt_calloc(1, sizeof(SpawnPoint)), s.point_count = 1;  // its position: the origin
  ASSERT_EQ(world15_limit_reached(spawner), 0u);
  r().owner = owner;
  r().kind = 0;  // no kind case: a limit of two signals
  r().task_steps = 7;
  const Noted on{owner, MSG_UNIT_SIGNAL, owner, 1}, off{owner, MSG_UNIT_SIGNAL, owner, 0};
  const Noted report{spawner, MSG_SPAWN_REQUEST, owner, 0};
  unit_signal_off(u_, b(), 0.0f);  // not on: nothing
  EXPECT_TRUE(g_noted.empty());
  unit_signal_on(u_, b(), 0.0f);
  unit_signal_on(u_, b(), 0.0f);
  EXPECT_EQ(g_noted, (std::vector<Noted>{on}));
  EXPECT_EQ(r().status & 0x8, 0x8u);
  unit_signal_off(u_, b(), 0.0f);
  EXPECT_EQ(g_noted, (std::vector<Noted>{on, off, report}));
  EXPECT_EQ(r().status & 0x8, 0u);
  EXPECT_EQ(r().signal_count, 1u);
  EXPECT_EQ(r().task_steps, 0u);
  unit_signal_on(u_, b(), 0.0f);
  unit_signal_off(u_, b(), 0.0f);
  EXPECT_EQ(r().signal_count, 2u);
  EXPECT_EQ(g_noted.size(), 6u);
  // At the limit neither changes anything, whatever the flag says.
  unit_signal_on(u_, b(), 0.0f);
  r().status |= 0x8;
  unit_signal_off(u_, b(), 0.0f);
  EXPECT_EQ(g_noted.size(), 6u);
  EXPECT_EQ(r().signal_count, 2u);
  EXPECT_EQ(r().status & 0x8, 0x8u);
}

TEST_F(UnitEntriesWithSteps, TheVantageObjectIsTheNearestWithAClearLineFromTheClassSizeAbove) {
  const uint32_t t = spawn({.position = {0, 0, 50}});
  body(e_).link.current = t, body(e_).link.hold_until_ms = 0;
  // Frame objects with their points 2 below the line of sight (the class size, 2, lifts them):
  // at 12 behind a wall, at 10 behind a low wall that only the unlifted line meets, at 15 clear.
  const Vec3 points[] = {{0, -2, 62}, {0, -2, 40}, {0, -2, 35}};
  std::vector<uint32_t> frames;
  for (const Vec3& p : points) {
    frames.push_back(create(WORLD_GROUP, VANTAGE_CLASS));
    guest_write(handle_field_d0_ptr(frames.back()), p);
  }
  wall({{-5, -5, -0.5f}, {5, 5, 0.5f}}, {0, 0, 56});
  wall({{-5, -3, -0.5f}, {5, 1.5f, 0.5f}}, {0, -2, 43});
  r().vantage_object = 0x99;
  for (const uint32_t status : {0x1u, 0x4u}) {  // following its squad, or moving: nothing
    r().status = status;
    unit_pick_vantage_object(u_, b(), 0.0f);
    EXPECT_EQ(r().vantage_object, 0x99u);
  }
  r().status = 0;
  unit_pick_vantage_object(u_, b(), 0.0f);
  EXPECT_EQ(r().vantage_object, frames[1]);
  // With every line blocked the previous choice stays.
  wall({{-5, -5, -0.5f}, {5, 5, 0.5f}}, {0, 0, 48});
  r().vantage_object = 0x99;
  unit_pick_vantage_object(u_, b(), 0.0f);
  EXPECT_EQ(r().vantage_object, 0x99u);
}

TEST_F(UnitEntriesWithSteps, TheCandidateIsLinkedAfterItsDrawnDelayOnlyWhenNothingIsLinked) {
  const uint32_t candidate = spawn({.position = {5, 0, 0}});
  game_clock_ms() = 2000;
  EntityLinkRecord& l = body(e_).link;
  struct Case {
    int16_t count;
    uint32_t current;
    bool links;
  };
  for (const Case c : {Case{1, 0, false}, {2, 0x4444, false}, {2, 0, true}, {3, 0, true}}) {
    SCOPED_TRACE(c.count);
    l.count = c.count, l.entries[1] = candidate, l.current = c.current, l.changed_ms = 7, l.hold_until_ms = 0;
    const uint32_t before = draws(), delay = 300 + next_draw() % 150;
    unit_link_candidate_delayed(u_, b(), 0.0f);
    EXPECT_EQ(l.current, c.links ? candidate : c.current);
    EXPECT_EQ(l.changed_ms, c.links ? 2000 + 33 * delay : 7u);
    EXPECT_EQ(draws(), before + (c.links ? 1u : 0u));  // a draw only for a link
  }
  // No unit: nothing is linked and nothing drawn, though the body would take the candidate.
  l.count = 2, l.current = 0, l.changed_ms = 7;
  const uint32_t before = draws();
  unit_link_candidate_delayed(0, b(), 0.0f);
  EXPECT_EQ(l.current, 0u);
  EXPECT_EQ(l.changed_ms, 7u);
  EXPECT_EQ(draws(), before);
}

TEST_F(UnitEntriesWithSteps, TheItemStateIsTheValueTruncatedSentToTheOwner) {
  const uint32_t owner = create(ENTITY_GROUP, NOTING);
  r().owner = owner;
  struct Case {
    float value;
    uint32_t word;
  };
  for (const Case c : {Case{3.9f, 3}, {-2.7f, static_cast<uint32_t>(-2)}, {0.4f, 0}, {1e10f, 0x80000000u}}) {
    g_noted.clear();
    // Through the table's row, as the guest reaches it.
    guest_call<void>(guest_addr::unit_set_item_state, guest_conv_cdecl, u_, b(), c.value);
    EXPECT_EQ(g_noted, (std::vector<Noted>{{owner, MSG_MODE_REQUEST, owner, c.word}})) << c.value;
  }
}

TEST_F(UnitEntriesWithSteps, AFreeUnitWanders) {
  add_test_class(ORDERED, ClassRole{make_class_block({.class_value = 1})});
  const uint32_t e = spawn({}, ORDERED), u = unit(e);
  actor_def_alloc(u);
  ActorInfoRecord& ur = guest_ref<ActorInfoRecord>(u);
  for (const uint32_t status : {0x1u, 0x4u, 0x5u}) {
    ur.status = status;
    unit_wander_when_free(u, resolve_handle(e), 0.0f);
    EXPECT_EQ(body(e).behaviour_handles[0], 0u) << status;
  }
  ur.status = 0;
  unit_wander_when_free(u, 0, 0.0f);
  EXPECT_EQ(body(e).behaviour_handles[0], 0u);
  unit_wander_when_free(u, resolve_handle(e), 0.0f);
  EXPECT_EQ(handle_class(body(e).behaviour_handles[0]), 6u);
  EXPECT_EQ(ur.status & 0x4, 0x4u);
}

TEST_F(UnitEntriesWithSteps, EntriesInsideRoutinesAreRowsThatLogAndReturn) {
  const std::pair<uint32_t, const char*> rows[] = {
      {pattern_slot_move_kind2_decrement_entry_word(), "pattern_slot_move_kind2_decrement"},
      {pattern_slot_move_kind1_store_entry_word(), "pattern_slot_move_kind1_store"},
      {pattern_move_0_entry2_entry_word(), "pattern_move_0_entry2"},
      {pattern_move_1_entry2_entry_word(), "pattern_move_1_entry2"},
      {unit_move_by_mode_linked_mode1_entry_word(), "unit_move_by_mode_linked_mode1"},
      {unit_move_by_mode_linked_mode2_entry_word(), "unit_move_by_mode_linked_mode2"},
  };
  for (const auto& [row, name] : rows) {
    SCOPED_TRACE(name);
    EXPECT_STREQ(dispatch_name(row), name);
    LogCapture log;
    r().usage_set = 1;
    EXPECT_EQ(guest_call<uint32_t>(row, guest_conv_cdecl, u_, b(), 0.0f), 0u);
    EXPECT_EQ(log.count(std::string("[GUEST] ") + name + " is an entry nothing calls"), 1u);
    EXPECT_EQ(r().usage_set, 1);
  }
}

}  // namespace
