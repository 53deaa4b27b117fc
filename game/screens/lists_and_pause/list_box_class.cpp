// List box screen class and frame geometry
// Screen class 17: a frame panel, an up and a down mark and 15 text rows, which owner screens
// place and size with listbox_build_frame and drive by forwarding their draw and update messages.
// The rows are drawn once the frame reports it has finished opening.
#include <cstring>

#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

// Builds and runs a list box from its creation message to its destruction. Setup makes the panel,
// marks and rows as separate elements and keeps their handles in the screen's body;
// listbox_build_frame later gives the box its real size and place and works out how many rows fit.
// Draw waits for the panel, then sets rows_shown once and refreshes the rows. Creating objects may
// leave the body pointer stale, so the code resolves the handle again afterwards and stops when
// the lookup gives 0. The row pitch, taken from row_height_base and text_size, ties setup, sizing
// and visible_rows together.
GUEST_ROUTINE_ROWS(LISTS_AND_PAUSE_ROUTINES)
GUEST_UNCALLED_ENTRY_ROWS(LISTS_AND_PAUSE_UNCALLED)

namespace {

constexpr uint32_t PANEL_CLASS = 2, MARK_CLASS = 3, ROW_CLASS = 1;
// MARK_INSET sets the marks' distance from the frame's right and top edges, the gap above the
// first row and the height taken off before rows are counted, so a change moves all of these
// together.
constexpr int32_t MIN_ROW_BASE = 14, SETUP_TEXT_SIZE = 14, MARK_INSET = 16;
constexpr uint32_t UP_MARK_PICTURE = 2, DOWN_MARK_PICTURE = 3;
constexpr uint32_t SETUP_PLACEMENT = 9;

ListBoxScreen& lb(uint32_t body) { return guest_ref<ListBoxScreen>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }
float k_row_text() { return guest_read<float>(ROW_TEXT_FACTOR_ADDR); }
float k_row_height() { return guest_read<float>(ROW_HEIGHT_FACTOR_ADDR); }

// The row pitch: the row height base less the text size's share.
int32_t row_pitch(const ListBoxScreen& l) { return l.row_height_base - trunc32(F87(l.text_size) * F87(k_row_text())); }

void move_rect(int32_t* r, int32_t dx, int32_t dy) {
  r[0] += dx;
  r[2] += dx;
  r[1] += dy;
  r[3] += dy;
}

ScreenElement* element_head(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  return body ? &guest_ref<ScreenElement>(body) : nullptr;
}

// The up mark's rectangle at the frame's top right; the down mark's below it.
void place_marks(const ListBoxScreen& l, int32_t up_dx, int32_t down_dx) {
  const F87 a(arrow_sprite_height());
  const int32_t c = trunc32(F87(arrow_sprite_width()));
  int32_t up[4] = {0, 0, c, trunc32(a)};
  move_rect(up, l.frame_rect[0] + l.frame_width - MARK_INSET + up_dx, l.frame_rect[1] + MARK_INSET);
  if (ScreenElement* e = element_head(l.up_mark)) std::memcpy(e->rect, up, sizeof up);
  // The same rectangle is moved on from the up mark's place. The added height - 16 - a cancels the
  // inset, so the down mark's bottom meets the frame's bottom, give or take the dropped fraction.
  move_rect(up, down_dx, trunc32(F87(l.frame_height - MARK_INSET) - a));
  if (ScreenElement* e = element_head(l.down_mark)) std::memcpy(e->rect, up, sizeof up);
}

}  // namespace

uint32_t listbox_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time) {
  ScreenMessage m;
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  const uint32_t handle = m.handle;
  switch (m.id) {
    case MSG_INIT: listbox_setup(data, body, header, handle, time, m.sender); return 1;
    case MSG_DESTROY: listbox_teardown(body, header, handle, data, time, m.sender); return 1;
    case MSG_TIMER: destroy_object(handle); return 1;
    case MSG_SCREEN_DRAW: listbox_draw(body, handle, header, data, time, m.sender); return 1;
    case MSG_SCREEN_UPDATE: listbox_update(body, header, handle, data, time, m.sender); return 1;
    default: return 0;
  }
}

void listbox_setup(uint32_t record, uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t) {
  const int32_t base = static_cast<int32_t>(guest_ref<ScreenInitRecord>(record).class_word);
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  {
    ListBoxScreen& l = lb(body);
    const Rect r = l.head.rect;
    l.frame_left = r.left;
    l.frame_top = r.top;
    l.frame_width = r.right - r.left;
    l.frame_height = r.bottom - r.top;
    l.placement = SETUP_PLACEMENT;
    l.rows_shown = l.row_word = l.input_gate = l.repeat_time = 0;
    l.text_size = SETUP_TEXT_SIZE;
    // The creator passes the row height base in the record's class word; values under 14 are
    // raised to 14.
    l.row_height_base = base > MIN_ROW_BASE ? base : MIN_ROW_BASE;
    for (uint32_t i = 0; i < LISTBOX_ITEMS; ++i) {
      l.item_text[i] = l.item_a[i] = l.item_b[i] = 0;
      l.selectable[i] = 1;
    }
    l.selected = l.first_visible = l.visible_rows = l.count = 0;
    // -1 means no item is confirmed; 0 would name the first item.
    l.confirmed = -1;
    // Cleared handles let teardown skip the parts that were not made if setup stops early.
    l.frame = l.up_mark = l.down_mark = 0;
    std::memset(l.rows, 0, sizeof l.rows);
  }
  GuestStackFrame frame;
  // One stack record serves the panel, both marks and the rows; only its rectangle and class word
  // change between them, and the owner stays set.
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!element) return;
  std::memset(g2h(element), 0, ELEMENT_RECORD_BYTES);
  const int32_t L = lb(body).frame_left, T = lb(body).frame_top, W = lb(body).frame_width, H = lb(body).frame_height;
  set_rect(element, L, T, L + W, T + H);
  guest_ref<ElementInitRecord>(element).owner = handle;
  const uint32_t panel = create_object(ELEMENT_GROUP, PANEL_CLASS, element, ELEMENT_RECORD_BYTES);
  if (!(body = resolve_cached(handle))) return;
  lb(body).frame = panel;
  if (panel) {
    screen_add_element(handle, panel);
    if (const uint32_t p = resolve_cached(panel))
      copy_rect(body + static_cast<uint32_t>(offsetof(ListBoxScreen, frame_rect)),
                p + static_cast<uint32_t>(offsetof(ScreenElement, rect)));
  }
  const F87 a(arrow_sprite_height());
  const int32_t c = trunc32(F87(arrow_sprite_width()));
  set_rect(element, 0, 0, c, trunc32(a));
  offset_rect(element, L + W - MARK_INSET, T + MARK_INSET);
  for (uint32_t which = 0; which < 2; ++which) {
    if (which == 1) offset_rect(element, 0, trunc32(F87(H - MARK_INSET) - a));
    const uint32_t mark = create_object(ELEMENT_GROUP, MARK_CLASS, element, ELEMENT_RECORD_BYTES);
    if (!(body = resolve_cached(handle))) return;
    (which == 0 ? lb(body).up_mark : lb(body).down_mark) = mark;
    if (mark) {
      screen_add_element(handle, mark);
      element_set_word40(mark, which == 0 ? UP_MARK_PICTURE : DOWN_MARK_PICTURE);
      set_instance_flag2(mark, 0);
    }
  }
  const int32_t pitch = row_pitch(lb(body));
  set_rect(element, 0, 0, W, pitch);
  // Row r starts at T + 16 + the arrow height + r * pitch, because the record moves down one pitch
  // after each row.
  offset_rect(element, L, T + MARK_INSET + trunc32(a));
  guest_ref<ElementInitRecord>(element).class_word = lb(body).row_word;
  const float size = static_cast<float>(lb(body).text_size);
  // All 15 rows are made whatever the frame's height. They start switched off, and listbox_refresh
  // switches on those that visible_rows and the item count allow.
  for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) {
    const uint32_t row = create_object(ELEMENT_GROUP, ROW_CLASS, element, ELEMENT_RECORD_BYTES);
    if (!(body = resolve_cached(handle))) return;
    lb(body).rows[r] = row;
    element_set_word44(row, size);
    screen_add_element(handle, row);
    set_instance_flag2(row, 0);
    offset_rect(element, 0, pitch);
  }
}

void listbox_build_frame(uint32_t list, uint32_t position, uint32_t flags, int32_t width, int32_t height,
                         int32_t text_size, uint32_t row_word) {
  uint32_t body = resolve_cached(list);
  if (!body) return;
  const int32_t old_left = lb(body).frame_left, old_top = lb(body).frame_top;
  const uint32_t panel = lb(body).frame;
  lb(body).frame_width = width;
  element_set_width(panel, static_cast<float>(width));
  lb(body).frame_rect[2] = lb(body).frame_rect[0] + width;
  lb(body).frame_height = height;
  element_set_height(panel, static_cast<float>(height));
  lb(body).frame_rect[3] = lb(body).frame_rect[1] + height;
  ListBoxScreen& l = lb(body);
  l.text_size = text_size;
  // The base only grows here: a base of 14 with text size 18 becomes 18, and a later smaller text
  // size leaves it at 18.
  l.row_height_base = std::max(l.row_height_base, text_size);
  // With height 216 and a pitch of 20, (216 - 16) / 20 gives 10 visible rows; a part row is
  // dropped.
  const int32_t pitch = row_pitch(l);
  // A pitch of 0 or less leaves no room for a row.
  l.visible_rows = pitch > 0 ? (height - MARK_INSET) / pitch : 0;
  l.placement = flags;
  const F87 x(guest_read<float>(position)), y(guest_read<float>(position + 8));
  const F87 half(K_FLOAT_HALF());
  int32_t L = l.frame_left, T = l.frame_top;
  // The lowest set bit of 1, 2 and 4 decides the left edge: for x = 300 and width 240, bit 1 gives
  // 300 and bit 2 gives 60. With none set the old edge stays.
  if (flags & 1) L = trunc32(x);
  else if (flags & 2) L = trunc32(x) - width;
  else if (flags & 4) L = trunc32(x - F87(width) * half);
  if (flags & 8) T = trunc32(y);
  else if (flags & 16) T = trunc32(y) + height;
  else if (flags & 32) T = trunc32(y + F87(height) * half);
  l.frame_left = L;
  l.frame_top = T;
  const int32_t dx = L - old_left, dy = T - old_top;
  // Elements hold absolute rectangles, so a new corner means moving the panel, frame_rect, rows
  // and marks too. With the corner unchanged the block is skipped and the rows' rectangles stay as
  // they were.
  if (dx || dy) {
    GuestStackFrame frame;
    if (const uint32_t to = frame.alloc(12, 4)) {
      guest_write<float>(to, static_cast<float>(L));
      guest_write<float>(to + 4, 0.0f);
      guest_write<float>(to + 8, static_cast<float>(T));
      element_move_to(panel, to);
    }
    if (!(body = resolve_cached(list))) return;
    ListBoxScreen& m = lb(body);
    move_rect(m.frame_rect, dx, dy);
    for (uint32_t r = 0; r < LISTBOX_ROWS; ++r)
      if (ScreenElement* e = element_head(m.rows[r])) {
        move_rect(e->rect, dx, dy);
        e->rect[2] = e->rect[0] + width;
        e->rect[3] = e->rect[1] + pitch;
      }
    place_marks(m, 0, -trunc32(F87(arrow_sprite_width())));
  }
  if (!(body = resolve_cached(list))) return;
  for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) {
    text_element_set_word56(lb(body).rows[r], static_cast<int32_t>(row_word));
    element_set_word44(lb(body).rows[r], static_cast<float>(text_size));
  }
  std::memcpy(&lb(body).head.rect, lb(body).frame_rect, sizeof lb(body).frame_rect);
}

// Shares out the height left after 32, two arrow heights and the rows' text. With a 16-high arrow
// and a factor of 1, height 216, 6 rows and text size 18 give (216 - 32 - 32 - 108) / 6 = 7.33, so
// 7. rows is the divisor and must not be 0.
int32_t listbox_row_height(int32_t height, int32_t rows, int32_t text_size) {
  const F87 a(arrow_sprite_height());
  const F87 v = ((F87(static_cast<float>(height - 32)) - (a + a)) -
                 F87(static_cast<float>(rows)) * (F87(k_row_height()) * F87(static_cast<float>(text_size)))) /
                F87(static_cast<float>(rows));
  // Narrowing to float comes first: 19.99999999 rounds to 20 there and is not cut to 19.
  return trunc32(F87(static_cast<float>(v.v)));
}

void listbox_teardown(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  // A copy is taken because destroying parts may leave no body to read, and the row handles are
  // still needed after that.
  const ListBoxScreen before = lb(body);
  for (uint32_t h : {before.up_mark, before.down_mark, before.frame})
    if (h) destroy_object(h);
  if ((body = resolve_cached(handle))) {
    ListBoxScreen& l = lb(body);
    for (uint32_t i = 0; i < LISTBOX_ITEMS; ++i) {
      l.item_text[i] = l.item_a[i] = l.item_b[i] = 0;
      l.selectable[i] = 1;
    }
  }
  for (uint32_t row : before.rows)
    if (row) destroy_object(row);
  screen_destroy_elements(handle);
}

void listbox_draw(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  // The panel's word 80 turns nonzero when it has opened. The refresh is run once at that moment,
  // as listbox_layout holds its own refresh back until rows_shown is set.
  if (!lb(body).rows_shown && element_word_80(lb(body).frame)) {
    lb(body).rows_shown = 1;
    listbox_refresh(handle, body);
  }
  if (!(body = resolve_cached(handle))) return;
  if (!lb(body).rows_shown) send_msg_12002(lb(body).frame, handle);
  else screen_draw_elements(handle);
}

// The sound set sits at one fixed address shared by the list boxes; listbox_update plays it when
// up or down is taken.
void listbox_class_load() { guest_write<uint32_t>(LISTBOX_SOUND_SET_ADDR, make_sound_set(LIST_BOX_SOUND_NAME_ADDR)); }

void listbox_class_unload() { release_resource(guest_read<uint32_t>(LISTBOX_SOUND_SET_ADDR)); }

namespace {
uint32_t listbox_handler_word() { return guest_addr::listbox_handle_message; }
uint32_t listbox_load_word() { return guest_addr::listbox_class_load; }
uint32_t listbox_unload_word() { return guest_addr::listbox_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, LISTBOX_CLASS, &listbox_handler_word, &listbox_load_word, &listbox_unload_word);
