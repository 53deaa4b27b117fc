// Start-up of the USB stack: the class drivers declare what one device needs, the stack merges the
// declarations into worst-case totals, carves one contiguous pool for the controller's records and
// brings the first OHCI controller to the operational state.
#include <algorithm>

#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "game/usb_stack/usb_stack_state.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_hal.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"
#include "runtime/mmio_trap.h"

using namespace usb;

namespace {

UsbResourceRecord& resources(uint32_t record) { return guest_ref<UsbResourceRecord>(record); }
UsbEnumerator& enumerator() { return guest_ref<UsbEnumerator>(ENUMERATOR); }
UsbHcExtension& ext(uint32_t hc) { return guest_ref<UsbHcExtension>(hc); }

// Byte offsets of the four sorted fields of a demand entry.
constexpr uint32_t kSortedFields[4] = {offsetof(UsbClassRequirements, ep_a), offsetof(UsbClassRequirements, ep_b),
                                       offsetof(UsbClassRequirements, ep_c), offsetof(UsbClassRequirements, iso_ep)};

// `field` is a byte offset inside a demand entry, taken from kSortedFields, so one insertion
// routine serves all four lists.
uint8_t& sorted(UsbDemandBlock& b, uint32_t position, uint32_t field) {
  return reinterpret_cast<uint8_t*>(&b.entry[position])[field];
}

// Inserts `copies` values `v` into the descending list of `field`, keeping positions 0..3.
void insert_sorted(UsbDemandBlock& b, uint32_t field, uint8_t v, uint32_t copies) {
  // `j` carries over between copies because equal values sit side by side. With 5,3,0,0 and two
  // copies of 4, the first lands at position 1 and the second at 2, giving 5,4,4,3. A value
  // smaller than all four kept ones runs `j` to 4 and is dropped.
  uint32_t j = 0;
  while (copies > 0 && j < 4) {
    if (sorted(b, j, field) > v) {
      ++j;
      continue;
    }
    // The shift runs from the tail so nothing is overwritten before it is copied. Position 4 is a
    // spill slot for the value pushed out, which is why a block needs a fifth entry; the totals
    // sum only positions 0 to 3.
    for (uint32_t k = 4; k > j; --k) sorted(b, k, field) = sorted(b, k - 1, field);
    sorted(b, j, field) = v;
    ++j;
    --copies;
  }
}

// The MCP revision of the kernel's hardware record (0 when the page does not exist).
uint8_t mcp_revision() {
  const uint32_t page = kernel_data_page();
  // Without the page the result is 0, which usb_init_host_controller treats as a machine that has
  // the controller.
  if (!page) return 0;
  return guest_ref<KernelDataPage>(page).hardware_info.mcp_revision;
}

}  // namespace

// Drops only the two host-side results of start-up. Guest memory is not freed, and the queues of
// waiting requests are left as they are.
void usb_stack_reset() {
  usb_stack_state().host_controller = 0;
  usb_stack_state().pool_ready = false;
}

// ---------------------------------------------------------------- IRQL

uint8_t usb_raise() {
  // Returns the level found on entry, which the caller must hand to usb_lower. The gate is entered
  // only when crossing into DISPATCH_LEVEL, so nested calls leave it alone, and it is taken before
  // the level rises so that it covers the whole raised section.
  const uint8_t current = irql_current();
  if (current < DISPATCH_LEVEL) {
    irq_gate_enter();
    irql_raise(DISPATCH_LEVEL);
  }
  return current;
}

void usb_lower(uint8_t previous) {
  const uint8_t current = irql_current();
  // A nested pair gets back the level it is already at, so it does nothing here; the outermost
  // call alone lowers the level and then releases the gate, the reverse of usb_raise.
  if (previous >= current) return;
  irql_lower(previous);
  if (current >= DISPATCH_LEVEL && previous < DISPATCH_LEVEL) irq_gate_release();
}

// ---------------------------------------------------------------- planning

uint32_t usb_stack_record_init(uint32_t record, uint32_t count, uint32_t list) {
  UsbResourceRecord& r = resources(record);
  r.node_count = 0;
  r.node_demand = 0;
  r.prealloc_count = count;
  r.prealloc_list = list;
  // The planning fields start from zero because the class drivers only raise maxima and insert
  // into sorted lists, and pool memory arrives with arbitrary content.
  for (UsbDemandBlock& b : r.block) b = UsbDemandBlock{};
  r.endpoint_total = r.iso_total = r.td_total = 0;
  r.control_budget = r.bulk_budget = r.iso_units = r.reservedB3 = 0;
  return record;
}

// The list holds 8-byte pairs of device type and count, and the first match wins. A result of 0
// means either a type that is not listed or no list at all; usb_prealloc_absent tells the two
// apart.
uint32_t usb_prealloc_count(uint32_t record, uint32_t device_type) {
  const UsbResourceRecord& r = resources(record);
  if (!r.prealloc_list) return 0;
  for (uint32_t i = 0; i < r.prealloc_count; ++i) {
    const uint32_t entry = r.prealloc_list + 8 * i;
    if (guest_read<uint32_t>(entry) == device_type) return guest_read<uint32_t>(entry + 4);
  }
  return 0;
}

uint32_t usb_prealloc_absent(uint32_t record) { return resources(record).prealloc_list == 0 ? 1 : 0; }

void usb_register_requirements(uint32_t record, uint32_t descriptor) {
  UsbResourceRecord& r = resources(record);
  UsbClassRequirements& d = guest_ref<UsbClassRequirements>(descriptor);
  // The class indexes `block`, which has entries for 0 to 2, so a larger value must be turned away
  // before the lookup below.
  if (d.port_class > 2) {
    log_line("[USB] requirements at 0x%08X name port class %u; ignored\n", descriptor, d.port_class);
    return;
  }
  uint32_t n = d.max_devices;
  UsbDemandBlock& b = r.block[d.port_class];
  if (d.port_class == 2) {
    UsbDemandBlock& b1 = r.block[1];
    // Port class 2 also raises the node demand of class 1, even when four or fewer devices are
    // declared and nothing is split off.
    if (d.node_demand > b1.entry[0].node_demand) b1.entry[0].node_demand = d.node_demand;
    if (n > 4) {
      // The devices past four are planned as port class 1; the descriptor is restored afterwards.
      d.max_devices = static_cast<uint8_t>(d.max_devices - 4);
      // The split edits the caller's descriptor in place for the recursive call. With max_devices
      // 6, the call plans 2 devices as class 1, which cannot split again; the descriptor then
      // returns to 6 and class 2, and 4 devices are planned below.
      d.port_class = 1;
      usb_register_requirements(record, descriptor);
      d.max_devices = static_cast<uint8_t>(d.max_devices + 4);
      n = 4;  // the four that fit a port class stay in class 2
      d.port_class = 2;
    }
  }
  b.entry[0].node_demand = std::max(b.entry[0].node_demand, d.node_demand);
  // `n` may exceed 4 for classes 0 and 1; the insertion stops once the four positions are used up.
  for (uint32_t f : kSortedFields) insert_sorted(b, f, reinterpret_cast<const uint8_t*>(&d)[f], n);
  // The budgets are maxima over the registered descriptors rather than sums, unlike the endpoint
  // totals, which later add up the sorted lists.
  r.control_budget = std::max(r.control_budget, d.ep_a);
  r.bulk_budget = std::max(r.bulk_budget, d.td_b);
  r.iso_units = std::max(r.iso_units, d.iso_units);
}

// Must run after the last class driver has registered and before the pool is sized. Node demands
// of 1, 1 and 1 give 4 * 3 + 19 = 31 nodes, plus the largest single demand of 1, so 32.
void usb_compute_totals(uint32_t record) {
  UsbResourceRecord& r = resources(record);
  const uint8_t b0 = r.block[0].entry[0].node_demand, b1 = r.block[1].entry[0].node_demand,
                b2 = r.block[2].entry[0].node_demand;
  r.node_count = static_cast<uint8_t>(4 * (b0 + b1 + b2) + 19);
  r.node_demand = std::max({r.node_demand, b0, b2, b1});
  r.node_count = static_cast<uint8_t>(r.node_count + r.node_demand);
  uint32_t s[4] = {};
  for (const UsbDemandBlock& b : r.block)
    for (uint32_t j = 0; j < 4; ++j)
      for (int f = 0; f < 4; ++f) s[f] += reinterpret_cast<const uint8_t*>(&b.entry[j])[kSortedFields[f]];
  // The minimum of 13 has to be applied before td_total, which includes this budget. With sums 4,
  // 0, 4, 0 and no bulk budget, endpoint_total is 4 + 0 + 4 + 11 = 19 and td_total is 13 + 0 + 4 +
  // 0 + 12 + 21 = 50.
  r.control_budget = std::max<uint8_t>(r.control_budget, 13);
  r.endpoint_total = s[0] + s[1] + s[2] + 11;
  r.td_total = r.control_budget + r.bulk_budget + s[0] + s[1] + 3 * s[2] + 21;
  r.iso_total = s[3];
}

void usb_construct_array(uint32_t array, uint32_t element_size, uint32_t count, uint32_t constructor) {
  // The constructor is a guest routine that receives the element's address as its `this`; a count
  // of 0 makes no call.
  for (uint32_t i = 0; i < count; ++i) guest_call<void>(constructor, guest_conv_thiscall, array + i * element_size);
}

void usb_node_construct(uint32_t node) {
  UsbDeviceNode& n = guest_ref<UsbDeviceNode>(node);
  // The links are cleared to NODE_NONE, not 0, because 0 is a valid node index.
  n.kind = NODE_FREE;
  n.parent = n.child = n.sibling = NODE_NONE;
}

void usb_enumerator_init(uint32_t record, uint32_t node_count, uint32_t node_demand) {
  UsbEnumerator& t = guest_ref<UsbEnumerator>(record);
  // Node counts and links are bytes, so the count is narrowed once here and that value is used for
  // both the allocation and the list.
  const uint8_t n = static_cast<uint8_t>(node_count);
  t.node_count = n;
  t.busy = 0;
  t.free_head = 0;
  t.pending = 0;
  t.current = 0;
  const uint32_t table = n ? ExAllocatePool(32u * n) : 0;
  if (table) {
    usb_construct_array(table, 32, n, guest_addr::usb_node_construct);
    // Free nodes are chained by index through `parent`. Three nodes give 0, 1, 2, and the last
    // keeps the NODE_NONE its constructor wrote, which ends the list. The constructors must
    // therefore run first.
    for (uint32_t i = 0; i + 1 < n; ++i) guest_ref<UsbDeviceNode>(table + 32 * i).parent = static_cast<uint8_t>(i + 1);
  } else {
    // Without a node table no device can ever be bound: the free list stays empty.
    log_line("[USB] the device-node table (%u nodes) cannot be allocated; no device will attach\n", n);
    t.free_head = NODE_NONE;
    t.node_count = 0;
  }
  t.node_table = table;
  t.node_demand = static_cast<uint8_t>(node_demand);
  KeInitializeDpc(record + offsetof(UsbEnumerator, dpc), guest_addr::usb_enum_timer_dpc, 0);
  KeInitializeTimerEx(record + offsetof(UsbEnumerator, timer), 0);
}

void usb_hub_class_init(uint32_t) {
  // An AND with 0 clears the word in one atomic step. The planning record passed to the class init
  // is ignored, so no demand is registered here.
  locked_and16(HUBS_IN_USE, 0);
  guest_write<uint16_t>(HUB_WORD_A, 6);
  KeInitializeTimerEx(HUB_TIMER, 0);
}

void usb_pool_init_entry(uint32_t totals) { usb_pool_init(totals); }

void usb_stack_start(uint32_t count, uint32_t list) {
  const uint32_t record = ExAllocatePool(sizeof(UsbResourceRecord));
  if (!record) {
    log_line("[USB] the planning record cannot be allocated; the USB stack does not start\n");
    return;
  }
  // From here the order is fixed: clear the record, let the drivers register, compute totals,
  // build the pool, then the node table. Each step reads what the one before left in the record.
  usb_stack_record_init(record, count, list);
  uint32_t drivers = 0;
  for (uint32_t i = 0; i < CLASS_DRIVER_SLOTS; ++i) {
    const uint32_t driver = guest_read<uint32_t>(CLASS_DRIVER_TABLE + 4 * i);
    if (!driver) continue;
    ++drivers;
    // An entry may have no init routine; it still counts as a driver for the message below.
    const uint32_t init = guest_ref<UsbClassDriver>(driver).init;
    if (init) guest_call<void>(init, guest_conv_stdcall, record);
  }
  // The table is initialised data of the game image: a title without it (a synthetic one made
  // without the image's records) can bind no device, and every arrival would fail to enumerate.
  if (!drivers)
    log_line("[USB] the game image names no USB class driver (table at 0x%08X is empty): no device can be bound\n",
             CLASS_DRIVER_TABLE);
  usb_compute_totals(record);
  usb_pool_init_entry(record + USB_RESOURCE_TOTALS);
  const UsbResourceRecord& r = resources(record);
  usb_enumerator_init(ENUMERATOR, r.node_count, r.node_demand);
  // The record is needed only for planning, and `r` points into it, so it must not be used past
  // this call.
  ExFreePool(record);
  // Restarting the counter gives the first controller number 1, which usb_hc_start turns into
  // index 0.
  locked_and8(HC_COUNTER, 0);
  // Creating a controller takes a node for the root hub and the HCCA from the pool, so both must
  // exist first.
  if (!usb_stack_state().pool_ready || !enumerator().node_table) {
    log_line("[USB] the controller is not started: its pool or node table is missing\n");
    return;
  }
  usb_init_host_controller();
}

void usb_init_devices(uint32_t count, uint32_t list) { usb_stack_start(count, list); }

// ---------------------------------------------------------------- the pool

bool usb_pool_ready() { return usb_stack_state().pool_ready; }

void usb_pool_init(uint32_t totals) {
  // The fields from record +0xA4 on.
  const uint32_t at = totals - USB_RESOURCE_TOTALS;
  UsbResourceRecord& r = resources(at);
  // An isochronous block is 48 bytes plus 64 per unit, so 2 units take 176 bytes.
  const uint32_t stride = r.iso_units * 64u + 48u;
  // The carving loop below places an endpoint record behind each isochronous block, so there must
  // be at least as many endpoints as blocks.
  if (r.endpoint_total < r.iso_total) r.endpoint_total = r.iso_total;
  const uint32_t a = r.endpoint_total, b = r.iso_total, c = r.td_total;
  const uint32_t bytes = b * stride + c * 32 + 256 + a * 48;
  uint32_t pages = (bytes + 4095) / 4096;
  // Keeps at least 16 spare bytes per page. For 8180 bytes, two pages hold 8192, less than 8180 +
  // 32, so a third page is added.
  if (pages * 4096 < bytes + 16 * pages) ++pages;
  const uint32_t size = pages * 4096;
  usb_stack_state().pool_ready = false;
  const uint32_t base = MmAllocateContiguousMemory(size);
  if (!base) {
    log_line("[USB] the controller pool (%u bytes) cannot be allocated\n", size);
    return;
  }
  MmLockUnlockBufferPages(base, size, 0);
  // The memory is physically contiguous, so this one difference converts any pool address to the
  // physical address the controller needs.
  const uint32_t delta = base - MmGetPhysicalAddress(base);
  guest_write<uint32_t>(POOL_DELTA, delta);
  std::memset(g2h(base), 0, size);
  guest_write<uint32_t>(POOL_HCCA, base);
  guest_write<uint32_t>(POOL_FREE_ED, 0);
  guest_write<uint32_t>(POOL_FREE_ISO, 0);
  guest_write<uint32_t>(POOL_ISO_UNITS, uint32_t{r.iso_units});
  // The first 256 bytes are the HCCA, which OHCI wants 256-byte aligned; the page-aligned start of
  // the allocation provides that.
  uint32_t cursor = base + 256;
  const uint32_t end = base + size;
  // Pushes onto the head of the free list. The size computed above counts 48 bytes per endpoint
  // record, so the struct must keep that size.
  auto push_endpoint = [&] {
    guest_ref<OhciEndpointRecord>(cursor).link = guest_read<uint32_t>(POOL_FREE_ED);
    guest_write<uint32_t>(POOL_FREE_ED, cursor);
    cursor += sizeof(OhciEndpointRecord);
  };
  for (uint32_t i = 0; i < b; ++i) {
    guest_write<uint32_t>(cursor, guest_read<uint32_t>(POOL_FREE_ISO));
    guest_write<uint32_t>(POOL_FREE_ISO, cursor);
    cursor += stride;
    push_endpoint();
  }
  for (uint32_t i = b; i < a; ++i) push_endpoint();
  guest_write<uint32_t>(POOL_FREE_TD, 0);
  guest_write<uint32_t>(POOL_FIRST_TD, cursor);
  uint32_t count = 0, last = 0;
  // Transfer records fill everything that is left, so the space gained by rounding up to pages
  // becomes extra records beyond the planned number.
  while (cursor + 32 <= end) {
    // The physical address is stored once per record, so later code need not derive it again.
    guest_ref<OhciTdRecord>(cursor).phys = cursor - delta;
    usb_hcd_free_td(cursor);
    last = cursor;
    cursor += 32;
    ++count;
  }
  guest_write<uint32_t>(POOL_LAST_TD, last);
  guest_write<uint32_t>(POOL_ZERO, 0);
  guest_write<uint32_t>(POOL_THOUSAND, 1000);
  uint16_t control = r.control_budget, bulk = r.bulk_budget;
  if (count > c) {
    // Surplus records are shared out between the budgets. With 11 spare, bulk gains 5 and control
    // 6; if no class asked for bulk, control gets them all.
    uint8_t spare = static_cast<uint8_t>(count - c);
    if (bulk != 0) {
      const uint8_t half = spare / 2;
      bulk = static_cast<uint16_t>(bulk + half);
      spare = static_cast<uint8_t>(spare - half);
    }
    control = static_cast<uint16_t>(control + spare);
    r.td_total = count;
  }
  guest_write<uint16_t>(CONTROL_BUDGET, control);
  guest_write<uint16_t>(BULK_BUDGET, bulk);
  guest_write<uint16_t>(CONTROL_FREE, control);
  guest_write<uint16_t>(BULK_FREE, bulk);
  // Set last, so the flag is true only when the lists and budgets are complete; a failed
  // allocation leaves it false.
  usb_stack_state().pool_ready = true;
}

// ---------------------------------------------------------------- the controller

// The controller's registers are reached by its direct road where the runtime routes the window
// to it; otherwise through the window itself (trapped pages fault into the controller, plain
// memory is memory).
uint32_t usb_hc_read(uint32_t hc, uint32_t offset) {
  const uint32_t at = ext(hc).regs + offset;
  uint32_t value = 0;
  if (mmio_direct_load(at, value)) return value;
  // `volatile` makes each access really happen, since reading or writing a register can have
  // effects of its own.
  return *reinterpret_cast<volatile uint32_t*>(g2h(at));
}
void usb_hc_write(uint32_t hc, uint32_t offset, uint32_t value) {
  const uint32_t at = ext(hc).regs + offset;
  if (!mmio_direct_store(at, value)) *reinterpret_cast<volatile uint32_t*>(g2h(at)) = value;
}

uint32_t usb_first_host_controller() { return usb_stack_state().host_controller; }

void usb_init_host_controller() {
  if (mcp_revision() == 0xA1) return;
  GuestStackFrame frame;
  const uint32_t description = frame.alloc(0x28);
  if (!description) return;
  // The second argument receives the interrupt level, stored at +0x24 of the description, where
  // usb_hc_start reads it back along with the base, length and vector written below.
  const uint32_t vector = HalGetInterruptVector(1, description + 0x24);
  guest_write<uint8_t>(description + 0x10, 3);
  guest_write<uint32_t>(description + 0x14, OHCI0_BASE);
  guest_write<uint32_t>(description + 0x18, OHCI_LENGTH);
  guest_write<uint32_t>(description + 0x1C, vector);
  usb_hc_create(description, sizeof(UsbHcExtension));
}

// Returns 0 on success and on failure alike; whether a controller exists shows in
// usb_first_host_controller.
uint32_t usb_hc_create(uint32_t description, uint32_t extension_size) {
  const uint32_t size = extension_size + 0x18;
  const uint32_t record = ExAllocatePool(size);
  if (!record) {
    log_line("[USB] the host-controller record cannot be allocated; no controller is started\n");
    return 0;
  }
  std::memset(g2h(record), 0, size);
  UsbHostController& h = guest_ref<UsbHostController>(record);
  // The atomic add returns the old count, so adding 1 makes the numbers start at 1.
  h.number = static_cast<uint8_t>(locked_xadd8(HC_COUNTER, 1) + 1);
  const uint32_t node = usb_node_alloc(ENUMERATOR);
  if (!node) {
    log_line("[USB] no device node is left for the root hub; the controller is not started\n");
    ExFreePool(record);
    return 0;
  }
  h.root_hub = node;
  UsbDeviceNode& n = guest_ref<UsbDeviceNode>(node);
  n.kind = NODE_ROOT_HUB;
  n.parent = n.child = n.sibling = NODE_NONE;
  n.host_controller = record;
  // Published before the start, because starting connects the interrupt and already reports the
  // devices found on the ports.
  usb_stack_state().host_controller = record;
  usb_hc_start(record + offsetof(UsbHostController, hc), h.number, description);
  return 0;
}

uint32_t usb_hc_read_revision(uint32_t hc) { return usb_hc_read(hc, R_REVISION); }

void usb_hc_take_ownership(uint32_t hc) {
  const uint32_t control = usb_hc_read(hc, R_CONTROL);
  // Bit 8 of HcControl means firmware owns the controller. Setting bit 3 of HcCommandStatus
  // requests the handover, and the owner clears bit 8 when it lets go.
  if (control & 0x100) {
    usb_hc_write(hc, R_COMMAND_STATUS, usb_hc_read(hc, R_COMMAND_STATUS) | 0x08);
    for (uint32_t i = 0; i < OWNERSHIP_POLLS; ++i) {
      if (!(usb_hc_read(hc, R_CONTROL) & 0x100)) return;
      KeStallExecutionProcessor(1000);
    }
    log_line("[USB] the controller's firmware owner did not let go within %u ms; resetting it anyway\n",
             OWNERSHIP_POLLS);
    return;
  }
  const uint32_t state = control & 0xC0;
  // Bits 6 and 7 hold the functional state: 0x00 is reset and 0x80 operational, and neither needs
  // waking.
  if (state == 0x00 || state == 0x80) return;
  // Suspend (0xC0) or resume (0x40) becomes resume, so the bus is woken before the reset that
  // follows in usb_hc_start.
  usb_hc_write(hc, R_CONTROL, (control & ~0x80u) | 0x40u);
  GuestStackFrame frame;
  const uint32_t interval = frame.alloc(8, 8);
  if (!interval) return;
  // A negative interval is relative and counts 100 ns units, so this waits 20 ms. The thread
  // sleeps, which is why ownership is taken before usb_raise.
  guest_write<int64_t>(interval, -200000);
  KeDelayExecutionThread(0, 0, interval);
}

void usb_hc_init_registers(uint32_t hc) {
  UsbHcExtension& x = ext(hc);
  // The controller reads the HCCA by physical address, while the extension keeps the virtual one;
  // x.hcca must be set before this call.
  usb_hc_write(hc, R_HCCA, x.hcca - guest_read<uint32_t>(POOL_DELTA));
  for (uint32_t r : {R_PERIOD_CURRENT, R_CONTROL_HEAD, R_CONTROL_CURRENT, R_BULK_HEAD, R_BULK_CURRENT, R_DONE_HEAD})
    usb_hc_write(hc, r, 0);
  // The same value, 0x2772, is the upper half of the frame interval written in usb_hc_start; the
  // two must change together.
  x.fs_largest_packet = 10098;
  usb_hc_write(hc, R_PERIODIC_START, 10793);
  x.periodic_budget = 9071;
  usb_hc_write(hc, R_LS_THRESHOLD, usb_bus_time(8, EP_INTERRUPT, 1) & 0xFFFF);
}

uint32_t usb_hc_start(uint32_t hc, uint32_t number, uint32_t description) {
  const uint32_t n = static_cast<uint8_t>(number - 1);
  UsbHcExtension& x = ext(hc);
  x.index = n;
  x.reg_length = guest_read<uint32_t>(description + 0x18);
  // The register helpers add their offset to this base, so it must be set before the first access.
  x.regs = guest_read<uint32_t>(description + 0x14);
  usb_hc_read_revision(hc);
  usb_hc_take_ownership(hc);
  // Bits 9 and 12 tell the root hub that its ports have no power switching and no over-current
  // protection.
  usb_hc_write(hc, R_RH_DESCRIPTOR_A, 0x1200);
  usb_hc_write(hc, R_RH_DESCRIPTOR_B, 0);
  usb_hc_write(hc, R_RH_STATUS, 0x80000000u);
  KeInitializeDpc(hc + offsetof(UsbHcExtension, dpc), guest_addr::usb_hcd_dpc, hc);
  x.index = n;  // the DPC's 32-byte clear reaches the index word
  // Index 0 is the one this layout serves: the word after POOL_HCCA is the head of the free
  // endpoint list.
  x.hcca = guest_read<uint32_t>(POOL_HCCA + 4 * n);
  const uint32_t command = usb_hc_read(hc, R_COMMAND_STATUS);
  // After a reset the controller sits in suspend and should become operational within 2 ms, so
  // nothing may preempt the steps up to usb_lower.
  const uint8_t irql = usb_raise();
  // Bit 0 resets the controller, which takes up to 10 microseconds. The registers are filled
  // afterwards because the reset would undo them.
  usb_hc_write(hc, R_COMMAND_STATUS, command | 1);
  KeStallExecutionProcessor(10);
  usb_hc_init_registers(hc);
  // 0xBE selects the operational state, enables the periodic, isochronous, control and bulk lists,
  // and serves three control endpoints per bulk one.
  usb_hc_write(hc, R_CONTROL, 0xBE);
  const uint32_t old = usb_hc_read(hc, R_FM_INTERVAL);
  // Bit 31 must flip whenever the interval is loaded, and the reserved bits 14 and 15 are kept. An
  // old value of 0x00002EDF gives 0xA7722ED8.
  usb_hc_write(hc, R_FM_INTERVAL, 0x27722ED8u | (old & 0x0000C000u) | (~old & 0x80000000u));
  usb_lower(irql);
  const uint32_t interrupt = INTERRUPT_OBJECTS + INTERRUPT_OBJECT_SIZE * n;
  KeInitializeInterrupt(interrupt, guest_addr::usb_hcd_isr, hc, guest_read<uint32_t>(description + 0x1C),
                        guest_read<uint8_t>(description + 0x24), 0, 1);
  KeConnectInterrupt(interrupt);
  const uint32_t shutdown = hc + offsetof(UsbHcExtension, shutdown_routine);
  x.shutdown_routine = guest_addr::usb_hcd_shutdown_notify;
  x.shutdown_priority = 1;
  // The registration's list entry starts at +8 and points to itself, an empty list. The
  // registration is embedded in the extension, so that memory must stay allocated while it is
  // registered.
  x.shutdown_flink = x.shutdown_blink = shutdown + 8;
  HalRegisterShutdownNotification(shutdown, 1);
  // The master enable, scheduling overrun, done-list writeback, unrecoverable error and
  // frame-number overflow are switched on only now that the service routine is connected.
  usb_hc_write(hc, R_INT_ENABLE, 0x80000033u);
  usb_hc_root_hub_init(hc);
  return 0;
}

void usb_hc_root_hub_init(uint32_t hc) {
  UsbHcExtension& x = ext(hc);
  KeInitializeTimerEx(hc + offsetof(UsbHcExtension, rh_timer), 0);
  KeInitializeDpc(hc + offsetof(UsbHcExtension, rh_dpc), guest_addr::usb_hcd_rh_reset_timeout, hc);
  x.port_count = 4;
  usb_hc_write(hc, R_RH_STATUS, usb_hc_read(hc, R_RH_STATUS) & 0xFFFF0000u);
  uint32_t mask = 0, bit = 1;
  for (uint32_t i = 0; i < 4; ++i, bit <<= 1) {
    const uint32_t status = usb_hc_read(hc, R_RH_PORT_STATUS + 4 * i);
    // Bit 0 says a device is connected. The mask holds the port's bit in the low half and again as
    // a change in the high half, so devices on ports 0 and 2 give 0x00050005.
    if (status & 1) mask |= bit | (bit << 16);
    // Writing the high half back acknowledges the change bits. The low half is written as zero
    // because ones there are port commands.
    usb_hc_write(hc, R_RH_PORT_STATUS + 4 * i, status & 0xFFFF0000u);
  }
  usb_hc_write(hc, R_INT_ENABLE, INT_RHSC);
  GuestStackFrame frame;
  const uint32_t masks = frame.alloc(4);
  if (!masks) return;
  guest_write<uint32_t>(masks, mask);
  const uint8_t irql = usb_raise();
  // Since the changes were just acknowledged, devices plugged in before start-up would raise no
  // interrupt; the collected mask reports them by hand, at DISPATCH_LEVEL.
  usb_hcd_rh_port_changes(hc, masks);
  usb_lower(irql);
}
