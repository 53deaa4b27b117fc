// The picture legend page: its labels placed about the frame (a pair's second text a separator's
// width after the first), the title and prompts at the frame's corners, the picture and children
// drawn only once the frame has opened, and the backdrop word its owner sets.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "app/subsystems.h"

#include "game/render_front_end/text.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/game/screens/screen_records.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tools/front_end_content.h"

namespace {

class PictureLegend : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    text_set_font(1);  // fixed pitch: 16 pixels a character at size 16
    set_panel_opening_enabled(1);  // the frame opens over several draws
    view_test::serve_ui_texts({{0x390, "Map"},
                               {LEGEND_PAIR_TEXTS[0][0], "Ammo"},
                               {LEGEND_PAIR_TEXTS[0][1], "x9"},
                               {LEGEND_PAIR_TEXTS[3][0], "Shield"},
                               {LEGEND_PAIR_TEXTS[3][1], "on"},
                               {0x389, "Legend"}});
    page_ = screen_test::open_screen(PICTURE_LEGEND_CLASS, Rect{0, 0, 640, 480}, 0);
    ASSERT_NE(resolve_handle(page_), 0u);
  }
  void TearDown() override {
    text_set_font(0);
    set_panel_opening_enabled(0);
    MenuPageTest::TearDown();
  }
  PictureLegendScreen& page() { return guest_ref<PictureLegendScreen>(resolve_handle(page_)); }
  using R = std::array<int32_t, 4>;  // left, top, right, bottom
  static R rect_of(uint32_t element) {
    const ScreenElement& e = guest_ref<ScreenElement>(resolve_handle(element));
    return {e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
  }
  uint32_t page_ = 0;
};

TEST_F(PictureLegend, LabelsStandAboutTheFrameAndPairsSideBySide) {
  const PictureLegendScreen& l = page();
  // The frame is centred: (320 - 268, 240 - 163).
  EXPECT_EQ(l.frame_rect[0], 52);
  EXPECT_EQ(l.frame_rect[1], 77);
  EXPECT_EQ(l.frame_rect[2], 52 + 536);
  EXPECT_EQ(l.frame_rect[3], 77 + 326);
  for (uint32_t i = 0; i < LEGEND_LABELS; ++i) ASSERT_NE(l.labels[i], 0u) << i;
  EXPECT_EQ(element_word_40(l.labels[0]), 0x390);
  EXPECT_EQ(rect_of(l.labels[0]), (R{52 + 40, 77 + 246, 52 + 40 + 3 * 16, 77 + 262}));
  // The single labels after it, in build order, at their places from the frame's corner.
  const struct {
    int32_t text, x, y;
  } singles[] = {
      {0x393, 350, 148}, {0x392, 350, 162}, {0x391, 350, 178}, {LEGEND_DATA_TEXT, 350, 196}, {0x3A1, 350, 86}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(element_word_40(l.labels[1 + i]), singles[i].text);
    EXPECT_EQ(rect_of(l.labels[1 + i])[0], 52 + singles[i].x);
    EXPECT_EQ(rect_of(l.labels[1 + i])[1], 77 + singles[i].y);
  }
  // Pair a (entries 6 and 7): "Ammo" at +350, "x9" after its 64 pixels and the separator's 16.
  EXPECT_EQ(element_word_40(l.labels[6]), LEGEND_PAIR_TEXTS[0][0]);
  EXPECT_EQ(rect_of(l.labels[6])[0], 52 + 350);
  EXPECT_EQ(rect_of(l.labels[6])[1], 77 + 28);
  EXPECT_EQ(rect_of(l.labels[7])[0], 52 + 350 + 64 + 16);
  // Pair d (entries 12 and 13) at its own height; its second text after "Shield".
  EXPECT_EQ(rect_of(l.labels[12])[1], 77 + 238);
  EXPECT_EQ(rect_of(l.labels[13])[0], 52 + 350 + 96 + 16);
  // Each pair's two labels stand on their pair's own line: 28, 113, 58 and 238 below the frame's top.
  const int32_t pair_tops[4] = {28, 113, 58, 238};
  for (int32_t p = 0; p < 4; ++p)
    for (int32_t j = 0; j < 2; ++j) {
      SCOPED_TRACE(testing::Message() << "pair " << p << " label " << j);
      EXPECT_EQ(element_word_40(l.labels[6 + 2 * p + j]), LEGEND_PAIR_TEXTS[p][j]);
      EXPECT_EQ(rect_of(l.labels[6 + 2 * p + j])[1], 77 + pair_tops[p]);
    }
  EXPECT_EQ(element_word_40(l.labels[14]), 0x395);
  EXPECT_EQ(rect_of(l.labels[14])[0], 52 + 195);  // the last single label, left of pair d's line
  EXPECT_EQ(rect_of(l.labels[14])[1], 77 + 238);
  EXPECT_EQ(rect_of(l.title_label), (R{52 + 16, 77 + 16, 52 + 16 + 6 * 16, 77 + 34}));
  // The title shows the text it is sized for, at its own size.
  EXPECT_EQ(element_word_40(l.title_label), 0x389);
  EXPECT_EQ(guest_ref<TextElement>(resolve_handle(l.title_label)).text_size, 18.0f);
  EXPECT_EQ(rect_of(l.prompt_left), (R{52 + 16, 403 - 46, 52 + 61, 403 - 16}));
  EXPECT_EQ(rect_of(l.prompt_right), (R{588 - 61, 403 - 46, 588 - 16, 403 - 16}));
  // The prompts' pictures, layouts and captions: left picture 8 in layout 0, right picture 9 in 2.
  const struct {
    uint32_t prompt;
    int32_t picture, layout, text;
  } prompts[] = {{l.prompt_left, 8, 0, 0xB09}, {l.prompt_right, 9, 2, 0xB0A}};
  for (const auto& p : prompts) {
    const PictureLabelElement& e = guest_ref<PictureLabelElement>(resolve_handle(p.prompt));
    EXPECT_EQ((std::array<int32_t, 4>{e.picture_index, e.layout, e.text_a, e.text_b}),
              (std::array<int32_t, 4>{p.picture, p.layout, p.text, -1}));
  }
}

TEST_F(PictureLegend, TheFrameOpensBeforeAnythingElseIsShownAndTheOwnerSetsItsBackdrop) {
  const uint32_t frame = page().frame;
  int draws = 0;
  while (!element_word_80(frame) && draws < 50) {
    send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
    ++draws;
    // The page copies the frame's opened word before the frame's own draw.
    if (element_word_80(frame)) {
      EXPECT_EQ(page().frame_open, 0);
    }
    // Its labels are not drawn meanwhile: the first one has typed in nothing.
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(page().labels[0])).shown_length, 0) << draws;
  }
  ASSERT_GT(draws, 1);  // the frame opens over several draws
  ASSERT_NE(element_word_80(frame), 0u);
  for (int i = 0; i < 3; ++i) send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
  EXPECT_EQ(page().frame_open, 1);
  EXPECT_GT(guest_ref<TextElement>(resolve_handle(page().labels[0])).shown_length, 0);
  // The page has no input: an update changes nothing.
  press(page_, {PAD_A, PAD_B}, 0);
  EXPECT_NE(resolve_handle(page_), 0u);
  legend_set_backdrop(page_, 1);
  EXPECT_EQ(guest_ref<FramePanelElement>(resolve_handle(frame)).backdrop, 1u);
  legend_set_backdrop(page_, 0);
  EXPECT_EQ(guest_ref<FramePanelElement>(resolve_handle(frame)).backdrop, 0u);
}

// Over a legend away from the origin, (40, 30)-(600, 470) centred on (320, 250), the 536 by 326
// frame is centred on the legend and, once open, the picture is drawn 16 in from its corner.
TEST_F(PictureLegend, TheFrameIsCentredOnTheLegendAndThePictureDrawnInsideIt) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  screen_test::plant_sheets({{"legend", 512, 1024}});
  destroy_object(page_);
  page_ = screen_test::open_screen(PICTURE_LEGEND_CLASS, Rect{40, 30, 600, 470}, 0);
  ASSERT_NE(resolve_handle(page_), 0u);
  const PictureLegendScreen& l = page();
  EXPECT_EQ((std::array<int32_t, 4>{l.frame_rect[0], l.frame_rect[1], l.frame_rect[2], l.frame_rect[3]}),
            (std::array<int32_t, 4>{320 - 268, 250 - 163, 320 + 268, 250 + 163}));
  for (int i = 0; i < 50 && !page().frame_open; ++i) send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
  ASSERT_EQ(page().frame_open, 1);
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
  // The picture's quad: its first corner there and its second 350 to the right (the title's first
  // glyph starts at the same corner).
  int pictures = 0;
  for_each_quad_block(from, d3d_device_record()->put, [&](uint32_t a, uint32_t) {
    if (guest_read<float>(a + 12) == 68.0f && guest_read<float>(a + 16) == 103.0f &&
        guest_read<float>(a + 12 + 28) == 68.0f + 350.0f)
      ++pictures;
  });
  EXPECT_EQ(pictures, 1);
}
}  // namespace

namespace {
// The built-in folder's controls page: the page's pair, data and prompt texts are the folder's
// controls texts, none of them a text another page shows (the options pages' labels and choices
// stand right after the page's fixed texts).
// The picture is the sheet's top left 256-texel square, unmirrored, drawn 350 by 256.
TEST_F(PictureLegend, ThePictureIsTheSheetsTopLeftSquareDrawnWide) {
  screen_test::plant_sheets({{"legend", 512, 1024}});
  destroy_object(page_);
  page_ = screen_test::open_screen(PICTURE_LEGEND_CLASS, Rect{20, 10, 620, 470}, 0);
  ASSERT_NE(options_save_load_state().legend_picture, 0u);
  const SpriteRecord picture = guest_read<SpriteRecord>(options_save_load_state().legend_picture);
  EXPECT_NE(picture.texture, 0u);
  EXPECT_EQ(screen_test::texels(picture, 512, 1024), (screen_test::Four{0, 0, 256, 256}));
  EXPECT_EQ(screen_test::size_and_origin(picture), (screen_test::Four{350, 256, 0, 0}));
}

TEST(PictureLegendTexts, TheFoldersControlsPageShowsItsOwnTexts) {
  using front_end_content::ui_text;
  const std::string pairs[4][2] = {{"W", "DRIVE"}, {"C", "FIRE"}, {"A D", "STEER"}, {"START", "PAUSE"}};
  for (int p = 0; p < 4; ++p)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(ui_text(static_cast<uint32_t>(LEGEND_PAIR_TEXTS[p][j])), pairs[p][j]) << p << " " << j;
  EXPECT_STREQ(ui_text(static_cast<uint32_t>(LEGEND_DATA_TEXT)), "X WEAPON 2");
  EXPECT_STREQ(ui_text(static_cast<uint32_t>(LEGEND_PROMPT_LEFT_TEXTS[0])), "SLIDE LEFT");
  EXPECT_STREQ(ui_text(static_cast<uint32_t>(LEGEND_PROMPT_RIGHT_TEXTS[0])), "SLIDE RIGHT");
}
}  // namespace
