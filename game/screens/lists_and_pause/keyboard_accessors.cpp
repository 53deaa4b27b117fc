// Text-entry screen accessors
// The on-screen keyboard's owner seeds it with a starting text, learns when the player has
// finished, takes the typed text and empties it again, all by the keyboard's handle.
#include <cstring>

#include "game/object_framework/object_store.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/text_entry.h"

GUEST_ROUTINE_ROWS(LISTS_AND_PAUSE_KEYBOARD_ROUTINES)

namespace {
TextEntryScreen* keyboard(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? &guest_ref<TextEntryScreen>(body) : nullptr;
}
}  // namespace

uint32_t keyboard_is_finished(uint32_t handle) {
  const TextEntryScreen* k = keyboard(handle);
  return k ? k->finished : 0;
}

uint32_t keyboard_text(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? body + static_cast<uint32_t>(offsetof(TextEntryScreen, buffer)) : 0;
}

void keyboard_set_text(uint32_t handle, uint32_t text) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  TextEntryScreen& k = guest_ref<TextEntryScreen>(body);
  // A seed as long as the buffer keeps its terminator: 259 bytes at most are taken.
  std::memset(k.buffer, 0, sizeof k.buffer);
  if (text) std::strncpy(k.buffer, reinterpret_cast<const char*>(g2h(text)), sizeof k.buffer - 1);
  k.cursor = static_cast<uint32_t>(std::strlen(k.buffer));
  text_entry_show_text(body);
}

void keyboard_clear(uint32_t handle) {
  if (TextEntryScreen* k = keyboard(handle)) {
    k->finished = 0;
    k->buffer[0] = 0;
  }
}
