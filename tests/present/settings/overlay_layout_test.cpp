// The settings overlay's drawing: the platform-free layout (scale, panel, texts, highlight, hint
// bar, key names) and, with SDL3, the window's client area with the overlay painted over the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "present/window/letterbox.h"
#include "present/settings/overlay.h"
#include "tests/present/settings/overlay_fixture.h"
#include "present/settings/overlay_layout.h"
#include "present/window/sdl/sdl_window.h"
#include "present/settings/settings.h"

#if defined(VEXLIN_HAVE_SDL3)
#include <SDL3/SDL.h>
#endif

namespace {

// The values are Windows virtual-key codes, the numbering that overlay_key_input takes on each
// platform, so a letter key is its ASCII capital, such as 'W' in the bindings test.
enum : uint32_t { Tab = 0x09, Enter = 0x0D, Esc = 0x1B, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, F1 = 0x70 };

// Each key goes down and up again before the next one, with flags 0, so none counts as
// auto-repeat. The overlay's state lasts between calls: a second press in the same test goes on
// from the row, column and panel that the first one left.
void press(const std::vector<uint32_t>& keys) {
  for (uint32_t vk : keys) {
    overlay_key_input(vk, 0, true);
    overlay_key_input(vk, 0, false);
  }
}

// A proportional font as the design reckons it (0.56 of the size per letter), as GDI's are.
int32_t estimate_width(const std::string& text, OverlayFont font, int32_t spacing, double scale) {
  // Counts letters, not bytes: a UTF-8 continuation byte has the form 10xxxxxx and is passed over,
  // so a two-byte letter such as 0xC3 0xA9 adds one.
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  // Spacing lies between letters and is added in pixels, outside the scaling: two letters at font
  // size 16 give 16 * 0.56 * 2 = 17.92 units, scaled, plus one spacing. The test for zero is
  // needed because n is unsigned and n - 1 would wrap for an empty text.
  return n ? overlay_units(overlay_font_size(font) * 0.56 * static_cast<double>(n), scale) +
                 static_cast<int32_t>(n - 1) * spacing
           : 0;
}
int32_t estimate_height(OverlayFont font, double scale) { return overlay_units(overlay_font_size(font), scale); }
// Width comes first, then height, in the order of the struct's members. The test of all texts
// compares a pointer with this object's address to name the font in its trace, so keep it a single
// object.
const OverlayTextMetrics kEstimate{&estimate_width, &estimate_height};

class OverlayLayoutTest : public OverlayFixture {
 protected:
  // Matches the whole text exactly and returns the first hit. The pointer leads into the layout's
  // own shapes, so it must not be used after that layout variable is assigned a new layout.
  static const OverlayShape* find_text(const OverlayLayout& l, const std::string& text) {
    for (const OverlayShape& s : l.shapes)
      if (s.kind == OverlayShapeKind::Text && s.text == text) return &s;
    return nullptr;
  }
  static std::vector<std::string> texts(const OverlayLayout& l) {
    std::vector<std::string> out;
    for (const OverlayShape& s : l.shapes)
      if (s.kind == OverlayShapeKind::Text) out.push_back(s.text);
    return out;
  }
  // The selected-row fill (30, 47, 74) whose box holds the given text shape's vertical centre.
  static bool row_highlighted(const OverlayLayout& l, const OverlayShape& label) {
    // The centre is tested because a label's top may differ from its row's fill. Both ranges leave
    // out their far edge, so a label on the border of two rows counts for one of them, and the
    // test on x keeps a fill in another column from counting.
    const int32_t cy = label.y + label.h / 2;
    for (const OverlayShape& s : l.shapes)
      if (s.kind == OverlayShapeKind::Fill && s.fill == 0x1E2F4A && cy >= s.y && cy < s.y + s.h && label.x >= s.x &&
          label.x < s.x + s.w)
        return true;
    return false;
  }
};

TEST_F(OverlayLayoutTest, ScaleAndPanelFollowTheClientSize) {
  // The expected scale is the smaller of w / 960 and h / 640, but at least 0.5. For 3840x2160 that
  // is min(4, 3.375) = 3.375, and the 740x624 panel becomes 2497.5, rounded to 2498, by 2106. For
  // 200x100 it stops at 0.5, which gives 370x312.
  struct Case {
    int32_t w, h;
    double scale;
    int32_t panel_w, panel_h;
  } cases[] = {
      {960, 640, 1.0, 740, 624},   {480, 320, 0.5, 370, 312},     {3840, 2160, 3.375, 2498, 2106},
      {200, 100, 0.5, 370, 312},   {1920, 640, 1.0, 740, 624},    {1280, 1280, 1.3333333333, 987, 832},
  };
  // One opening serves all cases, because the client size is handed to each layout call and is not
  // part of the overlay's state.
  press({F1});
  for (const Case& c : cases) {
    const OverlayLayout l = overlay_current_layout(c.w, c.h, painter_metrics());
    // Compared with a tolerance because 1.3333333333 in the table is 4/3 cut short.
    EXPECT_NEAR(l.scale, c.scale, 1e-6) << c.w << "x" << c.h;
    EXPECT_EQ(l.panel_w, c.panel_w) << c.w << "x" << c.h;
    EXPECT_EQ(l.panel_h, c.panel_h) << c.w << "x" << c.h;
    // In the 200x100 case the panel is larger than the client, so its origin is negative: (200 -
    // 370) / 2 = -85 and (100 - 312) / 2 = -106.
    EXPECT_EQ(l.panel_x, (c.w - c.panel_w) / 2);
    EXPECT_EQ(l.panel_y, (c.h - c.panel_h) / 2);
    EXPECT_EQ(l.panel_bevel, overlay_units(26, c.scale));
  }
  press({Esc, Esc});  // closes, then opens the quit panel
  ASSERT_EQ(overlay_state().mode, OverlayMode::Quit);
  const OverlayLayout q = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_EQ(q.panel_w, 500);
  EXPECT_EQ(q.panel_h, 250);
  EXPECT_EQ(q.panel_bevel, 22);
  press({Esc});
  EXPECT_TRUE(overlay_current_layout(960, 640, painter_metrics()).shapes.empty()) << "closed: nothing is drawn";
}

TEST_F(OverlayLayoutTest, PanelOutlineCutsTwoCorners) {
  press({F1});
  const OverlayLayout l = overlay_current_layout(960, 640, painter_metrics());
  // r and b are the last pixels inside the panel, hence the - 1. In this client x = 110, y = 8, r
  // = 849, b = 631 and bev = 26.
  const int32_t x = l.panel_x, y = l.panel_y, r = x + l.panel_w - 1, b = y + l.panel_h - 1, bev = l.panel_bevel;
  EXPECT_FALSE(overlay_panel_contains(l, x, y)) << "top-left corner is cut";
  EXPECT_FALSE(overlay_panel_contains(l, r, b)) << "bottom-right corner is cut";
  EXPECT_TRUE(overlay_panel_contains(l, r, y)) << "top-right corner stays";
  EXPECT_TRUE(overlay_panel_contains(l, x, b)) << "bottom-left corner stays";
  // These checks fix the ends of the diagonal cut to the pixel: on the top row x = 136 is inside
  // and x = 135 outside, and on the left edge y = 34 is inside.
  EXPECT_TRUE(overlay_panel_contains(l, x + bev, y));
  EXPECT_FALSE(overlay_panel_contains(l, x + bev - 1, y));
  EXPECT_TRUE(overlay_panel_contains(l, x, y + bev));
  EXPECT_FALSE(overlay_panel_contains(l, x - 1, y + l.panel_h / 2));
  EXPECT_FALSE(overlay_panel_contains(l, r + 1, y + l.panel_h / 2));
  EXPECT_TRUE(overlay_panel_contains(l, x + l.panel_w / 2, y + l.panel_h / 2));
}

TEST_F(OverlayLayoutTest, VideoPageShowsRowsOptionsAndTheSelection) {
  // Moves row 2 off its default before the layout is built, so the value check below can't pass on
  // a box that just shows the default. The modulo wraps a default that is the last option back to
  // option 0.
  video_settings().value[2] = (video_setting_row(2).default_index + 1) % video_setting_row(2).option_count;
  press({F1, Down, Down, Down});  // row 3
  const OverlayLayout l = overlay_current_layout(960, 640, painter_metrics());
  ASSERT_NE(find_text(l, "SETTINGS"), nullptr);
  EXPECT_NE(find_text(l, "LX-7 SYSTEMS  //  VIDEO"), nullptr);
  EXPECT_NE(find_text(l, "ZMC FIELD MANUAL"), nullptr);
  EXPECT_NE(find_text(l, "DISPLAY"), nullptr);
  EXPECT_NE(find_text(l, "GRAPHICS"), nullptr);
  EXPECT_NE(find_text(l, "RESUME"), nullptr);
  EXPECT_NE(find_text(l, "QUIT GAME"), nullptr);
  EXPECT_NE(find_text(l, "NOTE"), nullptr);
  EXPECT_NE(find_text(l, video_setting_row(3).help), nullptr) << "the INFO box shows the row's help";
  for (int r = 0; r < VIDEO_SETTING_ROWS; ++r) {
    const VideoSettingRow& row = video_setting_row(r);
    const OverlayShape* label = find_text(l, row.label);
    ASSERT_NE(label, nullptr) << row.label;
    EXPECT_EQ(row_highlighted(l, *label), r == 3) << row.label;
  }
  // Row 2's value box shows its current option on the row's line.
  const OverlayShape* label2 = find_text(l, video_setting_row(2).label);
  // The option's text alone would not prove much, since another row could show the same words. The
  // match must also share the label's y and lie to its right.
  bool value_shown = false;
  for (const OverlayShape& s : l.shapes)
    if (s.kind == OverlayShapeKind::Text && s.text == video_setting_row(2).options[video_settings().value[2]] &&
        s.y == label2->y && s.x > label2->x)
      value_shown = true;
  EXPECT_TRUE(value_shown);
  // Rows lie top to bottom in order, inside the panel.
  int32_t last_y = l.panel_y;
  for (int r = 0; r < VIDEO_SETTING_ROWS; ++r) {
    const OverlayShape* label = find_text(l, video_setting_row(r).label);
    EXPECT_GT(label->y, last_y);
    last_y = label->y;
  }
  // Plain pixels work here because the scale is 1 at 960x640: the last label must start above 8 +
  // 624 - 72 = 560, which leaves the foot of the panel free.
  EXPECT_LT(last_y, l.panel_y + l.panel_h - 72);
  // Keyboard hints, all five fitting at this size.
  const std::vector<std::string> t = texts(l);
  for (const char* action : {"Select", "Change", "Choose", "Page", "Back to game"})
    EXPECT_NE(std::find(t.begin(), t.end(), action), t.end()) << action;
}

TEST_F(OverlayLayoutTest, ButtonsFillWithTheirColourWhenSelected) {
  press({F1, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down});  // RESUME
  // Finds the button's centred text, then the bevel with the same x, y and width, and returns that
  // bevel's fill. If either is absent the result is OVERLAY_NO_COLOUR, so a missing button fails
  // the colour comparison instead of crashing the test.
  auto button_fill = [](const OverlayLayout& l, const char* label) {
    const OverlayShape* t = nullptr;
    for (const OverlayShape& s : l.shapes)
      if (s.kind == OverlayShapeKind::Text && s.text == label && s.align == OverlayAlign::Centre) t = &s;
    uint32_t fill = OVERLAY_NO_COLOUR;
    for (const OverlayShape& s : l.shapes)
      if (t && s.kind == OverlayShapeKind::Bevel && s.x == t->x && s.y == t->y && s.w == t->w) fill = s.fill;
    return fill;
  };
  OverlayLayout l = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_EQ(button_fill(l, "RESUME"), 0xFFA826u);
  EXPECT_EQ(button_fill(l, "QUIT GAME"), 0x5C1614u);
  // RESUME and QUIT GAME stand side by side, so Right moves the selection between them. The lit
  // fill passes to QUIT GAME, RESUME falls back to the dark one, and the help text changes too.
  press({Right});
  l = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_EQ(button_fill(l, "RESUME"), 0x091222u);
  EXPECT_EQ(button_fill(l, "QUIT GAME"), 0xDE3E32u);
  EXPECT_NE(find_text(l, "Leave the game. Settings are already saved."), nullptr);
  press({Enter});  // the quit panel
  l = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_NE(find_text(l, "Do you want to quit Vantorel: Krestfall?"), nullptr);
#ifdef _WIN32
  EXPECT_NE(find_text(l, "RETURN TO WINDOWS"), nullptr);
#else
  EXPECT_NE(find_text(l, "RETURN TO THE DESKTOP"), nullptr);  // no "Windows" on Linux
  EXPECT_EQ(find_text(l, "RETURN TO WINDOWS"), nullptr);
#endif
  // The quit panel opens with KEEP PLAYING selected, so a second Enter by habit goes back to the
  // game and does not quit it.
  EXPECT_EQ(button_fill(l, "KEEP PLAYING"), 0xFFA826u);
  EXPECT_EQ(button_fill(l, "QUIT GAME"), 0x5C1614u);
  EXPECT_NE(find_text(l, "Keep playing"), nullptr);
  // Here Tab moves between the two buttons, whereas on the settings panel it changes the page.
  press({Tab});
  l = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_EQ(button_fill(l, "KEEP PLAYING"), 0x091222u);
  EXPECT_EQ(button_fill(l, "QUIT GAME"), 0xDE3E32u);
}

TEST_F(OverlayLayoutTest, ControlsPageShowsBindingsAndTheCapture) {
  ControlSettings& c = control_settings();
  c.keys[0][0] = 'W';
  c.keys[0][1] = 0;
  // 0xA0 is the left Shift key. It is written straight into the settings because capturing that
  // key stores the plain Shift code 0x10, which would be shown as "Shift" and not as "L Shift".
  c.keys[13][1] = 0xA0;
  press({F1, Tab});
  // A proportional font holds the two columns of bindings side by side.
  OverlayLayout l = overlay_current_layout(960, 640, kEstimate);
  EXPECT_NE(find_text(l, "LX-7 SYSTEMS  //  CONTROLS"), nullptr);
  EXPECT_NE(find_text(l, "Swap A and B"), nullptr);
  EXPECT_NE(find_text(l, "Swap X and Y"), nullptr);
  EXPECT_NE(find_text(l, "DEFAULT KEYS"), nullptr);
  for (int b = 0; b < KEY_BINDING_ROWS; ++b) EXPECT_NE(find_text(l, key_binding_row(b).label), nullptr) << b;
  // Binding 13 is in the right column, level with binding 1.
  const OverlayShape* b1 = find_text(l, key_binding_row(1).label);
  const OverlayShape* b13 = find_text(l, key_binding_row(13).label);
  // An assertion, not an expectation, since both pointers are read next. They point into l, so
  // these checks must come before l is assigned again below.
  ASSERT_TRUE(b1 && b13);
  EXPECT_EQ(b1->y, b13->y);
  EXPECT_GT(b13->x, b1->x + 200);
  EXPECT_NE(find_text(l, "L Shift"), nullptr);
  // The column counter appears only when one column is shown at a time; with both side by side it
  // must be absent.
  EXPECT_EQ(find_text(l, "1 / 2"), nullptr);
#ifndef _WIN32
  // SDL's fixed font is wider: the page shows the cursor's column of twelve alone, and says which.
  l = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_NE(find_text(l, key_binding_row(1).label), nullptr);
  EXPECT_EQ(find_text(l, key_binding_row(13).label), nullptr);
  EXPECT_NE(find_text(l, "1 / 2"), nullptr);
  // Rows 0 and 1 are the swap options, so two Downs reach the first binding line. Its columns 0
  // and 1 are the left binding's slots and 2 and 3 the right one's, so two Rights arrive at column
  // 2, which is binding 12.
  press({Down, Down, Right, Right});  // the first binding line, the right column's first slot
  l = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_EQ(find_text(l, key_binding_row(1).label), nullptr);
  EXPECT_NE(find_text(l, key_binding_row(13).label), nullptr);
  EXPECT_NE(find_text(l, "L Shift"), nullptr);
  EXPECT_NE(find_text(l, "2 / 2"), nullptr);
  // Undoes the moves above, back to row 0 and column 0, so that the capture step below starts from
  // the same place on every platform.
  press({Left, Left, Up, Up});
#endif
  press({Down, Down, Enter});  // capture binding 0, slot 0
  l = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_NE(find_text(l, "PRESS A KEY"), nullptr);
  EXPECT_EQ(find_text(l, "W"), nullptr) << "the captured box shows the prompt in place of the key";
  EXPECT_NE(find_text(l, "Bind it"), nullptr);
  EXPECT_NE(find_text(l, "Press the key for this control. Esc cancels, Delete clears the slot."), nullptr);
  // Esc ends the capture alone: the panel stays open and the old binding is kept, which is why W
  // can be found again.
  press({Esc});
  l = overlay_current_layout(960, 640, painter_metrics());
  EXPECT_NE(find_text(l, "W"), nullptr);
  EXPECT_NE(find_text(l, "Change key"), nullptr) << "keyboard hints of a key row";
}

TEST_F(OverlayLayoutTest, MessageReplacesTheHelpText) {
  press({F1, Tab});
  // Fourteen steps from row 0 pass the two swap rows (0 and 1) and the twelve key lines (2 to 13)
  // and end on the button row, 14.
  for (int i = 0; i < 14; ++i) press({Down});  // down the key rows to DEFAULT KEYS
  ASSERT_EQ(overlay_state().row, 14);
  ASSERT_EQ(overlay_state().column, 0);
  press({Enter});
  ASSERT_EQ(overlay_state().message, "Keys reset to the default layout.");
  const OverlayLayout l = overlay_current_layout(960, 640, painter_metrics());
  // The box's heading changes along with its text: it reads NOTE over a row's help and INFO over a
  // message.
  EXPECT_NE(find_text(l, "INFO"), nullptr);
  EXPECT_EQ(find_text(l, "NOTE"), nullptr);
  EXPECT_NE(find_text(l, "Keys reset to the default layout."), nullptr);
}

// Far edges are left out, so rectangles that merely touch do not meet: one from x = 0 with width
// 10 and one starting at x = 10 give false. An empty rectangle meets nothing.
bool meets(const OverlayRect& a, int32_t x, int32_t y, int32_t w, int32_t h) {
  return a.w > 0 && a.h > 0 && w > 0 && h > 0 && a.x < x + w && x < a.x + a.w && a.y < y + h && y < a.y + a.h;
}

// The first fault of a layout's texts, or "": each text drawn inside its own box and inside the
// panel's outline, met by no other text and no arrow, covered by no shape painted after it and
// inside any box it is drawn on; with `whole`, none shortened.
std::string text_fault(const OverlayLayout& l, const OverlayTextMetrics& m, bool whole) {
  const std::vector<OverlayShape>& shapes = l.shapes;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const OverlayShape& t = shapes[i];
    if (t.kind != OverlayShapeKind::Text) continue;
    // e is the area the glyphs take up, while t's own rectangle is the box they are aligned in.
    // The metrics must be the ones the layout was built with, or the extents would not match its
    // line breaks.
    const OverlayRect e = overlay_text_extent(t, m, l.scale);
    const std::string what = "\"" + t.text + "\" ";
    // Three dots are taken as the mark of shortening, so a label or help text that contains them
    // by itself would be reported here as well.
    if (whole && t.text.find("...") != std::string::npos) return what + "is shortened";
    if (e.x < t.x || e.x + e.w > t.x + t.w || e.y < t.y || e.y + e.h > t.y + t.h) return what + "leaves its box";
    // The far corners are taken one pixel back, as the extent's right and bottom edges are
    // exclusive. Four corners are enough because the panel's outline, a rectangle with two corners
    // cut, is convex.
    for (const auto& [cx, cy] : {std::pair{e.x, e.y}, {e.x + e.w - 1, e.y}, {e.x, e.y + e.h - 1},
                                 {e.x + e.w - 1, e.y + e.h - 1}})
      if (!overlay_panel_contains(l, cx, cy)) return what + "lies past the panel";
    for (size_t j = 0; j < shapes.size(); ++j) {
      const OverlayShape& o = shapes[j];
      if (j == i) continue;
      if (o.kind == OverlayShapeKind::Text) {
        // Texts are compared by their drawn extents, so their boxes may overlap as long as the
        // glyphs stay apart.
        const OverlayRect oe = overlay_text_extent(o, m, l.scale);
        if (meets(e, oe.x, oe.y, oe.w, oe.h)) return what + "meets \"" + o.text + "\"";
      } else if ((o.kind == OverlayShapeKind::Triangle || j > i) && meets(e, o.x, o.y, o.w, o.h)) {
        // An arrow counts whether it is painted before or after the text; other shapes count only
        // if they come later in the list, since that list is in painting order.
        return what + "is covered by a shape painted over it";
      } else if (o.kind == OverlayShapeKind::Bevel && meets(e, o.x, o.y, o.w, o.h) &&
                 (e.x < o.x || e.y < o.y || e.x + e.w > o.x + o.w || e.y + e.h > o.y + o.h)) {
        // Applies to a bevel painted before the text: the text may miss it altogether or lie fully
        // within it, but not cross its edge. A text from x = 100 to 160 on a box from 90 to 150 is
        // a fault. Plain fills painted earlier are not checked this way.
        return what + "runs over the edge of a box under it";
      }
    }
  }
  return "";
}

// The texts drawn inside the INFO box (its fill), label left out, joined by spaces.
std::string info_text(const OverlayLayout& l) {
  // Stays null on a panel without such a box, and the result is then empty.
  const OverlayShape* box = nullptr;
  for (const OverlayShape& s : l.shapes)
    if (s.kind == OverlayShapeKind::Bevel && s.fill == 0x0A1426) box = &s;
  std::string out;
  // A long help text is wrapped into one shape per line, so joining the lines with single spaces
  // gives back the original sentence. Only the vertical span is tested, so a text beside the box
  // at the same height would be picked up too.
  for (const OverlayShape& s : l.shapes)
    if (box && s.kind == OverlayShapeKind::Text && s.text != "NOTE" && s.text != "INFO" && s.y >= box->y &&
        s.y + s.h <= box->y + box->h)
      out += (out.empty() ? "" : " ") + s.text;
  return out;
}

// The overlay's texts at the sizes a window opens at (the frame times 1, 2 and 3) and at common
// client sizes, on each page, row kind and panel, at the painter's metrics and at a proportional
// font's: all there whole, each inside its box and the panel and nothing over it. In a client
// below the frame's size texts may be shortened, but still none leaves its box or the panel.
TEST_F(OverlayLayoutTest, EveryTextLiesWholeInsideItsBoxAndThePanel) {
  struct View {
    const char* what;
    std::vector<uint32_t> keys;  // from the closed overlay
    std::vector<std::string> texts;  // drawn whole, among others
    std::string info;                // the INFO box's text
  };
  const std::string row9 = video_setting_row(9).help;
  std::vector<std::string> video_labels, left_keys, right_keys;
  for (int r = 0; r < VIDEO_SETTING_ROWS; ++r) video_labels.push_back(video_setting_row(r).label);
  // Bindings 0 to 11 fill the left column and 12 to 23 the right. They are listed apart because a
  // wide font shows only the cursor's column, so a view can ask only for the labels of the column
  // its keys lead to.
  for (int b = 0; b < 12; ++b) left_keys.push_back(key_binding_row(b).label);
  for (int b = 12; b < 24; ++b) right_keys.push_back(key_binding_row(b).label);
  // These are key names and option texts of the default settings, so a change to the default
  // bindings or options has to be followed here.
  left_keys.insert(left_keys.end(), {"Num 8", "Up", "Right", "Swap A and B", "Normal"});
  right_keys.insert(right_keys.end(), {"Backspace", "Shift", "Ctrl", "Space", "Enter"});
  std::vector<std::string> video = video_labels;
  video.insert(video.end(), {"Auto  /  Match window", "1x  /  640 x 480", "RESUME", "QUIT GAME", "Select", "Choose"});
  // The keys decide which column a view sees: with F1, Tab, two Downs and three Rights the cursor
  // is in column 3, the second slot of binding 12, and so on the right side.
  const std::vector<View> views = {
      {"VIDEO, row 0", {F1}, video, video_setting_row(0).help},
      {"VIDEO, the longest help", {F1, Down, Down, Down, Down, Down, Down, Down, Down, Down}, video_labels, row9},
      {"CONTROLS, a swap row", {F1, Tab}, left_keys,
       "For controllers with A and B the other way round (Nintendo layout). Keyboard keys are not swapped."},
      {"CONTROLS, capturing in the left column", {F1, Tab, Down, Down, Enter}, {"PRESS A KEY", "Bind it"},
       "Press the key for this control. Esc cancels, Delete clears the slot."},
      {"CONTROLS, the right column", {F1, Tab, Down, Down, Right, Right, Right}, right_keys,
       "Keys drive controller 1. A key can only do one thing: binding it moves it here."},
      {"CONTROLS, capturing in the right column", {F1, Tab, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down,
                                                   Down, Down, Down, Right, Right, Right, Enter},
       {"PRESS A KEY", "Backspace"}, "Press the key for this control. Esc cancels, Delete clears the slot."},
      {"the quit panel", {Esc}, {"QUIT GAME", "KEEP PLAYING", "Select", "Choose"}, ""},
  };
  // Besides multiples of the frame, the list has clients limited by height, such as 2560x1080 with
  // scale 1080 / 640 = 1.6875, and by width, such as 700x900 with scale 700 / 960, about 0.73.
  const struct {
    int32_t w, h;
  } sizes[] = {{640, 480}, {1280, 960}, {1920, 1440}, {800, 600}, {1024, 768}, {1920, 1080}, {2560, 1080},
               {3840, 2160}, {700, 900}};
  for (const OverlayTextMetrics* m : {&painter_metrics(), &kEstimate}) {
    for (const View& v : views) {
      // Needed before each view because F1 toggles: with the panel still open from the last view
      // it would close it, and an unfinished capture would swallow the first key.
      reset_subsystem_set();  // the overlay closed, on its first page
      press(v.keys);
      ASSERT_TRUE(overlay_is_open()) << v.what;
      for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << v.what << " at " << size.w << "x" << size.h
                                          << (m == &kEstimate ? ", proportional font" : ", the painter's font"));
        const OverlayLayout l = overlay_current_layout(size.w, size.h, *m);
        EXPECT_EQ(text_fault(l, *m, true), "");
        const std::vector<std::string> t = texts(l);
        for (const std::string& want : v.texts) EXPECT_NE(std::find(t.begin(), t.end(), want), t.end()) << want;
        if (!v.info.empty()) {
          EXPECT_EQ(info_text(l), v.info);
        }
        // Only the quit view has Esc as its whole key list. Its question may be wrapped, so the
        // lines in its font are joined again; any other text set in that font on this panel would
        // break the comparison.
        if (v.keys == std::vector<uint32_t>{Esc}) {
          std::string question;
          for (const OverlayShape& s : l.shapes)
            if (s.kind == OverlayShapeKind::Text && s.font == OverlayFont::Normal16)
              question += (question.empty() ? "" : " ") + s.text;
          EXPECT_EQ(question, "Do you want to quit Vantorel: Krestfall?");
        }
      }
      // Both sizes lie below 640x480, giving scales of 0.5 and about 0.58, so shortening is
      // allowed here while every other rule of text_fault still holds.
      for (const auto& small : {std::pair{480, 320}, {560, 400}}) {
        SCOPED_TRACE(::testing::Message() << v.what << " at " << small.first << "x" << small.second);
        const OverlayLayout l = overlay_current_layout(small.first, small.second, *m);
        EXPECT_EQ(text_fault(l, *m, false), "");
      }
    }
  }
}

// Covers an empty slot, which shows "-" just as the minus key 0xBD does, and codes without a name,
// which show as "Key" with two hex digits. F24 is 0x70 + 23 = 0x87.
TEST_F(OverlayLayoutTest, KeyNames) {
  const struct {
    uint32_t vk;
    const char* name;
  } cases[] = {{0, "-"},          {'7', "7"},        {'Q', "Q"},       {0x63, "Num 3"},   {0x70, "F1"},
               {0x87, "F24"},     {0xA3, "R Ctrl"},  {0x14, "Caps Lock"}, {0x22, "Page Down"}, {0x6F, "Num /"},
               {0xC0, "`"},       {0xDC, "\\"},      {0xDE, "'"},      {0xBD, "-"},       {0x91, "Key 91"},
               {0xFF, "Key FF"},  {0x10, "Shift"},   {0x0D, "Enter"}};
  for (const auto& c : cases) EXPECT_EQ(overlay_key_name(c.vk), c.name) << c.vk;
}

#if defined(VEXLIN_HAVE_SDL3)
// The SDL window on SDL's headless driver: the overlay is painted over the presented frame.
class OverlaySdlTest : public OverlayLayoutTest {
 protected:
  void SetUp() override {
    OverlayLayoutTest::SetUp();
    // Both hints must be set before the window opens, because SDL reads them when it starts its
    // video driver and creates the renderer. With them the test needs neither a display nor a
    // graphics card.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // Skipping here leaves out the test body, but TearDown still runs, so the hints are reset and
    // close() is called even when no window was opened.
    if (!sdl_window_host()->open(960, 640, "overlay")) GTEST_SKIP() << "no SDL window: " << SDL_GetError();
  }
  void TearDown() override {
    sdl_window_host()->close();
    // The hints stay in the process: a later window with no display would open on this driver.
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    OverlayLayoutTest::TearDown();
  }
};

TEST_F(OverlaySdlTest, PanelAndDimmedFrameInTheClientArea) {
  const uint32_t game = 0xC87828;  // (200, 120, 40)
  // A frame of one colour keeps that colour at each pixel however it is scaled, so the probe below
  // can be compared exactly.
  std::vector<uint32_t> frame(640 * 480, game);
  int32_t w = 0, h = 0;
  sdl_window_host()->present(frame.data(), 640, 480);
  std::vector<uint32_t> client = sdl_window_read_client(w, h);
  ASSERT_EQ(w, 960);
  ASSERT_EQ(h, 640);
  const LetterboxRect fit = letterbox_fit(640, 480, w, h);
  // The probe sits just inside the frame's left edge, past any black bar of the letterbox, and
  // halfway down. It has to stay left of the panel, which starts at x = 110 here.
  const int32_t gx = fit.x + 4, gy = fit.y + fit.height / 2;
  // Captures by reference, so after client is read again below the same lambda looks at the new
  // pixels.
  auto at = [&](int32_t x, int32_t y) { return client[static_cast<size_t>(y) * w + x]; };
  EXPECT_EQ(at(gx, gy), game) << "closed: the frame as it is";

  press({F1});
  sdl_window_host()->present(frame.data(), 640, 480);
  client = sdl_window_read_client(w, h);
  const OverlayLayout l = overlay_current_layout(w, h, painter_metrics());
  ASSERT_LT(gx, l.panel_x) << "the probe lies outside the panel";
  const uint32_t dimmed = at(gx, gy);
  // Compares blue, green and red one by one and ignores the top byte, so a small rounding
  // difference in one channel can't carry over into the next.
  auto near = [](uint32_t got, uint32_t want, int tol) {
    for (int shift = 0; shift <= 16; shift += 8)
      if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tol)
        return false;
    return true;
  };
  // Black at alpha 168 leaves 87/255 of each channel: 200 becomes 68 (0x44), 120 becomes 41 (0x29)
  // and 40 becomes 14 (0x0E). The tolerance covers rounding in the renderer's blending.
  EXPECT_TRUE(near(dimmed, 0x44290E, 3)) << std::hex << dimmed << ": the frame under black at alpha 0xA8";
  // Inside the panel near its top: the background's first band.
  EXPECT_TRUE(near(at(l.panel_x + l.panel_bevel + 8, l.panel_y + 4), 0x0E1B31, 2))
      << std::hex << at(l.panel_x + l.panel_bevel + 8, l.panel_y + 4);
  // The cut top-left corner shows the dimmed frame.
  EXPECT_TRUE(near(at(l.panel_x + 2, l.panel_y + 2), 0x44290E, 3)) << std::hex << at(l.panel_x + 2, l.panel_y + 2);
  // The header's orange bar and the title's near-white pixels.
  EXPECT_EQ(at(l.panel_x + 35, l.panel_y + 30), 0xFFA826u);
  const OverlayShape* title = nullptr;
  for (const OverlayShape& s : l.shapes)
    if (s.kind == OverlayShapeKind::Text && s.text == "SETTINGS") title = &s;
  ASSERT_NE(title, nullptr);
  // Counts pixels of exactly the title's colour, so blended glyph edges do not add to it. The
  // bound is low: it shows that glyphs were drawn, not their shape.
  int bright = 0;
  for (int32_t y = title->y; y < title->y + title->h; ++y)
    for (int32_t x = title->x; x < title->x + 200; ++x) bright += at(x, y) == 0xEEF3FAu;
  EXPECT_GT(bright, 40) << "the title's glyphs";
  // Row 0 is selected: its fill is left of its value box.
  const OverlayShape* row0 = nullptr;
  for (const OverlayShape& s : l.shapes)
    if (s.kind == OverlayShapeKind::Text && s.text == video_setting_row(0).label) row0 = &s;
  ASSERT_NE(row0, nullptr);
  // Eight pixels left of the label and two below its top is within the row's fill but clear of the
  // glyphs.
  EXPECT_EQ(at(row0->x - 8, row0->y + 2), 0x1E2F4Au);

  press({F1});
  sdl_window_host()->present(frame.data(), 640, 480);
  client = sdl_window_read_client(w, h);
  EXPECT_EQ(at(gx, gy), game) << "closed again: no dimming";
  // The centre was covered by the panel a moment ago, so this shows that the panel is gone as well
  // as the dimming.
  EXPECT_EQ(at(w / 2, h / 2), game);
}
#endif

}  // namespace
