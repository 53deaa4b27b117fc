// Screens and the menu loop, screen elements, and the objective table's index checks.
#include "game/object_framework/screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/game_shell/system_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/level/level.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/behaviours.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/render_front_end/render_view.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/failing_allocation.h"

namespace {

// A counter that moves one update step of real time per read: every pass runs one update.
uint64_t g_ticks_now = 0;
uint64_t step_counter() {
  return g_ticks_now += static_cast<uint64_t>(std::llround(STEP_SECONDS * PERFORMANCE_COUNTER_HZ));
}

class Screens : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    frame_loop_reset();
    g_ticks_now = 0;
    performance_counter_stand_in_for_tests(&step_counter);
    init_system_services();
    add_registry(SCREEN_GROUP, 37, 0);
    add_class(SCREEN_GROUP, 0, 320);
    add_registry(ELEMENT_GROUP, 28, 0);
    add_class(ELEMENT_GROUP, 0, 48);
    screen_loop() = ScreenLoopState{};
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    GroupBaseTest::TearDown();
  }
  ScreenObject& s(uint32_t h) { return guest_ref<ScreenObject>(resolve_handle(h)); }
  ScreenElement& e(uint32_t h) { return guest_ref<ScreenElement>(resolve_handle(h)); }
  float* head_angles(uint32_t h) { return guest_ref<WorldObjectHead>(resolve_handle(h)).angles; }
  // A screen with a render view of its own, made the current one.
  uint32_t current_screen_with_view() {
    const uint32_t screen = create(SCREEN_GROUP, 0);
    const uint32_t view = create_render_view();
    EXPECT_NE(view, 0u);
    s(screen).view = view;
    screen_loop().current = screen;
    return screen;
  }
};

// Every delivery since the last clear came from `sender` and carried no data.
void expect_bare_deliveries(uint32_t sender) {
  for (const Delivery& d : g_deliveries) {
    EXPECT_EQ(d.sender, sender);
    EXPECT_EQ(d.data, 0u);
    EXPECT_EQ(d.length, 0u);
  }
}

}  // namespace

TEST_F(Screens, TheMenuLoopEndsOnTheClosingFlagOfTheCurrentScreen) {
  for (const bool close_call : {false, true}) {
    SCOPED_TRACE(close_call ? "screen_close" : "flag only");
    const uint32_t owner = create(SCREEN_GROUP, 0);
    const uint32_t screen = create(SCREEN_GROUP, 0);
    s(screen).owner = owner;
    int updates = 0;
    g_deliveries.clear();
    g_handler_behaviour = [&](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id != MSG_SCREEN_UPDATE || guest_read<uint32_t>(record) != screen) return 1;
      EXPECT_EQ(m.sender, 0u);  // the update comes from the loop, with no data block
      EXPECT_EQ(data, 0u);
      EXPECT_EQ(m.length, 0u);
      ++updates;
      if (updates > 20) quit_requested() = 1;  // a loop that does not end fails, not hangs
      if (updates == 3) {
        guest_ref<ScreenObject>(record + 28).first_pad = 77;
        if (close_call) screen_close(screen);
        else guest_ref<ScreenObject>(record + 28).flags |= SCREEN_CLOSING;
      }
      return 1;
    };
    EXPECT_EQ(second_mode_start(screen), 0u);
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(current_screen(), 0u);
    EXPECT_EQ(screen_get_28(screen), close_call ? 0u : 77u);  // a closed screen no longer resolves
    EXPECT_EQ(ids_for(owner).size(), close_call ? 1u : 0u);  // the owner hears of the close
    if (close_call) {
      EXPECT_EQ(ids_for(owner)[0], MSG_SCREEN_CHILD_CLOSED);
      const auto told =
          std::find_if(g_deliveries.begin(), g_deliveries.end(), [&](const Delivery& d) { return d.handle == owner; });
      ASSERT_NE(told, g_deliveries.end());
      EXPECT_EQ(told->sender, screen);  // from the closing screen, with no data block
      EXPECT_EQ(told->data, 0u);
      EXPECT_EQ(told->length, 0u);
    }
  }
}

// Like the gameplay mode's start, the menu loop's start clears an exit request the outer flow
// has not acted on, so the flow goes on after the menu.
TEST_F(Screens, TheMenuLoopStartClearsAStaleExitRequest) {
  const uint32_t screen = create(SCREEN_GROUP, 0);
  g_handler_behaviour = [&](uint32_t record, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    if (m.id == MSG_SCREEN_UPDATE && guest_read<uint32_t>(record) == screen) screen_close(screen);
    return 1;
  };
  outer_flow_state().game_exit_requested = 1;
  screen_loop().world_object = 0x00B00001;  // the last menu world's backdrop: forgotten on start
  EXPECT_EQ(second_mode_start(screen), 0u);
  EXPECT_EQ(screen_loop().world_object, 0u);
  EXPECT_EQ(outer_flow_state().game_exit_requested, 0u);
  EXPECT_EQ(game_exit_pending(), 0u);
}

namespace {
std::vector<uint32_t> g_destroyed_views;  // the views given back, in order
}  // namespace

// An active camera point: while one is, each render pass of a screen with a view places the view's
// camera and the listener at the point's placement; with none it leaves both.
TEST_F(Screens, AnActiveCameraPointPlacesTheScreensViewAndTheListener) {
  const uint32_t screen = current_screen_with_view();
  const uint32_t view = s(screen).view;
  const Mat3 orientation{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  const Vec3 position{12, -3, 40};
  guest_write(CAMERA_POINT_ROTATION_ADDR, orientation);
  guest_write(CAMERA_POINT_EYE_ADDR, position);
  const auto listener = []() -> const ListenerState& { return guest_ref<ListenerState>(listener_state()); };
  for (const uint32_t active : {0u, 1u}) {
    guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, active);
    g_deliveries.clear();
    second_mode_render();
    // The screen hears the scene's begin and end and then its draw, each without data.
    EXPECT_EQ(ids_for(screen), (std::vector<uint32_t>{MSG_SCREEN_SCENE_BEGIN, MSG_SCREEN_SCENE_END, MSG_SCREEN_DRAW}));
    expect_bare_deliveries(0u);
    const RenderView& v = render_view_at(view);
    const Vec3 want_eye = active ? position : Vec3{0, 0, 0};
    EXPECT_EQ(std::memcmp(&v.eye, &want_eye, sizeof want_eye), 0) << active;
    EXPECT_EQ(std::memcmp(&listener().position, &want_eye, sizeof want_eye), 0) << active;
    if (active) {
      EXPECT_EQ(std::memcmp(&v.orientation, &orientation, sizeof(Mat3)), 0);
      EXPECT_EQ(std::memcmp(&listener().orientation, &orientation, sizeof(Mat3)), 0);
    }
  }
  guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, 0);
  // Destroying the screen's elements gives its view back once and forgets it.
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.destroy_render_view;
  calls.destroy_render_view = [](uint32_t v) { g_destroyed_views.push_back(v); };
  g_destroyed_views.clear();
  screen_destroy_elements(screen);
  EXPECT_EQ(s(screen).view, 0u);
  screen_destroy_elements(screen);
  EXPECT_EQ(g_destroyed_views, std::vector<uint32_t>{view});
  calls.destroy_render_view = saved;
}

// After the scene each render pass draws the lens flare of every live world object of class 16
// whose flare is up (its state word 2), from the first slot of the class on; the others draw none.
namespace {
std::vector<uint32_t> g_flare_state;   // the state word each world object answers, by handle
std::vector<uint32_t> g_flares_drawn;  // the objects whose flare was fetched to be drawn
}  // namespace
TEST_F(Screens, EachLiveLensFlareObjectWhoseFlareIsUpIsDrawnAfterTheScene) {
  current_screen_with_view();
  add_world_class(16);
  add_world_class(15);
  // Slots 0 to 4 of class 16; the object of class 15 has its flare up but is of no flare class.
  const uint32_t up_first = make_world_object(16, "a"), down = make_world_object(16, "b");
  const uint32_t gone = make_world_object(16, "c"), off = make_world_object(16, "d");
  const uint32_t up_last = make_world_object(16, "e"), other = make_world_object(15, "f");
  destroy_object(gone);
  g_flare_state.assign(4096, 0);
  for (const auto& [h, state] : std::vector<std::pair<uint32_t, uint32_t>>{
           {up_first, 2}, {down, 1}, {gone, 2}, {off, 3}, {up_last, 2}, {other, 2}})
    g_flare_state[h & 4095] = state;
  auto& calls = object_framework_state().upper_calls;
  const auto saved_state = calls.handle_field_d0_or_minus1;
  const auto saved_flare = calls.handle_field_d4;
  calls.handle_field_d0_or_minus1 = [](uint32_t h) { return static_cast<int32_t>(g_flare_state[h & 4095]); };
  calls.handle_field_d4 = [](uint32_t h) {
    g_flares_drawn.push_back(h);
    return 0xFFFFFF00u;  // no resource: the flare itself draws nothing
  };
  g_flares_drawn.clear();
  second_mode_render();
  EXPECT_EQ(g_flares_drawn, (std::vector<uint32_t>{up_first, up_last}));
  calls.handle_field_d0_or_minus1 = saved_state;
  calls.handle_field_d4 = saved_flare;
  screen_loop().current = 0;
}

// With a world behind the menus, each update turns and moves the backdrop's world object to the
// first player's view: its angles become the view's, whatever they were, and its position the view's.
TEST_F(Screens, TheBackdropFollowsTheFirstPlayersView) {
  guest_write<float>(RAD_TO_DEG_ADDR, math_test::P_RAD_TO_DEG);  // the fixture plants only the other way
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  add_world_class(1);
  auto& calls = object_framework_state().upper_calls;
  const auto saved_view_update = calls.camera_view_update;
  calls.camera_view_update = [](uint32_t) {};  // the view stays as the test sets it
  const uint32_t player = create(PLAYER_GROUP, 0);
  GuestStackFrame f;
  const uint32_t view = f.alloc(48), want = f.alloc(12);
  guest_write(view, Vec3{12, -3, 40});
  mat3_from_euler(view + 12, 30.0f, -40.0f, 50.0f);
  mat3_to_euler(view + 12, want, want + 4, want + 8);
  guest_write<uint32_t>(resolve_handle(player) + player_field::VIEW, view);
  const uint32_t backdrop = make_world_object(1, "menu_camera", 1, 2, 3);
  std::memcpy(head_angles(backdrop), std::array<float, 3>{5, -6, 7}.data(), 12);
  screen_loop().world_object = backdrop;
  player_object_handle(0) = player;
  level_set_has_world(1);
  second_mode_update();
  const WorldObjectHead& h = guest_ref<WorldObjectHead>(resolve_handle(backdrop));
  const Vec3 w = guest_read<Vec3>(want);
  EXPECT_NE(w.z, 0.0f);
  EXPECT_EQ(std::vector<float>(h.angles, h.angles + 3), std::vector<float>({w.x, w.y, w.z}));
  EXPECT_EQ(std::vector<float>(h.position, h.position + 3), std::vector<float>({12, -3, 40}));
  level_set_has_world(0);
  player_object_handle(0) = 0;
  calls.camera_view_update = saved_view_update;
}

// A screen without a view hears only its draw, without data. With a first player object its
// camera draws in the screen's place; a second player's object alone takes nothing over.
namespace {
std::vector<uint32_t> g_camera_draws;
}  // namespace
TEST_F(Screens, AScreenWithoutAViewOnlyHearsItsDrawAndTheFirstPlayerDrawsInstead) {
  const uint32_t screen = create(SCREEN_GROUP, 0);
  screen_loop().current = screen;
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t player = create(PLAYER_GROUP, 0);
  ASSERT_NE(player, 0u);
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.camera_draw_view;
  calls.camera_draw_view = [](uint32_t view) { g_camera_draws.push_back(view); };
  g_camera_draws.clear();
  for (const uint32_t slot : {1u, 0u}) {
    SCOPED_TRACE(slot);
    player_object_handle(slot) = player;
    g_deliveries.clear();
    second_mode_render();
    player_object_handle(slot) = 0;
    if (slot == 1) {
      EXPECT_EQ(ids_for(screen), std::vector<uint32_t>{MSG_SCREEN_DRAW});
      expect_bare_deliveries(0);
      EXPECT_TRUE(g_camera_draws.empty());
    } else {
      EXPECT_TRUE(ids_for(screen).empty());
      EXPECT_EQ(g_camera_draws, std::vector<uint32_t>{resolve_handle(player) + player_field::VIEW});
    }
  }
  calls.camera_draw_view = saved;
  screen_loop().current = 0;
}

// The world behind the menus runs only with a player object: without one the menu update leaves
// the world's clock where it was, even in a level with a world.
TEST_F(Screens, TheMenuWorldRunsOnlyWithAPlayer) {
  level_set_has_world(1);
  global_clock() = 77;
  game_clock_ms() = 4321;
  second_mode_update();
  EXPECT_EQ(global_clock(), 77u);
  level_set_has_world(0);
}

// Setting up the world behind the menus leaves no level marked active and draws from no level
// package (package 0).
namespace {
uint32_t g_package = 0xFFFF;
}  // namespace
TEST_F(Screens, TheMenuWorldStartClearsTheLevelActiveFlag) {
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.set_level_package;
  calls.set_level_package = [](uint32_t p) { g_package = p; };
  gameplay_state().level_active_flag = 1;
  menu_world_start();
  EXPECT_EQ(gameplay_state().level_active_flag, 0u);
  EXPECT_EQ(g_package, 0u);
  calls.set_level_package = saved;
}

// Tearing the world behind the menus down ends the level world: every object and both player
// handles are gone, the focus point is cleared, and vibration comes back on only when the
// player's option asks for it. The level's music starts with the world (-1) and pauses with its
// end (-2).
namespace {
std::vector<std::pair<uint32_t, int32_t>> g_music;
}  // namespace
TEST_F(Screens, TheMenuWorldEndReleasesTheWorldAndRestoresVibrationByTheOption) {
  auto& calls = object_framework_state().upper_calls;
  const auto saved_music = calls.level_music_select;
  calls.level_music_select = [](uint32_t level, int32_t track) { g_music.emplace_back(level, track); };
  for (const uint32_t option : {1u, 0u}) {
    SCOPED_TRACE(option);
    g_music.clear();
    menu_world_start();
    ASSERT_EQ(vibration_enabled(), 0u);
    const uint32_t screen = create(SCREEN_GROUP, 0);
    player_object_handle(0) = screen, player_object_handle(1) = screen;
    group3_table_set_a(0x55, 0, 0);
    level_set_has_world(1);
    guest_write<uint32_t>(VIBRATION_OPTION_ADDR, option);
    menu_world_end();
    EXPECT_EQ(vibration_enabled(), option);
    EXPECT_EQ(level_has_world(), 0u);
    EXPECT_EQ(resolve_handle(screen), 0u);
    EXPECT_EQ(player_object_handle(0), 0u);
    EXPECT_EQ(player_object_handle(1), 0u);
    EXPECT_EQ(focus_point_get(0, 0), 0u);
    EXPECT_EQ(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), 0u);
    EXPECT_EQ(g_music, (std::vector<std::pair<uint32_t, int32_t>>{{0, -1}, {0, -2}}));
  }
  calls.level_music_select = saved_music;
}

TEST_F(Screens, ElementsChainInSlotsAndOnlyShownOnesAreDrawn) {
  const uint32_t screen = create(SCREEN_GROUP, 0);
  // The word after the 64 slots is the screen class's own: the last slot has no successor even
  // when that word holds an element's handle.
  const uint32_t stray = create(ELEMENT_GROUP, 0);
  guest_write<uint32_t>(resolve_handle(screen) + sizeof(ScreenObject), stray);
  std::vector<uint32_t> elements;
  for (uint32_t i = 0; i < 64; ++i) {
    elements.push_back(create(ELEMENT_GROUP, 0));
    // A reused body may hold the links of its last life: adding the element writes both, its
    // first slot's missing predecessor and its last slot's missing successor as none.
    e(elements.back()).prev_sibling = e(elements.back()).next_sibling = 0xDEAD0000u + i;
    ASSERT_EQ(screen_add_element(screen, elements.back()), 1u);
  }
  EXPECT_EQ(screen_add_element(screen, create(ELEMENT_GROUP, 0)), 0u);  // the 65th
  // A freed slot next to the last is filled again and linked both ways.
  s(screen).children[62] = 0;
  const uint32_t again = create(ELEMENT_GROUP, 0);
  ASSERT_EQ(screen_add_element(screen, again), 1u);
  EXPECT_EQ(s(screen).children[62], again);
  EXPECT_EQ(e(again).prev_sibling, elements[61]);
  EXPECT_EQ(e(again).next_sibling, elements[63]);
  EXPECT_EQ(e(elements[63]).prev_sibling, again);
  EXPECT_EQ(e(elements[61]).next_sibling, again);
  elements[62] = again;
  EXPECT_EQ(e(elements[0]).next_sibling, elements[1]);
  EXPECT_EQ(e(elements[2]).prev_sibling, elements[1]);
  EXPECT_EQ(e(elements[0]).prev_sibling, 0u);
  EXPECT_EQ(e(elements[63]).next_sibling, 0u);
  EXPECT_EQ(e(stray).prev_sibling, 0u);
  set_instance_flag2(elements[1], 0);
  g_deliveries.clear();
  screen_draw_elements(screen);
  EXPECT_EQ(ids_for(elements[0]), std::vector<uint32_t>{MSG_ELEMENT_DRAW});
  EXPECT_TRUE(ids_for(elements[1]).empty());
  // With an overlay, each draw through the elements also draws and updates the overlay once.
  const uint32_t overlay = create(SCREEN_GROUP, 0);
  screen_loop().overlay = overlay;
  g_deliveries.clear();
  screen_draw_elements(screen);
  EXPECT_EQ(ids_for(overlay), (std::vector<uint32_t>{MSG_SCREEN_DRAW, MSG_SCREEN_UPDATE}));
  for (const Delivery& d : g_deliveries) {  // from the system, without data
    if (d.handle == overlay) {
      EXPECT_EQ((std::array<uint32_t, 3>{d.sender, d.data, d.length}), (std::array<uint32_t, 3>{}));
    }
  }
  screen_destroy_elements(screen);
  for (uint32_t h : elements) EXPECT_EQ(resolve_handle(h), 0u);
  // The destroyed elements' slots are emptied: the screen names none of them any more.
  for (uint32_t i = 0; i < SCREEN_CHILDREN; ++i) EXPECT_EQ(s(screen).children[i], 0u) << i;
}

// A screen's broadcast goes to its 64 slots and no further, even where the word past them holds
// a shown element's handle.
TEST_F(Screens, TheSceneBroadcastWalksTheSixtyFourSlotsOnly) {
  const uint32_t screen = create(SCREEN_GROUP, 0);
  const uint32_t first = create(ELEMENT_GROUP, 0), last = create(ELEMENT_GROUP, 0), past = create(ELEMENT_GROUP, 0);
  s(screen).children[0] = first;
  s(screen).children[SCREEN_CHILDREN - 1] = last;
  guest_write<uint32_t>(resolve_handle(screen) + sizeof(ScreenObject), past);
  // Each element hears the message from the screen, with the screen's handle as its one data word.
  std::vector<std::array<uint32_t, 3>> heard;  // sender, length, data word
  const auto base = g_handler_behaviour;
  g_handler_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) {
    if (handle_group(guest_read<uint32_t>(record)) == ELEMENT_GROUP)
      heard.push_back({m.sender, m.length, data ? guest_read<uint32_t>(data) : 0u});
    return base(record, state, m, data);
  };
  g_deliveries.clear();
  screen_broadcast_12000(screen);
  screen_broadcast_12001(screen);
  g_handler_behaviour = base;
  for (const uint32_t el : {first, last})
    EXPECT_EQ(ids_for(el), (std::vector<uint32_t>{MSG_ELEMENT_SCENE_BEGIN, MSG_ELEMENT_SCENE_END})) << el;
  EXPECT_TRUE(ids_for(past).empty());
  EXPECT_EQ(heard, (std::vector<std::array<uint32_t, 3>>(4, {screen, 4u, screen})));
}

// A screen's handler takes messages in the default state only; there, construction and
// destruction are handled and every other message is handed back with its fields.
TEST_F(Screens, TheScreenMessageFilterTakesTheDefaultStateOnly) {
  const uint32_t screen = create(SCREEN_GROUP, 0);
  const uint32_t header = resolve_handle(screen) - INSTANCE_HEADER_SIZE;
  GuestStackFrame f;
  const uint32_t msg = f.alloc(sizeof(MessageRecord));
  struct Case {
    int32_t state;
    uint32_t id;
    int32_t result;
  };
  for (const Case c : {Case{3, MSG_SCREEN_UPDATE, 0}, Case{3, MSG_CONSTRUCT, 0}, Case{DEFAULT_STATE, MSG_CONSTRUCT, 1},
                       Case{DEFAULT_STATE, MSG_DESTRUCT, 1}, Case{DEFAULT_STATE, MSG_SCREEN_UPDATE, -1}}) {
    SCOPED_TRACE(c.id);
    guest_write(msg, MessageRecord{c.id, 0x1234u, screen, 0, 0, -1});
    ScreenMessage out{7, 7, 7};
    EXPECT_EQ(screen_message(header, static_cast<uint32_t>(c.state), msg, out), c.result) << c.state;
    const ScreenMessage want = c.result == -1 ? ScreenMessage{c.id, screen, 0x1234u} : ScreenMessage{7, 7, 7};
    EXPECT_EQ(std::vector<uint32_t>({out.id, out.handle, out.sender}), std::vector<uint32_t>({want.id, want.handle, want.sender}));
  }
}

// The render pass of a loop whose screen has gone, or that has none, ends the loop.
TEST_F(Screens, RenderingWithoutALiveScreenEndsTheLoop) {
  const uint32_t gone = create(SCREEN_GROUP, 0);
  destroy_object(gone);
  for (const uint32_t screen : {gone, 0u}) {
    screen_loop().current = screen;
    quit_requested() = 0;
    second_mode_render();
    EXPECT_EQ(quit_requested(), 1) << screen;
  }
  // A live screen without a view is drawn and the loop goes on.
  const uint32_t live = create(SCREEN_GROUP, 0);
  screen_loop().current = live;
  quit_requested() = 0;
  g_deliveries.clear();
  second_mode_render();
  EXPECT_EQ(quit_requested(), 0);
  EXPECT_EQ(ids_for(live), std::vector<uint32_t>{MSG_SCREEN_DRAW});
  screen_loop().current = 0;
}

// Selection and deselection go from the one element to the other, without data.
TEST_F(Screens, SelectionMessagesNameTheirSender) {
  const uint32_t from = create(ELEMENT_GROUP, 0), to = create(ELEMENT_GROUP, 0);
  g_deliveries.clear();
  send_msg_12003(from, to);
  send_msg_12004(from, to);
  EXPECT_EQ(ids_for(to), (std::vector<uint32_t>{MSG_ELEMENT_SELECT, MSG_ELEMENT_DESELECT}));
  expect_bare_deliveries(from);
}

// Releasing the level's world forgets both players' objects.
TEST_F(Screens, ReleasingTheLevelWorldForgetsBothPlayers) {
  player_object_handle(0) = 0x00010001u;
  player_object_handle(1) = 0x00010002u;
  release_level_world();
  EXPECT_EQ(player_object_handle(0), 0u);
  EXPECT_EQ(player_object_handle(1), 0u);
}

TEST_F(Screens, ElementNotificationsAndActivation) {
  const uint32_t screen = create(SCREEN_GROUP, 0);
  const uint32_t el = create(ELEMENT_GROUP, 0);
  e(el).owner = screen;
  g_deliveries.clear();
  element_send_13004(el);
  element_send_13004(el);  // already active: told again
  element_send_13005(el);
  element_send_13005(el);  // already inactive: silent
  EXPECT_EQ(ids_for(screen), (std::vector<uint32_t>{MSG_SCREEN_ELEMENT_ACTIVE, MSG_SCREEN_ELEMENT_ACTIVE,
                                                    MSG_SCREEN_ELEMENT_INACTIVE}));
  // Each notice comes from the element with no data, and hands back the owner's answer; an element
  // without an owner, or a handle that names no element, tells nobody and answers 0.
  expect_bare_deliveries(el);
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord&, uint32_t) -> uint32_t { return 1; };
  EXPECT_EQ(element_send_13004(el), 1u);
  EXPECT_EQ(element_is_flag1(el), ELEMENT_ACTIVE);
  EXPECT_EQ(element_send_13005(el), 1u);
  EXPECT_EQ(element_is_flag1(el), 0u);
  const uint32_t lone = create(ELEMENT_GROUP, 0);
  EXPECT_EQ(element_send_13004(lone), 0u);
  EXPECT_EQ(element_send_13005(lone), 0u);
  destroy_object(lone);
  EXPECT_EQ(element_send_13004(lone), 0u);
  EXPECT_EQ(element_is_flag1(lone), 0u);
  EXPECT_EQ(element_is_flag1(0), 0u);
  g_handler_behaviour = nullptr;
  g_deliveries.clear();
  screen_activate(screen, 1);  // not activatable: nothing
  EXPECT_TRUE(ids_for(screen).empty());
  EXPECT_EQ(screen_flag2(screen), 0u);
  s(screen).flags = SCREEN_ACTIVATABLE;
  screen_activate(screen, 1);
  EXPECT_EQ(screen_flag2(screen), SCREEN_ACTIVE);
  EXPECT_EQ(ids_for(screen), std::vector<uint32_t>{MSG_SCREEN_FOCUS});
  for (const Delivery& d : g_deliveries) EXPECT_EQ(d.sender, 0u) << d.id;  // from no object
  // Deactivating tells the current screen, not this one, that the focus came back to it.
  const uint32_t current = create(SCREEN_GROUP, 0);
  screen_loop().current = current;
  g_deliveries.clear();
  screen_activate(screen, 0);
  EXPECT_EQ(screen_flag2(screen), 0u);
  EXPECT_TRUE(ids_for(screen).empty());
  EXPECT_EQ(ids_for(current), std::vector<uint32_t>{MSG_SCREEN_FOCUS_BACK});
  for (const Delivery& d : g_deliveries) EXPECT_EQ(d.sender, 0u) << d.id;
  expect_bare_deliveries(0u);
  screen_loop().current = 0;
}

TEST_F(Screens, AnElementsViewIsDestroyedOnceAndItsWordCleared) {
  const uint32_t el = create(ELEMENT_GROUP, 0);
  GuestStackFrame f;
  const uint32_t setup = f.alloc(sizeof(ElementSetup));
  guest_write(setup, ElementSetup{{0, 0, 64, 32}, 0, 0});
  e(el).view = 0x5A5A5A5Au;
  e(el).flags = 0x77u;
  element_init(el, 0, 1);  // no set-up record: the element is left as it is, no view made
  EXPECT_EQ(e(el).view, 0x5A5A5A5Au);
  EXPECT_EQ(e(el).flags, 0x77u);
  element_init(el, setup, 1);
  ASSERT_NE(e(el).view, 0u);
  EXPECT_EQ(e(el).flags, 0u);  // shown and inactive
  const uint32_t bad_before = guest_heap_stats().bad_frees;
  element_destroy_view(el);
  EXPECT_EQ(e(el).view, 0u);
  element_destroy_view(el);
  EXPECT_EQ(guest_heap_stats().bad_frees, bad_before);
}

// The set-up's rectangle is placed in the screen's safe area by the element's scale mode: offsets
// from the right and bottom edges with those bits, from the left and top without.
TEST_F(Screens, AnElementsRectangleIsAnchoredInTheSafeAreaByItsScaleMode) {
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{48, 36, 592, 444});
  struct Case {
    uint32_t mode;
    Rect want;
  };
  for (const Case& c : {Case{ANCHOR_RIGHT | ANCHOR_BOTTOM, {582, 424, 682, 474}}, Case{0, {10, 20, 110, 70}},
                        Case{ANCHOR_LEFT | ANCHOR_TOP, {58, 56, 158, 106}}}) {
    SCOPED_TRACE(c.mode);
    const uint32_t el = create(ELEMENT_GROUP, 0);
    GuestStackFrame f;
    const uint32_t setup = f.alloc(sizeof(ElementSetup));
    guest_write(setup, ElementSetup{{10, 20, 110, 70}, c.mode, 0});
    e(el).view = 0x5A5A5A5Au;  // a reused body's stale word
    element_init(el, setup, 0);
    EXPECT_EQ(e(el).view, 0u);  // no view asked for: none
    const Rect r = guest_read<Rect>(resolve_handle(el) + offsetof(ScreenElement, rect));
    EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
              std::vector<int32_t>({c.want.left, c.want.top, c.want.right, c.want.bottom}));
  }
}

TEST_F(Screens, ObjectiveAndPlayerIndicesFromScriptDataAreChecked) {
  group3_table_clear();
  LogCapture log;
  for (const int32_t bad : {-1, 32, 1000}) {
    EXPECT_EQ(group3_table_entry(bad), 0u);
    EXPECT_EQ(group3_table_set_b(bad, 5), 0u);
    EXPECT_EQ(group3_table_set_c(bad, 1, 2, 0, 1, 0, 0), 0u);
  }
  const ObjectiveTable& t = guest_ref<ObjectiveTable>(objective_table());
  EXPECT_EQ(t.count, 0u);
  EXPECT_EQ(t.focus.value, 0u);  // the words after the table are untouched
  EXPECT_TRUE(log.contains("no objective"));
  EXPECT_EQ(group3_table_set_c(31, 1, 2, 0, 1, 0, 0), 0u);  // set or refused, the answer is 0
  EXPECT_EQ(group3_table_set_b(31, 9), 1u);
  EXPECT_EQ(group3_table_set_b(31, 8), 0u);
  group3_table_set_c(31, 3, 4, 0, 1, 0, 0);  // re-used: count stays, result cleared
  EXPECT_EQ(t.count, 1u);
  EXPECT_EQ(t.entries[31].result_set, 0u);
  EXPECT_EQ(t.entries[31].result, 0u);  // an objective not yet resolved counts as not met at level end
  EXPECT_EQ(t.entries[31].message, 3u);
  EXPECT_EQ(t.entries[31].text, 4u);
  group3_table_set_c(0, 5, 6, 0, 1, 0, 0);  // the first objective is one like any other
  EXPECT_EQ(group3_table_set_b(0, 7), 1u);
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.entries[0].result, 7u);
  for (const int32_t i : {0, 1, 17, 31})  // each index names its own objective of the table
    EXPECT_EQ(static_cast<const void*>(g2h(group3_table_entry(i))), static_cast<const void*>(&t.entries[i])) << i;
  group3_counters_reset();
  group3_accumulate(2, 5, 5);
  group3_accumulate(1, 5, 6);
  EXPECT_EQ(player_stats().pair[2][1], 5);
  EXPECT_EQ(player_stats().pair[0][1], 6);
  EXPECT_EQ(player_stats().pair[0][0], 0);
}

// An objective set with its show flag posts its message as a notice for six seconds with the two
// display words; one set without it posts nothing.
namespace {
std::vector<std::array<uint32_t, 5>> g_notices;  // message, milliseconds, third word, the two display words
}  // namespace
TEST_F(Screens, AShownObjectivePostsItsNoticeForSixSeconds) {
  group3_table_clear();
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.status_notice_post;
  calls.status_notice_post = [](int32_t message, int32_t ms, uint32_t third, uint32_t a, uint32_t b) {
    g_notices.push_back({static_cast<uint32_t>(message), static_cast<uint32_t>(ms), third, a, b});
  };
  g_notices.clear();
  group3_table_set_c(4, 0x21, 0x22, 1, 1, 7, 9);
  group3_table_set_c(5, 0x31, 0x32, 0, 1, 7, 9);
  calls.status_notice_post = saved;
  EXPECT_EQ(g_notices, (std::vector<std::array<uint32_t, 5>>{{0x21, 6000, 0, 7, 9}}));
}

namespace {
// The focus object's linked object: answers its placement with (7, 8, 9) while g_answer is set.
bool g_answer = true;
uint32_t g_asked_length = 0;  // the length of the last placement question
uint32_t placement_answer(uint32_t, uint32_t, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  if (guest_read<MessageRecord>(message).id != MSG_GET_PLACEMENT) return 0;
  g_asked_length = guest_read<MessageRecord>(message).length;
  if (!g_answer) return 0;
  const float at[3] = {7, 8, 9};
  std::memcpy(g2h(data + 36), at, sizeof at);
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(placement_answer, cdecl);
}  // namespace

// The guide point: the stored point, or the position the focus object's linked object answers.
// A linked object that does not answer leaves the stored point and still gives the value word
// (the radar's guide arrow then points at the stored point); only a stale object gives 0.
TEST_F(Screens, TheFocusPointTakesTheLinkedObjectsAnswerAndKeepsTheStoredPointWithoutOne) {
  constexpr uint32_t GROUP = 9;
  add_registry(GROUP, 4, 0);
  add_class(GROUP, 1, WORLD_OBJECT_LINK_OFFSET + 16);  // class slot 1: a holder of a linked object
  ClassTraits answering;
  answering.handler = placement_answer_routine_word();
  add_class(GROUP, 2, 64, answering);
  add_class(GROUP, 3, 0x90);  // a focus object of another class
  group3_table_clear();
  GuestStackFrame frame;
  const uint32_t stored = frame.alloc<Vec3>(), out = frame.alloc<Vec3>(), out_handle = frame.alloc(4);
  guest_write<Vec3>(stored, {1, 2, 3});
  auto get = [&](uint32_t& value) {
    guest_write<Vec3>(out, {-1, -1, -1});
    value = focus_point_get(out, out_handle);
    const Vec3 p = guest_read<Vec3>(out);
    return std::vector<float>{p.x, p.y, p.z};
  };
  const uint32_t holder = create(GROUP, 1, 0), linked = create(GROUP, 2, 0);
  guest_write<uint32_t>(resolve_handle(holder) + WORLD_OBJECT_LINK_OFFSET, linked);
  uint32_t value = 0;
  group3_table_set_a(0x55, stored, 0);
  EXPECT_EQ(get(value), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(value, 0x55u);
  group3_table_set_a(0x66, stored, holder);
  g_asked_length = 0;
  EXPECT_EQ(get(value), (std::vector<float>{7, 8, 9}));
  EXPECT_EQ(value, 0x66u);
  EXPECT_EQ(g_asked_length, 48u);  // the placement record the linked object fills
  EXPECT_EQ(guest_read<uint32_t>(out_handle), holder);
  g_answer = false;
  EXPECT_EQ(get(value), (std::vector<float>{1, 2, 3})) << "no answer: the stored point";
  EXPECT_EQ(value, 0x66u) << "no answer: still the value word";
  g_answer = true;
  destroy_object(linked);
  EXPECT_EQ(get(value), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(value, 0u) << "a stale linked object";
  // A focus object with no linked object, of class 1 or another, gives its own position (body
  // +0x7C); a stale focus object gives 0 and the stored point.
  const uint32_t plain = create(GROUP, 3, 0);
  for (uint32_t h : {holder, plain}) {
    SCOPED_TRACE(h);
    guest_write<uint32_t>(resolve_handle(holder) + WORLD_OBJECT_LINK_OFFSET, 0);
    guest_write<Vec3>(resolve_handle(h) + 0x7C, {4, 5, 6});
    group3_table_set_a(0x77, stored, h);
    EXPECT_EQ(get(value), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(value, 0x77u);
  }
  destroy_object(plain);
  EXPECT_EQ(get(value), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(value, 0u) << "a stale focus object";
}

TEST_F(Screens, BehaviourLinksReportAndClearTheirOwnersSlots) {
  add_registry(ENTITY_GROUP, 78, 10);
  add_class(ENTITY_GROUP, 3, 0x300);
  add_registry(10, 17, 0);
  add_class(10, 0, 44);
  const uint32_t owner = create(ENTITY_GROUP, 3);
  const uint32_t b0 = create(10, 0), b1 = create(10, 0);
  const uint32_t body = resolve_handle(owner);
  guest_write<uint32_t>(body + offsetof(EntityBase, behaviour_handles), b0);
  guest_write<uint32_t>(body + offsetof(EntityBase, behaviour_handles) + 4, b1);
  for (uint32_t i = 0; i < 7; ++i) guest_write<float>(body + (i < 4 ? 0x20 + 4 * i : 0x60 + 4 * (i - 4)), 1.0f);
  // The words just past the two cleared runs are the orientation and the entity's own; they stay.
  guest_write<uint32_t>(body + 0x30, 0x3F800001u);
  guest_write<uint32_t>(body + 0x6C, 0x12345678u);
  clssys_destroy_link(owner, 1, 0);
  EXPECT_EQ(guest_read<uint32_t>(body + 0x30), 0x3F800001u);
  EXPECT_EQ(guest_read<uint32_t>(body + 0x6C), 0x12345678u);
  EXPECT_EQ(resolve_handle(b1), 0u);
  EXPECT_NE(resolve_handle(b0), 0u);
  EXPECT_EQ(guest_read<uint32_t>(body + offsetof(EntityBase, behaviour_handles) + 4), 0u);
  for (uint32_t i = 0; i < 7; ++i)
    EXPECT_EQ(guest_read<float>(body + (i < 4 ? 0x20 + 4 * i : 0x60 + 4 * (i - 4))), 0.0f) << i;
  // A report from a behaviour that destroys itself still names it as the sender.
  GuestStackFrame f;
  const uint32_t link = f.alloc(8);
  guest_write(link, BehaviourHead{owner, 0});
  g_deliveries.clear();
  clssys_update_link(b0, link, 3, 4, 1);
  ASSERT_EQ(ids_for(owner), std::vector<uint32_t>{MSG_BEHAVIOUR_REPORT});
  EXPECT_EQ(g_deliveries.back().sender, b0);
  // No room on the guest stack for the report: nothing is delivered and the answer is 0.
  g_deliveries.clear();
  {
    FailingGuestAllocation refuse(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(clssys_update_link(b1, link, 3, 4, 0), 0u);
  }
  EXPECT_TRUE(ids_for(owner).empty());
  clssys_clear_ref(b0, link, 0);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(owner) + offsetof(EntityBase, behaviour_handles)), 0u);
  // A slot past the two of the behaviour array clears nothing: the word after it is value A.
  guest_write<float>(resolve_handle(owner) + offsetof(EntityBase, primary_supply), 7.0f);
  clssys_clear_ref(b0, link, 2);
  EXPECT_EQ(guest_read<float>(resolve_handle(owner) + offsetof(EntityBase, primary_supply)), 7.0f);
  // A link that reports to an object drops that word only; the owner's slot stays.
  guest_write<uint32_t>(resolve_handle(owner) + offsetof(EntityBase, behaviour_handles), b0);
  guest_write<uint32_t>(link + 4, b1);
  clssys_clear_ref(b0, link, 0);
  EXPECT_EQ(guest_read<uint32_t>(link + 4), 0u);
  EXPECT_EQ(guest_read<uint32_t>(link), owner);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(owner) + offsetof(EntityBase, behaviour_handles)), b0);
  // An owner that has gone has no slots to clear: nothing is written anywhere.
  destroy_object(owner);
  const uint32_t low = offsetof(EntityBase, behaviour_handles);  // where a slot of no body would lie
  const uint32_t kept = guest_read<uint32_t>(low);
  guest_write<uint32_t>(low, 0xC0FFEE02u);
  clssys_clear_ref(b0, link, 0);
  EXPECT_EQ(guest_read<uint32_t>(low), 0xC0FFEE02u);
  guest_write<uint32_t>(low, kept);
}
