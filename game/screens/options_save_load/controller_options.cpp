// Controller options screen
// Screen class 31, a page of the pause options screen: the title, an optional player line, and
// three rows (vibration, invert A, invert B), each a label and its choices for 0 and 1, the choice
// of the row's value highlighted. The set-up copies the committed values into the working values;
// the teardown commits the vibration choice in force. The owner reads the accepted and cancelled
// words through the accessors here.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

// Builds, draws and tears down the page in answer to its class messages, and hands input to
// screen31_update. The option values live outside the body: the committed ones behind
// invert_a_option, invert_b_option and vibration_choice, the working ones in the shared
// OptionsSaveLoadState, which the set-up fills before an update edits them. The body holds the
// element handles, the selected row, the input times and the two result words. A body address
// counts as stale once elements have been made or destroyed, so the code resolves the handle again
// before it uses the body.
GUEST_SYNTHETIC_ROUTINE_ROWS(OPTIONS_SAVE_LOAD_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t HIGHLIGHT = 2;
constexpr int32_t TITLE_TEXT = 0x6F8;
constexpr int32_t ALIGN_LEFT = 1, ALIGN_CENTRE = 2;
constexpr float TEXT_SIZE = 18.0f;

// Text-table indices, and the row's offset below the view's top. `off` is the choice for value 0
// and `on` the one for 1. The array runs in the order of the body's rows (vibration, invert A,
// invert B), so the two must change together.
struct RowTexts {
  int32_t label, off, on, y;
};
constexpr RowTexts ROW_TEXTS[3] = {{0x3A8, 0x3AA, 0x3A9, 60}, {0x6D8, 0x6EA, 0x6E9, 96}, {0x6D7, 0x6EA, 0x6E9, 132}};

ControllerOptionsScreen& page(uint32_t body) { return guest_ref<ControllerOptionsScreen>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

// text_width is given no size here, so text_set_param has to run before this. The fraction is
// dropped: a width of 57.9 gives 57.
int32_t text_pixels(uint32_t table, int32_t index) {
  return trunc32(text_width(table_resource_entry(table, static_cast<uint32_t>(index))));
}

}  // namespace

uint32_t screen31_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  ScreenMessage m;
  // An answer of 0 or more is final and goes straight back; a negative one leaves the message,
  // decoded in `m`, to the switch.
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  switch (m.id) {
    case MSG_INIT: screen31_setup(m.handle, body, data); return 1;
    case MSG_DESTROY: screen31_teardown(m.handle, body); return 1;
    case MSG_SCREEN_DRAW: screen_draw_elements(m.handle); return 1;
    case MSG_SCREEN_UPDATE: screen31_update(m.handle, body, time); return 1;
    default: return 0;
  }
}

void screen31_setup(uint32_t handle, uint32_t body, uint32_t record) {
  OptionsSaveLoadState& st = options_save_load_state();
  const uint32_t table = text_table_handle();
  st.invert_edit[0] = invert_a_option();
  st.invert_edit[1] = invert_b_option();
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  const Rect r = page(body).head.rect;
  const int32_t port = static_cast<int32_t>(page(body).head.pad);
  const int32_t width = r.right - r.left;
  const F87 k = K_FLOAT_HALF();
  // Left edge that centres a heading 20 narrower than the view. The two terms are truncated
  // separately: left 0 and width 640 give 320 - 310 = 10.
  const int32_t x0 = trunc32(F87(r.left) + k * F87(width)) - trunc32(k * F87(width - 20));
  st.vibration_edit = vibration_choice();
  {
    // Zeroed before the first element is made: if the set-up stops early, the teardown finds 0 for
    // what was not created and skips it. Row 0 matches no option row, so directions do nothing
    // until the set-up reaches its end.
    ControllerOptionsScreen& p = page(body);
    p.selected_row = 0;
    p.cancelled = p.accepted = 0;
    p.repeat_time = p.input_time = 0;
    p.title_label = p.player_label = 0;
    std::memset(p.rows, 0, sizeof p.rows);
  }
  text_set_param(TEXT_SIZE);
  GuestStackFrame frame;
  const uint32_t element = owned_element_record(frame, handle);
  // The heading and the labels are all made through this one record; without it the page stays
  // empty and no row is selected.
  if (!element) return;

  const PageHeading h = page_heading(handle, element, width - 20, x0, r.left, r.top + 30, port, TITLE_TEXT);
  if (!(body = resolve_cached(handle))) return;
  page(body).title_label = h.title;
  page(body).player_label = h.player;

  static constexpr int32_t LABEL[4] = {16, 0, 200, 26};
  for (uint32_t row = 0; row < 3; ++row) {
    const uint32_t label = screen_make_label(handle, element, LABEL, r.left + 10, r.top + ROW_TEXTS[row].y, HIGHLIGHT,
                                             ROW_TEXTS[row].label, ALIGN_LEFT, TEXT_SIZE);
    if (!(body = resolve_cached(handle))) return;
    page(body).rows[row].label = label;
  }
  // Set again before the choices are measured, because their rectangles and the second choice's
  // position come from the text widths.
  text_set_param(TEXT_SIZE);
  const int32_t values[3] = {st.vibration_edit, invert_a_option(), invert_b_option()};
  for (uint32_t row = 0; row < 3; ++row) {
    const RowTexts& t = ROW_TEXTS[row];
    const int32_t off_width = text_pixels(table, t.off);
    const int32_t off_rect[4] = {0, 0, off_width + 40, 26};
    // The second choice starts off_width + 30 after the first: with the view's left at 0 and a
    // first text 50 wide, they go at 210 and 290.
    const uint32_t off =
        screen_make_label(handle, element, off_rect, 2 * r.left + 210, r.top + t.y, HIGHLIGHT, t.off, ALIGN_CENTRE, TEXT_SIZE);
    // A label that could not be made has handle 0 and is sent nothing. Value 0 lights the first
    // choice and any other value the second.
    if (off && values[row] == 0) send_msg_12003(handle, off);
    const int32_t on_width = text_pixels(table, t.on);
    const int32_t on_rect[4] = {0, 0, on_width + 40, 26};
    const uint32_t on = screen_make_label(handle, element, on_rect, 2 * r.left + 240 + off_width, r.top + t.y, HIGHLIGHT,
                                          t.on, ALIGN_CENTRE, TEXT_SIZE);
    if (on && values[row] != 0) send_msg_12003(handle, on);
    if (!(body = resolve_cached(handle))) return;
    page(body).rows[row].first = off;
    page(body).rows[row].second = on;
  }
  // The handles are read from a copy, so the loop does not depend on the body while messages go
  // out. The labels are unlit first and the top one lit after, which leaves one row marked.
  const ControllerOptionsScreen p = page(body);
  for (const ChoiceRow& row : p.rows) send_msg_12004(handle, row.label);
  send_msg_12003(handle, p.rows[0].label);
  if ((body = resolve_cached(handle))) page(body).selected_row = FIRST_OPTION_ROW;
}

void screen31_teardown(uint32_t handle, uint32_t body) {
  // Vibration is written back even without an accept, while invert edits that were not accepted
  // are dropped. Right after a cancel this changes nothing, as the cancel has already reset
  // vibration_edit.
  vibration_choice() = options_save_load_state().vibration_edit;
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  // The children are gone already; these catch an element that could not be added.
  const ControllerOptionsScreen p = page(body);
  for (const uint32_t h : {p.title_label, p.player_label})
    if (h) destroy_object(h);
  for (const ChoiceRow& row : p.rows)
    for (const uint32_t h : {row.label, row.first, row.second})
      if (h) destroy_object(h);
}

// The handle is kept in the shared state because a class load has no body to hold it; the unload
// releases that same handle.
void screen31_class_load() { options_save_load_state().options_sound_set = make_sound_set(MOVE_SOUND_NAME_ADDR); }
void screen31_class_unload() { release_resource(options_save_load_state().options_sound_set); }

// Gives 0 for a handle that does not resolve, which the caller cannot tell from a page not yet
// accepted.
uint32_t screen31_accepted(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? page(body).accepted : 0;
}

uint32_t screen31_cancelled(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? page(body).cancelled : 0;
}

// The update sets these words but does not reset them, so a result stays readable until this call
// or a new set-up.
void screen31_clear_result(uint32_t screen) {
  if (const uint32_t body = resolve_cached(screen)) page(body).cancelled = page(body).accepted = 0;
}

TABLE_CLASS(SCREEN_GROUP, 31, &screen31_handle_message_routine_word, &screen31_class_load_routine_word,
            &screen31_class_unload_routine_word);
