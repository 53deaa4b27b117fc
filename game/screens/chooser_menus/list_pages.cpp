// Movie list and difficulty screens
// Screen classes 36 and 34, one implementation with a row per class: a list box of captions from
// the image, the update forwarded to it, its confirmed row acted on (the movie list plays the
// row's movie between a pause and a restart of the level music; the difficulty screen stores the
// row as the difficulty), and B or Back noted as backing out.
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/movie_playback.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_front_end.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

// Runs two list screens through one setup, one update and one message handler, with a
// ListPageClass row choosing the branches. The handler sends init and update through the per-class
// entry points, which call back into the shared code with their own row. Setup creates a list box
// as a separate object and keeps its handle in the screen body; update, draw and destroy all test
// that handle, so a screen whose setup stopped early still works without a list. A confirmed row
// of -1 means that nothing was chosen.
constexpr int32_t ROW_TEXT_SIZE = 18, MOVIE_LIST_HEIGHT = 270, MOVIE_ROWS = 7, DIFFICULTY_ROWS = 3;
constexpr uint32_t ANCHOR_CENTRED_TOP = 12, STYLE_WRAPPED = 2;
constexpr int32_t MUSIC_PAUSE = -2, MUSIC_FIRST_PART = 0;
// play_row rebuilds the expected jump table words from these two: row 2 gives 0xB01D0 + 18 =
// 0xB01E2.
constexpr uint32_t MOVIE_CASE_FIRST = 0xB01D0, MOVIE_CASE_STEP = 9;

ListPageScreen& page(uint32_t body) { return guest_ref<ListPageScreen>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

// movies selects the movie list's branches over the difficulty screen's, and texts is the guest
// address of the caption table handed to the list box.
struct ListPageClass {
  bool movies;
  uint32_t texts;
};
constexpr ListPageClass MOVIES{true, MOVIE_LIST_TEXTS_ADDR};
constexpr ListPageClass DIFFICULTY{false, DIFFICULTY_TEXTS_ADDR};

void setup(const ListPageClass& c, uint32_t body, uint32_t handle, uint32_t record) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  const Rect r = page(body).head.rect;
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  const F87 c1 = K_FLOAT_HALF(), c3 = guest_read<float>(CENTRING_FACTOR_NEG_ADDR);
  const int32_t x = trunc32(F87(r.left) + c1 * F87(width));
  page(body).backed_out = 0;
  if (!c.movies) page(body).accepted = 0;  // the movie list's body ends before this word
  // Cleared before creation, because the early returns below leave it as it is and update and draw
  // read 0 as no list.
  page(body).list_box = 0;
  int32_t rows = DIFFICULTY_ROWS;
  if (c.movies) {
    // The first row needs no unlock and each unlocked entry of the six adds one, so three unlocked
    // entries make 4 rows.
    rows = 1;
    for (uint32_t n = 0; n < MOVIE_ROWS - 1; ++n)
      if (catalogue_entry_unlocked_or_all(guest_read<int32_t>(MOVIE_LIST_UNLOCKS_ADDR + 4 * n))) ++rows;
  }
  const int32_t frame_height = c.movies ? MOVIE_LIST_HEIGHT : height;
  GuestStackFrame frame;
  const uint32_t list_record = frame.alloc(SCREEN_RECORD_BYTES, 4), position = frame.alloc(12, 4);
  if (!list_record || !position) return;
  std::memset(g2h(list_record), 0, SCREEN_RECORD_BYTES);
  // If the negative factor is -0.5, subtracting it adds half the width. Edges 0 and 401 give x =
  // 200 and a list from 0 to 400, as each half is truncated on its own.
  set_rect(list_record, x - trunc32(c1 * F87(width)), r.top, x - trunc32(c3 * F87(width)), r.bottom);
  ScreenInitRecord& lr = guest_ref<ScreenInitRecord>(list_record);
  lr.pad = page(body).head.pad;
  lr.owner = handle;
  lr.class_word = static_cast<uint32_t>(listbox_row_height(frame_height, c.movies ? 4 : 3, ROW_TEXT_SIZE));
  const uint32_t list = create_object(SCREEN_GROUP, LISTBOX_CLASS, list_record, SCREEN_RECORD_BYTES);
  // Creating the list may have invalidated body, so the handle is resolved again before the result
  // is stored.
  if (!(body = resolve_cached(handle))) return;
  page(body).list_box = list;
  if (!list) return;
  // The position is three floats: x, an unused 0 and y.
  guest_write<float>(position, static_cast<float>(x));
  guest_write<float>(position + 4, 0.0f);
  guest_write<float>(position + 8, static_cast<float>(r.top));
  listbox_build_frame(list, position, ANCHOR_CENTRED_TOP, trunc32(c1 * F87(width)), frame_height, ROW_TEXT_SIZE, 0);
  listbox_layout(list, c.texts, rows, STYLE_WRAPPED, 0);
  // Confirmation is cleared before the first update can read it, so opening the page never counts
  // as choosing a row.
  listbox_clear_confirmed(list);
  listbox_select(list, c.movies ? 0 : guest_read<int32_t>(DIFFICULTY_LEVEL_ADDR));
}

// Plays movie `row` of the image's jump table; the black frame after it is shown either way.
void play_row(uint32_t row) {
  uint32_t cases[MOVIE_ROWS];
  for (uint32_t k = 0; k < MOVIE_ROWS; ++k) cases[k] = MOVIE_CASE_FIRST + MOVIE_CASE_STEP * k;
  // The row must be below MOVIE_ROWS: it indexes the jump table and is also the fallback index
  // into the movie names. A result of -1 means that image_case has already called the table's
  // routine, so nothing is played here.
  const int32_t k = image_case(MOVIE_LIST_CASES_ADDR, row, cases, MOVIE_ROWS, static_cast<int32_t>(row));
  if (k < 0) return;
  play_movie_loop(MOVIE_NAMES_ADDRS[k], 1, 1);
  display_clear(0, 1, 0, 1, 1.0f);
  display_present();
}

void update(const ListPageClass& c, uint32_t body, uint32_t handle) {
  empty_routine();
  const uint32_t list = page(body).list_box;
  // Without a list the B and Back test below is skipped too.
  if (!list) return;
  send_message(MSG_SCREEN_UPDATE, handle, list, 0, 0);
  if (!(body = resolve_cached(handle))) return;
  const int32_t confirmed = listbox_word_944(list);
  if (confirmed != -1) {
    if (c.movies) {
      level_music_select(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), MUSIC_PAUSE);
      // The unsigned cast turns a negative row into a huge number, so one comparison rejects both
      // ends of the range. The music is restarted even when the row is rejected.
      if (static_cast<uint32_t>(confirmed) < MOVIE_ROWS) play_row(static_cast<uint32_t>(confirmed));
      level_music_select(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), MUSIC_FIRST_PART);
      // Without this the same movie would start again on the next update.
      listbox_clear_confirmed(list);
    } else {
      // The row stays confirmed here, so later updates store it again until
      // difficulty_screen_reset clears both the row and this word.
      page(body).accepted = 1;
      guest_write<int32_t>(DIFFICULTY_LEVEL_ADDR, listbox_word_944(list));
    }
    if (!(body = resolve_cached(handle))) return;
  }
  const int32_t port = static_cast<int32_t>(page(body).head.pad);
  if (menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK)) {
    page(body).backed_out = 1;
    // Puts the highlight back on the stored difficulty, so a row that was moved to but not
    // confirmed is not still selected when the page is shown again.
    if (!c.movies) listbox_select(list, guest_read<int32_t>(DIFFICULTY_LEVEL_ADDR));
    sound_requests().back = 1;
  }
}

uint32_t handle_message(const ListPageClass& c, uint32_t header, uint32_t body, uint32_t state, uint32_t message,
                        uint32_t data, uint32_t time) {
  ScreenMessage m;
  // An answer of 0 or more means that screen_message has settled the message; otherwise m holds
  // the id, handle and sender used below.
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  switch (m.id) {
    case MSG_INIT:
      // The two setups take the record, header and handle in different orders. All are uint32_t,
      // so the compiler will not catch a swap.
      if (c.movies) movie_list_setup(body, data, header, m.handle, time, m.sender);
      else difficulty_screen_setup(body, header, m.handle, data, time, m.sender);
      return 1;
    case MSG_SCREEN_DRAW:
      if (const uint32_t list = page(body).list_box) send_message(MSG_SCREEN_DRAW, m.handle, list, 0, 0);
      screen_draw_elements(m.handle);
      return 1;
    case MSG_SCREEN_UPDATE:
      if (c.movies) movie_list_update(body, m.handle, header, data, time, m.sender);
      else difficulty_screen_update(body, m.handle, header, data, time, m.sender);
      return 1;
    case MSG_DESTROY:
      screen_destroy_elements(m.handle);
      // The list box is destroyed separately from the screen's elements, and its handle is read
      // from a body resolved after they are gone.
      if (const uint32_t b = resolve_cached(m.handle); b && page(b).list_box) destroy_object(page(b).list_box);
      return 1;
    default: return 0;
  }
}

}  // namespace

uint32_t movie_list_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                            uint32_t time) {
  return handle_message(MOVIES, header, body, state, message, data, time);
}
uint32_t difficulty_screen_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time) {
  return handle_message(DIFFICULTY, header, body, state, message, data, time);
}
void movie_list_setup(uint32_t body, uint32_t record, uint32_t, uint32_t handle, uint32_t, uint32_t) {
  setup(MOVIES, body, handle, record);
}
void difficulty_screen_setup(uint32_t body, uint32_t, uint32_t handle, uint32_t record, uint32_t, uint32_t) {
  setup(DIFFICULTY, body, handle, record);
}
void movie_list_update(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  update(MOVIES, body, handle);
}
void difficulty_screen_update(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  update(DIFFICULTY, body, handle);
}

namespace {
// Supplies the handler's guest address, not a host function pointer.
uint32_t movie_list_handler_word() { return guest_addr::movie_list_handler; }
uint32_t difficulty_handler_word() { return guest_addr::difficulty_screen_handler; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, 36, &movie_list_handler_word, nullptr, nullptr);
TABLE_CLASS(SCREEN_GROUP, 34, &difficulty_handler_word, nullptr, nullptr);
