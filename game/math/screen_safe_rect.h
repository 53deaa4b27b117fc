// Math library: the guest words of the title-safe rectangle, which the rectangle routines keep and
// the screens and the front end place their text in, and its default.
#pragma once
#include <cstdint>

constexpr uint32_t SCREEN_SAFE_RECT_ADDR = 0x002BF2F0;
constexpr uint32_t SCREEN_SAFE_RECT_DEFAULT_ADDR = 0x001B9A74;
