// Front-end flow and screen services: what every screen uses (the UI text table, the pause, message
// boxes, the controller ports, the end of a level, the game flag word, the catalogue, the progress
// record and the save devices with their pending operation) and the front end itself (the flow
// screen, screen class 0, with its display objects, child screens and flow update, and the entity
// selection screen, screen class 8). Every routine runs on the game's main thread.
#pragma once
#include <cstdint>

#include "game/front_end_flow/front_end_flow_routines.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/render_front_end/ui_text_table.h"

// ---------------------------------------------------------------- the UI text table
// The render front end's (ui_text_table.h).

// ---------------------------------------------------------------- the pause
void set_game_paused(uint32_t flag, uint32_t port, uint32_t alt);
uint32_t is_game_paused();

// ---------------------------------------------------------------- message boxes
int32_t run_message_box(uint32_t owner, uint32_t text, uint32_t style, uint32_t timeout_seconds, int32_t kind,
                        int32_t pad);
// The new box's handle, or 0xFFFFFFFF (-1) when it cannot be made.
uint32_t show_message_box(uint32_t owner, uint32_t text, uint32_t style, int32_t kind);
int32_t message_box_loop(uint32_t box);
void message_box_layout_text(uint32_t box, uint32_t text);
void message_box_set_timeout(uint32_t box, uint32_t seconds);
// The routine's second entry: the body from the resolve cache, the seconds in ecx.
void message_box_set_timeout_cached(uint32_t seconds);
int32_t message_box_answer(uint32_t box);
void message_box_set_answer(uint32_t box, int32_t value);
uint32_t current_message_box();
void set_scene_overlay_callback(uint32_t routine, uint32_t argument);
void set_scene_frame_callback(uint32_t routine);
uint32_t draw_world_frame(uint32_t screen);

// ---------------------------------------------------------------- controller ports
void init_pad_connections();
void watch_pad_connections();
uint32_t count_connected_pads();
int32_t nth_connected_pad(int32_t n);
uint32_t any_pad_button_event(uint32_t port_out);
void clear_player_block();
// Sets all twelve words to 1 (every input locked); gameplay does so for a catalogue entry whose
// flags hold 0x80.
void fill_player_block();
// The guest address of the twelve-word player-control block that the camera routines read.
uint32_t player_control_block();
// The players' controller ports (the image's port words of player 1 and player 2).
int32_t player_port(uint32_t player);
void set_player_port(uint32_t player, int32_t port);
uint32_t& player_joined(uint32_t player);

// ---------------------------------------------------------------- the end of a level
void level_end_begin(uint32_t code, int32_t delay);
void level_end_update(uint32_t record);
void level_end_arm(uint32_t code, int32_t delay);
void level_end_reset();
void level_end_evaluate();
uint32_t game_over_test();
void player_view_update(uint32_t player_body);
uint32_t level_end_active();
// The outcome word of the last level (non-zero: won), set by the end-of-level sequence and by a
// level script's action; the outer flow reads it after a level.
uint32_t& level_result_flag();

// ---------------------------------------------------------------- the game flag word
uint32_t game_flag_test(uint32_t mask);
uint32_t game_flags_set(uint32_t mask);
void game_flags_clear();
uint32_t game_flags_save();
uint32_t game_flags_restore();
inline uint32_t& game_flag_word() { return progress_record().game_flag_word; }

// ---------------------------------------------------------------- the catalogue
int32_t catalogue_count();
// Entry n's guest address; 0 (with a line) for an index outside the table.
uint32_t catalogue_entry(int32_t n);
int32_t set_current_catalogue_index(int32_t n);
int32_t current_catalogue_index();
uint32_t catalogue_entry_name(int32_t n);
uint32_t catalogue_name_buffer();
uint32_t catalogue_entry_available(int32_t n);
uint32_t catalogue_entry_done(int32_t n);
uint32_t catalogue_entry_set_done(int32_t n, uint32_t on);
uint32_t catalogue_entry_flag_10(int32_t n);
uint32_t set_catalogue_all_available(uint32_t v);
int32_t catalogue_entry_group(int32_t n);
uint32_t catalogue_requirement_met(int32_t code);
uint32_t catalogue_entry_unlocked_or_all(int32_t n);
void catalogue_bonus_unlock(int32_t n);
uint32_t catalogue_bonus_unlocked(int32_t n);
void catalogue_reset_progress();
uint32_t catalogue_group_none_done(int32_t g);
uint32_t catalogue_group_done_check(int32_t g);
void play_entry_intro_movie(int32_t n);
void catalogue_entry_movie(int32_t n);
uint32_t catalogue_entry_flags(int32_t n);
uint32_t catalogue_entry_prerequisites_met(int32_t n);
int32_t catalogue_next_entry(int32_t n);

// ---------------------------------------------------------------- the progress record
void progress_reset();
uint32_t progress_name();
void set_progress_name(uint32_t text);
int32_t progress_entry_word_set(int32_t n, uint32_t v);
void sync_settings_objects(uint32_t direction);
uint32_t progress_apply();
void progress_capture();
void progress_flag_set(int32_t n);
uint32_t progress_flag_get(int32_t n);
uint32_t progress_rank_get(int32_t n);
uint32_t progress_rank_raise(int32_t n);
void catalogue_bonus_mark(int32_t n);
uint32_t progress_item_increment(int32_t id);
uint32_t progress_item_count(int32_t id);
uint32_t progress_item_min_count();
uint32_t progress_select_item(uint32_t v);
uint32_t progress_max_level_raise(int32_t v);
uint32_t progress_max_level_get();

// ---------------------------------------------------------------- save devices and slots
uint32_t savegame_module_init();
void savegame_module_start();
void savegame_free_devices();
void savegame_free_block(uint32_t block);
void savegame_unmount_device();
void save_devices_reset();
uint32_t save_devices_scan_first();
uint32_t save_devices_scan_next();
void save_device_rescan(int32_t d);
void save_device_clear(int32_t d);
uint32_t save_device_read_first(int32_t d);
uint32_t save_device_read_next(int32_t d);
uint32_t save_device_has_name(int32_t d, uint32_t name);
int32_t save_device_field_3700(int32_t d);
int32_t save_device_field_3704(int32_t d);
uint32_t save_device_field_3708(int32_t d);
uint32_t save_slot_address(int32_t d, int32_t s);
void save_slot_load(int32_t d, int32_t s);
void register_late_types_a();
void unregister_late_types_a();
// Device d's record, 0 (with a line naming `caller`) when the table is missing or d is not one.
uint32_t save_device_record(int32_t d, const char* caller);

// ---------------------------------------------------------------- the pending save operation
uint32_t savegame_run_operation();
void savegame_create_slot(int32_t d, int32_t s);
void save_slot_clear(int32_t d, int32_t s);
void savegame_load_step(int32_t d);

// ---------------------------------------------------------------- the front-end flow screen
uint32_t screen0_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
void screen0_init(uint32_t record, uint32_t body, uint32_t handle, uint32_t header, uint32_t time, uint32_t sender);
void screen0_destroy(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time, uint32_t sender);
void screen0_forward_13000(uint32_t handle, uint32_t header, uint32_t body, uint32_t data, uint32_t time,
                           uint32_t sender);
void screen0_forward_13001(uint32_t handle, uint32_t header, uint32_t body, uint32_t data, uint32_t time,
                           uint32_t sender);
void screen0_forward_13002(uint32_t handle, uint32_t header, uint32_t body, uint32_t data, uint32_t time,
                           uint32_t sender);
void screen0_tick(uint32_t header, uint32_t body);
void screen0_class_load();
void screen0_class_unload();
void current_screen_child_flag_300(uint32_t flag);
void current_screen_child_flag_304(uint32_t flag);
uint32_t screen0_handler_word();

// ---------------------------------------------------------------- display objects
void screen0_mark_display(uint32_t index, uint32_t flag);
void screen0_select_display(uint32_t index, int32_t code);
void screen0_apply_mode_code(int32_t code);
void screen0_set_entity_modes(uint32_t mode);
void screen0_set_display_variant(int32_t variant);
void class0_entity_dispatch(uint32_t argument);
uint32_t entity_class_of_handle(uint32_t handle, uint32_t argument);
uint32_t screen0_display_entity();
void screen0_set_backdrop_hidden(uint32_t flag);

// ---------------------------------------------------------------- child screens
void screen0_open_child(uint32_t handle, uint32_t body, int32_t kind, uint32_t param);
// A word of 0 in one of the image's case tables (the flow screen's open and update tables, the save
// operation's result cases; an image without them, as a run on made-up data has): nothing runs,
// and the complaint is logged at its first time, then at powers of two with the count.
void report_empty_image_case(const char* table, int32_t index);
void screen0_close_child(uint32_t body, uint32_t unused_handle);
void game_run_screen0_step(uint32_t handle, uint32_t code);

// ---------------------------------------------------------------- front-end routines
uint32_t screen0_pad_sequence_step();
void screen0_check_code_name(uint32_t a, uint32_t b, uint32_t text);
void screen0_new_game_reset();
void controller_lost_prompt();

// ---------------------------------------------------------------- the flow update
void screen0_update(uint32_t handle, uint32_t header, uint32_t body, uint32_t data, uint32_t time, uint32_t sender);
// The reactions of the three menu-like children (the main list, the game menu, the chooser).
void front_end_main_list_reaction(uint32_t handle, uint32_t body);
void front_end_game_menu_reaction(uint32_t handle, uint32_t body);
void front_end_chooser_reaction(uint32_t handle, uint32_t body);
// True when a back button (+0xA4 or +0xB4) is pressed on the pad `port` (every pad when negative).
bool front_end_back_pressed(int32_t port);

// ---------------------------------------------------------------- the entity selection screen
uint32_t manager13k_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void manager13k_class_load();
void manager13k_class_unload();
uint32_t manager13k_table_value(uint32_t player);
uint32_t manager13k_table_value_b(uint32_t player);
void manager13k_reset_tables();
void manager13k_init(uint32_t body, uint32_t handle, uint32_t record);
void manager13k_destroy(uint32_t body, uint32_t handle);
uint32_t manager13k_roster_selectable(int32_t n);
uint32_t manager13k_roster_usable(int32_t n);
uint32_t manager13k_appearance_available(int32_t n);
void manager13k_load_stats(uint32_t body, int32_t n);
void manager13k_draw_stat_bar(float x, float y, float current, float previous, int32_t fade, uint32_t colour);
void manager13k_tick(uint32_t header, uint32_t body);
void manager13k_process_pads(uint32_t body, uint32_t handle);
void manager13k_draw(uint32_t body, uint32_t handle);
inline RosterEntry& roster_entry(uint32_t n) {
  return guest_ref<RosterEntry>(ROSTER_TABLE_ADDR + (n & 15) * static_cast<uint32_t>(sizeof(RosterEntry)));
}
