// The credits roll: its set-up lays out the 130 lines in their order (fixed texts from the UI
// table in turn, the spacer, the table's heading entries), cutting an overlong text and leaving the
// other 20 slots empty; its tick steps the roll only when the game clock is more than 10 ms past
// the last step and raises the finished flag once the roll passes every line; a line's alpha
// follows the fades at both ends of the text area.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/draw_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/screens/options_save_load/save_list_fixture.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/guest_fixture.h"
#include "tools/front_end_content.h"

namespace {

class CreditsRoll : public SaveListTest {
 protected:
  void SetUp() override {
    SaveListTest::SetUp();
    guest_write(SCREEN_SAFE_RECT_ADDR, Rect{20, 10, 620, 470});
    long_text_ = std::string(300, 'x');
    view_test::serve_ui_texts({{CREDITS_FIXED_TEXT_BASE, "First"},
                               {CREDITS_FIXED_TEXT_BASE + 1, "Second"},
                               {CREDITS_FIXED_TEXT_BASE + 94, long_text_.c_str()},
                               {0x4A6, "Heading A"},
                               {0x7B8, "Last heading"}});
    game_clock_ms() = 5000;
    message_clock_ms() = 5000;
    roll_ = open(CREDITS_CLASS, -1);
    ASSERT_NE(resolve_handle(roll_), 0u);
  }
  const CreditsRollScreen& c() const { return guest_ref<CreditsRollScreen>(resolve_handle(roll_)); }
  static const CreditLine& line(int32_t i) { return guest_ref<CreditLine>(screen28_line(i)); }
  void tick(uint32_t now) {
    const uint32_t body = resolve_handle(roll_);
    screen28_tick(body - static_cast<uint32_t>(sizeof(InstanceHeader)), body, now);
  }
  std::string long_text_;
  uint32_t roll_ = 0;
};

TEST_F(CreditsRoll, SetUpLaysOutTheLines) {
  ASSERT_EQ(screen28_line_count(), 130);
  EXPECT_STREQ(line(0).text, "First");
  EXPECT_EQ(line(0).style, 25);
  EXPECT_STREQ(line(1).text, " ");
  EXPECT_STREQ(line(2).text, "Heading A");
  EXPECT_EQ(line(2).style, 25);
  EXPECT_STREQ(line(3).text, "Second");
  EXPECT_EQ(line(3).style, 15);
  EXPECT_STREQ(line(128).text, "Last heading");
  EXPECT_EQ(line(128).style, 15);
  EXPECT_STREQ(line(129).text, " ");
  EXPECT_EQ(std::string(line(126).text), std::string(254, 'x'));  // the last fixed text, cut
  int styles[26] = {}, spacers = 0;
  for (int32_t i = 0; i < 130; ++i) {
    ++styles[line(i).style];
    spacers += std::string(line(i).text) == " ";
  }
  EXPECT_EQ(spacers, 20);
  EXPECT_EQ(styles[20], 1);
  EXPECT_EQ(styles[25], 4 + 13);  // four fixed headings and thirteen of the table's
  for (int32_t i = 130; i < CREDITS_LINES; ++i) EXPECT_EQ(line(i).style, 5) << i;
  // The block holds 150 lines: an index past either end has no line.
  EXPECT_EQ(screen28_line(CREDITS_LINES), 0u);
  EXPECT_EQ(screen28_line(-1), 0u);
  // The text area lies below the 32-pixel title, 3 pixels above the display's bottom; the roll
  // starts with line 0's band at its bottom.
  EXPECT_EQ(c().text_rect[1], 42);
  EXPECT_EQ(c().text_rect[3], 467);
  EXPECT_EQ(c().scroll, -467);
  EXPECT_EQ(guest_ref<InstanceHeader>(resolve_handle(roll_) - sizeof(InstanceHeader)).tick,
            screen28_tick_routine_word());
  EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, roll_, 0, 0), 1u);
  EXPECT_EQ(c().scroll, -467);
}

TEST_F(CreditsRoll, TheTickRollsAndFinishes) {
  game_clock_ms() = 5010;
  tick(5010);
  EXPECT_EQ(c().scroll, -467);
  EXPECT_EQ(c().step_time, 5000u);
  game_clock_ms() = 5011;
  tick(5033);
  EXPECT_EQ(c().scroll, -466);
  EXPECT_EQ(c().step_time, 5033u);
  // 3900 is passed at the 3901 + 467th step.
  uint32_t now = 5033;
  while (c().scroll < 3900) {
    now += 33;
    game_clock_ms() = static_cast<int32_t>(now);
    tick(now);
  }
  EXPECT_EQ(screen28_word(), 0);
  now += 33;
  game_clock_ms() = static_cast<int32_t>(now);
  tick(now);
  EXPECT_EQ(c().scroll, 3901);
  EXPECT_EQ(screen28_word(), 1);
  // A second roll starts cleared.
  const uint32_t second = open(CREDITS_CLASS, -1);
  ASSERT_NE(resolve_handle(second), 0u);
  EXPECT_EQ(screen28_word(), 0);
  EXPECT_EQ(screen28_line_count(), 130);
}

TEST_F(CreditsRoll, LineAlphaFollowsTheFades) {
  const int32_t top = 42, bottom = 467;
  const struct {
    int32_t y, alpha;
  } cases[] = {
      {bottom - 79, 2},     // first drawn: y + 30 = bottom - 49, t = 0.99
      {bottom - 78, -1},    // its band bottom at bottom - 48
      {top, -1},            // band top on the area's top
      {top + 1, 2},         // the top fade's t = 0.99
      {top + 100, 255},     // between the fades
      {bottom - 178, 255},  // y + 30 = bottom - 148: not yet fading
      {bottom - 177, 252},  // t = 0.01
      {top + 50, 127},      // t = 0.5 at the top
  };
  for (const auto& k : cases) EXPECT_EQ(screen28_line_alpha(k.y, top, bottom), k.alpha) << k.y;
  // A line in both zones takes the bottom fade (t = 0.48, not the top's 0.72).
  EXPECT_EQ(screen28_line_alpha(70, 42, 200), 132);
  // A line whose foot is exactly at the bottom zone's edge is outside it: the top fade holds (t = 0.72).
  EXPECT_EQ(screen28_line_alpha(70, 42, 248), 71);
}

// The synthetic folder's texts give every line of the roll words of its own: no line of the 130
// is empty, the spacers alone are blank, and the headings are the folder's.
TEST_F(SaveListTest, TheFoldersCreditsRollHasWordsOnEveryLine) {
  std::vector<std::pair<uint32_t, const char*>> folder;
  for (uint32_t i = 0; i < 0xC00; ++i)
    if (*front_end_content::ui_text(i)) folder.emplace_back(i, front_end_content::ui_text(i));
  view_test::serve_ui_texts(folder);
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{20, 10, 620, 470});
  ASSERT_NE(resolve_handle(open(CREDITS_CLASS, -1)), 0u);
  ASSERT_EQ(screen28_line_count(), 130);
  int32_t spacers = 0;
  for (int32_t i = 0; i < 130; ++i) {
    const std::string text = guest_ref<CreditLine>(screen28_line(i)).text;
    EXPECT_FALSE(text.empty()) << "line " << i;
    spacers += text == " ";
  }
  EXPECT_EQ(spacers, 20);
  EXPECT_STREQ(guest_ref<CreditLine>(screen28_line(0)).text, "A SMALL GAME OF OUR OWN");
  EXPECT_STREQ(guest_ref<CreditLine>(screen28_line(2)).text, "THE VEXLIN PROJECT");
  EXPECT_STREQ(guest_ref<CreditLine>(screen28_line(128)).text, "vexlin");
}

// A line in the middle of the text area draws in full: size 15 in its colour alone, sizes 20 and
// 25 over a black shadow, 20 in the colour of 15 and 25 in its own; a line of another style is not
// drawn. The title stands centred across the usable screen at its top.
TEST_F(CreditsRoll, TheDrawPrintsEachLineInItsStylesColoursAndCentresTheTitle) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const int32_t line_count = screen28_line_count();
  for (int32_t i = 0; i < line_count; ++i) guest_ref<CreditLine>(screen28_line(i)).style = 5;
  CreditsRollScreen& roll = guest_ref<CreditsRollScreen>(resolve_handle(roll_));
  roll.scroll = 30 * 10 - (roll.text_rect[1] + 100);  // line 10 at 100 below the area's top
  const uint32_t title = options_save_load_state().credits_title;
  ASSERT_NE(title, 0u);
  guest_ref<SpriteRecord>(title).width = 100;
  const struct {
    uint8_t style;
    std::set<uint32_t> colours;
  } cases[] = {{15, {0xFFC4CAD0u}}, {20, {0xFF000000u, 0xFFC4CAD0u}}, {25, {0xFF000000u, 0xFFC9C7A0u}}, {7, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.style));
    CreditLine& l = guest_ref<CreditLine>(screen28_line(10));
    std::strcpy(l.text, "Ab");
    l.style = c.style;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, roll_, 0, 0);
    std::set<uint32_t> colours;
    std::vector<Quad> titles, shadow, text;
    for (const Quad& q : quads_between(from, d3d_device_record()->put)) {
      if (q.x == 270.0f && q.y == 10.0f) {
        titles.push_back(q);  // (20 + 620) / 2 - 50
        continue;
      }
      colours.insert(q.colour);
      (q.colour == 0xFF000000u ? shadow : text).push_back(q);
    }
    EXPECT_EQ(colours, c.colours);
    EXPECT_EQ(titles.size(), 1u);
    // The shadow is the same centred text three right and three down.
    if (!shadow.empty()) {
      ASSERT_EQ(shadow.size(), text.size());
      for (size_t g = 0; g < shadow.size(); ++g) {
        EXPECT_EQ(shadow[g].x, text[g].x + 3.0f) << g;
        EXPECT_EQ(shadow[g].y, text[g].y + 3.0f) << g;
      }
    }
  }
}

// The first line of the roll is drawn too: scrolled to 100 below the area's top, it adds its
// quads in its style's colour to the draw, against the same draw with the line in a style that
// prints nothing (as every other line is).
TEST_F(CreditsRoll, TheFirstLineIsDrawnWhenItIsInView) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  for (int32_t i = 0; i < screen28_line_count(); ++i) guest_ref<CreditLine>(screen28_line(i)).style = 5;
  CreditLine& first = guest_ref<CreditLine>(screen28_line(0));
  std::strcpy(first.text, "Ab");
  CreditsRollScreen& roll = guest_ref<CreditsRollScreen>(resolve_handle(roll_));
  roll.scroll = -(roll.text_rect[1] + 100);
  const auto coloured_quads = [&](uint8_t style) {
    guest_ref<CreditLine>(screen28_line(0)).style = style;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, roll_, 0, 0);
    size_t n = 0;
    for (const Quad& q : quads_between(from, d3d_device_record()->put))
      if (q.colour == 0xFFC4CAD0u) ++n;
    return n;
  };
  const size_t without = coloured_quads(5);
  EXPECT_GT(coloured_quads(15), without);
}

// The shadow's rectangle is the line's moved by (3, 3), not narrowed: lines of several widths,
// centred in their rectangles, all cast their shadow exactly three right and three down.
TEST_F(CreditsRoll, TheShadowIsTheCentredLineMovedByThree) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  for (int32_t i = 0; i < screen28_line_count(); ++i) guest_ref<CreditLine>(screen28_line(i)).style = 5;
  CreditsRollScreen& roll = guest_ref<CreditsRollScreen>(resolve_handle(roll_));
  roll.scroll = -(roll.text_rect[1] + 100);
  roll.text_rect[0] += 1;  // edges of odd sum: a rectangle one narrower would centre elsewhere
  CreditLine& first = guest_ref<CreditLine>(screen28_line(0));
  first.style = 20;
  for (const char* text : {"A", "Ab", "Abc"}) {
    SCOPED_TRACE(text);
    std::strcpy(first.text, text);
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, roll_, 0, 0);
    std::vector<Quad> shadow;
    std::set<std::pair<float, float>> glyphs;  // where the line's own glyphs stand
    for (const Quad& q : quads_between(from, d3d_device_record()->put)) {
      if (q.colour == 0xFF000000u) shadow.push_back(q);
      if (q.colour == 0xFFC4CAD0u) glyphs.insert({q.x, q.y});
    }
    ASSERT_FALSE(shadow.empty());
    for (size_t g = 0; g < shadow.size(); ++g)
      EXPECT_EQ(glyphs.count({shadow[g].x - 3.0f, shadow[g].y - 3.0f}), 1u) << g;
  }
}

// The class load cuts the title from the top 256 by 32 of its 512 by 128 texture, unmirrored,
// into the class's one title sprite, and writes nowhere else (a second, mirrored sprite it does
// not have would land in the low guest page).
TEST_F(CreditsRoll, TheClassLoadCutsTheTitleUnmirroredFromItsTexture) {
  screen_test::plant_sheets({{"credits", 512, 128}});
  const OptionsSaveLoadState& st = options_save_load_state();
  ASSERT_NE(st.credits_title, 0u);
  fill_low_guest_page();
  screen28_class_load();
  EXPECT_TRUE(low_guest_page_kept());
  const SpriteRecord& t = guest_ref<SpriteRecord>(st.credits_title);
  EXPECT_NE(t.texture, 0u);
  EXPECT_EQ((std::array<float, 4>{t.u_left, t.v_top, t.u_right, t.v_bottom}),
            (std::array<float, 4>{0.0f, 0.0f, 0.5f, 0.25f}));
  EXPECT_EQ(t.width, 256.0f);
  EXPECT_EQ(t.height, 32.0f);
}

// Without its texture the title stays an untextured sprite of its cell's size, so the text area
// below it keeps its place.
TEST_F(CreditsRoll, WithoutItsTextureTheTitleIsAnUntexturedCell) {
  screen28_class_load();
  const SpriteRecord& t = guest_ref<SpriteRecord>(options_save_load_state().credits_title);
  EXPECT_EQ(t.texture, 0u);
  EXPECT_EQ(t.width, 256.0f);
  EXPECT_EQ(t.height, 32.0f);
}

// The class unload lets the title's texture and the backdrop's model and texture go, each once,
// and forgets them.
TEST_F(CreditsRoll, TheClassUnloadLetsTheTitleAndTheBackdropGo) {
  screen_test::plant_sheets({{"title", 64, 64}, {"hold", 64, 64}, {"backdrop", 64, 64}});
  const uint32_t handles[3] = {0x10000, 0x10001, 0x10002};
  for (const uint32_t h : handles) add_ref_resource(h);  // one reference more than the unload lets go
  int32_t before[3];
  for (uint32_t i = 0; i < 3; ++i) before[i] = resource_ref_count(handles[i]);
  OptionsSaveLoadState& st = options_save_load_state();
  ASSERT_NE(st.credits_title, 0u);
  guest_ref<SpriteRecord>(st.credits_title).texture = handles[0];
  st.credits_backdrop_hold = handles[1];
  st.credits_backdrop_texture = handles[2];
  screen28_class_unload();
  EXPECT_EQ(guest_ref<SpriteRecord>(st.credits_title).texture, 0u);
  EXPECT_EQ(st.credits_backdrop_hold, 0u);
  EXPECT_EQ(st.credits_backdrop_texture, 0u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(resource_ref_count(handles[i]), before[i] - 1) << i;
}

}  // namespace
