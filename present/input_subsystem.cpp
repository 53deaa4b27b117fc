#include "present/input_subsystem.h"

#include "present/input/host_pad.h"
#include "present/input/keyboard.h"
#include "present/input/mkb.h"
#include "present/input/mkb_raw_input.h"
#include "present/usb/ohci.h"
#include "present/input/pad_synthesis.h"
#include "present/input/sdl_pads.h"
#include "present/input/xinput_pads.h"
#include "present/sdl_library.h"
#include "present/usb/xid_gamepad.h"
#include "runtime/ports.h"

namespace {

// Start-up asks for the controllers' registers as soon as the guest window exists; the frame
// thread waits for the subsystem's own start, after the kernel's interrupt services.
bool start_controllers() { return ohci_init(); }

// The interrupt gate's holder runs the controllers' held-back interrupt on its own guest stack.
void post_interrupt() { ohci_call_isr(ohci_config().served); }

const InputPort kInputPort{&start_controllers, &post_interrupt};

void provide(Ports& ports) { ports.input = &kInputPort; }

// USB stays off without VEXLIN_USB; that is no failure of the program. The host's gamepads are
// the SDL source (when the build has SDL3; XInput on Windows without it), opened at their first use.
bool start(const BootInfo&, const Ports&) {
  // Before the controllers' thread, which opens the host's gamepads through SDL while the window's
  // thread may be starting SDL's video.
  sdl_library_prepare();
  const HostPadSource* pads = sdl_pad_source();
  if (!pads) pads = xinput_pad_source();
  if (pads) host_pad_set_source(pads);
  if (mkb_start()) mkb_raw_input_start();
  if (ohci_enabled() || ohci_init()) ohci_start_thread();
  return true;
}

void stop() {
  ohci_stop_thread();
  ohci_shutdown();
  sdl_pads_stop();
  mkb_raw_input_stop();
}

void reset() {
  ohci_reset();
  xid_reset();
  host_pad_reset();
  pad_synthesis_reset();
  keyboard_reset();
  mkb_reset();
}

}  // namespace

const Subsystem& input_subsystem() {
  static const Subsystem s{"input", &provide, &start, &stop, &reset};
  return s;
}
