// Level script, props and large objects: its host-side state, and what the guest window's
// release forgets of it.
#include "game/level_script/level_script_state.h"

#include "runtime/guest_window.h"

LevelScriptState& level_script_state() {
  static LevelScriptState s;
  return s;
}

const ScriptUpperCalls& script_upper_calls() { return level_script_state().script_upper_calls; }

namespace {
void level_script_forget_guest_window() { level_script_state().reset(); }
FORGET_WITH_GUEST_WINDOW(level_script_forget_guest_window);
}  // namespace
