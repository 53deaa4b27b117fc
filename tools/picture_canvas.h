// Pictures the synthetic game's files carry, painted by the tools: an RGBA canvas with the few
// shapes the front end's pictures are made of (filled and framed boxes, gradients, the game's own
// letters), and the texture package of a painted picture as the game's files hold it (one swizzled
// A8R8G8B8 level, the layout the graphics chip reads).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Colours are 0xAARRGGBB.
class Canvas {
 public:
  Canvas(uint32_t width, uint32_t height, uint32_t fill = 0);
  uint32_t width() const { return w_; }
  uint32_t height() const { return h_; }
  uint32_t at(uint32_t x, uint32_t y) const { return px_[size_t{y} * w_ + x]; }
  void set(int x, int y, uint32_t colour);
  // The box [left, right) x [top, bottom), clipped to the canvas.
  void fill(int left, int top, int right, int bottom, uint32_t colour);
  // A vertical blend from `top_colour` at the top row to `bottom_colour` at the bottom row.
  void gradient(int left, int top, int right, int bottom, uint32_t top_colour, uint32_t bottom_colour);
  // A box's outline `thickness` pixels wide, inside the box.
  void frame(int left, int top, int right, int bottom, int thickness, uint32_t colour);
  // A box with its four corners cut by `cut` pixels (a bevelled panel): the fill, then its
  // outline in `edge`.
  void bevel_box(int left, int top, int right, int bottom, int cut, uint32_t fill, uint32_t edge);
  // A triangle pointing right (or left), filling the box (the arrows and pointers of the menus).
  void arrow(int left, int top, int right, int bottom, uint32_t colour, bool pointing_left = false);
  // Text in the game's letters, `scale` pixels a letter pixel, from (x, y) at the top left;
  // returns the x after the last letter.
  int text(int x, int y, const std::string& s, uint32_t colour, int scale = 1);
  // The width `text` would take.
  static int text_width(const std::string& s, int scale = 1);
  const std::vector<uint32_t>& pixels() const { return px_; }

 private:
  uint32_t w_, h_;
  std::vector<uint32_t> px_;
};

// The game's letters: 5 x 8 cells (rows 0-6 above the base line, row 7 the descenders), one bit a
// pixel, the top bit of each row the leftmost of five. Characters 32..126; others are blank.
const uint8_t* glyph_rows(unsigned char c);
constexpr int GLYPH_COLUMNS = 5, GLYPH_ROWS = 8;

// The package file of a texture resource named `name` holding the canvas (sizes are powers of two).
std::vector<uint8_t> canvas_texture_package(const std::string& name, const Canvas& c, uint32_t package_signature);
