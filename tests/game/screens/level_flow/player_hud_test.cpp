// The in-game display of a player view: its set-up's element placement and first visibility, the
// layout update for a split view, the draw's visibility rules and draw order, the class resources,
// the teardown, and the accessors with their checks; the status notices it shows (queue order,
// preference, immediate notices, what is dropped) and the status box screen. The element classes the
// display makes that are not built yet stand in as elements that take their rectangle and record
// their draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_records.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_constants.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/player_hud_layout.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/level_flow/status_notice.h"
#include "game/system_library/game_clock.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/guest_fixture.h"

namespace {

// The element classes of the display that stand in here, recording their draws (the text box,
// class 2, the caption, class 11, the picture panel, class 23, the subtitle strip, class 25, the
// shield gauge, class 26, and the warning line, class 27, are the real ones; the marker classes
// draw over the view in their own suite).
constexpr uint32_t STAND_IN_CLASSES[] = {4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 19, 20};
constexpr uint32_t STAND_IN_BODY = 0x74;

std::vector<uint32_t> g_drawn;  // classes of the elements drawn, in order
std::vector<std::string> g_calls;

uint32_t stand_in_element(uint32_t header, uint32_t, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_INIT: element_init(handle, data, 0); return 1;
    case MSG_ELEMENT_DRAW: g_drawn.push_back(handle_class(handle)); return 1;
    default: return 0;
  }
}
GUEST_ROUTINE_SYNTHETIC(stand_in_element, cdecl);


Rect rect_of(uint32_t element) { return guest_read<Rect>(resolve_handle(element) + offsetof(ScreenElement, rect)); }
std::tuple<int32_t, int32_t, int32_t, int32_t> tup(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

class PlayerHud : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    g_drawn.clear();
    g_calls.clear();
    ClassTraits t;
    t.handler = stand_in_element_routine_word();
    for (uint32_t c : STAND_IN_CLASSES) add_class(ELEMENT_GROUP, c, STAND_IN_BODY, t);
    // The player objects: bare controller bodies.
    add_class(1, 0, sizeof(CameraController));
    add_class(ENTITY_GROUP_FOR_TEST, 0, sizeof(EntityBase));
    extent({0, 0, 640, 480});
    for (uint32_t w : {HUD_VISIBLE_ADDR, VIEW_NOTIFY_WORD_ADDR}) guest_write<uint32_t>(w, 1);
    guest_write<uint32_t>(HUD_SEQUENCE_WORD_ADDR, 0);
    player_object_handle(0) = player_object_handle(1) = 0;
    player_count() = 1;
    register_sound_set_type();
  }
  static constexpr uint32_t ENTITY_GROUP_FOR_TEST = 2;
  void extent(const Rect& r) { guest_write(SCREEN_SAFE_RECT_ADDR, r); }
  // A player object in slot `index` with an entity in `state` (no entity for state -1).
  uint32_t player(uint32_t index, int16_t state) {
    const uint32_t p = create(1, 0, 0);
    player_object_handle(index) = p;
    if (state >= 0) {
      const uint32_t e = create(ENTITY_GROUP_FOR_TEST, 0, 0);
      guest_ref<InstanceHeader>(handle_record(e)).state = state;
      guest_ref<CameraController>(resolve_handle(p)).entity = e;
    }
    return p;
  }
  uint32_t display(uint32_t owner, const Rect& r) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    ScreenInitRecord& s = guest_ref<ScreenInitRecord>(record);
    s.rect = r;
    s.class_word = owner;
    const uint32_t d = create_object(SCREEN_GROUP, PLAYER_HUD_CLASS, record, SCREEN_RECORD_BYTES);
    if (owner) guest_ref<CameraController>(resolve_handle(owner)).view.draw_object_b = d;
    return d;
  }
  PlayerHudBody& hud(uint32_t d) { return guest_ref<PlayerHudBody>(resolve_handle(d)); }
  SubtitleStripElement& strip_of(uint32_t d) { return guest_ref<SubtitleStripElement>(resolve_handle(hud(d).elem_c25)); }
  // Update steps of a display's subtitle strip at `now`.
  void strip_tick(uint32_t d, uint32_t now) { element25_tick(0, resolve_handle(hud(d).elem_c25), now, 0); }
  // With sound off the stream reports ready at once and not playing: two steps 99 ms apart end
  // the strip's text.
  void strip_runs_out(uint32_t d) {
    strip_tick(d, 5000);
    strip_tick(d, 5099);
  }
  bool shown(uint32_t element) { return element_is_shown(element) != 0; }
};

TEST_F(PlayerHud, SetUpPlacesEveryElementAndHidesFour) {
  extent({16, 8, 624, 472});
  set_panel_opening_enabled(1);
  const uint32_t p = player(0, 0);
  const uint32_t d = display(p, {0, 0, 640, 480});
  ASSERT_NE(resolve_handle(d), 0u);
  const PlayerHudBody h = hud(d);
  EXPECT_EQ(h.player_object, p);
  // Before the extent's move of (16, 8): the 640 x 480 placements.
  const struct {
    uint32_t element;
    Rect at;
  } cases[] = {
      {h.elem_c4, {42, 197, 52, 329}},     {h.elem_c5, {24, 66, 50, 366}},   {h.elem_c6, {24, 66, 50, 366}},
      {h.elem_c7, {10, 98, 42, 398}},      {h.elem_c26, {10, 98, 42, 398}},  {h.elem_c8, {0, 0, 129, 50}},
      {h.elem_c10, {0, 0, 624, 40}},       {h.elem_c27, {0, 0, 624, 40}},    {h.elem_c23, {50, 345, 150, 476}},
      {h.elem_c25, {150, 280, 498, 395}},  {h.elem_c9, {54, 350, 85, 381}},  {h.elem_c16, {54, 350, 85, 381}},
      {h.elem_c11, {320, 40, 449, 90}},    {h.elem_c13, {0, 0, 640, 480}},   {h.elem_c19, {0, 0, 640, 480}},
      {h.elem_c2, {195, 115, 445, 315}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(handle_class(c.element));
    ASSERT_NE(c.element, 0u);
    EXPECT_EQ(tup(rect_of(c.element)), tup({c.at.left + 16, c.at.top + 8, c.at.right + 16, c.at.bottom + 8}));
  }
  for (uint32_t e : {h.elem_c6, h.elem_c10, h.elem_c17, h.elem_c2}) EXPECT_FALSE(shown(e)) << handle_class(e);
  for (uint32_t e : {h.elem_c4, h.elem_c5, h.elem_c8, h.elem_c27, h.elem_c20, h.elem_c19}) EXPECT_TRUE(shown(e));
  EXPECT_EQ(h.elem_extra, 0u);
  // The overlay screen is made but is not one of the children.
  ASSERT_NE(h.child_screen, 0u);
  for (uint32_t c : h.head.children) EXPECT_NE(c, h.child_screen);
  // Without the picture sheet the sprites have no size: their rectangles are the corners alone.
  EXPECT_EQ(tup(h.sprite_rect[0]), tup({3 + 16, 337 + 8, 3 + 16, 337 + 8}));
  EXPECT_EQ(tup(h.sprite_rect[3]), tup({83 + 16, 341 + 8, 83 + 16, 341 + 8}));
  // The text box is made open at once, with panel opening (on here) put back on after it; the
  // panels made later open by their steps.
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(h.elem_c2)).state, 1);
  EXPECT_EQ(panel_opening_enabled(), 1u);
  // The text box's centre truncates toward the left.
  const uint32_t odd = display(0, {0, 0, 641, 481});
  EXPECT_EQ(tup(rect_of(hud(odd).elem_c2)), tup({195 + 16, 115 + 8, 445 + 16, 315 + 8}));
}

TEST_F(PlayerHud, LayoutUpdateMovesTheFirstPlayersElementsFurtherDown) {
  extent({0, 24, 640, 480});
  const uint32_t first = player(0, 0), second = player(1, 0);
  const uint32_t mode3 = display(0, {0, 0, 640, 480});  // stands for the player's class-3 screen
  guest_ref<CameraController>(resolve_handle(first)).view.draw_object_a = mode3;
  const uint32_t d1 = display(first, {0, 0, 640, 480}), d2 = display(second, {0, 0, 640, 480});
  // The sprites' sizes as the class load cuts them from the picture sheet.
  const float sizes[4][2] = {{100, 56}, {74, 65}, {6, 61}, {11, 61}};
  const uint32_t sprites[4] = {HUD_SPRITE_A_ADDR, HUD_SPRITE_B_ADDR, HUD_SPRITE_C_ADDR, HUD_SPRITE_D_ADDR};
  for (int i = 0; i < 4; ++i) {
    guest_ref<SpriteRecord>(sprites[i]).width = sizes[i][0];
    guest_ref<SpriteRecord>(sprites[i]).height = sizes[i][1];
  }
  class10_display_update(d1, 0, 0, 640, 240);
  class10_display_update(d2, 0, 240, 640, 480);
  // The first player's elements lie 14 + 24 below the rectangle, the second's 24.
  EXPECT_EQ(tup(rect_of(hud(d1).elem_c8)), tup({0, 38, 129, 88}));
  EXPECT_EQ(tup(rect_of(hud(d2).elem_c8)), tup({0, 264, 129, 314}));
  EXPECT_EQ(tup(rect_of(hud(d1).elem_c4)), tup({42, 240 + 38 - 283, 52, 240 + 38 - 283 + 132}));
  // The text box from the screen rectangle's centre, without the extent's move.
  EXPECT_EQ(tup(rect_of(hud(d2).elem_c2)), tup({195, 360 - 125, 445, 360 + 75}));
  // The markers keep their rectangles; the screen rectangle is the new one, and the player's
  // class-3 screen takes it.
  EXPECT_EQ(tup(rect_of(hud(d1).elem_c13)), tup({0, 24, 640, 504}));
  EXPECT_EQ(tup(hud(d1).head.rect), tup({0, 0, 640, 240}));
  EXPECT_EQ(tup(hud(mode3).head.rect), tup({0, 0, 640, 240}));
  EXPECT_EQ(tup(hud(d1).sprite_rect[0]), tup({3, 240 + 38 - 143, 103, 240 + 38 - 143 + 56}));
  EXPECT_EQ(tup(hud(d2).sprite_rect[1]), tup({7, 480 + 24 - 139, 81, 480 + 24 - 139 + 65}));
  EXPECT_EQ(tup(hud(d2).sprite_rect[2]), tup({80, 480 + 24 - 139, 86, 480 + 24 - 139 + 61}));
  EXPECT_EQ(tup(hud(d2).sprite_rect[3]), tup({83, 480 + 24 - 139, 94, 480 + 24 - 139 + 61}));
  // The picture panel lays its pieces out afresh from its moved rectangle.
  for (uint32_t d : {d1, d2}) {
    const Rect r = rect_of(hud(d).elem_c23);
    const PicturePanelElement& panel = guest_ref<PicturePanelElement>(resolve_handle(hud(d).elem_c23));
    EXPECT_EQ(panel.base_rect[0], r.left);
    EXPECT_EQ(panel.base_rect[1], r.bottom - 135);
    EXPECT_EQ(panel.lamp_rect[0], r.left + 31);
  }
  // A view off the screen's left edge: the text box stands at that view's centre.
  class10_display_update(d2, 320, 240, 640, 480);
  EXPECT_EQ(tup(rect_of(hud(d2).elem_c2)), tup({480 - 125, 360 - 125, 480 + 125, 360 + 75}));
  class10_display_update(0x12345678, 0, 0, 1, 1);  // a stale display: nothing
}

TEST_F(PlayerHud, DrawShowsElementsByTheFramesRules) {
  const uint32_t p = player(0, 5);  // an entity in state 5 shows the lead marker
  const uint32_t d = display(p, {0, 0, 640, 480});
  send_message(MSG_SCREEN_DRAW, 0, d, 0, 0);
  const PlayerHudBody h = hud(d);
  EXPECT_TRUE(shown(h.elem_c5));
  EXPECT_FALSE(shown(h.elem_c6));
  EXPECT_FALSE(shown(h.elem_c16));
  EXPECT_TRUE(shown(h.elem_c17));
  // Slot order of the visible children: the marker classes follow the gauges.
  EXPECT_EQ(g_drawn, (std::vector<uint32_t>{4, 5, 7, 8, 9, 13, 14, 15, 17, 20, 19}));
  // Camera mode 3 swaps the gauges; an entity in state 0 hides the lead marker again.
  guest_write<uint32_t>(VIEW_NOTIFY_WORD_ADDR, 0);
  guest_ref<InstanceHeader>(handle_record(guest_ref<CameraController>(resolve_handle(p)).entity)).state = 0;
  g_drawn.clear();
  EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, d, 0, 0), 1u);
  EXPECT_FALSE(shown(h.elem_c5));
  EXPECT_TRUE(shown(h.elem_c6));
  EXPECT_FALSE(shown(h.elem_c17));
  EXPECT_EQ(g_drawn, (std::vector<uint32_t>{4, 6, 7, 8, 9, 13, 14, 15, 20, 19}));
  // Hidden display: only the picture and the subtitle strip, and only during a sequence (an open
  // strip with a text sets the text size as it draws).
  view_test::serve_ui_texts({{40, "line"}});
  guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, 1);
  strip_of(d).text_index = 40;
  strip_of(d).strip_width = 330;
  guest_write<uint32_t>(HUD_VISIBLE_ADDR, 0);
  g_drawn.clear();
  text_set_param(20.0f);
  send_message(MSG_SCREEN_DRAW, 0, d, 0, 0);
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_EQ(text_get_size().to_float(), 20.0f);
  guest_write<uint32_t>(HUD_SEQUENCE_WORD_ADDR, 1);
  send_message(MSG_SCREEN_DRAW, 0, d, 0, 0);
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_EQ(text_get_size().to_float(), 16.0f);
  // The screen update is not this class's message.
  EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, d, 0, 0), 0u);
}

TEST_F(PlayerHud, TwoPlayersHideTheStatusBarAndAPlayerWithoutAnEntityLosesItsGauges) {
  const uint32_t first = player(0, 0), second = player(1, -1);
  player_count() = 2;
  const uint32_t d1 = display(first, {0, 0, 640, 240}), d2 = display(second, {0, 240, 640, 480});
  send_message(MSG_SCREEN_DRAW, 0, d1, 0, 0);
  send_message(MSG_SCREEN_DRAW, 0, d2, 0, 0);
  const PlayerHudBody a = hud(d1), b = hud(d2);
  for (uint32_t e : {a.elem_c8, a.elem_c10, b.elem_c8, b.elem_c10, b.elem_c5, b.elem_c6, b.elem_c7, b.elem_c4})
    EXPECT_FALSE(shown(e)) << handle_class(e);
  for (uint32_t e : {a.elem_c16, b.elem_c16, a.elem_c5, a.elem_c7, a.elem_c4}) EXPECT_TRUE(shown(e)) << handle_class(e);
  // element_notify_child shows the status bar again until the next two-player draw.
  element_notify_child(d1, 1);
  EXPECT_TRUE(shown(a.elem_c8));
  element_notify_child(d1, 0);
  EXPECT_FALSE(shown(a.elem_c8));
}

// Alone, a player without an entity keeps its gauges: only a two-player draw takes them away.
TEST_F(PlayerHud, APlayerAloneWithoutAnEntityKeepsItsGauges) {
  const uint32_t p = player(0, -1);
  player_count() = 1;
  const uint32_t d = display(p, {0, 0, 640, 480});
  send_message(MSG_SCREEN_DRAW, 0, d, 0, 0);
  const PlayerHudBody h = hud(d);
  for (uint32_t e : {h.elem_c5, h.elem_c7, h.elem_c4, h.elem_c8}) EXPECT_TRUE(shown(e)) << handle_class(e);
  EXPECT_FALSE(shown(h.elem_c6));
}

// A pending level end is driven from each display's draw with its player's view: in a two-player
// game only player two's view leaves the level once the deadline has passed.
TEST_F(PlayerHud, APendingLevelEndLeavesFromPlayerTwosDisplay) {
  const uint32_t first = player(0, 0), second = player(1, 0);
  player_count() = 2;
  for (uint32_t p : {first, second}) guest_ref<CameraController>(resolve_handle(p)).view.owner = p;
  const uint32_t d1 = display(first, {0, 0, 640, 240}), d2 = display(second, {0, 240, 640, 480});
  quit_requested() = 0;
  game_clock_ms() = 5000;
  level_end_state() = LevelEndState{};
  level_end_state().active = level_end_state().started = 1;
  level_end_state().deadline = 4999;
  send_message(MSG_SCREEN_DRAW, 0, d1, 0, 0);
  EXPECT_EQ(quit_requested(), 0);
  EXPECT_EQ(level_end_state().active, 1u);
  send_message(MSG_SCREEN_DRAW, 0, d2, 0, 0);
  EXPECT_EQ(quit_requested(), 1);
  EXPECT_EQ(level_end_state().active, 0u);
  EXPECT_EQ(level_end_state().started, 0u);
  level_end_state() = LevelEndState{};
  quit_requested() = 0;
}

TEST_F(PlayerHud, AccessorsForwardToTheirElementsAndRefuseOtherIndexes) {
  const uint32_t p = player(0, 0);
  const uint32_t d = display(p, {0, 0, 640, 480});
  const uint32_t warning = resolve_handle(hud(d).elem_c27);
  WarningLineElement& w = guest_ref<WarningLineElement>(warning);
  w.show[0] = w.show[1] = 7;
  w.next_flash_time = 0x5A5A;
  class10_set_entry(d, 1, 1);
  class10_set_entry(d, 0, 0);
  EXPECT_EQ(w.show[0], 0u);
  EXPECT_EQ(w.show[1], 1u);
  {
    LogCapture log;
    class10_set_entry(d, 2, 9);  // what lies after the two flags stays
    EXPECT_EQ(log.count("[SCREEN] class10_set_entry: index 2 is not a warning flag (0 or 1); nothing is written"), 1u);
  }
  EXPECT_EQ(w.next_flash_time, 0x5A5Au);  // the word before the flags stays too
  EXPECT_EQ(w.show[1], 1u);
  // The strip's text update takes the forced-show word, which the display leaves 0.
  EXPECT_EQ(class10_message_showing(d), 0u);
  strip_of(d).force_shown = 1;
  guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 100);
  class10_show_message(d, 812, 4000);
  class10_set_picture(d, 0, 2500);
  EXPECT_EQ(strip_of(d).text_index, 812);
  EXPECT_EQ(strip_of(d).duration, 4000u);
  EXPECT_EQ(strip_of(d).force_shown, 0u);
  EXPECT_EQ(guest_ref<PicturePanelElement>(resolve_handle(hud(d).elem_c23)).picture_end, 2600u);
  EXPECT_EQ(class10_message_showing(d), 1u);
  EXPECT_EQ(class10_message_showing(0x12345678), 0u);
  // Without a display (a stale handle, an empty or an unknown player slot) the accessors do nothing.
  constexpr uint32_t GONE = 0x12345678;
  const uint32_t text = crt_calloc(1, 8);
  class10_set_picture(GONE, 0, 9000);
  class10_show_message(GONE, 813, 9000);
  class10_set_entry(GONE, 0, 1);
  element_notify_child(GONE, 0);
  for (const int32_t slot : {1, 2, -1}) {
    class10_child_d(slot, text, 0, 12.0f, 0);
    class10_child_e(slot, 1);
  }
  EXPECT_EQ(strip_of(d).text_index, 812);
  EXPECT_EQ(guest_ref<PicturePanelElement>(resolve_handle(hud(d).elem_c23)).picture_end, 2600u);
  EXPECT_EQ(w.show[0], 0u);
  EXPECT_EQ(guest_ref<CaptionElement>(resolve_handle(hud(d).elem_c11)).shown, 0u);
}

TEST_F(PlayerHud, TeardownDestroysEveryElementAndTheClassUnloadDropsItsSounds) {
  const uint32_t p = player(0, 0);
  const uint32_t d = display(p, {0, 0, 640, 480});
  const PlayerHudBody h = hud(d);
  // The divider is 640 x 5 black after the class load, whatever the texture.
  const SpriteRecord divider = guest_read<SpriteRecord>(HUD_DIVIDER_SPRITE_ADDR);
  EXPECT_EQ(divider.width, 640.0f);
  EXPECT_EQ(divider.height, 5.0f);
  EXPECT_EQ(divider.colour_top_left, 0xFF000000u);
  EXPECT_NE(guest_read<uint32_t>(HUD_SOUND_A_ADDR), 0u);
  EXPECT_NE(guest_read<uint32_t>(HUD_SOUND_B_ADDR), 0u);
  destroy_object(d);
  for (uint32_t e : {h.elem_c4, h.elem_c26, h.elem_c27, h.elem_c2, h.elem_c19, h.elem_c6, h.child_screen})
    EXPECT_EQ(resolve_handle(e), 0u) << handle_class(e);
  // The class resources stay until the pools go.
  EXPECT_NE(guest_read<uint32_t>(HUD_SOUND_A_ADDR), 0u);
  unregister_all_classes();
  EXPECT_EQ(guest_read<uint32_t>(HUD_SOUND_A_ADDR), 0u);
  EXPECT_EQ(guest_read<uint32_t>(HUD_SOUND_B_ADDR), 0u);
}

// The class load cuts the divider from texels 179-185 by 236-240 of the display's sheet.
TEST_F(PlayerHud, TheClassLoadCutsTheDividerFromItsTexels) {
  screen_test::plant_sheets({{"hud_sheet", 256, 256, HUD_TEXTURE_NAME_ADDR}});
  class10_class_load();
  const SpriteRecord divider = guest_read<SpriteRecord>(HUD_DIVIDER_SPRITE_ADDR);
  EXPECT_NE(divider.texture, 0u);
  EXPECT_EQ(screen_test::texels(divider, 256, 256), (screen_test::Four{179, 236, 185, 240}));
}

// ---------------------------------------------------------------- status notices and the status box

class StatusNotices : public PlayerHud {
 protected:
  void SetUp() override {
    PlayerHud::SetUp();
    status_notices_reset();
    guest_write<uint32_t>(GAMEPLAY_HOLD_WORD_ADDR, 0);
    guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 1);  // the streamed sounds report ready at once
    level_set_has_world(0);
    display_ = display(player(0, 0), {0, 0, 640, 480});
    name_ = crt_calloc(1, 512);
    std::memcpy(g2h(name_), "line", 5);
  }
  void post_at(uint32_t time, int32_t text, uint32_t kind, uint32_t name = 1) {
    guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, time);
    status_notice_post(text, 6000, kind, 0, name == 1 ? name_ : name);
  }
  const StatusNotice& entry(uint32_t i) { return guest_ref<StatusNotice>(STATUS_NOTICES_ADDR + sizeof(StatusNotice) * i); }
  uint32_t display_ = 0, name_ = 0;
};

TEST_F(StatusNotices, TheOldestWaitsLeastAndAPreferredEntryIsTakenWhenReachedOnce) {
  post_at(50, 701, 0);
  post_at(80, 702, 1);
  post_at(60, 703, 0);
  EXPECT_EQ(entry(1).prefer, 1u);
  std::vector<int32_t> shown;
  for (int i = 0; i < 3; ++i) {
    status_notice_service();
    shown.push_back(strip_of(display_).text_index);
    strip_runs_out(display_);
  }
  EXPECT_EQ(shown, (std::vector<int32_t>{703, 701, 702}));
  EXPECT_EQ(guest_read<uint32_t>(STATUS_STREAM_PENDING_ADDR), 1u);
  status_notice_service();  // the sound reported ready: started
  EXPECT_EQ(guest_read<uint32_t>(STATUS_STREAM_PENDING_ADDR), 0u);
  // While the strip shows a text the next notice waits.
  post_at(90, 704, 0);
  class10_show_message(display_, 900, 1000);
  status_notice_service();
  EXPECT_EQ(strip_of(display_).text_index, 900);
  EXPECT_EQ(entry(0).text, 704);
  strip_runs_out(display_);
  status_notice_service();
  EXPECT_EQ(strip_of(display_).text_index, 704);
  EXPECT_EQ(entry(0).text, 0);
}

// A queued notice's sound starts with the notice, whatever the length of its name (one letter
// included): the stream then waits to be reported ready.
TEST_F(StatusNotices, AQueuedNoticesSoundStartsWithItsNotice) {
  for (const char* name : {"x", "line"}) {
    SCOPED_TRACE(name);
    const uint32_t at = crt_calloc(1, 8);
    std::memcpy(g2h(at), name, std::strlen(name) + 1);
    post_at(50, 711, 0, at);
    guest_write<uint32_t>(STATUS_STREAM_PENDING_ADDR, 0);
    status_notice_service();
    EXPECT_EQ(strip_of(display_).text_index, 711);
    EXPECT_EQ(guest_read<uint32_t>(STATUS_STREAM_PENDING_ADDR), 1u);
    // The taken entry is freed: its text index and its name's first byte cleared, the rest kept.
    EXPECT_EQ(entry(0).text, 0);
    EXPECT_EQ(entry(0).sound[0], 0);
    EXPECT_EQ(entry(0).sound[1], name[1]);
    strip_runs_out(display_);
  }
}

// The service reads the table alone: a word just past it that reads as an older, preferred notice
// is never chosen, nor cleared.
TEST_F(StatusNotices, AnEntryPastTheTableIsNeverChosen) {
  const uint32_t past = STATUS_NOTICES_ADDR + sizeof(StatusNotice) * STATUS_NOTICE_COUNT;
  const StatusNotice kept = guest_read<StatusNotice>(past);
  StatusNotice planted{};
  planted.text = 799;
  planted.duration = 6000;
  planted.prefer = 1;
  planted.posted = 0;
  guest_write(past, planted);
  post_at(50, 707, 0);
  status_notice_service();
  const int32_t shown = strip_of(display_).text_index, left = guest_read<StatusNotice>(past).text;
  guest_write(past, kept);
  EXPECT_EQ(shown, 707);
  EXPECT_EQ(left, 799);
  EXPECT_EQ(entry(0).text, 0);
}

TEST_F(StatusNotices, ImmediateNoticesShowAtOnceAndEndTheStatusBox) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  guest_ref<ScreenInitRecord>(record).rect = {100, 50, 300, 150};
  guest_ref<ScreenInitRecord>(record).class_word = 0xFFFFFFFFu;  // no lifetime: it stays
  guest_write<uint32_t>(STATUS_STREAM_PENDING_ADDR, 1);
  // The box and its panel keep the record's rectangle, placed by nothing, off the usable corner.
  extent({32, 24, 608, 456});
  const uint32_t box = create_object(SCREEN_GROUP, STATUS_BOX_CLASS, record, SCREEN_RECORD_BYTES);
  ASSERT_NE(resolve_handle(box), 0u);
  EXPECT_EQ(guest_read<uint32_t>(STATUS_SCREEN_HANDLE_ADDR), box);
  EXPECT_EQ(guest_read<uint32_t>(STATUS_STREAM_PENDING_ADDR), 0u);  // the box starts with no stream waiting
  const StatusBoxBody b = guest_ref<StatusBoxBody>(resolve_handle(box));
  EXPECT_EQ(tup(b.inner), tup({110, 55, 290, 145}));
  EXPECT_EQ(handle_class(b.head.children[0]), 2u);  // the framed panel over its rectangle
  EXPECT_EQ(tup(rect_of(b.head.children[0])), tup({100, 50, 300, 150}));
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(box)).timer_ms, -1);
  for (const uint32_t id : {MSG_SCREEN_DRAW, MSG_SCREEN_UPDATE, MSG_SCREEN_SCENE_BEGIN, MSG_SCREEN_SCENE_END})
    EXPECT_EQ(send_message(id, 0, box, 0, 0), 1u) << id;
  EXPECT_EQ(send_message(MSG_PAD_CONNECTION, 0, box, 0, 0), 0u);  // not a message the box answers
  std::vector<int32_t> shown;
  for (uint32_t kind : {100u, 0xFFFFFFFFu}) {
    post_at(10, static_cast<int32_t>(kind & 0x3FF), kind);
    EXPECT_EQ(entry(0).text, 0) << "not queued";
    shown.push_back(strip_of(display_).text_index);
  }
  EXPECT_EQ(resolve_handle(box), 0u);
  EXPECT_EQ(guest_read<uint32_t>(STATUS_SCREEN_HANDLE_ADDR), 0u);
  EXPECT_EQ(shown, (std::vector<int32_t>{100, 1023}));
  post_at(10, 705, 99);
  EXPECT_EQ(entry(0).prefer, 99u);
  // A box with a lifetime ends on its timer.
  guest_ref<ScreenInitRecord>(record).class_word = 2000;
  const uint32_t timed = create_object(SCREEN_GROUP, STATUS_BOX_CLASS, record, SCREEN_RECORD_BYTES);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(timed)).timer_ms, 2000);
  send_message(MSG_TIMER, 0, timed, 0, 0);
  EXPECT_EQ(resolve_handle(timed), 0u);
  EXPECT_EQ(guest_read<uint32_t>(STATUS_SCREEN_HANDLE_ADDR), 0u);
}

TEST_F(StatusNotices, WhatIsNotQueued) {
  level_set_has_world(1);
  post_at(10, 706, 0);
  level_set_has_world(0);
  guest_write<uint32_t>(GAMEPLAY_HOLD_WORD_ADDR, 1);
  post_at(10, 707, 0);
  guest_write<uint32_t>(GAMEPLAY_HOLD_WORD_ADDR, 0);
  post_at(10, 708, 0, 0);               // no sound name
  post_at(10, 709, 0, name_ + 5);       // an empty one
  EXPECT_EQ(entry(0).text, 0);
  // A post to the full queue is dropped: what lies after its 24 entries stays as it was.
  const StatusNotice after = entry(STATUS_NOTICE_COUNT);
  guest_ref<StatusNotice>(STATUS_NOTICES_ADDR + sizeof(StatusNotice) * STATUS_NOTICE_COUNT) = StatusNotice{};
  for (uint32_t i = 0; i < STATUS_NOTICE_COUNT + 1; ++i) post_at(20 + i, 710 + static_cast<int32_t>(i), 0);
  EXPECT_EQ(entry(STATUS_NOTICE_COUNT - 1).text, 710 + static_cast<int32_t>(STATUS_NOTICE_COUNT) - 1);
  EXPECT_EQ(entry(STATUS_NOTICE_COUNT).text, 0);
  guest_ref<StatusNotice>(STATUS_NOTICES_ADDR + sizeof(StatusNotice) * STATUS_NOTICE_COUNT) = after;
  status_notices_reset();
  // A name longer than the entry's field is cut to it; the next entry is untouched.
  std::memset(g2h(name_), 'a', 400);
  post_at(30, 720, 0);
  EXPECT_EQ(strnlen(entry(0).sound, STATUS_NOTICE_NAME_BYTES), STATUS_NOTICE_NAME_BYTES - 1);
  EXPECT_EQ(entry(1).text, 0);  // not overwritten by the name's rest
  EXPECT_EQ(strip_of(display_).text_index, 0);
}

// ---------------------------------------------------------------- the warning line (element class 27)

TEST_F(PlayerHud, TheWarningLineFlashesWhileAFlagIsSet) {
  const uint32_t d = display(player(0, 0), {0, 0, 640, 480});
  const uint32_t e = hud(d).elem_c27;
  WarningLineElement& w = guest_ref<WarningLineElement>(resolve_handle(e));
  EXPECT_EQ(handle_class(e), 27u);
  EXPECT_EQ(w.show[0] + w.show[1], 0u);
  const uint32_t t0 = w.next_flash_time;
  auto draw_at = [&](uint32_t t) {
    message_clock_ms() = t;
    send_message(MSG_ELEMENT_DRAW, 0, e, 0, 0);
  };
  text_set_param(20.0f);
  draw_at(t0 + 50);  // both flags 0: nothing drawn, nothing advances
  EXPECT_EQ(text_get_size().to_float(), 20.0f);
  EXPECT_EQ(w.flash_alpha, 0);
  class10_set_entry(d, 1, 1);
  draw_at(t0);  // not later than the flash time: drawn, no step
  EXPECT_EQ(text_get_size().to_float(), 14.0f);
  EXPECT_EQ(w.flash_alpha, 0);
  std::vector<int32_t> alphas;
  for (uint32_t i = 1; i <= 9; ++i) {
    draw_at(t0 + 11 * i);
    alphas.push_back(w.flash_alpha);
  }
  EXPECT_EQ(alphas, (std::vector<int32_t>{32, 64, 96, 128, 160, 192, 224, 1, 33}));
  EXPECT_EQ(w.next_flash_time, t0 + 99 + 10);  // each step sets the next one 10 ms on
  draw_at(t0 + 109);                           // at that time, not past it: no step
  EXPECT_EQ(w.flash_alpha, 33);
  class10_set_entry(d, 0, 1);
  class10_set_entry(d, 1, 0);  // one flag alone keeps it shown
  draw_at(t0 + 200);
  EXPECT_EQ(w.flash_alpha, 65);
}

// The warning line draws the text it copied at its set-up, at most 51 characters of it, in red at
// its flash alpha: one glyph block of as many glyphs as the text has characters.
TEST_F(PlayerHud, TheWarningLineDrawsTheTextItTookAtItsSetUp) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  for (const std::string& text : {std::string("INCOMING"), std::string(60, 'w')}) {
    SCOPED_TRACE(text.size());
    view_test::serve_ui_texts({{1186, text.c_str()}});
    const uint32_t d = display(player(0, 0), {0, 0, 640, 480});
    const uint32_t e = hud(d).elem_c27;
    view_test::serve_ui_texts({{1186, "later"}});  // taken once: a later text is not the line's
    class10_set_entry(d, 0, 1);
    guest_ref<WarningLineElement>(resolve_handle(e)).flash_alpha = 96;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, e, 0, 0);
    const auto blocks = glyph_blocks(from, d3d_device_record()->put);
    ASSERT_EQ(blocks.size(), 1u);
    const uint32_t glyphs = static_cast<uint32_t>(std::min<size_t>(text.size(), 51));
    EXPECT_EQ(std::get<2>(blocks[0]), 96u << 24 | 0x00FF0000u);
    EXPECT_EQ(std::get<3>(blocks[0]), glyphs);
    // It ends 10 left of the element's right edge.
    const uint32_t copy = crt_calloc(1, 64);
    std::memcpy(g2h(copy), text.data(), glyphs);
    text_set_param(14.0f);
    const float width = text_width(copy).to_float();
    text_set_param(-1.0f);
    const float right = static_cast<float>(guest_ref<ScreenElement>(resolve_handle(e)).rect[2]);
    EXPECT_FLOAT_EQ(std::get<0>(blocks[0]), right - width - 10.0f);
    // And stands 10 below its top edge.
    const float top = static_cast<float>(guest_ref<ScreenElement>(resolve_handle(e)).rect[1]);
    EXPECT_FLOAT_EQ(std::get<1>(blocks[0]), top + 10.0f);
    crt_free(copy);
    destroy_object(d);
    update_all_objects();
  }
}

// ---------------------------------------------------------------- the top caption (element class 11)

TEST_F(PlayerHud, TheCaptionTakesTextsShorterThanItsFieldAndRestoresTheTextSize) {
  const uint32_t p = player(0, 0);
  const uint32_t d = display(p, {0, 0, 640, 480});
  const uint32_t e = hud(d).elem_c11;
  ASSERT_EQ(handle_class(e), 11u);
  const CaptionElement& c = guest_ref<CaptionElement>(resolve_handle(e));
  EXPECT_EQ(c.shown, 0u);
  const uint32_t text = crt_calloc(1, 96);
  std::memset(g2h(text), 'x', 78);
  class10_child_d(0, text, -1, 20.0f, 1);  // 78 characters: taken
  EXPECT_EQ(strnlen(c.text, sizeof c.text), 78u);
  EXPECT_EQ(c.colour, 0xFFFFFFFFu);
  EXPECT_EQ(c.size, 20.0f);
  std::memset(g2h(text), 'y', 79);
  class10_child_d(0, text, 0x11223344, 12.0f, 0);  // 79: nothing changes
  EXPECT_EQ(c.text[0], 'x');
  EXPECT_EQ(c.colour, 0xFFFFFFFFu);
  EXPECT_EQ(c.shown, 1u);
  class10_child_d(0, 0, 0x11223344, 12.0f, 0);  // no text: nothing changes either
  EXPECT_EQ(c.text[0], 'x');
  EXPECT_EQ(c.colour, 0xFFFFFFFFu);
  EXPECT_EQ(c.shown, 1u);
  text_set_param(16.0f);
  send_message(MSG_ELEMENT_DRAW, 0, e, 0, 0);
  EXPECT_EQ(text_get_size().to_float(), 16.0f);
  class10_child_e(0, 0);  // hidden, the text kept
  EXPECT_EQ(c.shown, 0u);
  EXPECT_EQ(c.text[0], 'x');
  class10_child_e(1, 1);  // the second player has no display: nothing
  EXPECT_EQ(c.shown, 0u);
  // Only slots 0 and 1 are players: the words either side of them are not read even when one
  // names this display's owner.
  for (const int32_t outside : {-1, 2}) {
    const uint32_t at = PLAYER_OBJECT_HANDLES_ADDR + 4 * static_cast<uint32_t>(outside);
    const uint32_t kept = guest_read<uint32_t>(at);
    guest_write<uint32_t>(at, p);
    class10_child_e(outside, 1);
    EXPECT_EQ(c.shown, 0u) << outside;
    guest_write<uint32_t>(at, kept);
  }
  class10_child_e(0, 1);
  EXPECT_EQ(c.shown, 1u);
  // A second player's display answers for slot 1 alone.
  const uint32_t second = display(player(1, 0), {0, 0, 640, 480});
  const CaptionElement& c2 = guest_ref<CaptionElement>(resolve_handle(hud(second).elem_c11));
  class10_child_e(1, 1);
  EXPECT_EQ(c2.shown, 1u);
  class10_child_e(0, 0);
  EXPECT_EQ(c.shown, 0u);
  EXPECT_EQ(c2.shown, 1u);
}

// ---------------------------------------------------------------- the picture panel (element class 23)

TEST_F(PlayerHud, ThePicturePanelOpensWithItsPictureBlinksAndDropsItWhenTheStreamStops) {
  const uint32_t texture = crt_calloc(1, sizeof(TextureResource));
  guest_ref<TextureResource>(texture).width = guest_ref<TextureResource>(texture).height = 64;
  view_test::plant_resource_type(1, {{1, "picture", texture}});
  const uint32_t picture = 1u << 16;
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  sound_layer_state().stream.playing = 1;  // no stream file: ready at once
  const uint32_t d = display(player(0, 0), {0, 0, 640, 480});
  const uint32_t el = hud(d).elem_c23;
  const PicturePanelElement& p = guest_ref<PicturePanelElement>(resolve_handle(el));
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(el)).tick, element23_tick_routine_word());
  auto tick = [&](uint32_t now) { element23_tick(0, resolve_handle(el), now, 0); };
  tick(50);  // at rest: nothing moves
  EXPECT_EQ(p.lamp_on + p.panel_open + static_cast<uint32_t>(p.reveal), 0u);
  guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 1000);
  element23_set_picture(el, picture, 4000);
  EXPECT_EQ(p.picture.texture, picture);
  EXPECT_EQ(view_test::refs_of(1, 0), 2);  // the panel holds its own reference
  EXPECT_EQ(p.picture_end, 5000u);
  // The first step finds the stream ready and opens 99 ms later; the lamp starts at once.
  tick(100);
  EXPECT_EQ(p.open_time, 199u);
  EXPECT_EQ(p.panel_open, 0u);
  EXPECT_EQ(p.lamp_on, 1u);
  tick(199);
  EXPECT_EQ(p.panel_open, 0u);
  tick(200);
  EXPECT_EQ(p.panel_open, 1u);
  // Open but not yet revealed: the picture is not drawn (its width would be -13).
  send_message(MSG_ELEMENT_DRAW, 0, el, 0, 0);
  EXPECT_EQ(p.picture.width, 100.0f);
  std::vector<int32_t> reveal;
  std::vector<uint32_t> lamp;
  for (uint32_t t = 270; t < 1600; t += 170) {
    tick(t);
    reveal.push_back(p.reveal);
    lamp.push_back(p.lamp_on);
  }
  EXPECT_EQ(reveal, (std::vector<int32_t>{20, 40, 60, 80, 100, 113, 113, 113}));
  // Toggles 165 ms apart: on (at 100), off, on, off, on, then on for good.
  EXPECT_EQ(lamp, (std::vector<uint32_t>{0, 1, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(p.blink_count, 3);
  EXPECT_EQ(std::make_tuple(p.slider_offset, p.arm_dx, p.arm_dy), std::make_tuple(85, 52, 85));
  // Drawn: the picture shows reveal + 15 texture columns, reveal - 13 pixels wide.
  send_message(MSG_ELEMENT_DRAW, 0, el, 0, 0);
  EXPECT_EQ(p.picture.width, 100.0f);
  EXPECT_FLOAT_EQ(p.picture.u_right, 128.0f / 64.0f);
  // The stream stops: that step clears the picture's end, the next drops it and the lamp.
  sound_layer_state().stream.playing = 0;
  tick(1700);
  EXPECT_EQ(p.picture_end, 0u);
  EXPECT_EQ(p.picture.texture, picture);
  tick(1701);  // dropped, and the first closing step
  EXPECT_EQ(p.picture.texture, 0u);
  EXPECT_EQ(p.reveal, 93);
  EXPECT_EQ(view_test::refs_of(1, 0), 1);
  EXPECT_EQ(p.lamp_on + static_cast<uint32_t>(p.blink_count), 0u);
  std::vector<int32_t> closing;
  for (uint32_t t = 1702; p.panel_open && t < 1800; ++t) {
    tick(t);
    closing.push_back(p.reveal);
  }
  EXPECT_EQ(closing, (std::vector<int32_t>{73, 53, 33, 13, 0}));
  // Closed, the slider and the arm are back at rest too.
  EXPECT_EQ(std::make_tuple(p.slider_offset, p.arm_dx, p.arm_dy), std::make_tuple(0, 0, 0));
  // A picture of 0 clears at once and still marks the panel in use; nothing polls the stream.
  element23_set_picture(el, 0, 300);
  tick(1900);
  EXPECT_EQ(p.stream_ready, 0u);
  EXPECT_EQ(p.panel_open, 0u);
  // Destroyed while holding a picture: its reference goes back.
  element23_set_picture(el, picture, 100);
  EXPECT_EQ(view_test::refs_of(1, 0), 2);
  destroy_object(el);
  EXPECT_EQ(view_test::refs_of(1, 0), 1);
}

// A panel that opened and lost its picture before its first opening step stays open at reveal 0
// (only a panel with something revealed closes), so the next picture opens at its first step
// without waiting for the stream again.
TEST_F(PlayerHud, APicturePanelOpenAtRevealZeroStaysOpenWithoutAPicture) {
  const uint32_t texture = crt_calloc(1, sizeof(TextureResource));
  guest_ref<TextureResource>(texture).width = guest_ref<TextureResource>(texture).height = 64;
  view_test::plant_resource_type(1, {{1, "picture", texture}});
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  sound_layer_state().stream.playing = 1;
  const uint32_t el = hud(display(player(0, 0), {0, 0, 640, 480})).elem_c23;
  const PicturePanelElement& p = guest_ref<PicturePanelElement>(resolve_handle(el));
  auto tick = [&](uint32_t now) { element23_tick(0, resolve_handle(el), now, 0); };
  guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 1000);
  element23_set_picture(el, 1u << 16, 4000);
  tick(100);
  tick(200);
  ASSERT_EQ(p.panel_open, 1u);
  ASSERT_EQ(p.reveal, 0);
  element23_set_picture(el, 0, 4000);
  tick(201);
  EXPECT_EQ(p.panel_open, 1u);
  element23_set_picture(el, 1u << 16, 4000);
  tick(202);
  EXPECT_EQ(p.reveal, 20);
  destroy_object(el);
}

// The panel's pieces stand at their places up from its bottom-left corner: the base, the arm moved
// right and up by its offsets, the slider and the lit lamp moved right by the slider's offset. On
// the fixed layout the pieces stay at their places.
TEST_F(PlayerHud, ThePicturePanelsPiecesMoveOutFromTheirPlaces) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const uint32_t d = display(player(0, 0), {0, 0, 640, 480});
  const uint32_t el = hud(d).elem_c23;
  constexpr uint32_t BASE = 0xFF100000u, SLIDER = 0xFF200000u, ARM = 0xFF300000u, LAMP = 0xFF400000u;
  for (const auto& [piece, colour] :
       {std::pair{ClassSprite::panel_base, BASE}, std::pair{ClassSprite::panel_slider, SLIDER},
        std::pair{ClassSprite::panel_arm, ARM}, std::pair{ClassSprite::panel_lamp, LAMP}}) {
    SpriteRecord r{};
    r.width = 8;
    r.height = 6;
    r.scale = 1;
    r.colour_top_left = r.colour_top_right = r.colour_bottom_left = r.colour_bottom_right = colour;
    guest_write(class_sprite(piece), r);
  }
  const Rect at = rect_of(el);
  const float l = static_cast<float>(at.left), b = static_cast<float>(at.bottom);
  PicturePanelElement& p = guest_ref<PicturePanelElement>(resolve_handle(el));
  p.slider_offset = 40;
  p.arm_dx = 24;
  p.arm_dy = 37;
  p.lamp_on = 1;
  const auto pieces = [&] {
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, el, 0, 0);
    std::vector<Quad> found;
    for (const Quad& q : quads_between(from, d3d_device_record()->put))
      if ((q.colour & 0xFF0FFFFFu) == 0xFF000000u && q.colour != 0xFF000000u) found.push_back(q);
    return found;
  };
  EXPECT_EQ(pieces(), (std::vector<Quad>{{l, b - 135, BASE},
                                         {l + 13 + 24, b - 135 - 37, ARM},
                                         {l + 20 + 40, b - 135, SLIDER},
                                         {l + 31 + 40, b - 131, LAMP}}));
  p.fixed_layout = 1;
  p.lamp_on = 0;
  EXPECT_EQ(pieces(), (std::vector<Quad>{{l, b - 135, BASE}, {l + 13, b - 135, ARM}, {l + 20, b - 135, SLIDER}}));
  destroy_object(d);
  update_all_objects();
}

// ---------------------------------------------------------------- the subtitle strip (element class 25)

TEST_F(PlayerHud, TheSubtitleStripPagesItsTextAndIsShownWhileTheStreamPlays) {
  view_test::serve_ui_texts({{40, "one\ntwo\r\nthree\nfour\nfive"}, {41, "single"}, {42, "a\nb\nc\nd"}});
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, 0);
  sound_layer_state().stream.playing = 1;  // no stream file: ready at once
  const uint32_t d = display(player(0, 0), {0, 0, 640, 480});
  const uint32_t el = hud(d).elem_c25;
  const SubtitleStripElement& s = strip_of(d);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(el)).tick, element25_tick_routine_word());
  guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 1000);
  element25_text_update(el, 40, 5000, 0);
  EXPECT_EQ(s.line_count, 5);  // the carriage return is dropped, each line feed breaks
  EXPECT_EQ(s.next_page_time, 3000u);  // two lines of five share 2000 of the 5000 ms
  EXPECT_EQ(s.open_time, 6000u);
  element25_text_update(el, -1, 10, 1);  // a negative index changes nothing
  EXPECT_EQ(s.text_index, 40);
  EXPECT_EQ(s.force_shown, 0u);
  EXPECT_EQ(element25_is_active(el), 1u);
  // Pages on the game clock: (0, 1), (2, 3) 2000 ms later, then (4) until the text ends.
  std::vector<int32_t> pages;
  for (uint32_t clock : {3000u, 3001u, 5001u, 5002u, 9000u}) {
    guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, clock);
    strip_tick(d, 100);
    pages.push_back(s.first_line);
  }
  EXPECT_EQ(pages, (std::vector<int32_t>{0, 2, 2, 4, 4}));
  // The first step found the stream ready and set the opening 99 ms after it.
  EXPECT_EQ(s.open_time, 199u);
  EXPECT_EQ(s.strip_width, 0);
  auto drawn_text = [&] {
    text_set_param(20.0f);
    send_message(MSG_ELEMENT_DRAW, 0, el, 0, 0);
    return text_get_size().to_float() == 16.0f;
  };
  strip_tick(d, 199);
  EXPECT_EQ(s.strip_width, 30);
  guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, 1);
  EXPECT_FALSE(drawn_text()) << "the text waits for the open strip";
  for (uint32_t t = 200; t < 210; ++t) strip_tick(d, t);
  EXPECT_EQ(s.strip_width, 330);
  strip_tick(d, 210);
  EXPECT_EQ(s.strip_width, 330);
  EXPECT_TRUE(drawn_text());
  guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, 0);
  EXPECT_FALSE(drawn_text()) << "subtitles off and not forced";
  // The level's text display moves the strip to the fixed layout.
  active_text_display() = 1;
  strip_tick(d, 211);
  EXPECT_EQ(s.fixed_layout, 1u);
  active_text_display() = 0;
  // The stream stops: the text ends at once, the strip closes a step at a time.
  sound_layer_state().stream.playing = 0;
  strip_tick(d, 212);
  EXPECT_EQ(s.text_index, 0);
  EXPECT_EQ(element25_is_active(el), 0u);
  strip_tick(d, 213);
  EXPECT_EQ(s.strip_width, 300);
  // One line: its page lasts the whole duration.
  guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 20000);
  element25_text_update(el, 41, 3000, 1);
  EXPECT_EQ(s.line_count, 1);
  EXPECT_EQ(s.next_page_time, 23000u);
  EXPECT_EQ(s.force_shown, 1u);
  EXPECT_EQ(s.fixed_layout, 0u);
  // Four lines: two pages, no empty third one.
  element25_text_update(el, 42, 4000, 0);
  for (uint32_t clock : {22001u, 24002u, 30000u}) {
    guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, clock);
    strip_tick(d, 300);
  }
  EXPECT_EQ(s.first_line, 2);
}

// ---------------------------------------------------------------- the shield gauge (element class 26)

TEST_F(PlayerHud, TheShieldGaugeFollowsTheShieldAndItsTrailDrainsAfterADelay) {
  const ScopedChosenValue<float> extra(GAUGE_BASE_EXTRA, 100.0f), threshold(GAUGE_MODE_THRESHOLD, 100.0f);
  const ScopedChosenValue<float> scale(GAUGE_MODE_SCALE, 0.01f), step(GAUGE_DRAIN_STEP, 20.0f);
  const ScopedChosenValue<float> empty(GAUGE_EMPTY_SHIELD, -1.0f);
  const float full[3] = {80.0f, 200.0f, 50.0f};  // the modes' full shields
  for (uint32_t m = 0; m < 3; ++m) guest_write<float>(FAMILY_A_MODE_SHIELDS_ADDR + 4 * m, full[m]);
  guest_ref<SpriteRecord>(class_sprite(ClassSprite::gauge_lower)).height = 95.0f;
  const uint32_t p = player(0, 0);
  EntityBase& e = guest_ref<EntityBase>(resolve_handle(guest_ref<CameraController>(resolve_handle(p)).entity));
  e.class_block = 0x1000;
  e.mode = 1;
  e.shield = 150.0f;
  const uint32_t d = display(p, {0, 0, 640, 480});
  const uint32_t el = hud(d).elem_c26;
  ASSERT_EQ(handle_class(el), 26u);
  const ShieldGaugeElement& g = guest_ref<ShieldGaugeElement>(resolve_handle(el));
  // One player, a mode whose full shield passes the threshold: 95 + 100 x (0.01 x 200).
  EXPECT_EQ(g.gauge_length, 295.0f);
  auto draw_at = [&](uint32_t t) {
    message_clock_ms() = t;
    send_message(MSG_ELEMENT_DRAW, 0, el, 0, 0);
  };
  auto height = [](ClassSprite s) { return guest_ref<SpriteRecord>(class_sprite(s)).height; };
  draw_at(1000);  // 295 x 0.75 = 221.25: the upper fill 126.25 high above the lower 95; the trail waits
  EXPECT_EQ(height(ClassSprite::gauge_mid), 200.0f);
  EXPECT_FLOAT_EQ(height(ClassSprite::fill_upper), 126.25f);
  EXPECT_EQ(height(ClassSprite::trail_upper), 0.0f);
  EXPECT_EQ(g.trail_value, 0.0f);
  EXPECT_EQ(g.drain_time, 1099u);
  draw_at(1098);
  EXPECT_EQ(g.trail_value, 0.0f);
  draw_at(1099);  // a rise: the trail jumps to the shield
  EXPECT_EQ(g.trail_value, 150.0f);
  EXPECT_EQ(g.drain_time, 0u);
  // Damage: the trail stands 99 ms, then drains a step a draw and stops at the shield.
  e.shield = 100.0f;
  std::vector<float> trail;
  for (uint32_t t : {2000u, 2050u, 2099u, 2100u, 2101u})
    draw_at(t), trail.push_back(g.trail_value);
  EXPECT_EQ(trail, (std::vector<float>{150.0f, 150.0f, 130.0f, 110.0f, 100.0f}));
  EXPECT_EQ(g.drain_time, 0u);
  EXPECT_FLOAT_EQ(height(ClassSprite::trail_upper), 52.5f);  // 295 x 0.5 - 95
  // Above the full shield the upper part is clamped to the gauge.
  e.shield = 260.0f;
  draw_at(3000);
  EXPECT_EQ(height(ClassSprite::fill_upper), 200.0f);
  // A mode change takes the new full shield at once and keeps the length: 295 x 40 / 50 - 95.
  e.mode = 2;
  e.shield = 40.0f;
  draw_at(3001);
  EXPECT_FLOAT_EQ(height(ClassSprite::fill_upper), 141.0f);
  EXPECT_EQ(g.gauge_length, 295.0f);
  // The empty shield, a mode outside the table, and a mode with no full shield (whose value
  // would be 0 / 0 and measure as full) draw nothing and move nothing.
  const uint32_t stamp = g.drain_time;
  const float trail_then = g.trail_value;
  e.shield = -1.0f;
  draw_at(5000);
  e.shield = 40.0f;
  e.mode = 3;
  draw_at(5001);
  guest_write<float>(FAMILY_A_MODE_SHIELDS_ADDR, 0.0f);
  e.mode = 0;
  e.shield = 0.0f;
  draw_at(5002);
  EXPECT_EQ(g.drain_time, stamp);
  EXPECT_EQ(g.trail_value, trail_then);
  EXPECT_FLOAT_EQ(height(ClassSprite::fill_upper), 141.0f);
  // Two players: the base length at every draw.
  e.mode = 1;
  player_object_handle(1) = p;
  draw_at(6000);
  EXPECT_EQ(g.gauge_length, 195.0f);
  EXPECT_EQ(height(ClassSprite::gauge_mid), 100.0f);
}

}  // namespace

