// The in-game display's pictures of the synthetic game folder: the display's own sheet (the
// gauges' frames, the counters, the panel under them), the sheet of the gauges' fills, the frame
// sheet the shield gauge, status bar and picture panel cut from, each marker's picture and the
// notices' subtitle strip. Each is painted where the element classes cut it (the rectangles below
// are the ones they take); the sprites take their colours from the elements (the gauges' frame and
// fill colours, the markers' colours), so what they tint is painted in light greys. Outside its
// cuts a sheet is clear.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "game/screens/elements/screen_elements_constants.h"
#include "tools/display_pictures.h"
#include "tools/front_end_content.h"
#include "tools/picture_canvas.h"

namespace {

struct Cut {
  int left, top, right, bottom;
};

// ---------------------------------------------------------------- colours
constexpr uint32_t CLEAR = 0x00000000u;
constexpr uint32_t EDGE = 0xFFE8E8E8u;        // a frame's light outline (tinted by its colour)
constexpr uint32_t HOLLOW = 0xB0141C24u;      // a frame's dark see-through inside
constexpr uint32_t MARK = 0xFFF0F0F0u;        // a marker's strokes (tinted by the marker's colour)
constexpr uint32_t PLATE = 0xFFC87020u, PLATE_EDGE = 0xFFF0C060u;  // amber
constexpr uint32_t WELL = 0xD0201408u;        // the dark well inside a plate

// ---------------------------------------------------------------- shapes
// Every texel whose centre lies at a distance in [inner, outer) from (cx, cy).
void ring(Canvas& c, double cx, double cy, double inner, double outer, uint32_t colour) {
  for (int y = static_cast<int>(cy - outer) - 1; y <= static_cast<int>(cy + outer) + 1; ++y)
    for (int x = static_cast<int>(cx - outer) - 1; x <= static_cast<int>(cx + outer) + 1; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d >= inner && d < outer) c.set(x, y, colour);
    }
}

// A cut the display stretches along its rows (a gauge frame's middle, a fill's upper segment) is
// filtered: the stretch's first and last rows blend the cut's end rows with the rows beside it.
// Its end rows are copied two rows out past both ends, so that those rows hold the cut's own
// colours (clear rows there faded the stretch's ends to dark).
void run_on_past_ends(Canvas& c, Cut k) {
  constexpr int ROWS = 2;
  for (int x = k.left; x < k.right; ++x)
    for (int r = 1; r <= ROWS; ++r) {
      c.set(x, k.top - r, c.at(static_cast<uint32_t>(x), static_cast<uint32_t>(k.top)));
      c.set(x, k.bottom - 1 + r, c.at(static_cast<uint32_t>(x), static_cast<uint32_t>(k.bottom - 1)));
    }
}

// A gauge's frame in its three pieces: the bottom closed below, the middle (stretched up the
// gauge's length) open at both ends, the cap closed above; light sides two texels wide round a
// dark inside the fill draws over.
void gauge_frame(Canvas& c, Cut bottom, Cut middle, Cut cap) {
  for (const Cut& k : {bottom, middle, cap}) {
    c.fill(k.left, k.top, k.right, k.bottom, HOLLOW);
    c.fill(k.left, k.top, k.left + 2, k.bottom, EDGE);
    c.fill(k.right - 2, k.top, k.right, k.bottom, EDGE);
  }
  c.fill(bottom.left, bottom.bottom - 2, bottom.right, bottom.bottom, EDGE);
  c.fill(cap.left, cap.top, cap.right, cap.top + 2, EDGE);
  run_on_past_ends(c, middle);
}

// A gauge's fill: lit down its middle and shaded to its sides, with a faint notch every eight
// rows from the bottom (the fill's colour tints it).
void gauge_fill(Canvas& c, Cut k) {
  const int w = k.right - k.left;
  for (int y = k.top; y < k.bottom; ++y)
    for (int x = k.left; x < k.right; ++x) {
      const double across = std::fabs((x - k.left + 0.5) / w * 2.0 - 1.0);  // 0 in the middle, 1 at the sides
      double level = 0.94 - 0.34 * across * across;
      if ((k.bottom - 1 - y) % 8 == 7) level *= 0.82;
      const uint32_t v = static_cast<uint32_t>(level * 255.0);
      c.set(x, y, 0xFF000000u | v << 16 | v << 8 | v);
    }
}

// A plate: an amber bevelled panel with a dark well `inset` texels inside its edge.
void plate(Canvas& c, Cut k, int inset) {
  c.bevel_box(k.left, k.top, k.right, k.bottom, 4, PLATE, PLATE_EDGE);
  c.fill(k.left + inset, k.top + inset, k.right - inset, k.bottom - inset, WELL);
}

// Four corner brackets `arm` texels long and `thick` wide in the box.
void brackets(Canvas& c, Cut k, int arm, int thick, uint32_t colour) {
  for (int sx : {0, 1})
    for (int sy : {0, 1}) {
      const int x = sx ? k.right - arm : k.left, y = sy ? k.bottom - thick : k.top;
      c.fill(x, y, x + arm, y + thick, colour);
      const int vx = sx ? k.right - thick : k.left, vy = sy ? k.bottom - arm : k.top;
      c.fill(vx, vy, vx + thick, vy + arm, colour);
    }
}

// A triangle with its apex at the top middle of the box, its base along the bottom.
void pointer_up(Canvas& c, Cut k, uint32_t colour) {
  const int h = k.bottom - k.top, mid2 = k.left + k.right;  // twice the middle
  for (int y = 0; y < h; ++y) {
    const int half = (k.right - k.left) * (y + 1) / (2 * h);
    c.fill((mid2 + 1) / 2 - half, k.top + y, mid2 / 2 + half + 1, k.top + y + 1, colour);
  }
}

// A diamond filling the box.
void diamond(Canvas& c, Cut k, uint32_t colour) {
  const double cx = (k.left + k.right) / 2.0, cy = (k.top + k.bottom) / 2.0;
  const double rx = (k.right - k.left) / 2.0, ry = (k.bottom - k.top) / 2.0;
  for (int y = k.top; y < k.bottom; ++y)
    for (int x = k.left; x < k.right; ++x)
      if (std::fabs(x + 0.5 - cx) / rx + std::fabs(y + 0.5 - cy) / ry <= 1.0) c.set(x, y, colour);
}

// ---------------------------------------------------------------- the sheets
// The rows of the gauges' pieces on the display's sheet and the frame sheet: the hit-point (and
// shield) gauge's bottom, middle and cap, and the small gauges' pieces.
constexpr Cut BIG_BOTTOM{8, 40, 26, 135}, BIG_MIDDLE{8, 16, 22, 24}, BIG_CAP{8, 4, 22, 7};
constexpr Cut SMALL_BOTTOM{30, 40, 46, 105}, SMALL_MIDDLE{24, 16, 40, 24}, SMALL_CAP{24, 4, 40, 7};

// The display's own sheet: the gauges' frames, the counters' pip and its highlight ring, the
// amber panel at the lower left (with its dark well for the counts), the side panel and its two
// bars, and the split screen's divider.
Canvas display_sheet() {
  Canvas c(DISPLAY_PICTURE_SIZE, DISPLAY_PICTURE_SIZE, CLEAR);
  gauge_frame(c, BIG_BOTTOM, BIG_MIDDLE, BIG_CAP);
  gauge_frame(c, SMALL_BOTTOM, SMALL_MIDDLE, SMALL_CAP);
  c.frame(9, 156, 27, 163, 1, MARK);             // the highlight round a counted item
  c.bevel_box(9, 165, 27, 173, 2, 0xFFD8D0B8u, 0xFF605840u);  // a counted item's pip
  plate(c, {10, 195, 110, 251}, 7);
  c.bevel_box(48, 3, 122, 68, 6, 0xC0182430u, 0xFF90A8C8u);
  c.fill(128, 3, 134, 64, 0xFFB0C0D8u);
  c.fill(138, 3, 149, 64, 0xFF708098u);
  for (int y = 7; y < 64; y += 8) c.fill(138, y, 149, y + 1, MARK);
  // The divider is stretched across the screen: painted two texels past its cut on every side, so
  // that no filtered edge row takes in the clear texels round it.
  c.fill(177, 234, 187, 242, MARK);
  return c;
}

// The fills' sheet: the hit-point gauge's fill column and the small gauges'. Each column's upper
// segment is stretched to the value's rows above the lower segment.
constexpr Cut BIG_FILL_UPPER{13, 16, 24, 147}, SMALL_FILL_UPPER{38, 16, 50, 147};

Canvas fill_sheet() {
  Canvas c(DISPLAY_PICTURE_SIZE, DISPLAY_PICTURE_SIZE, CLEAR);
  gauge_fill(c, {13, 16, 29, 249});
  gauge_fill(c, {38, 16, 50, 215});
  run_on_past_ends(c, BIG_FILL_UPPER);
  run_on_past_ends(c, SMALL_FILL_UPPER);
  return c;
}

// The frame sheet: the shield gauge's frame (the big gauge's rows), the status bar's head, and the
// picture panel's base, slider, arm and lamp.
Canvas frame_sheet() {
  Canvas c(DISPLAY_PICTURE_SIZE, DISPLAY_PICTURE_SIZE, CLEAR);
  gauge_frame(c, BIG_BOTTOM, BIG_MIDDLE, BIG_CAP);
  c.bevel_box(139, 125, 183, 143, 4, HOLLOW, EDGE);
  c.bevel_box(117, 199, 149, 242, 4, HOLLOW, EDGE);
  c.bevel_box(172, 199, 191, 243, 2, 0xFF404850u, EDGE);
  c.fill(11, 179, 23, 185, EDGE);
  ring(c, 129.5, 125.5, 0.0, 2.6, MARK);
  return c;
}

// The status plate's sheet: the plate and the frame round the status icon.
Canvas status_plate() {
  Canvas c(DISPLAY_PICTURE_SIZE, DISPLAY_PICTURE_SIZE, CLEAR);
  plate(c, {157, 145, 254, 193}, 6);
  c.bevel_box(207, 196, 253, 254, 5, HOLLOW, PLATE_EDGE);
  return c;
}

// The markers' pictures, each cut from (1, 1): a clear first row and column. None for a name that
// is no marker's.
std::optional<Canvas> marker(const char* name) {
  Canvas c(DISPLAY_PICTURE_SIZE, DISPLAY_PICTURE_SIZE, CLEAR);
  const std::string n = name;
  if (n == TARGET_FRAME_TEXTURE) {
    brackets(c, {1, 1, 128, 128}, 34, 6, MARK);  // four corners round the target, its middle clear
  } else if (n == TARGET_DOT_TEXTURE) {
    ring(c, 7.0, 7.0, 0.0, 5.5, MARK);
  } else if (n == TARGET_BADGE_TEXTURE) {
    ring(c, 31.0, 31.0, 22.0, 28.0, MARK);
  } else if (n == TARGET_NEEDLE_TEXTURE) {
    pointer_up(c, {54, 4, 75, 24}, MARK);  // points out from the middle, up
  } else if (n == LOCK_MARKER_TEXTURE) {
    ring(c, 32.5, 32.5, 22.0, 27.0, MARK);  // a ring with four ticks pointing in
    for (int k = 0; k < 4; ++k) {
      const int a = 30, b = 35;
      if (k == 0) c.fill(a, 2, b, 14, MARK);
      if (k == 1) c.fill(a, 51, b, 63, MARK);
      if (k == 2) c.fill(2, a, 14, b, MARK);
      if (k == 3) c.fill(51, a, 63, b, MARK);
    }
  } else if (n == LINKED_TAG_TEXTURE) {
    diamond(c, {1, 1, 13, 13}, MARK);
  } else if (n == LINKED_PIP_TEXTURE) {
    ring(c, 8.5, 8.5, 3.5, 7.0, MARK);
  } else if (n == LINKED_FRAME_TEXTURE) {
    brackets(c, {1, 1, 128, 128}, 20, 3, MARK);
  } else if (n == LINKED_TRAVEL_TEXTURE) {
    pointer_up(c, {12, 8, 53, 34}, MARK);
    c.fill(26, 34, 39, 56, MARK);
  } else {
    for (int i = 0; i < 4; ++i)  // the linked marker's four turning arcs, one a quarter
      if (n == LINKED_TURN_TEXTURES[i]) {
        for (int y = 1; y < 128; ++y)
          for (int x = 1; x < 128; ++x) {
            const double dx = x + 0.5 - 64.5, dy = y + 0.5 - 64.5, d = std::hypot(dx, dy);
            const int quarter = (dy < 0 ? 0 : 2) + ((dx < 0) != (dy < 0) ? 1 : 0);
            if (d >= 52 && d < 58 && quarter == i) c.set(x, y, MARK);
          }
        return c;
      }
    return std::nullopt;
  }
  return c;
}

// The subtitle strip's sheet, in the three cuts the strip takes: its left end (1, 4)-(23, 122), its
// middle (23, 4)-(25, 122), stretched to the strip's width, and its right end (40, 4)-(63, 122). A
// dark see-through band with a light rim along its top and bottom and round its two ends, so that
// the notice's light words stand out over the world. The band runs on unbroken from the left end
// to the right end: a stretched draw filters its middle's last columns with the texels beside it,
// so the columns between the middle and the right end hold the middle's own colours (clear ones
// there faded the stretch's right part to dark).
Canvas subtitle_strip() {
  constexpr Cut LEFT{1, 4, 23, 122}, RIGHT{40, 4, 63, 122};
  constexpr int RIM = 2;
  Canvas c(DISPLAY_PICTURE_SIZE, DISPLAY_PICTURE_SIZE, CLEAR);
  c.fill(LEFT.left, LEFT.top, RIGHT.right, LEFT.bottom, HOLLOW);
  c.fill(LEFT.left, LEFT.top, RIGHT.right, LEFT.top + RIM, EDGE);
  c.fill(LEFT.left, LEFT.bottom - RIM, RIGHT.right, LEFT.bottom, EDGE);
  c.fill(LEFT.left, LEFT.top, LEFT.left + RIM, LEFT.bottom, EDGE);
  c.fill(RIGHT.right - RIM, RIGHT.top, RIGHT.right, RIGHT.bottom, EDGE);
  return c;
}

}  // namespace

std::optional<Canvas> display_picture(const char* name) {
  if (!std::strcmp(name, title_screens::HUD_TEXTURE)) return display_sheet();
  if (!std::strcmp(name, GAUGE_FILL_TEXTURE)) return fill_sheet();
  if (!std::strcmp(name, DISPLAY_FRAME_TEXTURE)) return frame_sheet();
  if (!std::strcmp(name, STATUS_PLATE_TEXTURE)) return status_plate();
  if (!std::strcmp(name, SUBTITLE_STRIP_TEXTURE)) return subtitle_strip();
  return marker(name);
}

std::vector<GameFolderFile> display_picture_files() {
  std::vector<GameFolderFile> out;
  std::vector<const char*> names{title_screens::HUD_TEXTURE};
  for (const DisplayPicture& p : DISPLAY_PICTURES) names.push_back(p.name);
  for (const char* name : names) {
    const std::optional<Canvas> c = display_picture(name);
    if (!c) {
      std::fprintf(stderr, "no picture is painted for the display's '%s'\n", name);
      return {};
    }
    out.push_back({std::string("media/pak/") + name + ".txr", canvas_texture_package(name, *c, TITLE_PACKAGE_SIGNATURE)});
  }
  return out;
}
