// Gameplay services: the routine table (guest address, name, convention), by address. Every
// routine here is a typed function of gameplay_services.h; the rows register them for the
// guest's indirect calls and name their addresses once.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// The second entry of timed_entry_copy: source in ecx, destination in eax.
inline constexpr GuestConv guest_conv_entry_copy_tail = guest_conv_regs<GuestReg::eax, GuestReg::ecx>;

#define GAMEPLAY_SERVICES_ROUTINES(X)                        \
  X(0x0001CA70, timed_list_first_used, cdecl)                \
  X(0x0001CAC0, timed_list_next_used, cdecl)                 \
  X(0x0001CB10, timed_entry_copy, cdecl)                     \
  X(0x0001CB42, timed_entry_copy_tail, entry_copy_tail)      \
  X(0x0001CB50, timed_lists_init, cdecl)                     \
  X(0x0001CBC0, timed_list_entry_at, cdecl)                  \
  X(0x0001CC00, timed_list_recount, cdecl)                   \
  X(0x0001CCE0, timed_event_recount, cdecl)                  \
  X(0x0001CDC0, timed_list_first_free, cdecl)                \
  X(0x0001CE00, timed_event_first_free, cdecl)               \
  X(0x0001CE40, timed_list_add, cdecl)                       \
  X(0x0001CEB0, timed_entry_release_event, cdecl)            \
  X(0x0001CEF0, timed_list_first_due, cdecl)                 \
  X(0x0001CFA0, timed_list_next_due, cdecl)                  \
  X(0x0001D050, timed_lists_clear_in_use, cdecl)             \
  X(0x0001D080, timed_list_insert, cdecl)                    \
  X(0x0001D120, timed_list_remove, cdecl)                    \
  X(0x0001D1A0, timed_entry_requeue, cdecl)                  \
  X(0x0001D1E0, timed_entry_deliver, cdecl)                  \
  X(0x0001D260, update_global_clock, cdecl)                  \
  X(0x0001D280, timed_list_deliver_owner, cdecl)             \
  X(0x0001D2E0, timed_list_clear_all, cdecl)                 \
  X(0x0001D310, timed_list_remove_current, cdecl)            \
  X(0x0001D340, timed_list_remove_matching, cdecl)           \
  X(0x0001D3D0, timed_entry_deliver_now, cdecl)              \
  X(0x0001E6E0, gameplay_services_init, cdecl)               \
  X(0x0001E720, event_slot_address, cdecl)                   \
  X(0x0001E730, event_slot_tick, cdecl)                      \
  X(0x0001E7C0, tick_event_slots, cdecl)                     \
  X(0x0001E7F0, event_slot_scan, cdecl)                      \
  X(0x0001E830, event_slot_set, cdecl)                       \
  X(0x0001E870, event_slot_clear, cdecl)                     \
  X(0x0001E890, request_target_rebuild, cdecl)               \
  X(0x0001E8A0, actor_info_table_reset, cdecl)               \
  X(0x0001E8C0, actor_info_create, cdecl)                    \
  X(0x0001E900, actor_info_at_index, cdecl)                  \
  X(0x0001E920, unit_line_of_sight, cdecl)                   \
  X(0x0001E980, gameplay_services_frame, cdecl)              \
  X(0x0001EA30, unit_link_on, cdecl)                         \
  X(0x0001EA80, unit_run_setup_routine, cdecl)               \
  X(0x0001EAD0, call_instance_callback_652, cdecl)           \
  X(0x0001EB00, call_instance_callback, cdecl)               \
  X(0x0001EB30, unit_rule_tests_hold, cdecl)                 \
  X(0x0001EBA0, unit_schedule_event_6, cdecl)                \
  X(0x0001EC90, unit_schedule_event_8, cdecl)                \
  X(0x0001EDA0, release_level_objects_at_exit, cdecl)        \
  X(0x0001EDB0, gameplay_services_level_end, cdecl)          \
  X(0x0001EDD0, unit_pick_target, cdecl)                     \
  X(0x0001F000, object_sight_test, cdecl)                    \
  X(0x0001F150, point_sight_test, cdecl)                     \
  X(0x0001F230, install_unit_routines, cdecl)                \
  X(0x0001F410, unit_run_state_rule, cdecl)                  \
  X(0x0001F4C0, gameplay_units_setup, cdecl)                 \
  X(0x0001F600, unit_run_rules, cdecl)                       \
  X(0x0001F6E0, gameplay_level_setup, cdecl)                 \
  X(0x0001F700, unit_run_task_phases, cdecl)                 \
  X(0x0001F770, unit_state_changed, cdecl)                   \
  X(0x0001F7B0, unit_set_task, cdecl)                        \
  X(0x0001F7D0, unit_apply_behaviour_change, cdecl)          \
  X(0x0001F820, unit_update_awareness, cdecl)                \
  X(0x0001FB60, unit_assign_task, cdecl)                     \
  X(0x0001FBE0, unit_refresh_awareness, cdecl)               \
  X(0x0001FC10, unit_update_step, cdecl)                     \
  X(0x0001FD50, set_unit_active_bit, cdecl)                  \
  X(0x0001FDC0, set_group_mask, cdecl)                       \
  X(0x0002A3E0, target_list_plus, cdecl)                     \
  X(0x0002A3F0, target_list_minus, cdecl)                    \
  X(0x0002A400, target_count_plus, cdecl)                    \
  X(0x0002A410, target_count_minus, cdecl)                   \
  X(0x0002A420, link_record_init, cdecl)                     \
  X(0x0002A450, reset_link_record, cdecl)                    \
  X(0x0002A480, link_active, cdecl)                          \
  X(0x0002A484, link_active_body, eax)                       \
  X(0x0002A490, set_link_active, cdecl)                      \
  X(0x0002A4B0, link_entry, cdecl)                           \
  X(0x0002A4E0, link_contains, cdecl)                        \
  X(0x0002A520, link_set_target, cdecl)                      \
  X(0x0002A560, link_extend_lock, cdecl)                     \
  X(0x0002A5A0, is_valid_target, cdecl)                      \
  X(0x0002A630, relink_target, cdecl)                        \
  X(0x0002A6B0, linked_object_lookup, cdecl)                 \
  X(0x0002A6F0, point_in_aim_cone, cdecl)                    \
  X(0x0002A7C0, target_in_forward_cone, cdecl)               \
  X(0x0002A8C0, link_check_target_range, cdecl)              \
  X(0x0002AA00, rebuild_target_lists, cdecl)                 \
  X(0x0002AB90, target_in_fixed_cone, cdecl)                 \
  X(0x0002AC60, select_nearest_target, cdecl)                \
  X(0x0002ADC0, link_retarget, cdecl)                        \
  X(0x0002AE30, player_lock_add, cdecl)                      \
  X(0x0002B240, player_lock_choose_by_stick, cdecl)          \
  X(0x0002B790, player_lock_upkeep, cdecl)                   \
  X(0x0002B880, target_player_check, cdecl)                  \
  X(0x0002B900, player_lock_cycle, cdecl)                    \
  X(0x0002CBF0, relation_of, cdecl)                          \
  X(0x0002CC20, copy_position_8, cdecl)                      \
  X(0x0002CC40, copy_orientation, cdecl)                     \
  X(0x0002CC90, set_actor_info_field_40, cdecl)              \
  X(0x0002CCC0, clear_motion_words, cdecl)                   \
  X(0x0002CCE0, copy_position_20, cdecl)                     \
  X(0x0002CD00, unit_order_behaviour10, cdecl)               \
  X(0x0002CE00, unit_order_behaviour5, cdecl)                \
  X(0x0002CE80, unit_order_behaviour6, cdecl)                \
  X(0x0002CEF0, unit_order_point_b, cdecl)                   \
  X(0x0002CFB0, unit_order_point_a, cdecl)                   \
  X(0x0002D070, unit_order_target, cdecl)                    \
  X(0x0002D130, unit_order_behaviour13, cdecl)               \
  X(0x0002D210, send_self_1005, cdecl)                       \
  X(0x0002D260, object_state_in_triple, cdecl)               \
  X(0x0002D2F0, object_flag_bits, cdecl)                     \
  X(0x0002D330, send_self_1009, cdecl)                       \
  X(0x0002D380, player_focus_update, cdecl)                  \
  X(0x0002D450, scaled_actor_info_value, cdecl)              \
  X(0x0009D1F0, timed_event_deliver, cdecl)                  \
  X(0x0009DCB0, squad_release, cdecl)                        \
  X(0x000A5E60, unit_sequence_step_a, cdecl)                 \
  X(0x000A6000, sequence_table_a_init, cdecl)                \
  X(0x000A6050, run_command_record, cdecl)                   \
  X(0x000A6180, unit_apply_kind_request, cdecl)              \
  X(0x000A6380, unit_sequence_step_b, cdecl)                 \
  X(0x000A6770, unit_reset_definition, cdecl)                \
  X(0x000A6AF0, run_command_record_b, cdecl)                 \
  X(0x000A6C20, unit_apply_kind_request_b, cdecl)            \
  X(0x000A6DF0, sequence_table_b_init, cdecl)                \
  X(0x000A6E40, unit_choose_sequence, cdecl)                 \
  X(0x000A7E20, level_setup_coordinates, cdecl)              \
  X(0x000A8500, release_level_objects, cdecl)                \
  X(0x000A9850, build_marker_table, cdecl)                   \
  X(0x000AA390, attach_to_nearest, cdecl)                    \
  X(0x000AB460, unit_keep_task_range, cdecl)                 \
  X(0x000AB5F0, unit_adopt_assigned_target, cdecl)
GUEST_ROUTINE_ADDRESSES(GAMEPLAY_SERVICES_ROUTINES)

// Routines stored in the squads' routine slots (role assignment, role routines, placement), the
// sequence rows, the pattern moves and the placement orders, and the side count of the unit
// distance tests, at synthetic addresses.
#define GAMEPLAY_SERVICES_SYNTHETIC_ROUTINES(X) \
  X(squad_assign_roles_1, cdecl)                \
  X(squad_assign_roles_2, cdecl)                \
  X(squad_leader_step, cdecl)                   \
  X(squad_follower_step, cdecl)                 \
  X(place_in_formation_mode2, cdecl)            \
  X(place_in_formation_mode3, cdecl)            \
  X(place_in_formation_mode4, cdecl)            \
  X(place_in_formation_mode6, cdecl)            \
  X(sequence_check_limit_a, cdecl)              \
  X(sequence_check_limit_b, cdecl)              \
  X(unit_seek_sight_marker, cdecl)              \
  X(pattern_point, cdecl)                       \
  X(unit_issue_move, cdecl)                     \
  X(pattern_move_0, cdecl)                      \
  X(pattern_move_1, cdecl)                      \
  X(pattern_move_2, cdecl)                      \
  X(pass_beyond_target, cdecl)                  \
  X(pattern_move_linked_0, cdecl)               \
  X(pattern_move_linked_1, cdecl)               \
  X(pattern_move_linked_2, cdecl)               \
  X(pattern_move_assigned_0, cdecl)             \
  X(pattern_move_assigned_1, cdecl)             \
  X(pattern_move_assigned_2, cdecl)             \
  X(offset_move_linked, cdecl)                  \
  X(offset_move_assigned, cdecl)                \
  X(pass_move_linked, cdecl)                    \
  X(pass_move_assigned, cdecl)                  \
  X(command_state_a, cdecl)                     \
  X(command_state_b, cdecl)                     \
  X(set_side_word, cdecl)                       \
  X(set_side_word_past_test, cdecl)             \
  X(count_side_near, cdecl)
GUEST_ROUTINE_WORDS(GAMEPLAY_SERVICES_SYNTHETIC_ROUTINES)

// The routines the image's unit routine tables hold (unit_condition_routines by condition kind,
// unit_action_routines by action kind) and that have no documented address: every condition
// routine, and the engagement routines, the mode moves and the routine-table entries the unit
// actions name. They are called (unit record, owner body, value); a condition answers 1 or 0.
// A title made by the project's tools carries their words in its tables, so they take fixed
// words (runtime/dispatch.h: FIXED_SYNTHETIC_BASE), the same in every build.
#define GAMEPLAY_SERVICES_TABLE_ROUTINES(X)                \
  X(0xF7FF1000, unit_test_assigned_alive, cdecl)          \
  X(0xF7FF1010, unit_test_mode3, cdecl)                   \
  X(0xF7FF1020, unit_test_attached, cdecl)                \
  X(0xF7FF1030, unit_test_kind_class_not2, cdecl)         \
  X(0xF7FF1040, unit_test_flag1, cdecl)                   \
  X(0xF7FF1050, unit_test_linked_visible, cdecl)          \
  X(0xF7FF1060, unit_test_linked_state0, cdecl)           \
  X(0xF7FF1070, unit_test_linked_state1, cdecl)           \
  X(0xF7FF1080, unit_test_linked_state2, cdecl)           \
  X(0xF7FF1090, unit_timer_a_reached, cdecl)              \
  X(0xF7FF10A0, unit_timer_b_reached, cdecl)              \
  X(0xF7FF10B0, unit_test_reach_a_min, cdecl)             \
  X(0xF7FF10C0, unit_test_reach_a_max, cdecl)             \
  X(0xF7FF10D0, unit_test_reach_b_min, cdecl)             \
  X(0xF7FF10E0, unit_test_value54_at_most, cdecl)         \
  X(0xF7FF10F0, unit_test_order_code, cdecl)              \
  X(0xF7FF1100, unit_test_owner_state, cdecl)             \
  X(0xF7FF1110, unit_test_target_alive, cdecl)            \
  X(0xF7FF1120, unit_test_margin_a, cdecl)                \
  X(0xF7FF1130, unit_test_margin_b, cdecl)                \
  X(0xF7FF1140, unit_test_hit_points_above, cdecl)        \
  X(0xF7FF1150, unit_test_side_clear, cdecl)              \
  X(0xF7FF1160, unit_test_target_side_larger, cdecl)      \
  X(0xF7FF1170, unit_test_link_nearer_path, cdecl)        \
  X(0xF7FF1180, unit_test_assigned_within, cdecl)         \
  X(0xF7FF1190, unit_test_assigned_within_reach, cdecl)   \
  X(0xF7FF11A0, unit_test_goal_within, cdecl)             \
  X(0xF7FF11B0, unit_test_linked_within_radius, cdecl)    \
  X(0xF7FF11C0, unit_test_linked_margin, cdecl)           \
  X(0xF7FF1400, unit_hold_at_band_max, cdecl)             \
  X(0xF7FF1410, unit_hold_at_band_min, cdecl)             \
  X(0xF7FF1420, unit_move_to_path_point, cdecl)           \
  X(0xF7FF1430, unit_go_to_linked, cdecl)                 \
  X(0xF7FF1440, unit_command_step, cdecl)                 \
  X(0xF7FF1450, unit_face_order, cdecl)                   \
  X(0xF7FF1460, unit_follow_linked, cdecl)                \
  X(0xF7FF1470, unit_move_by_mode_assigned, cdecl)        \
  X(0xF7FF1480, unit_move_by_mode_linked, cdecl)          \
  X(0xF7FF1490, unit_request_kind_1, cdecl)               \
  X(0xF7FF14A0, unit_request_kind_2, cdecl)               \
  X(0xF7FF14B0, unit_request_kind_3, cdecl)               \
  X(0xF7FF14C0, unit_request_kind_4, cdecl)               \
  X(0xF7FF14D0, unit_request_kind_5, cdecl)               \
  X(0xF7FF14E0, unit_request_kind_7, cdecl)               \
  X(0xF7FF14F0, unit_request_kind_8, cdecl)               \
  X(0xF7FF1500, unit_request_kind_9, cdecl)               \
  X(0xF7FF1510, unit_request_kind_10, cdecl)              \
  X(0xF7FF1520, unit_request_kind_11, cdecl)              \
  X(0xF7FF1530, unit_request_kind_12, cdecl)              \
  X(0xF7FF1540, unit_request_previous_kind, cdecl)        \
  X(0xF7FF1550, unit_order_code_2, cdecl)                 \
  X(0xF7FF1560, unit_next_path_point, cdecl)              \
  X(0xF7FF1570, unit_clear_target_if_linking, cdecl)      \
  X(0xF7FF1580, unit_follow_path, cdecl)                  \
  X(0xF7FF1590, unit_follow_path_if_active, cdecl)        \
  X(0xF7FF15A0, unit_run_choose_and_step, cdecl)          \
  X(0xF7FF15B0, unit_signal_on, cdecl)                    \
  X(0xF7FF15C0, unit_signal_off, cdecl)                   \
  X(0xF7FF15D0, unit_pick_vantage_object, cdecl)          \
  X(0xF7FF15E0, unit_link_candidate_delayed, cdecl)       \
  X(0xF7FF15F0, unit_set_item_state, cdecl)               \
  X(0xF7FF1600, unit_wander_when_free, cdecl)             \
  X(0xF7FF1610, unit_adopt_escort_target, cdecl)
GUEST_ROUTINE_ADDRESSES(GAMEPLAY_SERVICES_TABLE_ROUTINES)

// Second entries that one function serves: X(guest address, routine name, function, convention).
// gameplay_level_setup's second entry runs only its last step; unit_order_behaviour13's is the
// routine entered past its first instruction.
#define GAMEPLAY_SERVICES_ROUTINE_COPIES(X)                                           \
  X(0x0001F6F4, gameplay_level_setup_units, gameplay_units_setup, cdecl)             \
  X(0x0002D134, unit_order_behaviour13_entry2, unit_order_behaviour13, cdecl)

// Documented entries nothing calls: the entries inside the unit test routines, whose registers
// are not given (unit_test_kind_class_not2 at the return of the value in hand and at the turn of
// a kind class in hand into its result, unit_test_linked_state0 with the unit in a register,
// unit_test_reach_b_min at its final comparison with the bound's address and the unit in
// registers, and unit_condition_copy's entry with its source in a register); the return tails of timed_list_first_used,
// timed_list_first_free, unit_run_setup_routine and unit_pick_target, link_retarget and
// target_player_check past their first instructions, copy_orientation part-way through its copy,
// unit_pick_target inside its hostile-candidate loop, unit_apply_kind_request_b at its
// definition look-up, pattern_slot_move at its kind-2 decrement and at the store of its kind-1
// decrement, pattern_move_0 and pattern_move_1 past their first instruction and
// unit_move_by_mode_linked at its mode-1 and mode-2 cases (each expects its routine's frame or
// the registers its routine set up).
#define GAMEPLAY_SERVICES_UNCALLED_ENTRIES(X)      \
  X(0x0001CAB1, timed_list_first_used_tail)        \
  X(0x0001CDEE, timed_list_first_free_tail)        \
  X(0x0001EAAF, unit_run_setup_routine_tail)       \
  X(0x0001EEA6, unit_pick_target_hostile_loop)     \
  X(0x0001EEDE, unit_pick_target_tail)             \
  X(0x0002ADC5, link_retarget_entry2)              \
  X(0x0002B894, target_player_check_entry2)        \
  X(0x0002CC54, copy_orientation_entry2)           \
  X(0, unit_apply_kind_request_b_entry2)          \
  X(0, pattern_slot_move_kind2_decrement)          \
  X(0, pattern_slot_move_kind1_store)              \
  X(0, pattern_move_0_entry2)                      \
  X(0, pattern_move_1_entry2)                      \
  X(0, unit_move_by_mode_linked_mode1)             \
  X(0, unit_move_by_mode_linked_mode2)            \
  X(0, unit_test_kind_class_not2_value_in_hand)   \
  X(0, unit_test_kind_class_not2_class_in_hand)   \
  X(0, unit_test_linked_state0_unit_in_register)  \
  X(0, unit_test_reach_b_min_comparison)          \
  X(0, unit_condition_copy_source_in_register)
GUEST_UNCALLED_ENTRY_WORDS(GAMEPLAY_SERVICES_UNCALLED_ENTRIES)
