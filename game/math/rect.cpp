// integer rectangles and their anchoring to the title-safe area. Plain 32-bit integer
// arithmetic, wrapping modulo 2^32.
#include "game/math/rect.h"

#include "game/math/screen_safe_rect.h"
#include "game/math/math_x87.h"

using math87::ldw;
using math87::stw;

namespace {

inline int32_t ldi(uint32_t addr) { return static_cast<int32_t>(ldw(addr)); }
inline void sti(uint32_t addr, int32_t v) { stw(addr, static_cast<uint32_t>(v)); }
// The sum is formed on unsigned values because signed overflow is undefined in C++: 0x7FFFFFFF + 1
// wraps to the most negative value.
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

uint32_t set_rect(uint32_t r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // A zero address writes nothing and returns 0; the other routines that return a status do the
  // same.
  if (r == 0) return 0;
  sti(r + 0, left);
  sti(r + 4, top);
  sti(r + 8, right);
  sti(r + 12, bottom);
  return 1;
}

uint32_t copy_rect(uint32_t dst, uint32_t src) {
  if (dst == 0 || src == 0) return 0;
  stw(dst + 0, ldw(src + 0));
  stw(dst + 8, ldw(src + 8));
  stw(dst + 4, ldw(src + 4));
  stw(dst + 12, ldw(src + 12));
  return 1;
}

// Both sides move outward, so the width grows by 2 dx: left 10, right 20 and dx 3 give 7 and 23.
// Negative amounts shrink the rectangle, possibly until right lies below left.
uint32_t inflate_rect(uint32_t r, int32_t dx, int32_t dy) {
  if (r == 0) return 0;
  sti(r + 0, wrap_sub(ldi(r + 0), dx));
  sti(r + 8, wrap_add(ldi(r + 8), dx));
  sti(r + 4, wrap_sub(ldi(r + 4), dy));
  sti(r + 12, wrap_add(ldi(r + 12), dy));
  return 1;
}

uint32_t offset_rect(uint32_t r, int32_t dx, int32_t dy) {
  if (r == 0) return 0;
  sti(r + 0, wrap_add(ldi(r + 0), dx));
  sti(r + 8, wrap_add(ldi(r + 8), dx));
  sti(r + 4, wrap_add(ldi(r + 4), dy));
  sti(r + 12, wrap_add(ldi(r + 12), dy));
  return 1;
}

void anchor_rect(uint32_t r, uint32_t flags) {
  const int32_t left = ldi(r + 0), top = ldi(r + 4);
  // The size is taken before left and top are overwritten, since the last two stores rebuild right
  // and bottom from it.
  const int32_t w = wrap_sub(ldi(r + 8), left);
  const int32_t h = wrap_sub(ldi(r + 12), top);
  const uint32_t safe = SCREEN_SAFE_RECT_ADDR;
  int32_t x = left;
  // Here left is an inset from the chosen safe edge: a safe right of 600 and left 40 give x = 560.
  // ANCHOR_LEFT wins if both bits are set; with neither, x stays as it was.
  if (flags & ANCHOR_LEFT) x = wrap_add(ldi(safe + 0), left);
  else if (flags & ANCHOR_RIGHT) x = wrap_sub(ldi(safe + 8), left);
  sti(r + 0, x);
  int32_t y = top;
  if (flags & ANCHOR_TOP) y = wrap_add(ldi(safe + 4), top);
  else if (flags & ANCHOR_BOTTOM) y = wrap_sub(ldi(safe + 12), top);
  sti(r + 4, y);
  // Centring works on the anchored x, so it combines with either edge. The half truncates toward
  // zero: a width of 5 shifts by 2.
  if (flags & ANCHOR_CENTRE_X) sti(r + 0, wrap_sub(x, w / 2));
  if (flags & ANCHOR_CENTRE_Y) sti(r + 4, wrap_sub(y, h / 2));
  sti(r + 8, wrap_add(ldi(r + 0), w));
  sti(r + 12, wrap_add(ldi(r + 4), h));
}

void init_screen_safe_rect() {
  for (uint32_t i = 0; i < 16; i += 4) stw(SCREEN_SAFE_RECT_ADDR + i, ldw(SCREEN_SAFE_RECT_DEFAULT_ADDR + i));
}
