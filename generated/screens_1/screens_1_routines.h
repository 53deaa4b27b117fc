// Screens I: the routines by guest address, and the level resource's routines the front end calls
// that are not written yet (their pending lines are in pending.cpp).
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define SCREENS_1_ROUTINES(X)                        \
  X(0x00023620, message_box_teardown, cdecl)         \
  X(0x00023680, message_box_draw_choice, cdecl)      \
  X(0x00023710, message_box_draw_single, cdecl)      \
  X(0x00023790, message_box_draw_plain, cdecl)       \
  X(0x000237F0, message_box_update_confirm, cdecl)   \
  X(0x00023890, message_box_update_b0, cdecl)        \
  X(0x00023900, message_box_update_choice, cdecl)    \
  X(0x00023AF0, message_box_handle_message, cdecl)
GUEST_ROUTINE_ADDRESSES(SCREENS_1_ROUTINES)

// Not registered: the rows at these addresses belong to the level resource's code.
#define SCREENS_1_PENDING_ROUTINES(X)          \
  X(0x00026F00, level_release, cdecl)          \
  X(0x00026F50, level_music_stop, cdecl)       \
  X(0x00026F70, level_music_resume, cdecl)     \
  X(0x00027A40, register_level_type, cdecl)
GUEST_ROUTINE_ADDRESSES(SCREENS_1_PENDING_ROUTINES)

// The message box handler's second entries: at its dispatch of states 1 to 3, and at its last
// instruction (a return).
#define SCREENS_1_UNCALLED(X)                          \
  X(0x00023C82, message_box_handler_return)            \
  X(0x00023C84, message_box_handler_state_dispatch)    \
  X(0x00023D60, register_screen16)
GUEST_UNCALLED_ENTRY_WORDS(SCREENS_1_UNCALLED)
