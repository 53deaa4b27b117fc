// The collision effects of one contact: the marker a player's entity leaves where it strikes a
// foe, and the guest entry that takes the sweep's query by value on the stack.
#include <gtest/gtest.h>

#include "game/entity_base/collision_effects.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_motion/entity_motion.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/players.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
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
// strike on a foe leaves none, though both sides are still damaged.
TEST_F(CollisionEffects, APlayersStrikeOnAFoeLeavesAMarkerOnlyInAOnePlayerGame) {
  const struct {
    int32_t players;
    size_t markers;
  } cases[] = {{0, 1}, {1, 1}, {2, 0}};
  GuestStackFrame frame;
  const uint32_t pos = frame.alloc<Vec3>(), vel = frame.alloc<Vec3>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.players);
    entity_test::g_spawned.clear();
    player_count() = c.players;
    const float k = static_cast<float>(c.players);
    const uint32_t a = mover({-30.0f + 20.0f * k, 4.0f, 11.0f + 25.0f * k});
    const uint32_t ab = resolve_handle(a);
    guest_ref<EntityBase>(ab).flags |= ENTITY_FLAG_PLAYER;
    const uint32_t foe = spawn({.position = {60, 60, 60}, .hit_points = 1000, .side = 2});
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
      }
    EXPECT_EQ(markers, c.markers);
    EXPECT_EQ(entity_test::test_body(foe).damage_messages, 1u);
    EXPECT_EQ(entity_test::test_body(a).damage_messages, 1u);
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

}  // namespace
