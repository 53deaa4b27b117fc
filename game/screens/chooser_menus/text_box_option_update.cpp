// Text box option screen update
// Each update: accept saves the edited value, back brings the saved one back (each re-highlights
// the choice of its value; both are read on every update); behind the menus' input gate any
// direction asks for the move sound, and left or right picks a choice.
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/screens.h"
#include "game/screens/chooser_menus/chooser_menus.h"

namespace {
void show(uint32_t handle, const ChoiceRow& c, uint32_t value) {
  send_msg_12003(handle, value ? c.second : c.first);
  send_msg_12004(handle, value ? c.first : c.second);
}
}  // namespace

void text_box_option_update(uint32_t time, uint32_t, uint32_t handle, uint32_t body, uint32_t, uint32_t) {
  empty_routine();
  const uint32_t now = menu_time(time, TEXT_BOX_PAUSED_UPDATES_ADDR, false);
  TextBoxOptionScreen& p = guest_ref<TextBoxOptionScreen>(body);
  const int32_t port = static_cast<int32_t>(p.head.pad);
  if (menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START)) {
    const uint32_t v = text_box_option_edit();
    sound_requests().confirm = 1;
    guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, v);
    show(handle, p.choices, v);
    p.accepted = 1;
  }
  if (menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK)) {
    const uint32_t v = guest_read<uint32_t>(TEXT_BOX_OPTION_ADDR);
    sound_requests().back = 1;
    text_box_option_edit() = v;
    show(handle, p.choices, v);
    p.backed_out = 1;
  }
  const MenuDirections d =
      read_menu_directions(port, now, {body + static_cast<uint32_t>(offsetof(TextBoxOptionScreen, next_input_time)),
                                       body + static_cast<uint32_t>(offsetof(TextBoxOptionScreen, repeat_time))});
  if (!d.any()) return;
  sound_requests().move = 1;
  text_box_option_pick(d.left, body, handle, d.up, d.down, d.right);
}
