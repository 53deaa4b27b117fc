// The level-flow screens: the routine table of the status box, message box, level-end, loading and
// results screens and of the in-game display, with the conventions of the routines that take
// register inputs. (The level type's routines are the level folder's, level_routines.h.)
//
// The numbered prefixes name these classes: class10_ the player HUD, screen6_ the status box
// screen, screen13_ the loading screen, screen22_ the results screen, screen27_ the level-end
// screen.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// The level-end screen's routines called from its handler: the set-up with the creation record in
// eax, the body in ecx and the own handle in ebx; the draw with the body in esi and the handle in
// edi; the input step with the body in eax and the handle in ebx.
inline constexpr GuestConv guest_conv_level_end_setup = guest_conv_regs<GuestReg::eax, GuestReg::ecx, GuestReg::ebx>;
inline constexpr GuestConv guest_conv_level_end_draw = guest_conv_regs<GuestReg::esi, GuestReg::edi>;
inline constexpr GuestConv guest_conv_level_end_port = guest_conv_regs<GuestReg::eax, GuestReg::ebx>;
// The in-game display's routines called from its handler: the set-up with the creation record in
// eax and the body in esi; the teardown with the own handle in eax and the body in ecx.
inline constexpr GuestConv guest_conv_hud_setup = guest_conv_regs<GuestReg::eax, GuestReg::esi>;
inline constexpr GuestConv guest_conv_hud_teardown = guest_conv_regs<GuestReg::eax, GuestReg::ecx>;

#define LEVEL_FLOW_ROUTINES(X)                      \
  X(0x0001C460, screen6_setup, cdecl)              \
  X(0x0001C510, screen6_handle_message, cdecl)     \
  X(0x0001C640, status_notices_reset, cdecl)       \
  X(0x0001C670, status_notice_post, cdecl)         \
  X(0x0001C820, status_notice_service, cdecl)      \
  X(0x0001CA30, screen6_send_draw, cdecl)          \
  X(0x0001CA50, stream_ready_forward, cdecl)       \
  X(0x0001CA60, stream_playing_forward, cdecl)     \
  X(0x00023620, message_box_teardown, cdecl)       \
  X(0x00023680, message_box_draw_choice, cdecl)    \
  X(0x00023710, message_box_draw_single, cdecl)    \
  X(0x00023790, message_box_draw_plain, cdecl)     \
  X(0x000237F0, message_box_update_confirm, cdecl) \
  X(0x00023890, message_box_update_b0, cdecl)      \
  X(0x00023900, message_box_update_choice, cdecl)  \
  X(0x00023AF0, message_box_handle_message, cdecl) \
  X(0x00025880, screen27_show_panel, esi)          \
  X(0x000259E0, screen27_setup, level_end_setup)   \
  X(0x00025D40, screen27_teardown, eax)            \
  X(0x00025DF0, screen27_draw, level_end_draw)     \
  X(0x00025ED0, screen27_update_port, level_end_port) \
  X(0x000263F0, screen27_update, eax)              \
  X(0x00026700, screen27_handle_message, cdecl)    \
  X(0x00026820, screen27_class_load, cdecl)        \
  X(0x00026920, screen27_class_unload, cdecl)      \
  X(0x00028930, class10_layout_sprites, eax)       \
  X(0x00028A30, class10_setup, hud_setup)          \
  X(0x00029270, class10_teardown, hud_teardown)    \
  X(0x00029430, class10_draw, esi)                 \
  X(0x000296A0, class10_handle_message, cdecl)     \
  X(0x00029750, class10_class_load, cdecl)         \
  X(0x00029950, class10_class_unload, cdecl)       \
  X(0x00029A20, class10_child_d, cdecl)            \
  X(0x00029A80, class10_child_e, cdecl)            \
  X(0x00029AE0, class10_display_update, cdecl)     \
  X(0x0002A270, element_notify_child, cdecl)       \
  X(0x0002A2A0, class10_set_entry, cdecl)          \
  X(0x0002A300, class10_set_picture, cdecl)        \
  X(0x0002A340, class10_show_message, cdecl)       \
  X(0x0002A370, class10_message_showing, cdecl)    \
  X(0x0002A3A0, class10_play_sound_a, cdecl)       \
  X(0x0002A3C0, class10_play_sound_b, cdecl)       \
  X(0x00030690, screen22_step_pulse_fade, cdecl)   \
  X(0x00030750, screen22_compute_totals, cdecl)    \
  X(0x00030A40, screen22_render_frame, cdecl)      \
  X(0x00030AF0, screen22_tick, cdecl)              \
  X(0x00030B00, screen22_teardown, cdecl)          \
  X(0x00030B90, screen22_format_time, cdecl)       \
  X(0x00030CA0, screen22_draw_time_line, cdecl)    \
  X(0x00030D50, screen22_draw_status_lines, cdecl) \
  X(0x00030F40, screen22_draw_stats_panel, cdecl)  \
  X(0x000315C0, screen22_collect_new_entries, cdecl) \
  X(0x00031720, screen22_draw_new_entries, cdecl)  \
  X(0x000319B0, screen22_count_bonus_entries, cdecl) \
  X(0x00031A10, screen22_draw_bonus_entries, cdecl) \
  X(0x00031BE0, screen22_count_flag_gains, cdecl)  \
  X(0x00031C30, screen22_draw_flag_gains, cdecl)   \
  X(0x00031DE0, screen22_draw_entry_note, cdecl)   \
  X(0x00031F80, screen22_count_special_gains, cdecl) \
  X(0x00032020, screen22_draw_special_gains, cdecl) \
  X(0x000323E0, screen22_count_rank_gains, cdecl)  \
  X(0x00032440, screen22_draw_rank_gains, cdecl)   \
  X(0x00032810, screen22_draw, cdecl)              \
  X(0x00032B30, screen22_draw_backdrop, cdecl)     \
  X(0x00032B50, screen22_update, cdecl)            \
  X(0x00032EC0, screen22_class_load, cdecl)        \
  X(0x00032F50, screen22_class_unload, cdecl)      \
  X(0x00032F90, screen22_result, cdecl)            \
  X(0x00032FC0, screen22_set_input_lock, cdecl)    \
  X(0x00032FF0, screen22_setup, cdecl)             \
  X(0x000334C0, screen22_handle_message, cdecl)    \
  X(0x00033680, screen13_backdrop_draw, cdecl)     \
  X(0x000336A0, screen13_box_text, cdecl)          \
  X(0x00033700, level_view_render, cdecl)          \
  X(0x000337F0, screen13_teardown, cdecl)          \
  X(0x00033870, screen13_draw, cdecl)              \
  X(0x00033D70, screen13_update, cdecl)            \
  X(0x00033E00, screen13_class_load, cdecl)        \
  X(0x00033F90, screen13_class_unload, cdecl)      \
  X(0x00033FD0, screen13_word_404, cdecl)          \
  X(0x00034000, screen13_sync, cdecl)              \
  X(0x00034040, group_backdrop_texture, cdecl)     \
  X(0x000340E0, entry_title_row, cdecl)            \
  X(0x000340F0, entry_title_sheet, cdecl)          \
  X(0x0003416C, entry_title_sheet_last, cdecl)     \
  X(0x000341A0, screen13_load_progress, cdecl)     \
  X(0x00034230, screen13_setup, cdecl)             \
  X(0x00034540, screen13_handle_message, cdecl)
GUEST_ROUTINE_ADDRESSES(LEVEL_FLOW_ROUTINES)

// Documented entries nothing calls: the status box's handler entry at its set-up call and its
// register routine, the notice post's entry at an immediate notice's text; the message box handler's second entries (at its dispatch of
// states 1 to 3, and at its last instruction, a return) and the screen's register routine; the
// level-end screen's second entries (inside its set-up, draw and class load) and its register
// routine (the framework's table registers the screen classes); the results screen's (inside its
// status lines, panel, flag-gain section, draw, input-lock setter and handler) and its register
// routine; the in-game display's second entries
// (inside its sprite layout, set-up, teardown, draw, class load, layout update and caption word
// setter) and its register routine.
#define LEVEL_FLOW_UNCALLED_ENTRIES(X)               \
  X(0x0001C551, screen6_handler_setup_entry)        \
  X(0x0001C5F0, register_screen6)                   \
  X(0x0001C73E, status_notice_post_entry2)          \
  X(0x00023C82, message_box_handler_return)         \
  X(0x00023C84, message_box_handler_state_dispatch) \
  X(0x00023D60, register_screen16)                  \
  X(0x00025A21, screen27_setup_entry2)              \
  X(0x00025B5C, screen27_setup_entry3)              \
  X(0x00025B6A, screen27_setup_entry4)              \
  X(0x00025DF5, screen27_draw_entry2)               \
  X(0x00025E02, screen27_draw_entry3)               \
  X(0x00025E10, screen27_draw_entry4)               \
  X(0x0002684A, screen27_class_load_entry2)         \
  X(0x00026970, register_screen27)                  \
  X(0x000289D4, class10_layout_sprites_entry2)      \
  X(0x00028C8E, class10_setup_entry2)               \
  X(0x00029337, class10_teardown_entry2)            \
  X(0x000293D2, class10_teardown_entry3)            \
  X(0x00029486, class10_draw_entry2)                \
  X(0x00029547, class10_draw_entry3)                \
  X(0x000297B5, class10_class_load_entry2)          \
  X(0x00029837, class10_class_load_entry3)          \
  X(0x00029901, class10_class_load_entry4)          \
  X(0x000299D0, register_screen10)                  \
  X(0x00029AC1, class10_child_e_entry2)             \
  X(0x00029BA4, class10_display_update_entry2)      \
  X(0x0002A048, class10_display_update_entry3)      \
  X(0x00030E43, screen22_draw_status_lines_entry2)  \
  X(0x00030E61, screen22_draw_status_lines_entry3)  \
  X(0x00030EE5, screen22_draw_status_lines_entry4)  \
  X(0x00030FBC, screen22_draw_stats_panel_entry2)   \
  X(0x00031118, screen22_draw_stats_panel_entry3)   \
  X(0x00031555, screen22_draw_stats_panel_entry4)   \
  X(0x00031CAD, screen22_draw_flag_gains_entry2)    \
  X(0x00032860, screen22_draw_entry2)               \
  X(0x00032FCC, screen22_set_input_lock_entry2)     \
  X(0x0003358A, screen22_handle_message_entry2)     \
  X(0x00033630, register_screen22)                  \
  X(0x000341CE, screen13_load_progress_entry2)      \
  X(0x00034660, register_screen13)
GUEST_UNCALLED_ENTRY_WORDS(LEVEL_FLOW_UNCALLED_ENTRIES)
