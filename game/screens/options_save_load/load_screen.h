// The load screen (screen class 19): its body and its routines. It lists the saves of save device
// 0 under a strip naming the device, with the picture of the selected save and an information
// column; A loads the chosen save into the live progress record and applies it, X deletes the
// save under the cursor, B leaves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/render_front_end/screen_view_records.h"
#include "game/screens/options_save_load/save_screen.h"
#include "runtime/routine_table.h"

constexpr uint32_t LOAD_SCREEN_CLASS = 19;

struct LoadScreen {
  ScreenObject head;
  int32_t device;    // 0 at set-up, never changed
  int32_t selected;  // the list row last read from the list box
  uint32_t info_frame;
  uint32_t picture_panel;
  int32_t picture_shown;
  uint32_t info_text;
  uint32_t label_a;
  uint32_t label_b;
  int32_t list_rect[4];
  int32_t info_rect[4];
  uint32_t device_frame;
  uint32_t list;
  uint32_t device_label;
  int32_t loaded;     // read by the flow through screen_word_368
  int32_t cancelled;  // read through screen_word_372
  uint32_t next_refresh_ms;
  int32_t row_picture[SAVE_SCREEN_ROWS];  // catalogue entry of each row's picture, -1 none
  uint32_t hint;
  uint32_t reserved;  // the class's body is 516 bytes; nothing reads this word
};
static_assert(offsetof(LoadScreen, device) == 292 && offsetof(LoadScreen, list_rect) == 324);
static_assert(offsetof(LoadScreen, list) == 360 && offsetof(LoadScreen, loaded) == 0x170);
static_assert(offsetof(LoadScreen, cancelled) == 0x174 && offsetof(LoadScreen, row_picture) == 380);
static_assert(offsetof(LoadScreen, hint) == 508 && sizeof(LoadScreen) == 516);
// The save list operations shared with the save screen read the device and the selected row at
// the same place in both bodies.
static_assert(offsetof(LoadScreen, device) == offsetof(SaveScreen, device) &&
              offsetof(LoadScreen, selected) == offsetof(SaveScreen, selected));

#define LOAD_SCREEN_SYNTHETIC_ROUTINES(X) \
  X(load_screen_handle_message, cdecl)    \
  X(load_screen_class_load, cdecl)        \
  X(load_screen_class_unload, cdecl)      \
  X(load_screen_tick, cdecl)
GUEST_ROUTINE_WORDS(LOAD_SCREEN_SYNTHETIC_ROUTINES)

uint32_t load_screen_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void load_screen_setup(uint32_t header, uint32_t handle, uint32_t body, uint32_t record);
void load_screen_teardown(uint32_t handle, uint32_t body);
void load_screen_tick(uint32_t header, uint32_t body);
void load_screen_draw(uint32_t handle, uint32_t body, uint32_t now);
void load_screen_class_load();
void load_screen_class_unload();
// Rebuilds the rows, the information line, the labels and the picture from device 0's record.
void load_screen_fill_list(uint32_t body);
// The device label: the name of device 0; animate 1 reveals an unchanged label again.
void load_screen_show_device(uint32_t body, int32_t animate);
// The update: X deletes the save under the cursor, A or START loads the chosen save, B or BACK
// leaves; with no saves A or START only says so.
void load_screen_update(uint32_t handle, uint32_t body);
// Loads slot `row` of the screen's device under `name` (a guest string) after its checks and the
// player's yes: 1 when loaded, else 0.
int32_t load_screen_load_save(uint32_t handle, uint32_t body, uint32_t name, int32_t row);
// Deletes the save under the list cursor after the player's yes: 1 when deleted, 0 when declined.
int32_t load_screen_delete_save(uint32_t handle, uint32_t body);
// The sprites of the load screen's class (0 outside its load): picture `entry`, the overlay.
uint32_t load_screen_picture_sprite(int32_t entry);
