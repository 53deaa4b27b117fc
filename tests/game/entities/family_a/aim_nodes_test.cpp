// The players' entity family's aim-node routines: the points stored in the model's node-override
// records for a target inside and outside the cone, for a slow and a fast entity, with and without
// a lock, and state 10's look straight ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_services.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entities/family_a/aim_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

void expect_near(Vec3 a, Vec3 e) {
  EXPECT_NEAR(a.x, e.x, 1e-2f);
  EXPECT_NEAR(a.y, e.y, 1e-2f);
  EXPECT_NEAR(a.z, e.z, 1e-2f);
}

}  // namespace

// Records 0 and 2: a target inside the cone gives its point and its reference node; outside the
// cone a slow entity bends the point back (at the half turn to straight ahead, by the second
// angle alone), follows a locked target anyway, and a fast entity with record 0 on looks straight
// ahead with both records; flag 0x80 skips the cone.
TEST_F(FamilyAAim, StateZeroRecords) {
  struct Case {
    const char* name;
    Vec3 target;
    float speed;
    uint32_t flags;
    bool locked, record0_on;
    Vec3 aim0, aim2;
  };
  const Vec3 ahead{0, 0, 1000};
  const Case cases[] = {
      {"inside", {10, 0, 100}, 0, 0, false, false, {10, 0, 100}, {10, 0, 100}},
      {"behind, slow", {0, 0, -100}, 0, 0, false, false, ahead, {0, 0, -100}},
      // At 90 degrees the bent angle is 30 - 30 x 60 / 150 = 18, on the target's side.
      {"side, slow", {100, 0, 0}, 0, 0, false, false, {309.02f, 0, 951.06f}, {100, 0, 0}},
      {"other side, slow", {-100, 0, 0}, 0, 0, false, false, {-309.02f, 0, 951.06f}, {-100, 0, 0}},
      {"behind, slow, locked", {0, 0, -100}, 0, 0, true, false, {0, 0, -100}, {0, 0, -100}},
      {"behind, fast, on", {0, 0, -100}, 9, 0, false, true, ahead, ahead},
      {"behind, fast, off", {0, 0, -100}, 9, 0, false, false, {0, 0, -100}, {0, 0, -100}},
      {"behind, flag 0x80", {0, 0, -100}, 0, ENTITY_FLAG_ANIM_HOLD, false, true, {0, 0, -100}, {0, 0, -100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(target_, c.target);
    place(locked_, c.target);
    b().locked_target = c.locked ? locked_ : 0;
    b().base.drive_forward = c.speed;
    b().base.flags = ENTITY_FLAG_PLAYER | c.flags;  // a player's aim has no scatter
    inst(b().base.model).aims[0].flags = c.record0_on ? AIM_ACTIVE : 0;
    family_a_aim_nodes(entity_);
    expect_near(aim(0), c.aim0);
    expect_near(aim(2), c.aim2);
  }
  // A lock that has gone is dropped and the linked target used.
  place(target_, {0, 5, 50});
  b().locked_target = locked_;
  destroy_object(locked_);
  family_a_aim_nodes(entity_);
  EXPECT_EQ(b().locked_target, 0u);
  expect_near(aim(0), {0, 5, 50});
}

// Nose down, a slow entity's target below and behind it lies outside the cone while its heading in
// the entity's own frame is exactly 0, which is not below 0: the bent angle 30 + 30 x 30 / 150 = 36
// keeps its sign, to the entity's right.
TEST_F(FamilyAAim, AHeadingOfExactlyZeroBendsThePositiveWay) {
  b().base.orientation = Mat3{{{1, 0, 0}, {0, 0.6f, -0.8f}, {0, 0.8f, 0.6f}}};
  b().base.drive_forward = 0;
  place(target_, {0, -100, -10});
  family_a_aim_nodes(entity_);
  const double pitch = std::asin(-68.0 / std::sqrt(68.0 * 68.0 + 74.0 * 74.0));
  EXPECT_NEAR(aim(0).x, 1000.0 * std::sin(36.0 * 3.14159265358979 / 180.0) * std::cos(pitch), 0.5);
  expect_near(aim(2), {0, -100, -10});
}

// Record 1 is switched on as the target enters its cone and off as it leaves (and stays off while
// it is outside); the point is written each time. State 10's record 0 looks ahead without a target, or with one outside
// the cone (then the turn's goal is the heading the entity faces and its rate 0).
TEST_F(FamilyAAim, RecordOneAndStateTen) {
  place(target_, {0, 0, 100});
  family_a_aim_node1(entity_);
  EXPECT_TRUE(inst(b().base.model).aims[1].flags & AIM_ACTIVE);
  expect_near(aim(1), {0, 0, 100});
  place(target_, {100, 0, 0});
  family_a_aim_node1(entity_);
  EXPECT_FALSE(inst(b().base.model).aims[1].flags & AIM_ACTIVE);
  expect_near(aim(1), {100, 0, 0});
  place(target_, {90, 0, -10});  // still outside: it stays off
  family_a_aim_node1(entity_);
  EXPECT_FALSE(inst(b().base.model).aims[1].flags & AIM_ACTIVE);
  expect_near(aim(1), {90, 0, -10});

  // Facing +x: heading 90.
  b().base.orientation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  b().turn_rate = 3.0f;
  b().turn_goal = 7.0f;
  b().base.drive_forward = 0.0f;
  place(target_, {100, 0, 10});
  family_a_aim_node0(entity_);
  expect_near(aim(0), {100, 0, 10});
  EXPECT_EQ(b().turn_rate, 3.0f);
  place(target_, {0, 0, 100});
  family_a_aim_node0(entity_);
  expect_near(aim(0), {1000, 0, 0});
  EXPECT_EQ(b().turn_rate, 0.0f);
  EXPECT_NEAR(b().turn_goal, 90.0f, 1e-3f);
  b().base.link.active = 0;
  family_a_aim_node0(entity_);
  expect_near(aim(0), {1000, 0, 0});
}

// With no linked target and no lock the aim records keep their points: records 0, 2 and 1 are
// written only towards a live target.
TEST_F(FamilyAAim, NoTargetLeavesTheAimPoints) {
  b().base.link.active = 0;
  b().locked_target = 0;
  for (int i = 0; i < 3; ++i) inst(b().base.model).aims[i].target = {7.0f + i, -8.0f, 9.0f};
  family_a_aim_nodes(entity_);
  family_a_aim_node1(entity_);
  for (int i = 0; i < 3; ++i) expect_near(aim(i), {7.0f + i, -8.0f, 9.0f});
}

// Messages 1006 and 1007 switch the aim records of their form: the first form records 0 and 2,
// the second record 1.
TEST_F(FamilyAAim, AimNodeMessagesSwitchTheirOwnRecords) {
  const auto active = [&] {
    std::string s;
    for (int i = 0; i < 3; ++i) s += (inst(b().base.model).aims[i].flags & AIM_ACTIVE) ? '1' : '0';
    return s;
  };
  for (int i = 0; i < 3; ++i) inst(b().base.model).aims[i].flags = 0;
  b().base.flags = 0;
  family_a_on_1006_a(body_);
  EXPECT_EQ(active(), "101");
  family_a_on_1007_a(body_);
  EXPECT_EQ(active(), "000");
  family_a_on_1006_b(body_);
  EXPECT_EQ(active(), "010");
  family_a_on_1007_b(body_);
  EXPECT_EQ(active(), "000");
}

// Switching the second form's record on with no model to play its clip on sets no channel's
// weight: nothing is written through the missing channel.
TEST_F(FamilyAAim, SecondFormSwitchWithoutAModelWritesNoChannel) {
  b().base.flags = 0;
  b().base.model = 0;
  fill_low_guest_page();
  family_a_on_1006_b(body_);
  EXPECT_TRUE(low_guest_page_kept());
}

// The aim point leads a moving target by the lead speed of the first weapon's class data (the
// float its word +0x14 points to), for records 0 and 1; record 2 takes the target's own point.
TEST_F(FamilyAAim, TheAimPointLeadsByTheFirstWeaponsLeadSpeed) {
  math_test::MathTest::plant_constants();  // the lead's solution reads the float pool
  guest_write<float>(FLOAT_FOUR_ADDR, 4.0f);  // and its discriminant factor
  const uint32_t data = crt_calloc(8, 4), speed = crt_calloc(1, 4);
  guest_write<float>(speed, 40.0f);
  guest_write<uint32_t>(data + 0x14, speed);
  b().base.primary_supply_word = data;
  place(target_, {10, 0, 100});
  guest_ref<EntityBase>(resolve_handle(target_)).velocity = {6, 0, -2};
  GuestStackFrame f;
  const uint32_t lead = f.alloc<Vec3>();
  entity_compute_aim_point(body_, resolve_handle(target_), 40.0f, lead);
  const Vec3 led = guest_read<Vec3>(lead);
  ASSERT_GT(std::fabs(led.x - 10.0f), 1.0f);  // the lead moves the point
  family_a_aim_nodes(entity_);
  expect_near(aim(0), led);
  expect_near(aim(2), {10, 0, 100});
  family_a_aim_node1(entity_);
  expect_near(aim(1), led);
}
