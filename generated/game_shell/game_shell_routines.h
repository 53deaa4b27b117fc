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
  ENTRY_AND_INPUT_ROUTINES(X)

// Entry and run, gameplay mode, pads, vibration and replay.
#define ENTRY_AND_INPUT_ROUTINES(X)             \
  X(0x00012650, game_run, cdecl)                \
  X(0x0010F860, reset_vibration_ports, cdecl)   \
  X(0x0010F8D0, vibration_is_playing, cdecl)    \
  X(0x0010F940, vibration_stop, cdecl)          \
  X(0x0010F9C0, vibration_stop_all, cdecl)      \
  X(0x0010F9F0, set_vibration_enabled, cdecl)   \
  X(0x0010FBE0, vibration_play, cdecl)          \
  X(0x00112400, pad_device_connected, cdecl)

// Expands the rows into named address constants, the form pending.cpp uses as
// guest_addr::register_cmp_type for the front end's table. GAME_SHELL_ROUTINES may name
// ENTRY_AND_INPUT_ROUTINES before its definition because macros expand here, so both must be
// defined above this line. The joined list is not ascending throughout: 0x00112B20 is followed by
// 0x00012650, so don't search it as sorted.
GUEST_ROUTINE_ADDRESSES(GAME_SHELL_ROUTINES)

