// Save screen input, save and delete
// Each frame the save screen reads its pad: while a name is typed the keyboard has the input (B
// leaves it, a finished name saves into the chosen slot); while browsing, A on the new-save row
// or on a confirmed existing save opens the keyboard with the current progress name, X deletes the
// save under the cursor after a question, B leaves the screen. A save or a delete runs the save
// layer to its end behind a working notice, the level's music held meanwhile.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/system_services.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/text_entry.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/screens/options_save_load/save_screen.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t LINE_BYTES = 256;
constexpr uint32_t NO_DEVICE_TEXT = 1235, FULL_TEXT = 1760, DAMAGED_TEXT = 2032, OVERWRITE_TEXT = 899;
constexpr uint32_t DELETE_TEXT = 1213, NEW_SAVE_NOTICE_TEXT = 1200, OVERWRITE_NOTICE_TEXT = 2017;
constexpr uint32_t DELETE_NOTICE_TEXT = 2019, DEVICE_LOST_TEXT = 1205, DEVICE_LOST_PART_TEXT = 1862;
constexpr uint32_t STYLE_INFO = 0, STYLE_QUESTION = 6, STYLE_SAVE_FAILED = 8;
constexpr int32_t MODE_PLAIN = 0, MODE_ON_TOP = 2;
constexpr int32_t ANSWER_DECLINED = 2;
// Outcomes of savegame_run_operation that the loops below act on. 0 ends them too; a value a loop
// does not test for makes it run the operation again.
constexpr uint32_t RESULT_DEVICE_LOST = 8, RESULT_SAVE_FAILED = 9, RESULT_DELETED = 12;
constexpr uint32_t NO_BOX = 0xFFFFFFFFu;

SaveScreen& screen(uint32_t body) { return guest_ref<SaveScreen>(body); }
int32_t port_of(uint32_t body) { return static_cast<int32_t>(screen(body).head.pad); }
bool pressed2(int32_t port, uint32_t a, uint32_t b) { return menu_pad_pressed(port, a) || menu_pad_pressed(port, b); }

// Copies UI text `id` into `buffer`, the rest zero-filled. A text as long as the buffer is cut one
// byte short of it: the boxes read the buffer as a zero-terminated string.
uint32_t copy_text(uint32_t id, uint32_t buffer, uint32_t size) {
  if (!buffer || !size) return buffer;
  std::memset(g2h(buffer), 0, size);
  if (const uint32_t t = table_resource_entry(text_table_handle(), id))
    guest_strncpy(buffer, t, size - 1);
  return buffer;
}

const char* host_text(uint32_t id) {
  const uint32_t t = ui_text(id);
  return t ? reinterpret_cast<const char*>(g2h(t)) : "";
}

int32_t modal(uint32_t handle, uint32_t text, uint32_t style, int32_t mode, int32_t port) {
  return run_message_box(handle, text, style, 0, mode, port);
}

// Takes the handle by reference and resets it, so a second drop does nothing.
void drop_notice(uint32_t& notice) {
  if (notice != NO_BOX && notice) destroy_object(notice);
  notice = NO_BOX;
}

}  // namespace

void format_text_strings(char* out, uint32_t capacity, const char* format, const char* first, const char* second) {
  if (!capacity) return;
  // Null arguments become empty strings, so a caller with a single value can pass nullptr for the
  // second.
  const char* args[2] = {first ? first : "", second ? second : ""};
  uint32_t used = 0, o = 0;
  for (const char* p = format ? format : ""; *p && o + 1 < capacity; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out[o++] = '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && used < 2) {
      // Argument text is copied without being scanned, so a save whose name contains "%s" shows it
      // unchanged. "Delete %s?" with "Ann" gives "Delete Ann?", and a third "%s" would be copied
      // as it stands.
      for (const char* a = args[used]; *a && o + 1 < capacity; ++a) out[o++] = *a;
      ++used;
      ++p;
    } else {
      out[o++] = *p;
    }
  }
  out[o] = 0;
}

uint32_t save_no_device_text(uint32_t buffer, uint32_t size) { return copy_text(NO_DEVICE_TEXT, buffer, size); }
uint32_t save_full_text(uint32_t, uint32_t buffer, uint32_t size) { return copy_text(FULL_TEXT, buffer, size); }
uint32_t save_notice_text(uint32_t body, uint32_t buffer, uint32_t size) {
  // Device 0 is the only device the screen shows; its notice is the only one the game has.
  (void)body;
  return copy_text(NEW_SAVE_NOTICE_TEXT, buffer, size);
}

int32_t save_screen_save(uint32_t body, uint32_t handle, uint32_t name, int32_t slot) {
  // Device and port are read up front, because the body address may no longer hold once a box has
  // run.
  const int32_t device = screen(body).device;
  const int32_t port = port_of(body);
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(LINE_BYTES, 4);
  if (!buffer) return 0;
  if (save_device_field_3704(device) == SAVE_DEVICE_ABSENT) {
    // Set before the box opens, so that the hook can end it when the device information is current
    // again.
    set_scene_frame_callback(save_screen_change_hook_routine_word());
    modal(handle, copy_text(NO_DEVICE_TEXT, buffer, LINE_BYTES), STYLE_INFO, MODE_ON_TOP, port);
    return 0;
  }
  // Stopped only after the early returns. Every path from here on reaches the resume below the
  // loop.
  level_music_stop();
  // The name and the progress are put in place before the slot is created, since
  // savegame_create_slot is given only the device and the slot.
  set_progress_name(name);
  progress_capture();
  if (slot == -1)
    save_notice_text(body, buffer, LINE_BYTES);
  else
    copy_text(OVERWRITE_NOTICE_TEXT, buffer, LINE_BYTES);
  double start = 0.0;
  uint32_t notice = save_notice_show(handle, buffer, start, false);
  savegame_create_slot(device, slot);
  // The save layer ends every operation with an outcome or its own time limit.
  for (;;) {
    const uint32_t r = savegame_run_operation();
    if (r == RESULT_DEVICE_LOST) {
      // The notice goes before the error box opens, and before `buffer`, which held its text, is
      // filled again.
      drop_notice(notice);
      char line[LINE_BYTES] = {};
      format_text_strings(line, LINE_BYTES, host_text(DEVICE_LOST_TEXT), host_text(DEVICE_KIND_TEXT),
                          host_text(DEVICE_LOST_PART_TEXT));
      std::memcpy(g2h(buffer), line, LINE_BYTES);
      modal(handle, buffer, STYLE_INFO, MODE_PLAIN, port);
      break;
    }
    if (r == RESULT_SAVE_FAILED) {
      drop_notice(notice);
      modal(handle, copy_text(DAMAGED_TEXT, buffer, LINE_BYTES), STYLE_SAVE_FAILED, MODE_PLAIN, port);
      break;
    }
    if (r == 0) {
      // The notice stays alive after a success, as the game leaves it; only its time is kept.
      if (notice != NO_BOX) save_notice_hold(start);
      break;
    }
  }
  level_music_resume();
  // The list is refilled after a failure as well, so the rows follow what the device now holds.
  if ((body = resolve_cached(handle))) save_screen_fill_list(body);
  return 1;
}

// The question names the row under the list cursor, while the slot cleared is the body's
// `selected`. The caller must make the two equal first, as save_screen_update does before its
// delete.
int32_t save_list_delete(uint32_t handle, uint32_t body, uint32_t list, void (*refill)(uint32_t body)) {
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(LINE_BYTES, 4);
  if (!buffer) return 0;
  const int32_t row = listbox_selected(list);
  const uint32_t row_text = listbox_item_text(list, row, 0);
  char line[LINE_BYTES] = {};
  format_text_strings(line, LINE_BYTES, host_text(DELETE_TEXT),
                      row_text ? reinterpret_cast<const char*>(g2h(row_text)) : "", nullptr);
  std::memcpy(g2h(buffer), line, LINE_BYTES);
  // Only the declining answer stops the delete; any other answer goes on.
  if (modal(handle, buffer, STYLE_QUESTION, MODE_PLAIN, port_of(body)) == ANSWER_DECLINED) return 0;

  level_music_stop();
  double start = 0.0;
  uint32_t notice = save_notice_show(handle, copy_text(DELETE_NOTICE_TEXT, buffer, LINE_BYTES), start, false);
  // The question and the notice have both run by now, so the device and row are read from a
  // freshly resolved body.
  if (!(body = resolve_cached(handle))) return 1;
  save_slot_clear(screen(body).device, screen(body).selected);
  // The minimum notice time is spent here, before the operation loop, whereas a save spends it
  // after success.
  if (notice != NO_BOX) save_notice_hold(start);
  // The save layer ends every operation with an outcome or its own time limit.
  for (;;) {
    const uint32_t r = savegame_run_operation();
    if (r == RESULT_DELETED) {
      drop_notice(notice);
      break;
    }
    if (r == 0) break;
  }
  level_music_resume();
  if (!(body = resolve_cached(handle))) return 1;
  listbox_clear_confirmed(list);
  int32_t& selected = screen(body).selected;
  // The cursor moves up one row but not past the top: 3 becomes 2, and 0 stays 0. The list box
  // gets the new row before the refill runs.
  selected = selected - 1 < 0 ? 0 : selected - 1;
  listbox_select(list, selected);
  if ((body = resolve_cached(handle))) refill(body);
  return 1;
}

int32_t save_screen_delete_save(uint32_t handle, uint32_t body) {
  return save_list_delete(handle, body, screen(body).list, save_screen_fill_list);
}

// Input for one frame. The name entry takes it all while it is active; otherwise the list is
// updated first and the buttons are read afterwards. Most actions return at once, because a box or
// a save may have removed the screen.
void save_screen_update(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  const int32_t device = screen(body).device;
  // Read once at the start of the frame. Save rows are 0 to `saves` - 1.
  const int32_t saves = save_device_field_3700(device);
  const int32_t port = port_of(body);

  if (screen(body).name_entry_active) {
    send_message(MSG_SCREEN_UPDATE, handle, screen(body).name_entry, 0, 0);
    if (!(body = resolve_cached(handle))) return;
    SaveScreen& s = screen(body);
    // Tested before the finished name, so leaving wins when both happen in one frame and nothing
    // is saved.
    if (pressed2(port, PAD_B, PAD_BACK)) {
      sound_requests().back = 1;
      s.name_entry_active = 0;
      listbox_clear_confirmed(s.list);
    } else if (!s.saved && keyboard_is_finished(s.name_entry)) {
      const uint32_t keyboard = s.name_entry;
      const uint32_t name = keyboard_text(keyboard);
      s.name_entry_active = 0;
      // The new-save row turns into slot -1, and any other row is its own slot. With `new_item` 3,
      // row 3 gives -1 and row 1 gives 1.
      const int32_t slot = s.new_item == s.selected ? -1 : s.selected;
      // A result of 0 means nothing was attempted, so `saved` stays clear and the screen returns
      // to browsing.
      if (save_screen_save(body, handle, name, slot))
        if ((body = resolve_cached(handle))) screen(body).saved = 1;
      // Cleared only after the save, which was still using the name taken from this keyboard.
      keyboard_clear(keyboard);
      return;
    }
    if ((body = resolve_cached(handle))) options_save_load_state().save_watched_device = screen(body).device;
    return;
  }

  if (const uint32_t list = screen(body).list) {
    send_message(MSG_SCREEN_UPDATE, handle, list, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const bool accept = pressed2(port, PAD_A, PAD_START);
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(LINE_BYTES, 4);
  // With no saves, A first checks whether the device can take one. An absent device and a full one
  // each get their own box and the hook that can end it. Any other status falls through to the
  // normal choice below.
  if (accept && saves <= 0) {
    sound_requests().confirm = 1;
    listbox_clear_confirmed(screen(body).list);
    const int32_t status = save_device_field_3704(device);
    if (status == SAVE_DEVICE_ABSENT) {
      set_scene_frame_callback(save_screen_change_hook_routine_word());
      modal(handle, save_no_device_text(buffer, LINE_BYTES), STYLE_INFO, MODE_PLAIN, port);
      return;
    }
    if (status == SAVE_DEVICE_NO_ROOM) {
      set_scene_frame_callback(save_screen_full_hook_routine_word());
      modal(handle, save_full_text(body, buffer, LINE_BYTES), STYLE_INFO, MODE_PLAIN, port);
      return;
    }
  }
  // Without a device neither X nor A acts, but the B test further down still works.
  if (save_device_field_3704(device) != SAVE_DEVICE_ABSENT) {
    if (menu_pad_pressed(port, PAD_X)) {
      const int32_t row = listbox_selected(screen(body).list);
      // Stored before the delete, which clears the slot named by this field.
      screen(body).selected = row;
      // Leaves out the new-save row: with 3 saves only rows 0 to 2 can be deleted.
      if (saves > 0 && row >= 0 && row < saves) {
        sound_requests().move = 1;
        save_screen_delete_save(handle, body);
        return;
      }
    }
    if (accept) {
      sound_requests().confirm = 1;
      const uint32_t list = screen(body).list;
      const int32_t chosen = listbox_word_944(list);
      screen(body).selected = chosen;
      listbox_clear_confirmed(list);
      // An existing save has to pass the damage test and the overwrite question. The new-save row
      // goes straight to the keyboard.
      if (chosen >= 0 && chosen != screen(body).new_item) {
        const uint32_t slot = save_slot_address(device, chosen);
        // A `last_entry` of -1 marks the save as damaged. The box says so and the keyboard does
        // not open, so this row cannot be overwritten from here.
        if (slot && guest_ref<GameProgressRecord>(slot).last_entry == -1) {
          set_scene_frame_callback(save_menu_frame_hook_routine_word());
          modal(handle, copy_text(DAMAGED_TEXT, buffer, LINE_BYTES), STYLE_INFO, MODE_PLAIN, port);
          return;
        }
        if (modal(handle, copy_text(OVERWRITE_TEXT, buffer, LINE_BYTES), STYLE_QUESTION, MODE_PLAIN, port) ==
            ANSWER_DECLINED)
          return;
        if (!(body = resolve_cached(handle))) return;
      }
      if (const uint32_t keyboard = screen(body).name_entry) {
        // Nothing is saved yet. From the next update on, the branch at the top feeds the keyboard
        // and saves once the name is finished.
        screen(body).name_entry_active = 1;
        keyboard_set_text(keyboard, progress_name());
        return;
      }
    }
  }
  if (!(body = resolve_cached(handle))) return;
  if (pressed2(port, PAD_B, PAD_BACK)) {
    sound_requests().back = 1;
    screen(body).cancelled = 1;
    return;
  }
  // Reached only by frames that end without an action; the early returns above leave the watched
  // device as it was.
  options_save_load_state().save_watched_device = screen(body).device;
}
