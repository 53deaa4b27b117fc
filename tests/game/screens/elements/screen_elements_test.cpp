// The menu element classes as screens configure them, on elements made through their own
// classes: the typed text label's typing and its icon's place, the framed panel's opening, the picture label's
// pictures and their captions, and the card element's operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <cstddef>
#include <cstring>

#include "app/subsystems.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/resources/package_records.h"
#include "game/resources/texture_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_routines.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/sprite_sheets.h"

namespace {

class ScreenElements : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
  }
  // An element of class `cls` over a small rectangle, owned by no screen.
  uint32_t make(uint32_t cls, uint32_t class_word = 0) {
    GuestStackFrame f;
    const uint32_t record = f.alloc(ELEMENT_RECORD_BYTES, 4);
    guest_write(record, ElementInitRecord{{40, 60, 128, 126}, 0, 0, class_word});
    const uint32_t h = create_object(ELEMENT_GROUP, cls, record, ELEMENT_RECORD_BYTES);
    EXPECT_NE(resolve_handle(h), 0u) << "class " << cls;
    update_all_objects();  // the state the init asked for is entered
    return h;
  }
  // A text label (class 1) over the title subsystem with the quad device and font, showing text 9,
  // "Hi".
  uint32_t hi_label() {
    reset_subsystem_set({&title_subsystem()});
    plant_quad_device_and_font();
    view_test::serve_ui_text(9, "Hi");
    return make(1);
  }
  // One draw of an element, then the state change it asked for.
  static void draw(uint32_t h) {
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    update_all_objects();
  }
  static int16_t state(uint32_t h) { return guest_ref<InstanceHeader>(handle_record(h)).state; }
  // A word of the test font at the subtitle's size 16 that is at most `w` wide and more than
  // `w` - 1 wide: a wrap width a pixel narrower breaks it.
  static std::string fitting_word(float w) {
    GuestStackFrame f;
    const uint32_t buffer = f.alloc(256);
    text_set_param(16.0f);
    const auto width = [&](const std::string& t) {
      std::memcpy(g2h(buffer), t.c_str(), t.size() + 1);
      return text_width(buffer).to_float();
    };
    // Some wide letters, then as many middle ones and narrow ones as still fit.
    std::string best;
    for (size_t wide = 0; wide < 60 && best.empty(); ++wide) {
      std::string t(wide, 'M');
      if (width(t) > w) break;
      for (const char c : std::string("xi"))
        while (t.size() < 200 && width(t + c) <= w) t += c;
      if (width(t) > w - 1.0f) best = t;
    }
    text_set_param(-1.0f);
    EXPECT_FALSE(best.empty()) << "no word fills " << w;
    return best;
  }
  // A sprite of one colour, `w` by `h` at scale 1 with its origin at its corner.
  static SpriteRecord solid_sprite(float w, float h, uint32_t colour) {
    SpriteRecord r{};
    r.width = w;
    r.height = h;
    r.scale = 1;
    r.colour_top_left = r.colour_top_right = r.colour_bottom_left = r.colour_bottom_right = colour;
    return r;
  }
};

// An element class line for the group's empty slot or for a slot past the group is refused with a
// line, and registering the group never calls its routine; the empty slot stays 0.
TEST_F(ScreenElements, AClassLineForTheEmptySlotOrPastTheGroupIsRefused) {
  static int calls = 0;
  calls = 0;
  const auto note = [](uint32_t) { ++calls; };
  LogCapture log;
  for (const uint32_t slot : {ELEMENT_EMPTY_SLOT, ELEMENT_SLOTS, ELEMENT_SLOTS + 5}) {
    ElementClassRegistration line(ElementClassRow{slot, note, nullptr});
    EXPECT_TRUE(log.contains("slot " + std::to_string(slot) + " is no element class slot")) << slot;
  }
  GuestStackFrame f;
  const uint32_t registry = f.alloc(sizeof(ClassRegistry));
  std::memset(g2h(registry), 0, sizeof(ClassRegistry));
  register_element_class_rows(registry);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(guest_ref<ClassRegistry>(registry).classes[ELEMENT_EMPTY_SLOT], 0u);
  EXPECT_NE(guest_ref<ClassRegistry>(registry).classes[ELEMENT_EMPTY_SLOT + 1], 0u);
  EXPECT_FALSE(log.contains("not built yet"));
}

// A second class line for a slot replaces the first, with a line saying so; registering the group
// calls each slot's routine once and counts the slots left without one.
TEST_F(ScreenElements, ALaterClassLineReplacesTheEarlierAndEmptySlotsAreCounted) {
  static std::vector<uint32_t> calls;
  calls.clear();
  const ElementClassRow kept5 = element_class_row(5), kept9 = element_class_row(9), kept20 = element_class_row(20);
  LogCapture log;
  ElementClassRegistration line(ElementClassRow{5, [](uint32_t) { calls.push_back(5); }, nullptr});
  EXPECT_TRUE(log.contains("slot 5 is registered twice"));
  element_class_row(9).register_class = nullptr;
  element_class_row(20).register_class = nullptr;
  GuestStackFrame f;
  const uint32_t registry = f.alloc(sizeof(ClassRegistry));
  std::memset(g2h(registry), 0, sizeof(ClassRegistry));
  register_element_class_rows(registry);
  element_class_row(5) = kept5;
  element_class_row(9) = kept9;
  element_class_row(20) = kept20;
  EXPECT_EQ(calls, std::vector<uint32_t>{5});
  EXPECT_EQ(guest_ref<ClassRegistry>(registry).classes[5], 0u) << "the later line's routine registered nothing";
  EXPECT_EQ(guest_ref<ClassRegistry>(registry).classes[9], 0u);
  EXPECT_NE(guest_ref<ClassRegistry>(registry).classes[8], 0u);
  EXPECT_TRUE(log.contains("2 of its classes are not built yet"));
}

// Only the radar draws through a render view of its own: every other element class comes up
// without one. (The lock marker, which ends itself without a marked entity, is left out.)
TEST_F(ScreenElements, OnlyTheRadarElementIsMadeWithARenderView) {
  for (uint32_t cls = 0; cls < ELEMENT_SLOTS; ++cls) {
    if (cls == ELEMENT_EMPTY_SLOT || cls == 19) continue;
    const uint32_t h = make(cls);
    const ScreenElement& e = guest_ref<ScreenElement>(resolve_handle(h));
    if (cls == 0) EXPECT_NE(e.view, 0u);
    else EXPECT_EQ(e.view, 0u) << "class " << cls;
    destroy_object(h);
    update_all_objects();
  }
}

// A new label types its text one character per draw while fading in from 64 by 3 a draw; the
// draw that shows the last character completes it, and a complete label draws whole. Selecting
// it types it again from nothing.
TEST_F(ScreenElements, TheTextLabelTypesItsTextOneCharacterPerDraw) {
  view_test::serve_ui_text(9, "Hello");
  const uint32_t h = make(1);
  auto label = [&] { return guest_ref<TextElement>(resolve_handle(h)); };
  guest_ref<TextElement>(resolve_handle(h)).text_index = 9;
  EXPECT_EQ(state(h), 0);
  EXPECT_EQ(label().fade, 64);
  for (int32_t n = 1; n <= 5; ++n) {
    draw(h);
    EXPECT_EQ(label().shown_length, n);
    EXPECT_EQ(label().fade, 64 + 3 * n);
    EXPECT_EQ(state(h), n < 5 ? 0 : 1) << n;
  }
  draw(h);
  EXPECT_EQ(label().shown_length, 5) << "a complete label no longer types";
  send_message(MSG_ELEMENT_SELECT, 0, h, 0, 0);
  update_all_objects();
  EXPECT_EQ(state(h), 0);
  EXPECT_EQ(label().shown_length, 0);
  EXPECT_EQ(label().fade, 64);
  // A text index the table does not hold draws nothing and types nothing.
  guest_ref<TextElement>(resolve_handle(h)).text_index = 4;
  draw(h);
  EXPECT_EQ(label().shown_length, 0);
}

// While typing, a label draws the characters typed so far over their shadow, then the next one
// alone (after as many spaces) four times, 3, 2 and 4 pixels left of the text and on it: each
// block as printing that line there directly would write it.
TEST_F(ScreenElements, ATypingLabelTrailsItsNextCharacterBehindTheTypedOnes) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_text(9, "Hexyz");
  const uint32_t h = make(1);
  TextElement& t = guest_ref<TextElement>(resolve_handle(h));
  t.text_index = 9;
  t.style = 1;
  t.shown_length = 2;
  // The words of each quad block written between two puts.
  const auto blocks = [](uint32_t from, uint32_t to) {
    std::vector<std::vector<uint32_t>> b;
    for_each_quad_block(from, to, [&](uint32_t a, uint32_t words) {
      b.emplace_back(words);
      std::memcpy(b.back().data(), g2h(a + 12), 4 * words);
    });
    return b;
  };
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const uint32_t to = d3d_device_record()->put;
  const auto drawn = blocks(from, to);
  const auto corners = glyph_blocks(from, to);
  ASSERT_EQ(drawn.size(), 6u) << "shadow, typed text, four trails";
  EXPECT_FLOAT_EQ(std::get<0>(corners[1]), 60.0f);
  const float y = std::get<1>(corners[1]);
  EXPECT_FLOAT_EQ(std::get<0>(corners[0]), 61.0f) << "the typed part's shadow 1 right";
  EXPECT_FLOAT_EQ(std::get<1>(corners[0]), y + 1.0f) << "and 1 down";
  GuestStackFrame f;
  const uint32_t line = f.alloc(8);
  std::memcpy(g2h(line), "  x", 4);
  text_set_param(12.0f);
  const float lefts[4] = {57.0f, 58.0f, 56.0f, 60.0f};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint32_t at = d3d_device_record()->put;
    text_draw_at(lefts[i], y, std::get<2>(corners[2 + i]), line);
    const auto want = blocks(at, d3d_device_record()->put);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(drawn[2 + i], want[0]);
  }
  text_set_param(-1.0f);
  EXPECT_EQ(guest_ref<TextElement>(resolve_handle(h)).shown_length, 3);
  // The typed part ends where typing stands, whatever a longer earlier draw left after it: after
  // a draw typed to 4, one typed to 2 draws two glyphs and its shadow two.
  guest_ref<TextElement>(resolve_handle(h)).shown_length = 4;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  guest_ref<TextElement>(resolve_handle(h)).shown_length = 2;
  const uint32_t again = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const auto typed = glyph_blocks(again, d3d_device_record()->put);
  ASSERT_GE(typed.size(), 2u);
  EXPECT_EQ(std::get<3>(typed[0]), 2u);
  EXPECT_EQ(std::get<3>(typed[1]), 2u);
  destroy_object(h);
}

// A label's colours take its fade (raised by 3 in the draw) as their alpha: a complete label draws
// its shadow and then its text in colour 0, light while it is active and grey while not, or in the
// fixed colour when it is not bright; a typing label draws its typed part in colour 3 over the
// fixed typing shadow and its newest character in colours 3, 2, 1 and then 0 with a raised alpha.
TEST_F(ScreenElements, TheTextLabelsColoursTakeItsFadeAsTheirAlpha) {
  const uint32_t h = hi_label();
  const struct {
    int32_t fade, shown;
    bool active, bright;
    std::vector<uint32_t> colours;  // of the glyph blocks in drawing order
  } cases[] = {
      {100, 2, true, true, {0x67191919u, 0x67C4CAD0u}},
      {200, 2, false, true, {0xCB191919u, 0xCB969696u}},
      {10, 2, true, false, {0x0D191919u, 0xFF2E5C80u}},
      {16, 1, true, true, {0x40191919u, 0x53C4CAD0u, 0x53C4CAD0u, 0x77C4CAD0u, 0x93C4CAD0u, 0xDBC4CAD0u}},
      {16, 1, false, true, {0x40191919u, 0x53969696u, 0x53969696u, 0x77969696u, 0x93969696u, 0xDB969696u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fade << " " << c.shown << c.active << c.bright);
    TextElement& t = guest_ref<TextElement>(resolve_handle(h));
    t.text_index = 9;
    t.style = 1;
    t.fade = c.fade;
    t.shown_length = c.shown;
    t.bright = c.bright ? 1 : 0;
    t.head.flags = c.active ? ELEMENT_ACTIVE : 0;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    std::vector<uint32_t> drawn;
    for (const auto& b : glyph_blocks(from, d3d_device_record()->put)) drawn.push_back(std::get<2>(b));
    EXPECT_EQ(drawn, c.colours);
  }
  destroy_object(h);
}

// A label's icon stands 20 in from the label's left edge, centred on its middle row: over
// {40, 60, 128, 126} a 12 by 10 icon's corner is at (60, 88).
TEST_F(ScreenElements, TheTextLabelsIconStandsInsideItsLeftEdgeOnItsMiddleRow) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_text(9, "Hello");
  const uint32_t h = make(1);
  GuestStackFrame f;
  const uint32_t icon = f.alloc<SpriteRecord>();
  guest_write(icon, solid_sprite(12, 10, 0xFF0A0B0Cu));
  TextElement& t = guest_ref<TextElement>(resolve_handle(h));
  t.text_index = 9;
  t.shown_length = 5;
  t.style = 1;
  t.icon = icon;
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  std::vector<Quad> found;
  for (const Quad& q : quads_between(from, d3d_device_record()->put))
    if (q.colour == 0xFF0A0B0Cu) found.push_back(q);
  EXPECT_EQ(found, (std::vector<Quad>{{60.0f, 88.0f, 0xFF0A0B0Cu}}));
  // The text moves right past the icon by its width and the gap, cut to a whole pixel.
  auto first_glyph_x = [&] {
    const uint32_t at = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    for (const Quad& q : quads_between(at, d3d_device_record()->put))
      if (q.colour != 0xFF0A0B0Cu) return q.x;
    return -1.0f;
  };
  const float with_icon = first_glyph_x();
  t.icon = 0;
  EXPECT_EQ(with_icon - first_glyph_x(), std::trunc(12.0f + LABEL_ICON_GAP()));
  destroy_object(h);
}

// An active label under the selection highlight draws its bar first, over the label's whole
// rectangle: bar kind 0 the first bar, kind 2 the second, any other kind none; without the
// highlight or while inactive no bar is drawn.
TEST_F(ScreenElements, TheTextLabelsHighlightBarCoversItsRectangle) {
  const uint32_t h = hi_label();
  const uint32_t bar_a = class_sprite(ClassSprite::label_bar_a), bar_b = class_sprite(ClassSprite::label_bar_b);
  sprite_set_color(bar_a, 0xFF0A0A01u);
  sprite_set_color(bar_b, 0xFF0B0B02u);
  const struct {
    int32_t kind;
    bool active, flag;
    uint32_t colour;  // the bar's, 0 for none
  } cases[] = {{0, true, true, 0xFF0A0A01u},
               {2, true, true, 0xFF0B0B02u},
               {1, true, true, 0},
               {0, false, true, 0},
               {2, true, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << c.active << c.flag);
    TextElement& t = guest_ref<TextElement>(resolve_handle(h));
    t.text_index = 9;
    t.shown_length = 100;
    t.bar_kind = c.kind;
    t.head.flags = c.active ? ELEMENT_ACTIVE : 0;
    guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, c.flag ? 1 : 0);
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    const std::vector<Quad> q = quads_between(from, d3d_device_record()->put);
    ASSERT_FALSE(q.empty());
    if (c.colour) {
      EXPECT_EQ(q[0], (Quad{40, 60, c.colour}));
      const SpriteRecord bar = guest_read<SpriteRecord>(c.kind == 0 ? bar_a : bar_b);
      EXPECT_EQ(bar.width, 88.0f);
      EXPECT_EQ(bar.height, 66.0f);
    }
    for (size_t i = c.colour ? 1 : 0; i < q.size(); ++i)
      EXPECT_TRUE(q[i].colour != 0xFF0A0A01u && q[i].colour != 0xFF0B0B02u) << i;
  }
  guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, 0);
  destroy_object(h);
}

// A shown label's text over {40, 60, 128, 126}: style 1 from 20 inside the left edge, style 2
// centred across, any other style ending 20 inside the right edge but never starting left of
// where style 1 starts.
TEST_F(ScreenElements, TheTextLabelsStylesPlaceItsTextAcross) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{9, "Hi"}, {10, "A much longer label text"}});
  const uint32_t h = make(1);
  const struct {
    int32_t style;
    uint32_t text;
  } cases[] = {{1, 9}, {2, 9}, {0, 9}, {5, 9}, {0, 10}, {2, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " text " << c.text);
    TextElement& t = guest_ref<TextElement>(resolve_handle(h));
    t.text_index = c.text;
    t.style = c.style;
    t.shown_length = 100;  // all of it shown
    text_set_param(12.0f);
    const float w = text_width(ui_text(c.text)).to_float();
    const float x = c.style == 1 ? 60.0f : c.style == 2 ? 84.0f - 0.5f * w : std::max(60.0f, 108.0f - w);
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    const auto blocks = glyph_blocks(from, d3d_device_record()->put);
    ASSERT_EQ(blocks.size(), 2u);  // the shadow, then the text
    EXPECT_FLOAT_EQ(std::get<0>(blocks[1]), x);
    // Centred on the middle row 93 (half the size of 12 above it), the shadow 1 right and down.
    EXPECT_FLOAT_EQ(std::get<1>(blocks[1]), 87.0f);
    EXPECT_FLOAT_EQ(std::get<0>(blocks[0]), x + 1.0f);
    EXPECT_FLOAT_EQ(std::get<1>(blocks[0]), 88.0f);
  }
  destroy_object(h);
}

// Styles 8 and 16 wrap the text in the label's box less its insets, centred on its middle row,
// style 16 also centred across; each draws an opaque dark shadow 2 right and 2 down first. Over
// {40, 60, 128, 126} the box runs from 60 to 108 with its middle row at 93 (less half the size of 12).
// From the odd-height {40, 61, 128, 126} both middle rows round down to the same rows.
TEST_F(ScreenElements, TheTextLabelsWrappedStylesDrawAShadowThenTheTextInTheirBox) {
  const uint32_t h = hi_label();
  struct Case {
    int32_t style;
    float x;  // the text's left edge before the text's own width is taken off
    bool centred;
    int32_t top = 60, right = 128;
  };
  // A box one wider ({40, 60, 129, 126}, 60 to 109) keeps the middle column of style 16 at 84
  // (half its width rounded down) for the text and its shadow alike.
  for (const Case c :
       {Case{8, 60.0f, false}, Case{16, 84.0f, true}, Case{8, 60.0f, false, 61}, Case{16, 84.0f, true, 60, 129}}) {
    TextElement& t = guest_ref<TextElement>(resolve_handle(h));
    t.head.rect[1] = c.top;
    t.head.rect[2] = c.right;
    t.text_index = 9;
    t.style = c.style;
    text_set_param(12.0f);
    const float half = c.centred ? 0.5f * text_width(ui_text(9)).to_float() : 0.0f;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    const auto blocks = glyph_blocks(from, d3d_device_record()->put);
    ASSERT_EQ(blocks.size(), 2u) << c.style;
    EXPECT_FLOAT_EQ(std::get<0>(blocks[0]), c.x + 2 - half) << c.style;
    EXPECT_FLOAT_EQ(std::get<1>(blocks[0]), 95.0f - 6.0f) << c.style;
    EXPECT_EQ(std::get<2>(blocks[0]), 0xFF191919u) << c.style;
    EXPECT_FLOAT_EQ(std::get<0>(blocks[1]), c.x - half) << c.style;
    EXPECT_FLOAT_EQ(std::get<1>(blocks[1]), 93.0f - 6.0f) << c.style;
    EXPECT_NE(std::get<2>(blocks[1]), 0xFF191919u) << c.style;
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(h)).shown_length, 0) << "a wrapped style does not type";
  }
  destroy_object(h);
}

// The letterbox bars span the viewport's width: one from the element's bottom edge (less the
// overlap) down to the viewport's bottom, one at the viewport's top corner, both opaque black
// (the class load leaves the bars' sprite without a texture, so the quads are flat colour).
TEST_F(ScreenElements, TheLetterboxBarsSpanTheViewportFromItsCorner) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const int32_t viewport[4] = {20, 10, 620, 470};
  std::memcpy(render_globals().viewport_rect, viewport, sizeof viewport);
  const uint32_t h = make(LETTERBOX_CLASS);  // over {40, 60, 128, 126}
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const float overlap = LETTERBOX_OVERLAP();
  EXPECT_EQ(quads_between(from, d3d_device_record()->put),
            (std::vector<Quad>{{20.0f, 126.0f - overlap, 0xFF000000u}, {20.0f, 10.0f, 0xFF000000u}}));
  const SpriteRecord bar = guest_read<SpriteRecord>(class_sprite(ClassSprite::letterbox));
  EXPECT_EQ(bar.width, 600.0f);
  EXPECT_EQ(bar.height, 470.0f - 126.0f + overlap);
  EXPECT_EQ(bar.texture, 0u);
  destroy_object(h);
}

// The subtitle strip prints the wrapped lines `first` to `last` of its text one text size apart
// from the rectangle's top, centred on its middle with flag 1: each line as the aligned print of
// that line alone would put it, the shorter lines after a longer one included.
TEST_F(ScreenElements, TheSubtitleLinesPrintOneTextSizeApartEachOnItsOwn) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  text_set_param(16.0f);
  const uint32_t text = crt_calloc(1, 64), line = crt_calloc(1, 64), rect = crt_calloc(1, sizeof(Rect));
  std::strcpy(reinterpret_cast<char*>(g2h(text)), "ABCDE\nFG\nHIJ");
  guest_write(rect, Rect{100, 50, 500, 200});
  const char* lines[3] = {"ABCDE", "FG", "HIJ"};
  // Where the aligned print puts line `k` alone at height `y`.
  auto alone = [&](int k, float y) {
    std::strcpy(reinterpret_cast<char*>(g2h(line)), lines[k]);
    const uint32_t from = d3d_device_record()->put;
    text_print_aligned(300.0f, y, 0xFF102030u, line, 1);
    const std::vector<Quad> q = quads_between(from, d3d_device_record()->put);
    return q.empty() ? Quad{} : q[0];
  };
  const struct {
    int32_t first, last;
    std::vector<int> shown;
  } cases[] = {{0, 2, {0, 1, 2}}, {1, 2, {1, 2}}, {1, 1, {1}}, {3, 5, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
    std::vector<Quad> want;
    for (size_t i = 0; i < c.shown.size(); ++i)
      want.push_back(alone(c.shown[i], 50.0f + 16.0f * static_cast<float>(i)));
    const uint32_t from = d3d_device_record()->put;
    EXPECT_EQ(element25_draw_lines(rect, 0xFF102030u, text, c.first, c.last, 1), 3);
    EXPECT_EQ(quads_between(from, d3d_device_record()->put), want);
  }
}

// Without a text display the open strip prints its line in its own rectangle moved 25 right:
// inside the left piece's width top and bottom (then the text offset down), and 16 in from the
// right: over {40, 60, 128, 126} with a 22-wide left piece and an offset of 3, {65, 85, 137, 107}.
TEST_F(ScreenElements, TheOpenSubtitleStripPrintsInsideItsPieces) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_text(9, "Hi");
  const ScopedChosenValue<float> offset(SUBTITLE_TEXT_OFFSET, 3.0f);
  const uint32_t h = make(25);
  element25_text_update(h, 9, 3000, 1);
  SubtitleStripElement& s = guest_ref<SubtitleStripElement>(resolve_handle(h));
  ASSERT_EQ(s.fixed_layout, 0u);
  s.strip_width = 330;  // open
  guest_ref<SpriteRecord>(class_sprite(ClassSprite::strip_left)).width = 22.0f;
  uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const std::vector<Quad> drawn = quads_between(from, d3d_device_record()->put);
  const uint32_t band = crt_calloc(1, sizeof(Rect));
  guest_write(band, Rect{65, 85, 137, 107});
  text_set_param(16.0f);
  from = d3d_device_record()->put;
  element25_draw_lines(band, 0xFFC4CAD0u, ui_text(9), 0, 1, 3);
  const std::vector<Quad> line = quads_between(from, d3d_device_record()->put);
  ASSERT_FALSE(line.empty());
  ASSERT_GE(drawn.size(), line.size());
  EXPECT_EQ(std::vector<Quad>(drawn.end() - static_cast<std::ptrdiff_t>(line.size()), drawn.end()), line);
  // An update to text 0 takes the subtitle away; a negative one changes nothing.
  element25_text_update(h, -1, 3000, 1);
  EXPECT_EQ(s.text_index, 9);
  element25_text_update(h, 0, 3000, 1);
  EXPECT_EQ(s.text_index, 0);
  from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  EXPECT_EQ(d3d_device_record()->put, from);
  destroy_object(h);
}

// Without a text display the update counts the text's lines in the strip's rectangle 32 in from its
// left edge and 16 from its right (over {40, 60, 128, 126}: 72 to 112), inside the left piece's width
// top and bottom: a text of many short words breaks into the lines that width holds.
TEST_F(ScreenElements, TheSubtitleUpdateCountsItsLinesInTheStripsWidth) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_text(9, "a b c d e f g h i j k l m n o p");
  const uint32_t h = make(25);
  guest_ref<SpriteRecord>(class_sprite(ClassSprite::strip_left)).width = 6.0f;
  element25_text_update(h, 9, 3000, 1);
  const SubtitleStripElement& s = guest_ref<SubtitleStripElement>(resolve_handle(h));
  ASSERT_EQ(s.fixed_layout, 0u);
  const uint32_t band = crt_calloc(1, sizeof(Rect));
  guest_write(band, Rect{72, 66, 112, 120});
  const int32_t lines = element25_count_lines(band, ui_text(9));
  EXPECT_GT(lines, 1);
  EXPECT_EQ(s.line_count, lines);
  crt_free(band);
  // A word that fills the 40 pixels to within 1 is one line; a pixel less breaks it.
  const std::string word = fitting_word(40.0f);
  view_test::serve_ui_text(9, word.c_str());
  element25_text_update(h, 9, 3000, 1);
  EXPECT_EQ(s.line_count, 1) << word;
  guest_ref<ScreenElement>(resolve_handle(h)).rect[2] = 127;
  element25_text_update(h, 9, 3000, 1);
  EXPECT_EQ(s.line_count, 2) << word;
  // A text index the table does not hold is no text: no lines.
  element25_text_update(h, 11, 3000, 1);
  EXPECT_EQ(s.line_count, 0);
  destroy_object(h);
}

// The init a reused slot gets empties the strip's own text state and writes nothing past its body:
// the strip in the next slot keeps its handle, its rectangle and its line count.
TEST_F(ScreenElements, ASubtitleStripsInitClearsItsTextAndLeavesTheNextStripAlone) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_text(9, "a b c d e f g h i j k l m n o p");
  const uint32_t a = make(25), b = make(25);
  element25_text_update(a, 9, 3000, 1);
  element25_text_update(b, 9, 3000, 1);
  const int32_t lines = guest_ref<SubtitleStripElement>(resolve_handle(b)).line_count;
  ASSERT_GT(lines, 1);
  {
    GuestStackFrame f;
    const uint32_t record = f.alloc(ELEMENT_RECORD_BYTES, 4);
    guest_write(record, ElementInitRecord{{40, 60, 128, 126}, 0, 0, 0});
    send_message(MSG_INIT, 0, a, record, ELEMENT_RECORD_BYTES);
  }
  EXPECT_EQ(guest_ref<SubtitleStripElement>(resolve_handle(a)).line_count, 0);
  EXPECT_EQ(guest_ref<SubtitleStripElement>(resolve_handle(a)).text_index, 0);
  ASSERT_NE(resolve_handle(b), 0u);
  const SubtitleStripElement& kept = guest_ref<SubtitleStripElement>(resolve_handle(b));
  EXPECT_EQ(kept.line_count, lines);
  EXPECT_EQ(kept.text_index, 9);
  EXPECT_EQ((std::array{kept.head.rect[0], kept.head.rect[1], kept.head.rect[2], kept.head.rect[3]}),
            (std::array{40, 60, 128, 126}));
  destroy_object(a);
  destroy_object(b);
}

// While a text display is active the subtitle takes a fixed band, 60 high at the bottom of the
// screen's safe extents and 16 in from their sides, and draws no strip: its line prints as it
// prints in that band (the extents off the origin here).
TEST_F(ScreenElements, TheSubtitleTakesTheFixedBandWhileATextDisplayIsActive) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_text(9, "Hi there");
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{30, 20, 610, 450});
  const uint32_t h = make(25);
  active_text_display() = 1;
  element25_text_update(h, 9, 3000, 1);
  SubtitleStripElement& s = guest_ref<SubtitleStripElement>(resolve_handle(h));
  EXPECT_EQ(s.fixed_layout, 1u);
  EXPECT_EQ(s.line_count, 1);
  s.strip_width = 330;  // open
  uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const std::vector<Quad> drawn = quads_between(from, d3d_device_record()->put);
  const uint32_t band = crt_calloc(1, sizeof(Rect));
  guest_write(band, Rect{46, 390, 594, 450});
  text_set_param(16.0f);
  from = d3d_device_record()->put;
  element25_draw_lines(band, 0xFFC4CAD0u, ui_text(9), 0, 1, 3);
  EXPECT_FALSE(drawn.empty());
  EXPECT_EQ(drawn, quads_between(from, d3d_device_record()->put));
  // The band's 548 pixels hold a word that fills them; a pixel less breaks it.
  const std::string word = fitting_word(548.0f);
  view_test::serve_ui_text(9, word.c_str());
  element25_text_update(h, 9, 3000, 1);
  EXPECT_EQ(s.line_count, 1) << word;
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{30, 20, 609, 450});
  element25_text_update(h, 9, 3000, 1);
  EXPECT_EQ(s.line_count, 2) << word;
  active_text_display() = 0;
  destroy_object(h);
}

// The top caption takes a text of at most 78 characters with its colour, size and shown word; a
// longer text, no text or a stale handle changes nothing (the lowest guest bytes included).
TEST_F(ScreenElements, TheTopCaptionTakesATextThatFits) {
  const uint32_t h = make(11);
  auto caption = [&] { return guest_ref<CaptionElement>(resolve_handle(h)); };
  EXPECT_STREQ(caption().text, "") << "a new caption holds no text";
  EXPECT_EQ(caption().shown, 0u);
  EXPECT_EQ(caption().colour, 0u);
  EXPECT_EQ(caption().size, 0.0f);
  const uint32_t text = crt_calloc(1, 100);
  std::strcpy(reinterpret_cast<char*>(g2h(text)), "Gate open");
  element11_set_caption(h, text, 0x7F102030, 14.5f, 1);
  EXPECT_STREQ(caption().text, "Gate open");
  EXPECT_EQ(caption().colour, 0x7F102030u);
  EXPECT_EQ(caption().size, 14.5f);
  EXPECT_EQ(caption().shown, 1u);
  std::memset(g2h(text), 'x', 79);  // 79 characters: too long
  element11_set_caption(h, text, 0, 9.0f, 0);
  element11_set_caption(h, 0, 0, 9.0f, 0);
  EXPECT_STREQ(caption().text, "Gate open");
  EXPECT_EQ(caption().shown, 1u);
  std::memset(g2h(text) + 78, 0, 1);  // 78 fit
  element11_set_caption(h, text, 0, 9.0f, 0);
  EXPECT_EQ(std::strlen(caption().text), 78u);
  // The init a reused slot gets empties the text: shown without a new one, the caption has none of
  // the old one's to show.
  {
    GuestStackFrame f;
    const uint32_t record = f.alloc(ELEMENT_RECORD_BYTES, 4);
    guest_write(record, ElementInitRecord{{40, 60, 128, 126}, 0, 0, 0});
    send_message(MSG_INIT, 0, h, record, ELEMENT_RECORD_BYTES);
  }
  element11_set_shown(h, 1);
  EXPECT_STREQ(caption().text, "");
  destroy_object(h);
  const std::vector<uint8_t> low(g2h(0), g2h(sizeof(CaptionElement)));
  element11_set_caption(h, text, 0, 9.0f, 1);
  EXPECT_TRUE(std::equal(low.begin(), low.end(), g2h(0)));
}

// A shown top caption is centred on the screen's middle column (half its width taken off, cut to
// a whole pixel) on row 40, over its black shadow a pixel right and below; a hidden one draws
// nothing. The text size in force before the draw is in force after it.
TEST_F(ScreenElements, TheTopCaptionIsCentredOnTheScreenOverItsShadow) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const uint32_t h = make(11);
  const uint32_t text = crt_calloc(1, 16);
  std::strcpy(reinterpret_cast<char*>(g2h(text)), "Gate open");
  element11_set_caption(h, text, 0xFF102030, 20.0f, 1);
  text_set_param(20.0f);
  const float w = text_width(text).to_float();
  const float x = 320.0f - static_cast<float>(static_cast<int32_t>(0.5f * w));
  text_set_param(13.0f);
  using Block = std::tuple<float, float, uint32_t, uint32_t>;
  for (const int32_t shown : {1, 0}) {
    SCOPED_TRACE(shown);
    element11_set_shown(h, shown);
    const uint32_t from = d3d_device_record()->put;
    draw(h);
    std::vector<Block> want;
    if (shown) want = {{x + 1.0f, 41.0f, 0xFF000000u, 9}, {x, 40.0f, 0xFF102030u, 9}};  // a glyph a character
    EXPECT_EQ(glyph_blocks(from, d3d_device_record()->put), want);
    EXPECT_EQ(text_get_size().to_float(), 13.0f);
  }
  text_set_param(-1.0f);
  destroy_object(h);
}

// The element classes' release gives back the letterbox bars' texture and leaves the bars'
// sprite without one.
TEST_F(ScreenElements, TheReleaseGivesBackTheLetterboxTexture) {
  const uint32_t sheet = crt_calloc(1, sizeof(TextureResource)), name = crt_calloc(1, 8);
  std::strcpy(reinterpret_cast<char*>(g2h(name)), "bars");
  view_test::plant_resource_type(1, {{1, "bars", sheet}});
  const uint32_t texture = find_or_load_resource(1, name);
  ASSERT_NE(texture, 0u);
  ASSERT_EQ(view_test::refs_of(1, 0), 2);
  const uint32_t bars = class_sprite(ClassSprite::letterbox);
  guest_ref<SpriteRecord>(bars).texture = texture;
  const float width = guest_ref<SpriteRecord>(bars).width;
  release_element_class_rows();
  EXPECT_EQ(view_test::refs_of(1, 0), 1);
  EXPECT_EQ(guest_ref<SpriteRecord>(bars).texture, 0u);
  EXPECT_EQ(guest_ref<SpriteRecord>(bars).width, width);
}

// Registering the group puts each class in its own slot with its body size, class load and
// unload and handler (the plain classes with the empty routine for both); the fading arrow's
// descriptor is its own fixed one.
TEST_F(ScreenElements, EachClassIsRegisteredInItsOwnSlot) {
  GuestStackFrame f;
  const uint32_t registry = f.alloc(sizeof(ClassRegistry));
  std::memset(g2h(registry), 0, sizeof(ClassRegistry));
  register_element_class_rows(registry);
  const uint32_t none = guest_addr::empty_routine;
  const struct {
    uint32_t slot, body_size, load, unload, handler;
  } cases[] = {
      {0, sizeof(RadarElementBody), guest_addr::radar_class_load, guest_addr::radar_class_unload,
       guest_addr::radar_handle_message},
      {1, sizeof(TextElement), element1_class_load_routine_word(), element1_class_unload_routine_word(),
       element1_handle_message_routine_word()},
      {2, sizeof(FramePanelElement), element2_class_load_routine_word(), element2_class_unload_routine_word(),
       element2_handle_message_routine_word()},
      {3, sizeof(FadingArrowElement), guest_addr::element3_load, guest_addr::element3_unload,
       guest_addr::element3_handle_message},
      {4, sizeof(CounterColumnElement), guest_addr::element4_load, guest_addr::element4_unload,
       guest_addr::element4_handle_message},
      {5, sizeof(SmallGaugeElement), guest_addr::element5_load, guest_addr::element5_unload,
       guest_addr::element5_handle_message},
      {6, sizeof(SmallGaugeElement), guest_addr::element6_load, guest_addr::element6_unload,
       guest_addr::element6_handle_message},
      {7, sizeof(HitPointGaugeElement), guest_addr::element7_load, guest_addr::element7_unload,
       guest_addr::element7_handle_message},
      {8, sizeof(TargetStatusElement), element8_class_load_routine_word(), element8_class_unload_routine_word(),
       element8_handle_message_routine_word()},
      {9, sizeof(StatusIconElement), element9_class_load_routine_word(), element9_class_unload_routine_word(),
       element9_handle_message_routine_word()},
      {10, sizeof(ProjectileWarningElement), none, none, element10_handle_message_routine_word()},
      {11, sizeof(CaptionElement), none, none, element11_handle_message_routine_word()},
      {13, sizeof(PropMarkerElement), element13_class_load_routine_word(), element13_class_unload_routine_word(),
       element13_handle_message_routine_word()},
      {14, sizeof(AimMarkerElement), element14_class_load_routine_word(), element14_class_unload_routine_word(),
       element14_handler_routine_word()},
      {15, sizeof(LinkedMarkerElement), element15_class_load_routine_word(), element15_class_unload_routine_word(),
       element15_handle_message_routine_word()},
      {16, sizeof(CounterLabelElement), none, none, element16_handle_message_routine_word()},
      {17, sizeof(LeadMarkerElement), element17_class_load_routine_word(), element17_class_unload_routine_word(),
       element17_handle_message_routine_word()},
      {18, sizeof(CardElement), element18_class_load_routine_word(), element18_class_unload_routine_word(),
       element18_handler_routine_word()},
      {19, sizeof(LockMarkerElement), element19_class_load_routine_word(), element19_class_unload_routine_word(),
       element19_handle_message_routine_word()},
      {20, sizeof(TargetMarkerElement), element20_class_load_routine_word(), element20_class_unload_routine_word(),
       element20_handle_message_routine_word()},
      {21, sizeof(LetterboxElement), none, none, element21_handle_message_routine_word()},
      {22, sizeof(PictureLabelElement), element22_class_load_routine_word(), element22_class_unload_routine_word(),
       element22_handle_message_routine_word()},
      {23, sizeof(PicturePanelElement), element23_class_load_routine_word(), element23_class_unload_routine_word(),
       element23_handle_message_routine_word()},
      {25, sizeof(SubtitleStripElement), element25_class_load_routine_word(), element25_class_unload_routine_word(),
       element25_handle_message_routine_word()},
      {26, sizeof(ShieldGaugeElement), element26_class_load_routine_word(), element26_class_unload_routine_word(),
       element26_handle_message_routine_word()},
      {27, sizeof(WarningLineElement), none, none, element27_handle_message_routine_word()},
  };
  for (const auto& c : cases) {
    const uint32_t d = guest_ref<ClassRegistry>(registry).classes[c.slot];
    ASSERT_NE(d, 0u) << c.slot;
    const ClassDescriptor& cd = guest_ref<ClassDescriptor>(d);
    EXPECT_EQ(cd.body_size, c.body_size) << c.slot;
    EXPECT_EQ(cd.class_load, c.load) << c.slot;
    EXPECT_EQ(cd.class_unload, c.unload) << c.slot;
    EXPECT_EQ(cd.handler, c.handler) << c.slot;
  }
  EXPECT_EQ(guest_ref<ClassRegistry>(registry).classes[FADING_ARROW_CLASS], ARROW_DESCRIPTOR_ADDR);
}

// The shared bars are made once, over the usable screen (off the origin here), opaque; a second
// make keeps the first, and the destroy lets a later make start again.
TEST_F(ScreenElements, TheSharedLetterboxIsMadeOnceOverTheUsableScreen) {
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{16, 8, 624, 472});
  element21_create_shared();
  const uint32_t h = screen_elements_state().letterbox_element;
  ASSERT_NE(resolve_handle(h), 0u);
  const LetterboxElement& e = guest_ref<LetterboxElement>(resolve_handle(h));
  EXPECT_EQ((std::array<int32_t, 4>{e.head.rect[0], e.head.rect[1], e.head.rect[2], e.head.rect[3]}),
            (std::array<int32_t, 4>{16, 8, 624, 472}));
  EXPECT_EQ(e.bar_alpha, 255);
  element21_create_shared();
  EXPECT_EQ(screen_elements_state().letterbox_element, h);
  element21_destroy_shared();
  EXPECT_EQ(screen_elements_state().letterbox_element, 0u);
  EXPECT_EQ(resolve_handle(h), 0u);
}

// A framed panel opens from 10 pixels by 32 a draw until it has its whole height (66 here), and
// is open from then on; one made with the class word 1 (or while opening is turned off) is open
// at once.
TEST_F(ScreenElements, TheFramedPanelOpensByItsStepToItsHeight) {
  guest_write<uint32_t>(PANEL_OPENING_ENABLED_ADDR, 1);
  guest_write<uint32_t>(PANEL_OPEN_SOUND_ADDR, 0x007F0001u);  // a set handle that plays nothing
  const uint32_t h = make(2);
  auto panel = [&] { return guest_ref<FramePanelElement>(resolve_handle(h)); };
  EXPECT_EQ(panel_open_sound_played(), 1u) << "an opening panel plays the open sound";
  EXPECT_EQ(state(h), 0);
  EXPECT_EQ(panel().open_height, 10);
  EXPECT_EQ(panel().open_state, 0u);
  const int32_t heights[] = {42, 66, 66};
  for (int32_t want : heights) {
    draw(h);
    EXPECT_EQ(panel().open_height, want);
  }
  EXPECT_EQ(state(h), 1);
  EXPECT_EQ(panel().open_state, 1u);
  EXPECT_EQ(panel_open_sound_played(), 0u) << "an open panel's draw lets the next opening play it";
  const uint32_t at_once = make(2, 1);
  EXPECT_EQ(state(at_once), 1);
  EXPECT_EQ(panel_open_sound_played(), 0u) << "a panel open at once plays nothing";
  guest_write<uint32_t>(PANEL_OPEN_SOUND_ADDR, 0);
  EXPECT_EQ(state(make(2)), 0);
  EXPECT_EQ(panel_open_sound_played(), 0u) << "without a sound nothing is marked played";
  guest_write<uint32_t>(PANEL_OPENING_ENABLED_ADDR, 0);
  EXPECT_EQ(state(make(2)), 1);
}

// An open framed panel's caption, when its text index is above 0: centred across the panel's
// rectangle ({40, 60, 128, 126}: middle column 84), over its shadow.
TEST_F(ScreenElements, TheFramedPanelsCaptionShowsForAnyTextAboveZero) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0, "Zero"}, {1, "One"}, {6, "Sixth"}});
  const uint32_t h = make(2, 1);
  for (const auto& [index, size] :
       {std::pair{1, 18.0f}, std::pair{6, 24.0f}, std::pair{0, 18.0f}, std::pair{-1, 18.0f}}) {
    SCOPED_TRACE(index);
    FramePanelElement& p = guest_ref<FramePanelElement>(resolve_handle(h));
    p.caption_text = index;
    p.caption_size = size;
    p.caption_colour = 0xFFC4CAD1u;
    const uint32_t from = d3d_device_record()->put;
    draw(h);
    std::vector<std::pair<float, float>> text, shadow;
    for (const auto& [x, y, colour, count] : glyph_blocks(from, d3d_device_record()->put)) {
      if (colour == 0xFFC4CAD1u) text.emplace_back(x, y);
      if (colour == 0xFF000000u) shadow.emplace_back(x, y);
    }
    if (index <= 0) {
      EXPECT_TRUE(text.empty());
      EXPECT_TRUE(shadow.empty());
      continue;
    }
    text_set_param(size);
    const float w = text_width(ui_text(static_cast<uint32_t>(index))).to_float();
    text_set_param(-1.0f);
    // Half the string's width left of the middle; the top moved down by the size and back up by
    // half of it; the shadow a pixel right of and below the caption.
    const float x = 84.0f - 0.5f * w, y = 60.0f + size - 0.5f * size;
    EXPECT_EQ(text, (std::vector<std::pair<float, float>>{{x, y}}));
    EXPECT_EQ(shadow, (std::vector<std::pair<float, float>>{{x + 1.0f, y + 1.0f}}));
  }
}

// An open framed panel over {40, 60, 128, 126} draws its pieces where they meet (corners 16, edges
// from 16 in, the fill 16 in from the top left); an edge turned off and the bottom row of a panel
// not yet open are left out, and an active panel under the selection highlight draws its second
// frame over the first at the same places.
TEST_F(ScreenElements, TheFramedPanelsPiecesMeetAtItsCornersAndEdges) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const uint32_t h = make(2, 1);
  const uint32_t fill = class_sprite(ClassSprite::panel_fill);
  sprite_set_color(fill, 0xFF000100u);
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t p = 0; p < 7; ++p)
      sprite_set_color(class_sprite(b ? ClassSprite::panel_frame_b : ClassSprite::panel_frame_a, p),
                       0xFF000000u | (b + 1) << 16 | (p + 1));
  // Top left, top right, bottom left, bottom right, the top and bottom edges, the left edge (the
  // right one is drawn turned, its corner elsewhere), each as frame A's colour; then the fill.
  const auto pieces = [](uint32_t frame, bool bottom_edge, bool open) {
    const uint32_t c = 0xFF000000u | frame << 16;
    std::vector<Quad> q{{40, 60, c | 1}, {112, 60, c | 2}};
    if (open) q.insert(q.end(), {{112, 110, c | 4}, {40, 110, c | 3}});
    q.push_back({56, 60, c | 6});
    if (bottom_edge && open) q.push_back({56, 110, c | 7});
    return q;
  };
  struct Case {
    bool bottom_edge, open, active, flag, right_edge = false;
  };
  for (const Case c : {Case{true, true, false, false}, Case{false, true, false, false}, Case{true, false, false, false},
                       Case{true, true, true, true}, Case{true, true, true, false}, Case{true, true, false, true},
                       Case{true, true, false, false, true}, Case{true, true, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.bottom_edge << c.open << c.active << c.flag << c.right_edge);
    FramePanelElement& p = guest_ref<FramePanelElement>(resolve_handle(h));
    p.edge_bottom = c.bottom_edge;
    p.open_state = c.open;
    p.edge_right = c.right_edge;
    p.head.flags = c.active ? ELEMENT_ACTIVE : 0;
    guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, c.flag ? 1 : 0);
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    std::vector<Quad> want;
    for (uint32_t frame = 1; frame <= (c.active && c.flag ? 2u : 1u); ++frame) {
      for (const Quad& q : pieces(frame, c.bottom_edge, c.open)) want.push_back(q);
      // The right edge is the left one turned about its bottom corner: frame A's a pixel outside
      // the rectangle, the highlight's on its right side.
      if (c.right_edge) want.push_back({frame == 1 ? 129.0f : 128.0f, 110, 0xFF000000u | frame << 16 | 5});
      want.push_back({40, 76, 0xFF000000u | frame << 16 | 5});
      want.push_back({56, 76, 0xFF000100u});
    }
    EXPECT_EQ(quads_between(from, d3d_device_record()->put), want);
    // The fill spans the inside, frame A's a pixel wider to meet its turned edge.
    const SpriteRecord centre = guest_read<SpriteRecord>(fill);
    EXPECT_EQ(centre.width, c.active && c.flag ? 56.0f : 57.0f);
    EXPECT_EQ(centre.height, 34.0f);
  }
  guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, 0);
  destroy_object(h);
}

// A framed panel of frame style 0 is one flat fill of its colour over its whole rectangle, open
// or still opening.
TEST_F(ScreenElements, TheFramedPanelsFlatStyleIsOneFillOverItsRectangle) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const uint32_t h = make(2, 1);
  FramePanelElement& p = guest_ref<FramePanelElement>(resolve_handle(h));
  p.frame_style = 0;
  p.fill_colour = 0xC0123456u;
  uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  EXPECT_EQ(quads_between(from, d3d_device_record()->put), (std::vector<Quad>{{40, 60, 0xC0123456u}}));
  const SpriteRecord fill = guest_read<SpriteRecord>(class_sprite(ClassSprite::panel_fill));
  EXPECT_EQ(fill.width, 88.0f);
  EXPECT_EQ(fill.height, 66.0f);
  destroy_object(h);
}

// Pictures 4 to 9 carry the caption set's text in picture order, the others none; a picture
// number past the class's twelve leaves the label as it was.
TEST_F(ScreenElements, PictureLabelCaptionsFollowThePictureNumber) {
  const ScopedChosenValue<PictureCaptions> set(PICTURE_CAPTIONS, PictureCaptions{{31, 7, 12, 5, 90, 64}});
  const uint32_t h = make(22);
  auto label = [&] { return guest_ref<PictureLabelElement>(resolve_handle(h)); };
  const int32_t want[PICTURE_LABEL_PICTURES] = {-1, -1, -1, -1, 31, 7, 12, 5, 90, 64, -1, -1};
  for (uint32_t n = 0; n < PICTURE_LABEL_PICTURES; ++n) {
    element22_set_picture(h, n);
    EXPECT_EQ(label().caption, want[n]) << "picture " << n;
    EXPECT_EQ(label().picture_index, static_cast<int32_t>(n));
    EXPECT_EQ(label().picture, element22_picture_sprite(n));
  }
  element22_set_picture(h, 7);
  element22_set_picture(h, PICTURE_LABEL_PICTURES);
  EXPECT_EQ(label().picture_index, 7);
  EXPECT_EQ(label().caption, 5);
  element22_set_picture(h, 3);  // a picture without one takes the caption away
  EXPECT_EQ(label().caption, -1);
}

// The picture label answers 1 to the messages it handles and 0 to the rest, so that a sender
// learns a select went unhandled.
TEST_F(ScreenElements, APictureLabelAnswersOnlyTheMessagesItHandles) {
  const uint32_t h = make(22);
  EXPECT_EQ(send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0), 1u);
  EXPECT_EQ(send_message(MSG_ELEMENT_SELECT, 0, h, 0, 0), 0u);
  // So do the plain classes: the top caption, the counter label and the warning line.
  for (const uint32_t cls : {11u, 16u, 27u}) {
    const uint32_t p = make(cls);
    EXPECT_EQ(send_message(MSG_ELEMENT_DRAW, 0, p, 0, 0), 1u) << cls;
    EXPECT_EQ(send_message(MSG_ELEMENT_SELECT, 0, p, 0, 0), 0u) << cls;
    destroy_object(p);
  }
}

// A picture label laid out text first draws the picture the text's width and one text size to
// the right of its left edge, and its caption centred in the picture's box over a shadow one
// right and one down: over {40, 60, 128, 126} a 51 by 31 picture's box spans rows 60 to 91.
TEST_F(ScreenElements, APictureLabelsCaptionIsCentredInThePicturesBox) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{9, "Abc"}, {11, "Cap"}});
  const uint32_t h = make(22);
  GuestStackFrame f;
  const uint32_t picture = f.alloc<SpriteRecord>(), buffer = f.alloc(8);
  guest_write(picture, solid_sprite(51, 31, 0xFF0A0B0Cu));
  PictureLabelElement& p = guest_ref<PictureLabelElement>(resolve_handle(h));
  p.picture = picture;
  p.text_a = 9;
  p.text_b = -1;
  p.layout = 1;
  p.text_size = 10;
  p.text_colour = 0xFF123456u;
  p.caption = 11;
  const auto width = [&](const char* text, float size) {
    std::memcpy(g2h(buffer), text, std::strlen(text) + 1);
    text_set_param(size);
    return text_width(buffer).to_float();
  };
  const float px = 40.0f + width("Abc", 10.0f) + 10.0f;
  const int32_t left = static_cast<int32_t>(px), right = static_cast<int32_t>(px + 51.0f);
  const float cx = static_cast<float>(((right - left) >> 1) + left) - 0.5f * width("Cap", 16.0f);
  text_set_param(-1.0f);
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const uint32_t to = d3d_device_record()->put;
  std::vector<Quad> pictures;
  for (const Quad& q : quads_between(from, to))
    if (q.colour == 0xFF0A0B0Cu) pictures.push_back(q);
  EXPECT_EQ(pictures, (std::vector<Quad>{{px, 60.0f, 0xFF0A0B0Cu}}));
  const auto blocks = glyph_blocks(from, to);
  ASSERT_EQ(blocks.size(), 5u);  // the text and its shadow, the picture, the caption and its shadow
  using Block = std::tuple<float, float, uint32_t, uint32_t>;
  EXPECT_EQ(blocks[3], (Block{cx + 1.0f, 75.0f - 8.0f + 1.0f, 0xFF000000u, 3}));
  EXPECT_EQ(blocks[4], (Block{cx, 75.0f - 8.0f, 0xFFC4CAD0u, 3}));
  // Text 0 is a caption like any other; only a negative index means none.
  view_test::serve_ui_texts({{9, "Abc"}, {0, "Cap"}});
  for (const auto& [caption, count] : {std::pair{0, 5u}, std::pair{-1, 3u}}) {
    guest_ref<PictureLabelElement>(resolve_handle(h)).caption = caption;
    const uint32_t at = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    EXPECT_EQ(glyph_blocks(at, d3d_device_record()->put).size(), count) << caption;
  }
  destroy_object(h);
}

// A picture label as made, before a screen sets its texts: it shows text 0 (over its shadow) and
// no second text or caption.
TEST_F(ScreenElements, ANewPictureLabelShowsTextZeroAlone) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0, "Zero"}, {1, "One"}});
  const uint32_t h = make(22);
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  std::vector<uint32_t> glyphs;
  for (const auto& [x, y, colour, count] : glyph_blocks(from, d3d_device_record()->put))
    if (count > 1) glyphs.push_back(count);
  EXPECT_EQ(glyphs, (std::vector<uint32_t>{4, 4}));
  destroy_object(h);
}

// The picture label's three layouts over {40, 60, ...} with a 51-wide picture at size 10 (half a
// size between picture and text, one size between texts): 0 the picture at the left edge and the
// texts after it; 1 the texts from the left edge and the picture after them; 2 the texts ending
// left of the picture, the second text last (the first text alone ends there).
TEST_F(ScreenElements, APictureLabelsLayoutPlacesItsTextsAndPicture) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{9, "Abc"}, {12, "Wxyz12"}});
  const uint32_t h = make(22);
  GuestStackFrame f;
  const uint32_t picture = f.alloc<SpriteRecord>(), buffer = f.alloc(8);
  guest_write(picture, solid_sprite(51, 31, 0xFF0A0B0Cu));
  const auto width = [&](const char* text) {
    std::memcpy(g2h(buffer), text, std::strlen(text) + 1);
    text_set_param(10.0f);
    return text_width(buffer).to_float();
  };
  const float wa = width("Abc"), wb = width("Wxyz12");
  const struct {
    int32_t layout;
    bool second;
    float ax, bx, px;
  } cases[] = {
      {0, true, 40 + 51 + 5, 40 + 51 + 5 + wa + 10, 40},   {0, false, 40 + 51 + 5, 0, 40},
      {1, true, 40, 40 + wa + 10, 40 + wa + 10 + wb + 10}, {1, false, 40, 0, 40 + wa + 10},
      {2, true, 40 - 5 - wb - 10 - wa, 40 - 5 - wb, 40},   {2, false, 40 - 5 - wa, 0, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout * 10 + c.second);
    PictureLabelElement& p = guest_ref<PictureLabelElement>(resolve_handle(h));
    p.picture = picture;
    p.text_a = 9;
    p.text_b = c.second ? 12 : -1;
    p.layout = c.layout;
    p.text_size = 10;
    p.caption = -1;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    const auto blocks = glyph_blocks(from, d3d_device_record()->put);
    ASSERT_EQ(blocks.size(), c.second ? 5u : 3u);  // each text over its shadow, then the picture
    EXPECT_FLOAT_EQ(std::get<0>(blocks[1]), c.ax);
    EXPECT_FLOAT_EQ(c.second ? std::get<0>(blocks[3]) : 0.0f, c.bx);
    // Each shadow in black one pixel right of and below its text.
    for (size_t k = 0; k + 1 < blocks.size(); k += 2) {
      EXPECT_FLOAT_EQ(std::get<0>(blocks[k]), std::get<0>(blocks[k + 1]) + 1.0f) << k;
      EXPECT_FLOAT_EQ(std::get<1>(blocks[k]), std::get<1>(blocks[k + 1]) + 1.0f) << k;
      EXPECT_EQ(std::get<2>(blocks[k]), 0xFF000000u) << k;
    }
    EXPECT_FLOAT_EQ(std::get<0>(blocks.back()), c.px);
  }
  destroy_object(h);
}

// The card's operations: the frame colour's selector names the first card when set, the mark's
// the second; one picture clears the offsets and the second card but keeps the front card; a swap
// turns the front card only with two cards; a reset brings the first card to the front and clears
// the marks, the offsets and the second card; a handle that no longer resolves changes nothing.
TEST_F(ScreenElements, CardOperationsActOnTheCardTheyName) {
  const uint32_t h = make(18);
  auto card = [&] { return guest_ref<CardElement>(resolve_handle(h)); };
  GuestStackFrame f;
  const uint32_t first = f.alloc<SpriteRecord>(), second = f.alloc<SpriteRecord>();
  guest_write(first, SpriteRecord{});
  guest_write(second, SpriteRecord{});
  // Pictures given mid-fade stop the fade at full shade and clear the empty frame.
  guest_ref<CardElement>(resolve_handle(h)).shade_step[0] = 9;
  guest_ref<CardElement>(resolve_handle(h)).shade_step[1] = -9;
  guest_ref<CardElement>(resolve_handle(h)).shade[1] = 50;
  guest_ref<CardElement>(resolve_handle(h)).empty_frame = 1;

  element18_set_pictures(h, first, second);
  EXPECT_EQ(card().two_cards, 1u);
  EXPECT_EQ(card().shade_step[0], 0);
  EXPECT_EQ(card().shade_step[1], 0);
  EXPECT_EQ(card().empty_frame, 0u);
  EXPECT_EQ(guest_ref<SpriteRecord>(second).width, 88.0f);
  EXPECT_EQ(guest_ref<SpriteRecord>(second).height, 66.0f);
  EXPECT_EQ(card().shade[0], 220);
  EXPECT_EQ(card().shade[1], 220);

  element18_set_frame_colour(h, 1, 0xFF102030u);
  element18_set_frame_colour(h, 0, 0xFF405060u);
  EXPECT_EQ(card().frame_colour[0], 0xFF102030u);
  EXPECT_EQ(card().frame_colour[1], 0xFF405060u);
  element18_set_mark(h, 1, 3);
  element18_set_mark(h, 0, 9);
  EXPECT_EQ(card().mark[1], 3u);
  EXPECT_EQ(card().mark[0], 9u);

  element18_swap(h);
  EXPECT_EQ(element18_second_in_front(h), 1u);
  EXPECT_EQ(card().swap_running, 1u);
  element18_swap(h);  // and back
  EXPECT_EQ(element18_second_in_front(h), 0u);
  element18_swap(h);
  EXPECT_EQ(element18_second_in_front(h), 1u);
  guest_ref<CardElement>(resolve_handle(h)).offset[1][2] = 8.0f;

  element18_set_pictures(h, first, 0);  // one card: the offsets go, the front card stays
  EXPECT_EQ(card().two_cards, 0u);
  EXPECT_EQ(card().offset[1][2], 0.0f);
  EXPECT_EQ(element18_second_in_front(h), 1u);
  guest_ref<CardElement>(resolve_handle(h)).swap_running = 0;
  element18_swap(h);
  EXPECT_EQ(element18_second_in_front(h), 1u);
  EXPECT_EQ(card().swap_running, 0u);

  element18_set_pictures(h, first, second);
  guest_ref<CardElement>(resolve_handle(h)).offset[1][2] = 8.0f;
  element18_reset(h);
  EXPECT_EQ(element18_second_in_front(h), 0u);
  EXPECT_EQ(card().mark[0], 0u);
  EXPECT_EQ(card().mark[1], 0u);
  EXPECT_EQ(card().offset[1][2], 0.0f);
  EXPECT_EQ(card().two_cards, 0u);
  element18_swap(h);
  EXPECT_EQ(element18_second_in_front(h), 0u) << "after a reset there is one card to turn";

  destroy_object(h);
  update_all_objects();
  ASSERT_EQ(resolve_handle(h), 0u);
  element18_set_mark(h, 0, 5);  // a stale handle: nothing is written anywhere
  element18_swap(h);
  EXPECT_EQ(element18_second_in_front(h), 0u);
}

// The card's tick moves each shade by its step, stopping it at 0 below and at 220 above; a shade
// without a step stays.
TEST_F(ScreenElements, TheCardsShadesMoveByTheirStepsBetweenTheirBounds) {
  const uint32_t h = make(18);
  CardElement& c = guest_ref<CardElement>(resolve_handle(h));
  struct Case {
    int32_t shade, step;
    std::vector<int32_t> shades;  // after each tick
    int32_t step_after;
  } const cases[] = {
      {40, -15, {25, 10, 0, 0}, 0},
      {200, 6, {206, 212, 218, 220}, 0},
      {100, 0, {100, 100}, 0},
      {219, 1, {220}, 1},  // at the limit, not past it: still running
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shade);
    for (uint32_t i = 0; i < 2; ++i) {
      c.shade[i] = k.shade + static_cast<int32_t>(i);  // the second card a step apart, on its own
      c.shade_step[i] = i ? 0 : k.step;
    }
    std::vector<int32_t> seen;
    for (size_t t = 0; t < k.shades.size(); ++t) {
      element18_tick(0, resolve_handle(h), 0, 0);
      seen.push_back(c.shade[0]);
    }
    EXPECT_EQ(seen, k.shades);
    EXPECT_EQ(c.shade_step[0], k.step_after);
    EXPECT_EQ(c.shade[1], k.shade + 1);
  }
  destroy_object(h);
}

// Selecting or deselecting the card sets its shades' steps afresh: selected, the chosen card's
// shade falls (while above 0) and the other's rises (while below 220); deselected, both rise; a
// shade already at its bound is given no step whatever step it had.
TEST_F(ScreenElements, SelectingTheCardDarkensTheChosenCardAndLightensTheOther) {
  const uint32_t h = make(18);
  auto card = [&]() -> CardElement& { return guest_ref<CardElement>(resolve_handle(h)); };
  struct Case {
    uint32_t message, selected;
    int32_t shade[2];
    int32_t steps[2];
  } const cases[] = {
      {MSG_ELEMENT_SELECT, 0, {100, 100}, {-6, 6}},  {MSG_ELEMENT_SELECT, 1, {100, 100}, {6, -6}},
      {MSG_ELEMENT_SELECT, 0, {0, 220}, {0, 0}},     {MSG_ELEMENT_SELECT, 1, {0, 0}, {6, 0}},
      {MSG_ELEMENT_DESELECT, 0, {100, 220}, {6, 0}}, {MSG_ELEMENT_DESELECT, 1, {219, 0}, {6, 6}},
      {MSG_ELEMENT_SELECT, 0, {1, 219}, {-6, 6}},    {MSG_ELEMENT_SELECT, 1, {219, 1}, {6, -6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.message << " card " << c.selected << " shades " << c.shade[0] << ", "
                                    << c.shade[1]);
    if (c.message == MSG_ELEMENT_DESELECT) send_message(MSG_ELEMENT_SELECT, 0, h, 0, 0);  // active before
    card().selected_card = c.selected;
    card().shade[0] = c.shade[0];
    card().shade[1] = c.shade[1];
    card().shade_step[0] = card().shade_step[1] = 9;
    send_message(c.message, 0, h, 0, 0);
    EXPECT_EQ(card().shade_step[0], c.steps[0]);
    EXPECT_EQ(card().shade_step[1], c.steps[1]);
  }
}

// The card's pulse on each tick: at rest it starts a second (1000 ms, strictly past) after its
// last start, then steps a frame each time more than 50 ms have passed since the last step and
// rests again after frame 6.
TEST_F(ScreenElements, TheCardsPulseRestsASecondThenStepsEveryFiftyMilliseconds) {
  const uint32_t h = make(18);
  CardElement& c = guest_ref<CardElement>(resolve_handle(h));
  c.pulse_frame = 0;
  c.pulse_stamp = 3000;
  const struct {
    uint32_t now;
    uint8_t frame;
    uint32_t stamp;
  } ticks[] = {{3999, 0, 3000}, {4000, 0, 3000}, {4001, 1, 4001}, {4051, 1, 4001}, {4052, 2, 4052},
               {4200, 3, 4200}, {4251, 4, 4251}, {4302, 5, 4302}, {4353, 6, 4353}, {4404, 0, 4404},
               {4460, 0, 4404}, {5404, 0, 4404}, {5405, 1, 5405}};
  for (const auto& t : ticks) {
    element18_tick(0, resolve_handle(h), t.now, 0);
    EXPECT_EQ(c.pulse_frame, t.frame) << t.now;
    EXPECT_EQ(c.pulse_stamp, t.stamp) << t.now;
  }
  destroy_object(h);
}

// The two cards' offsets on each tick, a step of 1 at a time: an inactive card eases both pairs
// back to rest (the first pair adding first, the second subtracting first, so half a step off
// rest ends below it for the first pair and above it for the second); an active card's running swap carries the first pair up to 4 and
// the second down to -4 and ends on the tick that finds them there; a settled active card brings
// the first pair down and the second up to their rests, never past them.
TEST_F(ScreenElements, TheCardsOffsetsEaseToRestAndRunTheSwap) {
  guest_write<float>(FLOAT_ONE_ADDR, 1.0f);
  guest_write<float>(FLOAT_ZERO_ADDR, 0.0f);
  const uint32_t h = make(18);
  GuestStackFrame f;
  const uint32_t first = f.alloc<SpriteRecord>(), second = f.alloc<SpriteRecord>();
  guest_write(first, SpriteRecord{});
  guest_write(second, SpriteRecord{});
  element18_set_pictures(h, first, second);
  using Pairs = std::vector<float>;  // offset[0][0], offset[0][2], offset[1][0], offset[1][2]
  auto set = [&](const Pairs& v, bool active, uint32_t running) {
    CardElement& c = guest_ref<CardElement>(resolve_handle(h));
    c.offset[0][0] = v[0], c.offset[0][2] = v[1], c.offset[1][0] = v[2], c.offset[1][2] = v[3];
    c.head.flags = active ? c.head.flags | ELEMENT_ACTIVE : c.head.flags & ~ELEMENT_ACTIVE;
    c.swap_running = running;
  };
  auto tick = [&] {
    element18_tick(0, resolve_handle(h), 0, 0);
    const CardElement& c = guest_ref<CardElement>(resolve_handle(h));
    return Pairs{c.offset[0][0], c.offset[0][2], c.offset[1][0], c.offset[1][2]};
  };
  auto running = [&] { return guest_ref<CardElement>(resolve_handle(h)).swap_running; };

  set({-2.5f, 3.0f, 2.0f, -1.5f}, false, 1);
  EXPECT_EQ(tick(), (Pairs{-1.5f, 2.0f, 1.0f, -0.5f}));
  EXPECT_EQ(running(), 0u);
  set({0.5f, -0.5f, 0.5f, -0.5f}, false, 0);
  EXPECT_EQ(tick(), (Pairs{-0.5f, -0.5f, 0.5f, 0.5f}));

  set({2.0f, 3.0f, -3.0f, -2.0f}, true, 1);
  EXPECT_EQ(tick(), (Pairs{3.0f, 4.0f, -4.0f, -3.0f}));
  EXPECT_EQ(running(), 1u);
  EXPECT_EQ(tick(), (Pairs{4.0f, 4.0f, -4.0f, -4.0f}));
  EXPECT_EQ(running(), 1u);
  EXPECT_EQ(tick(), (Pairs{4.0f, 4.0f, -4.0f, -4.0f}));
  EXPECT_EQ(running(), 0u);

  set({1.5f, -2.0f, -0.5f, 3.0f}, true, 0);
  EXPECT_EQ(tick(), (Pairs{0.5f, -2.0f, 0.0f, 3.0f}));
  EXPECT_EQ(tick(), (Pairs{0.0f, -2.0f, 0.0f, 3.0f}));
  destroy_object(h);
}

// The card draws each picture with its frame (in the card's own frame colour) at the element's
// corner moved by the card's offsets (x by the first, y by the third), the second card 8 pixels
// further right and down: read back from the quads written, on an element off the origin.
TEST_F(ScreenElements, TheCardsDrawPlacesEachCardAtItsCornerMovedByItsOffsets) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const uint32_t h = make(18);  // over {40, 60, 128, 126}
  GuestStackFrame f;
  const uint32_t first = f.alloc<SpriteRecord>(), second = f.alloc<SpriteRecord>();
  guest_write(first, SpriteRecord{});
  guest_write(second, SpriteRecord{});
  element18_set_pictures(h, first, second);
  constexpr uint32_t FIRST_FRAME = 0xFF102030u, SECOND_FRAME = 0xFF405060u;
  element18_set_frame_colour(h, 1, FIRST_FRAME);
  element18_set_frame_colour(h, 0, SECOND_FRAME);
  CardElement& c = guest_ref<CardElement>(resolve_handle(h));
  const float offset[2][3] = {{2.5f, -7.0f, 4.0f}, {-3.0f, 11.0f, 1.5f}};
  std::memcpy(c.offset, offset, sizeof offset);
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const std::vector<Quad> q = quads_between(from, d3d_device_record()->put);
  const auto at = [&](uint32_t colour) {
    std::vector<Quad> found;
    for (const Quad& k : q)
      if (k.colour == colour) found.push_back(k);
    return found;
  };
  EXPECT_EQ(at(FIRST_FRAME), (std::vector<Quad>{{42.5f, 64.0f, FIRST_FRAME}}));
  EXPECT_EQ(at(SECOND_FRAME), (std::vector<Quad>{{45.0f, 69.5f, SECOND_FRAME}}));
  destroy_object(h);
}

// The framed panel's class load takes references on its three pictures (one for each cut sprite,
// two more on the fill for the screen shade and the fill), and its unload gives every one back.
TEST_F(ScreenElements, TheFramedPanelsClassUnloadGivesBackEveryReferenceItsLoadTook) {
  std::vector<uint32_t> textures;
  for (int i = 0; i < 3; ++i) {
    textures.push_back(crt_calloc(1, sizeof(TextureResource)));
    guest_ref<TextureResource>(textures.back()).width = guest_ref<TextureResource>(textures.back()).height = 256;
  }
  view_test::plant_resource_type(1, {{1, PANEL_ATLAS_NAMES[0], textures[0]},
                                     {1, PANEL_ATLAS_NAMES[1], textures[1]},
                                     {1, PANEL_ATLAS_NAMES[2], textures[2]}});
  // The references are kept in the elements' own block, after its sprites: the memory below the
  // block, as long as its sprites, is left as it was.
  const uint32_t block = class_sprite(ClassSprite::label_bar_a);
  const uint32_t below = block - static_cast<uint32_t>(ClassSprite::count) * sizeof(SpriteRecord);
  const std::vector<uint8_t> before(g2h(below), g2h(block));
  element2_class_load();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g2h(below)));
  EXPECT_GT(view_test::refs_of(1, 0), 1);
  EXPECT_GT(view_test::refs_of(1, 1), 1);
  EXPECT_GE(view_test::refs_of(1, 2), 3) << "the shade's and the fill's own two";
  element2_class_unload();
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(view_test::refs_of(1, i), 1) << PANEL_ATLAS_NAMES[i];
}

struct Cut {
  ClassSprite sprite;
  screen_test::Four rect;
};
// Each class sprite cut from its rectangle of a sheet of w x h texels, as large as its rectangle.
void expect_cuts(const std::vector<Cut>& cuts, uint32_t w, uint32_t h) {
  for (const Cut& c : cuts) {
    SCOPED_TRACE(static_cast<uint32_t>(c.sprite));
    const SpriteRecord r = guest_read<SpriteRecord>(class_sprite(c.sprite));
    EXPECT_NE(r.texture, 0u);
    EXPECT_EQ(screen_test::texels(r, w, h), c.rect);
    EXPECT_EQ(r.width, c.rect[2] - c.rect[0]);
    EXPECT_EQ(r.height, c.rect[3] - c.rect[1]);
  }
}

// An open picture panel draws its picture, revealed 100 wide, at its rectangle's left plus the
// picture offset and its top less the rise: over {40, 60, ...} with offsets 7 and 5, at (47, 55).
TEST_F(ScreenElements, AnOpenPicturePanelDrawsItsPictureAtItsOffset) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  screen_test::plant_sheets({{"notice_picture", 64, 128}});
  const ScopedChosenValue<float> x(PANEL_PICTURE_X, 7.0f), y(PANEL_PICTURE_Y, 5.0f);
  const uint32_t h = make(23);
  PicturePanelElement& p = guest_ref<PicturePanelElement>(resolve_handle(h));
  add_ref_resource(0x10000);  // the element's own reference, which its destroy gives back
  p.picture.texture = 0x10000;
  p.panel_open = 1;
  p.reveal = 113;
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const std::vector<Quad> drawn = quads_between(from, d3d_device_record()->put);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn[0].x, 47.0f);
  EXPECT_EQ(drawn[0].y, 55.0f);
  EXPECT_EQ(p.picture.width, 100.0f);
  // Cut upright from the picture's corner: 113 + 15 columns of its 128 rows.
  EXPECT_EQ(screen_test::texels(p.picture, 64, 128), (screen_test::Four{0, 0, 128, 128}));
  // In the fixed layout it stands at the safe extents' left, 60 + 71 above their bottom.
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{30, 20, 610, 450});
  p.fixed_layout = 1;
  const uint32_t at = d3d_device_record()->put;
  send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
  const std::vector<Quad> fixed = quads_between(at, d3d_device_record()->put);
  ASSERT_FALSE(fixed.empty());
  EXPECT_EQ(fixed[0].x, 30.0f);
  EXPECT_EQ(fixed[0].y, 319.0f);
  destroy_object(h);
}

// The picture panel's class load cuts its base, slider, arm and lamp from their rectangles of the
// frame sheet (256 texels square), each as large as its rectangle.
TEST_F(ScreenElements, ThePicturePanelsClassLoadCutsItsPiecesFromTheFrameSheet) {
  screen_test::plant_sheets({{DISPLAY_FRAME_TEXTURE, 256, 256}});
  element23_class_load();
  expect_cuts({{ClassSprite::panel_base, {117, 199, 149, 242}},
               {ClassSprite::panel_slider, {172, 199, 191, 243}},
               {ClassSprite::panel_arm, {11, 179, 23, 185}},
               {ClassSprite::panel_lamp, {127, 123, 132, 128}}},
              256, 256);
  element23_class_unload();
  EXPECT_EQ(view_test::refs_of(1, 0), 1);
}

// The picture panel lays its four pieces out from its rectangle's left and bottom, each rectangle
// as large as its class sprite (the arm takes the slider's size): over {40, 60, 128, 126}.
TEST_F(ScreenElements, ThePicturePanelLaysItsPiecesOutFromItsBottomLeft) {
  screen_test::plant_sheets({{DISPLAY_FRAME_TEXTURE, 256, 256}});
  element23_class_load();
  const uint32_t h = make(23);
  const PicturePanelElement& p = guest_ref<PicturePanelElement>(resolve_handle(h));
  using F = std::array<int32_t, 4>;
  const auto four = [](const int32_t(&r)[4]) { return F{r[0], r[1], r[2], r[3]}; };
  EXPECT_EQ(four(p.base_rect), (F{40, 126 - 135, 40 + 32, 126 - 135 + 43}));
  EXPECT_EQ(four(p.slider_rect), (F{60, 126 - 135, 60 + 19, 126 - 135 + 44}));
  EXPECT_EQ(four(p.arm_rect), (F{53, 126 - 135, 53 + 19, 126 - 135 + 44}));
  EXPECT_EQ(four(p.lamp_rect), (F{71, 126 - 131, 71 + 5, 126 - 131 + 5}));
  destroy_object(h);
  element23_class_unload();
}

// The subtitle strip's class load cuts its left end, middle and right end from the strip sheet
// (64 x 128 texels), each as large as its rectangle.
TEST_F(ScreenElements, TheSubtitleStripsClassLoadCutsItsThreePieces) {
  screen_test::plant_sheets({{SUBTITLE_STRIP_TEXTURE, 64, 128}});
  element25_class_load();
  expect_cuts({{ClassSprite::strip_left, {1, 4, 23, 122}},
               {ClassSprite::strip_middle, {23, 4, 25, 122}},
               {ClassSprite::strip_right, {40, 4, 63, 122}}},
              64, 128);
  element25_class_unload();
  EXPECT_EQ(view_test::refs_of(1, 0), 1);
}

// While the card element is selected and the front end's highlight is on, the front card pulses:
// for each whole step v from the pulse frame down to one (at most six), a ring is drawn at the
// card's corner less v, its alpha 160 * (v - pulse + 6) / 6 rounded down, before the frame. The
// front card is the first one, or the second when the second is chosen; an unselected card or a
// highlight that is off draws no ring. Read back from the quads on an element off the origin.
TEST_F(ScreenElements, TheSelectedCardPulsesRingsAroundItsFrontCard) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  GuestStackFrame f;
  const uint32_t first = f.alloc<SpriteRecord>(), second = f.alloc<SpriteRecord>();
  guest_write(first, SpriteRecord{});
  guest_write(second, SpriteRecord{});
  constexpr uint32_t RING = 0x4FBEF2;
  struct Case {
    uint8_t pulse;
    bool active, highlight;
    uint32_t chosen;
    float x, y;  // the front card's corner
    std::vector<std::pair<float, uint32_t>> rings;  // v and alpha, in draw order
  };
  const Case cases[] = {
      {4, true, true, 0, 42.5f, 64.0f, {{4, 160}, {3, 133}, {2, 106}, {1, 80}}},
      {6, true, true, 0, 42.5f, 64.0f, {{6, 160}, {5, 133}, {4, 106}, {3, 80}, {2, 53}, {1, 26}}},
      {2, true, true, 1, 45.0f, 69.5f, {{2, 160}, {1, 133}}},
      {0, true, true, 0, 42.5f, 64.0f, {}},
      {4, false, true, 0, 42.5f, 64.0f, {}},
      {4, true, false, 0, 42.5f, 64.0f, {}},
  };
  for (const Case& k : cases) {
    const uint32_t h = make(18);  // over {40, 60, 128, 126}
    element18_set_pictures(h, first, second);
    CardElement& c = guest_ref<CardElement>(resolve_handle(h));
    const float offset[2][3] = {{2.5f, -7.0f, 4.0f}, {-3.0f, 11.0f, 1.5f}};
    std::memcpy(c.offset, offset, sizeof offset);
    c.selected_card = k.chosen;
    c.swap_running = 0;
    c.pulse_frame = k.pulse;
    c.head.flags = k.active ? c.head.flags | ELEMENT_ACTIVE : c.head.flags & ~ELEMENT_ACTIVE;
    guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, k.highlight ? 1 : 0);
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    std::vector<Quad> rings;
    for (const Quad& q : quads_between(from, d3d_device_record()->put))
      if ((q.colour & 0xFFFFFF) == RING) rings.push_back(q);
    std::vector<Quad> want;
    for (const auto& [v, a] : k.rings) want.push_back({k.x - v, k.y - v, a << 24 | RING});
    EXPECT_EQ(rings, want) << "pulse " << int{k.pulse} << " active " << k.active << " highlight " << k.highlight
                           << " chosen " << k.chosen;
    destroy_object(h);
  }
  guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, 0);
}

// The card element's draw order, read back by colour (a, b: the pictures; F, G: their frames; s, t:
// their shades; M: a mark): the card behind goes first. With the first card chosen the first card
// is drawn first and keeps its shade unless it is the only card under the highlight, the second
// drawn over it loses its shade under the highlight; with the second chosen, the second goes first
// with its shade and the first loses its shade under the highlight.
TEST_F(ScreenElements, TheCardsDrawTheCardBehindFirstAndShadeAllButTheHighlightedFront) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  GuestStackFrame f;
  const uint32_t first = f.alloc<SpriteRecord>(), second = f.alloc<SpriteRecord>();
  guest_write(first, solid_sprite(8, 8, 0xFF0000A1u));
  guest_write(second, solid_sprite(8, 8, 0xFF0000B2u));
  const auto label = [](uint32_t colour) {
    switch (colour) {
      case 0xFF0000A1u: return 'a';
      case 0xFF0000B2u: return 'b';
      case 0xFF112233u: return 'F';
      case 0xFF445566u: return 'G';
      case 0x40FFFFFFu: return 's';
      case 0x80FFFFFFu: return 't';
      case 0xFFFFFFFFu: return 'M';
      default: return '?';
    }
  };
  const struct {
    uint32_t chosen, two;
    bool highlight;
    std::string order;
  } cases[] = {
      {1, 1, false, "aFsMbGMtM"}, {1, 1, true, "aFsMbGM"}, {1, 0, false, "aFsM"},  {1, 0, true, "aFM"},
      {0, 1, false, "bGtMaFMsM"}, {0, 1, true, "bGtMaFM"}, {0, 0, false, "aFMsM"},
  };
  for (const auto& k : cases) {
    const uint32_t h = make(18);
    element18_set_pictures(h, first, second);
    CardElement& c = guest_ref<CardElement>(resolve_handle(h));
    c.selected_card = k.chosen;
    c.two_cards = k.two;
    c.swap_running = 0;
    c.pulse_frame = 0;
    c.mark[0] = c.mark[1] = 1;
    c.frame_colour[0] = 0xFF112233u;
    c.frame_colour[1] = 0xFF445566u;
    c.shade[0] = 0x40;
    c.shade[1] = 0x80;
    c.head.flags |= ELEMENT_ACTIVE;
    guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, k.highlight ? 1 : 0);
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
    std::string order;
    for (const Quad& q : quads_between(from, d3d_device_record()->put)) order += label(q.colour);
    EXPECT_EQ(order, k.order) << "chosen " << k.chosen << " two " << k.two << " highlight " << k.highlight;
    destroy_object(h);
  }
  guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, 0);
}

// The framed panel's class load cuts each piece of both frame styles, and the screen shade, from
// its own rectangle of its own picture, each frame piece as large as its rectangle: the pictures are of
// different sizes here, so a piece cut from the wrong picture or rectangle reads back other texels.
TEST_F(ScreenElements, TheFramedPanelsClassLoadCutsEachPieceFromItsRectangleOfItsPicture) {
  const float sizes[3] = {256, 128, 512};
  screen_test::plant_sheets({{PANEL_ATLAS_NAMES[0], 256, 256}, {PANEL_ATLAS_NAMES[1], 128, 128}, {PANEL_ATLAS_NAMES[2], 512, 512}});
  element2_class_load();
  struct Cut {
    uint32_t sprite, atlas;
    screen_test::Four rect;
  };
  const auto a = [](uint32_t p) { return class_sprite(ClassSprite::panel_frame_a, p); };
  const auto b = [](uint32_t p) { return class_sprite(ClassSprite::panel_frame_b, p); };
  // Corners top-left, top-right, bottom-left, bottom-right, the left edge, the top and bottom edges.
  const Cut cuts[] = {
      {a(0), 0, {0, 82, 16, 98}},   {a(1), 0, {32, 82, 48, 98}},  {a(2), 0, {0, 111, 16, 127}},
      {a(3), 0, {32, 111, 48, 127}}, {a(4), 1, {0, 98, 16, 111}},  {a(5), 1, {16, 82, 32, 98}},
      {a(6), 1, {16, 111, 32, 127}}, {b(0), 0, {51, 82, 67, 98}},  {b(1), 0, {77, 82, 93, 98}},
      {b(2), 0, {51, 111, 67, 127}}, {b(3), 0, {77, 111, 93, 127}}, {b(4), 1, {51, 98, 67, 111}},
      {b(5), 1, {67, 82, 77, 98}},   {b(6), 1, {67, 111, 77, 127}}, {PANEL_SCREEN_SHADE_ADDR, 2, {16, 98, 32, 111}},
  };
  for (const Cut& c : cuts) {
    const SpriteRecord s = guest_read<SpriteRecord>(c.sprite);
    EXPECT_EQ(screen_test::texels(s, sizes[c.atlas], sizes[c.atlas]), c.rect) << "sprite " << std::hex << c.sprite;
    if (c.sprite == PANEL_SCREEN_SHADE_ADDR) continue;  // the shade is then stretched over the screen
    EXPECT_EQ(s.width, c.rect[2] - c.rect[0]) << "sprite " << std::hex << c.sprite;
    EXPECT_EQ(s.height, c.rect[3] - c.rect[1]) << "sprite " << std::hex << c.sprite;
  }
  element2_class_unload();
}

// The card's class load cuts its frame, shade and mark from their pictures (of three sizes here):
// the frame as large as its rectangle, the shade stretched to 88 x 66 and 220 opaque, the mark
// drawn at 83 x 61.
TEST_F(ScreenElements, TheCardsClassLoadCutsItsThreeSpritesFromTheirPictures) {
  screen_test::plant_sheets(
      {{CARD_FRAME_TEXTURE, 256, 128}, {CARD_SHADE_TEXTURE, 128, 128}, {CARD_MARK_TEXTURE, 256, 256}});
  element18_class_load();
  const struct {
    ClassSprite sprite;
    float sheet_w, sheet_h;
    screen_test::Four rect;
    float width, height;
  } cuts[] = {{ClassSprite::card_frame, 256, 128, {167, 60, 255, 126}, 88, 66},
              {ClassSprite::card_shade, 128, 128, {16, 98, 32, 114}, 88, 66},
              {ClassSprite::card_mark, 256, 256, {64, 64, 128, 128}, 83, 61}};
  for (const auto& c : cuts) {
    const SpriteRecord s = guest_read<SpriteRecord>(class_sprite(c.sprite));
    SCOPED_TRACE(static_cast<int>(c.sprite));
    EXPECT_NE(s.texture, 0u);
    EXPECT_EQ(screen_test::texels(s, c.sheet_w, c.sheet_h), c.rect);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
  }
  EXPECT_EQ(guest_read<SpriteRecord>(class_sprite(ClassSprite::card_shade)).colour_top_left, 0xDCFFFFFFu);
  element18_class_unload();
}

// With no room on the guest stack for a cut's rectangle (its name still fits), the card's class load
// cuts nothing: each sprite keeps no texture and no sheet is taken.
TEST_F(ScreenElements, TheCardsClassLoadCutsNothingWithoutRoomForTheRectangle) {
  screen_test::plant_sheets(
      {{CARD_FRAME_TEXTURE, 256, 128}, {CARD_SHADE_TEXTURE, 128, 128}, {CARD_MARK_TEXTURE, 256, 256}});
  const GuestAllocRefusal before = set_guest_alloc_refusal(
      [](GuestAllocKind kind, uint32_t size) { return kind == GuestAllocKind::StackFrame && size == 16; });
  element18_class_load();
  set_guest_alloc_refusal(before);
  for (const ClassSprite s : {ClassSprite::card_frame, ClassSprite::card_shade, ClassSprite::card_mark})
    EXPECT_EQ(guest_read<SpriteRecord>(class_sprite(s)).texture, 0u) << static_cast<int>(s);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(view_test::refs_of(1, i), 1) << "sheet " << i;
  element18_class_unload();
}

// The picture label's class load cuts its pictures from one sheet (128 by 64 here), each as large as
// its rectangle; pictures 6, 7 and 11 are copies of 3, 4 and 1.
TEST_F(ScreenElements, ThePictureLabelsClassLoadCutsEachPictureFromItsRectangle) {
  screen_test::plant_sheets({{PICTURE_LABEL_TEXTURE, 128, 64}});
  element22_class_load();
  const std::pair<uint32_t, screen_test::Four> cuts[] = {
      {0, {74, 32, 99, 63}}, {1, {102, 32, 127, 63}}, {2, {73, 1, 97, 30}},  {3, {18, 32, 43, 63}},
      {4, {46, 32, 71, 63}}, {5, {103, 1, 127, 30}},  {6, {18, 32, 43, 63}}, {7, {46, 32, 71, 63}},
      {8, {0, 0, 20, 26}},   {9, {22, 0, 42, 26}},    {10, {48, 2, 68, 14}}, {11, {102, 32, 127, 63}}};
  for (const auto& [n, rect] : cuts) {
    const SpriteRecord s = guest_read<SpriteRecord>(element22_picture_sprite(n));
    EXPECT_NE(s.texture, 0u) << n;
    EXPECT_EQ(screen_test::texels(s, 128, 64), rect) << n;
    EXPECT_EQ(s.width, rect[2] - rect[0]) << n;
    EXPECT_EQ(s.height, rect[3] - rect[1]) << n;
  }
  element22_class_unload();
}

// The text label's class load cuts its two bars from the bars' picture, left to right and top to
// bottom, each as large as its rectangle (on a picture wider than high, so the axes cannot swap).
TEST_F(ScreenElements, TheTextLabelsClassLoadCutsItsTwoBarsFromTheirRectangles) {
  screen_test::plant_sheets({{TEXT_LABEL_BAR_TEXTURE, 256, 128}});
  element1_class_load();
  const struct {
    ClassSprite bar;
    screen_test::Four rect, size;
  } bars[] = {{ClassSprite::label_bar_a, {1, 36, 254, 75}, {253, 39}}, {ClassSprite::label_bar_b, {63, 97, 81, 112}, {18, 15}}};
  for (const auto& b : bars) {
    const SpriteRecord s = guest_read<SpriteRecord>(class_sprite(b.bar));
    EXPECT_EQ(screen_test::texels(s, 256, 128), b.rect);
    EXPECT_EQ((screen_test::Four{s.width, s.height}), b.size);
  }
  element1_class_unload();
}

// With no memory for the class sprites' block every class sprite is none (0), not an address
// near 0; the block is made at the next call that finds memory.
TEST_F(ScreenElements, ClassSpritesAreNoneWithoutMemoryForTheirBlock) {
  uint32_t& sprites = screen_elements_state().class_sprites;
  const uint32_t kept = sprites;
  sprites = 0;
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::Heap; });
  EXPECT_EQ(class_sprite(ClassSprite::label_bar_a), 0u);
  EXPECT_EQ(class_sprite(ClassSprite::panel_frame_a, 2), 0u);
  EXPECT_EQ(panel_atlas3_refs(), 0u) << "nor are the panel's picture references";
  set_guest_alloc_refusal(before);
  EXPECT_NE(class_sprite(ClassSprite::label_bar_a), 0u);
  // The block holds every class sprite and, after them, the panel's two picture references.
  const uint32_t made = sprites;
  EXPECT_EQ(class_sprite(ClassSprite::label_bar_a), made);
  EXPECT_EQ(panel_atlas3_refs(), made + static_cast<uint32_t>(ClassSprite::count) * sizeof(SpriteRecord));
  EXPECT_GE(xbox_HeapSize(made), panel_atlas3_refs() + 8 - made);
  if (kept) {
    crt_free(made);
    sprites = kept;
  }
}

}  // namespace
