// Effect kinds: the folder's state, and what the guest window's release forgets of it.
#include "game/effect_kinds/effect_kinds_state.h"

#include "runtime/guest_window.h"

EffectKindsState& effect_kinds_state() {
  static EffectKindsState s;
  return s;
}

const EffectUpperCalls& effect_upper_calls() { return effect_kinds_state().effect_upper_calls; }

namespace {
// The next window's run logs from its first line again.
void effect_kinds_forget_guest_window() { effect_kinds_state().logs.reset(); }
FORGET_WITH_GUEST_WINDOW(effect_kinds_forget_guest_window);
}  // namespace
