// The front end's host-side state, and what the guest window's release forgets of it.
#include "game/front_end_flow/front_end_flow_state.h"

#include "runtime/guest_window.h"

FrontEndFlowState& front_end_flow_state() {
  static FrontEndFlowState s;
  return s;
}

const ScreenCalls& screen_calls() { return front_end_flow_state().screen_calls; }

namespace {
// The chosen game data goes back to its chosen values and the log limits start again.
void front_end_flow_forget_guest_window() {
  FrontEndFlowState& s = front_end_flow_state();
  s.select = EntitySelectData{};
  s.select_sprites = 0;
  s.logs.reset();
}
FORGET_WITH_GUEST_WINDOW(front_end_flow_forget_guest_window);
}  // namespace
