// The collision stage's sweep (slide, stop, contacts, the pass-through instances, the support
// bit, the masks) and the collision effects of one contact (push, damage to both sides with the
// image's factors, impact objects, the hostile marker, the rules that hold them back).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_motion/entity_motion.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/players.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_motion/motion_fixture.h"
#include "tests/support/failing_allocation.h"

namespace {

using namespace motion_test;
using entity_test::test_body;


class Collision : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    set_current_catalogue_index(0);
    add_effect_class(IMPACT_EFFECT_CLASS);
    add_effect_class(HOSTILE_MARKER_CLASS);
    e_ = mover({0, 0, 0});
    b_ = resolve_handle(e_);
    pos_ = frame_.alloc<Vec3>();
    vel_ = frame_.alloc<Vec3>();
  }
  EntityBase& e() { return guest_ref<EntityBase>(b_); }
  // One collision stage with the entity's tick velocity `v`; the outputs start as `marker`.
  void sweep(Vec3 v, void (*stage)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = motion_collision_stage_b,
             Vec3 marker = {7, 7, 7}) {
    guest_write(pos_, marker);
    guest_write(vel_, v);
    stage(e_, b_, e().class_block, pos_, vel_);
  }
  Vec3 pos() const { return guest_read<Vec3>(pos_); }
  Vec3 vel() const { return guest_read<Vec3>(vel_); }
  // An entity that owns a wall (its own model elsewhere), of `side`.
  uint32_t owner(int32_t side = 0) { return spawn({.position = {50, 50, 50}, .hit_points = 1000, .side = side}); }

  GuestStackFrame frame_;
  uint32_t e_ = 0, b_ = 0, pos_ = 0, vel_ = 0;
};

TEST_F(Collision, TheSweepMovesFreelyStopsAtAWallAndReportsTheContactToItsOwner) {
  // A zero velocity leaves both outputs as the integration made them.
  sweep({0, 0, 0});
  EXPECT_EQ(pos().x, 7.0f);
  EXPECT_EQ(vel().x, 0.0f);
  // Free flight: about one step (the sweep keeps its skin), and the velocity of the displacement made.
  sweep({30, 0, -15});
  EXPECT_NEAR(pos().x, 0.99f, 0.02f);
  EXPECT_FLOAT_EQ(pos().z, -0.5f * pos().x);
  EXPECT_FLOAT_EQ(vel().x, pos().x * 30.30303f);
  EXPECT_FLOAT_EQ(vel().z, pos().z * 30.30303f);
  // Head-on into a wall whose face is at x = 2.5: the sphere (radius 1) stops short of 1.5, the
  // velocity becomes what is left of the step, and the owner hears of the contact.
  const uint32_t o = owner();
  const uint32_t w = wall({0.5f, 5, 5}, {3, 0, 0}, o);
  e().velocity = {12, -3, 4.5f};
  sweep({100, 0, 0});
  EXPECT_LE(pos().x, 1.5f);
  EXPECT_GT(pos().x, 1.4f);
  EXPECT_NEAR(vel().x, pos().x / 0.033f, 1e-2f);
  EXPECT_EQ(test_body(o).contacts, 1u);
  EXPECT_EQ(test_body(o).last_contact.sender, e_);
  EXPECT_NEAR(test_body(o).last_contact.point[0], 2.5f, 1e-3f);
  // The entity's own velocity word as it stands (here the one planted before the sweep).
  EXPECT_EQ(test_body(o).last_contact.velocity[0], 12.0f);
  EXPECT_EQ(test_body(o).last_contact.velocity[1], -3.0f);
  EXPECT_EQ(test_body(o).last_contact.velocity[2], 4.5f);
  // Head-on: whole impact on both sides, 0.033 x (1 x ((100 - 5) x (0.5 x mass 2))).
  EXPECT_EQ(test_body(o).damage_messages, 1u);
  EXPECT_NEAR(test_body(o).last_amount, 0.033f * 95.0f, 1e-4f);
  EXPECT_EQ(test_body(o).last_payload.hit_instance, w);
  EXPECT_EQ(test_body(e_).damage_messages, 1u);
  EXPECT_NEAR(test_body(e_).last_amount, 0.033f * 95.0f, 1e-4f);
  EXPECT_EQ(test_body(e_).last_payload.hit_instance, e().model);
  EXPECT_EQ(test_body(e_).last_attacker, e_);  // the attacker word stays the entity's own
  // The push back from the wall: -(0.25 x 100) along the contact direction, clamped to 5, for 3 ticks.
  EXPECT_EQ(e().push.x, -5.0f);
  EXPECT_EQ(e().push.y, 0.0f);
  EXPECT_EQ(e().push_ticks, 3u);
}

// The sweep's skin of one hundredth of a unit: a step no longer than the skin is not made at all
// (the stage leaves the stored position and a zero velocity), a longer one is made less the skin,
// and the velocity is what was made over the step.
TEST_F(Collision, AStepWithinTheSkinIsSwallowedALongerOneIsMadeLessTheSkin) {
  struct Case {
    const char* name;
    Vec3 start, v;
    bool swallowed;
  };
  const Case cases[] = {
      {"well inside the skin", {1, 2, -3}, {0, -0.2f, 0.1f}, true},
      {"just inside the skin", {-4, 0.5f, 2}, {0.3f, 0, 0}, true},
      {"just beyond the skin", {2, -1, 3}, {0, 0, -0.32f}, false},
      {"a full step", {-1, 3, 0.5f}, {-20, 0, 15}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e().position = c.start;
    sweep(c.v);
    const float length = 0.033f * std::sqrt(c.v.x * c.v.x + c.v.y * c.v.y + c.v.z * c.v.z);
    if (c.swallowed) {
      EXPECT_EQ(pos().x, c.start.x);
      EXPECT_EQ(pos().y, c.start.y);
      EXPECT_EQ(pos().z, c.start.z);
      EXPECT_EQ(vel().x, 0.0f);
      EXPECT_EQ(vel().y, 0.0f);
      EXPECT_EQ(vel().z, 0.0f);
      continue;
    }
    const float made = (length - 0.01f) / length;  // of the step
    const Vec3 d{0.033f * c.v.x * made, 0.033f * c.v.y * made, 0.033f * c.v.z * made};
    EXPECT_NEAR(pos().x, c.start.x + d.x, 1e-5f);
    EXPECT_NEAR(pos().y, c.start.y + d.y, 1e-5f);
    EXPECT_NEAR(pos().z, c.start.z + d.z, 1e-5f);
    EXPECT_NEAR(vel().x, d.x / 0.033f, 1e-3f * (1 + std::fabs(c.v.x)));
    EXPECT_NEAR(vel().y, d.y / 0.033f, 1e-3f * (1 + std::fabs(c.v.y)));
    EXPECT_NEAR(vel().z, d.z / 0.033f, 1e-3f * (1 + std::fabs(c.v.z)));
  }
}

// A sphere that starts inside a wall it moves into is pushed clear first; the push is not motion:
// the velocity is only what the step made beyond it (here next to nothing into the wall, the
// whole slide along it).
TEST_F(Collision, APushOutOfAWallIsNotCountedInTheVelocity) {
  e().position = {0.8f, 0, 0};  // radius 1: 0.3 into the wall's face at 1.5
  wall({0.5f, 5, 5}, {2, 0, 0});
  sweep({30, 0, 30});
  EXPECT_NEAR(pos().x, 0.49f, 0.01f);
  EXPECT_NEAR(pos().z, 0.98f, 0.01f);
  EXPECT_NEAR(vel().x, -0.3f, 0.05f);
  EXPECT_NEAR(vel().z, pos().z / 0.033f, 1e-2f);
}

// The contact message goes to the instance's owner; an instance without an owner sends nothing
// and gives 0.
TEST_F(Collision, TheContactMessageGoesOnlyToAnOwner) {
  const uint32_t point = frame_.alloc<Vec3>();
  guest_write(point, Vec3{1, 2, 3});
  const uint32_t bare = wall({0.5f, 5, 5}, {30, 0, 0});
  EXPECT_EQ(send_contact_message(e_, b_, bare, point), 0u);
  const uint32_t o = owner();
  const uint32_t owned = wall({0.5f, 5, 5}, {-30, 0, 0}, o);
  send_contact_message(e_, b_, owned, point);
  EXPECT_EQ(test_body(o).contacts, 1u);
  EXPECT_EQ(test_body(o).last_contact.point[2], 3.0f);
  // No room on the guest stack for the record: nothing is sent and the answer is 0.
  {
    FailingGuestAllocation refuse(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(send_contact_message(e_, b_, owned, point), 0u);
  }
  EXPECT_EQ(test_body(o).contacts, 1u);
}

TEST_F(Collision, APassThroughInstanceIsToldButTakesNoEffectsAndStageDSweepsThroughEverything) {
  const uint32_t o = owner();
  const uint32_t w = wall({0.5f, 5, 5}, {3, 0, 0}, o);
  instance_modify_flags(w, SCENE_PASS_THROUGH, 0);
  sweep({100, 0, 0});
  EXPECT_EQ(test_body(o).contacts, 1u);
  EXPECT_EQ(test_body(o).damage_messages, 0u);
  EXPECT_EQ(test_body(e_).damage_messages, 0u);
  EXPECT_EQ(e().push_ticks, 0u);
  // Stage d ignores every category: no contact, the whole step is made.
  instance_modify_flags(w, 0, SCENE_PASS_THROUGH);
  sweep({100, 0, 0}, motion_collision_stage_d);
  EXPECT_NEAR(pos().x, 3.3f, 0.02f);
  EXPECT_EQ(test_body(o).contacts, 1u);
}

// Five thin pass-through walls across a long step: each sweep passes one and tells its owner;
// the fourth touch ends the stage, so the fifth wall hears nothing and the rest of the step
// beyond the fourth wall is dropped.
TEST_F(Collision, FourTouchesEndTheStageAndDropTheRestOfTheStep) {
  const uint32_t o = owner(), last = owner();
  for (const float x : {2.5f, 4.0f, 5.5f, 7.0f})
    instance_modify_flags(wall({0.1f, 5, 5}, {x, 0, 0}, o), SCENE_PASS_THROUGH, 0);
  instance_modify_flags(wall({0.1f, 5, 5}, {8.5f, 0, 0}, last), SCENE_PASS_THROUGH, 0);
  sweep({300, 0, 0});  // a step of 9.9
  EXPECT_EQ(test_body(o).contacts, 4u);
  EXPECT_EQ(test_body(last).contacts, 0u);
  EXPECT_GT(pos().x, 7.0f - 0.1f - 1.0f);  // past the fourth wall's near face
  EXPECT_LT(pos().x, 8.5f - 0.1f - 1.0f);  // short of the fifth
  EXPECT_NEAR(vel().x, pos().x / 0.033f, 1e-2f);
}

TEST_F(Collision, OnlyStageCMarksAContactBelowTheSphereAsSupport) {
  wall({5, 0.5f, 5}, {0, -2, 0});  // a floor whose top is at -1.5
  e().position = {0, -0.4f, 0};
  sweep({0, -10, 0}, motion_collision_stage_b);
  EXPECT_EQ(e().motion_flags & MOTION_FLAG_GROUND_CONTACT, 0u);
  EXPECT_GT(pos().y, -0.51f);  // stopped on the floor
  sweep({0, -10, 0}, motion_collision_stage_c);
  EXPECT_EQ(e().motion_flags & MOTION_FLAG_GROUND_CONTACT, MOTION_FLAG_GROUND_CONTACT);
  // A wall beside the sphere (contact level with its centre) is no support.
  e().motion_flags = 0;
  e().position = {0, 5, 0};
  wall({0.5f, 5, 5}, {3, 5, 0});
  sweep({100, 0, 0}, motion_collision_stage_c);
  EXPECT_EQ(e().motion_flags & MOTION_FLAG_GROUND_CONTACT, 0u);
}

// Damaged class data: a negative radius or one that is not a number sweeps as a point, which
// stops at the floor (top at -1.5) and stands on it, instead of a sphere that meets nothing;
// one line says so the first time. A radius of 0 is a point too, without the line.
TEST_F(Collision, ANegativeOrNanRadiusSweepsAsAPointThatStopsOnTheFloor) {
  wall({5, 0.5f, 5}, {0, -2, 0});
  LogCapture log;
  for (float r : {0.0f, -1.0f, std::nanf("")}) {
    SCOPED_TRACE(r);
    class_float(e().class_block, &EntityClassBlock::collision_radius) = r;
    e().motion_flags = 0;
    e().position = {0, -1.2f, 0};
    sweep({0, -10, 0}, motion_collision_stage_c);
    EXPECT_GT(pos().y, -1.51f);
    EXPECT_LT(pos().y, -1.45f);
    EXPECT_EQ(e().motion_flags & MOTION_FLAG_GROUND_CONTACT, MOTION_FLAG_GROUND_CONTACT);
    EXPECT_TRUE(std::isfinite(vel().y));
    EXPECT_EQ(log.count("its bodies sweep as a point"), r == 0.0f ? 0u : 1u);
  }
}

TEST_F(Collision, TheEffectsFollowTheEntitysKindTheOwnerAndTheInstancesCategories) {
  struct Case {
    const char* name;
    uint32_t entity_flags;
    int owner_side;  // -1: no owner
    uint32_t categories;
    float speed;
    int32_t catalogue;
    float owner_amount;  // 0: no message
    float self_amount;
    size_t impact_objects, markers;
  };
  const float unit = 0.033f * 0.5f * 2.0f;  // amount per unit of factor and excess speed
  const Case cases[] = {
      {"plain", 0, 0, 1 << 1, 100, 0, unit * 95, unit * 95, 1, 0},
      {"no impact object in catalogue 49", 0, 0, 1 << 1, 100, 49, unit * 95, unit * 95, 0, 0},
      {"slow: push only", 0, 0, 1 << 1, 4, 0, 0, 0, 0, 0},
      {"a player's entity hits a friend softly", ENTITY_FLAG_PLAYER, 0, WALL_CATEGORY, 100, 0, 0.3f * unit * 95, unit * 95,
       0, 0},
      {"a player's entity hits a foe", ENTITY_FLAG_PLAYER, 2, WALL_CATEGORY, 100, 0, 1.5f * unit * 95, 0.5f * unit * 95, 0, 1},
      {"an instance without owner", 0, -1, WALL_CATEGORY, 100, 0, 0, 0.25f * unit * 95, 0, 0},
      {"an instance that takes no effects", 0, 0, 1 | 1 << 1, 100, 0, 0, 0, 0, 0},
  };
  const ScopedChosenValue hostile(HOSTILE_IMPACT_SCALE, 1.5f), self_hostile(SELF_HOSTILE_SCALE, 0.5f);
  const ScopedChosenValue minor(MINOR_FACTOR, 0.25f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entity_test::g_spawned.clear();
    set_current_catalogue_index(c.catalogue);
    // Each case in a place of its own, away from the origin on every axis: the contact's direction
    // runs from where the sweep started.
    const float k = static_cast<float>(&c - cases);
    const uint32_t a = mover({-40.0f - 13.0f * k, 3.0f, 100.0f * k + 7.0f});
    const uint32_t ab = resolve_handle(a);
    guest_ref<EntityBase>(ab).flags |= c.entity_flags;
    const uint32_t o = c.owner_side >= 0 ? owner(c.owner_side) : 0;
    const Vec3 p = guest_ref<EntityBase>(ab).position;
    const uint32_t w = wall({0.5f, 5, 5}, {p.x + 1.6f, p.y, p.z}, o);  // 0.1 beyond the sphere
    scene_instance_set_category_mask(w, c.categories);
    guest_write(vel_, Vec3{c.speed, 0, 0});
    motion_collision_stage_b(a, ab, guest_ref<EntityBase>(ab).class_block, pos_, vel_);
    if (o) {
      EXPECT_EQ(test_body(o).damage_messages, c.owner_amount > 0 ? 1u : 0u);
      if (c.owner_amount > 0) { EXPECT_NEAR(test_body(o).last_amount, c.owner_amount, 1e-4f); }
    }
    EXPECT_EQ(test_body(a).damage_messages, c.self_amount > 0 ? 1u : 0u);
    if (c.self_amount > 0) {
      EXPECT_NEAR(test_body(a).last_amount, c.self_amount, 1e-4f);
      EXPECT_EQ(test_body(a).last_attacker, a);
    }
    size_t impacts = 0, markers = 0;
    for (const auto& s : entity_test::g_spawned) {
      if (s.cls == IMPACT_EFFECT_CLASS) ++impacts;
      if (s.cls == HOSTILE_MARKER_CLASS) ++markers;
    }
    EXPECT_EQ(impacts, c.impact_objects);
    EXPECT_EQ(markers, c.markers);
    // Every case pushes (the speed is above the push speed) and never vertically.
    EXPECT_LT(guest_ref<EntityBase>(ab).push.x, 0.0f);
    EXPECT_EQ(guest_ref<EntityBase>(ab).push.y, 0.0f);
  }
}

// The push back starts only above the push speed (2) and never while one still runs: a slower
// contact leaves the push as it was, and so does a faster one with push ticks left.
TEST_F(Collision, APushStartsAboveItsSpeedAndNotWhileOneLasts) {
  const struct {
    const char* name;
    float speed;
    uint32_t ticks;
    float push_x;
    uint32_t ticks_after;
  } cases[] = {
      {"below the push speed", 1.5f, 0, 0, 0},
      {"above it", 3, 0, -0.75f, 3},  // -(0.25 x 3)
      {"above it, a push running", 3, 2, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float k = static_cast<float>(&c - cases);
    const uint32_t a = mover({20.0f * k - 30.0f, -4.0f, 9.0f + 15.0f * k});
    const uint32_t ab = resolve_handle(a);
    guest_ref<EntityBase>(ab).push = {c.ticks ? 4.0f : 0.0f, 0, 0};
    guest_ref<EntityBase>(ab).push_ticks = c.ticks;
    const Vec3 p = guest_ref<EntityBase>(ab).position;
    const uint32_t o = owner();
    wall({0.5f, 5, 5}, {p.x + 1.52f, p.y, p.z}, o);  // 0.02 beyond the sphere
    guest_write(vel_, Vec3{c.speed, 0, 0});
    motion_collision_stage_b(a, ab, guest_ref<EntityBase>(ab).class_block, pos_, vel_);
    ASSERT_EQ(test_body(o).contacts, 1u);
    EXPECT_NEAR(guest_ref<EntityBase>(ab).push.x, c.push_x, 1e-4f);
    EXPECT_EQ(guest_ref<EntityBase>(ab).push_ticks, c.ticks_after);
  }
}

// A class with its class value set that sweeps down onto something (within the descent angle of
// its own downward axis, whatever the world's) takes no damage of its own; a group-5 object it
// lands on takes none either. Sideways, or without the class value, both sides take the whole
// impact, the entity twice over against a group-5 object.
TEST_F(Collision, ALandingClassHurtsNeitherItselfNorTheGroup5ObjectBelowIt) {
  add_registry(GROUP5, 4, 0);
  add_class(GROUP5, 0, 0x100);
  std::vector<float> group5_amounts;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_DAMAGE) group5_amounts.push_back(guest_read<DamagePayload>(data).amount);
    return 1;
  };
  const float whole = 0.033f * 95.0f;  // 0.033 x (1 x ((100 - 5) x (0.5 x mass 2)))
  const Vec3 down{0, -1, 0}, side{1, 0, 0}, back{0, 0, -1};
  // Pitched up a quarter turn: the body's up axis is the world's +z, its forward the world's -y.
  const Mat3 pitched{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
  const struct {
    const char* name;
    uint32_t class_value;
    Vec3 sweep;
    bool group5, pitched;
    float other_amount, self_amount;  // 0: no message
  } cases[] = {
      {"landing on a group-5 object", 1, down, true, false, 0, 0},
      {"sideways into a group-5 object", 1, side, true, false, whole, 2 * whole},
      {"down onto a group-5 object without the class value", 0, down, true, false, whole, 2 * whole},
      {"landing on an entity", 1, down, false, false, whole, 0},
      {"pitched, along its own downward axis", 1, back, true, true, 0, 0},
      {"pitched, down the world's axis", 1, down, true, true, whole, 2 * whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    group5_amounts.clear();
    const float k = static_cast<float>(&c - cases);
    const uint32_t a =
        mover({30.0f * k - 45.0f, 6.0f, 11.0f - 20.0f * k}, motion_class_block({.class_value = c.class_value}));
    const uint32_t ab = resolve_handle(a);
    if (c.pitched) guest_ref<EntityBase>(ab).orientation = pitched;
    const uint32_t o = c.group5 ? create(GROUP5, 0) : owner();
    const Vec3 p = guest_ref<EntityBase>(ab).position, d = c.sweep;
    wall({d.x != 0 ? 0.5f : 5, d.y != 0 ? 0.5f : 5, d.z != 0 ? 0.5f : 5},
         {p.x + 1.6f * d.x, p.y + 1.6f * d.y, p.z + 1.6f * d.z}, o);
    guest_write(vel_, Vec3{100 * d.x, 100 * d.y, 100 * d.z});
    motion_collision_stage_b(a, ab, guest_ref<EntityBase>(ab).class_block, pos_, vel_);
    if (c.group5) {
      ASSERT_EQ(group5_amounts.size(), c.other_amount > 0 ? 1u : 0u);
      if (c.other_amount > 0) {
        EXPECT_NEAR(group5_amounts[0], c.other_amount, 1e-4f);
      }
    } else {
      ASSERT_EQ(test_body(o).damage_messages, 1u);
      EXPECT_NEAR(test_body(o).last_amount, c.other_amount, 1e-4f);
    }
    EXPECT_EQ(test_body(a).damage_messages, c.self_amount > 0 ? 1u : 0u);
    if (c.self_amount > 0) {
      EXPECT_NEAR(test_body(a).last_amount, c.self_amount, 1e-4f);
    }
  }
  g_handler_behaviour = nullptr;
}

// A player's entity that hits head-on gives its player a light feedback request (code 0): the
// first player's when that player controls the entity, else the second player's. Each request
// goes to the entity its player object targets.
TEST_F(Collision, AHeadOnHitsFeedbackGoesToThePlayerThatControlsTheEntity) {
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t p0 = create(PLAYER_GROUP, 0), p1 = create(PLAYER_GROUP, 0);
  player_object_handle(0) = p0, player_object_handle(1) = p1;
  const uint32_t elsewhere = owner(), second = owner();
  guest_write<uint32_t>(resolve_handle(p1) + player_field::TARGET, second);
  for (const uint32_t p : {p0, p1})
    guest_write<uint32_t>(resolve_handle(p) + player_field::FILTER, IMPACT_FEEDBACK_FILTER);
  e().flags |= ENTITY_FLAG_PLAYER;
  const struct {
    const char* name;
    bool first_controls;
    uint32_t told;
  } cases[] = {{"the first player's entity", true, e_}, {"the second player's entity", false, second}};
  float z = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    guest_write<uint32_t>(resolve_handle(p0) + player_field::TARGET, c.first_controls ? e_ : elsewhere);
    entity_test::g_mode_requests.clear();
    e().position = {0, 0, z};
    e().push_ticks = 0;
    wall({0.5f, 5, 5}, {3, 0, z});
    sweep({100, 0, 0});
    ASSERT_EQ(entity_test::g_mode_requests.size(), 1u);
    EXPECT_EQ(entity_test::g_mode_requests[0].receiver, c.told);
    EXPECT_EQ(entity_test::g_mode_requests[0].word, 0u);
    z += 50;
  }
  player_object_handle(0) = player_object_handle(1) = 0;
}

// The categories a body's sweep meets: the base set and, by whether a player object drives it,
// the player-linked or the other category.
TEST_F(Collision, ThePlayerLinkedCategoryFollowsThePlayerObject) {
  e().player_object = make_handle(1, PLAYER_GROUP, 0, 0);
  EXPECT_EQ(motion_collision_base_mask(b_), COLLISION_BASE_MASK | COLLISION_PLAYER_LINKED);
  e().player_object = make_handle(1, ENTITY_GROUP, 0, 0);
  EXPECT_EQ(motion_collision_base_mask(b_), COLLISION_BASE_MASK | COLLISION_NOT_PLAYER_LINKED);
  e().player_object = 0;
  EXPECT_EQ(motion_collision_base_mask(b_), COLLISION_BASE_MASK | COLLISION_NOT_PLAYER_LINKED);
}

}  // namespace
