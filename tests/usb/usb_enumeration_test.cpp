// Device enumeration and the input class driver end to end: the emulated controller's pads are
// enumerated by the stack itself (timers on the kernel's timer thread, frames on the controller's
// frame thread), opened by the game's calls, read, vibrated, unplugged and plugged in again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "generated/usb_stack/usb_stack.h"
#include "generated/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_subsystem.h"
#include "kernel/kernel_timers.h"
#include "present/host_pad.h"
#include "present/input_subsystem.h"
#include "present/ohci.h"
#include "present/xid_gamepad.h"
#include "runtime/mmio_trap.h"
#include "tests/support/guest_fixture.h"

using namespace usb;

namespace {

// The game image's records as the tests plant them.
constexpr uint32_t kPads = 0x187114;
constexpr uint32_t kInputDriver = 0x187288;  // the input driver's class-driver record
constexpr uint32_t kPadClass = 0x301000, kPadTemplate = 0x301100, kNeutral = 0x301110, kParams = 0x301140,
                   kOutTemplate = 0x301150;

std::atomic<bool> g_pad_present[4];
std::atomic<uint32_t> g_rumble_left{0};
bool pad_read(int port, HostPadState& out) {
  out = HostPadState{};
  if (port != 0 && port != 1) return false;
  out.buttons = port == 0 ? 0x11 : 0x20;  // pad 0: START and up
  out.analog[0] = 200;
  return true;
}
bool pad_present(int port) { return port >= 0 && port < 4 && g_pad_present[port].load(); }
int pad_rumble(int port, RumbleRequest r) {
  if (port == 0) g_rumble_left.store(r.left);
  return 0;
}
const HostPadSource kSource{&pad_read, &pad_present, &pad_rumble};

class UsbEnumerationTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&kernel_subsystem(), &input_subsystem()}; }
  bool start_subsystems() const override { return false; }

  void SetUp() override {
    GuestTest::SetUp();
    usb_stack_reset();
    for (auto& p : g_pad_present) p.store(false);
    g_pad_present[0].store(true);
    g_rumble_left.store(0);
    host_pad_set_source(&kSource);
    plant_image();
    ASSERT_TRUE(ohci_init());
    ASSERT_TRUE(mmio_trap_install());
    usb_init_devices(0, 0);
    ASSERT_NE(usb_first_host_controller(), 0u);
    ASSERT_TRUE(kernel_timer_thread_start());
    ohci_start_thread();
  }
  void TearDown() override {
    ohci_stop_thread();
    kernel_timer_thread_stop();
    plat::fault_trap_remove();
    ohci_shutdown();
    host_pad_set_source(nullptr);
    GuestTest::TearDown();
  }

  // The pad's class record (type code 1, 20-byte reports with a neutral report, 4-byte output
  // body), and the input driver bound by interface class 0x58.
  static void plant_image() {
    InputClassRecord c{};
    c.type_code = 1;
    c.handles_free = 4;
    c.device_type = kPads;
    c.input_template = kPadTemplate;
    c.output_template = kOutTemplate;
    c.default_params = kParams;
    c.report_routine = guest_addr::usb_input_report_thresholded;
    plant(kPadClass, c);
    plant<uint8_t>(kPadTemplate, 20);
    plant<uint32_t>(kPadTemplate + 1, kNeutral);
    uint8_t neutral[20] = {};
    neutral[0] = 0x5A;
    plant_bytes(kNeutral, neutral, sizeof neutral);
    plant<uint8_t>(kOutTemplate, 4);
    const uint8_t params[3] = {3, 4, 4};  // keep polling, open the OUT endpoint
    plant_bytes(kParams, params, 3);
    plant<uint32_t>(INPUT_CLASS_TABLE, kPadClass);
    plant<UsbClassRequirements>(INPUT_REQUIREMENTS, {0, 0, 1, 1, 1, 0, 0, 0, 0, 0});
    UsbClassDriver d{};
    d.match_kind = 0x82;
    d.class_code = 0x58;
    d.init = guest_addr::usb_input_class_init;
    d.add = guest_addr::usb_input_add_device;
    d.remove = guest_addr::usb_input_remove_device;
    plant(kInputDriver, d);
    plant<uint32_t>(CLASS_DRIVER_TABLE, kInputDriver);
  }

  // Waits (bounded) until `done` holds; the controller and timer threads do the work.
  static bool eventually(const std::function<bool()>& done, int limit_ms = 5000) {
    for (int waited = 0; waited < limit_ms; waited += 5) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  static uint32_t devices() { return usb_get_devices(kPads); }

  ScopedEnv gate_{"VEXLIN_DISPATCH_GATE", "1"};
  ScopedEnv usb_{"VEXLIN_USB", "1"};
};

TEST_F(UsbEnumerationTest, APadIsEnumeratedOpenedReadVibratedUnpluggedAndPluggedAgain) {
  // Pad 0 on root port 3 becomes front port 0: address 1, configured, bound to the input driver.
  ASSERT_TRUE(eventually([] { return (devices() & 1) != 0; }));
  EXPECT_TRUE(pad_configured(0));
  EXPECT_EQ(pad_address(0), 1);
  EXPECT_EQ(guest_ref<UsbEnumerator>(ENUMERATOR).busy, 0);

  const uint32_t h = usb_input_open(kPads, 0, 0, 0);
  ASSERT_NE(h, 0u);
  constexpr uint32_t kState = 0x302000, kCaps = 0x302100, kFeedback = 0x302200;
  // The first report was read at open without counting a packet.
  EXPECT_EQ(usb_input_get_state(h, kState), 0u);
  EXPECT_EQ(guest_read<uint16_t>(kState + 4), 0x11);
  EXPECT_EQ(guest_read<uint8_t>(kState + 6), 200);
  ASSERT_TRUE(eventually([&] {
    usb_input_get_state(h, kState);
    return guest_read<uint32_t>(kState) >= 2;
  }));
  const uint32_t first = guest_read<uint32_t>(kState);
  ASSERT_TRUE(eventually([&] {
    usb_input_get_state(h, kState);
    return guest_read<uint32_t>(kState) > first;
  }));
  EXPECT_EQ(usb_input_open(kPads, 0, 0, 0), 0u);  // already open: error 32
  EXPECT_EQ(usb_input_open(kPads, 1, 0, 0), 0u);  // nothing on front port 1: 1167

  // Capabilities: subtype 2, zero reserved word, the input body from the pad.
  std::memset(g2h(kCaps), 0xEE, 25);
  EXPECT_EQ(usb_input_get_capabilities(h, kCaps), 0u);
  EXPECT_EQ(guest_read<uint8_t>(kCaps), 2);
  EXPECT_EQ(guest_read<uint16_t>(kCaps + 1), 0);

  // Vibration reaches the host pad's rumble.
  InputFeedbackBlock f{};
  f.body[0] = 0x21;
  f.body[1] = 0x43;
  plant(kFeedback, f);
  EXPECT_EQ(usb_input_set_state(h, kFeedback), 997u);
  EXPECT_TRUE(eventually([] { return g_rumble_left.load() == 0x4321; }));
  EXPECT_TRUE(eventually([] { return guest_ref<InputFeedbackBlock>(kFeedback).result == 0; }));
  usb_input_close(h);

  // A second pad arrives on front port 1, leaves (its handle reports 1167, the presence bit goes)
  // and comes back: enumerated again with the lowest free address.
  g_pad_present[1].store(true);
  ASSERT_TRUE(eventually([] { return (devices() & 2) != 0; }));
  EXPECT_EQ(pad_address(1), 2);
  const uint32_t h1 = usb_input_open(kPads, 1, 0, 0);
  ASSERT_NE(h1, 0u);
  g_pad_present[1].store(false);
  ASSERT_TRUE(eventually([&] { return usb_input_get_state(h1, kState) == ERR_NOT_CONNECTED; }));
  EXPECT_TRUE(eventually([] { return (devices() & 2) == 0; }));
  usb_input_close(h1);
  g_pad_present[1].store(true);
  ASSERT_TRUE(eventually([] { return (devices() & 2) != 0; }));
  EXPECT_EQ(pad_address(1), 2);
  const uint32_t again = usb_input_open(kPads, 1, 0, 0);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(usb_input_get_state(again, kState), 0u);
  EXPECT_EQ(guest_read<uint16_t>(kState + 4), 0x20);
  usb_input_close(again);
  EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
}

}  // namespace
