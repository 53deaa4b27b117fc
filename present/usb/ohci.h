// The two emulated USB host controllers: their operational registers on two trapped 4 KB pages
// (guest 0xFED00000 and 0xFED08000), and the frame pass that walks the guest driver's endpoint
// and transfer descriptors, serves the emulated gamepads and raises the controller interrupt.
//
// Registers are shared between the faulting guest threads and the frame thread without a lock:
// every register is an atomic word and every read-modify-write of one is a single atomic
// operation, so bits set by one thread are never lost to another's update.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

constexpr int OHCI_CONTROLLERS = 2;
constexpr int OHCI_REGS = 25;  // offsets 0x00..0x60

// Register offsets and bits the frame pass uses.
enum : uint32_t {
  HC_REVISION = 0x00,
  HC_CONTROL = 0x04,
  HC_COMMAND_STATUS = 0x08,
  HC_INTERRUPT_STATUS = 0x0C,
  HC_INTERRUPT_ENABLE = 0x10,
  HC_INTERRUPT_DISABLE = 0x14,
  HC_HCCA = 0x18,
  HC_CONTROL_HEAD_ED = 0x20,
  HC_BULK_HEAD_ED = 0x28,
  HC_DONE_HEAD = 0x30,
  HC_FM_INTERVAL = 0x34,
  HC_FM_REMAINING = 0x38,
  HC_FM_NUMBER = 0x3C,
  HC_PERIODIC_START = 0x40,
  HC_LS_THRESHOLD = 0x44,
  HC_RH_DESCRIPTOR_A = 0x48,
  HC_RH_PORT_STATUS = 0x54,
};
constexpr uint32_t HCFS_MASK = 0xC0, HCFS_OPERATIONAL = 0x80;
constexpr uint32_t CTRL_PLE = 1u << 2, CTRL_CLE = 1u << 4, CTRL_BLE = 1u << 5;
constexpr uint32_t INT_WDH = 1u << 1, INT_SF = 1u << 2, INT_RHSC = 1u << 6, INT_MIE = 1u << 31;
constexpr uint32_t PORT_CCS = 1u << 0, PORT_PES = 1u << 1, PORT_PPS = 1u << 8, PORT_CSC = 1u << 16,
                   PORT_PRSC = 1u << 20;

// OHCI condition codes the pass gives.
constexpr uint32_t CC_NO_ERROR = 0, CC_STALL = 4, CC_DATA_UNDERRUN = 9, CC_BUFFER_UNDERRUN = 13;

struct OhciController {
  uint32_t base = 0;
  int index = 0;
  std::atomic<uint32_t> regs[OHCI_REGS];
  std::atomic<uint32_t> read_count{0};
  std::atomic<uint32_t> write_count{0};
  std::atomic<uint32_t> undecoded_count{0};
  std::atomic<uint32_t> ack_count{0};    // writes to HcInterruptStatus
  std::atomic<uint32_t> reset_count{0};  // HCR writes (host controller resets)
};

// What the start-up decided (from the environment, or set by tests).
struct OhciConfig {
  int ports = 4;        // per controller, 1..4
  int pad_count = 1;    // pads always present (1..4)
  bool hotplug = true;  // pads 1..3 follow the host gamepads
  int first_port = 2;   // root-hub port of pad 0
  int served = 0;       // the controller the frame thread serves
  bool fixed_tick = false;
  uint32_t wait_limit_ms = 180000;
};

// Reads the configuration from the environment, resets both controllers, claims and traps their
// pages. False (USB stays off, the pages plain memory) without VEXLIN_USB or without a window.
bool ohci_init();
// Undoes ohci_init: the pages become plain memory again and the claims go.
void ohci_shutdown();
bool ohci_enabled();
// Resets the controller records with `config` (no trapping; tests and benchmarks).
void ohci_configure(const OhciConfig& config);
const OhciConfig& ohci_config();
OhciController& ohci_controller(int index);

// The register routines of the trapped pages (offset inside the page, access size 1, 2 or 4).
uint32_t ohci_read(OhciController& c, uint32_t offset, int size);
void ohci_write(OhciController& c, uint32_t offset, uint32_t value, int size);
// Serves one faulting access: decodes the instruction against the controller's registers.
bool ohci_mmio_access(plat::TrapRegisters& regs, uint32_t guest_addr);

// One pass of the frame thread over the served controller, `elapsed_ms` after the previous one
// (the frame number advances by it, 1..250) at monotonic time `now_ms`.
void ohci_pass(uint32_t elapsed_ms, uint64_t now_ms);
// Count of TDs retired by one walk from `first_ed`, linking them onto `done_head`.
uint32_t ohci_walk_lists(OhciController& c, uint32_t first_ed, uint32_t& done_head);
// Runs the guest interrupt routine connected to the controllers' vector on an internal guest
// stack: 1 claimed, 0 declined, -1 not callable.
int ohci_run_guest_isr(OhciController& c);
// The interrupt poster's entry: the routine on the calling thread's guest stack.
int ohci_call_isr(int index);
// The ISR return address pushed for the guest routine.
constexpr uint32_t OHCI_ISR_RETURN = 0xDEADBEEF;

// The frame thread: a pass about every 4 ms until ohci_stop_thread.
void ohci_start_thread();
void ohci_stop_thread();

// Tests: a scripted device model that answers every general TD in place of the pads while it is
// installed (null removes it): (device address, endpoint, direction 0 SETUP / 1 OUT / 2 IN, the
// TD's buffer or null, its length, bytes moved) -> condition code, or OHCI_NAK to leave the TD
// queued for a later frame (an interrupt endpoint with nothing to report).
using OhciScriptedDevice = uint32_t (*)(uint32_t address, uint32_t endpoint, uint32_t direction, uint8_t* buffer,
                                        int length, int& moved);
void ohci_set_scripted_device(OhciScriptedDevice device);
constexpr uint32_t OHCI_NAK = 0xFFFFFFFFu;

// Transfer counters.
struct OhciCounters {
  uint32_t reports, setups, out0, outn, stalls, skipped_passes, deliveries, held_off;
};
OhciCounters ohci_counters();

void ohci_reset();

// Bus-address translation of descriptors and buffers: the host pointer of [bus, bus + length)
// or null when it is not guest RAM.
uint8_t* guest_dma_ptr(uint32_t bus, uint32_t length);
