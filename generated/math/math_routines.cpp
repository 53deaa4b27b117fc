// The dispatch rows of the routine table.
#include "generated/math/math_routines.h"

#include "generated/math/mat3.h"
#include "generated/math/mat4.h"
#include "generated/math/math_readers.h"
#include "generated/math/math_x87.h"
#include "generated/math/quat.h"
#include "generated/math/random.h"
#include "generated/math/rect.h"
#include "generated/math/vec3.h"

// Fills the dispatch table from two lists: the main routines, then the copies, where each row
// binds a further guest address to an existing function through an adapter, with __COUNTER__
// keeping the row names distinct.
GUEST_ROUTINE_ROWS(MATH_ROUTINES)

#define VEXLIN_MATH_COPY_ROW(addr, name, fn, conv)                                  \
  static const GuestRoutineRegistration VEXLIN_CONCAT(math_copy_row_, __COUNTER__)( \
      (addr), &guest_adapter<&fn, guest_conv_##conv>, #name);
MATH_ROUTINE_COPIES(VEXLIN_MATH_COPY_ROW)
