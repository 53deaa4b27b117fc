// Attached shapes (drop shadows): the spawn under a parent with its projector, the transform hook
// that levels the shape over a flat terrain and fits or empties its box by its height, the flag
// word, the references the shape holds and gives back, the bounds of a triangle list, the
// draw-submit's record and the alpha a shape is drawn with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/paths.h"
#include "game/game_shell/frame_loop.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/ssh_target.h"
#include "game/resources/path_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_window.h"
#include "runtime/nv2a_methods.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/pushed_draws.h"

namespace attached_shape_test {
namespace {

const Mat3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
// A twelfth of a turn about y.
const Mat3 TURNED{{{0.8660254f, 0, -0.5f}, {0, 1, 0}, {0.5f, 0, 0.8660254f}}};
// The flat terrain's ground: origin y 10 plus 8 height units of a quarter each.
constexpr float GROUND = 12.0f;
// The render state that turns device lighting on.
constexpr uint32_t STATE_LIGHTING = 102;

class AttachedShape_ : public terrain_test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    math_test::MathTest::plant_constants();
    guest_regs().fpu_cw = math_test::CW_SINGLE;
    register_ssh_type();
    register_type_5();
    register_spl_type();
    scene_trees_rebuild(16000.0f, 6, 7);
    VhmTerrain t = terrain_test::flat(33, 8);
    t.origin[0] = -32;
    t.origin[1] = 10;
    t.origin[2] = -32;
    terrain_ = load(t, 8);
    ASSERT_NE(terrain_, 0u);
  }
  AttachedShape& shape(uint32_t h) { return guest_ref<AttachedShape>(resource_record(h)); }
  // A shape set up over the terrain, not attached to anything.
  uint32_t loose(float size, float range) {
    const uint32_t h = alloc_resource_slot(SSH_TYPE);
    ssh_setup(h, terrain_, size, range);
    return h;
  }
  uint32_t spawn(uint32_t parent, Vec3 at, float distance) {
    GuestStackFrame frame;
    const uint32_t p = frame.alloc<Vec3>();
    guest_write(p, at);
    return ssh_spawn_attached(terrain_, parent, 3.0f, 150.0f, p, 45.0f, distance);
  }
  uint32_t terrain_ = 0;
};

void expect_box(const Box& b, const Box& want) {
  for (int a = 0; a < 3; ++a) {
    EXPECT_FLOAT_EQ(b.min[a], want.min[a]) << a;
    EXPECT_FLOAT_EQ(b.max[a], want.max[a]) << a;
  }
}

TEST_F(AttachedShape_, SpawnHangsTheShapeUnderItsParentWithItsProjector) {
  const uint32_t parent = alloc_resource_slot(PATH_INSTANCE_TYPE);
  const int32_t terrain_refs = resource_ref_count(terrain_);
  const uint32_t h = spawn(parent, {4, GROUND + 8, -6}, 40.0f);
  ASSERT_NE(h, 0u);
  AttachedShape& s = shape(h);
  EXPECT_EQ(s.parent, parent);
  EXPECT_EQ(s.head.parent, parent);
  EXPECT_EQ(s.head.attach_point, -1) << "hung on the parent's own frame, on no attach point of it";
  EXPECT_EQ(s.flag, 1u);
  EXPECT_EQ(s.terrain, terrain_);
  EXPECT_EQ(resource_ref_count(terrain_), terrain_refs + 1);
  EXPECT_EQ(resource_ref_count(h), 1);  // the parent's child link alone
  // 8 above the ground: lifted by 4, a cube of half extent 3 + 4 about the position.
  EXPECT_FLOAT_EQ(s.height_above, 8.0f);
  EXPECT_FLOAT_EQ(s.lift, 4.0f);
  expect_box(s.head.draw_box, {{-7, -7, -7}, {7, 7, 7}});
  // The projector 40 above the shape, its focal scale 1 / tan(22.5 degrees).
  EXPECT_FLOAT_EQ(s.projector_offset.x, 0.0f);
  EXPECT_FLOAT_EQ(s.projector_offset.y, -40.0f);
  EXPECT_FLOAT_EQ(s.projector_offset.z, 0.0f);
  const float f = 2.4142136f, n = 1.000100016593933f;
  const Mat4 projection{{{f, 0, 0, 0}, {0, f, 0, 0}, {0, 0, n, 1}, {0, 0, -n, 0}}};
  const Mat4 textured{{{f / 2, 0, 0, 0}, {0, -f / 2, 0, 0}, {0.5f, 0.5f, n, 1}, {0, 0, -n, 0}}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(s.projection.m[r][c], projection.m[r][c], 1e-6) << r << c;
      EXPECT_NEAR(s.texture_projection.m[r][c], textured.m[r][c], 1e-6) << r << c;
    }
  // The parent's release lets the shape go, and the shape its terrain.
  release_resource(parent);
  EXPECT_EQ(resource_record(h), 0u);
  EXPECT_EQ(resource_ref_count(terrain_), terrain_refs);
}

// A shape spawned higher above the ground than its range is not levelled by the hook, so the
// rotation it keeps is the identity the spawn places it with.
TEST_F(AttachedShape_, ASpawnAboveItsRangeKeepsTheIdentityRotationItIsPlacedWith) {
  const uint32_t parent = alloc_resource_slot(PATH_INSTANCE_TYPE);
  const uint32_t h = spawn(parent, {-3, GROUND + 170, 5}, 67.5f);
  ASSERT_NE(h, 0u);
  const AttachedShape& s = shape(h);
  EXPECT_FLOAT_EQ(s.height_above, 170.0f);
  expect_box(s.head.draw_box, EMPTY_BOX);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(s.head.rotation.m[r][k], IDENTITY.m[r][k]) << r << k;
  release_resource(parent);
}

TEST_F(AttachedShape_, NoTerrainMakesNoShape) {
  GuestStackFrame frame;
  const uint32_t p = frame.alloc<Vec3>();
  const uint32_t parent = alloc_resource_slot(PATH_INSTANCE_TYPE);
  EXPECT_EQ(ssh_spawn_attached(0, parent, 3.0f, 150.0f, p, 45.0f, 40.0f), 0u);
  EXPECT_EQ(guest_ref<SceneInstance>(resource_record(parent)).first_child, 0u);
  // The flag setter passes a handle of 0 by.
  ssh_set_flag(0, 1);
  const uint32_t h = loose(1, 10);
  ssh_set_flag(h, 0);
  EXPECT_EQ(shape(h).flag, 0u);
  ssh_set_flag(h, 5);
  EXPECT_EQ(shape(h).flag, 5u);
}

// A freshly created shape holds no terrain and has size 0; its release gives back no reference,
// and its set-up takes the one reference on the terrain it is given, released again with it.
TEST_F(AttachedShape_, AFreshShapeHoldsNoTerrainUntilItsSetUp) {
  const int32_t terrain_refs = resource_ref_count(terrain_);
  const uint32_t fresh = alloc_resource_slot(SSH_TYPE);
  ASSERT_NE(resource_record(fresh), 0u);
  EXPECT_EQ(shape(fresh).terrain, 0u);
  EXPECT_EQ(shape(fresh).size, 0.0f);
  release_resource(fresh);
  EXPECT_EQ(resource_ref_count(terrain_), terrain_refs);
  const uint32_t h = loose(2, 10);
  EXPECT_EQ(shape(h).terrain, terrain_);
  EXPECT_EQ(resource_ref_count(terrain_), terrain_refs + 1);
  // A destroy handed no payload touches nothing, guest page 0 included, and leaves the live shape.
  fill_low_guest_page();
  ssh_destroy(h, 0);
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(shape(h).terrain, terrain_);
  EXPECT_EQ(resource_ref_count(terrain_), terrain_refs + 1);
  release_resource(h);
  EXPECT_EQ(resource_ref_count(terrain_), terrain_refs);
}

// The hook by height against the range: within (equal counts, and so does a NaN) the shape is level
// with a cube box of size + lift; above it the box is empty and the given rotation stays.
TEST_F(AttachedShape_, TheHookLevelsTheShapeAndFitsItsBoxToItsHeight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float size, range, height;
    bool boxed;
  } cases[] = {
      {"within range", 2, 10, 6, true},
      {"at the range", 2, 10, 10, true},
      {"just above it", 2, 10, 10.01f, false},
      {"a NaN range", 2, nan, 50, true},
      {"on the ground, size 0", 0, 10, 0, true},
      {"within range again", 1, 10, 4, true},
  };
  const uint32_t h = loose(2, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shape(h).size = c.size;
    shape(h).range = c.range;
    const float lift_before = shape(h).lift;
    scene_instance_set_transform(h, TURNED, {5, GROUND + c.height, 3});
    const AttachedShape& s = shape(h);
    EXPECT_NEAR(s.height_above, c.height, 1e-5);
    const Mat3& want_rotation = c.boxed ? IDENTITY : TURNED;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(s.head.rotation.m[r][k], want_rotation.m[r][k]);
    if (c.boxed) {
      const float e = c.size + c.height * 0.5f;
      EXPECT_NEAR(s.lift, c.height * 0.5f, 1e-5);
      expect_box(s.head.draw_box, {{-e, -e, -e}, {e, e, e}});
    } else {
      EXPECT_EQ(s.lift, lift_before);
      expect_box(s.head.draw_box, EMPTY_BOX);
    }
  }
}

TEST_F(AttachedShape_, TriangleListBoundsComeFromEveryCorner) {
  const uint32_t def = alloc_resource_slot(SPL_TYPE);
  PathDef& d = guest_ref<PathDef>(resource_record(def));
  const uint32_t records = crt_calloc(2, sizeof(PathPoint));
  d.points = records;
  const float corners[2][9] = {{1, -2, 3, 4, 5, -6, 0, 0, 0}, {-7, 8, 2, 3, 3, 3, 9, -1, 0.5f}};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 9; ++k) guest_write<float>(records + 44u * t + 4u * k, corners[t][k]);
  d.point_count = 2;
  triangle_list_rebuild_bounds(def);
  expect_box(guest_read<Box>(resource_record(def) + offsetof(PathDef, box_min)), {{-7, -2, -6}, {9, 8, 3}});
  // One triangle whose corners coincide: a box of no size there.
  for (int k = 0; k < 9; ++k) guest_write<float>(records + 4u * k, corners[0][k % 3]);
  d.point_count = 1;
  triangle_list_rebuild_bounds(def);
  expect_box(guest_read<Box>(resource_record(def) + offsetof(PathDef, box_min)), {{1, -2, 3}, {1, -2, 3}});
  d.point_count = 0;
  triangle_list_rebuild_bounds(def);
  expect_box(guest_read<Box>(resource_record(def) + offsetof(PathDef, box_min)), EMPTY_BOX);
}

// ---------------------------------------------------------------- drawing
constexpr uint32_t DRAW_WORD = 0xD5A0;

TEST_F(AttachedShape_, TheSubmitQueuesOneBlendedRecordOverMarkedTerrainInsideTheView) {
  TerrainGrid& g = terrain_test::TerrainTest::grid(terrain_);
  struct Case {
    Vec3 at;
    Box view;
    uint32_t inside;
    bool marked;
    uint32_t clip;  // 0: nothing queued
  };
  const Box all{{-1000, -1000, -1000}, {1000, 1000, 1000}};
  const Box cut{{5, -1000, -1000}, {1000, 1000, 1000}};  // its x = 5 plane crosses the shape
  const Box away{{500, -1000, -1000}, {1000, 1000, 1000}};
  for (const Case& c : std::vector<Case>{{{4, GROUND + 6, -6}, all, 0, true, 0x7F},
                                         {{-3, GROUND + 2, 5}, all, 0, true, 0x7F},
                                         {{4, GROUND + 6, -6}, cut, 0, true, 0x60},
                                         {{4, GROUND + 6, -6}, away, 0, true, 0},
                                         {{4, GROUND + 6, -6}, away, 1, true, 0x7F},
                                         {{4, GROUND + 6, -6}, all, 1, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.at.x << " clip " << c.clip << " marked " << c.marked);
    std::memset(g.patch_marks, c.marked ? 1 : 0, sizeof g.patch_marks);
    view_box(c.view);
    const uint32_t h = loose(3.0f, 150.0f);
    scene_instance_set_transform(h, TURNED, c.at);  // the hook levels it again
    const AttachedShape& s = shape(h);
    const int32_t before = view().counts[1];
    const uint32_t at = ssh_submit_record(h, view_, c.inside, DRAW_WORD);
    EXPECT_EQ(view().counts[0], 0);
    ASSERT_EQ(view().counts[1] - before, c.clip ? 1 : 0);
    ASSERT_EQ(at != 0, c.clip != 0);
    if (c.clip) {
      const RenderListRecord& r = record(1, before);
      terrain_test::expect_record_head(r, {c.clip, h, ssh_target().material_b, 0, DRAW_WORD});
      EXPECT_EQ(r.sub_index, 0u);
      // The level shape's first plane (x >= view.min.x) in its frame; its box is a cube of
      // lift + size, whose nearest corner is at -r.
      const float r_ = s.lift + s.size;
      EXPECT_FLOAT_EQ(r.depth, c.at.x - c.view.min[0] - r_);
      EXPECT_EQ(r.world.m[0][0], 1.0f);
      EXPECT_EQ(r.world.m[0][2], 0.0f);
      EXPECT_EQ(r.world.m[3][0], c.at.x);
      EXPECT_EQ(r.world.m[3][1], c.at.y);
      EXPECT_EQ(r.world.m[3][2], c.at.z);
      EXPECT_EQ(r.world.m[3][3], 1.0f);
    }
    release_resource(h);
  }
}

// A blended list that is full and cannot grow (the heap refuses) files no record: the submit answers
// 0 and writes its placement nowhere, guest 0's page included.
TEST_F(AttachedShape_, ASubmitToABlendedListThatCannotGrowFilesNothing) {
  TerrainGrid& g = terrain_test::TerrainTest::grid(terrain_);
  std::memset(g.patch_marks, 1, sizeof g.patch_marks);
  view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  const uint32_t h = loose(3.0f, 150.0f);
  scene_instance_set_transform(h, TURNED, {4, GROUND + 6, -6});
  while (view().counts[1] < view().capacities[1] || view().counts[1] == 0)
    ASSERT_NE(ssh_submit_record(h, view_, 0, DRAW_WORD), 0u);
  const int32_t filed = view().counts[1];
  fill_low_guest_page();
  uint32_t at = 1;
  {
    FailingGuestAllocation refuse(1, FailingGuestAllocation::Kind::Heap, 2);
    at = ssh_submit_record(h, view_, 0, DRAW_WORD);
  }
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(view().counts[1], filed);
  EXPECT_TRUE(low_guest_page_kept());
  release_resource(h);
}

TEST_F(AttachedShape_, TheAlphaFadesWithTheGroundsDistanceAndFollowsTheParentsFadeIn) {
  register_model_type();
  const uint32_t model = alloc_resource_slot(MODEL_TYPE);
  ASSERT_NE(model, 0u);
  ModelInstance& m = model_at(resource_record(model));
  const uint32_t h = loose(3.0f, 50.0f);
  shape(h).parent = model;
  scene_instance_set_transform(h, IDENTITY, {4, GROUND + 6, -6});
  const float unit = SHAPE_UNIT(), top = SHAPE_ALPHA_GAIN() * SHAPE_ALPHA_SCALE();
  struct Case {
    float eye_x;             // the eye at (4 + eye_x, GROUND, -6): the ground lies eye_x away
    uint32_t mode, elapsed;  // the parent's mode flags, the time since its fade began (of 400 ms)
    bool drawn;
    float alpha;
  };
  for (const Case& c : std::vector<Case>{{25, 0, 0, true, top * 0.5f},
                                         {10, 0, 0, true, top * 0.8f},
                                         {-10, 0, 0, true, top * 0.8f},
                                         {50, 0, 0, true, top * (unit - 1)},
                                         {50.01f, 0, 0, false, -1},
                                         {25, MODEL_FADING_IN, 100, true, top * 0.5f * 0.25f},
                                         {25, MODEL_FADING_IN, 0, true, top * 0.5f * (unit - 1)},
                                         {25, MODEL_FADING_IN, 400, true, top * 0.5f},
                                         {25, MODEL_FADING_IN, 900, true, top * 0.5f},
                                         {25, MODEL_FADING_OUT, 100, true, top * 0.5f}}) {
    SCOPED_TRACE(testing::Message() << c.eye_x << " mode " << c.mode << " elapsed " << c.elapsed);
    view().eye = {4 + c.eye_x, GROUND, -6};
    m.mode_flags = c.mode;
    m.fade_start = 70000;
    m.fade_duration = 400;
    game_clock_ms() = static_cast<int32_t>(70000 + c.elapsed);
    float alpha = -1.0f;
    EXPECT_EQ(ssh_shadow_alpha(h, view_, alpha), c.drawn);
    EXPECT_NEAR(alpha, c.alpha, 1e-6f);
  }
  // A fade of no duration is complete, not a division by zero.
  m.mode_flags = MODEL_FADING_IN;
  m.fade_duration = 0;
  view().eye = {4 + 25, GROUND, -6};
  float alpha = -1.0f;
  EXPECT_TRUE(ssh_shadow_alpha(h, view_, alpha));
  EXPECT_FLOAT_EQ(alpha, top * 0.5f);
  // A fade of one millisecond at its start has all of it left, as a longer one has.
  m.fade_duration = 1;
  game_clock_ms() = 70000;
  alpha = -1.0f;
  EXPECT_TRUE(ssh_shadow_alpha(h, view_, alpha));
  EXPECT_NEAR(alpha, top * 0.5f * (unit - 1), 1e-6f);
  // A parent that is no model (here the shape itself) counts as complete: no record is read for
  // it, not even a fading one at the guest's first byte or just past it.
  m.fade_duration = 400;
  game_clock_ms() = 70000 + 100;
  std::vector<uint8_t> low(sizeof(ModelInstance) + 1);
  std::memcpy(low.data(), g2h(0), low.size());
  shape(h).parent = h;
  for (const uint32_t at : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "a fading record at " << at);
    std::memcpy(g2h(0), low.data(), low.size());
    guest_write<ModelInstance>(at, m);
    alpha = -1.0f;
    EXPECT_TRUE(ssh_shadow_alpha(h, view_, alpha));
    EXPECT_FLOAT_EQ(alpha, top * 0.5f);
  }
  std::memcpy(g2h(0), low.data(), low.size());
  release_resource(h);
  release_resource(model);
}

// What one ssh_draw wrote: the silhouette texture made the target (swizzled 512 x 512, no depth)
// and cleared, the view's target back, then the terrain strips under the shape drawn with the
// texture on stage 0 through camera-space coordinates and the texture matrix.
struct ShadowPass {
  bool silhouette_target = false, cleared_there = false, target_restored = false;
  bool textured = false, generated = false, matrix_on = false;
  size_t strips = 0;
};

ShadowPass shadow_pass(uint32_t from, uint32_t to, uint32_t texture, uint32_t back_buffer) {
  using namespace nv2a_methods;
  const auto physical = [](uint32_t object) { return guest_read<uint32_t>(object + offsetof(D3dResource, data)) - GUEST_CONTIG_BASE; };
  ShadowPass p;
  uint32_t format = 0;
  bool on_silhouette = false;
  for (const auto& [m, v] : pushed_methods(from, to)) {
    if (m == SET_SURFACE_FORMAT) format = v;
    if (m == SET_SURFACE_COLOR_OFFSET) {
      on_silhouette = v == physical(texture);
      p.silhouette_target |= on_silhouette && format == (0x200u | 9u << 16 | 9u << 24 | 0x8u);
      p.target_restored |= p.silhouette_target && v == physical(back_buffer);
    }
    p.cleared_there |= on_silhouette && m == CLEAR_SURFACE && v == 0xF0;
    if (!p.target_restored) continue;
    p.textured |= m == SET_TEXTURE_OFFSET && v == physical(texture);
    p.generated |= m == SET_TEXGEN_S && v == TEXGEN_EYE_LINEAR;
    p.matrix_on |= m == SET_TEXTURE_MATRIX_ENABLE && v == 1;
  }
  for (const PushedDraw& d : pushed_draws(from, to)) p.strips += d.primitive == 6;
  return p;
}

TEST_F(AttachedShape_, TheDrawRendersTheSilhouetteThenDrawsTheTerrainUnderTheShapeThroughIt) {
  register_model_type();
  register_txr_type();
  TerrainGrid& g = terrain_test::TerrainTest::grid(terrain_);
  for (uint32_t& t : g.patch_textures) t = t ? t : alloc_resource_slot(TXR_TYPE);
  std::memset(g.patch_marks, 1, sizeof g.patch_marks);
  ssh_target_create();
  ASSERT_EQ(ssh_target().ready, 1u);
  const uint32_t model = alloc_resource_slot(MODEL_TYPE), path = alloc_resource_slot(PATH_INSTANCE_TYPE);
  const uint32_t back_buffer = d3d_device_record()->render_target;
  view().eye = {4, GROUND + 20, -30};
  struct Case {
    const char* what;
    uint32_t parent;
    float range;
    bool ready, drawn;
    bool texture_gone = false;  // the set is ready but its texture gives no surface
  } cases[] = {
      {"a model's shape", model, 150, true, true},
      {"another parent leaves the texture cleared", path, 150, true, true},
      {"beyond its range", model, 20, true, false},
      {"the texture not ready", model, 150, false, true},
      {"no surface over the texture", model, 150, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t h = spawn(c.parent, {4, GROUND + 6, -6}, 40.0f);
    ASSERT_NE(h, 0u);
    shape(h).range = c.range;
    const int32_t before = view().counts[1];
    ssh_draw_submit(h, view_, 1, 0);
    ASSERT_EQ(view().counts[1], before + 1);
    const uint32_t rec = view().records[1] + static_cast<uint32_t>(before) * sizeof(RenderListRecord);
    EXPECT_EQ(render_record_at(rec).draw, ssh_draw_routine_word());
    // A light left in slot 3 by an earlier draw, with lighting on: the shape binds no lights, so
    // lighting goes off and the slot is left as it is.
    RenderGlobals& rg = render_globals();
    rg.light_cache[3] = 0x00090004u;
    rg.light_enabled[3] = 1;
    render_state_set(STATE_LIGHTING, 1);
    const uint32_t live = d3d_live_resources(), from = put();
    const SshTarget kept = ssh_target();
    if (!c.ready && !c.texture_gone) render_front_end_state().ssh.ready = 0;
    if (c.texture_gone) render_front_end_state().ssh.texture = 0;
    LogCapture log;
    ssh_draw(view_, rec);
    // The silhouette target is set with no depth surface: no other object is handed in as one.
    EXPECT_FALSE(log.contains("is not a resource"));
    EXPECT_EQ(rg.render_states[STATE_LIGHTING], c.drawn ? 0u : 1u);
    EXPECT_EQ(rg.light_enabled[3], 1u);
    EXPECT_EQ(rg.light_cache[3], 0x00090004u);
    rg.light_cache[3] = 0;
    rg.light_enabled[3] = 0;
    render_front_end_state().ssh = kept;
    const ShadowPass p = shadow_pass(from, put(), ssh_target().texture, back_buffer);
    EXPECT_EQ(p.silhouette_target, c.drawn && c.ready);
    EXPECT_EQ(p.cleared_there, c.drawn && c.ready);
    EXPECT_EQ(p.target_restored, c.drawn && c.ready);
    bool cleared = false;
    for (const auto& [m, v] : pushed_methods(from, put())) {
      if (m == nv2a_methods::SET_CLEAR_DEPTH) {
        EXPECT_EQ(v, 0u) << "the colour channels alone, with depth 0 and stencil 0";
      }
      if (m == nv2a_methods::CLEAR_SURFACE) {
        cleared = true;
        EXPECT_EQ(v, 0xF0u);
      }
    }
    EXPECT_EQ(cleared, c.drawn && c.ready) << "only the silhouette texture is cleared";
    EXPECT_EQ(d3d_device_record()->render_target, back_buffer);
    EXPECT_EQ(d3d_live_resources(), live) << "every surface the draw took is given back";
    if (!c.drawn) {
      EXPECT_EQ(put(), from) << "nothing at all beyond the range";
    } else if (c.ready) {
      EXPECT_TRUE(p.textured);
      EXPECT_TRUE(p.generated);
      EXPECT_TRUE(p.matrix_on);
      EXPECT_GT(p.strips, 0u);
    } else {
      EXPECT_GT(p.strips, 0u) << "the terrain pass still runs";
    }
  }
  release_resource(model);  // and with them the shapes that hang under them
  release_resource(path);
  ssh_target_release();
}

}  // namespace
}  // namespace attached_shape_test
