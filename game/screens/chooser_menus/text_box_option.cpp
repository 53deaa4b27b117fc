// Text box option screen
// Screen class 32, a page of the two-player pause screen: a title, an optional player label, the
// option's row label and its two choices (left off, right on), the choice of the edited value
// highlighted. The set-up copies the saved option into the edited value, a pick changes it, and
// the teardown keeps it as the saved option.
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
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t HIGHLIGHT = 2;
constexpr int32_t TITLE_TEXT = 0x6FA, ROW_TEXT = 0x6DE;
constexpr int32_t OFF_TEXT = 0x3AA, ON_TEXT = 0x3A9;
constexpr int32_t ALIGN_LEFT = 1, ALIGN_CENTRE = 2;
constexpr float TEXT_SIZE = 18.0f;

TextBoxOptionScreen& page(uint32_t body) { return guest_ref<TextBoxOptionScreen>(body); }
// Drops the fraction instead of rounding: 320.5 becomes 320.
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

}  // namespace

// screen_message fills m and may settle the message itself; an answer of 0 or more is returned as
// it is, and a negative one leaves the message to the switch. There 1 means handled and 0 means
// not known to this class.
uint32_t text_box_option_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  ScreenMessage m;
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  switch (m.id) {
    case MSG_INIT: text_box_option_setup(body, header, m.handle, data, time, m.sender); return 1;
    case MSG_SCREEN_DRAW: screen_draw_elements(m.handle); return 1;
    case MSG_SCREEN_UPDATE: text_box_option_update(time, header, m.handle, body, data, m.sender); return 1;
    case MSG_DESTROY: text_box_option_teardown(body, m.handle, header, data, time, m.sender); return 1;
    default: return 0;
  }
}

// Builds the page from top to bottom. Calls that create objects can move the body, so it is
// resolved again before a new handle is stored, and the set-up stops if the screen has gone.
void text_box_option_setup(uint32_t body, uint32_t, uint32_t handle, uint32_t record, uint32_t, uint32_t) {
  const uint32_t table = text_table_handle();
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  const Rect r = page(body).head.rect;
  const int32_t port = static_cast<int32_t>(page(body).head.pad);
  const int32_t width = r.right - r.left;
  const F87 c = K_FLOAT_HALF();
  const int32_t cx = trunc32(F87(r.left) + c * F87(width));
  {
    // Clearing the handles before anything is created lets the teardown run after a set-up that
    // stopped early: parts that were not made read as 0 and are skipped.
    TextBoxOptionScreen& p = page(body);
    p.next_input_time = p.repeat_time = 0;
    std::memset(p.reserved, 0, sizeof p.reserved);
    p.backed_out = p.accepted = 0;
    p.title = p.player_label = 0;
    p.choices = ChoiceRow{};
  }
  // Must come before the choices are made, because their highlight is decided from the edited
  // value.
  text_box_option_edit() = guest_read<uint32_t>(TEXT_BOX_OPTION_ADDR);
  GuestStackFrame frame;
  // One element record serves the heading and the labels in turn, so a field set for one stays
  // until it is overwritten.
  const uint32_t element = owned_element_record(frame, handle);
  if (!element) return;

  // The x argument comes back to the screen's left edge: with left 10 and width 621, cx is 320
  // (from 320.5), the half width is 310, and 320 - 310 = 10.
  const PageHeading h = page_heading(handle, element, width, cx - trunc32(c * F87(width)), r.left + 16, r.top + 30, port,
                                     TITLE_TEXT);
  if (!(body = resolve_cached(handle))) return;
  page(body).title = h.title;
  page(body).player_label = h.player;
  // The row label is selected before its text is set, and stays selected.
  static constexpr int32_t ROW_RECT[4] = {16, 0, 200, 26};
  // ROW_RECT holds edges, not a size. With left and top at 0 the label spans x 42 to 226 and y 60
  // to 86, which is 184 by 26.
  set_rect(element, ROW_RECT[0] + r.left + 26, r.top + 60, ROW_RECT[2] + r.left + 26, ROW_RECT[3] + r.top + 60);
  guest_ref<ElementInitRecord>(element).class_word = HIGHLIGHT;
  const uint32_t row = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, element, ELEMENT_RECORD_BYTES);
  if (row) {
    screen_add_element(handle, row);
    send_msg_12003(handle, row);
    text_element_set_text(row, ROW_TEXT, ALIGN_LEFT);
    element_set_word44(row, TEXT_SIZE);
  }
  if (!(body = resolve_cached(handle))) return;
  page(body).choices.label = row;
  // text_width takes no size of its own, so the size has to be set before the two choices are
  // measured or their boxes would not fit the text.
  text_set_param(TEXT_SIZE);

  // The box is 40 wider than the text, leaving 20 on either side of the centred words. The on
  // choice is placed w0 + 30 to the right of this one, so a longer off text pushes it along: with
  // w0 at 30 they start 60 apart.
  const int32_t w0 = trunc32(text_width(table_resource_entry(table, OFF_TEXT)));
  const int32_t off_rect[4] = {0, 0, w0 + 40, 26};
  const uint32_t off = screen_make_label(handle, element, off_rect, 2 * r.left + 242, r.top + 60, HIGHLIGHT, OFF_TEXT,
                                         ALIGN_CENTRE, TEXT_SIZE);
  // This test and the one for the on choice exclude each other, so at most one choice starts
  // highlighted; a saved value other than 0 counts as on.
  if (off && text_box_option_edit() == 0) send_msg_12003(handle, off);
  if (!(body = resolve_cached(handle))) return;
  page(body).choices.first = off;
  const int32_t w1 = trunc32(text_width(table_resource_entry(table, ON_TEXT)));
  const int32_t on_rect[4] = {0, 0, w1 + 40, 26};
  const uint32_t on = screen_make_label(handle, element, on_rect, 2 * r.left + 272 + w0, r.top + 60, HIGHLIGHT, ON_TEXT,
                                        ALIGN_CENTRE, TEXT_SIZE);
  if (on && text_box_option_edit() != 0) send_msg_12003(handle, on);
  if ((body = resolve_cached(handle))) page(body).choices.second = on;
}

// Changes just the edited value and the highlight; the saved option waits for accept or the
// teardown. Left wins if both directions are given, and with neither nothing changes, which is how
// the update's up and down calls pass through.
void text_box_option_pick(uint32_t left, uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t right) {
  // Copied, so the two handles stay usable even if the first message moves the body.
  const ChoiceRow c = page(body).choices;
  if (left) {
    text_box_option_edit() = 0;
    send_msg_12003(handle, c.first);
    send_msg_12004(handle, c.second);
  } else if (right) {
    text_box_option_edit() = 1;
    send_msg_12004(handle, c.first);
    send_msg_12003(handle, c.second);
  }
}

// Saves the edited value without looking at accepted or backed_out. Back works because the update
// has already put the saved value into the edit: saved 0, right makes the edit 1, back makes it 0
// again, and 0 is written here. A pick left without either button is saved as well.
void text_box_option_teardown(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, text_box_option_edit());
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  // Taken as a copy, since destroying objects in the loop must not affect the handles still to be
  // read.
  const TextBoxOptionScreen p = page(body);
  for (const uint32_t h : {p.title, p.player_label, p.choices.label, p.choices.first, p.choices.second})
    if (h) destroy_object(h);
}

// The sound set's handle lives in a guest word between class load and unload, and the unload gives
// back the reference taken here.
void text_box_option_class_load() { guest_write<uint32_t>(TEXT_BOX_SOUND_ADDR, make_sound_set(LIST_BOX_SOUND_NAME_ADDR)); }
void text_box_option_class_unload() { release_resource(guest_read<uint32_t>(TEXT_BOX_SOUND_ADDR)); }

namespace {
uint32_t text_box_handler_word() { return guest_addr::text_box_option_handler; }
uint32_t text_box_load_word() { return guest_addr::text_box_option_class_load; }
uint32_t text_box_unload_word() { return guest_addr::text_box_option_class_unload; }
}  // namespace
// The last two entries are the class load and unload, which bracket the use of the sound set.
TABLE_CLASS(SCREEN_GROUP, 32, &text_box_handler_word, &text_box_load_word, &text_box_unload_word);
