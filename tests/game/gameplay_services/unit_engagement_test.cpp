// The movement orders (straight, by markers, to an object, to a stand-off point) and the
// engagement routines that hold the linked object or the task target at their stand-offs.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/math/rotation_constants.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/terrain_object/terrain_object.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

constexpr uint32_t SIZED = 11, UNSIZED = 12;  // classes of size 1.5 and of no size
constexpr uint32_t ORDERED = 13;              // size 1.5, and its class takes engage orders

class UnitEngagement : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_clssys_classes();
    plant(FLOAT_FOUR_ADDR, 2.0f);   // the reach: twice the class size
    plant(UNIT_RANGE_SCALE_ADDR, 0.5f);
    add_test_class(SIZED, ClassRole{make_class_block({.collision_radius = 1.5f})});
    add_test_class(UNSIZED, ClassRole{make_class_block({.collision_radius = 0})});
    add_test_class(ORDERED, ClassRole{make_class_block({.collision_radius = 1.5f, .class_value = 1})});
    e_ = spawn({.side = 1}, SIZED);
    u_ = unit(e_);
    actor_def_alloc(u_);
    t_ = spawn({.position = {0, 0, 30}, .side = -1});
    r().range = 20;
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  uint32_t b() { return resolve_handle(e_); }
  // The point the entity is steered to (its primary slot's steering engine), if any.
  const Vec3* steered() {
    const uint32_t h = body(e_).behaviour_handles[0];
    return h ? &guest_ref<Behaviour10Body>(resolve_handle(h)).target : nullptr;
  }
  void clear_orders() {
    for (uint32_t& slot : body(e_).behaviour_handles) destroy_object(slot), slot = 0;
    r().placement_point = body(e_).position;
    r().status = 0;
  }
  uint32_t at(Vec3 p) {
    const uint32_t a = frame_.alloc(sizeof(Vec3));
    guest_write(a, p);
    return a;
  }
  // A band-A record of the owner with the given minimum and maximum.
  void band(float min, float max) {
    const uint32_t rec = crt_calloc(1, 24);
    guest_write<uint32_t>(rec + 4, rec + 12);
    guest_write<uint32_t>(rec + 8, rec + 16);
    guest_write<float>(rec + 12, min);
    guest_write<float>(rec + 16, max);
    body(e_).primary_supply_word = rec;
  }
  GuestStackFrame frame_;
  uint32_t e_ = 0, u_ = 0, t_ = 0;
};

TEST_F(UnitEngagement, AStraightMoveSteersAndTurnsTheEntityUnlessItTakesNoMoves) {
  r().status = 0x10;
  move_owner_to(u_, b(), at({5, 0, 7}), 1.0f, 3.0f);
  ASSERT_NE(steered(), nullptr);
  EXPECT_EQ(steered()->x, 5.0f);
  const uint32_t turn = body(e_).behaviour_handles[1];
  ASSERT_NE(turn, 0u);
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(turn)).point.z, 7.0f);
  EXPECT_EQ(r().status, 0x4u);  // moving; the no-placed-goal bit gone
  // No movement orders: nothing changes, by markers or straight.
  clear_orders();
  r().flags |= 0x40;
  move_owner_to(u_, b(), at({5, 0, 7}), 1.0f, 3.0f);
  apply_command_flags(u_, b(), at({5, 0, 7}));
  unit_approach_to_range(u_, t_, 10);
  EXPECT_EQ(steered(), nullptr);
  EXPECT_EQ(r().status, 0u);
  EXPECT_EQ(r().placement_point.z, body(e_).position.z);  // no stand-off point taken either
  // By markers: marked and routed (no markers here, so no route and no move); straight otherwise.
  r().flags = 0x8;
  apply_command_flags(u_, b(), at({1, 2, 3}));
  EXPECT_EQ(r().status, 0x400000u);
  EXPECT_EQ(r().path.destination.y, 2.0f);
  EXPECT_EQ(r().path.found, 0u);
  EXPECT_EQ(steered(), nullptr);
  r().flags = 0;
  apply_command_flags(u_, b(), at({1, 2, 3}));
  ASSERT_NE(steered(), nullptr);
  EXPECT_EQ(steered()->z, 3.0f);
}

TEST_F(UnitEngagement, TheStandOffPointLiesOnTheLineShortOfTheObject) {
  // Reach 2 x 1.5 = 3. A stand-off equal to the reach puts the point on the object; one past
  // the distance plus the reach behind the entity.
  struct Case {
    float standoff, z;
  };
  for (const Case c : {Case{3, 30}, Case{13, 20}, Case{43, -10}}) {
    clear_orders();
    unit_approach_to_range(u_, t_, c.standoff);
    ASSERT_NE(steered(), nullptr) << c.standoff;
    EXPECT_NEAR(steered()->z, c.z, 1e-4f) << c.standoff;
    EXPECT_EQ(r().placement_point.z, steered()->z);
  }
  // The object moved less than the reach since the last approach: no new order.
  destroy_object(body(e_).behaviour_handles[0]);
  body(e_).behaviour_handles[0] = 0;
  body(t_).position.z = 32.5f;
  unit_approach_to_range(u_, t_, 43);
  EXPECT_EQ(steered(), nullptr);
  body(t_).position.z = 33.0f;  // the candidate exactly the reach from the goal: a new order
  unit_approach_to_range(u_, t_, 43);
  EXPECT_NE(steered(), nullptr);
  // Only an object at least the stand-off away is approached; the approach marks the move.
  clear_orders();
  r().movement_flags = 0;
  EXPECT_EQ(unit_approach_if_beyond(u_, 10, t_, 9.9f), 0u);
  EXPECT_EQ(r().movement_flags, 0u);
  EXPECT_EQ(unit_approach_if_beyond(u_, 10, t_, 10), 1u);
  EXPECT_EQ(r().movement_flags, 0x6u);
  EXPECT_NE(steered(), nullptr);
  // Off the axes: the entity at (10, 4, -5), the object 9 away along (2, 1, 2) / 3; a stand-off
  // of 7 leaves 9 - (7 - 3) = 5 to go along that line.
  body(e_).position = {10, 4, -5};
  body(t_).position = {16, 7, 1};
  clear_orders();
  unit_approach_to_range(u_, t_, 7);
  EXPECT_NEAR(r().placement_point.x, 10 + 10.0f / 3, 1e-4f);
  EXPECT_NEAR(r().placement_point.y, 4 + 5.0f / 3, 1e-4f);
  EXPECT_NEAR(r().placement_point.z, -5 + 10.0f / 3, 1e-4f);
}

TEST_F(UnitEngagement, TheBandStandOffs) {
  link_set_target(e_, b(), t_, 0);
  struct Case {
    bool max;          // hold at the maximum (else the minimum)
    float min, maxd;   // the band (NaN: no band record)
    uint32_t cls;
    float reached, short_of;  // a link distance that approaches and one that does not
  };
  const float none = __builtin_nanf("");
  const Case cases[] = {
      {true, 0, 12, SIZED, 12, 11.9f},           // the band's maximum below the range
      {true, 0, 0, SIZED, 20, 19.9f},            // a maximum of zero: the range
      {true, 0, 30, SIZED, 20, 19.9f},           // a maximum beyond the range: the range
      {false, 5, 0, SIZED, 5, 4.9f},             // the band's minimum
      {false, 0, 0, SIZED, 3, 2.9f},             // no minimum: twice the class size 1.5
      {false, none, none, UNSIZED, 10, 9.9f},    // neither: the range scaled by 0.5
  };
  for (const Case& c : cases) {
    uint32_t e = spawn({.side = 1}, c.cls);
    uint32_t u = unit(e);
    actor_def_alloc(u);
    guest_ref<ActorInfoRecord>(u).range = 20;
    const uint32_t eb = resolve_handle(e);
    link_set_target(e, eb, t_, 0);
    std::swap(e_, e), std::swap(u_, u);
    if (c.min == c.min) band(c.min, c.maxd);
    for (const float d : {c.short_of, c.reached}) {
      clear_orders();
      r().link_distance = d;
      (c.max ? unit_hold_at_band_max : unit_hold_at_band_min)(u_, b());
      EXPECT_EQ(steered() != nullptr, d == c.reached) << c.max << " " << c.min << " " << c.maxd << " " << d;
    }
    // Following its squad, the unit holds nothing.
    clear_orders();
    r().status = 0x1;
    (c.max ? unit_hold_at_band_max : unit_hold_at_band_min)(u_, b());
    EXPECT_EQ(steered(), nullptr);
    std::swap(e_, e), std::swap(u_, u);
  }
}

TEST_F(UnitEngagement, TheTaskTargetIsApproachedOnEveryFourthCall) {
  r().fixed_target = t_;
  r().task_distance = 30;
  // Range 20 scaled by 0.5: a stand-off of 10.
  std::vector<bool> moved;
  for (int i = 0; i < 8; ++i) {
    clear_orders();
    unit_keep_task_range(u_, b(), 0);
    moved.push_back(steered() != nullptr);
  }
  EXPECT_EQ(moved, (std::vector<bool>{false, false, false, true, false, false, false, true}));
  EXPECT_EQ(actor_def_value_12(u_), 12u);
  // Nearer than the stand-off: counted, no approach.
  r().task_steps = 3;
  r().task_distance = 9;
  clear_orders();
  unit_keep_task_range(u_, b(), 0);
  EXPECT_EQ(steered(), nullptr);
  EXPECT_EQ(r().task_steps, 0u);
  // Following its squad, the unit neither counts nor approaches.
  r().task_steps = 3;
  r().task_distance = 30;
  r().status = 0x1;
  unit_keep_task_range(u_, b(), 0);
  EXPECT_EQ(steered(), nullptr);
  EXPECT_EQ(r().task_steps, 3u);
  // A dead task target is forgotten, even then.
  destroy_object(t_);
  r().status = 0x1;
  unit_keep_task_range(u_, b(), 0);
  EXPECT_EQ(r().fixed_target, 0u);
}

// An approach the order rules refuse (code 2 refused while another order holds) leaves the unit
// where it was: no steering, its placement point and status unchanged, its order kept.
TEST_F(UnitEngagement, AnApproachTheOrderRulesRefuseLeavesThePathPointAlone) {
  OrderRule rules[ORDER_CODES];
  std::fill(std::begin(rules), std::end(rules), OrderRule::K);
  rules[2] = OrderRule::H;
  const ScopedChosenValue table(ORDER_RULE_CASES, order_rule_cases(rules));
  actor_def_set_value_12(u_, 7);
  r().goal = {3, 0, 4};
  r().placement_point = {-6, 1, 9};
  r().status = 0x10;
  unit_move_to_path_point(u_, b());
  EXPECT_EQ(steered(), nullptr);
  EXPECT_EQ(r().placement_point.x, -6.0f);
  EXPECT_EQ(r().placement_point.z, 9.0f);
  EXPECT_EQ(r().status, 0x10u);
  EXPECT_EQ(actor_def_value_12(u_), 7u);
}

TEST_F(UnitEngagement, ThePathPointTheLinkedObjectAndTheCommandStep) {
  r().goal = {3, 0, 4};
  r().status = 0x10;
  unit_move_to_path_point(u_, b());
  ASSERT_NE(steered(), nullptr);
  EXPECT_EQ(steered()->x, 3.0f);
  EXPECT_EQ(r().placement_point.z, 4.0f);
  EXPECT_EQ(r().status, 0x4u);
  clear_orders();
  link_set_target(e_, b(), t_, 0);
  unit_go_to_linked(u_, b());
  ASSERT_NE(steered(), nullptr);
  EXPECT_EQ(steered()->z, 30.0f);
  EXPECT_EQ(r().movement_flags & 0x1, 0x1u);
  // An object gone is neither gone to nor approached.
  clear_orders();
  r().movement_flags = 0;
  const uint32_t gone = spawn({.position = {0, 0, 40}, .side = -1});
  destroy_object(gone);
  unit_go_to_object(u_, gone);
  unit_approach_to_range(u_, gone, 10);
  EXPECT_EQ(steered(), nullptr);
  EXPECT_EQ(r().movement_flags, 0u);
  EXPECT_EQ(r().placement_point.z, body(e_).position.z);
  // The command step: an engaged unit whose linked object is within range engages its target
  // with the side-stepper; once out of range, the side-stepper is given up.
  e_ = spawn({.side = 1}, ORDERED);
  u_ = unit(e_);
  actor_def_alloc(u_);
  r().range = 20;
  link_set_target(e_, b(), t_, 0);
  body(t_).position.z = 10;
  r().target = t_;
  r().status = 0x4000;
  // The engage switch chooses the side-stepper's pattern set.
  for (const uint32_t flags : {0x0u, 0x10u}) {
    r().flags = flags;
    unit_command_step(u_, b());
    const uint32_t held = body(e_).behaviour_handles[0];
    ASSERT_NE(held, 0u);
    EXPECT_EQ(handle_class(held), 5u);
    EXPECT_EQ(guest_ref<Behaviour5Body>(resolve_handle(held)).pattern_set, flags ? 1u : 0u) << flags;
  }
  r().flags = 0;
  body(t_).position.z = 30;
  unit_command_step(u_, b());
  EXPECT_EQ(body(e_).behaviour_handles[0], 0u);
  // A unit barred from moves (flag 0x40) takes no step, though its target is back in range.
  body(t_).position.z = 10;
  r().flags = 0x40;
  unit_command_step(u_, b());
  EXPECT_EQ(body(e_).behaviour_handles[0], 0u);
  r().flags = 0;
  unit_command_step(u_, b());
  EXPECT_NE(body(e_).behaviour_handles[0], 0u);
}

TEST_F(UnitEngagement, ASightMarkerIsALinkOfTheOwnersMarker) {
  // The owner stands at marker 0, linked to 1, 2 and 3; the target by marker 4. The scene is
  // empty: every segment is clear, so the random start decides which link is taken.
  const Vec3 at[] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {-10, 0, 0}, {0, 0, 40}};
  marker_table_clear();
  for (int32_t i = 0; i < 5; ++i) guest_ref<MarkerRecord>(MARKER_TABLE_ADDR + i * sizeof(MarkerRecord)).position = at[i];
  MarkerRecord& m0 = guest_ref<MarkerRecord>(MARKER_TABLE_ADDR);
  m0.links[0] = 1, m0.links[1] = 2, m0.links[2] = 3, m0.link_count = 3;
  guest_write<int32_t>(MARKER_COUNT_ADDR, 5);
  body(t_).position = {0, 0, 41};
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 1u);
  ASSERT_NE(steered(), nullptr);
  const Vec3 goal = *steered();
  EXPECT_TRUE(goal.x == 10 || goal.z == 10 || goal.x == -10) << goal.x << " " << goal.z;
  EXPECT_EQ(r().installer_flags & 0x1, 0x1u);
  EXPECT_NE(body(e_).behaviour_handles[1], 0u);  // turned to the target
  // The links are tried from the drawn one on and wrap to the first: with the draw on the last
  // link and only the first valid, the first is taken.
  clear_orders();
  uint32_t c = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  while (random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), c) % 3 != 2) ++c;
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, c);
  m0.links[0] = 1, m0.links[1] = -1, m0.links[2] = 7, m0.links[3] = 4;
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 1u);
  ASSERT_NE(steered(), nullptr);
  const Vec3 taken = *steered();
  EXPECT_EQ(taken.x, at[1].x);
  EXPECT_EQ(taken.z, at[1].z);
  m0.links[0] = 1, m0.links[1] = 2, m0.links[2] = 3, m0.links[3] = 0;
  // An owner's marker with no links, or a dead target: nothing.
  clear_orders();
  m0.link_count = 0;
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 0u);
  m0.link_count = 3;
  const uint32_t owner = r().owner;
  r().owner = 0;  // a unit whose owner no longer resolves
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 0u);
  r().owner = owner;
  destroy_object(t_);
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 0u);
  EXPECT_EQ(steered(), nullptr);
}

// Only a link with a clear line to the target's marker serves: with a range of 0 the target's
// marker is the one nearest it (4); blocks stand between markers 1 and 3 and marker 4, so marker
// 2 is taken whichever link the draw starts at; with a third block on marker 2's line no link
// serves.
TEST_F(UnitEngagement, ASightMarkerNeedsAClearLineToTheTargetsMarker) {
  r().range = 0;
  const Vec3 at[] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {-10, 0, 0}, {0, 0, 40}};
  marker_table_clear();
  for (int32_t i = 0; i < 5; ++i) guest_ref<MarkerRecord>(marker_address(i)).position = at[i];
  MarkerRecord& m0 = guest_ref<MarkerRecord>(MARKER_TABLE_ADDR);
  m0.links[0] = 1, m0.links[1] = 2, m0.links[2] = 3, m0.link_count = 3;
  guest_write<int32_t>(MARKER_COUNT_ADDR, 5);
  body(t_).position = {0, 0, 41};
  const auto block = [this](Vec3 centre) {
    const uint32_t b = box_model({{-2.5f, -5, -2.5f}, {2.5f, 5, 2.5f}}, centre);
    instance_modify_flags(b, 0, 0x14);
    head(b).category_mask = 1;
  };
  block({6, 0, 16});
  block({-6, 0, 16});
  for (uint32_t draw = 0; draw < 3; ++draw) {
    clear_orders();
    uint32_t c = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    while (random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), c) % 3 != draw) ++c;
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, c);
    EXPECT_EQ(unit_seek_sight_marker(u_, t_), 1u) << draw;
    ASSERT_NE(steered(), nullptr) << draw;
    EXPECT_EQ(steered()->x, at[2].x) << draw;
    EXPECT_EQ(steered()->z, at[2].z) << draw;
  }
  // Without a band the unit's range is the minimum: with 35 the target's marker is marker 0
  // (41 away), which every link sees, so the drawn first link (marker 1) is taken.
  r().range = 35;
  clear_orders();
  uint32_t c = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  while (random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), c) % 3 != 0) ++c;
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, c);
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 1u);
  ASSERT_NE(steered(), nullptr);
  EXPECT_EQ(steered()->x, at[1].x);
  r().range = 0;
  // The owner's band-A minimum, when it has one, stands in for the range: the same marker 1.
  band(35, 60);
  clear_orders();
  c = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  while (random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), c) % 3 != 0) ++c;
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, c);
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 1u);
  ASSERT_NE(steered(), nullptr);
  EXPECT_EQ(steered()->x, at[1].x);
  body(e_).primary_supply_word = 0;
  clear_orders();
  r().installer_flags = 0;
  block({0, 0, 25});
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 0u);
  EXPECT_EQ(steered(), nullptr);
  EXPECT_EQ(r().installer_flags & 0x1, 0u);
}

// Marker 0 is a link like any other: an owner standing by marker 1, whose only link is marker 0,
// is sent there. With no markers at all there is no marker to seek: 0 and no order.
TEST_F(UnitEngagement, ASightMarkerMayBeMarkerZeroAndNeedsMarkers) {
  const Vec3 at[] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
  marker_table_clear();
  for (int32_t i = 0; i < 3; ++i) guest_ref<MarkerRecord>(marker_address(i)).position = at[i];
  MarkerRecord& m1 = guest_ref<MarkerRecord>(marker_address(1));
  m1.links[0] = 0, m1.link_count = 1;
  guest_write<int32_t>(MARKER_COUNT_ADDR, 3);
  body(e_).position = {11, 0, 1};
  body(t_).position = {0, 0, 41};
  clear_orders();
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 1u);
  ASSERT_NE(steered(), nullptr);
  EXPECT_EQ(steered()->x, at[0].x);
  EXPECT_EQ(steered()->z, at[0].z);
  clear_orders();
  guest_write<int32_t>(MARKER_COUNT_ADDR, 0);
  EXPECT_EQ(unit_seek_sight_marker(u_, t_), 0u);
  EXPECT_EQ(steered(), nullptr);
}

// An owner with no marker within reach has no marker to leave from, though the target has one:
// 0 and no order, whatever the word block before the table holds (here a link to a marker the
// target's marker sees).
TEST_F(UnitEngagement, ASightMarkerNeedsAMarkerNearTheOwner) {
  r().range = 0;
  marker_table_clear();
  guest_ref<MarkerRecord>(marker_address(0)).position = {2e7f, 0, 0};
  guest_ref<MarkerRecord>(marker_address(1)).position = {2e7f, 0, 20};
  guest_write<int32_t>(MARKER_COUNT_ADDR, 2);
  body(e_).position = {0, 0, 0};  // 2e7 from both markers: beyond the nearest search's reach
  body(t_).position = {2e7f, 0, 2};
  const MarkerRecord before = guest_read<MarkerRecord>(marker_address(-1));
  MarkerRecord& m = guest_ref<MarkerRecord>(marker_address(-1));
  m.links[0] = 1, m.link_count = 1;
  clear_orders();
  const uint32_t sought = unit_seek_sight_marker(u_, t_);
  const bool ordered = steered() != nullptr;
  guest_write(marker_address(-1), before);
  EXPECT_EQ(sought, 0u);
  EXPECT_FALSE(ordered);
}

TEST_F(UnitEngagement, TheFaceOrderLastsItsTicksThenEndsBothBehaviours) {
  r().set_point = {0.6f, 0, -0.8f};
  r().steps_a = 330;
  r().installer_flags = 0;
  unit_face_order(u_, b());
  ASSERT_NE(body(e_).behaviour_handles[1], 0u);
  // A turn along the set point taken as a direction: the direction bit, not the point bit.
  EXPECT_EQ(r().installer_flags, 0x2u);
  const Behaviour11Body& turn = guest_ref<Behaviour11Body>(resolve_handle(body(e_).behaviour_handles[1]));
  EXPECT_EQ(turn.vector.x, 0.6f);
  EXPECT_EQ(turn.vector.z, -0.8f);
  EXPECT_EQ(actor_def_value_12(u_), 16u);
  move_owner_to(u_, b(), at({9, 0, 9}), 1.0f, 3.0f);
  r().status &= ~0x4u;
  r().steps_a = 331;
  unit_face_order(u_, b());
  EXPECT_EQ(body(e_).behaviour_handles[0], 0u);
  EXPECT_EQ(body(e_).behaviour_handles[1], 0u);
  EXPECT_EQ(r().placement_point.x, body(e_).position.x);  // the goal is its own position again
  // Past its ticks under another order code: nothing.
  move_owner_to(u_, b(), at({9, 0, 9}), 1.0f, 3.0f);
  actor_def_invoke(u_, 2);
  unit_face_order(u_, b());
  EXPECT_NE(body(e_).behaviour_handles[0], 0u);
}

// A move given without the entity's body orders nothing the body could carry: the unit is not
// marked moving, and no null body is read for its behaviour slots.
TEST_F(UnitEngagement, AMoveWithoutABodyDoesNotMarkTheUnitMoving) {
  fill_low_guest_page();
  r().status = 0x10;
  move_owner_to(u_, 0, at({5, 0, 7}), 1.0f, 3.0f);
  EXPECT_EQ(r().status, 0u);  // the no-placed-goal bit gone, no moving bit
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(UnitEngagement, AUnitFollowsItsLinkedObjectOnlyWhileItIsNear) {
  plant(UNIT_FOLLOW_LIMIT_ADDR, 25.0f);
  // Without markers the follow is the terrain object's engage order: for a unit of a class that
  // takes orders, the side-stepper against the linked object (2 away, within the engage distance
  // 1.5 x 2) with the speed 0.8.
  plant(LERP_CORR_B_ADDR, 2.0f);
  const uint32_t e = spawn({.position = {0, 0, 28}, .side = 1}, ORDERED), u = unit(e);
  actor_def_alloc(u);
  guest_ref<ActorInfoRecord>(u).kind = 0;  // no kind case: the speed is not scaled
  link_set_target(e, resolve_handle(e), t_, 0);
  // The follow asks for order code 15 over the order held (7): the rule that refuses code 16
  // leaves it alone.
  OrderRule rules[ORDER_CODES];
  std::fill(std::begin(rules), std::end(rules), OrderRule::K);
  rules[16] = OrderRule::H;
  const ScopedChosenValue table(ORDER_RULE_CASES, order_rule_cases(rules));
  actor_def_set_value_12(u, 7);
  for (const float d : {0.0f, 25.0f, 24.0f}) {
    guest_ref<ActorInfoRecord>(u).link_distance = d;
    unit_follow_linked(u, resolve_handle(e));
    const uint32_t order = body(e).behaviour_handles[0];
    if (d != 24.0f) {
      EXPECT_EQ(order, 0u) << d;
      continue;
    }
    ASSERT_EQ(handle_class(order), 9u);
    EXPECT_EQ(guest_ref<Behaviour9Body>(resolve_handle(order)).threat, t_);
    EXPECT_EQ(guest_ref<Behaviour9Body>(resolve_handle(order)).side_speed, 0.8f);
  }
  // By markers: towards the marker nearest the object but at least 50 away.
  marker_table_clear();
  const Vec3 at[] = {{0, 0, 0}, {0, 0, 35}, {0, 0, 90}};
  for (int32_t i = 0; i < 3; ++i) guest_ref<MarkerRecord>(MARKER_TABLE_ADDR + i * sizeof(MarkerRecord)).position = at[i];
  guest_ref<MarkerRecord>(MARKER_TABLE_ADDR).links[0] = 2;
  guest_ref<MarkerRecord>(MARKER_TABLE_ADDR).link_count = 1;
  guest_write<int32_t>(MARKER_COUNT_ADDR, 3);
  link_set_target(e_, b(), t_, 0);
  r().link_distance = 24.0f;
  r().flags |= 0x8;
  r().status = 0;
  unit_follow_linked(u_, b());
  ASSERT_EQ(handle_class(body(e_).behaviour_handles[0]), 10u);  // the steering engine, not the engage order
  ASSERT_NE(steered(), nullptr);
  EXPECT_EQ(steered()->z, 90.0f);
}

}  // namespace
