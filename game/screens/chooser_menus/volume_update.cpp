// Volume screen update
// Each update: confirm stores the edit steps, cancel applies the stored steps again and copies
// them back (both are read on every update, and both can happen in one); behind the menus' input
// gate, up and down move the selection and left and right step the selected row, on a press at
// once and while held on each repeat (a repeat with up or down also plays the step sound).
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/class_registration.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/options_save_load/options_save_load.h"

void volume_screen_update(uint32_t time, uint32_t, uint32_t handle, uint32_t body, uint32_t, uint32_t) {
  empty_routine();
  const uint32_t now = menu_time(time, VOLUME_PAUSED_UPDATES_ADDR, false);
  VolumeScreen& v = guest_ref<VolumeScreen>(body);
  const int32_t port = static_cast<int32_t>(v.head.pad);
  if (menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START)) {
    guest_write<int32_t>(MUSIC_LEVEL_ADDR, music_level_edit());
    guest_write<int32_t>(SOUND_LEVEL_ADDR, sound_level_edit());
    sound_requests().confirm = 1;
    v.accepted = 1;
  }
  if (menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK)) {
    sound_requests().back = 1;
    level_music_set_level(option_level_fraction(music_level_get()));
    set_sound_level(option_level_fraction(sound_effects_level_get()));
    music_level_edit() = music_level_get();
    sound_level_edit() = sound_effects_level_get();
    v.cancelled = 1;
  }
  const uint32_t words = body + static_cast<uint32_t>(offsetof(VolumeScreen, input_gate));
  const MenuDirections d = read_menu_directions(
      port, now, {words, body + static_cast<uint32_t>(offsetof(VolumeScreen, repeat_time))});
  if (!d.gate_open || (!d.any() && !d.repeated)) return;
  if (d.repeated && (d.up || d.down)) sound_set_play_direct(guest_read<uint32_t>(VOLUME_SOUND_ADDR));
  const uint32_t up = d.up, down = d.down, right = d.right, left = d.left;
  const int32_t row = guest_ref<VolumeScreen>(body).selected_row;
  if (row == 0) {
    volume_screen_step_music(up, body, handle, down, right, left);
    if (right || left) sound_requests().move = 1;
  } else if (row == 1) {
    if (right || left) sound_requests().move = 1;
    volume_screen_step_sound(up, body, handle, down, right, left);
  }
}
