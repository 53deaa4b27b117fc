// Particle fields: the pass chosen by the mode; the streak pass's quads, its cells facing the
// view, the jump that draws nothing, the box origin snapped to whole boxes, the states it gives
// back and the box below one unit it refuses; the sprite pass's folding round the view and its
// fade with the squared distance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/particle_fields.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/point_set_type.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/guest_fixture.h"

namespace field_test {
namespace {

using emitter::DiffuseTexVertex;

class ParticleFieldTest : public terrain_test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    math_test::MathTest::plant_constants();
    guest_regs().fpu_cw = math_test::CW_SINGLE;
    register_lne_type();
    view().eye = {0, 0, 0};
    view().orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  }
  uint32_t field(uint32_t mode, float box, const std::vector<Vec3>& points) {
    const uint32_t h = alloc_resource_slot(LNE_TYPE);
    LneSet& f = guest_ref<LneSet>(resource_record(h));
    f.param0 = mode, f.param1 = 1.0f, f.param2 = 0.5f, f.extent = box;
    f.point_count = static_cast<int32_t>(points.size());
    f.points = crt_calloc(static_cast<uint32_t>(points.size()), sizeof(Vec3));
    for (size_t i = 0; i < points.size(); ++i) guest_write<Vec3>(f.points + static_cast<uint32_t>(i * sizeof(Vec3)), points[i]);
    return h;
  }
  std::vector<DiffuseTexVertex> pass(uint32_t h, std::vector<PushedDraw>* draws) {
    return stream2_draw(h, 0, [](uint32_t v, uint32_t r) { lne_draw_pass(render_record_at(r).instance, v); }, draws);
  }
};

void expect_at(const DiffuseTexVertex& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5);
  EXPECT_NEAR(v.y, y, 1e-5);
  EXPECT_NEAR(v.z, z, 1e-5);
}

TEST_F(ParticleFieldTest, StreaksAreDrawnOverTheCellsFacingTheViewUnlessTheViewJumped) {
  const uint32_t h = field(0, 10.0f, {{1, 2, 3}, {4, 5, 6}});
  for (const uint32_t s : {0x8Au, 0x5Eu, 0x5Fu, 0x5Cu}) render_state_set(s, 0x1234u + s);
  std::vector<PushedDraw> draws;
  const std::vector<DiffuseTexVertex> v = pass(h, &draws);
  ASSERT_EQ(v.size(), 16u);
  // No motion yet: the tail is the particle. Quad one spans the view's up axis, quad two its right.
  expect_at(v[0], 1, 2.5f, 3);
  expect_at(v[1], 1, 1.5f, 3);
  expect_at(v[4], 1.5f, 2, 3);
  EXPECT_EQ(v[2].u, 1.0f);
  EXPECT_EQ(v[1].v, 1.0f);
  EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
  // Each quad's four corners take the texture's corners in turn: (0, 0), (0, 1), (1, 1), (1, 0).
  const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].u, corners[i % 4][0]) << i;
    EXPECT_EQ(v[i].v, corners[i % 4][1]) << i;
  }
  // The 18 cells of the view's own layer and the one ahead; the layer behind faces away.
  ASSERT_EQ(draws.size(), 18u);
  for (const PushedDraw& d : draws) {
    EXPECT_EQ(d.primitive, 8u);
    EXPECT_EQ(d.runs.back().second, 16u);
  }
  for (const uint32_t s : {0x8Au, 0x5Eu, 0x5Fu, 0x5Cu}) EXPECT_EQ(render_globals().render_states[s], 0x1234u + s) << s;
  EXPECT_EQ(render_globals().render_states[0x93], 0x901u);
  // A jump of more than 100 draws nothing but moves both stored positions on; exactly 100 draws.
  view().eye = {150, 0, 0};
  EXPECT_TRUE(pass(h, &draws).empty());
  EXPECT_TRUE(draws.empty());
  view().eye = {250, 0, 0};
  const std::vector<DiffuseTexVertex> w = pass(h, &draws);
  ASSERT_EQ(w.size(), 16u);
  // The motion is the view's movement since the pass before last (from 0 to 250 along x), and
  // the tail lies six motions on.
  expect_at(w[2], 1501, 1.5f, 3);
  release_resource(h);
}

// A cell is drawn when the direction to it (made unit length) and the view's forward axis meet
// above the facing limit: a view turned 70 degrees about its up axis draws 17 of the 27 cells
// (the diagonal cells are kept or left out by their unit direction, not by their length).
TEST_F(ParticleFieldTest, StreaksAreDrawnOverTheCellsWhoseUnitDirectionFacesATurnedView) {
  const uint32_t h = field(0, 10.0f, {{1, 2, 3}});
  const float c = 0.34202014f, s = 0.93969262f;
  view().orientation = {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
  std::vector<PushedDraw> draws;
  EXPECT_EQ(pass(h, &draws).size(), 8u);
  EXPECT_EQ(draws.size(), 17u);
  release_resource(h);
}

// A field without particles is no fault, in the streak pass and in the sprite pass alike, with
// an empty array or with none: nothing is written and no line is logged, while the pass still sets
// its states and puts the cull mode back as a field with particles does.
TEST_F(ParticleFieldTest, AFieldWithoutParticlesStillRunsEitherPass) {
  for (const auto& [mode, array] :
       {std::pair{0u, true}, std::pair{2u, true}, std::pair{0u, false}, std::pair{2u, false}}) {
    SCOPED_TRACE(testing::Message() << mode << (array ? " with an array" : " without an array"));
    const uint32_t h = field(mode, 10.0f, {});
    if (!array) {
      LneSet f = guest_read<LneSet>(resource_record(h));
      crt_free(f.points);
      f.points = 0;
      guest_write<LneSet>(resource_record(h), f);
    }
    render_state_set(0x93, 0x1234u);
    LogCapture log;
    EXPECT_TRUE(pass(h, nullptr).empty());
    EXPECT_FALSE(log.contains("not drawn"));
    EXPECT_EQ(render_globals().render_states[0x93], 0x901u);
    release_resource(h);
  }
}

// Where stream 2 cannot reserve the vertices (here: its buffers are released) the pass writes no
// vertex, changes no state and draws nothing.
TEST_F(ParticleFieldTest, AStreamWithoutRoomDrawsNothing) {
  const uint32_t h = field(0, 10.0f, {{1, 2, 3}, {4, 5, 6}});
  for (const uint32_t s : {0x8Au, 0x5Eu, 0x5Fu, 0x5Cu, 0x93u}) render_state_set(s, 0x1234u + s);
  // Low guest memory holds a pattern: vertices written through a null reservation would land there.
  std::vector<uint8_t> low(256);
  for (size_t i = 0; i < low.size(); ++i) low[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> kept(low.size());
  std::memcpy(kept.data(), g2h(0), kept.size());
  std::memcpy(g2h(0), low.data(), low.size());
  vertex_streams_release();
  const uint32_t from = put();
  lne_draw_pass(h, view_);
  const std::vector<PushedDraw> draws = draws_since(from);
  const bool low_kept = std::memcmp(g2h(0), low.data(), low.size()) == 0;
  std::memcpy(g2h(0), kept.data(), kept.size());
  vertex_streams_init();
  EXPECT_TRUE(low_kept);
  EXPECT_TRUE(draws.empty());
  for (const uint32_t s : {0x8Au, 0x5Eu, 0x5Fu, 0x5Cu, 0x93u})
    EXPECT_EQ(render_globals().render_states[s], 0x1234u + s) << s;
  // With its buffers back the same field draws.
  std::vector<PushedDraw> again;
  EXPECT_EQ(pass(h, &again).size(), 16u);
  EXPECT_FALSE(again.empty());
  release_resource(h);
}

TEST_F(ParticleFieldTest, TheBoxOriginSnapsToWholeBoxesAndABoxBelowOneIsRefused) {
  for (const auto& [p, size, want] : std::vector<std::tuple<float, int32_t, float>>{
           {1700.0f, 1000, 1500.0f}, {500.0f, 1000, -500.0f}, {501.0f, 1000, 500.0f}, {499.0f, 1000, -500.0f},
           {-1700.0f, 1000, -2500.0f},
           // The processor's wrapping sums: a box of 2^31 or more truncates to the integer
           // indefinite, and a coordinate near the range's end wraps past it.
           {1700.0f, INT32_MIN, -1073741824.0f}, {2.0e9f, INT32_MIN, 1073741824.0f},
           {-2.0e9f, INT32_MIN, 1073741824.0f}, {-2147483648.0f, 1000, 2147483520.0f}})
    EXPECT_EQ(lne_snap_axis(p, size), want) << p << ", " << size;
  // Below one unit the box would snap by a cell of 0; a box of exactly one is drawn.
  for (const auto& [box, drawn] : {std::pair{0.5f, false}, std::pair{0.999f, false}, std::pair{1.0f, true}}) {
    SCOPED_TRACE(box);
    const uint32_t h = field(0, box, {{1, 2, 3}});
    std::vector<PushedDraw> draws;
    EXPECT_EQ(pass(h, &draws).empty(), !drawn);
    EXPECT_EQ(draws.empty(), !drawn);
    release_resource(h);
  }
}

TEST_F(ParticleFieldTest, SpritesFoldRoundTheViewAndFadeWithTheSquaredDistance) {
  // Box 10: the folded box starts 5 before the view, and the fade reaches 0 at distance 5.
  const uint32_t h = field(2, 10.0f, {{3, 5, 5}, {-12, 5, 6}, {5, 5, 5}, {0, 0, 0}});
  view().eye = {0, 0, 0};
  for (const uint32_t s : {0x10u, 0x12u, 0x13u}) texture_stage_state_set(0, s, 7);
  render_state_set(0x3B, 0);
  // The quad after the field's four in the stream is marked: the pass writes no further quad.
  const VertexStream& stream = render_globals().streams[2];
  const uint32_t past = d3d_lock_buffer(stream.buffers[stream.current], 0x20) +
                        static_cast<uint32_t>(stream.write_position + 16) * sizeof(DiffuseTexVertex);
  std::memset(g2h(past), 0xA5, 4 * sizeof(DiffuseTexVertex));
  std::vector<PushedDraw> draws;
  const std::vector<DiffuseTexVertex> v = pass(h, &draws);
  for (uint32_t i = 0; i < 4 * sizeof(DiffuseTexVertex); ++i) ASSERT_EQ(guest_read<uint8_t>(past + i), 0xA5u) << i;
  // Blending on; stage 0 states 0x12 = 2, 0x13 = 0, 0x10 = 4.
  const RenderGlobals& g = render_globals();
  EXPECT_EQ(g.render_states[0x3B], 1u);
  EXPECT_EQ((std::vector<uint32_t>{g.stage_states[0][0x12], g.stage_states[0][0x13], g.stage_states[0][0x10]}),
            (std::vector<uint32_t>{2, 0, 4}));
  EXPECT_EQ(g.stage_states[1][0x13], 1u) << "stage 1 keeps the alpha argument its binding gave it (current)";
  ASSERT_EQ(v.size(), 16u);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive, 8u);
  EXPECT_EQ(draws[0].runs[0].second, 16u);
  // (3, 5, 5) folds to (-2, 0, 0): 1 - 4 / 25; (-12, 5, 6) to (3, 0, 1): 1 - 10 / 25; (5, 5, 5)
  // to the view itself: full; (0, 0, 0) to (-5, -5, -5), beyond the fade: 0.
  expect_at(v[0], -2, 0.5f, 0);
  expect_at(v[1], -1.5f, 0, 0);
  expect_at(v[4], 3, 0.5f, 1);
  // A point a whole number of boxes from the view on every axis folds to the box's start (5
  // before the view), not to its end.
  expect_at(v[12], -5, -4.5f, -5);
  const uint32_t alphas[4] = {214, 153, 255, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[4 * i].colour, alphas[i] << 24 | 0xFFFFFFu) << i;
    EXPECT_EQ(v[4 * i + 3].colour, v[4 * i].colour);
    // Each quad's corners carry the texture corners (0, 0), (0, 1), (1, 1), (1, 0) in turn.
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(v[4 * i + k].u, corners[k][0]) << i << " corner " << k;
      EXPECT_EQ(v[4 * i + k].v, corners[k][1]) << i << " corner " << k;
    }
  }
  // Moving the view by whole boxes draws the same copies' positions shifted by those boxes.
  view().eye = {20, 0, 0};
  const std::vector<DiffuseTexVertex> w = pass(h, &draws);
  ASSERT_EQ(w.size(), 16u);
  expect_at(w[0], 18, 0.5f, 0);
  EXPECT_EQ(render_globals().render_states[0x93], 0x901u);
  release_resource(h);
}

// A field whose count the draw cannot trust (particles without a point array, a negative count,
// more than a field holds) writes and draws nothing in either pass; the same field with its array
// draws.
TEST_F(ParticleFieldTest, AFieldWithABadCountDrawsNothingInEitherPass) {
  for (const uint32_t mode : {2u, 0u}) {  // the sprite pass, then the streak pass
    SCOPED_TRACE(mode);
    const uint32_t h = field(mode, 10.0f, {{1, 2, 3}, {4, 5, 6}});
    const uint32_t points = guest_read<LneSet>(resource_record(h)).points;
    const auto set = [&](int32_t count, uint32_t array) {
      LneSet f = guest_read<LneSet>(resource_record(h));
      f.point_count = count, f.points = array;
      guest_write<LneSet>(resource_record(h), f);
    };
    for (const auto& [count, array] :
         std::vector<std::pair<int32_t, uint32_t>>{{1, 0}, {2, 0}, {-1, points}, {LNE_MAX_POINTS + 1, points}}) {
      set(count, array);
      std::vector<PushedDraw> draws;
      EXPECT_TRUE(pass(h, &draws).empty()) << count << " " << array;
      EXPECT_TRUE(draws.empty()) << count << " " << array;
    }
    set(1, points);
    std::vector<PushedDraw> draws;
    const size_t vertices = pass(h, &draws).size();
    if (mode == 2) {
      EXPECT_EQ(vertices, 4u);
      EXPECT_EQ(draws.size(), 1u);
    } else {
      EXPECT_GT(vertices, 0u);
      EXPECT_FALSE(draws.empty());
    }
    release_resource(h);
  }
}

// A field of as many particles as a field holds is no fault in either pass: it draws them.
TEST_F(ParticleFieldTest, AFieldOfTheMostParticlesAFieldHoldsIsDrawnInEitherPass) {
  std::vector<Vec3> full;
  for (int32_t i = 0; i < LNE_MAX_POINTS; ++i)
    full.push_back(
        {static_cast<float>(i % 10) - 4.5f, static_cast<float>(i / 10 % 10) - 4.5f, static_cast<float>(i / 100)});
  for (const uint32_t mode : {2u, 0u}) {  // the sprite pass, then the streak pass
    SCOPED_TRACE(mode);
    const uint32_t h = field(mode, 10.0f, full);
    std::vector<PushedDraw> draws;
    const size_t vertices = pass(h, &draws).size();
    if (mode == 2) {
      EXPECT_EQ(vertices, 4u * LNE_MAX_POINTS);
      EXPECT_EQ(draws.size(), 1u);
    } else {
      EXPECT_GT(vertices, 0u);
      EXPECT_FALSE(draws.empty());
    }
    release_resource(h);
  }
}

// A handle that names no field (0, or one already released) draws nothing and changes no state in
// any pass, though a field without particles lies at guest address 0, where a missing record
// would be read.
TEST_F(ParticleFieldTest, AHandleThatNamesNoFieldDrawsNothingInAnyPass) {
  const uint32_t released = field(2, 10.0f, {{1, 2, 3}});
  release_resource(released);
  std::vector<uint8_t> kept(sizeof(LneSet));
  std::memcpy(kept.data(), g2h(0), kept.size());
  const struct {
    const char* name;
    void (*draw)(uint32_t, uint32_t);
  } passes[] = {{"either pass", lne_draw_pass}, {"sprites", lne_draw_sprites}, {"streaks", lne_draw_streaks}};
  for (const auto& p : passes) {
    for (const uint32_t mode : {2u, 0u}) {
      for (const uint32_t h : {0u, released}) {
        SCOPED_TRACE(testing::Message() << p.name << " mode " << mode << " handle " << h);
        LneSet at_zero{};
        at_zero.param0 = mode, at_zero.extent = 10.0f;
        guest_write<LneSet>(0, at_zero);
        render_state_set(0x93, 0x1234u);
        const uint32_t from = put();
        p.draw(h, view_);
        EXPECT_TRUE(draws_since(from).empty());
        EXPECT_EQ(render_globals().render_states[0x93], 0x1234u);
      }
    }
  }
  std::memcpy(g2h(0), kept.data(), kept.size());
}

}  // namespace
}  // namespace field_test
