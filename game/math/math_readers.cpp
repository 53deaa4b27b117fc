// The integer logarithm.
#include "game/math/math_readers.h"

#include "game/math/math_constants.h"
#include "game/math/math_state.h"
#include "runtime/guest_abi.h"
#include "runtime/log.h"

// Counts the right shifts that empty the argument after a first, uncounted one: 8 gives e = 4, 2,
// 1, 0 and n = 3; 0 and 1 skip the loop.
int32_t int_log2(int32_t x) {
  if (x < 0) {  // the guest's loop would never end
    if (rate_first_then_pow2(math_state().negative_log2_log, 4))
      log_line("[MATH] int_log2: negative argument %d; returning %d", x, INT_LOG2_NEGATIVE_RESULT());
    return INT_LOG2_NEGATIVE_RESULT();
  }
  int32_t e = x >> 1;
  int32_t n = 0;
  while (e != 0) {
    e >>= 1;
    ++n;
  }
  return n;
}
