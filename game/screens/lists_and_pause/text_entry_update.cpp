// On-screen keyboard update
// The keyboard's per-frame input: the cursor moves over the key grid by the menus' press-and-
// repeat rule (wrapping at every edge, stepping over the last row's two empty places), A or Start
// acts on the key under it (type its text, a space, delete, move the text cursor, or finish), X
// deletes. At most 12 characters can be typed; the owner watches B and Back itself.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/text_entry.h"

namespace {

constexpr int32_t LAST_ROW = TEXT_ENTRY_ROWS - 1;

TextEntryScreen& kb(uint32_t body) { return guest_ref<TextEntryScreen>(body); }
uint32_t text_length(const TextEntryScreen& k) { return static_cast<uint32_t>(strnlen(k.buffer, sizeof k.buffer - 1)); }

// Deletes the character before the cursor: the text shortens when the cursor is at its end, and
// the character becomes a space inside it.
void delete_before_cursor(uint32_t body) {
  TextEntryScreen& k = kb(body);
  if (k.cursor == 0 || k.cursor > sizeof k.buffer - 1) return;
  k.buffer[k.cursor - 1] = k.cursor == text_length(k) ? '\0' : ' ';
  text_entry_show_text(body);
  kb(body).cursor -= 1;
}

// Types `s` (a zero-terminated host string) at the cursor: appended whole at the end of the text,
// its first character over the one at the cursor inside it, nothing past the end; the cursor
// advances one place when something was written. Only while the cursor is below the typing limit.
void type_at_cursor(uint32_t body, const char* s) {
  TextEntryScreen& k = kb(body);
  if (k.cursor >= TEXT_ENTRY_TYPED_MAX) return;
  const uint32_t length = text_length(k);
  if (s && k.cursor == length) {
    // A long text-table string is cut to the buffer, which keeps its terminator.
    const size_t room = sizeof k.buffer - 1 - k.cursor;
    const size_t n = strnlen(s, room);
    std::memcpy(k.buffer + k.cursor, s, n);
    k.buffer[k.cursor + n] = '\0';
    k.cursor += 1;
  } else if (s && k.cursor < length) {
    k.buffer[k.cursor] = s[0];
    k.cursor += 1;
  }
  text_entry_show_text(body);
}

void act_on_key(uint32_t body, int32_t row, int32_t column) {
  TextEntryScreen& k = kb(body);
  if (row == LAST_ROW) switch (column) {
      case KEY_DONE: k.finished = 1; return;
      case KEY_DELETE: delete_before_cursor(body); return;
      case KEY_CURSOR_LEFT:
        if (k.cursor > 0) k.cursor -= 1;
        return;
      case KEY_CURSOR_RIGHT:
        if (k.cursor < text_length(k)) k.cursor += 1;
        return;
      case KEY_SPACE: type_at_cursor(body, " "); return;
      default: break;
    }
  if (row < 0 || row >= TEXT_ENTRY_ROWS || column < 0 || column >= TEXT_ENTRY_COLUMNS) return;
  if (k.cursor >= TEXT_ENTRY_TYPED_MAX) return;  // the key's text is not even looked up
  const uint32_t index = guest_read<uint32_t>(TEXT_ENTRY_KEY_TEXTS_ADDR + 4 * static_cast<uint32_t>(TEXT_ENTRY_COLUMNS * row + column));
  const uint32_t s = table_resource_entry(text_table_handle(), index);
  type_at_cursor(body, s ? reinterpret_cast<const char*>(g2h(s)) : nullptr);
}

// One cursor step: the first of left, right, up and down that is set.
void move_cursor(TextEntryScreen& k, const MenuDirections& d) {
  int32_t& row = k.cursor_row;
  int32_t& col = k.cursor_column;
  if (d.left) {
    if (--col < 0) col = TEXT_ENTRY_COLUMNS - 1;
    if (row == LAST_ROW && (col == KEY_HIDDEN_A || col == KEY_HIDDEN_B)) col -= 1;
  } else if (d.right) {
    if (++col >= TEXT_ENTRY_COLUMNS) col = 0;
    if (row == LAST_ROW && (col == KEY_HIDDEN_A || col == KEY_HIDDEN_B)) col += 1;
  } else if (d.up || d.down) {
    if (d.up && --row < 0) row = LAST_ROW;
    if (!d.up && ++row >= TEXT_ENTRY_ROWS) row = 0;
    if (row == LAST_ROW && (col == KEY_HIDDEN_A || col == KEY_HIDDEN_B)) col += 1;
  }
}

uint32_t key_at(const TextEntryScreen& k, int32_t row, int32_t column) {
  const int32_t i = TEXT_ENTRY_COLUMNS * row + column;
  return i >= 0 && i < static_cast<int32_t>(TEXT_ENTRY_KEYS) ? k.keys[i] : 0;
}

}  // namespace

void text_entry_show_text(uint32_t body) {
  constexpr int32_t STYLE_LEFT = 1;
  const uint32_t entry = kb(body).entry_text;
  text_element_set_literal(entry, body + static_cast<uint32_t>(offsetof(TextEntryScreen, buffer)), STYLE_LEFT);
  text_element_set_shown_length(entry, 0);
}

void text_entry_update(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t time, uint32_t) {
  const uint32_t now = menu_time(time, TEXT_ENTRY_PAUSED_FRAMES_ADDR, true);
  const int32_t port = static_cast<int32_t>(kb(body).head.pad);
  const MenuDirections d =
      read_menu_directions(port, now,
                           {body + static_cast<uint32_t>(offsetof(TextEntryScreen, input_gate_ms)),
                            body + static_cast<uint32_t>(offsetof(TextEntryScreen, repeat_ms)), true});
  if (d.any()) sound_requests().move = 1;
  if (menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START)) {
    sound_requests().confirm = 1;
    act_on_key(body, kb(body).cursor_row, kb(body).cursor_column);
    if (!(body = resolve_cached(handle))) return;
    kb(body).confirm_time = time;
  }
  if (menu_pad_pressed(port, PAD_X)) {
    sound_requests().move = 1;
    delete_before_cursor(body);
    if (!(body = resolve_cached(handle))) return;
  }
  TextEntryScreen& k = kb(body);
  const int32_t old_row = k.cursor_row, old_column = k.cursor_column;
  move_cursor(k, d);
  if (k.cursor_row == old_row && k.cursor_column == old_column) return;
  const uint32_t to = key_at(k, k.cursor_row, k.cursor_column);
  send_msg_12004(handle, key_at(k, old_row, old_column));
  send_msg_12003(handle, to);
}
