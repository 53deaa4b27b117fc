// End to end: a level made by the level builder sets the global light colours; a package holds one
// effect record, one bps record, two lights and a flat terrain. The effect (and a flat copy of it)
// and the particle system are restarted and placed in the draw tree, a model instance stands by
// the lights, and the fixed-step frame loop runs: every update step walks the timed-update list
// (one 33 ms step of each effect), every pass draws the scene through the camera view's draw body
// (the scene walk, the render lists, the effects' quad lists through the graphics runtime, the
// push buffer and the CPU rasteriser). The streaks hit the terrain and tell their owner, whose
// callback queues decals that the terrain's draw-submit cuts into its cells; the model refills its
// light lists at every draw-submit. The frame is pinned by hash, and on Windows the Direct3D 11
// back end draws the same frame within a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/decal_set.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/math/random_constants.h"
#include "game/math/random.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/package_records.h"
#include "game/resources/material_type.h"
#include "game/resources/package_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/terrain/terrain_grid.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/render_front_end/render_frame_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace effect_test {
namespace {

constexpr uint32_t W = 640, H = 480;
constexpr int PASSES = 24;

// ---------------------------------------------------------------- the frame loop's routines
int g_passes = 0;
uint32_t g_camera = 0;
uint64_t g_ticks = 0;
uint64_t one_step_a_read() {
  return g_ticks += static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ));
}
void update() { update_timed_resources(); }
void frame() {}
void render() {
  camera_draw_view_body(g_camera);
  if (++g_passes >= PASSES) quit_requested() = 1;
}
GUEST_ROUTINE_SYNTHETIC(update, cdecl);
GUEST_ROUTINE_SYNTHETIC(frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(render, cdecl);

// The owner of the particle system: counts the hits and leaves a mark where each ends.
struct Owner {
  uint32_t decals = 0;
  int hits = 0;
} g_owner;
uint32_t on_hit(uint32_t, uint32_t, uint32_t point, uint32_t normal, float, uint32_t data) {
  ++g_owner.hits;
  EXPECT_EQ(data, 0x0B5Eu);
  EXPECT_NEAR(guest_read<Vec3>(normal).y, 1.0f, 1e-5);
  decal_queue_request(g_owner.decals, point, 0);
  return 0;  // the particle ends at its next step
}

class EffectFrame : public RenderFrameTest, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    RenderFrameTest::SetUp();
    start(true);
    math_test::MathTest::plant_constants();
    random_reset();
    register_txr_type();
    register_pak_type();
    register_light_type();
    register_effect_type();
    register_bps_type();
    register_dcm_type();
    register_terrain_type();
    level::install_level_type();
    g_passes = 0;
    g_ticks = 0;
    g_owner = {};
    performance_counter_stand_in_for_tests(&one_step_a_read);
    system_services_state().timer_factor = TIMER_UNIT / static_cast<double>(PERFORMANCE_COUNTER_HZ);
    frame_loop_reset();
  }
  void run_embers(std::vector<uint8_t>& got);
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    stop();
    RenderFrameTest::TearDown();
  }
};

void put_level() {
  level::Level l;
  l.name = "embers";
  l.light_colour[0] = 1.0f, l.light_colour[1] = 0.5f, l.light_colour[2] = 0.25f;
  l.light_direction[0] = 0, l.light_direction[1] = -2, l.light_direction[2] = 0;
  res_test::put_file(level::package_path(l.name), level::package(l));
}

// A flat terrain of `width` points a side, every height 0.
VhmTerrain flat_ground(uint32_t width) {
  VhmTerrain t;
  t.width = t.height = width;
  t.heights.assign(size_t{width} * width, 0);
  return t;
}

// The package: the effect, the particle system (both naming the material "ember" of another
// package), a local and a directional light, and a flat terrain of 33 x 33 points.
void put_effects() {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "fire", 1);
  w.u32(5);
  EmitterData fire;
  fire.acceleration[1] = -9.8f;
  fire.capacity = 160, fire.flags = EFFECT_TRACK_BOUNDS | EFFECT_LIGHT_TINT;
  fire.box[0] = 2, fire.box[1] = 0.5f, fire.box[2] = 2;
  fire.rate = 90, fire.size_base = 0.7f, fire.size_range = 0.3f;
  fire.life_base_ms = 900, fire.life_range_ms = 400, fire.fade_out_ms = 300, fire.fade_in_ms = 100;
  fire.speed_base = 6, fire.speed_range = 2, fire.cone_angle = 25;
  fire.colour_count = 2, fire.colours[0] = 0xFFFF8020u, fire.colours[1] = 0xFFFFE040u;
  fire.atlas_columns = fire.atlas_rows = 2, fire.atlas_animate = 1, fire.end_size = 0.4f;
  size_t r = w.begin_record(EFFECT_TYPE, "fire", 7);
  write_emitter_head(w, fire);
  w.external(MTL_TYPE, "ember");
  write_effect_tail(w, 7, fire);
  w.end_record(r);
  EmitterData sparks;
  sparks.acceleration[1] = -20.0f;
  sparks.capacity = 96, sparks.flags = PS_STREAKS | PS_CAPS | PS_TRACK_BOUNDS;
  sparks.collide_chance = 1.0f, sparks.rate = 45, sparks.size_base = 0.12f;
  sparks.life_base_ms = 1500, sparks.speed_base = 18, sparks.speed_range = 4, sparks.cone_angle = 20;
  sparks.colour_count = 1, sparks.colours[0] = 0x00FFFFFFu, sparks.trail_length = 1.2f;
  r = w.begin_record(BPS_TYPE, "sparks", 0);
  write_emitter_head(w, sparks);
  w.external(MTL_TYPE, "ember");
  write_bps_tail(w, sparks);
  w.end_record(r);
  LightData lamp;
  lamp.position[0] = 24, lamp.position[1] = 4, lamp.position[2] = 30, lamp.radius = 30, lamp.list_flags = 2;
  r = w.begin_record(LIGHT_TYPE, "lamp", 3);
  write_light_body(w, 3, lamp);
  w.end_record(r);
  LightData sun;
  sun.kind = 8, sun.position[1] = -1, sun.list_flags = 2;
  r = w.begin_record(LIGHT_TYPE, "sun", 3);
  write_light_body(w, 3, sun);
  w.end_record(r);
  r = w.begin_record(VHM_TYPE, "ground", 8);
  const VhmTerrain ground = flat_ground(33);
  write_vhm_head(w, ground, 0);
  w.absent();  // the second layer's texture
  write_vhm_maps(w, ground);
  w.end_record(r);
  w.end_record(root);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_PAK, "fire", "pak"), w.data());
}

Mat3 pointing_up() { return {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}; }    // local +z is world +y
Mat3 pointing_down() { return {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}; }  // local +z is world -y

// The scene above through the frame loop, its checks, and the last frame's pixels in `got`.
void EffectFrame::run_embers(std::vector<uint8_t>& got) {
  display_init();
  render_startup();
  render_reset();
  // The level sets the global light colour (and the directions) as it loads.
  put_level();
  const uint32_t level = find_or_load_resource(level::LEVEL_TYPE, text("embers"));
  ASSERT_NE(level, 0u);
  EXPECT_EQ(light_color_now().y, 0.5f);
  GuestStackFrame f;
  const uint32_t direction = f.alloc<Vec3>();
  get_light_direction(direction);
  EXPECT_EQ(guest_read<Vec3>(direction).y, -1.0f);

  // The shared material: the checker texture, blended.
  const uint32_t tex = alloc_resource_slot(TXR_TYPE);
  TextureResource& t = guest_ref<TextureResource>(resource_record(tex));
  t.width = t.height = 8;
  t.texture = checker_runtime_texture();
  const uint32_t ember = material("ember", 1, 20, 0x1);
  guest_ref<MaterialResource>(resource_record(ember)).stage_textures[0] = tex;
  put_effects();
  const uint32_t package = find_or_load_resource(PAK_TYPE, text("fire"));
  ASSERT_NE(package, 0u);
  const Package& p = guest_ref<Package>(resource_payload(package));
  ASSERT_EQ(p.member_count, 5);
  const auto member = [&](int i) { return guest_read<uint32_t>(p.members + 4u * static_cast<uint32_t>(i)); };
  const uint32_t fire = member(0), sparks = member(1), lamp = member(2), sun = member(3), ground = member(4);
  for (uint32_t h : {fire, sparks, lamp, sun, ground}) ASSERT_NE(h, 0u);
  EXPECT_EQ(guest_ref<EffectInstance>(effect_of(fire)).material, ember);
  // Both lights are in the light tree.
  EXPECT_EQ(guest_read<QuadtreeNode>(guest_read<SceneQuadtree>(light_tree()).nodes).count, 2);

  // The scene: the terrain in both trees (and of a category rays see), the effects and the flat copy placed and shown.
  instance_modify_flags(ground, 0, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  scene_instance_set_category_mask(ground, 1);  // what rays see
  const uint32_t embers = instantiate_resource(fire);
  guest_ref<EffectInstance>(effect_of(embers)).flags |= EFFECT_FLAT;
  const Mat3 up = pointing_up(), down = pointing_down();
  scene_instance_set_transform(fire, up, {24, 1, 30});
  scene_instance_set_transform(embers, up, {40, 0.5f, 26});
  scene_instance_set_transform(sparks, down, {32, 14, 34});
  for (uint32_t h : {fire, embers, sparks}) instance_modify_flags(h, 0, SCENE_NOT_DRAWN);
  g_owner.decals = guest_ref<TerrainGrid>(resource_record(ground)).dcm;
  bps_set_collision_callback(sparks, dispatch_register_synthetic(&guest_adapter<&on_hit, guest_conv_cdecl>, "on_hit"),
                             0x0B5E);
  // A model instance by the lamp takes its lights at every draw-submit.
  definition("post", {{-1, model_test::identity4()}});
  const uint32_t post = model("post");
  ASSERT_NE(post, 0u);
  inst(post).head.position = {24, 2, 28};
  inst(post).head.draw_box = {{-1, -1, -1}, {1, 1, 1}};
  instance_modify_flags(post, 0, SCENE_NOT_DRAWN);

  // The effect restarts on its first update: it emits from the first random stream in the pinned
  // order, seven draws of the update (offset, azimuth, polar angle, speed, size), then the
  // worker's lifetime draw.
  effect_restart(fire);
  effect_restart(embers);
  bps_trigger(sparks);
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter + 7);
  const int32_t first_life = static_cast<int32_t>(std::trunc((random_float_b() * F87(400.0f)).v)) + 900;
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);

  // The camera looks down on the scene from the south.
  const uint32_t view = view_looking_at(500.0f, {32, 22, 4}, {32, 3, 30});
  ASSERT_NE(view, 0u);
  g_camera = crt_calloc(1, sizeof(CameraViewRecord));
  camera_record_at(g_camera).view = view;
  guest_write<uint32_t>(PLAYER_COUNT_ADDR, 1);

  run_frame_loop(update_routine_word(), frame_routine_word(), render_routine_word());
  EXPECT_EQ(g_passes, PASSES);
  EXPECT_EQ(game_clock_ms(), 33 * PASSES) << "one 33 ms step a pass";

  // The effect emitted and moved its points; the oldest one has the pinned first lifetime.
  const EffectInstance& e = guest_ref<EffectInstance>(effect_of(fire));
  EXPECT_GT(e.live_count, 20);
  EXPECT_EQ(e.age_ms, 33u * PASSES);
  int32_t oldest = 0;
  for (uint32_t at = guest_ref<EffectPoint>(e.points).next; at != 0; at = guest_ref<EffectPoint>(at).next)
    oldest = guest_ref<EffectPoint>(at).lifetime_ms;
  EXPECT_EQ(oldest, first_life);
  EXPECT_LT(e.head.draw_box.min[2], e.head.draw_box.max[2]) << "its bounds follow the points";
  // The streaks reached the ground and told their owner; the marks lie on the terrain's cells.
  EXPECT_GT(g_owner.hits, 0);
  const DecalSet& decals = guest_ref<DecalSet>(resource_record(g_owner.decals));
  EXPECT_GT(decal_kind(decals, 0).ring_count, 0);
  EXPECT_GT(decals.triangle_count, 0);
  EXPECT_EQ(decals.request_count, 0);
  // The model holds both lights in its first list.
  const ModelInstance& m = inst(post);
  std::vector<uint32_t> lights{m.lights_a[0], m.lights_a[1]};
  std::sort(lights.begin(), lights.end());
  EXPECT_EQ(lights, (std::vector<uint32_t>{std::min(lamp, sun), std::max(lamp, sun)}));
  // Switched off, the lamp leaves the model's list at the next draw-submit.
  light_set_switch(lamp, 0);
  render_view_begin(view);
  scene_draw_visible(view);
  EXPECT_EQ(inst(post).lights_a[0], sun);
  EXPECT_EQ(inst(post).lights_a[1], 0u);

  // The last frame.
  d3d_wait_fence(d3d_insert_fence());
  got.assign(W * H * 4, 0);
  std::memcpy(got.data(), g2h(d3d_front_buffer_data()), got.size());
  uint32_t lit = 0;
  for (size_t i = 0; i < got.size(); i += 4) lit += (got[i] | got[i + 1] | got[i + 2]) != 0;
  EXPECT_GT(lit, 500u) << "the effects reached the frame";
  crt_free(g_camera);
  release_resource(embers);
  release_resource(package);
  release_resource(level);
}

TEST_F(EffectFrame, EffectsLightsAndDecalsThroughTheFrameLoop) {
  std::vector<uint8_t> got;
  run_embers(got);
  EXPECT_EQ(frame_hash(got), 13086088481114287728ull) << frame_hash(got);
}

#ifdef _WIN32
// The same frame through the Direct3D 11 back end: within 12 steps a channel on all but 0.1 % of
// the pixels of the CPU rasteriser's frame (the GPU rounds and covers edges by its own rules).
TEST_F(EffectFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_embers(frame); });
}
#endif

}  // namespace
}  // namespace effect_test
