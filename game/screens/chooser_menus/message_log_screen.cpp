// Message log screen
// Screen class 20: the log of the status messages shown during a level. It keeps their text
// indices (at most 31; a full log drops every further message) and shows them in a list box child
// that draws, scrolls and reads the pad. At most one log lives at a time; its handle is kept in a
// guest word so that the status display and the pause screen find it.
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "sdk/crt/crt_math.h"

namespace {

// HALF_WIDTH must stay half of LIST_WIDTH, since the set-up subtracts it from the centre x to
// place the list's left edge: a centre of 320 gives a box from 60 to 580.
constexpr int32_t LIST_WIDTH = 520, LIST_HEIGHT = 280, HALF_WIDTH = 260, TEXT_SIZE = 16;
constexpr uint32_t ROW_WORD = 2, PLACEMENT = 9, ROW_STYLE = 2, LIST_ROW_BASE = 100;

// The reference points into the screen's body in guest memory, so it must be fetched again from a
// freshly resolved address once a call may have moved the body.
MessageLogScreen& log_body(uint32_t body) { return guest_ref<MessageLogScreen>(body); }

// The log's list box, or 0 without a log or a list box.
uint32_t live_list_box() {
  const uint32_t body = message_log_screen() ? resolve_cached(message_log_screen()) : 0;
  return body ? log_body(body).list_box : 0;
}

}  // namespace

// Builds the list box as a child centred across the screen and level with its top, then records
// the log's handle in the guest word through which message_log_add and the senders find it.
void message_log_setup(uint32_t body, uint32_t handle, uint32_t record) {
  screen_object_create_view(handle, record);
  // The body passed in is replaced, because creating the view can move or lose it; the same lookup
  // is repeated after create_object below.
  if (!(body = resolve_cached(handle))) return;
  // A copy, so the position sums further down do not depend on where the body lies by then.
  const Rect r = log_body(body).head.rect;
  const int32_t x =
      static_cast<int32_t>(crt_truncate((F87(r.right - r.left) * F87(K_FLOAT_HALF()) + F87(r.left)).v));
  message_log_screen() = handle;
  log_body(body).entry_count = 0;
  std::memset(log_body(body).entries, 0, sizeof log_body(body).entries);
  GuestStackFrame frame;
  const uint32_t list_record = frame.alloc(SCREEN_RECORD_BYTES, 4), position = frame.alloc(12, 4);
  if (!list_record || !position) return;
  // Fields not filled in below reach create_object as zero.
  std::memset(g2h(list_record), 0, SCREEN_RECORD_BYTES);
  // Sized at the origin first and then shifted, which keeps 520 by 280 whatever the position.
  set_rect(list_record, 0, 0, LIST_WIDTH, LIST_HEIGHT);
  offset_rect(list_record, x - HALF_WIDTH, r.top);
  ScreenInitRecord& lr = guest_ref<ScreenInitRecord>(list_record);
  lr.pad = log_body(body).head.pad;
  lr.owner = handle;
  lr.class_word = LIST_ROW_BASE;
  // Panel opening is off just while the list is created and laid out. No path returns before it is
  // switched on again at the end, and a new early return here would have to switch it on itself.
  set_panel_opening_enabled(0);
  const uint32_t list = create_object(SCREEN_GROUP, LISTBOX_CLASS, list_record, SCREEN_RECORD_BYTES);
  // Stored even when creation gave 0, since 0 is what the draw, update and add paths test for to
  // skip the list.
  if ((body = resolve_cached(handle))) log_body(body).list_box = list;
  if (list) {
    // The frame position is three floats: the centre x (not the left edge) less the loading block
    // shift, then 0, then the screen's top.
    guest_write<float>(position, static_cast<float>(F87(static_cast<float>(x)) - F87(guest_read<float>(LOADING_BLOCK_SHIFT_ADDR))));
    guest_write<float>(position + 4, 0.0f);
    guest_write<float>(position + 8, static_cast<float>(r.top));
    listbox_build_frame(list, position, PLACEMENT, LIST_WIDTH, LIST_HEIGHT, TEXT_SIZE, ROW_WORD);
    listbox_forward_864(list, 1, 1, 1, 1);
    // A first layout without items, so the list starts out empty; message_log_add lays it out
    // again with the real entries.
    listbox_layout(list, 0, 0, ROW_STYLE, 0);
  }
  set_panel_opening_enabled(1);
}

// Appends one text index and shows the whole log anew. The result is 1 once the entry is stored,
// even if the list could not be refreshed, and 0 without a log, for a negative index or when the
// log is full.
uint32_t message_log_add(int32_t text) {
  if (!message_log_screen() || text < 0) return 0;
  const uint32_t body = resolve_cached(message_log_screen());
  if (!body) return 0;
  MessageLogScreen& s = log_body(body);
  // Keeps the last slot unused. With 32 slots, a count of 30 still passes (31 < 32) and becomes
  // 31, while a count of 31 is refused.
  if (s.entry_count + 1 >= static_cast<int32_t>(MESSAGE_LOG_ENTRIES)) return 0;
  // The entry goes in before the count rises, so the count does not cover an unwritten slot. The
  // add changes the same word that s.entry_count reads, so the loop below already sees the new
  // total.
  s.entries[s.entry_count] = static_cast<uint32_t>(text);
  locked_add32(body + offsetof(MessageLogScreen, entry_count), 1);
  GuestStackFrame frame;
  const uint32_t items = frame.alloc(4 * MESSAGE_LOG_ENTRIES, 4);
  if (!items) return 1;
  // Copies the live entries and fills the remaining slots with 0, as the list takes its items from
  // a guest address.
  for (int32_t i = 0; i < static_cast<int32_t>(MESSAGE_LOG_ENTRIES); ++i)
    guest_write<uint32_t>(items + 4 * static_cast<uint32_t>(i), i < s.entry_count ? s.entries[i] : 0);
  // A log whose list box could not be made keeps its entries and shows none.
  if (s.list_box) listbox_layout(s.list_box, items, s.entry_count, ROW_STYLE, 0);
  return 1;
}

// The log is both sender and receiver here. Without a log nothing is sent, so callers need no
// check of their own.
void message_log_send_draw() {
  if (const uint32_t log = message_log_screen()) send_message(MSG_SCREEN_DRAW, log, log, 0, 0);
}

void message_log_send_update() {
  if (const uint32_t log = message_log_screen()) send_message(MSG_SCREEN_UPDATE, log, log, 0, 0);
}

// Moves the frame with the set-up's size and text values; the caller's flags take the place of
// PLACEMENT.
void message_log_build_frame(uint32_t position, uint32_t flags) {
  if (const uint32_t list = live_list_box())
    listbox_build_frame(list, position, flags, LIST_WIDTH, LIST_HEIGHT, TEXT_SIZE, ROW_WORD);
}

uint32_t message_log_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                             uint32_t time) {
  // The routines stand in the order set-up, draw, update, teardown, and screen_class_message picks
  // among them by position.
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { message_log_setup(c.body, c.handle, c.data); },
      [](const ScreenCall& c) {
        screen_draw_elements(c.handle);
        // Looked up again after the screen's own elements are drawn; the list's elements and its
        // draw message follow, so the list comes out on top.
        const uint32_t body = resolve_cached(c.handle);
        if (const uint32_t list = body ? log_body(body).list_box : 0) {
          screen_draw_elements(list);
          send_message(MSG_SCREEN_DRAW, c.handle, list, 0, 0);
        }
      },
      [](const ScreenCall& c) {
        empty_routine();
        if (const uint32_t list = log_body(c.body).list_box) send_message(MSG_SCREEN_UPDATE, c.handle, list, 0, 0);
      },
      [](const ScreenCall& c) {
        screen_destroy_elements(c.handle);
        const uint32_t body = resolve_cached(c.handle);
        if (const uint32_t list = body ? log_body(body).list_box : 0) destroy_object(list);
        // Cleared even if the body no longer resolves, so that later adds and sends find no log
        // instead of a dead handle.
        message_log_screen() = 0;
      }};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
uint32_t message_log_handler_word() { return guest_addr::message_log_handler; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, MESSAGE_LOG_CLASS, &message_log_handler_word, nullptr, nullptr);
