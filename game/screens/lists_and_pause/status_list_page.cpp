// Status list page
// Screen class 5: a page that the pause screens open inside their panel. Under a title it lists the
// first six shown entries of the objective table as wrapped text with a shadow, marked entries in a
// second colour and, when a value came with the mark, with a marker beside them. It takes no choice:
// a confirm or a downward press hands the focus back to its owner.
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// Opens, lays out and draws a read-only list of objectives, then gives the focus back on a pad
// press. status_list_open sizes a creation record from the caller's panel and creates the screen;
// set-up stores a shrunken text rectangle in the body, and each draw derives the title, text box
// and marker positions from it. Nothing about the entries is kept between frames, so a change in
// the objective table shows at the next draw.
constexpr uint32_t PANEL_ELEMENT_CLASS = 2;
constexpr uint32_t TITLE_TEXT = 844;
constexpr float TITLE_SIZE = 20.0f, ENTRY_SIZE = 16.0f, MARKER_SIZE = 19.0f;
constexpr uint32_t TEXT_COLOUR = 0xFFC4CAD0, MARKED_COLOUR = 0xFFABA000, SHADOW_COLOUR = 0xFF000000;
constexpr int32_t INSET_X = 10, INSET_Y = 5, TEXT_LEFT = 20, TEXT_TOP = 10;
// Set-up's inset and these offsets chain together: a page from 60 to 580 gives a text rectangle
// from 70 to 570, text starting at 90, a box 500 - 36 = 464 wide ending at 554, and a marker at
// 79.
constexpr int32_t BOX_HEIGHT = 48, BOX_NARROWER = 36, MARKER_LEFT = 11;
constexpr int32_t ENTRIES_SHOWN = 6;
constexpr uint32_t WRAP_LAYOUT = 3;
constexpr int32_t PAGE_HALF_WIDTH = 260, PAGE_ABOVE_PANEL = 20;

StatusListScreen& page(uint32_t body) { return guest_ref<StatusListScreen>(body); }
uint32_t text_of(uint32_t index) { return table_resource_entry(text_table_handle(), index); }
int32_t trunc_int(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

}  // namespace

// Truncates only after the left edge is added: 100 and 541 give 220.5 + 100 = 320.5, so 320.
int32_t screen_centre_x(int32_t left, int32_t right) {
  return static_cast<int32_t>(crt_truncate((F87(right - left) * F87(K_FLOAT_HALF()) + F87(left)).v));
}

uint32_t status_list_open(uint32_t record, uint32_t panel_rect) {
  ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
  // Taken before the copy overwrites the record's rectangle: the page is centred on the caller's
  // original rectangle, while its top and bottom come from the panel.
  const int32_t cx = screen_centre_x(r.rect.left, r.rect.right);
  copy_rect(record, panel_rect);
  r.rect.top -= PAGE_ABOVE_PANEL;
  r.rect.left = cx - PAGE_HALF_WIDTH;
  r.rect.right = cx + PAGE_HALF_WIDTH;
  return create_object(SCREEN_GROUP, STATUS_LIST_CLASS, record, SCREEN_RECORD_BYTES);
}

void status_list_setup(uint32_t body, uint32_t handle, uint32_t record) {
  screen_object_create_view(handle, record);
  // The body address passed in is not relied on once the view is created; a handle that no longer
  // resolves ends the set-up.
  if (!(body = resolve_cached(handle))) return;
  // This masks and sets nothing: the flag survives only if it was already there, and the others
  // are cleared.
  page(body).head.flags &= SCREEN_MAY_HAND_FOCUS;
  GuestStackFrame frame;
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!element) return;
  ElementInitRecord& r = guest_ref<ElementInitRecord>(element);
  const Rect rect = page(body).head.rect;
  r = ElementInitRecord{{rect.left, rect.top, rect.right, rect.bottom}, 0, handle, 0};
  if (const uint32_t panel = create_object(ELEMENT_GROUP, PANEL_ELEMENT_CLASS, element, ELEMENT_RECORD_BYTES)) {
    element_set_word40(panel, 0);
    screen_add_element(handle, panel);
    element_word_84_set(panel, 1);
  }
  if (!(body = resolve_cached(handle))) return;
  // The copy reads from the body address itself, so the screen's rectangle must stay the first
  // field of the body.
  const uint32_t text_rect = body + offsetof(StatusListScreen, text_rect);
  copy_rect(text_rect, body);
  inflate_rect(text_rect, -INSET_X, -INSET_Y);
}

void status_list_draw(uint32_t body, uint32_t handle) {
  const uint32_t title = text_of(TITLE_TEXT);
  screen_draw_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  const StatusListScreen s = page(body);
  const F87 x0(static_cast<float>(s.text_rect[0] + TEXT_LEFT)), y0(static_cast<float>(s.text_rect[1] + TEXT_TOP));
  if (title) {
    const F87 shift(K_FLOAT_ONE());
    text_set_param(TITLE_SIZE);
    text_draw_at(static_cast<float>(x0 + shift), static_cast<float>(y0 + shift), SHADOW_COLOUR, title);
    text_draw_at(static_cast<float>(x0), static_cast<float>(y0), TEXT_COLOUR, title);
  }
  const float y1 = static_cast<float>(y0 + F87(guest_read<float>(STATUS_TITLE_ADVANCE_ADDR)));
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(16, 4);
  if (!box) return;
  // The box is built at the origin and then moved into place. Its height is also the row pitch, so
  // a long text does not push later entries down.
  set_rect(box, 0, 0, s.text_rect[2] - s.text_rect[0] - BOX_NARROWER, BOX_HEIGHT);
  offset_rect(box, trunc_int(x0), trunc_int(F87(y1)));
  int32_t shown = 0;
  // i walks the table while shown counts drawn rows, so missing and unlisted entries leave no gap.
  // Six rows of 48 take 288 units.
  for (int32_t i = 0; i < static_cast<int32_t>(OBJECTIVE_COUNT) && shown < ENTRIES_SHOWN; ++i) {
    const uint32_t e = group3_table_entry(i);
    if (!e) continue;
    const ObjectiveEntry entry = guest_read<ObjectiveEntry>(e);
    if (!entry.listed) continue;
    ++shown;
    const uint32_t colour = entry.result_set ? MARKED_COLOUR : TEXT_COLOUR;
    // Set again for each entry because the previous pass ends with the marker size in force, even
    // when it drew no marker.
    text_set_param(ENTRY_SIZE);
    offset_rect(box, 1, 1);
    text_print_wrapped(box, SHADOW_COLOUR, text_of(entry.text), WRAP_LAYOUT, 0.0f);
    // Undoes the shadow's shift; without it each row would drift one unit right and down.
    offset_rect(box, -1, -1);
    text_print_wrapped(box, colour, text_of(entry.text), WRAP_LAYOUT, 0.0f);
    text_set_param(MARKER_SIZE);
    // result_set alone changes the colour; the marker also needs a nonzero result.
    if (entry.result_set && entry.result) {
      const Rect b = guest_read<Rect>(box);
      const float y = static_cast<float>(F87(static_cast<float>(b.top)) + F87(guest_read<float>(STATUS_MARKER_DROP_ADDR)));
      text_draw_at(static_cast<float>(b.left - MARKER_LEFT), y, TEXT_COLOUR, STATUS_MARKER_TEXT_ADDR);
    }
    offset_rect(box, 0, BOX_HEIGHT);
  }
}

void status_list_update(uint32_t body, uint32_t handle) {
  const int32_t port = static_cast<int32_t>(page(body).head.pad);
  const uint32_t owner = page(body).head.owner;
  bool act = menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START);
  if (!act) {
    const float threshold = K_FLOAT_ZERO();
    // A negative port means all pads. Port 2 gives the range 2 to 3, so one pad; the PAD_PORTS
    // bound in the loop keeps a larger port from indexing past the records.
    const uint32_t first = port < 0 ? 0 : static_cast<uint32_t>(port), last = port < 0 ? PAD_PORTS : first + 1;
    for (uint32_t k = first; k < last && k < PAD_PORTS && !act; ++k) {
      const PadRecord& p = pad_record_ref(k);
      // The stick needs its pressed mark and a value below zero, as the mark alone does not give
      // the direction.
      act = p.pressed[PAD_DPAD_DOWN] != 0 || (p.pressed[PAD_LEFT_Y] != 0 && p.value[PAD_LEFT_Y] < threshold);
    }
  }
  if (!act) return;
  // The owner's handle was read at the top, so the hand-over does not need the body after this
  // page is deactivated.
  screen_activate(handle, 0);
  screen_activate(owner, 1);
}

uint32_t status_list_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time) {
  // The entries are positional: set-up, draw, update, teardown.
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { status_list_setup(c.body, c.handle, c.data); },
      [](const ScreenCall& c) { status_list_draw(c.body, c.handle); },
      [](const ScreenCall& c) { status_list_update(c.body, c.handle); },
      [](const ScreenCall& c) { screen_destroy_elements(c.handle); }};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
uint32_t status_list_handler_word() { return guest_addr::status_list_handle_message; }
}  // namespace
// The two null words are the class load and unload routines; the page keeps no class-wide
// resources.
TABLE_CLASS(SCREEN_GROUP, STATUS_LIST_CLASS, &status_list_handler_word, nullptr, nullptr);
