// The effect's timed update (one 33 ms step per call: emission, motion, trails, collisions with
// the scene and its callback, bounds, the end tests) and the static bounds of emitters that do not
// track their points.
#include <gtest/gtest.h>

#include <cmath>

#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/resources/package_records.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/chosen_value.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "tests/game/effect_kinds/effect_fixture.h"
#include "tests/support/failing_allocation.h"

namespace effect_test {
namespace {

// An effect made in place: no palette, fixed rotation, every point colliding unless said, a pool
// of `capacity`, on the timed-update list.
uint32_t make_effect(EffectTest&, uint32_t flags, int32_t capacity = 8) {
  const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
  EffectInstance& e = guest_ref<EffectInstance>(effect_of(h));
  e.flags = flags | EFFECT_FIXED_ROTATION | EFFECT_TRACK_BOUNDS;
  e.life_base_ms = 1000;
  e.acceleration = {0, 0, 0};
  effect_set_point_count(h, capacity);
  return h;
}

TEST_F(EffectTest, APausedEffectLeavesTheListUntouched) {
  const uint32_t h = make_effect(*this, EFFECT_EXTERNAL);
  effect_emit(h, 0, vec({0, 0, 0}), vec({10, 0, 0}), 1.0f);
  fx(h).flags |= EFFECT_PAUSED;
  const EffectInstance before = fx(h);
  EXPECT_EQ(effect_update(h, effect_of(h), 5000), 0u);
  EXPECT_EQ(fx(h).age_ms, before.age_ms);
  EXPECT_EQ(points(h)[0].position.x, 0.0f);
  release_resource(h);
}

// A reset of the points empties the pool at the capacity it has and starts the stopped effect
// again from the clock's time.
TEST_F(EffectTest, ResettingThePointsEmptiesThePoolAtItsCapacityAndRestarts) {
  const uint32_t h = make_effect(*this, EFFECT_EXTERNAL, 5);
  effect_emit(h, 0, vec({0, 0, 0}), vec({10, 0, 0}), 1.0f);
  ASSERT_FALSE(points(h).empty());
  fx(h).flags |= EFFECT_STOPPED;
  fx(h).age_ms = 700;
  set_clock(4321);
  effect_reset_points(h);
  EXPECT_EQ(fx(h).point_capacity, 5);
  EXPECT_EQ(fx(h).live_count, 0);
  EXPECT_TRUE(points(h).empty());
  EXPECT_EQ(fx(h).flags & EFFECT_STOPPED, 0u);
  EXPECT_EQ(fx(h).age_ms, 0);
  EXPECT_EQ(fx(h).last_emit_ms, 4321u);
  release_resource(h);
}

TEST_F(EffectTest, ContinuousEmissionCarriesAFractionUntilAPointIsDue) {
  const uint32_t h = make_effect(*this, 0, 32);
  fx(h).emit_rate = 20.0f;  // one point every 50 ms
  fx(h).last_emit_ms = 1000;
  EXPECT_EQ(effect_update(h, effect_of(h), 1033), 1u);  // 0.66 of a point
  EXPECT_EQ(fx(h).live_count, 0);
  EXPECT_EQ(fx(h).last_emit_ms, 1000u);
  effect_update(h, effect_of(h), 1066);  // 1.32: one point, the rest dropped
  EXPECT_EQ(fx(h).live_count, 1);
  EXPECT_EQ(fx(h).last_emit_ms, 1066u);
  // A count beyond the 32-bit range truncates to the integer indefinite, which is negative: no
  // point, and the emission time stays.
  fx(h).emit_rate = 1e30f;
  effect_update(h, effect_of(h), 1100);
  EXPECT_EQ(fx(h).last_emit_ms, 1066u);
  fx(h).emit_rate = 20.0f;
  // Past a non-zero emission time nothing more is emitted, though the clock still moves.
  fx(h).emit_duration_ms = 10;
  effect_update(h, effect_of(h), 2000);
  EXPECT_EQ(fx(h).live_count, 1);
  EXPECT_EQ(fx(h).last_emit_ms, 2000u);
  release_resource(h);
}

TEST_F(EffectTest, BurstsComeEveryStepAndTheEndTestIsStrict) {
  const uint32_t h = make_effect(*this, EFFECT_BURST, 64);
  EffectInstance& e = fx(h);
  e.emit_rate = 3.9f;
  e.emit_duration_ms = 99;
  e.life_base_ms = 0;
  e.life_range_ms = 0;
  e.flags |= EFFECT_BURST_PENDING;
  EXPECT_EQ(effect_update(h, effect_of(h), 0), 1u);  // age 33: three points, freed at once (life 0)
  EXPECT_EQ(fx(h).flags & EFFECT_BURST_PENDING, 0u);
  EXPECT_EQ(fx(h).live_count, 0);
  fx(h).life_base_ms = 1;
  effect_update(h, effect_of(h), 0);  // age 66
  EXPECT_EQ(fx(h).age_ms, 66u);
  EXPECT_EQ(effect_update(h, effect_of(h), 0), 1u);  // age 99: the end 99 + 1 + 0 is not below it
  EXPECT_EQ(effect_update(h, effect_of(h), 0), 0u);  // age 132: ended, box emptied
  EXPECT_GT(fx(h).head.draw_box.min[0], fx(h).head.draw_box.max[0]);
  release_resource(h);
}

// A trail end follows its point only when the length it keeps exceeds the streak minimum: a trail
// length at the minimum leaves the end where the point was emitted.
TEST_F(EffectTest, ATrailAtTheStreakMinimumStaysWhereItWasEmitted) {
  const float minimum = K_STREAK_MIN();
  for (const float trail : {minimum, 2.0f * minimum}) {
    SCOPED_TRACE(trail);
    const uint32_t h = make_effect(*this, EFFECT_EXTERNAL | EFFECT_TRAILS);
    fx(h).trail_length = trail;
    effect_emit(h, 0, vec({2, -1, 5}), vec({0, 0, 6}), 1.0f);
    effect_update(h, effect_of(h), 0);
    const EffectPoint p = points(h).at(0);
    ASSERT_GT(p.position.z, 5.1f);
    EXPECT_EQ(p.tail.x, 2.0f);
    EXPECT_EQ(p.tail.y, -1.0f);
    if (trail == minimum) {
      EXPECT_EQ(p.tail.z, 5.0f);
    } else {
      EXPECT_NEAR(p.tail.z, p.position.z - trail, 1e-6f);
    }
    release_resource(h);
  }
}

// Without a speed limit a point's velocity takes the step's share of the acceleration on every
// axis, each with its own sign, and the point moves by the new velocity.
TEST_F(EffectTest, PointsAccelerateOnEveryAxis) {
  const uint32_t h = make_effect(*this, EFFECT_EXTERNAL);
  fx(h).acceleration = {30, -10, 6};
  fx(h).speed_limit = 0.0f;
  effect_emit(h, 0, vec({0, 0, 0}), vec({1, 2, -3}), 1.0f);
  effect_update(h, effect_of(h), 0);
  const EffectPoint p = points(h).at(0);
  EXPECT_FLOAT_EQ(p.velocity.x, 1.0f + 30 * 0.033f);
  EXPECT_FLOAT_EQ(p.velocity.y, 2.0f - 10 * 0.033f);
  EXPECT_FLOAT_EQ(p.velocity.z, -3.0f + 6 * 0.033f);
  EXPECT_FLOAT_EQ(p.position.x, p.velocity.x * 0.033f);
  EXPECT_FLOAT_EQ(p.position.z, p.velocity.z * 0.033f);
  release_resource(h);
}

TEST_F(EffectTest, PointsAccelerateAreLimitedPerAxisAndDragTheirTrails) {
  const uint32_t h = make_effect(*this, EFFECT_EXTERNAL | EFFECT_TRAILS);
  EffectInstance& e = fx(h);
  e.acceleration = {0, -10, 0};
  e.speed_limit = 15.0f;
  e.trail_length = 0.5f;
  e.size_base = 0.25f;
  const Vec3 from{3, 1, -4};  // off the origin, so each axis of the trail's way shows
  effect_emit(h, 0, vec(from), vec({20, 8, -18}), 1.0f);
  effect_update(h, effect_of(h), 0);
  const EffectPoint p = points(h).at(0);
  EXPECT_EQ(p.velocity.x, 15.0f);  // clamped on its axis alone
  EXPECT_FLOAT_EQ(p.velocity.y, 8.0f - 0.33f);
  EXPECT_EQ(p.velocity.z, -15.0f);
  EXPECT_FLOAT_EQ(p.position.x, from.x + 15.0f * 0.033f);
  EXPECT_EQ(p.remaining_ms, 1000 - 33);
  // The trail end keeps at most the trail length behind the point.
  const float dx = p.position.x - p.tail.x, dy = p.position.y - p.tail.y, dz = p.position.z - p.tail.z;
  EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 0.5f + 1e-5f);
  EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.49f);
  // It lies on the way the point came (from where it was emitted, along each axis's own sign),
  // the trail length short of the point.
  const float mx = p.position.x - from.x, my = p.position.y - from.y, mz = p.position.z - from.z;
  const float moved = std::sqrt(mx * mx + my * my + mz * mz);
  ASSERT_GT(moved, 0.5f);
  const float kept = 1.0f - 0.5f / moved;
  EXPECT_NEAR(p.tail.x, from.x + mx * kept, 1e-5f);
  EXPECT_NEAR(p.tail.y, from.y + my * kept, 1e-5f);
  EXPECT_NEAR(p.tail.z, from.z + mz * kept, 1e-5f);
  // The tracked box holds point and tail, padded by the largest size.
  EXPECT_FLOAT_EQ(fx(h).head.draw_box.max[0], p.position.x + 0.25f);
  EXPECT_FLOAT_EQ(fx(h).head.draw_box.min[0], p.tail.x - 0.25f);
  // An external effect without a live point leaves the list.
  guest_ref<EffectPoint>(guest_ref<EffectPoint>(fx(h).points).next).remaining_ms = 33;
  EXPECT_EQ(effect_update(h, effect_of(h), 0), 0u);
  EXPECT_EQ(fx(h).live_count, 0);
  EXPECT_GT(fx(h).head.draw_box.min[0], fx(h).head.draw_box.max[0]) << "an empty box stays empty";
  release_resource(h);
}

// A point of an atlas whose cell does not follow its age draws its own cell, one of all but the
// grid's last (a draw times the cell count less one, truncated).
TEST_F(EffectTest, EachPointDrawsItsOwnAtlasCellBelowTheLast) {
  const uint32_t h = make_effect(*this, EFFECT_EXTERNAL, 49);
  fx(h).atlas_columns = 2;
  fx(h).atlas_rows = 2;
  fx(h).atlas_animate = 0;
  for (int i = 0; i < 48; ++i) effect_emit(h, 0, vec({0, 0, 0}), vec({0, 0, 0}), 1.0f);
  std::vector<int> seen(4, 0);
  for (const EffectPoint& p : points(h)) {
    ASSERT_GE(p.frame, 0);
    ASSERT_LT(p.frame, 4);
    ++seen[p.frame];
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
  EXPECT_EQ(seen[3], 0);
  // Cells that follow the age mark each point -1.
  fx(h).atlas_animate = 1;
  effect_emit(h, 0, vec({0, 0, 0}), vec({0, 0, 0}), 1.0f);
  EXPECT_EQ(points(h).at(0).frame, -1);
  release_resource(h);
}

// ---------------------------------------------------------------- collisions
uint32_t g_callback_result = 1;
std::vector<std::pair<uint32_t, float>> g_hits;  // handle, cosine
Vec3 g_hit_point{};                               // the point's position as the callback saw it
uint32_t hit_callback(uint32_t handle, uint32_t hit, uint32_t point, uint32_t normal, float cosine, uint32_t data) {
  g_hits.push_back({handle, cosine});
  g_hit_point = guest_read<Vec3>(point);
  EXPECT_EQ(data, 0xDA7Au);
  EXPECT_NE(guest_read<RayHit>(hit).hit_handle, 0u);  // the floor
  EXPECT_EQ(guest_read<Vec3>(normal).y, 1.0f);
  EXPECT_NEAR(guest_read<Vec3>(point).y, 0.0f, 1e-6);  // the point already sits on the surface
  return g_callback_result;
}

class EffectCollisions : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    register_type_26();
    // A collision box (the floor): y from -1 to 0 over a wide square, in the query tree.
    floor_ = alloc_resource_slot(COLLISION_BOX_TYPE);
    SceneInstance& f = guest_ref<SceneInstance>(resource_record(floor_));
    f.query_box = f.draw_box = {{-100, -1, -100}, {100, 0, 100}};
    f.category_mask = 1;
    instance_modify_flags(floor_, 0, SCENE_NOT_QUERIED);
    g_hits.clear();
    g_callback_result = 1;
  }
  uint32_t floor_ = 0;
};

TEST_F(EffectCollisions, APointBouncesOffTheFloorAndTellsItsCallback) {
  const uint32_t h = make_effect(*this, EFFECT_EXTERNAL);
  fx(h).collide_chance = 1.0f;
  fx(h).collision_callback = dispatch_register_synthetic(&guest_adapter<&hit_callback, guest_conv_cdecl>, "hit (test)");
  fx(h).callback_data = 0xDA7A;
  effect_emit(h, 0, vec({2, 0.1f, -3}), vec({3, -6, 2}), 1.0f);  // crosses y = 0 within the step
  effect_update(h, effect_of(h), 0);
  const EffectPoint p = points(h).at(0);
  // Stopped where its path meets the floor: 0.1 / 6 of a second along.
  EXPECT_NEAR(p.position.x, 2.0f + 3.0f * 0.1f / 6, 1e-5);
  EXPECT_NEAR(p.position.y, 0.0f, 1e-6);
  EXPECT_NEAR(p.position.z, -3.0f + 2.0f * 0.1f / 6, 1e-5);
  EXPECT_EQ(p.tail.x, p.position.x);
  EXPECT_EQ(p.tail.y, p.position.y);
  EXPECT_EQ(p.tail.z, p.position.z);
  EXPECT_FLOAT_EQ(p.velocity.x, 3.0f);  // mirrored about the normal, speed kept
  EXPECT_FLOAT_EQ(p.velocity.y, 6.0f);
  EXPECT_FLOAT_EQ(p.velocity.z, 2.0f);
  ASSERT_EQ(g_hits.size(), 1u);
  EXPECT_EQ(g_hits[0].first, h);
  EXPECT_NEAR(g_hits[0].second, 6.0f / 7.0f, 1e-6);
  EXPECT_EQ(g_hit_point.x, p.position.x) << "the callback is given the point's own position";
  EXPECT_EQ(g_hit_point.z, p.position.z);
  // A callback that returns 0 ends the point at the next step, not this one.
  g_callback_result = 0;
  EffectPoint& live = guest_ref<EffectPoint>(guest_ref<EffectPoint>(fx(h).points).next);
  live.position = live.tail = {0, 0.5f, 0};
  live.velocity = {0, -30, 0};
  effect_update(h, effect_of(h), 0);
  EXPECT_EQ(fx(h).live_count, 1);
  EXPECT_EQ(points(h).at(0).remaining_ms, 0);
  effect_update(h, effect_of(h), 0);
  EXPECT_EQ(fx(h).live_count, 0);
}

// A step with each of its stack blocks refused in turn stores nothing at guest 0: where the ray
// blocks were refused the colliding point moves on through the floor for that step and its
// callback is not told; otherwise it bounces as before.
TEST_F(EffectCollisions, AStepWithEachStackBlockRefusedStoresNothingAtGuestZero) {
  const uint32_t h = make_effect(*this, EFFECT_EXTERNAL);
  fx(h).collide_chance = 1.0f;
  fx(h).collision_callback = dispatch_register_synthetic(&guest_adapter<&hit_callback, guest_conv_cdecl>, "hit (test)");
  fx(h).callback_data = 0xDA7A;
  const uint32_t at = vec({2, 0.1f, -3}), velocity = vec({3, -6, 2});
  uint32_t frames = 0, passed = 0;
  for (uint32_t nth = 0; nth <= frames; ++nth) {
    SCOPED_TRACE(nth);
    effect_set_point_count(h, 8);
    effect_emit(h, 0, at, velocity, 1.0f);  // crosses y = 0 within the step
    g_hits.clear();
    fill_low_guest_page();
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::StackFrame);
      effect_update(h, effect_of(h), 0);
      if (nth == 0) frames = fail.seen();
    }
    EXPECT_TRUE(low_guest_page_kept());
    ASSERT_EQ(fx(h).live_count, 1);
    const EffectPoint p = points(h).at(0);
    const bool bounced = g_hits.size() == 1 && p.velocity.y == 6.0f && std::fabs(p.position.y) < 1e-6f;
    const bool through = g_hits.empty() && p.velocity.y == -6.0f && p.position.y < -0.05f;
    EXPECT_TRUE(bounced || through) << p.position.y << " " << p.velocity.y;
    EXPECT_TRUE(bounced || nth != 0);
    passed += through;
  }
  EXPECT_GT(frames, 0u);
  EXPECT_GT(passed, 0u) << "some refusal was of the step's ray blocks";
}

// A second slab just below the floor's top: the point stops on the nearer surface whichever of
// the two the scene lists first.
TEST_F(EffectCollisions, ThePointStopsOnTheNearestSurface) {
  const auto slab = [](float bottom, float top) {
    const uint32_t b = alloc_resource_slot(COLLISION_BOX_TYPE);
    SceneInstance& f = guest_ref<SceneInstance>(resource_record(b));
    f.query_box = f.draw_box = {{-100, bottom, -100}, {100, top, 100}};
    f.category_mask = 1;
    instance_modify_flags(b, 0, SCENE_NOT_QUERIED);
    return b;
  };
  for (const bool lower_first : {false, true}) {
    SCOPED_TRACE(lower_first);
    release_resource(floor_);
    const uint32_t lower = lower_first ? slab(-0.06f, -0.04f) : 0;
    floor_ = slab(-1, 0);
    const uint32_t later = lower_first ? 0 : slab(-0.06f, -0.04f);
    const uint32_t h = make_effect(*this, EFFECT_EXTERNAL);
    fx(h).collide_chance = 1.0f;
    effect_emit(h, 0, vec({0, 0.1f, 0}), vec({0, -6, 0}), 1.0f);
    effect_update(h, effect_of(h), 0);
    EXPECT_NEAR(points(h).at(0).position.y, 0.0f, 1e-6);
    release_resource(h);
    release_resource(lower);
    release_resource(later);
  }
}

TEST_F(EffectCollisions, IgnoredCategoriesAndNonCollidingPointsPassThrough) {
  const uint32_t h = make_effect(*this, EFFECT_EXTERNAL);
  fx(h).collide_chance = 1.0f;
  fx(h).collide_ignore_mask = 1;  // the floor's only category
  effect_emit(h, 0, vec({0, 0.1f, 0}), vec({0, -6, 0}), 1.0f);
  effect_update(h, effect_of(h), 0);
  EXPECT_LT(points(h).at(0).position.y, 0.0f);
  fx(h).collide_ignore_mask = 0;
  fx(h).collide_chance = 0.0f;  // every draw is at least 0: none collides
  effect_emit(h, 0, vec({5, 0.1f, 0}), vec({0, -6, 0}), 1.0f);
  effect_update(h, effect_of(h), 0);
  EXPECT_LT(points(h).at(0).position.y, 0.0f);
}

// ---------------------------------------------------------------- static bounds
TEST_F(EffectTest, StaticBoundsHoldTheConeUnderAcceleration) {
  const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
  EffectInstance& e = fx(h);
  e.flags = 0;
  e.acceleration = {0, 0, 0};
  e.emit_box_extent = {2, 4, 6};
  e.size_base = 0.5f;
  e.size_range = 0.25f;
  e.speed_base = 10;
  e.life_base_ms = 1500;
  e.life_range_ms = 500;  // 2 s at most
  e.cone_angle = 0;
  effect_static_bounds(h);  // no point array: nothing is written
  EXPECT_GT(fx(h).head.draw_box.min[0], fx(h).head.draw_box.max[0]);
  effect_set_point_count(h, 4);
  effect_static_bounds(h);
  Box b = fx(h).head.draw_box;
  EXPECT_FLOAT_EQ(b.min[0], -1.75f);  // the spawn box grown by the margin 0.75
  EXPECT_FLOAT_EQ(b.max[1], 2.75f);
  EXPECT_FLOAT_EQ(b.max[2], 3.0f + 20.0f + 0.75f);  // straight along +z for 2 s at 10
  EXPECT_FLOAT_EQ(b.min[2], -3.75f);
  // A falling emitter: the turning point of the upward throw counts.
  fx(h).acceleration = {0, -10, 0};
  fx(h).cone_angle = 90;
  fx(h).head.rotation = {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};  // local +z points up
  effect_static_bounds(h);
  b = fx(h).head.draw_box;
  // Up at 10 against 10 down: the highest point after 1 s is 5 above, local +z.
  EXPECT_FLOAT_EQ(b.max[2], 3.0f + 5.0f + 0.75f);
  // A cone whose sweep has no sample keeps the spawn box, and lifetimes of 0 add nothing.
  fx(h).cone_angle = -100;
  effect_static_bounds(h);
  EXPECT_FLOAT_EQ(fx(h).head.draw_box.max[2], 3.75f);
  fx(h).cone_angle = NAN;  // the whole sphere
  fx(h).life_base_ms = fx(h).life_range_ms = 0;
  effect_static_bounds(h);
  EXPECT_FLOAT_EQ(fx(h).head.draw_box.max[0], 1.75f);
  // Placing an emitter that does not track its points sets its static bounds again; one that
  // tracks them keeps the box its points give it.
  fx(h).life_base_ms = 2000;
  fx(h).cone_angle = 0;
  fx(h).acceleration = {0, 0, 0};
  const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  fx(h).head.rotation = identity;
  scene_instance_set_transform(h, identity, {0, 0, 0});
  EXPECT_FLOAT_EQ(fx(h).head.draw_box.max[2], 3.0f + 20.0f + 0.75f);
  fx(h).flags = EFFECT_TRACK_BOUNDS;
  fx(h).life_base_ms = 0;
  scene_instance_set_transform(h, identity, {0, 0, 0});
  EXPECT_FLOAT_EQ(fx(h).head.draw_box.max[2], 3.0f + 20.0f + 0.75f);
  // A speed range sweeps the fastest and the slowest throw: against 10 down over 2 s, 14 turns
  // 9.8 out and ends 8 out; 6 turns 1.8 out and ends 8 back, past the spawn box.
  fx(h).flags = 0;
  fx(h).life_base_ms = 1500;
  fx(h).life_range_ms = 500;
  fx(h).acceleration = {0, 0, -10};
  fx(h).speed_range = 4;
  effect_static_bounds(h);
  b = fx(h).head.draw_box;
  EXPECT_FLOAT_EQ(b.max[2], 3.0f + 9.8f + 0.75f);
  EXPECT_FLOAT_EQ(b.min[2], -3.0f - 8.0f - 0.75f);
  release_resource(h);
}

TEST_F(EffectTest, NoSweepStepMeansNoSweep) {
  const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
  effect_set_point_count(h, 1);
  fx(h).speed_base = 10;
  fx(h).life_base_ms = 1000;
  ScopedChosenValue<float> stuck(K_POLAR_STEP, 0.0f);
  effect_static_bounds(h);  // would never end the sweep
  EXPECT_FLOAT_EQ(fx(h).head.draw_box.max[2], 0.0f);
  release_resource(h);
}

}  // namespace
}  // namespace effect_test
