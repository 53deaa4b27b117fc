// Math library: the integer screen rectangle Rect in guest layout and its routines
//.
#pragma once
#include <cstdint>

// Signed screen pixels; width right - left, height bottom - top; never ordered or checked.
struct Rect {
  int32_t left, top, right, bottom;
};
static_assert(sizeof(Rect) == 16);

// anchor_rect flag bits (low byte of its second argument).
constexpr uint32_t ANCHOR_LEFT = 0x01;
constexpr uint32_t ANCHOR_RIGHT = 0x02;
constexpr uint32_t ANCHOR_TOP = 0x04;
constexpr uint32_t ANCHOR_BOTTOM = 0x08;
constexpr uint32_t ANCHOR_CENTRE_X = 0x10;
constexpr uint32_t ANCHOR_CENTRE_Y = 0x20;

uint32_t set_rect(uint32_t r, int32_t left, int32_t top, int32_t right, int32_t bottom);
uint32_t copy_rect(uint32_t dst, uint32_t src);
uint32_t inflate_rect(uint32_t r, int32_t dx, int32_t dy);
uint32_t offset_rect(uint32_t r, int32_t dx, int32_t dy);
void anchor_rect(uint32_t r, uint32_t flags);
void init_screen_safe_rect();
