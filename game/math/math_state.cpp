// The math library's state, and what the guest window's release forgets of it.
#include "game/math/math_state.h"

#include "runtime/guest_window.h"

MathState& math_state() {
  static MathState s;
  return s;
}

namespace {
// The next window's run logs from its first line again.
void math_forget_guest_window() {
  math_state().bad_minor_log.reset();
  math_state().bad_next_axis_log.reset();
  math_state().negative_log2_log.reset();
}
FORGET_WITH_GUEST_WINDOW(math_forget_guest_window);
}  // namespace
