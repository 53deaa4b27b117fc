/*
 * Turns the overlay's state and the current settings into a flat list of shapes in pixels, which a
 * platform painter can then draw. overlay_layout fixes the scale and the panel's rectangle, draws
 * the background, then hands over to the settings, notice or quit panel. These work downwards,
 * passing a running y from block to block, and append through one Painter, so the list runs from
 * back to front. Text is measured through the caller's metrics callbacks, so the same state can
 * give different boxes and line breaks with different fonts. The functions at the end also serve
 * callers directly: key names, the fixed font's metrics, text placement and the panel hit test.
 */
#include "present/settings/overlay_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Palette (0x00RRGGBB).
enum : uint32_t {
  kOrange = 0xFFA826, kText = 0xEEF3FA, kText2 = 0xC4D0E2, kMuted = 0x748AA8, kValue = 0x6EBEFF,
  kRule = 0x3C6292, kDark = 0x091222, kSelRow = 0x1E2F4A, kSelTab = 0x7A4C0E, kDarkText = 0x180E00,
  kBadgeText = 0x140C00, kQuit = 0xDE3E32, kQuitIdle = 0x5C1614, kOutline = 0x96C4F0, kBgTop = 0x0E1B31,
  kBgBottom = 0x070E1C, kInfo = 0x0A1426, kGrid = 0x122440,
};

// Cursor rows of the buttons. On the video page rows 0 to 9 are settings, then the two buttons
// have a row each. On the controls page rows 0 and 1 are the swaps, 2 to 13 the key lines, and the
// three buttons share row 14, told apart by the column. Row -1 is the tab strip on both pages.
constexpr int32_t kVideoResume = 10, kVideoQuit = 11, kControlsButtons = 14;

const char* const kTabHelp = "Left and right switch pages. Changes apply at once and are saved.";
const char* const kResumeHelp = "Close the menu and return to the battle. Settings are already saved.";
const char* const kQuitHelp = "Leave the game. Settings are already saved.";

// Holds bare pointers, so both texts must outlive the hint bar; the lists here are built from
// string literals.
struct Hint {
  const char* key;
  const char* action;
};

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). An arrow stored as E2 86 90
// counts once, for its lead byte.
size_t utf8_length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Blends each 8-bit channel on its own and leaves the top byte 0. Halfway from 0x0E1B31 to
// 0x070E1C the channels 10.5, 20.5 and 38.5 round to 11, 21 and 39, giving 0x0B1527. t must stay
// within 0 to 1, or a channel could spill into its neighbour.
uint32_t lerp_colour(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// Builds the shapes of one layout; lengths are given in design units, texts measured with the
// painter's metrics.
class Painter {
 public:
  // The scale is copied here, so the layout's scale must be set before the painter is made. The
  // layout and the metrics are held by reference and must outlive it.
  Painter(OverlayLayout& out, const OverlayTextMetrics& metrics) : out_(out), s_(out.scale), m_(metrics) {}
  // Each length is rounded by itself, so a sum of parts can differ from the rounded sum: at scale
  // 1.5, u(5) + u(5) is 16 but u(10) is 15. Boxes that must meet have to be built from the same
  // terms.
  int32_t u(double n) const { return overlay_units(n, s_); }

  void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    // Callers may pass a width that came out negative, such as a section's rule when the name
    // takes all the room; nothing is drawn then.
    if (w <= 0 || h <= 0) return;
    OverlayShape sh;
    sh.kind = OverlayShapeKind::Fill;
    sh.x = x, sh.y = y, sh.w = w, sh.h = h, sh.fill = colour;
    out_.shapes.push_back(std::move(sh));
  }
  void bevel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t bevel_units, uint32_t fill_colour, uint32_t border) {
    OverlayShape sh;
    sh.kind = OverlayShapeKind::Bevel;
    sh.x = x, sh.y = y, sh.w = w, sh.h = h, sh.fill = fill_colour, sh.border = border;
    // bevel_units is in design units, unlike the pixel box around it. The cut is held to half of
    // either side so that it cannot outgrow a small box.
    sh.bevel = std::min({u(bevel_units), w / 2, h / 2});
    out_.shapes.push_back(std::move(sh));
  }
  void triangle(int32_t x, int32_t y, int32_t w, int32_t h, int8_t dir, uint32_t colour) {
    OverlayShape sh;
    sh.kind = OverlayShapeKind::Triangle;
    sh.x = x, sh.y = y, sh.w = w, sh.h = h, sh.dir = dir, sh.fill = colour;
    out_.shapes.push_back(std::move(sh));
  }
  // One line of text in the box (x, y, w, h), vertically centred; a text wider than the box is
  // shortened with "..." so that it never leaves it. Returns the right end of the drawn text.
  int32_t text(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& t, OverlayFont font, uint32_t colour,
               OverlayAlign align = OverlayAlign::Left, int32_t spacing_units = 0) {
    OverlayShape sh;
    sh.kind = OverlayShapeKind::Text;
    // A negative width, left when neighbours took all the room, becomes 0; fitted then returns an
    // empty text.
    sh.x = x, sh.y = y, sh.w = std::max(0, w), sh.h = h, sh.fill = colour, sh.font = font, sh.align = align;
    sh.spacing = u(spacing_units);
    sh.text = fitted(t, font, sh.w, spacing_units);
    // No shape is added for an empty text, and the left edge is returned whatever the alignment,
    // so a caller that continues from the result starts at x.
    if (sh.text.empty()) return x;
    // Measured before the push, because the move takes the text out of sh.
    const OverlayRect drawn = overlay_text_extent(sh, m_, s_);
    out_.shapes.push_back(std::move(sh));
    return drawn.x + drawn.w;
  }
  int32_t width(const std::string& t, OverlayFont font, int32_t spacing_units = 0) const {
    return t.empty() ? 0 : m_.width(t, font, u(spacing_units), s_);
  }
  int32_t line(OverlayFont font) const { return m_.height(font, s_); }

  // The text as it fits `w`: whole, or its longest start (at a character) followed by "...".
  std::string fitted(const std::string& t, OverlayFont font, int32_t w, int32_t spacing_units = 0) const {
    // Drops one character per round and measures again with the dots, so a long text costs many
    // calls to the metrics. Spaces before the dots go too: "Quit game" can become "Quit..." but
    // not "Quit ...". When not even the dots fit, the result is empty.
    if (width(t, font, spacing_units) <= w) return t;
    std::string cut = t;
    while (!cut.empty()) {
      size_t n = cut.size();  // the last character goes, every byte of it
      // Steps back over continuation bytes to the character's lead byte; stopping in the middle of
      // an arrow would leave broken UTF-8 for the painter.
      do --n;
      while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80);
      cut.resize(n);
      while (!cut.empty() && cut.back() == ' ') cut.pop_back();
      if (width(cut + "...", font, spacing_units) <= w) return cut + "...";
    }
    return width("...", font, spacing_units) <= w ? "..." : "";
  }
  // The text broken at its spaces into lines no wider than `w` (a word wider than that alone on
  // its line, to be shortened when drawn).
  std::vector<std::string> wrap(const std::string& t, OverlayFont font, int32_t w) const {
    // Greedy: each word joins the current line while the joined text still fits. Runs of spaces
    // collapse to one, and a text that is empty or all spaces gives no lines at all, which
    // notice_lines has to allow for.
    std::vector<std::string> lines;
    std::string current;
    size_t at = 0;
    while (at < t.size()) {
      const size_t space = t.find(' ', at);
      const std::string word = t.substr(at, space == std::string::npos ? std::string::npos : space - at);
      at = space == std::string::npos ? t.size() : space + 1;
      if (word.empty()) continue;
      const std::string joined = current.empty() ? word : current + " " + word;
      // The test for an empty line lets an overlong word start one; without it an empty line would
      // be pushed ahead of that word.
      if (!current.empty() && width(joined, font) > w) {
        lines.push_back(current);
        current = word;
      } else {
        current = joined;
      }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
  }
  // Lines of `t` centred as a block in the box (x, y, w, h); when they are more than its height
  // holds, the last that fits ends with "...". Alignment per line as given.
  void text_block(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& t, OverlayFont font, uint32_t colour,
                  OverlayAlign align) {
    std::vector<std::string> lines = wrap(t, font, w);
    const int32_t lh = std::max(1, line(font));
    // At least one line is drawn, even in a box lower than the line height. A box of 40 pixels
    // with lines of 18 has room for 2.
    const size_t room = static_cast<size_t>(std::max(1, h / lh));
    if (lines.size() > room) {
      lines.resize(room);
      // The dots are added before fitting because the last kept line may fit by itself, and would
      // then show no sign that more text followed.
      lines.back() = fitted(lines.back() + "...", font, w);
    }
    int32_t ly = y + (h - static_cast<int32_t>(lines.size()) * lh) / 2;
    for (const std::string& l : lines) {
      text(x, ly, w, lh, l, font, colour, align);
      ly += lh;
    }
  }
  // How many lines the text takes at `w`.
  int32_t lines_of(const std::string& t, OverlayFont font, int32_t w) const {
    return static_cast<int32_t>(wrap(t, font, w).size());
  }

 private:
  // Not owned: shapes are appended to the caller's layout, which other code may touch between
  // calls, as panel does for its outline.
  OverlayLayout& out_;
  double s_;
  const OverlayTextMetrics& m_;
};

// The panel: gradient background in 2-pixel bands following the cut corners, a faint grid, the
// outline.
void panel(Painter& p, OverlayLayout& l) {
  const int32_t x = l.panel_x, y = l.panel_y, w = l.panel_w, h = l.panel_h, b = l.panel_bevel;
  for (int32_t dy = 0; dy < h; dy += 2) {
    // The last band is one pixel high when the panel's height is odd.
    const int32_t band = std::min(2, h - dy);
    // Both insets follow the band's more deeply cut row: the upper one at the left, the lower one
    // at the right, so no band pokes past a cut. With h = 624 and b = 26, the band at dy = 0 has
    // insets 26 and 0, the one at dy = 622 has 0 and 26.
    const int32_t left = std::max(0, b - dy), right = std::max(0, b - (h - dy - band));
    p.fill(x + left, y + dy, w - left - right, band, lerp_colour(kBgTop, kBgBottom, h > 1 ? dy / double(h - 1) : 0));
  }
  // Grid lines stay more than the bevel away from the panel's sides, which keeps them clear of the
  // cut corners without clipping each line.
  const int32_t step = std::max(4, p.u(24));
  for (int32_t gx = x + step; gx < x + w - b; gx += step)
    if (gx > x + b) p.fill(gx, y + b, 1, h - 2 * b, kGrid);
  for (int32_t gy = y + step; gy < y + h - b; gy += step)
    if (gy > y + b) p.fill(x + b, gy, w - 2 * b, 1, kGrid);
  // The panel's bevel is already in pixels while bevel() takes design units, so the outline is
  // pushed with 0 and the pixel value is set on it afterwards. Nothing may be pushed between the
  // two steps. The missing fill leaves the gradient visible.
  p.bevel(x, y, w, h, 0, OVERLAY_NO_COLOUR, kOutline);
  l.shapes.back().bevel = b;
}

// The title stops short of the badge, but the subtitle may run the full width because it starts
// below it: at scale 1 with a height of 58 the badge ends 30 down and the subtitle starts at 38. A
// null badge gives the title the whole width.
void header(Painter& p, int32_t l, int32_t t, int32_t r, int32_t b, const char* title, const std::string& subtitle,
            const char* badge) {
  const int32_t h = b - t;
  p.fill(l, t, p.u(4), h, kOrange);
  int32_t title_right = r;
  if (badge) {
    const int32_t bw = p.width(badge, OverlayFont::Bold11) + p.u(20);
    p.bevel(r - bw, t + p.u(8), bw, p.u(22), 6, kDark, kRule);
    p.text(r - bw, t + p.u(8), bw, p.u(22), badge, OverlayFont::Bold11, kText2, OverlayAlign::Centre);
    title_right = r - bw - p.u(8);
  }
  // The title takes two thirds of the header's height (a line of its font is taller than its size).
  p.text(l + p.u(14), t, title_right - l - p.u(14), h * 2 / 3, title, OverlayFont::Title, kText);
  // The subtitle takes the remainder, not a separately computed third, so integer division leaves
  // no gap: 58 splits into 38 and 20.
  p.text(l + p.u(14), t + h * 2 / 3, r - l - p.u(14), h - h * 2 / 3, subtitle, OverlayFont::Semibold14, kMuted);
  p.fill(l, b, r - l, 1, kRule);
}

// A section header: the numbered badge, the name, a rule to the right edge (or to a note at the
// right, when one is given).
void section(Painter& p, int32_t x, int32_t y, int32_t w, int32_t number, const char* name, const char* note = nullptr) {
  // The rule comes last because its start depends on where the name really ended, which text()
  // returns. A note, when given, is placed first and moves the right limit for both the name and
  // the rule.
  const int32_t h = p.u(30), by = y + (h - p.u(18)) / 2;
  p.fill(x, by, p.u(28), p.u(18), kOrange);
  char num[8];
  std::snprintf(num, sizeof num, "%02d", number);
  p.text(x, by, p.u(28), p.u(18), num, OverlayFont::Bold11, kBadgeText, OverlayAlign::Centre);
  int32_t right = x + w;
  if (note) {
    const int32_t nw = p.width(note, OverlayFont::Normal13);
    p.text(right - nw, y, nw, h, note, OverlayFont::Normal13, kMuted);
    right -= nw + p.u(12);
  }
  const int32_t end = p.text(x + p.u(38), y, right - x - p.u(38), h, name, OverlayFont::Bold16, kText,
                             OverlayAlign::Left, 3);
  p.fill(end + p.u(12), y + h / 2, right - end - p.u(12), 1, kRule);
}

// An option row: label at the left, the value box (46% of the width, wider when the row's widest
// option needs it) at the right with arrows and one pip per option.
void option_row(Painter& p, int32_t x, int32_t y, int32_t w, int32_t h, const char* label,
                const char* const* options, int32_t count, int32_t current, bool selected) {
  if (selected) {
    p.fill(x, y, w, h, kSelRow);
    p.fill(x, y, p.u(4), h, kOrange);
  }
  // The space one arrow takes: margin, arrow and gap, 10 + 6 + 4 = 20 pixels at scale 1. It is
  // reserved on both sides so that the centred value stays clear of the arrows.
  const int32_t tw = std::max(3, p.u(6)), arrow_room = p.u(10) + tw + p.u(4);
  int32_t widest = 0;
  // Measures all the options, not just the current one, so the box keeps its width while the
  // player steps through the values.
  for (int32_t i = 0; i < count; ++i) widest = std::max(widest, p.width(options[i], OverlayFont::Semibold14));
  // With w = 672 at scale 1 the design width is 309; a widest option of 300 pixels needs 340 and
  // wins. The upper limit keeps the box inside the row, at the label's expense.
  const int32_t vw = std::min(w - p.u(16), std::max(w * 46 / 100, widest + 2 * arrow_room));
  const int32_t vx = x + w - vw;
  p.text(x + p.u(16), y, vx - x - p.u(24), h, label, OverlayFont::Normal16, selected ? kText : kText2);
  p.bevel(vx, y, vw, h, 6, kDark, selected ? kOrange : kRule);
  // The value is centred in the part above the pips. A row of 28 at scale 1 gives text_h = 21, and
  // the pips start at 22.
  const int32_t pip_h = std::max(2, p.u(3)), text_h = h - pip_h - p.u(4);
  if (count >= 2) {
    const int32_t th = std::max(4, p.u(10)), ty = y + (text_h - th) / 2 + 1;
    const uint32_t arrow = selected ? kOrange : kMuted;
    p.triangle(vx + p.u(10), ty, tw, th, -1, arrow);
    p.triangle(vx + vw - p.u(10) - tw, ty, tw, th, +1, arrow);
  }
  // With a single option there are no arrows, so the value may use nearly the whole box.
  const int32_t value_room = count >= 2 ? arrow_room : p.u(4);
  p.text(vx + value_room, y, vw - 2 * value_room, text_h, options[current], OverlayFont::Semibold14, kValue,
         OverlayAlign::Centre);
  const int32_t pip_w = std::max(3, p.u(10)), gap = std::max(1, p.u(3));
  // Pips and the gaps between them, used to centre the strip: four options at scale 1 take 4 * 10
  // + 3 * 3 = 49 pixels.
  const int32_t total = count * pip_w + (count - 1) * gap;
  int32_t px = vx + (vw - total) / 2;
  for (int32_t i = 0; i < count; ++i, px += pip_w + gap)
    p.fill(px, y + h - pip_h - p.u(3), pip_w, pip_h, i == current ? (selected ? kOrange : kValue) : kRule);
}

enum class ButtonStyle { Dim, Orange, Red };

void button(Painter& p, int32_t x, int32_t y, int32_t w, int32_t h, const char* label, ButtonStyle style, bool selected) {
  // Selection fills the button with its border colour. The text then turns dark, except on red,
  // where it stays light.
  const uint32_t border = style == ButtonStyle::Red ? kQuit : style == ButtonStyle::Orange ? kOrange : kRule;
  const uint32_t idle = style == ButtonStyle::Red ? kQuitIdle : kDark;
  p.bevel(x, y, w, h, 9, selected ? border : idle, border);
  const uint32_t text = selected ? (style == ButtonStyle::Red ? kText : kDarkText) : kText;
  p.text(x, y, w, h, label, OverlayFont::Bold16, text, OverlayAlign::Centre);
}

void hint_bar(Painter& p, int32_t l, int32_t t, int32_t r, int32_t b, const std::vector<Hint>& hints) {
  const int32_t box_h = p.u(20), box_y = t + (b - t - box_h) / 2;
  int32_t x = l;
  for (const Hint& h : hints) {
    // The minimum makes a one-letter key at least as wide as the box is high. Since the loop ends
    // at the first hint that does not fit, even if a later one is shorter, lists must put the
    // important hints first.
    const int32_t kw = std::max(p.u(20), p.width(h.key, OverlayFont::Bold11) + p.u(14));
    const int32_t aw = p.width(h.action, OverlayFont::Normal13);
    if (x + kw + p.u(6) + aw > r) break;  // what does not fit is dropped from the right
    p.bevel(x, box_y, kw, box_h, 4, kDark, kRule);
    p.text(x, box_y, kw, box_h, h.key, OverlayFont::Bold11, kText, OverlayAlign::Centre);
    p.text(x + kw + p.u(6), t, aw, b - t, h.action, OverlayFont::Normal13, kText2);
    x += kw + p.u(6) + aw + p.u(18);
  }
}

std::vector<Hint> settings_hints(const OverlayState& s) {
  // Tested first because a capture replaces the meaning of the keys whatever the page, the row or
  // the input device.
  if (s.capturing) return {{"ANY KEY", "Bind it"}, {"ESC", "Cancel"}, {"DEL", "Clear"}};
  if (s.pad_mode)
    return {{"D-PAD", "Select"}, {"\xE2\x86\x90 \xE2\x86\x92", "Change"}, {"A", "Choose"},
            {"WHITE / BLACK", "Page"}, {"B / START", "Back"}};
  if (s.page == 1 && s.row >= 2 && s.row <= 13)
    return {{"ENTER", "Change key"}, {"DEL", "Clear"}, {"TAB", "Page"}, {"F1 / ESC", "Back to game"}};
  return {{"\xE2\x86\x91 \xE2\x86\x93", "Select"}, {"\xE2\x86\x90 \xE2\x86\x92", "Change"}, {"ENTER", "Choose"},
          {"TAB", "Page"}, {"F1 / ESC", "Back to game"}};
}

std::string row_help(const OverlayState& s) {
  // The tab strip is shared by both pages, so it is handled before the page is looked at.
  if (s.row == -1) return kTabHelp;
  if (s.page == 0) {
    if (s.row == kVideoResume) return kResumeHelp;
    if (s.row == kVideoQuit) return kQuitHelp;
    // The range check guards the table lookup; other rows get an empty help text, and the info box
    // then shows only its label.
    if (s.row >= 0 && s.row < VIDEO_SETTING_ROWS) return video_setting_row(s.row).help;
    return {};
  }
  if (s.row == 0) return "For controllers with A and B the other way round (Nintendo layout). Keyboard keys are not swapped.";
  if (s.row == 1) return "For controllers with X and Y the other way round (Nintendo layout). Keyboard keys are not swapped.";
  if (s.row >= 2 && s.row <= 13)
    return s.capturing ? "Press the key for this control. Esc cancels, Delete clears the slot."
                       : "Keys drive controller 1. A key can only do one thing: binding it moves it here.";
  // Whatever row is left is treated as the button row, where the column is the button: 0 default
  // keys, 1 resume, 2 quit.
  if (s.column == 0) return "Put every key back to the default layout (the swaps stay).";
  return s.column == 1 ? kResumeHelp : kQuitHelp;
}

// Returns the y just below the buttons, which limits how far the info box may grow upwards.
int32_t video_page(Painter& p, const OverlayState& s, const VideoSettings& v, int32_t x, int32_t y, int32_t w) {
  static const struct {
    int32_t number;
    const char* name;
    int32_t first, count;
  } kSections[] = {{1, "DISPLAY", 0, 4}, {2, "GRAPHICS", 4, 6}};
  for (const auto& sec : kSections) {
    section(p, x, y, w, sec.number, sec.name);
    y += p.u(32);
    for (int32_t r = sec.first; r < sec.first + sec.count; ++r, y += p.u(30)) {
      const VideoSettingRow& row = video_setting_row(r);
      // A stored value beyond the row's options is shown as the first one, which keeps
      // option_row's index in range. The settings themselves are not changed.
      const uint32_t value = v.value[r] < row.option_count ? v.value[r] : 0;
      option_row(p, x, y, w, p.u(28), row.label, row.options, static_cast<int32_t>(row.option_count),
                 static_cast<int32_t>(value), s.row == r);
    }
  }
  // The last row's step of 30 left 2 units below its 28-unit box; taking them back makes the gap
  // to the buttons about 10.
  y += p.u(10) - p.u(2);
  const int32_t bw = (w - p.u(16)) / 2;
  button(p, x, y, bw, p.u(38), "RESUME", ButtonStyle::Orange, s.row == kVideoResume);
  // Placed from the right edge, so an odd pixel goes into the gap: with w = 673 at scale 1 both
  // buttons are 328 wide and the second starts at 345.
  button(p, x + w - bw, y, bw, p.u(38), "QUIT GAME", ButtonStyle::Red, s.row == kVideoQuit);
  return y + p.u(38);
}

// The key-binding grid's geometry at the metrics: two columns of twelve bindings side by side
// when every label and key name fits a column's cell, else one column of the cell's whole width
// that shows the twelve bindings of the cursor's column.
struct KeyGrid {
  bool both = true;
  // The whole cell, one of its two key boxes, and what is left for the label. label_w can turn
  // negative in a narrow cell; text() then draws no label.
  int32_t cell_w = 0, key_w = 0, label_w = 0;
};

KeyGrid key_grid(Painter& p, const ControlSettings& c, int32_t w) {
  const int32_t half = (w - p.u(24)) / 2, box_gap = p.u(5), pad = p.u(4);
  // Key boxes as wide as their widest name (the capture's prompt among them, so the grid does not
  // move when a capture starts), and never below the design's 26% of a column.
  int32_t widest = p.width("PRESS A KEY", OverlayFont::Normal13);
  // Goes over all bindings and both slots, even those not on show, so the boxes keep one width
  // when the single-column view changes sides.
  for (int32_t b = 0; b < KEY_BINDING_ROWS; ++b)
    for (int32_t slot = 0; slot < 2; ++slot)
      widest = std::max(widest, p.width(overlay_key_name(c.keys[b][slot]), OverlayFont::Normal13));
  int32_t label = 0;
  for (int32_t b = 0; b < KEY_BINDING_ROWS; ++b)
    label = std::max(label, p.width(key_binding_row(b).label, OverlayFont::Normal13));
  KeyGrid g;
  // At scale 1 with w = 672, half is 324 and the minimum is 84. Key names up to 76 pixels fit that
  // with their padding, and two columns then leave 324 - 12 - 168 - 5 - 6 = 133 pixels for a
  // label.
  g.key_w = std::max(half * 26 / 100, widest + 2 * pad);
  // Tries two columns first. If the labels do not fit one wide column either, the loop still ends
  // with that one, and text() shortens the labels.
  for (const bool both : {true, false}) {
    g.both = both;
    g.cell_w = both ? half : w;
    g.label_w = g.cell_w - p.u(12) - 2 * g.key_w - box_gap - p.u(6);
    if (label <= g.label_w) break;
  }
  return g;
}

int32_t controls_page(Painter& p, const OverlayState& s, const ControlSettings& c, int32_t x, int32_t y, int32_t w) {
  static const char* const kSwap[2] = {"Normal", "Swapped"};
  section(p, x, y, w, 1, "CONTROLLER");
  y += p.u(32);
  const int32_t half = (w - p.u(24)) / 2;
  option_row(p, x, y, half, p.u(30), "Swap A and B", kSwap, 2, c.swap_ab ? 1 : 0, s.row == 0);
  option_row(p, x + w - half, y, half, p.u(30), "Swap X and Y", kSwap, 2, c.swap_xy ? 1 : 0, s.row == 1);
  y += p.u(36);
  const KeyGrid g = key_grid(p, c, w);
  // One column at a time: the cursor's (the first off the key rows).
  const int32_t shown = s.row >= 2 && s.row <= 13 ? s.column / 2 : 0;
  section(p, x, y, w, 2, "KEYBOARD", g.both ? nullptr : shown == 0 ? "1 / 2" : "2 / 2");
  y += p.u(32);
  const int32_t gap = p.u(5);
  for (int32_t line = 0; line < 12; ++line, y += p.u(22)) {
    for (int32_t col = 0; col < 2; ++col) {
      if (!g.both && col != shown) continue;
      // The left half holds bindings 0 to 11, the right half 12 to 23, so both the binding table
      // and c.keys need at least 24 rows.
      const int32_t binding = line + 12 * col, ch = p.u(21);
      const int32_t cx = g.both ? x + col * (half + p.u(24)) : x;
      const bool line_selected = s.row == line + 2 && s.column / 2 == col;
      if (line_selected) {
        p.fill(cx, y, g.cell_w, ch, kSelRow);
        p.fill(cx, y, p.u(4), ch, kOrange);
      }
      p.text(cx + p.u(12), y, g.label_w, ch, key_binding_row(binding).label, OverlayFont::Normal13,
             line_selected ? kText : kText2);
      for (int32_t slot = 0; slot < 2; ++slot) {
        // Counted from the cell's right edge, so the second box ends flush with it. For a cell of
        // 324, boxes of 84 and a gap of 5 the boxes start at 151 and 240.
        const int32_t kx = cx + g.cell_w - (2 - slot) * g.key_w - (1 - slot) * gap;
        const bool selected = line_selected && s.column % 2 == slot;
        p.bevel(kx, y, g.key_w, ch, 4, kDark, selected ? kOrange : kRule);
        const uint8_t vk = c.keys[binding][slot];
        // Only the slot under the cursor shows the prompt. An unbound slot (0) gets the "-" of
        // overlay_key_name, drawn muted.
        std::string name = selected && s.capturing ? "PRESS A KEY" : overlay_key_name(vk);
        p.text(kx, y, g.key_w, ch, name, OverlayFont::Normal13, selected && s.capturing ? kOrange : vk ? kValue : kMuted,
               OverlayAlign::Centre);
      }
    }
  }
  // Each line steps 22 units for a box of 21, so the spare one is taken out of the gap to the
  // buttons.
  y += p.u(10) - p.u(1);
  const int32_t bw = (w - 2 * p.u(12)) / 3;
  static const struct {
    const char* label;
    ButtonStyle style;
  } kButtons[3] = {{"DEFAULT KEYS", ButtonStyle::Dim}, {"RESUME", ButtonStyle::Orange}, {"QUIT GAME", ButtonStyle::Red}};
  for (int32_t i = 0; i < 3; ++i)
    button(p, x + i * (bw + p.u(12)), y, bw, p.u(38), kButtons[i].label, kButtons[i].style,
           s.row == kControlsButtons && s.column == i);
  return y + p.u(38);
}

// The INFO box from `top` (the design's) to `bottom`: the label, then the text on as many lines as
// it takes; the box grows upwards for them, no higher than `limit` (the page's end).
void info_box(Painter& p, int32_t left, int32_t w, int32_t top, int32_t bottom, int32_t limit, const OverlayState& s) {
  const bool message = !s.message.empty();
  const char* label = message ? "INFO" : "NOTE";
  // A message takes the place of the row's help for as long as it is set.
  const std::string body = message ? s.message : row_help(s);
  const int32_t label_x = left + p.u(12), label_w = p.width(label, OverlayFont::Bold11);
  const int32_t text_x = std::max(left + p.u(60), label_x + label_w + p.u(12));
  const int32_t text_w = left + w - p.u(10) - text_x, pad = p.u(4);
  const int32_t block = p.lines_of(body, OverlayFont::Normal13, text_w) * p.line(OverlayFont::Normal13);
  // Grows only as far as the lines need. At scale 1 on the video page, counted from the panel's
  // top, the box spans 552 to 582 with limit 534: two lines of 15 pixels move its top to 582 - 30
  // - 8 = 544. The inner min keeps a limit lower than the box from pushing its top down.
  if (block + 2 * pad > bottom - top) top = std::max(std::min(top, limit), bottom - block - 2 * pad);
  // The margin above and below the lines gives way before a line does.
  const int32_t margin = std::clamp((bottom - top - block) / 2, 0, pad);
  p.bevel(left, top, w, bottom - top, 6, kInfo, kRule);
  p.text(label_x, top, label_w, bottom - top, label, OverlayFont::Bold11, message ? kOrange : kMuted);
  p.text_block(text_x, top + margin, text_w, bottom - top - 2 * margin, body, OverlayFont::Normal13, kText2,
               OverlayAlign::Left);
}

void settings_panel(Painter& p, OverlayLayout& l, const OverlayState& s, const VideoSettings& v,
                    const ControlSettings& c) {
  const int32_t left = l.panel_x + p.u(34), right = l.panel_x + l.panel_w - p.u(34);
  const int32_t top = l.panel_y + p.u(16), bottom = l.panel_y + p.u(74), w = right - left;
  header(p, left, top, right, bottom, "SETTINGS",
         s.page == 0 ? "LX-7 SYSTEMS  //  VIDEO" : "LX-7 SYSTEMS  //  CONTROLS", "ZMC FIELD MANUAL");
  const int32_t tab_y = bottom + p.u(12), tab_h = p.u(28);
  static const char* const kTabs[2] = {"VIDEO", "CONTROLS"};
  int32_t tx = left;
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t tw = p.width(kTabs[i], OverlayFont::Bold16) + p.u(36);
    const bool current = s.page == i, on_row = s.row == -1;
    const uint32_t fill = current ? (on_row ? kOrange : kSelTab) : kDark;
    p.bevel(tx, tab_y, tw, tab_h, 8, fill, current ? kOrange : kRule);
    p.text(tx, tab_y, tw, tab_h, kTabs[i], OverlayFont::Bold16, current ? (on_row ? kDarkText : kText) : kText2,
           OverlayAlign::Centre);
    tx += tw + p.u(8);
  }
  const int32_t content = tab_y + tab_h + p.u(6);
  // The page must be laid out before the info box, since its end is the box's upper limit. The
  // info box and the hints hang from the panel's bottom edge instead of following the page.
  const int32_t end = s.page == 0 ? video_page(p, s, v, left, content, w) : controls_page(p, s, c, left, content, w);
  const int32_t info_t = l.panel_y + l.panel_h - p.u(72), info_b = l.panel_y + l.panel_h - p.u(42);
  info_box(p, left, w, info_t, info_b, end + p.u(4), s);
  hint_bar(p, left, info_b + p.u(4), right, l.panel_y + l.panel_h - p.u(8), settings_hints(s));
}

// quit_choice 0 highlights keeping on and 1 quitting; any other value highlights neither button.
// The question's 40-unit box is there for wrapping onto a second line.
void quit_panel(Painter& p, OverlayLayout& l, const OverlayState& s) {
  const int32_t left = l.panel_x + p.u(30), right = l.panel_x + l.panel_w - p.u(30);
  const int32_t top = l.panel_y + p.u(16), bottom = l.panel_y + p.u(76), w = right - left;
  header(p, left, top, right, bottom, "QUIT GAME", OVERLAY_RETURN_TEXT, nullptr);
  const int32_t q = bottom + p.u(12);
  p.text_block(left, q, w, p.u(40), "Do you want to quit Vantorel: Krestfall?", OverlayFont::Normal16, kText,
               OverlayAlign::Centre);
  const int32_t by = q + p.u(40) + p.u(8), bw = (w - p.u(16)) / 2;
  button(p, left, by, bw, p.u(40), "KEEP PLAYING", ButtonStyle::Orange, s.quit_choice == 0);
  button(p, right - bw, by, bw, p.u(40), "QUIT GAME", ButtonStyle::Red, s.quit_choice == 1);
  std::vector<Hint> hints{{"\xE2\x86\x90 \xE2\x86\x92", "Select"}};
  if (s.pad_mode) hints.insert(hints.end(), {{"A", "Choose"}, {"B", "Keep playing"}});
  else hints.insert(hints.end(), {{"ENTER", "Choose"}, {"ESC", "Keep playing"}});
  hint_bar(p, left, by + p.u(40) + p.u(8), right, l.panel_y + l.panel_h - p.u(8), hints);
}

// SDL's fixed font: the character count of a text (one glyph each, an arrow included).
int32_t fixed_width(const std::string& text, OverlayFont font, int32_t spacing, double scale) {
  // Counts characters, not bytes, since an arrow takes one glyph cell. Spacing lies only between
  // letters, and bold adds the one pixel of its second pass: five bold characters at factor 1 with
  // spacing 3 are 40 + 12 + 1 = 53 pixels.
  const int32_t n = static_cast<int32_t>(utf8_length(text));
  if (n == 0) return 0;
  const int32_t bold = overlay_font_weight(font) >= 600 ? 1 : 0;
  return n * 8 * overlay_fixed_glyph_scale(font, scale) + (n - 1) * spacing + bold;
}
int32_t fixed_height(OverlayFont font, double scale) { return 8 * overlay_fixed_glyph_scale(font, scale); }

// The notice's text broken into lines that fit `width` (at its '\n's, then between words).
std::vector<std::string> notice_lines(const Painter& p, const std::string& text, int32_t width) {
  std::vector<std::string> out;
  size_t from = 0;
  // The <= lets an empty text, or one ending in a newline, yield a last empty piece. "A\n\nB" runs
  // through the pieces at 0, 2 and 3 and gives three lines; then from is 5, past the size of 4,
  // and the loop ends.
  while (from <= text.size()) {
    const size_t end = std::min(text.find('\n', from), text.size());
    const std::vector<std::string> lines = p.wrap(text.substr(from, end - from), OverlayFont::Normal13, width);
    // wrap returns nothing for an empty piece, so the blank line is added by hand to keep the
    // paragraph's gap.
    if (lines.empty()) out.emplace_back();
    out.insert(out.end(), lines.begin(), lines.end());
    from = end + 1;
  }
  return out;
}

constexpr int32_t kNoticeWidthUnits = 640, kNoticeLineUnits = 20;

// Expects lines already wrapped to its text width, the panel's 640 units less a 30-unit margin on
// each side. The first line is drawn brighter, as a heading.
void notice_panel(Painter& p, OverlayLayout& l, const OverlayState& s, const std::vector<std::string>& lines) {
  const int32_t left = l.panel_x + p.u(30), right = l.panel_x + l.panel_w - p.u(30);
  const int32_t top = l.panel_y + p.u(16), bottom = l.panel_y + p.u(76), w = right - left;
  header(p, left, top, right, bottom, "NOTICE", "THE GAME WAITS", nullptr);
  int32_t y = bottom + p.u(12);
  for (size_t i = 0; i < lines.size(); ++i, y += p.u(kNoticeLineUnits))
    p.text(left, y, w, p.u(kNoticeLineUnits), lines[i], OverlayFont::Normal13, i == 0 ? kText : kText2);
  std::vector<Hint> hints;
  if (s.pad_mode) hints = {{"A", "Go on"}, {"B", "Go on"}};
  else hints = {{"ENTER", "Go on"}, {"ESC", "Go on"}};
  hint_bar(p, left, y + p.u(8), right, l.panel_y + l.panel_h - p.u(8), hints);
}

}  // namespace

int32_t overlay_font_size(OverlayFont font) {
  // Indexed by the enum's value, so a new font needs its size at the matching place.
  static const int32_t kSize[] = {30, 16, 16, 13, 14, 11};
  return kSize[static_cast<int>(font)];
}

int32_t overlay_font_weight(OverlayFont font) {
  switch (font) {
    case OverlayFont::Title:
    case OverlayFont::Bold16:
    case OverlayFont::Bold11:
      return 700;
    case OverlayFont::Semibold14:
      return 600;
    default:
      return 400;
  }
}

double overlay_scale(int32_t width, int32_t height) {
  // The smaller ratio wins so that the design fits both ways: 1920 x 1080 gives min(2, 1.6875) =
  // 1.6875. Below 480 x 320 the scale stays at 0.5, and the panel may outgrow the client.
  return std::max(0.5, std::min(width / 960.0, height / 640.0));
}

int32_t overlay_units(double n, double scale) { return static_cast<int32_t>(std::lround(n * scale)); }

std::string overlay_key_name(uint32_t vk) {
  char buf[16];
  if (vk == 0) return "-";
  // Virtual-key codes of digits and capital letters equal their ASCII codes.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
  if (vk >= 0x60 && vk <= 0x69) {
    std::snprintf(buf, sizeof buf, "Num %u", vk - 0x60);
    return buf;
  }
  if (vk >= 0x70 && vk <= 0x87) {
    // 0x70 gives F1 and 0x87 gives F24.
    std::snprintf(buf, sizeof buf, "F%u", vk - 0x6F);
    return buf;
  }
  static const struct {
    uint32_t vk;
    const char* name;
  } kNames[] = {
      {0x0D, "Enter"},    {0x20, "Space"},     {0x08, "Backspace"}, {0x09, "Tab"},       {0x10, "Shift"},
      {0x11, "Ctrl"},     {0x12, "Alt"},       {0xA0, "L Shift"},   {0xA1, "R Shift"},   {0xA2, "L Ctrl"},
      {0xA3, "R Ctrl"},   {0xA4, "L Alt"},     {0xA5, "R Alt"},     {0x14, "Caps Lock"}, {0x13, "Pause"},
      {0x26, "Up"},       {0x28, "Down"},      {0x25, "Left"},      {0x27, "Right"},     {0x21, "Page Up"},
      {0x22, "Page Down"}, {0x24, "Home"},     {0x23, "End"},       {0x2D, "Insert"},    {0x6A, "Num *"},
      {0x6B, "Num +"},    {0x6D, "Num -"},     {0x6E, "Num ."},     {0x6F, "Num /"},     {0xBA, ";"},
      {0xBB, "="},        {0xBC, ","},         {0xBD, "-"},         {0xBE, "."},         {0xBF, "/"},
      {0xC0, "`"},        {0xDB, "["},         {0xDC, "\\"},        {0xDD, "]"},         {0xDE, "'"},
  };
  for (const auto& k : kNames)
    if (k.vk == vk) return k.name;
  // Codes without a name still get a distinct label, such as "Key 07" for 7. Even eight hex digits
  // fit the buffer.
  std::snprintf(buf, sizeof buf, "Key %02X", vk);
  return buf;
}

const OverlayTextMetrics& overlay_fixed_font_metrics() {
  // Static, so the returned reference stays valid for a Painter that keeps it.
  static const OverlayTextMetrics m{&fixed_width, &fixed_height};
  return m;
}

int32_t overlay_fixed_glyph_scale(OverlayFont font, double scale) {
  // Rounds down to whole factors: the title at scale 1 gives 2.7, so 2, and the 11-unit font gives
  // 0.99, which the minimum lifts to 1 so that the text does not vanish.
  return std::max(1, static_cast<int32_t>(std::floor(overlay_font_size(font) * scale * 0.72 / 8.0)));
}

OverlayRect overlay_text_extent(const OverlayShape& t, const OverlayTextMetrics& m, double scale) {
  OverlayRect r;
  r.w = t.text.empty() ? 0 : m.width(t.text, t.font, t.spacing, scale);
  r.h = m.height(t.font, scale);
  // A centred text wider than its box would start left of it; Painter::text shortens the text
  // first so that this does not happen.
  r.x = t.align == OverlayAlign::Centre ? t.x + (t.w - r.w) / 2 : t.align == OverlayAlign::Right ? t.x + t.w - r.w : t.x;
  r.y = t.y + (t.h - r.h) / 2;
  return r;
}

OverlayLayout overlay_layout(const OverlayState& state, const VideoSettings& video, const ControlSettings& controls,
                             int32_t width, int32_t height, const OverlayTextMetrics& metrics) {
  OverlayLayout l;
  l.width = width;
  l.height = height;
  l.scale = overlay_scale(width, height);
  // Returns with the size and scale set but no shapes and a zero panel, for which
  // overlay_panel_contains is false everywhere.
  if (state.mode == OverlayMode::Closed || width <= 0 || height <= 0) return l;
  Painter p(l, metrics);
  const bool settings = state.mode == OverlayMode::Settings, notice = state.mode == OverlayMode::Notice;
  std::vector<std::string> lines;
  // Wrapped before the panel is sized, because the notice's height depends on the number of lines.
  if (notice) lines = notice_lines(p, state.message, p.u(kNoticeWidthUnits - 60));
  // In design units, mirroring the steps of notice_panel: header, gap, lines, gap, hint bar. Two
  // lines give 76 + 12 + 40 + 8 + 40 = 176. A change to either place needs the same change in the
  // other.
  const int32_t notice_h = 76 + 12 + kNoticeLineUnits * static_cast<int32_t>(lines.size()) + 8 + 40;
  l.panel_w = p.u(settings ? 740 : notice ? kNoticeWidthUnits : 500);
  l.panel_h = p.u(settings ? 624 : notice ? notice_h : 250);
  l.panel_bevel = p.u(settings ? 26 : 22);
  l.panel_x = (width - l.panel_w) / 2;
  l.panel_y = (height - l.panel_h) / 2;
  // Comes first so that the background lies beneath all the later shapes.
  panel(p, l);
  if (settings) settings_panel(p, l, state, video, controls);
  else if (notice) notice_panel(p, l, state, lines);
  else quit_panel(p, l, state);
  return l;
}

bool overlay_panel_contains(const OverlayLayout& l, int32_t x, int32_t y) {
  if (l.panel_w <= 0 || l.panel_h <= 0) return false;
  const int32_t dx = x - l.panel_x, dy = y - l.panel_y;
  if (dx < 0 || dy < 0 || dx >= l.panel_w || dy >= l.panel_h) return false;
  // Each cut is a diagonal where the distances from the corner add up to the bevel. With a bevel
  // of 26 the pixel (10, 15) is outside and (10, 16) inside; the other corner counts from the last
  // pixel, hence the - 1.
  if (dx + dy < l.panel_bevel) return false;                                        // top-left cut
  if ((l.panel_w - 1 - dx) + (l.panel_h - 1 - dy) < l.panel_bevel) return false;  // bottom-right cut
  return true;
}

OverlayLayout overlay_current_layout(int32_t width, int32_t height, const OverlayTextMetrics& metrics) {
  // A snapshot: the shapes own their strings, so later changes to the state show only after
  // another call.
  return overlay_layout(overlay_state(), video_settings(), control_settings(), width, height, metrics);
}
