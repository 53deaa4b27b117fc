// Other drawable kinds: the folder's state, and what the guest window's release forgets of it.
#include "game/drawable_kinds/drawable_kinds_state.h"

#include "runtime/guest_window.h"

DrawableKindsState& drawable_kinds_state() {
  static DrawableKindsState s;
  return s;
}

namespace {
// The light tree lives in the window's heap; the colours, directions and stacks go back to a
// fresh process's values, and the next window's run logs from its first line again.
void drawable_kinds_forget_guest_window() {
  DrawableKindsState& s = drawable_kinds_state();
  s.light_tree = 0;
  s.colours = LightColours{};
  s.save_stacks = RenderStateSaveStacks{};
  s.flare_table = DEFAULT_LENS_FLARE_TABLE;
  s.logs.reset();
}
FORGET_WITH_GUEST_WINDOW(drawable_kinds_forget_guest_window);
}  // namespace
