// Load screen pad input, loading and deleting
// Each frame the list box moves first; then X deletes the save under the cursor after a question,
// A or START loads the chosen save after its checks and the player's yes (the slot becomes the live
// progress record, which is applied to the game), B or BACK leaves. With no saves A or START only
// says so. The boxes on the load path keep the save layer running behind them.

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/load_screen.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t LINE_BYTES = 256;
constexpr uint32_t NO_SAVES_TEXT = 2024, DAMAGED_TEXT = 1208, UNUSABLE_TEXT = 894, CONFIRM_TEXT = 896;
constexpr uint32_t STYLE_INFO = 0, STYLE_YES_NO = 1;
constexpr int32_t MODE_PLAIN = 0, MODE_ON_TOP = 2;
constexpr int32_t ANSWER_DECLINED = 2;

LoadScreen& screen(uint32_t body) { return guest_ref<LoadScreen>(body); }
bool pressed2(int32_t port, uint32_t a, uint32_t b) { return menu_pad_pressed(port, a) || menu_pad_pressed(port, b); }

// Runs the modal box with UI text `id` for the screen.
int32_t box(uint32_t handle, uint32_t body, uint32_t id, uint32_t style, int32_t mode) {
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(LINE_BYTES, 4);
  if (!buffer) return -1;
  if (const uint32_t t = ui_text(id))
    guest_strncpy(buffer, t, LINE_BYTES - 1);
  return run_message_box(handle, buffer, style, 0, mode, static_cast<int32_t>(screen(body).head.pad));
}

}  // namespace

int32_t load_screen_load_save(uint32_t handle, uint32_t body, uint32_t name, int32_t row) {
  set_scene_frame_callback(save_menu_frame_hook_routine_word());
  const int32_t device = screen(body).device;
  const uint32_t slot = save_slot_address(device, row);
  if (!slot) return 0;
  if (guest_ref<GameProgressRecord>(slot).last_entry == -1) {
    box(handle, body, DAMAGED_TEXT, STYLE_INFO, MODE_PLAIN);
    return 0;
  }
  if (save_device_field_3704(device) == SAVE_DEVICE_NOT_READY) {
    box(handle, body, UNUSABLE_TEXT, STYLE_INFO, MODE_ON_TOP);
    return 0;
  }
  if (box(handle, body, CONFIRM_TEXT, STYLE_YES_NO, MODE_PLAIN) == ANSWER_DECLINED) return 0;
  set_progress_name(name);
  save_slot_load(device, row);
  progress_apply();
  return 1;
}

int32_t load_screen_delete_save(uint32_t handle, uint32_t body) {
  return save_list_delete(handle, body, screen(body).list, load_screen_fill_list);
}

void load_screen_update(uint32_t handle, uint32_t body) {
  const int32_t device = screen(body).device;
  const int32_t saves = save_device_field_3700(device);
  const int32_t port = static_cast<int32_t>(screen(body).head.pad);
  if (const uint32_t list = screen(body).list) {
    send_message(MSG_SCREEN_UPDATE, handle, list, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const uint32_t list = screen(body).list;
  const bool accept = pressed2(port, PAD_A, PAD_START);
  if (accept && saves <= 0) {
    set_scene_frame_callback(save_menu_frame_hook_routine_word());
    box(handle, body, NO_SAVES_TEXT, STYLE_INFO, MODE_PLAIN);
    listbox_clear_confirmed(list);
    return;
  }
  if (saves > 0 && menu_pad_pressed(port, PAD_X)) {
    const int32_t row = listbox_selected(list);
    screen(body).selected = row;
    if (row >= 0 && row < saves) {
      load_screen_delete_save(handle, body);
      sound_requests().confirm = 1;
      return;
    }
  }
  if (accept) {
    const int32_t row = listbox_word_944(list);
    screen(body).selected = row;
    listbox_clear_confirmed(list);
    if (row >= 0 && row < saves) {
      const uint32_t slot = save_slot_address(device, row);
      const uint32_t name = slot ? slot + static_cast<uint32_t>(offsetof(GameProgressRecord, save_name)) : 0;
      if (name && load_screen_load_save(handle, body, name, row))
        if ((body = resolve_cached(handle))) screen(body).loaded = 1;
    }
    sound_requests().confirm = 1;
    return;
  }
  if (pressed2(port, PAD_B, PAD_BACK)) {
    screen(body).cancelled = 1;
    sound_requests().back = 1;
  }
}
