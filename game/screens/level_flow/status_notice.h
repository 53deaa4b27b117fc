// Screens I: the queue entry of the status notices (24 of them in the game's data), one notice
// waiting to be shown on the first player's display.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t STATUS_NOTICE_NAME_BYTES = 260;
struct StatusNotice {
  int32_t text;       // UI text index; 0 marks the entry free
  int32_t duration;   // ms, for the text and the picture
  uint32_t prefer;    // non-zero: chosen ahead of the others once
  uint32_t posted;    // game_clock_ms at the post
  uint32_t picture;   // ResourceHandle with one reference held, 0 none
  char sound[STATUS_NOTICE_NAME_BYTES];  // streamed sound's name, empty: none
};
static_assert(sizeof(StatusNotice) == 280 && offsetof(StatusNotice, picture) == 0x10 && offsetof(StatusNotice, sound) == 0x14);
