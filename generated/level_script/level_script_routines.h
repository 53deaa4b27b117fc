// Level script, props and large objects: the routine table. The routines with a documented guest
// entry, and the class routines stored as routine words in class descriptors (their entries are
// not known: synthetic words).
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define LEVEL_SCRIPT_ROUTINES(X)                  \
  X(0x000D6FD0, register_spt_type, cdecl)         \
  X(0x000D7070, spt_release_definitions, cdecl)   \
  X(0x000D8240, world_set_child_visibility, cdecl)
GUEST_ROUTINE_ADDRESSES(LEVEL_SCRIPT_ROUTINES)

#define LEVEL_SCRIPT_STORED_ROUTINES(X)  \
  X(g5class1_handle_message, cdecl)      \
  X(g5class1_stream_load, cdecl)         \
  X(word_payload_create, cdecl)          \
  X(word_payload_destroy, cdecl)         \
  X(spt_load_record, cdecl)
GUEST_ROUTINE_WORDS(LEVEL_SCRIPT_STORED_ROUTINES)
