// The USB stack's records in guest memory, at their fixed layouts: start-up planning, the device
// node and request records, the OHCI schedule records the controller walks, and the
// per-controller driver record.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Ten bytes a class driver declares for one of its devices.
struct UsbClassRequirements {
  uint8_t port_class;
  uint8_t max_devices;
  uint8_t node_demand;
  uint8_t ep_a;
  uint8_t ep_b;
  uint8_t ep_c;
  uint8_t spare;
  uint8_t td_b;
  uint8_t iso_ep;
  uint8_t iso_units;
};
static_assert(sizeof(UsbClassRequirements) == 10);

// Per port class: five 10-byte entries whose sorted fields hold the largest demands.
struct UsbDemandBlock {
  UsbClassRequirements entry[5];
};
static_assert(sizeof(UsbDemandBlock) == 50);

struct UsbResourceRecord {
  UsbDemandBlock block[3];
  uint8_t reserved96[2];
  uint32_t prealloc_count;
  uint32_t prealloc_list;
  uint8_t node_count;
  uint8_t node_demand;
  uint8_t reservedA2[2];
  uint32_t endpoint_total;
  uint32_t iso_total;
  uint32_t td_total;
  uint8_t control_budget;
  uint8_t bulk_budget;
  uint8_t iso_units;
  uint8_t reservedB3;
};
static_assert(sizeof(UsbResourceRecord) == 180);
static_assert(offsetof(UsbResourceRecord, prealloc_count) == 0x98);
static_assert(offsetof(UsbResourceRecord, node_count) == 0xA0);
static_assert(offsetof(UsbResourceRecord, endpoint_total) == 0xA4);
static_assert(offsetof(UsbResourceRecord, control_budget) == 0xB0);
// The pool initialisation reads from +0xA4 on.
constexpr uint32_t USB_RESOURCE_TOTALS = 0xA4;

// A class-driver record of the image.
struct UsbClassDriver {
  uint8_t match_kind;  // 0x81 device class, 0x82 interface class
  uint8_t class_code;
  uint8_t pad[2];
  uint32_t init;
  uint32_t add;
  uint32_t remove;
  uint32_t type_count;
  uint32_t type_array;
};
static_assert(sizeof(UsbClassDriver) == 24);

// The enumerator record: one device is enumerated at a time with one request, one timer and one
// set of descriptor buffers; devices connected meanwhile wait in the pending queue.
struct UsbEnumerator {
  uint8_t busy;
  uint8_t abort;    // the device being enumerated was disconnected
  uint8_t retries;  // retries left for the device being enumerated
  uint8_t stage;    // the step in progress (written, read by nobody)
  uint8_t request[0x30];  // +0x04, the UsbRequest of every step
  uint8_t dpc[0x1C];      // +0x34
  uint8_t timer[0x28];    // +0x50
  uint8_t action;         // +0x78: what the timer does when it fires
  uint8_t free_head;      // +0x79
  uint8_t node_count;     // +0x7A
  uint8_t node_demand;    // most interface nodes one device may get
  uint32_t pending;       // +0x7C: first waiting node, linked through node +0x10
  uint32_t current;       // +0x80: the node being enumerated
  uint8_t device[8];      // +0x84: the first eight bytes of the device descriptor
  uint8_t config[80];     // +0x8C: the configuration descriptor
  uint32_t interface;     // +0xDC: the interface descriptor being bound, inside `config`
  uint32_t node_table;    // +0xE0
};
static_assert(offsetof(UsbEnumerator, request) == 0x04);
static_assert(offsetof(UsbEnumerator, dpc) == 0x34);
static_assert(offsetof(UsbEnumerator, timer) == 0x50);
static_assert(offsetof(UsbEnumerator, action) == 0x78);
static_assert(offsetof(UsbEnumerator, free_head) == 0x79);
static_assert(offsetof(UsbEnumerator, pending) == 0x7C);
static_assert(offsetof(UsbEnumerator, current) == 0x80);
static_assert(offsetof(UsbEnumerator, config) == 0x8C);
static_assert(offsetof(UsbEnumerator, interface) == 0xDC);
static_assert(offsetof(UsbEnumerator, node_table) == 0xE0);

constexpr uint8_t NODE_NONE = 0x80;
enum : uint8_t {
  NODE_ROOT_HUB = 0, NODE_HUB = 1, NODE_DEVICE = 2, NODE_INTERFACE_DEVICE = 3, NODE_COMPOSITE = 4,
  NODE_INTERFACE = 5, NODE_ENUMERATING = 0xFD, NODE_WAITING = 0xFE, NODE_FREE = 0xFF,
};

struct UsbDeviceNode {
  uint8_t kind;
  uint8_t parent;   // on a free node: the next free node
  uint8_t child;    // kinds 3 and 5: the bound interface number
  uint8_t sibling;
  uint8_t port;     // bits 0-6 the 1-based port on the parent, bit 7 low speed
  uint8_t address;
  uint8_t max_packet0;
  uint8_t type_index;
  uint32_t default_endpoint;
  uint32_t host_controller;  // UsbHostController; its driver record at +0x18
  uint32_t driver;
  uint32_t port_slot;
  uint32_t toggles;
  uint32_t context;
};
static_assert(sizeof(UsbDeviceNode) == 32);
static_assert(offsetof(UsbDeviceNode, toggles) == 0x18);

// A request record (the longest form, a control transfer).
struct UsbRequest {
  uint8_t length;
  uint8_t function;
  uint8_t pad02[2];
  uint32_t status;
  uint32_t completion;
  uint32_t context;
  uint32_t endpoint;
  uint32_t length_or_link;  // transfers: length; opens: address bytes; closes, aborts: list link
  uint32_t buffer;          // opens and closes: address of the device's toggle word
  uint8_t direction;        // 1 OUT, 2 IN
  uint8_t short_ok;
  uint8_t delay_interrupt;
  uint8_t pad1F;
  uint16_t td_count;
  uint16_t state;
  uint32_t link;
  uint8_t setup[8];
};
static_assert(sizeof(UsbRequest) == 0x30);
static_assert(offsetof(UsbRequest, setup) == 0x28);

// The parameters of an open (function 0x02), at request +0x14.
struct UsbOpenParams {
  uint8_t device_address;
  uint8_t endpoint_address;  // bit 7: IN
  uint8_t type;
  uint8_t interval;
  uint32_t toggle_word;  // guest address of the device's toggle word, 0 = none
  uint16_t max_packet;
  uint8_t low_speed;
  uint8_t pad;
};
static_assert(sizeof(UsbOpenParams) == 12);
constexpr uint32_t USB_OPEN_PARAMS = offsetof(UsbRequest, length_or_link);

enum : uint8_t {
  FN_OPEN = 0x02, FN_GET_STATE = 0x04, FN_SET_STATE = 0x05, FN_FRAME_NUMBER = 0x07, FN_CONTROL = 0x40,
  FN_TRANSFER = 0x41, FN_CLOSE = 0x43, FN_ABORT = 0x46, FN_OPEN_DEFAULT = 0x82, FN_CLOSE_DEFAULT = 0xC3,
  FN_ISO_OPEN = 0x09, FN_ISO_ATTACH = 0x0B, FN_ISO_START = 0x0C, FN_ISO_STOP = 0x0D, FN_ISO_CLOSE = 0x4A,
};
enum : uint8_t { EP_CONTROL = 0, EP_ISOCHRONOUS = 1, EP_BULK = 2, EP_INTERRUPT = 3 };
// Request state bits (+0x22).
enum : uint16_t { RQ_CANCEL = 1, RQ_WAITING = 2, RQ_BUILT = 4, RQ_FINISHED = 8 };

// OHCI endpoint descriptor and the driver's 32 bytes behind it.
struct OhciEndpointRecord {
  uint32_t control;
  uint32_t tail_p;
  uint32_t head_p;
  uint32_t next_ed;
  uint8_t flags;
  uint8_t type;
  uint8_t tree_node;
  uint8_t interval;
  uint32_t phys;
  uint32_t link;
  uint32_t pause_frame;
  uint8_t pause_count;
  uint8_t pad21;
  uint16_t bus_time;
  uint16_t tds_in_use;
  uint8_t waiting;
  uint8_t owning;
  uint32_t queue_head;
  uint32_t queue_tail;
};
static_assert(sizeof(OhciEndpointRecord) == 48);
static_assert(offsetof(OhciEndpointRecord, link) == 0x18);
static_assert(offsetof(OhciEndpointRecord, bus_time) == 0x22);
static_assert(offsetof(OhciEndpointRecord, queue_head) == 0x28);
constexpr uint32_t ED_SKIP = 1u << 14;
enum : uint8_t { EDF_CLOSING = 0x10, EDF_PAUSE = 0x20, EDF_LATE = 0x40 };

// OHCI general transfer descriptor and the driver's 16 bytes behind it.
struct OhciTdRecord {
  uint32_t control;
  uint32_t cbp;
  uint32_t next_td;
  uint32_t be;
  uint32_t phys;
  uint32_t endpoint;  // free: the free-list link
  uint32_t request;
  uint8_t last;
  uint8_t bytes;
  uint8_t kind;  // 0 data, 1 setup, 2 status, 3 tail
  uint8_t owner;
};
static_assert(sizeof(OhciTdRecord) == 32);
enum : uint8_t { TD_DATA = 0, TD_SETUP = 1, TD_STATUS = 2, TD_TAIL = 3 };

struct OhciHcca {
  uint32_t interrupt_table[32];
  uint16_t frame_number;
  uint16_t pad82;
  uint32_t done_head;
  uint8_t reserved[120];
};
static_assert(sizeof(OhciHcca) == 256);
static_assert(offsetof(OhciHcca, done_head) == 0x84);

// One node of the periodic schedule tree (node 0 isochronous, 1..63 interrupt periods 1..32 ms).
struct PeriodicTreeNode {
  uint16_t unused;
  uint16_t own_load;    // bus times of the node's endpoints
  uint16_t load_below;  // heaviest path below the node
  uint16_t load_above;  // own loads of all ancestors
  uint32_t first;       // endpoint records linked through +0x18, 0 = empty
  uint32_t last;
};
static_assert(sizeof(PeriodicTreeNode) == 16);

// The host-controller driver's record ("hc").
struct UsbHcExtension {
  uint32_t regs;
  uint32_t reg_length;
  uint32_t hcca;
  PeriodicTreeNode tree[64];
  uint32_t control_head;  // +0x40C
  uint32_t bulk_head;
  uint16_t periodic_budget;  // +0x414
  uint16_t fs_largest_packet;
  uint32_t frame_high;  // +0x418
  uint32_t control_wait_head;
  uint32_t control_wait_tail;
  uint32_t bulk_wait_head;
  uint32_t bulk_wait_tail;
  uint32_t cancel_list;  // +0x42C
  uint32_t abort_list;
  uint32_t close_list;
  uint32_t causes;  // +0x438
  uint32_t pad43C;
  uint8_t dpc[0x1C];  // +0x440 (the kernel clears 32 bytes, reaching the index word)
  uint32_t index;     // +0x45C
  uint8_t port_count;
  uint8_t ports_reported;
  uint8_t pad462[0x0E];
  uint32_t rh_reset_routine;  // +0x470
  uint32_t rh_reset_context;
  uint8_t rh_timer[0x28];  // +0x478
  uint8_t rh_dpc[0x20];    // +0x4A0
  uint32_t shutdown_routine;  // +0x4C0
  uint32_t shutdown_priority;
  uint32_t shutdown_flink;
  uint32_t shutdown_blink;
  uint32_t clock[3];  // +0x4D0
  uint32_t pad4DC;
};
static_assert(sizeof(UsbHcExtension) == 0x4E0);
static_assert(offsetof(UsbHcExtension, control_head) == 0x40C);
static_assert(offsetof(UsbHcExtension, frame_high) == 0x418);
static_assert(offsetof(UsbHcExtension, causes) == 0x438);
static_assert(offsetof(UsbHcExtension, dpc) == 0x440);
static_assert(offsetof(UsbHcExtension, index) == 0x45C);
static_assert(offsetof(UsbHcExtension, rh_reset_routine) == 0x470);
static_assert(offsetof(UsbHcExtension, rh_timer) == 0x478);
static_assert(offsetof(UsbHcExtension, rh_dpc) == 0x4A0);
static_assert(offsetof(UsbHcExtension, shutdown_routine) == 0x4C0);
static_assert(offsetof(UsbHcExtension, clock) == 0x4D0);

struct UsbHostController {
  uint32_t number;
  uint32_t root_hub;
  uint32_t addresses[4];  // bit a - 1 set while device address a is in use
  UsbHcExtension hc;
};
static_assert(sizeof(UsbHostController) == 0x4F8);
static_assert(offsetof(UsbHostController, hc) == 0x18);

// The game's device-type record: three bitmaps.
struct InputDeviceType {
  uint32_t connected;
  uint32_t changed;
  uint32_t last_reported;
};

// The input class's record of one device type (in the game image).
struct InputClassRecord {
  uint8_t type_code;
  uint8_t handles_free;  // at start-up: devices to plan for
  uint8_t pad02[2];
  uint32_t device_type;      // InputDeviceType
  uint32_t input_template;   // first byte: input report length
  uint32_t output_template;  // first byte: output report length
  uint32_t default_params;
  uint32_t report_routine;
  uint8_t flags;  // bit 0: capability requests refused
};
static_assert(offsetof(InputClassRecord, flags) == 0x18);

// One bound input device (one per front port).
struct InputDeviceEntry {
  uint32_t node;
  uint8_t flags;  // bit 0 in use, bit 1 removed, bit 3 ready
  uint8_t interface_number;
  uint8_t in_max_packet;
  uint8_t out_max_packet;
  uint8_t in_endpoint;
  uint8_t out_endpoint;
  uint8_t class_index;
  uint8_t subtype;
  uint8_t input_size;
  uint8_t output_size;
  uint32_t class_record;
  uint32_t handle;
};
static_assert(sizeof(InputDeviceEntry) == 22);
enum : uint8_t { ENTRY_IN_USE = 1, ENTRY_REMOVED = 2, ENTRY_READY = 8 };
// Handle flags (+0xA2).
enum : uint8_t { HANDLE_CLOSING = 1, HANDLE_DEFAULT_OPEN = 2, HANDLE_CLOSE_STARTED = 4, HANDLE_POLLING = 8 };
constexpr uint32_t HANDLE_REQUEST = 0x52;  // the open, first-report and polling request

// The handle the game holds for an open input device.
struct InputDeviceHandle {
  uint32_t entry;  // 0 once the device has gone
  uint32_t reserved;
  uint32_t packet_number;
  uint32_t in_endpoint;
  uint32_t out_endpoint;
  uint8_t report[30];
  uint8_t receive[32];
  uint8_t request[0x30];
  uint8_t close_request[0x1C];
  uint32_t close_event;
  uint8_t flags;
  uint32_t class_record;  // unaligned
  uint32_t link;          // unaligned free-list link
};
static_assert(sizeof(InputDeviceHandle) == 171);
static_assert(offsetof(InputDeviceHandle, report) == 0x14);
static_assert(offsetof(InputDeviceHandle, class_record) == 0xA3);

// The game's output request.
struct InputFeedbackBlock {
  uint32_t result;  // system error code, 997 while under way
  uint32_t event_handle;
  uint32_t handle;  // filled in: the InputDeviceHandle
  uint32_t event;   // filled in: the referenced event, 0 = none
  uint8_t request[0x30];
  uint8_t report_id;
  uint8_t report_length;  // header included
  uint8_t body[30];
};
static_assert(offsetof(InputFeedbackBlock, report_id) == 0x40);

// One external hub's record (the node's class-driver context).
struct UsbHubContext {
  uint8_t flags;  // 0x01 in use, 0x02 being removed, 0x08 stopped after repeated errors
  uint8_t status_endpoint_address;
  uint8_t ports;
  uint8_t index;      // start-up: the port being powered; changes: 0 the hub, p port p
  uint8_t changes;    // bit 0 the hub, bit p port p
  uint8_t reported;   // bit p - 1: port p has a device reported to the enumerator
  uint8_t failures;   // consecutive failed status requests
  uint8_t report_length;
  uint8_t request[0x30];
  uint16_t status;  // also the first bytes of a status-change report
  uint16_t change;
  uint32_t status_endpoint;
};
static_assert(sizeof(UsbHubContext) == 64);
enum : uint8_t { HUB_IN_USE = 0x01, HUB_REMOVED = 0x02, HUB_STOPPED = 0x08 };

// A memory unit's device extension: its binding, the bulk-only transport of one command at a
// time (command block, data chunks over two alternating requests, status block, recovery), and
// the block fields learnt from the unit.
struct MuDeviceExtension {
  uint32_t device;
  uint32_t number;
  uint32_t unit;   // the MuUnitRecord while bound; the next free extension while free
  uint32_t state;  // MU_* bits
  uint32_t current_irp;
  uint32_t pad14;
  uint32_t head_bytes;
  uint32_t tail_bytes;
  uint32_t in_handle;
  uint32_t out_handle;
  uint32_t data_buffer;  // 0: the command has no data phase
  uint32_t data_length;
  uint32_t command_done;  // stdcall (extension, status)
  uint16_t status_timeout;  // 10 ms units
  uint8_t retries_left;
  uint8_t transfer_flags;  // bits 0-1 == 1: data in; bit 2: split buffer
  uint32_t split_first;
  uint32_t split_second;
  uint8_t cbw[31];
  uint8_t csw[13];
  uint32_t data_offset;  // while recovering: the status that started it
  uint8_t timer[40];
  uint8_t dpc[32];
  uint8_t request_a[0x30];
  uint8_t request_b[0x28];
  uint8_t close_request[0x1C];
  uint8_t event[16];
  uint32_t pad13C;
  uint64_t geometry_cylinders;
  uint32_t geometry_media;
  uint32_t geometry_tracks;
  uint32_t geometry_sectors;
  uint32_t geometry_bytes;
  uint32_t block_shift;
  uint32_t pad15C;
  uint64_t capacity;  // bytes, 0 = not yet known
  uint32_t write_block;
  uint32_t pad16C;
};
static_assert(sizeof(MuDeviceExtension) == 0x170);
static_assert(offsetof(MuDeviceExtension, cbw) == 0x40 && offsetof(MuDeviceExtension, csw) == 0x5F);
static_assert(offsetof(MuDeviceExtension, request_a) == 0xB8 && offsetof(MuDeviceExtension, request_b) == 0xE8);
static_assert(offsetof(MuDeviceExtension, geometry_cylinders) == 0x140 && offsetof(MuDeviceExtension, capacity) == 0x160);
enum : uint32_t {
  MU_UNIT_LEFT = 1u << 1, MU_UNBOUND = 1u << 2, MU_GONE = MU_UNIT_LEFT | MU_UNBOUND, MU_TIMER = 1u << 8,
  MU_REQ_A = 1u << 9, MU_REQ_B = 1u << 10, MU_CANCELLING = 1u << 11, MU_CLEAR_IN = 1u << 12,
  MU_CLEAR_OUT = 1u << 13, MU_RESET = 1u << 14, MU_RECOVERY = MU_CLEAR_IN | MU_CLEAR_OUT | MU_RESET,
  MU_RMW_HEAD = 1u << 25, MU_RMW_TAIL = 1u << 26, MU_RMW_SINGLE = 1u << 27,
};

// An isochronous TD: the OHCI descriptor, then the driver's ring fields.
struct OhciIsoTdRecord {
  uint32_t control;  // SF 0-15, marker bit 16, DI 21-23, FC 24-26, CC 28-31
  uint32_t bp0;
  uint32_t next_td;
  uint32_t be;
  uint16_t offsets[8];  // after the transfer: packet status words
  uint32_t endpoint;
  uint32_t callback;
  uint32_t context;
  uint8_t index;
  uint8_t previous;
  uint8_t pad2E[2];
  uint16_t saved_offsets[8];
};
static_assert(sizeof(OhciIsoTdRecord) == 64);
constexpr uint32_t ISO_MARKER = 1u << 16;
// The client's buffer descriptor and the completion record handed to its callback.
struct IsoBufferDescriptor {
  uint32_t frames;
  uint32_t data;
  uint16_t lengths[8];
  uint32_t callback;
  uint32_t context;
};
static_assert(sizeof(IsoBufferDescriptor) == 32);
struct IsoCompletionRecord {
  uint32_t condition;
  uint32_t frames;
  uint16_t status[8];
};
static_assert(sizeof(IsoCompletionRecord) == 24);
// The isochronous use of an endpoint record's software fields.
enum : uint8_t { ISO_CIRCULAR = 0x01, ISO_STARTED = 0x02, ISO_STOPPED = 0x04 };
struct OhciIsoEndpointFields {
  uint8_t ring_size;   // +0x24
  uint8_t queued;      // +0x25
  uint8_t next_fill;   // +0x26
  uint8_t pad27;
  uint32_t next_frame;  // +0x28
  uint32_t first_td;    // +0x2C
};
static_assert(sizeof(OhciIsoEndpointFields) == 12);
constexpr uint32_t ISO_FIELDS = 0x24;

#pragma pack(pop)
