// Level script, props and large objects: the routine table. The routines with a documented guest
// entry, and the class routines stored as routine words in class descriptors (their entries are
// not known: synthetic words).
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define LEVEL_SCRIPT_ROUTINES(X)                  \
  X(0x000D6FD0, register_spt_type, cdecl)         \
  X(0x000D7070, spt_release_definitions, cdecl)   \
  X(0x000D70D0, register_cmp_type, cdecl)         \
  X(0x000D8240, world_set_child_visibility, cdecl)
GUEST_ROUTINE_ADDRESSES(LEVEL_SCRIPT_ROUTINES)

#define LEVEL_SCRIPT_STORED_ROUTINES(X)  \
  X(g5class1_handle_message, cdecl)      \
  X(g5class1_stream_load, cdecl)         \
  X(g5class0_load, cdecl)                \
  X(g5class0_unload, cdecl)              \
  X(g5class0_handle_message, cdecl)      \
  X(g5class0_stream_load, cdecl)         \
  X(g5class0_collapse_tick, cdecl)        \
  X(prop0_load, cdecl)                    \
  X(prop1_load, cdecl)                    \
  X(prop2_load, cdecl)                    \
  X(prop3_load, cdecl)                    \
  X(prop4_load, cdecl)                    \
  X(prop5_load, cdecl)                    \
  X(prop0_unload, cdecl)                  \
  X(prop1_unload, cdecl)                  \
  X(prop2_unload, cdecl)                  \
  X(prop3_unload, cdecl)                  \
  X(prop4_unload, cdecl)                  \
  X(prop5_unload, cdecl)                  \
  X(prop0_handle_message, cdecl)          \
  X(prop1_handle_message, cdecl)          \
  X(prop2_handle_message, cdecl)          \
  X(prop3_handle_message, cdecl)          \
  X(prop4_handle_message, cdecl)          \
  X(prop5_handle_message, cdecl)          \
  X(prop_stream_load, cdecl)              \
  X(prop4_stream_load, cdecl)             \
  X(prop_tick, cdecl)                     \
  X(prop4_tick, cdecl)                    \
  X(word_payload_create, cdecl)          \
  X(word_payload_destroy, cdecl)         \
  X(spt_load_record, cdecl)              \
  X(cmp_load_record, cdecl)              \
  X(cmp_link, cdecl)                     \
  X(levelscript_clear_class_word, cdecl) \
  X(levelscript_handle_message, cdecl)   \
  X(levelscript_stream_load, cdecl)      \
  X(levelscript_link, cdecl)
GUEST_ROUTINE_WORDS(LEVEL_SCRIPT_STORED_ROUTINES)
