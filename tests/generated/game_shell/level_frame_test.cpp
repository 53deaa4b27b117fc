// End to end: the level builder's level with a world (a player, a terrain object over a small
// terrain, a sky layer and a light) is loaded by the outer flow's own level load, and its first gameplay
// frame is drawn by the gameplay mode's render routine through the player's camera view: the
// scene walk, the sky layer, the terrain draw passes and the render lists, through the graphics
// runtime, the push buffer and the CPU rasteriser. The frame is pinned by hash, and on Windows the Direct3D 11
// back end draws the same frame within a tolerance. With the player's in-game display, its
// sprites are drawn over the world after the view's scene (a second pinned frame). With a crate
// hanging over the valley, its drop shadow (the crate rendered into the silhouette texture from
// above, projected onto the terrain cells under it) darkens the grass below it (a third).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "generated/drawable_kinds/attached_shapes.h"
#include "generated/drawable_kinds/lights.h"
#include "generated/render_front_end/ssh_target.h"
#include "generated/game_shell/frame_loop.h"
#include "generated/game_shell/game_main.h"
#include "generated/object_framework/object_framework_constants.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/world_objects.h"
#include "generated/object_framework/players.h"
#include "generated/player_camera/player_camera.h"
#include "generated/render_front_end/camera_view_record.h"
#include "generated/render_front_end/render_view.h"
#include "generated/resources/resource_types.h"
#include "generated/resources/sky_layer_type.h"
#include "generated/resources/texture_type.h"
#include "generated/screens_1/screens_1.h"
#include "generated/screens_1/screens_1_constants.h"
#include "generated/object_framework/screens.h"
#include "generated/scene_objects/scene_objects.h"
#include "generated/terrain/terrain.h"
#include "generated/terrain/terrain_grid.h"
#include "generated/render_front_end/render_front_end.h"
#include "generated/resources/mesh_type.h"
#include "generated/resources/material_type.h"
#include "generated/scene_objects/scene_instances.h"
#include "sdk/crt/crt_heap.h"
#include "generated/world_objects/world_objects.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/d3d/d3d.h"
#include "tests/generated/game_shell/outer_flow_fixture.h"
#include "tests/generated/math/math_fixture.h"
#include "tests/generated/models/model_fixture.h"
#include "tests/generated/render_front_end/render_frame_fixture.h"
#include "tests/generated/world_objects/world_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/level_builder.h"
#include "tests/support/texture_files.h"

namespace {

using namespace outer_flow_test;

constexpr uint32_t W = 640, H = 480;

void register_level_types() {
  register_txr_type();
  register_terrain_type();
  register_light_type();
  register_skc_type();
  register_ssh_type();
}

// The level's first frame, before its render. The player's spawn and the view its entity builds
// wait for the entity classes, so the gameplay is handed the level's player object as the spawn
// would hand it, and the player's view record a render view looking over the valley from the
// south, as the view build would make it.
// The player's in-game display as the view build makes it: over the whole screen, for the level's
// player object, whose view drawing sends it the draw after the world.
bool g_with_display = false;
void give_the_player_its_display() {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  guest_ref<ScreenInitRecord>(record).rect = {0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)};
  guest_ref<ScreenInitRecord>(record).class_word = player_object_handle(0);
  const uint32_t display = create_object(SCREEN_GROUP, PLAYER_HUD_CLASS, record, SCREEN_RECORD_BYTES);
  ASSERT_NE(display, 0u);
  camera_record_at(controller_view(resolve_handle(player_object_handle(0)))).draw_object_b = display;
}

// A flat red square of 3 x 3 (both faces) hung over the valley at (8, 3 above the ground, 8), its drop shadow
// under it; made by `make_crate` (the fixture's model builders) at the hand-over.
bool g_with_shadow = false;
std::function<void()> g_make_crate;
uint32_t g_silhouette_centre = 0x12345678u, g_silhouette_corner = 0x12345678u;

void hand_over_the_player() {
  for_each_live_instance(PLAYER_GROUP, 0, [](uint32_t h) { player_object_handle(0) = h; });
  const uint32_t body = resolve_handle(player_object_handle(0));
  ASSERT_NE(body, 0u);
  const uint32_t view = view_looking_at(2000.0f, {8, 24, -18}, {8, 0, 12});
  ASSERT_NE(view, 0u);
  camera_record_at(controller_view(body)).view = view;
  if (g_with_display) give_the_player_its_display();
  if (g_with_shadow) g_make_crate();
}

// The level's end condition: at the first frame the player is handed over and the level goes
// on; at the second the first frame (drawn by the gameplay's render routine) is taken from the
// screen and the level ends, before the flow clears the screen.
int g_frames = 0;
std::vector<uint8_t>* g_got = nullptr;
bool second_frame_ends_the_level() {
  if (++g_frames == 1) {
    hand_over_the_player();
    return false;
  }
  d3d_wait_fence(d3d_insert_fence());
  g_got->assign(W * H * 4, 0);
  std::memcpy(g_got->data(), g2h(d3d_front_buffer_data()), g_got->size());
  if (g_with_shadow) {
    // Texels (256, 256) and (0, 0) of the swizzled 512 x 512 silhouette texture.
    GuestStackFrame frame;
    const uint32_t locked = frame.alloc(8);
    if (d3d_lock_texture_rect(ssh_target().texture, 0, locked, 0, 0) == 0) {
      const uint32_t bits = guest_read<uint32_t>(locked + 4);
      g_silhouette_centre = guest_read<uint32_t>(bits + 4 * (3u << 16));  // x and y bit 8 interleaved
      g_silhouette_corner = guest_read<uint32_t>(bits);
    }
  }
  return true;
}

class LevelFrame : public RenderFrameTest, public model_test::ModelWorld {
 protected:
  // The console's 64 MB: the render start-up's vertex streams and the terrain's patch buffer.
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig c = RenderFrameTest::layout();
    c.ram_size = 64u << 20;
    return c;
  }
  void SetUp() override {
    RenderFrameTest::SetUp();
    g_frames = 0;
    g_with_display = false;
    g_with_shadow = false;
    g_silhouette_centre = g_silhouette_corner = 0x12345678u;
    g_make_crate = [this] { make_crate(); };
    start(true);
    math_test::MathTest::plant_constants();
    install_outer_flow();
    register_type_26();
    level::plant_level_constants();
    g_level_frame = &second_frame_ends_the_level;
    register_level_types();
    plug_scripted_pad(0);  // a joined player whose pad is in: no lost-controller pause
    // The display's picture sheet.
    plant_image_bytes(screens_image_bytes());
    put_texture(title_screens::HUD_TEXTURE, HUD_SHEET_SIZE, HUD_SHEET_SIZE, HUD_SHEET_TINT);
  }
  void TearDown() override {
    g_got = nullptr;
    remove_outer_flow();
    stop();
    RenderFrameTest::TearDown();
  }
  void run_level(std::vector<uint8_t>& got);
  void run_shadowed(std::vector<uint8_t>& got) {
    g_with_shadow = true;
    run_level(got);
  }
  void make_crate();
  uint32_t crate_ = 0, shadow_ = 0;
};

void LevelFrame::make_crate() {
  const uint32_t square = mesh("crate", 1, 1, {}, 4);
  MeshResource& m = mesh_of(square);
  m.bounds = m.second_bounds = {{-1.5f, -0.1f, -1.5f}, {1.5f, 0.1f, 1.5f}};
  // Both faces, so that the silhouette pass, which culls, draws it however the projector winds it.
  const float corners[4][2] = {{-1.5f, -1.5f}, {1.5f, -1.5f}, {1.5f, 1.5f}, {-1.5f, 1.5f}};
  std::vector<StreamVertex> vertices;
  for (const auto& c : corners) vertices.push_back({c[0], 0.0f, c[1], 0xFFE02010u});
  ASSERT_TRUE(put_stream_vertices(square, vertices, {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}));
  MeshPart& p = batch_of(square, 0);
  p.part_vertex_count = 4;
  p.part_index_count = 12;
  p.part_indices = mesh_of(square).indices;
  const uint32_t red = material("crate_red", 0, 10, 0x10);  // double-sided
  MaterialResource& rm = guest_ref<MaterialResource>(resource_record(red));
  for (float& c : rm.diffuse) c = 1.0f;
  rm.opacity = 1.0f;
  definition("crate", {{-1, model_test::identity4()}}, {{square, 0, {red}}});
  crate_ = model("crate");
  ASSERT_NE(crate_, 0u);
  const uint32_t terrain = find_resource_by_name(VHM_TYPE, text("ground"), 0);
  ASSERT_NE(terrain, 0u);
  const Vec3 above{8, terrain_height_at(terrain, {8, 0, 8}) + 3.0f, 8};
  scene_instance_set_transform(crate_, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, above);
  instance_modify_flags(crate_, 0, SCENE_NOT_DRAWN);
  GuestStackFrame frame;
  const uint32_t position = frame.alloc<Vec3>();
  guest_write(position, above);
  shadow_ = ssh_spawn_attached(terrain, crate_, 3.0f, 150.0f, position, 45.0f, 40.0f);
  ASSERT_NE(shadow_, 0u);
}

void LevelFrame::run_level(std::vector<uint8_t>& got) {
  const level::Level l = level::world_level("valley");
  res_test::put_file(level::package_path(l.name), level::package(l));

  // The system services' start-up makes the graphics device before the game's main routine runs.
  display_init();
  g_got = &got;
  g_script.front_ends_before_exit = 1;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, l.name.c_str());
  EXPECT_EQ(joined(run_outer_flow()), "L56:valley A56* F10");
  EXPECT_EQ(g_frames, 2) << "the level ends at its second frame";
  g_got = nullptr;
}

// The pixel at (x, y) as 0xRRGGBB.
uint32_t pixel(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * W + x) * 4;
  return uint32_t{frame[i + 2]} << 16 | uint32_t{frame[i + 1]} << 8 | frame[i];
}

TEST_F(LevelFrame, TheFirstGameplayFrameDrawsTheLevelsWorld) {
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(got.size(), size_t{W} * H * 4);
  // The sky layer behind the terrain fills the top corners; the terrain's lit grass lies in the
  // middle, brighter where the lamp reaches it than on the far slope.
  EXPECT_EQ(pixel(got, 2, 2), pixel(got, W - 3, 2));
  EXPECT_GT(pixel(got, 2, 2) & 0xFF, 0x80u) << "the sky";
  const uint32_t near = pixel(got, 300, 250), far = pixel(got, 300, 80);
  EXPECT_GT((near >> 8) & 0xFF, (near >> 16) & 0xFF) << "green grass";
  EXPECT_GT((near >> 8) & 0xFF, (far >> 8) & 0xFF) << "the lamp lights the near slope";
  EXPECT_EQ(frame_hash(got), 15371904867159650729ull) << frame_hash(got);
}

// The same level with the player's display: its four sprites over the lower left of the world (its
// elements are not built yet and draw nothing).
TEST_F(LevelFrame, ThePlayersDisplayDrawsItsSpritesOverTheWorld) {
  g_with_display = true;
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(got.size(), size_t{W} * H * 4);
  EXPECT_EQ(pixel(got, 2, 2) & 0xFF, pixel(got, W - 3, 2) & 0xFF) << "the sky above the display";
  EXPECT_NE(pixel(got, 100, 400), pixel(got, 2, 400)) << "the display's sprites at the lower left";
  EXPECT_EQ(pixel(got, 300, 420), pixel(got, 2, 400)) << "nothing right of them";
  EXPECT_EQ(frame_hash(got), 4078967103306054110ull) << frame_hash(got);
}

TEST_F(LevelFrame, ACrateOverTheValleyCastsItsDropShadowOnTheTerrain) {
  std::vector<uint8_t> plain;
  run_level(plain);
  TearDown();
  SetUp();
  std::vector<uint8_t> got;
  run_shadowed(got);
  ASSERT_EQ(got.size(), plain.size());
  // The silhouette texture holds the crate seen from above (opaque black at its centre) inside a
  // border left cleared.
  EXPECT_EQ(g_silhouette_centre, 0xFF000000u);
  EXPECT_EQ(g_silhouette_corner, 0u);
  // The crate, red; below it on screen its shadow darkens the grass by the shape's alpha (about
  // 0.6 at this distance), keeping its hue; away from both the frame is the plain one.
  const uint32_t crate = pixel(got, 318, 215);
  EXPECT_GT((crate >> 16) & 0xFF, 0xC0u);
  EXPECT_LT((crate >> 8) & 0xFF, 0x40u);
  for (const auto& [x, y] : {std::pair{300u, 250u}, std::pair{325u, 260u}}) {
    SCOPED_TRACE(testing::Message() << "shadow at " << x << ", " << y);
    const uint32_t lit = pixel(plain, x, y), dark = pixel(got, x, y);
    const double g = (dark >> 8) & 0xFF, g0 = (lit >> 8) & 0xFF;
    EXPECT_GT(g, 0.25 * g0);
    EXPECT_LT(g, 0.6 * g0);
    EXPECT_GT(g, double((dark >> 16) & 0xFF)) << "still green";
  }
  for (const auto& [x, y] : {std::pair{250u, 330u}, std::pair{400u, 250u}, std::pair{318u, 150u}})
    EXPECT_EQ(pixel(got, x, y), pixel(plain, x, y)) << x << ", " << y;
  EXPECT_EQ(frame_hash(got), 2853898938836242133ull) << frame_hash(got);
}

#ifdef _WIN32
// The same frame through the Direct3D 11 back end: within 12 steps a channel on all but 0.1 % of
// the pixels of the CPU rasteriser's frame (the GPU rounds and covers edges by its own rules).
TEST_F(LevelFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_level(frame); });
}

// The drop shadow's frame too: the silhouette rendered into its texture on the GPU is read back
// before the terrain pass samples it.
TEST_F(LevelFrame, TheDirect3D11BackEndDrawsTheDropShadowOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_shadowed(frame); });
}
#endif

}  // namespace
