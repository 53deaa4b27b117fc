// The USB stack's state, and what the guest window's release forgets of it.
#include "game/usb_stack/usb_stack_state.h"

#include "runtime/guest_window.h"

UsbStackState& usb_stack_state() {
  static UsbStackState s;
  return s;
}

namespace {
// The controller's record and the waiting requests are addresses in the window: all of it goes.
void usb_stack_forget_guest_window() {
  UsbStackState& s = usb_stack_state();
  s.host_controller = 0;
  s.pool_ready = false;
  for (auto& q : s.waiting) q.clear();
}
FORGET_WITH_GUEST_WINDOW(usb_stack_forget_guest_window);
}  // namespace
