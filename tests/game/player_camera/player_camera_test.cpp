// The player camera: the controller's pad index and accessors, and a player's view: the split
// screen of two players, the objects a view owns across respawns, and the per-step update.
#include "game/object_framework/entity_base.h"
#include "game/player_camera/player_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/level/level.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera_state.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/view_constants.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/support/level_stream_writer.h"

using math_test::put_floats;

namespace {

constexpr uint32_t ENTITY_GROUP = 2, ENTITY_CLASS_SLOT = 28, ENTITY_BODY = 0x200;
constexpr uint32_t UNREGISTERED_MODE_WORD = 0x00E00F00;  // a jump-table word with no routine behind it

// Every class here keeps its creation record at the start of its body.
uint32_t keep_record(uint32_t, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == 0xFFF9 && data) std::memcpy(g2h(body), g2h(data), m.length);
  return 1;
}
std::vector<uint32_t> g_mode_runs;
void note_mode_run(uint32_t handle) { g_mode_runs.push_back(handle); }

class PlayerCameraTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    clear_handle_cache();
    handler_ = dispatch_register_synthetic(&guest_adapter<&keep_record, guest_conv_cdecl>, "keep_record");
    add_class(1, 0, sizeof(CameraController));
    add_class(ENTITY_GROUP, ENTITY_CLASS_SLOT, ENTITY_BODY);
    add_class(ELEMENT_GROUP, PANEL_CLASS, 64);
    add_class(SCREEN_GROUP, MODE3_SCREEN_CLASS, 64);
    add_class(SCREEN_GROUP, STATUS_SCREEN_CLASS, 64);
    // The level's projection values, as the level loader leaves them.
    guest_write<float>(CAMERA_PROJECTION_A_ADDR, 1.0f);
    guest_write<float>(CAMERA_PROJECTION_B_ADDR, 1000.0f);
    guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, 0);
    // The entity class block: its follow entries point at back distance, eye and anchor heights.
    class_block_ = crt_calloc(1, 0x100);
    const uint32_t values = crt_calloc(4, 4);
    put_floats(values, {30.0f, 8.0f, 2.0f});
    guest_write<int32_t>(values + 12, 1);  // a look-direction history of one entry
    guest_write<uint32_t>(class_block_ + CLASS_HISTORY_WINDOW, values + 12);
    guest_write<uint32_t>(class_block_ + CLASS_FOLLOW_OFFSET_A, values);
    guest_write<uint32_t>(class_block_ + CLASS_FOLLOW_OFFSET_B, values + 4);
    guest_write<uint32_t>(class_block_ + CLASS_FOLLOW_OFFSET_C, values + 8);
    player_handle(0) = player_handle(1) = 0;
    player_count() = 0;
  }

  void add_class(uint32_t group, uint32_t slot, uint32_t body_size) {
    camera_test::add_class(group, slot, body_size, handler_);
  }
  static int32_t live(uint32_t group, uint32_t cls) {
    return guest_ref<ClassDescriptor>(class_descriptor_of(group, cls)).live_count;
  }
  uint32_t make_entity() {
    GuestStackFrame frame;
    const uint32_t data = frame.alloc(4);
    const uint32_t entity = create_object(ENTITY_GROUP, ENTITY_CLASS_SLOT, data, 4);
    guest_write<uint32_t>(resolve_handle(entity) + ENTITY_CLASS, class_block_);
    guest_write<float>(resolve_handle(entity) + offsetof(EntityBase, hit_points), 1.0f);  // alive
    return entity;
  }
  // A controller steering a new entity, registered as player `player` (0 or 1).
  uint32_t make_player(uint32_t player, uint32_t port = 0) {
    GuestStackFrame frame;
    const uint32_t data = frame.alloc(4);
    const uint32_t handle = create_object(1, 0, data, 4);
    const uint32_t entity = make_entity();
    controller_at(controller_body(handle)).entity = entity;
    controller_at(controller_body(handle)).port = port;
    player_handle(player) = handle;
    player_count() = player_count() + 1;
    return handle;
  }
  // The first player, its views made and its class's look-direction history given room for eight
  // entries: the player's handle, and its view block in `view`.
  uint32_t player_with_history_room(uint32_t& view) {
    const uint32_t p = make_player(0);
    camera_object_create_views(p, 0);
    view = controller_view(controller_body(p));
    guest_write<int32_t>(guest_read<uint32_t>(class_block_ + CLASS_HISTORY_WINDOW), 8);
    return p;
  }
  // Sets up `view` of player `p` after marking its mode, pitch and history: checks that the
  // set-up left all three as they were.
  static void expect_set_up_leaves_view(uint32_t p, uint32_t view) {
    view_of(p).mode = 2;
    view_of(p).pitch = 0.5f;
    view_of(p).history_count = 7;
    camera_view_setup(view, 0);
    EXPECT_EQ(view_of(p).mode, 2u);
    EXPECT_EQ(view_of(p).pitch, 0.5f);
    EXPECT_EQ(view_of(p).history_count, 7);
  }
  static CameraViewRecord& view_of(uint32_t handle) { return camera_record_at(controller_view(controller_body(handle))); }
  static Rect viewport(uint32_t handle) {
    const RenderView& v = render_view_at(view_of(handle).view);
    return {v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]};
  }

  uint32_t handler_ = 0;
  uint32_t class_block_ = 0;
};

void expect_rect(const Rect& r, int32_t l, int32_t t, int32_t rt, int32_t b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rt);
  EXPECT_EQ(r.bottom, b);
}

TEST(ControllerPadIndex, RaisedPortsMapOntoTheFourPadsAndBadWordsOntoPadZero) {
  const struct {
    uint32_t word, index;
  } cases[] = {{0, 0}, {3, 3}, {4, 0}, {6, 2}, {7, 3}, {8, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) EXPECT_EQ(controller_pad_index(c.word), c.index) << c.word;
  LogCapture log;
  controller_pad_index(9);
  EXPECT_TRUE(log.contains("controller port word 9 is out of range; pad 0 is used"));
}

// A bad port word is logged for each of its first eight uses and then only at each power of two.
TEST_F(PlayerCameraTest, BadPortWordsAreLoggedEightTimesThenAtPowersOfTwo) {
  player_camera_state().logs.bad_port.reset();  // other tests' bad words count toward the quota
  LogCapture log;
  for (int k = 0; k < 16; ++k) EXPECT_EQ(controller_pad_index(12), 0u);
  EXPECT_EQ(log.count("controller port word 12 is out of range"), 9u);  // uses 1 to 8 and 16
}

TEST_F(PlayerCameraTest, AccessorsGiveThePadIndexAndDefinedValuesForADeadHandle) {
  const uint32_t p1 = make_player(0, 6);  // a level with a world stores port 2 as 6
  controller_at(controller_body(p1)).start_value = 2.5f;
  controller_at(controller_body(p1)).spawn_class = 40;
  controller_at(controller_body(p1)).start_item_value = 3;
  LogCapture live_log;
  EXPECT_EQ(camera_get_port(p1), 2u);
  EXPECT_EQ(camera_get_start_value(p1), 2.5f);

  GuestStackFrame frame;
  const uint32_t cls = frame.alloc(4), item = frame.alloc(4);
  camera_get_spawn_params(p1, cls, item);
  EXPECT_EQ(guest_read<uint32_t>(cls), 40u);
  EXPECT_EQ(guest_read<uint32_t>(item), 3u);
  EXPECT_FALSE(live_log.contains("is not a live camera controller")) << "a live controller is no dead handle";
  // A level with a world, or with its mode word set, gives every player the default class; the
  // item value is the controller's either way.
  const struct {
    uint32_t world, mode, cls;
  } levels[] = {{1, 0, DEFAULT_SPAWN_CLASS}, {0, 3, DEFAULT_SPAWN_CLASS}, {1, 3, DEFAULT_SPAWN_CLASS}, {0, 0, 40}};
  for (const auto& l : levels) {
    level_set_has_world(l.world);
    level_set_mode_word(l.mode);
    camera_get_spawn_params(p1, cls, item);
    EXPECT_EQ(guest_read<uint32_t>(cls), l.cls) << l.world << " " << l.mode;
    EXPECT_EQ(guest_read<uint32_t>(item), 3u) << l.world << " " << l.mode;
  }

  destroy_object(p1);
  LogCapture dead_log;
  for (const uint32_t dead : {p1, 0u, make_entity()}) {
    EXPECT_EQ(camera_get_port(dead), 0u);
    EXPECT_EQ(camera_get_start_value(dead), 0.0f);
    camera_get_spawn_params(dead, cls, item);
    EXPECT_EQ(guest_read<uint32_t>(cls), DEFAULT_SPAWN_CLASS);
    EXPECT_EQ(guest_read<uint32_t>(item), 0u);
  }
  EXPECT_TRUE(dead_log.contains("is not a live camera controller"));
}

TEST_F(PlayerCameraTest, OnePlayerDrawsFullScreenAndTwoPlayersSplitItOnce) {
  const uint32_t p1 = make_player(0);
  camera_object_create_views(p1, 0);
  expect_rect(viewport(p1), 0, 0, 640, 480);

  const uint32_t p2 = make_player(1, 1);
  camera_object_create_views(p1, 0);
  camera_object_create_views(p2, 0);
  expect_rect(viewport(p1), 0, 0, 640, 240);
  expect_rect(viewport(p2), 0, 240, 640, 480);
  // Entering another mode keeps the halves.
  camera_view_setup(controller_view(controller_body(p1)), 0);
  camera_view_setup(controller_view(controller_body(p2)), 0);
  expect_rect(viewport(p1), 0, 0, 640, 240);
  expect_rect(viewport(p2), 0, 240, 640, 480);

  // A second player's view made full-screen while it was alone is halved as it enters a mode.
  const uint32_t p3 = make_player(1, 2);
  player_handle(0) = 0;
  player_count() = 1;
  camera_object_create_views(p3, 0);
  expect_rect(viewport(p3), 0, 0, 640, 480);
  player_handle(0) = p1;
  player_count() = 2;
  camera_view_setup(controller_view(controller_body(p3)), 0);
  expect_rect(viewport(p3), 0, 240, 640, 480);
  player_handle(1) = p2;

  const CameraViewRecord& v = view_of(p2);
  EXPECT_EQ(v.owner, p2);
  EXPECT_EQ(v.node, -1);
  EXPECT_EQ(v.follow[0], 30.0f);
  EXPECT_EQ(v.follow[1], 8.0f);
  EXPECT_EQ(v.follow[2], 2.0f);
  // The screens get the view's rectangle, port and controller; the panel sits top right.
  const ViewScreenRecord s = guest_read<ViewScreenRecord>(resolve_handle(v.draw_object_b));
  EXPECT_EQ(s.rect[1], 240);
  EXPECT_EQ(s.port, 1u);
  EXPECT_EQ(s.controller, p2);
  // Both screens get the same record, its three spare words 0.
  const ViewScreenRecord s3 = guest_read<ViewScreenRecord>(resolve_handle(v.draw_object_a));
  EXPECT_EQ(std::memcmp(&s3, &s, sizeof s), 0);
  EXPECT_EQ(s.zero_10 | s.zero_14 | s.zero_1c, 0u);
  const ViewPanelRecord panel = guest_read<ViewPanelRecord>(resolve_handle(v.linked_view_object));
  EXPECT_EQ(panel.rect[0], 340);
  EXPECT_EQ(panel.rect[3], 230);
  EXPECT_NE(v.draw_object_a, 0u);
}

TEST_F(PlayerCameraTest, RespawnsRebuildTheViewWithoutLeavingObjectsBehind) {
  const uint32_t p1 = make_player(0);
  std::vector<uint32_t> old_objects;
  for (int i = 0; i < 10; ++i) {
    camera_object_create_views(p1, 0);
    const CameraViewRecord& v = view_of(p1);
    for (const uint32_t h : old_objects) EXPECT_EQ(resolve_handle(h), 0u) << "respawn " << i;
    for (const uint32_t h : {v.linked_view_object, v.draw_object_a, v.draw_object_b}) {
      ASSERT_NE(resolve_handle(h), 0u);
      old_objects.push_back(h);
    }
    // The rebuilt view's eye history starts again from its first eye; no node; its controller's.
    EXPECT_EQ(v.history_count, 1);
    EXPECT_EQ(v.node, -1);
    EXPECT_EQ(v.owner, p1);
    view_of(p1).history_count = 9;
  }
}

TEST_F(PlayerCameraTest, AModeThatComputesNothingKeepsThePreviousCamera) {
  const uint32_t p1 = make_player(0);
  camera_object_create_views(p1, 0);
  const uint32_t view = controller_view(controller_body(p1));
  {
    GuestStackFrame frame;
    const uint32_t orientation = frame.alloc<Mat3>(), eye = frame.alloc<Vec3>();
    put_floats(orientation, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    put_floats(eye, {5.0f, 6.0f, 7.0f});
    camera_update(view_of(p1).view, orientation, eye);
  }
  guest_write<uint32_t>(CAMERA_MODE_JUMP_TABLE_ADDR + 4 * 1, UNREGISTERED_MODE_WORD);
  view_of(p1).mode = 1;
  camera_view_update(view);
  const RenderView& rv = render_view_at(view_of(p1).view);
  EXPECT_EQ(rv.eye.x, 5.0f);
  EXPECT_EQ(rv.eye.z, 7.0f);
  EXPECT_EQ(rv.orientation.m[1][1], 1.0f);
  // A mode past the table also keeps it.
  view_of(p1).mode = 9;
  camera_view_update(view);
  EXPECT_EQ(render_view_at(view_of(p1).view).eye.y, 6.0f);
}

// With two views the sound listener keeps one place per player: each player's view update puts
// its camera into its own player's listener entry.
TEST_F(PlayerCameraTest, EachPlayersViewUpdateMovesItsOwnListenerEntry) {
  const uint32_t players[2] = {make_player(0), make_player(1)};
  guest_write<uint32_t>(CAMERA_MODE_JUMP_TABLE_ADDR + 4 * 1, UNREGISTERED_MODE_WORD);  // keeps the seeded pose
  set_listener_view_count(2);
  for (int i = 0; i < 2; ++i) {
    camera_object_create_views(players[i], 0);
    GuestStackFrame frame;
    const uint32_t orientation = frame.alloc<Mat3>(), eye = frame.alloc<Vec3>();
    put_floats(orientation, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    put_floats(eye, {10.0f * static_cast<float>(i + 1), 2.0f, -3.0f * static_cast<float>(i + 1)});
    camera_update(view_of(players[i]).view, orientation, eye);
    view_of(players[i]).mode = 1;
  }
  const ListenerState& l = guest_ref<ListenerState>(listener_state());
  for (int i : {1, 0}) {
    camera_view_update(controller_view(controller_body(players[i])));
    EXPECT_EQ(l.view_position[i].x, 10.0f * static_cast<float>(i + 1)) << i;
    EXPECT_EQ(l.view_position[i].z, -3.0f * static_cast<float>(i + 1)) << i;
  }
  EXPECT_EQ(l.view_position[1].x, 20.0f);  // player 0's update left player 1's entry alone
  // A view whose owner is neither player's object moves entry 0, never entry 1.
  player_handle(0) = 0;
  {
    GuestStackFrame frame;
    const uint32_t orientation = frame.alloc<Mat3>(), eye = frame.alloc<Vec3>();
    put_floats(orientation, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    put_floats(eye, {40.0f, 2.0f, -12.0f});
    camera_update(view_of(players[0]).view, orientation, eye);
  }
  camera_view_update(controller_view(controller_body(players[0])));
  EXPECT_EQ(l.view_position[0].x, 40.0f);
  EXPECT_EQ(l.view_position[1].x, 20.0f);
  player_handle(0) = players[0];
  // The view set-up hands its pose to listener entry 0 whichever player owns the view: player 1's
  // set-up moves entry 0 to its new eye and leaves entry 1 where it was.
  camera_view_setup(controller_view(controller_body(players[1])), 0);
  const Vec3 eye = render_view_at(view_of(players[1]).view).eye;
  EXPECT_EQ(l.view_position[0].x, eye.x);
  EXPECT_EQ(l.view_position[0].z, eye.z);
  EXPECT_EQ(l.view_position[1].x, 20.0f);
  EXPECT_EQ(l.view_position[1].z, -6.0f);
  // With a camera point active, player 1's update hands the point's pose to entry 0 as well.
  put_floats(CAMERA_POINT_ROTATION_ADDR, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  put_floats(CAMERA_POINT_EYE_ADDR, {-7.0f, 4.0f, 9.0f});
  guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, 1);
  camera_view_update(controller_view(controller_body(players[1])));
  EXPECT_EQ(l.view_position[0].x, -7.0f);
  EXPECT_EQ(l.view_position[0].z, 9.0f);
  EXPECT_EQ(l.view_position[1].x, 20.0f);
  guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, 0);
  set_listener_view_count(1);
}

// The player object's frame routines hand its view record (body +80) to the view routines: the
// update takes an active camera point's placement into the record's render view, the draw reads
// the record's mode.

// A view set up again starts its look-direction history afresh only when it leaves view mode 3
// (the first node-mounted mode); from any other mode the history carries on.
// A new view starts its look-direction history empty, also when a respawn makes it again: after
// its set-up's one camera update it holds one direction.
TEST_F(PlayerCameraTest, ANewViewStartsWithAnEmptyHistory) {
  guest_write<int32_t>(guest_read<uint32_t>(class_block_ + CLASS_HISTORY_WINDOW), 8);
  const uint32_t p1 = make_player(0);
  for (int i = 0; i < 2; ++i) {
    camera_object_create_views(p1, 0);
    EXPECT_EQ(view_of(p1).history_count, 1) << i;
    view_of(p1).history_count = 5;
  }
}

TEST_F(PlayerCameraTest, AViewSetUpAgainDropsItsHistoryOnlyWhenItLeavesModeThree) {
  uint32_t view = 0;
  const uint32_t p1 = player_with_history_room(view);
  const struct {
    uint32_t from;
    bool dropped;
  } cases[] = {{3, true}, {0, false}, {4, false}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    view_of(p1).mode = c.from;
    view_of(p1).history_count = 7;
    camera_view_setup(view, 0);
    EXPECT_EQ(view_of(p1).mode, 0u);
    // The set-up's own camera update adds one direction: a dropped history holds just that one.
    EXPECT_EQ(view_of(p1).history_count, c.dropped ? 1 : 8);
  }
  // An owner whose entity is gone: the set-up leaves the view as it was.
  destroy_object(controller_at(controller_body(p1)).entity);
  expect_set_up_leaves_view(p1, view);
}

// A controller that names no entity at all (not one that is gone: none): no view is built for
// it, and a set-up of the view it has leaves that view as it was.
TEST_F(PlayerCameraTest, AControllerNamingNoEntityGetsNoViewAndItsSetUpChangesNothing) {
  uint32_t view = 0;
  const uint32_t p1 = player_with_history_room(view);
  controller_at(controller_body(p1)).entity = 0;
  expect_set_up_leaves_view(p1, view);

  const uint32_t p2 = make_player(1, 1);
  controller_at(controller_body(p2)).entity = 0;
  camera_object_create_views(p2, 0);
  EXPECT_EQ(view_of(p2).view, 0u);
  EXPECT_EQ(view_of(p2).draw_object_a, 0u);
  EXPECT_EQ(view_of(p2).linked_view_object, 0u);
}

TEST_F(PlayerCameraTest, ThePlayerObjectsFrameRoutinesReachTheViewRoutinesWithTheirViewRecord) {
  const uint32_t p1 = make_player(0);
  camera_object_create_views(p1, 0);
  // A camera point is active (its globals as camera_point_update leaves them).
  put_floats(CAMERA_POINT_ROTATION_ADDR, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  put_floats(CAMERA_POINT_EYE_ADDR, {1.0f, 2.0f, 3.0f});
  guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, 1);
  view_of(p1).history_count = 5;
  camera_forward_view(p1);
  EXPECT_EQ(view_of(p1).history_count, 0);
  const RenderView& rv = render_view_at(view_of(p1).view);
  EXPECT_EQ(rv.eye.x, 1.0f);
  EXPECT_EQ(rv.eye.y, 2.0f);
  EXPECT_EQ(rv.eye.z, 3.0f);
  // The draw: outside view mode 3 the view-notify word is set, in mode 3 cleared.
  for (const uint32_t mode : {0u, 3u, 0u}) {
    SCOPED_TRACE(mode);
    view_of(p1).mode = mode;
    guest_write<uint32_t>(VIEW_NOTIFY_WORD_ADDR, 7);
    camera_draw_with_target(p1);
    EXPECT_EQ(guest_read<uint32_t>(VIEW_NOTIFY_WORD_ADDR), mode == 3 ? 0u : 1u);
  }
}

TEST_F(PlayerCameraTest, LinkCodesInstallTheirRoutinesAndViewModes) {
  const uint32_t p1 = make_player(0);
  camera_object_create_views(p1, 0);
  const uint32_t idle = camera_mode_idle_routine_word(), keep = 0xFFFFFFFF;
  // Each change of code is one log line saying what the controls became (a press made while they
  // are held does nothing); the same code again is none.
  const char* const held = "held (the pad moves nothing, START does not pause)";
  const char* const drives = "the pad drives the entity";
  const char* const node = "held in a node view (the pad moves nothing, START does not pause)";
  const char* const none = "unchanged (no block for the code)";
  const struct {
    uint32_t code, routine, view_mode;
    const char* controls;  // the change's line, or null for none
  } cases[] = {
      {1, camera_mode_basic_bound_routine_word(), 0, drives},
      {0, idle, 0, held},
      {0, idle, 0, nullptr},
      {2, keep, 0, none},
      {3, camera_mode_stepped_bound_routine_word(), 0, drives},
      {4, camera_mode_hold_bound_routine_word(), 0, drives},
      {5, camera_mode_hold_routine_word(), 0, drives},
      {5, camera_mode_hold_routine_word(), 0, nullptr},
      {6, camera_mode_combo_routine_word(), 0, drives},
      {7, camera_mode_aim_routine_word(), 3, drives},
      {8, camera_mode_basic_routine_word(), 0, drives},
      {9, idle, 4, node},
      {10, idle, 5, node},
      {11, keep, 5, none},
  };
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  for (const auto& c : cases) {
    const uint32_t body = controller_body(p1);
    const uint32_t before = controller_at(body).mode_routine;
    const uint32_t entity = resolve_handle(controller_at(body).entity);
    guest_write<float>(entity + 0x60, 0.5f);  // a turn input the idle blocks zero
    guest_write<uint32_t>(data, c.code);
    LogCapture log;
    attach_camera_modes(body, p1, data);
    const std::vector<std::string> lines = log.lines();
    if (c.controls) {
      ASSERT_EQ(lines.size(), 1u) << c.code;
      EXPECT_EQ(lines[0], "[CAMERA] player 0's controls: link code " + std::to_string(c.code) + ", " + c.controls + "\n");
    } else {
      EXPECT_TRUE(lines.empty()) << c.code;
    }
    EXPECT_EQ(controller_at(body).mode_routine, c.routine == keep ? before : c.routine) << c.code;
    EXPECT_EQ(controller_at(body).view.mode, c.view_mode) << c.code;
    EXPECT_EQ(controller_at(body).mode_code, c.code);
    EXPECT_EQ(guest_read<float>(entity + 0x60), c.routine == idle ? 0.0f : 0.5f) << c.code;
  }
  // The last node view started its transition now; the aiming view entered zoomed at 0.3.
  EXPECT_EQ(view_of(p1).transition_duration, 500u);
  EXPECT_EQ(controller_at(controller_body(p1)).aim_zoom, NODE_VIEW_ZOOM);
}

// A controller without an entity: the idle and node codes still install the idle routine, and no
// entity inputs are zeroed anywhere (none through address 0).
TEST_F(PlayerCameraTest, IdleAndNodeCodesWithoutAnEntityZeroNoInputs) {
  const uint32_t p1 = make_player(0);
  camera_object_create_views(p1, 0);
  const uint32_t body = controller_body(p1);
  controller_at(body).entity = 0;
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  for (const uint32_t code : {0u, 9u, 10u}) {
    controller_at(body).mode_routine = camera_mode_basic_routine_word();
    guest_write<uint32_t>(data, code);
    fill_low_guest_page();
    attach_camera_modes(body, p1, data);
    EXPECT_EQ(controller_at(body).mode_routine, camera_mode_idle_routine_word()) << code;
    EXPECT_EQ(controller_at(body).mode_code, code);
    EXPECT_TRUE(low_guest_page_kept()) << code;
  }
}

TEST_F(PlayerCameraTest, NodeViewsLeaveTheControllerAloneWithoutATarget) {
  const uint32_t p1 = make_player(0);
  camera_object_create_views(p1, 0);
  const uint32_t body = controller_body(p1);
  controller_at(body).aim_zoom = 0.7f;
  controller_at(body).entity = 0;
  camera_node_view_enter(body);
  camera_node_view_prepare(body);
  EXPECT_EQ(controller_at(body).aim_zoom, 0.7f);
  EXPECT_EQ(view_of(p1).transition_duration, 0u);
  EXPECT_EQ(view_of(p1).node, -1);
}

// View mode 3 looks from the model's camera node: its index is looked up by name and kept, and the
// node's pitch becomes the view's tilt; a model without that node keeps looking it up and takes
// the instance's own (level) rotation.
TEST_F(PlayerCameraTest, TheNodeViewFindsTheCameraNodeByNameAndTakesItsPitch) {
  model_test::ModelWorld models;
  models.start(false);
  const float s = std::sin(0.25f), c = std::cos(0.25f);
  Mat4 pitched = model_test::identity4();
  pitched.m[1][1] = c, pitched.m[1][2] = s, pitched.m[2][1] = -s, pitched.m[2][2] = c;
  const uint32_t with = models.definition("with", {{-1, model_test::identity4()}, {0, pitched}});
  PoseNode* nodes = &guest_ref<PoseNode>(guest_ref<ModelDefinition>(resource_record(with)).pose_nodes);
  std::snprintf(nodes[1].pose_name, sizeof nodes[1].pose_name, "%s", CAMERA_NODE_NAME);
  models.definition("without", {{-1, model_test::identity4()}, {0, pitched}});
  for (const char* name : {"with", "without"}) {
    SCOPED_TRACE(name);
    const uint32_t p1 = make_player(0);
    camera_object_create_views(p1, 0);
    const uint32_t body = controller_body(p1);
    guest_write<uint32_t>(resolve_handle(controller_at(body).entity) + ENTITY_MODEL, models.model(name));
    camera_node_view_enter(body);
    const bool found = std::strcmp(name, "with") == 0;
    EXPECT_EQ(view_of(p1).node, found ? 1 : -1);
    if (found) {
      EXPECT_NE(view_of(p1).pitch, 0.0f);
    } else {
      EXPECT_EQ(view_of(p1).pitch, 0.0f);
    }
    // The node view's zoom narrows its field: 65 - 50 x zoom degrees across, the vertical field
    // following from the viewport's shape.
    const RenderView& rv = render_view_at(view_of(p1).view);
    const double across = (NODE_VIEW_FOV_BASE - NODE_VIEW_FOV_SLOPE * NODE_VIEW_ZOOM) * 3.14159265358979 / 180.0;
    const double shape = double(rv.viewport[3] - rv.viewport[1]) / double(rv.viewport[2] - rv.viewport[0]);
    EXPECT_NEAR(rv.field_angle, 2.0 * std::atan(std::tan(across / 2) * shape), 1e-5);
    // The preparation looks the node up the same way and starts the blend into the view.
    view_of(p1).node = -1;
    game_clock_ms() = 4321;
    camera_node_view_prepare(body);
    EXPECT_EQ(view_of(p1).node, found ? 1 : -1);
    EXPECT_EQ(view_of(p1).transition_start, 4321u);
    EXPECT_EQ(view_of(p1).transition_duration, static_cast<uint32_t>(NODE_VIEW_BLEND_MS));
  }
  models.stop();
}

// The controller's level record: after the player record come its start item and spawn class
// (class data version 1 on), a further word (version 2 on) and its start value (version 3 on);
// an older record keeps the set-up's values and a start value of 0.
TEST_F(PlayerCameraTest, TheControllersLevelRecordReadsTheFieldsOfItsVersion) {
  const uint32_t reg = group_table_entry(1);
  camera_class_register(reg);  // the class with its own level-record reader, in slot 0
  install_class_registry(1, reg);
  for (const int32_t version : {0, 1, 2, 3}) {
    SCOPED_TRACE(version);
    LevelStreamWriter w;
    const size_t t = w.begin_record(1, 0, 0, version);
    const uint8_t block[64] = {};
    w.bytes(block, sizeof block);
    w.u32(77);  // record word
    w.u32(2);   // port
    if (version >= 1) {
      w.u32(5);   // start item
      w.u32(41);  // spawn class
    }
    if (version >= 2) w.u32(0x2222);
    if (version >= 3) w.f32(1.5f);
    w.end_object(t);
    const uint32_t handle = load_first_record(w.bytes());
    ASSERT_NE(resolve_handle(handle), 0u);
    const CameraController& c = controller_at(controller_body(handle));
    EXPECT_EQ(c.record_word, 77u);
    EXPECT_EQ(c.start_item_value, version >= 1 ? 5u : 0u);
    EXPECT_EQ(c.spawn_class, version >= 1 ? 41u : DEFAULT_SPAWN_CLASS);
    EXPECT_EQ(c.record_word_2, version >= 2 ? 0x2222u : 0u);
    EXPECT_EQ(camera_get_start_value(handle), version >= 3 ? 1.5f : 0.0f);
    destroy_object(handle);
  }
}

TEST_F(PlayerCameraTest, TheControllerStartsFromItsLevelRecordAndAnswersLinks) {
  const uint32_t reg = group_table_entry(1);
  register_class(reg, 1, class_descriptor_storage(1, 1),
                 ClassTraits{sizeof(CameraController), 0, 0, camera_handle_message_routine_word()});
  install_class_registry(1, reg);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc<PlayerObjectInitRecord>(), data = frame.alloc(4);
  guest_ref<PlayerObjectInitRecord>(record).port = 2;
  guest_ref<PlayerObjectInitRecord>(record).block[5] = 0x5A;
  guest_ref<PlayerObjectInitRecord>(record).record_word = 77;
  fill_low_guest_page();
  const uint32_t handle = create_object(1, 1, record, sizeof(PlayerObjectInitRecord));
  ASSERT_NE(handle, 0u);
  // Its start reads the level's box and border width and stores nothing in the low page.
  EXPECT_TRUE(low_guest_page_kept());
  const CameraController& c = controller_at(controller_body(handle));
  EXPECT_EQ(c.port, 2u);
  EXPECT_EQ(c.record_block[5], 0x5A);
  EXPECT_EQ(c.record_word, 77u);
  EXPECT_EQ(c.aim_zoom, INITIAL_AIM_ZOOM);
  EXPECT_EQ(c.spawn_class, DEFAULT_SPAWN_CLASS);
  // Every per-step field starts at rest.
  for (const uint32_t v : {c.stick_repeat_active, c.respawn_wait_start, c.spawn_mark_end, c.hold_latch, c.combo_latch,
                           c.link_tick_time, c.start_item_value, c.bounds_zone_flags, c.held_contact, c.hold_end,
                           c.mode_routine, c.entity, c.mode_code})
    EXPECT_EQ(v, 0u);
  EXPECT_EQ(guest_read<InstanceHeader>(handle_record(handle)).tick, camera_tick_routine_word());
  // Asked for its model instance without an entity it answers nothing.
  guest_write<uint32_t>(data, 0xABCD);
  EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, handle, data, 4), 1u);
  EXPECT_EQ(guest_read<uint32_t>(data), 0xABCDu);
  EXPECT_LT(guest_read<InstanceHeader>(handle_record(handle)).timer_ms, 0);  // no timer

  controller_at(controller_body(handle)).entity = make_entity();
  // With one, its entity's model instance.
  const uint32_t model_at = resolve_handle(controller_at(controller_body(handle)).entity) + ENTITY_MODEL;
  const uint32_t model = guest_read<uint32_t>(model_at);
  guest_write<uint32_t>(model_at, 0x1234);
  EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, handle, data, 4), 1u);
  EXPECT_EQ(guest_read<uint32_t>(data), 0x1234u);
  // In a state of its own it declines, and the message is offered again as the default state,
  // where it is answered the same way.
  InstanceHeader& header = guest_ref<InstanceHeader>(handle_record(handle));
  header.state = 2;
  guest_write<uint32_t>(data, 0);
  EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, handle, data, 4), 1u);
  EXPECT_EQ(guest_read<uint32_t>(data), 0x1234u);
  header.state = DEFAULT_STATE;
  guest_write<uint32_t>(model_at, model);
  player_handle(0) = handle;
  camera_object_create_views(handle, 0);
  guest_write<uint32_t>(data, 5);
  EXPECT_EQ(send_message(MSG_LINK, 0, handle, data, 4), 1u);
  EXPECT_EQ(send_message(MSG_TIMER, 0, handle, data, 4), 0u);  // one it does not know
  EXPECT_EQ(controller_at(controller_body(handle)).mode_routine, camera_mode_hold_routine_word());
  EXPECT_EQ(controller_at(controller_body(handle)).mode_code, 5u);

  // The mode routine runs with the controller's own handle.
  controller_at(controller_body(handle)).mode_routine =
      dispatch_register_synthetic(&guest_adapter<&note_mode_run, guest_conv_cdecl>, "note_mode_run");
  g_mode_runs.clear();
  camera_run_mode(handle);
  EXPECT_EQ(g_mode_runs, std::vector<uint32_t>{handle});
}

TEST_F(PlayerCameraTest, TheTiltTurnsTheFollowViewsButNotTheNodeViews) {
  uint32_t view = 0;
  const uint32_t p1 = player_with_history_room(view);
  const struct {
    uint32_t mode;
    float tilt;
    bool turned;
  } cases[] = {{1, 0.0f, false}, {1, 0.5f, true}, {2, 0.5f, true}, {3, 0.5f, false},
               {4, 0.5f, false}, {5, 0.5f, false}, {6, 0.5f, true}};  // modes 3 to 5 are the node views
  for (const auto& c : cases) {
    GuestStackFrame frame;
    const uint32_t orientation = frame.alloc<Mat3>(), eye = frame.alloc<Vec3>();
    put_floats(orientation, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    camera_update(view_of(p1).view, orientation, eye);
    guest_write<uint32_t>(CAMERA_MODE_JUMP_TABLE_ADDR + 4 * c.mode, UNREGISTERED_MODE_WORD);
    view_of(p1).mode = c.mode;
    camera_set_tilt(view, c.tilt);
    camera_view_update(view);
    EXPECT_EQ(render_view_at(view_of(p1).view).orientation.m[1][1] != 1.0f, c.turned) << c.mode << " " << c.tilt;
  }
}

}  // namespace
