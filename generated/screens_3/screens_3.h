// Screens III: the result words of the option, save and load screens and of the other screens
// that report through the same body words, read by their owners through one accessor per word.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define SCREENS_3_ROUTINES(X)               \
  X(0x000B6210, screen_word_320, cdecl)     \
  X(0x000B6980, screen28_word, cdecl)       \
  X(0x000B9620, screen_word_312, cdecl)     \
  X(0x000BCC80, screen_word_368, cdecl)     \
  X(0x000BCCB0, screen_word_372, cdecl)     \
  X(0x000BE000, screen_word_388, cdecl)     \
  X(0x000BE030, screen_word_392, cdecl)
GUEST_ROUTINE_ADDRESSES(SCREENS_3_ROUTINES)

// The credits roll's finished flag (set by its tick, cleared by its set-up).
constexpr uint32_t CREDITS_FINISHED_ADDR = 0x00219A08;

// Word +0x140 (the done word of the list screens and the gallery's back word), +0x138 (the done
// word of screen class 1), +0x170 and +0x174 (the load screen's results), +0x184 and +0x188 (the
// save screen's, the entity selection screen's and the match options screen's results) of a
// screen's body; 0 for a handle that does not resolve.
int32_t screen_word_320(uint32_t screen);
int32_t screen_word_312(uint32_t screen);
// Words +0x158 and +0x15C (the form of screen class 23: done, left).
int32_t screen_word_344(uint32_t screen);
int32_t screen_word_348(uint32_t screen);
// Word +84 of the element screen class 21 keeps at its body +0x128 := value; nothing when the
// screen or the element is missing.
void screen19_set_84(uint32_t screen, uint32_t value);
// Word +0x13C (the next-group request of the chooser's label screen, class 24).
int32_t screen_word_316(uint32_t screen);
int32_t screen_word_368(uint32_t screen);
int32_t screen_word_372(uint32_t screen);
int32_t screen_word_388(uint32_t screen);
int32_t screen_word_392(uint32_t screen);
// The credits roll's finished flag; an argument, when one is pushed, is not read.
int32_t screen28_word();

// ---------------------------------------------------------------- the label screen (pending)
// The accessors of screen classes 23 and 24 that the catalogue chooser uses on its label screen:
// the label text, the two arrow sprites and the two hint sprites shown.
void screen23_set_label(uint32_t screen, uint32_t text, uint32_t flag);
void screen23_set_pair(uint32_t screen, uint32_t a, uint32_t b);
void screen23_set_word_308(uint32_t screen, uint32_t value);
