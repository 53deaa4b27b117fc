// The holder on an anchor's point (behaviour class 15) and the random scatter of effect objects.
#include <gtest/gtest.h>

#include "game/math/random.h"
#include "tests/game/behaviours/behaviour_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;
using entity_test::g_spawned;

class AnchorScatter : public OwnerTest {
 protected:
  uint32_t hold(uint32_t anchor, Vec3 offset) {
    Behaviour15InitRecord r{};
    r.head = {owner_, 0};
    r.anchor = anchor;
    r.offset = offset;
    const uint32_t h = create_object(BEHAVIOUR_GROUP, B15_CLASS, guest_copy(r), sizeof r);
    body(owner_).behaviour_handles[0] = h;
    return h;
  }
};

TEST_F(AnchorScatter, TheOwnerIsHeldOnAPointThatMovesAndTurnsWithItsAnchor) {
  const uint32_t anchor = another({10, 2, 0});
  const uint32_t h = hold(anchor, {0, 0, 4});
  // Put on the point at once (identity anchor: 4 ahead along z).
  EXPECT_EQ(body(owner_).position.x, 10.0f);
  EXPECT_EQ(body(owner_).position.z, 4.0f);
  EXPECT_EQ(guest_ref<Behaviour15Body>(resolve_handle(h)).flags, B15_FLAG_ALWAYS);
  // On the point: no velocity. The anchor turns a quarter (forward along +x) and moves up 1:
  // the velocity reaches the new point in one step.
  tick();
  EXPECT_EQ(body(owner_).velocity.x, 0.0f);
  body(anchor).orientation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  body(anchor).position.y = 3;
  tick();
  EXPECT_FLOAT_EQ(body(owner_).velocity.x, 4 * B15_STEPS_PER_SECOND);
  EXPECT_FLOAT_EQ(body(owner_).velocity.y, 1 * B15_STEPS_PER_SECOND);
  EXPECT_FLOAT_EQ(body(owner_).velocity.z, -4 * B15_STEPS_PER_SECOND);
  // The anchor gone: {0, 0}, the behaviour ends and clears the slot; the velocity stays.
  destroy_object(anchor);
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].kind, 0u);
  EXPECT_EQ(g_reports[0].outcome, 0u);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
  EXPECT_FLOAT_EQ(body(owner_).velocity.x, 4 * B15_STEPS_PER_SECOND);
  // No anchor at set-up: the same failure at once.
  const uint32_t none = hold(0, {});
  EXPECT_EQ(resolve_handle(none), 0u);
  EXPECT_EQ(g_reports.size(), 2u);
  // A turned anchor turns the whole offset: each row of its orientation meets the offset's three
  // components.
  const uint32_t turned = another({-5, 1, 7});
  body(turned).orientation = turned_frame();
  hold(turned, {1, 2, 3});
  const Vec3 want = placed(turned_frame(), {-5, 1, 7}, {1, 2, 3});
  EXPECT_NEAR(body(owner_).position.x, want.x, 1e-5f);
  EXPECT_NEAR(body(owner_).position.y, want.y, 1e-5f);
  EXPECT_NEAR(body(owner_).position.z, want.z, 1e-5f);
  // The owner gone, the anchor still there: the same failure, at set-up and in the tick, told to
  // the report target.
  const uint32_t watcher = another({0, 0, 0}), gone = another({0, 0, 0});
  destroy_object(gone);
  Behaviour15InitRecord r{};
  r.head = {gone, watcher};
  r.anchor = turned;
  g_reports.clear();
  EXPECT_EQ(resolve_handle(create_object(BEHAVIOUR_GROUP, B15_CLASS, guest_copy(r), sizeof r)), 0u);
  r.head.owner = owner_;
  const uint32_t held = create_object(BEHAVIOUR_GROUP, B15_CLASS, guest_copy(r), sizeof r);
  ASSERT_NE(resolve_handle(held), 0u);
  guest_ref<Behaviour15Body>(resolve_handle(held)).head.owner = gone;
  tick();
  EXPECT_EQ(resolve_handle(held), 0u);
  ASSERT_EQ(g_reports.size(), 2u);
  for (const auto& report : g_reports) {
    EXPECT_EQ(report.receiver, watcher);
    EXPECT_EQ(report.outcome, 0u);
  }
}

TEST_F(AnchorScatter, EffectsAreScatteredInTheBoxThreeDrawsEach) {
  add_effect_class(SCATTER_EFFECT_CLASS);
  const Vec3 a{-2, 1, 10}, b{6, 4, 13};  // off the origin on every axis: a sum for a span shows
  random_reset();
  spawn_object_random_offset(guest_copy(a), guest_copy(b), 2);
  const float after = random_float().to_float();
  random_reset();
  float r[6];
  for (float& x : r) x = random_float().to_float();
  ASSERT_EQ(g_spawned.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const CreationRecord& c = g_spawned[i].record;
    EXPECT_FLOAT_EQ(c.position.x, a.x + r[3 * i] * (b.x - a.x));
    EXPECT_FLOAT_EQ(c.position.y, a.y + r[3 * i + 1] * (b.y - a.y));
    EXPECT_FLOAT_EQ(c.position.z, a.z + r[3 * i + 2] * (b.z - a.z));
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) EXPECT_EQ(c.orientation.m[row][col], row == col ? 1.0f : 0.0f) << row << col;
    EXPECT_EQ(c.box_min.x, 0.0f);  // zero, not the empty box
    EXPECT_EQ(c.box_max.x, 0.0f);
    EXPECT_EQ(c.parent_node, -1);
    EXPECT_EQ(c.magnitude, 0.0f);  // no class-specific amount
  }
  EXPECT_EQ(after, random_float().to_float());  // the seventh draw
  // None asked for: nothing made, nothing drawn.
  random_reset();
  spawn_object_random_offset(guest_copy(a), guest_copy(b), 0);
  spawn_object_random_offset(guest_copy(a), guest_copy(b), -3);
  EXPECT_EQ(g_spawned.size(), 2u);
  EXPECT_EQ(random_float().to_float(), r[0]);
  // One asked for: one made, at the first three draws.
  random_reset();
  spawn_object_random_offset(guest_copy(a), guest_copy(b), 1);
  ASSERT_EQ(g_spawned.size(), 3u);
  EXPECT_FLOAT_EQ(g_spawned[2].record.position.x, a.x + r[0] * (b.x - a.x));
}

}  // namespace
