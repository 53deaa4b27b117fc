// Display mode screen
// A 360 x 150 framed panel centred on the screen: a heading, the current mode and the two modes as
// choices. Up and down move between the choices (wrapping), A or START on the other mode asks
// first, then sets the mode and asks within ten seconds whether to keep it (the old mode returns
// unless the answer is yes). B or BACK hands the focus back to the owner and, when no move came in
// the same update, raises the closed word.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/guest_cpu.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(DISPLAY_MODE_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t PANEL_CLASS = 2;
constexpr int32_t FRAME_TITLE = 0x498, HEADING_TEXT = 0x4A0, FIRST_MODE_TEXT = 0x499, SECOND_MODE_TEXT = 0x49B;
constexpr int32_t ASK_SECOND = 0x49C, ASK_FIRST = 0x49D, KEEP_QUESTION = 0x49F;
constexpr int32_t STYLE_LEFT = 1, STYLE_CENTRED = 2;
constexpr uint32_t YES_NO_BOX = 1, TIMED_BOX = 6, KEEP_SECONDS = 10;
enum Row : int32_t { HEADING, CURRENT, FIRST_CHOICE, SECOND_CHOICE };

DisplayModeScreen& screen(uint32_t body) { return guest_ref<DisplayModeScreen>(body); }
uint32_t& mode_word() { return render_globals().display_mode_word; }

// The text of a mode word: the first mode for 0, the second for 1 to 3, none otherwise.
int32_t mode_text(uint32_t word) { return word == 0 ? FIRST_MODE_TEXT : word <= 3 ? SECOND_MODE_TEXT : -1; }

// A text element over `rect` added to the screen, with its text and size (0 when none was made).
uint32_t make_row(uint32_t handle, uint32_t record, const int32_t rect[4], int32_t text, int32_t style, float size) {
  set_rect(record, rect[0], rect[1], rect[2], rect[3]);
  const uint32_t row = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, record, ELEMENT_RECORD_BYTES);
  if (!row) return 0;
  screen_add_element(handle, row);
  if (text >= 0) text_element_set_text(row, text, style);
  element_set_word44(row, size);
  return row;
}

// The d-pad direction or the left stick's vertical press of that sign, on the port (each of the
// four in turn when it is negative; within a port the d-pad first).
bool moved(int32_t port, uint32_t dpad, float sign) {
  for (uint32_t k = 0; k < PAD_PORTS; ++k) {
    if (port >= 0 && static_cast<uint32_t>(port) != k) continue;
    const PadRecord& r = pad_record_ref(k);
    if (r.pressed[dpad] || (r.pressed[PAD_LEFT_Y] && r.value[PAD_LEFT_Y] * sign > 0.0f)) return true;
  }
  return false;
}

int32_t ask(uint32_t handle, int32_t text, uint32_t kind, uint32_t seconds, int32_t port) {
  return run_message_box(handle, table_resource_entry(text_table_handle(), static_cast<uint32_t>(text)), kind, seconds,
                         0, port);
}

}  // namespace

uint32_t screen25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  static constexpr ScreenClassRoutines ROUTINES{[](const ScreenCall& c) { screen25_setup(c.handle, c.body, c.data); },
                                                [](const ScreenCall& c) { screen_draw_elements(c.handle); },
                                                [](const ScreenCall& c) { screen25_update(c.handle, c.body); },
                                                [](const ScreenCall& c) { screen_destroy_elements(c.handle); }};
  return screen_class_message(header, body, state, message, data, time, ROUTINES);
}

void screen25_setup(uint32_t handle, uint32_t body, uint32_t record) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  screen(body).closed = 0;
  std::memset(screen(body).rows, 0, sizeof screen(body).rows);
  const Rect s = screen(body).head.rect;
  const int32_t cx = s.left + ((s.right - s.left - 360) >> 1), cy = s.top + ((s.bottom - s.top - 150) >> 1);
  GuestStackFrame frame;
  const uint32_t element = owned_element_record(frame, handle);
  if (!element) return;
  set_rect(element, cx, cy, cx + 360, cy + 150);
  if (const uint32_t f = create_object(ELEMENT_GROUP, PANEL_CLASS, element, ELEMENT_RECORD_BYTES)) {
    element_set_word40(f, static_cast<uint32_t>(FRAME_TITLE));
    screen_add_element(handle, f);
  }
  const uint32_t word = mode_word();
  struct RowLayout {
    int32_t top, text, style;
    float size;
  };
  const RowLayout layouts[4] = {{30, HEADING_TEXT, STYLE_CENTRED, 12.0f},
                            {50, mode_text(word), STYLE_CENTRED, 12.0f},
                            {90, FIRST_MODE_TEXT, STYLE_LEFT, 16.0f},
                            {115, SECOND_MODE_TEXT, STYLE_LEFT, 16.0f}};
  uint32_t rows[4];
  for (int32_t n = 0; n < 4; ++n) {
    const int32_t rect[4] = {cx, cy + layouts[n].top, cx + 360, cy + layouts[n].top + 25};
    rows[n] = make_row(handle, element, rect, layouts[n].text, layouts[n].style, layouts[n].size);
  }
  if (!(body = resolve_cached(handle))) return;
  std::memcpy(screen(body).rows, rows, sizeof rows);
  screen(body).selected_row = word == 0 ? FIRST_CHOICE : SECOND_CHOICE;
  send_msg_12003(handle, rows[screen(body).selected_row]);
}

void screen25_show_current_mode(uint32_t element) {
  if (const int32_t text = mode_text(mode_word()); text >= 0) text_element_set_text(element, text, STYLE_CENTRED);
}

void screen25_update(uint32_t handle, uint32_t body) {
  const int32_t port = static_cast<int32_t>(screen(body).head.pad);
  SoundRequests& sounds = sound_requests();
  const bool back = menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK);
  if (back) {
    sounds.back = 1;
    screen_activate(handle, 0);
    if (!(body = resolve_cached(handle))) return;
    screen_activate(screen(body).head.owner, 1);
    if (!(body = resolve_cached(handle))) return;
  }
  const bool down = moved(port, PAD_DPAD_DOWN, -1.0f);
  if (down || moved(port, PAD_DPAD_UP, 1.0f)) {
    sounds.move = 1;
    DisplayModeScreen& d = screen(body);
    send_msg_12004(handle, d.rows[d.selected_row & 3]);
    if (!(body = resolve_cached(handle))) return;
    int32_t row = screen(body).selected_row + (down ? 1 : -1);
    if (row > SECOND_CHOICE) row = FIRST_CHOICE;
    if (row < FIRST_CHOICE) row = SECOND_CHOICE;
    screen(body).selected_row = row;
    send_msg_12003(handle, screen(body).rows[row]);
    return;
  }
  if (back) {
    screen(body).closed = 1;
    return;
  }
  if (!menu_pad_pressed(port, PAD_A) && !menu_pad_pressed(port, PAD_START)) return;
  sounds.confirm = 1;
  const bool second = screen(body).selected_row == SECOND_CHOICE;
  const uint32_t value = second ? 1 : 0;
  if (value == mode_word()) return;
  const uint32_t old = mode_word();
  if (ask(handle, second ? ASK_SECOND : ASK_FIRST, YES_NO_BOX, 0, port) != 1) return;
  display_set_mode_word(value);
  if (ask(handle, KEEP_QUESTION, TIMED_BOX, KEEP_SECONDS, port) != 1) display_set_mode_word(old);
  if ((body = resolve_cached(handle))) screen25_show_current_mode(screen(body).rows[CURRENT]);
}

TABLE_CLASS(SCREEN_GROUP, DISPLAY_MODE_CLASS, &screen25_handle_message_routine_word, nullptr, nullptr);
