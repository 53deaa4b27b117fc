// Guest addresses of the USB stack's globals and records in the game image, its status codes, and
// the few values that are ours to choose (each with a line on why).
#pragma once
#include <cstdint>

#include "runtime/apu_register_map.h"
#include "runtime/guest_window.h"

namespace usb {

// ---------------------------------------------------------------- image and globals
constexpr uint32_t CLASS_DRIVER_TABLE = 0x1870F8;  // four class-driver record addresses
constexpr uint32_t CLASS_DRIVER_SLOTS = 4;
constexpr uint32_t INPUT_CLASS_TABLE = 0x1870E4;  // three InputClassRecord addresses
constexpr uint32_t INPUT_CLASS_SLOTS = 3;
constexpr uint32_t THIRD_INPUT_TYPE = 0x187168;   // device type refused by state and set-state
constexpr uint32_t INPUT_REQUIREMENTS = 0x1872B8;  // UsbClassRequirements of the input class
constexpr uint32_t INPUT_ONCE = 0x1872C4;          // byte: the class init ran
constexpr uint32_t INPUT_TYPE_COUNTS[2] = {0x187298, 0x1872B0};
constexpr uint32_t INPUT_TYPE_ARRAYS[2] = {0x18729C, 0x1872B4};
constexpr uint32_t INPUT_ENTRY_CAPACITY = 0x24C3F8;  // 16-bit
constexpr uint32_t INPUT_ENTRIES_USED = 0x24C3FA;    // 16-bit
constexpr uint32_t INPUT_ENTRIES = 0x24C3FC;
constexpr uint32_t INPUT_FREE_HANDLES = 0x24C400;
constexpr uint32_t INPUT_TIMER = 0x24C450;
constexpr uint32_t INPUT_TYPE_HOOKS = 0x187284;  // address of the hooks record of the third type, 0 = none
constexpr uint32_t HC_COUNTER = 0x24C498;         // byte: host-controller records created
constexpr uint32_t ENUMERATOR = 0x24C4A0;         // UsbEnumerator
constexpr uint32_t HUB_WORD_A = 0x24C638;         // 16-bit, set to 6 by the hub class init
constexpr uint32_t HUBS_IN_USE = 0x24C63A;        // 16-bit hubs-in-use word
constexpr uint32_t HUB_TIMER = 0x24C5F0;
constexpr uint32_t HUB_BUFFER = 0x24C588;         // 48 bytes shared by all hubs
constexpr uint32_t HUB_PORT_REQUEST = 0x24C5B8;   // the port command in progress
constexpr uint32_t HUB_PORT_CONTEXT = 0x24C5E8;   // its enumerator context, 0 = none
constexpr uint32_t HUB_DPC = 0x24C618;
constexpr uint32_t HUB_TIMER_MODE = 0x24C634;     // 0 start-up watchdog, 1 port reset, 2 port disable
constexpr uint32_t HUB_CONTEXTS = 0x24C63C;       // 6 UsbHubContext records
constexpr uint32_t ST_REFUSED = 0x80000300u;      // a port command the hub cannot take

// The memory-unit class driver.
constexpr uint32_t MU_UNITS = 0x24C3F4;          // address of the eight 12-byte unit records
constexpr uint32_t MU_STATIC = 0x2493E8;         // the driver's static block; +0 the free extensions
constexpr uint32_t MU_STATIC_SIZE = 0x3010;
constexpr uint32_t MU_DEVICE_TYPE = 0x1871E8;    // the memory units' InputDeviceType
constexpr uint32_t MU_REQUIREMENTS = 0x187210;
constexpr uint32_t MU_DRIVER_OBJECT = 0x187220;  // dispatch table at +0x0C
constexpr uint32_t MU_MOUNT_LOCK = 0x187264;     // critical section
constexpr uint32_t MU_DEVICE_NAME = 0x18E9F0;    // device digit at index 11
constexpr uint32_t MU_DEVICE_NAME_FORMAT = 0x18EA00;
constexpr uint32_t TITLE_ID_FORMAT = 0x18F190;
constexpr uint32_t CERTIFICATE_POINTER = 0x10118;
constexpr uint32_t IO_INVALID_DEVICE_REQUEST_SLOT = 0x18EB54;  // import slot of the kernel routine
// The memory units' shared read-modify-write bounce buffer, the queue of requests waiting for it
// (list head, links at a request's +0x54) and the 32-byte fill marker of the image.
constexpr uint32_t MU_BOUNCE_QUEUE = 0x2493EC;
constexpr uint32_t MU_BOUNCE = 0x2493F4;
constexpr uint32_t MU_BOUNCE_SIZE = 0x3000;
constexpr uint32_t MU_FILL_MARKER = 0x18EA10;
constexpr uint32_t MU_FILL_WORD = 0x46313539;

// UsbPoolState
constexpr uint32_t POOL_DELTA = 0x24EA60;       // virt - phys of the pool
constexpr uint32_t POOL_HCCA = 0x24EA64;        // HCCA of controller index 0
constexpr uint32_t POOL_FREE_ED = 0x24EA68;     // free endpoint records, link +0x18
constexpr uint32_t POOL_FREE_TD = 0x24EA6C;     // free transfer records, link +0x14
constexpr uint32_t POOL_FIRST_TD = 0x24EA70;
constexpr uint32_t POOL_LAST_TD = 0x24EA74;
constexpr uint32_t POOL_ZERO = 0x24EA78;
constexpr uint32_t POOL_THOUSAND = 0x24EA7C;
constexpr uint32_t CONTROL_BUDGET = 0x24EA80;   // 16-bit
constexpr uint32_t CONTROL_FREE = 0x24EA82;     // 16-bit
constexpr uint32_t BULK_BUDGET = 0x24EA84;      // 16-bit
constexpr uint32_t BULK_FREE = 0x24EA86;        // 16-bit
constexpr uint32_t POOL_FREE_ISO = 0x24EA88;    // free isochronous blocks, link +0
constexpr uint32_t POOL_ISO_UNITS = 0x24EA8C;
constexpr uint32_t INTERRUPT_OBJECTS = 0x24EAA0;  // 0x70 bytes per controller
constexpr uint32_t INTERRUPT_OBJECT_SIZE = 0x70;

// The extent of the first controller's operational registers (at OHCI0_BASE, runtime/guest_window.h).
constexpr uint32_t OHCI_LENGTH = 0x1000;

// The audio processor's sample counter (advances by 32 per 32-sample frame at 48 kHz).
constexpr uint32_t AUDIO_SAMPLE_COUNT = MCPX_APERTURE_BASE + apureg::SECOUNT;

// OHCI register offsets.
enum : uint32_t {
  R_REVISION = 0x00, R_CONTROL = 0x04, R_COMMAND_STATUS = 0x08, R_INT_STATUS = 0x0C, R_INT_ENABLE = 0x10,
  R_INT_DISABLE = 0x14, R_HCCA = 0x18, R_PERIOD_CURRENT = 0x1C, R_CONTROL_HEAD = 0x20, R_CONTROL_CURRENT = 0x24,
  R_BULK_HEAD = 0x28, R_BULK_CURRENT = 0x2C, R_DONE_HEAD = 0x30, R_FM_INTERVAL = 0x34, R_PERIODIC_START = 0x40,
  R_LS_THRESHOLD = 0x44, R_RH_DESCRIPTOR_A = 0x48, R_RH_DESCRIPTOR_B = 0x4C, R_RH_STATUS = 0x50,
  R_RH_PORT_STATUS = 0x54,
};
constexpr uint32_t INT_SO = 0x01, INT_WDH = 0x02, INT_SF = 0x04, INT_FNO = 0x20, INT_RHSC = 0x40,
                   INT_MIE = 0x80000000u;

// ---------------------------------------------------------------- UsbStatus
constexpr uint32_t ST_SUCCESS = 0;
constexpr uint32_t ST_PENDING = 0x40000000u;
constexpr uint32_t ST_CANCEL_PENDING = 0x40020000u;
constexpr uint32_t ST_ERROR = 0x80000000u;
constexpr uint32_t ST_NO_RESOURCES = 0x80000100u;
constexpr uint32_t ST_NOT_SUPPORTED = 0x80000200u;
constexpr uint32_t ST_NO_DRIVER = 0x80000400u;  // no class driver takes the device; also "given up"
constexpr uint32_t ST_TOO_MANY_TDS = 0x80000500u;
constexpr uint32_t ST_ISOCHRONOUS = 0x80000600u;
constexpr uint32_t ST_BANDWIDTH = 0x80000800u;
constexpr uint32_t ST_CANCELLED = 0xC000000Fu;
// Ours: a synchronous wait that ran out of time. A controller-reported error (top bits 11) with
// condition code 5, "device not responding", so callers map it to the I/O error they already know.
constexpr uint32_t ST_TIMED_OUT = 0xC0000005u;

inline bool status_pending(uint32_t s) { return (s & 0xC0000000u) == 0x40000000u; }

// System error codes the API returns.
constexpr uint32_t ERR_INVALID_PARAMETER = 87;
constexpr uint32_t ERR_NOT_CONNECTED = 1167;
constexpr uint32_t ERR_ACCESS_DENIED = 5;
constexpr uint32_t ERR_NOT_SUPPORTED = 50;
constexpr uint32_t ST_INPUT_GONE = 0x80000700u;  // the input device is being closed or was removed
constexpr uint32_t ST_STALL = 0xC0000004u;

// ---------------------------------------------------------------- chosen values
// A synchronous wait of the game thread on the USB stack (a capability or report request, a
// submission, a close) ends after this long with a log line and an error: the emulated controller
// answers within a few frames, so two seconds means the request is lost, not slow.
constexpr uint32_t SYNC_WAIT_MS = 2000;
// Polls of HcControl while a firmware driver hands the controller over (one per millisecond).
constexpr uint32_t OWNERSHIP_POLLS = 500;

}  // namespace usb
