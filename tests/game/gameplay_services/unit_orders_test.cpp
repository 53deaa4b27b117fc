// The unit orders: the behaviour objects they put in the entity's two slots, from their
// arguments, the unit record and the class block, and the conditions under which they refuse.
#include <algorithm>

#include <gtest/gtest.h>

#include "game/behaviours/behaviour_records.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

constexpr uint32_t ORDERED = 11, FREE = 12;  // classes with and without a class order word

class UnitOrders : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_clssys_classes();
    plant(FOLLOW_REACH_ORDERED_ADDR, 1.5f);
    plant(FOLLOW_REACH_ADDR, 0.25f);
    add_test_class(ORDERED, ClassRole{make_class_block({.collision_radius = 2, .class_value = 1})});
    add_test_class(FREE, ClassRole{make_class_block({.collision_radius = 3, .class_value = 0})});
    e_ = spawn({}, ORDERED);
    u_ = unit(e_);
    actor_def_alloc(u_);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  uint32_t b() { return resolve_handle(e_); }
  uint32_t slot(uint32_t entity, uint32_t i) { return body(entity).behaviour_handles[i]; }
  template <class Body>
  Body& in_slot(uint32_t entity, uint32_t i) {
    return guest_ref<Body>(resolve_handle(slot(entity, i)));
  }
  uint32_t point(Vec3 p) {
    const uint32_t at = frame_.alloc(sizeof(Vec3));
    guest_write(at, p);
    return at;
  }
  GuestStackFrame frame_;
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitOrders, TheSteeringOrderTakesTheClassSizeAndTheUnitsValues) {
  r().movement_flags = 0x40;
  r().kind = 1;  // the amount is scaled by the kind's factor
  plant(COMMAND_B_SCALE_1_ADDR, 0.5f);
  unit_order_behaviour10(e_, b(), point({1, 2, 3}), 0x5555, 1.5f, 4.0f);
  ASSERT_EQ(handle_class(slot(e_, 0)), 10u);
  const Behaviour10Body& s = in_slot<Behaviour10Body>(e_, 0);
  EXPECT_EQ(s.target.z, 3.0f);
  EXPECT_EQ(s.flags, 0x40u);
  EXPECT_EQ(s.arrival_radius, 3.0f);  // size 2 x 1.5
  EXPECT_EQ(s.max_speed, 2.0f);
  EXPECT_EQ(s.terms[1].active, 1u);  // avoidance, weight 10
  EXPECT_EQ(s.terms[1].weight, 10.0f);
  EXPECT_EQ(s.history.decay, 0.9f);
  // A unit that stops near: no avoidance. An entity without a unit record: the amount as given.
  r().status |= 0x800000;
  unit_order_behaviour10(e_, b(), point({1, 2, 3}), 0, 1.0f, 4.0f);
  EXPECT_EQ(in_slot<Behaviour10Body>(e_, 0).terms[1].active, 0u);
  const uint32_t loose = spawn({}, FREE);
  unit_order_behaviour10(loose, resolve_handle(loose), point({5, 0, 0}), 0, 1.0f, 7.0f);
  ASSERT_NE(slot(loose, 0), 0u);
  EXPECT_EQ(in_slot<Behaviour10Body>(loose, 0).max_speed, 7.0f);
  EXPECT_EQ(in_slot<Behaviour10Body>(loose, 0).arrival_radius, 3.0f);
}

TEST_F(UnitOrders, TheTurnOrdersMarkTheUnitsFlags) {
  // Along a direction: bit 0x2 (flag 0) or 0x10 (flag 1) of the installer flags, which the
  // behaviour carries; towards a point: 0x10 only for flag 1.
  unit_order_point_b(e_, b(), point({0, 0, 1}), 0);
  EXPECT_EQ(r().installer_flags, 0x2u);
  EXPECT_EQ(in_slot<Behaviour11Body>(e_, 1).vector.z, 1.0f);
  EXPECT_EQ(in_slot<Behaviour11Body>(e_, 1).face_flags, 0x2u);
  EXPECT_EQ(in_slot<Behaviour11Body>(e_, 1).target, 0u);  // a direction turn has no target
  r().installer_flags = 0;
  unit_order_point_a(e_, b(), point({4, 0, 0}), 0);
  EXPECT_EQ(r().installer_flags, 0u);
  EXPECT_EQ(in_slot<Behaviour11Body>(e_, 1).point.x, 4.0f);
  EXPECT_EQ(in_slot<Behaviour11Body>(e_, 1).target, 0u);
  unit_order_point_a(e_, b(), point({4, 0, 0}), 1);
  EXPECT_EQ(r().installer_flags, 0x10u);
  EXPECT_EQ(in_slot<Behaviour11Body>(e_, 1).face_flags, 0x10u);
}

TEST_F(UnitOrders, TheTargetTurnIsNotRepeatedWhileTheUnitFacesIt) {
  const uint32_t t = spawn({.position = {0, 0, 30}});
  unit_order_target(e_, b(), t);
  EXPECT_EQ(r().faced_target, t);
  ASSERT_NE(slot(e_, 1), 0u);
  EXPECT_EQ(in_slot<Behaviour11Body>(e_, 1).target, t);
  EXPECT_EQ(in_slot<Behaviour11Body>(e_, 1).face_flags, 0u);  // a plain turn: no facing flags
  // The same target while facing it: nothing; with the facing bit clear, ordered again.
  destroy_object(slot(e_, 1));
  body(e_).behaviour_handles[1] = 0;
  r().status |= 0x40000;
  unit_order_target(e_, b(), t);
  EXPECT_EQ(slot(e_, 1), 0u);
  r().status &= ~0x40000u;
  unit_order_target(e_, b(), t);
  EXPECT_NE(slot(e_, 1), 0u);
  // Held, following its squad, or timed without a class order word: refused.
  const uint32_t other = spawn();
  for (uint32_t status : {0x20000u, 0x1u}) {
    r().status = status;
    unit_order_target(e_, b(), other);
    EXPECT_EQ(r().faced_target, t) << status;
  }
  const uint32_t f = spawn({}, FREE), fu = unit(f);
  guest_ref<ActorInfoRecord>(fu).status = 0x2;
  unit_order_target(f, resolve_handle(f), other);
  EXPECT_EQ(slot(f, 1), 0u);
  r().status = 0x2;  // the ordered class turns all the same
  unit_order_target(e_, b(), other);
  EXPECT_EQ(r().faced_target, other);
}

TEST_F(UnitOrders, TheFollowerTakesItsReachFromTheClassOrderWord) {
  const uint32_t leader = spawn();
  struct Case {
    uint32_t cls;
    float reach;  // the child's arrival radius
  };
  for (const Case c : {Case{ORDERED, 2 * 1.5f}, Case{FREE, 3 * 0.25f}}) {
    const uint32_t f = spawn({}, c.cls);
    unit(f);
    unit_order_behaviour13(f, resolve_handle(f), leader, point({0, 0, -4}));
    ASSERT_EQ(handle_class(slot(f, 0)), 13u) << c.cls;
    const Behaviour13Body& follow = in_slot<Behaviour13Body>(f, 0);
    EXPECT_EQ(follow.target, leader);
    EXPECT_EQ(follow.offset.z, -4.0f);
    EXPECT_EQ(guest_ref<Behaviour10Body>(resolve_handle(follow.child)).arrival_radius, c.reach) << c.cls;
  }
}

TEST_F(UnitOrders, TheWanderAndSideStepOrdersNeedTheOrderCodeAndTheClassWord) {
  unit_order_behaviour6(e_, b());
  EXPECT_EQ(handle_class(slot(e_, 0)), 6u);
  // The wander works for the unit's own entity and reports to it (no other receiver): when the
  // wander goes, the entity's slot is cleared.
  const BehaviourHead& wander = guest_ref<Behaviour6Body>(resolve_handle(slot(e_, 0))).head;
  EXPECT_EQ(wander.owner, e_);
  EXPECT_EQ(wander.report_to, 0u);
  destroy_object(slot(e_, 0));
  EXPECT_EQ(slot(e_, 0), 0u);
  EXPECT_EQ(actor_def_value_12(u_), 13u);
  EXPECT_EQ(r().status & 0x4, 0x4u);
  const uint32_t t = spawn();
  unit_order_behaviour5(e_, b(), t, 2.0f, 0);
  EXPECT_EQ(handle_class(slot(e_, 0)), 5u);
  EXPECT_EQ(actor_def_value_12(u_), 9u);
  // A class without an order word: the code is taken, no behaviour installed.
  const uint32_t f = spawn({}, FREE), fu = unit(f);
  actor_def_alloc(fu);
  unit_order_behaviour6(f, resolve_handle(f));
  EXPECT_EQ(slot(f, 0), 0u);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(fu).status & 0x4, 0u);
  EXPECT_EQ(actor_def_value_12(fu), 13u);
  unit_order_behaviour5(f, resolve_handle(f), t, 2.0f, 0);
  EXPECT_EQ(slot(f, 0), 0u);
  EXPECT_EQ(actor_def_value_12(fu), 9u);
  // A side-step the order rules refuse installs nothing, whatever the class word.
  OrderRule rules[ORDER_CODES];
  std::fill(std::begin(rules), std::end(rules), OrderRule::K);
  rules[9] = OrderRule::H;
  const ScopedChosenValue table(ORDER_RULE_CASES, order_rule_cases(rules));
  const uint32_t g = spawn({}, ORDERED), gu = unit(g);
  actor_def_alloc(gu);
  actor_def_set_value_12(gu, 7);
  unit_order_behaviour5(g, resolve_handle(g), t, 2.0f, 0);
  EXPECT_EQ(slot(g, 0), 0u);
  EXPECT_EQ(actor_def_value_12(gu), 7u);
}

}  // namespace
