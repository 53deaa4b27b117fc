// Front-end flow and screen services: the routines by guest address (X(address, routine,
// convention)), the register conventions of the class-internal routines, and the documented
// entries nothing calls.
//
// The numbered prefixes name these classes: class0_ the front-end display object, screen0_ the
// front-end flow screen.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "game/math/quat.h"  // guest_conv_eax_ecx_edx
#include "game/render_front_end/screen_view_records.h"  // guest_conv_esi_eax

// Register conventions: the leading arguments in the named registers, the rest on the stack.
inline constexpr GuestConv guest_conv_edi_ebx = guest_conv_regs<GuestReg::edi, GuestReg::ebx>;

// Each row ties a guest address to the C++ routine that answers there and to the convention for
// its arguments. One list feeds both the address expansion in this header and the dispatch rows in
// the .cpp, so a new routine is added once and the two cannot drift apart. The four sub-lists at
// the end are defined further down, which works because a macro body is only expanded where it is
// used. Rows run in ascending address order, sub-lists included. message_box_set_timeout has two
// rows: 0x00023FF0 takes box and seconds on the stack, 0x00024000 only the seconds, in ecx.
#define FRONT_END_FLOW_ROUTINES(X)                             \
  X(0x00023DB0, message_box_layout_text, cdecl)                \
  X(0x00023FF0, message_box_set_timeout, cdecl)                \
  X(0x00024000, message_box_set_timeout_cached, ecx)           \
  X(0x00024030, message_box_answer, cdecl)                     \
  X(0x00024060, draw_world_frame, cdecl)                       \
  X(0x000242B0, message_box_loop, cdecl)                       \
  X(0x00024360, run_message_box, cdecl)                        \
  X(0x00024460, show_message_box, cdecl)                       \
  X(0x00024550, set_scene_overlay_callback, cdecl)             \
  X(0x00024570, set_scene_frame_callback, cdecl)               \
  X(0x00024580, message_box_set_answer, cdecl)                 \
  X(0x000245B0, current_message_box, cdecl)                    \
  X(0x000245D0, set_game_paused, cdecl)                        \
  X(0x00024710, is_game_paused, cdecl)                         \
  X(0x000248C0, clear_player_block, cdecl)                     \
  X(0x000248E0, count_connected_pads, cdecl)                   \
  X(0x00024900, nth_connected_pad, cdecl)                      \
  X(0x00024940, watch_pad_connections, cdecl)                  \
  X(0x000249C0, any_pad_button_event, cdecl)                   \
  X(0x00024A60, init_pad_connections, cdecl)                   \
  X(0x00024A90, level_end_reset, cdecl)                        \
  X(0x00024AB0, level_end_arm, cdecl)                          \
  X(0x00024B00, player_view_update, cdecl)                     \
  X(0x00024BB0, game_over_test, cdecl)                         \
  X(0x00024CD0, level_end_evaluate, cdecl)                     \
  X(0x00024D70, level_end_update, cdecl)                       \
  X(0x00024EB0, level_end_begin, cdecl)                        \
  CATALOGUE_ROUTINES(X)                                        \
  SAVE_AND_PROGRESS_ROUTINES(X)                                \
  FLOW_SCREEN_ROUTINES(X)                                      \
  ENTITY_SELECT_ROUTINES(X)

// Every row is cdecl, so the entry index n arrives on the stack as a signed word, and valid ones
// run from 0 to 74. The gap between play_entry_intro_movie and catalogue_entry_movie holds data,
// not code: eight case addresses at 0x000254C0 fill 0x20 bytes up to 0x000254E0, then one byte for
// each of the entries 0..44 ends at 0x0002550C. A row must not claim an address in there.
// catalogue_name_buffer is the one unaligned address, 0x1F bytes past catalogue_entry_name, and
// needs its own row because it is entered separately.
#define CATALOGUE_ROUTINES(X)                                  \
  X(0x00024FE0, catalogue_count, cdecl)                        \
  X(0x00025000, catalogue_entry, cdecl)                        \
  X(0x00025010, set_current_catalogue_index, cdecl)            \
  X(0x00025020, current_catalogue_index, cdecl)                \
  X(0x00025030, catalogue_entry_name, cdecl)                   \
  X(0x0002504F, catalogue_name_buffer, cdecl)                  \
  X(0x00025060, catalogue_entry_available, cdecl)              \
  X(0x00025160, catalogue_entry_done, cdecl)                   \
  X(0x00025180, catalogue_entry_set_done, cdecl)               \
  X(0x000251B0, catalogue_entry_flag_10, cdecl)                \
  X(0x000251D0, set_catalogue_all_available, cdecl)            \
  X(0x000251E0, catalogue_entry_group, cdecl)                  \
  X(0x000251F0, catalogue_requirement_met, cdecl)              \
  X(0x00025290, catalogue_entry_unlocked_or_all, cdecl)        \
  X(0x000252C0, catalogue_bonus_unlock, cdecl)                 \
  X(0x000252F0, catalogue_bonus_unlocked, cdecl)               \
  X(0x00025320, catalogue_reset_progress, cdecl)               \
  X(0x00025360, catalogue_group_none_done, cdecl)              \
  X(0x00025390, catalogue_group_done_check, cdecl)             \
  X(0x000253C0, play_entry_intro_movie, cdecl)                 \
  X(0x00025510, catalogue_entry_movie, cdecl)                  \
  X(0x00025540, catalogue_entry_flags, cdecl)                  \
  X(0x00025560, catalogue_entry_prerequisites_met, cdecl)      \
  X(0x00025620, catalogue_next_entry, cdecl)

// The conventions differ between neighbours and must stay with their rows: the device index d
// comes in eax for save_device_rescan and save_device_clear, in edi for save_device_read_first, in
// ebx for save_device_read_next, and in ecx for save_device_has_name, whose name is on the stack.
// With the wrong word a routine would take an unrelated register as its device. Rows follow
// addresses, not names, so field_3704 stands before field_3700; sorting the names alone would swap
// the two. Two case tables, 15 words at 0x0002EE24 and 6 at 0x0002EE60, fill the space up to
// 0x0002EE78, just before save_device_field_3704.
#define SAVE_AND_PROGRESS_ROUTINES(X)                          \
  X(0x0002E170, save_devices_reset, cdecl)                     \
  X(0x0002E1C0, save_device_has_name, ecx)                     \
  X(0x0002E240, savegame_free_devices, cdecl)                  \
  X(0x0002E245, savegame_free_block, eax)                      \
  X(0x0002E260, savegame_module_start, cdecl)                  \
  X(0x0002E2B0, savegame_unmount_device, cdecl)                \
  X(0x0002E2C0, savegame_create_slot, cdecl)                   \
  X(0x0002E460, save_slot_clear, cdecl)                        \
  X(0x0002E4B0, save_devices_scan_first, cdecl)                \
  X(0x0002E5F0, save_devices_scan_next, cdecl)                 \
  X(0x0002E740, save_device_rescan, eax)                       \
  X(0x0002E820, save_device_clear, eax)                        \
  X(0x0002E860, save_device_read_first, edi)                   \
  X(0x0002E9D0, save_device_read_next, ebx)                    \
  X(0x0002EA80, savegame_run_operation, cdecl)                 \
  X(0x0002EE80, save_device_field_3704, cdecl)                 \
  X(0x0002EEA0, save_device_field_3700, cdecl)                 \
  X(0x0002EEC0, save_device_field_3708, cdecl)                 \
  X(0x0002EEE0, save_slot_load, cdecl)                         \
  X(0x0002EF20, save_slot_address, cdecl)                      \
  X(0x0002EF50, progress_name, cdecl)                          \
  X(0x0002EF60, set_progress_name, cdecl)                      \
  X(0x0002EF80, progress_entry_word_set, cdecl)                \
  X(0x0002EFA0, sync_settings_objects, cdecl)                  \
  X(0x0002EFF0, progress_apply, cdecl)                         \
  X(0x0002F120, progress_capture, cdecl)                       \
  X(0x0002F180, progress_flag_set, cdecl)                      \
  X(0x0002F1A0, progress_flag_get, cdecl)                      \
  X(0x0002F1C0, progress_rank_get, cdecl)                      \
  X(0x0002F1F0, progress_rank_raise, cdecl)                    \
  X(0x0002F220, catalogue_bonus_mark, cdecl)                   \
  X(0x0002F250, progress_item_increment, cdecl)                \
  X(0x0002F280, progress_item_count, cdecl)                    \
  X(0x0002F2B0, progress_item_min_count, cdecl)                \
  X(0x0002F2F0, progress_select_item, cdecl)                   \
  X(0x0002F320, progress_max_level_raise, cdecl)               \
  X(0x0002F340, progress_max_level_get, cdecl)                 \
  X(0x0002F350, game_flag_test, cdecl)                         \
  X(0x0002F370, game_flags_set, cdecl)                         \
  X(0x0002F390, game_flags_clear, cdecl)                       \
  X(0x0002F3A0, game_flags_save, cdecl)                        \
  X(0x0002F3B0, game_flags_restore, cdecl)                     \
  X(0x0002F3C0, savegame_load_step, cdecl)                     \
  X(0x0002F450, progress_reset, cdecl)                         \
  X(0x0002F4A0, savegame_module_init, cdecl)                   \
  X(0x0002F4F0, register_late_types_a, cdecl)                  \
  X(0x0002F500, unregister_late_types_a, cdecl)

// A register convention hands its registers to the leading C++ parameters in order, and the rest
// come from the stack. For screen0_init, eax is record, ecx is body, edx is handle, while header,
// time and sender are on the stack; for screen0_update only handle is in eax. Reordering
// parameters in front_end_flow.h therefore changes which register each one is read from, without a
// compile error, as they are nearly all uint32_t. The 16 case addresses at 0x000353D0 take 0x40
// bytes and end exactly at 0x00035410, where game_run_screen0_step begins.
#define FLOW_SCREEN_ROUTINES(X)                                \
  X(0x000346B0, screen0_pad_sequence_step, cdecl)              \
  X(0x00034B10, screen0_check_code_name, cdecl)                \
  X(0x00034DB0, screen0_set_backdrop_hidden, esi)              \
  X(0x00034DF0, screen0_set_display_variant, eax)              \
  X(0x00034E70, entity_class_of_handle, cdecl)                 \
  X(0x00034EA0, class0_entity_dispatch, cdecl)                 \
  X(0x00034F00, screen0_set_entity_modes, ebx)                 \
  X(0x00034F90, screen0_mark_display, edi_ebx)                 \
  X(0x00035020, screen0_close_child, esi)                      \
  X(0x00035090, screen0_open_child, eax)                       \
  X(0x00035410, game_run_screen0_step, cdecl)                  \
  X(0x000354D0, screen0_tick, cdecl)                           \
  X(0x000354F0, screen0_destroy, esi_eax)                      \
  X(0x00035570, screen0_forward_13000, esi)                    \
  X(0x000355B0, screen0_forward_13001, esi)                    \
  X(0x000355F0, screen0_forward_13002, esi)                    \
  X(0x00035630, screen0_class_load, cdecl)                     \
  X(0x000356C0, screen0_class_unload, cdecl)                   \
  X(0x00035740, current_screen_child_flag_304, cdecl)          \
  X(0x00035780, current_screen_child_flag_300, cdecl)          \
  X(0x000357C0, screen0_apply_mode_code, cdecl)                \
  X(0x00035800, screen0_select_display, cdecl)                 \
  X(0x00035850, screen0_display_entity, cdecl)                 \
  X(0x00035870, screen0_new_game_reset, cdecl)                 \
  X(0x000358A0, controller_lost_prompt, cdecl)                 \
  X(0x00035950, screen0_init, eax_ecx_edx)                     \
  X(0x00035B80, screen0_update, eax)                           \
  X(0x00037A90, screen0_handle_message, cdecl)

// Only the entity selection routines with a known guest address belong here; the handler, class
// load and class unload have none and go in ENTITY_SELECT_WORDS below. Helpers such as
// manager13k_draw and manager13k_destroy are in neither list, so C++ code reaches them by direct
// call. manager13k_init takes body, handle, record, all on the stack, unlike screen0_init, which
// starts with record in a register. A row added at the end needs a backslash on the line before
// it, or the list stops early.
#define ENTITY_SELECT_ROUTINES(X)                              \
  X(0x00049D70, manager13k_tick, cdecl)                        \
  X(0x00049DF0, manager13k_init, cdecl)                        \
  X(0x0004ADC0, manager13k_table_value, cdecl)                 \
  X(0x0004ADE0, manager13k_table_value_b, cdecl)               \
  X(0x0004AE00, manager13k_reset_tables, cdecl)                \
  X(0x0004AE70, manager13k_process_pads, cdecl)

GUEST_ROUTINE_ADDRESSES(FRONT_END_FLOW_ROUTINES)

// The entity selection screen's class routines without a documented address (its handler, class
// load and unload, set-up helpers and draw).
#define ENTITY_SELECT_WORDS(X)        \
  X(manager13k_handle_message, cdecl) \
  X(manager13k_class_load, cdecl)     \
  X(manager13k_class_unload, cdecl)
GUEST_ROUTINE_WORDS(ENTITY_SELECT_WORDS)

// Documented entries that nothing calls: mid-routine entries that need the frame their routine
// builds, the class register routines (the framework's table registers the classes of group 13),
// and a lone return.
#define FRONT_END_FLOW_UNCALLED(X)                   \
  X(0x000245AF, message_box_lone_return)             \
  X(0x0002463C, set_game_paused_from_group9)         \
  X(0x00024BB9, game_over_test_single_player)        \
  X(0x00024BCD, game_over_test_single_player_b)      \
  X(0x00024F08, level_end_begin_player_one_entity)   \
  X(0x00034EA1, class0_entity_dispatch_after_save)   \
  X(0x000354E7, screen0_tick_tail)                   \
  X(0x000356D6, screen0_class_unload_from_13_11)     \
  X(0x0003611E, screen0_update_open_game_menu)       \
  X(0x00036172, screen0_update_game_menu_actions)    \
  X(0x00037BF0, register_screen0)                    \
  X(0x00037BF2, register_screen0_with_eax)
GUEST_UNCALLED_ENTRY_WORDS(FRONT_END_FLOW_UNCALLED)
