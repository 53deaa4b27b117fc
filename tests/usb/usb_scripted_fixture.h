// The scripted USB world the stack's tests run over: the emulated controller trapped and the
// stack started on it, device models answering on endpoint 0 (hubs among them), class-driver
// stand-ins, and a memory unit's class driver with the image texts a mount forms. Shared by the
// USB tests and the save devices' tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "game/system_library/system_library_constants.h"
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_rtl.h"
#include "kernel/kernel_timers.h"
#include "present/input/host_pad.h"
#include "present/usb/ohci.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "runtime/mmio_trap.h"
#include "tests/support/guest_fixture.h"
#include "tests/usb/usb_test_fixture.h"

namespace usb_scripted {

using namespace usb;

inline std::atomic<bool> g_pad_present[4];
inline std::atomic<uint32_t> g_rumble_left{0};
inline bool pad_read(int port, HostPadState& out) {
  out = HostPadState{};
  if (port != 0 && port != 1) return false;
  out.buttons = port == 0 ? 0x11 : 0x20;  // pad 0: START and up
  out.analog[0] = 200;
  return true;
}
inline bool pad_present(int port) { return port >= 0 && port < 4 && g_pad_present[port].load(); }
inline int pad_rumble(int port, RumbleRequest r) {
  if (port == 0) g_rumble_left.store(r.left);
  return 0;
}
inline const HostPadSource kSource{&pad_read, &pad_present, &pad_rumble};

// The emulated controller trapped and the stack started on it; everything is undone afterwards.
class UsbLiveTest : public UsbGuestTest {
 protected:
  void start_stack() {
    ASSERT_TRUE(ohci_init());
    ASSERT_TRUE(mmio_trap_install());
    usb_init_devices(0, 0);
    ASSERT_NE(usb_first_host_controller(), 0u);
  }
  void TearDown() override {
    ohci_stop_thread();
    kernel_timer_thread_stop();
    ohci_set_scripted_device(nullptr);
    plat::fault_trap_remove();
    ohci_shutdown();
    host_pad_set_source(nullptr);
    UsbGuestTest::TearDown();
  }
  ScopedEnv gate_{"VEXLIN_DISPATCH_GATE", "1"};
  ScopedEnv usb_{"VEXLIN_USB", "1"};
  // The scripted host pads with pad 0 alone plugged in.
  static void plug_pad_zero() {
    for (auto& p : g_pad_present) p.store(false);
    g_pad_present[0].store(true);
    g_rumble_left.store(0);
    host_pad_set_source(&kSource);
  }
  // Waits (bounded) until `done` holds; the controller and timer threads do the work. `done` is
  // asked under the interrupt gate, which the DPCs that write what it reads hold while they run.
  static bool eventually(const std::function<bool()>& done, int limit_ms = 5000) {
    for (int waited = 0; waited < limit_ms; waited += 5) {
      if (under_gate(done)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return under_gate(done);
  }
};

// ---------------------------------------------------------------- scripted devices

// A device model answering control transfers on endpoint 0: its device descriptor, its
// configuration data, SET_ADDRESS (taken at the status stage) and SET_CONFIGURATION; anything
// else stalls. Devices are found by address; address 0 is the device on the port that the
// enumerator is working on.
struct ScriptedDevice {
  std::vector<uint8_t> device, config;
  uint8_t address = 0, pending_address = 0;
  bool configured = false;
  int device_reads = 0, config_reads = 0;
  uint8_t setup[8] = {};
  std::vector<uint8_t> response;
  size_t offset = 0;
  bool stall = false;
  // A hub: its port count and per-port wStatus and wChange; requests seen per bRequest.
  uint8_t hub_ports = 0;
  uint16_t port_status[8] = {}, port_change[8] = {};
  uint16_t hub_status = 0, hub_change = 0;  // the hub's own (local power and over-current)
  int port_powers = 0;
  int failing_status_reads = 0;   // the next port status reads stall
  int short_status_reads = 0;     // the next port status reads answer with wStatus alone
  bool resets_never_end = false;  // a port reset is taken but never reported finished
  int failing_change_reads = 0;   // the next reads of the status-change endpoint stall
  int halts_cleared = 0;          // CLEAR_FEATURE(ENDPOINT_HALT) requests taken
  int port_resets = 0, port_disables = 0;
  std::vector<std::array<uint8_t, 8>> setups;  // every setup packet received, in order
  // A bulk-only mass-storage unit behind its bulk endpoints (null: none).
  struct BulkStorage* storage = nullptr;
  // The class descriptor (0x42) an input device answers with (empty: the read is stalled).
  std::vector<uint8_t> class_descriptor;
};
// By place: the root port, or (root port << 8) | hub port for a device behind a hub.
inline std::map<uint32_t, ScriptedDevice> g_devices;
uint32_t storage_transfer(BulkStorage& s, uint32_t endpoint, uint32_t direction, uint8_t* buffer, int length,
                          int& moved);
bool storage_control(BulkStorage& s, const uint8_t (&setup)[8]);
// The scripted units' bulk-OUT endpoint number (their bulk-IN endpoint is 1).
constexpr uint8_t kUnitOut = 3;

inline uint32_t place_of(uint32_t node) {
  const UsbDeviceNode& n = guest_ref<UsbDeviceNode>(node);
  const uint32_t parent = usb_node_by_link(node);
  if (!parent || guest_ref<UsbDeviceNode>(parent).kind == NODE_ROOT_HUB) return n.port & 0x7Fu;
  return (guest_ref<UsbDeviceNode>(parent).port & 0x7Fu) << 8 | (n.port & 0x7Fu);
}

inline ScriptedDevice* device_at(uint32_t address) {
  if (address == 0) {
    const uint32_t current = guest_ref<UsbEnumerator>(ENUMERATOR).current;
    if (!current) return nullptr;
    auto it = g_devices.find(place_of(current));
    if (it == g_devices.end()) return nullptr;
    it->second.address = 0;  // the port reset before every attempt sets it back to address 0
    return &it->second;
  }
  for (auto& [port, d] : g_devices)
    if (d.address == address) return &d;
  return nullptr;
}

// The hub class requests: its descriptor, port power, port status, set and clear features. Like a
// real hub it stalls a port request whose whole 16-bit index is not a port, and a feature request
// that carries data.
inline void hub_request(ScriptedDevice& d, uint16_t value, uint16_t port) {
  const uint8_t type = d.setup[0], request = d.setup[1];
  const uint16_t length = static_cast<uint16_t>(d.setup[6] | d.setup[7] << 8);
  const bool valid_port = port >= 1 && port <= 7 && (type != 0x23 || length == 0);
  if (type == 0x02 && request == 1 && value == 0 && length == 0) {
    ++d.halts_cleared;
  } else if (type == 0xA0 && request == 6 && value == 0x2900) {
    d.response = {9, 0x29, d.hub_ports, 0, 0, 50, 0, 0};
  } else if (type == 0xA0 && request == 0 && value == 0 && port == 0) {
    d.response = {static_cast<uint8_t>(d.hub_status), static_cast<uint8_t>(d.hub_status >> 8),
                  static_cast<uint8_t>(d.hub_change), static_cast<uint8_t>(d.hub_change >> 8)};
  } else if (type == 0x20 && request == 1 && value <= 1 && port == 0 && length == 0) {
    d.hub_change &= static_cast<uint16_t>(~(1u << value));
  } else if (type == 0xA3 && request == 0 && valid_port && d.failing_status_reads > 0) {
    --d.failing_status_reads;
    d.stall = true;
  } else if (type == 0xA3 && request == 0 && valid_port && d.short_status_reads > 0) {
    --d.short_status_reads;
    d.response = {static_cast<uint8_t>(d.port_status[port]), static_cast<uint8_t>(d.port_status[port] >> 8)};
  } else if (type == 0xA3 && request == 0 && valid_port) {
    const uint16_t st = d.port_status[port], ch = d.port_change[port];
    d.response = {static_cast<uint8_t>(st), static_cast<uint8_t>(st >> 8), static_cast<uint8_t>(ch),
                  static_cast<uint8_t>(ch >> 8)};
  } else if (type == 0x23 && request == 3 && value == 8 && valid_port) {
    ++d.port_powers;
  } else if (type == 0x23 && request == 3 && value == 4 && valid_port) {
    ++d.port_resets;
    if (d.resets_never_end) return;
    d.port_status[port] |= 0x02;  // the reset ends at once, enabled
    d.port_change[port] |= 0x10;
  } else if (type == 0x23 && request == 1 && valid_port) {
    if (value == 1) ++d.port_disables;
    if (value == 1) d.port_status[port] &= ~0x02;
    else if (value >= 16 && value <= 20) d.port_change[port] &= static_cast<uint16_t>(~(1u << (value - 16)));
  } else {
    d.stall = true;
  }
}

inline void answer(ScriptedDevice& d) {
  d.setups.push_back(std::to_array(d.setup));
  const uint16_t value = static_cast<uint16_t>(d.setup[2] | d.setup[3] << 8);
  const uint16_t length = static_cast<uint16_t>(d.setup[6] | d.setup[7] << 8);
  d.response.clear();
  d.offset = 0;
  d.stall = false;
  auto give = [&](const std::vector<uint8_t>& bytes) {
    d.response.assign(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), length));
  };
  if (d.setup[0] == 0x80 && d.setup[1] == 6 && value == 0x0100) {
    ++d.device_reads;
    give(d.device);
  } else if (d.setup[0] == 0x80 && d.setup[1] == 6 && value == 0x0200) {
    ++d.config_reads;
    give(d.config);
  } else if (d.setup[0] == 0 && d.setup[1] == 5) {
    // SET_ADDRESS carries an address of 1 to 127, no index and no data.
    const bool whole = value >= 1 && value <= 127 && !d.setup[4] && !d.setup[5] && length == 0;
    if (whole) d.pending_address = static_cast<uint8_t>(value);
    else d.stall = true;
  } else if (d.setup[0] == 0 && d.setup[1] == 9) {
    // SET_CONFIGURATION names the configuration's value and carries no index and no data.
    const bool whole = d.config.size() > 5 && value == d.config[5] && !d.setup[4] && !d.setup[5] && length == 0;
    if (whole) d.configured = true;
    else d.stall = true;
  } else if (d.setup[0] == 0xC1 && d.setup[1] == 6 && d.setup[3] == 0x42 && !d.class_descriptor.empty()) {
    give(d.class_descriptor);
  } else if (d.hub_ports || d.device[4] == 9) {
    hub_request(d, value, static_cast<uint16_t>(d.setup[4] | d.setup[5] << 8));
  } else if (d.storage && storage_control(*d.storage, d.setup)) {
  } else {
    d.stall = true;
  }
}

inline uint32_t scripted_transfer(uint32_t address, uint32_t endpoint, uint32_t direction, uint8_t* buffer, int length,
                                  int& moved) {
  constexpr uint32_t CC_NOT_RESPONDING = 5;
  ScriptedDevice* d = device_at(address);
  if (!d) return CC_NOT_RESPONDING;
  if (endpoint != 0 && d->storage) return storage_transfer(*d->storage, endpoint, direction, buffer, length, moved);
  if (endpoint != 0) {
    if (!d->hub_ports || direction != 2) return CC_NOT_RESPONDING;
    if (d->failing_change_reads > 0) {
      --d->failing_change_reads;
      return CC_STALL;
    }
    // The status-change endpoint: a bitmap of the hub (bit 0) and the ports with a change,
    // nothing while none has.
    uint8_t bitmap = d->hub_change ? 1 : 0;
    for (uint8_t p = 1; p <= d->hub_ports && p < 8; ++p)
      if (d->port_change[p]) bitmap = static_cast<uint8_t>(bitmap | 1u << p);
    if (!bitmap) return OHCI_NAK;
    if (buffer && length) buffer[0] = bitmap;
    moved = length ? 1 : 0;
    return 0;
  }
  if (direction == 0) {
    if (!buffer || length < 8) return CC_NOT_RESPONDING;
    std::memcpy(d->setup, buffer, 8);
    answer(*d);
    moved = 8;
    return 0;
  }
  if (d->stall) return CC_STALL;
  if (direction == 2 && length > 0) {
    const size_t n = std::min<size_t>(d->response.size() - d->offset, static_cast<size_t>(length));
    if (buffer) std::memcpy(buffer, d->response.data() + d->offset, n);
    d->offset += n;
    moved = static_cast<int>(n);
    return 0;
  }
  // A status stage.
  if (d->pending_address) {
    d->address = d->pending_address;
    d->pending_address = 0;
  }
  moved = length;
  return 0;
}

inline std::vector<uint8_t> device_descriptor(uint8_t device_class, uint8_t max_packet0, uint8_t length = 18) {
  return {length, 1, 0x10, 0x01, device_class, 0, 0, max_packet0, 0x34, 0x12, 0x78, 0x56, 0, 1, 0, 0, 0, 1};
}
// A configuration with `interfaces` interfaces of `interface_class`, each with one interrupt-IN
// endpoint; the total length is written as counted unless `total` is given.
inline std::vector<uint8_t> configuration(uint8_t interfaces, uint8_t interface_class, uint16_t total = 0) {
  std::vector<uint8_t> c = {9, 2, 0, 0, interfaces, 1, 0, 0x80, 50};
  for (uint8_t i = 0; i < interfaces; ++i) {
    const std::vector<uint8_t> interface = {9, 4, i, 0, 1, interface_class, 0, 0, 0};
    const std::vector<uint8_t> endpoint = {7, 5, static_cast<uint8_t>(0x81 + i), 3, 8, 0, 4};
    c.insert(c.end(), interface.begin(), interface.end());
    c.insert(c.end(), endpoint.begin(), endpoint.end());
  }
  const uint16_t t = total ? total : static_cast<uint16_t>(c.size());
  c[2] = static_cast<uint8_t>(t);
  c[3] = static_cast<uint8_t>(t >> 8);
  return c;
}

// Class drivers standing in for the real ones: each add answers at once with g_bind_status
// (reporting the device under type index 0 when it binds), each remove lets the node go.
constexpr uint32_t kInterfaceDriver = 0x305000, kDeviceDriver = 0x305020, kTypeArray = 0x305040, kTestType = 0x305050;
constexpr uint32_t kAdd = 0x00401300, kRemove = 0x00401310;
struct Offer {
  uint32_t node, driver;
  uint8_t kind, interface;
};
inline std::vector<Offer> g_offers;
inline uint32_t g_bind_status = 0;
inline uint32_t g_type_index = 0;  // the type index a bound device is reported under

inline void stand_in_add() {
  GuestRegisters& r = guest_regs();
  const uint32_t node = guest_read<uint32_t>(r.esp + 4);
  r.esp += 8;
  const UsbDeviceNode& n = guest_ref<UsbDeviceNode>(node);
  g_offers.push_back({node, n.driver, n.kind, n.child});
  if (!(g_bind_status & 0x80000000u)) usb_node_set_type_index(node, g_type_index);
  usb_bind_complete(node, g_bind_status);
}
inline void stand_in_remove() {
  GuestRegisters& r = guest_regs();
  const uint32_t node = guest_read<uint32_t>(r.esp + 4);
  r.esp += 8;
  usb_node_release(node);
}

class UsbScriptedTest : public UsbLiveTest {
 protected:
  void SetUp() override {
    UsbLiveTest::SetUp();
    g_devices.clear();
    g_offers.clear();
    g_bind_status = 0;
    g_type_index = 0;
    dispatch_register(kAdd, &stand_in_add, "class driver add stand-in");
    dispatch_register(kRemove, &stand_in_remove, "class driver remove stand-in");
    UsbClassDriver d{};
    d.match_kind = 0x82;
    d.class_code = 0x58;
    d.add = kAdd;
    d.remove = kRemove;
    d.type_count = 1;
    d.type_array = kTypeArray;
    plant(kInterfaceDriver, d);
    d.match_kind = 0x81;
    d.class_code = 0x09;
    plant(kDeviceDriver, d);
    plant<uint32_t>(kTypeArray, kTestType);
    plant<uint32_t>(CLASS_DRIVER_TABLE, kInterfaceDriver);
    plant<uint32_t>(CLASS_DRIVER_TABLE + 4, kDeviceDriver);
    more_drivers();
    // Nodes for a few devices (no class driver of this test plans any).
    plant<UsbClassRequirements>(INPUT_REQUIREMENTS, {0, 4, 3, 1, 1, 0, 0, 0, 0, 0});
    start_stack();
    ohci_set_scripted_device(&scripted_transfer);
    root_ = guest_ref<UsbHostController>(usb_first_host_controller()).root_hub;
    // The emulated pad's arrival on root port 3 is taken back: the tests plug their own devices.
    pass();
    detach(3);
    run();
    ASSERT_EQ(on_port(3), 0u);
  }
  // Class drivers a derived test adds to the table before the stack starts.
  virtual void more_drivers() {}
  UsbEnumerator& en() { return guest_ref<UsbEnumerator>(ENUMERATOR); }
  void pass() {
    ohci_pass(1, ++now_);
    dpc_run_queued_here();
  }
  // One frame. The enumerator's waits (settling, reset recovery, address recovery) end at the
  // next frame; a request time-out fires once 50 frames passed without an answer. False when the
  // enumerator is idle.
  bool step() {
    const uint32_t timer = ENUMERATOR + offsetof(UsbEnumerator, timer);
    pass();
    if (!guest_ref<DispatcherHeader>(timer).inserted) return en().busy != 0;
    if (en().action == 1 && ++waiting_ < 50) return true;
    waiting_ = 0;
    KeCancelTimer(timer);
    const uint8_t irql = usb_raise();
    usb_enum_timer_dpc(0, 0, 0, 0);
    usb_lower(irql);
    return true;
  }
  // Frames until the enumerator is idle.
  void run() {
    for (int i = 0; i < 2000; ++i)
      if (!step()) return;
    ADD_FAILURE() << "the enumerator did not come to rest";
  }
  void attach(uint32_t port) {
    const uint8_t irql = usb_raise();
    usb_device_attached(root_, port, 5);
    usb_lower(irql);
  }
  void detach(uint32_t port) {
    const uint8_t irql = usb_raise();
    usb_device_detached(root_, port);
    usb_lower(irql);
  }
  uint32_t on_port(uint32_t port) { return usb_node_find_child_by_port(root_, port); }
  // A plain device at `place` (root port 3 by default): 8-byte endpoint 0, one interface of
  // class 0x58.
  static ScriptedDevice& plain_device(uint32_t place = 3) {
    ScriptedDevice& d = g_devices[place];
    d.device = device_descriptor(0, 8);
    d.config = configuration(1, 0x58);
    return d;
  }

  uint32_t root_ = 0;
  uint64_t now_ = 0;
  int waiting_ = 0;
};

// ---------------------------------------------------------------- memory units

constexpr uint32_t kMuDriver = 0x305100, kMuTypes = 0x305140, kCertificate = 0x305200;

class UsbMemoryUnitTest : public UsbScriptedTest {
 protected:
  void more_drivers() override {
    UsbClassDriver d{};
    d.match_kind = 0x82;
    d.class_code = 0x08;
    d.init = guest_addr::usb_mu_class_init;
    d.add = guest_addr::usb_mu_add;
    d.remove = guest_addr::usb_mu_remove;
    d.type_count = 1;
    d.type_array = kMuTypes;
    plant(kMuDriver, d);
    plant<uint32_t>(kMuTypes, MU_DEVICE_TYPE);
    plant<uint32_t>(CLASS_DRIVER_TABLE + 8, kMuDriver);
    plant<UsbClassRequirements>(MU_REQUIREMENTS, {0, 0, 1, 0, 2, 0, 0, 2, 0, 0});
    const char name[] = "\\Device\\MU_0", form[] = "\\Device\\MU_%d", link[] = "\\??\\%c:", title[] = "%08X";
    plant_bytes(MU_DEVICE_NAME, name, sizeof name);
    plant_bytes(MU_DEVICE_NAME_FORMAT, form, sizeof form);
    plant_bytes(0x18F304, link, sizeof link);
    plant_bytes(TITLE_ID_FORMAT, title, sizeof title);
    plant<uint32_t>(kCertificate + 8, 0x4D530001);
    plant<uint32_t>(CERTIFICATE_POINTER, kCertificate);
    RtlInitializeCriticalSection(MU_MOUNT_LOCK);  // the image holds it ready
  }
  // A unit with bulk endpoints of `packet` bytes on root port 3 (front port 0, upper slot).
  void plug_unit(uint8_t packet) {
    ScriptedDevice& u = g_devices[3];
    u.device = device_descriptor(0, 8);
    u.config = {9,    2, 32, 0, 1,    1, 0,      0x80, 50, 9, 4, 0,        0, 2,      8, 6,
                0x50, 0, 7,  5, 0x81, 2, packet, 0,    0,  7, 5, kUnitOut, 2, packet, 0, 0};
    attach(3);
    run();
  }
  uint32_t free_extensions() {
    uint32_t n = 0;
    for (uint32_t e = guest_read<uint32_t>(MU_STATIC); e && n < 16; e = guest_read<uint32_t>(e + 8)) ++n;
    return n;
  }
  // Frames and timers run on their own threads from here on (closing waits for them).
  void go_live() {
    ASSERT_TRUE(kernel_timer_thread_start());
    ohci_start_thread();
  }
};

}  // namespace usb_scripted
