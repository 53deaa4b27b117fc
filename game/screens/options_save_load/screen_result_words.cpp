// Screen result accessors
// The owners of the option, save, load and list screens read their results through these: each
// resolves the screen's handle and returns one word of its body.
#include "game/object_framework/object_store.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/options_save_load/options_save_load.h"

namespace {
int32_t body_word(uint32_t screen, uint32_t offset) {
  const uint32_t body = resolve_cached(screen);
  return body ? guest_read<int32_t>(body + offset) : 0;
}
}  // namespace

int32_t screen_word_312(uint32_t screen) { return body_word(screen, 0x138); }
int32_t screen24_right_request_get(uint32_t screen) { return body_word(screen, 0x13C); }
int32_t screen_word_320(uint32_t screen) { return body_word(screen, 0x140); }
int32_t pause_options_back_requested(uint32_t screen) { return body_word(screen, 0x158); }
int32_t pause_options_exit_requested(uint32_t screen) { return body_word(screen, 0x15C); }
void legend_set_backdrop(uint32_t screen, uint32_t value) {
  if (const uint32_t element = static_cast<uint32_t>(body_word(screen, 0x128))) element_word_84_set(element, value);
}
int32_t screen_word_368(uint32_t screen) { return body_word(screen, 0x170); }
int32_t screen_word_372(uint32_t screen) { return body_word(screen, 0x174); }
int32_t screen_word_388(uint32_t screen) { return body_word(screen, 0x184); }
int32_t screen_word_392(uint32_t screen) { return body_word(screen, 0x188); }
int32_t screen28_word() { return guest_read<int32_t>(CREDITS_FINISHED_ADDR); }

GUEST_ROUTINE_ROWS(OPTIONS_SAVE_LOAD_ROUTINES)
