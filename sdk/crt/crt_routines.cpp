// The dispatch rows of the routine table.
#include "sdk/crt/crt_routines.h"

#include "sdk/crt/crt_format.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/crt/crt_math.h"
#include "sdk/crt/crt_text.h"

// These routines take typed arguments, while the generated ones below are plain void functions, so
// each must sit in the list matching its form.
GUEST_ROUTINE_ROWS(CRT_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(CRT_SYNTHETIC_ROUTINES)

#define VEXLIN_CRT_GENERATED_ROW(addr, fn, form) \
  static const GuestRoutineRegistration VEXLIN_CONCAT(crt_generated_row_, __COUNTER__)((addr), &fn, #fn);
CRT_GENERATED_ROUTINES(VEXLIN_CRT_GENERATED_ROW)
