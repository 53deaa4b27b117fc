// Catalogue chooser update
// The chooser's per-frame update: the label screen gets the update first (its group-switch
// requests), then confirm and cancel hand the focus back to the owner with one result word set,
// and behind the menu input gate the directions move the cursor, the group switch follows the
// label screen, X swaps the halves of the selected tile and Y takes the extra action.
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

// Runs one frame of a chooser in a fixed order, with early returns once confirm, cancel or a swap
// has used the input or the handle no longer resolves. The handle stays good across calls, while
// body is a guest address that those calls can invalidate, so it is resolved again after them.
// Timers, cursor and result words live in the screen body; sound requests, the current catalogue
// index and player 0's port are state shared with the rest of the game.
ChooserScreen& chooser(uint32_t body) { return guest_ref<ChooserScreen>(body); }
uint32_t body_word(uint32_t body, uint32_t offset) { return body + offset; }

// A group outside the table falls back to group 0. The entry is the group's first entry plus the
// cursor position, so a first entry of 10 and position 3 give 13.
int32_t selected_entry(uint32_t body) {
  const int32_t g = chooser(body).group;
  const uint32_t row = g >= 0 && g < static_cast<int32_t>(CHOOSER_GROUPS) ? static_cast<uint32_t>(g) : 0;
  return chooser_group(static_cast<int32_t>(row)).first + chooser(body).position;
}

// Confirm or cancel: true when the update ends here.
bool confirm_or_cancel(uint32_t body, uint32_t handle, int32_t port) {
  const bool confirm = menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START);
  const bool cancel = menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK);
  if (!confirm && !cancel) return false;
  sound_requests().confirm = 1;
  const int32_t e = selected_entry(body);
  // An unavailable entry ends the frame with the owner left inactive and no result word set, for
  // cancel as well as confirm.
  if (!catalogue_entry_available(e)) return true;
  set_current_catalogue_index(e);
  // Read before the activations, which may leave body stale.
  const uint32_t owner = chooser(body).head.owner;
  screen_activate(handle, 0);
  screen_activate(owner, 1);
  if (!(body = resolve_cached(handle))) return true;
  GuestStackFrame frame;
  const uint32_t found = frame.alloc(4, 4);
  // Tested before cancel: a pad found here becomes player 0's port and the result is confirmed,
  // even when B or Back was pressed.
  if (found && any_pad_button_event(found)) {
    const int32_t by = guest_read<int32_t>(found);
    chooser(body).result_confirmed = 1;
    chooser(body).head.first_pad = static_cast<uint32_t>(by);
    player_joined(0) = 1;
    set_player_port(0, by);
    return true;
  }
  if (cancel) {
    chooser(body).result_cancelled = 1;
    sound_requests().back = 1;
    player_joined(0) = 0;
  }
  return true;
}

}  // namespace

void chooser_update(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t time, uint32_t) {
  if (const uint32_t label = chooser(body).label_screen) {
    send_message(MSG_SCREEN_UPDATE, handle, label, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const int32_t port = static_cast<int32_t>(chooser(body).head.pad);
  if (confirm_or_cancel(body, handle, port)) return;
  // The gate and the repeat deadline are passed as guest addresses inside this body, so each
  // chooser keeps its own timing between frames.
  const MenuDirections d = read_menu_directions(
      port, time,
      {body_word(body, offsetof(ChooserScreen, input_gate)), body_word(body, offsetof(ChooserScreen, repeat_deadline))});
  // A closed gate also holds back the group switch, the swap hint, X and Y.
  if (!d.gate_open) return;
  if (d.any()) sound_requests().move = 1;
  if (const uint32_t label = chooser(body).label_screen) {
    chooser_switch_group(handle, body, static_cast<uint32_t>(screen24_left_request_get(label)),
                         static_cast<uint32_t>(screen24_right_request_get(label)));
    if (!(body = resolve_cached(handle))) return;
  }
  chooser_navigate(handle, body, d.left, d.right, d.up, d.down);
  if (!(body = resolve_cached(handle))) return;
  // Clearing the low bit gives the even entry of the pair: 7 becomes 6, and the hint needs both 6
  // and 7 available.
  const int32_t b = selected_entry(body) & ~1;
  set_instance_flag2(chooser(body).swap_hint_element,
                     catalogue_entry_available(b) && catalogue_entry_available(b + 1) ? 1 : 0);
  if (!(body = resolve_cached(handle))) return;
  if (menu_pad_pressed(port, PAD_X)) {
    const F87 neg(guest_read<float>(CENTRING_FACTOR_NEG_ADDR));
    // With a factor of -0.5, position 5 gives t = -2 and so tile 2. The range test keeps the index
    // inside tiles.
    const int32_t t = static_cast<int32_t>(crt_truncate((F87(chooser(body).position) * neg).v));
    if (-t < 0 || -t >= static_cast<int32_t>(CHOOSER_TILES)) return;
    const uint32_t tile = chooser(body).tiles[-t];
    element18_swap(tile);
    const int32_t h = static_cast<int32_t>(element18_second_in_front(tile));
    // Asked after the swap, h is the half now in front, so the cursor follows it: t = -2 and h = 1
    // select position 5.
    chooser_select_position(body, handle, h - 2 * t);
    if (!(body = resolve_cached(handle))) return;
    play_sound_set(round_robin_pick(CHOOSER_SOUNDS_ADDR), chooser(body).head.view);
    return;
  }
  if (menu_pad_pressed(port, PAD_Y) && chooser(body).extra_hint_element) {
    sound_requests().move = 1;
    set_current_catalogue_index(selected_entry(body));
    chooser(body).result_extra = 1;
  }
}
