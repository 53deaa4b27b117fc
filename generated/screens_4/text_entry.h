// The on-screen keyboard (screen class 15): its body, and the accessors its owners use. The
// keyboard itself (set-up, drawing, pad editing) is not built yet; its class slot stays empty.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/render_front_end/screen_view_records.h"
#include "generated/screens_4/screens_4_routines.h"

constexpr uint32_t TEXT_ENTRY_CLASS = 15;
constexpr uint32_t TEXT_ENTRY_BUFFER_BYTES = 260;
constexpr uint32_t TEXT_ENTRY_KEYS = 50;

struct TextEntryScreen {
  ScreenObject head;
  uint32_t entry_frame;  // frame element around the typed text
  uint32_t entry_text;   // text element showing the typed text
  int32_t entry_text_rect[4];
  int32_t entry_frame_rect[4];
  char buffer[TEXT_ENTRY_BUFFER_BYTES];  // zero-terminated
  uint32_t cursor;                       // buffer index the next key acts at
  uint32_t lower_element;
  uint32_t key_panel;
  int32_t key_panel_rect[4];
  uint32_t keys_shown;
  uint32_t keys[TEXT_ENTRY_KEYS];  // 10 x row + column
  uint32_t word_824;
  int32_t cursor_row;
  int32_t cursor_column;
  uint32_t finished;  // 1 once the done key was confirmed
  uint32_t word_840, word_844, confirm_time;
  uint32_t input_gate_ms;
  uint32_t reserved;
};
static_assert(offsetof(TextEntryScreen, entry_frame) == 292 && offsetof(TextEntryScreen, entry_text) == 296);
static_assert(offsetof(TextEntryScreen, buffer) == 332 && offsetof(TextEntryScreen, cursor) == 592);
static_assert(offsetof(TextEntryScreen, keys_shown) == 620 && offsetof(TextEntryScreen, keys) == 624);
static_assert(offsetof(TextEntryScreen, finished) == 836 && offsetof(TextEntryScreen, input_gate_ms) == 852);
static_assert(sizeof(TextEntryScreen) == 860);

// The finished flag; 0 for a handle that does not resolve.
uint32_t keyboard_is_finished(uint32_t keyboard);
// The guest address of the text buffer; 0 for a handle that does not resolve.
uint32_t keyboard_text(uint32_t keyboard);
// Copies the zero-terminated `text` into the buffer (at most 259 bytes and the terminator), puts
// the cursor after it and shows it whole, left-aligned, in the entry text.
void keyboard_set_text(uint32_t keyboard, uint32_t text);
// Clears the finished flag and empties the text (the cursor stays).
void keyboard_clear(uint32_t keyboard);
