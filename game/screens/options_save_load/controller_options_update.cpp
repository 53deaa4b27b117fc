// Controller options screen update
// Each update: accept commits the working values, cancel puts the committed ones back (vibration
// at once), both read on every update; behind the menus' input gate up and down move the selected
// row (wrapping 3, 4, 5) and left and right set the row's working value. Vibration is live: its
// choice switches the vibration service at once, with a test rumble on a right.
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_state.h"

namespace {

// Turns pad input into edits of the shared working values and keeps the highlights in step.
// screen31_update deals with accept and cancel first, then passes the directions to the selected
// row's routine, which moves the selection before it sets a value. Message 12003 lights an element
// and 12004 unlights it. Invert edits stay in the working values until an accept, whereas a
// vibration edit also reaches vibration_option and the service, so a cancel has to undo it there
// too.
constexpr uint32_t TEST_RUMBLE_EFFECT = 3;
constexpr int32_t TEST_RUMBLE_SCALE = 0x80;
constexpr uint32_t PORTS = 4;

ControllerOptionsScreen& page(uint32_t body) { return guest_ref<ControllerOptionsScreen>(body); }

// The vertical part of a row routine: up before down, the rows wrapping.
void move_selection(uint32_t body, uint32_t handle, int32_t row, uint32_t up, uint32_t down) {
  if (!up && !down) return;
  const int32_t index = row - FIRST_OPTION_ROW;
  // Adding 2 steps back by one without a negative remainder: from row 3, up gives (0 + 2) % 3 = 2,
  // which is row 5, and from row 5, down gives (2 + 1) % 3 = 0, which is row 3. `row` must be one
  // of the three option rows.
  const int32_t next = (index + (up ? 2 : 1)) % 3;
  const ControllerOptionsScreen p = page(body);
  for (const ChoiceRow& r : p.rows) send_msg_12004(handle, r.label);
  send_msg_12003(handle, p.rows[next].label);
  if ((body = resolve_cached(handle))) page(body).selected_row = FIRST_OPTION_ROW + next;
}

// The horizontal part: left before right; the choices' highlight follows. Returns the value set,
// -1 for none.
int32_t set_choice(uint32_t body, uint32_t handle, int32_t row, uint32_t right, uint32_t left) {
  if (!left && !right) return -1;
  // The result depends on the direction alone, not on the old value: a right on a row already at 1
  // lights the same choice and returns 1 again.
  const ChoiceRow r = page(body).rows[row - FIRST_OPTION_ROW];
  if (left) {
    send_msg_12003(handle, r.first);
    send_msg_12004(handle, r.second);
    return 0;
  }
  send_msg_12004(handle, r.first);
  send_msg_12003(handle, r.second);
  return 1;
}

void invert_row(uint32_t body, uint32_t handle, int32_t row, uint32_t up, uint32_t down, uint32_t right, uint32_t left) {
  move_selection(body, handle, row, up, down);
  if (!(body = resolve_cached(handle))) return;
  // `row` is still the row selected when the update began, so an up and a left in one update
  // change the old row's value, not that of the row just reached.
  const int32_t v = set_choice(body, handle, row, right, left);
  // The vibration row has no place in invert_edit, hence the extra 1: row 4 writes index 0 and row
  // 5 index 1.
  if (v >= 0) options_save_load_state().invert_edit[row - FIRST_OPTION_ROW - 1] = v;
}

// A right press on a port (the d-pad's, or the left stick's to the right).
bool right_pressed(uint32_t port) {
  const PadRecord& p = pad_record_ref(port);
  // A press of the stick's x axis does not tell its side, so the sign of the value has to.
  return p.pressed[PAD_DPAD_RIGHT] || (p.pressed[PAD_LEFT_X] && p.value[PAD_LEFT_X] > K_FLOAT_ZERO());
}

}  // namespace

void screen31_show_choices(uint32_t body, uint32_t handle) {
  const OptionsSaveLoadState& st = options_save_load_state();
  // Shows the working values, so a caller that restores them must do so before this call.
  const int32_t values[3] = {st.vibration_edit, st.invert_edit[0], st.invert_edit[1]};
  const ControllerOptionsScreen p = page(body);
  for (uint32_t row = 0; row < 3; ++row) {
    if (values[row]) {
      send_msg_12004(handle, p.rows[row].first);
      send_msg_12003(handle, p.rows[row].second);
    } else {
      send_msg_12003(handle, p.rows[row].first);
      send_msg_12004(handle, p.rows[row].second);
    }
  }
}

void screen31_vibration_row(uint32_t body, uint32_t handle, uint32_t up, uint32_t down, uint32_t right, uint32_t left) {
  // Read before the selection moves, while the body passed in is still known to be good.
  const int32_t port = static_cast<int32_t>(page(body).head.pad);
  move_selection(body, handle, FIRST_OPTION_ROW, up, down);
  if (!(body = resolve_cached(handle))) return;
  const int32_t v = set_choice(body, handle, FIRST_OPTION_ROW, right, left);
  if (v >= 0) {
    // The working value, the live option and the service change together; vibration_choice keeps
    // the committed value, which a cancel needs to go back.
    options_save_load_state().vibration_edit = v;
    vibration_option() = v;
    set_vibration_enabled(static_cast<uint32_t>(v));
  }
  // The service was switched on just above, before the test rumble is asked for. A negative port
  // stands for no single pad, so the rumble goes to those pads whose own right press is seen.
  if (v == 1) {
    if (port >= 0) {
      vibration_play(static_cast<uint32_t>(port), TEST_RUMBLE_EFFECT, TEST_RUMBLE_SCALE);
    } else {
      for (uint32_t k = 0; k < PORTS; ++k)
        if (right_pressed(k)) vibration_play(k, TEST_RUMBLE_EFFECT, TEST_RUMBLE_SCALE);
    }
  }
  // Also runs when no choice was made (-1), so an update on this row without a left sends the live
  // option to the service again. A left has already sent its 0 above.
  if (v != 0) set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
}

void screen31_invert_a_row(uint32_t body, uint32_t handle, uint32_t up, uint32_t down, uint32_t right, uint32_t left) {
  invert_row(body, handle, FIRST_OPTION_ROW + 1, up, down, right, left);
}

void screen31_invert_b_row(uint32_t body, uint32_t handle, uint32_t up, uint32_t down, uint32_t right, uint32_t left) {
  invert_row(body, handle, FIRST_OPTION_ROW + 2, up, down, right, left);
}

void screen31_update(uint32_t handle, uint32_t body, uint32_t time) {
  OptionsSaveLoadState& st = options_save_load_state();
  const uint32_t now = menu_time_counted(time, st.paused_updates, false);
  const int32_t port = static_cast<int32_t>(page(body).head.pad);
  // Accept and cancel do not return early. If both are pressed in one update, the accept commits
  // first, the cancel then restores those same new values, and both result words are set.
  if (menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START)) {
    vibration_choice() = st.vibration_edit;
    invert_a_option() = st.invert_edit[0];
    invert_b_option() = st.invert_edit[1];
    screen31_show_choices(body, handle);
    page(body).accepted = 1;
    sound_requests().confirm = 1;
  }
  if (menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK)) {
    // The committed value goes back to three places. With 1 committed and 0 being tried, the
    // option, the service and the working value all return to 1.
    vibration_option() = vibration_choice();
    set_vibration_enabled(static_cast<uint32_t>(vibration_choice()));
    st.vibration_edit = vibration_choice();
    st.invert_edit[0] = invert_a_option();
    st.invert_edit[1] = invert_b_option();
    screen31_show_choices(body, handle);
    page(body).cancelled = 1;
    sound_requests().back = 1;
  }
  // The two times are passed as guest addresses inside the body, so the gate and the repeat carry
  // over from one update to the next.
  const MenuDirections d =
      read_menu_directions(port, now, {body + static_cast<uint32_t>(offsetof(ControllerOptionsScreen, input_time)),
                                       body + static_cast<uint32_t>(offsetof(ControllerOptionsScreen, repeat_time))});
  // The sound is requested for a direction that gets through the gate, even if the row's value
  // stays the same.
  if (d.any()) sound_requests().move = 1;
  const uint32_t up = d.up, down = d.down, right = d.right, left = d.left;
  // Read after accept and cancel, which leave the row alone. The default case covers row 0, which
  // the body holds until the set-up has finished.
  switch (page(body).selected_row) {
    case FIRST_OPTION_ROW: screen31_vibration_row(body, handle, up, down, right, left); break;
    case FIRST_OPTION_ROW + 1: screen31_invert_a_row(body, handle, up, down, right, left); break;
    case FIRST_OPTION_ROW + 2: screen31_invert_b_row(body, handle, up, down, right, left); break;
    default: break;
  }
}
