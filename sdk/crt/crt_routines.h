// The game's C runtime: its routines by guest address, and those without one.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// X(guest address, routine, convention), by address.
#define CRT_ROUTINES(X)                    \
  X(0x00147650, crt_strncpy, cdecl)        \
  X(0x00147774, str_compare_nocase, cdecl) \
  X(0x00147EDC, crt_free, cdecl)           \
  X(0x00147F87, crt_malloc, cdecl)         \
  X(0x00148067, crt_calloc, cdecl)         \
  X(0x00148130, crt_strstr, cdecl)         \
  X(0x001488B5, crt_vsprintf, cdecl)       \
  X(0x0014892E, crt_tolower, cdecl)

GUEST_ROUTINE_ADDRESSES(CRT_ROUTINES)

// Routines already in the generated form (they take their arguments from the guest stack or
// ST(0) themselves): X(guest address, routine, generated).
#define CRT_GENERATED_ROUTINES(X)                          \
  X(0x001474E6, crt_sprintf_routine, generated)            \
  X(0x00147F9C, crt_acos_routine, generated)               \
  X(0x001480B4, crt_float_to_int_trunc_routine, generated) \
  X(0x001485D4, crt_asin_routine, generated)

GUEST_ROUTINE_ADDRESSES(CRT_GENERATED_ROUTINES)

// Routines without a documented address: X(routine, convention).
#define CRT_SYNTHETIC_ROUTINES(X) \
  X(crt_sqrt, cdecl)              \
  X(crt_sin, cdecl)               \
  X(crt_cos, cdecl)               \
  X(crt_atan2, cdecl)             \
  X(crt_pow, cdecl)               \
  X(crt_fmod, cdecl)              \
  X(crt_modf, cdecl)              \
  X(crt_srand, cdecl)             \
  X(crt_rand, cdecl)              \
  X(crt_time, cdecl)

GUEST_ROUTINE_WORDS(CRT_SYNTHETIC_ROUTINES)
