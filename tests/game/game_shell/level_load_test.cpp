// A level made by the level builder and loaded by the outer flow's own level load: game_run finds
// the level resource by name, the level type reads the level record and makes its root object,
// a player controller object, through the camera class's level-record reader, which takes the
// creation record through the object framework's reader and then reads the class's own fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/control_pipelines/control_pipelines.h"
#include "game/drawable_kinds/attached_shapes.h"
#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/lights.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_records.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/texture_type.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/support/level_builder.h"
#include "tools/front_end_content.h"

namespace {

using namespace outer_flow_test;

// What the level held while gameplay ran.
struct Seen {
  uint32_t root = 0, group = 0, cls = 0;
  int32_t players = -1, class_acquired = -1;
  CameraController controller{};
};

class LevelLoad : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    // The real level type registers at the start-up; the terrain and music types are the types
    // the level's records name.
    level::prepare_level_type_start_up();
    register_terrain_type();
    register_mus_type();
  }
  // Runs the flow straight into the level of that name (the direct start) and reports what the
  // level held during its gameplay.
  Seen play(const std::string& name) {
    Seen seen;
    g_at_level_end = [&seen] {
      const uint32_t record = resource_record(guest_read<uint32_t>(PLAYED_LEVEL_ADDR));
      if (!record) return;
      seen.root = guest_ref<LevelRecord>(record).root_object;
      seen.group = handle_group(seen.root);
      seen.cls = handle_class(seen.root);
      seen.players = player_count();
      if (const uint32_t d = class_descriptor_of(PLAYER_GROUP, 0))
        seen.class_acquired = guest_ref<ClassDescriptor>(d).acquire_count;
      if (const uint32_t body = resolve_handle(seen.root)) seen.controller = guest_read<CameraController>(body);
    };
    g_script.front_ends_before_exit = 1;
    outer_flow_state().direct_start_enabled = 1;
    std::strcpy(outer_flow_state().direct_start_level_name, name.c_str());
    EXPECT_EQ(joined(run()), "L56:" + name + " A56* F10");
    return seen;
  }
  // Plays a level whose root is a player record of an older class version, and checks the
  // camera class's fields it carries.
  void expect_older_player_record(int32_t version, uint32_t start_item, uint32_t spawn_class, uint32_t record_word_2) {
    level::Level l;
    l.name = "keep" + std::to_string(version);
    l.class_rows = {{PLAYER_GROUP, 0}};
    l.root = level::player_object({.port = 1, .record_word = 0x31, .class_version = version, .start_item = 9,
                                   .spawn_class = 33, .record_word_2 = 0x77});
    res_test::put_file(level::package_path(l.name), level::package(l));
    const Seen seen = play(l.name);
    ASSERT_NE(seen.root, 0u) << "the level's root object was not made";
    EXPECT_EQ(seen.controller.port, 1u);
    EXPECT_EQ(seen.controller.record_word, 0x31u);
    EXPECT_EQ(seen.controller.start_item_value, start_item);
    EXPECT_EQ(seen.controller.spawn_class, spawn_class);
    EXPECT_EQ(seen.controller.record_word_2, record_word_2);
    EXPECT_EQ(seen.controller.start_value, 0.0f);
  }
};

TEST_F(LevelLoad, TheOuterFlowsLevelLoadMakesThePlayerObjectThroughTheCameraClassReader) {
  level::Level l;
  l.name = "castle";
  l.class_rows = {{PLAYER_GROUP, 0}};
  l.root = level::player_object({.port = 2,
                                 .block_fill = 0x5A,
                                 .record_word = 0x68,
                                 .start_item = 7,
                                 .spawn_class = 40,
                                 .record_word_2 = 0x55,
                                 .start_value = 2.5f});
  res_test::put_file(level::package_path(l.name), level::package(l));

  const Seen seen = play(l.name);
  ASSERT_NE(seen.root, 0u) << "the level's root object was not made";
  EXPECT_EQ(seen.group, PLAYER_GROUP);
  EXPECT_EQ(seen.cls, 0u);
  EXPECT_EQ(seen.players, 1);         // counted by the object framework's reader
  EXPECT_EQ(seen.class_acquired, 2);  // by the object's new pool slot, and by the level's class row
  // The creation record, through the camera class's MSG_INIT.
  EXPECT_EQ(seen.controller.port, 2u);
  EXPECT_EQ(seen.controller.record_word, 0x68u);
  EXPECT_EQ(seen.controller.record_block[0], 0x5A);
  EXPECT_EQ(seen.controller.record_block[63], 0x5A);
  // The fields only the camera class's own reader reads, after the creation record.
  EXPECT_EQ(seen.controller.start_item_value, 7u);
  EXPECT_EQ(seen.controller.spawn_class, 40u);
  EXPECT_EQ(seen.controller.record_word_2, 0x55u);
  EXPECT_EQ(seen.controller.start_value, 2.5f);
}

// A player record of an older class version carries fewer of the camera class's own fields: the
// ones it lacks keep their values from the creation (the default spawn class, no start item, no
// second word, a start value of 0), and nothing past the record is read.
TEST_F(LevelLoad, AVersionZeroPlayerRecordReadsNoCameraFields) {
  expect_older_player_record(0, 0, DEFAULT_SPAWN_CLASS, 0);
}
TEST_F(LevelLoad, AVersionTwoPlayerRecordReadsItsSecondWordAndNoStartValue) {
  expect_older_player_record(2, 9, 33, 0x77);
}

// A whole level through the outer flow: the level record's values reach the game, and its object
// stream builds the world in one child chain under the root: the terrain, a start point, a camera
// point and a point list. While the level's gameplay runs, the terrain answers height queries, the
// camera subsystem finds the start point, the camera point switched on becomes the active camera
// and the line-of-sight cache keeps its answers for 300 ms; the gameplay's end pauses the level's music.
WorldObjectHead& head(uint32_t handle) { return guest_ref<WorldObjectHead>(resolve_handle(handle)); }

struct WorldSeen {
  bool loaded = false;
  uint32_t fog_enabled = 0, fog_colour = 0;
  float fog_start = 0, fog_end = 0, projection_a = 0, projection_b = 0, motion = 0, tree = 0;
  Box box{};
  Vec3 light_direction{}, light_colour{};
  std::string music;
  // The level's music once its gameplay has ended (at the results screen): paused. (The test has
  // no sound device, so the stream is marked as playing during the level, as a start leaves it.)
  bool music_suspended_after = false;
  std::vector<uint32_t> child_classes;
  uint32_t children_parent_ok = 0;
  float height_inside = 0, height_outside = 0;
  int32_t start_mode = -1;
  std::string start_name;
  uint32_t camera_active = 0;
  Vec3 eye{};
  uint32_t point_count = 0;
  uint32_t los_first = 2, los_refreshes_after_hit = 0, los_hits = 0, los_remaining = 0, los_refreshes_after_expiry = 0;
};

// The menus' backdrop is drawn from the placement of the camera point that the flow screen
// switches on by its name: the front end has no players' camera, which alone turns a point that
// looks at an object, and nothing else moves the placement there. Switched on as the flow screen
// switches it, the game folder's point holds its placement at once: its eye where it stands, its
// forward axis (the rotation's third column) up the valley at its aim, its right axis level. (A
// point left off at the load, or one looking at an object, holds no rotation there: the menus
// show nothing of their backdrop but its clear colour.)
TEST_F(LevelLoad, TheMenusBackdropIsSeenFromItsCameraPointOnceTheFrontEndSwitchesItOn) {
  // The types of the backdrop's ground picture, its light and its sky.
  for (void (*registration)() : {&register_txr_type, &register_mtl_type, &register_light_type, &register_spc_type,
                                 &register_skc_type, &register_ssh_type})
    registration();
  guest_write<float>(DEG_TO_RAD_ADDR, 0.0174532925f);  // the image's factor: moved objects turn by their angles
  level::Level l = front_end_content::backdrop_level();
  l.name = "backdrop";  // played as a level of its own: the front end's level is never started
  res_test::put_file(level::package_path(l.name), level::package(l));
  uint32_t point = 0, active = 0;
  Vec3 eye{};
  Mat3 r{};
  g_at_level_end = [&] {
    GuestStackFrame frame;
    const uint32_t name = frame.alloc(64);
    std::memset(g2h(name), 0, 64);
    std::strcpy(reinterpret_cast<char*>(g2h(name)), front_end_content::MENU_CAMERA_NAME);
    point = group11_find_by_name(name);
    if (!point) return;
    send_msg_11002(point, 1);
    active = camera_point_active();
    eye = guest_read<Vec3>(camera_point_eye());
    r = guest_read<Mat3>(camera_point_rotation());
  };
  g_script.front_ends_before_exit = 1;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, l.name.c_str());
  EXPECT_EQ(joined(run()), "L56:backdrop A56* F10");
  ASSERT_NE(point, 0u) << "no camera point of that name";
  EXPECT_EQ(active, 1u);
  const Vec3 from = front_end_content::MENU_EYE, aim = front_end_content::MENU_AIM;
  EXPECT_FLOAT_EQ(eye.x, from.x);
  EXPECT_FLOAT_EQ(eye.y, from.y);
  EXPECT_FLOAT_EQ(eye.z, from.z);
  const float to[3] = {aim.x - from.x, aim.y - from.y, aim.z - from.z};
  const float length = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.m[i][2], to[i] / length, 1e-4f) << "forward axis, row " << i;
  EXPECT_NEAR(r.m[1][0], 0.0f, 1e-4f) << "the right axis tilts";
  EXPECT_NEAR(std::hypot(r.m[0][0], r.m[2][0]), 1.0f, 1e-4f) << "the right axis is no unit vector";
}

// A level of one player, with the music of that name (its package written too) playing `track`.
void put_level_with_music(const std::string& name, const std::string& music, int32_t track) {
  res_test::put_file(level::music_path(music), level::music_package(music));
  level::Level l;
  l.name = name;
  l.music_name = music;
  l.music_track = track;
  l.class_rows = {{PLAYER_GROUP, 0}};
  l.root = level::player_object({.port = 0});
  res_test::put_file(level::package_path(l.name), level::package(l));
}

// Each front end loads its backdrop level and starts that level's own track on the level's music
// (a track the music's package holds no stream for: the start says so in the log, naming it).
TEST_F(LevelLoad, TheFrontEndStartsItsBackdropLevelsOwnTrack) {
  put_level_with_music("frontend", "breeze", 6);
  g_script.front_ends_before_exit = 1;
  LogCapture log;
  EXPECT_EQ(joined(run()), "F0");
  EXPECT_EQ(log.count("track 6 outside"), 1u);
}

// The gameplay's start plays the level's own track on the level's music (here one the music's
// package holds no stream for: the start says so in the log, naming it).
TEST_F(LevelLoad, TheGameplayStartsTheLevelsOwnTrack) {
  put_level_with_music("cliffs", "gale", 4);
  g_script.front_ends_before_exit = 1;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, "cliffs");
  LogCapture log;
  EXPECT_EQ(joined(run()), "L56:cliffs A56* F10");
  EXPECT_EQ(log.count("track 4 outside"), 1u);
}

TEST_F(LevelLoad, TheOuterFlowsLevelLoadBuildsTheWorldTheGameplayUses) {
  res_test::put_file(level::music_path("tide"), level::music_package("tide"));
  level::Level l;
  l.name = "harbour";
  l.fog_enabled = 1, l.fog_start = 150, l.fog_end = 1200, l.fog_colour = 0xFF203040;
  l.projection_a = 4, l.projection_b = 6000;
  l.box_min = {-2500, -400, -1500}, l.box_max = {3000, 900, 2000};
  l.motion_factor_flag = 1;
  l.music_name = "tide";
  l.light_direction[0] = 0.5f, l.light_direction[1] = -1, l.light_direction[2] = 0.25f, l.light_direction[3] = 0;
  l.light_colour[0] = 0.75f, l.light_colour[1] = 0.5f, l.light_colour[2] = 0.25f;
  l.class_rows = {{WORLD_GROUP, PROXY_CLASS}, {WORLD_GROUP, CAMERA_POINT_CLASS}};
  VhmTerrain ground;
  ground.width = ground.height = 9;
  ground.heights.assign(81, 0);
  ground.origin[1] = 25;
  std::vector<level::Entry> children;
  children.push_back(level::terrain_object({.name = "ground"}, ground));
  children.push_back(level::proxy_object({.name = "dock", .anchor_offset = {3, 0, 4}}, 7, 0));
  children.push_back(level::camera_point({.name = "lookout", .anchor_offset = {-20, 40, 10}},
                                         {.look_offset = {0, 0, 1}}));
  children.push_back(level::point_list({.name = "route"}, {.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}}));
  l.root = level::data_block({.name = "world", .children = children}, {1, 2, 3});
  res_test::put_file(level::package_path(l.name), level::package(l));

  WorldSeen seen;
  g_at_level_end = [this, &seen] {
    const uint32_t level = guest_read<uint32_t>(PLAYED_LEVEL_ADDR);
    const uint32_t record = resource_record(level);
    if (!record) return;
    seen.loaded = true;
    seen.fog_enabled = guest_read<uint32_t>(FOG_STATE_ENABLED_ADDR);
    seen.fog_start = guest_read<float>(FOG_STATE_START_ADDR);
    seen.fog_end = guest_read<float>(FOG_STATE_END_ADDR);
    seen.fog_colour = guest_read<uint32_t>(FOG_STATE_COLOUR_ADDR);
    seen.projection_a = camera_projection_a();
    seen.projection_b = camera_projection_b();
    seen.motion = get_global_factor();
    const SceneQuadtree t = guest_read<SceneQuadtree>(scene_state().draw_tree);
    seen.tree = guest_read<QuadtreeNode>(t.nodes).bounds.radius;
    GuestStackFrame f;
    const uint32_t box = f.alloc(sizeof(Box));
    level_get_world_box(level, box);
    seen.box = guest_read<Box>(box);
    if (level_music()) seen.music = name_of(level_music());
    if (const uint32_t payload = resource_record(level_music())) guest_ref<MusicPayload>(payload).started = 1;
    const uint32_t direction = f.alloc<Vec3>();
    get_light_direction(direction);
    seen.light_direction = guest_read<Vec3>(direction);
    seen.light_colour = light_color_now();
    // The root's child chain, in level order.
    const uint32_t root = guest_ref<LevelRecord>(record).root_object;
    for (uint32_t c = root ? head(root).first_child : 0; c; c = head(c).next_sibling) {
      seen.child_classes.push_back(handle_class(c));
      if (head(c).parent == root) ++seen.children_parent_ok;
    }
    const uint32_t at = f.alloc<Vec3>();
    guest_write(at, Vec3{5, 500, 7});
    seen.height_inside = terrain_height_or_default(at);
    guest_write(at, Vec3{900, 500, 900});
    seen.height_outside = terrain_height_or_default(at);
    // The start point the camera subsystem's respawn takes.
    if (const uint32_t start = choose_spawn_point()) {
      seen.start_mode = world10_get_mode(start);
      seen.start_name = head(start).name;
    }
    // Switched on (as a level script does), the camera point is the active camera: the view
    // update's first step puts its eye and rotation where the camera takes them from.
    for (uint32_t c = root ? head(root).first_child : 0; c; c = head(c).next_sibling)
      if (handle_class(c) == CAMERA_POINT_CLASS) send_msg_11002(c, 1);
    world8_camera_update();
    seen.camera_active = camera_point_active();
    seen.eye = guest_read<Vec3>(camera_point_eye());
    for (uint32_t c = root ? head(root).first_child : 0; c; c = head(c).next_sibling)
      if (handle_class(c) == POINT_LIST_CLASS) seen.point_count = guest_ref<PointListObject>(resolve_handle(c)).count;
    // Two entities above the ground see each other; the answer holds for 300 ms of game time.
    const uint32_t a = crt_calloc(1, sizeof(EntityBase)), b = crt_calloc(1, sizeof(EntityBase));
    guest_ref<EntityBase>(a).reference_point = {0, 60, 0};
    guest_ref<EntityBase>(b).reference_point = {0, 60, 30};
    line_of_sight_cache_clear();
    line_of_sight_cache_assign(0x11, a);
    line_of_sight_cache_assign(0x22, b);
    const uint32_t remaining = f.alloc(4);
    seen.los_first = line_of_sight_cached(0x11, a, 0x22, b, 0, remaining);
    game_clock_ms() += 100;
    line_of_sight_cached(0x11, a, 0x22, b, 0, remaining);
    seen.los_refreshes_after_hit = guest_read<uint32_t>(LOS_REFRESH_COUNTER_ADDR);
    seen.los_hits = guest_read<uint32_t>(LOS_HIT_COUNTER_ADDR);
    seen.los_remaining = guest_read<uint32_t>(remaining);
    game_clock_ms() += 201;
    line_of_sight_cached(0x11, a, 0x22, b, 0, remaining);
    seen.los_refreshes_after_expiry = guest_read<uint32_t>(LOS_REFRESH_COUNTER_ADDR);
    game_clock_ms() -= 301;
    line_of_sight_cache_release(0x11, a);
    line_of_sight_cache_release(0x22, b);
    crt_free(a);
    crt_free(b);
  };
  g_script.front_ends_before_exit = 1;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, l.name.c_str());
  g_results_frame = [&seen](uint32_t) {
    if (const uint32_t payload = resource_record(level_music()))
      seen.music_suspended_after = guest_ref<MusicPayload>(payload).suspended != 0;
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port).pressed[PAD_A] = 1;
  };
  EXPECT_EQ(joined(run()), "L56:harbour A56* F10");

  ASSERT_TRUE(seen.loaded);
  EXPECT_EQ(seen.fog_enabled, 1u);
  EXPECT_EQ(seen.fog_start, 150.0f);
  EXPECT_EQ(seen.fog_end, 1200.0f);
  EXPECT_EQ(seen.fog_colour, 0xFF203040u);
  EXPECT_EQ(seen.projection_a, 4.0f);
  EXPECT_EQ(seen.projection_b, 6000.0f);
  EXPECT_EQ(seen.motion, -50.0f);
  EXPECT_FLOAT_EQ(seen.tree, std::sqrt(3000.0f * 3000 + 900 * 900 + 2000 * 2000));
  EXPECT_EQ(seen.box.min[0], -2500.0f);
  EXPECT_EQ(seen.box.max[1], 900.0f);
  EXPECT_EQ(seen.music, "tide");
  EXPECT_TRUE(seen.music_suspended_after);
  // The level's light direction (normalised) and colour are the game's while it plays (the new
  // record gave the lights its defaults before its loader read the level's own).
  const float n = std::sqrt(0.5f * 0.5f + 1 + 0.25f * 0.25f);
  EXPECT_FLOAT_EQ(seen.light_direction.x, 0.5f / n);
  EXPECT_FLOAT_EQ(seen.light_direction.y, -1 / n);
  EXPECT_FLOAT_EQ(seen.light_direction.z, 0.25f / n);
  EXPECT_EQ(seen.light_colour.x, 0.75f);
  EXPECT_EQ(seen.light_colour.y, 0.5f);
  EXPECT_EQ(seen.light_colour.z, 0.25f);
  EXPECT_EQ(seen.child_classes, (std::vector<uint32_t>{TERRAIN_OBJECT_CLASS, PROXY_CLASS, CAMERA_POINT_CLASS,
                                                       POINT_LIST_CLASS}));
  EXPECT_EQ(seen.children_parent_ok, 4u);
  EXPECT_EQ(seen.height_inside, 25.0f);
  EXPECT_EQ(seen.height_outside, terrain_k::TERRAIN_NO_HEIGHT);  // off the grid
  EXPECT_EQ(seen.start_mode, 7);
  EXPECT_EQ(seen.start_name, "dock");
  EXPECT_EQ(seen.camera_active, 1u);
  EXPECT_EQ(seen.eye.x, -20.0f);  // where its record placed it under the root
  EXPECT_EQ(seen.eye.y, 40.0f);
  EXPECT_EQ(seen.eye.z, 10.0f);
  EXPECT_EQ(seen.point_count, 3u);
  EXPECT_EQ(seen.los_first, 1u);
  EXPECT_EQ(seen.los_refreshes_after_hit, 1u);
  EXPECT_EQ(seen.los_hits, 1u);
  EXPECT_EQ(seen.los_remaining, 200u);
  EXPECT_EQ(seen.los_refreshes_after_expiry, 2u);
}

}  // namespace
