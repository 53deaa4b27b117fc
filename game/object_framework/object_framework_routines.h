// Object framework: its routines by guest address.
//
// The numbered prefixes name these classes: group3_ the weapon group, group9_ the script-action
// group, group11_ the world-object group.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// X(guest address, routine, convention), by address.
#define OBJECT_FRAMEWORK_ROUTINES(X)             \
  X(0x00019500, entity_base_load, cdecl)         \
  X(0x0001D580, resolve_handle, cdecl)           \
  X(0x0001D800, send_message, cdecl)             \
  X(0x0001DB60, acquire_class, cdecl)            \
  X(0x0001DBB0, release_class, cdecl)            \
  X(0x0001DC90, set_group_frozen, cdecl)         \
  X(0x0001DCD0, load_object_record, cdecl)       \
  X(0x0001DDD0, visit_object, cdecl)             \
  X(0x0001DF10, create_object, cdecl)            \
  X(0x0001E180, destroy_object, cdecl)           \
  X(0x0001FE50, current_screen, cdecl)           \
  X(0x0001FF70, second_mode_update, cdecl)       \
  X(0x00020110, second_mode_render, cdecl)       \
  X(0x000205A0, screen_destroy_elements, cdecl)  \
  X(0x00020610, screen_broadcast_12000, cdecl)   \
  X(0x00020680, screen_broadcast_12001, cdecl)   \
  X(0x000206F0, screen_draw_elements, cdecl)     \
  X(0x00020790, screen_add_element, cdecl)       \
  X(0x00020860, second_mode_start, cdecl)        \
  X(0x000208E0, screen_activate, cdecl)          \
  X(0x00020980, screen_flag2, cdecl)             \
  X(0x000209B0, screen_close, cdecl)             \
  X(0x00027BE0, group3_table_entry, cdecl)       \
  X(0x00037EB0, group11_set_200, cdecl)          \
  X(0x000381F0, group11_send_11000, cdecl)       \
  X(0x000382C0, group11_copy_block, cdecl)       \
  X(0x00038340, send_msg_11002, cdecl)           \
  X(0x000385E0, group11_visit, cdecl)            \
  X(0x00038730, group11_find_ancestor, cdecl)    \
  X(0x00038860, group11_find_by_name, cdecl)     \
  X(0x00039090, group11_base_init, cdecl)        \
  X(0x000396A0, group11_move_to, cdecl)          \
  X(0x00039740, group11_base_load, cdecl)        \
  X(0x0003CAC0, element_init, cdecl)             \
  X(0x0003CBF0, element_destroy_view, cdecl)     \
  X(0x0003CC20, set_instance_flag2, cdecl)       \
  X(0x0003CCB0, element_is_flag1, cdecl)         \
  X(0x0003CD10, send_msg_12002, cdecl)           \
  X(0x00059010, empty_routine, cdecl)

GUEST_ROUTINE_ADDRESSES(OBJECT_FRAMEWORK_ROUTINES)

// Routines whose words the framework stores in guest data without a documented address (visit
// and stream-load routines of whole groups, group hooks, the menu loop's frame callback):
// X(routine, convention).
#define OBJECT_FRAMEWORK_STORED_ROUTINES(X) \
  X(entity_visit, cdecl)                    \
  X(action_link, cdecl)                     \
  X(group9_base_load, cdecl)                \
  X(weapon_group_load, cdecl)               \
  X(weapon_group_unload, cdecl)             \
  X(second_mode_frame, cdecl)

GUEST_ROUTINE_WORDS(OBJECT_FRAMEWORK_STORED_ROUTINES)
