// Trails: the point ring and its capacity, emission by distance and at a rate with drift, ageing
// and the box, the timed-update list, copies, the draw-submit, and the two crossed strips the draw
// writes into vertex stream 2 (offsets, joints, widths, fades by age and by distance).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/trails.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/game_shell/frame_loop.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/resources/refused_slot.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/guest_fixture.h"

namespace trail_test {
namespace {

using emitter::DiffuseTexVertex;

const Mat3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

class TrailTest : public terrain_test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    math_test::MathTest::plant_constants();
    guest_regs().fpu_cw = math_test::CW_SINGLE;
    register_type_13();
    scene_trees_rebuild(16000.0f, 6, 7);
    game_clock_ms() = 1000;
    RenderView& v = view();
    v.eye = {0, 0, 0};
    v.orientation = IDENTITY;
  }
  // A trail as its users make one: material, parameters, capacity, placed at `at` and restarted.
  uint32_t trail(int32_t capacity, const Vec3& at = {0, 0, 10}) {
    const uint32_t h = alloc_resource_slot(TRAIL_TYPE);
    mat_ = material();
    trail_set_definition(h, mat_);
    TrailInstance& t = of(h);
    t.lifetime_ms = 1000, t.fade_ms = 400, t.update_interval_ms = 30, t.half_width = 1.0f, t.emit_distance = 2.0f;
    t.colour = 0x00204080;
    trail_set_points(h, capacity);
    scene_instance_set_transform(h, IDENTITY, at);
    trail_restart(h);
    return h;
  }
  TrailInstance& of(uint32_t h) { return guest_ref<TrailInstance>(resource_record(h)); }
  TrailPoint& point(uint32_t h, int32_t i) {
    return guest_ref<TrailPoint>(of(h).ring + static_cast<uint32_t>(i) * sizeof(TrailPoint));
  }
  void move(uint32_t h, const Vec3& to) { scene_instance_set_transform(h, IDENTITY, to); }
  uint32_t update(uint32_t h, uint32_t now) { return trail_timed_update(h, resource_record(h), now); }
  int32_t refs(uint32_t h) { return guest_ref<ResourceSlot>(resource_slot(h)).ref_count; }
  uint32_t mat_ = 0;
};

void expect_at(const DiffuseTexVertex& v, float x, float y, float z, float u, float w) {
  EXPECT_NEAR(v.x, x, 1e-5);
  EXPECT_NEAR(v.y, y, 1e-5);
  EXPECT_NEAR(v.z, z, 1e-5);
  EXPECT_EQ(v.u, u);
  EXPECT_EQ(v.v, w);
}

// ---------------------------------------------------------------- the type
TEST_F(TrailTest, TheRingIsRebuiltForANewCapacityAndKeptForTheSameOne) {
  const uint32_t h = trail(5);
  const uint32_t ring = of(h).ring;
  ASSERT_NE(ring, 0u);
  EXPECT_EQ(of(h).capacity, 5);
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(point(h, i).next, ring + static_cast<uint32_t>((i + 1) % 6) * sizeof(TrailPoint));
    EXPECT_EQ(point(h, i).previous, ring + static_cast<uint32_t>((i + 5) % 6) * sizeof(TrailPoint));
  }
  EXPECT_EQ(of(h).newest, ring);
  EXPECT_EQ(point(h, 0).life, 1000) << "the restart's newest point";
  EXPECT_EQ(point(h, 0).position.z, 10.0f);
  point(h, 3).life = 77;
  of(h).newest = ring + 3 * sizeof(TrailPoint);
  trail_set_points(h, 5);
  EXPECT_EQ(of(h).ring, ring) << "the same capacity keeps the ring";
  EXPECT_EQ(of(h).newest, ring);
  // Every record of the kept ring dies, the first (the restart's live point) with the rest.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(point(h, i).life, 0) << i;
  EXPECT_EQ(trail_memory_size(h, resource_record(h), 0), sizeof(TrailInstance) + 6 * sizeof(TrailPoint));
  EXPECT_EQ(trail_memory_size(h, resource_record(h), 1),
            sizeof(TrailInstance) + 6 * sizeof(TrailPoint) + resource_memory_size(mat_, 1));
  // A trail slot that holds no record (its create found no memory) sizes its record alone: no
  // ring is read from the low page.
  const uint32_t empty = drawable_test::slot_without_record(TRAIL_TYPE);
  ASSERT_NE(empty, 0u);
  fill_low_guest_page();
  EXPECT_EQ(resource_memory_size(empty, 0), sizeof(TrailInstance));
  release_resource(empty);
  // 0 changes nothing, above 127 is 127, and a negative capacity is refused.
  for (const auto& [n, want] : std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {-3, 5}, {200, 127}, {2, 2}}) {
    trail_set_points(h, n);
    EXPECT_EQ(of(h).capacity, want) << n;
  }
  release_resource(h);
}

// A new ring is linked record by record and no further: the block the heap hands out right after
// it keeps every byte. (Seven points make eight records, 192 bytes, which the heap gives exactly.)
TEST_F(TrailTest, BuildingTheRingWritesNothingPastItsLastRecord) {
  const uint32_t h = trail(5);
  const uint32_t bytes = 8 * sizeof(TrailPoint);
  const uint32_t place = crt_malloc(bytes), guard = crt_malloc(64);
  ASSERT_EQ(guard, place + bytes) << "the heap hands the guard out right after the ring's place";
  std::memset(g2h(guard), 0xA5, 64);
  crt_free(place);
  trail_set_points(h, 7);
  ASSERT_EQ(of(h).ring, place);
  EXPECT_EQ(point(h, 7).next, place) << "the last record links back to the first";
  EXPECT_EQ(point(h, 0).previous, place + 7 * sizeof(TrailPoint));
  const std::vector<uint8_t> kept(64, 0xA5);
  EXPECT_EQ(std::memcmp(g2h(guard), kept.data(), kept.size()), 0);
  crt_free(guard);
  release_resource(h);
}

TEST_F(TrailTest, DistanceModeEmitsFartherThanTheEmitDistanceAndAgesTheRest) {
  const uint32_t h = trail(3);
  // Standing still, and exactly the emit distance away, nothing is emitted.
  EXPECT_EQ(update(h, 1040), 1u);
  EXPECT_EQ(of(h).newest, of(h).ring);
  move(h, {0, 2, 10});
  EXPECT_EQ(update(h, 1080), 1u);
  EXPECT_EQ(of(h).newest, of(h).ring);
  // Within the update interval nothing changes at all.
  move(h, {0, 5, 10});
  EXPECT_EQ(update(h, 1100), 1u);
  EXPECT_EQ(of(h).newest, of(h).ring);
  EXPECT_EQ(of(h).last_update_ms, 1080u);
  // Beyond it: a new newest point; the one before it ages from now on, by the 40 ms since the last
  // update.
  EXPECT_EQ(update(h, 1120), 1u);
  EXPECT_EQ(of(h).newest, of(h).ring + sizeof(TrailPoint));
  EXPECT_EQ(point(h, 1).life, 1000);
  EXPECT_EQ(point(h, 0).life, 1000 - 40) << "the newest is not aged";
  EXPECT_EQ(of(h).live_count, 1);
  const Box& box = of(h).head.draw_box;  // local: the points less the position (0, 5, 10)
  EXPECT_EQ(box.min[1], -5.0f);
  EXPECT_EQ(box.max[1], 0.0f);
  // Three more emissions fill the ring of 4 and the fourth overwrites the oldest.
  for (int i = 0; i < 4; ++i) {
    move(h, {0, 5.0f + 3.0f * static_cast<float>(i + 1), 10});
    update(h, 1160 + 40 * static_cast<uint32_t>(i));
  }
  EXPECT_EQ(of(h).newest, of(h).ring + sizeof(TrailPoint)) << "round the ring of capacity + 1";
  EXPECT_EQ(of(h).live_count, 3);
  EXPECT_EQ(point(h, 1).position.y, 17.0f);
  EXPECT_EQ(point(h, 2).life, 1000 - 3 * 40);
  // A life that ends in an update becomes 0 and is not counted; the walk goes on past it and
  // stops at the first record that was dead already. One millisecond left still lives.
  point(h, 0).life = 30;
  point(h, 3).life = 41;
  point(h, 2).life = 0;
  EXPECT_EQ(update(h, 1320), 1u);
  EXPECT_EQ(point(h, 0).life, 0);
  EXPECT_EQ(point(h, 3).life, 1);
  EXPECT_EQ(of(h).live_count, 1);
  // The next update ends a life of one millisecond like any other: the walk ages it to 0 and goes
  // on to the next one, which ends too.
  point(h, 0).life = 1;
  EXPECT_EQ(update(h, 1360), 1u);
  EXPECT_EQ(point(h, 0).life, 0);
  EXPECT_EQ(point(h, 3).life, 0);
  EXPECT_EQ(of(h).live_count, 0);
  release_resource(h);
}

TEST_F(TrailTest, TimedModeEmitsOncePastThePeriodAndDriftsTheOlderPoints) {
  const uint32_t h = trail(4);
  of(h).mode = TRAIL_EMIT_TIMED;
  of(h).emission_rate = 20.0f;  // one point every 50 ms
  of(h).drift = {1, -2, 0.5f};
  // 50 ms is the period itself: nothing; the older points drift 0.05 s x the velocity all the same.
  EXPECT_EQ(update(h, 1050), 1u);
  EXPECT_EQ(of(h).newest, of(h).ring);
  EXPECT_EQ(point(h, 1).position.x, 0.05f) << "dead records drift too";
  EXPECT_FLOAT_EQ(point(h, 1).position.y, -0.1f);
  EXPECT_FLOAT_EQ(point(h, 1).position.z, 0.025f);
  EXPECT_EQ(point(h, 0).position.x, 0.0f) << "the newest does not";
  // A long gap emits one point, not several.
  EXPECT_EQ(update(h, 1400), 1u);
  EXPECT_EQ(of(h).newest, of(h).ring + sizeof(TrailPoint));
  EXPECT_EQ(of(h).last_emission_ms, 1400u);
  EXPECT_NEAR(point(h, 0).position.y, -2.0f * 0.35f, 1e-6);
  EXPECT_EQ(of(h).live_count, 1);
  release_resource(h);
}

TEST_F(TrailTest, TheTimedListHoldsARestartedTrailUntilItIsHidden) {
  const uint32_t h = trail(3);
  EXPECT_EQ(refs(h), 2) << "the creator's and the list's";
  trail_restart(h);
  EXPECT_EQ(refs(h), 2) << "a second restart lists it once";
  instance_modify_flags(h, SCENE_NOT_DRAWN, 0);
  EXPECT_EQ(update(h, 1100), 0u);
  update_timed_resources();
  EXPECT_EQ(refs(h), 1) << "the list let it go";
  instance_modify_flags(h, 0, SCENE_NOT_DRAWN);
  trail_restart(h);
  EXPECT_EQ(refs(h), 2);
  // A copy has a ring of its own, every point dead, and its own reference to the material.
  const int32_t material_refs = refs(mat_);
  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(of(copy).ring, of(h).ring);
  EXPECT_EQ(of(copy).capacity, 3);
  EXPECT_EQ(guest_ref<TrailPoint>(of(copy).ring).life, 0);
  EXPECT_EQ(of(copy).material, mat_);
  EXPECT_EQ(refs(mat_), material_refs + 1);
  EXPECT_EQ(of(copy).half_width, 1.0f);
  release_resource(copy);
  EXPECT_EQ(refs(mat_), material_refs);
  release_resource(h);
}

// A copy made without a source record leaves the trail as it was: its ring, capacity, material
// and parameters, and the material's references.
TEST_F(TrailTest, ACopyWithoutASourceLeavesTheTrailAsItWas) {
  const uint32_t h = trail(4);
  const TrailInstance before = of(h);
  const int32_t material_refs = refs(mat_);
  EXPECT_EQ(trail_instantiate(h, 0), resource_record(h));
  EXPECT_EQ(std::memcmp(&of(h), &before, sizeof before), 0);
  EXPECT_EQ(of(h).capacity, 4);
  EXPECT_EQ(refs(mat_), material_refs);
  release_resource(h);
}

// ---------------------------------------------------------------- drawing
TEST_F(TrailTest, TheSubmitQueuesOneBlendedRecordOnceAPointLives) {
  const uint32_t h = trail(3);
  trail_draw_submit(h, view_, 0, 0);
  EXPECT_EQ(view().counts[1], 0) << "no live point";
  move(h, {0, 5, 10});
  update(h, 1100);
  ASSERT_EQ(of(h).live_count, 1);
  trail_draw_submit(h, view_, 0, 0);
  ASSERT_EQ(view().counts[1], 1);
  const RenderListRecord& r = record(1, 0);
  EXPECT_EQ(r.key, TRAIL_RENDER_KEY);
  EXPECT_EQ(r.definition, mat_);
  EXPECT_EQ(r.instance, h);
  EXPECT_EQ(r.clip, 0x7Fu);
  EXPECT_EQ(r.draw, trail_draw_routine_word());
  EXPECT_EQ(view().counts[0], 0);
  // Outside the view nothing, unless the tree walk found the node inside.
  of(h).head.draw_box = {{5000, 5000, 5000}, {5100, 5100, 5100}};
  trail_draw_submit(h, view_, 0, 0);
  EXPECT_EQ(view().counts[1], 1);
  trail_draw_submit(h, view_, 1, 0);
  EXPECT_EQ(view().counts[1], 2);
  release_resource(h);
}

// A record that names no trail draws nothing, and reads nothing of the low page as a trail.
TEST_F(TrailTest, ARecordWithoutATrailDrawsNothing) {
  fill_low_guest_page();
  std::vector<PushedDraw> draws;
  EXPECT_TRUE(stream2_draw(0, 1, &trail_draw, &draws).empty());
  EXPECT_TRUE(draws.empty());
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(TrailTest, OneLivePointDrawsTwoCrossedStripsOfFourInCameraSpace) {
  const uint32_t h = trail(3, {1, 2, 12});
  move(h, {4, 6, 14});
  update(h, 1100);  // the older point at (1, 2, 12) with 900 ms left, the newest at (4, 6, 14)
  // The viewer at (1, 1, 1) looking along +z: camera points c0 = (3, 5, 13), c1 = (0, 1, 11).
  view().eye = {1, 1, 1};
  std::vector<PushedDraw> draws;
  render_state_set(0x93, 0x900);
  const std::vector<DiffuseTexVertex> v = stream2_draw(h, 1, &trail_draw, &draws);
  ASSERT_EQ(v.size(), 8u);
  // A = (c0.y - c1.y, c1.z - c0.z, 0) = (4, -2, 0) and B = (c0.z - c1.z, 0, c1.x - c0.x) = (2, 0, -3),
  // each scaled to the half width 1; the last pair repeats them at c1.
  const float la = std::sqrt(20.0f), lb = std::sqrt(13.0f);
  const float ax = 4 / la, ay = -2 / la, bx = 2 / lb, bz = -3 / lb;
  expect_at(v[0], 3 - ax, 5 - ay, 13, 0, 0);
  expect_at(v[1], 3 + ax, 5 + ay, 13, 0, 1);
  expect_at(v[2], 0 - ax, 1 - ay, 11, 1, 0);
  expect_at(v[3], 0 + ax, 1 + ay, 11, 1, 1);
  expect_at(v[4], 3 - bx, 5, 13 - bz, 0, 0);
  expect_at(v[7], 0 + bx, 1, 11 + bz, 1, 1);
  // 900 ms left of a 400 ms fade: full alpha; the colour is the mean of the light and the trail's.
  for (const DiffuseTexVertex& x : v) EXPECT_EQ(x.colour, 0xFF8F9FBFu);
  ASSERT_EQ(draws.size(), 2u);
  for (const PushedDraw& d : draws) {
    EXPECT_EQ(d.primitive, 6u);
    ASSERT_EQ(d.runs.size(), 1u);
    EXPECT_EQ(d.runs[0].second, 4u);
  }
  EXPECT_EQ(draws[1].runs[0].first, draws[0].runs[0].first + 4);
  EXPECT_EQ(render_globals().render_states[0x93], 0x901u) << "the cull mode is back";
  release_resource(h);
}

// A trail of more live points than a draw takes: the newest 127 draw, two strips of 256 vertices
// each, the last pair of each strip at the 128th camera point.
TEST_F(TrailTest, ALongTrailDrawsItsNewest127Points) {
  const uint32_t h = trail(150, {0, 0, 10});
  of(h).lifetime_ms = 100000;  // nothing dies while the trail grows
  for (int k = 1; k <= 140; ++k) {
    move(h, {0, 3.0f * static_cast<float>(k), 10});
    update(h, 1000 + 40 * static_cast<uint32_t>(k));
  }
  ASSERT_GE(of(h).live_count, 127);
  std::vector<PushedDraw> draws;
  const std::vector<DiffuseTexVertex> v = stream2_draw(h, 1, &trail_draw, &draws);
  ASSERT_EQ(v.size(), 512u);
  ASSERT_EQ(draws.size(), 2u);
  for (const PushedDraw& d : draws) EXPECT_EQ(d.runs.back().second, 256u);
  // The newest point is at the trail's position (y = 420); each older one 3 below it.
  const float last_y = 420.0f - 3.0f * 127;
  for (const size_t end : {size_t{256}, size_t{512}}) {
    SCOPED_TRACE(end);
    const DiffuseTexVertex &p = v[end - 2], &q = v[end - 1];
    EXPECT_NEAR((p.y + q.y) / 2, last_y, 1e-3);
    EXPECT_EQ(p.u, v[end - 4].u + 1.0f);
    EXPECT_EQ(q.v, 1.0f);
  }
  release_resource(h);
}

// An offset exactly the minimum length is too short to scale: a segment of 1e-4 down y pushes
// its pairs 1e-4 to each side, not the half width, and the zero cross offset stays zero.
TEST_F(TrailTest, AnOffsetOfExactlyTheMinimumLengthIsNotScaled) {
  const uint32_t h = trail(3, {0, 0, 10});
  of(h).emit_distance = 0.0f;
  const float step = TRAIL_MIN_OFFSET();
  move(h, {0, step, 10});
  update(h, 1100);
  ASSERT_EQ(of(h).live_count, 1);
  const std::vector<DiffuseTexVertex> v = stream2_draw(h, 1, &trail_draw);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0].x, -step);
  EXPECT_EQ(v[1].x, step);
  EXPECT_EQ(v[3].x, step);
  EXPECT_EQ(v[5].x, 0.0f);
  release_resource(h);
}

TEST_F(TrailTest, JointsAverageTheOffsetsAndOlderPointsWidenAndFade) {
  const uint32_t h = trail(4, {0, 0, 10});
  move(h, {0, 4, 10});
  update(h, 1100);  // point 0 (0, 0, 10): 900 left
  move(h, {0, 8, 10});
  update(h, 1800);  // point 0: 200 left; point 1 (0, 4, 10): 300 left; newest (0, 8, 10)
  ASSERT_EQ(of(h).live_count, 2);
  const std::vector<DiffuseTexVertex> v = stream2_draw(h, 1, &trail_draw);
  ASSERT_EQ(v.size(), 12u);
  // Segments run down y: A = (4, 0, 0) scaled, B is zero. Newest pair: half width 1.
  expect_at(v[0], -1, 8, 10, 0, 0);
  expect_at(v[1], 1, 8, 10, 0, 1);
  // The joint at point 1: the mean of 1 and the next segment's width 2 x (1 - 200 / 1000) = 1.6.
  expect_at(v[2], -1.3f, 4, 10, 1, 0);
  expect_at(v[3], 1.3f, 4, 10, 1, 1);
  // The last pair at point 0 repeats that joint; u grows by one a point.
  expect_at(v[4], -1.3f, 0, 10, 2, 0);
  // The zero B offsets are not stretched: strip B folds onto the points.
  expect_at(v[6], 0, 8, 10, 0, 0);
  expect_at(v[7], 0, 8, 10, 0, 1);
  // Pair colours by the life of the record: the first pair by point 1 (300 of a 400 fade:
  // trunc(255 - 255/400 x 100) = 191), the next two by point 0 (200 left: 127).
  EXPECT_EQ(v[0].colour >> 24, 191u);
  EXPECT_EQ(v[2].colour >> 24, 127u);
  EXPECT_EQ(v[5].colour >> 24, 127u);
  EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0x8F9FBFu);
  release_resource(h);
}

TEST_F(TrailTest, DistanceFadeHidesNearTrailsAndRampsToFullAlphaAtTheFarDistance) {
  const uint32_t h = trail(3, {0, 0, 10});
  move(h, {0, 4, 10});
  update(h, 1100);
  of(h).distance_fade = 1;
  of(h).fade_near = 5.0f;
  of(h).fade_far = 25.0f;
  // The newest point (0, 4, 10) lies 10 from a viewer at (0, 4, 0), 5 from one at (0, 4, 5).
  struct Case {
    Vec3 eye;
    size_t vertices;
    uint32_t alpha;
  };
  for (const Case& c : std::vector<Case>{{{0, 4, 5.5f}, 0, 0},  // nearer than fade near
                                         {{0, 4, 5}, 8, 0},
                                         {{0, 4, 0}, 8, 63},    // 255 x 5 / 20 = 63.75
                                         {{0, 4, -15}, 8, 255},
                                         {{0, 4, -40}, 8, 255}}) {
    view().eye = c.eye;
    const std::vector<DiffuseTexVertex> v = stream2_draw(h, 1, &trail_draw);
    ASSERT_EQ(v.size(), c.vertices) << c.eye.z;
    if (!v.empty()) {
      EXPECT_EQ(v[0].colour >> 24, c.alpha) << c.eye.z;
    }
  }
  release_resource(h);
}

// A new trail is white with a width growth of 2 and no material; when the heap refuses it, the
// slot gets no record at all, never a small address that later writes would land on.
TEST_F(TrailTest, ATrailTheHeapRefusesIsNoneAndALiveOneIsWhite) {
  const uint32_t refused = res_test::slots_under_heap_refusal(TRAIL_TYPE, [&](uint32_t h) {
    EXPECT_EQ(of(h).colour, TRAIL_INITIAL_COLOUR);
    EXPECT_EQ(of(h).width_growth, 2.0f);
    EXPECT_EQ(of(h).material, 0u);
  });
  EXPECT_GT(refused, 0u);  // one refusal fell on the trail itself
}

}  // namespace
}  // namespace trail_test
