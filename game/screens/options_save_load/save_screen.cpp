// Save screen data model, set-up and lifecycle
// Set-up builds the screen over its rectangle: the picture panel at the display's right, the list
// box of saves, the device strip above it, the name entry, the information column under the
// picture and the button hint; then it scans save device 0 under a notice, fills the list and
// leaves the save-layer work running behind any message box. The tick refills the list after a
// reported device change; the two frame hooks end a box once the device is no longer full, or
// once the device information is current again. Teardown destroys what set-up made.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/save_devices.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/view_constants.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/screens/options_save_load/save_screen.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t PICTURE_PANEL_CLASS = 12, NAME_ENTRY_CLASS = 15, FRAME_ELEMENT_CLASS = 2, HINT_CLASS = 22;
constexpr uint32_t NO_HIGHLIGHT = 1;
constexpr int32_t STYLE_CENTRE = 2;
constexpr int32_t LABEL_A_TEXT = 887, LABEL_B_TEXT = 888, VALUE_TEXT = 808, HINT_TEXT = 1203;
constexpr int32_t SAVE_NOTICE_KIND = 1;
constexpr uint32_t PROGRESS_BYTES = 880, BLOCK_SHIFT = 14;

SaveScreen& screen(uint32_t body) { return guest_ref<SaveScreen>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }


void end_open_box() {
  if (const uint32_t box = current_message_box()) message_box_set_answer(box, 1);
}

}  // namespace

uint32_t save_screen_record(GuestStackFrame& frame, const Rect& rect, uint32_t scale, uint32_t pad, uint32_t owner,
                       uint32_t class_word) {
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  if (!record) return 0;
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
  r.rect = rect;
  r.scale = scale;
  r.pad = pad;
  r.owner = owner;
  r.class_word = class_word;
  return record;
}

uint32_t save_info_line(uint32_t handle, uint32_t record, int32_t x, int32_t top, int32_t bottom, int32_t text, float size) {
  set_rect(record, x, top, x + 186, bottom);
  const uint32_t e = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, record, ELEMENT_RECORD_BYTES);
  if (!e) return 0;
  screen_add_element(handle, e);
  send_msg_12003(handle, e);
  if (text >= 0) text_element_set_text(e, text, STYLE_CENTRE);
  element_set_word44(e, size);
  return e;
}

bool save_list_parts_make(uint32_t handle, uint32_t first_picture, SaveListParts& parts) {
  uint32_t body = resolve_cached(handle);
  if (!body) return false;
  const Rect S = guest_ref<ScreenObject>(body).rect;
  const uint32_t pad = guest_ref<ScreenObject>(body).pad;
  const Rect extents = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  GuestStackFrame frame;
  // Without a picture panel the information column takes the place the panel would have had.
  parts.px = static_cast<float>(std::min(S.right, extents.right)) - PICTURE_PANEL_WIDTH;
  const float py = static_cast<float>(std::max(S.top, extents.top)) + PANEL_TOP_MARGIN;
  if (const uint32_t record = save_screen_record(frame, S, 0, pad, handle, 0)) {
    parts.panel = create_object(SCREEN_GROUP, PICTURE_PANEL_CLASS, record, SCREEN_RECORD_BYTES);
    if (parts.panel) {
      element_set_flag_360(parts.panel, 0);
      if (const uint32_t position = frame.alloc(12, 4)) {
        guest_write<float>(position, parts.px);
        guest_write<float>(position + 8, py);
        catalogue_panel_place(parts.panel, position);
      }
      parts.picture_shown = 1;
    }
  }
  const float pitch = first_picture ? guest_ref<SpriteRecord>(first_picture).height : 0.0f;
  const int32_t row_pitch = trunc32(F87(pitch)) + 6;
  parts.list_rect = Rect{S.left - 6, S.top + 82, S.left + 348, S.top + 368};
  if (const uint32_t record =
          save_screen_record(frame, parts.list_rect, 15, pad, handle, static_cast<uint32_t>(row_pitch))) {
    parts.list = create_object(SCREEN_GROUP, LISTBOX_CLASS, record, SCREEN_RECORD_BYTES);
    if (const uint32_t list = parts.list) {
      const uint32_t position = frame.alloc(12, 4);
      if (position) {
        guest_write<float>(position, static_cast<float>(S.left - 6));
        guest_write<float>(position + 8, static_cast<float>(S.top + 82));
      }
      listbox_build_frame(list, position, 9, 354, 286, 16, 2);
      listbox_layout(list, 0, 0, 2, 0);
      listbox_select_and_layout(list, 0);
    }
  }
  return resolve_cached(handle) != 0;
}

uint32_t save_info_frame_make(uint32_t handle, uint32_t record, int32_t x, int32_t top, int32_t bottom) {
  set_rect(record, x, top, x + 186, bottom);
  const uint32_t frame = create_object(ELEMENT_GROUP, FRAME_ELEMENT_CLASS, record, ELEMENT_RECORD_BYTES);
  if (frame) screen_add_element(handle, frame);
  return frame;
}

uint32_t save_hint_make(uint32_t handle, uint32_t record) {
  set_rect(record, 104, 414, 184, 454);
  const uint32_t hint = create_object(ELEMENT_GROUP, HINT_CLASS, record, ELEMENT_RECORD_BYTES);
  if (hint) {
    screen_add_element(handle, hint);
    element22_set_picture(hint, 0);
    element_set_word52_56(hint, HINT_TEXT, static_cast<uint32_t>(-1));
  }
  return hint;
}

int32_t save_blocks_needed() { return options_save_load_state().save_blocks_needed; }

int32_t save_blocks_for(uint32_t bytes) {
  if (bytes < 1u << BLOCK_SHIFT) return 1;
  return static_cast<int32_t>((bytes >> BLOCK_SHIFT) + ((bytes & ((1u << BLOCK_SHIFT) - 1)) ? 1 : 0));
}

void save_screen_compute_blocks(int32_t device) {
  options_save_load_state().save_blocks_needed =
      save_blocks_for(savelayer_device_blocks(static_cast<uint32_t>(device)) + PROGRESS_BYTES);
}

void save_screen_setup(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  screen_object_create_view(handle, data);
  if (!(body = resolve_cached(handle))) return;
  {
    SaveScreen& s = screen(body);
    s.device = 0;
    s.saved = s.cancelled = 0;
    s.next_refresh_ms = 0;
    s.new_item = -1;
    s.picture_shown = 0;
  }
  const Rect S = screen(body).head.rect;
  const uint32_t pad = screen(body).head.pad;
  GuestStackFrame frame;

  SaveListParts parts;
  if (!save_list_parts_make(handle, save_screen_picture_sprite(0), parts)) return;
  if (!(body = resolve_cached(handle))) return;
  store_list_parts(screen(body), parts);
  const float px = parts.px;
  const Rect list_rect = parts.list_rect;

  const uint32_t element = owned_element_record(frame, handle);
  if (!element) return;
  guest_ref<ElementInitRecord>(element).class_word = NO_HIGHLIGHT;
  set_rect(element, S.left - 6, S.top + 42, S.left + 348, S.top + 82);
  const uint32_t device_frame = create_object(ELEMENT_GROUP, FRAME_ELEMENT_CLASS, element, ELEMENT_RECORD_BYTES);
  if (device_frame) {
    element_set_word44(device_frame, 18.0f);
    screen_add_element(handle, device_frame);
  }
  set_rect(element, S.left - 6, S.top + 42, S.left + 348, S.top + 82);
  const uint32_t device_label = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, element, ELEMENT_RECORD_BYTES);
  if (device_label) {
    screen_add_element(handle, device_label);
    send_msg_12003(handle, device_label);
    element_set_word44(device_label, 18.0f);
  }
  if (!(body = resolve_cached(handle))) return;
  screen(body).device_frame = device_frame;
  screen(body).device_label = device_label;
  screen(body).name_entry_active = 0;
  if (const uint32_t record = save_screen_record(frame, list_rect, 15, pad, handle, 0)) {
    const uint32_t name_entry = create_object(SCREEN_GROUP, NAME_ENTRY_CLASS, record, SCREEN_RECORD_BYTES);
    if (!(body = resolve_cached(handle))) return;
    screen(body).name_entry = name_entry;
  }

  const int32_t x = trunc32(F87(px));
  const int32_t t = S.top;
  const uint32_t info_frame = save_info_frame_make(handle, element, x, t + 188, t + 366);
  const uint32_t info_text = save_info_line(handle, element, x, t + 204, t + 240, -1, 16.0f);
  const uint32_t label_a = save_info_line(handle, element, x, t + 247, t + 265, LABEL_A_TEXT, 16.0f);
  const uint32_t label_b = save_info_line(handle, element, x, t + 265, t + 283, LABEL_B_TEXT, 16.0f);
  const uint32_t value_a = save_info_line(handle, element, x, t + 290, t + 308, VALUE_TEXT, 14.0f);
  const uint32_t value_b = save_info_line(handle, element, x, t + 320, t + 338, VALUE_TEXT, 14.0f);
  const uint32_t hint = save_hint_make(handle, element);
  if (!(body = resolve_cached(handle))) return;
  {
    SaveScreen& s = screen(body);
    s.info_rect[0] = x, s.info_rect[1] = t + 188, s.info_rect[2] = x + 186, s.info_rect[3] = t + 366;
    s.info_frame = info_frame;
    s.info_text = info_text;
    s.label_a = label_a, s.label_b = label_b;
    s.value_a = value_a, s.value_b = value_b;
    s.hint = hint;
  }

  savegame_load_step(0);
  savegame_run_with_notice(SAVE_NOTICE_KIND);
  if (!(body = resolve_cached(handle))) return;
  save_screen_fill_list(body);
  save_screen_show_device(body, 1);
  guest_ref<InstanceHeader>(header).tick = save_screen_tick_routine_word();
  save_screen_compute_blocks(screen(body).device);
  set_scene_frame_callback(guest_addr::savegame_run_operation);
}

void save_screen_teardown(uint32_t handle, uint32_t body) {
  screen_destroy_elements(handle);
  if ((body = resolve_cached(handle))) {
    const SaveScreen s = screen(body);
    for (const uint32_t h : {s.picture_panel, s.device_frame, s.device_label, s.info_frame, s.list, s.info_text,
                             s.label_a, s.label_b, s.name_entry, s.value_b, s.value_a, s.hint})
      if (h) destroy_object(h);
  }
  set_scene_frame_callback(0);
}

void save_screen_tick(uint32_t, uint32_t body) {
  if (save_devices_current()) return;
  savegame_run_with_notice(SAVE_NOTICE_KIND);
  save_screen_fill_list(body);
}

void save_screen_full_hook() {
  savegame_run_operation();
  if (save_device_field_3704(options_save_load_state().save_watched_device) != SAVE_DEVICE_NO_ROOM) end_open_box();
}

void save_screen_change_hook() {
  savegame_run_operation();
  if (!save_devices_current()) end_open_box();
}
