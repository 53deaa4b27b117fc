// Game shell: its routines by guest address.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// X(guest address, routine, convention), by address.
#define GAME_SHELL_ROUTINES(X)                   \
  X(0x00030490, slot_table_claim, cdecl)         \
  X(0x000304F0, slot_table_int_value, cdecl)     \
  X(0x000305A0, slot_table_clear, cdecl)         \
  X(0x00030640, slot_table_set, cdecl)           \
  X(0x0010FC50, set_frame_step_limit, cdecl)     \
  X(0x00112A80, init_system_services, cdecl)     \
  X(0x00112AF0, shutdown_system_services, cdecl) \
  X(0x00112B00, read_timer, cdecl)               \
  X(0x00112B20, service_audio_frame, cdecl)     \
  /* the save layer and movie playback */        \
  X(0x00118700, movie_setup_sound, cdecl)        \
  X(0x0012DC90, init_save_games, cdecl)          \
  X(0x0012DCE0, shutdown_save_games, cdecl)

GUEST_ROUTINE_ADDRESSES(GAME_SHELL_ROUTINES)

