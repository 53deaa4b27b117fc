// Load screen data model, building and list refresh
// Set-up builds the screen over its rectangle: the picture panel at the display's right, the list
// box of saves, the device strip above it, the information column under the picture and the button
// hint; then it scans save device 0 under a notice and leaves the save-layer work running behind
// any message box. The first draw past set-up fills the list and every refill period refills it;
// the tick refills it after a reported device change. Teardown destroys what set-up made. The
// class keeps its own block of catalogue pictures, the rows' overlay and its banner.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/view_constants.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/load_screen.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

// Keeps a list of saves in step with the save layer, which owns the count and status of the
// device. Set-up makes the parts, stores their handles, installs the tick and runs the first scan;
// after that both draw and tick lead to load_screen_fill_list, which rebuilds rows, texts and
// picture from the save layer's present state. The body holds what has to last between fills: the
// selected row, the picture of each row, whether the panel is shown and when the next refill is
// due. The save layer's frame callback is scene-wide, so teardown has to remove it.
GUEST_SYNTHETIC_ROUTINE_ROWS(LOAD_SCREEN_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t FRAME_ELEMENT_CLASS = 2;
constexpr uint32_t NO_HIGHLIGHT = 1;
constexpr int32_t STYLE_CENTRE = 2, STYLE_DESCRIPTION = 0x10;
constexpr int32_t LABEL_A_TEXT = 887, LABEL_B_TEXT = 889;
constexpr int32_t NO_DEVICE_TEXT = 1235, UNUSABLE_TEXT = 1230, FULL_TEXT = 1753;
constexpr int32_t LOAD_NOTICE_KIND = 0;

LoadScreen& screen(uint32_t body) { return guest_ref<LoadScreen>(body); }
// Drops the fraction, so 400.7 becomes 400.
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }
uint32_t sprites() { return options_save_load_state().load_sprites; }
// Accepts a zero handle, so callers need not check whether the element was made.
void show(uint32_t element, uint32_t on) {
  if (element) set_instance_flag2(element, on);
}

}  // namespace

// The range check also turns -1, the mark of a row without a picture, into 0, and keeps out the
// records that follow the pictures in the block.
uint32_t load_screen_picture_sprite(int32_t entry) {
  return entry >= 0 && entry < SAVE_PICTURE_SPRITES ? save_sprite_in(sprites(), static_cast<uint32_t>(entry)) : 0;
}

uint32_t load_screen_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time) {
  // Set-up also receives the instance header, where it installs the tick, and draw receives the
  // time, which drives the refill.
  static constexpr ScreenClassRoutines ROUTINES{
      [](const ScreenCall& c) { load_screen_setup(c.header, c.handle, c.body, c.data); },
      [](const ScreenCall& c) { load_screen_draw(c.handle, c.body, c.time); },
      [](const ScreenCall& c) { load_screen_update(c.handle, c.body); },
      [](const ScreenCall& c) { load_screen_teardown(c.handle, c.body); }};
  return screen_class_message(header, body, state, message, data, time, ROUTINES);
}

void load_screen_setup(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  text_table_handle();
  screen_object_create_view(handle, data);
  if (!(body = resolve_cached(handle))) return;
  {
    LoadScreen& s = screen(body);
    s.loaded = s.cancelled = s.device = 0;
    // Zero makes the refill due at the first draw with a time above 0. The panel stays undrawn
    // until a fill reports a picture.
    s.next_refresh_ms = 0;
    s.picture_shown = 0;
  }
  const Rect S = screen(body).head.rect;
  GuestStackFrame frame;

  // The information column's x comes from the panel's place whether or not the panel was made.
  SaveListParts parts;
  // Makes the picture panel and the list. On failure set-up ends before the tick and the frame
  // callback are installed.
  if (!save_list_parts_make(handle, load_screen_picture_sprite(0), parts)) return;
  if (!(body = resolve_cached(handle))) return;
  store_list_parts(screen(body), parts);
  const float px = parts.px;

  // One record serves all the elements below; each rectangle is written over the last.
  const uint32_t element = owned_element_record(frame, handle);
  if (!element) return;
  guest_ref<ElementInitRecord>(element).class_word = NO_HIGHLIGHT;
  set_rect(element, S.left - 6, S.top + 42, S.left + 348, S.top + 82);
  const uint32_t device_frame = create_object(ELEMENT_GROUP, FRAME_ELEMENT_CLASS, element, ELEMENT_RECORD_BYTES);
  if (device_frame) screen_add_element(handle, device_frame);
  // The record is unchanged since the frame was made, so the label covers the same 354 by 40
  // strip. For a screen at left 100, top 50 that is 94 to 448 across and 92 to 132 down.
  const uint32_t device_label = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, element, ELEMENT_RECORD_BYTES);
  if (device_label) {
    screen_add_element(handle, device_label);
    send_msg_12003(handle, device_label);
    element_set_word44(device_label, 20.0f);
  }

  const int32_t x = trunc32(F87(px));
  const int32_t t = S.top;
  // The column is placed by offsets from the top of the screen. With top 50 the frame spans 238 to
  // 410, the text 254 to 290, and the two labels 323 to 341 and 341 to 359, one directly under the
  // other.
  const uint32_t info_frame = save_info_frame_make(handle, element, x, t + 188, t + 360);
  const uint32_t info_text = save_info_line(handle, element, x, t + 204, t + 240, -1, 16.0f);
  const uint32_t label_a = save_info_line(handle, element, x, t + 273, t + 291, LABEL_A_TEXT, 16.0f);
  const uint32_t label_b = save_info_line(handle, element, x, t + 291, t + 309, LABEL_B_TEXT, 16.0f);
  const uint32_t hint = save_hint_make(handle, element);
  if (!(body = resolve_cached(handle))) return;
  {
    LoadScreen& s = screen(body);
    s.device_frame = device_frame;
    s.device_label = device_label;
    // Repeats the x, top and bottom given to the information frame and must change with them; the
    // right edge is taken as 186 further on.
    s.info_rect[0] = x, s.info_rect[1] = t + 188, s.info_rect[2] = x + 186, s.info_rect[3] = t + 360;
    s.info_frame = info_frame;
    s.info_text = info_text;
    s.label_a = label_a, s.label_b = label_b;
    s.hint = hint;
  }
  // Installed only after the handles are stored, because the tick refills the list through them.
  guest_ref<InstanceHeader>(header).tick = load_screen_tick_routine_word();
  savegame_load_step(0);
  // The scan comes before the device is shown, so the label and the information line reflect its
  // result.
  savegame_run_with_notice(LOAD_NOTICE_KIND);
  if (!(body = resolve_cached(handle))) return;
  load_screen_show_device(body, 1);
  set_scene_frame_callback(guest_addr::savegame_run_operation);
}

void load_screen_teardown(uint32_t handle, uint32_t body) {
  screen_destroy_elements(handle);
  if ((body = resolve_cached(handle))) {
    // A copy of the handles, so that the loop does not depend on the body while objects are being
    // destroyed.
    const LoadScreen s = screen(body);
    for (const uint32_t h : {s.picture_panel, s.device_frame, s.device_label, s.info_frame, s.list, s.info_text,
                             s.label_a, s.label_b, s.hint})
      if (h) destroy_object(h);
  }
  // Outside the check on the body, since the callback belongs to the scene and would otherwise go
  // on running after the screen has gone.
  set_scene_frame_callback(0);
}

void load_screen_tick(uint32_t, uint32_t body) {
  text_table_handle();
  if (save_devices_current()) return;
  // Runs before the refill, which takes its count and status from the save layer.
  savegame_run_with_notice(LOAD_NOTICE_KIND);
  load_screen_fill_list(body);
}

void load_screen_draw(uint32_t handle, uint32_t body, uint32_t now) {
  text_table_handle();
  // The comparison is strict and the next time counts from now, not from the missed deadline, so a
  // long pause causes one refill and not several. With an interval of 1000, a fill at 5000 sets
  // 6000 and the next comes at 6001 or later.
  if (screen(body).next_refresh_ms < now) {
    load_screen_fill_list(body);
    if (!(body = resolve_cached(handle))) return;
    screen(body).next_refresh_ms =
        static_cast<uint32_t>(crt_truncate(static_cast<double>(now) + static_cast<double>(LIST_REFILL_INTERVAL_MS)));
  }
  // Copied after the refill, so a picture that has just changed state is drawn or left out in this
  // same frame.
  const LoadScreen s = screen(body);
  if (s.list) send_message(MSG_SCREEN_DRAW, handle, s.list, 0, 0);
  if (s.picture_panel && s.picture_shown) send_message(MSG_SCREEN_DRAW, handle, s.picture_panel, 0, 0);
  screen_draw_elements(handle);
  // The banner is two places after the last picture; the record between them is not a picture
  // either.
  if (const uint32_t banner = save_sprite_in(sprites(), SAVE_PICTURE_SPRITES + 1)) {
    const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
    const float w = guest_ref<SpriteRecord>(banner).width;
    const float k = BANNER_CENTRE_FACTOR;
    sprite_draw(banner, static_cast<float>(e.left) + k * static_cast<float>(e.right - e.left) - k * w,
                static_cast<float>(e.top) + BANNER_TOP_OFFSET);
  }
}

// With no label nothing is done, not even to the information line. A device that is not ready puts
// its message in that line, whatever the caller asked for with animate.
void load_screen_show_device(uint32_t body, int32_t animate) {
  const LoadScreen s = screen(body);
  if (!s.device_label) return;
  save_device_label_show(s.device_label, animate);
  if (save_device_field_3704(s.device) == SAVE_DEVICE_NOT_READY && s.info_text)
    text_element_set_text(s.info_text, UNUSABLE_TEXT, STYLE_DESCRIPTION);
}

void load_screen_fill_list(uint32_t body) {
  // Taken before the fill writes anything, so s.selected remains the row of the previous fill even
  // after the body gets the new one.
  const LoadScreen s = screen(body);
  const int32_t count = save_device_field_3700(s.device);
  const int32_t status = save_device_field_3704(s.device);
  if (count <= 0) {
    listbox_clear_items(s.list);
    show(s.label_a, 0);
    show(s.label_b, 0);
    // For states in which the device's name is not shown: the strip and the information line carry
    // the same message. The usable and full states keep the name in the strip.
    const auto status_text = [&](int32_t text) {
      if (s.info_text) text_element_set_text(s.info_text, text, STYLE_DESCRIPTION);
      if (s.device_label) text_element_set_text(s.device_label, text, STYLE_CENTRE);
    };
    switch (status) {
      case SAVE_DEVICE_USABLE:
        // Text -1 is what the line was created with, so this puts it back to having no message.
        if (s.info_text) text_element_set_text(s.info_text, -1, STYLE_DESCRIPTION);
        load_screen_show_device(body, 0);
        break;
      case SAVE_DEVICE_ABSENT: status_text(NO_DEVICE_TEXT); break;
      case SAVE_DEVICE_NOT_READY: status_text(UNUSABLE_TEXT); break;
      case SAVE_DEVICE_NO_ROOM:
        if (s.info_text) text_element_set_text(s.info_text, FULL_TEXT, STYLE_DESCRIPTION);
        load_screen_show_device(body, 0);
        break;
      default: break;
    }
    for (const uint32_t e : {s.info_text, s.device_label})
      if (e) text_element_set_shown_length(e, 0);
    return;
  }
  load_screen_show_device(body, 0);
  show(s.label_a, 1);
  show(s.label_b, 1);

  GuestStackFrame frame;
  // One allocation holds three arrays and a final word. The body's layout allows 32 rows, so each
  // array takes 128 bytes, the whole takes 388, and the word for the description starts at byte
  // 384.
  const uint32_t rows = frame.alloc(3 * 4 * SAVE_SCREEN_ROWS + 4, 4);
  if (!rows) return;
  const uint32_t pictures = rows + 4 * SAVE_SCREEN_ROWS, overlays = pictures + 4 * SAVE_SCREEN_ROWS;
  const uint32_t out = overlays + 4 * SAVE_SCREEN_ROWS;
  int32_t row_picture[SAVE_SCREEN_ROWS];
  // The row pictures are worked on in a local copy that starts from the last fill's values and
  // goes back to the body afterwards.
  std::memcpy(row_picture, s.row_picture, sizeof row_picture);
  const int32_t n = save_list_rows(s.device, count, sprites(), rows, pictures, overlays, row_picture);
  // Read before the new rows are handed over, and passed on with them.
  const int32_t selected = listbox_selected(s.list);
  listbox_item_text(s.list, selected, out);
  const int32_t description = guest_read<int32_t>(out);
  {
    LoadScreen& w = screen(body);
    w.selected = selected;
    std::memcpy(w.row_picture, row_picture, sizeof row_picture);
  }
  if (s.info_text) {
    text_element_set_text(s.info_text, description, STYLE_DESCRIPTION);
    // Gets 1 only when the selection differs from the previous fill. Going from row 2 to row 4
    // gives 1; the next fill, still on row 4, gives 0.
    text_element_set_shown_length(s.info_text, selected != s.selected ? 1 : 0);
  }
  const int32_t shown = save_list_show(s.list, rows, pictures, overlays, n, selected, row_picture, s.picture_panel);
  // A negative result leaves the panel as it was; 0 hides it and a positive value lets draw show
  // it.
  if (shown >= 0) screen(body).picture_shown = shown;
}

// Fills the same state word that sprites() reads and that class unload releases, so all load
// screens share one set of pictures.
void load_screen_class_load() {
  static constexpr int32_t BANNER_RECT[4] = {0, 45, 255, 80};
  save_sprites_make(options_save_load_state().load_sprites, LOAD_BANNER_TEXTURE, BANNER_RECT, "load screen");
}

void load_screen_class_unload() { save_sprites_release(options_save_load_state().load_sprites); }

// The tick is not part of this registration; set-up puts it into the header of each instance.
TABLE_CLASS(SCREEN_GROUP, LOAD_SCREEN_CLASS, &load_screen_handle_message_routine_word,
            &load_screen_class_load_routine_word, &load_screen_class_unload_routine_word);
