// The collision effects of one contact: the factors' ramps over the angle, the feedback codes, the
// exempt world class, the impact object and the marker a player's entity leaves where it strikes
// a foe, the collision cue, and the guest entry that takes the sweep's query by value on the stack.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>

#include "game/entity_base/collision_effects.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/sound_cue.h"
#include "game/entity_motion/entity_motion.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"
#include "tests/support/failing_allocation.h"

namespace {

using namespace motion_test;

class CollisionEffects : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    add_effect_class(HOSTILE_MARKER_CLASS);  // the walls' category asks for no impact object
    add_effect_class(IMPACT_EFFECT_CLASS);
    set_current_catalogue_index(0);
  }
  // One contact of `a` moving along +x at `speed` into a wall 0.1 beyond its sphere, whose user
  // word is `owner` and whose categories are `categories`; the sweep's normal is `normal` (+x is
  // head-on). Returns the wall's instance.
  // With `fail_nth`, that stack allocation of the effects routine itself fails.
  uint32_t hit(uint32_t a, float speed, uint32_t owner, Vec3 normal = {1, 0, 0}, uint32_t categories = WALL_CATEGORY,
               uint32_t fail_nth = 0) {
    const Vec3 p = guest_ref<EntityBase>(resolve_handle(a)).position;
    GuestStackFrame frame;
    const uint32_t q = frame.alloc<SphereSweepQuery>(), velocity = frame.alloc<Vec3>();
    SphereSweepQuery& sq = guest_ref<SphereSweepQuery>(q);
    sq.start = p;
    sq.radius = 1;
    sq.direction = normal;
    sq.contact = {p.x + 1.1f, p.y, p.z};
    sq.hit_handle = wall({0.5f, 5, 5}, {p.x + 1.6f, p.y, p.z}, owner);
    scene_instance_set_category_mask(sq.hit_handle, categories);
    guest_write(velocity, Vec3{speed, 0, 0});
    const uint32_t instance = sq.hit_handle;
    FailingGuestAllocation fail(fail_nth, FailingGuestAllocation::Kind::StackFrame);
    motion_collision_effects(a, q, velocity);
    return instance;
  }
};

// Without stack room for the damage record or its direction a contact damages neither side and
// writes nothing through address 0.
TEST_F(CollisionEffects, AContactWithoutStackRoomDamagesNoOne) {
  ASSERT_TRUE(low_guest_page_kept());
  for (const uint32_t nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    const uint32_t a = mover({-12.0f + 9.0f * nth, 3.0f, 21.0f});
    const uint32_t foe = spawn({.position = {60, 60, 60}, .hit_points = 1000});
    hit(a, 100, foe, {1, 0, 0}, WALL_CATEGORY, nth);
    EXPECT_EQ(entity_test::test_body(foe).damage_messages, 0u);
    EXPECT_EQ(entity_test::test_body(a).damage_messages, 0u);
    EXPECT_TRUE(low_guest_page_kept());
  }
}

// Both factors ramp with the angle between the sweep's normal and the way to the contact: the
// owner's from whole inside 30 degrees to nothing at 80, the entity's own from whole inside 20 to
// nothing at 70. An entity that no player controls striking one of another side is no hostile
// strike: the owner's factor is not scaled and no marker is left.
TEST_F(CollisionEffects, TheOwnersAndTheEntitysFactorsRampWithTheAngle) {
  const float whole = 0.033f * 95.0f;  // speed 100, mass 2
  const struct {
    float degrees;
    float owner_factor, self_factor;  // 0: no message
  } cases[] = {{0, 1, 1}, {50, 0.677578f, 0.503231f}, {75, 0.123012f, 0}, {85, 0, 0}};
  float k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    entity_test::g_spawned.clear();
    const uint32_t a = mover({-25.0f + 17.0f * k, 8.0f - 3.0f * k, 14.0f + 30.0f * k});
    const int32_t own = guest_ref<EntityBase>(resolve_handle(a)).side;
    const uint32_t foe = spawn({.position = {60, 60, 60}, .hit_points = 1000, .side = own + 2});
    const float r = c.degrees * 3.14159265f / 180.0f;
    hit(a, 100, foe, {std::cos(r), std::sin(r), 0});
    EXPECT_EQ(entity_test::test_body(foe).damage_messages, c.owner_factor > 0 ? 1u : 0u);
    if (c.owner_factor > 0) {
      EXPECT_NEAR(entity_test::test_body(foe).last_amount, c.owner_factor * whole, 2e-3f);
    }
    EXPECT_EQ(entity_test::test_body(a).damage_messages, c.self_factor > 0 ? 1u : 0u);
    if (c.self_factor > 0) {
      EXPECT_NEAR(entity_test::test_body(a).last_amount, c.self_factor * whole, 2e-3f);
    }
    EXPECT_TRUE(entity_test::g_spawned.empty());
    k += 1;
  }
}

// A strike harms only at a speed of at least the impact minimum (5) plus EPS (0.5 here): an excess
// of exactly EPS harms both sides, a smaller one neither.
TEST_F(CollisionEffects, AnExcessOfExactlyEpsOverTheImpactMinimumHarms) {
  plant(FLOAT_EPSILON_ADDR, 0.5f);
  for (const float speed : {5.25f, 5.5f, 7.0f}) {
    SCOPED_TRACE(speed);
    const uint32_t a = mover({-3.0f * speed, 2, 9});
    const int32_t own = guest_ref<EntityBase>(resolve_handle(a)).side;
    const uint32_t foe = spawn({.position = {60, 60, 60}, .hit_points = 1000, .side = own + 2});
    hit(a, speed, foe);
    const uint32_t want = speed >= 5.5f ? 1u : 0u;
    EXPECT_EQ(entity_test::test_body(foe).damage_messages, want);
    EXPECT_EQ(entity_test::test_body(a).damage_messages, want);
  }
}

// A player's entity's feedback request grades the strike: code 0 inside 25 degrees, code 1 inside
// 60, none beyond; the hostile rule sends none at any angle.
TEST_F(CollisionEffects, APlayersFeedbackCodeFollowsTheAngleAndAFoeGivesNone) {
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t p0 = create(PLAYER_GROUP, 0);
  player_object_handle(0) = p0;
  guest_write<uint32_t>(resolve_handle(p0) + player_field::FILTER, IMPACT_FEEDBACK_FILTER);
  const struct {
    float degrees;
    bool foe;
    int code;  // -1: no request
  } cases[] = {{10, false, 0}, {40, false, 1}, {55, false, 1}, {70, false, -1}, {10, true, -1}};
  float k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << (c.foe ? " foe" : ""));
    entity_test::g_mode_requests.clear();
    const uint32_t a = mover({-33.0f + 19.0f * k, 2.0f + k, 27.0f - 31.0f * k});
    EntityBase& b = guest_ref<EntityBase>(resolve_handle(a));
    b.flags |= ENTITY_FLAG_PLAYER;
    guest_write<uint32_t>(resolve_handle(p0) + player_field::TARGET, a);
    const uint32_t other = spawn({.position = {60, 60, 60}, .hit_points = 1000, .side = b.side + (c.foe ? 2 : 0)});
    const float r = c.degrees * 3.14159265f / 180.0f;
    hit(a, 100, other, {std::cos(r), 0, std::sin(r)});
    if (c.code < 0) {
      EXPECT_TRUE(entity_test::g_mode_requests.empty());
    } else {
      ASSERT_EQ(entity_test::g_mode_requests.size(), 1u);
      EXPECT_EQ(entity_test::g_mode_requests[0].receiver, a);
      EXPECT_EQ(entity_test::g_mode_requests[0].word, static_cast<uint32_t>(c.code));
    }
    k += 1;
  }
  player_object_handle(0) = 0;
}

// The surface rule takes the body's own up axis, its second column: a class with its class value,
// turned about z so that its up axis is (-0.8, 0.6, 0), that sweeps against that axis lands and
// takes no damage of its own, while the entity it lands on is damaged; without the class value it
// is damaged too.
TEST_F(CollisionEffects, TheSurfaceRuleTakesTheBodysSecondColumn) {
  for (const uint32_t class_value : {1u, 0u}) {
    SCOPED_TRACE(class_value);
    const uint32_t a =
        mover({7.0f + 40.0f * class_value, -3.0f, 22.0f}, motion_class_block({.class_value = class_value}));
    guest_ref<EntityBase>(resolve_handle(a)).orientation = Mat3{{{0.6f, -0.8f, 0}, {0.8f, 0.6f, 0}, {0, 0, 1}}};
    const uint32_t other = spawn({.position = {60, 60, 60}, .hit_points = 1000});
    hit(a, 100, other, {0.8f, -0.6f, 0});
    EXPECT_EQ(entity_test::test_body(other).damage_messages, 1u);
    EXPECT_EQ(entity_test::test_body(a).damage_messages, class_value ? 0u : 1u);
  }
}

// An instance owned by the world objects' class 21 takes no effects beyond the push: neither side
// is damaged and no impact object is made. Another world class's instance, or an entity's with
// that class slot, damages the entity and makes the impact object at the contact with the
// entity's orientation and the excess speed.
TEST_F(CollisionEffects, OnlyTheExemptWorldClassesInstanceTakesNoEffects) {
  const struct {
    uint32_t group, cls;
    bool effects;
  } cases[] = {{WORLD_GROUP, COLLISION_EXEMPT_WORLD_SLOT, false},
               {WORLD_GROUP, COLLISION_EXEMPT_WORLD_SLOT - 1, true},
               {ENTITY_GROUP, COLLISION_EXEMPT_WORLD_SLOT, true}};
  const Mat3 turned{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  float k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.group << " " << c.cls);
    entity_test::g_spawned.clear();
    const uint32_t a = mover({12.0f - 21.0f * k, -5.0f, 40.0f - 9.0f * k});
    EntityBase& b = guest_ref<EntityBase>(resolve_handle(a));
    b.orientation = turned;
    const Vec3 p = b.position;
    hit(a, 60, make_handle(3, c.group, c.cls, 0), {1, 0, 0}, SCENE_CATEGORY_IMPACT_EFFECT);
    EXPECT_EQ(entity_test::test_body(a).damage_messages, c.effects ? 1u : 0u);
    EXPECT_LT(guest_ref<EntityBase>(resolve_handle(a)).push.x, 0.0f);  // the push is made either way
    ASSERT_EQ(entity_test::g_spawned.size(), c.effects ? 1u : 0u);
    if (!c.effects) continue;
    const auto& s = entity_test::g_spawned[0];
    EXPECT_EQ(s.cls, IMPACT_EFFECT_CLASS);
    EXPECT_NEAR(s.record.position.x, p.x + 1.1f, 1e-4f);
    EXPECT_NEAR(s.record.position.z, p.z, 1e-4f);
    EXPECT_FLOAT_EQ(s.record.magnitude, 55.0f);  // 60 less the impact speed 5
    EXPECT_EQ(s.record.orientation.m[0][2], 1.0f);
    EXPECT_EQ(s.record.orientation.m[2][0], -1.0f);
    EXPECT_EQ(s.record.parent_model, 0u);
    EXPECT_EQ(s.record.parent_node, -1);
    k += 1;
  }
}

// The entity's own cost doubles when the instance it strikes belongs to one of the level's large
// objects; another owner's instance (here a world class's) costs it the plain amount, 0.033 for
// each unit of speed past 5 at a head-on contact.
TEST_F(CollisionEffects, StrikingALargeObjectsInstanceDoublesTheEntitysOwnCost) {
  const struct {
    uint32_t group;
    float factor;
  } cases[] = {{WORLD_GROUP, 1}, {GROUP5, 2}, {ENTITY_GROUP, 1}};
  float k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const uint32_t a = mover({-18.0f + 23.0f * k, 4.0f - 2.0f * k, 9.0f + 13.0f * k});
    hit(a, 60 + 10 * k, make_handle(3, c.group, COLLISION_EXEMPT_WORLD_SLOT - 1, 0));
    ASSERT_EQ(entity_test::test_body(a).damage_messages, 1u);
    EXPECT_NEAR(entity_test::test_body(a).last_amount, c.factor * 0.033f * (55.0f + 10 * k), 2e-3f);
    k += 1;
  }
}

// The push back from a contact is held within the class's push limit on each axis.
TEST_F(CollisionEffects, ThePushBackIsHeldWithinTheClassesLimit) {
  for (const float limit : {0.75f, 1.5f}) {
    SCOPED_TRACE(limit);
    const uint32_t a = mover({9.0f * limit, -4.0f, 16.0f - 6.0f * limit}, motion_class_block({.push_limit = limit}));
    hit(a, 100, spawn({.position = {60, 60, 60}, .hit_points = 1000}));
    const EntityBase& b = guest_ref<EntityBase>(resolve_handle(a));
    EXPECT_EQ(b.push.x, -limit);
    EXPECT_EQ(b.push.y, 0.0f);
    EXPECT_EQ(b.push.z, 0.0f);
  }
}

// The push back is made only above the minimum speed (2 here): at exactly the minimum nothing is
// pushed; above it the push is -scale (0.25) times the speed along the contact direction, for
// three ticks.
TEST_F(CollisionEffects, ThePushBackNeedsASpeedAboveTheMinimum) {
  const struct {
    float speed, push_x;
    uint32_t ticks;
  } cases[] = {{2.0f, 0.0f, 0}, {2.5f, -0.625f, COLLISION_PUSH_TICKS}, {6.0f, -1.5f, COLLISION_PUSH_TICKS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    const uint32_t a = mover({12, -4, 7}, motion_class_block({.push_limit = 10}));
    hit(a, c.speed, spawn({.position = {60, 60, 60}, .hit_points = 1000}));
    const EntityBase& b = guest_ref<EntityBase>(resolve_handle(a));
    EXPECT_FLOAT_EQ(b.push.x, c.push_x);
    EXPECT_EQ(b.push_ticks, c.ticks);
  }
}

// The marker is for a game of one player (or none counted yet); with two players at the screen a
// strike on a foe leaves none, though both sides are still damaged. A strike on an entity of the
// player's own side leaves none either.
TEST_F(CollisionEffects, APlayersStrikeOnAFoeLeavesAMarkerOnlyInAOnePlayerGame) {
  const struct {
    int32_t players;
    bool same_side;
    size_t markers;
  } cases[] = {{0, false, 1}, {1, false, 1}, {2, false, 0}, {1, true, 0}};
  GuestStackFrame frame;
  const uint32_t pos = frame.alloc<Vec3>(), vel = frame.alloc<Vec3>();
  float k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.players << (c.same_side ? " same side" : ""));
    entity_test::g_spawned.clear();
    player_count() = c.players;
    const uint32_t a = mover({-30.0f + 20.0f * k, 4.0f, 11.0f + 25.0f * k});
    const uint32_t ab = resolve_handle(a);
    guest_ref<EntityBase>(ab).flags |= ENTITY_FLAG_PLAYER;
    const int32_t own = guest_ref<EntityBase>(ab).side;
    const uint32_t foe = spawn({.position = {60, 60, 60}, .hit_points = 1000, .side = c.same_side ? own : own + 2});
    const Vec3 p = guest_ref<EntityBase>(ab).position;
    const uint32_t w = wall({0.5f, 5, 5}, {p.x + 1.6f, p.y, p.z}, foe);
    scene_instance_set_category_mask(w, WALL_CATEGORY);
    guest_write(pos, p);
    guest_write(vel, Vec3{100, 0, 0});
    motion_collision_stage_b(a, ab, guest_ref<EntityBase>(ab).class_block, pos, vel);
    size_t markers = 0;
    for (const auto& s : entity_test::g_spawned)
      if (s.cls == HOSTILE_MARKER_CLASS) {
        ++markers;
        EXPECT_NEAR(s.record.position.x, p.x + 1.1f, 0.05f);  // at the contact
        // No box is given: the marker's record holds the empty one.
        EXPECT_EQ(std::bit_cast<uint32_t>(s.record.box_min.y), 0x7F7FFFFFu);
        EXPECT_EQ(std::bit_cast<uint32_t>(s.record.box_max.z), 0xFF7FFFFFu);
        EXPECT_EQ(s.record.parent_model, 0u);  // standing free
        EXPECT_EQ(s.record.parent_node, -1);
      }
    EXPECT_EQ(markers, c.markers);
    EXPECT_EQ(entity_test::test_body(foe).damage_messages, 1u);
    EXPECT_EQ(entity_test::test_body(a).damage_messages, 1u);
    k += 1;
  }
}

// The guest entry reads the handle at esp + 4, the 104-byte query right after it and the velocity
// pointer after the query, and pops only its return address: a head-on contact at speed 100
// damages the wall's owner and the entity by 0.033 x 95 each.
TEST_F(CollisionEffects, TheGuestEntryTakesTheQueryByValueAfterTheHandle) {
  const GuestRoutine entry = dispatch_lookup(guest_addr::motion_collision_effects);
  ASSERT_NE(entry, nullptr);
  const uint32_t a = mover({-12, 6, 31});
  const Vec3 p = guest_ref<EntityBase>(resolve_handle(a)).position;
  const uint32_t owner = spawn({.position = {60, 60, 60}, .hit_points = 1000});
  SphereSweepQuery q{};
  q.start = p;
  q.radius = 1;
  q.direction = {1, 0, 0};
  q.contact = {p.x + 1.1f, p.y, p.z};
  q.hit_handle = wall({0.5f, 5, 5}, {p.x + 1.6f, p.y, p.z}, owner);
  // The call's words stand on the thread's own guest stack, so the frames the entry makes lie
  // below them on that stack and not in the guest heap.
  GuestStackFrame frame;
  const uint32_t velocity = frame.alloc<Vec3>();
  guest_write(velocity, Vec3{100, 0, 0});
  const uint32_t words = 2 + sizeof(SphereSweepQuery) / 4 + 1;
  const uint32_t stack = frame.alloc(words * 4);
  ASSERT_NE(stack, 0u);
  guest_write<uint32_t>(stack, 0xDEADBEEFu);  // the return address
  guest_write<uint32_t>(stack + 4, a);
  guest_write(stack + 8, q);
  guest_write<uint32_t>(stack + 8 + sizeof(SphereSweepQuery), velocity);
  const uint32_t saved_esp = guest_regs().esp;
  guest_regs().esp = stack;
  entry();
  EXPECT_EQ(guest_regs().esp, stack + 4);
  guest_regs().esp = saved_esp;
  EXPECT_EQ(entity_test::test_body(owner).damage_messages, 1u);
  EXPECT_NEAR(entity_test::test_body(owner).last_amount, 0.033f * 95.0f, 1e-4f);
  EXPECT_EQ(entity_test::test_body(owner).last_attacker, a);
  EXPECT_EQ(entity_test::test_body(a).damage_messages, 1u);
  EXPECT_NEAR(entity_test::test_body(a).last_amount, 0.033f * 95.0f, 1e-4f);
}

// The collision cue (the entity's speech entries of bit 0x10) is a player's only, and only for a
// contact that costs it more than 1: a head-on contact at speed 100 costs 0.033 x 95, one at
// speed 20 costs 0.033 x 15.
TEST_F(CollisionEffects, OnlyAPlayersContactCostingMoreThanOneSpeaksItsCollisionCue) {
  set_sound_off(1);  // the sound layer does nothing and reports ready
  sound_cue_set_enabled(1);
  const struct {
    bool player;
    float speed;
    uint32_t plays;
  } cases[] = {{true, 100, 1}, {false, 100, 0}, {true, 20, 0}, {true, 35.3030319f, 0}};  // the last costs exactly 1
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.player << " " << c.speed);
    plant<int32_t>(SOUND_CUE_STATE_ADDR, SOUND_CUE_IDLE);
    const uint32_t a = mover({-12, 6, 31});
    EntityBase& b = guest_ref<EntityBase>(resolve_handle(a));
    if (c.player) b.flags |= ENTITY_FLAG_PLAYER;
    const uint32_t table = crt_calloc(3, sizeof(SoundCueEntry));
    for (uint32_t i = 0; i < 2; ++i) {
      SoundCueEntry& e = guest_ref<SoundCueEntry>(table + i * sizeof(SoundCueEntry));
      std::snprintf(e.name, sizeof e.name, "HIT%u.WAV", i);
      e.occasions = i == 0 ? COLLISION_SOUND_CUE : 0x01;  // the second is no collision cue
      e.limit = 5;
      e.chance = 100;
    }
    b.speech_table = table;
    hit(a, c.speed, spawn({.position = {60, 60, 60}, .hit_points = 1000}));
    EXPECT_EQ(entity_test::test_body(a).damage_messages, 1u);
    if (c.speed > 30 && c.speed < 40) {
      EXPECT_EQ(entity_test::test_body(a).last_amount, 1.0f);
    }
    EXPECT_EQ(guest_ref<SoundCueEntry>(table).count, c.plays);
    EXPECT_EQ(guest_ref<SoundCueEntry>(table + sizeof(SoundCueEntry)).count, 0u);
    EXPECT_EQ(guest_read<int32_t>(SOUND_CUE_STATE_ADDR), c.plays ? SOUND_CUE_REQUESTED : SOUND_CUE_IDLE);
  }
  set_sound_off(0);
}

}  // namespace
