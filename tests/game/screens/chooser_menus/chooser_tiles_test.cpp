// The catalogue chooser: its layout from its rectangle, the safe area and the tile offsets, and
// its tiles: a chooser made through its own class lays a catalogue group out two entries to a
// tile, by the entries' availability and completion, and sizes its panel by the tiles it filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "app/subsystems.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/guest_abi.h"
#include "tests/game/front_end_flow/catalogue_reset.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tools/front_end_content.h"

namespace {

class ChooserTiles : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    front_end_test::reset_catalogue();
    guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
    guest_write<float>(CENTRING_FACTOR_NEG_ADDR, -0.5f);
    register_all_classes();
  }
  static CatalogueEntry& entry(int32_t n) { return front_end_test::catalogue_entry_ref(n); }
  uint32_t make_chooser(uint32_t pad = 0) {
    GuestStackFrame f;
    const uint32_t record = f.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = {40, 40, 600, 440};
    guest_ref<ScreenInitRecord>(record).pad = pad;
    const uint32_t h = create_object(SCREEN_GROUP, 2, record, SCREEN_RECORD_BYTES);
    EXPECT_NE(resolve_handle(h), 0u);
    return h;
  }
  ChooserScreen& chooser(uint32_t h) { return guest_ref<ChooserScreen>(resolve_handle(h)); }
  int32_t panel_height(uint32_t h) {
    const ScreenElement& e = guest_ref<ScreenElement>(resolve_handle(chooser(h).panel_element));
    return e.rect[3] - e.rect[1];
  }
  CardElement& tile(uint32_t h, int t) { return guest_ref<CardElement>(resolve_handle(chooser(h).tiles[t])); }
};

uint32_t entry_picture(int32_t i) { return CHOOSER_ENTRY_SPRITES_ADDR + static_cast<uint32_t>(i) * sizeof(SpriteRecord); }

// Group 3 holds entries 20..26: entries 20, 21, 23, 24 and 26 are open (21 and 26 done), 22 and
// 25 are not. A tile whose first entry is closed shows nothing; one whose second is closed shows
// one card. The done marks go on the card of their entry; an odd start entry puts the second
// card in front. Four tiles take the panel's two-row height.
TEST_F(ChooserTiles, AGroupFillsItsTilesByAvailabilityAndMarksTheDoneEntries) {
  guest_write(CHOOSER_GROUP_TABLE_ADDR + 3 * 8, ChooserGroup{20, 7});
  for (int32_t i = 20; i <= 26; ++i) entry(i).group = 3;
  entry(22).flags = entry(25).flags = CATALOGUE_NEVER;
  entry(21).flags = entry(26).flags = CATALOGUE_DONE;
  guest_write<int32_t>(CHOOSER_GROUP_LABELS_ADDR + 3 * 4, 0x4D2);
  const uint32_t h = make_chooser();
  chooser_populate(resolve_handle(h), h, 21);
  EXPECT_EQ(chooser(h).group, 3);
  // The selector bar above the tiles names the group.
  const uint32_t bar = resolve_handle(chooser(h).label_screen);
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(element_word_40(guest_ref<SelectorBarScreen>(bar).label), 0x4D2);
  EXPECT_EQ(chooser(h).position, 1);

  struct Want {
    uint32_t first, second, two;
    uint32_t marks[2];
  };
  const Want want[4] = {
      {entry_picture(20), entry_picture(21), 1, {0, 1}},  // both open; 21 done: the second card's mark
      {0, 0, 0, {0, 0}},                                  // 22 closed: an empty tile
      {entry_picture(24), 0, 0, {0, 0}},                  // 25 closed: one card
      {entry_picture(26), 0, 0, {1, 0}},                  // 26 alone and done
  };
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(tile(h, t).picture[0], want[t].first);
    EXPECT_EQ(tile(h, t).picture[1], want[t].second);
    EXPECT_EQ(tile(h, t).two_cards, want[t].two);
    EXPECT_EQ(tile(h, t).mark[0], want[t].marks[0]);
    EXPECT_EQ(tile(h, t).mark[1], want[t].marks[1]);
    EXPECT_EQ(tile(h, t).empty_frame, 0u);
  }
  EXPECT_EQ(element18_second_in_front(chooser(h).tiles[0]), 1u) << "entry 21 is the one chosen";
  EXPECT_EQ(element18_second_in_front(chooser(h).tiles[2]), 0u);
  EXPECT_EQ(panel_height(h), 196);

  // Every open pair shows its own two entries, wherever it lies in the group.
  guest_write(CHOOSER_GROUP_TABLE_ADDR + 1 * 8, ChooserGroup{10, 6});
  for (int32_t i = 10; i <= 15; ++i) entry(i).group = 1;
  chooser_populate(resolve_handle(h), h, 10);
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(tile(h, t).picture[0], entry_picture(10 + 2 * t));
    EXPECT_EQ(tile(h, t).picture[1], entry_picture(11 + 2 * t));
  }
  // The very first entry has its picture too: group 0 from entry 0.
  guest_write(CHOOSER_GROUP_TABLE_ADDR, ChooserGroup{0, 2});
  entry(0).group = entry(1).group = 0;
  entry(0).flags = entry(1).flags = 0;
  chooser_populate(resolve_handle(h), h, 0);
  EXPECT_EQ(tile(h, 0).picture[0], entry_picture(0));
  EXPECT_EQ(tile(h, 0).picture[1], entry_picture(1));

  // The placeholder group 7: a closed entry's tile shows the empty frame, and no marks are set.
  guest_write(CHOOSER_GROUP_TABLE_ADDR + 7 * 8, ChooserGroup{40, 3});
  for (int32_t i = 40; i <= 42; ++i) {
    entry(i).flags = CATALOGUE_NEVER | CATALOGUE_DONE;
    entry(i).group = 7;
  }
  chooser_populate(resolve_handle(h), h, 40);
  EXPECT_EQ(chooser(h).group, 7);
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(tile(h, t).empty_frame, 1u);
    EXPECT_EQ(tile(h, t).picture[0], 0u);
    EXPECT_EQ(tile(h, t).mark[0] | tile(h, t).mark[1], 0u);
  }
  EXPECT_EQ(panel_height(h), 106);
}

// The panel takes one row's height for up to three filled tiles, two rows' for four to six and
// three rows' for seven or more, counting every tile the group reaches, open or not.
TEST_F(ChooserTiles, ThePanelsHeightFollowsTheGroupsTileCount) {
  const struct { int32_t entries, height; } cases[] = {{5, 106}, {6, 106}, {7, 196}, {12, 196}, {13, 286}, {18, 286}};
  const uint32_t h = make_chooser();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    guest_write(CHOOSER_GROUP_TABLE_ADDR + 2 * 8, ChooserGroup{30, c.entries});
    for (int32_t i = 30; i < 30 + c.entries; ++i) entry(i).group = 2;
    entry(31).flags = entry(34).flags = CATALOGUE_NEVER;
    chooser_populate(resolve_handle(h), h, 30);
    ASSERT_EQ(chooser(h).group, 2);
    EXPECT_EQ(panel_height(h), c.height);
  }
  destroy_object(h);
}

// A filling hides every tile; the first draw after the panel has opened shows the group's tiles
// (four for seven entries, the last holding one), and only those.
TEST_F(ChooserTiles, TheGroupsTilesAppearOnceThePanelHasOpened) {
  guest_write(CHOOSER_GROUP_TABLE_ADDR + 3 * 8, ChooserGroup{20, 7});
  for (int32_t i = 20; i <= 26; ++i) entry(i).group = 3;
  const uint32_t h = make_chooser();
  chooser_populate(resolve_handle(h), h, 20);
  const uint32_t panel = resolve_handle(chooser(h).panel_element);
  ASSERT_NE(panel, 0u);
  auto shown_tiles = [&] {
    std::vector<int> out;
    for (int t = 0; t < static_cast<int>(CHOOSER_TILES); ++t)
      if (element_is_shown(chooser(h).tiles[t])) out.push_back(t);
    return out;
  };
  EXPECT_EQ(shown_tiles(), std::vector<int>{});
  guest_write<uint32_t>(panel + 80, 0);  // not yet open
  send_message(MSG_SCREEN_DRAW, 0, h, 0, 0);
  EXPECT_EQ(chooser(h).tiles_pending, 1);
  EXPECT_EQ(shown_tiles(), std::vector<int>{});
  guest_write<uint32_t>(panel + 80, 1);
  send_message(MSG_SCREEN_DRAW, 0, h, 0, 0);
  EXPECT_EQ(shown_tiles(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(chooser(h).tiles_pending, 0);
  destroy_object(h);
}

// The synthetic folder's catalogue and groups: the levels' chooser on its levels (group 0) draws
// no group-switch arrows and no trigger pictures, as the folder has no other group of levels (an
// empty group whose first entry is open shows them, for triggers that lead nowhere).
TEST_F(ChooserTiles, TheFoldersLevelsChooserOffersNoOtherGroup) {
  std::vector<uint32_t> addresses{CHOOSER_GROUP_TABLE_ADDR};
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) addresses.push_back(catalogue_entry_addr(i));
  for (const ImageBytes& r : front_end_content_image_bytes())
    if (std::find(addresses.begin(), addresses.end(), r.address) != addresses.end())
      std::memcpy(g2h(r.address), r.bytes.data(), r.bytes.size());
  const uint32_t h = make_chooser();
  chooser_populate(resolve_handle(h), h, front_end_content::SECOND_LEVEL);
  ASSERT_EQ(chooser(h).group, 0);
  send_message(MSG_SCREEN_DRAW, 0, h, 0, 0);
  const SelectorBarScreen& bar = guest_ref<SelectorBarScreen>(resolve_handle(chooser(h).label_screen));
  EXPECT_EQ(bar.left_arrow | bar.right_arrow | bar.active, 0);
  destroy_object(h);
}

// The chooser's layout from its rectangle (40, 40)-(600, 440): the tile area 6 left of it from 82
// down, 354 by 286; the group's bar over the area's top 24, 420 wide; the text box 90 high, 188
// down, at the picture panel's left (the chooser's right within the safe area less the panel's
// width); the tiles 74 by 96 at the image's offsets into the area.
TEST_F(ChooserTiles, TheLayoutFollowsTheChoosersRectangleAndTheTileOffsets) {
  int32_t* safe = render_globals().safe_area;
  const int32_t safe_area[4] = {20, 30, 580, 450};
  std::memcpy(safe, safe_area, sizeof safe_area);
  for (uint32_t t = 0; t < CHOOSER_TILES; ++t) {
    guest_write<int32_t>(CHOOSER_TILE_OFFSETS_ADDR + 8 * t, static_cast<int32_t>(80 * (t % 3) + t));
    guest_write<int32_t>(CHOOSER_TILE_OFFSETS_ADDR + 8 * t + 4, static_cast<int32_t>(90 * (t / 3) + 2 * t + 1));
  }
  SpriteRecord picture_frame{};
  picture_frame.width = 150.0f;
  picture_frame.height = 100.0f;
  guest_write<SpriteRecord>(CATALOGUE_FRAME_SPRITE_ADDR, picture_frame);
  guest_write<float>(CHOOSER_PICTURE_OFFSET_ADDR, 12.0f);
  guest_write<Rect>(SCREEN_SAFE_RECT_ADDR, Rect{0, 0, 640, 480});  // the panel's own limits, wide of it
  const uint32_t h = make_chooser();
  const ChooserScreen& c = chooser(h);
  using R = std::array<int32_t, 4>;
  auto rect = [](const int32_t* r) { return R{r[0], r[1], r[2], r[3]}; };
  auto element_rect = [&](uint32_t e) { return rect(guest_ref<ScreenElement>(resolve_handle(e)).rect); };
  EXPECT_EQ(rect(c.tile_area), (R{34, 122, 388, 408}));
  EXPECT_EQ(element_rect(c.panel_element)[0], 34);
  EXPECT_EQ(element_rect(c.panel_element)[1], 122);
  {  // the tiles' panel is open along its top edge only; the edges are given left, top, right, bottom
    const FramePanelElement& f = guest_ref<FramePanelElement>(resolve_handle(c.panel_element));
    auto edges = [&f] {
      return R{static_cast<int32_t>(f.edge_left), static_cast<int32_t>(f.edge_top), static_cast<int32_t>(f.edge_right),
               static_cast<int32_t>(f.edge_bottom)};
    };
    EXPECT_EQ(edges(), (R{1, 0, 1, 1}));
    panel_set_edges(c.panel_element, 2, 3, 5, 7);
    EXPECT_EQ(edges(), (R{2, 3, 5, 7}));
  }
  ASSERT_NE(resolve_handle(c.label_screen), 0u);
  const Rect bar = guest_ref<ScreenObject>(resolve_handle(c.label_screen)).rect;
  EXPECT_EQ((R{bar.left, bar.top, bar.right, bar.bottom}), (R{34, 98, 454, 122}));
  ASSERT_NE(resolve_handle(c.picture_screen), 0u);
  // The picture panel at the safe area's right less its frame's width (150), 12 below the top.
  const CataloguePanel& picture = guest_ref<CataloguePanel>(resolve_handle(c.picture_screen));
  EXPECT_FLOAT_EQ(picture.position[0], 430.0f);
  EXPECT_FLOAT_EQ(picture.position[2], 52.0f);
  EXPECT_EQ(rect(c.text_box), (R{430, 228, 616, 318}));
  EXPECT_EQ(element_rect(c.text_frame_element), rect(c.text_box));
  for (uint32_t t = 0; t < CHOOSER_TILES; ++t) {
    SCOPED_TRACE(t);
    const int32_t x = 34 + static_cast<int32_t>(80 * (t % 3) + t), y = 122 + static_cast<int32_t>(90 * (t / 3) + 2 * t + 1);
    EXPECT_EQ(rect(c.tile_rects[t]), (R{x, y, x + 74, y + 96}));
    EXPECT_EQ(element_rect(c.tiles[t]), rect(c.tile_rects[t]));
  }
  destroy_object(h);
}

// The draw prints the shown entry's text centred in the text box taken 10 in from its sides and
// from 5 above it, a dark copy and then the light one at the same place, and puts the title strip
// centred on the safe area, 4 below its top, last.
TEST_F(ChooserTiles, TheDrawPrintsTheEntrysTextAndCentresTheTitle) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  guest_write<float>(FLOAT_FOUR_ADDR, 4.0f);
  const int32_t safe_area[4] = {20, 30, 580, 450};
  std::memcpy(render_globals().safe_area, safe_area, sizeof safe_area);
  guest_write(CHOOSER_GROUP_TABLE_ADDR + 3 * 8, ChooserGroup{20, 4});
  for (int32_t i = 20; i <= 23; ++i) entry(i).group = 3;
  entry(21).text_id = 7;
  view_test::serve_ui_text(7, "ABC");
  set_current_table(guest_read<uint32_t>(TEXT_TABLE_HANDLE_ADDR));  // the entries' texts' table
  const uint32_t h = make_chooser();
  chooser_populate(resolve_handle(h), h, 21);
  SpriteRecord& title = guest_ref<SpriteRecord>(CHOOSER_TITLE_SPRITE_ADDR);
  title.texture = 1u << 16;
  title.width = 200.0f;
  title.height = 40.0f;
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, h, 0, 0);
  const uint32_t to = d3d_device_record()->put;
  const std::vector<Quad> quads = quads_between(from, to);
  ASSERT_FALSE(quads.empty());
  EXPECT_FLOAT_EQ(quads.back().x, 20.0f + 280.0f - 100.0f);
  EXPECT_FLOAT_EQ(quads.back().y, 34.0f);
  const auto blocks = glyph_blocks(from, to);
  const auto dark =
      std::find_if(blocks.begin(), blocks.end(), [](const auto& b) { return std::get<2>(b) == 0xFF191919u; });
  ASSERT_NE(dark, blocks.end());
  ASSERT_NE(dark + 1, blocks.end());
  const auto& [x, y, colour, count] = *dark;
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::get<2>(dark[1]), 0xFFC4CAD0u);
  EXPECT_EQ(std::get<0>(dark[1]), x);
  EXPECT_EQ(std::get<1>(dark[1]), y);
  // Centred in the box (590, 223)-(756, 318) that the text box (580, 228)-(766, 318) gives: across
  // by the text's width, down by the font's 19-pixel line.
  const int32_t* tb = chooser(h).text_box;
  ASSERT_EQ((std::array<int32_t, 4>{tb[0], tb[1], tb[2], tb[3]}), (std::array<int32_t, 4>{580, 228, 766, 318}));
  text_set_param(18.0f);
  const float width = static_cast<float>(text_width(current_table_entry(7)));
  EXPECT_FLOAT_EQ(x, (590.0f + 756.0f - width) / 2);
  EXPECT_FLOAT_EQ(y, (223.0f + 318.0f - 19.0f) / 2);
  destroy_object(h);
}

// The panel's opened word reads 0 for a panel that is gone (the chooser's draw then lays no
// tiles out) and for no element at all.
TEST_F(ChooserTiles, AGonePanelReadsAsNotOpened) {
  const uint32_t h = make_chooser();
  const uint32_t panel = chooser(h).panel_element;
  ASSERT_NE(resolve_handle(panel), 0u);
  guest_write<uint32_t>(resolve_handle(panel) + 80, 3);
  EXPECT_EQ(element_word_80(panel), 3u);
  destroy_object(h);
  ASSERT_EQ(resolve_handle(panel), 0u);
  EXPECT_EQ(element_word_80(panel), 0u);
  EXPECT_EQ(element_word_80(0), 0u);
}

// The catalogue as the chooser's modes see it: groups 0-4 of ten levels each, group 5 from entry
// 50, group 6 from 55 and group 7 from 59; levels 0-2 done, so level 3 is the first one open.
class ChooserModes : public ChooserTiles {
 protected:
  void SetUp() override {
    ChooserTiles::SetUp();
    const ChooserGroup groups[CHOOSER_GROUPS] = {{0, 10}, {10, 10}, {20, 10}, {30, 10}, {40, 10}, {50, 5}, {55, 4}, {59, 9}};
    for (uint32_t g = 0; g < CHOOSER_GROUPS; ++g) {
      guest_write(CHOOSER_GROUP_TABLE_ADDR + 8 * g, groups[g]);
      for (int32_t i = groups[g].first; i < groups[g].first + groups[g].count; ++i) entry(i).group = static_cast<int32_t>(g);
    }
    for (int32_t i : {0, 1, 2}) entry(i).flags = CATALOGUE_DONE;
  }
  int32_t shown_entry(uint32_t h) { return chooser_group(chooser(h).group).first + chooser(h).position; }
  // One pull of the left or right trigger on pad 0, past the input gate and the bar's repeat.
  void pull_trigger(uint32_t h, bool left) {
    const uint32_t trigger = left ? PAD_LEFT_TRIGGER : PAD_RIGHT_TRIGGER;
    message_clock_ms() += 1000;
    pad_record_ref(0).pressed[trigger] = 1;
    pad_record_ref(0).value[trigger] = 0.75f;
    send_message(MSG_SCREEN_UPDATE, 0, h, 0, 0);
    pad_record_ref(0).pressed[trigger] = 0;
    pad_record_ref(0).value[trigger] = 0.0f;
  }
};

// Without the image's start table a new chooser opens by its mode: mode 1 on entry 50, mode 4 on
// entry 59, the others (and a mode past the five) on the first open level or entry 0; the modes
// that offer the extra choice (0, 2, 3) carry its hint beside the swap hint. The hints, 80 by 40,
// stand 374 below the safe area's top, 54 and 164 in from its left.
TEST_F(ChooserModes, TheModePicksTheStartEntryAndTheHints) {
  const struct {
    uint32_t mode;
    int32_t start;
    bool extra_hint;
  } cases[] = {{0, 3, true}, {1, 50, false}, {2, 3, true}, {3, 3, true}, {4, 59, false}, {5, 0, false}, {9, 0, false}};
  guest_write<Rect>(SCREEN_SAFE_RECT_ADDR, Rect{30, 20, 610, 460});  // the hints stand inside it
  auto rect_of = [](uint32_t e) {
    const int32_t* r = guest_ref<ScreenElement>(resolve_handle(e)).rect;
    return std::array<int32_t, 4>{r[0], r[1], r[2], r[3]};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    screen2_set_word(c.mode);
    EXPECT_EQ(screen2_word(), c.mode);
    const uint32_t h = make_chooser();
    EXPECT_EQ(shown_entry(h), c.start);
    EXPECT_NE(resolve_handle(chooser(h).swap_hint_element), 0u);
    EXPECT_EQ(chooser(h).extra_hint_element != 0, c.extra_hint);
    // The hints are picture labels: the swap hint picture 0 with text 875, the extra one picture
    // 11 with text 1759.
    const auto& swap = guest_ref<PictureLabelElement>(resolve_handle(chooser(h).swap_hint_element));
    EXPECT_EQ(swap.picture_index, 0);
    EXPECT_EQ(swap.text_a, 875);
    EXPECT_EQ(rect_of(chooser(h).swap_hint_element), (std::array<int32_t, 4>{84, 394, 164, 434}));
    if (c.extra_hint) {
      EXPECT_EQ(rect_of(chooser(h).extra_hint_element), (std::array<int32_t, 4>{194, 394, 274, 434}));
      const auto& extra = guest_ref<PictureLabelElement>(resolve_handle(chooser(h).extra_hint_element));
      EXPECT_EQ(extra.picture_index, 11);
      EXPECT_EQ(extra.text_a, 1759);
    }
    EXPECT_EQ(screen2_word_544(h) | screen2_word_548(h) | screen2_word_552(h), 0);
    destroy_object(h);
  }
}

// Each update shows the swap hint only while both entries of the shown pair (12 and 13 for entry
// 12) are open; the entry after the pair does not count.
TEST_F(ChooserModes, TheSwapHintShowsWhileBothEntriesOfThePairAreOpen) {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  const struct {
    const char* what;
    uint32_t second_flags;
    bool shown;
  } cases[] = {{"both open", 0, true}, {"the second closed, the next open", CATALOGUE_NEVER, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    entry(13).flags = c.second_flags;
    const uint32_t h = make_chooser();
    chooser_populate(resolve_handle(h), h, 12);
    ASSERT_EQ(shown_entry(h), 12);
    set_instance_flag2(chooser(h).swap_hint_element, c.shown ? 0 : 1);
    message_clock_ms() += 1000;  // past the input gate
    send_message(MSG_SCREEN_UPDATE, 0, h, 0, 0);
    EXPECT_EQ(element_is_shown(chooser(h).swap_hint_element) != 0, c.shown);
    destroy_object(h);
  }
}

// X turns the shown pair over: the chooser moves to the other entry of the pair (12 to 13 and
// back) with a sound; a position outside the tiles (below 0 or past the last tile) is left alone.
TEST_F(ChooserModes, XTurnsTheShownPairOverWithinTheTiles) {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  const uint32_t h = make_chooser();
  chooser_populate(resolve_handle(h), h, 12);
  ASSERT_EQ(shown_entry(h), 12);
  auto press_x = [&] {
    message_clock_ms() += 1000;  // past the input gate
    pad_record_ref(0).pressed[PAD_X] = 1;
    send_message(MSG_SCREEN_UPDATE, 0, h, 0, 0);
    pad_record_ref(0).pressed[PAD_X] = 0;
  };
  press_x();
  EXPECT_EQ(shown_entry(h), 13);
  press_x();
  EXPECT_EQ(shown_entry(h), 12);
  chooser_populate(resolve_handle(h), h, 10);  // the first tile
  ASSERT_EQ(shown_entry(h), 10);
  press_x();
  EXPECT_EQ(shown_entry(h), 11);
  for (const int32_t outside :
       {-2, static_cast<int32_t>(2 * CHOOSER_TILES), static_cast<int32_t>(2 * CHOOSER_TILES + 3)}) {
    chooser(h).position = outside;
    press_x();
    EXPECT_EQ(chooser(h).position, outside);
  }
  destroy_object(h);
}

// Y takes the extra choice where the mode offers it (mode 0): the shown entry becomes the current
// one and the result word says so, with a move sound; in a mode without the choice (mode 1) Y
// does nothing.
TEST_F(ChooserModes, YTakesTheExtraChoiceOnlyWhereTheModeOffersIt) {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  for (const uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    screen2_set_word(mode);
    const uint32_t h = make_chooser();
    chooser_populate(resolve_handle(h), h, 13);
    ASSERT_EQ(shown_entry(h), 13);
    set_current_catalogue_index(5);
    sound_requests() = SoundRequests{};
    message_clock_ms() += 1000;  // past the input gate
    pad_record_ref(0).pressed[PAD_Y] = 1;
    send_message(MSG_SCREEN_UPDATE, 0, h, 0, 0);
    pad_record_ref(0).pressed[PAD_Y] = 0;
    const bool offered = mode == 0;
    EXPECT_EQ(chooser(h).result_extra, offered ? 1 : 0);
    EXPECT_EQ(current_catalogue_index(), offered ? 13 : 5);
    EXPECT_EQ(sound_requests().move, offered ? 1u : 0u);
    EXPECT_EQ(chooser(h).result_confirmed | chooser(h).result_cancelled, 0);
    destroy_object(h);
  }
  screen2_set_word(0);
}

// A chooser listening to every pad: A on pad 2 confirms the shown open entry, makes it the current
// one and seats player 1 on pad 2 (player 2's port untouched); B on pad 1 cancels and unseats
// player 1 (each makes its open entry the current one); a press on a closed entry ends the update
// with no result.
TEST_F(ChooserModes, ConfirmSeatsTheFirstPlayerOnThePressingPadAndCancelUnseatsIt) {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  auto press = [&](uint32_t h, uint32_t port, uint32_t channel) {
    message_clock_ms() += 1000;
    sound_requests() = SoundRequests{};
    pad_record_ref(port).pressed[channel] = 1;
    send_message(MSG_SCREEN_UPDATE, 0, h, 0, 0);
    pad_record_ref(port).pressed[channel] = 0;
  };
  set_player_port(0, -1);
  set_player_port(1, 3);
  player_joined(0) = 0;
  uint32_t h = make_chooser(0xFFFFFFFFu);
  chooser_populate(resolve_handle(h), h, 14);
  ASSERT_EQ(shown_entry(h), 14);
  chooser(h).head.flags |= SCREEN_ACTIVATABLE | SCREEN_ACTIVE;
  press(h, 2, PAD_A);
  EXPECT_EQ(chooser(h).head.flags & SCREEN_ACTIVE, 0u) << "a confirm hands the focus back";
  EXPECT_EQ(chooser(h).result_confirmed, 1u);
  EXPECT_EQ(chooser(h).result_cancelled, 0u);
  EXPECT_EQ(chooser(h).head.first_pad, 2u);
  EXPECT_EQ(player_port(0), 2);
  EXPECT_EQ(player_port(1), 3);
  EXPECT_EQ(player_joined(0), 1u);
  EXPECT_EQ(current_catalogue_index(), 14);
  EXPECT_EQ(sound_requests().confirm, 1u);
  destroy_object(h);

  h = make_chooser(0xFFFFFFFFu);
  chooser_populate(resolve_handle(h), h, 16);
  press(h, 1, PAD_B);
  EXPECT_EQ(chooser(h).result_cancelled, 1u);
  EXPECT_EQ(chooser(h).result_confirmed, 0u);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(player_joined(0), 0u);
  EXPECT_EQ(player_port(0), 2);
  EXPECT_EQ(current_catalogue_index(), 16);  // either press makes the open entry the current one
  destroy_object(h);

  h = make_chooser(0xFFFFFFFFu);
  chooser_populate(resolve_handle(h), h, 17);
  entry(17).flags |= CATALOGUE_NEVER;
  press(h, 0, PAD_A);
  EXPECT_EQ(chooser(h).result_confirmed | chooser(h).result_cancelled, 0u);
  EXPECT_EQ(current_catalogue_index(), 16);
  destroy_object(h);
}

// The three result words as the front end flow polls them: each its own word of a live chooser,
// and none of them for a chooser that is gone, whatever it held.
TEST_F(ChooserModes, AGoneChooserReportsNoResult) {
  const uint32_t h = make_chooser();
  chooser(h).result_confirmed = 1;
  chooser(h).result_cancelled = 2;
  chooser(h).result_extra = 3;
  EXPECT_EQ(screen2_word_544(h), 1);
  EXPECT_EQ(screen2_word_548(h), 2);
  EXPECT_EQ(screen2_word_552(h), 3);
  destroy_object(h);
  EXPECT_EQ(screen2_word_544(h), 0);
  EXPECT_EQ(screen2_word_548(h), 0);
  EXPECT_EQ(screen2_word_552(h), 0);
}

// A move onto a tile whose first entry is closed hops on by the neighbour table: to the
// neighbour of that tile when the neighbour's number differs from the position reached, at most
// twice, and only onto an open entry; the tiles here stand in one row (right is the next tile,
// left the one before), with up three tiles back and down three on where there are such tiles.
TEST_F(ChooserModes, AMoveOntoAClosedTileHopsOnToTheNextOpenOne) {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  for (int32_t t = 0; t < static_cast<int32_t>(CHOOSER_TILES); ++t) {
    const int32_t right = t + 1 < static_cast<int32_t>(CHOOSER_TILES) ? t + 1 : -1;
    const int32_t down = t + 3 < static_cast<int32_t>(CHOOSER_TILES) ? t + 3 : -1;
    const int32_t row[4] = {t - 3 >= 0 ? t - 3 : -1, down, t - 1, right};
    for (uint32_t k = 0; k < 4; ++k) guest_write<int32_t>(CHOOSER_TILE_NEIGHBOURS_ADDR + 16 * t + 4 * k, row[k]);
  }
  const struct {
    const char* what;
    int32_t from;
    std::vector<int32_t> closed;
    int32_t shown;
    int32_t count = 10;  // entries of group 1 (10 to 19, or on into 20 to 27)
    uint32_t channel = PAD_DPAD_RIGHT;
  } cases[] = {{"one hop over the closed tile", 14, {16}, 18},
               {"two hops over two closed tiles", 12, {14, 16}, 18},
               {"no open tile within two hops: it stays", 14, {16, 18}, 14},
               {"an open tile three hops on is not reached", 12, {14, 16, 18}, 12, 18},
               {"left: one hop onto the first tile", 14, {12}, 10, 10, PAD_DPAD_LEFT},
               {"left: the first tile closed as well, it stays", 14, {10, 12}, 14, 10, PAD_DPAD_LEFT},
               {"up: three tiles back", 18, {}, 12, 10, PAD_DPAD_UP},
               {"down: three tiles on", 12, {}, 18, 10, PAD_DPAD_DOWN},
               {"up from the first row: no neighbour, it stays", 14, {}, 14, 10, PAD_DPAD_UP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    guest_write(CHOOSER_GROUP_TABLE_ADDR + 8, ChooserGroup{10, c.count});
    for (int32_t e = 10; e < 28; ++e) entry(e).flags = 0;
    for (const int32_t e : c.closed) entry(e).flags = CATALOGUE_NEVER;
    const uint32_t h = make_chooser();
    chooser_populate(resolve_handle(h), h, c.from);
    ASSERT_EQ(shown_entry(h), c.from);
    message_clock_ms() += 1000;  // past the input gate
    pad_record_ref(0).pressed[c.channel] = 1;
    send_message(MSG_SCREEN_UPDATE, 0, h, 0, 0);
    pad_record_ref(0).pressed[c.channel] = 0;
    EXPECT_EQ(shown_entry(h), c.shown);
    destroy_object(h);
  }
}

// The label bar's left and right requests (the pad's triggers) switch the shown group within the
// range (all eight here) to the nearest one whose first entry is open, wrapping round at its ends;
// the next group down from group 1 is group 0, not a wrap.
TEST_F(ChooserModes, TheLabelBarsRequestsSwitchTheGroupWrappingAtTheRangesEnds) {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  entry(20).flags = CATALOGUE_NEVER;                 // group 2 has no open first entry
  guest_write<int32_t>(CHOOSER_GROUP_LOW_ADDR, -1);  // no range given: all the groups
  guest_write<int32_t>(CHOOSER_GROUP_HIGH_ADDR, -1);
  const uint32_t h = make_chooser();
  ASSERT_NE(resolve_handle(chooser(h).label_screen), 0u);
  const struct {
    int32_t from;
    bool left;
    int32_t to;
  } cases[] = {{1, true, 0}, {0, true, 7}, {7, false, 0}, {6, false, 7}, {1, false, 3}, {3, true, 1}, {4, false, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.left ? " left" : " right"));
    chooser(h).group = c.from;
    chooser_populate(resolve_handle(h), h, chooser_group(c.from).first);
    ASSERT_EQ(chooser(h).group, c.from);
    pull_trigger(h, c.left);
    EXPECT_EQ(chooser(h).group, c.to);
    EXPECT_EQ(shown_entry(h), chooser_group(c.to).first);
  }
  // A range of one group: the left request wraps a group below it round onto that group.
  {
    guest_write<int32_t>(CHOOSER_GROUP_LOW_ADDR, 4);
    guest_write<int32_t>(CHOOSER_GROUP_HIGH_ADDR, 4);
    chooser(h).group = 1;
    chooser_populate(resolve_handle(h), h, chooser_group(1).first);
    chooser(h).group = 1;
    pull_trigger(h, true);
    EXPECT_EQ(chooser(h).group, 4);
    EXPECT_EQ(shown_entry(h), chooser_group(4).first);
  }
  guest_write<int32_t>(CHOOSER_GROUP_LOW_ADDR, -1);
  guest_write<int32_t>(CHOOSER_GROUP_HIGH_ADDR, -1);
  destroy_object(h);
}

// A group word outside the eight groups (game data) is read as group 0: the label bar's right
// request moves on to group 1, its left request wraps round to group 7, and a confirm takes the
// entry at the position within group 0.
TEST_F(ChooserModes, AGroupWordOutsideTheGroupsIsReadAsGroupZero) {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  guest_write<int32_t>(CHOOSER_GROUP_LOW_ADDR, -1);
  guest_write<int32_t>(CHOOSER_GROUP_HIGH_ADDR, -1);
  const uint32_t h = make_chooser();
  for (const int32_t bad : {8, -1, 13}) {
    for (const bool left : {false, true}) {
      SCOPED_TRACE(testing::Message() << "group word " << bad << (left ? " left" : " right"));
      chooser(h).group = bad;
      pull_trigger(h, left);
      EXPECT_EQ(chooser(h).group, left ? 7 : 1);
      EXPECT_EQ(shown_entry(h), left ? 59 : 10);
    }
    // A confirm takes the entry at the position within group 0 (entry 4 here, not 14).
    chooser(h).group = bad;
    chooser(h).position = 4;
    set_current_catalogue_index(0);
    message_clock_ms() += 1000;
    pad_record_ref(0).pressed[PAD_A] = 1;
    send_message(MSG_SCREEN_UPDATE, 0, h, 0, 0);
    pad_record_ref(0).pressed[PAD_A] = 0;
    EXPECT_EQ(current_catalogue_index(), 4);
  }
  destroy_object(h);
}

// With the image's start table the rule is the rank of the case each mode's word names, among the
// table's three distinct cases in address order: the first opens group 5 (entry 50), the second
// group 7 (entry 59), the third the first open level. A table of other than three distinct cases
// is not the image's: the modes' own pairing then stands.
TEST_F(ChooserModes, TheImagesStartTableRanksItsThreeCasesByAddress) {
  constexpr uint32_t A = 0x000A1C00, B = 0x000A1D40, C = 0x000A1E80, D = 0x000A1F00;
  constexpr uint32_t S = guest_addr::chooser_setup, E = guest_addr::chooser_teardown;
  const struct {
    const char* what;
    std::array<uint32_t, 5> table;
    std::array<int32_t, 5> starts;
  } cases[] = {
      {"three cases", {A, C, B, B, A}, {50, 3, 59, 59, 50}},
      {"three cases in another order", {C, B, A, C, C}, {3, 59, 50, 3, 3}},
      {"two cases", {A, B, A, B, A}, {3, 50, 3, 3, 59}},
      {"four cases", {A, B, C, D, A}, {3, 50, 3, 3, 59}},
      // The routine's own entry and its end are no case of it.
      {"a case at the routine's entry", {S, C, B, B, S}, {3, 50, 3, 3, 59}},
      {"a case at the routine's end", {A, E, B, B, A}, {3, 50, 3, 3, 59}},
  };
  for (const auto& c : cases) {
    for (uint32_t m = 0; m < 5; ++m) guest_write<uint32_t>(CHOOSER_START_CASES_ADDR + 4 * m, c.table[m]);
    for (uint32_t m = 0; m < 5; ++m) {
      SCOPED_TRACE(testing::Message() << c.what << ", mode " << m);
      screen2_set_word(m);
      const uint32_t h = make_chooser();
      EXPECT_EQ(shown_entry(h), c.starts[m]);
      destroy_object(h);
    }
  }
  std::memset(g2h(CHOOSER_START_CASES_ADDR), 0, 20);
}

// The first open level: available and not done, among levels 0-49 only; entry 0 when none is.
TEST_F(ChooserModes, TheFirstOpenEntryIsTheFirstAvailableLevelNotDone) {
  entry(0).flags = 0;
  EXPECT_EQ(catalogue_first_open_entry(), 0);
  entry(0).flags = CATALOGUE_DONE;
  EXPECT_EQ(catalogue_first_open_entry(), 3);
  entry(3).flags = CATALOGUE_NEVER;
  EXPECT_EQ(catalogue_first_open_entry(), 4);
  for (int32_t i = 0; i < 49; ++i) entry(i).flags = CATALOGUE_DONE;
  EXPECT_EQ(catalogue_first_open_entry(), 49);
  entry(49).flags = CATALOGUE_DONE;
  EXPECT_EQ(catalogue_first_open_entry(), 0) << "entry 50 is no level";
}

// The group range the flow gives the chooser: a range within groups 0-4 opens on the first open
// level; another range keeps the shown group when it lies inside and else moves it to the range's
// nearer end, showing the group's first entry. Closing the chooser forgets the range.
TEST_F(ChooserModes, TheGroupRangeMovesTheShownGroupIntoIt) {
  screen2_set_word(0);
  const uint32_t h = make_chooser();
  const struct {
    int32_t low, high, group, entry;
  } steps[] = {{5, 7, 5, 50}, {6, 7, 6, 55}, {5, 7, 6, 55}, {0, 4, 0, 3}, {7, 7, 7, 59}, {-1, 5, 5, 50},
               {7, 7, 7, 59}, {0, 5, 5, 50}, {1, 4, 0, 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.low << ".." << s.high);
    screen2_catalogue_sync(h, s.low, s.high);
    EXPECT_EQ(guest_read<int32_t>(CHOOSER_GROUP_LOW_ADDR), s.low);
    EXPECT_EQ(guest_read<int32_t>(CHOOSER_GROUP_HIGH_ADDR), s.high);
    EXPECT_EQ(chooser(h).group, s.group);
    EXPECT_EQ(shown_entry(h), s.entry);
  }
  destroy_object(h);
  EXPECT_EQ(guest_read<int32_t>(CHOOSER_GROUP_LOW_ADDR), -1);
  EXPECT_EQ(guest_read<int32_t>(CHOOSER_GROUP_HIGH_ADDR), -1);
}

// Textures named in guest memory, `width` by `height`, found by name as a load would find them.
class ChooserTextures : public ChooserModes {
 protected:
  void SetUp() override {
    ChooserModes::SetUp();
    register_txr_type();
  }
  uint32_t texture(uint32_t name, const char* text, int32_t width, int32_t height) {
    std::strcpy(reinterpret_cast<char*>(g2h(name)), text);
    const uint32_t t = alloc_resource_slot(TXR_TYPE);
    guest_ref<TextureResource>(resource_record(t)).width = width;
    guest_ref<TextureResource>(resource_record(t)).height = height;
    set_resource_name(t, name);
    return t;
  }
  static const SpriteRecord& sprite(uint32_t at) { return guest_ref<SpriteRecord>(at); }
};

// The entry pictures: each entry's 64-pixel cell of its own texture at the cell table's column
// and row, tinted; an entry without a picture keeps its sprite empty; the unload drops them all.
TEST_F(ChooserTextures, EachEntryPictureIsItsCellOfItsTexture) {
  GuestStackFrame f;
  const uint32_t names = f.alloc(32, 4);
  const uint32_t wide = texture(names, "wide", 512, 256), tall = texture(names + 16, "tall", 256, 512);
  const struct {
    const char* picture;
    int32_t column, row;
    uint32_t texture;
    int32_t width, height;
  } cases[] = {{"wide", 1, 2, wide, 512, 256}, {"tall", 3, 0, tall, 256, 512}, {"wide", 0, 3, wide, 512, 256},
               {"", 2, 2, 0, 1, 1}};
  for (int32_t i = 0; i < 4; ++i) {
    std::strcpy(entry(i).picture, cases[i].picture);
    guest_write<int32_t>(CHOOSER_ENTRY_CELLS_ADDR + 8 * i, cases[i].column);
    guest_write<int32_t>(CHOOSER_ENTRY_CELLS_ADDR + 8 * i + 4, cases[i].row);
    guest_write(entry_picture(i), SpriteRecord{});
  }
  catalogue_picture_sprites_load(CHOOSER_ENTRY_SPRITES_ADDR);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    const SpriteRecord& s = sprite(entry_picture(i));
    EXPECT_EQ(s.texture, c.texture);
    if (!c.texture) continue;
    EXPECT_EQ(s.width, 64.0f);
    EXPECT_EQ(s.height, 64.0f);
    EXPECT_FLOAT_EQ(s.u_left, 64.0f * c.column / c.width);
    EXPECT_FLOAT_EQ(s.u_right, 64.0f * (c.column + 1) / c.width);
    EXPECT_FLOAT_EQ(s.v_top, 64.0f * c.row / c.height);
    EXPECT_FLOAT_EQ(s.v_bottom, 64.0f * (c.row + 1) / c.height);
    EXPECT_EQ(s.colour_top_left, 0xFFC4CAD0u);
    EXPECT_EQ(s.colour_bottom_right, 0xFFC4CAD0u);
  }
  chooser_class_unload();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(sprite(entry_picture(i)).texture, 0u) << i;
}

// The volume page's four sprites are their bands of the list menus' strip texture: the plus and
// minus marks, the slot frame and the slot fill; the unload drops them.
TEST_F(ChooserTextures, TheVolumePagesSpritesAreTheirBandsOfTheMenuStrip) {
  const uint32_t strip = texture(LIST_MENU_STRIP_TEXTURE_ADDR, "strip", 256, 128);
  const struct {
    uint32_t sprite;
    float left, top, right, bottom;
  } cases[] = {{VOLUME_PLUS_SPRITE_ADDR, 230, 78, 253, 101},
               {VOLUME_MINUS_SPRITE_ADDR, 200, 87, 223, 92},
               {VOLUME_FRAME_SPRITE_ADDR, 229, 1, 240, 32},
               {VOLUME_FILL_SPRITE_ADDR, 244, 1, 255, 32}};
  for (const auto& c : cases) guest_write(c.sprite, SpriteRecord{});
  volume_screen_class_load();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.sprite);
    const SpriteRecord& s = sprite(c.sprite);
    EXPECT_EQ(s.texture, strip);
    EXPECT_FLOAT_EQ(s.u_left, c.left / 256);
    EXPECT_FLOAT_EQ(s.u_right, c.right / 256);
    EXPECT_FLOAT_EQ(s.v_top, c.top / 128);
    EXPECT_FLOAT_EQ(s.v_bottom, c.bottom / 128);
    EXPECT_EQ(s.width, c.right - c.left);
    EXPECT_EQ(s.height, c.bottom - c.top);
  }
  volume_screen_class_unload();
  for (const auto& c : cases) EXPECT_EQ(sprite(c.sprite).texture, 0u);
}

// The volume page and the text box page each make the list boxes' sound as a sound set of their
// own on their class's load, holding its one reference, and release it on the unload.
TEST_F(ChooserTextures, TheOptionPagesHoldTheListSoundWhileTheirClassIsLoaded) {
  register_sound_set_type();
  const struct {
    const char* what;
    uint32_t word;
    void (*load)();
    void (*unload)();
  } pages[] = {{"volume", VOLUME_SOUND_ADDR, &volume_screen_class_load, &volume_screen_class_unload},
               {"text box", TEXT_BOX_SOUND_ADDR, &text_box_option_class_load, &text_box_option_class_unload}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.what);
    guest_write<uint32_t>(p.word, 0);
    p.load();
    const uint32_t set = guest_read<uint32_t>(p.word);
    EXPECT_EQ(set >> 16, SOUND_SET_TYPE);
    EXPECT_EQ(resource_ref_count(set), 1);
    p.unload();
    EXPECT_EQ(resource_ref_count(set), 0);
  }
}

// The title strip by the mode: a band of the first title texture (0-48, 0-48 again past mode 1,
// 48-87 for modes 2 and 4, 168-210 for mode 3), the second texture's top 40 for mode 1; a mode
// past the five chooses no strip and leaves the title sprite as an earlier chooser set it.
TEST_F(ChooserTextures, TheTitleStripIsTheModesBandOfItsTexture) {
  const uint32_t a = texture(CHOOSER_TITLE_TEXTURE_ADDR, "title_a", 256, 256);
  const uint32_t b = texture(CHOOSER_TITLE_TEXTURE_B_ADDR, "title_b", 256, 128);
  const struct {
    uint32_t mode, texture;
    float top, bottom, height;
  } cases[] = {{0, a, 0, 48, 256}, {1, b, 0, 40, 128}, {2, a, 48, 87, 256}, {3, a, 168, 210, 256}, {4, a, 48, 87, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    guest_write(CHOOSER_TITLE_SPRITE_ADDR, SpriteRecord{});
    screen2_set_word(c.mode);
    const uint32_t h = make_chooser();
    const SpriteRecord& s = sprite(CHOOSER_TITLE_SPRITE_ADDR);
    EXPECT_EQ(s.texture, c.texture);
    EXPECT_FLOAT_EQ(s.u_left, 0.0f);
    EXPECT_FLOAT_EQ(s.u_right, 255.0f / 256);
    EXPECT_FLOAT_EQ(s.v_top, c.top / c.height);
    EXPECT_FLOAT_EQ(s.v_bottom, c.bottom / c.height);
    EXPECT_EQ(s.height, c.bottom - c.top);
    destroy_object(h);
    EXPECT_EQ(sprite(CHOOSER_TITLE_SPRITE_ADDR).texture, 0u) << "the teardown drops the strip";
  }
  for (const uint32_t past : {5u, 6u}) {
    SCOPED_TRACE(past);
    SpriteRecord earlier{};  // with a reference of its own, which the teardown gives back
    earlier.texture = find_or_load_resource(TXR_TYPE, CHOOSER_TITLE_TEXTURE_B_ADDR);
    ASSERT_EQ(earlier.texture, b);
    earlier.width = 17.0f;
    earlier.height = 9.0f;
    earlier.v_bottom = 0.25f;
    guest_write(CHOOSER_TITLE_SPRITE_ADDR, earlier);
    screen2_set_word(past);
    const uint32_t h = make_chooser();
    const SpriteRecord& s = sprite(CHOOSER_TITLE_SPRITE_ADDR);
    EXPECT_EQ(s.texture, b);
    EXPECT_FLOAT_EQ(s.width, 17.0f);
    EXPECT_FLOAT_EQ(s.height, 9.0f);
    EXPECT_FLOAT_EQ(s.v_bottom, 0.25f);
    destroy_object(h);
  }
  screen2_set_word(0);
}

// An entry whose group word names no chooser group (past the groups, or negative) shows group 0
// and says so, not a group next to it.
TEST_F(ChooserTiles, AnEntryOfNoChooserGroupShowsGroupZero) {
  guest_write(CHOOSER_GROUP_TABLE_ADDR, ChooserGroup{2, 3});
  guest_write(CHOOSER_GROUP_TABLE_ADDR + 8, ChooserGroup{30, 2});
  const uint32_t h = make_chooser();
  for (const int32_t g : {static_cast<int32_t>(CHOOSER_GROUPS), -1, 40}) {
    SCOPED_TRACE(g);
    entry(13).group = g;
    LogCapture log;
    chooser_populate(resolve_handle(h), h, 13);
    EXPECT_EQ(chooser(h).group, 0);
    EXPECT_TRUE(log.contains("catalogue entry 13 names chooser group " + std::to_string(g) + "; group 0 is shown"));
    EXPECT_EQ(tile(h, 0).picture[0], entry_picture(2));
    EXPECT_EQ(tile(h, 0).picture[1], entry_picture(3));
  }
}

}  // namespace
