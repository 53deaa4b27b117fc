// Drawing the two effect kinds: the vertices they write into vertex stream 2 (camera-facing,
// flat and streaked quads, fades, atlas cells, near-plane tests and clipped streak caps), the one
// quad-list draw and the states around it, and instances with more points than a stream buffer
// holds, which draw in runs without overrunning it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/render_front_end/render_globals.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/failing_allocation.h"

namespace effect_test {
namespace {

using emitter::DiffuseTexVertex;

class EffectDraw : public terrain_test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    math_test::MathTest::plant_constants();
    register_effect_type();
    register_bps_type();
    RenderView& v = view();
    v.eye = {0, 0, -10};
    v.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    v.near_distance = 1.0f;
  }
  // An effect with one point per entry (position, tail), each with the given life and size.
  uint32_t effect(uint32_t flags, const std::vector<std::pair<Vec3, Vec3>>& at, int32_t life = 1000,
                  int32_t remaining = 1000) {
    const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
    EffectInstance& e = guest_ref<EffectInstance>(effect_of(h));
    e.flags = flags;
    effect_set_point_count(h, static_cast<int32_t>(at.size()) + 1);
    for (const auto& [p, t] : at) {
      const uint32_t q = effect_emit_point(effect_of(h), p, 0, {0, 0, 0}, 2.0f);
      EffectPoint& point = guest_ref<EffectPoint>(q);
      point.tail = t;
      point.lifetime_ms = life;
      point.remaining_ms = remaining;
      point.rotation[0] = 1.0f;
      point.rotation[1] = -1.0f;
      point.colour = 0x00102030;
    }
    return h;
  }
  // Runs the draw routine of the instance's record; the vertices written and the draws pushed.
  template <auto Draw>
  std::vector<DiffuseTexVertex> draw(uint32_t h, std::vector<PushedDraw>* draws = nullptr) {
    return stream2_draw(h, 1, Draw, draws);
  }
  EffectInstance& fx(uint32_t h) { return guest_ref<EffectInstance>(effect_of(h)); }
  static uint32_t drawn(const std::vector<PushedDraw>& d) {
    uint32_t n = 0;
    for (const auto& draw : d)
      for (const auto& run : draw.runs) n += run.second;
    return n;
  }
};

void expect_corner(const DiffuseTexVertex& v, float x, float y, float z, float u, float w) {
  EXPECT_NEAR(v.x, x, 1e-5);
  EXPECT_NEAR(v.y, y, 1e-5);
  EXPECT_NEAR(v.z, z, 1e-5);
  EXPECT_EQ(v.u, u);
  EXPECT_EQ(v.v, w);
}

TEST_F(EffectDraw, ACameraFacingQuadInOneQuadListDraw) {
  const uint32_t h = effect(EFFECT_FIXED_ROTATION, {{{1, 2, 3}, {1, 2, 3}}});
  render_state_set(0x93, 0x900);
  std::vector<PushedDraw> draws;
  const std::vector<DiffuseTexVertex> v = draw<&effect_draw>(h, &draws);
  ASSERT_EQ(v.size(), 8u) << "eight vertices reserved for the point";
  // Camera space (1, 2, 13); A = 2, B = -2.
  expect_corner(v[0], 3, 0, 13, 0, 0);
  expect_corner(v[1], -1, 0, 13, 1, 0);
  expect_corner(v[2], -1, 4, 13, 1, 1);
  expect_corner(v[3], 3, 4, 13, 0, 1);
  EXPECT_EQ(v[0].colour, 0xFF102030u);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive, 8u);  // quads
  EXPECT_EQ(drawn(draws), 4u);
  EXPECT_EQ(render_globals().render_states[0x93], 0x901u) << "the cull mode is back after the draw";
}

TEST_F(EffectDraw, FadesSizesAndAtlasCells) {
  // Fade-out: 100 left of a 200 fade gives 255 - 127.5, truncated.
  uint32_t h = effect(EFFECT_FIXED_ROTATION, {{{0, 0, 0}, {0, 0, 0}}}, 1000, 100);
  fx(h).fade_out_ms = 200;
  fx(h).end_size = 3.0f;  // at 0.9 of its life the size is 2 x (3 x 0.9 + 0.1) = 5.6
  std::vector<DiffuseTexVertex> v = draw<&effect_draw>(h);
  ASSERT_GE(v.size(), 4u);
  EXPECT_EQ(v[0].colour >> 24, 127u);
  EXPECT_NEAR(v[0].x, 5.6f, 1e-5);
  // Fade-in: 10 ms into a 40 ms fade; both fades at once take the fade-out.
  h = effect(EFFECT_FIXED_ROTATION, {{{0, 0, 0}, {0, 0, 0}}}, 1000, 990);
  fx(h).fade_in_ms = 40;
  v = draw<&effect_draw>(h);
  EXPECT_EQ(v[0].colour >> 24, 63u);
  fx(h).fade_out_ms = 995;
  v = draw<&effect_draw>(h);
  EXPECT_EQ(v[0].colour >> 24, static_cast<uint32_t>(255.0f - (255.0f / 995.0f) * 5.0f));
  // An animated 2 x 2 atlas at 0.6 of the life draws cell 2 (column 0, row 1); at the end the
  // last cell; a fixed frame is taken as it is.
  h = effect(EFFECT_FIXED_ROTATION, {{{0, 0, 0}, {0, 0, 0}}}, 1000, 400);
  fx(h).atlas_columns = fx(h).atlas_rows = 2;
  v = draw<&effect_draw>(h);
  expect_corner(v[0], v[0].x, v[0].y, v[0].z, 0.0f, 0.5f);
  expect_corner(v[2], v[2].x, v[2].y, v[2].z, 0.5f, 1.0f);
  guest_ref<EffectPoint>(guest_ref<EffectPoint>(fx(h).points).next).remaining_ms = 0;
  v = draw<&effect_draw>(h);
  expect_corner(v[0], v[0].x, v[0].y, v[0].z, 0.5f, 0.5f);
  fx(h).atlas_animate = 0;
  fx(h).atlas_frame = 1;
  v = draw<&effect_draw>(h);
  expect_corner(v[0], v[0].x, v[0].y, v[0].z, 0.5f, 0.0f);
  // Frame 0 is a fixed frame too; without one (-1) the point draws its own frame.
  guest_ref<EffectPoint>(guest_ref<EffectPoint>(fx(h).points).next).frame = 3;
  fx(h).atlas_frame = 0;
  v = draw<&effect_draw>(h);
  expect_corner(v[0], v[0].x, v[0].y, v[0].z, 0.0f, 0.0f);
  fx(h).atlas_frame = -1;
  v = draw<&effect_draw>(h);
  expect_corner(v[0], v[0].x, v[0].y, v[0].z, 0.5f, 0.5f);
  // A point of lifetime 0 (a record's life of 0 ms) has no elapsed fraction: it is drawn as at the
  // end of its life, at its end size and in the last cell, never with a size of NaN.
  h = effect(EFFECT_FIXED_ROTATION, {{{0, 0, 0}, {0, 0, 0}}}, 0, 0);
  fx(h).end_size = 3.0f;
  fx(h).atlas_columns = fx(h).atlas_rows = 2;
  v = draw<&effect_draw>(h);
  ASSERT_GE(v.size(), 4u);
  EXPECT_NEAR(v[0].x, 6.0f, 1e-5);
  expect_corner(v[0], v[0].x, v[0].y, v[0].z, 0.5f, 0.5f);
}

TEST_F(EffectDraw, PointsBehindTheNearPlaneAreSkippedAndNothingDrawnTouchesNoState) {
  const uint32_t h = effect(EFFECT_FIXED_ROTATION, {{{0, 0, -9.5f}, {0, 0, 0}}, {{0, 0, -9.2f}, {0, 0, 0}}});
  render_state_set(0x93, 0x900);
  std::vector<PushedDraw> draws;
  const std::vector<DiffuseTexVertex> v = draw<&effect_draw>(h, &draws);
  EXPECT_EQ(v.size(), 16u) << "reserved all the same";
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(render_globals().render_states[0x93], 0x900u);
}

TEST_F(EffectDraw, ExactlyAtTheNearDistanceAPointIsDrawn) {
  const uint32_t h = effect(EFFECT_FIXED_ROTATION, {{{0, 0, -9.0f}, {0, 0, 0}}});
  std::vector<PushedDraw> draws;
  draw<&effect_draw>(h, &draws);
  EXPECT_EQ(drawn(draws), 4u);
}

// A streak exactly K_STREAK_MIN across in camera space is drawn; one a float shorter is not.
TEST_F(EffectDraw, AStreakExactlyAtTheShortestLengthIsDrawn) {
  const float shortest = K_STREAK_MIN();
  for (const auto& [length, vertices] : {std::pair{shortest, 8u}, std::pair{std::nextafter(shortest, 0.0f), 0u}}) {
    SCOPED_TRACE(length);
    const uint32_t h = effect(EFFECT_TRAILS, {{{0, 0, 0}, {length, 0, 0}}});
    std::vector<PushedDraw> draws;
    draw<&effect_draw>(h, &draws);
    EXPECT_EQ(drawn(draws), vertices);
  }
}

TEST_F(EffectDraw, StreaksAreTwoQuadsAcrossTheTrail) {
  // A flat effect with trails draws the same streaks in camera space (the trail is the segment as
  // the camera sees it; only quads without trails lie flat in the world).
  for (const uint32_t flags : {EFFECT_TRAILS, EFFECT_TRAILS | EFFECT_FLAT}) {
    SCOPED_TRACE(flags);
    const uint32_t h = effect(flags, {{{0, 0, 0}, {2, 0, 0}}, {{5, 5, 5}, {5, 5, 5}}});
    fx(h).end_size = 1.0f;
    // The second point's trail has no length: it is not drawn. Size 2 is scaled to the offset.
    std::vector<PushedDraw> draws;
    const std::vector<DiffuseTexVertex> v = draw<&effect_draw>(h, &draws);
    EXPECT_EQ(drawn(draws), 8u);
    // Newest first: the skipped point wrote nothing, the streak's eight follow.
    ASSERT_GE(v.size(), 8u);
    expect_corner(v[0], 0, 2, 10, 0, 0);
    expect_corner(v[1], 2, 2, 10, 1, 0);
    expect_corner(v[2], 2, -2, 10, 1, 1);
    expect_corner(v[3], 0, -2, 10, 0, 1);
    expect_corner(v[4], -2, 0, 10, 0, 0);  // the offset's components swapped and negated
    expect_corner(v[6], 4, 0, 10, 1, 1);
  }
}

TEST_F(EffectDraw, FlatQuadsLieInTheWorldAtTheirHeight) {
  const uint32_t h = effect(EFFECT_FLAT | EFFECT_FIXED_ROTATION, {{{1, 7, -30}, {0, 0, 0}}});  // behind the eye
  const std::vector<DiffuseTexVertex> v = draw<&effect_draw>(h);
  ASSERT_GE(v.size(), 4u);
  expect_corner(v[0], 3, 7, -32, 0, 0);  // x + A, z + B with A = 2, B = -2
  expect_corner(v[1], -1, 7, -32, 1, 0);
  expect_corner(v[3], 3, 7, -28, 0, 1);
}

TEST_F(EffectDraw, MorePointsThanOneStreamBufferHoldsDrawInRuns) {
  // 8 vertices reserved a point against buffers of 16384: 2048 streak points (8 vertices each)
  // fill one buffer exactly, 2049 leave one point for a second run that it fills exactly, 3000
  // need two runs; 4096 quads (4 vertices each) fill one buffer exactly, 4097 need two runs.
  struct Case {
    uint32_t flags;
    int32_t n;
    uint32_t vertices, runs;
  };
  for (const Case& c : {Case{EFFECT_TRAILS, 2048, 8, 1}, Case{EFFECT_TRAILS, 2049, 8, 2},
                        Case{EFFECT_TRAILS, 3000, 8, 2}, Case{0, 4096, 4, 1}, Case{0, 4097, 4, 2}}) {
    SCOPED_TRACE(c.n);
    const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
    fx(h).flags = c.flags;
    effect_set_point_count(h, c.n);
    for (int32_t i = 0; i < c.n; ++i) {
      const uint32_t q = effect_emit_point(effect_of(h), {0, 0, 0}, 0, {}, 0.5f);
      guest_ref<EffectPoint>(q).tail = {1, 0, 0};
    }
    LogCapture log;
    std::vector<PushedDraw> draws;
    draw<&effect_draw>(h, &draws);
    ASSERT_EQ(draws.size(), c.runs);
    EXPECT_EQ(drawn(draws), c.vertices * static_cast<uint32_t>(c.n));
    EXPECT_FALSE(log.contains("nothing reserved")) << "no reservation beyond a buffer";
    EXPECT_EQ(log.contains("drawn in runs"), c.n > 2048);
    release_resource(h);
  }
}

// A draw or a submit with each of its stack blocks refused in turn stores nothing at guest 0 and
// reads no first index from there: a run whose reservation answer was refused gets no stream room,
// a run whose material reference was refused is not drawn, and a submit whose plane set was
// refused files no record. Two runs (2049 streak points) reach both reservations and the state
// block.
TEST_F(EffectDraw, EachStackBlockRefusedInTurnStoresNothingAtGuestZero) {
  const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
  fx(h).flags = EFFECT_TRAILS;
  fx(h).head.draw_box = {{-3, -2, -1}, {4, 5, 6}};
  effect_set_point_count(h, 2049);
  for (int32_t i = 0; i < 2049; ++i) {
    const uint32_t q = effect_emit_point(effect_of(h), {1, 2, 3}, 0, {}, 0.5f);
    guest_ref<EffectPoint>(q).tail = {2, 2, 3};
  }
  const std::function<uint32_t()> steps[] = {
      [&] {
        std::vector<PushedDraw> draws;
        draw<&effect_draw>(h, &draws);
        // Every run draws vertices of the stream's buffer, never from a first index read elsewhere.
        for (const PushedDraw& d : draws)
          for (const auto& [first, count] : d.runs) EXPECT_LE(first + count, 16384u);
        return drawn(draws);
      },
      [&] {
        const int32_t before = view().counts[RENDER_LIST_BLENDED];
        effect_draw_submit(h, view_, 1, 0);
        return static_cast<uint32_t>(view().counts[RENDER_LIST_BLENDED] - before);
      }};
  const uint32_t whole[] = {8 * 2049, 1};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "draw" : "submit");
    uint32_t short_runs = 0;
    with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
      fill_low_guest_page();
      const uint32_t made = steps[i]();
      EXPECT_TRUE(low_guest_page_kept()) << "refused " << nth;
      if (nth == 0) {
        EXPECT_EQ(made, whole[i]);
      }
      short_runs += made < whole[i];
    });
    EXPECT_GT(short_runs, 0u) << "a refused block leaves out what it was for";
  }
  release_resource(h);
}

// ---------------------------------------------------------------- bps
class BpsDraw : public EffectDraw {
 protected:
  uint32_t system(uint32_t flags, const std::vector<std::pair<Vec3, Vec3>>& ends) {
    const uint32_t h = alloc_resource_slot(BPS_TYPE);
    ParticleSystem& s = guest_ref<ParticleSystem>(bps_of(h));
    s.flags = flags;
    bps_set_max_particles(h, static_cast<int32_t>(ends.size()) + 1);
    for (const auto& [p, q] : ends) {
      Particle& r = guest_ref<Particle>(bps_emit_particle(bps_of(h), p, 0, {}, 1.0f));
      r.head = q;
      r.lifetime_ms = r.remaining_ms = 1000;
      r.rotation[0] = 1.0f, r.rotation[1] = 0.0f;
      r.colour = 0x00405060;
    }
    return h;
  }
};

TEST_F(BpsDraw, CameraFacingParticlesAndCappedStreaks) {
  uint32_t h = system(0, {{{0, 0, 0}, {0, 0, 0}}});
  std::vector<PushedDraw> draws;
  std::vector<DiffuseTexVertex> v = draw<&bps_draw>(h, &draws);
  ASSERT_EQ(v.size(), 12u) << "twelve vertices reserved a particle";
  EXPECT_EQ(drawn(draws), 4u) << "a particle draws one quad";
  expect_corner(v[0], 1, 0, 10, 0, 0);  // A = 1, B = 0
  expect_corner(v[1], 0, -1, 10, 1, 0);
  // A streak along x at depth 10 with caps: the body at half-width 1 about the line of sight, the
  // body's cell inset by K_BOX_SCALE of its width, caps on both ends.
  h = system(PS_STREAKS | PS_CAPS, {{{0, 0, 0}, {4, 0, 0}}});
  draws.clear();
  v = draw<&bps_draw>(h, &draws);
  EXPECT_EQ(drawn(draws), 12u);
  ASSERT_EQ(v.size(), 12u);
  // The offset from the eye to the line is +z in camera space; w = d x p = (1,0,0) x (0,0,1).
  expect_corner(v[0], 0, -1, 10, 0.5f, 0);
  expect_corner(v[1], 4, -1, 10, 0.5f, 0);
  expect_corner(v[2], 4, 1, 10, 0.5f, 1);
  // Both ends at one depth: both caps on the head.
  expect_corner(v[4], 5, 1, 10, 0, 0);
  expect_corner(v[8], 5, 1, 10, 0, 0);
}

// A particle's atlas cell follows its age: the frame is the cell count times the elapsed share of
// its life, columns first, and the last frame holds at the end of the life. A two-cell atlas
// animates as a larger one does.
TEST_F(BpsDraw, AParticlesAtlasCellFollowsItsAge) {
  struct Case {
    uint32_t columns, rows;
    int32_t remaining;
    float u, v, du;
  };
  for (const Case& c : {Case{2, 1, 250, 0.5f, 0, 0.5f}, Case{2, 1, 750, 0, 0, 0.5f}, Case{1, 2, 250, 0, 0.5f, 1},
                        Case{2, 2, 0, 0.5f, 0.5f, 0.5f}, Case{2, 2, 400, 0, 0.5f, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " " << c.remaining);
    const uint32_t h = system(0, {{{0, 0, 0}, {0, 0, 0}}});
    ParticleSystem& s = guest_ref<ParticleSystem>(bps_of(h));
    s.atlas_columns = c.columns, s.atlas_rows = c.rows;
    guest_ref<Particle>(guest_ref<Particle>(s.particles).next).remaining_ms = c.remaining;
    const std::vector<DiffuseTexVertex> v = draw<&bps_draw>(h, nullptr);
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v[0].u, c.u);
    EXPECT_EQ(v[0].v, c.v);
    EXPECT_EQ(v[1].u, c.u + c.du);
    release_resource(h);
  }
}

// A system or an effect without its pool, or with no live particle or point, draws nothing.
TEST_F(BpsDraw, NoPoolOrNoLiveParticleDrawsNothing) {
  const uint32_t systems[] = {alloc_resource_slot(BPS_TYPE), system(0, {})};
  const uint32_t effects[] = {alloc_resource_slot(EFFECT_TYPE), effect(0, {})};
  ASSERT_EQ(guest_ref<ParticleSystem>(bps_of(systems[0])).particles, 0u);
  ASSERT_EQ(fx(effects[0]).points, 0u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::vector<PushedDraw> draws;
    EXPECT_TRUE(draw<&bps_draw>(systems[i], &draws).empty());
    EXPECT_TRUE(draw<&effect_draw>(effects[i], &draws).empty());
    EXPECT_TRUE(draws.empty());
    release_resource(systems[i]);
    release_resource(effects[i]);
  }
}

// Particles reserve 12 vertices each against buffers of 16384: 4096 camera-facing quads or plain
// streaks (4 vertices each) fill one buffer exactly, one more needs a second run.
TEST_F(BpsDraw, QuadsThatFillAStreamBufferDrawInOneRun) {
  for (const auto& [flags, n, runs] :
       {std::tuple{0u, 4096, 1u}, std::tuple{0u, 4097, 2u}, std::tuple{uint32_t{PS_STREAKS}, 4096, 1u}}) {
    SCOPED_TRACE(n);
    const uint32_t h = system(flags, std::vector<std::pair<Vec3, Vec3>>(n, {{0, 0, 0}, {1, 0, 0}}));
    std::vector<PushedDraw> draws;
    draw<&bps_draw>(h, &draws);
    EXPECT_EQ(draws.size(), runs);
    EXPECT_EQ(drawn(draws), 4u * static_cast<uint32_t>(n));
    release_resource(h);
  }
}

// A camera-facing particle in front of the near plane (one unit from the eye) is drawn, one on it
// too; one between the eye and the plane is not.
TEST_F(BpsDraw, AParticleIsDrawnFromTheNearPlaneOutwards) {
  for (const auto& [z, quads] : {std::pair{-9.5f, 0u}, std::pair{-9.0f, 1u}, std::pair{-7.0f, 1u}}) {
    SCOPED_TRACE(z);
    const uint32_t h = system(0, {{{0, 0, z}, {0, 0, z}}});
    std::vector<PushedDraw> draws;
    draw<&bps_draw>(h, &draws);
    EXPECT_EQ(drawn(draws), 4u * quads);
    release_resource(h);
  }
}

TEST_F(BpsDraw, AStreakThroughTheNearPlaneClipsItsNearCap) {
  const uint32_t h = system(PS_STREAKS | PS_CAPS, {{{0, 0, -10.5f}, {0, 2, -8.5f}}});  // depths -0.5 .. 1.5
  const std::vector<DiffuseTexVertex> v = draw<&bps_draw>(h);
  ASSERT_EQ(v.size(), 12u);
  const float k = 0.75f;  // (1 - -0.5) / (1.5 - -0.5)
  const float ny = 2 * k, nz = 1.0f + K_NEAR_OFFSET(), r = K_CLIP_SIZE();
  expect_corner(v[4], r, ny + r, nz, 0, 0);
  expect_corner(v[8], 1, 3, 1.5f, 0, 0);  // the far cap on the head, full size
  // The body still spans the unclipped ends.
  EXPECT_NEAR(v[0].z, -0.5f, 1e-5);
  // Off the axis the cut point moves along both x and y.
  const uint32_t oblique = system(PS_STREAKS | PS_CAPS, {{{1, 0.5f, -10.5f}, {3, 2.5f, -8.5f}}});
  const std::vector<DiffuseTexVertex> o = draw<&bps_draw>(oblique);
  ASSERT_EQ(o.size(), 12u);
  expect_corner(o[4], 1 + 2 * k + r, 0.5f + 2 * k + r, nz, 0, 0);
  expect_corner(o[8], 4, 3.5f, 1.5f, 0, 0);
  // Both ends behind: nothing.
  const uint32_t behind = system(PS_STREAKS, {{{0, 0, -10.5f}, {0, 1, -10.2f}}});
  std::vector<PushedDraw> draws;
  draw<&bps_draw>(behind, &draws);
  EXPECT_TRUE(draws.empty());
  // An end exactly on the near plane (depth 1) is in front of it: its cap is not clipped, whichever
  // end it is.
  struct Case {
    Vec3 tail, head, near_cap, far_cap;
  };
  for (const Case& c :
       {Case{{0, 0, -7}, {0, 2, -9}, {1, 3, 1}, {1, 1, 3}}, Case{{0, 0, -9}, {0, 2, -7}, {1, 1, 1}, {1, 3, 3}}}) {
    SCOPED_TRACE(c.tail.z);
    const std::vector<DiffuseTexVertex> e = draw<&bps_draw>(system(PS_STREAKS | PS_CAPS, {{c.tail, c.head}}));
    ASSERT_EQ(e.size(), 12u);
    expect_corner(e[4], c.near_cap.x, c.near_cap.y, c.near_cap.z, 0, 0);
    expect_corner(e[8], c.far_cap.x, c.far_cap.y, c.far_cap.z, 0, 0);
  }
}

// A render record whose instance is not a particle system draws nothing, even when guest address 0
// holds a drawable system's bytes (where a missing record taken as 0 would read).
TEST_F(BpsDraw, AnInstanceOfAnotherKindDrawsNothing) {
  const uint32_t h = system(0, {{{0, 0, 0}, {0, 0, 0}}});
  std::vector<PushedDraw> draws;
  draw<&bps_draw>(h, &draws);
  ASSERT_EQ(drawn(draws), 4u) << "the system itself draws";
  std::vector<uint8_t> low(sizeof(ParticleSystem));
  std::memcpy(low.data(), g2h(0), low.size());
  std::memcpy(g2h(0), g2h(bps_of(h)), low.size());
  const uint32_t other = alloc_resource_slot(EFFECT_TYPE);
  draws.clear();
  LogCapture log;
  draw<&bps_draw>(other, &draws);
  std::memcpy(g2h(0), low.data(), low.size());
  EXPECT_TRUE(draws.empty());
  release_resource(other);
  release_resource(h);
}

}  // namespace
}  // namespace effect_test
