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

constexpr int32_t kVideoResume = 10, kVideoQuit = 11, kControlsButtons = 14;

const char* const kTabHelp = "Left and right switch pages. Changes apply at once and are saved.";
const char* const kResumeHelp = "Close the menu and return to the battle. Settings are already saved.";
const char* const kQuitHelp = "Leave the game. Settings are already saved.";

struct Hint {
  const char* key;
  const char* action;
};

size_t utf8_length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

uint32_t lerp_colour(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// Builds the shapes of one layout; lengths are given in design units.
class Painter {
 public:
  explicit Painter(OverlayLayout& out) : out_(out), s_(out.scale) {}
  int32_t u(double n) const { return overlay_units(n, s_); }

  void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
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
    sh.bevel = std::min({u(bevel_units), w / 2, h / 2});
    out_.shapes.push_back(std::move(sh));
  }
  void triangle(int32_t x, int32_t y, int32_t w, int32_t h, int8_t dir, uint32_t colour) {
    OverlayShape sh;
    sh.kind = OverlayShapeKind::Triangle;
    sh.x = x, sh.y = y, sh.w = w, sh.h = h, sh.dir = dir, sh.fill = colour;
    out_.shapes.push_back(std::move(sh));
  }
  // Text vertically centred in (y, h); returns the estimated right end.
  int32_t text(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& t, OverlayFont font, uint32_t colour,
               OverlayAlign align = OverlayAlign::Left, int32_t spacing_units = 0) {
    OverlayShape sh;
    sh.kind = OverlayShapeKind::Text;
    sh.x = x, sh.y = y, sh.w = w, sh.h = h, sh.fill = colour, sh.font = font, sh.align = align;
    sh.spacing = u(spacing_units);
    sh.text = t;
    const int32_t tw = text_width(t, font, spacing_units);
    out_.shapes.push_back(std::move(sh));
    if (align == OverlayAlign::Left) return x + tw;
    if (align == OverlayAlign::Right) return x + w;
    return x + (w + tw) / 2;
  }
  int32_t text_width(const std::string& t, OverlayFont font, int32_t spacing_units = 0) const {
    const size_t n = utf8_length(t);
    if (n == 0) return 0;
    return u(overlay_font_size(font) * 0.56 * static_cast<double>(n) + spacing_units * static_cast<double>(n - 1));
  }

 private:
  OverlayLayout& out_;
  double s_;
};

// The panel: gradient background in 2-pixel bands following the cut corners, a faint grid, the
// outline.
void panel(Painter& p, OverlayLayout& l) {
  const int32_t x = l.panel_x, y = l.panel_y, w = l.panel_w, h = l.panel_h, b = l.panel_bevel;
  for (int32_t dy = 0; dy < h; dy += 2) {
    const int32_t band = std::min(2, h - dy);
    const int32_t left = std::max(0, b - dy), right = std::max(0, b - (h - dy - band));
    p.fill(x + left, y + dy, w - left - right, band, lerp_colour(kBgTop, kBgBottom, h > 1 ? dy / double(h - 1) : 0));
  }
  const int32_t step = std::max(4, p.u(24));
  for (int32_t gx = x + step; gx < x + w - b; gx += step)
    if (gx > x + b) p.fill(gx, y + b, 1, h - 2 * b, kGrid);
  for (int32_t gy = y + step; gy < y + h - b; gy += step)
    if (gy > y + b) p.fill(x + b, gy, w - 2 * b, 1, kGrid);
  p.bevel(x, y, w, h, 0, OVERLAY_NO_COLOUR, kOutline);
  l.shapes.back().bevel = b;
}

void header(Painter& p, int32_t l, int32_t t, int32_t r, int32_t b, const char* title, const std::string& subtitle,
            const char* badge) {
  const int32_t h = b - t;
  p.fill(l, t, p.u(4), h, kOrange);
  p.text(l + p.u(14), t, r - l, h * 3 / 5, title, OverlayFont::Title, kText);
  p.text(l + p.u(14), t + h * 3 / 5, r - l, h * 2 / 5, subtitle, OverlayFont::Semibold14, kMuted);
  if (badge) {
    const int32_t bw = p.text_width(badge, OverlayFont::Bold11) + p.u(20);
    p.bevel(r - bw, t + p.u(8), bw, p.u(22), 6, kDark, kRule);
    p.text(r - bw, t + p.u(8), bw, p.u(22), badge, OverlayFont::Bold11, kText2, OverlayAlign::Centre);
  }
  p.fill(l, b - 1, r - l, 1, kRule);
}

void section(Painter& p, int32_t x, int32_t y, int32_t w, int32_t number, const char* name) {
  const int32_t h = p.u(30), by = y + (h - p.u(18)) / 2;
  p.fill(x, by, p.u(28), p.u(18), kOrange);
  char num[8];
  std::snprintf(num, sizeof num, "%02d", number);
  p.text(x, by, p.u(28), p.u(18), num, OverlayFont::Bold11, kBadgeText, OverlayAlign::Centre);
  const int32_t end = p.text(x + p.u(38), y, w, h, name, OverlayFont::Bold16, kText, OverlayAlign::Left, 3);
  p.fill(end + p.u(12), y + h / 2, x + w - end - p.u(12), 1, kRule);
}

// An option row: label at the left, the value box (46% of the width) at the right with arrows and
// one pip per option.
void option_row(Painter& p, int32_t x, int32_t y, int32_t w, int32_t h, const char* label, const char* value,
                int32_t count, int32_t current, bool selected) {
  if (selected) {
    p.fill(x, y, w, h, kSelRow);
    p.fill(x, y, p.u(4), h, kOrange);
  }
  p.text(x + p.u(16), y, w / 2, h, label, OverlayFont::Normal16, selected ? kText : kText2);
  const int32_t vw = w * 46 / 100, vx = x + w - vw;
  p.bevel(vx, y, vw, h, 6, kDark, selected ? kOrange : kRule);
  const int32_t pip_h = std::max(2, p.u(3)), text_h = h - pip_h - p.u(4);
  if (count >= 2) {
    const int32_t tw = std::max(3, p.u(6)), th = std::max(4, p.u(10)), ty = y + (text_h - th) / 2 + 1;
    const uint32_t arrow = selected ? kOrange : kMuted;
    p.triangle(vx + p.u(10), ty, tw, th, -1, arrow);
    p.triangle(vx + vw - p.u(10) - tw, ty, tw, th, +1, arrow);
  }
  p.text(vx, y, vw, text_h, value, OverlayFont::Semibold14, kValue, OverlayAlign::Centre);
  const int32_t pip_w = std::max(3, p.u(10)), gap = std::max(1, p.u(3));
  const int32_t total = count * pip_w + (count - 1) * gap;
  int32_t px = vx + (vw - total) / 2;
  for (int32_t i = 0; i < count; ++i, px += pip_w + gap)
    p.fill(px, y + h - pip_h - p.u(3), pip_w, pip_h, i == current ? (selected ? kOrange : kValue) : kRule);
}

enum class ButtonStyle { Dim, Orange, Red };

void button(Painter& p, int32_t x, int32_t y, int32_t w, int32_t h, const char* label, ButtonStyle style, bool selected) {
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
    const int32_t kw = std::max(p.u(20), p.text_width(h.key, OverlayFont::Bold11) + p.u(14));
    const int32_t aw = p.text_width(h.action, OverlayFont::Normal13);
    if (x + kw + p.u(6) + aw > r) break;  // what does not fit is dropped from the right
    p.bevel(x, box_y, kw, box_h, 4, kDark, kRule);
    p.text(x, box_y, kw, box_h, h.key, OverlayFont::Bold11, kText, OverlayAlign::Centre);
    p.text(x + kw + p.u(6), t, aw, b - t, h.action, OverlayFont::Normal13, kText2);
    x += kw + p.u(6) + aw + p.u(18);
  }
}

std::vector<Hint> settings_hints(const OverlayState& s) {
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
  if (s.row == -1) return kTabHelp;
  if (s.page == 0) {
    if (s.row == kVideoResume) return kResumeHelp;
    if (s.row == kVideoQuit) return kQuitHelp;
    if (s.row >= 0 && s.row < VIDEO_SETTING_ROWS) return video_setting_row(s.row).help;
    return {};
  }
  if (s.row == 0) return "For controllers with A and B the other way round (Nintendo layout). Keyboard keys are not swapped.";
  if (s.row == 1) return "For controllers with X and Y the other way round (Nintendo layout). Keyboard keys are not swapped.";
  if (s.row >= 2 && s.row <= 13)
    return s.capturing ? "Press the key for this control. Esc cancels, Delete clears the slot."
                       : "Keys drive controller 1. A key can only do one thing: binding it moves it here.";
  if (s.column == 0) return "Put every key back to the default layout (the swaps stay).";
  return s.column == 1 ? kResumeHelp : kQuitHelp;
}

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
      const uint32_t value = v.value[r] < row.option_count ? v.value[r] : 0;
      option_row(p, x, y, w, p.u(28), row.label, row.options[value], static_cast<int32_t>(row.option_count),
                 static_cast<int32_t>(value), s.row == r);
    }
  }
  y += p.u(10) - p.u(2);
  const int32_t bw = (w - p.u(16)) / 2;
  button(p, x, y, bw, p.u(38), "RESUME", ButtonStyle::Orange, s.row == kVideoResume);
  button(p, x + w - bw, y, bw, p.u(38), "QUIT GAME", ButtonStyle::Red, s.row == kVideoQuit);
  return y + p.u(38);
}

int32_t controls_page(Painter& p, const OverlayState& s, const ControlSettings& c, int32_t x, int32_t y, int32_t w) {
  static const char* const kSwap[2] = {"Normal", "Swapped"};
  section(p, x, y, w, 1, "CONTROLLER");
  y += p.u(32);
  const int32_t half = (w - p.u(24)) / 2;
  option_row(p, x, y, half, p.u(30), "Swap A and B", kSwap[c.swap_ab ? 1 : 0], 2, c.swap_ab ? 1 : 0, s.row == 0);
  option_row(p, x + w - half, y, half, p.u(30), "Swap X and Y", kSwap[c.swap_xy ? 1 : 0], 2, c.swap_xy ? 1 : 0,
             s.row == 1);
  y += p.u(36);
  section(p, x, y, w, 2, "KEYBOARD");
  y += p.u(32);
  const int32_t key_w = half * 26 / 100, gap = p.u(5);
  for (int32_t line = 0; line < 12; ++line, y += p.u(22)) {
    for (int32_t col = 0; col < 2; ++col) {
      const int32_t binding = line + 12 * col, cx = x + col * (half + p.u(24)), ch = p.u(21);
      const bool line_selected = s.row == line + 2 && s.column / 2 == col;
      if (line_selected) {
        p.fill(cx, y, half, ch, kSelRow);
        p.fill(cx, y, p.u(4), ch, kOrange);
      }
      p.text(cx + p.u(12), y, half - 2 * key_w, ch, key_binding_row(binding).label, OverlayFont::Normal13,
             line_selected ? kText : kText2);
      for (int32_t slot = 0; slot < 2; ++slot) {
        const int32_t kx = cx + half - (2 - slot) * key_w - (1 - slot) * gap;
        const bool selected = line_selected && s.column % 2 == slot;
        p.bevel(kx, y, key_w, ch, 4, kDark, selected ? kOrange : kRule);
        const uint8_t vk = c.keys[binding][slot];
        std::string name = selected && s.capturing ? "PRESS A KEY" : overlay_key_name(vk);
        p.text(kx, y, key_w, ch, name, OverlayFont::Normal13, selected && s.capturing ? kOrange : vk ? kValue : kMuted,
               OverlayAlign::Centre);
      }
    }
  }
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
    const int32_t tw = p.text_width(kTabs[i], OverlayFont::Bold16) + p.u(36);
    const bool current = s.page == i, on_row = s.row == -1;
    const uint32_t fill = current ? (on_row ? kOrange : kSelTab) : kDark;
    p.bevel(tx, tab_y, tw, tab_h, 8, fill, current ? kOrange : kRule);
    p.text(tx, tab_y, tw, tab_h, kTabs[i], OverlayFont::Bold16, current ? (on_row ? kDarkText : kText) : kText2,
           OverlayAlign::Centre);
    tx += tw + p.u(8);
  }
  const int32_t content = tab_y + tab_h + p.u(6);
  if (s.page == 0) video_page(p, s, v, left, content, w);
  else controls_page(p, s, c, left, content, w);
  const int32_t info_t = l.panel_y + l.panel_h - p.u(72), info_b = l.panel_y + l.panel_h - p.u(42);
  p.bevel(left, info_t, w, info_b - info_t, 6, kInfo, kRule);
  const bool message = !s.message.empty();
  p.text(left + p.u(12), info_t, p.u(44), info_b - info_t, message ? "INFO" : "NOTE", OverlayFont::Bold11,
         message ? kOrange : kMuted);
  p.text(left + p.u(60), info_t, w - p.u(70), info_b - info_t, message ? s.message : row_help(s),
         OverlayFont::Normal13, kText2);
  hint_bar(p, left, info_b + p.u(4), right, l.panel_y + l.panel_h - p.u(8), settings_hints(s));
}

void quit_panel(Painter& p, OverlayLayout& l, const OverlayState& s) {
  const int32_t left = l.panel_x + p.u(30), right = l.panel_x + l.panel_w - p.u(30);
  const int32_t top = l.panel_y + p.u(16), bottom = l.panel_y + p.u(76), w = right - left;
  header(p, left, top, right, bottom, "QUIT GAME", OVERLAY_RETURN_TEXT, nullptr);
  const int32_t q = bottom + p.u(12);
  p.text(left, q, w, p.u(40), "Do you want to quit Vantorel: Krestfall?", OverlayFont::Normal16, kText,
         OverlayAlign::Centre);
  const int32_t by = q + p.u(40) + p.u(8), bw = (w - p.u(16)) / 2;
  button(p, left, by, bw, p.u(40), "KEEP PLAYING", ButtonStyle::Orange, s.quit_choice == 0);
  button(p, right - bw, by, bw, p.u(40), "QUIT GAME", ButtonStyle::Red, s.quit_choice == 1);
  std::vector<Hint> hints{{"\xE2\x86\x90 \xE2\x86\x92", "Select"}};
  if (s.pad_mode) hints.insert(hints.end(), {{"A", "Choose"}, {"B", "Keep playing"}});
  else hints.insert(hints.end(), {{"ENTER", "Choose"}, {"ESC", "Keep playing"}});
  hint_bar(p, left, by + p.u(40) + p.u(8), right, l.panel_y + l.panel_h - p.u(8), hints);
}

// The notice's text broken into lines that fit `width` (at its '\n's, then between words).
std::vector<std::string> notice_lines(const Painter& p, const std::string& text, int32_t width) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t end = std::min(text.find('\n', from), text.size());
    std::string line;
    size_t at = from;
    while (at < end) {
      size_t space = text.find(' ', at);
      if (space == std::string::npos || space > end) space = end;
      const std::string word = text.substr(at, space - at);
      const std::string longer = line.empty() ? word : line + " " + word;
      if (!line.empty() && p.text_width(longer, OverlayFont::Normal13) > width) {
        out.push_back(line);
        line = word;
      } else {
        line = longer;
      }
      at = space + 1;
    }
    out.push_back(line);
    from = end + 1;
  }
  return out;
}

constexpr int32_t kNoticeWidthUnits = 640, kNoticeLineUnits = 20;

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
  return std::max(0.5, std::min(width / 960.0, height / 640.0));
}

int32_t overlay_units(double n, double scale) { return static_cast<int32_t>(std::lround(n * scale)); }

std::string overlay_key_name(uint32_t vk) {
  char buf[16];
  if (vk == 0) return "-";
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
  if (vk >= 0x60 && vk <= 0x69) {
    std::snprintf(buf, sizeof buf, "Num %u", vk - 0x60);
    return buf;
  }
  if (vk >= 0x70 && vk <= 0x87) {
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
  std::snprintf(buf, sizeof buf, "Key %02X", vk);
  return buf;
}

OverlayLayout overlay_layout(const OverlayState& state, const VideoSettings& video, const ControlSettings& controls,
                             int32_t width, int32_t height) {
  OverlayLayout l;
  l.width = width;
  l.height = height;
  l.scale = overlay_scale(width, height);
  if (state.mode == OverlayMode::Closed || width <= 0 || height <= 0) return l;
  Painter p(l);
  const bool settings = state.mode == OverlayMode::Settings, notice = state.mode == OverlayMode::Notice;
  std::vector<std::string> lines;
  if (notice) lines = notice_lines(p, state.message, p.u(kNoticeWidthUnits - 60));
  const int32_t notice_h = 76 + 12 + kNoticeLineUnits * static_cast<int32_t>(lines.size()) + 8 + 40;
  l.panel_w = p.u(settings ? 740 : notice ? kNoticeWidthUnits : 500);
  l.panel_h = p.u(settings ? 624 : notice ? notice_h : 250);
  l.panel_bevel = p.u(settings ? 26 : 22);
  l.panel_x = (width - l.panel_w) / 2;
  l.panel_y = (height - l.panel_h) / 2;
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
  if (dx + dy < l.panel_bevel) return false;                                        // top-left cut
  if ((l.panel_w - 1 - dx) + (l.panel_h - 1 - dy) < l.panel_bevel) return false;  // bottom-right cut
  return true;
}

OverlayLayout overlay_current_layout(int32_t width, int32_t height) {
  return overlay_layout(overlay_state(), video_settings(), control_settings(), width, height);
}
