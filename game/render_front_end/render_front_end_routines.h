// Render front end: the routine table of the UI text table (ui_text_table.h). The front end's other
// routines keep their lists beside their declarations (render_front_end.h, sky.h, the camera and
// screen view records).
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define UI_TEXT_TABLE_ROUTINES(X)                   \
  X(0x00024720, text_table_file_name, cdecl)        \
  X(0x00024830, load_text_table, cdecl)             \
  X(0x000248A0, release_text_table, cdecl)          \
  X(0x000248B0, text_table_handle, cdecl)
GUEST_ROUTINE_ADDRESSES(UI_TEXT_TABLE_ROUTINES)
