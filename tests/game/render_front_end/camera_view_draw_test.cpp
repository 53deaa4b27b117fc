// The draw body of a player's camera view, entered at its own guest address with the record in
// esi: the one- and two-player paths, the messages to the record's objects and the screens, the
// lens flares of the live scene effects of mode 2; and the view record's destruction. (A level
// without sky or particle-field objects draws nothing in their passes.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/drawable_kinds/lens_flares.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/mat3.h"
#include "game/resources/resource_constants.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/view_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/world_objects/world_objects.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/render_front_end/view_fixture.h"

using namespace view_test;

namespace {

constexpr uint32_t HANDLER = 0x00E00040;
constexpr uint32_t OBJECTS_GROUP = 4, OBJECTS_CLASS = 3;
std::vector<std::string> g_log;

std::string name_of(uint32_t handle);  // the fixture's names of its objects

// Every message of the view draw comes from the system (sender 0) with no data block: any other
// sender or a data length shows in the entry, so each expected log below checks it too.
uint32_t record_message(uint32_t slot, uint32_t, uint32_t, uint32_t message, uint32_t, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  std::string entry = std::to_string(m.id) + ">" + name_of(guest_read<uint32_t>(slot));
  if (m.sender != 0) entry += " from " + std::to_string(m.sender);
  if (m.length != 0) entry += " with " + std::to_string(m.length) + " bytes";
  g_log.push_back(entry);
  return 1;
}
// The scene walk runs for real over a draw tree holding one instance that fills the world; its
// draw-submit slot notes the walk.
constexpr uint32_t SCENE_TYPE = 40;
uint32_t g_scene_head = 0;
void note_submit(uint32_t, uint32_t, uint32_t, uint32_t) {
  if (g_log.empty() || g_log.back() != "scene") g_log.emplace_back("scene");
}
uint32_t resolve_scene_head(uint32_t) { return g_scene_head; }
void plant_scene() {
  scene_state_reset();
  init_scene_objects();
  InstanceInterface i{};
  i.draw_submit = dispatch_register_synthetic(&guest_adapter<&note_submit, guest_conv_cdecl>, "note_submit");
  i.resolver = dispatch_register_synthetic(&guest_adapter<&resolve_scene_head, guest_conv_cdecl>, "resolve");
  register_instance_interface(SCENE_TYPE, i);
  g_scene_head = crt_calloc(1, sizeof(SceneInstance));
  scene_instance_init(SCENE_TYPE << 16 | 1, g_scene_head, 0);
  guest_ref<SceneInstance>(g_scene_head).draw_box = {{-1e5f, -1e5f, -1e5f}, {1e5f, 1e5f, 1e5f}};
  const SceneInstance& h = guest_ref<SceneInstance>(g_scene_head);
  scene_instance_update_trees(g_scene_head, h.rotation, h.position);
}

std::vector<uint32_t> g_objects;  // +836, +840, +844, the overlay screen, the view screen
std::string name_of(uint32_t handle) {
  const char* names[] = {"linked", "a", "b", "overlay", "over"};
  for (size_t i = 0; i < g_objects.size(); ++i)
    if (g_objects[i] == handle) return names[i];
  return "?";
}

class CameraDrawTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    g_log.clear();
    dispatch_register(HANDLER, &guest_adapter<&record_message, guest_conv_cdecl>, "record_message");
    plant_scene();
    g_objects = plant_objects(OBJECTS_GROUP, OBJECTS_CLASS, 5, 64, HANDLER);
    record_ = crt_calloc(1, sizeof(CameraViewRecord));
    CameraViewRecord& r = camera_record_at(record_);
    r.view = full_screen_view();
    r.owner = 0x00801111;
    r.linked_view_object = g_objects[0];
    r.draw_object_a = g_objects[1];
    r.draw_object_b = g_objects[2];
    plant(PLAYER_COUNT_ADDR, 1u);
    plant(SECOND_PLAYER_HANDLE_ADDR, 0u);
  }
  std::vector<std::string> draw(uint32_t mode) {
    g_log.clear();
    camera_record_at(record_).mode = mode;
    guest_call<void>(guest_addr::camera_draw_view_body, guest_conv_esi, record_);
    return g_log;
  }
  uint32_t record_ = 0;
};

using Log = std::vector<std::string>;

TEST_F(CameraDrawTest, OnePlayerMessagesByMode) {
  EXPECT_EQ(draw(0), (Log{"scene", "12001>linked", "13002>b"}));
  EXPECT_EQ(guest_read<uint32_t>(VIEW_NOTIFY_WORD_ADDR), 1u);
  // Mode 3: no linked message, the word cleared and the +840 object draws.
  EXPECT_EQ(draw(3), (Log{"scene", "13002>a", "13002>b"}));
  EXPECT_EQ(guest_read<uint32_t>(VIEW_NOTIFY_WORD_ADDR), 0u);
}

TEST_F(CameraDrawTest, ScreensOverTheView) {
  plant(VIEW_SCREEN_ADDR, g_objects[4]);
  EXPECT_EQ(draw(0), (Log{"scene", "12001>linked", "13002>b", "13002>over"}));
  plant(OVERLAY_SCREEN_ADDR, g_objects[3]);
  EXPECT_EQ(draw(0), (Log{"scene", "12001>linked", "13002>b", "13002>overlay", "13003>overlay"}));
}

// Two players: each view draws its world and its display, the radar (the +836 object) only
// without a second player; during the end of the level, outside modes 6 and 7, the views only
// clear and the second player's view runs the end-of-level update.
TEST_F(CameraDrawTest, TwoPlayersDrawWithoutTheRadarAndOnlyClearAtTheLevelsEnd) {
  plant(PLAYER_COUNT_ADDR, 2u);
  plant(SECOND_PLAYER_HANDLE_ADDR, 0x00802222u);
  plant(VIEW_SCREEN_ADDR, g_objects[4]);
  level_end_state() = LevelEndState{};
  EXPECT_EQ(draw(0), (Log{"scene", "13002>b"}));  // the first player's view: no screen over it
  camera_record_at(record_).owner = 0x00802222;
  EXPECT_EQ(draw(2), (Log{"scene", "13002>b", "13002>over"}));
  EXPECT_EQ(draw(3), (Log{"scene", "13002>a", "13002>b", "13002>over"}));
  // The level's end, its deadline passed: the first player's view leaves it alone, the second
  // player's view ends the level.
  game_clock_ms() = 100;
  level_end_state().active = level_end_state().started = 1;
  level_end_state().deadline = 50;
  quit_requested() = 0;
  camera_record_at(record_).owner = 0x00801111;
  EXPECT_EQ(draw(2), (Log{"scene"}));
  EXPECT_EQ(quit_requested(), 0);
  // Modes 6 and 7 draw as usual even at the level's end.
  EXPECT_EQ(draw(6), (Log{"scene", "13002>b"}));
  EXPECT_EQ(draw(7), (Log{"scene", "13002>b"}));
  camera_record_at(record_).owner = 0x00802222;
  EXPECT_EQ(draw(2), (Log{"scene"}));
  EXPECT_EQ(quit_requested(), 1);
  EXPECT_EQ(level_end_state().started, 0u);
  quit_requested() = 0;
  // Modes 6 and 7 draw.
  EXPECT_EQ(draw(6), (Log{"scene", "13002>b", "13002>over"}));
}

TEST_F(CameraDrawTest, LensFlaresOfLiveInstancesOnly) {
  // Four scene effects, all holding handle 2, which the resource cache resolves to a flare
  // straight ahead of the camera; slot 2 the only one of the lens-flare mode 2. A drawn flare
  // takes the scale of its one chain element.
  const std::vector<uint32_t> flares = plant_objects(11, 16, 4, sizeof(SceneEffectObject));
  for (uint32_t i = 0; i < 4; ++i) {
    SceneEffectObject& e = guest_ref<SceneEffectObject>(resolve_handle(flares[i]));
    e.mode = i == 2 ? 2 : 1;
    e.instance = 2;
  }
  const uint32_t view = camera_record_at(record_).view;
  camera_setup_projection(view, 1.0f, 1000.0f, 65.0f);
  GuestStackFrame f;
  const uint32_t rotation = f.alloc<Mat3>(), eye = f.alloc<Vec3>();
  mat3_identity(rotation);
  guest_write<Vec3>(eye, {0, 0, 0});
  camera_update(view, rotation, eye);
  const uint32_t flare = crt_calloc(1, sizeof(LensFlare));
  guest_ref<LensFlare>(flare).position = {0, 0, 100};
  guest_ref<LensFlare>(flare).sprites[0].scale = 1.0f;
  plant(RESOURCE_CACHE_HANDLE_ADDR, 2u);
  plant(RESOURCE_CACHE_PAYLOAD_ADDR, flare);
  lens_flare_table() = {1, {{0, 1.0f, 3.0f, 0xFF000000u}}};
  guest_write<uint32_t>(handle_record(flares[2]), flares[2] & ~0x7F800000u);  // freed: serial 0
  EXPECT_EQ(draw(0), (Log{"scene", "12001>linked", "13002>b"}));
  EXPECT_EQ(guest_ref<LensFlare>(flare).sprites[0].scale, 1.0f) << "not drawn";
  guest_write<uint32_t>(handle_record(flares[2]), flares[2]);
  EXPECT_EQ(draw(0), (Log{"scene", "12001>linked", "13002>b"}));
  EXPECT_EQ(guest_ref<LensFlare>(flare).sprites[0].scale, 3.0f) << "drawn";
  // The first and the last slot of the class are looked at as well.
  for (const uint32_t lit : {0u, 3u}) {
    for (uint32_t i = 0; i < 4; ++i) guest_ref<SceneEffectObject>(resolve_handle(flares[i])).mode = i == lit ? 2 : 1;
    guest_ref<LensFlare>(flare).sprites[0].scale = 1.0f;
    draw(0);
    EXPECT_EQ(guest_ref<LensFlare>(flare).sprites[0].scale, 3.0f) << lit;
  }
  crt_free(flare);
}

TEST_F(CameraDrawTest, DestroyViewAndNotify) {
  view_object_notify(0);  // nothing, not even the word
  EXPECT_EQ(guest_read<uint32_t>(VIEW_NOTIFY_WORD_ADDR), 0u);
  guest_write<uint32_t>(VIEW_NOTIFY_WORD_ADDR, 7);
  view_object_notify(0);
  EXPECT_EQ(guest_read<uint32_t>(VIEW_NOTIFY_WORD_ADDR), 7u);
  CameraViewRecord& r = camera_record_at(record_);
  r.linked_view_object = r.draw_object_a = r.draw_object_b = 0;
  const uint32_t view = r.view;
  camera_destroy_view(record_);
  EXPECT_EQ(r.view, view);
  // The view went back to the heap.
  EXPECT_EQ(create_render_view(), view);
}

// Destroying the record destroys the three objects it names (+836, +840, +844) and clears their
// words; the screens' objects, which it does not name, live on.
TEST_F(CameraDrawTest, DestroyViewDestroysTheObjectsItNames) {
  camera_destroy_view(record_);
  const CameraViewRecord& r = camera_record_at(record_);
  EXPECT_EQ(r.linked_view_object | r.draw_object_a | r.draw_object_b, 0u);
  for (size_t i = 0; i < g_objects.size(); ++i)
    EXPECT_EQ(resolve_handle(g_objects[i]) != 0, i >= 3) << name_of(g_objects[i]);
  EXPECT_EQ(r.owner, 0x00801111u);
}

}  // namespace
