// List box navigation
// The list box's per-frame update: a confirmation records the selected item (once, until the
// owner clears it), up and down move the selection by the menus' press-and-repeat rule (while
// the game is paused the time runs on 33 ms per update), skipping items that cannot be selected;
// a list that fits in its rows wraps at both ends, a longer one stops at its first and last
// items. The two marks light while their direction is held.
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"

namespace {

ListBoxScreen& lb(uint32_t body) { return guest_ref<ListBoxScreen>(body); }

// The held state of up or down on the list's pad (each of the four when it is negative).
bool held(int32_t port, bool up) {
  const float k = K_FLOAT_ZERO();
  const uint32_t first = port < 0 ? 0 : static_cast<uint32_t>(port);
  const uint32_t last = port < 0 ? 4 : first + 1;
  if (last > 4) return false;
  for (uint32_t p = first; p < last; ++p) {
    const PadRecord& r = pad_record_ref(p);
    if (up ? (r.prev_raw.b[PAD_DPAD_UP] || r.value[PAD_LEFT_Y] > k) : (r.prev_raw.b[PAD_DPAD_DOWN] || r.value[PAD_LEFT_Y] < k))
      return true;
  }
  return false;
}

// The next selectable item from `from` one step at a time; the old selection when none is within
// `count` steps.
int32_t step_selection(const ListBoxScreen& l, int32_t from, int32_t dir) {
  const bool fits = l.visible_rows >= l.count;
  int32_t s = from;
  for (int32_t tries = 0; tries < l.count; ++tries) {
    s += dir;
    if (s < 0) s = fits ? l.count - 1 : 0;
    if (s >= l.count) s = fits ? 0 : l.count - 1;
    if (s >= 0 && s < static_cast<int32_t>(LISTBOX_ITEMS) && l.selectable[s]) return s;
  }
  return from;
}

void move_selection(uint32_t handle, uint32_t body, int32_t dir) {
  ListBoxScreen& l = lb(body);
  const int32_t old = l.selected;
  l.selected = step_selection(l, old, dir);
  const int32_t s = l.selected;
  if (s < l.first_visible) {
    l.first_visible = s;
    listbox_refresh(handle, body);
  } else if (s >= l.first_visible + l.visible_rows) {
    l.first_visible = s - l.visible_rows + 1;
    listbox_refresh(handle, body);
  } else {
    const int32_t from = old - l.first_visible, to = s - l.first_visible;
    if (from >= 0 && from < static_cast<int32_t>(LISTBOX_ROWS)) send_msg_12004(handle, l.rows[from]);
    if (to >= 0 && to < static_cast<int32_t>(LISTBOX_ROWS)) send_msg_12003(handle, lb(body).rows[to]);
  }
}

}  // namespace

void listbox_update(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t time, uint32_t) {
  const int32_t port = static_cast<int32_t>(lb(body).head.pad);
  const uint32_t now = menu_time(time, LISTBOX_PAUSED_FRAMES_ADDR, true);
  if (menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START)) {
    if (lb(body).confirmed == -1) lb(body).confirmed = lb(body).selected;
    sound_requests().confirm = 1;
  }
  MenuDirections d;
  if (lb(body).count > 0) {
    d = read_menu_directions(port, now,
                             {body + static_cast<uint32_t>(offsetof(ListBoxScreen, input_gate)),
                              body + static_cast<uint32_t>(offsetof(ListBoxScreen, repeat_time))},
                             true);
    if (d.up || d.down) {
      sound_set_play_direct(guest_read<uint32_t>(LISTBOX_SOUND_SET_ADDR));
      move_selection(handle, body, d.up ? -1 : 1);
    }
  }
  if (!(body = resolve_cached(handle))) return;
  for (const bool up : {true, false}) {
    const uint32_t mark = up ? lb(body).up_mark : lb(body).down_mark;
    if (held(port, up)) send_msg_12003(handle, mark);
    else send_msg_12004(handle, mark);
    if (!(body = resolve_cached(handle))) return;
  }
  if (d.up || d.down) sound_requests().move = 1;
}
