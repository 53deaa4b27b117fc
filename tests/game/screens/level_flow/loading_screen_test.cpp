// The loading screen: its set-up for the entry being loaded (the frame behind the texts only for
// groups 0 to 4, the prompt hidden, the package loader's progress routine installed), the
// progress that finishes loading at the image's share, the confirm press taken only once loading
// has finished and only from the screen's pad, the spinners that stop with it, and the teardown.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/texture_type.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/screen_records.h"
#include "tests/game/screens/sprite_sheets.h"

namespace {

constexpr int32_t ENTRY = 4;
constexpr uint32_t CATALOGUE_GROUP_WORD = 80;

class LoadingScreen : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    const int32_t e[4] = {32, 24, 608, 456};
    std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), e, sizeof e);
    guest_write<float>(LOADING_BLOCK_SHIFT_ADDR, 260.0f);
    guest_write<float>(LOADING_DONE_SHARE_ADDR, 0.75f);
    guest_write<float>(LOADING_SPIN_STEP_ADDR, 0.25f);
    guest_write<float>(AIM_SCATTER_FACTOR_ADDR, 0.5f);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    const EntryScreenRecord r{6, 5, 8, 2, 3};
    guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof r * ENTRY, r);
  }
  // The quads one draw of `screen` pushes that `keep` takes, in draw order.
  template <class Keep>
  static std::vector<Quad> drawn(uint32_t screen, Keep keep) {
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
    std::vector<Quad> found;
    for (const Quad& q : quads_between(from, d3d_device_record()->put))
      if (keep(q)) found.push_back(q);
    return found;
  }
  uint32_t open(int32_t group, int32_t pad) {
    guest_write<int32_t>(catalogue_entry(ENTRY) + CATALOGUE_GROUP_WORD, group);
    return screen_test::open_screen(13, Rect{}, pad, ENTRY, SCREEN_WHOLE_DISPLAY);
  }
  LoadingScreenBody& body(uint32_t screen) { return guest_ref<LoadingScreenBody>(resolve_handle(screen)); }
  void update(uint32_t screen) { send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0); }
  void press(uint32_t port, uint32_t screen) {
    pad_record_ref(port).pressed[PAD_A] = 1;
    update(screen);
    pad_record_ref(port).pressed[PAD_A] = 0;
  }
};

TEST_F(LoadingScreen, SetUpProgressConfirmAndTeardown) {
  const uint32_t screen = open(2, 2);
  ASSERT_NE(resolve_handle(screen), 0u);
  {
    const LoadingScreenBody& s = body(screen);
    EXPECT_EQ(s.load_entry_index, ENTRY);
    EXPECT_EQ(s.load_entry_group, 2);
    // The frame behind the texts: 520 x 250 at (trunc(0.5 x 576 - 260), 66) before the extent's offset.
    EXPECT_EQ(s.box_rect[0], 28);
    EXPECT_EQ(s.box_rect[1], 66);
    EXPECT_EQ(s.box_rect[2], 548);
    EXPECT_EQ(s.box_rect[3], 316);
    ASSERT_NE(s.box_element, 0u);
    ASSERT_NE(s.prompt_element, 0u);
    EXPECT_FALSE(element_is_shown(s.prompt_element));
    // The prompt, 80 by 40, placed from the usable screen's corner (32, 24).
    const int32_t* p = guest_ref<ScreenElement>(resolve_handle(s.prompt_element)).rect;
    EXPECT_EQ((std::array<int32_t, 4>{p[0], p[1], p[2], p[3]}),
              (std::array<int32_t, 4>{32 + 381, 24 + 374, 32 + 461, 24 + 414}));
    // A picture label showing picture 6 and text 0x341, without a second text.
    EXPECT_EQ(handle_class(s.prompt_element), 22u);
    const PictureLabelElement& prompt = guest_ref<PictureLabelElement>(resolve_handle(s.prompt_element));
    EXPECT_EQ(prompt.picture_index, 6);
    EXPECT_EQ(prompt.text_a, 0x341);
    EXPECT_EQ(prompt.text_b, -1);
  }
  EXPECT_EQ(guest_read<uint32_t>(LOADING_SCREEN_HANDLE_ADDR), screen);
  EXPECT_EQ(guest_read<uint32_t>(PAK_PROGRESS_CALLBACK_ADDR), guest_addr::screen13_load_progress);
  EXPECT_EQ(guest_read<uint32_t>(LOADING_DONE_ADDR), 0u);

  press(2, screen);  // before loading has finished: not taken, and not kept for later
  screen13_load_progress(0, 0);  // a package of no records changes nothing
  screen13_load_progress(2, 4);  // half loaded
  EXPECT_EQ(guest_read<uint32_t>(LOADING_DONE_ADDR), 0u);
  update(screen);
  EXPECT_EQ(screen13_word_404(screen), 0u);
  screen13_load_progress(3, 4);  // three quarters: loading has finished
  EXPECT_EQ(guest_read<uint32_t>(LOADING_DONE_ADDR), 1u);
  EXPECT_TRUE(element_is_shown(body(screen).prompt_element));
  press(1, screen);  // another pad than the screen's
  EXPECT_EQ(screen13_word_404(screen), 0u);
  press(2, screen);
  EXPECT_EQ(screen13_word_404(screen), 1u);
  screen13_sync(0);
  EXPECT_FALSE(element_is_shown(body(screen).prompt_element));
  screen13_load_progress(1, 1);  // a package of one record has finished at its only record
  EXPECT_EQ(guest_read<uint32_t>(LOADING_DONE_ADDR), 1u);
  EXPECT_TRUE(element_is_shown(body(screen).prompt_element));

  set_scene_overlay_callback(guest_addr::screen13_backdrop_draw, screen);  // as the screen's render leaves it
  destroy_object(screen);
  EXPECT_EQ(guest_read<uint32_t>(LOADING_SCREEN_HANDLE_ADDR), 0u);
  EXPECT_EQ(guest_read<uint32_t>(PAK_PROGRESS_CALLBACK_ADDR), 0u);
  EXPECT_EQ(message_box_globals().overlay_callback, 0u);  // no scene overlay outlives the screen
  EXPECT_EQ(message_box_globals().overlay_argument, 0u);
  EXPECT_EQ(screen13_word_404(screen), 0u);
  EXPECT_EQ(level_view_render(screen), 0u);  // a stale screen renders nothing
}

TEST_F(LoadingScreen, AnyPadConfirmsAndTheSpinnersStopWithLoading) {
  const uint32_t screen = open(5, -1);
  ASSERT_NE(resolve_handle(screen), 0u);
  EXPECT_EQ(body(screen).box_element, 0u);  // no frame for group 5
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_a, 0.5f);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_b, -1.0f);
  // The scene overlay the screen's render installs, called at its guest address as the level
  // frame calls it, is one more draw of the screen.
  guest_call<void>(guest_addr::screen13_backdrop_draw, guest_conv_cdecl, screen);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_a, 0.75f);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_b, -1.5f);
  screen13_sync(1);
  EXPECT_TRUE(element_is_shown(body(screen).prompt_element));
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_a, 0.75f);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_b, -1.5f);
  press(3, screen);
  EXPECT_EQ(screen13_word_404(screen), 1u);
  destroy_object(screen);
  // The first pad is one pad like the others, not any pad: its screen takes no other pad's press.
  const uint32_t first = open(5, 0);
  ASSERT_NE(resolve_handle(first), 0u);
  screen13_sync(1);
  press(1, first);
  EXPECT_EQ(screen13_word_404(first), 0u);
  press(0, first);
  EXPECT_EQ(screen13_word_404(first), 1u);
  destroy_object(first);
}

// The set-up cuts the entry's title strip from its sheet: the full 256-texel width, 28 rows at the
// record's row (2: texels 56 to 84), the origin at the strip's centre.
TEST_F(LoadingScreen, TheTitleStripIsCutFromTheEntrysRowOfItsSheet) {
  const EntryScreenRecord r{6, 5, 1, 2, 3};
  guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof r * ENTRY, r);
  screen_test::plant_sheets({{"titles1", 256, 128, TITLE_SHEET_NAME_ADDRS[1]}});
  const uint32_t screen = open(2, 2);
  ASSERT_NE(resolve_handle(screen), 0u);
  const SpriteRecord s = body(screen).title_strip;
  EXPECT_EQ(s.texture, 1u << 16);
  EXPECT_EQ(guest_read<uint32_t>(LOADING_TITLE_SHEET_ADDR), 1u << 16);
  EXPECT_EQ(screen_test::texels(s, 256, 128), (screen_test::Four{0, 56, 256, 84}));
  EXPECT_EQ(screen_test::size_and_origin(s), (screen_test::Four{256, 28, -128, -14}));
  destroy_object(screen);
}

// The title strip's two draws by the entry's group, each at the usable screen's centre with its
// shadow one to the right: the numbered groups (0 to 4) at the strip's image offsets below the
// screen's top, groups 5 and 7 at the lone strip's shadow offset with the strip itself half a
// turn's worth (180) down, and group 6 none.
TEST_F(LoadingScreen, TheTitleStripIsDrawnAtItsGroupsOffsetsBelowTheTop) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const std::pair<uint32_t, float> floats[] = {{FLOAT_ONE_ADDR, 1.0f},
                                               {FLOAT_HALF_ADDR, 0.5f},
                                               {HALF_TURN_ADDR, 180.0f},
                                               {STRIP_SHADOW_Y_ADDR, 41.0f},
                                               {STRIP_Y_ADDR, 39.0f},
                                               {LONE_STRIP_SHADOW_Y_ADDR, 67.0f},
                                               {PAIR_HEADING_SHADOW_Y_ADDR, 9.0f}};
  for (const auto& [at, v] : floats) guest_write<float>(at, v);
  constexpr float LEFT = 320.0f - 100.0f, TOP = 24.0f - 7.0f;  // the centre moved by the strip's origin
  const struct {
    int32_t group;
    float shadow_y, y;  // below the screen's top
  } cases[] = {{2, 41, 39}, {0, 41, 39}, {5, 67, 180}, {7, 67, 180}, {6, -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const uint32_t screen = open(c.group, 2);
    ASSERT_NE(resolve_handle(screen), 0u);
    SpriteRecord& strip = body(screen).title_strip;
    strip.width = 200.0f;
    strip.height = 14.0f;
    strip.origin_x = -100.0f;
    strip.origin_y = -7.0f;
    strip.scale = 1.0f;
    const std::vector<Quad> found = drawn(screen, [&](const Quad& q) { return q.x == LEFT || q.x == LEFT + 1.0f; });
    if (c.shadow_y < 0) EXPECT_TRUE(found.empty());
    else
      EXPECT_EQ(found,
                (std::vector<Quad>{{LEFT + 1.0f, TOP + c.shadow_y, 0xFF000000u}, {LEFT, TOP + c.y, 0xFFFFFFFFu}}));
    destroy_object(screen);
  }
}

// The text block of groups 0 to 4 without texts: the bar 16 below the block's top (82 below the
// screen's top) moved down by its image offset, the small sprite a gap below that, left of the bar
// by the strip's shadow offset; both across from the block's corner left of the centre. Group 5
// has no block.
TEST_F(LoadingScreen, TheTextBlocksSpritesStandBelowTheBlocksTop) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const std::pair<uint32_t, float> floats[] = {{FLOAT_ONE_ADDR, 1.0f},
                                               {FLOAT_HALF_ADDR, 0.5f},
                                               {LOADING_BLOCK_X_ADDR, 30.0f},
                                               {LOADING_BAR_Y_ADDR, 5.0f},
                                               {STRIP_SHADOW_Y_ADDR, 41.0f}};
  for (const auto& [at, v] : floats) guest_write<float>(at, v);
  constexpr uint32_t BAR = 0xFF123456u, SMALL = 0xFF654321u;
  // The block's corner: 320 - 260 across; the bar 30 right of it, 24 + 82 + 16 + 5 down.
  const struct {
    int32_t group;
    std::vector<Quad> drawn;
  } cases[] = {{2, {{90.0f, 127.0f, BAR}, {49.0f, 138.0f, SMALL}}}, {5, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const uint32_t screen = open(c.group, 2);
    ASSERT_NE(resolve_handle(screen), 0u);
    body(screen).subtitle_text = body(screen).title_text = body(screen).hint_text = 0;
    for (const auto& [sprite, colour] :
         {std::pair{LOADING_SPRITE_BAR_ADDR, BAR}, std::pair{LOADING_SPRITE_SMALL_ADDR, SMALL}}) {
      SpriteRecord r{};  // after the class load, which cuts its own
      r.width = 40;
      r.height = 20;
      r.scale = 1;
      r.colour_top_left = r.colour_top_right = r.colour_bottom_left = r.colour_bottom_right = colour;
      guest_write(sprite, r);
    }
    EXPECT_EQ(drawn(screen, [&](const Quad& q) { return q.colour == BAR || q.colour == SMALL; }), c.drawn);
    destroy_object(screen);
  }
}

// Groups 1 to 6 each have their own backdrop; any other group (0, 7, a negative one) the fallback.
TEST_F(LoadingScreen, EachGroupHasItsBackdropAndTheOthersTheFallback) {
  std::vector<screen_test::Sheet> sheets;
  const char* names[7] = {"back1", "back2", "back3", "back4", "back5", "back6", "backx"};
  for (int i = 0; i < 6; ++i) sheets.push_back({names[i], 64, 64, BACKDROP_NAME_ADDRS[i]});
  sheets.push_back({names[6], 64, 64, BACKDROP_FALLBACK_NAME_ADDR});
  screen_test::plant_sheets(sheets);
  const struct {
    int32_t group;
    uint32_t slot;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {0, 6}, {-3, 6}, {100, 6}};
  for (const auto& c : cases) EXPECT_EQ(group_backdrop_texture(c.group), 1u << 16 | c.slot) << c.group;
}

// Each sheet kind 0 to 6 loads its own title sheet (kind 5 the first loading picture, kind 6 by the
// last case's own entry); kinds 7 and up none.
TEST_F(LoadingScreen, EachSheetKindLoadsItsOwnTitleSheet) {
  std::vector<screen_test::Sheet> sheets;
  const char* names[7] = {"titles0", "titles1", "titles2", "titles3", "titles4", "picture_a", "titles6"};
  for (int i = 0; i < 7; ++i) sheets.push_back({names[i], 64, 64, TITLE_SHEET_NAME_ADDRS[i]});
  screen_test::plant_sheets(sheets);
  EntryScreenRecord r = entry_screen_record(ENTRY);
  for (int32_t kind = 0; kind < 9; ++kind) {
    r.sheet_kind = kind;
    guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof r * ENTRY, r);
    EXPECT_EQ(entry_title_sheet(ENTRY), kind < 7 ? (1u << 16 | static_cast<uint32_t>(kind)) : 0u) << kind;
  }
  EXPECT_EQ(entry_title_sheet_last(), 1u << 16 | 6);
}

TEST_F(LoadingScreen, TheEntrysPicturesFollowItsRecord) {
  EXPECT_EQ(entry_title_row(ENTRY), 2);
  EXPECT_EQ(entry_title_sheet(ENTRY), 0u);  // kind 8 has no sheet
  {
    EntryScreenRecord r = entry_screen_record(ENTRY);
    r.sheet_kind = 7;  // the first kind past the seven sheets has none either
    guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof r * ENTRY, r);
    EXPECT_EQ(entry_title_sheet(ENTRY), 0u);
  }
  // An index outside the catalogue reads a record of zeros (and a random hint), not past the table.
  for (const int32_t outside : {-1, 1000, CATALOGUE_ENTRY_COUNT}) {
    const EntryScreenRecord r = entry_screen_record(outside);
    EXPECT_EQ((std::array<int32_t, 5>{r.subtitle, r.title, r.sheet_kind, r.row, r.hint}),
              (std::array<int32_t, 5>{0, 0, 0, 0, -1}))
        << outside;
  }
  // The first and the last entry read their own records.
  for (const int32_t entry : {0, CATALOGUE_ENTRY_COUNT - 1}) {
    const EntryScreenRecord r{7 + entry, 9, 4, 11, 13};
    guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof r * static_cast<uint32_t>(entry), r);
    const EntryScreenRecord got = entry_screen_record(entry);
    EXPECT_EQ(got.subtitle, 7 + entry) << entry;
    EXPECT_EQ(got.row, 11) << entry;
    EXPECT_EQ(got.hint, 13) << entry;
  }
}

// The class load cuts its five sprites from their two textures: each as large as its texel
// rectangle, with that rectangle over the texture's size as its coordinates, and the bar, the hub
// and the two spinners centred on their middle.
TEST_F(LoadingScreen, TheClassLoadCutsEachSpriteFromItsTexelRectangle) {
  const uint32_t picture = crt_calloc(1, sizeof(TextureResource)), overlay = crt_calloc(1, sizeof(TextureResource));
  guest_ref<TextureResource>(picture).width = 256;
  guest_ref<TextureResource>(picture).height = 128;
  guest_ref<TextureResource>(overlay).width = guest_ref<TextureResource>(overlay).height = 128;
  std::memcpy(g2h(LOADING_PICTURE_A_NAME_ADDR), "loadpicture", 12);
  std::memcpy(g2h(OVERLAY_TEXTURE_NAME_ADDR), "overlay", 8);
  view_test::plant_resource_type(1, {{1, "loadpicture", picture}, {1, "overlay", overlay}});
  const struct {
    uint32_t sprite;
    float tw, th;
    int32_t l, t, r, b;
    bool centred;
  } cases[] = {
      {LOADING_SPRITE_BAR_ADDR, 256, 128, 0, 84, 256, 110, true},
      {LOADING_SPRITE_SMALL_ADDR, 256, 128, 103, 108, 163, 128, false},
      {LOADING_SPRITE_HUB_ADDR, 128, 128, 0, 84, 44, 128, true},
      {LOADING_SPRITE_SPIN_A_ADDR, 128, 128, 0, 0, 77, 77, true},
      {LOADING_SPRITE_SPIN_B_ADDR, 128, 128, 70, 70, 128, 128, true},
  };
  screen13_class_load();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.sprite);
    const SpriteRecord& s = guest_ref<SpriteRecord>(c.sprite);
    EXPECT_EQ(s.texture, c.tw == 256 ? 1u << 16 : (1u << 16) + 1);
    EXPECT_EQ(s.width, static_cast<float>(c.r - c.l));
    EXPECT_EQ(s.height, static_cast<float>(c.b - c.t));
    EXPECT_FLOAT_EQ(s.u_left, c.l / c.tw);
    EXPECT_FLOAT_EQ(s.v_top, c.t / c.th);
    EXPECT_FLOAT_EQ(s.u_right, c.r / c.tw);
    EXPECT_FLOAT_EQ(s.v_bottom, c.b / c.th);
    EXPECT_FLOAT_EQ(s.origin_x, c.centred ? -0.5f * s.width : 0.0f);
    EXPECT_FLOAT_EQ(s.origin_y, c.centred ? -0.5f * s.height : 0.0f);
  }
  screen13_class_unload();
  for (const auto& c : cases) EXPECT_EQ(guest_ref<SpriteRecord>(c.sprite).texture, 0u);
}

// A heading line holds at most 63 characters and its terminator whatever text it is given (one
// longer, one shorter, none), written over a buffer that held other bytes.
TEST_F(LoadingScreen, AHeadingLineKeepsTheFirst63CharactersOfItsText) {
  GuestStackFrame f;
  const uint32_t text = f.alloc(80), line = f.alloc(HEADING_LINE_BYTES + 4);
  std::string longer;
  for (int i = 0; i < 70; ++i) longer += static_cast<char>('A' + i % 26);
  const struct {
    const char* text;  // nullptr: no text
    std::string shown;
  } cases[] = {{longer.c_str(), longer.substr(0, HEADING_LINE_BYTES - 1)}, {"Loading", "Loading"}, {nullptr, ""}};
  for (const auto& c : cases) {
    std::memset(g2h(line), 'x', HEADING_LINE_BYTES + 4);
    if (c.text) std::strcpy(reinterpret_cast<char*>(g2h(text)), c.text);
    screen_heading_copy(line, c.text ? text : 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(line))), c.shown);
    EXPECT_EQ(guest_read<uint8_t>(line + HEADING_LINE_BYTES - 1), 0u);
    EXPECT_EQ(guest_read<uint8_t>(line + HEADING_LINE_BYTES), 'x') << "nothing past the line is written";
  }
}

}  // namespace

namespace {

// The first glyph of each text block of `colour` between `from` and `to`: its left texel column,
// which tells the characters apart, and the block's number of glyphs.
std::vector<std::pair<float, uint32_t>> glyph_columns(uint32_t from, uint32_t to, uint32_t colour) {
  std::vector<std::pair<float, uint32_t>> found;
  for (uint32_t a = from; a + 40 < to; a += 4)
    if (guest_read<uint32_t>(a) == 0x000417FCu && guest_read<uint32_t>(a + 4) == 8u &&
        (guest_read<uint32_t>(a + 8) & 0xE003FFFFu) == 0x40001818u) {
      const uint32_t words = guest_read<uint32_t>(a + 8) >> 18 & 0x7FF;
      if (guest_read<uint32_t>(a + 28) == colour) found.emplace_back(guest_read<float>(a + 32), words / 28);
      a += 8 + words * 4;
    }
  return found;
}

}  // namespace

// The numbered groups' heading is the heading format with the group's number counted from 1:
// group 0 reads "1", group 3 "4" and the last numbered group, 4, "5", as the same text drawn on
// its own shows.
TEST_F(LoadingScreen, TheHeadingCountsTheGroupFromOne) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_text(0x342, "%d");
  constexpr uint32_t TEXT = 0xFFC4CAD0u;
  GuestStackFrame f;
  const uint32_t own = f.alloc(8);
  for (const auto& [group, shown] : {std::pair{0, "1"}, std::pair{3, "4"}, std::pair{4, "5"}}) {
    SCOPED_TRACE(group);
    std::memcpy(g2h(own), shown, 2);
    const uint32_t before = d3d_device_record()->put;
    text_draw_at(0.0f, 0.0f, TEXT, own);
    const auto expected = glyph_columns(before, d3d_device_record()->put, TEXT);
    ASSERT_EQ(expected.size(), 1u);
    const uint32_t screen = open(group, 2);
    ASSERT_NE(resolve_handle(screen), 0u);
    body(screen).subtitle_text = body(screen).title_text = body(screen).hint_text = 0;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
    EXPECT_EQ(glyph_columns(from, d3d_device_record()->put, TEXT), expected);
    destroy_object(screen);
  }
}

namespace {

// The record's hint names one of the 25 hint texts by its place in the hint table (the first and
// the last included); a hint past the table's end or below -1 shows none, even where the word
// after the table would name a text.
TEST_F(LoadingScreen, TheHintNamesItsTextByItsPlaceInTheHintTable) {
  const uint32_t saved_word = guest_read<uint32_t>(LOADING_HINT_TEXTS_ADDR + 4 * LOADING_HINT_COUNT);
  std::vector<std::pair<uint32_t, const char*>> texts;
  for (uint32_t k = 0; k <= LOADING_HINT_COUNT; ++k) {
    guest_write<uint32_t>(LOADING_HINT_TEXTS_ADDR + 4 * k, 0x500 + 3 * k);
    texts.emplace_back(0x500 + 3 * k, "hint");
  }
  view_test::serve_ui_texts(texts);
  struct Case {
    int32_t hint;
    int32_t text;  // the table place whose text shows, -1 none
  } const cases[] = {{0, 0}, {7, 7}, {24, 24}, {25, -1}, {-2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    EntryScreenRecord r = entry_screen_record(ENTRY);
    r.hint = c.hint;
    guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof r * ENTRY, r);
    const uint32_t screen = open(2, 0);
    ASSERT_NE(resolve_handle(screen), 0u);
    const uint32_t want = c.text < 0 ? 0u : ui_text(0x500 + 3 * static_cast<uint32_t>(c.text));
    EXPECT_EQ(body(screen).hint_text, want);
    if (c.text >= 0) {
      EXPECT_NE(want, 0u);
    }
    destroy_object(screen);
  }
  // A hint of -1 shows the text of one place drawn from the second random stream (its draw modulo
  // the table's 25 places), a fresh draw for each screen.
  std::vector<uint32_t> drawn_places;
  for (const uint32_t seed : {0x1234u, 0xBEEF07u, 0x51u}) {
    SCOPED_TRACE(seed);
    guest_write<uint32_t>(RANDOM_SEED_2_ADDR, seed);
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
    const uint32_t place = random_int_b() % LOADING_HINT_COUNT;
    drawn_places.push_back(place);
    guest_write<uint32_t>(RANDOM_SEED_2_ADDR, seed);
    guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);
    EntryScreenRecord r = entry_screen_record(ENTRY);
    r.hint = -1;
    guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof r * ENTRY, r);
    const uint32_t screen = open(2, 0);
    ASSERT_NE(resolve_handle(screen), 0u);
    EXPECT_EQ(body(screen).hint_text, ui_text(0x500 + 3 * place));
    destroy_object(screen);
  }
  EXPECT_NE(drawn_places[0], drawn_places[1]);
  guest_write<uint32_t>(LOADING_HINT_TEXTS_ADDR + 4 * LOADING_HINT_COUNT, saved_word);
}

// The block's three texts stand left-aligned from the block's corner moved right by the strip's
// inset, each in its own rectangle 496 wide: the second line (wrapped over its width) at 82
// below the top, the title a gap and an inset below its last row and the bar, indented by 94, and
// the hint likewise below the title, indented by 56. Each glyph block is one line.
TEST_F(LoadingScreen, TheBlocksTextsStandBelowEachOtherFromTheBlocksCorner) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 12.0f);
  const auto text = [](const std::string& s) {
    const uint32_t at = crt_calloc(1, static_cast<uint32_t>(s.size()) + 1);
    std::memcpy(g2h(at), s.c_str(), s.size());
    return at;
  };
  const uint32_t screen = open(2, 2);
  ASSERT_NE(resolve_handle(screen), 0u);
  std::string long_line;
  for (int i = 0; i < 40; ++i) long_line += "word ";
  body(screen).subtitle_text = text(long_line);
  body(screen).title_text = text("Title");
  body(screen).hint_text = text("Hint");
  constexpr uint32_t TEXT = 0xFFC4CAD0u;
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  std::vector<std::tuple<float, float, uint32_t>> lines;
  for (const auto& [x, y, colour, glyphs] : glyph_blocks(from, d3d_device_record()->put))
    if (colour == TEXT) lines.emplace_back(x, y, glyphs);
  // The corner: 320 - 260 + 12 across, 24 + 82 down; the second line's five rows of nine words and
  // the last four words, then the title 16 + 4 below its rows and the hint 16 + 16 + 4 below the title.
  using Line = std::tuple<float, float, uint32_t>;
  EXPECT_EQ(lines, (std::vector<Line>{{72.0f, 106.0f, 44},
                                      {72.0f, 122.0f, 44},
                                      {72.0f, 138.0f, 44},
                                      {72.0f, 154.0f, 44},
                                      {72.0f, 170.0f, 20},
                                      {72.0f + 94.0f, 206.0f, 5},
                                      {72.0f + 56.0f, 242.0f, 4}}));
  destroy_object(screen);
}

using GlyphRun = std::tuple<float, float, uint32_t>;  // a run's first glyph corner and its colour

// The runs of `glyphs` glyphs that one draw of `screen` writes, in draw order.
std::vector<GlyphRun> glyph_runs(uint32_t screen, size_t glyphs) {
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  std::vector<GlyphRun> runs;
  for (const auto& [x, y, colour, n] : glyph_blocks(from, d3d_device_record()->put))
    if (n == glyphs) runs.emplace_back(x, y, colour);
  return runs;
}

// Where `text` in size 20 would start if it were centred on the origin: the first glyph's corner
// of the text drawn on its own there, moved left by half its width.
std::pair<float, float> centred_corner(const char* text) {
  GuestStackFrame f;
  const uint32_t own = f.alloc(static_cast<uint32_t>(std::strlen(text)) + 1);
  std::strcpy(reinterpret_cast<char*>(g2h(own)), text);
  text_set_param(20.0f);
  const uint32_t before = d3d_device_record()->put;
  text_draw_at(0.0f, 0.0f, 0xFFC4CAD0u, own);
  const auto alone = glyph_blocks(before, d3d_device_record()->put);
  EXPECT_EQ(alone.size(), 1u);
  if (alone.empty()) return {};
  return {std::get<0>(alone[0]) - 0.5f * static_cast<float>(text_width(own)), std::get<1>(alone[0])};
}

}  // namespace

// The heading and its shadow copy stand at their group's offsets below the screen's top (the
// numbered groups' pair of offsets, group 7 its own), centred across the usable screen, the
// shadow the text shadow's offset to the right; group 7's heading is entry 0x4a1 of the current
// text table.
TEST_F(LoadingScreen, TheHeadingAndItsShadowStandAtTheirGroupsOffsetsBelowTheTop) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0x342, "G%d"}, {0x4a1, "Pair"}});
  set_current_table(guest_read<uint32_t>(TEXT_TABLE_HANDLE_ADDR));
  const std::pair<uint32_t, float> floats[] = {{FLOAT_HALF_ADDR, 0.5f},
                                               {LERP_CORR_B_ADDR, 3.0f},
                                               {HEADING_SHADOW_Y_ADDR, 13.0f},
                                               {HEADING_TEXT_Y_ADDR, 11.0f},
                                               {PAIR_HEADING_SHADOW_Y_ADDR, 29.0f},
                                               {PAIR_HEADING_TEXT_Y_ADDR, 26.0f}};
  for (const auto& [at, v] : floats) guest_write<float>(at, v);
  constexpr uint32_t SHADOW = 0xFF000000u, TEXT = 0xFFC4CAD0u;
  const struct {
    int32_t group;
    const char* shown;
    float shadow_y, y;  // below the screen's top
  } cases[] = {{2, "G3", 13, 11}, {7, "Pair", 29, 26}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const auto [gx, gy] = centred_corner(c.shown);
    const uint32_t screen = open(c.group, 2);
    ASSERT_NE(resolve_handle(screen), 0u);
    body(screen).subtitle_text = body(screen).title_text = body(screen).hint_text = 0;
    guest_write<uint32_t>(LOADING_DONE_ADDR, 1);  // no loading label
    const float x = 320.0f + gx;
    EXPECT_EQ(glyph_runs(screen, std::strlen(c.shown)),
              (std::vector<GlyphRun>{{x + 3.0f, 24.0f + c.shadow_y + gy, SHADOW}, {x, 24.0f + c.y + gy, TEXT}}));
    destroy_object(screen);
  }
}

// While loading, the loading label (UI text 0x343, size 20) is centred on the spinners' centre, a
// drop below the screen's top, its shadow copy the text shadow's offset to the right and below;
// once loading has finished it is gone.
TEST_F(LoadingScreen, TheLoadingLabelIsCentredOnTheSpinnersWithItsShadowOffsetBothWays) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0x343, "Wait"}});
  const std::pair<uint32_t, float> floats[] = {
      {FLOAT_HALF_ADDR, 0.5f}, {LERP_CORR_B_ADDR, 3.0f}, {K_OVERLAY_DROP_ADDR, 200.0f}};
  for (const auto& [at, v] : floats) guest_write<float>(at, v);
  constexpr uint32_t SHADOW = 0xFF000000u, TEXT = 0xFFC4CAD0u;
  const auto [gx, gy] = centred_corner("Wait");
  const uint32_t screen = open(6, 2);  // a group without a heading or a text block
  ASSERT_NE(resolve_handle(screen), 0u);
  const float x = 320.0f + gx, y = 24.0f + 200.0f - 0.5f * 20.0f + gy;
  EXPECT_EQ(glyph_runs(screen, 4), (std::vector<GlyphRun>{{x + 3.0f, y + 3.0f, SHADOW}, {x, y, TEXT}}));
  screen13_sync(1);
  EXPECT_TRUE(glyph_runs(screen, 4).empty());
  destroy_object(screen);
}
