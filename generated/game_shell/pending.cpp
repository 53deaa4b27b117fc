// The game shell's routines that are not written yet (see game_main.h, pad_records.h,
// sound_layer.h and device_services.h).
#include "generated/game_shell/device_services.h"
#include "generated/game_shell/game_main.h"
#include "generated/game_shell/pad_records.h"
#include "generated/game_shell/shell_neighbours.h"
#include "generated/game_shell/sound_layer.h"
#include "generated/game_shell/vibration.h"
#include "runtime/routine_table.h"





// ---------------------------------------------------------------- entry, gameplay, pads, replay
PENDING_ROUTINE(0, cdecl, void, savegame_module_init, ())
PENDING_ROUTINE(0, cdecl, void, savegame_module_start, ())
PENDING_ROUTINE(0, cdecl, uint32_t, savegame_run_operation, ())
// owner: savegame_unmount_device of front_end_flow
PENDING_ROUTINE(0, cdecl, void, savegame_unmount_all, ())
PENDING_ROUTINE(0, cdecl, void, savegame_free_devices, ())
PENDING_ROUTINE(0, cdecl, void, init_pad_connections, ())
PENDING_ROUTINE(0, cdecl, void, clear_player_block, ())
// owner: none under another name (the twelve words are front_end_flow's player-control block; it only clears them)
PENDING_ROUTINE(0, cdecl, void, fill_player_block, ())
PENDING_ROUTINE(0, cdecl, uint32_t, show_message_box, (uint32_t a, uint32_t text, uint32_t b, uint32_t c), a, text, b,
                c)
// owner: message_box_answer of front_end_flow
PENDING_ROUTINE(0, cdecl, uint32_t, message_box_child_field, (uint32_t screen), screen)
// owner: game_over_test of front_end_flow
PENDING_ROUTINE(0, cdecl, uint32_t, level_end_condition, ())
PENDING_ROUTINE(0, cdecl, void, level_end_begin, (uint32_t a, int32_t b), a, b)
PENDING_ROUTINE(0, cdecl, void, load_text_table, ())
PENDING_ROUTINE(0, cdecl, void, release_text_table, ())
PENDING_ROUTINE(0, cdecl, void, register_late_types_a, ())
PENDING_ROUTINE(0, cdecl, void, unregister_late_types_a, ())
PENDING_ROUTINE(0, cdecl, uint32_t, catalogue_entry, (int32_t index), index)
PENDING_ROUTINE(0, cdecl, int32_t, set_current_catalogue_index, (int32_t index), index)
PENDING_ROUTINE(0, cdecl, uint32_t, catalogue_entry_name, (int32_t index), index)
PENDING_ROUTINE(0, cdecl, uint32_t, catalogue_entry_done, (int32_t index), index)
// owner: play_entry_intro_movie of front_end_flow
PENDING_ROUTINE(0, cdecl, void, play_entry_movies, (int32_t index), index)
PENDING_ROUTINE(0, cdecl, void, catalogue_entry_movie, (int32_t index), index)
PENDING_ROUTINE(0, cdecl, int32_t, catalogue_reset_table, (int32_t index), index)
PENDING_ROUTINE(0, cdecl, void, sync_settings_objects, (uint32_t direction), direction)
PENDING_ROUTINE(0, cdecl, void, game_run_screen0_step, (uint32_t screen, uint32_t page), screen, page)
PENDING_ROUTINE(0, cdecl, void, level_view_render, (uint32_t screen), screen)
PENDING_ROUTINE(0, cdecl, void, screen13_sync, (uint32_t value), value)
PENDING_ROUTINE(0, cdecl, uint32_t, screen13_word_404, (uint32_t screen), screen)
// owner: screen22_render_frame of screens_1
PENDING_ROUTINE(0, cdecl, void, screen_render_intro, (uint32_t screen), screen)
// owner: status_notice_service of screens_1
PENDING_ROUTINE(0, cdecl, void, hud_status_draw, ())
// owner: level_stream_step of screens_1
PENDING_ROUTINE(0, cdecl, void, pad_source_select, (uint32_t screen), screen)
PENDING_ROUTINE(0, cdecl, void, reset_group_table, ())
PENDING_ROUTINE(0, cdecl, void, load_unit_tables, ())
PENDING_ROUTINE(0, cdecl, uint32_t, world17_any_active, ())
PENDING_ROUTINE(0, cdecl, void, world17_set_flag2, (uint32_t handle, uint32_t value), handle, value)
PENDING_ROUTINE(0, cdecl, uint32_t, world17_field_d0_ptr, (uint32_t handle), handle)
// owner: vibration_effect_stoppable (controller_kind_supported) of game_shell
PENDING_ROUTINE(0, cdecl, uint32_t, vibration_effect_stoppable, (uint32_t effect), effect)
