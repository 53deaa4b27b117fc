// The USB host controller as a guest driver meets it: registers through the trapped page, and a
// descriptor list built in guest memory as a driver builds it, walked by the frame pass, with the
// emulated gamepad enumerating, its report carrying a scripted host pad's buttons, and the
// controller interrupt delivered to the guest routine through the kernel's interrupt gate.
#include "present/usb/ohci.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "kernel/kernel_irq.h"
#include "kernel/kernel_subsystem.h"
#include "present/input/host_pad.h"
#include "present/input_subsystem.h"
#include "present/usb/xid_gamepad.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "runtime/mmio_trap.h"
#include "tests/support/guest_fixture.h"

namespace {

constexpr uint32_t kHcca = 0x200000, kEds = 0x201000, kTds = 0x202000, kBufs = 0x204000;
constexpr uint32_t kIsr = 0x00401000, kInterrupt = 0x205000, kIsrContext = 0x1234;

// The scripted host pad on port 0: START held and A pressed half-way.
bool scripted_read(int port, HostPadState& out) {
  if (port != 0) return false;
  out = HostPadState{};
  out.buttons = 0x10;
  out.analog[0] = 128;
  out.ly = 1000;
  return true;
}
bool scripted_connected(int port) { return port == 0; }
RumbleRequest g_rumble{};
int g_rumble_calls = 0;
int scripted_rumble(int, RumbleRequest r) {
  g_rumble = r;
  ++g_rumble_calls;
  return 0;
}
const HostPadSource kScriptedPad{&scripted_read, &scripted_connected, &scripted_rumble};

// What the guest interrupt routine saw, and whether it acknowledges.
struct IsrRecord {
  int calls = 0;
  uint32_t return_address = 0, object = 0, context = 0, irql = 0, status = 0, done_head = 0;
  bool gate_held = false;
  bool acknowledge = true;
};
IsrRecord g_isr;

// The driver's routine: records its frame and acknowledges every raised bit (stdcall, two args).
void guest_isr() {
  GuestRegisters& r = guest_regs();
  ++g_isr.calls;
  g_isr.return_address = guest_read<uint32_t>(r.esp);
  g_isr.object = guest_read<uint32_t>(r.esp + 4);
  g_isr.context = guest_read<uint32_t>(r.esp + 8);
  g_isr.irql = irql_current();
  g_isr.gate_held = irq_gate_held_by_me();
  OhciController& c = ohci_controller(0);
  g_isr.status = ohci_read(c, HC_INTERRUPT_STATUS, 4);
  g_isr.done_head = guest_read<uint32_t>(kHcca + 0x84);
  if (g_isr.acknowledge) ohci_write(c, HC_INTERRUPT_STATUS, g_isr.status, 4);
  r.esp += 12;
  r.eax = g_isr.acknowledge ? 1 : 0;
}

class OhciTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&kernel_subsystem(), &input_subsystem()}; }
  bool start_subsystems() const override { return false; }

  void SetUp() override {
    GuestTest::SetUp();
    g_isr = IsrRecord{};
    OhciConfig cfg;
    cfg.hotplug = false;
    ohci_configure(cfg);
    host_pad_set_source(&kScriptedPad);
    dispatch_register(kIsr, &guest_isr, "usb isr");
    KeInitializeInterrupt(kInterrupt, kIsr, kIsrContext, 1, 16, 0, 0);
    ASSERT_EQ(KeConnectInterrupt(kInterrupt), 1u);
    next_td_ = kTds;
  }
  void TearDown() override {
    host_pad_set_source(nullptr);
    GuestTest::TearDown();
  }

  OhciController& hc() { return ohci_controller(0); }
  uint32_t reg(uint32_t offset) { return ohci_read(hc(), offset, 4); }

  // The driver starts the controller: HCCA, lists enabled, operational, interrupts enabled.
  void start_controller() {
    ohci_write(hc(), HC_HCCA, kHcca, 4);
    ohci_write(hc(), HC_CONTROL, HCFS_OPERATIONAL | CTRL_PLE | CTRL_CLE, 4);
    ohci_write(hc(), HC_INTERRUPT_ENABLE, INT_MIE | INT_WDH | INT_RHSC, 4);
  }

  // A TD in the TD area; `cbp`/`length` give its buffer (0: none).
  uint32_t td(uint32_t pid, uint32_t cbp, uint32_t length, bool rounding = false) {
    const uint32_t at = next_td_;
    next_td_ += 16;
    plant<uint32_t>(at, 0xF0000000u | (pid << 19) | (rounding ? 1u << 18 : 0));
    plant<uint32_t>(at + 4, length ? cbp : 0);
    plant<uint32_t>(at + 8, 0);
    plant<uint32_t>(at + 12, length ? cbp + length - 1 : 0);
    return at;
  }
  // Chains `tds` and a fresh tail TD under the ED at `ed`.
  void queue(uint32_t ed, uint32_t function, uint32_t endpoint, std::initializer_list<uint32_t> tds) {
    const uint32_t tail = td(0, 0, 0);
    uint32_t prev = 0;
    for (uint32_t t : tds) {
      if (prev) plant<uint32_t>(prev + 8, t);
      prev = t;
    }
    plant<uint32_t>(prev + 8, tail);
    plant<uint32_t>(ed, function | (endpoint << 7));
    plant<uint32_t>(ed + 4, tail);
    plant<uint32_t>(ed + 8, *tds.begin());
    plant<uint32_t>(ed + 12, 0);
  }
  uint32_t setup_packet(uint32_t at, uint8_t type, uint8_t request, uint16_t value, uint16_t length) {
    const UsbSetup s{type, request, value, 0, length};
    plant(at, s);
    return at;
  }
  static uint32_t cc(uint32_t t) { return guest_read<uint32_t>(t) >> 28; }

  // One control transfer on the control list (function `fn`), retired in one pass; the ISR
  // acknowledges the done queue.
  void control(uint32_t fn, uint8_t type, uint8_t request, uint16_t value, uint16_t length,
               std::initializer_list<uint32_t> data_tds) {
    const uint32_t setup = td(0, setup_packet(kBufs + 0xF00, type, request, value, length), 8);
    std::vector<uint32_t> all = {setup};
    all.insert(all.end(), data_tds);
    const uint32_t ed = kEds;
    const uint32_t tail = td(0, 0, 0);
    for (size_t i = 0; i + 1 < all.size(); ++i) plant<uint32_t>(all[i] + 8, all[i + 1]);
    plant<uint32_t>(all.back() + 8, tail);
    plant<uint32_t>(ed, fn);
    plant<uint32_t>(ed + 4, tail);
    plant<uint32_t>(ed + 8, setup);
    plant<uint32_t>(ed + 12, 0);
    ohci_write(hc(), HC_CONTROL_HEAD_ED, ed, 4);
    ohci_pass(1, 0);
  }

  uint32_t next_td_ = kTds;
};

TEST_F(OhciTest, PadEnumeratesAndItsReportArrivesThroughTheGate) {
  ScopedEnv gate("VEXLIN_DISPATCH_GATE", "1");
  start_controller();

  // First pass: pad 0 arrives on root-hub port index 2 and the RHSC interrupt reaches the ISR.
  ohci_pass(1, 0);
  EXPECT_EQ(reg(HC_RH_PORT_STATUS + 8), 0x10101u);
  ASSERT_EQ(g_isr.calls, 1);
  EXPECT_EQ(g_isr.status & INT_RHSC, INT_RHSC);
  EXPECT_EQ(g_isr.return_address, OHCI_ISR_RETURN);
  EXPECT_EQ(g_isr.object, kInterrupt);
  EXPECT_EQ(g_isr.context, kIsrContext);
  EXPECT_EQ(g_isr.irql, 16u);
  EXPECT_TRUE(g_isr.gate_held);
  EXPECT_FALSE(irq_gate_held_by_me());  // released after the delivery

  // GET_DESCRIPTOR(device) for 64 bytes in IN TDs of 8: 8, 8 and 2 bytes, the last short.
  const uint32_t in1 = td(2, kBufs, 8), in2 = td(2, kBufs + 8, 8), in3 = td(2, kBufs + 16, 8);
  control(0, 0x80, 6, 0x0100, 64, {in1, in2, in3});
  const uint8_t device[18] = {0x12, 0x01, 0x10, 0x01, 0, 0, 0, 0x08, 0x5E, 0x04, 0x89, 0x02, 0x21, 0x01, 0, 0, 0, 0x01};
  EXPECT_EQ(std::memcmp(g2h(kBufs), device, sizeof device), 0);
  EXPECT_EQ(cc(in1), CC_NO_ERROR);
  EXPECT_EQ(cc(in2), CC_NO_ERROR);
  EXPECT_EQ(cc(in3), CC_DATA_UNDERRUN);
  EXPECT_EQ(guest_read<uint32_t>(in3 + 4), kBufs + 16 + 2);  // CBP advanced by what arrived
  EXPECT_EQ(g_isr.calls, 2);
  EXPECT_EQ(g_isr.status & INT_WDH, INT_WDH);
  EXPECT_EQ(g_isr.done_head, in3);  // the done queue is last-retired first
  EXPECT_EQ(guest_read<uint32_t>(in3 + 8), in2);
  EXPECT_EQ(guest_read<uint32_t>(kHcca + 0x84), 0u);  // acknowledged: the done head is cleared

  // SET_ADDRESS 5 and SET_CONFIGURATION 1 take effect at their status stages.
  control(0, 0x00, 5, 0x85, 0, {td(2, 0, 0)});
  EXPECT_EQ(pad_address(0), 5);
  control(5, 0x00, 9, 1, 0, {td(2, 0, 0)});
  EXPECT_TRUE(pad_configured(0));

  // The interrupt IN transfer on the periodic list: 20 of 32 bytes, DataUnderrun, the pad's state.
  const uint32_t report_td = td(2, kBufs + 0x100, 32);
  queue(kEds + 0x40, 5, 1, {report_td});
  plant<uint32_t>(kHcca, kEds + 0x40);
  ohci_pass(1, 0);
  EXPECT_EQ(cc(report_td), CC_DATA_UNDERRUN);
  EXPECT_EQ(guest_read<uint32_t>(report_td + 4), kBufs + 0x100 + 20);
  XidInputReport r{};
  std::memcpy(&r, g2h(kBufs + 0x100), sizeof r);
  EXPECT_EQ(r.length, 20);
  EXPECT_EQ(r.buttons, 0x10);
  EXPECT_EQ(r.analog[0], 128);
  EXPECT_EQ(r.ly, 1000);
  EXPECT_EQ(ohci_counters().reports, 1u);

  // With bufferRounding the short report completes without error.
  const uint32_t rounded = td(2, kBufs + 0x200, 32, true);
  queue(kEds + 0x40, 5, 1, {rounded});
  ohci_pass(1, 0);
  EXPECT_EQ(cc(rounded), CC_NO_ERROR);
  EXPECT_GE(g_isr.calls, 5);

  // A vibration report on the OUT endpoint reaches the host pad's rumble; a short one does not.
  const uint8_t vibration[6] = {0, 6, 0x34, 0x12, 0x78, 0x56};
  plant_bytes(kBufs + 0x300, vibration, sizeof vibration);
  g_rumble_calls = 0;
  const uint32_t out = td(1, kBufs + 0x300, 6), short_out = td(1, kBufs + 0x300, 5);
  queue(kEds + 0x40, 5, 2, {out, short_out});
  ohci_pass(1, 0);
  EXPECT_EQ(g_rumble_calls, 1);
  EXPECT_EQ(g_rumble.left, 0x1234);
  EXPECT_EQ(g_rumble.right, 0x5678);
  EXPECT_EQ(cc(out), CC_NO_ERROR);
  EXPECT_EQ(guest_read<uint32_t>(out + 4), 0u);  // the whole buffer went out
}

TEST_F(OhciTest, StallsHaltTheEdAndBadBuffersFail) {
  start_controller();
  ohci_pass(1, 0);
  LogCapture log;
  // A vendor request the pad does not know stalls: ConditionCode 4 and the ED halted.
  const uint32_t data = td(2, kBufs, 8);
  control(0, 0xC0, 7, 0, 8, {data});
  EXPECT_EQ(cc(data), CC_STALL);
  EXPECT_EQ(guest_read<uint32_t>(kEds + 8) & 1, 1u);
  EXPECT_EQ(log.count("STALL: unhandled control request C0 07"), 1u);

  // A SETUP whose buffer lies outside guest memory fails instead of completing empty.
  const uint32_t bad = td(0, 0x03FF0000, 8);
  queue(kEds + 0x80, 0, 0, {bad});
  ohci_write(hc(), HC_CONTROL_HEAD_ED, kEds + 0x80, 4);
  ohci_pass(1, 0);
  EXPECT_EQ(cc(bad), CC_BUFFER_UNDERRUN);

  // A TD chain whose next link leaves guest memory stops the ED with one line.
  const uint32_t lost = td(2, kBufs, 8);
  queue(kEds + 0xC0, 0, 0, {lost});
  plant<uint32_t>(lost + 8, 0x7FFF0000);
  ohci_write(hc(), HC_CONTROL_HEAD_ED, kEds + 0xC0, 4);
  ohci_pass(1, 0);
  EXPECT_EQ(guest_read<uint32_t>(kEds + 0xC0 + 8), lost);  // not retired
  EXPECT_EQ(log.count("BAD link"), 1u);
}

TEST_F(OhciTest, UnacknowledgedInterruptsPauseUntilTheDriverResets) {
  g_isr.acknowledge = false;
  start_controller();
  LogCapture log;
  for (int i = 0; i < 250; ++i) ohci_pass(1, 0);
  const int before = g_isr.calls;
  EXPECT_LE(before, 202);
  EXPECT_EQ(log.count("delivered 200 times with no acknowledgement"), 1u);

  // The driver resets the controller and starts it again: interrupts flow again.
  ohci_write(hc(), HC_COMMAND_STATUS, 1, 4);
  EXPECT_EQ(reg(HC_CONTROL) & HCFS_MASK, 0u);
  EXPECT_EQ(reg(HC_INTERRUPT_ENABLE), 0u);
  g_isr.acknowledge = true;
  start_controller();
  ohci_write(hc(), HC_INTERRUPT_STATUS, 0, 4);  // any acknowledgement also lifts the pause
  ohci_pass(1, 0);
  ohci_write(hc(), HC_RH_PORT_STATUS + 8, 0x10, 4);  // port reset raises RHSC again
  ohci_pass(1, 0);
  EXPECT_GT(g_isr.calls, before);
}

TEST_F(OhciTest, FrameThreadServesAControllerStartedAfterTheWaitLimit) {
  OhciConfig cfg;
  cfg.hotplug = false;
  cfg.wait_limit_ms = 20;
  ohci_configure(cfg);
  ohci_start_thread();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // well past the wait limit
  start_controller();
  bool arrived = false;
  for (int i = 0; i < 400 && !arrived; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    arrived = (reg(HC_RH_PORT_STATUS + 8) & PORT_CCS) != 0;
  }
  ohci_stop_thread();
  EXPECT_TRUE(arrived);
}

struct RegisterCase {
  const char* what;
  uint32_t offset;
  uint32_t value;
  int size;
  uint32_t preset_ccs;
  uint32_t read_offset;
  uint32_t expect;
};

TEST_F(OhciTest, RegisterWritesFollowTheirSemantics) {
  const RegisterCase cases[] = {
      {"port reset with a device: enabled, reset change", HC_RH_PORT_STATUS, 0x10, 4, 1, HC_RH_PORT_STATUS,
       0x100103},
      {"port reset without a device: reset change only", HC_RH_PORT_STATUS, 0x10, 4, 0, HC_RH_PORT_STATUS, 0x100100},
      {"descriptor A keeps its port count", HC_RH_DESCRIPTOR_A, 0xFF, 4, 0, HC_RH_DESCRIPTOR_A, 0x04},
      {"interrupt disable clears enable bits", HC_INTERRUPT_DISABLE, 0x2, 4, 0, HC_INTERRUPT_ENABLE, 0x80000040},
      {"a byte write merges into its lane", HC_HCCA + 1, 0x12, 1, 0, HC_HCCA, 0x1200},
      {"revision ignores writes", HC_REVISION, 0x55, 4, 0, HC_REVISION, 0x10},
  };
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.what);
    ohci_configure(OhciConfig{});
    ohci_write(hc(), HC_INTERRUPT_ENABLE, INT_MIE | INT_RHSC | INT_WDH, 4);
    if (c.preset_ccs) hc().regs[HC_RH_PORT_STATUS / 4].fetch_or(PORT_CCS);
    ohci_write(hc(), c.offset, c.value, c.size);
    EXPECT_EQ(reg(c.read_offset), c.expect);
  }
  // A 2-byte read at offset 2 gives the upper half; eight reads advance the frame number.
  ohci_configure(OhciConfig{});
  EXPECT_EQ(ohci_read(hc(), 0x02, 2), 0u);
  const uint32_t f0 = ohci_read(hc(), HC_FM_NUMBER, 4);
  for (int i = 0; i < 7; ++i) ohci_read(hc(), HC_REVISION, 4);
  EXPECT_EQ(ohci_read(hc(), HC_FM_NUMBER, 4), f0 + 1);
}

TEST_F(OhciTest, TrappedPageReachesTheRegistersAndRefusesUnknownForms) {
  ScopedEnv usb("VEXLIN_USB", "1");
  ScopedEnv pads("VEXLIN_USB_PADS", "1");
  ASSERT_TRUE(ohci_init());
  ASSERT_TRUE(mmio_trap_install());
  uint32_t v = 0;
  uint8_t* control = g2h(OHCI0_BASE + HC_CONTROL);
  asm volatile(".byte 0x83, 0x0A, 0x04" : : "d"(control) : "memory", "cc");  // or dword [rdx],4
  asm volatile(".byte 0x8B, 0x02" : "=a"(v) : "d"(control) : "memory");      // mov eax,[rdx]
  EXPECT_EQ(v, CTRL_PLE);
  EXPECT_EQ(reg(HC_CONTROL), CTRL_PLE);

  // An unknown form is not performed: the fault is refused with one line and its bytes.
  LogCapture log;
  const uint8_t adc[] = {0x11, 0x0A, 0x90, 0x90, 0x90, 0x90};
  plat::TrapRegisters regs{};
  regs.rip = reinterpret_cast<uint64_t>(adc);
  EXPECT_FALSE(ohci_mmio_access(regs, OHCI0_BASE + HC_CONTROL));
  EXPECT_EQ(regs.rip, reinterpret_cast<uint64_t>(adc));
  EXPECT_EQ(log.count("undecoded access at +0x004: 11 0A 90 90 90 90"), 1u);
  plat::fault_trap_remove();
  ohci_shutdown();
}

}  // namespace
