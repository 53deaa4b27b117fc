// The collision effects of one contact: the marker a player's entity leaves where it strikes a
// foe, and the guest entry that takes the sweep's query by value on the stack.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>

#include "game/entity_base/collision_effects.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/sound_cue.h"
#include "game/entity_motion/entity_motion.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/players.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"

namespace {

using namespace motion_test;

class CollisionEffects : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    add_effect_class(HOSTILE_MARKER_CLASS);  // the walls' category asks for no impact object
  }
};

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
  } cases[] = {{true, 100, 1}, {false, 100, 0}, {true, 20, 0}};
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
    const Vec3 p = b.position;
    const uint32_t owner = spawn({.position = {60, 60, 60}, .hit_points = 1000});
    GuestStackFrame frame;
    const uint32_t q = frame.alloc<SphereSweepQuery>(), velocity = frame.alloc<Vec3>();
    SphereSweepQuery& sq = guest_ref<SphereSweepQuery>(q);
    sq.start = p;
    sq.radius = 1;
    sq.direction = {1, 0, 0};
    sq.contact = {p.x + 1.1f, p.y, p.z};
    sq.hit_handle = wall({0.5f, 5, 5}, {p.x + 1.6f, p.y, p.z}, owner);
    guest_write(velocity, Vec3{c.speed, 0, 0});
    motion_collision_effects(a, q, velocity);
    EXPECT_EQ(entity_test::test_body(a).damage_messages, 1u);
    EXPECT_EQ(guest_ref<SoundCueEntry>(table).count, c.plays);
    EXPECT_EQ(guest_ref<SoundCueEntry>(table + sizeof(SoundCueEntry)).count, 0u);
    EXPECT_EQ(guest_read<int32_t>(SOUND_CUE_STATE_ADDR), c.plays ? SOUND_CUE_REQUESTED : SOUND_CUE_IDLE);
  }
  set_sound_off(0);
}

}  // namespace
