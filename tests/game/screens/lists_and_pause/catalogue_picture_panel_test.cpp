// The catalogue picture panel: the chosen entry's 128-pixel cell stretched over the frame (a
// number past the table keeps the picture), the reference the panel holds, its placement kept
// inside the safe area with the description frame under it, the description shown by its flag,
// no answer to the update message, and the class's pictures released at its unload.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "app/subsystems.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/math/screen_safe_rect.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "tests/game/front_end_flow/catalogue_reset.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/game/screens/sprite_sheets.h"

namespace {

constexpr float D = 40.0f, E = 115.0f;  // the description's extra height, its frame's drop

class PicturePanel : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    register_txr_type();
    front_end_test::reset_catalogue();
    guest_write(SCREEN_SAFE_RECT_ADDR, Rect{10, 20, 630, 470});
    guest_write<float>(CATALOGUE_DESCRIPTION_HEIGHT_ADDR, D);
    guest_write<float>(CATALOGUE_DESCRIPTION_DROP_ADDR, E);
    panel_ = open_panel(Rect{0, 30, 640, 480});
    ASSERT_NE(resolve_handle(panel_), 0u);
    // The frame as the class load cuts it, from a texture the test makes.
    frame_texture_ = texture(256, 256);
    GuestStackFrame f;
    const uint32_t rect = f.alloc(16, 4);
    set_rect(rect, 1, 143, 189, 256);
    sprite_set_texture_rect(CATALOGUE_FRAME_SPRITE_ADDR, frame_texture_, rect, 0, 0);
  }
  static uint32_t open_panel(const Rect& r) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = r;
    guest_ref<ScreenInitRecord>(record).class_word = 7;
    return create_object(SCREEN_GROUP, CATALOGUE_PANEL_CLASS, record, SCREEN_RECORD_BYTES);
  }
  static uint32_t texture(uint32_t w, uint32_t h) {
    const uint32_t t = alloc_resource_slot(TXR_TYPE);
    guest_ref<TextureResource>(resource_record(t)).width = w;
    guest_ref<TextureResource>(resource_record(t)).height = h;
    return t;
  }
  static uint32_t& slot(uint32_t i) { return guest_ref<uint32_t>(CATALOGUE_PICTURE_TEXTURES_ADDR + 4 * i); }
  static void cell(uint32_t i, int32_t column, int32_t row) {
    CataloguePictureRecord& r = guest_ref<CataloguePictureRecord>(CATALOGUE_PICTURE_TABLE_ADDR + 264 * i);
    r.column = column;
    r.row = row;
  }
  CataloguePanel& p() { return guest_ref<CataloguePanel>(resolve_handle(panel_)); }
  const SpriteRecord& picture() { return guest_ref<SpriteRecord>(resolve_handle(panel_) + 296); }
  static std::array<int32_t, 2> top_left(uint32_t element) {
    const ScreenElement& e = guest_ref<ScreenElement>(resolve_handle(element));
    return {e.rect[0], e.rect[1]};
  }
  uint32_t panel_ = 0, frame_texture_ = 0;
};

TEST_F(PicturePanel, StartsAtTheSafeAreasCornerWithItsDescriptionFrameHidden) {
  EXPECT_EQ(p().position[0], 10.0f);  // the larger of the rectangle's 0 and the safe area's 10
  EXPECT_EQ(p().position[2], 30.0f);  // the rectangle's 30 over the safe area's 20
  EXPECT_EQ(p().class_word, 7);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(panel_)).timer_ms, -1);
  const uint32_t frame = p().description_frame;
  ASSERT_NE(frame, 0u);
  EXPECT_NE(guest_ref<ScreenElement>(resolve_handle(frame)).flags & ELEMENT_HIDDEN, 0u);
  EXPECT_EQ(catalogue_panel_width(panel_), 188.0f);
  // No entry chosen yet: the picture holds no texture, so the draw shows neither it nor the frame.
  EXPECT_EQ(picture().texture, 0u);
  // No input: the update goes unanswered.
  EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, panel_, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, panel_, 0, 0), 1u);
}

TEST_F(PicturePanel, AnEntryShowsItsCellStretchedOverTheFrameAndANumberPastTheTableKeepsIt) {
  const uint32_t a = texture(512, 256), b = texture(256, 512);
  slot(3) = a;
  slot(40) = b;
  cell(3, 2, 1);
  cell(40, 0, 3);
  const int32_t before_a = resource_ref_count(a), before_b = resource_ref_count(b);
  struct Case {
    uint32_t n;
    int32_t entry;
    uint32_t texture;
    float u_left, v_top, u_right, v_bottom;
  };
  const Case cases[] = {
      {3, 3, a, 0.5f, 0.5f, 0.75f, 1.0f},
      {75, 3, a, 0.5f, 0.5f, 0.75f, 1.0f},
      {40, 40, b, 0.0f, 0.75f, 0.5f, 1.0f},
      {0xFFFFFFFFu, 40, b, 0.0f, 0.75f, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    catalogue_picture_setup(panel_, c.n);
    EXPECT_EQ(p().entry, c.entry);
    const SpriteRecord s = picture();
    EXPECT_EQ(s.texture, c.texture);
    EXPECT_FLOAT_EQ(s.u_left, c.u_left);
    EXPECT_FLOAT_EQ(s.v_top, c.v_top);
    EXPECT_FLOAT_EQ(s.u_right, c.u_right);
    EXPECT_FLOAT_EQ(s.v_bottom, c.v_bottom);
    EXPECT_EQ(s.width, 188.0f);
    EXPECT_EQ(s.height, 113.0f);
    // The panel holds one reference to the texture it shows.
    EXPECT_EQ(resource_ref_count(a), before_a + (c.texture == a ? 1 : 0));
    EXPECT_EQ(resource_ref_count(b), before_b + (c.texture == b ? 1 : 0));
  }
  destroy_object(panel_);
  EXPECT_EQ(resource_ref_count(b), before_b);
}

TEST_F(PicturePanel, PlacementStaysInTheSafeAreaAndTheDescriptionFrameFollows) {
  struct Case {
    float x, y, to_x, to_y;
  };
  // Right limit 630 - 88; bottom limit 470 - (113 + 40).
  const Case cases[] = {{100.5f, 200.0f, 100.5f, 200.0f},
                        {-50.0f, 5.0f, 10.0f, 20.0f},
                        {600.0f, 400.0f, 542.0f, 317.0f},
                        {542.0f, 317.0f, 542.0f, 317.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    GuestStackFrame f;
    const uint32_t at = f.alloc(12, 4);
    guest_write<float>(at, c.x);
    guest_write<float>(at + 4, 9.0f);
    guest_write<float>(at + 8, c.y);
    catalogue_panel_place(panel_, at);
    EXPECT_EQ(p().position[0], c.to_x);
    EXPECT_EQ(p().position[1], 9.0f);
    EXPECT_EQ(p().position[2], c.to_y);
    EXPECT_EQ(top_left(p().description_frame),
              (std::array<int32_t, 2>{static_cast<int32_t>(c.to_x), static_cast<int32_t>(c.to_y + E)}));
  }
}

TEST_F(PicturePanel, TheDescriptionComesWithTheNextChoiceOnceItsFlagIsSet) {
  front_end_test::catalogue_entry_ref(5).text_id = 0x700;
  front_end_test::catalogue_entry_ref(6).text_id = 0x701;
  view_test::serve_ui_texts({{0x700, "A quiet valley"}, {0x701, "The long bridge"}});
  set_current_table(text_table_handle());  // the descriptions are read from the current table
  const auto description = [&] {
    return p().description ? std::string(reinterpret_cast<const char*>(g2h(p().description))) : std::string();
  };
  const auto frame_shown = [&] {
    return (guest_ref<ScreenElement>(resolve_handle(p().description_frame)).flags & ELEMENT_HIDDEN) == 0;
  };
  catalogue_picture_setup(panel_, 5);
  EXPECT_EQ(description(), "");  // the flag is clear
  element_set_flag_360(panel_, 1);
  EXPECT_TRUE(frame_shown());
  EXPECT_EQ(description(), "");  // not until the next choice
  catalogue_picture_setup(panel_, 6);
  EXPECT_EQ(description(), "The long bridge");
  catalogue_picture_setup(panel_, 200);  // past the table: the shown entry's own text
  EXPECT_EQ(description(), "The long bridge");
  EXPECT_EQ(p().entry, 6);
  // The draw prints the description (at its 16-pixel size) only while the flag is set: once the
  // flag is cleared the text still held is not drawn.
  const auto drawn = [&] {
    text_set_param(20.0f);
    send_message(MSG_SCREEN_DRAW, 0, panel_, 0, 0);
    return text_get_size().to_float() == 16.0f;
  };
  EXPECT_TRUE(drawn());
  element_set_flag_360(panel_, 0);
  EXPECT_FALSE(frame_shown());
  EXPECT_EQ(description(), "The long bridge");
  EXPECT_FALSE(drawn());
  catalogue_picture_setup(panel_, 5);
  EXPECT_EQ(description(), "");
}

// The description is printed twice, its shadow then its text, centred in the rows from 5 pixels
// under the frame to the description's extra height under it: the panel at (10, 30), the frame
// 113 high.
TEST_F(PicturePanel, TheDescriptionIsPrintedUnderTheFrameOverItsShadow) {
  front_end_test::catalogue_entry_ref(6).text_id = 0x701;
  view_test::serve_ui_texts({{0x701, "Bridge"}});
  set_current_table(text_table_handle());
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  element_set_flag_360(panel_, 1);
  catalogue_picture_setup(panel_, 6);
  ASSERT_NE(p().description, 0u);
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, panel_, 0, 0);
  std::vector<Quad> shadow, text;
  for (const Quad& q : quads_between(from, d3d_device_record()->put)) {
    if (q.colour == 0xFF000000u) shadow.push_back(q);
    if (q.colour == 0xFFC4CAD0u) text.push_back(q);
  }
  ASSERT_EQ(shadow.size(), 1u);  // one block of letters each, read back as its first letter
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0], (Quad{shadow[0].x, shadow[0].y, 0xFFC4CAD0u}));
  // The rows from 148 (5 under the frame) to 183 (the frame's foot and the extra 40): the one line
  // centred on row 165, its 16-pixel letters from 157.
  EXPECT_EQ(text[0].y, 30.0f + 113.0f + 5.0f + 17.0f - 8.0f);
}

// The class load cuts the frame unmirrored from its sheet and loads one picture for each entry
// before the catalogue's end; the slots from the end on stay empty.
TEST_F(PicturePanel, TheClassLoadCutsTheFrameAndLoadsAPictureForEachEntryBeforeTheEnd) {
  guest_write<uint32_t>(catalogue_entry_addr(3), 0xFFFFFFFFu);  // the catalogue ends after three entries
  ASSERT_EQ(catalogue_count(), 3);
  std::vector<screen_test::Sheet> sheets{{"frame_pic", 256, 512, CATALOGUE_FRAME_NAME_ADDR}};
  const char* names[] = {"pic_a", "pic_b", "pic_c", "pic_d"};
  for (uint32_t i = 0; i < 4; ++i) sheets.push_back({names[i], 512, 512, CATALOGUE_PICTURE_TABLE_ADDR + 264 * i});
  screen_test::plant_sheets(sheets);
  for (uint32_t i = 0; i < 75; ++i) slot(i) = 0xDEAD;
  screen12_class_load();
  const SpriteRecord frame = guest_read<SpriteRecord>(CATALOGUE_FRAME_SPRITE_ADDR);
  EXPECT_EQ(frame.texture, 0x10000u);
  EXPECT_EQ(screen_test::texels(frame, 256, 512), (screen_test::Four{1, 143, 189, 256}));
  EXPECT_EQ(frame.width, 188.0f);
  EXPECT_EQ(frame.height, 113.0f);
  EXPECT_EQ(catalogue_panel_width(panel_), 188.0f);
  EXPECT_EQ(slot(0), 0x10001u);
  EXPECT_EQ(slot(1), 0x10002u);
  EXPECT_EQ(slot(2), 0x10003u);
  for (uint32_t i : {3u, 4u, 74u}) EXPECT_EQ(slot(i), 0u) << i;
  screen12_class_unload();
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(slot(i), 0u);
}

TEST_F(PicturePanel, TheClassUnloadReleasesEveryPictureAndEmptiesItsSlots) {
  const uint32_t a = texture(128, 128), b = texture(128, 128);
  slot(0) = a;
  slot(74) = b;
  const int32_t before_a = resource_ref_count(a), before_b = resource_ref_count(b);
  screen12_class_unload();
  EXPECT_EQ(resource_ref_count(a), before_a - 1);
  EXPECT_EQ(resource_ref_count(b), before_b - 1);
  EXPECT_EQ(slot(0), 0u);
  EXPECT_EQ(slot(74), 0u);
}

}  // namespace
