// The level-flow screens: the message box screen (screen class 16), the level-end screen (screen
// class 27; its sound stream is the level type's, game/level/level.h), the loading screen (class
// 13), the results screen (class 22, results_screen.h), the in-game display of a player view
// (screen class 10) and the status notices with the status box (screen class 6). Everything runs
// on the game's main thread.
#pragma once
#include <cstdint>

#include "game/level/level.h"
#include "game/screens/level_flow/results_screen.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/level_flow_routines.h"
#include "runtime/x87.h"

// ---------------------------------------------------------------- the message box screen
uint32_t message_box_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void message_box_teardown(uint32_t body, uint32_t handle);
void message_box_draw_choice(uint32_t body, uint32_t time);
void message_box_draw_single(uint32_t body, uint32_t time);
void message_box_draw_plain(uint32_t body, uint32_t time);
void message_box_update_confirm(uint32_t body, uint32_t handle);
void message_box_update_b0(uint32_t body, uint32_t handle);
void message_box_update_choice(uint32_t body, uint32_t handle);

// ---------------------------------------------------------------- the level-end screen (class 27)
uint32_t screen27_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen27_class_load();
void screen27_class_unload();
// record in eax, body in ecx, own handle in ebx; the stack words are not read.
void screen27_setup(uint32_t record, uint32_t body, uint32_t handle, uint32_t header, uint32_t now, uint32_t sender);
// body in esi: destroys and reopens the information screen (mode 4 opens it above the panel).
void screen27_show_panel(uint32_t body, uint32_t handle, int32_t mode);
void screen27_draw(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t now, uint32_t sender);
void screen27_teardown(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t now, uint32_t sender);
void screen27_update(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t now, uint32_t sender);
void screen27_update_port(uint32_t body, uint32_t handle);

// ---------------------------------------------------------------- the loading screen (class 13)
uint32_t screen13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen13_class_load();
void screen13_class_unload();
void screen13_setup(uint32_t body, uint32_t handle, uint32_t record);
void screen13_teardown(uint32_t body, uint32_t handle);
void screen13_update(uint32_t body, uint32_t handle);
void screen13_draw(uint32_t handle, uint32_t body);
// One whole frame of a loading screen outside the frame loop: 1, or 0 when the handle is stale.
uint32_t level_view_render(uint32_t screen);
// The package loader's progress routine while a loading screen lives.
void screen13_load_progress(int32_t index, int32_t count);
void screen13_backdrop_draw(uint32_t screen);
uint32_t screen13_word_404(uint32_t screen);
void screen13_sync(uint32_t flag);
// Prints a text left-aligned from the top of (x, y, x + width, y + height); the row below it.
int32_t screen13_box_text(uint32_t text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t size,
                          int32_t indent);
// The headings the loading and results screens share: a text cut to a 64-byte line buffer (an
// empty line for none); the line centred on xc (k its share of the width left of xc), first in
// black d further right at shadow_y, then in the line colour at text_y, at size 20; a strip
// sprite in black s further right at shadow_y, then in white at y.
constexpr uint32_t HEADING_LINE_BYTES = 64;
void screen_heading_copy(uint32_t buffer, uint32_t text);
void screen_heading_line(uint32_t buffer, F87 xc, F87 k, F87 d, F87 shadow_y, F87 text_y);
void screen_heading_strip(uint32_t sprite, F87 xc, F87 s, F87 shadow_y, F87 y);
// The pictures of a catalogue entry: its group's backdrop, its title sheet (0 none) and the row of
// its strip in that sheet.
uint32_t group_backdrop_texture(int32_t group);
int32_t entry_title_row(int32_t entry);
uint32_t entry_title_sheet(int32_t entry);
// The title sheets' last case (kind 6), also entered on its own: loads the seventh sheet.
uint32_t entry_title_sheet_last();
// The entry's record (a zero record with a random hint for an index outside the catalogue).
EntryScreenRecord entry_screen_record(int32_t entry);

// ---------------------------------------------------------------- the in-game display (class 10)
// One per player view, made by the camera's view set-up with the player object in the creation
// record's class word; drawn by the camera's view drawing (13002) after the view's scene.
uint32_t class10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
void class10_class_load();
void class10_class_unload();
// record in eax, body in esi; stack: header, own handle, now, sender.
void class10_setup(uint32_t record, uint32_t body, uint32_t header, uint32_t handle, uint32_t now, uint32_t sender);
// body in eax; the rectangle by value (already moved into the screen extent).
void class10_layout_sprites(uint32_t body, int32_t left, int32_t top, int32_t right, int32_t bottom);
// own handle in eax, body in ecx; stack: header, data, now, sender.
void class10_teardown(uint32_t handle, uint32_t body, uint32_t header, uint32_t data, uint32_t now, uint32_t sender);
// body in esi; stack: header, own handle, data, now, sender.
void class10_draw(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t now, uint32_t sender);
// (class10_display_update and class10_set_entry are declared with the camera that calls them,
// element_notify_child with the object framework's neighbour routines.)
void class10_child_d(int32_t player, uint32_t text, int32_t a, float b, int32_t c);
void class10_child_e(int32_t player, int32_t value);
void class10_set_picture(uint32_t display, uint32_t texture, int32_t duration);
void class10_show_message(uint32_t display, int32_t text, int32_t duration);
uint32_t class10_message_showing(uint32_t display);
void class10_play_sound_a();
void class10_play_sound_b();

// ---------------------------------------------------------------- status notices and the status box (class 6)
// A notice: a UI text with its duration, a kind (100 or more: shown at once, else queued; a
// non-zero kind is chosen ahead once), a picture (0 none; the queue keeps a reference) and the
// name of its streamed sound (none: the notice is dropped).
void status_notice_post(int32_t text, int32_t duration, uint32_t kind, uint32_t picture, uint32_t name);
// Once per gameplay update step: starts a loaded streamed sound, then shows the next notice once
// the first player's display is idle.
void status_notice_service();
void status_notices_reset();
uint32_t stream_ready_forward();
uint32_t stream_playing_forward();
uint32_t screen6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
void screen6_setup(uint32_t body, uint32_t handle, uint32_t record);
// (screen6_send_draw is declared with the camera view drawing that calls it.)
