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
  X(0x00111410, frame_service, cdecl)            \
  X(0x00112A80, init_system_services, cdecl)     \
  X(0x00112AF0, shutdown_system_services, cdecl) \
  X(0x00112B00, read_timer, cdecl)               \
  X(0x00112B20, service_audio_frame, cdecl)     \
  /* the save layer and movie playback */        \
  X(0x00118700, movie_setup_sound, cdecl)        \
  X(0x0012DC90, init_save_games, cdecl)          \
  X(0x0012DCE0, shutdown_save_games, cdecl)      \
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

GUEST_ROUTINE_ADDRESSES(GAME_SHELL_ROUTINES)


// ---------------------------------------------------------------- sound layer
// The sound voices, sound resources, music, streamed sound and 3-D listener, by address.
#define GAME_SHELL_SOUND_ROUTINES(X)              \
  X(0x0010CBF0, sound_rewind_stop, cdecl)         \
  X(0x0010D200, sound_play_resource, cdecl)       \
  X(0x0010D350, sound_play_resource_b, cdecl)     \
  X(0x0010D360, sound_play_resource_c, cdecl)     \
  X(0x0010E080, register_sound_type, cdecl)       \
  X(0x0010E390, reset_listener_views_b, cdecl)    \
  X(0x0010E4A0, set_listener_view, cdecl)         \
  X(0x0010EF50, sound_set_play_positional, cdecl) \
  X(0x00129340, music_shared_callback, cdecl)     \
  X(0x001293C0, music_close, cdecl)               \
  X(0x00129C20, load_music_stream, cdecl)
GUEST_ROUTINE_ADDRESSES(GAME_SHELL_SOUND_ROUTINES)

// The sound resource type's routines without a documented address (stored in its descriptor).
#define GAME_SHELL_SOUND_WORDS(X) \
  X(snd_create, cdecl)            \
  X(snd_destroy, cdecl)           \
  X(snd_load_record, cdecl)       \
  X(snd_load_data, cdecl)         \
  X(snd_timed_update, cdecl)      \
  X(snd_payload_size, cdecl)
GUEST_ROUTINE_WORDS(GAME_SHELL_SOUND_WORDS)
