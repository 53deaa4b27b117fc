// Console system library: its routines by guest address, and those without one.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// X(guest address, routine, convention), by address.
#define SYSTEM_LIBRARY_ROUTINES(X)                      \
  X(0x0001346D, sysapi_map_drive_to_title_dir, stdcall) \
  X(0x00013B1F, set_last_error, stdcall)                \
  X(0x00013BCA, sysapi_close_handle, stdcall)           \
  X(0x000143E6, sysapi_unmap_drive_letter, stdcall)     \
  X(0x00016031, sysapi_rearm_idle_timer, stdcall)       \
  X(0x0014DDA0, sysapi_read_file, stdcall)              \
  X(0x0014DFE7, sysapi_set_file_pointer, stdcall)       \
  X(0x0014E2AF, sysapi_open_file, stdcall)

// The lists are macros taking X, so one entry can serve several expansions: the addresses or words
// here and the dispatch rows in system_library_routines.cpp. A routine belongs in one list only:
// set_last_error has the address 0x00013B1F and sits in the first, while get_last_error has none
// and sits in the second. The convention must match how guest code calls the routine, because
// under stdcall the callee removes the arguments from the stack and under cdecl the caller does; a
// wrong one leaves the guest stack pointer off after a call with arguments. Keep the first list in
// ascending address order.
GUEST_ROUTINE_ADDRESSES(SYSTEM_LIBRARY_ROUTINES)

// Routines without a documented address: X(routine, convention).
#define SYSTEM_LIBRARY_SYNTHETIC_ROUTINES(X)     \
  X(sysapi_write_file, stdcall)                  \
  X(sysapi_get_file_size, stdcall)               \
  X(sysapi_get_file_size_ex, stdcall)            \
  X(sysapi_get_file_times, stdcall)              \
  X(sysapi_get_overlapped_result, stdcall)       \
  X(sysapi_cancel_io, stdcall)                   \
  X(sysapi_set_file_cache_size, stdcall)         \
  X(sysapi_get_disk_free_space, stdcall)         \
  X(sysapi_get_disk_cluster_size, stdcall)       \
  X(get_last_error, stdcall)                     \
  X(sysapi_get_memory_unit_name, stdcall)        \
  X(sysapi_get_video_flags, stdcall)             \
  X(sysapi_launch_image, stdcall)                \
  X(title_entry_point, cdecl)                    \
  X(title_main_thread, stdcall)                  \
  X(sysapi_create_save_game, stdcall)            \
  X(sysapi_delete_save_game, stdcall)            \
  X(sysapi_find_first_save_game, stdcall)        \
  X(sysapi_find_next_save_game, stdcall)         \
  X(sysapi_find_close, stdcall)                  \
  X(sysapi_signature_begin, stdcall)             \
  X(sysapi_signature_update, stdcall)            \
  X(sysapi_signature_end, stdcall)               \
  X(sysapi_query_performance_frequency, stdcall) \
  X(sysapi_query_performance_counter, stdcall)   \
  X(sysapi_file_time_to_local, stdcall)          \
  X(sysapi_file_time_to_system_time, stdcall)    \
  X(sysapi_get_local_time, stdcall)              \
  X(sysapi_create_event, stdcall)                \
  X(sysapi_string_copy, stdcall)                 \
  X(sysapi_string_copy_bounded, stdcall)         \
  X(sysapi_string_append, stdcall)

GUEST_ROUTINE_WORDS(SYSTEM_LIBRARY_SYNTHETIC_ROUTINES)
