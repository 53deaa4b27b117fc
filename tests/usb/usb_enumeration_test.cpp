// Device enumeration and the input class driver end to end: the emulated controller's pads are
// enumerated by the stack itself (timers on the kernel's timer thread, frames on the controller's
// frame thread), opened by the game's calls, read, vibrated, unplugged and plugged in again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/system_library/last_error.h"
#include "game/system_library/system_library_constants.h"
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_records.h"
#include "kernel/kernel_rtl.h"
#include "kernel/kernel_subsystem.h"
#include "kernel/kernel_timers.h"
#include "present/input/host_pad.h"
#include "present/input_subsystem.h"
#include "present/usb/ohci.h"
#include "present/usb/xid_gamepad.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/mmio_trap.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/fast_kernel_clock.h"
#include "tests/support/guest_fixture.h"
#include "tests/usb/usb_scripted_fixture.h"
#include "tests/usb/usb_test_fixture.h"
#include "tools/title_image.h"

using namespace usb;
using namespace usb_scripted;

namespace {

// The game image's records as the tests plant them.
constexpr uint32_t kPads = 0x187114;
constexpr uint32_t kInputDriver = 0x187288;  // the input driver's class-driver record
constexpr uint32_t kPadClass = 0x301000, kPadTemplate = 0x301100, kNeutral = 0x301110, kParams = 0x301140,
                   kOutTemplate = 0x301150;

class UsbEnumerationTest : public UsbLiveTest {
 protected:
  void SetUp() override {
    UsbLiveTest::SetUp();
    // The stack's timers and the controller's hot-plug delays (a pad's removal takes 1.5 s) run
    // four times as fast; the requests' two-second time-outs keep a wide margin.
    clock_.emplace(4);
    plug_pad_zero();
    plant_image();
    start_stack();
    ASSERT_TRUE(kernel_timer_thread_start());
    ohci_start_thread();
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

  static uint32_t devices() { return usb_get_devices(kPads); }
  std::optional<ScopedFastKernelClock> clock_;
};

// The records a title made by the project's tools carries in place of the game image's: the pad
// is bound through them and reads as the host pad. Without any record the stack says that no
// driver is named.
class UsbTitleImageTest : public UsbLiveTest {
 protected:
  void SetUp() override {
    UsbLiveTest::SetUp();
    plug_pad_zero();
  }
  void run_stack() {
    start_stack();
    ASSERT_TRUE(kernel_timer_thread_start());
    ohci_start_thread();
  }
};

TEST_F(UsbTitleImageTest, APadBindsThroughTheRecordsOfASyntheticTitle) {
  for (const XbeWriterSection& section : title_image_sections())
    plant_bytes(section.va, section.data.data(), static_cast<uint32_t>(section.data.size()));
  LogCapture log;
  run_stack();
  ASSERT_TRUE(eventually([] { return (usb_get_devices(kPads) & 1) != 0; }));
  const uint32_t h = usb_input_open(kPads, 0, 0, 0);
  ASSERT_NE(h, 0u);
  constexpr uint32_t kState = 0x302000;
  ASSERT_TRUE(eventually([&] {
    usb_input_get_state(h, kState);
    return guest_read<uint32_t>(kState) >= 2;
  }));
  EXPECT_EQ(guest_read<uint16_t>(kState + 4), 0x11);  // START and up
  EXPECT_EQ(guest_read<uint8_t>(kState + 6), 200);    // A
  const uint64_t before_close = plat::clock_ns();
  usb_input_close(h);
  EXPECT_LT(plat::clock_ns() - before_close, 1'000'000'000ull);  // its wait ends with the sequence
  EXPECT_FALSE(log.contains("did not finish closing"));
  EXPECT_FALSE(log.contains("names no USB class driver"));
  EXPECT_FALSE(log.contains("failed to enumerate"));
}

TEST_F(UsbTitleImageTest, WithoutClassDriversTheStackSaysSo) {
  LogCapture log;
  run_stack();
  EXPECT_TRUE(log.contains("[USB] the game image names no USB class driver"));
  EXPECT_EQ(usb_get_devices(kPads), 0u);
}

TEST_F(UsbEnumerationTest, APadIsEnumeratedOpenedReadVibratedUnpluggedAndPluggedAgain) {
  // Pad 0 on root port 3 becomes front port 0: address 1, configured, bound to the input driver.
  ASSERT_TRUE(eventually([] { return (devices() & 1) != 0; }));
  EXPECT_TRUE(pad_configured(0));
  EXPECT_EQ(pad_address(0), 1);
  EXPECT_TRUE(eventually([] { return guest_ref<UsbEnumerator>(ENUMERATOR).busy == 0; }));
  // Its entry names the pad's interrupt endpoints as its descriptors give them.
  const InputDeviceEntry& entry = guest_ref<InputDeviceEntry>(guest_read<uint32_t>(INPUT_ENTRIES));
  EXPECT_EQ(entry.in_endpoint, 0x81);
  EXPECT_EQ(entry.out_endpoint, 0x02);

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

  // Capabilities: subtype 2, zero reserved word, then the pad's input answer (20 bytes, asked
  // with wValue 0x0100) over the head of its output answer (6 bytes, wValue 0x0200) at byte 19.
  std::memset(g2h(kCaps), 0xEE, 25);
  EXPECT_EQ(usb_input_get_capabilities(h, kCaps), 0u);
  const uint8_t input_answer[20] = {0x00, 0x14, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t output_answer[6] = {0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<uint8_t> caps(25, 0);
  caps[0] = 2;
  std::copy(std::begin(output_answer), std::end(output_answer), caps.begin() + 19);
  std::copy(std::begin(input_answer) + 2, std::end(input_answer), caps.begin() + 3);
  const uint8_t* seen = static_cast<const uint8_t*>(g2h(kCaps));
  EXPECT_EQ(std::vector<uint8_t>(seen, seen + 25), caps);

  // Vibration reaches the host pad's rumble.
  InputFeedbackBlock f{};
  f.body[0] = 0x21;
  f.body[1] = 0x43;
  plant(kFeedback, f);
  EXPECT_EQ(usb_input_set_state(h, kFeedback), 997u);
  EXPECT_TRUE(eventually([] { return g_rumble_left.load() == 0x4321; }));
  EXPECT_TRUE(eventually([] { return guest_ref<InputFeedbackBlock>(kFeedback).result == 0; }));
  usb_input_close(h);

  // With the class's own count of handles spent, an open is refused with error 14 although the
  // shared pool still has handle records.
  InputClassRecord& pad_class = guest_ref<InputClassRecord>(kPadClass);
  const uint8_t handles_free = pad_class.handles_free;
  ASSERT_NE(handles_free, 0);
  ASSERT_NE(guest_read<uint32_t>(INPUT_FREE_HANDLES), 0u);
  pad_class.handles_free = 0;
  EXPECT_EQ(usb_input_open(kPads, 0, 0, 0), 0u);
  EXPECT_EQ(get_last_error(), 14u);
  EXPECT_EQ(pad_class.handles_free, 0);
  pad_class.handles_free = handles_free;

  // The open's parameters: bit 0 of the first byte asks for polling (bit 1 for the OUT endpoint).
  // Without it the handle keeps the report read at open (waited for a fifth of a second).
  constexpr uint32_t kOwnParams = 0x302300;
  for (const uint8_t flags : {1, 2}) {
    SCOPED_TRACE(int(flags));
    const uint8_t params[3] = {flags, 4, 16};
    plant_bytes(kOwnParams, params, sizeof params);
    const uint32_t p = usb_input_open(kPads, 0, 0, kOwnParams);
    ASSERT_NE(p, 0u);
    const bool rising = eventually(
        [&] {
          usb_input_get_state(p, kState);
          return guest_read<uint32_t>(kState) >= 2;
        },
        (flags & 1) ? 5000 : 200);
    EXPECT_EQ(rising, (flags & 1) != 0);
    usb_input_close(p);
  }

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

// A front port's lower slot is the port's code + 16: slot 1 opens the device sitting there and
// names nothing while the device sits in the upper slot, which slot 0 opens.
TEST_F(UsbEnumerationTest, SlotOneOpensTheDeviceInAFrontPortsLowerSlot) {
  ASSERT_TRUE(eventually([] { return (devices() & 1) != 0; }));
  const uint32_t node = guest_ref<InputDeviceEntry>(guest_read<uint32_t>(INPUT_ENTRIES)).node;
  EXPECT_EQ(usb_input_open(kPads, 0, 1, 0), 0u);
  EXPECT_EQ(get_last_error(), ERR_NOT_CONNECTED);
  const auto move_to = [node](uint8_t port_slot) {
    under_gate([&] { return guest_ref<UsbDeviceNode>(node).port_slot = port_slot; });
  };
  move_to(16);
  // The open builds its requests inside the handle it takes: nothing in front of it is written.
  const uint32_t taken = guest_read<uint32_t>(INPUT_FREE_HANDLES);
  ASSERT_NE(taken, 0u);
  const std::vector<uint8_t> in_front(g2h(taken - 0x60), g2h(taken));
  const uint32_t h = usb_input_open(kPads, 0, 1, 0);
  EXPECT_EQ(h, taken);
  EXPECT_TRUE(std::equal(in_front.begin(), in_front.end(), g2h(taken - 0x60)));
  EXPECT_EQ(usb_input_open(kPads, 0, 0, 0), 0u);
  EXPECT_EQ(get_last_error(), ERR_NOT_CONNECTED);
  usb_input_close(h);
  move_to(0);
}

// A close that finds no guest stack for either its event or its timeout leaves the handle open and
// usable and writes nothing at the bottom of the window; a later close with stack frees it.
TEST_F(UsbEnumerationTest, ACloseWithoutEitherStackAllocationLeavesTheHandleOpen) {
  ASSERT_TRUE(eventually([] { return (devices() & 1) != 0; }));
  constexpr uint32_t kState = 0x302000;
  for (const uint32_t nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    const uint32_t h = usb_input_open(kPads, 0, 0, 0);
    ASSERT_NE(h, 0u);
    const uint32_t free_before = guest_read<uint32_t>(INPUT_FREE_HANDLES);
    fill_low_guest_page();
    LogCapture log;
    {
      FailingGuestAllocation refuse(nth, FailingGuestAllocation::Kind::StackFrame);
      usb_input_close(h);
      EXPECT_EQ(refuse.failed(), 1u);
    }
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_TRUE(log.contains("no guest stack to close input handle"));
    EXPECT_EQ(guest_read<uint32_t>(INPUT_FREE_HANDLES), free_before);
    EXPECT_EQ(usb_input_get_state(h, kState), 0u);
    EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
    usb_input_close(h);
    EXPECT_EQ(guest_read<uint32_t>(INPUT_FREE_HANDLES), h);
  }
}

// The game's hooks record serves the third input type only: opening a device of that type calls
// its open hook (slot 0) with the new handle once, closing it the close hook (slot 1); a pad calls
// neither. (The pad's class stands in for the third type's by taking its type for the second open.)
constexpr uint32_t kHooks = 0x302400, kOpenHook = 0x00401400, kCloseHook = 0x00401404, kRemoveHook = 0x00401408;
std::vector<uint32_t> g_hooked, g_close_hooked, g_remove_hooked;
void record_hook(std::vector<uint32_t>& into) {
  GuestRegisters& r = guest_regs();
  into.push_back(guest_read<uint32_t>(r.esp + 4));
  r.esp += 8;
}
void open_hook() { record_hook(g_hooked); }
void close_hook() { record_hook(g_close_hooked); }
void remove_hook() { record_hook(g_remove_hooked); }

TEST_F(UsbEnumerationTest, OnlyADeviceOfTheThirdTypeHasItsOpenAndCloseHooksCalled) {
  ASSERT_TRUE(eventually([] { return (devices() & 1) != 0; }));
  EXPECT_TRUE(eventually([] { return guest_ref<UsbEnumerator>(ENUMERATOR).busy == 0; }));
  dispatch_register(kOpenHook, &open_hook, "input open hook stand-in");
  dispatch_register(kCloseHook, &close_hook, "input close hook stand-in");
  const uint32_t hooks[3] = {kOpenHook, kCloseHook, 0};
  plant(kHooks, hooks);
  plant<uint32_t>(INPUT_TYPE_HOOKS, kHooks);
  for (const uint32_t type : {kPads, THIRD_INPUT_TYPE}) {
    SCOPED_TRACE(type);
    g_hooked.clear();
    g_close_hooked.clear();
    guest_ref<InputClassRecord>(kPadClass).device_type = type;
    const uint32_t h = usb_input_open(type, 0, 0, 0);
    ASSERT_NE(h, 0u);
    const std::vector<uint32_t> want = type == THIRD_INPUT_TYPE ? std::vector<uint32_t>{h} : std::vector<uint32_t>{};
    EXPECT_EQ(g_hooked, want);
    EXPECT_TRUE(g_close_hooked.empty());
    usb_input_close(h);
    EXPECT_EQ(g_close_hooked, want);
  }
  // The device leaving while a handle of the hooked type is open calls the removal hook (slot 2)
  // with the handle, before its close.
  dispatch_register(kRemoveHook, &remove_hook, "input removal hook stand-in");
  const uint32_t all_hooks[3] = {kOpenHook, kCloseHook, kRemoveHook};
  plant(kHooks, all_hooks);
  g_remove_hooked.clear();
  g_pad_present[1].store(true);
  ASSERT_TRUE(eventually([] { return (devices() & 2) != 0; }));
  const uint32_t h = usb_input_open(THIRD_INPUT_TYPE, 1, 0, 0);
  ASSERT_NE(h, 0u);
  g_pad_present[1].store(false);
  EXPECT_TRUE(eventually([] { return !g_remove_hooked.empty(); }));
  EXPECT_EQ(under_gate([] { return g_remove_hooked; }), std::vector<uint32_t>{h});
  usb_input_close(h);
  guest_ref<InputClassRecord>(kPadClass).device_type = kPads;
  plant<uint32_t>(INPUT_TYPE_HOOKS, 0);
}

}  // namespace

namespace {

struct OneDevice {
  const char* what;
  std::vector<uint8_t> device, config;
  int device_reads, config_reads;
  uint8_t kind;          // of the node left on the port, 0xFF: none
  uint32_t offers;       // class-driver offers
  uint32_t driver;       // the driver of the first offer
  const char* log_line;  // expected once, or null
};

TEST_F(UsbScriptedTest, DescriptorsDecideBindingRetriesAndGivingUp) {
  const OneDevice cases[] = {
      {"64-byte endpoint 0, 18-byte descriptor: bound through its interface", device_descriptor(0, 64),
       configuration(1, 0x58), 1, 1, NODE_INTERFACE_DEVICE, 1, kInterfaceDriver, nullptr},
      {"128-byte endpoint 0: refused and tried six times in all", device_descriptor(0, 128), configuration(1, 0x58), 6,
       0, NODE_FREE, 0, 0, "failed to enumerate and is dropped"},
      {"a descriptor of the wrong length is refused", device_descriptor(0, 8, 9), configuration(1, 0x58), 6, 0,
       NODE_FREE, 0, 0, "failed to enumerate and is dropped"},
      {"configuration longer than 80 bytes: given up at once", device_descriptor(0, 8), configuration(1, 0x58, 81), 1,
       1, NODE_FREE, 0, 0, nullptr},
      {"configuration shorter than it says: retried", device_descriptor(0, 8), configuration(1, 0x58, 40), 6, 6,
       NODE_FREE, 0, 0, "failed to enumerate and is dropped"},
      {"no interface descriptor: given up at once", device_descriptor(0, 8), configuration(0, 0x58), 1, 1, NODE_FREE, 0,
       0, nullptr},
      {"a hub is bound by its device class without its configuration", device_descriptor(9, 64), configuration(1, 0x09),
       1, 0, NODE_HUB, 1, kDeviceDriver, nullptr},
      {"no driver for the interface class: given up at once", device_descriptor(0, 8), configuration(1, 0x33), 1, 1,
       NODE_FREE, 0, 0, nullptr},
      {"no driver for the device class: given up at once", device_descriptor(0x5A, 8), configuration(1, 0x58), 1, 0,
       NODE_FREE, 0, 0, nullptr},
  };
  for (const OneDevice& c : cases) {
    SCOPED_TRACE(c.what);
    g_devices.clear();
    g_offers.clear();
    ScriptedDevice& d = g_devices[3];
    d.device = c.device;
    d.config = c.config;
    LogCapture log;
    attach(3);
    run();
    EXPECT_EQ(d.device_reads, c.device_reads);
    EXPECT_EQ(d.config_reads, c.config_reads);
    // Each attempt starts by reading the first 8 bytes of the device descriptor.
    ASSERT_FALSE(d.setups.empty());
    EXPECT_EQ(d.setups.front(), (std::array<uint8_t, 8>{0x80, 6, 0, 1, 0, 0, 8, 0}));
    // The configuration is asked for with the size of the enumerator's buffer for it.
    for (const auto& s : d.setups) {
      if (s[1] == 6 && s[3] == 2) {
        EXPECT_EQ(s, (std::array<uint8_t, 8>{0x80, 6, 0, 2, 0, 0, sizeof(UsbEnumerator::config), 0}));
      }
    }
    const uint32_t node = on_port(3);
    EXPECT_EQ(node ? guest_ref<UsbDeviceNode>(node).kind : uint8_t{NODE_FREE}, c.kind);
    ASSERT_EQ(g_offers.size(), c.offers);
    if (c.offers) {
      EXPECT_EQ(g_offers[0].driver, c.driver);
    }
    if (c.log_line) {
      EXPECT_EQ(log.count(c.log_line), 1u);
    }
    EXPECT_EQ(usb_get_devices(kTestType) != 0, c.offers != 0);
    // A device bound through its interface has its endpoint-0 handle closed and cleared.
    if (node && c.kind == NODE_INTERFACE_DEVICE) {
      EXPECT_EQ(guest_ref<UsbDeviceNode>(node).default_endpoint, 0u);
    }
    // Leave the port empty for the next case; a bound device is reported gone and its address freed.
    detach(3);
    EXPECT_EQ(on_port(3), 0u);
    EXPECT_EQ(usb_get_devices(kTestType), 0u);
    EXPECT_EQ(guest_ref<UsbHostController>(usb_first_host_controller()).addresses[0], 0u);
  }
}

// A type index past the driver's type array (one type here) names no type: the device is bound
// and reported under none, whatever lies after the array.
TEST_F(UsbScriptedTest, ATypeIndexPastTheDriversTypesReportsNoDevice) {
  plant<uint32_t>(kTypeArray + 4, kTestType);
  g_type_index = 1;
  plain_device();
  attach(3);
  run();
  const uint32_t node = on_port(3);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(node).kind, NODE_INTERFACE_DEVICE);
  EXPECT_EQ(usb_get_devices(kTestType), 0u);
  detach(3);
  EXPECT_EQ(usb_get_devices(kTestType), 0u);
}

// A device's front port and slot come from the root port and the first hub's port however deep
// it sits, as long as its chain up to the root hub (itself included) holds at most six nodes: one
// behind four hubs has its code, one behind five is on no front port.
TEST_F(UsbScriptedTest, ADeviceBehindFourHubsHasAFrontPortAndOneBehindFiveHasNone) {
  uint32_t parent = root_;
  const uint8_t ports[] = {1, 3, 2, 4, 1};
  uint32_t hubs[5] = {};
  for (int i = 0; i < 5; ++i) {
    hubs[i] = usb_node_alloc(ENUMERATOR);
    ASSERT_NE(hubs[i], 0u);
    guest_ref<UsbDeviceNode>(hubs[i]).kind = NODE_HUB;
    guest_ref<UsbDeviceNode>(hubs[i]).port = ports[i];
    usb_node_attach_child(parent, hubs[i]);
    parent = hubs[i];
  }
  struct Case {
    int behind;  // hubs above the device
    uint8_t port_slot;
  };
  for (const Case c : {Case{2, 0x12}, Case{4, 0x12}, Case{5, 0x20}}) {
    SCOPED_TRACE(c.behind);
    const uint32_t device = usb_node_alloc(ENUMERATOR);
    ASSERT_NE(device, 0u);
    guest_ref<UsbDeviceNode>(device).kind = NODE_DEVICE;
    guest_ref<UsbDeviceNode>(device).port = 2;
    usb_node_attach_child(hubs[c.behind - 1], device);
    usb_node_compute_port_slot(device);
    EXPECT_EQ(guest_ref<UsbDeviceNode>(device).port_slot, c.port_slot);
  }
}

// With every device node taken, an arriving device is ignored (and said so): no node on its port,
// the enumerator stays idle.
TEST_F(UsbScriptedTest, ADeviceArrivingWithNoFreeNodeIsIgnored) {
  const ScriptedDevice& d = plain_device();
  while (usb_node_alloc(ENUMERATOR)) {
  }
  LogCapture log;
  attach(3);
  EXPECT_EQ(log.count("no free device node"), 1u);
  EXPECT_EQ(on_port(3), 0u);
  EXPECT_EQ(en().busy, 0);
  run();
  EXPECT_EQ(d.device_reads, 0);
}

// Each step writes its stage code before its request goes out, so the device sees the stage of
// the step that asked: 1 reading the device descriptor, 2 setting the address, 4 reading the
// configuration, 5 selecting it. A bound device leaves stage 7 behind; one given up after its
// retries leaves 0x0A (retry or drop).
std::vector<uint8_t> g_stages_at_setup;
uint32_t stage_recording_transfer(uint32_t address, uint32_t endpoint, uint32_t direction, uint8_t* buffer, int length,
                                  int& moved) {
  if (endpoint == 0 && direction == 0) g_stages_at_setup.push_back(guest_ref<UsbEnumerator>(ENUMERATOR).stage);
  return scripted_transfer(address, endpoint, direction, buffer, length, moved);
}
TEST_F(UsbScriptedTest, EachStepWritesItsStageCodeBeforeItsRequestGoesOut) {
  ohci_set_scripted_device(&stage_recording_transfer);
  g_stages_at_setup.clear();
  plain_device();
  attach(3);
  run();
  ASSERT_NE(on_port(3), 0u);
  EXPECT_EQ(g_stages_at_setup, (std::vector<uint8_t>{1, 2, 4, 5}));
  EXPECT_EQ(en().stage, 7);
  detach(3);
  run();
  // A device whose descriptor never arrives whole: every try stops after the first read.
  g_devices.clear();
  g_stages_at_setup.clear();
  g_devices[3].device = {18, 1, 0x10};
  g_devices[3].config = configuration(1, 0x58);
  attach(3);
  run();
  EXPECT_EQ(on_port(3), 0u);
  EXPECT_EQ(g_stages_at_setup, std::vector<uint8_t>(6, 1));
  EXPECT_EQ(en().stage, 0x0A);
}

// A composite device gets one interface node for each interface up to the node demand, whichever
// is the smaller: three interfaces under a demand of two, two interfaces under a demand of three.
TEST_F(UsbScriptedTest, ACompositeDeviceGetsOneNodePerInterfaceUpToTheDemand) {
  struct Case {
    uint8_t demand, interfaces;
  };
  for (const Case c : {Case{2, 3}, Case{3, 2}}) {
    SCOPED_TRACE(testing::Message() << "demand " << int(c.demand) << ", interfaces " << int(c.interfaces));
    g_devices.clear();
    g_offers.clear();
    en().node_demand = c.demand;
    ScriptedDevice& d = g_devices[3];
    d.device = device_descriptor(0, 8);
    d.config = configuration(c.interfaces, 0x58);
    d.config[5] = 7;  // SET_CONFIGURATION names the configuration's own value
    attach(3);
    run();
    const uint32_t parent = on_port(3);
    ASSERT_NE(parent, 0u);
    EXPECT_EQ(guest_ref<UsbDeviceNode>(parent).kind, NODE_COMPOSITE);
    uint32_t children = 0;
    for (uint32_t n = usb_node_first_child(parent); n && children < 8; n = usb_node_next_sibling(n)) ++children;
    EXPECT_EQ(children, 2u);
    ASSERT_EQ(g_offers.size(), 2u);  // a third interface is ignored
    for (uint8_t i = 0; i < 2; ++i) {
      EXPECT_EQ(g_offers[i].kind, NODE_INTERFACE);
      EXPECT_EQ(g_offers[i].interface, i);
      EXPECT_EQ(guest_ref<UsbDeviceNode>(g_offers[i].node).port & 0x7F, i + 1);
      EXPECT_EQ(guest_ref<UsbDeviceNode>(g_offers[i].node).address, 1);
    }
    // The device's endpoint-0 handle passes to its interfaces: the device node keeps none.
    EXPECT_EQ(guest_ref<UsbDeviceNode>(parent).default_endpoint, 0u);
    EXPECT_TRUE(d.configured);
    // Leaving: both interfaces are removed; the last one frees the parent and the address.
    detach(3);
    EXPECT_EQ(guest_ref<UsbDeviceNode>(parent).kind, NODE_FREE);
    EXPECT_EQ(guest_ref<UsbHostController>(usb_first_host_controller()).addresses[0], 0u);
  }
}

// A composite device whose configuration data (wTotalLength) end before the last interface it
// counts has only the interfaces inside its data bound, even when the enumerator's buffer still
// holds another interface after them (left by a device before it).
TEST_F(UsbScriptedTest, ACompositeDeviceIsBoundOnlyAsFarAsItsConfigurationDataGo) {
  en().node_demand = 3;
  ScriptedDevice& before = g_devices[3];
  before.device = device_descriptor(0, 8);
  before.config = configuration(3, 0x58);
  attach(3);
  run();
  ASSERT_EQ(g_offers.size(), 3u);
  detach(3);
  g_devices.clear();
  g_offers.clear();
  // Three interfaces counted, the data end after the second (9 + 2 x 16 = 41 bytes).
  ScriptedDevice& d = g_devices[3];
  d.device = device_descriptor(0, 8);
  d.config = configuration(3, 0x58);
  d.config.resize(41);
  d.config[2] = 41;
  attach(3);
  run();
  const uint32_t parent = on_port(3);
  ASSERT_NE(parent, 0u);
  ASSERT_EQ(g_offers.size(), 2u);
  EXPECT_EQ(g_offers[0].interface, 0);
  EXPECT_EQ(g_offers[1].interface, 1);
  EXPECT_TRUE(d.configured);
  // The third interface node was never offered: it has no driver, so leaving releases it directly
  // and the parent goes with its last interface.
  const uint32_t third = usb_node_next_sibling(g_offers[1].node);
  ASSERT_NE(third, 0u);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(third).driver, 0u);
  detach(3);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(third).kind, NODE_FREE);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(parent).kind, NODE_FREE);
}

TEST_F(UsbScriptedTest, QueuedDevicesFollowOneAnotherAndAddressesAreReusedLowestFirst) {
  for (uint32_t port : {3u, 1u, 2u}) {
    g_devices[port].device = device_descriptor(0, 8);
    g_devices[port].config = configuration(1, 0x58);
  }
  // Three devices plugged in together: the first is enumerated, the others wait their turn.
  attach(3);
  attach(1);
  attach(2);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(on_port(1)).kind, NODE_WAITING);
  run();
  EXPECT_EQ(g_devices[3].address, 1);
  EXPECT_EQ(g_devices[1].address, 2);
  EXPECT_EQ(g_devices[2].address, 3);
  EXPECT_EQ(usb_get_devices(kTestType), 0b1101u);  // root ports 3, 1, 2 are front ports 0, 2, 3

  // The device with address 2 leaves; the next one gets 2 again.
  detach(1);
  g_devices[1] = ScriptedDevice{};
  g_devices[1].device = device_descriptor(0, 8);
  g_devices[1].config = configuration(1, 0x58);
  attach(1);
  run();
  EXPECT_EQ(g_devices[1].address, 2);

  // A device unplugged while it waits in the queue is freed at once; one unplugged while it is
  // enumerated ends through the failure road without a retry.
  g_devices[4].device = device_descriptor(0, 8);
  g_devices[4].config = configuration(1, 0x58);
  detach(1);
  attach(1);
  attach(4);
  const uint32_t waiting = on_port(4);
  detach(4);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(waiting).kind, NODE_FREE);
  EXPECT_EQ(en().pending, 0u);
  EXPECT_EQ(en().current, on_port(1));
  detach(1);
  EXPECT_EQ(en().abort, 1);
  run();
  EXPECT_EQ(en().busy, 0);
  EXPECT_EQ(on_port(1), 0u);
  EXPECT_EQ(g_devices[1].device_reads, 1);  // not retried
}

}  // namespace

namespace {

// ---------------------------------------------------------------- hubs

class UsbHubTest : public UsbScriptedTest {
 protected:
  void SetUp() override {
    UsbScriptedTest::SetUp();
    UsbClassDriver d{};
    d.match_kind = 0x81;
    d.class_code = 0x09;
    d.init = guest_addr::usb_hub_class_init;
    d.add = guest_addr::usb_hub_add;
    d.remove = guest_addr::usb_hub_remove;
    plant(kDeviceDriver, d);
    usb_hub_class_init(0);
  }
  // Frames until the enumerator and every hub have nothing left to do.
  void settle() {
    for (int i = 0; i < 300; ++i) step();
  }
  // A device arriving on port 1 of hub `h`: true once it is configured (the hub went on
  // reporting its ports).
  bool a_device_arriving_on_port_1_is_configured(ScriptedDevice& h) {
    h.port_status[1] = 0x0101;
    h.port_change[1] = 0x0001;
    ScriptedDevice& d = plain_device(3 << 8 | 1);
    settle();
    return d.configured;
  }
  // A hub of `ports` ports on root port 3 with a plain device on each of two of its ports (port
  // number and status word), attached and settled: the hub's node, 0 unless both are configured.
  struct OnPort {
    uint8_t port;
    uint16_t status;
  };
  uint32_t hub_with_two_devices(uint8_t ports, OnPort a, OnPort b) {
    ScriptedDevice& h = plug_hub(ports);
    for (const OnPort& p : {a, b}) {
      h.port_status[p.port] = p.status;
      h.port_change[p.port] = 0x0001;
      plain_device(3 << 8 | p.port);
    }
    attach(3);
    settle();
    const bool configured = g_devices[3 << 8 | a.port].configured && g_devices[3 << 8 | b.port].configured;
    return configured ? on_port(3) : 0;
  }
  ScriptedDevice& plug_hub(uint8_t ports) {
    ScriptedDevice& h = g_devices[3];
    h.device = device_descriptor(9, 8);
    h.config = {9, 2, 25, 0, 1, 1, 0, 0xE0, 0, 9, 4, 0, 0, 1, 9, 0, 0, 0, 7, 5, 0x81, 3, 1, 0, 0xFF};
    h.hub_ports = ports;
    return h;
  }
};

TEST_F(UsbHubTest, AHubPowersItsPortsAndReportsTheDevicesBehindThem) {
  ScriptedDevice& h = plug_hub(3);
  // A device already on hub port 3 (the lower slot of front port 0).
  h.port_status[3] = 0x0101;
  h.port_change[3] = 0x0001;
  ScriptedDevice& d = g_devices[3 << 8 | 3];
  d.device = device_descriptor(0, 8);
  d.config = configuration(1, 0x58);
  attach(3);
  settle();
  const uint32_t hub_node = on_port(3);
  ASSERT_NE(hub_node, 0u);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(hub_node).kind, NODE_HUB);
  EXPECT_EQ(guest_read<uint16_t>(HUBS_IN_USE), 1);
  EXPECT_EQ(h.port_powers, 3);
  EXPECT_EQ(d.address, 2);
  EXPECT_TRUE(d.configured);
  EXPECT_EQ(usb_get_devices(kTestType), 1u << 16);
  EXPECT_EQ(h.port_change[3], 0);  // every change was acknowledged
  EXPECT_EQ(h.port_disables, 1);   // the new device's port was disabled before it was reported
  // The hub driver asks for its configuration with the 48 bytes of its buffer.
  const auto configuration_reads = std::count_if(h.setups.begin(), h.setups.end(), [](const auto& s) {
    return s == std::array<uint8_t, 8>{0x80, 6, 0, 2, 0, 0, 48, 0};
  });
  EXPECT_EQ(configuration_reads, 1);

  // The device leaves: the hub reports it and the enumerator lets it go.
  h.port_status[3] = 0x0100;
  h.port_change[3] = 0x0001;
  settle();
  EXPECT_EQ(usb_get_devices(kTestType), 0u);
  EXPECT_EQ(usb_node_find_child_by_port(hub_node, 3), 0u);
  EXPECT_EQ(h.port_change[3], 0);  // the connection change was acknowledged

  // The hub leaves: its pending report fails, and it is torn down and its record freed.
  g_devices.erase(3);
  detach(3);
  settle();
  EXPECT_EQ(guest_read<uint16_t>(HUBS_IN_USE), 0);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(hub_node).kind, NODE_FREE);
}

// A device the hub reports low speed after its reset has bit 7 of its port number set; a full-speed
// one beside it does not.
TEST_F(UsbHubTest, ALowSpeedDeviceBehindAHubIsMarkedSo) {
  const uint32_t hub_node = hub_with_two_devices(2, {1, 0x0301}, {2, 0x0101});  // port 1 low speed
  ASSERT_NE(hub_node, 0u);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(usb_node_find_child_by_port(hub_node, 1)).port, 0x81);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(usb_node_find_child_by_port(hub_node, 2)).port, 0x02);
}

// A hub that leaves with devices still behind it reports each of them gone, the one on its first
// port as well as the one on its last, and frees their nodes with its own.
TEST_F(UsbHubTest, AHubLeavingReportsEveryDeviceBehindItGone) {
  const uint32_t hub_node = hub_with_two_devices(3, {1, 0x0101}, {3, 0x0101});
  ASSERT_NE(hub_node, 0u);
  const uint32_t children[] = {usb_node_find_child_by_port(hub_node, 1), usb_node_find_child_by_port(hub_node, 3)};
  ASSERT_NE(children[0], 0u);
  ASSERT_NE(children[1], 0u);
  ASSERT_EQ(usb_get_devices(kTestType), 1u << 16 | 1u);
  g_devices.erase(3 << 8 | 1);
  g_devices.erase(3 << 8 | 3);
  g_devices.erase(3);
  const uint32_t context = guest_ref<UsbDeviceNode>(hub_node).context;
  ASSERT_EQ(guest_ref<UsbHubContext>(context).reported, 0b101);  // ports 1 and 3
  detach(3);
  settle();
  EXPECT_EQ(usb_get_devices(kTestType), 0u);
  for (const uint32_t child : children) EXPECT_EQ(guest_ref<UsbDeviceNode>(child).kind, NODE_FREE) << child;
  EXPECT_EQ(guest_ref<UsbDeviceNode>(hub_node).kind, NODE_FREE);
  // Each port's bit is cleared as its device is reported gone.
  EXPECT_EQ(guest_ref<UsbHubContext>(context).reported, 0);
}

// A port status read fails when stalled or answered with fewer than its four bytes (wStatus
// without wChange).
TEST_F(UsbHubTest, AFailedPortStatusReadIsRetriedThreeTimesThenTheHubIsEnumeratedAgain) {
  struct Case {
    int failures;
    bool short_answers;  // answered with two bytes, not stalled
    size_t restarts;     // "enumerated again" lines
  };
  for (const Case c : {Case{1, false, 0}, Case{3, false, 0}, Case{4, false, 1}, Case{1, true, 0}, Case{4, true, 1}}) {
    SCOPED_TRACE(testing::Message() << c.failures << (c.short_answers ? " short" : " stalled"));
    ScriptedDevice& h = plug_hub(2);
    h.port_status[2] = 0x0101;
    h.port_change[2] = 0x0001;
    (c.short_answers ? h.short_status_reads : h.failing_status_reads) = c.failures;
    ScriptedDevice& d = g_devices[3 << 8 | 2];
    d.device = device_descriptor(0, 8);
    d.config = configuration(1, 0x58);
    LogCapture log;
    attach(3);
    settle();
    settle();
    EXPECT_EQ(h.failing_status_reads, 0);
    EXPECT_EQ(h.short_status_reads, 0);
    EXPECT_EQ(log.count("status requests in a row"), c.restarts);
    // The retried read (resubmitted with its four bytes) reports the device behind port 2.
    EXPECT_TRUE(d.configured);
    EXPECT_EQ(h.port_change[2], 0);
    EXPECT_NE(usb_node_find_child_by_port(on_port(3), 2), 0u);
    g_devices.clear();
    detach(3);
    settle();
    ASSERT_EQ(guest_read<uint16_t>(HUBS_IN_USE), 0);
  }
}

// The hub's port commands wait under its timer: mode 1 while a reset waits for its end, and a
// time-out in that mode reports the reset failed; the enumerator then disables the port (mode 2,
// answered at once) and tries the device again.
TEST_F(UsbHubTest, AResetThatNeverEndsTimesOutAndThePortIsDisabledAndTriedAgain) {
  ScriptedDevice& h = plug_hub(2);
  h.port_status[2] = 0x0101;
  h.port_change[2] = 0x0001;
  h.resets_never_end = true;
  ScriptedDevice& d = plain_device(3 << 8 | 2);
  attach(3);
  settle();
  const uint32_t hub_node = on_port(3);
  ASSERT_NE(hub_node, 0u);
  EXPECT_EQ(h.port_resets, 1);
  EXPECT_EQ(guest_read<uint32_t>(HUB_TIMER_MODE), 1u);
  const uint32_t waiting = guest_read<uint32_t>(HUB_PORT_CONTEXT);
  ASSERT_NE(waiting, 0u);
  const int disables = h.port_disables;  // the new port's disable before the attempt
  const uint8_t irql = usb_raise();
  usb_hub_timer_dpc(0, hub_node, 0, 0);
  usb_lower(irql);
  // Reported as failed: the enumerator's disable of the port is under way at once.
  EXPECT_EQ(guest_read<uint32_t>(HUB_TIMER_MODE), 2u);
  EXPECT_EQ(guest_read<uint32_t>(HUB_PORT_CONTEXT), waiting);
  settle();
  EXPECT_EQ(h.port_disables, disables + 1);
  EXPECT_EQ(h.port_resets, 2);  // the next attempt
  EXPECT_EQ(guest_read<uint32_t>(HUB_TIMER_MODE), 1u);
  EXPECT_FALSE(d.configured);
  // The next attempt's reset ends: the device is configured.
  h.resets_never_end = false;
  h.port_status[2] |= 0x02;
  h.port_change[2] |= 0x10;
  settle();
  EXPECT_TRUE(d.configured);
}

// A stalled read of the status-change endpoint: the hub clears the endpoint's halt (on the hub,
// for endpoint 0x81, and on the controller's record) and goes on reporting its ports.
TEST_F(UsbHubTest, AStalledStatusChangeReadHasItsHaltClearedAndTheHubGoesOn) {
  ScriptedDevice& h = plug_hub(2);
  h.failing_change_reads = 1;
  attach(3);
  settle();
  ASSERT_NE(on_port(3), 0u);
  EXPECT_EQ(h.failing_change_reads, 0);
  EXPECT_EQ(h.halts_cleared, 1);
  EXPECT_EQ(std::count(h.setups.begin(), h.setups.end(), std::array<uint8_t, 8>{0x02, 1, 0, 0, 0x81, 0, 0, 0}), 1);
  EXPECT_TRUE(a_device_arriving_on_port_1_is_configured(h));
  EXPECT_EQ(h.halts_cleared, 1);
}

// A change of the hub's own status (local power, over-current) is read and each changed bit
// cleared with CLEAR_FEATURE on the hub, lowest first; the hub then goes on reporting its ports.
TEST_F(UsbHubTest, TheHubsOwnChangesAreClearedOneByOne) {
  ScriptedDevice& h = plug_hub(2);
  h.hub_change = 0x0003;
  attach(3);
  settle();
  ASSERT_NE(on_port(3), 0u);
  EXPECT_EQ(h.hub_change, 0);
  std::vector<std::array<uint8_t, 8>> hub_clears;
  for (const auto& setup : h.setups)
    if (setup[0] == 0x20) hub_clears.push_back(setup);
  EXPECT_EQ(hub_clears,
            (std::vector<std::array<uint8_t, 8>>{{0x20, 1, 0, 0, 0, 0, 0, 0}, {0x20, 1, 1, 0, 0, 0, 0, 0}}));
  EXPECT_TRUE(a_device_arriving_on_port_1_is_configured(h));
  // Every status read, the hub's own and a port's, asks for its four bytes and no more.
  int hub_reads = 0, port_reads = 0;
  for (const auto& setup : h.setups) {
    if (setup[1] != 0 || (setup[0] != 0xA0 && setup[0] != 0xA3)) continue;
    ++(setup[0] == 0xA0 ? hub_reads : port_reads);
    EXPECT_EQ(setup[6] | setup[7] << 8, 4) << int(setup[0]) << " port " << int(setup[4]);
  }
  EXPECT_GT(hub_reads, 0);
  EXPECT_GT(port_reads, 0);
}

// The hub's status-change reads ask for at most four bytes: a status endpoint of larger packets is
// opened with a packet size of four, a smaller one keeps its own.
TEST_F(UsbHubTest, TheStatusEndpointIsOpenedWithAtMostFourBytes) {
  for (const uint8_t max_packet : {3, 4, 5, 8}) {
    SCOPED_TRACE(int(max_packet));
    ScriptedDevice& h = plug_hub(2);
    h.config[22] = max_packet;
    attach(3);
    settle();
    const uint32_t node = on_port(3);
    ASSERT_NE(node, 0u);
    const UsbHubContext& c = guest_ref<UsbHubContext>(guest_ref<UsbDeviceNode>(node).context);
    const uint32_t want = std::min<uint32_t>(max_packet, 4);
    EXPECT_EQ(c.report_length, want);
    ASSERT_NE(c.status_endpoint, 0u);
    EXPECT_EQ((guest_ref<OhciEndpointRecord>(c.status_endpoint).control >> 16) & 0x7FF, want);
    detach(3);
    settle();
    g_devices.erase(3);
  }
}

// A new hub takes the first of the six hub records not marked in use, whatever the rest of a
// record holds: a record a released hub left (its status endpoint 0x81 still there) is free, and
// one in use is skipped even when its next bytes read as free (status endpoint 0x82).
TEST_F(UsbHubTest, ANewHubTakesTheFirstRecordNotInUse) {
  struct Case {
    uint8_t second_flags, second_endpoint;
    uint32_t taken;  // the record the hub gets
  };
  for (const Case c : {Case{0, 0x81, 1}, Case{HUB_IN_USE, 0x82, 2}}) {
    SCOPED_TRACE(c.taken);
    std::memset(g2h(HUB_CONTEXTS), 0, 6 * 64);
    plant<uint8_t>(HUB_CONTEXTS, HUB_IN_USE);  // another hub holds the first record
    plant<uint8_t>(HUB_CONTEXTS + 64, c.second_flags);
    plant<uint8_t>(HUB_CONTEXTS + 64 + 1, c.second_endpoint);
    // The record taken counts failures from nothing, whatever its last hub left there.
    plant<uint8_t>(HUB_CONTEXTS + 64 * c.taken + offsetof(UsbHubContext, failures), 2);
    const uint16_t held = c.second_flags ? 2 : 1;
    plant<uint16_t>(HUBS_IN_USE, held);
    plug_hub(2);
    attach(3);
    settle();
    const uint32_t node = on_port(3);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(guest_ref<UsbDeviceNode>(node).context, HUB_CONTEXTS + 64 * c.taken);
    EXPECT_EQ(guest_ref<UsbHubContext>(HUB_CONTEXTS + 64 * c.taken).failures, 0);
    EXPECT_EQ(guest_read<uint16_t>(HUBS_IN_USE), held + 1);
    detach(3);
    settle();
  }
}

// The hub class plans six hubs: with six in use a seventh is refused, whatever records are free.
TEST_F(UsbHubTest, AHubPastThePlannedCountIsRefusedThoughRecordsAreFree) {
  std::memset(g2h(HUB_CONTEXTS), 0, 6 * 64);
  ASSERT_EQ(guest_read<uint16_t>(HUB_WORD_A), 6);
  plant<uint16_t>(HUBS_IN_USE, 6);
  plug_hub(2);
  attach(3);
  settle();
  EXPECT_EQ(guest_read<uint16_t>(HUBS_IN_USE), 6);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(guest_read<uint8_t>(HUB_CONTEXTS + 64 * i) & HUB_IN_USE, 0) << i;
  const uint32_t node = on_port(3);
  EXPECT_EQ(node ? guest_ref<UsbDeviceNode>(node).context : 0u, 0u);
  plant<uint16_t>(HUBS_IN_USE, 0);
}

// A hub that cannot be started is refused on every one of its six tries and left unpowered: one
// without ports (not taken as 255), and one whose configuration ends inside its status endpoint's
// descriptor (five of its seven bytes sent).
TEST_F(UsbHubTest, AHubWithoutPortsOrWithoutAWholeStatusEndpointIsNotStarted) {
  struct Case {
    uint8_t ports;
    size_t config_bytes;
    const char* log_line;
  };
  for (const Case c : {Case{0, 25, "reports no ports"}, Case{2, 23, "no status endpoint in its configuration"}}) {
    SCOPED_TRACE(c.log_line);
    ScriptedDevice& h = plug_hub(c.ports);
    h.config.resize(c.config_bytes);
    h.config[2] = static_cast<uint8_t>(c.config_bytes);
    LogCapture log;
    attach(3);
    settle();
    EXPECT_EQ(h.port_powers, 0);
    EXPECT_EQ(log.count(c.log_line), 6u);
    EXPECT_EQ(guest_read<uint16_t>(HUBS_IN_USE), 0);
    EXPECT_EQ(on_port(3), 0u);
    g_devices.erase(3);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- memory units

// The class start-up plans one unit more than the preallocation list names for memory units (at
// most eight, all eight without a list) and asks for twice its bulk transfers whenever it plans
// more than one unit.
TEST_F(UsbMemoryUnitTest, TheStartUpPlansUnitsByThePreallocationListAndDoublesTheBulkDemandForTwoOrMore) {
  constexpr uint32_t kRecord = 0x306200, kList = 0x306400;
  struct Case {
    bool listed;
    uint32_t units_named;
    uint8_t planned, bulk;
  };
  for (const Case c : {Case{true, 0, 1, 2}, Case{true, 1, 2, 4}, Case{true, 2, 3, 4}, Case{false, 0, 8, 4}}) {
    SCOPED_TRACE(testing::Message() << c.listed << " " << c.units_named);
    plant<uint32_t>(kList, kTestType);
    plant<uint32_t>(kList + 4, 5);
    plant<uint32_t>(kList + 8, MU_DEVICE_TYPE);
    plant<uint32_t>(kList + 12, c.units_named);
    usb_stack_record_init(kRecord, c.listed ? 2 : 0, c.listed ? kList : 0);
    plant<UsbClassRequirements>(MU_REQUIREMENTS, {0, 0, 1, 0, 2, 0, 0, 2, 0, 0});
    // Each device is named by its digit in the name's 12th character, and by nothing else.
    std::array<uint8_t, 16> before_name{};
    std::memcpy(before_name.data(), g2h(MU_DEVICE_NAME - 16), before_name.size());
    usb_mu_class_init(kRecord);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(MU_DEVICE_NAME))),
              std::string("\\Device\\MU_") + static_cast<char>('0' + c.planned - 1));
    EXPECT_EQ(std::memcmp(before_name.data(), g2h(MU_DEVICE_NAME - 16), before_name.size()), 0);
    EXPECT_EQ(guest_ref<UsbClassRequirements>(MU_REQUIREMENTS).max_devices, c.planned);
    EXPECT_EQ(guest_ref<UsbClassRequirements>(MU_REQUIREMENTS).td_b, c.bulk);
    EXPECT_EQ(guest_ref<UsbResourceRecord>(kRecord).bulk_budget, c.bulk);
  }
}

TEST_F(UsbMemoryUnitTest, AUnitIsBoundAndItsDeviceOpensAndClosesItsEndpoints) {
  EXPECT_EQ(free_extensions(), 8u);  // no preallocation list: eight device objects
  plug_unit(64);
  EXPECT_EQ(usb_get_devices(MU_DEVICE_TYPE), 1u);
  const uint32_t units = guest_read<uint32_t>(MU_UNITS);
  ASSERT_NE(guest_read<uint32_t>(units), 0u);  // unit 0 has its node
  EXPECT_EQ(guest_read<uint8_t>(units + 5), 0x81);
  EXPECT_EQ(guest_read<uint8_t>(units + 6), kUnitOut);  // the address, not the attributes (2)
  go_live();

  constexpr uint32_t kName = 0x306000, kBuffer = 0x306010;
  plant<GuestAnsiString>(kName, {0, 63, kBuffer});
  const uint32_t free_endpoints = guest_read<uint32_t>(POOL_FREE_ED);
  EXPECT_EQ(usb_create_memory_unit_device(0, 0, kName), 0u);
  std::string device(reinterpret_cast<const char*>(g2h(kBuffer)));
  EXPECT_EQ(device.size(), 12u);
  EXPECT_EQ(device.substr(0, 11), "\\Device\\MU_");
  const uint32_t e = guest_read<uint32_t>(units + 8);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(guest_read<uint32_t>(e + 0x0C) & 0x70000u, 0x70000u);  // default, IN and OUT open
  EXPECT_EQ(free_extensions(), 7u);
  // No unit at front port 1: nothing is bound, the extension goes back.
  EXPECT_EQ(usb_create_memory_unit_device(1, 0, kName), 0xC000009Du);
  EXPECT_EQ(free_extensions(), 7u);

  EXPECT_EQ(guest_ref<GuestAnsiString>(kName).length, 12u);

  // Freeing the extension clears it, and nothing past its end.
  std::array<uint8_t, 0x20> past{};
  std::memcpy(past.data(), g2h(e + 0x170), past.size());
  ASSERT_NE(std::count(past.begin(), past.end(), 0), static_cast<std::ptrdiff_t>(past.size()));
  usb_delete_memory_unit_device(0, 0);
  EXPECT_EQ(std::memcmp(g2h(e + 0x170), past.data(), past.size()), 0);
  EXPECT_EQ(guest_read<uint32_t>(units + 8), 0u);
  EXPECT_EQ(free_extensions(), 8u);
  EXPECT_EQ(guest_read<uint32_t>(POOL_FREE_ED), free_endpoints);  // the records went back

  // The device's name goes into the caller's string only when it fits the string's maximum (its
  // terminator past it); the device is made either way.
  for (const uint16_t maximum : {11, 12}) {
    SCOPED_TRACE(maximum);
    std::memset(g2h(kBuffer), 0x7A, 16);
    plant<GuestAnsiString>(kName, {0, maximum, kBuffer});
    EXPECT_EQ(usb_create_memory_unit_device(0, 0, kName), 0u);
    const bool fits = maximum >= 12;
    EXPECT_EQ(guest_ref<GuestAnsiString>(kName).length, fits ? 12u : 0u);
    EXPECT_EQ(guest_read<uint8_t>(kBuffer), fits ? '\\' : 0x7A);
    usb_delete_memory_unit_device(0, 0);
  }
  EXPECT_EQ(free_extensions(), 8u);
}

// A unit pulled out while its device object is open: the endpoints are closed and the node let go,
// but nobody waits to delete it, so the unit's record keeps the extension (marked unbound, its
// event not set) until the delete call gives it back.
TEST_F(UsbMemoryUnitTest, AUnitPulledOutWhileItsDeviceIsOpenKeepsTheExtensionUntilTheDelete) {
  plug_unit(64);
  go_live();
  constexpr uint32_t kName = 0x306000, kBuffer = 0x306010;
  plant<GuestAnsiString>(kName, {0, 63, kBuffer});
  ASSERT_EQ(usb_create_memory_unit_device(0, 0, kName), 0u);
  const uint32_t units = guest_read<uint32_t>(MU_UNITS), e = guest_read<uint32_t>(units + 8);
  ASSERT_NE(e, 0u);
  detach(3);
  ASSERT_TRUE(eventually([&] { return (guest_read<uint32_t>(e + 0x0C) & 4u) != 0; }));  // unbound
  under_gate([&] {
    EXPECT_EQ(guest_read<uint32_t>(e + 0x0C), 4u);  // every endpoint closed, nothing else left set
    EXPECT_EQ(guest_read<uint32_t>(units), 0u);     // the node is let go
    EXPECT_EQ(guest_read<uint32_t>(units + 8), e);
    EXPECT_EQ(guest_read<uint32_t>(e + 0x08), 0u);  // the extension names no unit any more
    EXPECT_EQ(guest_ref<DispatcherHeader>(e + 0x12C).signal_state, 0);
    return 0;
  });
  EXPECT_EQ(usb_get_devices(MU_DEVICE_TYPE), 0u);
  EXPECT_EQ(free_extensions(), 7u);
  usb_delete_memory_unit_device(0, 0);
  EXPECT_EQ(guest_read<uint32_t>(units + 8), 0u);
  EXPECT_EQ(free_extensions(), 8u);
}

// A unit pulled out with no device object open has no extension to close: its node is let go at
// once, nothing is written through the missing extension, and a unit plugged in again binds anew.
TEST_F(UsbMemoryUnitTest, AUnitPulledOutWithNoDeviceOpenLetsItsNodeGoAtOnce) {
  plug_unit(64);
  const uint32_t units = guest_read<uint32_t>(MU_UNITS);
  ASSERT_NE(guest_read<uint32_t>(units), 0u);
  ASSERT_EQ(guest_read<uint32_t>(units + 8), 0u);
  const std::array<uint8_t, 0x40> low{};
  std::memset(g2h(0), 0, low.size());
  detach(3);
  EXPECT_EQ(guest_read<uint32_t>(units), 0u);
  EXPECT_EQ(usb_get_devices(MU_DEVICE_TYPE), 0u);
  EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
  EXPECT_EQ(free_extensions(), 8u);
  plug_unit(64);
  EXPECT_NE(guest_read<uint32_t>(units), 0u);
  EXPECT_EQ(usb_get_devices(MU_DEVICE_TYPE), 1u);
}

// Without unit records (the class found no memory for them) a device object is refused for want of
// memory, its extension stays free, and no record is read or written at the bottom of the window.
TEST_F(UsbMemoryUnitTest, WithoutUnitRecordsADeviceIsRefusedForWantOfMemory) {
  const uint32_t units = guest_read<uint32_t>(MU_UNITS);
  plant<uint32_t>(MU_UNITS, 0);
  fill_low_guest_page();
  constexpr uint32_t kName = 0x306000, kBuffer = 0x306010;
  plant<GuestAnsiString>(kName, {0, 63, kBuffer});
  EXPECT_EQ(usb_create_memory_unit_device(1, 1, kName), 0xC0000017u);
  usb_delete_memory_unit_device(1, 1);
  EXPECT_EQ(guest_ref<GuestAnsiString>(kName).length, 0u);
  EXPECT_EQ(free_extensions(), 8u);
  EXPECT_TRUE(low_guest_page_kept());
  plant<uint32_t>(MU_UNITS, units);
}

TEST_F(UsbMemoryUnitTest, MountingReportsItsLetterAndNeverClaimsAMountThatFailed) {
  plug_unit(64);
  go_live();
  constexpr uint32_t kLetter = 0x306100;
  // A letter already mounted: 85 and the letter.
  plant<uint32_t>(0x1BC460, 1u << 3);  // port 1, slot 1 is I
  EXPECT_EQ(usb_mount_memory_unit(1, 1, kLetter), 85u);
  EXPECT_EQ(guest_read<uint8_t>(kLetter), 'I');
  plant<uint32_t>(0x1BC460, 0);
  // No unit at the position: the status's error, nothing mounted.
  EXPECT_EQ(usb_mount_memory_unit(2, 0, kLetter), 317u);
  EXPECT_EQ(guest_read<uint8_t>(kLetter), 0);
  // A unit whose volume has no folder on this system cannot be linked: path not found (its link
  // texts, the title id's zero-filled "%08X" among them, were formed), no letter, no mask bit,
  // and its device object is free again.
  EXPECT_EQ(usb_mount_memory_unit(0, 0, kLetter), 3u);
  EXPECT_EQ(guest_read<uint8_t>(kLetter), 0);
  EXPECT_EQ(guest_read<uint32_t>(0x1BC460), 0u);
  EXPECT_EQ(free_extensions(), 8u);
  EXPECT_EQ(usb_dismount_memory_unit(0, 0), 15u);  // never mounted
}

// Dismounting a unit whose letter drive X also names takes X's link away too; another unit's
// dismount leaves X linked. A unit's letter is F + 2 x port + slot. (The unit's own volume is
// never reached here: its link is missing.)
TEST_F(UsbMemoryUnitTest, DismountingTheUnitThatDriveXNamesUnlinksX) {
  struct Case {
    uint32_t port, slot;
    uint8_t x_letter;
    bool x_unlinked;
  };
  for (const Case c : {Case{0, 0, 'F', true}, Case{0, 0, 'G', false}, Case{1, 1, 'I', true}, Case{2, 0, 'J', true},
                       Case{3, 1, 'L', false}}) {
    SCOPED_TRACE(testing::Message() << c.port << "/" << c.slot << " " << c.x_letter);
    ASSERT_TRUE(kernel_link_create('X', "\\Device\\Harddisk0\\Partition1"));
    plant<uint8_t>(MEMORY_UNIT_X_LETTER_ADDR, c.x_letter);
    plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 1u << (2 * c.port + c.slot));  // the unit is mounted
    usb_dismount_memory_unit(c.port, c.slot);
    EXPECT_EQ(guest_read<uint8_t>(MEMORY_UNIT_X_LETTER_ADDR), c.x_unlinked ? 0 : c.x_letter);
    EXPECT_EQ(kernel_link_delete('X'), !c.x_unlinked);  // still linked only when not unlinked
  }
}

TEST_F(UsbMemoryUnitTest, AUnitWithoutSixtyFourByteBulkPacketsIsRefused) {
  plug_unit(8);
  EXPECT_EQ(usb_get_devices(MU_DEVICE_TYPE), 0u);
  EXPECT_EQ(guest_read<uint32_t>(guest_read<uint32_t>(MU_UNITS)), 0u);
}

}  // namespace

// ---------------------------------------------------------------- boot keyboards

namespace {

constexpr uint32_t kHidDriver = 0x1872A0;  // the input driver's second class-driver record
constexpr uint32_t kOtherClass = 0x305300, kKeyboardClass = 0x305340, kKeyboards = 0x305380, kOthers = 0x3053A0;

// The input driver offered interfaces of class 3 (HID) and of class 0x59, with two class records:
// type code 1 first, the keyboards' type code 2 second. The scripted devices stall the class
// descriptor read (and SET_PROTOCOL and SET_IDLE), so binding takes the boot-keyboard road.
class UsbKeyboardTest : public UsbScriptedTest {
 protected:
  void more_drivers() override {
    InputClassRecord c{};
    c.type_code = 1;
    c.handles_free = 1;
    c.device_type = kOthers;
    plant(kOtherClass, c);
    c.type_code = 2;
    c.device_type = kKeyboards;
    plant(kKeyboardClass, c);
    plant<uint32_t>(INPUT_CLASS_TABLE, kOtherClass);
    plant<uint32_t>(INPUT_CLASS_TABLE + 4, kKeyboardClass);
    UsbClassDriver d{};
    d.match_kind = 0x82;
    d.init = guest_addr::usb_input_class_init;
    d.add = guest_addr::usb_input_add_device;
    d.remove = guest_addr::usb_input_remove_device;
    d.class_code = 0x59;
    plant(kInputDriver, d);
    d.class_code = 0x03;
    plant(kHidDriver, d);
    plant<uint32_t>(CLASS_DRIVER_TABLE + 8, kInputDriver);
    plant<uint32_t>(CLASS_DRIVER_TABLE + 12, kHidDriver);
  }
  // One interface of `interface_class` with `protocol`, with an interrupt-IN endpoint of 8 bytes.
  static std::vector<uint8_t> one_interface(uint8_t interface_class, uint8_t protocol) {
    return {9, 2, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, interface_class, 1, protocol, 0, 7, 5, 0x81, 3, 8, 0, 4};
  }
  static uint32_t entry(uint32_t i) { return guest_read<uint32_t>(INPUT_ENTRIES) + i * sizeof(InputDeviceEntry); }
  // A HID boot keyboard plugged into root port 3 and enumerated.
  ScriptedDevice& plug_boot_keyboard() {
    ScriptedDevice& k = g_devices[3];
    k.device = device_descriptor(0, 8);
    k.config = one_interface(3, 1);
    attach(3);
    run();
    return k;
  }
  // Pulls the device at root port 3 out; its entry goes back.
  void unplug() {
    g_devices.erase(3);
    detach(3);
    run();
    ASSERT_EQ(guest_read<uint16_t>(INPUT_ENTRIES_USED), 0);
  }
};

TEST_F(UsbKeyboardTest, OnlyAHidBootKeyboardBindsWhenItsClassDescriptorCannotBeRead) {
  struct Case {
    uint8_t interface_class, protocol;
    bool binds;
  };
  for (const Case c : {Case{3, 1, true}, Case{3, 2, false}, Case{0x59, 1, false}, Case{3, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "class " << int(c.interface_class) << " protocol " << int(c.protocol));
    ScriptedDevice& k = g_devices[3];
    k.device = device_descriptor(0, 8);
    k.config = one_interface(c.interface_class, c.protocol);
    k.config[11] = 2;  // interface number 2
    attach(3);
    run();
    EXPECT_TRUE(k.configured);
    // The boot keyboard's two class requests to interface 2, no data: SET_PROTOCOL (boot), then
    // SET_IDLE (indefinite).
    std::vector<std::array<uint8_t, 8>> class_requests;
    for (const auto& s : k.setups)
      if (s[0] == 0x21) class_requests.push_back(s);
    using Setups = std::vector<std::array<uint8_t, 8>>;
    EXPECT_EQ(class_requests,
              c.binds ? (Setups{{0x21, 0x0B, 0, 0, 2, 0, 0, 0}, {0x21, 0x0A, 0, 0, 2, 0, 0, 0}}) : Setups{});
    // Before them the one read of the class descriptor the device stalls: 16 bytes of descriptor
    // 0x42 from interface 2.
    Setups descriptor_reads;
    for (const auto& s : k.setups)
      if (s[0] == 0xC1) descriptor_reads.push_back(s);
    EXPECT_EQ(descriptor_reads, (Setups{{0xC1, 6, 0, 0x42, 2, 0, 16, 0}}));
    EXPECT_EQ(guest_read<uint16_t>(INPUT_ENTRIES_USED), c.binds ? 1 : 0);
    EXPECT_EQ(usb_get_devices(kKeyboards), c.binds ? 1u : 0u);  // root port 3 is front port 0
    EXPECT_EQ(usb_get_devices(kOthers), 0u);
    if (c.binds) {
      // The keyboard's entry: its class record (the second), 8-byte reports and 1-byte output.
      const InputDeviceEntry& e = guest_ref<InputDeviceEntry>(entry(0));
      EXPECT_EQ(e.flags & (ENTRY_IN_USE | ENTRY_READY), ENTRY_IN_USE | ENTRY_READY);
      EXPECT_EQ(uint32_t{e.class_record}, kKeyboardClass);  // a packed field: read by value
      EXPECT_EQ(e.class_index, 1);
      EXPECT_EQ(e.input_size, 8);
      EXPECT_EQ(e.output_size, 1);
      EXPECT_EQ(e.subtype, 0);
    }
    unplug();
  }
}

// A device that answers its class descriptor binds when its input report is 2 bytes up to its
// interrupt-IN packet size (8 here); with no interrupt-OUT endpoint its output report size is not
// held against a packet size it does not have, and its entry names no OUT endpoint.
TEST_F(UsbKeyboardTest, AClassDescriptorsReportSizesDecideBindingOfADeviceWithoutAnOutEndpoint) {
  struct Case {
    uint8_t input_size, output_size;
    bool binds;
  };
  for (const Case c : {Case{2, 6, true}, Case{1, 0, false}, Case{8, 0, true}, Case{9, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "input " << int(c.input_size) << " output " << int(c.output_size));
    ScriptedDevice& d = g_devices[3];
    d.device = device_descriptor(0, 8);
    d.config = one_interface(0x59, 0);
    d.class_descriptor = {16, 0x42, 0, 0, 1, 5, c.input_size, c.output_size, 0, 0, 0, 0, 0, 0, 0, 0};
    attach(3);
    run();
    EXPECT_EQ(guest_read<uint16_t>(INPUT_ENTRIES_USED), c.binds ? 1 : 0);
    EXPECT_EQ(usb_get_devices(kOthers), c.binds ? 1u : 0u);
    if (c.binds) {
      const InputDeviceEntry& e = guest_ref<InputDeviceEntry>(entry(0));
      EXPECT_EQ(uint32_t{e.class_record}, kOtherClass);
      EXPECT_EQ(e.input_size, c.input_size);
      EXPECT_EQ(e.subtype, 5);
      EXPECT_EQ(e.out_endpoint, 0);
    }
    unplug();
  }
}

// The scripted keyboard takes CLEAR_FEATURE(ENDPOINT_HALT) of its interrupt-IN endpoint (counted
// here on the frame thread), which the fixture's devices would stall.
std::atomic<int> g_in_halts_cleared{0};
uint32_t in_halt_taking_transfer(uint32_t address, uint32_t endpoint, uint32_t direction, uint8_t* buffer, int length,
                                 int& moved) {
  const uint32_t status = scripted_transfer(address, endpoint, direction, buffer, length, moved);
  constexpr uint8_t kClearInHalt[8] = {0x02, 0x01, 0, 0, 0x81, 0, 0, 0};
  if (endpoint == 0 && direction == 0 && buffer && length >= 8 && !std::memcmp(buffer, kClearInHalt, 8)) {
    if (ScriptedDevice* d = device_at(address)) d->stall = false;
    g_in_halts_cleared.fetch_add(1);
  }
  return status;
}
// A polled report read that fails has the IN endpoint's halt cleared through the device's default
// endpoint, and polling goes on: the next failed read is cleared again.
TEST_F(UsbKeyboardTest, AFailedPolledReadHasTheHaltClearedAndPollingGoesOn) {
  constexpr uint32_t kOpenParams = 0x305440;
  plug_boot_keyboard();
  ASSERT_EQ(usb_get_devices(kKeyboards), 1u);
  const uint8_t params[3] = {1, 4, 4};  // polling
  plant_bytes(kOpenParams, params, sizeof params);
  g_in_halts_cleared.store(0);
  ohci_set_scripted_device(&in_halt_taking_transfer);
  ohci_start_thread();
  const uint32_t h = usb_input_open(kKeyboards, 0, 0, kOpenParams);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(eventually([] { return g_in_halts_cleared.load() >= 2; }));
  usb_input_close(h);
  ohci_stop_thread();
  ohci_set_scripted_device(&scripted_transfer);
}

// An open whose first report read fails (the keyboard stalls GET_REPORT) still succeeds, and the
// handle reports its class's neutral report (here 6 bytes of it) until a report arrives.
TEST_F(UsbKeyboardTest, AFailedFirstReadLeavesTheNeutralReport) {
  constexpr uint32_t kTemplate = 0x305400, kNeutralReport = 0x305410, kOpenParams = 0x305440, kState = 0x305480;
  ScriptedDevice& k = plug_boot_keyboard();
  ASSERT_EQ(usb_get_devices(kKeyboards), 1u);
  plant<uint8_t>(kTemplate, 6);
  plant<uint32_t>(kTemplate + 1, kNeutralReport);
  const uint8_t neutral[8] = {0x31, 0x42, 0x53, 0x64, 0x75, 0x86, 0x97, 0xA8};
  plant_bytes(kNeutralReport, neutral, sizeof neutral);
  guest_ref<InputClassRecord>(kKeyboardClass).input_template = kTemplate;
  const uint8_t params[3] = {0, 4, 4};  // no polling: the report stays the one the open left
  plant_bytes(kOpenParams, params, sizeof params);
  ohci_start_thread();
  const uint32_t h = usb_input_open(kKeyboards, 0, 0, kOpenParams);
  ASSERT_NE(h, 0u);
  std::memset(g2h(kState), 0xEE, 16);
  EXPECT_EQ(usb_input_get_state(h, kState), 0u);
  usb_input_close(h);
  ohci_stop_thread();
  EXPECT_EQ(guest_read<uint32_t>(kState), 0u);  // no packet yet
  const uint8_t want[12] = {0x31, 0x42, 0x53, 0x64, 0x75, 0x86, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(g2h(kState + 4), want, sizeof want), 0);
  // The one report read, to interface 0 for the 8-byte input report, was the one the keyboard stalled.
  std::vector<std::array<uint8_t, 8>> reads;
  for (const auto& s : k.setups)
    if (s[0] == 0xA1) reads.push_back(s);
  EXPECT_EQ(reads, (std::vector<std::array<uint8_t, 8>>{{0xA1, 1, 0, 1, 0, 0, 8, 0}}));
}

}  // namespace

// ---------------------------------------------------------------- a bulk-only memory unit

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace
namespace usb_scripted {

// A mass-storage unit speaking the bulk-only transport on endpoints 1 (IN) and 2 (OUT): command
// block in, data, status block out, over a disk of `block`-byte blocks. Served on the
// controller's frame thread; the tests read it once their request has ended.
struct BulkStorage {
  struct Command {
    uint8_t opcode;
    uint32_t lba, count, length;
    bool operator==(const Command&) const = default;
  };
  std::vector<uint8_t> disk;
  uint16_t block = 512, multiplier = 32;
  uint64_t reported_blocks = 0;  // the block count the unit claims, 0: its disk's
  enum { COMMAND, DATA_IN, DATA_OUT, STATUS } phase = COMMAND;
  uint32_t tag = 0, lba = 0;
  std::vector<uint8_t> data;
  size_t at = 0;
  uint8_t verdict = 0;
  std::vector<Command> log;
  int failing_reads = 0;  // the next reads are reported failed
  int stalled_data = 0;   // the next data packets asked for are stalled
  bool refuse_halt_clears = false;
  int silent_statuses = 0;   // the next commands get no status block until the unit is recovered
  bool silent = false;
  std::atomic<bool> status_withheld{false};  // a status block was asked for and not given
  bool wrong_tag = false;
  std::atomic<int> halts_cleared{0}, resets{0};  // counted on the frame thread
  uint8_t last_flags = 0;                        // the flags byte of the last command block (bit 7: data in)
  std::array<uint8_t, 16> last_command{};        // the last command block's 16 command bytes
  int short_reads = 0;  // the next reads give half their data in a short packet, then the status block
};

uint32_t storage_transfer(BulkStorage& s, uint32_t endpoint, uint32_t direction, uint8_t* buffer, int length,
                          int& moved) {
  const size_t n = static_cast<size_t>(std::max(length, 0));
  if (direction == 1 && endpoint == kUnitOut && s.phase == BulkStorage::COMMAND) {
    if (n != 31 || !buffer || be32(buffer) != 0x55534243) return CC_STALL;  // "USBC"
    std::memcpy(&s.tag, buffer + 4, 4);
    uint32_t length_field;
    std::memcpy(&length_field, buffer + 8, 4);
    const uint8_t* cb = buffer + 15;
    std::memcpy(s.last_command.data(), cb, 16);
    // Like a real unit it refuses a command whose direction flag does not match the way its data
    // goes (in for the capacity query and reads, out for writes).
    const bool data_in = (buffer[12] & 0x80) != 0;
    s.last_flags = buffer[12];
    if (length_field && ((cb[0] == 0x25 || cb[0] == 0x28) != data_in)) return CC_STALL;
    s.lba = be32(cb + 2);
    const uint32_t count = uint32_t(cb[7]) << 8 | cb[8];
    s.log.push_back({cb[0], s.lba, count, length_field});
    s.silent = s.silent_statuses > 0;
    if (s.silent) --s.silent_statuses;
    s.verdict = 0;
    s.at = 0;
    s.data.clear();
    const size_t first = size_t(s.lba) * s.block;
    if (cb[0] == 0x25) {
      const uint32_t last = static_cast<uint32_t>((s.reported_blocks ? s.reported_blocks : s.disk.size() / s.block) - 1);
      s.data = {uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last),
                uint8_t(s.multiplier >> 8), uint8_t(s.multiplier), uint8_t(s.block >> 8), uint8_t(s.block)};
      s.phase = BulkStorage::DATA_IN;
    } else if (cb[0] == 0x28) {
      if (s.failing_reads > 0) {
        --s.failing_reads;
        s.verdict = 1;
      }
      s.data.assign(s.disk.begin() + first, s.disk.begin() + first + length_field);
      s.phase = BulkStorage::DATA_IN;
    } else if (cb[0] == 0x2A) {
      s.data.resize(length_field);
      s.phase = BulkStorage::DATA_OUT;
    } else {
      s.phase = BulkStorage::STATUS;
    }
    if (!length_field) s.phase = BulkStorage::STATUS;
    moved = 31;
    return CC_NO_ERROR;
  }
  if (direction == 1 && endpoint == kUnitOut && s.phase == BulkStorage::DATA_OUT) {
    const size_t take = std::min(n, s.data.size() - s.at);
    std::memcpy(s.data.data() + s.at, buffer, take);
    s.at += take;
    moved = static_cast<int>(take);
    if (s.at == s.data.size()) {
      std::copy(s.data.begin(), s.data.end(), s.disk.begin() + size_t(s.lba) * s.block);
      s.phase = BulkStorage::STATUS;
    }
    return CC_NO_ERROR;
  }
  if (direction == 2 && endpoint == 1 && s.phase == BulkStorage::DATA_IN) {
    if (s.stalled_data > 0) {
      --s.stalled_data;
      return CC_STALL;
    }
    const bool cut = s.short_reads > 0 && n > 1;
    if (cut) --s.short_reads;
    const size_t give = std::min(cut ? n / 2 : n, s.data.size() - s.at);
    std::memcpy(buffer, s.data.data() + s.at, give);
    s.at += give;
    moved = static_cast<int>(give);
    if (cut || s.at == s.data.size()) s.phase = BulkStorage::STATUS;
    return CC_NO_ERROR;
  }
  if (direction == 2 && endpoint == 1 && s.phase == BulkStorage::STATUS) {
    if (s.silent) {
      s.status_withheld.store(true);
      return OHCI_NAK;
    }
    if (n < 13) return CC_STALL;
    const uint32_t signature = 0x53425355, tag = s.wrong_tag ? s.tag + 1 : s.tag, residue = 0;
    std::memcpy(buffer, &signature, 4);
    std::memcpy(buffer + 4, &tag, 4);
    std::memcpy(buffer + 8, &residue, 4);
    buffer[12] = s.verdict;
    moved = 13;
    s.phase = BulkStorage::COMMAND;
    return CC_NO_ERROR;
  }
  return direction == 2 ? OHCI_NAK : CC_STALL;
}

bool storage_control(BulkStorage& s, const uint8_t (&setup)[8]) {
  // CLEAR_FEATURE(ENDPOINT_HALT) names one of the unit's bulk endpoints and carries no data.
  const bool bulk_endpoint = (setup[4] == 0x81 || setup[4] == kUnitOut) && !setup[5];
  if (setup[0] == 0x02 && setup[1] == 0x01 && !setup[2] && !setup[3] && bulk_endpoint && !setup[6] && !setup[7]) {
    if (s.refuse_halt_clears) return false;
    ++s.halts_cleared;
  } else if (setup[0] == 0x21 && setup[1] == 0xFF && !setup[2] && !setup[3] && !setup[6] && !setup[7]) ++s.resets;
  else return false;
  s.phase = BulkStorage::COMMAND;
  s.silent = false;
  return true;
}
}  // namespace usb_scripted
namespace {

// The clock the kernel's timer thread reads while a bulk test runs: it stands still unless the
// test moves it, so the transport's time-outs (tens of milliseconds) never expire because the
// machine was slow to run the frame thread, and expire exactly when a test means them to.
std::atomic<uint64_t> g_bulk_clock_ms{0};
uint64_t bulk_clock() { return g_bulk_clock_ms.load(); }

// The OUT packets on endpoint 0 after the setup packets (the data stages of control writes and the
// status stages of control reads), counted on the frame thread on the way to the scripted devices.
std::atomic<int> g_control_out_packets{0};
uint32_t control_out_counting_transfer(uint32_t address, uint32_t endpoint, uint32_t direction, uint8_t* buffer,
                                       int length, int& moved) {
  if (endpoint == 0 && direction == 1) g_control_out_packets.fetch_add(1);
  return scripted_transfer(address, endpoint, direction, buffer, length, moved);
}

// A bound unit with a device object whose endpoints are open, and a disk behind it.
class UsbBulkUnitTest : public UsbMemoryUnitTest {
 protected:
  static constexpr uint32_t kIrp = 0x307000, kStack = 0x307100, kIrp2 = 0x307200, kStack2 = 0x307300,
                            kName = 0x306000, kNameBuffer = 0x306010, kData = 0x310000, kData2 = 0x320000,
                            kOut = 0x306200, kVerify = 0x306300;
  void SetUp() override {
    UsbMemoryUnitTest::SetUp();
    g_bulk_clock_ms.store(1000000);
    kernel_set_clock(&bulk_clock);
    storage_.disk.resize(256 * 1024);
    for (size_t i = 0; i < storage_.disk.size(); ++i) storage_.disk[i] = uint8_t(i * 7 + (i >> 12));
    const uint32_t marker[8] = {0x46313539, 1, 2, 3, 4, 5, 6, 7};
    plant_bytes(MU_FILL_MARKER, marker, sizeof marker);
    plug_unit(64);
    g_devices[3].storage = &storage_;
    go_live();
    plant<GuestAnsiString>(kName, {0, 63, kNameBuffer});
    ASSERT_EQ(usb_create_memory_unit_device(0, 0, kName), 0u);
    e_ = guest_read<uint32_t>(guest_read<uint32_t>(MU_UNITS) + 8);
    device_ = guest_read<uint32_t>(e_);
  }
  void TearDown() override {
    UsbMemoryUnitTest::TearDown();
    kernel_set_clock(nullptr);
  }
  // Moves the timer thread's clock on and waits for a pass that saw it.
  static void advance_clock(uint64_t ms) {
    g_bulk_clock_ms.fetch_add(ms);
    ASSERT_TRUE(kernel_timer_wait_passes(2, 5000));
  }
  MuDeviceExtension& ext() { return guest_ref<MuDeviceExtension>(e_); }
  // A request: major function, length, absolute buffer, byte offset (or control code).
  void prepare(uint32_t irp, uint32_t stack, uint8_t major, uint32_t length, uint32_t buffer, uint64_t offset) {
    std::memset(g2h(irp), 0, 0x70);
    std::memset(g2h(stack), 0, 0x20);
    guest_write<uint32_t>(irp + 0x5C, stack);
    guest_write<uint8_t>(stack, major);
    guest_write<uint8_t>(stack + 2, 0x80);
    guest_write<uint32_t>(stack + 4, length);
    guest_write<uint32_t>(stack + 8, buffer);
    guest_write<uint64_t>(stack + 0x0C, offset);
  }
  void control(uint32_t code, uint32_t out, uint32_t input = 0) {
    prepare(kIrp, kStack, 10, 0, input, 0);
    guest_write<uint32_t>(kStack + 0x10, code);
    guest_write<uint32_t>(kIrp + 0x30, out);
  }
  // Dispatches the request and waits for its end; its status.
  uint32_t run(uint32_t irp = kIrp) {
    const uint32_t first = mu_dispatch(device_, irp);
    if (first != 0x103) return first;
    return wait(irp);
  }
  // (The bound only keeps a request that never ends from hanging the run.)
  // The status is read under the interrupt gate, as the completion DPC writes it (and with it what
  // the request moved).
  static uint32_t wait(uint32_t irp) {
    const auto status = [irp] { return guest_read<uint32_t>(irp + 0x10); };
    for (int i = 0; i < 6000 && under_gate(status) == 0x103; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return under_gate(status);
  }
  uint32_t information(uint32_t irp = kIrp) { return guest_read<uint32_t>(irp + 0x14); }
  std::vector<uint8_t> guest_bytes(uint32_t at, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(g2h(at));
    return {p, p + n};
  }
  // Learns the unit's geometry (the first query reads its block size).
  void learn_geometry() {
    control(0x70000, kOut);
    ASSERT_EQ(run(), 0u);
  }
  // Dispatches the prepared request with the unit withholding its first status block (its wait
  // armed `due` units of 100 ns ahead), then moves the clock `ms` on: short of the command's status
  // wait, it still waits and no recovery starts.
  void withhold_status_for(uint64_t ms, int64_t due) {
    storage_.silent_statuses = 1;
    ASSERT_EQ(mu_dispatch(device_, kIrp), 0x103u);
    for (int i = 0; i < 6000 && !storage_.status_withheld.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(storage_.status_withheld.load());
    EXPECT_EQ(under_gate([this] { return guest_ref<GuestTimer>(e_ + offsetof(MuDeviceExtension, timer)).due_time; }),
              due);
    advance_clock(ms);
    for (int i = 0; i < 40 && storage_.halts_cleared.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(storage_.halts_cleared.load(), 0);
    EXPECT_EQ(guest_read<uint32_t>(kIrp + 0x10), 0x103u);
  }
  // Reads the 4 KB at `offset` whose first data phase the unit spoils: the command is recovered
  // (both halts cleared, a reset), sent again and completes with the disk's data.
  void expect_read_recovered_and_retried(uint32_t offset) {
    storage_.log.clear();
    g_control_out_packets.store(0);
    ohci_set_scripted_device(&control_out_counting_transfer);
    prepare(kIrp, kStack, 2, 4096, kData, offset);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(information(), 4096u);
    const BulkStorage::Command read{0x28, offset / 512, 8, 4096};
    EXPECT_EQ(storage_.log, (std::vector<BulkStorage::Command>{read, read}));
    EXPECT_EQ(storage_.halts_cleared.load(), 2);
    EXPECT_EQ(storage_.resets.load(), 1);
    // The reset is a class request to the unit's interface (0), carrying nothing.
    const auto& setups = g_devices[3].setups;
    EXPECT_EQ(std::count(setups.begin(), setups.end(), std::array<uint8_t, 8>{0x21, 0xFF, 0, 0, 0, 0, 0, 0}), 1);
    // Neither the halt clears nor the reset has a data stage: each is its setup packet and an IN
    // status stage.
    ohci_set_scripted_device(&scripted_transfer);
    EXPECT_EQ(g_control_out_packets.load(), 0);
    EXPECT_EQ(ext().state & 0x7F00u, 0u);  // no request, cancel or recovery step left marked
    EXPECT_TRUE(guest_bytes(kData, 4096) ==
                std::vector<uint8_t>(storage_.disk.begin() + offset, storage_.disk.begin() + offset + 4096));
  }
  BulkStorage storage_;
  uint32_t e_ = 0, device_ = 0;
};

using Cmd = BulkStorage::Command;

TEST_F(UsbBulkUnitTest, TheBlockSizeQueryFillsGeometryAndPartitionFromTheUnitsAnswer) {
  control(0x70000, kOut);
  ASSERT_EQ(run(), 0u);
  EXPECT_EQ(information(), 24u);
  EXPECT_EQ(storage_.log, (std::vector<Cmd>{{0x25, 0, 0, 8}}));
  // 512 blocks of 512 bytes, multiplier 32: 16 KB write blocks, 16 cylinders of 4 sectors.
  EXPECT_EQ(guest_read<uint64_t>(kOut), 16u);
  EXPECT_EQ(guest_read<uint32_t>(kOut + 8), 12u);
  EXPECT_EQ(guest_read<uint32_t>(kOut + 12), 1u);
  EXPECT_EQ(guest_read<uint32_t>(kOut + 16), 4u);
  EXPECT_EQ(guest_read<uint32_t>(kOut + 20), 4096u);
  EXPECT_EQ(ext().block_shift, 9u);
  EXPECT_EQ(ext().capacity, 256u * 1024);
  // Known now: the partition query does not ask the unit again. Its 32 bytes are written over,
  // and nothing past them.
  std::memset(g2h(kOut), 0xA5, 40);
  control(0x74004, kOut);
  ASSERT_EQ(run(), 0u);
  EXPECT_EQ(information(), 32u);
  EXPECT_EQ(guest_read<uint32_t>(kOut + 0x1C), 0u);
  EXPECT_EQ(guest_read<uint64_t>(kOut + 32), 0xA5A5A5A5A5A5A5A5ull);
  EXPECT_EQ(guest_read<uint64_t>(kOut + 8), 256u * 1024);
  EXPECT_EQ(guest_read<uint8_t>(kOut + 0x1A), 1);
  EXPECT_EQ(guest_read<uint64_t>(kOut), 0u);
  EXPECT_EQ(storage_.log.size(), 1u);
  // An unknown control code is refused.
  control(0x12345, kOut);
  EXPECT_EQ(run(), 0xC0000010u);
}

TEST_F(UsbBulkUnitTest, OnlyUsableBlockSizesAreAccepted) {
  struct Case {
    uint16_t block, multiplier;
    uint64_t blocks;
    uint32_t status, write_block;
  };
  for (const Case& c :
       {Case{512, 0, 512, 0, 8192}, Case{512, 32, 512, 0, 16384}, Case{512, 33, 512, 0xC000014Fu, 0},
        Case{4096, 1, 1ull << 20, 0, 4096}, Case{4096, 1, (1ull << 20) + 1, 0xC000014Fu, 0},
        Case{768, 0, 512, 0xC000014Fu, 0}, Case{8192, 1, 16, 0xC000014Fu, 0}, Case{512, 32, 16, 0xC000014Fu, 0},
        Case{2, 2048, 8192, 0, 4096}, Case{1, 4096, 8192, 0xC000014Fu, 0}}) {
    ext().capacity = 0;
    storage_.block = c.block;
    storage_.multiplier = c.multiplier;
    storage_.reported_blocks = c.blocks;
    control(0x74004, kOut);
    guest_write<uint32_t>(kIrp + 0x14, 0x55);  // what the request moved is written over
    EXPECT_EQ(run(), c.status) << c.block << " x " << c.multiplier << ", " << c.blocks << " blocks";
    EXPECT_EQ(information(), c.status ? 0u : 32u);  // a refused size answers nothing
    EXPECT_EQ(ext().capacity, c.status ? 0 : c.blocks * c.block);
    if (!c.status) {
      EXPECT_EQ(ext().write_block, c.write_block);
    }
  }
  // Block length 512 with no multiplier: write block 8192, two sectors a track.
  ext().capacity = 0;
  storage_.block = 512;
  storage_.multiplier = 0;
  storage_.reported_blocks = 0;
  control(0x70000, kOut);
  ASSERT_EQ(run(), 0u);
  EXPECT_EQ(ext().block_shift, 9u);
  EXPECT_EQ(guest_read<uint32_t>(kOut + 16), 2u);
  EXPECT_EQ(guest_read<uint64_t>(kOut), 256u * 1024 / 8192);
}

TEST_F(UsbBulkUnitTest, ReadsAndWritesReachTheDiskAndPartialBlocksGoThroughReadModifyWrite) {
  learn_geometry();
  storage_.log.clear();
  // A 24 KB write at 12 KB with 16 KB write blocks: the whole block 16-32 KB directly, then the
  // head block (12 KB read before the write) and the tail block (12 KB read after it).
  std::vector<uint8_t> expected = storage_.disk;
  std::vector<uint8_t> mine(24 * 1024);
  for (size_t i = 0; i < mine.size(); ++i) mine[i] = uint8_t(0xA5 ^ (i * 13) ^ (i >> 10));
  std::copy(mine.begin(), mine.end(), expected.begin() + 12 * 1024);
  plant_bytes(kData, mine.data(), mine.size());
  // A request waiting for the bounce buffer is queued by its own list entry: nothing in front of
  // the request is written.
  const std::vector<uint8_t> in_front(0x60, 0xC3);
  plant_bytes(kIrp - 0x60, in_front.data(), in_front.size());
  prepare(kIrp, kStack, 3, 24 * 1024, kData, 12 * 1024);
  ASSERT_EQ(run(), 0u);
  EXPECT_EQ(guest_bytes(kIrp - 0x60, 0x60), in_front);
  EXPECT_EQ(information(), 24u * 1024);
  EXPECT_EQ(guest_read<uint32_t>(kStack + 0x14), device_);  // start-I/O names the device in the stack location
  EXPECT_EQ(storage_.log, (std::vector<Cmd>{{0x2A, 32, 32, 16384},
                                             {0x28, 0, 24, 12288},
                                             {0x2A, 0, 32, 16384},
                                             {0x28, 72, 24, 12288},
                                             {0x2A, 64, 32, 16384}}));
  EXPECT_TRUE(storage_.disk == expected);
  EXPECT_EQ(ext().state >> 28, 0u);
  EXPECT_EQ(guest_read<uint32_t>(MU_BOUNCE_QUEUE), MU_BOUNCE_QUEUE);  // the bounce buffer is free
  EXPECT_EQ(guest_read<uint32_t>(MU_BOUNCE_QUEUE + 4), MU_BOUNCE_QUEUE);

  // A 4 KB write inside one block: 8 KB read before it, 4 KB after it, one block written.
  storage_.log.clear();
  std::vector<uint8_t> small(4096, 0x3C);
  small[0] = 1;
  small[4095] = 2;
  std::copy(small.begin(), small.end(), expected.begin() + 8192 + 64 * 1024);
  plant_bytes(kData, small.data(), small.size());
  prepare(kIrp, kStack, 3, 4096, kData, 64 * 1024 + 8192);
  ASSERT_EQ(run(), 0u);
  EXPECT_EQ(storage_.log, (std::vector<Cmd>{{0x28, 128, 16, 8192}, {0x28, 152, 8, 4096}, {0x2A, 128, 32, 16384}}));
  // The block command holds its opcode, first block and count; every other byte is zero.
  EXPECT_EQ(storage_.last_command, (std::array<uint8_t, 16>{0x2A, 0, 0, 0, 0, 128, 0, 0, 32}));
  EXPECT_TRUE(storage_.disk == expected);

  // A read brings the disk's bytes back, 2 chunks in flight over the two requests.
  storage_.log.clear();
  prepare(kIrp, kStack, 2, 40 * 1024, kData2, 4096);
  ASSERT_EQ(run(), 0u);
  EXPECT_EQ(information(), 40u * 1024);
  EXPECT_EQ(storage_.log, (std::vector<Cmd>{{0x28, 8, 80, 40960}}));
  EXPECT_TRUE(guest_bytes(kData2, 40 * 1024) ==
              std::vector<uint8_t>(expected.begin() + 4096, expected.begin() + 4096 + 40 * 1024));

  // The request's buffer is absolute with flag 0x80 (whatever the IRP's user buffer holds), else
  // an offset into the IRP's user buffer.
  struct Placed {
    uint8_t flags;
    uint32_t buffer, user_buffer, lands_at;
  };
  for (const Placed& p : {Placed{0x80, kData, kData2, kData}, Placed{0x00, 0x2000, kData2, kData2 + 0x2000}}) {
    SCOPED_TRACE(int(p.flags));
    std::memset(g2h(kData), 0, 3 * 4096);
    std::memset(g2h(kData2), 0, 3 * 4096);
    prepare(kIrp, kStack, 2, 4096, p.buffer, 8192);
    guest_write<uint8_t>(kStack + 2, p.flags);
    guest_write<uint32_t>(kIrp + 0x30, p.user_buffer);
    ASSERT_EQ(run(), 0u);
    EXPECT_TRUE(guest_bytes(p.lands_at, 4096) ==
                std::vector<uint8_t>(expected.begin() + 8192, expected.begin() + 8192 + 4096));
    EXPECT_EQ(guest_read<uint32_t>(kStack + 8), p.lands_at);  // the stack location holds the address now
  }
  // A write inside one block from an offset into the user buffer: the read-modify-write takes the
  // data from the address the start made, not from the offset.
  std::vector<uint8_t> offset_data(4096);
  for (size_t i = 0; i < offset_data.size(); ++i) offset_data[i] = uint8_t(0x5C + i * 7);
  std::copy(offset_data.begin(), offset_data.end(), expected.begin() + 96 * 1024 + 4096);
  plant_bytes(kData2 + 0x1000, offset_data.data(), offset_data.size());
  prepare(kIrp, kStack, 3, 4096, 0x1000, 96 * 1024 + 4096);
  guest_write<uint8_t>(kStack + 2, 0);
  guest_write<uint32_t>(kIrp + 0x30, kData2);
  ASSERT_EQ(run(), 0u);
  EXPECT_TRUE(storage_.disk == expected);
}

// A write that ends on a write block's end reads no tail block, one that starts on a block's
// start reads no head block: only the partial block at the other end is read before it is written.
TEST_F(UsbBulkUnitTest, AWriteAlignedAtOneEndReadsOnlyThePartialBlockAtTheOther) {
  learn_geometry();
  struct Case {
    uint32_t offset, length;
    std::vector<Cmd> commands;
  };
  const Case cases[] = {
      {12 * 1024, 20 * 1024, {{0x2A, 32, 32, 16384}, {0x28, 0, 24, 12288}, {0x2A, 0, 32, 16384}}},
      {16 * 1024, 20 * 1024, {{0x2A, 32, 32, 16384}, {0x28, 72, 24, 12288}, {0x2A, 64, 32, 16384}}},
  };
  std::vector<uint8_t> expected = storage_.disk;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    storage_.log.clear();
    std::vector<uint8_t> mine(c.length);
    for (size_t i = 0; i < mine.size(); ++i) mine[i] = uint8_t(0x6B ^ (i * 11) ^ (i >> 9) ^ c.offset);
    std::copy(mine.begin(), mine.end(), expected.begin() + c.offset);
    plant_bytes(kData, mine.data(), mine.size());
    prepare(kIrp, kStack, 3, c.length, kData, c.offset);
    ASSERT_EQ(run(), 0u);
    EXPECT_EQ(information(), c.length);
    EXPECT_EQ(storage_.log, c.commands);
    EXPECT_TRUE(storage_.disk == expected);
  }
}

TEST_F(UsbBulkUnitTest, BadRequestsAreRefusedWithoutACommand) {
  learn_geometry();
  storage_.log.clear();
  struct Case {
    uint8_t major;
    uint32_t length;
    uint64_t offset;
    uint32_t status;
  };
  for (const Case& c :
       {Case{2, 4096, 4097, 0xC000000Du}, Case{3, 100, 0, 0xC000000Du}, Case{2, 8192, 256 * 1024 - 4096, 0xC000000Du},
        Case{2, 4096, ~0ull - 4095, 0xC000000Du}, Case{2, 0, 0, 0u}, Case{2, 0, 256 * 1024, 0u},
        Case{3, 0, 256 * 1024 + 4096, 0xC000000Du}, Case{4, 4096, 0, 0xC0000010u}}) {
    prepare(kIrp, kStack, c.major, c.length, kData, c.offset);
    EXPECT_EQ(run(), c.status) << int(c.major) << " " << c.length << " at " << c.offset;
    EXPECT_EQ(information(), 0u);
  }
  // Controls: a verify without its range, an unknown code, and queries without an output buffer.
  struct Control {
    uint32_t code, out, input, status;
  };
  for (const Control& c : {Control{0x70014, kOut, 0, 0xC000000Du}, Control{0x70018, kOut, kVerify, 0xC0000010u},
                           Control{0x70000, 0, 0, 0xC000000Du}, Control{0x74004, 0, 0, 0xC000000Du}}) {
    control(c.code, c.out, c.input);
    guest_write<uint32_t>(kIrp + 0x14, 0x55);  // what the request moved is written over
    EXPECT_EQ(run(), c.status) << std::hex << c.code;
    EXPECT_EQ(information(), 0u) << std::hex << c.code;
  }
  EXPECT_TRUE(storage_.log.empty());
  // The last whole page of the disk is in range.
  prepare(kIrp, kStack, 2, 4096, kData, 256 * 1024 - 4096);
  EXPECT_EQ(run(), 0u);
}

TEST_F(UsbBulkUnitTest, ARequestForABusyDeviceWaitsAndIsNeverReportedDoneBeforeItRuns) {
  learn_geometry();
  storage_.log.clear();
  prepare(kIrp, kStack, 2, 16384, kData, 0);
  prepare(kIrp2, kStack2, 2, 8192, kData2, 32768);
  // The caller's status words start out as success: only running the request may say so.
  ASSERT_EQ(mu_dispatch(device_, kIrp), 0x103u);
  ASSERT_EQ(mu_dispatch(device_, kIrp2), 0x103u);
  EXPECT_EQ(guest_read<uint32_t>(kIrp2 + 0x10), 0x103u);
  EXPECT_EQ(wait(kIrp), 0u);
  EXPECT_EQ(wait(kIrp2), 0u);
  EXPECT_EQ(information(kIrp2), 8192u);
  EXPECT_EQ(storage_.log, (std::vector<Cmd>{{0x28, 0, 32, 16384}, {0x28, 64, 16, 8192}}));
  EXPECT_TRUE(guest_bytes(kData2, 8192) ==
              std::vector<uint8_t>(storage_.disk.begin() + 32768, storage_.disk.begin() + 40960));
  // A unit that left: new requests end at once.
  locked_or32(e_ + offsetof(MuDeviceExtension, state), MU_UNIT_LEFT);
  prepare(kIrp, kStack, 2, 4096, kData, 0);
  EXPECT_EQ(mu_dispatch(device_, kIrp), 0xC000009Du);
  EXPECT_EQ(guest_read<uint32_t>(kIrp + 0x10), 0xC000009Du);
  locked_and32(e_ + offsetof(MuDeviceExtension, state), ~MU_UNIT_LEFT);
}

TEST_F(UsbBulkUnitTest, AFailedCommandIsRecoveredAndRetriedTwiceThenReported) {
  learn_geometry();
  // One failure: the endpoints' halts are cleared, the unit reset, and the retry succeeds.
  storage_.log.clear();
  storage_.failing_reads = 1;
  prepare(kIrp, kStack, 2, 4096, kData, 8192);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(storage_.log.size(), 2u);
  EXPECT_EQ(storage_.halts_cleared.load(), 2);
  EXPECT_EQ(storage_.resets.load(), 1);
  EXPECT_EQ(storage_.tag, kIrp);  // each command block is tagged with its request's address
  // Failing every time: three sends, three recoveries, the unit's verdict reported.
  storage_.log.clear();
  storage_.failing_reads = 5;
  prepare(kIrp, kStack, 2, 4096, kData, 8192);
  EXPECT_EQ(run(), 0xC000003Eu);
  EXPECT_EQ(information(), 0u);
  EXPECT_EQ(storage_.log.size(), 3u);
  EXPECT_EQ(storage_.halts_cleared.load(), 2 + 6);
  EXPECT_EQ(storage_.resets.load(), 1 + 3);
  // A status block with another command's tag is a phase error.
  storage_.failing_reads = 0;
  storage_.wrong_tag = true;
  control(0x70014, 0, kVerify);
  guest_write<uint64_t>(kVerify, 8192);
  guest_write<uint32_t>(kVerify + 8, 131072);
  EXPECT_EQ(run(), 0xC0000001u);
  EXPECT_EQ(storage_.log.back(), (Cmd{0x2F, 16, 256, 0}));
  EXPECT_EQ(ext().status_timeout, 200);
}

// A verify has no data phase: its command block carries the range, a zero data length and a clear
// direction flag (a read's block, for contrast, has it set).
TEST_F(UsbBulkUnitTest, AVerifyIsSentWithNoDataAndTheDirectionFlagClear) {
  learn_geometry();
  prepare(kIrp, kStack, 2, 4096, kData, 8192);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(storage_.last_flags, 0x80);
  control(0x70014, 0, kVerify);
  guest_write<uint64_t>(kVerify, 4096);
  guest_write<uint32_t>(kVerify + 8, 65536);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(storage_.log.back(), (Cmd{0x2F, 8, 128, 0}));
  EXPECT_EQ(storage_.last_flags, 0);
}

// The block size query (the first geometry query) waits 100 ms for its status block: at 95 ms
// it still waits, by 105 ms the unit is recovered and the query sent again, and it answers.
TEST_F(UsbBulkUnitTest, TheBlockSizeQueryWaitsAHundredMillisecondsForItsStatus) {
  control(0x70000, kOut);
  withhold_status_for(95, -1000000);
  advance_clock(10);
  EXPECT_EQ(wait(kIrp), 0u);
  EXPECT_EQ(information(), 24u);
  EXPECT_EQ(storage_.log, (std::vector<Cmd>{{0x25, 0, 0, 8}, {0x25, 0, 0, 8}}));
  EXPECT_EQ(storage_.resets.load(), 1);
}

TEST_F(UsbBulkUnitTest, AStatusBlockThatNeverComesTimesOutAndTheCommandIsRecoveredAndRetried) {
  learn_geometry();
  storage_.log.clear();
  prepare(kIrp, kStack, 2, 4096, kData, 8192);
  // A read waits 80 ms for its status block: short of that the command is still waiting and no
  // recovery starts however long the frames go on.
  withhold_status_for(70, -800000);
  // Past it, the waiting request is cancelled, the unit recovered and the command sent again.
  advance_clock(20);
  EXPECT_EQ(wait(kIrp), 0u);
  EXPECT_EQ(information(), 4096u);
  EXPECT_EQ(storage_.log, (std::vector<Cmd>{{0x28, 16, 8, 4096}, {0x28, 16, 8, 4096}}));
  EXPECT_EQ(storage_.halts_cleared.load(), 2);
  EXPECT_EQ(storage_.resets.load(), 1);
  EXPECT_TRUE(guest_bytes(kData, 4096) ==
              std::vector<uint8_t>(storage_.disk.begin() + 8192, storage_.disk.begin() + 8192 + 4096));
}

// A data chunk that stalls while the other chunk waits behind it: the waiting one is cancelled,
// the unit recovered (both halts cleared, a reset) and the read sent again, which succeeds.
TEST_F(UsbBulkUnitTest, AStalledDataChunkCancelsTheOtherAndTheCommandIsRecoveredAndRetried) {
  learn_geometry();
  storage_.stalled_data = 1;
  expect_read_recovered_and_retried(8192);
  // Stalling every time: the command ends with the stalled chunk's error, not the cancel's.
  storage_.log.clear();
  storage_.stalled_data = 3;
  prepare(kIrp, kStack, 2, 4096, kData, 8192);
  EXPECT_EQ(run(), 0xC0000185u);
  EXPECT_EQ(storage_.log.size(), 3u);
  EXPECT_EQ(storage_.halts_cleared.load(), 2 + 6);
  EXPECT_EQ(storage_.resets.load(), 1 + 3);
  EXPECT_EQ(ext().state & 0x7F00u, 0u);
}

// A recovery request the unit refuses ends the command at once with "no unit": no retry is sent.
TEST_F(UsbBulkUnitTest, AFailedRecoveryRequestEndsTheCommandWithNoUnit) {
  learn_geometry();
  storage_.log.clear();
  storage_.failing_reads = 1;
  storage_.refuse_halt_clears = true;
  prepare(kIrp, kStack, 2, 4096, kData, 8192);
  EXPECT_EQ(run(), 0xC000009Du);
  EXPECT_EQ(information(), 0u);
  EXPECT_EQ(storage_.log, (std::vector<Cmd>{{0x28, 16, 8, 4096}}));
  EXPECT_EQ(storage_.resets.load(), 0);
}

// The unit takes the clear-halt of its bulk-IN endpoint and then answers its status stage with NAKs
// for as long as `g_hold_clear_in` is set: the first recovery request never ends on its own.
std::atomic<bool> g_hold_clear_in{false}, g_clear_in_held{false};
uint32_t clear_in_holding_transfer(uint32_t address, uint32_t endpoint, uint32_t direction, uint8_t* buffer, int length,
                                   int& moved) {
  if (endpoint == 0 && direction == 0 && buffer && length >= 8)
    g_clear_in_held.store(g_hold_clear_in.load() && buffer[0] == 0x02 && buffer[1] == 0x01 && buffer[4] == 0x81);
  else if (endpoint == 0 && g_clear_in_held.load() && g_hold_clear_in.load()) return OHCI_NAK;
  return scripted_transfer(address, endpoint, direction, buffer, length, moved);
}
// A recovery request the unit never finishes is cancelled 100 ms after it was sent (its timer set
// 1,000,000 units of 100 ns ahead), not sooner: the recovery has failed, so the command ends with
// no unit.
TEST_F(UsbBulkUnitTest, AnUnansweredRecoveryRequestIsCancelledAfterAHundredMilliseconds) {
  learn_geometry();
  storage_.failing_reads = 1;
  g_clear_in_held.store(false);
  g_hold_clear_in.store(true);
  ohci_set_scripted_device(&clear_in_holding_transfer);
  prepare(kIrp, kStack, 2, 4096, kData, 8192);
  ASSERT_EQ(mu_dispatch(device_, kIrp), 0x103u);
  for (int i = 0; i < 2000 && !g_clear_in_held.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(g_clear_in_held.load());
  EXPECT_EQ(guest_ref<GuestTimer>(e_ + offsetof(MuDeviceExtension, timer)).due_time, -1000000);
  advance_clock(99);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(under_gate([] { return guest_read<uint32_t>(kIrp + 0x10); }), 0x103u);
  advance_clock(1);
  const auto status = [] { return guest_read<uint32_t>(kIrp + 0x10); };
  for (int i = 0; i < 2000 && under_gate(status) == 0x103; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  g_hold_clear_in.store(false);
  ohci_set_scripted_device(&scripted_transfer);
  EXPECT_EQ(under_gate(status), 0xC000009Du);
  EXPECT_EQ(storage_.resets.load(), 0);
  if (under_gate(status) == 0x103) wait(kIrp);  // (with the request held too long: let it end)
}

TEST_F(UsbBulkUnitTest, AnUnreadablePartOfAWriteBlockIsMarkedAndTheWriteGoesOn) {
  learn_geometry();
  // The read before a 4 KB write inside one block fails every time: its two pages carry the
  // marker, the block is written all the same, and later reads of those pages fail.
  storage_.failing_reads = 3;
  std::vector<uint8_t> mine(4096, 0x77);
  plant_bytes(kData, mine.data(), mine.size());
  prepare(kIrp, kStack, 3, 4096, kData, 64 * 1024 + 8192);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(information(), 4096u);
  const uint8_t* disk = storage_.disk.data();
  EXPECT_EQ(std::memcmp(disk + 64 * 1024, g2h(MU_FILL_MARKER), 32), 0);
  EXPECT_EQ(std::memcmp(disk + 64 * 1024 + 4096, g2h(MU_FILL_MARKER), 32), 0);
  EXPECT_EQ(disk[64 * 1024 + 8192], 0x77);
  prepare(kIrp, kStack, 2, 4096, kData2, 64 * 1024 + 4096);
  EXPECT_EQ(run(), 0xC000003Eu);
  EXPECT_EQ(guest_read<uint32_t>(kData2 + 28), 0x4C494146u);
}

// A 4 KB write at the start of a block reads the block's other three pages into the whole bounce
// buffer; when that read fails, the marker goes into those three pages and not into the guest
// memory just past the buffer, and the disk's three pages carry it.
TEST_F(UsbBulkUnitTest, AnUnreadableTailMarksOnlyTheBouncePagesItFills) {
  learn_geometry();
  storage_.failing_reads = 3;
  const uint8_t sentinel[32] = {0x5A, 0x13, 0xC4, 0x07, 0x99, 0x21, 0xE8, 0x3B};
  plant_bytes(MU_BOUNCE + MU_BOUNCE_SIZE, sentinel, sizeof sentinel);
  std::vector<uint8_t> mine(4096, 0x66);
  plant_bytes(kData, mine.data(), mine.size());
  prepare(kIrp, kStack, 3, 4096, kData, 64 * 1024);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(information(), 4096u);
  EXPECT_EQ(std::memcmp(g2h(MU_BOUNCE + MU_BOUNCE_SIZE), sentinel, sizeof sentinel), 0);
  const uint8_t* disk = storage_.disk.data();
  EXPECT_EQ(disk[64 * 1024], 0x66);
  for (uint32_t page = 1; page < 4; ++page)
    EXPECT_EQ(std::memcmp(disk + 64 * 1024 + page * 4096, g2h(MU_FILL_MARKER), 32), 0) << page;
}

// Only the pages the read fills are checked for the marker: one lying in the page after them
// (not part of the read) is neither a failure nor overwritten.
TEST_F(UsbBulkUnitTest, TheMarkerInThePageAfterTheReadIsLeftAlone) {
  learn_geometry();
  plant_bytes(kData + 4096, g2h(MU_FILL_MARKER), 32);
  prepare(kIrp, kStack, 2, 4096, kData, 16384);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(information(), 4096u);
  EXPECT_EQ(std::memcmp(g2h(kData + 4096), g2h(MU_FILL_MARKER), 32), 0);
}

// A unit that sends less data than a read asked for has not read the pages: the short packet is
// an error of the transfer, so the unit is recovered (one reset, both halts cleared) and the command
// sent again, and the read completes whole with the disk's data; taken as a success it would leave
// the command waiting on a status block the unit already sent.
TEST_F(UsbBulkUnitTest, AShortDataPacketIsAnErrorAndTheReadIsSentAgain) {
  learn_geometry();
  storage_.short_reads = 1;
  expect_read_recovered_and_retried(16384);
}

TEST_F(UsbBulkUnitTest, AReadThatFindsTheFillMarkerFailsAndShowsFailInThePage) {
  learn_geometry();
  // The marker on the disk's second page of the read.
  std::memcpy(storage_.disk.data() + 16384 + 4096, g2h(MU_FILL_MARKER), 32);
  prepare(kIrp, kStack, 2, 8192, kData, 16384);
  EXPECT_EQ(run(), 0xC000003Eu);
  EXPECT_EQ(information(), 0u);
  for (int word = 0; word < 8; ++word) EXPECT_EQ(guest_read<uint32_t>(kData + 4096 + 4 * word), 0x4C494146u);
  EXPECT_EQ(guest_bytes(kData, 32), std::vector<uint8_t>(storage_.disk.begin() + 16384, storage_.disk.begin() + 16384 + 32));
}

// ---------------------------------------------------------------- isochronous endpoints

// Completions reaching the client's callback: (record, context) with the record's contents.
struct IsoCall {
  uint32_t context, condition, frames;
  uint16_t status0;
};
std::vector<IsoCall> g_iso_calls;
constexpr uint32_t kIsoCallback = 0x00401320;
// The two arguments of a stdcall stand-in, popped with its return address.
std::pair<uint32_t, uint32_t> pop_two_arguments() {
  GuestRegisters& r = guest_regs();
  const std::pair<uint32_t, uint32_t> a{guest_read<uint32_t>(r.esp + 4), guest_read<uint32_t>(r.esp + 8)};
  r.esp += 12;
  return a;
}
void iso_callback() {
  const auto [record, context] = pop_two_arguments();
  const IsoCompletionRecord c = guest_read<IsoCompletionRecord>(record);
  g_iso_calls.push_back({context, c.condition, c.frames, c.status[0]});
}

// Completions of isochronous requests that finish later (closes): (request, context, status).
struct IsoRequestDone {
  uint32_t request, context, status;
};
std::vector<IsoRequestDone> g_iso_done;
constexpr uint32_t kIsoRequestDone = 0x00401324;
void iso_request_done() {
  const auto [request, context] = pop_two_arguments();
  g_iso_done.push_back({request, context, guest_ref<UsbRequest>(request).status});
}

// The stack started without frames running: the rings are driven by hand, the controller never
// visits them.
class UsbIsoTest : public UsbScriptedTest {
 protected:
  static constexpr uint32_t kRequest = 0x308000, kDescriptor = 0x308100, kData = 0x309000;
  void SetUp() override {
    UsbScriptedTest::SetUp();
    g_iso_calls.clear();
    g_iso_done.clear();
    dispatch_register(kIsoCallback, &iso_callback, "isochronous callback stand-in");
    dispatch_register(kIsoRequestDone, &iso_request_done, "isochronous request completion stand-in");
    hc_ = usb_first_host_controller() + offsetof(UsbHostController, hc);
    guest_write<uint32_t>(POOL_ISO_UNITS, 4);
    for (int i = 0; i < 2; ++i) {
      const uint32_t block = MmAllocateContiguousMemory(4 * 64 + 48);
      ASSERT_NE(block, 0u);
      guest_write<uint32_t>(block, guest_read<uint32_t>(POOL_FREE_ISO));
      guest_write<uint32_t>(POOL_FREE_ISO, block);
    }
  }
  uint32_t open(bool circular) {
    usb_prepare_request(kRequest, 0x1C, FN_ISO_OPEN, 0, 0, 0, 0, 0, 0, 0);
    guest_write<uint8_t>(kRequest + 0x14, 5);
    guest_write<uint8_t>(kRequest + 0x15, 0x83);
    guest_write<uint16_t>(kRequest + 0x16, 600);
    guest_write<uint8_t>(kRequest + 0x18, circular ? 1 : 0);
    EXPECT_EQ(usb_iso_open_endpoint(hc_, kRequest), 0u);
    return guest_ref<UsbRequest>(kRequest).endpoint;
  }
  uint32_t attach(uint32_t e, uint32_t context, std::vector<uint16_t> lengths, uint32_t data = kData,
                  std::optional<uint32_t> frames = std::nullopt) {
    IsoBufferDescriptor d{frames.value_or(static_cast<uint32_t>(lengths.size())), data, {}, kIsoCallback, context};
    std::copy(lengths.begin(), lengths.end(), d.lengths);
    guest_write(kDescriptor, d);
    usb_prepare_request(kRequest, 0x1C, FN_ISO_ATTACH, 0, 0, e, 0, 0, 0, 0);
    guest_write<uint8_t>(kRequest + 0x14, delay_);
    guest_write<uint32_t>(kRequest + 0x18, kDescriptor);
    return usb_iso_attach_buffer(hc_, kRequest);
  }
  uint32_t start(uint32_t e, uint32_t frame, bool asap) {
    usb_prepare_request(kRequest, 0x1C, FN_ISO_START, 0, 0, e, 0, 0, 0, 0);
    guest_write<uint32_t>(kRequest + 0x14, frame);
    guest_write<uint8_t>(kRequest + 0x18, asap ? 1 : 0);
    return usb_iso_start(hc_, kRequest);
  }
  uint32_t stop(uint32_t e) {
    usb_prepare_request(kRequest, 0x1C, FN_ISO_STOP, 0, 0, e, 0, 0, 0, 0);
    return usb_iso_stop(hc_, kRequest);
  }
  uint32_t phys(uint32_t a) { return a - guest_read<uint32_t>(POOL_DELTA); }
  OhciIsoTdRecord& td(uint32_t e, int i) { return guest_ref<OhciIsoTdRecord>(e - 4 * 64 + 64 * i); }
  OhciIsoEndpointFields& fields(uint32_t e) { return guest_ref<OhciIsoEndpointFields>(e + ISO_FIELDS); }
  uint32_t hc_ = 0;
  uint8_t delay_ = 7;  // the interrupt delay an attach asks for
};

TEST_F(UsbIsoTest, ASingleShotRingQueuesNMinusOneAndHandsTheWaitingTdOverWhenOneRetires) {
  const uint32_t e = open(false);
  ASSERT_NE(e, 0u);
  const OhciEndpointRecord& r = guest_ref<OhciEndpointRecord>(e);
  EXPECT_EQ(r.control, 5u | 3u << 7 | 2u << 11 | ED_SKIP | 1u << 15 | 600u << 16);
  EXPECT_EQ(r.head_p & ~0xFu, phys(e - 256));
  // The ring's TDs are linked in order and the last one ends the queue.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(td(e, i).next_td, i < 3 ? phys(e - 256 + 64 * (i + 1)) : 0u) << i;
  // Five packets of 600 bytes from page offset 0xC00 cross into the next page at the third.
  ASSERT_EQ(attach(e, 10, {600, 600, 600, 600, 600}, kData + 0xC00), 0u);
  const uint16_t offsets[5] = {0xEC00, 0xEE58, 0xF0B0, 0xF308, 0xF560};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(td(e, 0).offsets[k], offsets[k]) << k;
  EXPECT_EQ(td(e, 0).be - td(e, 0).bp0, 2999u);
  EXPECT_EQ((td(e, 0).control >> 24) & 7, 4u);
  EXPECT_EQ((td(e, 0).control >> 21) & 7, 7u);  // the delay-interrupt count the attach names
  EXPECT_EQ(attach(e, 11, {100}), 0u);
  EXPECT_EQ(attach(e, 12, {100}), 0u);
  EXPECT_EQ(attach(e, 13, {100}), 0u);
  EXPECT_EQ(r.tail_p, phys(e - 256 + 3 * 64));  // TD 3 waits
  EXPECT_EQ(fields(e).queued, 4);
  EXPECT_EQ(attach(e, 14, {100}), 0xC0000D00u);
  // TD 0 retires: the ring closes behind it, TD 3 goes to the controller, the client hears of it.
  td(e, 0).control = (td(e, 0).control & 0x0FFFFFFFu) | 0x30000000u;
  td(e, 0).offsets[0] = 0x03E8;
  usb_iso_td_done(hc_, e - 256);
  EXPECT_EQ(td(e, 3).next_td, phys(e - 256));
  EXPECT_EQ(r.tail_p, phys(e - 256));
  EXPECT_EQ(fields(e).queued, 3);
  ASSERT_EQ(g_iso_calls.size(), 1u);
  EXPECT_EQ(g_iso_calls[0].context, 10u);
  EXPECT_EQ(g_iso_calls[0].condition, 3u);
  EXPECT_EQ(g_iso_calls[0].frames, 5u);
  EXPECT_EQ(g_iso_calls[0].status0, 0x03E8);
  // TD 1 retires next: the ring closes behind it at the TD before it, TD 0.
  td(e, 1).control = (td(e, 1).control & 0x0FFFFFFFu) | 0x30000000u;
  usb_iso_td_done(hc_, e - 256 + 64);
  EXPECT_EQ(td(e, 0).next_td, phys(e - 256 + 64));
  EXPECT_EQ(td(e, 2).next_td, phys(e - 256 + 3 * 64));  // the TDs ahead keep their links
  EXPECT_EQ(fields(e).queued, 2);
  ASSERT_EQ(g_iso_calls.size(), 2u);
  EXPECT_EQ(g_iso_calls[1].context, 11u);
}

TEST_F(UsbIsoTest, StartStampsFramesAndRefusesBadRequests) {
  const uint32_t e = open(true);
  const uint32_t f = usb_hcd_get_frame_number(hc_);
  ASSERT_EQ(attach(e, 1, {100}), 0u);
  ASSERT_EQ(attach(e, 2, {100, 100}), 0u);
  ASSERT_EQ(attach(e, 3, {100}), 0u);
  EXPECT_EQ(start(e, 0, true), 0xC0001000u);  // circular with 3 of 4 attached
  EXPECT_TRUE(guest_ref<OhciEndpointRecord>(e).control & ED_SKIP);
  ASSERT_EQ(attach(e, 4, {100}), 0u);
  EXPECT_EQ(start(e, f + 1026, false), 0xC0000B00u);
  EXPECT_EQ(start(e, f, false), 0xC0000B00u);
  usb_prepare_request(kRequest, 0x1C, FN_ISO_STOP, 0, 0, e, 0, 0, 0, 0);
  EXPECT_EQ(usb_iso_stop(hc_, kRequest), 0xC0000F00u);
  ASSERT_EQ(start(e, f + 1025, false), 0u);
  const uint32_t sf[4] = {f + 1025, f + 1026, f + 1028, f + 1029};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(td(e, i).control & 0xFFFF, sf[i] & 0xFFFF) << i;
  EXPECT_EQ(fields(e).next_frame, f + 1030);
  EXPECT_FALSE(guest_ref<OhciEndpointRecord>(e).control & ED_SKIP);
  EXPECT_EQ(start(e, 0, true), 0xC0000E00u);
  // A circular ring resubmits the retired TD after the last one, with its offsets restored.
  td(e, 0).offsets[0] = 0x0064;
  usb_iso_td_done(hc_, e - 256);
  EXPECT_EQ(td(e, 0).control & 0xFFFF, (f + 1030) & 0xFFFF);
  EXPECT_EQ(td(e, 0).offsets[0], td(e, 0).saved_offsets[0]);
  EXPECT_EQ(fields(e).next_frame, f + 1031);
  EXPECT_EQ(fields(e).queued, 4);
  EXPECT_EQ(fields(e).next_fill, 1);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).tail_p, phys(e - 256));
  ASSERT_EQ(g_iso_calls.size(), 1u);
  EXPECT_EQ(g_iso_calls[0].context, 1u);
}

// The earliest start frame a request may name is the next one.
TEST_F(UsbIsoTest, AStartAtTheNextFrameIsTaken) {
  const uint32_t e = open(true);
  const uint32_t f = usb_hcd_get_frame_number(hc_);
  for (uint32_t i = 1; i <= 4; ++i) ASSERT_EQ(attach(e, i, {100}), 0u);
  ASSERT_EQ(start(e, f + 1, false), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(td(e, i).control & 0xFFFF, (f + 1 + i) & 0xFFFF) << i;
  EXPECT_EQ(fields(e).next_frame, f + 5);
}

TEST_F(UsbIsoTest, AnOpenWithoutBandwidthOrWithoutABlockFailsAndKeepsTheBlocks) {
  EXPECT_NE(open(false), 0u);
  const uint32_t second = guest_read<uint32_t>(POOL_FREE_ISO);
  ASSERT_NE(second, 0u);
  // A second 600-byte stream does not fit the frame: its block goes back to the free list.
  usb_prepare_request(kRequest, 0x1C, FN_ISO_OPEN, 0, 0, 0, 0, 0, 0, 0);
  guest_write<uint16_t>(kRequest + 0x16, 600);
  EXPECT_EQ(usb_iso_open_endpoint(hc_, kRequest), 0x80000800u);
  EXPECT_EQ(guest_ref<UsbRequest>(kRequest).endpoint, 0u);
  EXPECT_EQ(guest_read<uint32_t>(POOL_FREE_ISO), second);
  EXPECT_EQ(usb_iso_block_take(), second);
  usb_prepare_request(kRequest, 0x1C, FN_ISO_OPEN, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(usb_iso_open_endpoint(hc_, kRequest), 0x80000100u);
}

// A close parks the request until the endpoint's frame has passed; then the queued buffers are
// dropped without their callbacks, the block goes back at the head of the free list and the
// request completes with success. The next open takes the same block, cleared.
TEST_F(UsbIsoTest, AClosedEndpointWithQueuedBuffersReturnsItsBlockAtTheNextFrame) {
  const uint32_t e = open(false);
  const uint32_t block = e - 4 * 64, other = guest_read<uint32_t>(POOL_FREE_ISO);
  ASSERT_NE(other, 0u);
  ASSERT_EQ(attach(e, 21, {100, 100}), 0u);
  ASSERT_EQ(attach(e, 22, {100}), 0u);
  ASSERT_EQ(start(e, 0, true), 0u);
  constexpr uint32_t kClose = 0x308040;
  usb_prepare_request(kClose, 0x1C, FN_ISO_CLOSE, kIsoRequestDone, 0x55, e, 0, 0, 0, 0);
  EXPECT_EQ(usb_hcd_submit(hc_, kClose), ST_PENDING);
  const OhciEndpointRecord& r = guest_ref<OhciEndpointRecord>(e);
  EXPECT_NE(r.control & ED_SKIP, 0u);
  EXPECT_EQ(guest_ref<UsbHcExtension>(hc_).close_list, kClose);
  EXPECT_TRUE(g_iso_done.empty());
  EXPECT_EQ(guest_read<uint32_t>(POOL_FREE_ISO), other);
  const uint32_t due = r.pause_frame;
  for (int i = 0; i < 4 && g_iso_done.empty(); ++i) {
    pass();
    if (g_iso_done.empty()) EXPECT_LT(usb_hcd_get_frame_number(hc_), due + 1);
    else EXPECT_GE(usb_hcd_get_frame_number(hc_), due);
  }
  ASSERT_EQ(g_iso_done.size(), 1u);
  EXPECT_EQ(g_iso_done[0].request, kClose);
  EXPECT_EQ(g_iso_done[0].context, 0x55u);
  EXPECT_EQ(g_iso_done[0].status, 0u);
  EXPECT_TRUE(g_iso_calls.empty());
  EXPECT_EQ(fields(e).queued, 0);
  EXPECT_EQ(guest_ref<UsbHcExtension>(hc_).close_list, 0u);
  EXPECT_EQ(guest_read<uint32_t>(POOL_FREE_ISO), block);
  EXPECT_EQ(guest_read<uint32_t>(block), other);
  // The open clears the whole block (its ring and its endpoint record) and nothing past its end.
  std::memset(g2h(block + 4), 0x5A, 4 * 64 + 44);  // (its first word links the free blocks)
  plant<uint8_t>(block + 4 * 64 + 48, 0xA5);
  EXPECT_EQ(open(true), e);
  EXPECT_EQ(guest_read<uint8_t>(block + 4 * 64 + 48), 0xA5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(td(e, i).context | td(e, i).saved_offsets[7], 0u) << i;
  EXPECT_EQ(fields(e).queued, 0);
  EXPECT_EQ(fields(e).next_fill, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(td(e, i).callback, 0u) << i;
  EXPECT_EQ(guest_read<uint32_t>(POOL_FREE_ISO), other);
}

// A close that pauses its endpoint while interrupt causes still wait for their service completes
// one frame later than one made with none waiting.
TEST_F(UsbIsoTest, AClosePausedWhileCausesWaitCompletesOneFrameLater) {
  constexpr uint32_t kClose = 0x308040;
  int passes[2] = {};
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late);
    const uint32_t e = open(false);
    g_iso_done.clear();
    usb_prepare_request(kClose, 0x1C, FN_ISO_CLOSE, kIsoRequestDone, 0x55, e, 0, 0, 0, 0);
    if (late) guest_ref<UsbHcExtension>(hc_).causes = usb::INT_SF;
    EXPECT_EQ(usb_hcd_submit(hc_, kClose), ST_PENDING);
    guest_ref<UsbHcExtension>(hc_).causes = 0;
    for (; passes[late] < 8 && g_iso_done.empty(); ++passes[late]) pass();
    ASSERT_EQ(g_iso_done.size(), 1u);
  }
  EXPECT_EQ(passes[1], passes[0] + 1);
}

// A stop skips the endpoint and keeps its queued TDs; a later start gives them new frames from the
// oldest queued one on.
TEST_F(UsbIsoTest, AStoppedEndpointKeepsItsBuffersAndARestartStampsThemAgain) {
  const uint32_t e = open(false);
  ASSERT_EQ(attach(e, 1, {100}), 0u);
  ASSERT_EQ(attach(e, 2, {100, 100, 100}), 0u);
  ASSERT_EQ(attach(e, 3, {100, 100}), 0u);
  // TD 0 retires before the stop: TDs 1 and 2 remain, the oldest is TD 1.
  td(e, 0).control |= 0x90000000u;
  usb_iso_td_done(hc_, e - 256);
  ASSERT_EQ(fields(e).queued, 2);
  const uint32_t f = usb_hcd_get_frame_number(hc_);
  ASSERT_EQ(start(e, f + 40, false), 0u);
  EXPECT_EQ(td(e, 1).control & 0xFFFF, (f + 40) & 0xFFFF);
  EXPECT_EQ(td(e, 2).control & 0xFFFF, (f + 43) & 0xFFFF);
  OhciEndpointRecord& r = guest_ref<OhciEndpointRecord>(e);
  EXPECT_EQ(stop(e), 0u);
  EXPECT_NE(r.control & ED_SKIP, 0u);
  EXPECT_EQ(r.pause_frame, f + 2);
  EXPECT_EQ(r.flags & 7, 4);  // single-shot, stopped, not started
  EXPECT_EQ(fields(e).queued, 2);
  EXPECT_EQ(stop(e), 0xC0000F00u);
  for (int i = 0; i < 3; ++i) pass();
  const uint32_t g = usb_hcd_get_frame_number(hc_);
  ASSERT_NE(g, f + 2);
  ASSERT_EQ(start(e, 0, true), 0u);
  EXPECT_EQ(r.flags & 7, 2);
  EXPECT_EQ(r.control & ED_SKIP, 0u);
  EXPECT_EQ(td(e, 1).control & 0xFFFF, (g + 1) & 0xFFFF);
  EXPECT_EQ(td(e, 2).control & 0xFFFF, (g + 4) & 0xFFFF);
  EXPECT_EQ(fields(e).next_frame, g + 6);
}

// A start with nothing queued stamps the whole ring; a buffer attached while the endpoint runs
// starts at the ring's next frame while that lies ahead, else at the next frame.
TEST_F(UsbIsoTest, ABufferAttachedWhileRunningStartsAtTheLaterOfTheRingsFrameAndTheNextFrame) {
  const uint32_t e = open(false);
  const uint32_t f = usb_hcd_get_frame_number(hc_);
  ASSERT_EQ(start(e, f + 10, false), 0u);
  EXPECT_EQ(fields(e).next_frame, f + 14);
  ASSERT_EQ(attach(e, 1, {100, 100}), 0u);
  EXPECT_EQ(td(e, 0).control & 0xFFFF, (f + 14) & 0xFFFF);
  EXPECT_EQ(fields(e).next_frame, f + 16);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).tail_p, phys(e - 256 + 64));
  // The ring's frame has fallen behind the count: the next buffer starts at the next frame.
  fields(e).next_frame = f - 3;
  ASSERT_EQ(attach(e, 2, {100, 100, 100}), 0u);
  EXPECT_EQ(td(e, 1).control & 0xFFFF, (f + 1) & 0xFFFF);
  EXPECT_EQ(fields(e).next_frame, f + 4);
}

// A descriptor's frame count outside 1 to 8 is taken as the nearest of them: the TD never holds
// more than its eight packet offsets.
TEST_F(UsbIsoTest, AFrameCountOutsideOneToEightIsKeptInRange) {
  const uint32_t e = open(false);
  ASSERT_EQ(attach(e, 1, {10, 20, 30, 40, 50, 60, 70, 80}, kData, 12), 0u);
  EXPECT_EQ((td(e, 0).control >> 24) & 7, 7u);
  EXPECT_EQ(td(e, 0).offsets[7], 0xE000 | 280);
  EXPECT_EQ(td(e, 0).be - td(e, 0).bp0, 359u);
  EXPECT_EQ(td(e, 0).endpoint, e);  // the word after the offsets
  ASSERT_EQ(attach(e, 2, {90}, kData, 0), 0u);
  EXPECT_EQ((td(e, 1).control >> 24) & 7, 0u);
  EXPECT_EQ(td(e, 1).be - td(e, 1).bp0, 89u);
}

// An attached buffer's interrupt delay (three bits from bit 21) replaces whatever the descriptor's
// control word held there before: every bit of the old value goes, whichever delay is asked for.
TEST_F(UsbIsoTest, AnAttachSetsTheWholeInterruptDelayOverAnOldOne) {
  const uint32_t e = open(false);
  for (const uint8_t delay : {2, 5, 0, 6}) {
    SCOPED_TRACE(testing::Message() << "delay " << int(delay));
    td(e, 0).control |= 7u << 21 | 7u << 24;
    delay_ = delay;
    fields(e).next_fill = 0;
    ASSERT_EQ(attach(e, 1, {40, 40}, kData), 0u);
    EXPECT_EQ((td(e, 0).control >> 21) & 7, delay);
    EXPECT_EQ((td(e, 0).control >> 24) & 7, 1u);
  }
}

}  // namespace
