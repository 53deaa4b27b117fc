// What the settings overlay draws, as a list of shapes in client pixels: the same list is painted
// with SDL3's renderer on Linux and with GDI into a layered window on Windows. The layout is
// designed for a 960 x 640 client and scaled by s = max(0.5, min(width / 960, height / 640)).
// Texts are placed by the painter's own font metrics (the platform fonts differ, and SDL's fixed
// font has a smallest size): every text lies whole inside its own box, no shape covers it, and
// nothing lies outside the panel. Where the design's room does not hold a text at those metrics
// the layout makes room: the value boxes of the option rows widen, the help text and the quit
// question wrap onto more lines (the INFO box growing upwards into free space), the CONTROLS page
// shows one column of twelve bindings at a time (the cursor's), and hint entries that do not fit
// are dropped from the right. Only a client too small for all of that shortens a text, with a
// visible "...". 
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "present/settings/overlay.h"
#include "present/settings/settings.h"

// The quit panel's subtitle names the system the player goes back to.
#ifdef _WIN32
constexpr const char* OVERLAY_RETURN_TEXT = "RETURN TO WINDOWS";
#else
constexpr const char* OVERLAY_RETURN_TEXT = "RETURN TO THE DESKTOP";
#endif

enum class OverlayShapeKind : uint8_t {
  Fill = 0,      // a plain rectangle
  Bevel = 1,     // a box with its top-left and bottom-right corners cut at 45 degrees
  Triangle = 2,  // a small arrow inside the box, pointing left (dir -1) or right (dir +1)
  Text = 3,      // one line of text, vertically centred in the box
};

enum class OverlayFont : uint8_t { Title = 0, Bold16 = 1, Normal16 = 2, Normal13 = 3, Semibold14 = 4, Bold11 = 5 };
// The font's design size in units (30, 16, 16, 13, 14, 11) and whether it is bold or semibold.
int32_t overlay_font_size(OverlayFont font);
int32_t overlay_font_weight(OverlayFont font);  // 400, 600 or 700

enum class OverlayAlign : uint8_t { Left = 0, Centre = 1, Right = 2 };

// How a painter's font measures text: the drawn width in pixels of a text (UTF-8) in a font at
// the layout's scale with `spacing` extra pixels between its letters, and the height of its line.
struct OverlayTextMetrics {
  int32_t (*width)(const std::string& text, OverlayFont font, int32_t spacing, double scale);
  int32_t (*height)(OverlayFont font, double scale);
};
// SDL's built-in 8 x 8 font as the SDL window draws it: every character (an arrow included, drawn
// as one ASCII character) one glyph cell of 8 x 8 pixels times overlay_fixed_glyph_scale, a bold
// or semibold text drawn twice one pixel apart.
const OverlayTextMetrics& overlay_fixed_font_metrics();
// That font's glyph factor: the design font's cap height (0.72 of its size at the scale) in whole
// eights of pixels, at least 1. Whole factors keep the glyphs' pixels even, and a text never
// comes out taller than its design.
int32_t overlay_fixed_glyph_scale(OverlayFont font, double scale);

constexpr uint32_t OVERLAY_NO_COLOUR = 0xFF000000u;  // a bevel box without fill or border

struct OverlayShape {
  OverlayShapeKind kind = OverlayShapeKind::Fill;
  int32_t x = 0, y = 0, w = 0, h = 0;
  uint32_t fill = OVERLAY_NO_COLOUR;    // 0x00RRGGBB; text: its colour
  uint32_t border = OVERLAY_NO_COLOUR;  // bevel boxes only
  int32_t bevel = 0;                    // pixels
  int8_t dir = 0;                       // triangles
  OverlayFont font = OverlayFont::Normal16;
  OverlayAlign align = OverlayAlign::Left;
  int32_t spacing = 0;  // extra pixels between letters
  std::string text;     // UTF-8
  bool operator==(const OverlayShape&) const = default;
};

struct OverlayRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};
// Where a text shape's text is drawn with the metrics: its width and line height placed in the
// shape's box by its alignment, centred vertically.
OverlayRect overlay_text_extent(const OverlayShape& text, const OverlayTextMetrics& metrics, double scale);

struct OverlayLayout {
  int32_t width = 0, height = 0;
  double scale = 1.0;
  // The panel: its rectangle and bevel; inside its outline pixels are opaque, outside the game
  // shows through dimmed (black at alpha 0xA8).
  int32_t panel_x = 0, panel_y = 0, panel_w = 0, panel_h = 0, panel_bevel = 0;
  std::vector<OverlayShape> shapes;
  bool operator==(const OverlayLayout&) const = default;
};

constexpr uint8_t OVERLAY_DIM_ALPHA = 0xA8;

double overlay_scale(int32_t width, int32_t height);
// A design length in pixels: n x s rounded to the nearest integer.
int32_t overlay_units(double n, double scale);
// The name a key box shows for a virtual key ("-" for 0).
std::string overlay_key_name(uint32_t vk);
// The layout of `state` for a client of width x height with the painter's metrics; empty shapes
// while the overlay is closed.
OverlayLayout overlay_layout(const OverlayState& state, const VideoSettings& video, const ControlSettings& controls,
                             int32_t width, int32_t height, const OverlayTextMetrics& metrics);
// True when pixel (x, y) lies inside the panel's outline (cut corners excluded).
bool overlay_panel_contains(const OverlayLayout& layout, int32_t x, int32_t y);
// The layout of the live overlay state and settings.
OverlayLayout overlay_current_layout(int32_t width, int32_t height, const OverlayTextMetrics& metrics);
