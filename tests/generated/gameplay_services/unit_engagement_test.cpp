// The movement orders (straight, by markers, to an object, to a stand-off point) and the
// engagement routines that hold the linked object or the task target at their stand-offs.
#include <gtest/gtest.h>

#include <vector>

#include "generated/behaviours/behaviour_records.h"
#include "generated/entity_base/entity_services.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/gameplay_services_constants.h"
#include "generated/gameplay_services/unit_definitions.h"
#include "generated/math/math_constants.h"
#include "generated/object_framework/actor_info.h"
#include "generated/object_framework/class_registration.h"
#include "sdk/crt/crt_heap.h"
#include "tests/generated/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

constexpr uint32_t SIZED = 11, UNSIZED = 12;  // classes of size 1.5 and of no size

class UnitEngagement : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_clssys_classes();
    plant(FLOAT_FOUR_ADDR, 2.0f);   // the reach: twice the class size
    plant(UNIT_RANGE_SCALE_ADDR, 0.5f);
    add_test_class(SIZED, ClassRole{make_class_block({.collision_radius = 1.5f})});
    add_test_class(UNSIZED, ClassRole{make_class_block({.collision_radius = 0})});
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
  body(t_).position.z = 33.5f;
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

}  // namespace
