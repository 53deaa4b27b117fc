// The level type: the routine table of its type routines, the level state's accessors, the world
// bounds, the music, the kind flags and the level-end stream, with the conventions of the
// routines that take register inputs.
//
// The numbered prefixes name these classes: screen27_ the level-end screen.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// level_set_world_box: the record in eax, the minimum corner in ebx, the maximum corner in edi.
inline constexpr GuestConv guest_conv_level_box = guest_conv_regs<GuestReg::eax, GuestReg::ebx, GuestReg::edi>;

#define LEVEL_ROUTINES(X)                       \
  X(0x00025720, screen27_pick_stream, cdecl)    \
  X(0x000257D0, level_stream_step, cdecl)       \
  X(0x000269C0, level_set_has_world, cdecl)     \
  X(0x000269D0, level_has_world, cdecl)         \
  X(0x000269E0, level_set_mode_word, cdecl)     \
  X(0x000269F0, level_mode_word, cdecl)         \
  X(0x00026A00, level_acquire_classes, eax)     \
  X(0x00026A80, level_release_classes, eax)     \
  X(0x00026B00, level_set_world_box, level_box) \
  X(0x00026D60, level_create, cdecl)            \
  X(0x00026E80, level_destroy, cdecl)           \
  X(0x00026EC0, level_visit, cdecl)             \
  X(0x00026EF0, level_record_size, cdecl)       \
  X(0x00026F00, level_release, cdecl)           \
  X(0x00026F50, level_music_stop, cdecl)        \
  X(0x00026F70, level_music_resume, cdecl)      \
  X(0x00026F90, level_music_set_level, cdecl)   \
  X(0x00026FB0, level_apply_world_box, cdecl)   \
  X(0x00027030, level_get_world_box, cdecl)     \
  X(0x000270E0, level_get_select_values, cdecl) \
  X(0x00027170, level_music_select, cdecl)      \
  X(0x000271D0, level_kind_flags, cdecl)        \
  X(0x000272E0, level_split_fog_setup, cdecl)   \
  X(0x000273B0, level_load, cdecl)              \
  X(0x00027A40, register_level_type, cdecl)
GUEST_ROUTINE_ADDRESSES(LEVEL_ROUTINES)

// Documented entries nothing calls: points inside level_set_world_box's slab computation, inside
// level_get_world_box's copying, and level_music_resume's entry with the handle already in eax.
#define LEVEL_UNCALLED_ENTRIES(X)           \
  X(0x00026B44, level_set_world_box_entry2) \
  X(0x00026F75, level_music_resume_entry2)  \
  X(0x00027082, level_get_world_box_entry2) \
  X(0x0002708E, level_get_world_box_entry3) \
  X(0x000270B0, level_get_world_box_entry4)
GUEST_UNCALLED_ENTRY_WORDS(LEVEL_UNCALLED_ENTRIES)
