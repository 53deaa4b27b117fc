// The entry card: the name's text index, the class-wide layout clamped into the screen at set-up
// with the frames moved there and hidden until the first draw, the rank's picture and icon state,
// an entry past the table kept, the descriptions built from the UI texts (upper-cased, cut to 255
// characters, none for an entry without one), the picture and icon draws for each rank, and the
// class's textures released at its unload.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/math/screen_safe_rect.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "tests/game/render_front_end/draw_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

using Pos = std::array<int32_t, 2>;

class EntryCard : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    register_txr_type();
    guest_write(SCREEN_SAFE_RECT_ADDR, Rect{10, 20, 630, 470});
  }
  void TearDown() override {
    if (card_ && resolve_handle(card_)) destroy_object(card_);
    MenuPageTest::TearDown();
  }
  // Opens a card with the layout's corners {name, picture, description, icons}.
  void open_card(const std::array<Pos, 4>& corners) {
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 2; ++k) options_save_load_state().card_pos[i][k] = corners[i][k];
    card_ = open(ENTRY_CARD_CLASS, -1);
    ASSERT_NE(resolve_handle(card_), 0u);
  }
  EntryCardScreen& c() { return guest_ref<EntryCardScreen>(resolve_handle(card_)); }
  std::string description() {
    return c().description ? std::string(reinterpret_cast<const char*>(g2h(c().description))) : "(none)";
  }
  static Pos top_left(uint32_t element) {
    const ScreenElement& e = guest_ref<ScreenElement>(resolve_handle(element));
    return {e.rect[0], e.rect[1]};
  }
  static bool hidden(uint32_t element) {
    return (guest_ref<ScreenElement>(resolve_handle(element)).flags & ELEMENT_HIDDEN) != 0;
  }
  static Pos pos(int i) { return {options_save_load_state().card_pos[i][0], options_save_load_state().card_pos[i][1]}; }
  uint32_t card_ = 0;
};

TEST(EntryCardText, NameIndicesSkipToTheirOwnTextForEntryFour) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0x502}, {3, 0x505}, {4, 0x528},
                                               {5, 0x506}, {17, 0x512}, {-1, 0x501}};
  for (const auto& [n, id] : cases) EXPECT_EQ(screen30_text_id(n), id) << n;
}

// The card's two frames open by their step like any framed panel (not open at once): made while
// panels open, each starts 10 pixels high and still opening.
TEST_F(EntryCard, TheFramesOpenByTheirStep) {
  set_panel_opening_enabled(1);
  open_card({Pos{600, 460}, Pos{-5, 3}, Pos{100, 200}, Pos{-40, 900}});
  set_panel_opening_enabled(0);
  for (const uint32_t f : {c().name_frame, c().description_frame}) {
    const FramePanelElement& p = guest_ref<FramePanelElement>(resolve_handle(f));
    EXPECT_EQ(p.open_state, 0u);
    EXPECT_EQ(p.open_height, 10);
  }
}

TEST_F(EntryCard, SetUpClampsTheLayoutIntoTheScreenAndHidesTheFramesUntilTheFirstDraw) {
  // Name past the right and bottom, picture left of and above the screen, description inside.
  open_card({Pos{600, 460}, Pos{-5, 3}, Pos{100, 200}, Pos{-40, 900}});
  EXPECT_EQ(pos(0), (Pos{630 - 194, 470 - 40}));
  EXPECT_EQ(pos(1), (Pos{10, 20}));
  EXPECT_EQ(pos(2), (Pos{100, 200}));
  EXPECT_EQ(pos(3), (Pos{-40, 900}));  // the icons' corner is never clamped
  EXPECT_EQ(top_left(c().name_frame), (Pos{436, 430}));
  EXPECT_EQ(top_left(c().description_frame), (Pos{100, 200}));
  // The name's frame 194 by 40, the description's 190 by 80.
  EXPECT_EQ(box(c().name_frame), (std::array<int32_t, 4>{436, 430, 630, 470}));
  EXPECT_EQ(box(c().description_frame), (std::array<int32_t, 4>{100, 200, 290, 280}));
  EXPECT_TRUE(hidden(c().name_frame));
  EXPECT_TRUE(hidden(c().description_frame));
  // Both frames are framed panels.
  EXPECT_EQ(handle_class(c().name_frame), 2u);
  EXPECT_EQ(handle_class(c().description_frame), 2u);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(card_)).timer_ms, -1);
  EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, card_, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, card_, 0, 0), 1u);
  EXPECT_FALSE(hidden(c().name_frame));
  EXPECT_FALSE(hidden(c().description_frame));
}

TEST_F(EntryCard, ExtentsNarrowerThanABoxKeepALeftPositionAtTheLeftEdgeAndMoveTheRestToTheLimit) {
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{100, 20, 250, 470});  // 150 wide: under every box but the picture
  open_card({Pos{50, 100}, Pos{400, 100}, Pos{120, 100}, Pos{0, 0}});
  EXPECT_EQ(pos(0)[0], 100);        // left of the left edge
  EXPECT_EQ(pos(1)[0], 250 - 90);   // past the right limit
  EXPECT_EQ(pos(2)[0], 250 - 190);  // inside the edge, so past right - width
}

TEST_F(EntryCard, TheRankLightsThePictureAndIconsAndAnEntryPastTheTableIsKept) {
  open_card({Pos{20, 30}, Pos{40, 50}, Pos{60, 70}, Pos{80, 90}});
  const uint32_t tex = alloc_resource_slot(TXR_TYPE);
  guest_ref<TextureResource>(resource_record(tex)).width = 512;
  guest_ref<TextureResource>(resource_record(tex)).height = 512;
  for (uint32_t& t : options_save_load_state().card_textures) t = tex;
  progress_record().ranks[7] = 1;
  progress_record().ranks[8] = 3;
  progress_record().ranks[9] = 2;
  struct Case {
    uint32_t n;
    int32_t entry, unlocked;
    uint32_t lit;
  };
  const Case cases[] = {{7, 7, 1, 0}, {8, 8, 1, 2}, {18, 8, 1, 2}, {9, 9, 1, 1},
                        {0xFFFFFFFFu, 9, 1, 1}, {10, 10, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    screen30_set_entry(card_, k.n);
    EXPECT_EQ(c().entry, k.entry);
    EXPECT_EQ(c().unlocked, k.unlocked);
    EXPECT_EQ(c().lit_icons, k.lit);
  }
  // Entry 7 is the second cell of the second row: 85 x 127 from (85, 128), shown 90 x 135.
  screen30_set_entry(card_, 7);
  const SpriteRecord s = guest_read<SpriteRecord>(resolve_handle(card_) + 292);
  EXPECT_EQ(s.texture, tex);
  EXPECT_FLOAT_EQ(s.u_left, 85.0f / 512);
  EXPECT_FLOAT_EQ(s.v_top, 128.0f / 512);
  EXPECT_FLOAT_EQ(s.u_right, 170.0f / 512);
  EXPECT_FLOAT_EQ(s.v_bottom, 255.0f / 512);
  EXPECT_EQ(s.width, 90.0f);
  EXPECT_EQ(s.height, 135.0f);
  // A game flag bit reports rank 3 for every entry.
  game_flag_word() = 0x2000;
  screen30_set_entry(card_, 10);
  EXPECT_EQ(c().lit_icons, 2u);
  for (uint32_t& t : options_save_load_state().card_textures) t = 0;
}

TEST_F(EntryCard, DescriptionsJoinTheirTextsUpperCasedAndAnEntryWithoutOneHasNone) {
  const std::string long_text(300, 'x');
  view_test::serve_ui_texts({{0x4FA, "first Blood"},
                             {0x4F0, "a`zag{swift"},  // the letters' ends and the marks either side
                             {0x4FC, "runner-2"},
                             {0x4FD, long_text.c_str()},
                             {0x4F5, "lake"},
                             {0x35C, "deep"},
                             {0x500, "water"},
                             {0x504, "Ranger"},
                             {0x4F4, "shore"}});
  set_current_table(text_table_handle());
  open_card({Pos{20, 30}, Pos{40, 50}, Pos{60, 70}, Pos{80, 90}});
  EXPECT_EQ(description(), "FIRST BLOOD");  // set-up shows entry 0
  struct Case {
    uint32_t n;
    std::string text;
  };
  const Case cases[] = {
      {3, "A`ZAG{SWIFT RUNNER-2"},
      {2, ""},                     // the fixed text, kept as it stands
      {9, " LAKE"},                // its first text is missing from the table and reads as empty
      {11, "DEEP WATER"},          // the last two-text format
      {8, "SHORE"},                // a one-text format: no space after its text
      {14, "(none)"},              // an entry without a recipe
      {7, std::string(255, 'X')},  // cut to the buffer, then the second, missing, text dropped
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    screen30_set_entry(card_, k.n);
    EXPECT_EQ(description(), k.text);
  }
  screen30_set_entry(card_, 2);
  EXPECT_EQ(c().name, current_table_entry(0x504));
}

// The entry's name and its description are each printed twice, shadow then colour, centred in
// their rectangles 8 in from their corners: the name 178 wide and 40 high at size 12, the
// description 174 wide and 80 high at size 14. Each matches printing that text there directly.
TEST_F(EntryCard, TheNameAndDescriptionArePrintedCentredInTheirRectangles) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0x502, "Ada"}, {0x4FA, "first Blood"}});
  set_current_table(text_table_handle());
  open_card({Pos{120, 200}, Pos{40, 50}, Pos{60, 70}, Pos{80, 90}});
  ASSERT_EQ(description(), "FIRST BLOOD");
  const auto prints = [](uint32_t from) {
    std::vector<Quad> q;
    for (const Quad& k : quads_between(from, d3d_device_record()->put))
      if (k.colour == 0xFF000000u || k.colour == 0xFFC4CAD0u) q.push_back(k);
    return q;
  };
  uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, card_, 0, 0);
  const std::vector<Quad> drawn = prints(from);
  from = d3d_device_record()->put;
  {
    struct Print {
      std::array<int32_t, 4> rect;
      float size;
      uint32_t text;
    };
    const Print printed[] = {{{68, 70, 242, 150}, 14.0f, c().description},  // description first
                             {{128, 200, 306, 240}, 12.0f, current_table_entry(0x502)}};
    GuestStackFrame f;
    const uint32_t rect = f.alloc(16, 4);
    for (const Print& k : printed) {
      set_rect(rect, k.rect[0], k.rect[1], k.rect[2], k.rect[3]);
      text_set_param(k.size);
      for (const uint32_t colour : {0xFF000000u, 0xFFC4CAD0u}) text_print_wrapped(rect, colour, k.text, 3, 0.0f);
    }
  }
  const std::vector<Quad> expected = prints(from);
  ASSERT_EQ(expected.size(), 4u);  // one quad block a print
  EXPECT_EQ(drawn, expected);
}

// The class load finds the entry picture texture by its name for every entry slot and gives the icon sprite the icon
// texture, whose load reference it drops again.
TEST_F(EntryCard, TheClassLoadTakesThePictureForEveryEntryAndTheIconForItsSprite) {
  GuestStackFrame frame;
  const auto named = [&](const char* name) {
    const uint32_t text = frame.alloc(16, 4);
    std::strncpy(reinterpret_cast<char*>(g2h(text)), name, 15);
    const uint32_t t = alloc_resource_slot(TXR_TYPE);
    set_resource_name(t, text);
    return t;
  };
  const uint32_t picture = named("ranked"), icon = named("rankicon");
  guest_ref<TextureResource>(resource_record(icon)).width = 32;
  guest_ref<TextureResource>(resource_record(icon)).height = 16;
  const int32_t icon_refs = resource_ref_count(icon);
  open_card({Pos{20, 30}, Pos{40, 50}, Pos{60, 70}, Pos{80, 90}});
  const OptionsSaveLoadState& st = options_save_load_state();
  for (const uint32_t t : st.card_textures) EXPECT_EQ(t, picture);
  ASSERT_NE(st.card_icon, 0u);
  EXPECT_EQ(guest_read<SpriteRecord>(st.card_icon).texture, icon);
  EXPECT_EQ(resource_ref_count(icon), icon_refs + 1);  // the sprite's own
}

// Without the icon texture the icon sprite is left untextured, at the icon's size.
TEST_F(EntryCard, WithoutTheIconTextureTheIconSpriteIsUntextured) {
  open_card({Pos{20, 30}, Pos{40, 50}, Pos{60, 70}, Pos{80, 90}});
  const OptionsSaveLoadState& st = options_save_load_state();
  ASSERT_NE(st.card_icon, 0u);
  const SpriteRecord icon = guest_read<SpriteRecord>(st.card_icon);
  EXPECT_EQ(icon.texture, 0u);
  EXPECT_EQ(icon.width, 26.0f);
  EXPECT_EQ(icon.height, 26.0f);
}

TEST_F(EntryCard, TheClassUnloadReleasesTheEntryTexturesAndTheIcon) {
  open_card({Pos{20, 30}, Pos{40, 50}, Pos{60, 70}, Pos{80, 90}});
  destroy_object(card_);
  card_ = 0;
  const uint32_t a = alloc_resource_slot(TXR_TYPE), b = alloc_resource_slot(TXR_TYPE);
  options_save_load_state().card_textures[0] = a;
  options_save_load_state().card_textures[17] = b;
  const int32_t before_a = resource_ref_count(a), before_b = resource_ref_count(b);
  screen30_class_unload();
  EXPECT_EQ(resource_ref_count(a), before_a - 1);
  EXPECT_EQ(resource_ref_count(b), before_b - 1);
  EXPECT_EQ(options_save_load_state().card_textures[0], 0u);
  EXPECT_EQ(options_save_load_state().card_textures[17], 0u);
}

// The picture and icon draws are read back as the quads they write: first corner and colour.
class EntryCardDraw : public draw_test::DrawTest<D3dTest> {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    draw_to(dev_);
    OptionsSaveLoadState& st = options_save_load_state();
    const int32_t corners[4][2] = {{300, 300}, {40, 50}, {300, 200}, {200, 60}};
    std::memcpy(st.card_pos, corners, sizeof corners);
    body_ = frame_.alloc(sizeof(EntryCardScreen));
    std::memset(g2h(body_), 0, sizeof(EntryCardScreen));
    sprite_init(body_ + 292, texture(256, 256), 90.0f, 135.0f);
    st.card_icon = frame_.alloc(sizeof(SpriteRecord));
    sprite_init(st.card_icon, texture(32, 32), 26.0f, 26.0f);
  }
  void TearDown() override {
    options_save_load_state().card_icon = 0;
    DrawTest::TearDown();
  }
  std::vector<Quad> quads(int32_t unlocked, uint32_t lit) {
    guest_ref<EntryCardScreen>(body_).unlocked = unlocked;
    guest_ref<EntryCardScreen>(body_).lit_icons = lit;
    const uint32_t from = put();
    screen30_draw(0, body_);
    return quads_between(from, put());
  }
  GuestStackFrame frame_;
  uint32_t body_ = 0;
};

TEST_F(EntryCardDraw, ARankedEntryCastsShadowsAndLitIconsStand39PixelsApart) {
  constexpr uint32_t LIT = 0xFFFFFFFF, SHADOW = 0x7F000000, DARK = 0xDD000000;
  const float s = 2.0f;
  struct Case {
    int32_t unlocked;
    uint32_t lit;
    std::vector<Quad> quads;
  };
  const Case cases[] = {
      {0, 0, {{40, 50, DARK}, {200, 60, DARK}, {239, 60, DARK}}},
      {1, 0, {{40 + s, 50 + s, SHADOW}, {40, 50, LIT}, {200, 60, DARK}, {239, 60, DARK}}},
      {1, 1, {{40 + s, 50 + s, SHADOW}, {40, 50, LIT}, {200 + s, 60 + s, SHADOW}, {200, 60, LIT}, {239, 60, DARK}}},
      {1, 2,
       {{40 + s, 50 + s, SHADOW},
        {40, 50, LIT},
        {200 + s, 60 + s, SHADOW},
        {200, 60, LIT},
        {239 + s, 60 + s, SHADOW},
        {239, 60, LIT}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.unlocked << " " << k.lit);
    EXPECT_EQ(quads(k.unlocked, k.lit), k.quads);
  }
}

}  // namespace
