// The on-screen keyboard (screen class 15): its body, its class routines, and the accessors its
// owners use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/render_front_end/screen_view_records.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"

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
  uint32_t repeat_ms;  // held directions act again after this time
};
static_assert(offsetof(TextEntryScreen, entry_frame) == 292 && offsetof(TextEntryScreen, entry_text) == 296);
static_assert(offsetof(TextEntryScreen, buffer) == 332 && offsetof(TextEntryScreen, cursor) == 592);
static_assert(offsetof(TextEntryScreen, keys_shown) == 620 && offsetof(TextEntryScreen, keys) == 624);
static_assert(offsetof(TextEntryScreen, finished) == 836 && offsetof(TextEntryScreen, input_gate_ms) == 852);
static_assert(offsetof(TextEntryScreen, cursor_row) == 828 && offsetof(TextEntryScreen, repeat_ms) == 856);
static_assert(sizeof(TextEntryScreen) == 860);
constexpr int32_t TEXT_ENTRY_ROWS = 5, TEXT_ENTRY_COLUMNS = 10;
// The keys of the last row that do not type their text, by column; columns 5 and 7 are hidden.
constexpr int32_t KEY_CURSOR_LEFT = 3, KEY_CURSOR_RIGHT = 4, KEY_SPACE = 6, KEY_DELETE = 8, KEY_DONE = 9;
constexpr int32_t KEY_HIDDEN_A = 5, KEY_HIDDEN_B = 7;
constexpr uint32_t TEXT_ENTRY_TYPED_MAX = 12;  // keys add text only while the cursor is below this

uint32_t text_entry_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void text_entry_setup(uint32_t body, uint32_t record, uint32_t header, uint32_t handle, uint32_t time,
                      uint32_t sender);
void text_entry_teardown(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time,
                         uint32_t sender);
void text_entry_draw(uint32_t header, uint32_t handle, uint32_t body, uint32_t data, uint32_t time, uint32_t sender);
void text_entry_update(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time,
                       uint32_t sender);
void text_entry_class_load();
void text_entry_class_unload();
// Shows the keyboard's buffer whole, left-aligned, in its entry text.
void text_entry_show_text(uint32_t body);

// The finished flag; 0 for a handle that does not resolve.
uint32_t keyboard_is_finished(uint32_t keyboard);
// The guest address of the text buffer; 0 for a handle that does not resolve.
uint32_t keyboard_text(uint32_t keyboard);
// Copies the zero-terminated `text` into the buffer (at most 259 bytes and the terminator), puts
// the cursor after it and shows it whole, left-aligned, in the entry text.
void keyboard_set_text(uint32_t keyboard, uint32_t text);
// Clears the finished flag and empties the text (the cursor stays).
void keyboard_clear(uint32_t keyboard);
