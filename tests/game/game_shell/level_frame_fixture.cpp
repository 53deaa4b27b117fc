#include "tests/game/game_shell/level_frame_fixture.h"

#include "game/drawable_kinds/backdrops.h"

#include <cstring>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/drawable_kinds/lights.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/object_framework/world_objects.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/ssh_target.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_grid.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_abi.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/texture_files.h"

namespace level_frame_test {
namespace {

using namespace outer_flow_test;

void register_level_types() {
  register_txr_type();
  register_terrain_type();
  register_light_type();
  register_skc_type();
  register_spc_type();  // the sky's backdrop
  register_ssh_type();
}

LevelFrame* g_fixture = nullptr;
std::vector<uint8_t>* g_got = nullptr;
int g_frames = 0, g_updates = 0;
uint32_t g_put = 0;

// The player's in-game display as the view build makes it: over the whole screen, for the level's
// player object, whose view drawing sends it the draw after the world.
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

// The test image's class data are zeros: the players' entities get hit points, or the level's
// end check would find their players dead.
void give_the_entities_hit_points() {
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t body = resolve_handle(player_object_handle(i));
    if (!body) continue;
    const uint32_t entity = resolve_handle(guest_ref<CameraController>(body).entity);
    if (!entity) continue;
    EntityBase& e = guest_ref<EntityBase>(entity);
    if (e.class_block)
      if (const uint32_t max = guest_ref<EntityClassBlock>(e.class_block).hit_points_max) guest_write<float>(max, 100);
    e.hit_points = 100;
  }
}

// The level's first frame, before its render. With a players' start the level's start has spawned
// the player's entity and its views, which only get hit points here; without one the gameplay is
// handed the level's player object as the spawn would hand it, and the player's view record a
// render view looking over the valley from the south, as the view build would make it.
void hand_over_the_player() {
  if (g_fixture->with_player_start) {
    give_the_entities_hit_points();
    if (g_fixture->at_hand_over) g_fixture->at_hand_over();
    return;
  }
  for_each_live_instance(PLAYER_GROUP, 0, [](uint32_t h) { player_object_handle(0) = h; });
  const uint32_t body = resolve_handle(player_object_handle(0));
  ASSERT_NE(body, 0u);
  const uint32_t view = view_looking_at(2000.0f, {8, 24, -18}, {8, 0, 12});
  ASSERT_NE(view, 0u);
  camera_record_at(controller_view(body)).view = view;
  if (g_fixture->with_display) give_the_player_its_display();
  if (g_fixture->with_shadow) g_fixture->make_crate();
  if (g_fixture->at_hand_over) g_fixture->at_hand_over();
}

// The silhouette texture's texels (256, 256) and (0, 0) of its swizzled 512 x 512.
void read_the_silhouette() {
  GuestStackFrame frame;
  const uint32_t locked = frame.alloc(8);
  if (d3d_lock_texture_rect(ssh_target().texture, 0, locked, 0, 0) != 0) return;
  const uint32_t bits = guest_read<uint32_t>(locked + 4);
  g_fixture->silhouette_centre = guest_read<uint32_t>(bits + 4 * (3u << 16));  // x and y bit 8 interleaved
  g_fixture->silhouette_corner = guest_read<uint32_t>(bits);
}

// The level's end condition: at the first frame the player is handed over and the level goes
// on, as it does through the frames before the last; at the last the frame drawn before it (by
// the gameplay's render routine) is taken from the screen and the level ends, before the flow
// clears the screen.
bool last_frame_ends_the_level() {
  const int n = ++g_frames;
  if (n == 1) hand_over_the_player();
  if (n < g_fixture->last_frame && !(g_fixture->ends_early && g_fixture->ends_early())) {
    g_put = d3d_device_record()->put;
    return false;
  }
  d3d_wait_fence(d3d_insert_fence());
  g_fixture->pushed = pushed_draws(g_put, d3d_device_record()->put);
  g_got->assign(W * H * 4, 0);
  std::memcpy(g_got->data(), g2h(d3d_front_buffer_data()), g_got->size());
  if (g_fixture->with_shadow) read_the_silhouette();
  if (g_fixture->at_frame) g_fixture->at_frame();
  return true;
}

}  // namespace

void LevelFrame::SetUp() {
  RenderFrameTest::SetUp();
  g_fixture = this;
  g_frames = g_updates = 0;
  start(true);
  math_test::MathTest::plant_constants();
  install_outer_flow();
  register_type_26();
  level::plant_level_constants();
  g_level_frame = &last_frame_ends_the_level;
  g_level_update = [] {
    if (g_frames >= 1 && g_fixture->each_update) g_fixture->each_update(++g_updates);
  };
  register_level_types();
  plug_scripted_pad(0);  // a joined player whose pad is in: no lost-controller pause
  // The display's picture sheet.
  plant_image_bytes(screens_image_bytes());
  put_texture(title_screens::HUD_TEXTURE, HUD_SHEET_SIZE, HUD_SHEET_SIZE, HUD_SHEET_TINT);
}

void LevelFrame::TearDown() {
  g_got = nullptr;
  remove_outer_flow();
  stop();
  g_fixture = nullptr;
  RenderFrameTest::TearDown();
}

uint32_t LevelFrame::terrain() { return find_resource_by_name(VHM_TYPE, text("ground"), 0); }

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
  const uint32_t ground = terrain();
  ASSERT_NE(ground, 0u);
  const Vec3 above{8, terrain_height_at(ground, {8, 0, 8}) + 3.0f, 8};
  scene_instance_set_transform(crate_, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, above);
  instance_modify_flags(crate_, 0, SCENE_NOT_DRAWN);
  GuestStackFrame frame;
  const uint32_t position = frame.alloc<Vec3>();
  guest_write(position, above);
  shadow_ = ssh_spawn_attached(ground, crate_, 3.0f, 150.0f, position, 45.0f, 40.0f);
  ASSERT_NE(shadow_, 0u);
}

void LevelFrame::run_level(std::vector<uint8_t>& got) {
  const level::Level l = make_level ? make_level() :
      level::world_level("valley", {.player_start = with_player_start,
                                    .clouds = with_clouds,
                                    .sky_material = sky_material,
                                    .sky_colour = sky_colour,
                                    .terrain_texture = terrain_texture,
                                    .class_rows = class_rows,
                                    .objects = objects});
  res_test::put_file(level::package_path(l.name), level::package(l));

  // The system services' start-up makes the graphics device before the game's main routine runs.
  display_init();
  g_got = &got;
  g_script.front_ends_before_exit = 1;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, l.name.c_str());
  EXPECT_EQ(joined(run_outer_flow()), "L56:" + l.name + " A56* F10");
  if (!ends_early) {
    EXPECT_EQ(g_frames, last_frame) << "the level ends at its last frame";
  }
  g_got = nullptr;
}


uint32_t pixel(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * W + x) * 4;
  return uint32_t{frame[i + 2]} << 16 | uint32_t{frame[i + 1]} << 8 | frame[i];
}

}  // namespace level_frame_test
