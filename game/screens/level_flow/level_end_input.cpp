// Level-end screen input
// The level-end screen's update, once per frame of the pause loop: the move and press sounds for
// the pads, the update of its information screen, the highlight moving between the two choices,
// and the two choices' actions (play the level again, or leave it for the front end), which ask
// the outer flow through a request flag of the selected catalogue entry and end the frame loop.
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t PORTS = 4;
constexpr uint32_t REPLAY_REQUEST = 0x2, LEAVE_REQUEST = 0x100000;

LevelEndScreenBody& screen(uint32_t body) { return guest_ref<LevelEndScreenBody>(body); }

// The three tests of one frame over the screen's pad (all four when its index is negative). The
// stick counts only on a frame its press word is set; a NaN is neither above nor below the
// threshold.
struct Input {
  bool next = false, previous = false, confirm = false;
};
Input read_input(int32_t pad) {
  Input in;
  const uint32_t first = pad < 0 ? 0 : static_cast<uint32_t>(pad);
  const uint32_t last = pad < 0 ? PORTS : first + 1;
  if (last > PORTS) return in;
  const float c = K_FLOAT_ZERO();
  for (uint32_t k = first; k < last; ++k) {
    const PadRecord& p = pad_record_ref(k);
    const bool stick = p.pressed[PAD_LEFT_X] != 0;
    in.next |= p.pressed[PAD_DPAD_RIGHT] != 0 || (stick && p.value[PAD_LEFT_X] > c);
    in.previous |= p.pressed[PAD_DPAD_LEFT] != 0 || (stick && p.value[PAD_LEFT_X] < c);
    in.confirm |= p.pressed[PAD_A] != 0 || p.pressed[PAD_START] != 0;
  }
  return in;
}

void request(uint32_t flag) {
  if (const uint32_t entry = catalogue_entry(current_catalogue_index()))
    guest_write<uint32_t>(entry, guest_read<uint32_t>(entry) | flag);
}

}  // namespace

void screen27_update(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  GuestStackFrame frame;
  const uint32_t position = frame.alloc(12, 4);
  if (!position) return;
  // The move sound plays at the first player's eye; without that player, at the origin.
  guest_write<float>(position, 0.0f);
  guest_write<float>(position + 4, 0.0f);
  guest_write<float>(position + 8, 0.0f);
  if (const uint32_t player = resolve_cached(player_object_handle(0)))
    if (const uint32_t view = guest_read<uint32_t>(player + player_field::VIEW))
      for (uint32_t i = 0; i < 3; ++i) guest_write<uint32_t>(position + 4 * i, guest_read<uint32_t>(view + 4 * i));
  empty_routine();
  if (!(body = resolve_cached(handle))) return;
  const Input in = read_input(static_cast<int32_t>(screen(body).head.pad));
  if (in.confirm) sound_set_play_plain(guest_read<uint32_t>(LEVEL_END_PRESS_SOUND_ADDR));
  if (in.previous || in.next) play_sound_set(round_robin_pick(LEVEL_END_MOVE_SOUNDS_ADDR), position);
  if (!(body = resolve_cached(handle))) return;
  if (const uint32_t info = screen(body).info_screen) {
    send_message(MSG_SCREEN_UPDATE, handle, info, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  screen27_update_port(body, handle);
}

void screen27_update_port(uint32_t body, uint32_t handle) {
  const Input in = read_input(static_cast<int32_t>(screen(body).head.pad));
  const int32_t old = screen(body).selected_choice;
  int32_t chosen = old;
  if (in.next) chosen = old + 1 >= 2 ? 0 : old + 1;
  else if (in.previous) chosen = old - 1 < 0 ? 1 : old - 1;
  screen(body).selected_choice = chosen;
  if (chosen != old) {
    const LevelEndScreenBody s = screen(body);
    // A choice outside 0..1 left by a damaged body has no elements to signal.
    if (old == 0 || old == 1) {
      send_msg_12004(handle, s.option_frames[old]);
      send_msg_12004(handle, s.option_texts[old]);
    }
    send_msg_12003(handle, s.option_frames[chosen]);
    send_msg_12003(handle, s.option_texts[chosen]);
    if (!(body = resolve_cached(handle))) return;
  }
  if ((in.next || in.previous) && (chosen == 0 || chosen == 1)) {
    screen27_show_panel(body, handle, 4);
    if (!(body = resolve_cached(handle))) return;
  }
  if (!in.confirm) return;
  switch (chosen) {
    case 0:
      request(REPLAY_REQUEST);
      set_level_package(1);
      level_end_reset();
      screen_close(handle);
      quit_requested() = 1;
      level_end_reset();
      reset_listener_views();
      update_3d_sound();
      sounds_resume(1);
      break;
    case 1:
      request(LEAVE_REQUEST);
      screen_close(handle);
      quit_requested() = 1;
      level_end_reset();
      break;
    default: break;
  }
}
