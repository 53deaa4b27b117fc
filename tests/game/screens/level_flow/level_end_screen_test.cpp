// The level-end screen: its layout over the usable screen (whatever rectangle its creator gave),
// the information screen above its panel, the two choices moved and taken by the pads, and the
// level's streamed sound armed, stepped and stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "app/subsystems.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/game_shell/vibration.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/dispatch.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/runtime_services.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/screens/screen_records.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/stack_frame_guard.h"

namespace {

constexpr uint32_t INFO_CLASS = 5;
constexpr int32_t ENTRY = 3;

class LevelEndScreen : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    set_extent(32, 24, 608, 456);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, -1);
    level_stream_state() = -1;
    set_current_catalogue_index(ENTRY);
    guest_write<uint32_t>(catalogue_entry(ENTRY), 0x1);
    quit_requested() = 0;
  }
  void TearDown() override {
    table_class_routines_reset_for_tests();
    GroupBaseTest::TearDown();
  }
  void set_extent(int32_t l, int32_t t, int32_t r, int32_t b) {
    const int32_t e[4] = {l, t, r, b};
    std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), e, sizeof e);
  }
  // A level-end screen made as the pause makes it, but over a rectangle that is not the extent.
  uint32_t open(int32_t pad) { return screen_test::open_screen(27, Rect{1, 2, 3, 4}, pad); }
  LevelEndScreenBody& body(uint32_t screen) { return guest_ref<LevelEndScreenBody>(resolve_handle(screen)); }
  Rect rect_of(uint32_t element) {
    const int32_t* r = guest_ref<ScreenElement>(resolve_handle(element)).rect;
    return Rect{r[0], r[1], r[2], r[3]};
  }
  uint32_t flags_of(uint32_t element) { return guest_ref<ScreenElement>(resolve_handle(element)).flags; }
  void update(uint32_t screen) { send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0); }
};

bool same(const Rect& r, int32_t l, int32_t t, int32_t rr, int32_t b) {
  return r.left == l && r.top == t && r.right == rr && r.bottom == b;
}

// The class load cuts the title from its picture (texels 0-255 by 0-63, the origin half its size back)
// and the header from the list strip's sheet (2-227 by 5-32, mirrored both ways), the header then
// 298 wide and taller by the image's correction float.
TEST_F(LevelEndScreen, TheClassLoadCutsTheTitleAndTheMirroredHeader) {
  using screen_test::Four;
  screen_test::plant_sheets(
      {{"title_pic", 256, 64, LEVEL_END_TITLE_NAME_ADDR}, {"strip_pic", 256, 64, LIST_MENU_STRIP_TEXTURE_ADDR}});
  guest_write<float>(LERP_CORR_B_ADDR, 3.5f);
  screen27_class_load();
  const SpriteRecord title = guest_read<SpriteRecord>(LEVEL_END_TITLE_SPRITE_ADDR);
  const SpriteRecord header = guest_read<SpriteRecord>(LEVEL_END_HEADER_SPRITE_ADDR);
  screen27_class_unload();
  EXPECT_NE(title.texture, 0u);
  EXPECT_EQ(screen_test::texels(title, 256, 64), (Four{0, 0, 255, 63}));
  EXPECT_EQ(screen_test::size_and_origin(title), (Four{255, 63, -127.5f, -31.5f}));
  EXPECT_NE(header.texture, 0u);
  EXPECT_EQ(screen_test::texels(header, 256, 64), (Four{227, 32, 2, 5}));
  EXPECT_EQ(header.width, 298.0f);
  EXPECT_EQ(header.height, 27.0f + 3.5f);
}

// The draw puts the title at the screen's centre 25 below its top and, while the header shows,
// the header at the panel's corner moved by the strip's inset and the image's two offsets.
TEST_F(LevelEndScreen, TheDrawPlacesTheTitleAndTheHeader) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 10.0f);
  guest_write<float>(LEVEL_END_HEADER_X_ADDR, 6.0f);
  guest_write<float>(ROLL_ARRIVE_MARGIN_ADDR, 4.0f);
  const uint32_t screen = open(2);
  ASSERT_NE(resolve_handle(screen), 0u);
  constexpr uint32_t TITLE = 0xFF111111u, HEADER = 0xFF222222u;
  for (const auto& [sprite, colour] :
       {std::pair{LEVEL_END_TITLE_SPRITE_ADDR, TITLE}, std::pair{LEVEL_END_HEADER_SPRITE_ADDR, HEADER}}) {
    SpriteRecord r{};
    r.width = 40;
    r.height = 20;
    r.scale = 1;
    r.colour_top_left = r.colour_top_right = r.colour_bottom_left = r.colour_bottom_right = colour;
    guest_write(sprite, r);
  }
  const auto drawn = [&](uint32_t colour) {
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
    std::vector<Quad> found;
    for (const Quad& q : quads_between(from, d3d_device_record()->put))
      if (q.colour == colour) found.push_back(q);
    return found;
  };
  EXPECT_EQ(drawn(TITLE), (std::vector<Quad>{{320.0f, 24.0f + 25.0f, TITLE}}));
  body(screen).show_header = 1;
  // The panel's corner (155, 99): 155 + 10 - 6 across, 99 - 10 + 4 down.
  EXPECT_EQ(drawn(HEADER), (std::vector<Quad>{{159.0f, 93.0f, HEADER}}));
  body(screen).show_title = 0;
  EXPECT_TRUE(drawn(TITLE).empty());
  destroy_object(screen);
}

TEST_F(LevelEndScreen, SetUpLaysTheScreenOutOverTheUsableScreen) {
  set_vibration_enabled(1);
  guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 1);
  const uint32_t screen = open(2);
  ASSERT_NE(resolve_handle(screen), 0u);
  const LevelEndScreenBody& s = body(screen);
  EXPECT_TRUE(same(s.head.rect, 32, 24, 608, 456));  // the record's own rectangle is overwritten
  // Centre 32 + 576 / 2 = 320; the panel 330 x 260, 75 below the top.
  EXPECT_EQ(s.panel_rect[0], 155);
  EXPECT_EQ(s.panel_rect[1], 99);
  EXPECT_EQ(s.panel_rect[2], 485);
  EXPECT_EQ(s.panel_rect[3], 359);
  // The information screen (the status list): 520 wide about the centre, from 20 above the panel
  // to its bottom.
  ASSERT_NE(resolve_handle(s.info_screen), 0u);
  EXPECT_EQ(handle_class(s.info_screen), INFO_CLASS);
  const ScreenObject& info = guest_ref<ScreenObject>(resolve_handle(s.info_screen));
  EXPECT_TRUE(same(info.rect, 60, 79, 580, 359));
  EXPECT_EQ(info.pad, 2u);
  EXPECT_EQ(info.owner, screen);
  EXPECT_EQ(s.info_open, 1u);
  EXPECT_EQ(s.panel_mode, 4);
  // The two choices, placed from the screen's left and top.
  EXPECT_TRUE(same(rect_of(s.option_frames[0]), 39, 376, 353, 428));
  EXPECT_TRUE(same(rect_of(s.option_frames[1]), 368, 376, 558, 428));
  EXPECT_TRUE(same(rect_of(s.option_texts[1]), 368, 376, 558, 428));
  // Their texts: the two choices' own, centred, at size 16.
  for (uint32_t i = 0; i < 2; ++i) {
    const TextElement& t = guest_ref<TextElement>(resolve_handle(s.option_texts[i]));
    EXPECT_EQ(t.text_index, i ? 843 : 841) << i;
    EXPECT_EQ(t.style, 2) << i;
    EXPECT_EQ(t.text_size, 16.0f) << i;
    // Made with class word 1: neither highlight bar (kinds 0 and 2) is drawn under a choice.
    EXPECT_EQ(t.bar_kind, 1) << i;
  }
  EXPECT_EQ(s.selected_choice, 0);
  EXPECT_NE(flags_of(s.option_frames[0]) & ELEMENT_ACTIVE, 0u);  // choice 0 starts highlighted
  EXPECT_EQ(flags_of(s.option_frames[1]) & ELEMENT_ACTIVE, 0u);
  for (uint32_t e : {s.option_frames[0], s.option_texts[0], s.option_frames[1], s.option_texts[1]})
    EXPECT_TRUE(element_is_shown(e));
  EXPECT_FALSE(element_is_shown(s.hint_icon_a));
  EXPECT_FALSE(element_is_shown(s.hint_icon_b));
  // The two button hints, 80 by 40, placed from the usable screen's corner (32, 24).
  EXPECT_TRUE(same(rect_of(s.hint_icon_a), 32 + 381, 24 + 374, 32 + 461, 24 + 414));
  EXPECT_TRUE(same(rect_of(s.hint_icon_b), 32 + 290, 24 + 374, 32 + 370, 24 + 414));
  EXPECT_EQ(s.show_title, 1u);
  EXPECT_EQ(s.show_header, 0u);
  EXPECT_EQ(s.saved_vibration, 1u);
  EXPECT_EQ(guest_read<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR), 0u);
  // Messages the class does not take are answered 0.
  EXPECT_EQ(send_message(MSG_SCREEN_ELEMENT_ACTIVE, 0, screen, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_SCREEN_CHILD_CLOSED, 0, screen, 0, 0), 0u);
  const LevelEndScreenBody made = s;
  destroy_object(screen);
  EXPECT_EQ(guest_read<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR), 1u);  // the display comes back
  // The teardown takes everything the screen made with it.
  for (uint32_t e : {made.info_screen, made.hint_icon_a, made.hint_icon_b, made.option_frames[0], made.option_texts[0],
                     made.option_frames[1], made.option_texts[1]})
    EXPECT_EQ(resolve_handle(e), 0u) << e;
}

struct Press {
  uint32_t port;
  PadChannel channel;
  float stick = 0.0f;  // with PAD_LEFT_X: the stick's value
};

TEST_F(LevelEndScreen, ThePadsMoveTheHighlightAndTakeAChoice) {
  struct Case {
    const char* what;
    int32_t pad;
    int32_t start;
    std::vector<Press> presses;
    int32_t selected;         // after the update (ignored once the screen is gone)
    uint32_t request;         // flag asked of the catalogue entry, 0 none
  };
  const Case cases[] = {
      {"any pad: port 3 moves on", -1, 0, {{3, PAD_DPAD_RIGHT}}, 1, 0},
      {"pad 2: port 1 is not read", 2, 0, {{1, PAD_DPAD_RIGHT}}, 0, 0},
      {"pad 1: port 2 is not read", 1, 0, {{2, PAD_DPAD_RIGHT}}, 0, 0},
      {"pad 3: port 3 is read", 3, 0, {{3, PAD_DPAD_RIGHT}}, 1, 0},
      {"previous from 0 wraps to 1", 2, 0, {{2, PAD_DPAD_LEFT}}, 1, 0},
      {"next from 1 wraps to 0", 2, 1, {{2, PAD_DPAD_RIGHT}}, 0, 0},
      {"the stick counts on its press frame", 0, 1, {{0, PAD_LEFT_X, -0.5f}}, 0, 0},
      {"the stick at the threshold is neither", 0, 0, {{0, PAD_LEFT_X, 0.0f}}, 0, 0},
      {"next and previous together move once", 0, 0, {{0, PAD_DPAD_RIGHT}, {0, PAD_DPAD_LEFT}}, 1, 0},
      {"confirm on choice 0 plays again", 0, 0, {{0, PAD_A}}, 0, 0x2},
      {"start confirms too, on choice 1 leaves", 0, 1, {{0, PAD_START}}, 1, 0x100000},
      {"confirm and next: the new choice acts", 0, 0, {{0, PAD_A}, {0, PAD_DPAD_RIGHT}}, 1, 0x100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_write<uint32_t>(catalogue_entry(ENTRY), 0x1);
    quit_requested() = 0;
    const uint32_t screen = open(c.pad);
    ASSERT_NE(resolve_handle(screen), 0u);
    body(screen).selected_choice = c.start;
    const uint32_t info_before = body(screen).info_screen;
    // Hidden choices and shown hints: a move that reopens the information shows the choices again
    // and hides the hints.
    const LevelEndScreenBody made = body(screen);
    for (uint32_t e : {made.option_frames[0], made.option_texts[0], made.option_frames[1], made.option_texts[1]})
      set_instance_flag2(e, 0);
    for (uint32_t e : {made.hint_icon_a, made.hint_icon_b}) set_instance_flag2(e, 1);
    for (const Press& p : c.presses) {
      pad_record_ref(p.port).pressed[p.channel] = 1;
      if (p.channel == PAD_LEFT_X) pad_record_ref(p.port).value[PAD_LEFT_X] = p.stick;
    }
    // A move read from the screen's pad plays the next of the move sounds (their list's turn
    // moves on by one), whichever way it goes; a press alone or one on another pad plays none.
    ResourceHandleList& move_sounds = guest_ref<ResourceHandleList>(LEVEL_END_MOVE_SOUNDS_ADDR);
    move_sounds.cursor = 5;
    bool move_read = false;
    for (const Press& p : c.presses)
      move_read |=
          (c.pad < 0 || p.port == static_cast<uint32_t>(c.pad)) &&
          (p.channel == PAD_DPAD_RIGHT || p.channel == PAD_DPAD_LEFT || (p.channel == PAD_LEFT_X && p.stick != 0.0f));
    update(screen);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    EXPECT_EQ(move_sounds.cursor, move_read ? 6 : 5);
    EXPECT_EQ(guest_read<uint32_t>(catalogue_entry(ENTRY)), 0x1u | c.request);
    if (c.request) {
      EXPECT_EQ(quit_requested(), 1);
      EXPECT_EQ(resolve_handle(screen), 0u);  // closed
      continue;
    }
    EXPECT_EQ(quit_requested(), 0);
    ASSERT_NE(resolve_handle(screen), 0u);
    const LevelEndScreenBody& s = body(screen);
    EXPECT_EQ(s.selected_choice, c.selected);
    const bool moved = c.selected != c.start || c.presses[0].channel == PAD_DPAD_RIGHT ||
                       c.presses[0].channel == PAD_DPAD_LEFT;
    if (c.pad >= 0 && c.presses[0].port != static_cast<uint32_t>(c.pad)) {
      EXPECT_EQ(s.info_screen, info_before);
    } else if (moved) {
      EXPECT_NE(s.info_screen, info_before);  // a move reopens the information
      for (uint32_t e : {s.option_frames[0], s.option_texts[0], s.option_frames[1], s.option_texts[1]})
        EXPECT_TRUE(element_is_shown(e));
      EXPECT_FALSE(element_is_shown(s.hint_icon_a));
      EXPECT_FALSE(element_is_shown(s.hint_icon_b));
    }
    if (c.selected != c.start) {
      EXPECT_NE(flags_of(s.option_frames[c.selected]) & ELEMENT_ACTIVE, 0u);
      EXPECT_EQ(flags_of(s.option_frames[c.start]) & ELEMENT_ACTIVE, 0u);
    }
    destroy_object(screen);
  }
}

// The move sound is positional: it plays at the first player's eye (the first three words of the
// player's view), at the origin when that player has no view or there is no first player.
uint32_t move_sound_payload(uint32_t) { return crt_calloc(1, sizeof(SoundSet)); }

TEST_F(LevelEndScreen, TheMoveSoundPlaysAtTheFirstPlayersEye) {
  ResourceTypeDescriptor d{};
  d.type_index = SOUND_SET_TYPE;
  d.create = dispatch_register_synthetic(&guest_adapter<&move_sound_payload, guest_conv_cdecl>, "move sound payload");
  const uint32_t descriptor = crt_calloc(1, sizeof d);
  guest_write(descriptor, d);
  register_resource_type(descriptor, 4);
  const uint32_t sound = alloc_resource_slot(SOUND_SET_TYPE);
  ASSERT_NE(sound, 0u);
  SoundSet& set = guest_ref<SoundSet>(resource_record(sound));
  set.flags = 1;  // positional
  set.far_distance = 50.0f;
  ClassTraits t;
  add_class(ELEMENT_GROUP, 30, 0x100, t);
  const uint32_t player = create_object(ELEMENT_GROUP, 30, 0, 0);
  const uint32_t view = crt_calloc(1, 16);
  const float eye[3] = {11.0f, -22.0f, 33.5f};
  std::memcpy(g2h(view), eye, sizeof eye);
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  const struct {
    const char* what;
    uint32_t player, view;
    std::array<float, 3> at;
  } cases[] = {{"the player's eye", player, view, {11.0f, -22.0f, 33.5f}},
               {"a player without a view", player, 0, {0.0f, 0.0f, 0.0f}},
               {"no first player", 0, view, {0.0f, 0.0f, 0.0f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    player_object_handle(0) = c.player;
    guest_write<uint32_t>(resolve_handle(player) + player_field::VIEW, c.view);
    const uint32_t screen = open(0);
    ASSERT_NE(resolve_handle(screen), 0u);
    ResourceHandleList& move_sounds = guest_ref<ResourceHandleList>(LEVEL_END_MOVE_SOUNDS_ADDR);
    const ResourceHandleList loaded = move_sounds;
    move_sounds = ResourceHandleList{};
    move_sounds.handles[0] = sound;
    move_sounds.count = 1;
    std::fill(std::begin(set.position), std::end(set.position), 99.0f);
    sound_layer_state().frame_count = 0;
    pad_record_ref(0).pressed[PAD_DPAD_RIGHT] = 1;
    {
      StackFrameGuard guard;  // the eye is copied into a stack frame of three words
      update(screen);
      EXPECT_TRUE(guard.check().empty()) << guard.describe();
    }
    pad_record_ref(0) = PadRecord{};
    move_sounds = loaded;
    EXPECT_EQ(sound_layer_state().frame_count, 1u);
    EXPECT_EQ((std::array<float, 3>{set.position[0], set.position[1], set.position[2]}), c.at);
    destroy_object(screen);
  }
  player_object_handle(0) = 0;
  sound_layer_state().frame_count = 0;
}

// The scripted player of the pause loop: in place of the frame's pad service, the pad of port 0
// moves to the second choice on the first frame and confirms on the second.
int g_pause_frames = 0;
void level_end_player() {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  ++g_pause_frames;
  if (g_pause_frames == 1) pad_record_ref(0).pressed[PAD_DPAD_RIGHT] = 1;
  if (g_pause_frames == 2) pad_record_ref(0).pressed[PAD_A] = 1;
  if (g_pause_frames > 10) runtime_request_exit("test");
}

// A one-player level whose player has died ends in the level-end screen, its goals met or not: the
// end of the level pauses the game with it, the pause loop runs it, and the second choice taken by
// the pad leaves the level (the request on the entry, the frame loop's quit) and ends the pause.
TEST_F(LevelEndScreen, AOnePlayerLevelEndsInTheScreenAndThePadsChoiceEndsThePause) {
  player_count() = 1;
  set_player_port(0, 0);
  pad_device_table(0) = 0x00340000;  // a controller at port 0
  host_override_register(guest_addr::frame_service, &guest_adapter<&level_end_player, guest_conv_cdecl>, "level_end_player");
  g_pause_frames = 0;
  level_end_arm(1, 0);
  level_end_state().goals_met = 1;  // the goals met: the player's death alone brings the screen
  game_clock_ms() += 1;
  level_end_update(0);
  ASSERT_EQ(is_game_paused(), 1u);
  const uint32_t screen = screen_loop().pause_screen;
  ASSERT_NE(resolve_handle(screen), 0u);
  EXPECT_EQ(handle_class(screen), 27u);
  gameplay_modal_loop();
  EXPECT_EQ(g_pause_frames, 2);
  EXPECT_EQ(is_game_paused(), 0u);
  EXPECT_EQ(screen_loop().pause_screen, 0u);
  EXPECT_EQ(resolve_handle(screen), 0u);
  EXPECT_EQ(guest_read<uint32_t>(catalogue_entry(ENTRY)), 0x1u | 0x100000u);
  EXPECT_EQ(quit_requested(), 1);
  // The choice returns the level end to idle: a later end can be armed again.
  EXPECT_EQ(level_end_state().active, 0u);
  EXPECT_EQ(level_end_state().started, 0u);
  EXPECT_EQ(level_end_state().screen_shown, 0u);
  runtime_forget_exit_request();
  pad_device_table(0) = 0;
  dispatch_reset();
}

// A two-player level ends at its deadline without a screen: until then nothing changes, then the
// frame loop is asked to quit and the end is over. Without a delay of its own the two players'
// delay is taken.
TEST_F(LevelEndScreen, ATwoPlayerLevelEndsAtItsDeadlineWithoutAScreen) {
  player_count() = 2;
  quit_requested() = 0;
  level_end_arm(1, -1);
  EXPECT_EQ(level_end_state().deadline, static_cast<uint32_t>(game_clock_ms()) + LEVEL_END_DELAY_TWO_PLAYERS_MS);
  level_end_arm(1, 50);
  game_clock_ms() += 10;
  level_end_update(0);
  EXPECT_EQ(level_end_active(), 1u);
  EXPECT_EQ(quit_requested(), 0);
  game_clock_ms() += 50;
  level_end_update(0);
  EXPECT_EQ(level_end_active(), 0u);
  EXPECT_EQ(level_end_state().started, 0u);
  EXPECT_EQ(quit_requested(), 1);
  EXPECT_EQ(is_game_paused(), 0u);
  EXPECT_EQ(screen_loop().pause_screen, 0u);
  quit_requested() = 0;
  player_count() = 1;
}

class LevelEndStream : public LevelEndScreen {
 protected:
  void SetUp() override {
    LevelEndScreen::SetUp();
    set_sound_off(1);  // the stream's state runs without sound
    names_ = 0x00330000;
    std::memcpy(g2h(names_), "dead_a\0dead_b\0", 14);
    dead_list_ = 0x00330100;
    guest_write<uint32_t>(dead_list_, names_);
    guest_write<uint32_t>(dead_list_ + 4, names_ + 7);
    guest_write<uint32_t>(dead_list_ + 8, 0);
  }
  void TearDown() override {
    set_sound_off(0);
    LevelEndScreen::TearDown();
  }
  // Level index 2: the dead list above, an empty alive list.
  void give_level_a_stream() {
    guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, 2);
    guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR + 16, dead_list_);
    guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR + 20, 0);
  }
  uint32_t names_ = 0, dead_list_ = 0;
};

TEST_F(LevelEndStream, APickDrawsOneRandomNameOfTheDeadPlayersList) {
  EXPECT_EQ(screen27_pick_stream(), 0u);  // index -1
  give_level_a_stream();
  for (int i = 0; i < 4; ++i) {
    // The next draw of the stream, seen by drawing it and putting the stream back.
    const uint32_t seed = guest_read<uint32_t>(RANDOM_SEED_1_ADDR), counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    const uint32_t r = random_int();
    guest_write<uint32_t>(RANDOM_SEED_1_ADDR, seed);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    EXPECT_EQ(screen27_pick_stream(), names_ + 7 * (r % 2));
  }
  // An empty list names nothing, whatever the words after its terminator hold.
  const uint32_t empty = dead_list_ + 0x40;
  guest_write<uint32_t>(empty, 0);
  guest_write<uint32_t>(empty + 4, names_);
  guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR + 16, empty);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(screen27_pick_stream(), 0u);
  guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR + 16, dead_list_);
  // An index past the image's eight pairs names nothing: not the word after them (which would
  // name the list here), nor one whose offset wraps round to the pair of index 2.
  guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR + 8 * 8, dead_list_);
  for (int32_t bad : {8, 0x20000002}) {
    guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, bad);
    EXPECT_EQ(screen27_pick_stream(), 0u) << bad;
  }
}

// A level that names a stream pair past the image's eight is logged for its first eight picks,
// then at every power of two, so a level-end screen that asks each frame does not flood the log.
TEST_F(LevelEndStream, ABadStreamIndexIsLoggedForItsFirstEightPicksThenAtPowersOfTwo) {
  guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, 9);
  LogCapture log;
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(screen27_pick_stream(), 0u);
    const size_t expected = i <= 8 ? i : (i < 16 ? 8 : (i < 32 ? 9 : 10));
    EXPECT_EQ(log.count("stream index 9 names no stream lists"), expected) << "pick " << i;
  }
}

// While the first player lives the pick comes from the second list of the pair, the first list
// without that player; index 0 names the image's first pair like any other.
TEST_F(LevelEndStream, ALivingFirstPlayerHearsTheSecondListOfThePair) {
  std::memcpy(g2h(names_ + 0x20), "alive_a", 8);
  const uint32_t alive_list = dead_list_ + 0x20, one_dead = dead_list_ + 0x40;
  guest_write<uint32_t>(alive_list, names_ + 0x20);
  guest_write<uint32_t>(alive_list + 4, 0);
  guest_write<uint32_t>(one_dead, names_ + 7);
  guest_write<uint32_t>(one_dead + 4, 0);
  guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, 0);
  guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR, one_dead);
  guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR + 4, alive_list);
  // A world object stands for the player: its group counts as alive.
  ClassTraits t;
  add_class(WORLD_GROUP, 30, 0x100, t);
  const uint32_t player = create_object(WORLD_GROUP, 30, 0, 0);
  player_object_handle(0) = player;
  EXPECT_EQ(screen27_pick_stream(), names_ + 0x20);
  player_object_handle(0) = 0;
  EXPECT_EQ(screen27_pick_stream(), names_ + 7);
  destroy_object(player);
}

TEST_F(LevelEndStream, TheScreenArmsTheStreamTheLoopStepsItAndTheTeardownStopsIt) {
  {
    SCOPED_TRACE("no stream for the level");
    const uint32_t screen = open(0);
    EXPECT_EQ(level_stream_state(), -1);
    destroy_object(screen);
  }
  give_level_a_stream();
  const uint32_t screen = open(0);
  EXPECT_EQ(level_stream_state(), 0);
  level_stream_step(screen);
  EXPECT_EQ(level_stream_state(), 1);  // started
  level_stream_step(screen);
  EXPECT_EQ(level_stream_state(), 2);  // first read done: playing
  level_stream_step(screen);
  EXPECT_EQ(level_stream_state(), -1);  // ended
  level_stream_state() = 1;
  destroy_object(screen);
  EXPECT_EQ(level_stream_state(), -1);  // the teardown stops it
  level_stream_state() = 0;
  level_stream_step(screen);  // a stale handle steps nothing
  EXPECT_EQ(level_stream_state(), 0);
}

}  // namespace
