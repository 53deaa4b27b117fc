// Save operation runner and save-menu frame hook
// Shared by the save and load screens: the pending save-layer work is run to its end under a
// notice without buttons that stays up at least the notice time, and a frame hook keeps that work
// running behind a modal box and ends the box with answer 1 when save device 0 reports no device.
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/system_services.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/screens/options_save_load/save_screen.h"

namespace {
constexpr uint32_t LOAD_NOTICE_TEXT = 1207, SAVE_NOTICE_TEXT = 2046;
constexpr uint32_t STYLE_WORKING = 4;
constexpr uint32_t NO_BOX = 0xFFFFFFFFu;
}  // namespace

int32_t save_devices_current() { return guest_read<int32_t>(DEVICES_CHANGED_ADDR); }

uint32_t save_notice_show(uint32_t owner, uint32_t text, double& start, bool timed_from_frames) {
  const uint32_t notice = show_message_box(owner, text, STYLE_WORKING, 0);
  if (!timed_from_frames) start = read_timer();
  if (notice != NO_BOX) {
    draw_world_frame(notice);
    draw_world_frame(notice);
  }
  if (timed_from_frames) start = read_timer();
  return notice;
}

void save_notice_hold(double start) {
  const double deadline = start + options_save_load_state().notice_min_seconds;
  while (read_timer() < deadline) service_audio_frame();
}

void savegame_run_with_notice(int32_t kind) {
  const uint32_t table = text_table_handle();
  text_set_param(16.0f);
  const uint32_t text = table_resource_entry(table, kind == 0 ? LOAD_NOTICE_TEXT : SAVE_NOTICE_TEXT);
  double start = 0.0;
  const uint32_t notice = save_notice_show(0, text, start, true);
  // The save layer ends every operation with an outcome or its own time limit.
  while (savegame_run_operation() != 0) {
  }
  if (notice == NO_BOX) return;
  save_notice_hold(start);
  destroy_object(notice);
}

void save_menu_frame_hook() {
  savegame_run_operation();
  if (save_device_field_3704(0) == SAVE_DEVICE_ABSENT)
    if (const uint32_t box = current_message_box()) message_box_set_answer(box, 1);
}
