// Save screen list and device label
// Keeps the save screen in step with the device it shows: the device label over the list, and the
// list rows (each save's name and time stamp, its picture), the new-save row, the description line
// and the picture panel, rebuilt from the save-device record. The row sprites are handed to the
// list box before its layout, so the rows drawn by that layout show this refill's pictures.
#include <cstdio>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/screens/options_save_load/save_screen.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// Rebuilds the save list in one pass that starts at save_screen_fill_list. The device's count and
// status decide whether the list is emptied or filled. For a fill, save_list_rows writes parallel
// arrays of text keys, picture sprites and overlay sprites on the guest stack, the new-save row
// may be added, and save_list_show hands the arrays to the list box and sets up the picture panel.
// The pass reads from a copy of the screen body, so results the screen must keep are written back
// through screen(body).
constexpr int32_t NO_DEVICE_TEXT = 1235;
constexpr int32_t STYLE_CENTRE = 2, STYLE_DESCRIPTION = 0x10;
constexpr uint32_t ROW_TEXT_BYTES = 124;
constexpr int32_t LIST_LIMIT = 16;

SaveScreen& screen(uint32_t body) { return guest_ref<SaveScreen>(body); }

// Cuts the part to the space left and keeps the terminator. With a capacity of 124 and 123
// characters in use nothing is added; with 120 in use, three more fit.
void append(char* text, uint32_t capacity, const char* part) {
  const size_t used = std::strlen(text);
  if (used + 1 >= capacity) return;
  std::strncat(text, part, capacity - 1 - used);
}

// The UI text-table entry holding `text`, added under a fresh key when there is none.
int32_t text_entry(const char* text) {
  GuestStackFrame frame;
  // The table routines take guest addresses, so the text is copied to the guest stack first. It
  // must fit ROW_TEXT_BYTES with its terminator, which the row builder ensures by composing it in
  // a buffer of that size.
  const uint32_t copy = frame.alloc(ROW_TEXT_BYTES, 4);
  if (!copy) return 0;
  std::memcpy(g2h(copy), text, std::strlen(text) + 1);
  const uint32_t table = text_table_handle();
  // A text already in the table gives back its existing key, so refilling the list with unchanged
  // saves adds no entries.
  const int32_t i = table_find_text(table, copy);
  return i != -1 ? i : table_add_entry(table, table_unique_key(table), copy);
}

void show(uint32_t element, uint32_t on) {
  if (element) set_instance_flag2(element, on);
}

}  // namespace

// The 12 bytes hold the longest decimal int, -2147483648, with its terminator; snprintf cuts
// whatever a format would add beyond that.
void append_number_text(char* text, uint32_t capacity, int32_t n) {
  char number[12];
  std::snprintf(number, sizeof number, n < 10 ? NUMBER_BELOW_TEN_FORMAT : NUMBER_FORMAT, n);
  append(text, capacity, number);
}

// Writes byte 5, byte 4 and the 16-bit number in bytes 6 and 7, low byte first, then the hour from
// byte 3 and byte 2 after it. Bytes 6 and 7 holding 0xD7 and 0x07 make 0x07D7, shown as 2007.
void append_save_time_text(char* text, uint32_t capacity, const uint8_t stamp[8]) {
  append(text, capacity, NOTICE_SEPARATOR);
  append_number_text(text, capacity, stamp[5]);
  append(text, capacity, STAMP_DATE_SEPARATOR);
  append_number_text(text, capacity, stamp[4]);
  append(text, capacity, STAMP_DATE_SEPARATOR);
  append_number_text(text, capacity, stamp[6] | stamp[7] << 8);
  append(text, capacity, STAMP_DATE_TIME_SEPARATOR);
  int32_t hour = stamp[3];
  const char* suffix = STAMP_MORNING;
  // Noon and the hours after it are afternoon hours (noon is not shown as midnight's twin).
  if (hour >= 12) suffix = STAMP_AFTERNOON;
  // Turns the 24-hour value into a 12-hour one: 0 becomes 12 with the morning suffix, 12 stays 12
  // with the afternoon suffix, and 15 becomes 3. The suffix has to be chosen first, as it depends
  // on the unreduced hour.
  if (hour > 12) hour -= 12;
  else if (hour == 0) hour = 12;
  append_number_text(text, capacity, hour);
  append(text, capacity, STAMP_TIME_SEPARATOR);
  append_number_text(text, capacity, stamp[2]);
  append(text, capacity, suffix);
}

void save_screen_show_device(uint32_t body, int32_t force) { save_device_label_show(screen(body).device_label, force); }

void save_device_label_show(uint32_t label, int32_t force) {
  if (!label) return;
  const int32_t old = element_word_40(label);
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(256, 4);
  if (!text) return;
  const uint32_t kind = ui_text(static_cast<uint32_t>(DEVICE_KIND_TEXT));
  if (kind) guest_strncpy(text, kind, 255);
  text_element_set_literal(label, text, STYLE_CENTRE);
  // The element's word 40 from before the set is compared with the one after it. An unchanged word
  // without force just puts the shown length to 0; a changed word, or force, sets the literal a
  // second time.
  if (!force && element_word_40(label) == old) text_element_set_shown_length(label, 0);
  else text_element_set_literal(label, text, STYLE_CENTRE);
}

// Fills one word per save in the three guest arrays and one entry in row_picture, and returns how
// many rows it wrote. The caller's arrays need room for that many; entries past the returned count
// are left as they were.
int32_t save_list_rows(int32_t device, int32_t count, uint32_t sprites, uint32_t rows, uint32_t pictures,
                       uint32_t overlays, int32_t row_picture[SAVE_SCREEN_ROWS]) {
  OptionsSaveLoadState& st = options_save_load_state();
  const uint32_t overlay_sprite = save_sprite_in(sprites, SAVE_PICTURE_SPRITES);
  // A negative count gives no rows and a large one is capped: -1 becomes 0, 5 stays 5, 20 becomes
  // 16.
  const int32_t saves = count < 0 ? 0 : count < LIST_LIMIT ? count : LIST_LIMIT;
  for (int32_t m = 0; m < saves; ++m) {
    const GameProgressRecord& slot = guest_ref<GameProgressRecord>(save_slot_address(device, m));
    char text[ROW_TEXT_BYTES] = {};
    uint8_t stamp[8];
    std::memcpy(stamp, &slot.time_a, 8);
    // The stamp is kept whole: a long name gives way to it.
    char stamp_text[ROW_TEXT_BYTES] = {};
    append_save_time_text(stamp_text, ROW_TEXT_BYTES, stamp);
    // The name gets what the stamp leaves: a 20-character stamp leaves 124 - 1 - 20 = 103 bytes.
    // strnlen also bounds a name that has no terminator within that room, and the zeroed buffer
    // terminates the copied part.
    const size_t room = ROW_TEXT_BYTES - 1 - std::strlen(stamp_text);
    std::memcpy(text, slot.save_name, strnlen(slot.save_name, room));
    append(text, ROW_TEXT_BYTES, stamp_text);
    guest_write<int32_t>(rows + 4 * m, text_entry(text));
    const int32_t e = slot.last_entry;
    // Index SAVE_PICTURE_SPRITES itself holds the overlay sprite, so the upper bound is exclusive;
    // letting it through would show the overlay as a save's picture. A negative entry means no
    // picture and is not logged.
    const uint32_t picture = e >= 0 && e < SAVE_PICTURE_SPRITES ? save_sprite_in(sprites, static_cast<uint32_t>(e)) : 0;
    if (e >= 0 && !picture && rate_first_then_pow2(st.bad_save_picture, 1))
      log_line("[SAVE] save %d of device %d names picture %d, which is not a catalogue picture; its row shows none", m,
               device, e);
    guest_write<uint32_t>(pictures + 4 * m, picture);
    guest_write<uint32_t>(overlays + 4 * m, picture ? overlay_sprite : 0);
    // save_list_show uses this index to set up the panel, so a row without a sprite must hold -1
    // even when the save names some other number.
    row_picture[m] = picture ? e : -1;
  }
  return saves;
}

void save_screen_fill_list(uint32_t body) {
  const int32_t prev = screen(body).selected;
  const int32_t device = screen(body).device;
  const int32_t count = save_device_field_3700(device);
  const int32_t status = save_device_field_3704(device);
  // This is a copy, not a reference: it keeps the values from before the refill, and writing to it
  // would not reach the screen.
  const SaveScreen s = screen(body);
  OptionsSaveLoadState& st = options_save_load_state();
  // A negative count with any status but not-ready leaves nothing to list. This path returns
  // before the write-back, so the body's selection, new-save index and row pictures stay as the
  // last refill left them.
  if (count < 0 && status != SAVE_DEVICE_NOT_READY) {
    listbox_clear_items(s.list);
    if (status == SAVE_DEVICE_ABSENT) {
      if (s.info_text) text_element_set_text(s.info_text, NO_DEVICE_TEXT, STYLE_DESCRIPTION);
      if (s.device_label) text_element_set_text(s.device_label, NO_DEVICE_TEXT, STYLE_CENTRE);
    }
    for (const uint32_t e : {s.label_a, s.label_b, s.value_a, s.value_b}) show(e, 0);
    for (const uint32_t e : {s.info_text, s.device_label})
      if (e) text_element_set_shown_length(e, 0);
    return;
  }
  save_screen_show_device(body, 0);
  // The two labels go off just for a device with no saves and no room. A full device that holds
  // three saves still shows them.
  const uint32_t labels_shown = count == 0 && status == SAVE_DEVICE_NO_ROOM ? 0 : 1;
  show(s.label_a, labels_shown);
  show(s.label_b, labels_shown);
  show(s.value_a, 1);
  show(s.value_b, 1);

  GuestStackFrame frame;
  // One block carries three arrays of SAVE_SCREEN_ROWS words, one after the other: text keys,
  // pictures, overlays. The frame owns it, so the addresses are good until this method returns.
  const uint32_t rows = frame.alloc(3 * 4 * SAVE_SCREEN_ROWS, 4);
  if (!rows) return;
  const uint32_t pictures = rows + 4 * SAVE_SCREEN_ROWS, overlays = pictures + 4 * SAVE_SCREEN_ROWS;
  const uint32_t overlay_sprite = save_screen_overlay_sprite();
  int32_t row_picture[SAVE_SCREEN_ROWS];
  // Starting from the screen's present entries gives rows this refill does not reach a defined
  // value, since the whole array is copied back below.
  std::memcpy(row_picture, s.row_picture, sizeof row_picture);
  const int32_t saves = save_list_rows(device, count, st.save_sprites, rows, pictures, overlays, row_picture);
  int32_t n = saves;
  int32_t new_item = s.new_item;
  // The new-save row needs saves + 1 below 16, so 14 saves still get it at index 14 and 15 saves
  // do not. A usable device with 3 saves puts it at index 3 and makes n 4; a not-ready device puts
  // it at index 0 as the sole row.
  if (saves + 1 < LIST_LIMIT && (status == SAVE_DEVICE_USABLE || status == SAVE_DEVICE_NOT_READY)) {
    new_item = status == SAVE_DEVICE_USABLE ? saves : 0;
    n = new_item + 1;
    guest_write<int32_t>(rows + 4 * new_item, NEW_SAVE_TEXT);
    guest_write<uint32_t>(pictures + 4 * new_item, overlay_sprite);
    guest_write<uint32_t>(overlays + 4 * new_item, 0);
    row_picture[new_item] = -1;
  }
  int32_t selected = s.selected;
  int32_t description = NEW_SAVE_TEXT;
  // The selection and its text come from the list box before save_list_show lays out the new rows.
  // With the new-save row at index 0 the body's selection is kept and the description is the
  // new-save text.
  if (new_item > 0) {
    selected = listbox_selected(s.list);
    const uint32_t out = frame.alloc(4, 4);
    description = 0;
    if (out) {
      listbox_item_text(s.list, selected, out);
      description = guest_read<int32_t>(out);
    }
  }
  {
    SaveScreen& w = screen(body);
    w.new_item = new_item;
    w.selected = selected;
    std::memcpy(w.row_picture, row_picture, sizeof row_picture);
  }
  if (s.info_text) {
    text_element_set_text(s.info_text, description, STYLE_DESCRIPTION);
    text_element_set_shown_length(s.info_text, prev != selected ? 1 : 0);
  }
  // The save screen marks a picture to show whether or not its panel was made.
  const int32_t shown = save_list_show(s.list, rows, pictures, overlays, n, selected, row_picture, s.picture_panel);
  screen(body).picture_shown = shown != 0 ? 1 : 0;
}

// Returns 0 when the selected row has no picture, 1 when the panel was set up, and -1 when there
// is a picture but no panel. The caller treats both non-zero results as a picture to show.
int32_t save_list_show(uint32_t list, uint32_t rows, uint32_t pictures, uint32_t overlays, int32_t n, int32_t selected,
                       const int32_t row_picture[SAVE_SCREEN_ROWS], uint32_t panel) {
  listbox_copy_items_a(list, pictures, n);
  listbox_copy_items_b(list, overlays, n);
  listbox_layout(list, rows, n, 2, 0);
  // A row outside the rows the screen keeps (the body's first refill may run before a selection
  // was read) shows no picture.
  const int32_t e = selected >= 0 && selected < static_cast<int32_t>(SAVE_SCREEN_ROWS) ? row_picture[selected] : -1;
  if (e == -1) return 0;
  if (!panel) return -1;
  catalogue_picture_setup(panel, static_cast<uint32_t>(e));
  return 1;
}
