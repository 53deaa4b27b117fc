// The sound library's routine table: every operation gets a routine word in the synthetic range,
// so game data and indirect calls (the movie player's sound output among them) reach it.
#pragma once
#include "runtime/routine_table.h"

// Lists the sound library's guest-callable routines once, pairing each function with its calling
// convention, and leaves it to the macro passed as X to decide what a row becomes. This header
// expands the list into routine words and dsound_routines.cpp expands it into dispatch rows. The
// convention must match the guest's callers: under stdcall the callee removes its arguments from
// the stack, under cdecl the caller does, so a wrong entry on a routine with arguments leaves the
// stack pointer off after the call.
#define DSOUND_SYNTHETIC_ROUTINES(X)                       \
  X(dsound_create, stdcall)                                \
  X(dsound_release, stdcall)                               \
  X(dsound_use_full_hrtf, stdcall)                         \
  X(dsound_download_effects_image, stdcall)                \
  X(dsound_set_listener_position, stdcall)                 \
  X(dsound_set_listener_orientation, stdcall)              \
  X(dsound_commit_deferred_settings, stdcall)              \
  X(dsound_create_buffer, stdcall)                         \
  X(dsound_buffer_release, stdcall)                        \
  X(dsound_buffer_set_buffer_data, stdcall)                \
  X(dsound_buffer_set_play_region, stdcall)                \
  X(dsound_buffer_set_current_position, stdcall)           \
  X(dsound_buffer_get_current_position, stdcall)           \
  X(dsound_buffer_play, stdcall)                           \
  X(dsound_buffer_stop, stdcall)                           \
  X(dsound_buffer_get_status, stdcall)                     \
  X(dsound_buffer_set_volume, stdcall)                     \
  X(dsound_buffer_set_frequency, stdcall)                  \
  X(dsound_buffer_set_pitch, stdcall)                      \
  X(dsound_buffer_set_min_distance, stdcall)               \
  X(dsound_buffer_set_max_distance, stdcall)               \
  X(dsound_buffer_set_position, stdcall)                   \
  X(dsound_buffer_set_i3dl2_source, stdcall)               \
  X(dsound_buffer_set_mix_bins, stdcall)                   \
  X(dsound_buffer_set_mix_bin_volumes, stdcall)            \
  X(dsound_buffer_set_notification_positions, stdcall)     \
  X(dsound_do_work, cdecl)
// Takes the same list as the rows in dsound_routines.cpp, so a routine added or removed above
// changes both expansions together and words and rows cannot drift apart.
GUEST_ROUTINE_WORDS(DSOUND_SYNTHETIC_ROUTINES)
