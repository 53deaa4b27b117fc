// Match options screen
// Screen class 35: a frame panel, a title and the option rows of a two-player match (the score
// limit 3, 5 or 7, and two-way rows for health, damage, units, weapon and, for some catalogue
// entries, fog), each preset from its match global. The rows' input steps move the highlighted
// row (0, 1, 2, 3, 5, 4 from the top, wrapping) and the selected choice; the update reads the
// choices back on accept. Nothing but the panel is drawn until the panel has opened.
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

// Builds and runs a page of option rows whose handles, cursor row and score limit are kept in the
// MatchOptionsScreen body. Setup creates the panel, title, labels and choices in turn, then puts
// the cursor on row 0. Each row step names its neighbours and hands over to row_step, which moves
// the cursor through match_options_select_row or changes a choice. Message 12003 selects an
// element and 12004 deselects it. Sending messages or creating objects can invalidate the body
// address, so it is resolved again before later writes.
constexpr uint32_t PANEL_CLASS = 2;
constexpr uint32_t PANEL_OPENS = 0, NO_HIGHLIGHT = 1, HIGHLIGHT = 2;
constexpr int32_t ALIGN_LEFT = 1, ALIGN_CENTRE = 2;
constexpr float TEXT_SIZE = 18.0f;
constexpr int32_t TITLE_TEXT = 0x74C, FIRST_TEXT = 0x3AA, SECOND_TEXT = 0x3A9;
constexpr int32_t LIMIT_TEXTS[3] = {0x32A, 0x32C, 0x32E};
// Matches LIMIT_TEXTS and limit_choice index for index, so a stored limit of 5 preselects choice
// 1. Another value preselects nothing, and left and right then leave it unchanged.
constexpr int32_t LIMITS[3] = {3, 5, 7};
// Both ends are included, so the byte table read by fog_row_offered covers 11 entries.
constexpr int32_t FOG_ENTRY_FIRST = 59, FOG_ENTRY_LAST = 69;
constexpr uint32_t FOG_OFFERED_CASE = 0xAE4A4, FOG_NOT_OFFERED_CASE = 0xAE522;
// The row-label cases in the order of the labels in the body: rows 5, 3, 4, 0, 1, 2.
constexpr uint32_t LABEL_CASES[6] = {0xAD981, 0xAD998, 0xAD9AF, 0xAD9C6, 0xAD9DD, 0xAD9F4};
// Gives the place of a row's label in body order, used when the table word is 0: row 0 is at index
// 3 and row 5 at index 0.
constexpr int32_t LABEL_CASE_OF_ROW[6] = {3, 4, 5, 1, 2, 0};

MatchOptionsScreen& screen(uint32_t body) { return guest_ref<MatchOptionsScreen>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

// y is measured from the top of the screen's rectangle, and pair names the body member that holds
// the row's label and its two choices.
struct RowPlace {
  int32_t row, y, label_text;
  ChoiceRow MatchOptionsScreen::*pair;  // null for row 0
};
// Indexed by row number, so entry n must describe row n. Row 5 at 264 lies above row 4 at 300,
// which is why the cursor goes 3, 5, 4.
constexpr RowPlace ROW_PLACES[6] = {{0, 120, 0x750, nullptr},
                                    {1, 156, 0x751, &MatchOptionsScreen::row1},
                                    {2, 192, 0x75A, &MatchOptionsScreen::row2},
                                    {3, 228, 0x74E, &MatchOptionsScreen::row3},
                                    {4, 300, 0x74F, &MatchOptionsScreen::row4},
                                    {5, 264, 0x74D, &MatchOptionsScreen::row5}};

uint32_t& label_of(MatchOptionsScreen& s, int32_t row) {
  // Row 0 is split off because its pair is a null member pointer, which must not be dereferenced.
  return row == 0 ? s.row0_label : (s.*ROW_PLACES[row].pair).label;
}

// The label fields in body order: rows 5, 3, 4, 0, 1, 2.
uint32_t labels_in_body_order(const MatchOptionsScreen& s, uint32_t out[6]) {
  const uint32_t l[6] = {s.row5.label, s.row3.label, s.row4.label, s.row0_label, s.row1.label, s.row2.label};
  std::memcpy(out, l, sizeof l);
  return 6;
}

// Whether row 4 (the fog) is offered for the current catalogue entry; -1 when the image's case
// word was none of the two cases (it was jumped to).
int32_t fog_row_offered() {
  const int32_t i = current_catalogue_index();
  if (i < FOG_ENTRY_FIRST || i > FOG_ENTRY_LAST) return 0;
  // One byte per entry: entry 62 reads byte 3, which then picks the word in the case table.
  const uint32_t b = guest_read<uint8_t>(MATCH_FOG_ROW_BYTES_ADDR + static_cast<uint32_t>(i - FOG_ENTRY_FIRST));
  static constexpr uint32_t CASES[2] = {FOG_OFFERED_CASE, FOG_NOT_OFFERED_CASE};
  const int32_t c = image_case(MATCH_FOG_ROW_CASES_ADDR, b, CASES, 2, 1);
  // Case 0 is offered and case 1 is not. A zero table word falls back to case 1, so the row is
  // left out.
  return c < 0 ? -1 : c == 0 ? 1 : 0;
}

// Moves the highlight to `target`: the six labels deselected in body order, the target's label
// selected, the row stored.
void move_to(uint32_t body, uint32_t handle, int32_t target) { match_options_select_row(static_cast<uint32_t>(target), body, handle); }

// One row step: up before down moves the cursor; left before right acts on the step's own row.
void row_step(uint32_t body, uint32_t handle, int32_t row, int32_t above, int32_t below, uint32_t up, uint32_t down,
              uint32_t right, uint32_t left) {
  if (up) move_to(body, handle, above);
  else if (down) move_to(body, handle, below);
  if (!(body = resolve_cached(handle))) return;
  MatchOptionsScreen& s = screen(body);
  if (row == 0) {
    const int32_t limit = s.score_limit;
    const uint32_t* c = s.limit_choice;
    // The three handles are copied before any message is sent, so the sends do not depend on the
    // body staying where it is.
    const uint32_t c0 = c[0], c1 = c[1], c2 = c[2];
    int32_t next = limit;
    if (left) {
      // Left steps down without wrapping: at 5 it selects the first choice, deselects the second
      // and stores 3, while at 3 it only selects the first choice again.
      if (limit == 3) send_msg_12003(handle, c0);
      else if (limit == 5) send_msg_12003(handle, c0), send_msg_12004(handle, c1), next = 3;
      else if (limit == 7) send_msg_12003(handle, c1), send_msg_12004(handle, c2), next = 5;
    } else if (right) {
      // Right mirrors this upwards, 3 to 5 to 7, and stays at 7.
      if (limit == 3) send_msg_12003(handle, c1), send_msg_12004(handle, c0), next = 5;
      else if (limit == 5) send_msg_12003(handle, c2), send_msg_12004(handle, c1), next = 7;
      else if (limit == 7) send_msg_12003(handle, c2);
    }
    // Written through a freshly resolved body after the messages. With neither left nor right
    // pressed, next is still the old limit.
    if ((body = resolve_cached(handle))) screen(body).score_limit = next;
    return;
  }
  const ChoiceRow pair = s.*ROW_PLACES[row].pair;
  // Left picks the first choice and right the second whatever was selected before, so pressing the
  // same way twice changes nothing. The choice is not written to the body here; it shows only in
  // which element is selected.
  if (left) {
    send_msg_12003(handle, pair.first);
    send_msg_12004(handle, pair.second);
  } else if (right) {
    send_msg_12004(handle, pair.first);
    send_msg_12003(handle, pair.second);
  }
}

// Row 4 is the bottom row when its label exists; otherwise row 5 is, and wrapping goes there.
int32_t last_row(uint32_t body) { return screen(body).row4.label ? 4 : 5; }

}  // namespace

int32_t image_case(uint32_t table, uint32_t index, const uint32_t* cases, uint32_t count, int32_t fallback) {
  // The index is not checked here, so the caller must keep it within the table. A word found in
  // cases returns its place, so play_row gets 2 for row 2, and a zero word returns the fallback.
  // Another word is taken as a guest routine and called; callers must then stop on -1, as that
  // routine has run in place of their own case.
  const uint32_t word = guest_read<uint32_t>(table + 4 * index);
  for (uint32_t k = 0; k < count; ++k)
    if (cases[k] == word) return static_cast<int32_t>(k);
  if (word == 0) return fallback;
  guest_call<void>(word, guest_conv_cdecl);
  return -1;
}

uint32_t match_options_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time) {
  ScreenMessage m;
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  switch (m.id) {
    // The four routines take body, header and handle in different orders, and all are uint32_t, so
    // a swapped pair would still compile.
    case MSG_INIT: match_options_setup(body, header, m.handle, data, time, m.sender); return 1;
    case MSG_SCREEN_DRAW: match_options_draw(body, m.handle, header, data, time, m.sender); return 1;
    case MSG_SCREEN_UPDATE: match_options_update(header, m.handle, body, data, time, m.sender); return 1;
    case MSG_DESTROY: match_options_teardown(body, m.handle, header, data, time, m.sender); return 1;
    default: return 0;
  }
}

void match_options_setup(uint32_t body, uint32_t header, uint32_t handle, uint32_t record, uint32_t, uint32_t) {
  const uint32_t table = text_table_handle();
  screen_object_create_view(handle, record);
  // Points the instance's tick at a routine that does nothing, leaving its work to the messages
  // handled above.
  guest_ref<InstanceHeader>(header).tick = guest_addr::empty_routine;
  text_set_param(TEXT_SIZE);
  if (!(body = resolve_cached(handle))) return;
  // A copy, not a reference, so the edges stay usable through the object creation below.
  const Rect r = screen(body).head.rect;
  const F87 k = K_FLOAT_HALF();
  const int32_t ref_x = trunc32(F87(r.left) + F87(r.right - r.left) * k);
  const int32_t ref_y = trunc32(F87(r.top) + F87(r.bottom - r.top) * k);
  {
    MatchOptionsScreen& s = screen(body);
    s.next_input_time = s.repeat_time = 0;
    s.row = s.backed_out = s.accepted = 0;
    s.score_limit = guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR);
    // The handles are cleared before anything is created, because setup can return part way and
    // teardown destroys whatever is not 0.
    s.panel_open = s.panel_element = s.title_element = s.row0_label = 0;
    s.row1 = s.row2 = s.row3 = s.row4 = s.row5 = ChoiceRow{};
    std::memset(s.limit_choice, 0, sizeof s.limit_choice);
  }
  GuestStackFrame frame;
  // One record serves the panel and then the labels and choices, as screen_make_label rewrites its
  // rectangle and class_word each time.
  const uint32_t element = owned_element_record(frame, handle);
  if (!element) return;
  ElementInitRecord& er = guest_ref<ElementInitRecord>(element);

  const int32_t px = trunc32(F87(ref_x) - F87(guest_read<float>(MATCH_PANEL_OFFSET_X_ADDR)));
  const int32_t py = trunc32(F87(ref_y) - F87(guest_read<float>(MATCH_PANEL_OFFSET_Y_ADDR)));
  set_rect(element, px, py, px + 524, py + 280);
  er.class_word = PANEL_OPENS;
  const uint32_t panel = create_object(ELEMENT_GROUP, PANEL_CLASS, element, ELEMENT_RECORD_BYTES);
  if (!(body = resolve_cached(handle))) return;
  // The panel is kept by handle and not added to the screen's elements here, so draw can show it
  // alone while it opens. A failed creation stores 0, which draw takes as open.
  screen(body).panel_element = panel;

  const int32_t width = r.right - r.left;
  const int32_t title_rect[4] = {0, 0, width - 20, 20};
  // Centres the title: with edges 0 and 640 the line is 620 wide and shifted by 320 - 310, so it
  // runs from 10 to 630.
  const uint32_t title = screen_make_label(handle, element, title_rect, ref_x - trunc32(F87(width - 20) * k), r.top + 90,
                                           NO_HIGHLIGHT, TITLE_TEXT, ALIGN_CENTRE, TEXT_SIZE);
  if (!(body = resolve_cached(handle))) return;
  screen(body).title_element = title;

  const int32_t offered = fog_row_offered();
  // The table's routine has been called in place of either case, so setup goes no further and no
  // rows are made.
  if (offered < 0) return;
  static constexpr int32_t LABEL_RECT[4] = {16, 0, 230, 26};
  for (const int32_t row : {0, 3, 4, 5, 1, 2}) {
    if (row == 3) text_set_param(TEXT_SIZE);
    // A skipped row 4 keeps its label at 0, which last_row and the loop over the choices read as
    // the row being absent.
    if (row == 4 && !offered) continue;
    const RowPlace& place = ROW_PLACES[row];
    const uint32_t label = screen_make_label(handle, element, LABEL_RECT, r.left + 10, r.top + place.y, HIGHLIGHT,
                                             place.label_text, ALIGN_LEFT, TEXT_SIZE);
    if (!(body = resolve_cached(handle))) return;
    label_of(screen(body), row) = label;
  }

  const int32_t limit = guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR);
  // The first limit's text width sets the spacing for all three choices. A width of 10 gives a
  // step of 40, so with the left edge at 0 they start at 290, 330 and 370, each 50 wide and
  // overlapping the next by 10.
  const int32_t step = trunc32(text_width(table_resource_entry(table, LIMIT_TEXTS[0]))) + 30;
  for (int32_t j = 0; j < 3; ++j) {
    const int32_t rect[4] = {0, 0, step + 10, 26};
    const uint32_t choice = screen_make_label(handle, element, rect, 290 + 2 * r.left + j * step, r.top + 120,
                                              HIGHLIGHT, LIMIT_TEXTS[j], ALIGN_CENTRE, TEXT_SIZE);
    if (choice && limit == LIMITS[j]) send_msg_12003(handle, choice);
    if (!(body = resolve_cached(handle))) return;
    screen(body).limit_choice[j] = choice;
  }

  const float fog = guest_read<float>(SPLIT_FOG_END_ADDR), threshold = K_FLOAT_ZERO();
  for (const int32_t row : {1, 5, 3, 4, 2}) {
    if (row == 4 && !screen(body).row4.label) continue;
    // Which choice the row's global selects: the first, the second, or (an unordered fog) none.
    int32_t selected = 0;
    switch (row) {
      case 1: selected = match_option_health() ? 2 : 1; break;
      case 5: selected = match_option_weapon() ? 2 : 1; break;
      // Reversed against the other flags: here a set flag selects the first choice, because it
      // says that units are off.
      case 3: selected = match_units_off() ? 1 : 2; break;
      // A fog distance above the threshold selects the second choice, and one at or below it the
      // first. A NaN fails both comparisons and selects neither.
      case 4: selected = fog > threshold ? 2 : fog <= threshold ? 1 : 0; break;
      default: selected = guest_read<int32_t>(MATCH_OPTION_DAMAGE_ADDR) ? 2 : 1; break;
    }
    const RowPlace& place = ROW_PLACES[row];
    // The second choice starts a to the right of the first. A text width of 24 gives 54, while the
    // first choice's own rectangle is 64 wide.
    const int32_t a = trunc32(text_width(table_resource_entry(table, FIRST_TEXT))) + 30;
    const int32_t b = trunc32(text_width(table_resource_entry(table, SECOND_TEXT)));
    const int32_t first_rect[4] = {0, 0, a + 10, 26}, second_rect[4] = {0, 0, b + 40, 26};
    const uint32_t first = screen_make_label(handle, element, first_rect, 290 + 2 * r.left, r.top + place.y, HIGHLIGHT,
                                             FIRST_TEXT, ALIGN_CENTRE, TEXT_SIZE);
    if (first && selected == 1) send_msg_12003(handle, first);
    const uint32_t second = screen_make_label(handle, element, second_rect, 290 + 2 * r.left + a, r.top + place.y,
                                              HIGHLIGHT, SECOND_TEXT, ALIGN_CENTRE, TEXT_SIZE);
    if (second && selected == 2) send_msg_12003(handle, second);
    if (!(body = resolve_cached(handle))) return;
    (screen(body).*place.pair).first = first;
    (screen(body).*place.pair).second = second;
  }
  // Comes last because it reads the label handles from the body, which must all be stored by now.
  match_options_select_row(0, body, handle);
}

void match_options_select_row(uint32_t row, uint32_t body, uint32_t handle) {
  uint32_t labels[6];
  // Handles are copied out first, so the messages below read nothing from the body.
  labels_in_body_order(screen(body), labels);
  for (const uint32_t l : labels) send_msg_12004(handle, l);
  // An out-of-range row leaves all labels deselected and the stored row as it was; the test also
  // guards both table lookups below.
  if (row > 5) return;
  // The case is a place in body order, not a row number: row 5 gives case 0, and labels[0] is row
  // 5's label.
  const int32_t c = image_case(MATCH_LABEL_CASES_ADDR, row, LABEL_CASES, 6, LABEL_CASE_OF_ROW[row]);
  if (c < 0) return;
  send_msg_12003(handle, labels[c]);
  if ((body = resolve_cached(handle))) screen(body).row = static_cast<int32_t>(row);
}

// The step routines take up before body and handle, and right before left. Up from the top row
// wraps to the bottom one, which is 4 or 5 depending on the fog row.
void match_options_row0_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left) {
  row_step(body, handle, 0, last_row(body), 1, up, down, right, left);
}
void match_options_row1_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left) {
  row_step(body, handle, 1, 0, 2, up, down, right, left);
}
void match_options_row2_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left) {
  row_step(body, handle, 2, 1, 3, up, down, right, left);
}
void match_options_row3_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left) {
  // Down goes to 5 and not 4, following the order on the screen.
  row_step(body, handle, 3, 2, 5, up, down, right, left);
}
void match_options_row4_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left) {
  row_step(body, handle, 4, 5, 0, up, down, right, left);
}
void match_options_row5_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left) {
  // Down goes to the fog row when it exists and wraps to row 0 otherwise, so the cursor never
  // lands on a row without a label.
  row_step(body, handle, 5, 3, last_row(body) == 4 ? 4 : 0, up, down, right, left);
}

void match_options_draw(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  MatchOptionsScreen& s = screen(body);
  // Without a panel there is nothing to wait for: the rows are drawn at once.
  if (!s.panel_open) s.panel_open = s.panel_element ? element_word_80(s.panel_element) : 1;
  // Copied before the panel's message, after which s may no longer point at the body.
  const uint32_t open = s.panel_open;
  send_msg_12002(s.panel_element, handle);
  if (open) screen_draw_elements(handle);
}

void match_options_teardown(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  // The whole body is copied so that the loop does not read it while objects are being destroyed.
  // Zero handles are skipped, such as row 4's three when no fog row was made.
  const MatchOptionsScreen s = screen(body);
  for (const uint32_t h : {s.panel_element, s.title_element, s.row5.label, s.row5.first, s.row5.second, s.row3.label,
                           s.row3.first, s.row3.second, s.row4.label, s.row4.first, s.row4.second, s.row0_label,
                           s.limit_choice[0], s.limit_choice[1], s.limit_choice[2], s.row1.label, s.row1.first,
                           s.row1.second, s.row2.label, s.row2.first, s.row2.second})
    if (h) destroy_object(h);
}

namespace {
// Gives the class table the handler's guest address, through which messages reach
// match_options_handler.
uint32_t match_options_handler_word() { return guest_addr::match_options_handler; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, 35, &match_options_handler_word, nullptr, nullptr);
