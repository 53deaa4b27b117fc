// The front end's files of the synthetic game folder: the UI text table, the font and the
// pictures the menus cut their pieces from. Each picture is painted where the element classes cut
// it (the rectangles below are the ones those classes take from these sheets).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/render_front_end/draw_constants.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "tests/support/vxo_writer.h"
#include "tools/front_end_content.h"
#include "tools/front_end_texts.h"
#include "tools/package_writer.h"
#include "tools/picture_canvas.h"

namespace {

constexpr uint32_t TABLE_TYPE = 18, TABLE_VERSION = 1;
constexpr uint32_t TABLE_KEY_BYTES = 16;
constexpr int32_t NO_TEXT = -1;

// ---------------------------------------------------------------- colours
constexpr uint32_t CLEAR = 0x00000000u;
constexpr uint32_t PANEL_FILL = 0xFF142438u, PANEL_EDGE = 0xFF7890B8u;          // the menus' boxes
constexpr uint32_t HIGHLIGHT_FILL = 0x30F0D070u, HIGHLIGHT_EDGE = 0xFFF0C850u;  // a chosen box
constexpr uint32_t STRIP_TOP = 0xFF3A5A8Cu, STRIP_BOTTOM = 0xFF142440u;   // title strips
constexpr uint32_t INK = 0xFFFFFFFFu;

// ---------------------------------------------------------------- the text table
// The stored form: counts, then each entry's key and text offset, then the text block.
std::vector<uint8_t> text_table_package() {
  uint32_t count = 0;
  for (uint32_t i = 0; i < 0x1000; ++i)
    if (*front_end_content::ui_text(i)) count = i + 1;
  std::vector<int32_t> offsets(count, NO_TEXT);
  std::vector<uint8_t> block(4, 0);  // texts start at 4, as a table that grows at run time has them
  for (uint32_t i = 0; i < count; ++i) {
    const char* t = front_end_content::ui_text(i);
    if (!*t) continue;
    offsets[i] = static_cast<int32_t>(block.size());
    block.insert(block.end(), t, t + std::strlen(t) + 1);
  }
  const uint32_t used = static_cast<uint32_t>(block.size());
  block.resize(used + 4, 0);  // a zero tail: every text ends inside the block
  PackageWriter p;
  p.header(TITLE_PACKAGE_SIGNATURE);
  const size_t r = p.begin_record(TABLE_TYPE, front_end_content::TEXT_TABLE_NAME, TABLE_VERSION);
  p.u32(count);
  p.u32(static_cast<uint32_t>(block.size()));
  p.u32(count);  // no entry is free
  p.u32(used);
  for (uint32_t i = 0; i < count; ++i) {
    char key[TABLE_KEY_BYTES] = {};
    std::snprintf(key, sizeof key, "t%u", i);
    p.bytes(key, sizeof key);
    p.i32(offsets[i]);
  }
  p.bytes(block.data(), block.size());
  p.end_record(r);
  p.trailer();
  return p.data();
}

// ---------------------------------------------------------------- the font
// A 16 x 16 grid of 16-texel cells, character c in column c & 15, row c >> 4: each letter twice
// its size, centred in its cell where the text drawing takes it (the glyph's width in texels of
// its cell, centred), white, its alpha the ink.
Canvas font() {
  Canvas c(256, 256, 0x00FFFFFFu);
  for (int ch = 32; ch < 127; ++ch) {
    const int x0 = 16 * (ch & 15) + 3, y0 = 16 * (ch >> 4);
    const uint8_t* rows = glyph_rows(static_cast<unsigned char>(ch));
    for (int r = 0; r < GLYPH_ROWS; ++r)
      for (int col = 0; col < GLYPH_COLUMNS; ++col)
        if (rows[r] & (0x10 >> col)) c.fill(x0 + 2 * col, y0 + 2 * r, x0 + 2 * col + 2, y0 + 2 * r + 2, INK);
  }
  return c;
}

}  // namespace

// ---------------------------------------------------------------- the menus' sheets
// The framed panels' three sheets (corners, edges, centre) hold the same two boxes, the plain one
// and the highlighted one, each laid out as the panel cuts its nine pieces: 16-pixel corners and
// edges round a middle, in the box (0, 82)-(48, 127) and the box (51, 82)-(93, 127). The plain
// box is opaque: the pause screen's pages stand over the level's world, whose player's entity,
// below the middle of the view, showed through a see-through fill as a dark shape on the page
// (under the controls page's picture). The highlighted box, drawn over the plain one, lets it show.
Canvas panel_sheet() {
  Canvas c(128, 128, CLEAR);
  c.bevel_box(0, 82, 48, 127, 5, PANEL_FILL, PANEL_EDGE);
  c.bevel_box(51, 82, 93, 127, 5, HIGHLIGHT_FILL, HIGHLIGHT_EDGE);
  return c;
}

// The selector bar's sheet: the bar (61, 1)-(255, 41) that the bar draws twice side by side, 162
// pixels wide from 16 and 162 to the right of its screen's left edge (the second piece mirrored, so
// texel 255 is the middle where the two meet), and its two pairs of arrows, plain
// (1, 100)-(80, 126) and lit (82, 100)-(160, 126), each pointing left at its cell's left (the right
// ones mirror them). The chooser's caption stands centred on the bar, 13 to 31 rows down its 40
// (the shadow's 2 included), and the panel under it, open along its top between its corners, starts
// 24 rows down: the bar is a strip in the title strips' blue from row 9 to its foot, light along its
// top and at its ends, darkening into the panel's fill where it closes the panel's top. Over the
// menus' backdrop, whose sky is as light as the words, the words stand on it as the other captions
// stand on their strips.
Canvas selector_bar_sheet() {
  Canvas c(256, 128, CLEAR);
  constexpr int LEFT = 61, TOP = 9, RIGHT = 256, BOTTOM = 41;
  c.gradient(LEFT, TOP, RIGHT, BOTTOM, STRIP_TOP, PANEL_FILL);
  c.fill(LEFT, TOP, RIGHT, TOP + 1, PANEL_EDGE);
  c.fill(LEFT, TOP, LEFT + 1, BOTTOM, PANEL_EDGE);
  c.arrow(6, 104, 20, 122, PANEL_EDGE, true);
  c.arrow(87, 104, 101, 122, HIGHLIGHT_EDGE, true);
  return c;
}

namespace {

// The text labels' highlight bars: the wide bar (1, 36)-(254, 75) under a chosen row, the small
// one (63, 97)-(81, 112).
Canvas bar_sheet() {
  Canvas c(256, 128, CLEAR);
  for (int x = 1; x < 254; ++x) {
    const int edge = std::min(x - 1, 253 - x);
    const uint32_t alpha = static_cast<uint32_t>(std::min(edge * 6, 0x90));
    c.gradient(x, 36, x + 1, 75, alpha << 24 | 0x5080C0u, alpha << 24 | 0x304880u);
  }
  c.fill(63, 97, 81, 112, 0x904070B0u);
  return c;
}

// The picture labels' button pictures: round buttons with their letters (A at (18, 32), B at
// (46, 32), X at (74, 32), Y at (102, 32), the black and white buttons above them), the two
// triggers and the small start button.
void button(Canvas& c, int left, int top, int right, int bottom, uint32_t colour, const char* letter) {
  const int cx2 = left + right - 1, cy2 = top + bottom - 1, r = std::min(right - left, bottom - top) / 2 - 1;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const int dx = 2 * x - cx2, dy = 2 * y - cy2, d = dx * dx + dy * dy;
      if (d <= 4 * r * r) c.set(x, y, d >= 4 * (r - 2) * (r - 2) ? 0xFF202020u : colour);
    }
  const int w = Canvas::text_width(letter, 2);
  c.text((left + right - w) / 2, (top + bottom) / 2 - 7, letter, INK, 2);
}
Canvas icon_sheet() {
  Canvas c(128, 64, CLEAR);
  button(c, 18, 32, 43, 63, 0xFF30A040u, "A");
  button(c, 46, 32, 71, 63, 0xFFC03030u, "B");
  button(c, 74, 32, 99, 63, 0xFF3060D0u, "X");
  button(c, 102, 32, 127, 63, 0xFFD0B020u, "Y");
  button(c, 73, 1, 97, 30, 0xFF404040u, "");
  button(c, 103, 1, 127, 30, 0xFFE0E0E0u, "");
  c.bevel_box(0, 0, 20, 26, 4, 0xFF606870u, 0xFF202020u);
  c.text(5, 6, "L", INK, 2);
  c.bevel_box(22, 0, 42, 26, 4, 0xFF606870u, 0xFF202020u);
  c.text(27, 6, "R", INK, 2);
  c.bevel_box(48, 2, 68, 14, 3, 0xFF909090u, 0xFF202020u);
  return c;
}

// The interface sheet: the title strip (2, 3)-(227, 32) that lists and pages put over their
// frames, the arrow (181, 84)-(191, 96) of the fading arrow marks, pointing left, and the sound
// levels' pieces.
Canvas interface_sheet() {
  Canvas c(256, 256, CLEAR);
  c.gradient(2, 3, 227, 32, STRIP_TOP, STRIP_BOTTOM);
  c.frame(2, 3, 227, 32, 1, PANEL_EDGE);
  c.arrow(181, 84, 191, 96, INK, true);  // pointing left: the right arrows mirror it
  // The sound levels' pieces: the plus (230, 78)-(253, 101), the minus (200, 87)-(223, 92), a
  // level slot's frame (229, 1)-(240, 32) and its fill (244, 1)-(255, 32).
  c.fill(239, 78, 244, 101, INK);
  c.fill(230, 87, 253, 92, INK);
  c.fill(200, 87, 223, 92, INK);
  c.frame(229, 1, 240, 32, 1, PANEL_EDGE);
  c.gradient(244, 1, 255, 32, HIGHLIGHT_EDGE, 0xFFB08020u);
  return c;
}

// The emblem between the game's phases and the loading screen's spinners: a ring (0, 0)-(70, 70),
// a mark cut from (70, 70)-(128, 128) and the hub (0, 84)-(44, 128).
Canvas emblem() {
  Canvas c(128, 128, CLEAR);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 70; ++x) {
      const int dx = 2 * x - 69, dy = 2 * y - 69, d = dx * dx + dy * dy;
      if (d <= 68 * 68 && d >= 56 * 56) c.set(x, y, PANEL_EDGE);
    }
  c.arrow(88, 84, 110, 114, HIGHLIGHT_EDGE);
  c.bevel_box(8, 92, 36, 120, 8, PANEL_FILL, PANEL_EDGE);  // the hub (0, 84)-(44, 128)
  return c;
}

// A title strip: the panel blue with a light edge and its words centred in large letters.
void title_strip(Canvas& c, int left, int top, int right, int bottom, const char* words) {
  c.gradient(left, top, right, bottom, STRIP_TOP, STRIP_BOTTOM);
  c.frame(left, top, right, bottom, 1, PANEL_EDGE);
  // Four times the font's size on a strip 40 rows high or more, where the words fit across it
  // inside its frame (a line too wide would lose its first and last letters to the cut).
  const int scale = bottom - top >= 40 && Canvas::text_width(words, 4) <= right - left - 4 ? 4 : 3;
  c.text((left + right - Canvas::text_width(words, scale)) / 2, (top + bottom - GLYPH_ROWS * scale) / 2 + scale, words,
         INK, scale);
}
// The choosers' strips by the cut each takes (the new game's, the levels', the load screen's) and
// the options hub's title (6, 124)-(254, 169).
Canvas titles() {
  Canvas c(256, 256, CLEAR);
  title_strip(c, 0, 0, 255, 48, "NEW GAME");
  title_strip(c, 0, 48, 255, 87, "CHOOSE A LEVEL");
  title_strip(c, 6, 124, 254, 169, "OPTIONS");
  title_strip(c, 0, 168, 255, 210, "LEVELS");
  return c;
}
Canvas titles_b() {
  Canvas c(256, 64, CLEAR);
  title_strip(c, 0, 0, 255, 40, "TRAINING");
  return c;
}

// The frame (1, 143)-(189, 256) round a catalogue entry's large picture: an edge with an open
// middle.
Canvas picture_frame() {
  Canvas c(256, 256, CLEAR);
  c.frame(1, 143, 189, 256, 3, PANEL_EDGE);
  c.frame(4, 146, 186, 253, 1, 0xFF101828u);
  return c;
}

// The level pictures: a small view of each level, in the cell each entry takes (the valley, the
// pass, the training ground, the arena).
void valley(Canvas& c, int x, int y, int n) {
  c.gradient(x, y, x + n, y + n / 2, 0xFF4070B0u, 0xFFA0C0E0u);
  for (int i = 0; i < n; ++i) {
    const int d = i < n / 2 ? i : n - 1 - i;
    c.gradient(x + i, y + n / 2 - d / 3, x + i + 1, y + n, 0xFF50A040u, 0xFF205018u);
  }
}
void pass(Canvas& c, int x, int y, int n) {
  c.gradient(x, y, x + n, y + n / 2, 0xFF806040u, 0xFFE0B080u);
  for (int i = 0; i < n; ++i) {
    const int peak = (i % (n / 2)) < n / 4 ? i % (n / 4) : n / 4 - i % (n / 4);
    c.gradient(x + i, y + n / 2 - peak, x + i + 1, y + n, 0xFF907050u, 0xFF403020u);
  }
}
void training_ground(Canvas& c, int x, int y, int n) {
  c.fill(x, y, x + n, y + n, 0xFF306030u);
  for (int k = 0; k < n; k += n / 8) {
    c.fill(x + k, y, x + k + 1, y + n, 0xFFC0E0C0u);
    c.fill(x, y + k, x + n, y + k + 1, 0xFFC0E0C0u);
  }
}
void arena(Canvas& c, int x, int y, int n) {
  c.fill(x, y, x + n, y + n, 0xFF402020u);
  for (int yy = 0; yy < n; ++yy)
    for (int xx = 0; xx < n; ++xx) {
      const int dx = 2 * xx - n, dy = 2 * yy - n, d = dx * dx + dy * dy;
      if (d < n * n * 3 / 4 && d > n * n / 2) c.set(x + xx, y + yy, 0xFFE04030u);
    }
}
using Painter = void (*)(Canvas&, int, int, int);
constexpr Painter LEVEL_PAINTERS[4] = {&valley, &pass, &training_ground, &arena};
Canvas level_pictures(int cell) {
  Canvas c(cell == 128 ? 256 : 256, cell == 128 ? 256 : 64, CLEAR);
  for (int i = 0; i < 4; ++i) {
    const int x = cell == 128 ? 128 * (i % 2) : 64 * i, y = cell == 128 ? 128 * (i / 2) : 0;
    LEVEL_PAINTERS[i](c, x, y, cell);
    c.frame(x, y, x + cell, y + cell, 1, 0xFF101828u);
  }
  return c;
}

// The chooser's tiles: the card frame (167, 60)-(255, 126) round a thumbnail and the mark
// (64, 64)-(128, 128) of a done entry.
Canvas card_frame() {
  Canvas c(256, 128, CLEAR);
  c.frame(167, 60, 255, 126, 2, PANEL_EDGE);
  return c;
}
Canvas card_mark() {
  Canvas c(128, 128, CLEAR);
  c.frame(64, 64, 128, 128, 3, HIGHLIGHT_EDGE);
  c.text(72, 104, "DONE", HIGHLIGHT_EDGE, 2);
  return c;
}

// The entity selection's banner (1, 220)-(255, 255).
Canvas select_banner() {
  Canvas c(256, 256, CLEAR);
  title_strip(c, 1, 220, 255, 255, "YOUR VEHICLE");
  return c;
}

// The loading screen's backdrop (stretched over the whole screen): a deep blue with a faint grid.
Canvas loading_backdrop() {
  Canvas c(256, 256, 0);
  c.gradient(0, 0, 256, 256, 0xFF0C1830u, 0xFF1C3458u);
  for (int k = 0; k < 256; k += 16) {
    c.fill(k, 0, k + 1, 256, 0xFF203C64u);
    c.fill(0, k, 256, k + 1, 0xFF203C64u);
  }
  return c;
}
// The credits' backdrop: a box 40 wide whose middle stands 40 ahead of the eye and which turns
// about its upright axis, so that its near walls fill the view; its walls show the night sky's
// picture, which the game's shader fades in and out (the fade is also its opacity) over the
// scene behind it, with a tenth of the glow picture added.
constexpr const char* BACKDROP_SKY = "backdrop_sky";
constexpr float BACKDROP_HALF = 20.0f;
Canvas backdrop_sky() {
  Canvas c(128, 128, 0);
  c.gradient(0, 0, 128, 128, 0xFF1C2C68u, 0xFF4C2C7Cu);
  for (int k = 0; k < 40; ++k) {
    const int x = (k * 37 + 11) % 126, y = (k * 53 + 7) % 126;
    c.fill(x, y, x + 2, y + 2, 0xFFE0E8FFu);
  }
  return c;
}
Canvas backdrop_glow() {
  Canvas c(128, 128, 0);
  c.gradient(0, 0, 128, 128, 0xFFFFD890u, 0xFFFF9060u);
  return c;
}
std::vector<uint8_t> backdrop_model() {
  vxo_files::ColouredMesh box =
      vxo_files::box_mesh(std::string(BACKDROP_MODEL_NAME) + "_walls", {-BACKDROP_HALF, -BACKDROP_HALF, -BACKDROP_HALF},
                          {BACKDROP_HALF, BACKDROP_HALF, BACKDROP_HALF}, 0xFFFFFFFFu);
  box.texture = BACKDROP_SKY;
  for (int i = 0; i < 8; ++i) box.uv.push_back({i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f});
  return vxo_files::model_package(BACKDROP_MODEL_NAME, {{"root", -1, {0, 0, 0}}}, {{box, 0, false}});
}

// Its sheet: the wide bar (0, 84)-(256, 110) between the block's texts and the small one
// (103, 108)-(163, 128). The small one's top-left stands 16 below the title's last line and 4
// above the hint, so only its first four rows fall between them; its first two rows are also the
// bar's last two. Its line takes its rows 2 and 3 (texels 110 and 111), the rest stays clear.
Canvas loading_sheet() {
  Canvas c(256, 128, CLEAR);
  c.gradient(0, 92, 256, 102, PANEL_EDGE, 0x80304870u);
  c.fill(103, 110, 163, 112, HIGHLIGHT_EDGE);
  return c;
}
// The entries' title strips, 28 pixels a row in the order of their cells.
Canvas level_titles() {
  Canvas c(256, 128, CLEAR);
  const char* names[4] = {"THE VALLEY", "THE PASS", "TRAINING", "THE ARENA"};
  for (int r = 0; r < 4; ++r)
    c.text((256 - Canvas::text_width(names[r], 3)) / 2, 28 * r + 2, names[r], HIGHLIGHT_EDGE, 3);
  return c;
}

constexpr uint32_t LEGEND_HULL = 0xFF3060C0u, LEGEND_HULL_EDGE = 0xFF1C3A78u, LEGEND_TURRET = 0xFF909090u;
constexpr uint32_t LEGEND_KEY = 0xFFD0D0D0u, LEGEND_KEY_INK = 0xFF202020u, LEGEND_ARROW = 0xFFF0C850u;
}  // namespace

// The controls page's picture (256 x 256, which the page draws 350 wide and 256 high over its
// frame's top left): the player's vehicle seen from above, in its blue and grey, with the keys
// that drive it about it: W ahead of its barrel, A and D at its sides with arrows the way they
// steer, C (fire) behind it. Its top left holds the page's title strip, the panel blue with a
// light edge down its sides and along its foot, under the page's title (drawn at the picture's top
// left, 18 rows high, its words from 20 pixels in): the page's labels and its title draw in one
// colour, so the strip is what sets the title apart, as the other pages' titles stand on theirs.
// The rest is clear: the page's key lines stand over the right-hand columns.
Canvas legend_picture() {
  Canvas c(256, 256, CLEAR);
  // The title's words span about texels 15 to 92 (drawn 350 wide) and rows 0 to 17; the strip
  // (4, 0)-(104, 21) stands 10 texels beyond them on either side and 3 rows below them.
  constexpr int SL = 4, ST = 0, SR = 104, SB = 21;
  c.gradient(SL, ST, SR, SB, STRIP_TOP, STRIP_BOTTOM);
  c.fill(SL, ST, SL + 1, SB, PANEL_EDGE);
  c.fill(SR - 1, ST, SR, SB, PANEL_EDGE);
  c.fill(SL, SB - 1, SR, SB, PANEL_EDGE);
  c.fill(88, 96, 168, 200, LEGEND_HULL);
  c.frame(88, 96, 168, 200, 3, LEGEND_HULL_EDGE);
  c.fill(108, 120, 148, 160, LEGEND_TURRET);
  c.fill(124, 64, 132, 120, LEGEND_TURRET);
  const auto key = [&c](int left, int top, const char* letter) {
    c.bevel_box(left, top, left + 32, top + 26, 4, LEGEND_KEY, INK);
    c.text(left + 16 - Canvas::text_width(letter, 2) / 2, top + 5, letter, LEGEND_KEY_INK, 2);
  };
  key(112, 32, "W");
  key(36, 136, "A");
  key(188, 136, "D");
  key(112, 214, "C");
  c.arrow(72, 140, 84, 158, LEGEND_ARROW, true);
  c.arrow(172, 140, 184, 158, LEGEND_ARROW);
  return c;
}

namespace {

void add(std::vector<GameFolderFile>& out, const std::string& name, const std::string& tag, std::vector<uint8_t> bytes) {
  out.push_back({"media/pak/" + name + "." + tag, std::move(bytes)});
}
void add_picture(std::vector<GameFolderFile>& out, const std::string& name, const Canvas& c) {
  add(out, name, "txr", canvas_texture_package(name, c, TITLE_PACKAGE_SIGNATURE));
}

}  // namespace

const FrontEndBanner FRONT_END_BANNERS[4] = {{pictures::PAUSE_BANNER, 256, 64, 0, 33, 256, 64, "PAUSED"},
                                             {pictures::LEVEL_END_TITLE, 256, 64, 0, 0, 255, 63, "LEVEL FAILED"},
                                             {pictures::RESULTS_CAPTION, 256, 64, 0, 0, 255, 63, "RESULTS"},
                                             {pictures::CREDITS_TITLE, 256, 32, 0, 0, 256, 32, "CREDITS"}};

Canvas front_end_banner(const FrontEndBanner& b) {
  Canvas c(b.width, b.height, CLEAR);
  title_strip(c, b.left, b.top, b.right, b.bottom, b.words);
  return c;
}

std::vector<GameFolderFile> front_end_content_files() {
  std::vector<GameFolderFile> out;
  add(out, front_end_content::TEXT_TABLE_NAME, front_end_content::TEXT_TABLE_TAG, text_table_package());
  add_picture(out, front_end_content::FONT_NAME, font());
  const Canvas panels = panel_sheet();
  for (const char* name : {"panel_corners", "panel_edges", "panel_fill"}) add_picture(out, name, panels);
  add_picture(out, "menu_bars", bar_sheet());
  add_picture(out, "menu_icons", icon_sheet());
  add_picture(out, pictures::INTERFACE, interface_sheet());
  add_picture(out, pictures::EMBLEM, emblem());
  add_picture(out, SELECTOR_BAR_TEXTURE, selector_bar_sheet());
  add_picture(out, SELECTOR_ICON_TEXTURE, icon_sheet());  // its trigger pictures are the icons' L and R
  add_picture(out, pictures::TITLES, titles());
  add_picture(out, pictures::TITLES_B, titles_b());
  add_picture(out, pictures::PICTURE_FRAME, picture_frame());
  add_picture(out, pictures::LEVELS, level_pictures(128));
  add_picture(out, pictures::THUMBS, level_pictures(64));
  add_picture(out, "card_frame", card_frame());
  add_picture(out, "card_mark", card_mark());
  add_picture(out, "select", select_banner());
  add_picture(out, pictures::LOADING_BACKDROP, loading_backdrop());
  add_picture(out, pictures::LOADING_SHEET, loading_sheet());
  add_picture(out, pictures::LEVEL_TITLES, level_titles());
  for (const FrontEndBanner& b : FRONT_END_BANNERS) add_picture(out, b.picture, front_end_banner(b));
  add_picture(out, LEGEND_PICTURE_TEXTURE, legend_picture());
  add(out, BACKDROP_MODEL_NAME, "vmo", backdrop_model());
  add_picture(out, BACKDROP_SKY, backdrop_sky());
  add_picture(out, BACKDROP_TEXTURE_NAME, backdrop_glow());
  return out;
}
