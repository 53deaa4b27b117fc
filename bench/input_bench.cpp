// Cost of the USB frame thread's work: one pass (one emulated 1 ms frame) over a controller with
// one pad whose interrupt-IN transfer is queued again every pass, as a driver polling the pad does.
// The CPU cost per second of emulated time is the pass time x 1000.
#include <benchmark/benchmark.h>

#include "app/subsystem_set.h"
#include "kernel/kernel_subsystem.h"
#include "present/input/host_pad.h"
#include "present/input_subsystem.h"
#include "present/usb/ohci.h"
#include "present/usb/xid_gamepad.h"
#include "runtime/guest_memory.h"

namespace {

constexpr uint32_t kHcca = 0x200000, kEd = 0x201000, kTd = 0x202000, kTail = 0x202010, kBuf = 0x203000;

bool bench_read(int port, HostPadState& out) {
  out = HostPadState{};
  out.buttons = static_cast<uint16_t>(port == 0 ? 0x10 : 0);
  return port == 0;
}
bool bench_connected(int port) { return port == 0; }
int bench_rumble(int, RumbleRequest) { return 0; }
const HostPadSource kPad{&bench_read, &bench_connected, &bench_rumble};

void BM_OhciFramePassOnePad(benchmark::State& state) {
  SubsystemSetOptions options;
  options.start = false;
  SubsystemSet set({&kernel_subsystem(), &input_subsystem()}, options);
  OhciConfig cfg;
  cfg.hotplug = false;
  ohci_configure(cfg);
  host_pad_set_source(&kPad);
  OhciController& hc = ohci_controller(0);
  ohci_write(hc, HC_HCCA, kHcca, 4);
  ohci_write(hc, HC_CONTROL, HCFS_OPERATIONAL | CTRL_PLE, 4);
  ohci_write(hc, HC_INTERRUPT_ENABLE, INT_MIE | INT_RHSC, 4);
  ohci_pass(1, 0);  // the pad arrives
  UsbSetup address{0x00, 5, 1, 0, 0};
  uint8_t none[8];
  pad_control_request(0, address, none, 0);
  guest_write<uint32_t>(kHcca, kEd);
  guest_write<uint32_t>(kEd, 1 | (1u << 7));  // function 1, endpoint 1
  guest_write<uint32_t>(kEd + 4, kTail);
  guest_write<uint32_t>(kEd + 12, 0);
  uint64_t now = 0;
  for (auto _ : state) {
    // The driver re-queues the report TD and acknowledges the previous done queue.
    guest_write<uint32_t>(kTd, 0xF0000000u | (2u << 19));
    guest_write<uint32_t>(kTd + 4, kBuf);
    guest_write<uint32_t>(kTd + 8, kTail);
    guest_write<uint32_t>(kTd + 12, kBuf + 19);
    guest_write<uint32_t>(kEd + 8, kTd);
    ohci_write(hc, HC_INTERRUPT_STATUS, INT_WDH, 4);
    ohci_pass(1, ++now);
  }
  if (ohci_counters().reports < state.iterations()) state.SkipWithError("the report transfer was not served");
  host_pad_set_source(nullptr);
}
BENCHMARK(BM_OhciFramePassOnePad);

}  // namespace
