// The save screen (screen class 18): its body, its class-wide values and its routines. It shows
// save device 0: a strip naming the device, a list box of the saves on it plus a new-save row, the
// picture of the selected save and an information column, and a name entry for the save's name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/render_front_end/screen_view_records.h"
#include "game/math/rect.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"

constexpr uint32_t SAVE_SCREEN_CLASS = 18;
constexpr uint32_t SAVE_SCREEN_ROWS = 32;

struct SaveScreen {
  ScreenObject head;
  int32_t device;       // 0 at set-up, never changed
  int32_t selected;     // the list row last read from the list box
  int32_t new_item;     // the new-save row, -1 none
  uint32_t info_frame;
  uint32_t picture_panel;
  int32_t picture_shown;
  uint32_t info_text;
  uint32_t label_a;
  uint32_t label_b;
  uint32_t value_b;  // the free-space line
  uint32_t value_a;  // the blocks-needed line
  int32_t list_rect[4];
  int32_t info_rect[4];
  uint32_t device_label;
  uint32_t device_frame;
  uint32_t list;
  uint32_t name_entry;
  int32_t name_entry_active;
  int32_t saved;
  int32_t cancelled;
  uint32_t next_refresh_ms;
  int32_t row_picture[SAVE_SCREEN_ROWS];  // catalogue entry of each row's picture, -1 none
  uint32_t hint;
};
static_assert(offsetof(SaveScreen, device) == 292 && offsetof(SaveScreen, value_a) == 332);
static_assert(offsetof(SaveScreen, list_rect) == 336 && offsetof(SaveScreen, device_label) == 368);
static_assert(offsetof(SaveScreen, saved) == 0x184 && offsetof(SaveScreen, cancelled) == 0x188);
static_assert(offsetof(SaveScreen, row_picture) == 400 && offsetof(SaveScreen, hint) == 528);
static_assert(sizeof(SaveScreen) == 532);

#define SAVE_SCREEN_SYNTHETIC_ROUTINES(X)  \
  X(save_screen_handle_message, cdecl)     \
  X(save_screen_class_load, cdecl)         \
  X(save_screen_class_unload, cdecl)       \
  X(save_screen_tick, cdecl)               \
  X(save_screen_full_hook, cdecl)          \
  X(save_screen_change_hook, cdecl)        \
  X(save_menu_frame_hook, cdecl)
GUEST_ROUTINE_WORDS(SAVE_SCREEN_SYNTHETIC_ROUTINES)

uint32_t save_screen_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void save_screen_setup(uint32_t header, uint32_t handle, uint32_t body, uint32_t record);
void save_screen_teardown(uint32_t handle, uint32_t body);
void save_screen_tick(uint32_t header, uint32_t body);
void save_screen_draw(uint32_t handle, uint32_t body, uint32_t now);
void save_screen_class_load();
void save_screen_class_unload();
// Message-box frame hooks: each runs the pending save-layer work and ends the open box with
// answer 1 once the watched device is no longer full (full hook), respectively once the device
// information is current again (change hook).
void save_screen_full_hook();
void save_screen_change_hook();
// Sets the class-wide blocks-needed figure: one save's size on the device in 16 KB blocks, at least 1.
void save_screen_compute_blocks(int32_t device);
// The 16 KB blocks that `bytes` take: at least 1, a part block counting whole.
int32_t save_blocks_for(uint32_t bytes);
int32_t save_blocks_needed();

// The device label over the list; force 1 reveals an unchanged label again from its start.
void save_screen_show_device(uint32_t body, int32_t force);
// Rebuilds the list rows, the new-save row, the information lines and the picture from the
// save-device record of the screen's device.
void save_screen_fill_list(uint32_t body);
// The rows of a save list from the first `count` saves of `device` (at most 16; none for a
// negative count): each row's text index (its name and stamp, kept in the UI text table), its
// picture and overlay from sprite block `sprites` and its catalogue picture (-1 none) into
// `row_picture`. The number of rows written.
int32_t save_list_rows(int32_t device, int32_t count, uint32_t sprites, uint32_t rows, uint32_t pictures,
                       uint32_t overlays, int32_t row_picture[SAVE_SCREEN_ROWS]);
// Hands `n` rows to the list box, their sprites before the layout (so the rows this layout draws
// show them), and shows the picture of row `selected` in `panel`: the screen's new picture word
// (0 no picture for the row, 1 shown, -1 unchanged: no panel).
int32_t save_list_show(uint32_t list, uint32_t rows, uint32_t pictures, uint32_t overlays, int32_t n, int32_t selected,
                       const int32_t row_picture[SAVE_SCREEN_ROWS], uint32_t panel);
// Shows the name of device 0 in `label` (nothing for 0); force 1 reveals an unchanged name again.
void save_device_label_show(uint32_t label, int32_t force);
// The picture panel and the list box of the save and load screens, made for the screen `handle`
// (its rectangle and pad): the panel at the display's right without its picture yet (`px` its left
// edge, whether or not it was made) and the list under the device strip, its row pitch from the
// height of `first_picture` (0: none) plus 6. False when the screen went away meanwhile.
struct SaveListParts {
  uint32_t panel = 0;
  int32_t picture_shown = 0;
  Rect list_rect{};
  uint32_t list = 0;
  float px = 0.0f;
};
bool save_list_parts_make(uint32_t handle, uint32_t first_picture, SaveListParts& parts);
// Keeps the parts in a save or load screen's body.
template <class Body>
void store_list_parts(Body& s, const SaveListParts& parts) {
  s.picture_panel = parts.panel;
  s.picture_shown = parts.picture_shown;
  s.list = parts.list;
  s.list_rect[0] = parts.list_rect.left, s.list_rect[1] = parts.list_rect.top;
  s.list_rect[2] = parts.list_rect.right, s.list_rect[3] = parts.list_rect.bottom;
}
// Set-up helpers of the save and load screens: a screen record over `rect` (0 when the guest stack
// is full), and an information-column text element 186 wide at `x` from `top` to `bottom`, added
// and highlighted, with UI text `text` (none when negative) centred at text size `size`.
uint32_t save_screen_record(GuestStackFrame& frame, const Rect& rect, uint32_t scale, uint32_t pad, uint32_t owner,
                            uint32_t class_word);
uint32_t save_info_line(uint32_t handle, uint32_t record, int32_t x, int32_t top, int32_t bottom, int32_t text, float size);
// The information column's frame (186 wide at `x`) and the button hint at the bottom left, each
// made from the element record `record` and added to the screen; 0 when not made.
uint32_t save_info_frame_make(uint32_t handle, uint32_t record, int32_t x, int32_t top, int32_t bottom);
uint32_t save_hint_make(uint32_t handle, uint32_t record);
// Bounded appends to a zero-terminated string of `capacity` bytes at `text`: a number (padded below
// 10), and a save's 8-byte time stamp {0, second, minute, hour, day, month, u16 year} as a date
// and a 12-hour time.
void append_number_text(char* text, uint32_t capacity, int32_t n);
void append_save_time_text(char* text, uint32_t capacity, const uint8_t stamp[8]);

// Shared by the save and load screens: run the pending save-layer work to its end under a notice
// (text 1207 for kind 0, 2046 for any other) that stays up at least the notice time; and the frame
// hook that keeps that work running behind a modal box and ends the box with answer 1 when save
// device 0 reports that it is gone.
void savegame_run_with_notice(int32_t kind);
// A working notice without buttons for `owner` with `text`, drawn on top for two whole frames so
// that it stands while the save layer blocks the game; its handle (0xFFFFFFFF when none) and, in
// `start`, the time it counts from: after the two frames when `timed_from_frames` (the runner's
// notice), else before them (the save and delete notices). save_notice_hold keeps it up until the notice time after `start`,
// serving the audio meanwhile.
uint32_t save_notice_show(uint32_t owner, uint32_t text, double& start, bool timed_from_frames);
void save_notice_hold(double start);
void save_menu_frame_hook();
// The save module's "device information is current" word (0 after a reported device change).
int32_t save_devices_current();

// The save screen's update: pad input while browsing (A names a new save or confirms an overwrite,
// X deletes, B leaves) and while a name is typed (B leaves the keyboard, a finished name saves).
void save_screen_update(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time,
                        uint32_t sender);
// Saves the live progress under `name` (a guest string) into `slot` of the screen's device (-1: a
// new save) behind a working notice; 0 when there is no device (nothing done), else 1, a failed
// save included (its box was shown).
int32_t save_screen_save(uint32_t body, uint32_t handle, uint32_t name, int32_t slot);
// Deletes the save under the list cursor after a question: 0 when the player declined, else 1.
int32_t save_screen_delete_save(uint32_t handle, uint32_t body);
// The delete of the save and load screens (whose bodies keep the device and the selected row at
// the same place): the question with the cursor row's text, the slot `selected` cleared behind a
// working notice with the level's music held, the cursor moved up a row and `refill` run.
int32_t save_list_delete(uint32_t handle, uint32_t body, uint32_t list, void (*refill)(uint32_t body));
// The creator reads the results `saved` (a save was attempted) and `cancelled` (B or BACK while
// browsing) through screen_word_388 and screen_word_392.
// The boxes' texts, copied into a guest buffer of `size` bytes (the rest zero-filled): no device,
// device full, and the working notice of a new save.
uint32_t save_no_device_text(uint32_t buffer, uint32_t size);
uint32_t save_full_text(uint32_t body, uint32_t buffer, uint32_t size);
uint32_t save_notice_text(uint32_t body, uint32_t buffer, uint32_t size);
// Writes the UI text `format` into `out` (`capacity` bytes, always terminated) with `first` and
// `second` in place of its first two "%s"; "%%" gives one percent sign and any other conversion
// is copied as it stands (the format is game data and never reaches a formatter).
void format_text_strings(char* out, uint32_t capacity, const char* format, const char* first, const char* second);
