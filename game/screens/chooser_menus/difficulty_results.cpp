// Difficulty screen result accessors
// The two-player pause screen reads the difficulty page's completion words after each update and
// resets them (with the list box's confirmed row) when it leaves the page.
#include "game/object_framework/object_store.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"

uint32_t difficulty_screen_backed_out(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? guest_ref<ListPageScreen>(body).backed_out : 0;
}

uint32_t difficulty_screen_accepted(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? guest_ref<ListPageScreen>(body).accepted : 0;
}

void difficulty_screen_reset(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  if (!body) return;
  ListPageScreen& p = guest_ref<ListPageScreen>(body);
  p.backed_out = p.accepted = 0;
  listbox_clear_confirmed(p.list_box);
}
