// The dispatch rows of the routine table.
#include "game/math/math_routines.h"

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/math_readers.h"
#include "game/math/math_x87.h"
#include "game/math/quat.h"
#include "game/math/random.h"
#include "game/math/rect.h"
#include "game/math/vec3.h"

// Registers the math routines at their guest addresses by expanding the header's two lists: the
// main one, then the copies, each a static object pairing a second address with an adapter of the
// shared function.
GUEST_ROUTINE_ROWS(MATH_ROUTINES)

#define VEXLIN_MATH_COPY_ROW(addr, name, fn, conv)                                  \
  static const GuestRoutineRegistration VEXLIN_CONCAT(math_copy_row_, __COUNTER__)( \
      (addr), &guest_adapter<&fn, guest_conv_##conv>, #name);
MATH_ROUTINE_COPIES(VEXLIN_MATH_COPY_ROW)
