// Game shell: routines of other subsystems (and of the shell's save module) that the outer flow,
// the gameplay mode and the pad layer call and that are not written yet. Each
// is a pending routine (pending.cpp): it logs once, forwards to a stand-in registered under its
// name, else returns 0. When the owner lands, its routine replaces the pending line.
#pragma once
#include <cstdint>

#include "generated/game_shell/movie_playback.h"
#include "generated/game_shell/save_devices.h"
#include "generated/game_shell/sound_layer.h"
#include "generated/player_camera/player_camera.h"
#include "generated/screens_1/screens_1.h"  // the level words, music and two-player fog
#include "generated/render_front_end/text.h"
#include "generated/render_front_end/render_front_end.h"  // text_table_handle

// ---------------------------------------------------------------- save devices and save module
void savegame_module_init();
void savegame_module_start();
uint32_t savegame_run_operation();  // non-zero while save work remains
void savegame_unmount_all();
void savegame_free_devices();

// ---------------------------------------------------------------- front-end flow and screens
void init_pad_connections();
void clear_player_block();
void fill_player_block();  // the twelve-word player block set to 1
uint32_t show_message_box(uint32_t a, uint32_t text, uint32_t b, uint32_t c);
uint32_t message_box_child_field(uint32_t screen);
uint32_t level_end_condition();
void level_end_begin(uint32_t a, int32_t b);
void load_text_table();
void release_text_table();
void register_late_types_a();
void unregister_late_types_a();
uint32_t catalogue_entry(int32_t index);
int32_t set_current_catalogue_index(int32_t index);
uint32_t catalogue_entry_name(int32_t index);
uint32_t catalogue_entry_done(int32_t index);
uint32_t catalogue_entry_flags(int32_t index);  // pending in the player camera's folder
void play_entry_movies(int32_t index);
void catalogue_entry_movie(int32_t index);
int32_t catalogue_reset_table(int32_t index);
void sync_settings_objects(uint32_t direction);
void game_run_screen0_step(uint32_t screen, uint32_t page);
void level_view_render(uint32_t screen);
void screen13_sync(uint32_t value);
uint32_t screen13_word_404(uint32_t screen);
void screen_render_intro(uint32_t screen);
void hud_status_draw();
void pad_source_select(uint32_t screen);

// ---------------------------------------------------------------- gameplay services, entities, world
void reset_group_table();
void load_unit_tables();
uint32_t world17_any_active();
void world17_set_flag2(uint32_t handle, uint32_t value);
uint32_t world17_field_d0_ptr(uint32_t handle);
