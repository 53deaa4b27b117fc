// Screens II: the screen-element accessors every screen uses, the menu direction input that the
// menu screens share, and the catalogue chooser (screen class 2) with its tile grid and update.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/render_front_end/screen_view_records.h"
#include "generated/screens_2/screens_2_routines.h"

// ---------------------------------------------------------------- element accessors
void element_set_word40(uint32_t element, uint32_t value);
void element_set_word44_b(uint32_t element, uint32_t value);
void element_set_word52_56(uint32_t element, uint32_t first, uint32_t second);
void panel_set_edges(uint32_t element, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
uint32_t element_set_rect(uint32_t element, uint32_t rect);
void element_set_height(uint32_t element, float height);
void element_set_width(uint32_t element, float width);
uint32_t element_word_80(uint32_t element);
void element_move_to(uint32_t element, uint32_t position);
void element_word_84_set(uint32_t element, uint32_t value);
void panel_load_open_sound();
void panel_release_open_sound();
void panel_open_at_once(uint32_t element);
void panel_draw_screen_shade();
void set_panel_opening_enabled(uint32_t value);
uint32_t panel_opening_enabled();
uint32_t& panel_open_sound_played();
uint32_t panel_open_sound();

// ---------------------------------------------------------------- menu direction input
// The directions of one update of a menu screen: confirm and back are read by the caller; the
// four directions only when the current time is past the screen's input gate, which then moves
// 24 ms on; a press edge (the D-pad's, or the left stick's with the sign of its value against the
// stick threshold) is taken at once and puts the repeat time 495 ms ahead; with no press edge and
// the repeat time passed, the repeat time moves 495 ms on again and the held state is taken (the
// D-pad byte of the previous poll, or the stick beyond the threshold). The pad is the screen's
// controlling port, or each of the four when it is negative.
struct MenuDirections {
  bool up = false, down = false, left = false, right = false;
  bool gate_open = false;  // the gate let the directions be read
  bool repeated = false;   // they came from the held state, on a repeat
  bool any() const { return up || down || left || right; }
};
// Words of the screen's body: its input gate and repeat times (guest addresses).
struct MenuDirectionWords {
  uint32_t input_gate;
  uint32_t repeat_time;
};
// With `vertical_only` (the list box) left and right are neither read nor restart the repeat.
MenuDirections read_menu_directions(int32_t port, uint32_t now, const MenuDirectionWords& words,
                                    bool vertical_only = false);
// While the game is paused the message clock stands still: the menus count their paused updates
// (a guest word at `paused_updates`) and take 33 ms per paused update on top of the time; the
// count starts again when the game runs (`reset_when_running`), or is never reset.
uint32_t menu_time(uint32_t time, uint32_t paused_updates, bool reset_when_running);
// True when the test holds on the pad `port` (each of the four when it is negative).
bool menu_pad_pressed(int32_t port, uint32_t channel);

// ---------------------------------------------------------------- the catalogue chooser
struct ChooserScreen {
  ScreenObject head;
  int32_t group;
  int32_t position;
  uint32_t text_frame_element;
  uint32_t panel_element;
  uint32_t picture_screen;
  uint32_t swap_hint_element;
  uint32_t extra_hint_element;
  uint32_t label_screen;
  int32_t tile_area[4];
  int32_t text_box[4];
  uint32_t tiles[9];
  int32_t tile_rects[9][4];
  uint32_t repeat_deadline;
  uint32_t input_gate;
  int32_t result_confirmed;
  int32_t result_cancelled;
  int32_t result_extra;
  int32_t tiles_pending;
};
static_assert(sizeof(ChooserScreen) == 0x230 && offsetof(ChooserScreen, group) == 292);
static_assert(offsetof(ChooserScreen, tile_area) == 324 && offsetof(ChooserScreen, tiles) == 356);
static_assert(offsetof(ChooserScreen, tile_rects) == 392 && offsetof(ChooserScreen, repeat_deadline) == 536);
static_assert(offsetof(ChooserScreen, result_confirmed) == 544 && offsetof(ChooserScreen, tiles_pending) == 556);

struct ChooserGroup {
  int32_t first;
  int32_t count;
};
constexpr uint32_t CHOOSER_GROUPS = 8;
constexpr uint32_t CHOOSER_TILES = 9;

uint32_t chooser_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
void chooser_setup(uint32_t body, uint32_t record, uint32_t header, uint32_t handle, uint32_t time, uint32_t sender);
void chooser_teardown(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time, uint32_t sender);
void chooser_class_load();
void chooser_class_unload();
void screen2_set_word(uint32_t value);
uint32_t screen2_word();
int32_t screen2_word_544(uint32_t chooser);
int32_t screen2_word_548(uint32_t chooser);
int32_t screen2_word_552(uint32_t chooser);
void screen2_catalogue_sync(uint32_t chooser, int32_t low, int32_t high);
int32_t catalogue_first_open_entry();
void chooser_populate(uint32_t body, uint32_t handle, int32_t entry);
void chooser_select_position(uint32_t body, uint32_t handle, int32_t position);
void chooser_navigate(uint32_t handle, uint32_t body, uint32_t left, uint32_t right, uint32_t up, uint32_t down);
void chooser_switch_group(uint32_t handle, uint32_t body, uint32_t previous, uint32_t next);
void chooser_draw(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time, uint32_t sender);
void chooser_update(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time, uint32_t sender);
inline ChooserGroup chooser_group(int32_t g) {
  return guest_read<ChooserGroup>(CHOOSER_GROUP_TABLE_ADDR + static_cast<uint32_t>(g & 7) * 8);
}

// ---------------------------------------------------------------- the message log
// Screen class 20: the text indices of the status messages a level showed (at most 31), shown in
// a list box child; the pause screen places, draws and updates it on its log page.
constexpr uint32_t MESSAGE_LOG_ENTRIES = 32;
struct MessageLogScreen {
  ScreenObject head;
  uint32_t entries[MESSAGE_LOG_ENTRIES];
  int32_t entry_count;
  uint32_t list_box;
};
static_assert(sizeof(MessageLogScreen) == 428 && offsetof(MessageLogScreen, entry_count) == 420);
constexpr uint32_t MESSAGE_LOG_CLASS = 20;
inline uint32_t& message_log_screen() { return guest_ref<uint32_t>(MESSAGE_LOG_SCREEN_ADDR); }

uint32_t message_log_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                             uint32_t time);
void message_log_setup(uint32_t body, uint32_t handle, uint32_t record);
uint32_t message_log_add(int32_t text);
void message_log_send_draw();
void message_log_build_frame(uint32_t position, uint32_t flags);
void message_log_send_update();
