// The condition routines of unit actions, through the unit rules that call them: an action with one
// condition (or more) whose routine the title's condition table names for its kind, tested by the
// rules' condition test as a unit's action is (it holds when each routine gives the expected
// result). Each family's cases sit on both sides of its comparison, with factors that differ from
// each other, so that a flipped comparison, a strict test made loose or a wrong factor shows.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/chosen_value.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/image_bytes.h"
#include "tools/title_image.h"

namespace {

using namespace entity_test;
using namespace title_units;

constexpr float MARGIN_FACTOR = 3.0f, TIME_FACTOR = 0.001f;
constexpr float CLASS_SIZE = 2.0f;  // the test class's size (its collision radius)
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

class UnitConditions : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    plant_image_bytes(unit_table_image_bytes());
    plant(UNIT_TIMER_TIME_FACTOR_ADDR, TIME_FACTOR);
    plant(UNIT_MARGIN_FACTOR_ADDR, MARGIN_FACTOR);
    e_ = spawn({.position = {0, 0, 0}, .side = 1});
    u_ = unit(e_);
    actor_def_alloc(u_);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  EntityBase& own() { return body(e_); }
  uint32_t b() { return resolve_handle(e_); }

  // The unit's action 0 with one condition per (kind, x, expected), its routine the table's
  // entry for the kind (as the level data's reader takes it); whether the unit rules find that
  // every condition holds.
  struct Test {
    uint32_t kind;
    float x;
    uint32_t expected;
  };
  uint32_t holds(const std::vector<Test>& tests) {
    UnitAction& a = unit_action(0);
    unit_action_clear_conditions(h2g(&a));
    for (size_t i = 0; i < tests.size(); ++i) {
      UnitCondition& c = unit_condition_slot(static_cast<uint32_t>(i));
      c = {0, tests[i].expected, std::bit_cast<uint32_t>(tests[i].x),
           guest_read<uint32_t>(UNIT_CONDITION_ROUTINES_ADDR + 4 * tests[i].kind), static_cast<int32_t>(tests[i].kind)};
      unit_action_add_condition(h2g(&a), h2g(&c));
    }
    return unit_rule_tests_hold(u_, b(), h2g(&a));
  }
  // What the condition routine of `kind` answers for x: an action expecting 1 holds exactly when
  // one expecting 0 does not (for the routines that change nothing).
  uint32_t answer(uint32_t kind, float x = 0.0f) {
    const uint32_t one = holds({{kind, x, 1}}), zero = holds({{kind, x, 0}});
    EXPECT_NE(one, zero) << "kind " << kind;
    return one;
  }
  // A routine that reads both the unit and its entity, at a case where it answers 1: with either
  // of them null it answers 0.
  void expect_nulls_refused(uint32_t kind, float x = 0.0f) {
    ASSERT_EQ(answer(kind, x), 1u) << "kind " << kind;
    const uint32_t routine = guest_read<uint32_t>(UNIT_CONDITION_ROUTINES_ADDR + 4 * kind);
    EXPECT_EQ(guest_call<uint32_t>(routine, guest_conv_cdecl, 0u, b(), std::bit_cast<uint32_t>(x)), 0u) << kind;
    EXPECT_EQ(guest_call<uint32_t>(routine, guest_conv_cdecl, u_, 0u, std::bit_cast<uint32_t>(x)), 0u) << kind;
  }
  // A band record whose maximum (its word +8) addresses `max` (its minimum, word +4, addresses
  // `max` - 1); 0 for no band.
  uint32_t band(float max) {
    const uint32_t floats = crt_calloc(2, 4), record = crt_calloc(3, 4);
    guest_write<float>(floats, max - 1), guest_write<float>(floats + 4, max);
    guest_write<uint32_t>(record + 4, floats), guest_write<uint32_t>(record + 8, floats + 4);
    return record;
  }
  void link_to(uint32_t handle) {
    own().link.active = 1;
    own().link.current = handle;
  }
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitConditions, TargetsRecordWordsAndHitPoints) {
  const uint32_t q = spawn({.position = {0, 0, 10}, .side = -1}), dead = spawn({.position = {0, 0, 20}});
  body(dead).hit_points = 0.0f;
  struct Case {
    const char* what;
    std::function<void()> set;
    uint32_t kind;
    float x;
    uint32_t result;
  };
  ActorDefinition& d = actor_definition(static_cast<uint32_t>(r().definition));
  const Case cases[] = {
      {"assigned live", [&] { r().fixed_target = q; }, ASSIGNED_ALIVE, 0, 1},
      {"assigned dead", [&] { r().fixed_target = dead; }, ASSIGNED_ALIVE, 0, 0},
      {"assigned none", [&] { r().fixed_target = 0; }, ASSIGNED_ALIVE, 0, 0},
      {"current live", [&] { r().target = q, r().fixed_target = dead; }, TARGET_ALIVE, 0, 1},
      {"current dead", [&] { r().target = dead, r().fixed_target = q; }, TARGET_ALIVE, 0, 0},
      {"activation 3", [&] { r().behaviour_enabled = 3; }, MODE3, 0, 1},
      {"activation 2", [&] { r().behaviour_enabled = 2; }, MODE3, 0, 0},
      {"path attached", [&] { r().route = 0x1234; }, ATTACHED, 0, 1},
      {"no path", [&] { r().route = 0; }, ATTACHED, 0, 0},
      {"flag 0x02", [&] { r().flags = 0x03; }, FLAG1, 0, 1},
      {"flags 0x01 0x04", [&] { r().flags = 0x05; }, FLAG1, 0, 0},
      {"value at x", [&] { r().kind_value = 5.0f; }, VALUE54_AT_MOST, 5.0f, 1},
      {"value above x", [&] { r().kind_value = 5.0f; }, VALUE54_AT_MOST, 4.99f, 0},
      {"value and no number", [&] { r().kind_value = 5.0f; }, VALUE54_AT_MOST, NOT_A_NUMBER, 0},
      {"order code 2", [&] { d.order_code = 2; }, ORDER_CODE, 2.0f, 1},
      {"order code 2 against 2.5", [&] { d.order_code = 2; }, ORDER_CODE, 2.5f, 0},
      {"order code 3 against 2", [&] { d.order_code = 3; }, ORDER_CODE, 2.0f, 0},
      {"hit points above", [&] { own().hit_points = 50.0f; }, HIT_POINTS_ABOVE, 49.5f, 1},
      {"hit points at x", [&] { own().hit_points = 50.0f; }, HIT_POINTS_ABOVE, 50.0f, 0},
      {"hit points and no number", [&] { own().hit_points = 50.0f; }, HIT_POINTS_ABOVE, NOT_A_NUMBER, 1},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(answer(c.kind, c.x), c.result) << c.what;
  }
  // The definition's kind class: kind 4 takes the case of result 2, kind 5 that of result 3.
  const ScopedChosenValue classes(KIND_CHECK_CASES, KindCheckCases{{0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}});
  d.kind = 4;
  EXPECT_EQ(answer(KIND_CLASS_NOT2), 0u);
  d.kind = 5;
  EXPECT_EQ(answer(KIND_CLASS_NOT2), 1u);
}

TEST_F(UnitConditions, ObjectStatesOfTheLinkedObjectAndTheOwner) {
  const uint32_t q = spawn({.position = {0, 0, 10}});
  link_to(q);
  InstanceHeader& linked = guest_ref<InstanceHeader>(handle_record(q));
  InstanceHeader& owner = guest_ref<InstanceHeader>(handle_record(e_));
  // State 6 is in set 1 only, state 8 in set 2 only, state 9 in set 0 only.
  for (const int16_t state : {6, 8, 9}) {
    linked.state = state;
    EXPECT_EQ(answer(LINKED_STATE0), state == 9 ? 1u : 0u) << state;
    EXPECT_EQ(answer(LINKED_STATE1), state == 6 ? 1u : 0u) << state;
    EXPECT_EQ(answer(LINKED_STATE2), state == 8 ? 1u : 0u) << state;
  }
  linked.state = 9;
  expect_nulls_refused(LINKED_STATE0);
  body(q).hit_points = 0.0f;  // a dead linked object is in no set
  EXPECT_EQ(answer(LINKED_STATE0), 0u);
  // The owner's state against the set x names, x truncated towards zero.
  owner.state = 5;
  for (const auto& [x, result] : {std::pair{2.0f, 1u}, {2.9f, 1u}, {1.0f, 0u}, {-0.5f, 0u}, {-2.0f, 0u}})
    EXPECT_EQ(answer(OWNER_STATE, x), result) << x;
}

TEST_F(UnitConditions, TheLinkedObjectInSight) {
  const uint32_t q = spawn({.position = {0, 0, 50}});
  body(q).reference_point = {0, 0, 50};  // the sight line runs between the reference points
  own().reference_point = {0, 0, 0};
  line_of_sight_cache_clear();
  line_of_sight_cache_assign(e_, b());
  line_of_sight_cache_assign(q, resolve_handle(q));
  r().radius = 100;
  EXPECT_EQ(answer(LINKED_VISIBLE), 0u);  // nothing linked
  link_to(q);
  expect_nulls_refused(LINKED_VISIBLE);
  // A wall between them, once the cached answer has run out.
  const uint32_t wall = box_model({{-5, -5, -1}, {5, 5, 1}}, {0, 0, 20});
  instance_modify_flags(wall, 0, 0x14);
  head(wall).category_mask = 1;
  game_clock_ms() += 1000;
  EXPECT_EQ(answer(LINKED_VISIBLE), 0u);
  instance_modify_flags(wall, 0x10, 0);
  game_clock_ms() += 1000;
  EXPECT_EQ(answer(LINKED_VISIBLE), 1u);
  body(q).hit_points = 0.0f;
  EXPECT_EQ(answer(LINKED_VISIBLE), 0u);
}

TEST_F(UnitConditions, TimersCountTheElapsedTimeUpToTheirThreshold) {
  plant(UNIT_TIMER_COUNTER_FACTOR_ADDR, 4.0f);
  // x = 1.5: the threshold is 6 counts. 2500 ms since the stamp: 2 counts at each call, for the
  // stamp stays where it is.
  for (const auto& [kind, counter] : {std::pair{TIMER_A_REACHED, &ActorInfoRecord::steps_a}, {TIMER_B_REACHED, &ActorInfoRecord::steps_b}}) {
    SCOPED_TRACE(kind);
    const bool b_counts = kind == TIMER_B_REACHED;
    r().stamp_ms = 1000, r().steps_a = r().steps_b = 0;
    game_clock_ms() = 3500;
    EXPECT_EQ(holds({{kind, 1.5f, 1}}), 0u);
    EXPECT_EQ(r().*counter, b_counts ? 3u : 2u);  // timer B gains one more count below the threshold
    EXPECT_EQ(holds({{kind, 1.5f, 1}}), 0u);
    EXPECT_EQ(r().*counter, b_counts ? 6u : 4u);
    // At the threshold (A: 4 + 2 = 6; B: 6 + 2 = 8) it answers 1 and starts again from 0.
    EXPECT_EQ(holds({{kind, 1.5f, 1}}), 1u);
    EXPECT_EQ(r().*counter, 0u);
    EXPECT_EQ(r().stamp_ms, 1000u);
    // An action that expects the timer not to have run out.
    r().*counter = 5;
    EXPECT_EQ(holds({{kind, 1.5f, 0}}), 0u);
    EXPECT_EQ(r().*counter, 0u);
  }
  // The other counter is left alone; 999 ms are no whole count.
  r().stamp_ms = 3000, r().steps_a = 1, r().steps_b = 1;
  game_clock_ms() = 3999;
  EXPECT_EQ(holds({{TIMER_A_REACHED, 1.5f, 1}}), 0u);
  EXPECT_EQ(r().steps_a, 1u);
  EXPECT_EQ(r().steps_b, 1u);
}

TEST_F(UnitConditions, ReachesAgainstTheLinkDistance) {
  r().range = 20;
  struct Case {
    float band_a, band_b;  // 0: the band's maximum is zero
    float link;
    uint32_t a_min, a_max, b_min;
  };
  const Case cases[] = {
      {12, 30, 12.0f, 1, 1, 1},   // A: min 12, max 20; B: min 20
      {12, 30, 12.5f, 0, 1, 1},
      {12, 30, 20.5f, 0, 0, 0},
      {30, 12, 25.0f, 0, 1, 0},   // A: min 20, max 30; B: min 12
      {30, 12, 30.0f, 0, 1, 0},
      {30, 12, 30.5f, 0, 0, 0},
      {0, 0, 20.0f, 1, 1, 1},     // a maximum of zero leaves the range
      {0, 0, 20.5f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    own().primary_supply_word = band(c.band_a);
    own().secondary_supply_word = band(c.band_b);
    r().link_distance = c.link;
    const std::string what = std::to_string(c.band_a) + " " + std::to_string(c.band_b) + " " + std::to_string(c.link);
    EXPECT_EQ(answer(REACH_A_MIN), c.a_min) << what;
    EXPECT_EQ(answer(REACH_A_MAX), c.a_max) << what;
    EXPECT_EQ(answer(REACH_B_MIN), c.b_min) << what;
  }
  own().primary_supply_word = band(12), own().secondary_supply_word = band(30);
  r().link_distance = 12.0f;
  for (const uint32_t kind : {REACH_A_MIN, REACH_A_MAX, REACH_B_MIN}) expect_nulls_refused(kind);
  // No band records: the range.
  own().primary_supply_word = own().secondary_supply_word = 0;
  r().link_distance = 20.0f;
  EXPECT_EQ(answer(REACH_A_MAX), 1u);
  EXPECT_EQ(answer(REACH_B_MIN), 1u);
}

TEST_F(UnitConditions, MarginsTakeTheClassSizeByTheirFactors) {
  const uint32_t q = spawn({.position = {0, 0, 10}});
  link_to(q);
  r().margin_base = 10.0f;
  r().goal = {0, 0, 4};  // 6 from the linked object
  // A: 10 - 3 x 2 = 4 against the bound; B: 10 - 2 x 2 = 6 against x.
  for (const auto& [bound, result] : {std::pair{4.0f, 0u}, {4.5f, 1u}}) {
    r().margin_bound = bound;
    EXPECT_EQ(answer(MARGIN_A), result) << bound;
    EXPECT_EQ(answer(LINKED_MARGIN), result) << bound;  // the linked object's place is not used
  }
  EXPECT_EQ(answer(MARGIN_B, 6.0f), 0u);
  expect_nulls_refused(MARGIN_B, 6.5f);
  expect_nulls_refused(MARGIN_A);
  expect_nulls_refused(LINKED_MARGIN);
  // Without a class block: A and B compare zero, the linked margin the linked object's distance
  // from the path point.
  own().class_block = 0;
  for (const auto& [bound, a, linked] : {std::tuple{0.5f, 1u, 0u}, {-0.5f, 0u, 0u}, {6.0f, 1u, 0u}, {6.5f, 1u, 1u}}) {
    r().margin_bound = bound;
    EXPECT_EQ(answer(MARGIN_A), a) << bound;
    EXPECT_EQ(answer(LINKED_MARGIN), linked) << bound;
  }
  EXPECT_EQ(answer(MARGIN_B, 0.5f), 1u);
  EXPECT_EQ(answer(MARGIN_B, 0.0f), 0u);
  {
    // The linked object's distance cannot be had without its stack frame: the margin fails.
    r().margin_bound = 6.5f;
    const FailingGuestAllocation no_frame(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(unit_test_linked_margin(u_, b(), 0.0f), 0u);
    EXPECT_EQ(no_frame.failed(), 1u);
  }
  body(q).hit_points = 0.0f;
  EXPECT_EQ(answer(LINKED_MARGIN), 0u);  // no live linked object
}

TEST_F(UnitConditions, DistancesToTheAssignedTargetTheGoalAndTheLinkedObject) {
  const uint32_t q = spawn({.position = {3, 0, 4}});  // 5 from the unit's entity
  r().fixed_target = q;
  expect_nulls_refused(ASSIGNED_WITHIN, 5.0f);
  EXPECT_EQ(answer(ASSIGNED_WITHIN, 4.99f), 0u);
  // The reach: the range, or band A's maximum when that is nearer.
  r().range = 20;
  for (const auto& [band_max, at, result] : {std::tuple{12.0f, 12.0f, 1u}, {12.0f, 12.5f, 0u}, {30.0f, 20.0f, 1u},
                                             {30.0f, 20.5f, 0u}, {0.0f, 20.0f, 1u}, {0.0f, 20.5f, 0u}}) {
    own().primary_supply_word = band(band_max);
    body(q).position = {0, 0, at};
    EXPECT_EQ(answer(ASSIGNED_WITHIN_REACH), result) << band_max << " " << at;
  }
  body(q).position = {0, 0, 20};
  expect_nulls_refused(ASSIGNED_WITHIN_REACH);
  body(q).hit_points = 0.0f;
  EXPECT_EQ(answer(ASSIGNED_WITHIN, 100.0f), 0u);
  EXPECT_EQ(answer(ASSIGNED_WITHIN_REACH), 0u);
  // The goal.
  own().position = {1, 1, 1};
  r().placement_point = {1, 4, 5};
  expect_nulls_refused(GOAL_WITHIN, 5.0f);
  EXPECT_EQ(answer(GOAL_WITHIN, 4.99f), 0u);
  // The linked object from the owner, less 3 x the class size: 10 - 6 = 4 against the radius.
  own().position = {0, 0, 0};
  const uint32_t l = spawn({.position = {0, 6, 8}});
  EXPECT_EQ(answer(LINKED_WITHIN_RADIUS), 0u);  // nothing linked
  link_to(l);
  for (const auto& [radius, result] : {std::pair{4, 1u}, {3, 0u}}) {
    r().radius = radius;
    EXPECT_EQ(answer(LINKED_WITHIN_RADIUS), result) << radius;
  }
  r().radius = 4;
  expect_nulls_refused(LINKED_WITHIN_RADIUS);
  own().class_block = 0;  // the whole distance
  for (const auto& [radius, result] : {std::pair{10, 1u}, {9, 0u}}) {
    r().radius = radius;
    EXPECT_EQ(answer(LINKED_WITHIN_RADIUS), result) << radius;
  }
  {
    // Within the radius, but the linked object's distance cannot be had without its stack frame:
    // the test fails rather than passing on a distance never measured.
    r().radius = 10;
    const FailingGuestAllocation no_frame(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(unit_test_linked_within_radius(u_, b(), 0.0f), 0u);
    EXPECT_EQ(no_frame.failed(), 1u);
  }
}

TEST_F(UnitConditions, SideCountsAroundTheUnitAndItsTarget) {
  // Side 1 in list A: the unit's entity itself and a friend 10 away; side -1 in list B: the
  // target 50 away with two of its own 8 and 15 from it.
  const uint32_t mate = spawn({.position = {10, 0, 0}, .side = 1});
  const uint32_t foe = spawn({.position = {0, 0, 50}, .side = -1});
  const uint32_t foe_near = spawn({.position = {0, 0, 58}, .side = -1}), foe_far = spawn({.position = {0, 0, 65}, .side = -1});
  auto list = [](uint32_t count_addr, uint32_t list_addr, const std::vector<uint32_t>& handles) {
    guest_write<int32_t>(count_addr, static_cast<int32_t>(handles.size()));
    for (size_t i = 0; i < handles.size(); ++i) guest_write<uint32_t>(list_addr + 4 * static_cast<uint32_t>(i), handles[i]);
  };
  list(TARGET_PLUS_COUNT_ADDR, TARGET_LIST_PLUS_ADDR, {e_, mate});
  list(TARGET_MINUS_COUNT_ADDR, TARGET_LIST_MINUS_ADDR, {foe, foe_near, foe_far});
  r().target = foe;
  struct Case {
    int32_t radius;
    int32_t own, theirs;
  };
  // Each entity counts itself; one exactly at the radius counts.
  for (const Case c : {Case{9, 1, 2}, {10, 2, 2}, {15, 2, 3}, {7, 1, 1}}) {
    r().radius = c.radius;
    EXPECT_EQ(count_side_near(0, b(), c.radius), c.own) << c.radius;
    EXPECT_EQ(count_side_near(0, resolve_handle(foe), c.radius), c.theirs) << c.radius;
    EXPECT_EQ(answer(TARGET_SIDE_LARGER), c.theirs > c.own ? 1u : 0u) << c.radius;
    EXPECT_EQ(answer(SIDE_CLEAR), 0u) << c.radius;  // the entity itself is in its list
  }
  r().radius = 9;
  expect_nulls_refused(TARGET_SIDE_LARGER);
  // A count short of the list: the entries past it do not count; a negative count counts none.
  guest_write<int32_t>(TARGET_PLUS_COUNT_ADDR, 1);
  EXPECT_EQ(count_side_near(0, b(), 10), 1);
  guest_write<int32_t>(TARGET_PLUS_COUNT_ADDR, -1);
  EXPECT_EQ(count_side_near(0, b(), 10), 0);
  guest_write<int32_t>(TARGET_PLUS_COUNT_ADDR, 2);
  EXPECT_EQ(count_side_near(e_, 0, 10), 0);  // no body: no count, whatever the list holds
  // An entity out of its list, of side 0 (list A): clear while no one of list A is within reach.
  own().side = 0;
  list(TARGET_PLUS_COUNT_ADDR, TARGET_LIST_PLUS_ADDR, {mate});
  r().radius = 9;
  expect_nulls_refused(SIDE_CLEAR);
  r().radius = 10;
  EXPECT_EQ(answer(SIDE_CLEAR), 0u);
  body(foe).hit_points = 0.0f;
  EXPECT_EQ(answer(TARGET_SIDE_LARGER), 0u);  // a dead target
}

TEST_F(UnitConditions, ThePathPointAgainstTheNearestLink) {
  add_registry(WORLD_GROUP, 32);
  add_class(WORLD_GROUP, PATH_OBJECT_CLASS, 0x200);
  const uint32_t path = create_object(WORLD_GROUP, PATH_OBJECT_CLASS, 0, 0);
  const uint32_t points = resolve_handle(path) + WORLD_OBJECT_LINK_OFFSET, array = crt_calloc(3, PATH_POINT_BYTES);
  auto point = [&](uint32_t i, const Vec3& at) { guest_write<Vec3>(array + i * PATH_POINT_BYTES, at); };
  // Two points; a third past the path's end that would pass.
  point(0, {0, 0, 28}), point(1, {100, 0, 0}), point(2, {0, 0, 21});
  guest_write<int32_t>(points + PATH_POINT_COUNT_OFFSET, 2);
  guest_write<uint32_t>(points + PATH_POINT_ARRAY_OFFSET, array);
  // Links: a dead one at 5, the nearest live one at 20, another at 25.
  const uint32_t dead = spawn({.position = {0, 0, 5}}), near = spawn({.position = {0, 0, 20}});
  const uint32_t far = spawn({.position = {0, 0, 25}});
  body(dead).hit_points = 0.0f;
  EntityLinkRecord& link = own().link;
  link.count = 3;
  link.entries[0] = far, link.entries[1] = dead, link.entries[2] = near;
  EXPECT_EQ(answer(LINK_NEARER_PATH), 0u);  // no path attached
  r().route = path;
  // Point 0 is 8 from the nearest link (nearer than its 20), point 1 about 102.
  r().route_point = 0;
  expect_nulls_refused(LINK_NEARER_PATH);
  r().route_point = 1;
  EXPECT_EQ(answer(LINK_NEARER_PATH), 0u);
  point(1, {0, 0, 40});  // exactly 20 from it: not nearer
  EXPECT_EQ(answer(LINK_NEARER_PATH), 0u);
  point(1, {0, 0, 30});
  EXPECT_EQ(answer(LINK_NEARER_PATH), 1u);
  r().route_point = 2;  // outside the path
  EXPECT_EQ(answer(LINK_NEARER_PATH), 0u);
  r().route_point = 0;
  link.count = 2;  // only the far and the dead one
  EXPECT_EQ(answer(LINK_NEARER_PATH), 1u);  // 3 from the far one at 25
  // Of two links equally near the first stays: point 0 is 8 from it, 34 from the second.
  const uint32_t beside = spawn({.position = {20, 0, 0}});
  link.entries[0] = near, link.entries[1] = beside;
  EXPECT_EQ(answer(LINK_NEARER_PATH), 1u);
  // Without the stack frame for its two points (either of them) it answers 0.
  for (const uint32_t nth : {1u, 2u}) {
    const FailingGuestAllocation no_point(nth, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(unit_test_link_nearer_path(u_, b(), 0.0f), 0u) << nth;
    EXPECT_EQ(no_point.failed(), 1u) << nth;
  }
  link.entries[0] = beside, link.entries[1] = near;
  EXPECT_EQ(answer(LINK_NEARER_PATH), 0u);
  link.count = 0;
  EXPECT_EQ(answer(LINK_NEARER_PATH), 0u);
  // A count past the list's eight entries reads the eight only: the word behind them (here a live
  // entity at the unit's own position, nearer than any point) is no link.
  for (uint32_t& entry : link.entries) entry = near;
  link.count = 12;
  link.owner = spawn({.position = {0, 0, 0}});
  r().route_point = 1;  // 10 from the link at 20
  EXPECT_EQ(answer(LINK_NEARER_PATH), 1u);
  link.count = 2;
  r().route = 0x12345;  // a handle with no points record
  EXPECT_EQ(answer(LINK_NEARER_PATH), 0u);
}

TEST_F(UnitConditions, EveryConditionHoldsOnlyWhenAllDo) {
  const uint32_t q = spawn({.position = {3, 0, 4}});
  r().fixed_target = q, r().behaviour_enabled = 3;
  EXPECT_EQ(holds({{ASSIGNED_ALIVE, 0, 1}, {MODE3, 0, 1}, {ASSIGNED_WITHIN, 5.0f, 1}}), 1u);
  EXPECT_EQ(holds({{ASSIGNED_ALIVE, 0, 1}, {MODE3, 0, 0}, {ASSIGNED_WITHIN, 5.0f, 1}}), 0u);
  EXPECT_EQ(holds({{ASSIGNED_ALIVE, 0, 1}, {MODE3, 0, 1}, {ASSIGNED_WITHIN, 4.0f, 0}}), 1u);
  // An action without conditions holds; without its unit, its body or the action nothing holds.
  EXPECT_EQ(holds({}), 1u);
  const uint32_t empty = h2g(&unit_action(0));
  EXPECT_EQ(unit_rule_tests_hold(0, b(), empty), 0u);
  EXPECT_EQ(unit_rule_tests_hold(u_, 0, empty), 0u);
  EXPECT_EQ(unit_rule_tests_hold(u_, b(), 0), 0u);
}

TEST_F(UnitConditions, NullUnitsAndBodiesAnswerZeroAndEntriesInsideLogAndReturn) {
  // Through the table's words, as the guest reaches them.
  for (uint32_t kind = 0; kind < CONDITIONS_NAMED; ++kind) {
    const uint32_t routine = guest_read<uint32_t>(UNIT_CONDITION_ROUTINES_ADDR + 4 * kind);
    EXPECT_GE(routine, FIXED_SYNTHETIC_BASE) << kind;
    EXPECT_EQ(guest_call<uint32_t>(routine, guest_conv_cdecl, 0u, 0u, std::bit_cast<uint32_t>(1.0f)), 0u) << kind;
  }
  for (uint32_t kind = CONDITIONS_NAMED; kind < UNIT_CONDITION_KINDS; ++kind)
    EXPECT_EQ(guest_read<uint32_t>(UNIT_CONDITION_ROUTINES_ADDR + 4 * kind), 0u) << kind;
  const std::pair<uint32_t, const char*> rows[] = {
      {unit_test_kind_class_not2_value_in_hand_entry_word(), "unit_test_kind_class_not2_value_in_hand"},
      {unit_test_kind_class_not2_class_in_hand_entry_word(), "unit_test_kind_class_not2_class_in_hand"},
      {unit_test_linked_state0_unit_in_register_entry_word(), "unit_test_linked_state0_unit_in_register"},
      {unit_test_reach_b_min_comparison_entry_word(), "unit_test_reach_b_min_comparison"},
      {unit_condition_copy_source_in_register_entry_word(), "unit_condition_copy_source_in_register"}};
  for (const auto& [word, name] : rows) {
    ASSERT_NE(dispatch_lookup(word), nullptr) << name;
    guest_regs().eax = 7;
    EXPECT_EQ(guest_call<uint32_t>(word, guest_conv_cdecl, u_, b(), 0u), 0u) << name;
  }
}

}  // namespace
