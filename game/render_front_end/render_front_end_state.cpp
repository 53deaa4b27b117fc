// The render front end's state, and what the guest window's release forgets of it.
#include "game/render_front_end/render_front_end_state.h"

#include "runtime/guest_window.h"

RenderFrontEndState& render_front_end_state() {
  static RenderFrontEndState s;
  return s;
}

const RenderUpperCalls& render_upper_calls() { return render_front_end_state().render_upper_calls; }

namespace {
// Every part of it names the window's device, records, textures or resources: all of it goes, and
// the next window's run logs from its first line again.
void render_front_end_forget_guest_window() {
  RenderFrontEndState& s = render_front_end_state();
  s.globals = RenderGlobals{};
  s.binding = BindingCache{};
  s.text = TextState{};
  s.backdrop = BackdropState{};
  s.ssh = SshTarget{};
  s.logs.reset();
}
FORGET_WITH_GUEST_WINDOW(render_front_end_forget_guest_window);
}  // namespace
