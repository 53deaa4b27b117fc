// The USB stack: start-up planning and the controller pool, device nodes and their front-port
// codes, status codes and presence bitmaps, the transfer builder, the done queue, and the stack
// driving the emulated OHCI controller and gamepad end to end.
#include "game/usb_stack/usb_stack.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "game/system_library/memory_units.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "game/usb_stack/usb_stack_state.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_records.h"
#include "kernel/kernel_subsystem.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "present/input/host_pad.h"
#include "present/input_subsystem.h"
#include "present/usb/ohci.h"
#include "present/usb/xid_gamepad.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/fast_kernel_clock.h"
#include "tests/support/guest_fixture.h"
#include "tests/usb/usb_test_fixture.h"

using namespace usb;

namespace {

constexpr uint32_t kRecord = 0x300000;     // a UsbResourceRecord
constexpr uint32_t kDescriptor = 0x300100; // a UsbClassRequirements
constexpr uint32_t kFakeRegs = 0x310000;   // plain RAM standing in for the registers
constexpr uint32_t kHc = 0x320000;         // a UsbHcExtension for the builder tests
constexpr uint32_t kBuffer = 0x340000;
constexpr uint32_t kRequests = 0x350000;
constexpr uint32_t kCompletion = 0x00401100;

struct Completed {
  uint32_t request, context;
};
std::vector<Completed> g_completed;

void record_completion() {
  GuestRegisters& r = guest_regs();
  g_completed.push_back({guest_read<uint32_t>(r.esp + 4), guest_read<uint32_t>(r.esp + 8)});
  r.esp += 12;
}

class UsbStackTest : public UsbGuestTest {
 protected:
  void SetUp() override {
    UsbGuestTest::SetUp();
    g_completed.clear();
    dispatch_register(kCompletion, &record_completion, "test completion");
  }

  UsbResourceRecord& record() { return guest_ref<UsbResourceRecord>(kRecord); }
  UsbRequest& request(uint32_t r) { return guest_ref<UsbRequest>(r); }
  OhciTdRecord& td(uint32_t t) { return guest_ref<OhciTdRecord>(t); }
  uint32_t virt(uint32_t phys) { return phys + guest_read<uint32_t>(POOL_DELTA); }

  void declare(UsbClassRequirements d) {
    plant(kDescriptor, d);
    usb_register_requirements(kRecord, kDescriptor);
  }
  uint8_t sorted(uint32_t block, uint32_t position, uint32_t field) {
    return guest_read<uint8_t>(kRecord + 50 * block + 10 * position + field);
  }

  // A pool carved from totals: endpoint records, iso blocks, descriptors, budgets.
  void carve(uint32_t endpoints, uint32_t iso, uint32_t tds, uint8_t control, uint8_t bulk, uint8_t iso_units = 0) {
    usb_stack_record_init(kRecord, 0, 0);
    record().iso_units = iso_units;
    record().endpoint_total = endpoints;
    record().iso_total = iso;
    record().td_total = tds;
    record().control_budget = control;
    record().bulk_budget = bulk;
    usb_pool_init(kRecord + USB_RESOURCE_TOTALS);
    ASSERT_TRUE(usb_pool_ready());
  }

  // A driver record over plain RAM (no controller behind it).
  void fake_hc() {
    std::memset(g2h(kHc), 0, sizeof(UsbHcExtension));
    guest_ref<UsbHcExtension>(kHc).regs = kFakeRegs;
    guest_ref<UsbHcExtension>(kHc).hcca = guest_read<uint32_t>(POOL_HCCA);
    guest_ref<UsbHcExtension>(kHc).periodic_budget = 9071;
  }

  uint32_t open(uint32_t at, uint8_t address, uint8_t endpoint, uint8_t type, uint16_t mps) {
    UsbRequest r{};
    r.length = 0x20;
    r.function = FN_OPEN;
    plant(at, r);
    UsbOpenParams o{};
    o.device_address = address;
    o.endpoint_address = endpoint;
    o.type = type;
    o.interval = 8;
    o.max_packet = mps;
    plant(at + USB_OPEN_PARAMS, o);
    EXPECT_EQ(usb_hcd_submit(kHc, at), ST_SUCCESS);
    return guest_ref<UsbRequest>(at).endpoint;
  }

  uint32_t transfer(uint32_t at, uint8_t function, uint32_t endpoint, uint32_t length, uint32_t buffer,
                    uint8_t direction, const uint8_t* setup = nullptr) {
    UsbRequest r{};
    r.length = function == FN_CONTROL ? 0x30 : 0x28;
    r.function = function;
    r.completion = kCompletion;
    r.context = at;
    r.endpoint = endpoint;
    r.length_or_link = length;
    r.buffer = buffer;
    r.direction = direction;
    r.delay_interrupt = 0;
    if (setup) std::memcpy(r.setup, setup, 8);
    plant(at, r);
    return usb_hcd_submit(kHc, at);
  }

  // The descriptors from HeadP up to TailP of an endpoint.
  std::vector<uint32_t> queued(uint32_t endpoint) {
    const OhciEndpointRecord& e = guest_ref<OhciEndpointRecord>(endpoint);
    std::vector<uint32_t> out;
    for (uint32_t p = e.head_p & ~0xFu; p && p != e.tail_p && out.size() < 64; p = td(virt(p)).next_td)
      out.push_back(virt(p));
    return out;
  }
};

// ---------------------------------------------------------------- planning

// The class inits ask the record's preallocation list: absent answers 1 without a list and 0 with
// one; a count is the entry of the device type asked for, 0 for a type the list does not name.
TEST_F(UsbStackTest, ThePreallocationListAnswersItsAbsenceAndItsCounts) {
  constexpr uint32_t kList = kRecord + 0x400, kTypeA = 0x305010, kTypeB = 0x305020;
  usb_stack_record_init(kRecord, 0, 0);
  EXPECT_EQ(usb_prealloc_absent(kRecord), 1u);
  EXPECT_EQ(usb_prealloc_count(kRecord, kTypeA), 0u);
  const uint32_t list[4] = {kTypeA, 3, kTypeB, 5};
  plant_bytes(kList, list, sizeof list);
  usb_stack_record_init(kRecord, 2, kList);
  EXPECT_EQ(usb_prealloc_absent(kRecord), 0u);
  EXPECT_EQ(usb_prealloc_count(kRecord, kTypeA), 3u);
  EXPECT_EQ(usb_prealloc_count(kRecord, kTypeB), 5u);
  EXPECT_EQ(usb_prealloc_count(kRecord, 0x305030), 0u);
}

// A sorted list keeps its four largest values in positions 0..3; position 4 only receives what a
// shift pushes out of position 3, never a value inserted past position 3.
TEST_F(UsbStackTest, ASortedListsFifthPositionOnlyTakesWhatIsShiftedOut) {
  usb_stack_record_init(kRecord, 0, 0);
  const auto list = [&] {
    std::vector<uint8_t> v;
    for (uint32_t j = 0; j < 5; ++j) v.push_back(sorted(0, j, 3));
    return v;
  };
  declare({0, 3, 0, 9, 0, 0, 0, 0, 0, 0});
  declare({0, 1, 0, 5, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(list(), (std::vector<uint8_t>{9, 9, 9, 5, 0}));
  declare({0, 1, 0, 7, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(list(), (std::vector<uint8_t>{9, 9, 9, 7, 5}));
  // Smaller than all four kept values, though larger than position 4's: nothing changes.
  declare({0, 2, 0, 6, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(list(), (std::vector<uint8_t>{9, 9, 9, 7, 5}));
}

TEST_F(UsbStackTest, PlanningSortsDemandsAndSplitsPortClassTwo) {
  usb_stack_record_init(kRecord, 0, 0);
  // Port class 0: a 7/5 list receives 6 twice.
  declare({0, 1, 0, 7, 0, 0, 0, 0, 0, 0});
  declare({0, 1, 0, 5, 0, 0, 0, 0, 0, 0});
  declare({0, 2, 0, 6, 0, 0, 0, 0, 0, 0});
  const uint8_t want[5] = {7, 6, 6, 5, 0};
  for (uint32_t j = 0; j < 5; ++j) EXPECT_EQ(sorted(0, j, 3), want[j]) << j;

  // Port class 2 with six devices: four in block 2, two in block 1; the descriptor reads back.
  declare({2, 6, 1, 0, 3, 0, 0, 0, 0, 0});
  EXPECT_EQ(guest_read<uint8_t>(kDescriptor), 2);
  EXPECT_EQ(guest_read<uint8_t>(kDescriptor + 1), 6);
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(sorted(2, j, 4), 3) << j;
  EXPECT_EQ(sorted(1, 0, 4), 3);
  EXPECT_EQ(sorted(1, 1, 4), 3);
  EXPECT_EQ(sorted(1, 2, 4), 0);
  EXPECT_EQ(sorted(1, 0, 2), 1);  // node demand of block 1 follows block 2

  // Four class-2 devices or fewer plan nothing in block 1, but a larger node demand still raises
  // block 1's (its first entry, where the block keeps it); a smaller one leaves it.
  declare({2, 3, 4, 0, 2, 0, 0, 0, 0, 0});
  EXPECT_EQ(sorted(2, 0, 2), 4);
  EXPECT_EQ(sorted(1, 0, 2), 4);
  EXPECT_EQ(sorted(1, 1, 2), 0);
  EXPECT_EQ(sorted(1, 2, 4), 0);  // no device of it planned in block 1
  declare({2, 1, 2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(sorted(1, 0, 2), 4);

  // A port class no class declares is refused without touching the record.
  LogCapture log;
  declare({3, 1, 9, 9, 9, 9, 0, 9, 9, 9});
  EXPECT_EQ(record().control_budget, 7);
  EXPECT_EQ(log.count("port class 3"), 1u);
}

// A request record is only as long as its function says: preparing a 0x1C-byte close writes
// nothing past it (an input handle keeps its close event right behind its close request), while a
// full record takes its direction and short-transfer bytes.
// The controller's shutdown notification, given its registration inside the controller's record,
// masks the controller's interrupts and puts it in reset.
TEST_F(UsbStackTest, TheShutdownNotificationMasksInterruptsAndResetsTheController) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  plant<uint32_t>(kFakeRegs + R_INT_DISABLE, 0);
  plant<uint32_t>(kFakeRegs + R_CONTROL, 0xBF);
  usb_hcd_shutdown_notify(kHc + offsetof(UsbHcExtension, shutdown_routine));
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_INT_DISABLE), 0x80000033u);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_CONTROL), 2u);
}

// A class driver's endpoint lookup walks the descriptors after the interface being bound: the
// index-th endpoint of the transfer type and direction asked for, never one past the next
// interface, a zero-length descriptor or the configuration's total length.
TEST_F(UsbStackTest, TheEndpointLookupWalksOnlyTheBoundInterfacesDescriptors) {
  constexpr uint32_t kConfig = ENUMERATOR + offsetof(UsbEnumerator, config);
  const std::vector<uint8_t> config = {9, 2,    67,   0, 2,  1, 0,  0x80, 50,  // configuration
                                       9, 4,    0,    0, 5,  8, 6,  0x50, 0,   // interface 0 (+9)
                                       7, 5,    0x81, 2, 64, 0, 0,             // bulk IN (+18)
                                       5, 0x24, 1,    2, 3,                    // a class-specific descriptor (+25)
                                       7, 5,    0x82, 3, 8,  0, 10,            // interrupt IN (+30)
                                       7, 5,    0x03, 2, 64, 0, 0,             // bulk OUT (+37)
                                       7, 5,    0x84, 2, 64, 0, 0,             // bulk IN (+44)
                                       9, 4,    1,    0, 1,  8, 6,  0x50, 0,   // interface 1 (+51)
                                       7, 5,    0x86, 2, 64, 0, 0};            // bulk IN of interface 1 (+60)
  ASSERT_EQ(config.size(), 67u);
  struct Case {
    uint32_t type, in, index, found;  // found: the offset in the configuration, 0 for none
  };
  const auto check = [&](std::initializer_list<Case> cases) {
    for (const Case c : cases) {
      SCOPED_TRACE(testing::Message() << c.type << " " << c.in << " " << c.index);
      EXPECT_EQ(usb_find_endpoint_descriptor(c.type, c.in, c.index), c.found ? kConfig + c.found : 0u);
    }
  };
  const auto load = [&](uint16_t total, uint8_t class_length) {
    plant_bytes(kConfig, config.data(), config.size());
    plant<uint16_t>(kConfig + 2, total);
    plant<uint8_t>(kConfig + 25, class_length);
    guest_ref<UsbEnumerator>(ENUMERATOR).interface = kConfig + 9;
  };
  load(67, 5);
  check({{2, 1, 0, 18},
         {2, 1, 1, 44},
         {2, 1, 2, 0},
         {2, 0, 0, 37},
         {2, 0, 1, 0},
         {3, 1, 0, 30},
         {3, 0, 0, 0},
         {0, 1, 0, 0},
         {1, 1, 0, 0},
         {0x102, 1, 0x100, 18},
         {2, 0x100, 0, 37}});
  // A zero-length descriptor ends the walk.
  load(67, 0);
  check({{2, 1, 0, 18}, {3, 1, 0, 0}, {2, 0, 0, 0}});
  // The total length cuts the walk: an endpoint it cuts short is passed over.
  load(49, 5);
  check({{2, 1, 1, 0}, {2, 0, 0, 37}});
  load(44, 5);
  check({{2, 0, 0, 37}, {2, 1, 1, 0}});
  load(43, 5);
  check({{2, 0, 0, 0}, {3, 1, 0, 30}});
  // No interface being bound: nothing.
  guest_ref<UsbEnumerator>(ENUMERATOR).interface = 0;
  check({{2, 1, 0, 0}});
}

TEST_F(UsbStackTest, APreparedRequestWritesOnlyItsOwnLength) {
  constexpr uint32_t kAt = 0x302000;
  plant<uint32_t>(kAt + 0x1C, 0x00EFFFE0u);
  usb_prepare_request(kAt, 0x1C, FN_CLOSE, 0x1234, 0x5678, 0x9ABC, 0, 0, 2, 1);
  EXPECT_EQ(guest_read<uint32_t>(kAt + 0x1C), 0x00EFFFE0u);
  EXPECT_EQ(guest_ref<UsbRequest>(kAt).endpoint, 0x9ABCu);
  usb_prepare_request(kAt, 0x30, FN_TRANSFER, 0, 0, 0, 20, 0x303000, 2, 1);
  EXPECT_EQ(guest_ref<UsbRequest>(kAt).direction, 2);
  EXPECT_EQ(guest_ref<UsbRequest>(kAt).short_ok, 1);
}

TEST_F(UsbStackTest, TotalsCountNodesEndpointsAndDescriptors) {
  struct Case {
    std::vector<UsbClassRequirements> declared;
    uint8_t nodes;
    uint32_t endpoints, tds;
  };
  const Case cases[] = {
      // ep_c 2 and 1 in one port class: the list is 2,2,2,2 and S_5 = 8.
      {{{0, 4, 1, 0, 0, 2, 0, 0, 0, 0}, {0, 4, 0, 0, 0, 1, 0, 0, 0, 0}}, 4 * 1 + 19 + 1, 8 + 11, 13 + 24 + 21},
      // The same in two port classes: S_5 = 12.
      {{{0, 4, 1, 0, 0, 2, 0, 0, 0, 0}, {1, 4, 1, 0, 0, 1, 0, 0, 0, 0}}, 4 * 2 + 19 + 1, 12 + 11, 13 + 36 + 21},
      // Node demands 1, 1, 0: 28 nodes.
      {{{0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}}, 28, 11, 34},
      // Node count is 8 bits: 4 x 60 + 19 + 60 wraps.
      {{{0, 1, 60, 0, 0, 0, 0, 0, 0, 0}}, static_cast<uint8_t>(4 * 60 + 19 + 60), 11, 34},
      // A bulk budget of 5 adds its descriptors to the control budget's 13.
      {{{0, 1, 1, 0, 0, 0, 0, 5, 0, 0}}, 4 * 1 + 19 + 1, 11, 13 + 5 + 21},
      // Four devices of 3, 1 and 2 endpoints of the three kinds: the third kind counts thrice
      // among the descriptors.
      {{{0, 4, 1, 3, 1, 2, 0, 0, 0, 0}}, 4 * 1 + 19 + 1, 12 + 4 + 8 + 11, 13 + 12 + 4 + 3 * 8 + 21},
  };
  for (const Case& c : cases) {
    usb_stack_record_init(kRecord, 0, 0);
    for (const UsbClassRequirements& d : c.declared) declare(d);
    usb_compute_totals(kRecord);
    EXPECT_EQ(record().node_count, c.nodes);
    EXPECT_EQ(record().endpoint_total, c.endpoints);
    EXPECT_EQ(record().td_total, c.tds);
    EXPECT_EQ(record().control_budget, 13);
  }
}

// ---------------------------------------------------------------- pool

TEST_F(UsbStackTest, PoolCarvesRecordsAndSharesSpareDescriptors) {
  carve(5, 0, 30, 13, 4);
  // 1456 bytes fit one page; the descriptors fill the rest of it.
  EXPECT_EQ(record().td_total, 112u);
  EXPECT_EQ(guest_read<uint16_t>(CONTROL_BUDGET), 54);
  EXPECT_EQ(guest_read<uint16_t>(BULK_BUDGET), 45);
  EXPECT_EQ(guest_read<uint16_t>(CONTROL_FREE), 54);
  EXPECT_EQ(guest_read<uint16_t>(BULK_FREE), 45);
  const uint32_t base = guest_read<uint32_t>(POOL_HCCA);
  const uint32_t delta = guest_read<uint32_t>(POOL_DELTA);
  // Endpoint records come off the list last-carved first.
  EXPECT_EQ(usb_hcd_alloc_endpoint(), base + 256 + 4 * 48);
  // Every descriptor is free, knows its phys address, and the highest comes first.
  const uint32_t last = base + 256 + 5 * 48 + 111 * 32;
  uint32_t at = guest_read<uint32_t>(POOL_FREE_TD), count = 0;
  EXPECT_EQ(at, last);
  for (; at && count < 200; at = td(at).endpoint, ++count) {
    EXPECT_EQ(td(at).next_td, 0xFFFFFFFFu);
    EXPECT_EQ(td(at).owner, 0xFF);
    EXPECT_EQ(td(at).phys + delta, at);
  }
  EXPECT_EQ(count, 112u);

  // More iso blocks than endpoint records raise the endpoint total; a page gains one when the
  // 16-bytes-a-page margin does not fit.
  carve(1, 2, 0, 13, 0, 3);
  EXPECT_EQ(record().endpoint_total, 2u);
  // Each iso block (its ring and its own endpoint record) is followed by one endpoint record of the
  // shared list; both lists hand out the last carved first.
  const uint32_t first_block = guest_read<uint32_t>(POOL_HCCA) + 256;
  const uint32_t stride = 3 * 64 + 48;
  EXPECT_EQ(guest_read<uint32_t>(POOL_FREE_ISO), first_block + stride + 48);
  EXPECT_EQ(guest_read<uint32_t>(first_block + stride + 48), first_block);
  EXPECT_EQ(guest_read<uint32_t>(first_block), 0u);
  EXPECT_EQ(usb_hcd_alloc_endpoint(), first_block + 2 * stride + 48);
  EXPECT_EQ(usb_hcd_alloc_endpoint(), first_block + stride);
  EXPECT_EQ(usb_hcd_alloc_endpoint(), 0u);
  carve(0, 0, (4096 - 256) / 32, 13, 0);  // exactly one page of bytes
  EXPECT_EQ(record().td_total, (8192u - 256) / 32);
  // 65296 bytes fit 16 pages, but not with the margin of 16 bytes a page (65552), so the pool
  // takes 17.
  carve(1, 0, 2031, 13, 0);
  EXPECT_EQ(record().td_total, (17u * 4096 - 256 - 48) / 32);
}

// The array constructor runs the element constructor on every element, first to last.
std::vector<uint32_t> g_constructed;
void note_constructed(uint32_t element) { g_constructed.push_back(element); }

TEST_F(UsbStackTest, AnArrayIsConstructedElementByElementInOrder) {
  g_constructed.clear();
  const uint32_t constructor =
      dispatch_register_synthetic(&guest_adapter<&note_constructed, guest_conv_thiscall>, "element constructor");
  usb_construct_array(0x310000, 0x24, 3, constructor);
  EXPECT_EQ(g_constructed, (std::vector<uint32_t>{0x310000, 0x310024, 0x310048}));
  usb_construct_array(0x310000, 0x24, 0, constructor);
  EXPECT_EQ(g_constructed.size(), 3u);
}

// ---------------------------------------------------------------- nodes

class UsbNodeTest : public UsbStackTest {
 protected:
  void SetUp() override {
    UsbStackTest::SetUp();
    usb_enumerator_init(ENUMERATOR, 24, 1);
    root_ = usb_node_alloc(ENUMERATOR);
    guest_ref<UsbDeviceNode>(root_).kind = NODE_ROOT_HUB;
  }
  uint32_t attach(uint32_t parent, uint8_t kind, uint8_t port) {
    const uint32_t n = usb_node_alloc(ENUMERATOR);
    guest_ref<UsbDeviceNode>(n).kind = kind;
    guest_ref<UsbDeviceNode>(n).port = port;
    usb_node_attach_child(parent, n);
    return n;
  }
  uint32_t code(uint32_t node) {
    usb_node_compute_port_slot(node);
    return guest_ref<UsbDeviceNode>(node).port_slot;
  }
  uint32_t root_ = 0;
};

TEST_F(UsbNodeTest, FrontPortCodesFollowTheTopology) {
  // Directly on root ports 3, 4, 1, 2: front ports 0, 1, 2, 3; root port 5: none.
  const uint8_t roots[] = {3, 4, 1, 2, 5};
  const uint32_t want[] = {0, 1, 2, 3, 0x20};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(code(attach(root_, NODE_DEVICE, roots[i])), want[i]) << int(roots[i]);
  // Behind a hub on root port 2: its port 3 is the lower slot, port 5 is none; a hub on a hub is none.
  const uint32_t hub = attach(root_, NODE_HUB, 2);
  EXPECT_EQ(code(hub), 3u);
  EXPECT_EQ(code(attach(hub, NODE_DEVICE, 3)), 0x13u);
  EXPECT_EQ(code(attach(hub, NODE_DEVICE, 1)), 0x03u);
  EXPECT_EQ(code(attach(hub, NODE_DEVICE, 5)), 0x20u);
  EXPECT_EQ(code(attach(hub, NODE_HUB, 1)), 0x20u);
}

// A node index names a record of the table only below the table's count; the "none" index and
// one at or past the count name nothing (a link read from damaged data cannot leave the table).
TEST_F(UsbNodeTest, NodeIndicesOutsideTheTableNameNoNode) {
  const UsbEnumerator& t = guest_ref<UsbEnumerator>(ENUMERATOR);
  ASSERT_GT(t.node_count, 1u);
  EXPECT_EQ(usb_node_at(0), t.node_table);
  EXPECT_EQ(usb_node_at(static_cast<uint8_t>(t.node_count - 1)),
            t.node_table + sizeof(UsbDeviceNode) * (t.node_count - 1));
  EXPECT_EQ(usb_node_at(static_cast<uint8_t>(t.node_count)), 0u);
  EXPECT_EQ(usb_node_at(NODE_NONE), 0u);
}

// With bit 0 of the hardware flags set, the front ports sit behind an internal hub on root port 1:
// the hub itself is front port 0, the devices behind it are coded as if its ports were the root's,
// and nothing elsewhere is on a front port.
TEST_F(UsbNodeTest, WithTheInternalHubRuleFrontPortsAreBehindTheHubOnRootPort1) {
  const uint32_t page = kernel_data_page();
  ASSERT_NE(page, 0u);
  KernelHardwareInfo& info = guest_ref<KernelDataPage>(page).hardware_info;
  const uint32_t flags = info.flags;
  info.flags = flags | 1;
  const uint32_t internal = attach(root_, NODE_HUB, 1);
  EXPECT_EQ(code(internal), 0u);
  const uint8_t ports[] = {3, 4, 1, 2, 5};
  const uint32_t want[] = {0, 1, 2, 3, 0x20};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(code(attach(internal, NODE_DEVICE, ports[i])), want[i]) << int(ports[i]);
  const uint32_t expansion = attach(internal, NODE_HUB, 4);  // a hub on front port 1
  EXPECT_EQ(code(expansion), 1u);
  EXPECT_EQ(code(attach(expansion, NODE_DEVICE, 3)), 0x11u);  // its lower slot
  EXPECT_EQ(code(attach(expansion, NODE_HUB, 1)), 0x20u);     // a hub on that hub
  EXPECT_EQ(code(attach(root_, NODE_DEVICE, 3)), 0x20u);      // beside the internal hub
  const uint32_t other = attach(root_, NODE_HUB, 2);
  EXPECT_EQ(code(attach(other, NODE_DEVICE, 3)), 0x20u);
  info.flags = flags;
}

TEST_F(UsbNodeTest, ANodeDeeperThanTheChainIsOnNoFrontPort) {
  // Six hubs deep: the chain of six entries cannot hold the node and its root.
  uint32_t at = root_;
  for (int depth = 0; depth < 6; ++depth) at = attach(at, NODE_HUB, 1);
  const uint32_t leaf = attach(at, NODE_DEVICE, 1);
  EXPECT_EQ(code(leaf), 0x20u);
}

TEST_F(UsbNodeTest, ChildrenLinkAndUnlink) {
  const uint32_t a = attach(root_, NODE_DEVICE, 1), b = attach(root_, NODE_DEVICE, 2);
  EXPECT_EQ(usb_node_first_child(root_), a);
  EXPECT_EQ(usb_node_next_sibling(a), b);
  EXPECT_EQ(usb_node_by_link(b), root_);
  EXPECT_EQ(usb_node_detach_child(root_, a), 1u);
  EXPECT_EQ(usb_node_first_child(root_), b);
  EXPECT_EQ(usb_node_detach_child(root_, b), 0u);
  EXPECT_EQ(usb_node_first_child(root_), 0u);
}

TEST_F(UsbNodeTest, DeviceAddressesRunFromOneTo127AndComeBack) {
  constexpr uint32_t kController = 0x360000;
  std::memset(g2h(kController), 0, sizeof(UsbHostController));
  for (uint32_t a = 1; a <= 127; ++a) ASSERT_EQ(usb_address_alloc(kController), a);
  EXPECT_EQ(usb_address_alloc(kController), 0u);  // all 127 in use
  // Freed addresses at the ends of each 32-bit word are handed out again, lowest first.
  for (uint32_t a : {127u, 33u, 32u, 64u, 1u}) usb_address_free(kController, a);
  usb_address_free(kController, 0);    // not an address: nothing changes
  usb_address_free(kController, 128);
  for (uint32_t a : {1u, 32u, 33u, 64u, 127u}) EXPECT_EQ(usb_address_alloc(kController), a);
  EXPECT_EQ(usb_address_alloc(kController), 0u);
  const UsbHostController& c = guest_ref<UsbHostController>(kController);
  EXPECT_EQ(c.addresses[0], 0xFFFFFFFFu);
  EXPECT_EQ(c.addresses[3], 0x7FFFFFFFu);
}

TEST_F(UsbNodeTest, TheFreeListRunsOutWithZero) {
  uint32_t taken = 1;  // the root
  while (usb_node_alloc(ENUMERATOR)) ++taken;
  EXPECT_EQ(taken, 24u);
  EXPECT_EQ(usb_node_alloc(ENUMERATOR), 0u);
  // The last node's link carried the end mark, not an index past the table.
  EXPECT_EQ(guest_ref<UsbEnumerator>(ENUMERATOR).free_head, NODE_NONE);
}

TEST_F(UsbNodeTest, AReusedNodeComesBackWithNoLinksContextOrType) {
  const uint32_t a = attach(root_, NODE_DEVICE, 1);
  UsbDeviceNode& n = guest_ref<UsbDeviceNode>(a);
  n.context = 0x1234;
  n.type_index = 2;
  usb_node_detach_child(root_, a);
  usb_node_free(ENUMERATOR, a);
  EXPECT_EQ(n.kind, NODE_FREE);
  ASSERT_EQ(usb_node_alloc(ENUMERATOR), a);  // the last freed is taken first
  EXPECT_EQ(n.context, 0u);
  EXPECT_EQ(n.type_index, 0xFF);
  EXPECT_EQ(n.parent, NODE_NONE);
  EXPECT_EQ(n.child, NODE_NONE);
  EXPECT_EQ(n.sibling, NODE_NONE);
}

// ---------------------------------------------------------------- state

// The controller's record and the waiting requests are addresses in the window: releasing it
// forgets them, so a later window starts the stack from nothing.
TEST(UsbStackState, AReleasedWindowTakesTheControllerAndTheWaitingRequestsWithIt) {
  MemoryLayoutConfig config;
  config.ram_size = 4u << 20;
  config.nv2a_mirror = false;
  ASSERT_TRUE(xbox_MemoryLayoutInit(config));
  UsbStackState& s = usb_stack_state();
  s.host_controller = 0x00F01338;
  s.pool_ready = true;
  s.waiting[0].push_back(0x2000);
  s.waiting[5].push_back(0x2400);
  xbox_MemoryLayoutShutdown();
  EXPECT_EQ(s.host_controller, 0u);
  EXPECT_FALSE(s.pool_ready);
  for (const auto& q : s.waiting) EXPECT_TRUE(q.empty());
}

// ---------------------------------------------------------------- codes

TEST(UsbCodes, BusTimesAndStatusMaps) {
  EXPECT_EQ(usb_bus_time(8, EP_INTERRUPT, 0), 196u);
  EXPECT_EQ(usb_bus_time(8, EP_INTERRUPT, 1), 1568u);
  EXPECT_EQ(usb_bus_time(1023, EP_ISOCHRONOUS, 0), 9632u);
  EXPECT_EQ(usb_bus_time(64, EP_BULK, 0), 0u);
  EXPECT_EQ(usb_bus_time(64, EP_CONTROL, 1), 0u);                   // control never loads the periodic frame either
  EXPECT_EQ(usb_bus_time(0x10008, EP_INTERRUPT | 4, 0x100), 196u);  // only the low bits of each count
  const uint32_t table[][3] = {
      {0, 0, 0},
      {0x40000000, 997, 0x103},
      {0x40020000, 31, 0xC0000001},
      {0x80000000, 1117, 0xC0000185},
      {0xC0000004, 1117, 0xC0000185},
      {0xC0000010, 1117, 0xC0000185},
      {0xC000000F, 1223, 0xC0000120},
      {0x80000100, 14, 0xC000009A},
      {0x80000800, 1450, 0xC000009A},
      {0x80000500, 31, 0xC0000001},
  };
  for (const auto& row : table) {
    EXPECT_EQ(usb_status_to_error(row[0]), row[1]) << std::hex << row[0];
    EXPECT_EQ(usb_status_to_ntstatus(row[0]), row[2]) << std::hex << row[0];
  }
}

// The class-driver table holds four slots: a driver is found by its match kind and class code in
// any of them, and a record named by the word after them is no driver.
TEST_F(UsbStackTest, AClassDriverIsFoundOnlyInTheTablesSlots) {
  constexpr uint32_t kDrivers = 0x309000;
  UsbClassDriver d{};
  d.match_kind = 0x81;
  d.class_code = 0x09;
  plant(kDrivers, d);
  d.class_code = 0x58;
  plant(kDrivers + 0x40, d);
  for (uint32_t i = 0; i <= CLASS_DRIVER_SLOTS; ++i) plant<uint32_t>(CLASS_DRIVER_TABLE + 4 * i, 0);
  plant<uint32_t>(CLASS_DRIVER_TABLE + 4 * (CLASS_DRIVER_SLOTS - 1), kDrivers);
  plant<uint32_t>(CLASS_DRIVER_TABLE + 4 * CLASS_DRIVER_SLOTS, kDrivers + 0x40);
  EXPECT_EQ(usb_find_class_driver(0x0981), kDrivers);
  EXPECT_EQ(usb_find_class_driver(0x0982), 0u);
  EXPECT_EQ(usb_find_class_driver(0x5881), 0u);
}

TEST_F(UsbStackTest, PresenceReportsArrivalsAndDepartures) {
  constexpr uint32_t kType = 0x187114, kIns = 0x300200, kRem = 0x300204;
  plant(kType, InputDeviceType{});
  EXPECT_EQ(usb_get_device_changes(kType, kIns, kRem), 0u);
  EXPECT_EQ(guest_read<uint32_t>(kIns), 0u);
  usb_note_device_change(kType, 2, 1);
  usb_note_device_change(kType, 19, 1);  // port 3, lower slot
  EXPECT_EQ(usb_get_devices(kType), (1u << 2) | (1u << 19));
  // Port 2 leaves and comes back between two calls: both bitmaps name it.
  usb_note_device_change(kType, 2, 0);
  usb_note_device_change(kType, 2, 1);
  EXPECT_EQ(usb_get_device_changes(kType, kIns, kRem), 1u);
  EXPECT_EQ(guest_read<uint32_t>(kIns), 1u << 2);
  EXPECT_EQ(guest_read<uint32_t>(kRem), 1u << 2);
  usb_note_device_change(kType, 19, 0);
  EXPECT_EQ(usb_get_device_changes(kType, kIns, kRem), 1u);
  EXPECT_EQ(guest_read<uint32_t>(kIns), 0u);
  EXPECT_EQ(guest_read<uint32_t>(kRem), 1u << 19);
  EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
}

// ---------------------------------------------------------------- transfers

TEST_F(UsbStackTest, ControlInOfTenBytesBuildsFiveRecords) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  guest_ref<UsbHcExtension>(kHc).index = 1;  // the second controller: its records' owner bytes show it
  const uint32_t e = open(kRequests, 0, 0, EP_CONTROL, 8);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).control, 0x00084000u);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_CONTROL_HEAD), guest_ref<OhciEndpointRecord>(e).phys);
  const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 10, 0};
  const uint16_t free_before = guest_read<uint16_t>(CONTROL_FREE);
  EXPECT_EQ(transfer(kRequests + 0x40, FN_CONTROL, e, 10, kBuffer, 2, setup), ST_PENDING);
  EXPECT_EQ(free_before - guest_read<uint16_t>(CONTROL_FREE), 5);

  const std::vector<uint32_t> q = queued(e);
  ASSERT_EQ(q.size(), 4u);  // setup, 8 bytes, 2 bytes, status; the tail is the fifth record
  struct Want {
    uint32_t control_high, bytes;
    uint8_t kind, last;
  };
  const Want want[] = {{0xE2E00000, 0, TD_SETUP, 0},  // DATA0, DI 7, SETUP
                       {0xE3F00000, 8, TD_DATA, 0},   // DATA1, DI 7, IN
                       {0xE2F00000, 2, TD_DATA, 0},   // DATA0
                       {0xE3080000, 0, TD_STATUS, 2}};  // DATA1, DI 0, OUT
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_EQ(td(q[i]).control & 0xFFFC0000u, want[i].control_high) << i;
    EXPECT_EQ(td(q[i]).bytes, want[i].bytes) << i;
    EXPECT_EQ(td(q[i]).kind, want[i].kind) << i;
    EXPECT_EQ(td(q[i]).last, want[i].last) << i;
    EXPECT_EQ(td(q[i]).request, kRequests + 0x40) << i;
  }
  EXPECT_EQ(std::memcmp(g2h(virt(td(q[0]).cbp)), setup, 8), 0);
  // The descriptors are owned by the controller's index, the record holding the setup packet by
  // 0xFE minus it.
  for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(td(q[i]).owner, 1) << i;
  EXPECT_EQ(td(virt(td(q[0]).cbp)).owner, 0xFD);
  EXPECT_EQ(td(q[1]).cbp, kBuffer);
  EXPECT_EQ(td(q[2]).be, kBuffer + 9);
  EXPECT_EQ(td(q[3]).cbp, 0u);  // the status stage carries no data
  EXPECT_EQ(td(q[3]).be, 0u);
  EXPECT_EQ(td(virt(guest_ref<OhciEndpointRecord>(e).tail_p)).kind, TD_TAIL);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).control & ED_SKIP, 0u);  // running
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_COMMAND_STATUS), 2u);

  // A request needing more than the whole control budget is refused at once: it is not counted
  // as waiting on the endpoint.
  const uint8_t waiting = guest_ref<OhciEndpointRecord>(e).waiting;
  EXPECT_EQ(transfer(kRequests + 0x80, FN_CONTROL, e, 8 * 60, kBuffer, 2, setup), ST_TOO_MANY_TDS);
  ASSERT_EQ(g_completed.size(), 1u);
  EXPECT_EQ(request(kRequests + 0x80).status, ST_TOO_MANY_TDS);
  EXPECT_EQ(request(kRequests + 0x80).state, 0);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).waiting, waiting);
}

TEST_F(UsbStackTest, BulkPacketsCrossPageEnds) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  const uint32_t e = open(kRequests, 5, 2, EP_BULK, 64);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).control, 0x00404905u | ED_SKIP);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).next_ed, 0u);  // alone on the bulk list: it ends the list
  struct Case {
    uint32_t buffer, length;
    std::vector<uint32_t> sizes;
  };
  // Descriptors hold physical addresses: the last packet of the contiguous window's last page ends
  // in that page, though the next page's bytes lie elsewhere.
  const Case cases[] = {{kBuffer + 0xFF0, 100, {64, 36}},
                        {kBuffer, 128, {64, 64}},
                        {kBuffer + 0xFF8, 64, {64}},
                        {0x83FFFFC0u, 128, {64, 64}}};
  uint32_t at = kRequests + 0x40;
  for (const Case& c : cases) {
    const size_t before = queued(e).size();
    EXPECT_EQ(transfer(at, FN_TRANSFER, e, c.length, c.buffer, 1), ST_PENDING);
    const std::vector<uint32_t> q = queued(e);
    ASSERT_EQ(q.size() - before, c.sizes.size());
    uint32_t offset = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const OhciTdRecord& d = td(q[before + i]);
      EXPECT_EQ(d.bytes, c.sizes[i]);
      EXPECT_EQ(d.cbp, MmGetPhysicalAddress(c.buffer + offset));
      EXPECT_EQ(d.be, MmGetPhysicalAddress(c.buffer + offset + c.sizes[i] - 1));
      EXPECT_EQ((d.control >> 24) & 3, i % 2 == 0 ? 1u : 0u);
      EXPECT_EQ(d.last, i + 1 == c.sizes.size() ? 2 : 0);
      offset += c.sizes[i];
    }
    at += 0x40;
  }
}

TEST_F(UsbStackTest, DoneQueueRetiresInOrderAndCountsShortPackets) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  const uint32_t e = open(kRequests, 1, 0x81, EP_BULK, 64);
  // Two bulk IN requests; the second accepts a short transfer.
  ASSERT_EQ(transfer(kRequests + 0x40, FN_TRANSFER, e, 64, kBuffer, 2), ST_PENDING);
  ASSERT_EQ(transfer(kRequests + 0x80, FN_TRANSFER, e, 64, kBuffer + 0xFE0, 2), ST_PENDING);
  guest_ref<UsbRequest>(kRequests + 0x80).short_ok = 1;
  const std::vector<uint32_t> q = queued(e);
  ASSERT_EQ(q.size(), 2u);
  // The controller retires A then B (B short: 16 bytes, CBP left at 0xFF0 of the first page), and
  // pushes each on the done head, so the head names B.
  td(q[0]).control &= 0x0FFFFFFFu;
  td(q[0]).cbp = 0;
  td(q[1]).control = (td(q[1]).control & 0x0FFFFFFFu) | (9u << 28);
  td(q[1]).cbp = kBuffer + 0xFF0;
  td(q[1]).next_td = td(q[0]).phys;
  td(q[0]).next_td = 0;
  OhciEndpointRecord& x = guest_ref<OhciEndpointRecord>(e);
  x.head_p = x.tail_p | 1;  // the controller moved past both and halted on the short packet
  guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA)).done_head = td(q[1]).phys;
  guest_ref<UsbHcExtension>(kHc).causes = usb::INT_WDH;
  const uint16_t bulk_free = guest_read<uint16_t>(BULK_FREE);
  usb_hcd_dpc(0, kHc, 0, 0);
  ASSERT_EQ(g_completed.size(), 2u);
  EXPECT_EQ(g_completed[0].request, kRequests + 0x40);
  EXPECT_EQ(g_completed[1].request, kRequests + 0x80);
  EXPECT_EQ(request(kRequests + 0x40).status, 0u);
  EXPECT_EQ(request(kRequests + 0x40).length_or_link, 64u);
  EXPECT_EQ(request(kRequests + 0x80).status, 0u);
  EXPECT_EQ(request(kRequests + 0x80).length_or_link, 16u);
  EXPECT_EQ(x.head_p & 1, 0u);  // the accepted short packet un-halts the endpoint
  EXPECT_EQ(guest_read<uint16_t>(BULK_FREE), bulk_free + 2);
  EXPECT_EQ(guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA)).done_head, 0u);
  EXPECT_EQ(x.owning, 0);
}

// A short data packet a control request accepts retires the data stage's later descriptors but
// leaves the status stage queued: the request ends only when the status stage does, with the
// bytes the short packet moved.
TEST_F(UsbStackTest, AnAcceptedShortControlPacketSkipsToTheStatusStage) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  const uint32_t e = open(kRequests, 3, 0, EP_CONTROL, 8);
  const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 10, 0};
  ASSERT_EQ(transfer(kRequests + 0x40, FN_CONTROL, e, 10, kBuffer, 2, setup), ST_PENDING);
  guest_ref<UsbRequest>(kRequests + 0x40).short_ok = 1;
  const std::vector<uint32_t> q = queued(e);
  ASSERT_EQ(q.size(), 4u);  // setup, 8 bytes, 2 bytes, status
  const uint32_t status_phys = td(q[3]).phys;
  // The setup stage retires whole, the first data packet short after 5 bytes; the controller
  // halts the endpoint on the second data packet.
  td(q[0]).control &= 0x0FFFFFFFu;
  td(q[0]).cbp = 0;
  td(q[0]).next_td = 0;
  td(q[1]).control = (td(q[1]).control & 0x0FFFFFFFu) | (9u << 28);
  td(q[1]).cbp = kBuffer + 5;
  td(q[1]).next_td = td(q[0]).phys;
  OhciEndpointRecord& x = guest_ref<OhciEndpointRecord>(e);
  x.head_p = td(q[2]).phys | 1;
  OhciHcca& hcca = guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA));
  hcca.done_head = td(q[1]).phys;
  guest_ref<UsbHcExtension>(kHc).causes = usb::INT_WDH;
  const uint16_t control_free = guest_read<uint16_t>(CONTROL_FREE);
  usb_hcd_dpc(0, kHc, 0, 0);
  EXPECT_TRUE(g_completed.empty());
  EXPECT_EQ(queued(e), std::vector<uint32_t>{q[3]});
  EXPECT_EQ(x.head_p, status_phys);  // un-halted, at the status stage
  // The setup stage with the record of its packet, and both data packets, are free again.
  EXPECT_EQ(guest_read<uint16_t>(CONTROL_FREE), control_free + 4);

  // The status stage retires: the request ends with the five bytes.
  td(q[3]).control &= 0x0FFFFFFFu;
  td(q[3]).next_td = 0;
  x.head_p = x.tail_p;
  hcca.done_head = status_phys;
  guest_ref<UsbHcExtension>(kHc).causes = usb::INT_WDH;
  usb_hcd_dpc(0, kHc, 0, 0);
  ASSERT_EQ(g_completed.size(), 1u);
  EXPECT_EQ(g_completed[0].request, kRequests + 0x40);
  EXPECT_EQ(request(kRequests + 0x40).status, 0u);
  EXPECT_EQ(request(kRequests + 0x40).length_or_link, 5u);
  EXPECT_EQ(guest_read<uint16_t>(CONTROL_FREE), control_free + 5);
}

TEST_F(UsbStackTest, AStallFailsTheRequestAndKeepsABulkEndpointHalted) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  const uint32_t e = open(kRequests, 1, 0x81, EP_BULK, 64);
  ASSERT_EQ(transfer(kRequests + 0x40, FN_TRANSFER, e, 128, kBuffer, 2), ST_PENDING);
  ASSERT_EQ(transfer(kRequests + 0x80, FN_TRANSFER, e, 64, kBuffer, 2), ST_PENDING);
  const std::vector<uint32_t> q = queued(e);
  ASSERT_EQ(q.size(), 3u);
  OhciEndpointRecord& x = guest_ref<OhciEndpointRecord>(e);
  td(q[0]).control = (td(q[0]).control & 0x0FFFFFFFu) | (4u << 28);
  td(q[0]).next_td = 0;
  x.head_p = td(q[1]).phys | 1;
  guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA)).done_head = td(q[0]).phys;
  guest_ref<UsbHcExtension>(kHc).causes = usb::INT_WDH;
  usb_hcd_dpc(0, kHc, 0, 0);
  ASSERT_EQ(g_completed.size(), 1u);
  EXPECT_EQ(request(kRequests + 0x40).status, 0xC0000004u);
  EXPECT_EQ(x.head_p, td(q[2]).phys | 1);  // the second request stays queued behind the halt
  EXPECT_EQ(td(q[1]).owner, 0xFF);         // the failed request's other packet went back
}

TEST_F(UsbStackTest, FrameNumberCountsHalvesAndWraps) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  OhciHcca& hcca = guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA));
  uint32_t previous = 0;
  // The controller never reports an overflow; readers keep the count running past 65536.
  for (uint32_t frame = 0; frame < 0x30000; frame += 250) {
    hcca.frame_number = static_cast<uint16_t>(frame);
    const uint32_t now = usb_hcd_get_frame_number(kHc);
    ASSERT_EQ(now, frame);
    ASSERT_GE(now, previous);
    previous = now;
  }
  // A pending overflow interrupt is already counted, and handling it changes nothing.
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  x.frame_high = 0x8000;
  hcca.frame_number = 5;
  guest_write<uint32_t>(kFakeRegs + R_INT_ENABLE, usb::INT_MIE | INT_FNO);
  guest_write<uint32_t>(kFakeRegs + R_INT_STATUS, INT_FNO);
  EXPECT_EQ((x.frame_high | 5u) + ((x.frame_high ^ 5u) & 0x8000), 0x10005u);
  EXPECT_EQ(usb_hcd_isr(0, kHc), 1u);
  EXPECT_EQ(x.frame_high, 0x10000u);
  EXPECT_EQ(usb_hcd_get_frame_number(kHc), 0x10005u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- periodic tree

class UsbTreeTest : public UsbStackTest {
 protected:
  void SetUp() override {
    UsbStackTest::SetUp();
    carve(40, 2, 30, 13, 4);
    fake_hc();
  }
  UsbHcExtension& hc() { return guest_ref<UsbHcExtension>(kHc); }
  OhciEndpointRecord& ep(uint32_t e) { return guest_ref<OhciEndpointRecord>(e); }
  // Opens an IN endpoint of `type` on device 3 and returns its handle (0 when refused).
  uint32_t open_in(uint8_t type, uint8_t endpoint_address, uint8_t interval, uint16_t mps) {
    UsbRequest r{};
    r.length = 0x20;
    r.function = FN_OPEN;
    plant(kRequests, r);
    UsbOpenParams o{};
    o.device_address = 3;
    o.endpoint_address = endpoint_address;
    o.type = type;
    o.interval = interval;
    o.max_packet = mps;
    plant(kRequests + USB_OPEN_PARAMS, o);
    usb_hcd_submit(kHc, kRequests);
    return request(kRequests).endpoint;
  }
  uint32_t interrupt_in(uint8_t interval, uint16_t mps = 8) { return open_in(EP_INTERRUPT, 0x81, interval, mps); }
  uint32_t isochronous_in(uint16_t mps) { return open_in(EP_ISOCHRONOUS, 0x82, 0, mps); }
  uint32_t table(uint32_t entry) {
    return guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA)).interrupt_table[entry];
  }
  // below(i) is the heaviest child path, below(0) the path of node 1, above(i) the ancestors' loads.
  void expect_consistent() {
    for (uint32_t i = 1; i < 32; ++i) {
      const auto path = [&](uint32_t c) { return hc().tree[c].own_load + hc().tree[c].load_below; };
      EXPECT_EQ(hc().tree[i].load_below, std::max(path(2 * i), path(2 * i + 1))) << i;
    }
    EXPECT_EQ(hc().tree[0].load_below, hc().tree[1].own_load + hc().tree[1].load_below);
    for (uint32_t i = 1; i < 64; ++i) {
      uint32_t above = 0;
      for (uint32_t a = i / 2;; a /= 2) {
        above += hc().tree[a].own_load;
        if (a == 0) break;
      }
      EXPECT_EQ(hc().tree[i].load_above, above) << i;
    }
  }
};

TEST_F(UsbTreeTest, EndpointsGoToTheLightestNodeOfTheirPeriod) {
  // The tree's 64 nodes end where the controller's list heads begin: no load reaches them.
  const uint32_t control_head = hc().control_head, bulk_head = hc().bulk_head;
  const uint32_t a = interrupt_in(8), b = interrupt_in(8);
  EXPECT_EQ(ep(a).control, 0x00081083u | ED_SKIP);
  EXPECT_EQ(ep(a).bus_time, 196);
  EXPECT_EQ(ep(a).tree_node, 8);
  EXPECT_EQ(ep(b).tree_node, 9);
  // Interval 10 is served every 8 ms; 32 and more every 32 ms, in the first leaf below no loaded
  // node (leaves 32-43 lie under nodes 8, 9 and 10); interval 0 is polled every frame.
  const struct {
    uint8_t interval, node;
  } cases[] = {{10, 10}, {255, 44}, {32, 45}, {1, 1}, {0, 1}};
  for (const auto& c : cases) EXPECT_EQ(ep(interrupt_in(c.interval)).tree_node, c.node) << int(c.interval);
  expect_consistent();
  EXPECT_EQ(hc().control_head, control_head);
  EXPECT_EQ(hc().bulk_head, bulk_head);
}

TEST_F(UsbTreeTest, LinksFollowLinkingAndUnlinking) {
  const uint32_t root = interrupt_in(1);
  const uint32_t leaf = interrupt_in(32);
  EXPECT_EQ(ep(leaf).tree_node, 32);
  EXPECT_EQ(table(0), ep(leaf).phys);
  EXPECT_EQ(ep(leaf).next_ed, ep(root).phys);  // the leaf's last endpoint enters its ancestor
  EXPECT_EQ(table(16), ep(root).phys);          // leaf 33 is empty: straight to node 1
  const uint32_t second = interrupt_in(32);     // leaf 33 now
  EXPECT_EQ(table(16), ep(second).phys);
  usb_hcd_unlink_periodic(kHc, leaf);
  EXPECT_EQ(table(0), ep(root).phys);
  usb_hcd_unlink_periodic(kHc, root);
  EXPECT_EQ(table(0), 0u);
  EXPECT_EQ(ep(second).next_ed, 0u);
  expect_consistent();
  // Unlinking the heavier of two half-rate endpoints (nodes 2 and 3, the heavy one on 2) lowers
  // what lies below the every-frame node and the root.
  usb_hcd_unlink_periodic(kHc, second);
  const uint32_t heavy = interrupt_in(2, 64), light = interrupt_in(2, 8);
  ASSERT_EQ(ep(heavy).tree_node, 2);
  ASSERT_EQ(ep(light).tree_node, 3);
  const uint32_t before = hc().tree[0].load_below;
  usb_hcd_unlink_periodic(kHc, heavy);
  EXPECT_LT(hc().tree[0].load_below, before);
  expect_consistent();
}

// Isochronous endpoints sit in node 0, which every frame's path ends in: into an empty tree every
// entry of the controller's table leads straight to one; an every-frame endpoint linked after it
// leads on to it; one linked before it is led to it once it comes, and to nothing once it goes.
TEST_F(UsbTreeTest, TheIsochronousNodeEndsEveryFramesPath) {
  const uint32_t iso = isochronous_in(100);
  ASSERT_EQ(ep(iso).tree_node, 0);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(table(i), ep(iso).phys) << i;
  const uint32_t every_frame = interrupt_in(1);
  EXPECT_EQ(ep(every_frame).next_ed, ep(iso).phys);
  EXPECT_EQ(table(5), ep(every_frame).phys);
  usb_hcd_unlink_periodic(kHc, iso);
  EXPECT_EQ(ep(every_frame).next_ed, 0u);
  const uint32_t again = isochronous_in(200);
  EXPECT_EQ(ep(every_frame).next_ed, ep(again).phys);
  EXPECT_EQ(table(5), ep(every_frame).phys);
  expect_consistent();
}

TEST_F(UsbTreeTest, TheBudgetRefusesAnOverfullFrame) {
  // Isochronous endpoints load every frame; 1023-byte packets cost 9632 bit times.
  UsbRequest r{};
  r.function = FN_OPEN;
  plant(kRequests, r);
  UsbOpenParams o{};
  o.endpoint_address = 0x81;
  o.type = EP_ISOCHRONOUS;
  o.max_packet = 1023;
  plant(kRequests + USB_OPEN_PARAMS, o);
  EXPECT_EQ(usb_hcd_submit(kHc, kRequests), ST_BANDWIDTH);
  EXPECT_EQ(request(kRequests).endpoint, 0u);
  o.max_packet = 600;
  plant(kRequests + USB_OPEN_PARAMS, o);
  EXPECT_EQ(usb_hcd_submit(kHc, kRequests), ST_SUCCESS);
  EXPECT_EQ(hc().tree[63].load_above, usb_bus_time(600, EP_ISOCHRONOUS, 0));
  EXPECT_EQ(ep(request(kRequests).endpoint).tree_node, 0);  // node 0, the one every frame passes
  expect_consistent();
}

}  // namespace

namespace {

// ---------------------------------------------------------------- with the emulated controller

bool pad_read(int port, HostPadState& out) {
  if (port != 0) return false;
  out = HostPadState{};
  out.buttons = 0x10 | 0x01;  // START and up
  out.analog[0] = 200;        // A
  return true;
}
bool pad_connected_on(int port) { return port == 0; }
RumbleRequest g_rumble{};
int pad_rumble(int, RumbleRequest r) {
  g_rumble = r;
  return 0;
}
const HostPadSource kPad{&pad_read, &pad_connected_on, &pad_rumble};

class UsbControllerTest : public UsbStackTest {
 protected:
  void SetUp() override {
    UsbStackTest::SetUp();
    // The stack's two-second waits for requests the controller never answers pass in 40 ms.
    clock_.emplace(50);
    g_rumble = {};
    host_pad_set_source(&kPad);
    ASSERT_TRUE(ohci_init());
    ASSERT_TRUE(mmio_trap_install());
    usb_init_devices(0, 0);
    ASSERT_NE(usb_first_host_controller(), 0u);
    hc_ = usb_first_host_controller() + offsetof(UsbHostController, hc);
  }
  void TearDown() override {
    plat::fault_trap_remove();
    ohci_shutdown();
    host_pad_set_source(nullptr);
    UsbStackTest::TearDown();
  }
  uint32_t reg(uint32_t offset) { return ohci_read(ohci_controller(0), offset, 4); }
  // One frame pass of the controller; the DPC its interrupt queued runs here.
  void pass() {
    ohci_pass(1, ++now_);
    dpc_run_queued_here();
  }
  uint32_t submit(uint32_t node, uint32_t at, uint8_t function, uint32_t endpoint, uint32_t length, uint32_t buffer,
                  uint8_t direction, std::initializer_list<uint8_t> setup = {}) {
    UsbRequest r{};
    r.length = 0x30;
    r.function = function;
    r.completion = kCompletion;
    r.context = at;
    r.endpoint = endpoint;
    r.length_or_link = length;
    r.buffer = buffer;
    r.direction = direction;
    r.short_ok = 1;
    std::copy(setup.begin(), setup.end(), r.setup);
    plant(at, r);
    return usb_submit_request(node, at);
  }
  uint32_t open_endpoint(uint32_t node, uint32_t at, uint8_t endpoint, uint8_t type, uint8_t interval, uint16_t mps) {
    submit(node, at, FN_OPEN, 0, 0, 0, 0);
    UsbOpenParams& o = guest_ref<UsbOpenParams>(at + USB_OPEN_PARAMS);
    o = UsbOpenParams{};
    o.endpoint_address = endpoint;
    o.type = type;
    o.interval = interval;
    o.max_packet = mps;
    EXPECT_EQ(usb_submit_request(node, at), ST_SUCCESS);
    return request(at).endpoint;
  }
  // The pad as enumeration would bind it: a device node on root port 3.
  uint32_t pad_node() {
    const uint32_t n = node_of_the_pad(guest_ref<UsbHostController>(usb_first_host_controller()).root_hub, NODE_DEVICE);
    usb_node_compute_port_slot(n);
    return n;
  }
  // A node of the pad's (root port 3, packets of 8) of `kind`, a child of `parent`.
  uint32_t node_of_the_pad(uint32_t parent, uint8_t kind) {
    const uint32_t n = usb_node_alloc(ENUMERATOR);
    UsbDeviceNode& d = guest_ref<UsbDeviceNode>(n);
    d.kind = kind;
    d.port = 3;
    d.max_packet0 = 8;
    d.host_controller = usb_first_host_controller();
    usb_node_attach_child(parent, n);
    return n;
  }
  uint32_t hc_ = 0;
  uint64_t now_ = 0;
  std::optional<ScopedFastKernelClock> clock_;
  // With the interrupt gate the DPC that the interrupt queues runs when the gate is released, on
  // this thread's own guest stack.
  ScopedEnv gate_{"VEXLIN_DISPATCH_GATE", "1"};
  ScopedEnv usb_{"VEXLIN_USB", "1"};
  ScopedEnv pads_{"VEXLIN_USB_PADS", "1"};
};

// The driver's register loads and stores reach the controller by its direct road: the frame
// passes' interrupts and their service read and write the registers without one trapped access.
TEST_F(UsbControllerTest, TheDriverReachesTheControllerWithoutAFault) {
  OhciController& c = ohci_controller(0);
  const uint32_t faults = mmio_trap_count(), reads = c.read_count.load(), writes = c.write_count.load();
  for (int i = 0; i < 40; ++i) pass();
  EXPECT_GT(c.read_count.load(), reads);
  EXPECT_GT(c.write_count.load(), writes);
  EXPECT_EQ(mmio_trap_count(), faults);
  // A word stored by the driver is the controller's, and the driver reads the controller's.
  usb_hc_write(hc_, HC_HCCA, 0x00123400u);
  EXPECT_EQ(reg(HC_HCCA), 0x00123400u);
  ohci_write(c, HC_INTERRUPT_ENABLE, 0x80000002u, 4);
  EXPECT_EQ(usb_hc_read(hc_, HC_INTERRUPT_ENABLE), reg(HC_INTERRUPT_ENABLE));
  EXPECT_EQ(mmio_trap_count(), faults);
}

// Start-up registers the controller's shutdown routine at priority 1 with an empty list entry (both
// links pointing at the entry itself); the kernel keeps no list, so the entry stays as written.
TEST_F(UsbControllerTest, StartUpRegistersTheShutdownRoutineWithAnEmptyListEntry) {
  const UsbHcExtension& x = guest_ref<UsbHcExtension>(hc_);
  const uint32_t entry = hc_ + offsetof(UsbHcExtension, shutdown_flink);
  EXPECT_EQ(x.shutdown_routine, guest_addr::usb_hcd_shutdown_notify);
  EXPECT_EQ(x.shutdown_priority, 1u);
  EXPECT_EQ(x.shutdown_flink, entry);
  EXPECT_EQ(x.shutdown_blink, entry);
}

// Start-up readies the root hub's port-reset time-out in the controller's own record: a
// notification timer with an empty wait list, and a DPC that runs the time-out on this controller.
TEST_F(UsbControllerTest, StartUpReadiesTheRootHubsResetTimerAndDpc) {
  const uint32_t timer = hc_ + offsetof(UsbHcExtension, rh_timer);
  const GuestTimer& t = guest_ref<GuestTimer>(timer);
  EXPECT_EQ(t.header.type, DISPATCH_TIMER_NOTIFICATION);
  EXPECT_EQ(t.header.size, sizeof(GuestTimer));
  EXPECT_EQ(t.header.wait_list_flink, timer + offsetof(DispatcherHeader, wait_list_flink));
  EXPECT_EQ(t.header.wait_list_blink, timer + offsetof(DispatcherHeader, wait_list_flink));
  const GuestDpc& d = guest_ref<GuestDpc>(hc_ + offsetof(UsbHcExtension, rh_dpc));
  EXPECT_EQ(d.routine, guest_addr::usb_hcd_rh_reset_timeout);
  EXPECT_EQ(d.context, hc_);
}

TEST_F(UsbControllerTest, ThePadAnswersThroughTheStack) {
  // Start-up left the controller operational with its HCCA, lists and interrupt.
  EXPECT_EQ(reg(HC_CONTROL), 0xBEu);
  EXPECT_EQ(reg(HC_HCCA), guest_read<uint32_t>(POOL_HCCA) - guest_read<uint32_t>(POOL_DELTA));
  EXPECT_EQ(reg(HC_FM_INTERVAL), 0xA7722ED8u);
  EXPECT_EQ(irq_vector_object(1), INTERRUPT_OBJECTS);
  pass();  // the pad arrives on root port 3 (index 2)
  EXPECT_EQ(reg(HC_RH_PORT_STATUS + 8) & 1, 1u);
  EXPECT_EQ(reg(HC_INTERRUPT_ENABLE) & usb::INT_MIE, usb::INT_MIE);  // the DPC re-enabled interrupts

  const uint32_t node = pad_node();
  EXPECT_EQ(guest_ref<UsbDeviceNode>(node).port_slot, 0u);  // root port 3 is front port 0
  UsbRequest open{};
  open.function = FN_OPEN_DEFAULT;
  plant(kRequests, open);
  EXPECT_EQ(usb_submit_request(node, kRequests), ST_SUCCESS);
  ASSERT_NE(guest_ref<UsbDeviceNode>(node).default_endpoint, 0u);

  // GET_DESCRIPTOR(device) for 10 bytes: five records, completed with 10 bytes.
  g_completed.clear();
  const uint16_t free_before = guest_read<uint16_t>(CONTROL_FREE);
  EXPECT_EQ(submit(node, kRequests + 0x40, FN_CONTROL, 0, 10, kBuffer, 2, {0x80, 6, 0, 1, 0, 0, 10, 0}), ST_PENDING);
  EXPECT_EQ(free_before - guest_read<uint16_t>(CONTROL_FREE), 5);
  pass();
  ASSERT_EQ(g_completed.size(), 1u);
  EXPECT_EQ(request(kRequests + 0x40).status, 0u);
  EXPECT_EQ(request(kRequests + 0x40).length_or_link, 10u);
  const uint8_t device[10] = {0x12, 0x01, 0x10, 0x01, 0, 0, 0, 0x08, 0x5E, 0x04};
  EXPECT_EQ(std::memcmp(g2h(kBuffer), device, 10), 0);
  EXPECT_EQ(guest_read<uint16_t>(CONTROL_FREE), free_before);  // every record came back

  // Address 1 and configuration 1, then the interrupt endpoints. Only the configuration starts
  // every endpoint's data toggle again.
  guest_ref<UsbDeviceNode>(node).toggles = 0x00A50006u;
  submit(node, kRequests + 0x40, FN_CONTROL, 0, 0, 0, 0, {0, 5, 1, 0, 0, 0, 0, 0});
  pass();
  EXPECT_EQ(pad_address(0), 1);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(node).toggles, 0x00A50006u);
  guest_ref<UsbDeviceNode>(node).address = 1;
  plant(kRequests, open);
  EXPECT_EQ(usb_submit_request(node, kRequests), ST_SUCCESS);
  submit(node, kRequests + 0x40, FN_CONTROL, 0, 0, 0, 0, {0, 9, 1, 0, 0, 0, 0, 0});
  pass();
  EXPECT_TRUE(pad_configured(0));
  EXPECT_EQ(guest_ref<UsbDeviceNode>(node).toggles, 0u);
  const uint32_t in = open_endpoint(node, kRequests + 0x80, 0x81, EP_INTERRUPT, 4, 32);
  const uint32_t out = open_endpoint(node, kRequests + 0xC0, 0x02, EP_INTERRUPT, 4, 32);
  ASSERT_NE(in, 0u);
  ASSERT_NE(out, 0u);

  // The report of the scripted host pad arrives through the periodic list.
  g_completed.clear();
  EXPECT_EQ(submit(node, kRequests + 0x100, FN_TRANSFER, in, 32, kBuffer + 0x100, 2), ST_PENDING);
  for (int i = 0; i < 8 && g_completed.empty(); ++i) pass();
  ASSERT_EQ(g_completed.size(), 1u);
  EXPECT_EQ(request(kRequests + 0x100).status, 0u);
  EXPECT_EQ(request(kRequests + 0x100).length_or_link, 20u);
  XidInputReport report{};
  std::memcpy(&report, g2h(kBuffer + 0x100), sizeof report);
  EXPECT_EQ(report.buttons, 0x11);
  EXPECT_EQ(report.analog[0], 200);

  // A vibration report on the OUT endpoint reaches the host pad's rumble.
  const uint8_t vibration[6] = {0, 6, 0x34, 0x12, 0x78, 0x56};
  plant_bytes(kBuffer + 0x200, vibration, sizeof vibration);
  EXPECT_EQ(submit(node, kRequests + 0x140, FN_TRANSFER, out, 6, kBuffer + 0x200, 1), ST_PENDING);
  for (int i = 0; i < 8 && g_rumble.left == 0; ++i) pass();
  EXPECT_EQ(g_rumble.left, 0x1234);
  EXPECT_EQ(g_rumble.right, 0x5678);

  // The input class serves the pad through a handle: its endpoints, continuous polling, and the
  // game's read of the latest report with a rising packet number.
  constexpr uint32_t kClass = 0x303000, kTemplate = 0x303100, kEntry = 0x303200, kHandle = 0x303300,
                     kParams = 0x303400, kState = 0x303500;
  plant<uint8_t>(kTemplate, 20);
  InputClassRecord c{};
  c.device_type = 0x187114;
  c.input_template = kTemplate;
  c.report_routine = guest_addr::usb_input_report_thresholded;
  plant(kClass, c);
  InputDeviceEntry e{};
  e.node = node;
  e.flags = ENTRY_IN_USE | ENTRY_READY;
  e.in_endpoint = 0x81;
  e.out_endpoint = 0x02;
  e.input_size = 20;
  e.class_record = kClass;
  plant(kEntry, e);
  InputDeviceHandle h{};
  h.entry = kEntry;
  h.class_record = kClass;
  h.flags = HANDLE_POLLING;
  plant(kHandle, h);
  const uint8_t params[3] = {3, 4, 16};  // IN polled every 4 ms, OUT every 16 ms
  plant_bytes(kParams, params, 3);
  ASSERT_EQ(usb_input_open_endpoints(kHandle, kParams), ST_SUCCESS);
  ASSERT_NE(guest_ref<InputDeviceHandle>(kHandle).out_endpoint, 0u);
  // Each endpoint sits in the tree level of its period (nodes [p, 2p) for period p).
  const uint8_t in_node = guest_ref<OhciEndpointRecord>(guest_ref<InputDeviceHandle>(kHandle).in_endpoint).tree_node;
  const uint8_t out_node = guest_ref<OhciEndpointRecord>(guest_ref<InputDeviceHandle>(kHandle).out_endpoint).tree_node;
  EXPECT_TRUE(in_node >= 4 && in_node < 8) << int(in_node);
  EXPECT_TRUE(out_node >= 16 && out_node < 32) << int(out_node);
  usb_input_arm_polling(kHandle);
  for (int i = 0; i < 12; ++i) pass();
  EXPECT_EQ(usb_input_get_state(kHandle, kState), 0u);
  const uint32_t first = guest_read<uint32_t>(kState);
  EXPECT_GE(first, 1u);
  EXPECT_EQ(guest_read<uint16_t>(kState + 4), 0x11);  // START and up
  EXPECT_EQ(guest_read<uint8_t>(kState + 6), 200);    // A
  for (int i = 0; i < 12; ++i) pass();
  usb_input_get_state(kHandle, kState);
  EXPECT_GT(guest_read<uint32_t>(kState), first);

  // The game's vibration request travels as an output report to the host pad's rumble, with its
  // header: the class's flag bit 0 (capability requests refused) is not the headerless bit 1.
  constexpr uint32_t kFeedback = 0x303600;
  g_rumble = {};
  plant<uint8_t>(kTemplate + 0x10, 4);
  guest_ref<InputClassRecord>(kClass).output_template = kTemplate + 0x10;
  guest_ref<InputClassRecord>(kClass).flags = 1;
  guest_ref<InputDeviceEntry>(kEntry).output_size = 6;
  InputFeedbackBlock f{};
  f.body[0] = 0x21;
  f.body[1] = 0x43;
  f.body[2] = 0x65;
  f.body[3] = 0x87;
  // Sends `f` and lets frames pass until the pad's rumble changes.
  auto send_to_rumble = [&] {
    g_rumble = {};
    plant(kFeedback, f);
    EXPECT_EQ(usb_input_set_state(kHandle, kFeedback), 997u);
    for (int i = 0; i < 8 && g_rumble.left == 0; ++i) pass();
  };
  send_to_rumble();
  EXPECT_EQ(g_rumble.left, 0x4321);
  EXPECT_EQ(g_rumble.right, 0x8765);
  EXPECT_EQ(guest_ref<InputFeedbackBlock>(kFeedback).result, 0u);
  EXPECT_EQ(guest_ref<InputFeedbackBlock>(kFeedback).report_length, 6);
  // With an event handle, the event is referenced for the request and signalled when it ends.
  constexpr uint32_t kEventHandle = 0x303700;
  ASSERT_EQ(NtCreateEvent(kEventHandle, 0, 0, 0), 0u);
  g_rumble = {};
  f.event_handle = guest_read<uint32_t>(kEventHandle);
  f.body[0] = 0x11;
  plant(kFeedback, f);
  EXPECT_EQ(usb_input_set_state(kHandle, kFeedback), 997u);
  const uint32_t event = guest_ref<InputFeedbackBlock>(kFeedback).event;
  ASSERT_NE(event, 0u);
  EXPECT_EQ(guest_ref<DispatcherHeader>(event).signal_state, 0);
  for (int i = 0; i < 8 && g_rumble.left == 0; ++i) pass();
  EXPECT_EQ(g_rumble.left, 0x4311);
  EXPECT_EQ(guest_ref<InputFeedbackBlock>(kFeedback).result, 0u);
  EXPECT_EQ(guest_ref<DispatcherHeader>(event).signal_state, 1);
  NtClose(guest_read<uint32_t>(kEventHandle));

  // An output that the pad stalls, as the controller reports it: the OUT endpoint halted (head
  // bit 0) and the transfer done with a stall. The halt is cleared on the pad, then on the
  // endpoint with its toggle back to DATA0 (head bit 1); the output ends with the stall's error
  // (it is not retried), and the next output goes through.
  const uint32_t out_ed = guest_ref<InputDeviceHandle>(kHandle).out_endpoint;
  guest_ref<OhciEndpointRecord>(out_ed).head_p |= 3u;
  InputFeedbackBlock& done = guest_ref<InputFeedbackBlock>(kFeedback);
  done.event_handle = done.event = 0;
  done.result = 997;
  const uint32_t stalled_at = kFeedback + offsetof(InputFeedbackBlock, request);
  UsbRequest& stalled = request(stalled_at);
  ASSERT_EQ(stalled.function, FN_TRANSFER);
  stalled.status = ST_STALL;
  const uint16_t control_free = guest_read<uint16_t>(CONTROL_FREE);
  usb_input_output_done(stalled_at, kFeedback);
  // The block's request now clears the halt: CLEAR_FEATURE(ENDPOINT_HALT) for the OUT endpoint,
  // with no data stage (setup, status and tail records only).
  EXPECT_EQ(stalled.function, FN_CONTROL);
  std::array<uint8_t, 8> clear_setup{};
  std::memcpy(clear_setup.data(), g2h(stalled_at + offsetof(UsbRequest, setup)), 8);
  EXPECT_EQ(clear_setup, (std::array<uint8_t, 8>{0x02, 0x01, 0, 0, 0x02, 0, 0, 0}));  // the entry's OUT endpoint
  EXPECT_EQ(control_free - guest_read<uint16_t>(CONTROL_FREE), 3);
  for (int i = 0; i < 8 && guest_ref<InputFeedbackBlock>(kFeedback).result == 997; ++i) pass();
  EXPECT_EQ(guest_ref<InputFeedbackBlock>(kFeedback).result, usb_status_to_error(ST_STALL));
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(out_ed).head_p & 3u, 0u);
  f.event_handle = 0;
  f.body[0] = 0x99;
  send_to_rumble();
  EXPECT_EQ(g_rumble.left, 0x4399);
  EXPECT_EQ(guest_ref<InputFeedbackBlock>(kFeedback).result, 0u);
  // A class whose outputs go without their two-byte header sends the body alone: here the body
  // carries a header of its own, so the pad sees the bytes after it as the rumble.
  guest_ref<InputClassRecord>(kClass).flags = 2;
  const uint8_t own_header[6] = {0, 6, 0x2A, 0x1B, 0x4C, 0x3D};
  std::memcpy(f.body, own_header, sizeof own_header);
  send_to_rumble();
  EXPECT_EQ(g_rumble.left, 0x1B2A);
  EXPECT_EQ(g_rumble.right, 0x3D4C);
  EXPECT_EQ(guest_ref<InputFeedbackBlock>(kFeedback).result, 0u);
  guest_ref<InputClassRecord>(kClass).flags = 1;
  // A handle without an OUT endpoint sends the report as a class request on the default endpoint,
  // its data going out to the pad.
  const uint32_t out_endpoint = guest_ref<InputDeviceHandle>(kHandle).out_endpoint;
  guest_ref<InputDeviceHandle>(kHandle).out_endpoint = 0;
  f.body[0] = 0x5C;
  f.body[1] = 0x2E;
  f.body[2] = 0x91;
  f.body[3] = 0x0B;
  send_to_rumble();
  EXPECT_EQ(g_rumble.left, 0x2E5C);
  EXPECT_EQ(g_rumble.right, 0x0B91);
  EXPECT_EQ(guest_ref<InputFeedbackBlock>(kFeedback).result, 0u);
  guest_ref<InputDeviceHandle>(kHandle).out_endpoint = out_endpoint;
  // A polling read that the pad stalls, the same way (the read under way is let finish first):
  // the IN endpoint's halt is cleared on the pad and on the endpoint, and polling resumes.
  guest_ref<InputDeviceHandle>(kHandle).flags &= ~HANDLE_POLLING;
  for (int i = 0; i < 12; ++i) pass();
  const uint32_t in_ed = guest_ref<InputDeviceHandle>(kHandle).in_endpoint;
  guest_ref<OhciEndpointRecord>(in_ed).head_p |= 3u;
  guest_ref<InputDeviceHandle>(kHandle).flags |= HANDLE_POLLING;
  const uint32_t polling = kHandle + HANDLE_REQUEST, packets = kHandle + offsetof(InputDeviceHandle, packet_number);
  guest_write<uint32_t>(polling + offsetof(UsbRequest, status), ST_STALL);
  const uint32_t packets_before = guest_read<uint32_t>(packets);
  usb_input_report_done(polling, kHandle);
  EXPECT_EQ(guest_read<uint32_t>(packets), packets_before);  // a stalled read is no report
  for (int i = 0; i < 16; ++i) pass();
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(in_ed).head_p & 3u, 0u);
  EXPECT_GT(guest_read<uint32_t>(packets), packets_before);

  // Unplugged: the state keeps its last report with 1167, and output is refused.
  guest_ref<InputDeviceEntry>(kEntry).flags |= ENTRY_REMOVED;
  EXPECT_EQ(usb_input_get_state(kHandle, kState), ERR_NOT_CONNECTED);
  EXPECT_EQ(guest_read<uint16_t>(kState + 4), 0x11);
  EXPECT_EQ(usb_input_set_state(kHandle, kFeedback), ERR_NOT_CONNECTED);

  // The closing sequence closes the default, IN and OUT endpoints one per following frame.
  guest_ref<InputDeviceEntry>(kEntry).flags &= ~ENTRY_REMOVED;
  guest_ref<InputDeviceHandle>(kHandle).flags &= ~HANDLE_POLLING;
  const uint32_t free_endpoints = guest_read<uint32_t>(POOL_FREE_ED);
  // The steps use the handle's own close request; the bytes below the handle stay as they were.
  const std::vector<uint8_t> below(static_cast<const uint8_t*>(g2h(kEntry + 0x40)),
                                   static_cast<const uint8_t*>(g2h(kHandle)));
  usb_input_begin_close(kHandle);
  for (int i = 0; i < 12 && guest_ref<InputDeviceHandle>(kHandle).entry; ++i) pass();
  EXPECT_EQ(request(kHandle + offsetof(InputDeviceHandle, close_request)).function, FN_CLOSE);
  EXPECT_TRUE(std::equal(below.begin(), below.end(), static_cast<const uint8_t*>(g2h(kEntry + 0x40))));
  EXPECT_EQ(guest_ref<InputDeviceHandle>(kHandle).entry, 0u);
  EXPECT_EQ(guest_ref<InputDeviceHandle>(kHandle).in_endpoint, 0u);
  EXPECT_EQ(guest_ref<InputDeviceHandle>(kHandle).out_endpoint, 0u);
  EXPECT_EQ(uint32_t{guest_ref<InputDeviceEntry>(kEntry).handle}, 0u);
  EXPECT_NE(guest_read<uint32_t>(POOL_FREE_ED), free_endpoints);  // records went back

  // A close that the controller never finishes gives up after two seconds and keeps the record
  // out of the pool.
  plant(kRequests, open);
  ASSERT_EQ(usb_submit_request(node, kRequests), ST_SUCCESS);
  plant<uint32_t>(INPUT_FREE_HANDLES, 0);
  guest_ref<InputDeviceHandle>(kHandle).entry = kEntry;
  guest_ref<InputDeviceHandle>(kHandle).flags = HANDLE_DEFAULT_OPEN;
  LogCapture log;
  usb_input_close(kHandle);
  EXPECT_EQ(log.count("did not finish closing within 2000 ms"), 1u);
  EXPECT_EQ(guest_read<uint32_t>(INPUT_FREE_HANDLES), 0u);
  EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
}

// A device keeps each endpoint's data toggle in its toggle word (OUT endpoint n at bit n, IN
// endpoint n at bit 16 + n): an open starts the endpoint from its bit, and a close stores the
// endpoint's toggle back into that bit only.
TEST_F(UsbControllerTest, AnEndpointsDataToggleIsKeptInItsDeviceAcrossACloseAndAnOpen) {
  pass();
  const uint32_t node = pad_node();
  const uint32_t toggles = node + offsetof(UsbDeviceNode, toggles);
  struct Case {
    uint8_t address;
    uint32_t toggles;
    bool carry;
  };
  for (const Case& c : {Case{0x81, 1u << 17, true}, Case{0x81, 1u << 1, false}, Case{0x02, 1u << 2, true},
                        Case{0x02, 1u << 18, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.address) << " " << c.toggles);
    guest_write<uint32_t>(toggles, c.toggles);
    UsbRequest open{};
    open.length = 0x30;
    open.function = FN_OPEN;
    plant(kRequests, open);
    UsbOpenParams& o = guest_ref<UsbOpenParams>(kRequests + USB_OPEN_PARAMS);
    o.endpoint_address = c.address;
    o.type = EP_INTERRUPT;
    o.interval = 8;
    o.max_packet = 32;
    ASSERT_EQ(usb_submit_request(node, kRequests), ST_SUCCESS);
    const uint32_t e = request(kRequests).endpoint;
    ASSERT_NE(e, 0u);
    EXPECT_EQ((guest_ref<OhciEndpointRecord>(e).head_p & 2u) != 0, c.carry);
    // The endpoint's toggle flips; closed, the device's word holds it in the endpoint's bit.
    guest_ref<OhciEndpointRecord>(e).head_p ^= 2u;
    g_completed.clear();
    UsbRequest close{};
    close.length = 0x30;
    close.function = FN_CLOSE;
    close.completion = kCompletion;
    close.context = kRequests + 0x40;
    close.endpoint = e;
    plant(kRequests + 0x40, close);
    usb_submit_request(node, kRequests + 0x40);
    for (int i = 0; i < 8 && g_completed.empty(); ++i) pass();
    ASSERT_EQ(g_completed.size(), 1u);
    const uint32_t bit = (c.address & 0x80) ? 1u << (16 + (c.address & 0x0F)) : 1u << (c.address & 0x0F);
    EXPECT_EQ(guest_read<uint32_t>(toggles), c.carry ? c.toggles & ~bit : c.toggles | bit);
  }
}

// The default endpoint opens as the control endpoint 0 whatever the request's open parameters
// held before (here an interrupt IN endpoint 3).
TEST_F(UsbControllerTest, TheDefaultEndpointOpensAsControlEndpointZero) {
  pass();
  const uint32_t node = pad_node();
  UsbRequest open{};
  open.function = FN_OPEN_DEFAULT;
  plant(kRequests, open);
  UsbOpenParams& o = guest_ref<UsbOpenParams>(kRequests + USB_OPEN_PARAMS);
  o.endpoint_address = 0x83;
  o.type = EP_INTERRUPT;
  // It starts on DATA0 whatever the device's toggles or any other word say.
  o.toggle_word = kBuffer;
  guest_write<uint32_t>(kBuffer, 0xFFFFFFFFu);
  guest_ref<UsbDeviceNode>(node).toggles = 0xFFFFFFFFu;
  const uint32_t low_words[2] = {guest_read<uint32_t>(0), guest_read<uint32_t>(4)};
  guest_write<uint32_t>(0, 0xFFFFFFFFu);
  guest_write<uint32_t>(4, 0xFFFFFFFFu);
  ASSERT_EQ(usb_submit_request(node, kRequests), ST_SUCCESS);
  guest_write<uint32_t>(0, low_words[0]);
  guest_write<uint32_t>(4, low_words[1]);
  const uint32_t e = guest_ref<UsbDeviceNode>(node).default_endpoint;
  ASSERT_NE(e, 0u);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).head_p & 2, 0u);  // the toggle carry
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).type, EP_CONTROL);
  EXPECT_EQ((guest_ref<OhciEndpointRecord>(e).control >> 7) & 0xFu, 0u);     // endpoint number
  EXPECT_EQ((guest_ref<OhciEndpointRecord>(e).control >> 11) & 3u, 0u);      // direction from the TDs
  EXPECT_EQ((guest_ref<OhciEndpointRecord>(e).control >> 16) & 0x7FFu, 8u);  // the node's packet size
}

// The interfaces of one device share its default endpoint through their parent: the first to
// open it opens it, the others take it from the parent; only the last to close it closes it, and
// an interface opening it after that opens a fresh one.
TEST_F(UsbControllerTest, InterfacesShareTheirDevicesDefaultEndpointThroughTheParent) {
  pass();
  const uint32_t parent = pad_node();
  guest_ref<UsbDeviceNode>(parent).kind = NODE_COMPOSITE;
  const uint32_t interfaces[2] = {node_of_the_pad(parent, NODE_INTERFACE), node_of_the_pad(parent, NODE_INTERFACE)};
  const auto endpoint_of = [](uint32_t node) { return guest_ref<UsbDeviceNode>(node).default_endpoint; };
  const auto run = [&](uint32_t node, uint8_t function) {
    UsbRequest r{};
    r.function = function;
    plant(kRequests, r);
    const uint32_t status = usb_submit_request(node, kRequests);
    for (int i = 0; i < 4; ++i) pass();
    return status;
  };
  ASSERT_EQ(run(interfaces[0], FN_OPEN_DEFAULT), ST_SUCCESS);
  const uint32_t shared = endpoint_of(interfaces[0]);
  ASSERT_NE(shared, 0u);
  EXPECT_EQ(endpoint_of(parent), shared);
  const uint32_t free_endpoints = guest_read<uint32_t>(POOL_FREE_ED);
  EXPECT_EQ(run(interfaces[1], FN_OPEN_DEFAULT), ST_SUCCESS);
  EXPECT_EQ(endpoint_of(interfaces[1]), shared);
  EXPECT_EQ(guest_read<uint32_t>(POOL_FREE_ED), free_endpoints);  // no second endpoint
  EXPECT_EQ(run(interfaces[0], FN_CLOSE_DEFAULT), ST_SUCCESS);    // the other still holds it
  EXPECT_EQ(endpoint_of(interfaces[0]), 0u);
  EXPECT_EQ(endpoint_of(parent), shared);
  run(interfaces[1], FN_CLOSE_DEFAULT);
  EXPECT_EQ(endpoint_of(interfaces[1]), 0u);
  EXPECT_EQ(endpoint_of(parent), 0u);
  ASSERT_EQ(run(interfaces[0], FN_OPEN_DEFAULT), ST_SUCCESS);
  EXPECT_NE(endpoint_of(interfaces[0]), 0u);
  EXPECT_EQ(endpoint_of(parent), endpoint_of(interfaces[0]));
}

TEST_F(UsbControllerTest, ASynchronousRequestThatNeverFinishesTimesOut) {
  pass();
  const uint32_t node = pad_node();
  UsbRequest open{};
  open.function = FN_OPEN_DEFAULT;
  plant(kRequests, open);
  ASSERT_EQ(usb_submit_request(node, kRequests), ST_SUCCESS);
  // No frame passes run: the controller never answers.
  UsbRequest r{};
  r.function = FN_CONTROL;
  r.length_or_link = 8;
  r.buffer = kBuffer;
  r.direction = 2;
  const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 8, 0};
  std::memcpy(r.setup, setup, 8);
  plant(kRequests + 0x40, r);
  LogCapture log;
  EXPECT_EQ(usb_submit_request(node, kRequests + 0x40), ST_TIMED_OUT);
  EXPECT_EQ(log.count("got no answer within 2000 ms"), 1u);
  EXPECT_EQ(request(kRequests + 0x40).completion, 0u);
  EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
  // When the controller answers late, nothing reaches the wait that is gone.
  pass();
  EXPECT_EQ(request(kRequests + 0x40).state & RQ_FINISHED, RQ_FINISHED);
  EXPECT_EQ(request(kRequests + 0x40).length_or_link, 8u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- start-of-frame lists

class UsbListsTest : public UsbStackTest {
 protected:
  void SetUp() override {
    UsbStackTest::SetUp();
    carve(8, 0, 40, 13, 4);
    fake_hc();
  }
  OhciHcca& hcca() { return guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA)); }
  void frame(uint16_t f) {
    hcca().frame_number = f;
    usb_hcd_dpc(0, kHc, 0, 0);
  }
  uint32_t endpoint_request(uint32_t at, uint8_t function, uint32_t endpoint, uint32_t toggles = 0) {
    UsbRequest r{};
    r.function = function;
    r.completion = kCompletion;
    r.endpoint = endpoint;
    r.buffer = toggles;
    plant(at, r);
    return usb_hcd_submit(kHc, at);
  }
};

TEST_F(UsbListsTest, ACloseAtTheLastFrameBeforeTheWrapCompletes) {
  const uint32_t e = open(kRequests, 3, 0x81, EP_INTERRUPT, 8);
  guest_ref<OhciEndpointRecord>(e).head_p |= 2;  // the controller left DATA1 next
  constexpr uint32_t kToggles = 0x300300;
  plant<uint32_t>(kToggles, 0);
  hcca().frame_number = 0xFFFF;
  EXPECT_EQ(endpoint_request(kRequests + 0x40, FN_CLOSE, e, kToggles), ST_PENDING);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).pause_frame, 0x10000u);
  EXPECT_NE(guest_ref<OhciEndpointRecord>(e).control & ED_SKIP, 0u);
  frame(0xFFFF);
  EXPECT_TRUE(g_completed.empty());
  frame(0x0002);  // the count ran past 65536 without an overflow interrupt
  ASSERT_EQ(g_completed.size(), 1u);
  EXPECT_EQ(request(kRequests + 0x40).status, 0u);
  EXPECT_EQ(guest_read<uint32_t>(kToggles), 1u << 17);  // IN endpoint 1 resumes at DATA1
  EXPECT_EQ(guest_read<uint32_t>(POOL_FREE_ED), e);     // the record went back
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).close_list, 0u);
}

TEST_F(UsbListsTest, CancelsTakeARequestOutOfItsQueue) {
  const uint32_t e = open(kRequests, 1, 0x81, EP_BULK, 64);
  const uint32_t a = kRequests + 0x40, b = kRequests + 0x80, c = kRequests + 0xC0;
  for (uint32_t r : {a, b, c}) ASSERT_EQ(transfer(r, FN_TRANSFER, e, 64, kBuffer, 2), ST_PENDING);
  const std::vector<uint32_t> before = queued(e);
  ASSERT_EQ(before.size(), 3u);
  hcca().frame_number = 100;
  EXPECT_EQ(usb_hcd_cancel(kHc, b), ST_CANCEL_PENDING);
  EXPECT_EQ(usb_hcd_cancel(kHc, b), ST_CANCEL_PENDING);  // a second cancel changes nothing
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).pause_count, 1);
  frame(100);
  EXPECT_TRUE(g_completed.empty());  // the pause frame has not passed
  frame(101);
  ASSERT_EQ(g_completed.size(), 1u);
  EXPECT_EQ(g_completed[0].request, b);
  EXPECT_EQ(request(b).status, ST_CANCELLED);
  const std::vector<uint32_t> after = queued(e);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(td(after[0]).request, a);
  EXPECT_EQ(td(after[1]).request, c);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).control & ED_SKIP, 0u);  // running again

  // A request still waiting for descriptors is cancelled at once.
  guest_write<uint16_t>(BULK_FREE, 0);
  const uint32_t d = kRequests + 0x100;
  ASSERT_EQ(transfer(d, FN_TRANSFER, e, 64, kBuffer, 2), ST_PENDING);
  EXPECT_EQ(request(d).state, RQ_WAITING);
  const uint8_t waiting = guest_ref<OhciEndpointRecord>(e).waiting;
  ASSERT_GT(waiting, 0u);
  EXPECT_EQ(usb_hcd_cancel(kHc, d), ST_SUCCESS);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).waiting, waiting - 1);
  EXPECT_EQ(request(d).status, ST_CANCELLED);
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).bulk_wait_head, 0u);
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).bulk_wait_tail, 0u);
}

// The three entries of the waiting-queue unlink, each on its own queue (the controller's control
// and bulk queues, an endpoint's own queue): the tail, then the head, then the last one, and a
// request not in the queue changes nothing.
TEST_F(UsbListsTest, EachWaitingQueueEntryUnlinksFromItsOwnQueue) {
  const uint32_t endpoint = kRequests + 0x400;
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  struct Queue {
    const char* what;
    std::function<void(uint32_t)> unlink;
    uint32_t head, tail;
  };
  const Queue queues[] = {
      {"control", [&](uint32_t r) { usb_hcd_unlink_waiting_control(kHc, r); }, h2g(&x.control_wait_head),
       h2g(&x.control_wait_tail)},
      {"bulk", [&](uint32_t r) { usb_hcd_unlink_waiting_bulk(kHc, r); }, h2g(&x.bulk_wait_head),
       h2g(&x.bulk_wait_tail)},
      {"interrupt", [&](uint32_t r) { usb_hcd_unlink_waiting_interrupt(endpoint, r); },
       endpoint + offsetof(OhciEndpointRecord, queue_head), endpoint + offsetof(OhciEndpointRecord, queue_tail)},
  };
  const uint32_t a = kRequests + 0x40, b = kRequests + 0x80, c = kRequests + 0xC0, stranger = kRequests + 0x100;
  for (const Queue& q : queues) {
    SCOPED_TRACE(q.what);
    // Every queue word and link starts clear, so a write to another queue's words shows.
    std::memset(&x.control_wait_head, 0, 4 * sizeof(uint32_t));
    std::memset(g2h(endpoint), 0, sizeof(OhciEndpointRecord));
    for (uint32_t r : {a, b, c, stranger}) std::memset(g2h(r), 0, sizeof(UsbRequest));
    request(a).link = b;
    request(b).link = c;
    guest_write<uint32_t>(q.head, a);
    guest_write<uint32_t>(q.tail, c);
    auto words = [&] {
      return std::vector<uint32_t>{guest_read<uint32_t>(q.head), guest_read<uint32_t>(q.tail), request(a).link,
                                   request(b).link};
    };
    q.unlink(stranger);
    EXPECT_EQ(words(), (std::vector<uint32_t>{a, c, b, c}));
    q.unlink(c);
    EXPECT_EQ(words(), (std::vector<uint32_t>{a, b, b, 0}));
    q.unlink(a);
    EXPECT_EQ(words(), (std::vector<uint32_t>{b, b, 0, 0}));
    q.unlink(b);
    EXPECT_EQ(words(), (std::vector<uint32_t>{0, 0, 0, 0}));
    // The other queues' words were never touched.
    uint32_t others = 0;
    for (const Queue& o : queues)
      if (o.head != q.head) others |= guest_read<uint32_t>(o.head) | guest_read<uint32_t>(o.tail);
    EXPECT_EQ(others, 0u);
  }
}

TEST_F(UsbListsTest, ARequestRetiredWhileItsCancelWaitsLeavesTheCancelList) {
  const uint32_t e = open(kRequests, 1, 0x81, EP_BULK, 64);
  const uint32_t a = kRequests + 0x40, b = kRequests + 0x80;
  for (uint32_t r : {a, b}) ASSERT_EQ(transfer(r, FN_TRANSFER, e, 64, kBuffer, 2), ST_PENDING);
  const std::vector<uint32_t> q = queued(e);
  ASSERT_EQ(q.size(), 2u);
  hcca().frame_number = 100;
  EXPECT_EQ(usb_hcd_cancel(kHc, a), ST_CANCEL_PENDING);
  EXPECT_EQ(usb_hcd_cancel(kHc, b), ST_CANCEL_PENDING);
  ASSERT_EQ(guest_ref<UsbHcExtension>(kHc).cancel_list, b);  // b was put in front of a
  // Before the start of frame the controller retires a, the second of the cancel list.
  td(q[0]).control &= 0x0FFFFFFFu;
  td(q[0]).cbp = 0;
  td(q[0]).next_td = 0;
  OhciEndpointRecord& x = guest_ref<OhciEndpointRecord>(e);
  x.head_p = td(q[1]).phys | (x.head_p & 2u);
  hcca().done_head = td(q[0]).phys;
  guest_ref<UsbHcExtension>(kHc).causes = usb::INT_WDH;
  usb_hcd_dpc(0, kHc, 0, 0);
  ASSERT_EQ(g_completed.size(), 1u);
  EXPECT_EQ(g_completed[0].request, a);
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).cancel_list, b);
  EXPECT_EQ(request(b).link, 0u);  // a is out of the list
  // a took back one of the two pauses: the endpoint stays paused for b.
  EXPECT_EQ(x.pause_count, 1);
  EXPECT_TRUE(x.control & ED_SKIP);
  frame(101);
  ASSERT_EQ(g_completed.size(), 2u);
  EXPECT_EQ(g_completed[1].request, b);
  EXPECT_EQ(request(b).status, ST_CANCELLED);
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).cancel_list, 0u);
}

// The start-of-frame interrupt is acknowledged and enabled again only while a request on the
// start-of-frame lists waits for a later frame: the frame that keeps a cancel waiting does so (the
// status register, plain memory here, shows the acknowledgement); a frame with nothing waiting,
// before the cancel or once it is served, leaves the register alone.
TEST_F(UsbListsTest, TheStartOfFrameInterruptIsKeptOnOnlyWhileACancelWaits) {
  const uint32_t e = open(kRequests, 1, 0x81, EP_BULK, 64);
  const uint32_t a = kRequests + 0x40;
  ASSERT_EQ(transfer(a, FN_TRANSFER, e, 64, kBuffer, 2), ST_PENDING);
  plant<uint32_t>(kFakeRegs + R_INT_STATUS, 0);
  frame(99);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_INT_STATUS), 0u);
  hcca().frame_number = 100;
  EXPECT_EQ(usb_hcd_cancel(kHc, a), ST_CANCEL_PENDING);
  plant<uint32_t>(kFakeRegs + R_INT_STATUS, 0);
  frame(100);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_INT_STATUS), usb::INT_SF);
  plant<uint32_t>(kFakeRegs + R_INT_STATUS, 0);
  frame(101);
  EXPECT_EQ(request(a).status, ST_CANCELLED);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_INT_STATUS), 0u);
}

TEST_F(UsbListsTest, EndpointStateReportsAndChangesHaltAndToggle) {
  const uint32_t e = open(kRequests, 2, 0x81, EP_BULK, 64);
  OhciEndpointRecord& x = guest_ref<OhciEndpointRecord>(e);
  struct Case {
    uint32_t head_before, flags, head_after;
  };
  // Bit 2 clears the toggle carry, bit 3 sets it (after bit 2), bit 0 keeps a halt.
  const Case cases[] = {{0x3, 0x0, 0x2}, {0x3, 0x1, 0x3}, {0x1, 0x8, 0x2}, {0x1, 0x9, 0x3},
                        {0x2, 0x4, 0x0}, {0x3, 0x5, 0x1}, {0x0, 0xC, 0x2}, {0x0, 0x1, 0x0}};
  for (const Case& c : cases) {
    x.head_p = 0x1000 | c.head_before;
    UsbRequest r{};
    r.function = FN_SET_STATE;
    r.endpoint = e;
    r.length_or_link = c.flags;
    plant(kRequests + 0x40, r);
    EXPECT_EQ(usb_hcd_submit(kHc, kRequests + 0x40), ST_SUCCESS);
    EXPECT_EQ(x.head_p, 0x1000 | c.head_after) << "flags " << c.flags << " on " << c.head_before;
  }
  // Reading: the halt bit, and 2 while the endpoint has requests waiting or in the controller.
  struct Read {
    uint32_t head;
    uint8_t waiting, owning;
    uint32_t state;
  };
  const Read reads[] = {{0x1003, 0, 0, 1}, {0x1002, 0, 0, 0}, {0x1000, 1, 0, 2}, {0x1001, 0, 3, 3}};
  for (const Read& c : reads) {
    x.head_p = c.head;
    x.waiting = c.waiting;
    x.owning = c.owning;
    UsbRequest r{};
    r.function = FN_GET_STATE;
    r.endpoint = e;
    r.length_or_link = 0xFFFF;
    plant(kRequests + 0x40, r);
    EXPECT_EQ(usb_hcd_submit(kHc, kRequests + 0x40), ST_SUCCESS);
    EXPECT_EQ(request(kRequests + 0x40).length_or_link, c.state) << c.head;
  }
}

TEST_F(UsbListsTest, AnInterruptEndpointHoldsAtMostThreePacketsAtOnce) {
  const uint32_t e = open(kRequests, 3, 0x81, EP_INTERRUPT, 8);
  // Two one-packet requests and a two-packet one: the third waits until the first retires.
  ASSERT_EQ(transfer(kRequests + 0x40, FN_TRANSFER, e, 8, kBuffer, 2), ST_PENDING);
  ASSERT_EQ(transfer(kRequests + 0x80, FN_TRANSFER, e, 8, kBuffer + 0x100, 2), ST_PENDING);
  ASSERT_EQ(transfer(kRequests + 0xC0, FN_TRANSFER, e, 16, kBuffer + 0x200, 2), ST_PENDING);
  EXPECT_EQ(queued(e).size(), 2u);
  EXPECT_EQ(request(kRequests + 0xC0).state, RQ_WAITING);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).tds_in_use, 2);
  // A request of more than three packets could never be served.
  EXPECT_EQ(transfer(kRequests + 0x100, FN_TRANSFER, e, 32, kBuffer, 2), ST_TOO_MANY_TDS);
  // One request on its own may use all three.
  const uint32_t f = open(kRequests + 0x140, 3, 0x82, EP_INTERRUPT, 8);
  ASSERT_EQ(transfer(kRequests + 0x180, FN_TRANSFER, f, 24, kBuffer, 2), ST_PENDING);
  EXPECT_EQ(queued(f).size(), 3u);
}

// A bulk request is built when the free budget holds exactly its descriptors, and the budget is
// then spent; one descriptor short, it waits and the budget stays as it was.
TEST_F(UsbListsTest, ABulkRequestIsBuiltWhenTheFreeBudgetHoldsExactlyItsDescriptors) {
  const uint32_t e = open(kRequests, 1, 0x02, EP_BULK, 64);
  guest_write<uint16_t>(BULK_FREE, 3);  // 192 bytes in 64-byte packets: three descriptors
  ASSERT_EQ(transfer(kRequests + 0x40, FN_TRANSFER, e, 192, kBuffer, 2), ST_PENDING);
  EXPECT_EQ(request(kRequests + 0x40).state & RQ_BUILT, RQ_BUILT);
  EXPECT_EQ(queued(e).size(), 3u);
  EXPECT_EQ(guest_read<uint16_t>(BULK_FREE), 0u);
  guest_write<uint16_t>(BULK_FREE, 2);
  ASSERT_EQ(transfer(kRequests + 0x80, FN_TRANSFER, e, 192, kBuffer, 2), ST_PENDING);
  EXPECT_EQ(request(kRequests + 0x80).state, RQ_WAITING);
  EXPECT_EQ(queued(e).size(), 3u);
  EXPECT_EQ(guest_read<uint16_t>(BULK_FREE), 2u);
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).bulk_wait_head, kRequests + 0x80);
}

// An abort cancels a request still waiting for descriptors and takes it off the endpoint's count
// of waiting requests, so the count is back to none and the waiting queue's head is clear.
TEST_F(UsbListsTest, AnAbortTakesAWaitingRequestOffTheEndpointsCount) {
  const uint32_t e = open(kRequests, 3, 0x81, EP_INTERRUPT, 8);
  ASSERT_EQ(transfer(kRequests + 0x40, FN_TRANSFER, e, 16, kBuffer, 2), ST_PENDING);
  ASSERT_EQ(transfer(kRequests + 0x80, FN_TRANSFER, e, 16, kBuffer + 0x100, 2), ST_PENDING);
  ASSERT_EQ(request(kRequests + 0x80).state, RQ_WAITING);
  ASSERT_EQ(guest_ref<OhciEndpointRecord>(e).waiting, 1);
  hcca().frame_number = 3;
  endpoint_request(kRequests + 0xC0, FN_ABORT, e);
  EXPECT_EQ(request(kRequests + 0x80).status, ST_CANCELLED);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).waiting, 0);
  frame(4);
  EXPECT_EQ(request(kRequests + 0x40).status, ST_CANCELLED);
  EXPECT_EQ(guest_ref<OhciEndpointRecord>(e).waiting, 0);
}

// The controller's bulk requests waiting for descriptors share one queue: an abort cancels its
// own endpoint's and leaves the others queued in their order, the queue ending after the last of
// them, so that cancelling those empties it.
TEST_F(UsbListsTest, AnAbortLeavesOtherEndpointsWaitingRequestsQueuedInOrder) {
  const uint32_t e = open(kRequests, 1, 0x02, EP_BULK, 64), f = open(kRequests + 0x40, 1, 0x83, EP_BULK, 64);
  guest_write<uint16_t>(BULK_FREE, 0);
  const uint32_t f1 = kRequests + 0x80, e1 = kRequests + 0xC0, f2 = kRequests + 0x100, e2 = kRequests + 0x140;
  for (const auto& [r, endpoint] : {std::pair{f1, f}, {e1, e}, {f2, f}, {e2, e}}) {
    ASSERT_EQ(transfer(r, FN_TRANSFER, endpoint, 64, kBuffer, 2), ST_PENDING);
  }
  EXPECT_EQ(endpoint_request(kRequests + 0x180, FN_ABORT, e), ST_SUCCESS);
  EXPECT_EQ(request(e1).status, ST_CANCELLED);
  EXPECT_EQ(request(e2).status, ST_CANCELLED);
  const UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  EXPECT_EQ(x.bulk_wait_head, f1);
  EXPECT_EQ(request(f1).link, f2);
  EXPECT_EQ(request(f2).link, 0u);
  EXPECT_EQ(x.bulk_wait_tail, f2);
  EXPECT_EQ(usb_hcd_cancel(kHc, f2), ST_SUCCESS);
  EXPECT_EQ(usb_hcd_cancel(kHc, f1), ST_SUCCESS);
  EXPECT_EQ(x.bulk_wait_head, 0u);
  EXPECT_EQ(x.bulk_wait_tail, 0u);
}

TEST_F(UsbListsTest, AnAbortEndsEveryTransferOfTheEndpoint) {
  const uint32_t e = open(kRequests, 1, 0x02, EP_BULK, 64);
  ASSERT_EQ(transfer(kRequests + 0x40, FN_TRANSFER, e, 128, kBuffer, 1), ST_PENDING);
  ASSERT_EQ(transfer(kRequests + 0x80, FN_TRANSFER, e, 64, kBuffer, 1), ST_PENDING);
  const uint16_t budget = guest_read<uint16_t>(BULK_BUDGET);
  hcca().frame_number = 7;
  EXPECT_EQ(endpoint_request(kRequests + 0xC0, FN_ABORT, e), ST_PENDING);
  // A second endpoint's abort parked in the same frame is served with the first.
  const uint32_t f = open(kRequests + 0x100, 1, 0x83, EP_BULK, 64);
  ASSERT_EQ(transfer(kRequests + 0x140, FN_TRANSFER, f, 64, kBuffer + 0x100, 2), ST_PENDING);
  EXPECT_EQ(endpoint_request(kRequests + 0x180, FN_ABORT, f), ST_PENDING);
  frame(8);
  ASSERT_EQ(g_completed.size(), 5u);
  EXPECT_EQ(request(kRequests + 0x40).status, ST_CANCELLED);
  EXPECT_EQ(request(kRequests + 0x80).status, ST_CANCELLED);
  EXPECT_EQ(request(kRequests + 0xC0).status, 0u);
  EXPECT_EQ(request(kRequests + 0x140).status, ST_CANCELLED);
  EXPECT_EQ(request(kRequests + 0x180).status, 0u);
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).abort_list, 0u);
  for (const uint32_t x : {e, f}) {
    const OhciEndpointRecord& r = guest_ref<OhciEndpointRecord>(x);
    EXPECT_EQ(r.tail_p, 0u);  // empty again
    EXPECT_EQ(r.pause_count, 0);
    EXPECT_EQ(r.flags & EDF_PAUSE, 0);
    EXPECT_EQ(r.control & ED_SKIP, 0u);  // the pause is over
  }
  EXPECT_EQ(guest_read<uint16_t>(BULK_FREE), budget);  // every descriptor came back
}

}  // namespace

namespace {

std::vector<uint32_t> g_resets, g_reset_contexts;

void reset_done() {
  GuestRegisters& r = guest_regs();
  g_resets.push_back(guest_read<uint32_t>(r.esp + 4));
  g_reset_contexts.push_back(guest_read<uint32_t>(r.esp + 8));
  r.esp += 12;
}

class UsbRootHubTest : public UsbControllerTest {
 protected:
  static constexpr uint32_t kResetDone = 0x00401200;
  void SetUp() override {
    g_resets.clear();
    g_reset_contexts.clear();
    UsbControllerTest::SetUp();
    dispatch_register(kResetDone, &reset_done, "reset completion");
  }
  // The enumerator's node for the device on root port `port`, 0 when none (the enumerator's timer
  // never fires here: no timer thread runs).
  uint32_t device_on(uint32_t port) {
    return usb_node_find_child_by_port(guest_ref<UsbHostController>(usb_first_host_controller()).root_hub, port);
  }
  uint32_t devices_on_root() {
    uint32_t n = 0;
    for (uint32_t c = usb_node_first_child(guest_ref<UsbHostController>(usb_first_host_controller()).root_hub); c;
         c = usb_node_next_sibling(c))
      ++n;
    return n;
  }
};

TEST_F(UsbRootHubTest, PortsReportArrivalsAndFinishResets) {
  pass();  // the pad arrives on port 3 and the enumerator takes it
  const uint32_t first = device_on(3);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(first).kind, NODE_ENUMERATING);
  EXPECT_EQ(guest_ref<UsbEnumerator>(ENUMERATOR).current, first);
  EXPECT_EQ(devices_on_root(), 1u);
  EXPECT_EQ(guest_ref<UsbHcExtension>(hc_).ports_reported, 0x04);
  EXPECT_EQ(reg(HC_RH_PORT_STATUS + 8) & 0xFFFF0000u, 0u);  // the change bits were acknowledged

  usb_hcd_rh_reset_port(hc_, 3, kResetDone, 0x77);
  EXPECT_EQ(reg(HC_RH_PORT_STATUS + 8) & 2, 2u);  // the emulation enables the port at once
  pass();
  ASSERT_EQ(g_resets.size(), 1u);
  EXPECT_EQ(g_resets[0], 0u);  // full speed
  EXPECT_EQ(guest_ref<UsbHcExtension>(hc_).rh_reset_routine, 0u);
  // The reset's time-out was taken back with it.
  EXPECT_EQ(guest_ref<DispatcherHeader>(hc_ + offsetof(UsbHcExtension, rh_timer)).inserted, 0);
  EXPECT_EQ(devices_on_root(), 1u);  // a reset alone reports no connect change

  // A reset the port never finishes ends once, through the time-out: the reset armed the root
  // hub's timer with the DPC that runs the time-out for this controller.
  usb_hcd_rh_reset_port(hc_, 1, kResetDone, 0x78);
  const uint32_t dpc = guest_read<GuestTimer>(hc_ + offsetof(UsbHcExtension, rh_timer)).dpc;
  EXPECT_EQ(dpc, hc_ + offsetof(UsbHcExtension, rh_dpc));
  EXPECT_EQ(guest_read<GuestDpc>(dpc).routine, guest_addr::usb_hcd_rh_reset_timeout);
  EXPECT_EQ(guest_read<GuestDpc>(dpc).context, hc_);
  usb_hcd_rh_reset_timeout(0, hc_, 0, 0);
  usb_hcd_rh_reset_timeout(0, hc_, 0, 0);
  ASSERT_EQ(g_resets.size(), 2u);
  EXPECT_EQ(g_resets[1], 0x80000600u);
  EXPECT_EQ(g_reset_contexts, (std::vector<uint32_t>{0x77, 0x78}));  // each with its own context
  EXPECT_EQ(guest_ref<UsbHcExtension>(hc_).rh_reset_context, 0u);

  // A second connect on a port whose device never left: a departure, then the arrival.
  const uint32_t masks = 0x300400;
  plant<uint32_t>(masks, 0x00040004);
  usb_hcd_rh_port_changes(hc_, masks);
  EXPECT_EQ(guest_ref<UsbEnumerator>(ENUMERATOR).abort, 1);  // the device being enumerated left
  const uint32_t second = device_on(3);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(guest_ref<UsbDeviceNode>(second).kind, NODE_WAITING);
  EXPECT_EQ(guest_ref<UsbEnumerator>(ENUMERATOR).pending, second);
  EXPECT_EQ(devices_on_root(), 1u);
  plant<uint32_t>(masks, 0x00000004);
  usb_hcd_rh_port_changes(hc_, masks);
  EXPECT_EQ(device_on(3), 0u);  // the waiting device left: its node is free again
  EXPECT_EQ(guest_ref<UsbDeviceNode>(second).kind, NODE_FREE);
  EXPECT_EQ(guest_ref<UsbEnumerator>(ENUMERATOR).pending, 0u);
  EXPECT_EQ(guest_ref<UsbHcExtension>(hc_).ports_reported, 0);
}

// A reset waits for a port's reset change: a connect change alone leaves it waiting, and its
// time-out ends it. (The emulated ports end every reset at once, so the waiting reset is set up
// as the reset routine leaves it, without the port write.)
// A finished reset reports the speed the port found: a low-speed device (bit 9 of its status)
// gives the low-speed code, any other the full-speed 0. Registers of plain memory stand in for the
// controller's, which has no low-speed device to show.
TEST_F(UsbRootHubTest, AResetOfALowSpeedDeviceReportsItsSpeed) {
  constexpr uint32_t kRegs = 0x318000;
  UsbHcExtension& x = guest_ref<UsbHcExtension>(hc_);
  const uint32_t regs = x.regs;
  x.regs = kRegs;
  struct Case {
    uint32_t status, reported;
  };
  for (const Case c : {Case{0x00100203u, 0x01000000u}, Case{0x00100103u, 0u}, Case{0x00100403u, 0u}}) {
    SCOPED_TRACE(c.status);
    g_resets.clear();
    std::memset(g2h(kRegs), 0, 0x80);
    plant<uint32_t>(kRegs + HC_RH_PORT_STATUS + 4, c.status);  // port 2: reset finished, connected
    x.rh_reset_routine = kResetDone;
    x.rh_reset_context = 0x7A;
    usb_hcd_rh_status_change(hc_);
    EXPECT_EQ(g_resets, std::vector<uint32_t>{c.reported});
  }
  x.regs = regs;
}

// A root-hub status change reports only the ports whose connect-change bit is set, each as an
// arrival or a departure by its connect bit, and acknowledges every port's change bits. Registers
// of plain memory stand in for the controller's.
TEST_F(UsbRootHubTest, AStatusChangeReportsOnlyThePortsWhoseConnectionChanged) {
  constexpr uint32_t kRegs = 0x318000;
  UsbHcExtension& x = guest_ref<UsbHcExtension>(hc_);
  const uint32_t regs = x.regs;
  x.regs = kRegs;
  std::memset(g2h(kRegs), 0, 0x80);
  auto port = [&](uint32_t p) -> uint32_t& { return guest_ref<uint32_t>(kRegs + HC_RH_PORT_STATUS + 4 * (p - 1)); };
  ASSERT_EQ(x.ports_reported, 0);
  port(1) = 0x00010001u;  // connect change, connected
  usb_hcd_rh_status_change(hc_);
  const uint32_t on_one = device_on(1);
  ASSERT_NE(on_one, 0u);
  EXPECT_EQ(x.ports_reported, 0x01);
  EXPECT_EQ(port(1), 0x00010000u);  // the change bits written back to acknowledge them
  // Port 1 stays connected without a change; port 2 arrives; port 4 changes with nothing there
  // and nothing reported before.
  port(1) = 0x00000001u;
  port(2) = 0x00010001u;
  port(4) = 0x00010000u;
  usb_hcd_rh_status_change(hc_);
  EXPECT_EQ(device_on(1), on_one);
  EXPECT_NE(device_on(2), 0u);
  EXPECT_EQ(device_on(4), 0u);
  EXPECT_EQ(x.ports_reported, 0x03);
  EXPECT_EQ(port(1), 0u);
  // Port 1's device leaves; port 2 stays.
  port(1) = 0x00010000u;
  port(2) = 0x00000001u;
  usb_hcd_rh_status_change(hc_);
  EXPECT_EQ(device_on(1), 0u);
  EXPECT_NE(device_on(2), 0u);
  EXPECT_EQ(x.ports_reported, 0x02);
  x.regs = regs;
}

TEST_F(UsbRootHubTest, AConnectChangeLeavesAWaitingResetWaiting) {
  guest_ref<UsbHcExtension>(hc_).rh_reset_routine = kResetDone;
  guest_ref<UsbHcExtension>(hc_).rh_reset_context = 0x79;
  pass();  // the pad arrives on port 3
  EXPECT_NE(device_on(3), 0u);
  EXPECT_TRUE(g_resets.empty());
  EXPECT_EQ(guest_ref<UsbHcExtension>(hc_).rh_reset_routine, kResetDone);
  usb_hcd_rh_reset_timeout(0, hc_, 0, 0);
  EXPECT_EQ(g_resets, std::vector<uint32_t>{0x80000600u});
}

}  // namespace

namespace {

// ---------------------------------------------------------------- frame clock

// Taking over a controller that no firmware owns: one in reset or running is left as it is; one
// suspended or resuming is put into resume (the functional state's bit 7 cleared, bit 6 set, the
// other bits kept) and given its 20 ms.
TEST_F(UsbStackTest, TakingOverAControllerResumesItOnlyWhenSuspendedOrResuming) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  struct Case {
    uint32_t control, after;
  };
  for (const Case c : {Case{0x03, 0x03}, Case{0x83, 0x83}, Case{0xC3, 0x43}, Case{0x47, 0x47}, Case{0xC0, 0x40}}) {
    SCOPED_TRACE(c.control);
    plant<uint32_t>(kFakeRegs + R_CONTROL, c.control);
    usb_hc_take_ownership(kHc);
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_CONTROL), c.after);
  }
}

// The controller's registers served from plain memory, with the firmware's ownership (bit 8 of
// the control register) given up once the control register has been read `release_at` times.
struct OwnedRegisters {
  uint32_t control_reads = 0, release_at = 0;
  static uint32_t load(uint32_t at, void* ctx) {
    auto& r = *static_cast<OwnedRegisters*>(ctx);
    if (at == kFakeRegs + R_CONTROL && ++r.control_reads == r.release_at)
      guest_write<uint32_t>(at, guest_read<uint32_t>(at) & ~0x100u);
    return guest_read<uint32_t>(at);
  }
  static void store(uint32_t at, uint32_t value, void*) { guest_write<uint32_t>(at, value); }
};
bool no_trapped_access(plat::TrapRegisters&, uintptr_t, uint32_t, bool, void*) { return false; }

// A controller the firmware owns is asked for ownership (OwnershipChangeRequest) and polled once
// a millisecond, 500 times: an owner letting go by the last poll is waited for quietly; one that
// never does is given up on with a line in the log.
TEST_F(UsbStackTest, TakingOverAControllerTheFirmwareOwnsPollsItFiveHundredTimes) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  static constexpr MmioDirectOps kRoad{&OwnedRegisters::load, &OwnedRegisters::store};
  struct Case {
    uint32_t release_at;  // 0: never
    uint32_t control_reads;
    size_t log_lines;
  };
  // The first read finds the owner; poll k is read k + 1.
  for (const Case c : {Case{4, 4, 0}, Case{501, 501, 0}, Case{0, 501, 1}}) {
    SCOPED_TRACE(c.release_at);
    OwnedRegisters regs;
    regs.release_at = c.release_at;
    plant<uint32_t>(kFakeRegs + R_CONTROL, 0x183);
    plant<uint32_t>(kFakeRegs + R_COMMAND_STATUS, 0x02);
    ASSERT_TRUE(mmio_claim_range(kFakeRegs, kFakeRegs + 0xFFF, &no_trapped_access, &regs, "owned registers", &kRoad));
    LogCapture log;
    usb_hc_take_ownership(kHc);
    mmio_release_range(kFakeRegs);
    EXPECT_EQ(regs.control_reads, c.control_reads);
    EXPECT_EQ(log.count("did not let go within 500 ms"), c.log_lines);
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_COMMAND_STATUS), 0x0Au);
  }
}

TEST_F(UsbStackTest, TheFrameClockFollowsTheSampleClock) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  OhciHcca& hcca = guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA));
  constexpr uint32_t kInterval = 0x27782EDF;  // FI 11999, FIT clear
  plant<uint32_t>(kFakeRegs + R_FM_INTERVAL, kInterval);
  auto step = [&](uint16_t frame, uint32_t samples) {
    hcca.frame_number = frame;
    plant<uint32_t>(AUDIO_SAMPLE_COUNT, samples);
    usb_lock_frame_clock_to_audio(kHc);
  };
  auto fi = [&] { return guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL) & 0x3FFF; };
  step(19, 0);
  EXPECT_EQ(x.clock[0], 0u);  // fewer than 20 frames: no measurement
  step(20, 100);
  EXPECT_EQ(static_cast<int32_t>(x.clock[0]), 20 * 48 - 100);
  EXPECT_EQ(x.clock[2], 20u);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL), kInterval);
  // 30 frames later the USB side is 48 samples ahead: one bit time longer, FIT toggled.
  step(50, 100 + 30 * 48 - 48);
  EXPECT_EQ(fi(), 12000u);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL) >> 31, 1u);
  EXPECT_EQ(x.clock[1], 1u);
  // A jump of more than three frames restarts the measurement and leaves FI alone.
  step(80, 100 + 60 * 48 - 48 * 6);
  EXPECT_EQ(fi(), 12000u);
  EXPECT_EQ(x.clock[1], 0u);
  EXPECT_EQ(x.clock[2], 80u);
  // Within 94 samples behind there is no drift; 95 behind gives -1 and one bit time shorter.
  const uint32_t base_samples = 80 * 48 - x.clock[0];
  step(100, base_samples + 20 * 48 + 94);
  EXPECT_EQ(fi(), 12000u);
  step(120, base_samples + 40 * 48 + 95);
  EXPECT_EQ(fi(), 11999u);
  EXPECT_EQ(static_cast<int32_t>(x.clock[1]), -1);
  // The same drift, still there 25000 frames later, is corrected again only after more than 25000.
  step(120 + 25000, base_samples + (120 + 25000 - 80) * 48 + 95);
  EXPECT_EQ(fi(), 11999u);
  step(120 + 25001, base_samples + (120 + 25001 - 80) * 48 + 95);
  EXPECT_EQ(fi(), 11998u);
  EXPECT_EQ(x.clock[2], 120u + 25001u);

  // The controller DPC runs the lock on every pass without reporting its interrupt brackets, so
  // the stop-at-first-report switch does not end the program there.
  ScopedEnv trap("VEXLIN_UNIMPL_TRAP", "1");
  LogCapture log;
  for (int i = 0; i < 3; ++i) usb_hcd_dpc(0, kHc, 0, 0);
  EXPECT_EQ(log.count("[UNIMPL]"), 0u);
}

// The first measurement (no base yet) only takes the clocks' offset as its base, however close
// the two clocks stand: a drift of a frame or two either way then is no drift, and FI is left
// alone.
TEST_F(UsbStackTest, TheFirstMeasurementOnlyTakesTheOffsetAsItsBase) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  OhciHcca& hcca = guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA));
  for (const int32_t offset : {48, 2 * 48 + 5, -95, -2 * 48 - 30}) {
    SCOPED_TRACE(offset);
    std::memset(&x.clock, 0, sizeof x.clock);
    plant<uint32_t>(kFakeRegs + R_FM_INTERVAL, 0x27782EDFu);  // FI 11999, FIT clear
    hcca.frame_number = 30;
    plant<uint32_t>(AUDIO_SAMPLE_COUNT, static_cast<uint32_t>(30 * 48 - offset));
    usb_lock_frame_clock_to_audio(kHc);
    EXPECT_EQ(static_cast<int32_t>(x.clock[0]), offset);
    EXPECT_EQ(x.clock[1], 0u);
    EXPECT_EQ(x.clock[2], 30u);
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL), 0x27782EDFu);
  }
}

// One fresh measurement of the frame clock on the fake controller, its FM interval register
// holding `interval`: a base at frame 20 (100 samples), then frame 50 with `samples_over`
// samples past the 48 a frame. The samples counted at frame 50.
uint32_t measure_drift(uint32_t interval, int32_t samples_over) {
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  OhciHcca& hcca = guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA));
  std::memset(&x.clock, 0, sizeof x.clock);
  plant<uint32_t>(kFakeRegs + R_FM_INTERVAL, interval);
  hcca.frame_number = 20;
  plant<uint32_t>(AUDIO_SAMPLE_COUNT, 100);
  usb_lock_frame_clock_to_audio(kHc);
  hcca.frame_number = 50;
  const uint32_t samples = static_cast<uint32_t>(100 + 30 * 48 + samples_over);
  plant<uint32_t>(AUDIO_SAMPLE_COUNT, samples);
  usb_lock_frame_clock_to_audio(kHc);
  return samples;
}

// The lock run again at `frame`, `samples_over` samples past the 48 a frame since measure_drift's
// base.
void measure_again(uint32_t frame, int32_t samples_over) {
  guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA)).frame_number = static_cast<uint16_t>(frame);
  plant<uint32_t>(AUDIO_SAMPLE_COUNT, static_cast<uint32_t>(100 + (frame - 20) * 48 + samples_over));
  usb_lock_frame_clock_to_audio(kHc);
}

// FI moves one step at a time within 11985..12015 inclusive: at a limit (or already past it) a
// drift towards the outside leaves FI where it is and only the toggle is written; a drift back
// inside moves it. Each row is one fresh measurement: a base at frame 20, then a drift of one
// frame either way 30 frames later.
TEST_F(UsbStackTest, TheFrameIntervalStaysWithinItsLimits) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  struct Row {
    uint32_t fi;
    int drift;
    uint32_t after;
  };
  const Row rows[] = {
      {12014, +1, 12015}, {12015, +1, 12015}, {12016, +1, 12016}, {12016, -1, 12015},
      {11986, -1, 11985}, {11985, -1, 11985}, {11984, -1, 11984}, {11984, +1, 11985},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "FI " << row.fi << " drift " << row.drift);
    // FIT clear, the other bits kept. 48 samples short is one frame ahead; 95 over (with the
    // rounding towards more negative) one frame behind.
    measure_drift(0x27780000u | row.fi, row.drift > 0 ? -48 : 95);
    EXPECT_EQ(static_cast<int32_t>(x.clock[1]), row.drift);
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL), (0xA7780000u | row.after));
  }
}

// A drift of one frame either way that is still there is corrected again only once more than
// 25000 frames have passed since the last correction.
TEST_F(UsbStackTest, ASteadyDriftOfOneFrameEitherWayIsCorrectedAgainAfter25000Frames) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  struct Row {
    int32_t samples_over, drift;
  };
  for (const Row& row : {Row{-48, +1}, Row{95, -1}}) {
    SCOPED_TRACE(row.drift);
    measure_drift(0x27782EDFu, row.samples_over);  // FI 11999, corrected once at frame 50
    const uint32_t once = 11999 + row.drift;
    ASSERT_EQ(guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL) & 0x3FFF, once);
    for (uint32_t later : {25000u, 25001u}) measure_again(50 + later, row.samples_over);
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL) & 0x3FFF, once + row.drift);
    EXPECT_EQ(static_cast<int32_t>(x.clock[1]), row.drift);
    EXPECT_EQ(x.clock[2], 50u + 25001u);
  }
}

// After a drift other than none, a change of the drift is followed only when it is positive (one
// step towards the new drift, whichever its sign); a negative change leaves FI where it is.
TEST_F(UsbStackTest, AfterADriftOnlyAPositiveChangeIsFollowed) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  struct Row {
    int32_t first_over, second_over;  // samples past the 48 a frame since the base, at 50 and 80
    int32_t drift;                    // the second measurement's
    uint32_t fi;
  };
  // Drifts: -48 over is +1, -96 is +2, 95 is -1, 143 is -2. The first measurement moves FI
  // 11999 one step.
  const Row rows[] = {{-48, -96, 2, 12001}, {143, 95, -1, 11997}, {-96, -48, 1, 12000}, {95, 143, -2, 11998}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.first_over << " then " << row.second_over);
    measure_drift(0x27782EDFu, row.first_over);  // FI 11999
    measure_again(80, row.second_over);
    EXPECT_EQ(static_cast<int32_t>(x.clock[1]), row.drift);
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL) & 0x3FFF, row.fi);
    EXPECT_EQ(x.clock[2], 80u);
  }
}

// A drift change of up to three frames either way is followed (FI one step towards it); more
// than three restarts the measurement from where the clocks stand, FI left alone.
TEST_F(UsbStackTest, AChangeOfMoreThanThreeFramesRestartsTheMeasurement) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  struct Row {
    int32_t samples_over;  // samples past the 48 a frame since the base
    int32_t drift;         // what the lock keeps (0 after a restart)
    uint32_t fi;
  };
  // (Changes of an odd count of frames too: the restart clears the whole drift, not its upper bits.)
  const Row rows[] = {{-3 * 48, 3, 12000},     {3 * 48 + 47, -3, 11998}, {-4 * 48, 0, 11999},
                      {4 * 48 + 47, 0, 11999}, {-5 * 48, 0, 11999},      {5 * 48 + 47, 0, 11999}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.samples_over);
    const uint32_t samples = measure_drift(0x27782EDFu, row.samples_over);  // FI 11999
    EXPECT_EQ(static_cast<int32_t>(x.clock[1]), row.drift);
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_FM_INTERVAL) & 0x3FFF, row.fi);
    EXPECT_EQ(x.clock[2], 50u);
    // A restart takes the clocks' offset now as its base.
    if (row.drift == 0) {
      EXPECT_EQ(static_cast<int32_t>(x.clock[0]), static_cast<int32_t>(50 * 48 - samples));
    }
  }
}

// Where the audio processor's registers are claimed with a direct road, the lock reads the
// sample counter through it, not through the window: the pages are trapped there, and a trapped
// load would fault at every pass. The window's word here differs from the processor's counter, so
// a read through the window would measure a drift.
TEST_F(UsbStackTest, TheFrameClockReadsTheSampleCounterByTheAudioProcessorsDirectRoad) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  OhciHcca& hcca = guest_ref<OhciHcca>(guest_read<uint32_t>(POOL_HCCA));
  static uint32_t counter = 0;
  static int loads = 0;
  static constexpr MmioDirectOps road{[](uint32_t guest, void*) -> uint32_t {
                                        ++loads;
                                        return guest == AUDIO_SAMPLE_COUNT ? counter : 0;
                                      },
                                      [](uint32_t, uint32_t, void*) {}};
  const MmioHandler no_trap = [](plat::TrapRegisters&, uintptr_t, uint32_t, bool, void*) { return false; };
  ASSERT_TRUE(mmio_claim_range(AUDIO_SAMPLE_COUNT & ~0xFFFu, AUDIO_SAMPLE_COUNT | 0xFFFu, no_trap, nullptr,
                               "audio processor", &road));
  const uint32_t faults = mmio_trap_count();
  plant<uint32_t>(AUDIO_SAMPLE_COUNT, 0xDEAD0000u);
  hcca.frame_number = 20;
  counter = 300;
  usb_lock_frame_clock_to_audio(kHc);
  EXPECT_EQ(static_cast<int32_t>(x.clock[0]), 20 * 48 - 300);
  hcca.frame_number = 50;
  counter = 300 + 30 * 48;  // in step: no drift
  usb_lock_frame_clock_to_audio(kHc);
  EXPECT_EQ(x.clock[1], 0u);
  EXPECT_EQ(x.clock[2], 20u);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(mmio_trap_count(), faults);
  mmio_release_range(AUDIO_SAMPLE_COUNT & ~0xFFFu);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- input class

constexpr uint32_t kPads = 0x187114, kUnits = 0x1871E8, kThird = 0x187168;
constexpr uint32_t kClassRecords = 0x301000, kTemplates = 0x301200;

class UsbInputTest : public UsbStackTest {
 protected:
  void SetUp() override {
    UsbStackTest::SetUp();
    // Two class records: the pad (20-byte input, 6-byte output) and the third type.
    plant<uint8_t>(kTemplates, 20);
    plant<uint8_t>(kTemplates + 8, 6);
    const uint32_t types[2] = {kPads, kThird};
    for (uint32_t i = 0; i < 2; ++i) {
      InputClassRecord c{};
      c.type_code = static_cast<uint8_t>(i + 1);
      c.handles_free = 4;
      c.device_type = types[i];
      c.input_template = kTemplates;
      c.output_template = kTemplates + 8;
      plant(kClassRecords + 0x20 * i, c);
    }
    plant<uint32_t>(INPUT_CLASS_TABLE, 0);  // an empty first slot is skipped
    plant<uint32_t>(INPUT_CLASS_TABLE + 4, kClassRecords);
    plant<uint32_t>(INPUT_CLASS_TABLE + 8, kClassRecords + 0x20);
    plant<UsbClassRequirements>(INPUT_REQUIREMENTS, {0, 0, 1, 1, 1, 0, 0, 0, 0, 0});
  }
};

TEST_F(UsbInputTest, TheClassPlansFromThePreallocationList) {
  constexpr uint32_t kList = 0x300400;
  const uint32_t list[4] = {kUnits, 8, kPads, 3};
  plant(kList, list);
  usb_stack_record_init(kRecord, 2, kList);
  usb_input_class_init(kRecord);
  EXPECT_EQ(guest_ref<InputClassRecord>(kClassRecords).handles_free, 3);
  EXPECT_EQ(guest_ref<InputClassRecord>(kClassRecords + 0x20).handles_free, 0);  // not listed
  EXPECT_EQ(guest_read<uint8_t>(INPUT_REQUIREMENTS + 1), 3);                      // min(3 + 0, 4)
  EXPECT_EQ(guest_read<uint32_t>(INPUT_TYPE_COUNTS[0]), 2u);
  const uint32_t block = guest_read<uint32_t>(INPUT_TYPE_ARRAYS[1]);
  EXPECT_EQ(guest_read<uint32_t>(block), kPads);
  EXPECT_EQ(guest_read<uint32_t>(block + 4), kThird);
  // The block holds the type list, then the four device entries, then three handle records on
  // the free list, the last carved first.
  const uint32_t entries = guest_read<uint32_t>(INPUT_ENTRIES);
  EXPECT_EQ(entries, block + 8);
  std::vector<uint32_t> handles;
  for (uint32_t h = guest_read<uint32_t>(INPUT_FREE_HANDLES); h && handles.size() < 8;
       h = guest_ref<InputDeviceHandle>(h).link)
    handles.push_back(h);
  const uint32_t first = entries + 4 * sizeof(InputDeviceEntry), size = sizeof(InputDeviceHandle);
  EXPECT_EQ(handles, (std::vector<uint32_t>{first + 2 * size, first + size, first}));
  EXPECT_EQ(sorted(0, 0, 3), 1);  // the requirements were registered
  // A second start-up call changes nothing.
  guest_ref<InputClassRecord>(kClassRecords).handles_free = 9;
  usb_input_class_init(kRecord);
  EXPECT_EQ(guest_ref<InputClassRecord>(kClassRecords).handles_free, 9);
}

// Without memory for the class's records no input device can be bound or opened: no entries,
// no free handles, and both type lists empty (what was in their words before is not kept).
TEST_F(UsbInputTest, WithoutMemoryForItsRecordsTheClassPlansForNoDevice) {
  for (uint32_t i = 0; i < 2; ++i) {
    plant<uint32_t>(INPUT_TYPE_COUNTS[i], 7 + i);
    plant<uint32_t>(INPUT_TYPE_ARRAYS[i], 0x300800 + 0x10 * i);
  }
  plant<uint32_t>(INPUT_FREE_HANDLES, 0x300900);
  plant<uint32_t>(INPUT_ENTRIES, 0x300A00);
  usb_stack_record_init(kRecord, 0, 0);
  LogCapture log;
  {
    FailingGuestAllocation refuse(1, FailingGuestAllocation::Kind::Heap);
    usb_input_class_init(kRecord);
    EXPECT_EQ(refuse.failed(), 1u);
  }
  EXPECT_EQ(log.count("no input device will attach"), 1u);
  EXPECT_EQ(guest_read<uint16_t>(INPUT_ENTRY_CAPACITY), 0u);
  EXPECT_EQ(guest_read<uint32_t>(INPUT_FREE_HANDLES), 0u);
  EXPECT_EQ(guest_read<uint32_t>(INPUT_ENTRIES), 0u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(guest_read<uint32_t>(INPUT_TYPE_COUNTS[i]), 0u) << i;
    EXPECT_EQ(guest_read<uint32_t>(INPUT_TYPE_ARRAYS[i]), 0u) << i;
  }
}

TEST_F(UsbInputTest, DeviceEntriesStartFreeOnRecycledMemory) {
  // A freed block full of set bits is where the class's records are carved next.
  const uint32_t dirty = ExAllocatePool(0x1000);
  ASSERT_NE(dirty, 0u);
  std::memset(g2h(dirty), 0xFF, 0x1000);
  ExFreePool(dirty);
  constexpr uint32_t kList = 0x300400;
  const uint32_t list[2] = {kPads, 3};
  plant(kList, list);
  usb_stack_record_init(kRecord, 1, kList);
  usb_input_class_init(kRecord);
  const uint32_t entries = guest_read<uint32_t>(INPUT_ENTRIES);
  ASSERT_GE(entries, dirty);
  ASSERT_LT(entries, dirty + 0x1000);
  const uint32_t capacity = guest_read<uint16_t>(INPUT_ENTRY_CAPACITY);
  EXPECT_EQ(capacity, 4u);  // one entry per front port
  for (uint32_t i = 0; i < capacity; ++i)
    EXPECT_EQ(guest_ref<InputDeviceEntry>(entries + i * sizeof(InputDeviceEntry)).flags & ENTRY_IN_USE, 0) << i;
  EXPECT_EQ(guest_read<uint16_t>(INPUT_ENTRIES_USED), 0);
}

// An open is refused, with nothing taken, when no ready device of the class sits at the port, when
// the device is already open, or when either the class's handle count or the shared free list of
// handle records is spent.
TEST_F(UsbInputTest, AnOpenWithoutADeviceOrAHandleTakesNothing) {
  constexpr uint32_t kNode = 0x302400, kEntries = 0x302500, kHandle = 0x302600, kOut = 0x302700;
  guest_ref<UsbDeviceNode>(kNode).port_slot = 0x12;
  plant<uint32_t>(INPUT_ENTRIES, kEntries);
  plant<uint16_t>(INPUT_ENTRY_CAPACITY, 2);
  std::memset(g2h(kEntries), 0, 2 * sizeof(InputDeviceEntry));
  InputDeviceEntry& e = guest_ref<InputDeviceEntry>(kEntries + sizeof(InputDeviceEntry));
  e.node = kNode;
  e.flags = ENTRY_IN_USE | ENTRY_READY;
  e.class_record = kClassRecords;
  struct Case {
    const char* what;
    uint32_t port_slot, held, handles_free, free_list, error;
  };
  for (const Case c :
       {Case{"another port", 0x02, 0, 4, kHandle, ERR_NOT_CONNECTED},
        Case{"already open", 0x12, 0x305000, 4, kHandle, 32}, Case{"class count spent", 0x12, 0, 0, kHandle, 14},
        Case{"free list empty", 0x12, 0, 2, 0, 14}}) {
    SCOPED_TRACE(c.what);
    e.handle = c.held;
    guest_ref<InputClassRecord>(kClassRecords).handles_free = static_cast<uint8_t>(c.handles_free);
    std::memset(g2h(kHandle), 0, sizeof(InputDeviceHandle));
    plant<uint32_t>(INPUT_FREE_HANDLES, c.free_list);
    plant<uint32_t>(kOut, 0xDEAD);
    EXPECT_EQ(usb_input_open_device(kClassRecords, c.port_slot, kOut, kTemplates), c.error);
    EXPECT_EQ(guest_read<uint32_t>(kOut), 0u);
    EXPECT_EQ(guest_ref<InputClassRecord>(kClassRecords).handles_free, c.handles_free);
    EXPECT_EQ(guest_read<uint32_t>(INPUT_FREE_HANDLES), c.free_list);
    EXPECT_EQ(e.handle, c.held);
    EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
  }
}

TEST_F(UsbInputTest, ClassLookupsAndTheLatestReport) {
  // The table holds three slots: a record named by the word after them is no class.
  InputClassRecord beyond{};
  beyond.type_code = 7;
  beyond.device_type = kUnits;
  plant(kClassRecords + 0x40, beyond);
  plant<uint32_t>(INPUT_CLASS_TABLE + 4 * INPUT_CLASS_SLOTS, kClassRecords + 0x40);
  EXPECT_EQ(usb_input_class_by_type(kThird), kClassRecords + 0x20);
  EXPECT_EQ(usb_input_class_by_type(kUnits), 0u);
  plant<uint8_t>(0x300500, 0xEE);
  EXPECT_EQ(usb_input_class_by_id(2, 0x300500), kClassRecords + 0x20);
  EXPECT_EQ(guest_read<uint8_t>(0x300500), 1);  // one other record before it
  plant<uint8_t>(0x300500, 0xEE);
  EXPECT_EQ(usb_input_class_by_id(7, 0x300500), 0u);
  EXPECT_EQ(guest_read<uint8_t>(0x300500), 0);  // a miss names index 0

  constexpr uint32_t kEntry = 0x302000, kHandle = 0x302100, kState = 0x302300;
  InputDeviceEntry entry{};
  entry.flags = ENTRY_IN_USE | ENTRY_READY;
  plant(kEntry, entry);
  InputDeviceHandle h{};
  h.entry = kEntry;
  h.packet_number = 41;
  for (uint8_t i = 0; i < 30; ++i) h.report[i] = static_cast<uint8_t>(0x10 + i);
  h.class_record = kClassRecords;
  plant(kHandle, h);
  std::memset(g2h(kState), 0xCC, 32);
  EXPECT_EQ(usb_input_get_state(kHandle, kState), 0u);
  EXPECT_EQ(guest_read<uint32_t>(kState), 41u);
  EXPECT_EQ(std::memcmp(g2h(kState + 4), h.report, 20), 0);
  EXPECT_EQ(guest_read<uint8_t>(kState + 24), 0xCC);  // exactly the template's length

  // Unplugged: the last report and packet number, with 1167.
  guest_ref<InputDeviceEntry>(kEntry).flags |= ENTRY_REMOVED;
  std::memset(g2h(kState), 0, 32);
  EXPECT_EQ(usb_input_get_state(kHandle, kState), ERR_NOT_CONNECTED);
  EXPECT_EQ(guest_read<uint32_t>(kState), 41u);
  EXPECT_EQ(std::memcmp(g2h(kState + 4), h.report, 20), 0);
  guest_ref<InputDeviceHandle>(kHandle).entry = 0;
  EXPECT_EQ(usb_input_get_state(kHandle, kState), ERR_NOT_CONNECTED);

  // The third type is refused and nothing is copied; a template longer than the report is cut.
  guest_ref<InputDeviceHandle>(kHandle).class_record = kClassRecords + 0x20;
  std::memset(g2h(kState), 0xAB, 8);
  EXPECT_EQ(usb_input_get_state(kHandle, kState), ERR_INVALID_PARAMETER);
  EXPECT_EQ(guest_read<uint8_t>(kState), 0xAB);
  guest_ref<InputDeviceHandle>(kHandle).class_record = kClassRecords;
  plant<uint8_t>(kTemplates, 200);
  std::memset(g2h(kState), 0xCC, 64);
  usb_input_get_state(kHandle, kState);
  EXPECT_EQ(guest_read<uint8_t>(kState + 4 + 30), 0xCC);
  EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
}

TEST_F(UsbStackTest, RootHubStartUpAcknowledgesEveryPort) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  // Powered ports with change bits pending and no device: each port's low half is written back
  // cleared, so every one of the four must be visited.
  const uint32_t before[4] = {0x00010100, 0x00030100, 0x00000100, 0x001F0300};
  for (uint32_t i = 0; i < 4; ++i) plant<uint32_t>(kFakeRegs + R_RH_PORT_STATUS + 4 * i, before[i]);
  plant<uint32_t>(kFakeRegs + R_RH_STATUS, 0x80008001u);
  usb_hc_root_hub_init(kHc);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_RH_PORT_STATUS + 4 * i), before[i] & 0xFFFF0000u) << i;
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_RH_STATUS), 0x80000000u);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_INT_ENABLE), usb::INT_RHSC);
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).port_count, 4);
  EXPECT_EQ(guest_ref<UsbHcExtension>(kHc).ports_reported, 0);
}

// The ports with a device connected at start-up (status bit 0, enabled or not) are reported as
// arrivals; an enabled port with nothing connected is not.
TEST_F(UsbStackTest, RootHubStartUpReportsThePortsWithADeviceConnected) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  const uint32_t before[4] = {0x00010101, 0x00000100, 0x00000103, 0x00000102};
  for (uint32_t i = 0; i < 4; ++i) plant<uint32_t>(kFakeRegs + R_RH_PORT_STATUS + 4 * i, before[i]);
  usb_hc_root_hub_init(kHc);
  EXPECT_EQ(uint32_t{guest_ref<UsbHcExtension>(kHc).ports_reported}, 0b0101u);  // ports 1 and 3
}

// The controller's registers at start-up: the HCCA by its physical address, every list head and
// current pointer clear, periodic start at 90 % of the frame, the low-speed threshold an 8-byte
// low-speed interrupt transfer's bus time; the record keeps the largest packet and the periodic
// budget.
TEST_F(UsbStackTest, StartUpSetsTheControllersRegistersAndBudgets) {
  carve(5, 0, 30, 13, 4);
  fake_hc();
  for (uint32_t r = R_HCCA; r <= R_LS_THRESHOLD; r += 4) plant<uint32_t>(kFakeRegs + r, 0xFFFFFFFFu);
  UsbHcExtension& x = guest_ref<UsbHcExtension>(kHc);
  x.fs_largest_packet = 0xFFFF;
  x.periodic_budget = 0xFFFF;
  usb_hc_init_registers(kHc);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_HCCA), x.hcca - guest_read<uint32_t>(POOL_DELTA));
  for (uint32_t r : {R_PERIOD_CURRENT, R_CONTROL_HEAD, R_CONTROL_CURRENT, R_BULK_HEAD, R_BULK_CURRENT, R_DONE_HEAD})
    EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + r), 0u) << std::hex << r;
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_PERIODIC_START), 10793u);
  EXPECT_EQ(guest_read<uint32_t>(kFakeRegs + R_LS_THRESHOLD), 1568u);
  EXPECT_EQ(x.fs_largest_packet, 10098);
  EXPECT_EQ(x.periodic_budget, 9071);
}

TEST_F(UsbStackTest, StartUpWithoutMemoryLeavesUsbOff) {
  // Use up the guest heap.
  for (uint32_t size = 1u << 20; size >= 16; size /= 2)
    while (ExAllocatePool(size)) {
    }
  LogCapture log;
  usb_init_devices(0, 0);
  EXPECT_EQ(log.count("the planning record cannot be allocated"), 1u);
  EXPECT_EQ(usb_first_host_controller(), 0u);
}

}  // namespace

namespace {

TEST_F(UsbInputTest, ReportRoutinesKeepTheLatestReport) {
  constexpr uint32_t kHandle = 0x304000;
  struct Case {
    void (*routine)(uint32_t);
    uint32_t received;
    uint8_t buttons, analog;
    bool copied, rearmed;
    uint8_t analog_after;
  };
  const Case cases[] = {
      {&usb_input_report_thresholded, 20, 0x40, 0x1F, true, false, 0},     // bit 6 and a faint press: idle
      {&usb_input_report_thresholded, 20, 0x00, 0x20, true, true, 0x20},   // a press counts
      {&usb_input_report_thresholded, 20, 0x01, 0x00, true, true, 0},      // a d-pad bit counts
      {&usb_input_report_thresholded, 1, 0x01, 0x80, false, false, 0x55},  // shorter than its header
      {&usb_input_report_plain, 20, 0x00, 0x00, true, true, 0},
      {&usb_input_report_plain, 0, 0x01, 0x80, false, false, 0x55},
  };
  for (const Case& c : cases) {
    sysapi_memory_units_reset();
    InputDeviceHandle h{};
    std::memset(h.report, 0x55, sizeof h.report);
    h.receive[0] = 0;
    h.receive[1] = 20;
    h.receive[2] = c.buttons;
    h.receive[4] = c.analog;
    h.receive[2 + 9] = 0x1F;   // the last analogue button, faintly pressed
    h.receive[2 + 10] = 0x1F;  // the first stick byte: no threshold
    plant(kHandle, h);
    guest_ref<UsbRequest>(kHandle + HANDLE_REQUEST).length_or_link = c.received;
    c.routine(kHandle);
    const InputDeviceHandle& after = guest_ref<InputDeviceHandle>(kHandle);
    EXPECT_EQ(after.report[0], c.copied ? c.buttons : 0x55) << c.received;
    EXPECT_EQ(after.report[2], c.analog_after) << c.received;
    if (c.copied) {
      EXPECT_EQ(after.report[9], c.routine == &usb_input_report_thresholded ? 0 : 0x1F);
      EXPECT_EQ(after.report[10], 0x1F);
    }
    EXPECT_EQ(after.report[17], c.copied ? 0 : 0x55);  // 18 bytes of body, the rest as before
    EXPECT_EQ(after.report[18], 0x55);
    EXPECT_EQ(sysapi_idle_timer() != 0, c.rearmed) << int(c.buttons) << " " << int(c.analog);
  }
}

// The report hook stand-in: the handle and the report address it was given.
constexpr uint32_t kReportHook = 0x00401500, kTypeHooks = 0x304400;
std::vector<std::pair<uint32_t, uint32_t>> g_report_hooked;
void report_hook() {
  GuestRegisters& r = guest_regs();
  g_report_hooked.push_back({guest_read<uint32_t>(r.esp + 4), guest_read<uint32_t>(r.esp + 8)});
  r.esp += 12;
}

// The eight-byte report routine copies the received bytes, with no header, into the latest
// report; only when the game's hooks record is there does it hand the handle and that report to
// the record's report hook (its fourth slot) and re-arm the idle timer.
TEST_F(UsbInputTest, TheRawReportGoesToTheReportHookOnlyWithTheHooksRecord) {
  constexpr uint32_t kHandle = 0x304000;
  dispatch_register(kReportHook, &report_hook, "input report hook stand-in");
  const uint32_t hooks[4] = {0, 0, 0, kReportHook};
  plant(kTypeHooks, hooks);
  for (const bool hooked : {false, true}) {
    SCOPED_TRACE(hooked);
    sysapi_memory_units_reset();
    g_report_hooked.clear();
    InputDeviceHandle h{};
    std::memset(h.report, 0x55, sizeof h.report);
    for (uint8_t i = 0; i < 10; ++i) h.receive[i] = static_cast<uint8_t>(0xA0 + i);
    plant(kHandle, h);
    plant<uint32_t>(INPUT_TYPE_HOOKS, hooked ? kTypeHooks : 0);
    usb_input_report_raw8(kHandle);
    const InputDeviceHandle& after = guest_ref<InputDeviceHandle>(kHandle);
    EXPECT_EQ(std::vector<uint8_t>(after.report, after.report + 9),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x55}));
    const std::vector<std::pair<uint32_t, uint32_t>> want =
        hooked ? std::vector<std::pair<uint32_t, uint32_t>>{{kHandle, kHandle + offsetof(InputDeviceHandle, report)}}
               : std::vector<std::pair<uint32_t, uint32_t>>{};
    EXPECT_EQ(g_report_hooked, want);
    EXPECT_EQ(sysapi_idle_timer() != 0, hooked);
  }
  plant<uint32_t>(INPUT_TYPE_HOOKS, 0);
}

}  // namespace
