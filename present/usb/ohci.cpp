/*
 * Emulates two OHCI USB host controllers with gamepads plugged into the one that is served. The
 * guest's register accesses reach ohci_read and ohci_write, through a trapped page or the direct
 * load and store, and act on an array of atomics. The frame thread calls ohci_pass, which plugs
 * pads in, walks the transfer queues the guest built in its memory, answers them through
 * process_td, hands finished ones back on a done list and runs the guest's interrupt routine.
 * Registers are shared between guest threads and the frame thread; the pass state has no lock, so
 * one thread at a time may run a pass.
 */
#include "present/usb/ohci.h"

#include <algorithm>
#include <cstring>

#include "kernel/kernel_irq.h"
#include "kernel/kernel_timers.h"
#include "present/input/host_pad.h"
#include "present/usb/xid_gamepad.h"
#include "runtime/env_switches.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/mmio_trap.h"
#include "runtime/owned_thread.h"
#include "runtime/x86_decode.h"

namespace {

constexpr uint32_t kBases[OHCI_CONTROLLERS] = {OHCI0_BASE, OHCI1_BASE};
// Bounds on one walk: the lists live in guest memory, and a list linked into a ring would
// otherwise keep the pass from ending.
constexpr int MAX_EDS = 63, MAX_TDS = 63;
// Byte offsets in the HCCA, the block shared with the driver; the 32 periodic list heads fill the
// 0x80 bytes before them.
constexpr uint32_t HCCA_FRAME = 0x80, HCCA_DONE = 0x84;

// The device side of one root-hub port's pad, as the frame pass sees it.
struct PadLink {
  bool attached = false;
  // Time at which the pad was first found gone, 0 while it is present; hot_plug measures the
  // removal delay from it.
  uint64_t removal_since = 0;
  UsbSetup setup{};
  bool setup_seen = false;
  uint8_t response[64] = {};
  // -1 means the current SETUP has not been answered yet; 0 is a valid, empty answer.
  int response_length = -1;
  // Bytes of the response already sent, so that an answer longer than one TD continues in the next
  // IN.
  int offset = 0;
};

// Frame-pass state: written by the frame thread (or a test calling ohci_pass), read by it.
struct PassState {
  bool announced = false;
  uint32_t not_operational_passes = 0;
  // Passes counted towards the next arrival; one counter serves all the pads that are waiting.
  uint32_t arrivals = 0;
  uint32_t held_off_run = 0;
  // The repeat guard of deliver_pending: the status and acknowledgement count at the last attempt,
  // how often they came back unchanged, and the reset count when it stalled.
  uint32_t last_pending = 0, last_ack = 0, repeats = 0, stalled_reset = 0;
  bool stalled = false;
  bool periodic_logged = false, slot_logged = false, held_off_logged = false, never_dropped_logged = false;
  PadLink pads[XID_PADS];
};

struct Usb {
  bool enabled = false;
  bool trapped = false;
  bool trace = false;
  OhciConfig config;
  OhciController hc[OHCI_CONTROLLERS];
  PassState pass;
  std::atomic<uint32_t> isr_index{0};
  std::atomic<uint32_t> reports{0}, setups{0}, out0{0}, outn{0}, stalls{0}, skipped{0}, deliveries{0}, held_off{0};
  RateLimit undecoded_log[OHCI_CONTROLLERS], read_trace, write_trace, bad_link_log, headp_log, delivery_log;
};
struct OhciState {
  Usb usb;
  // While this is set, it answers the transfers for all addresses in place of the pads.
  std::atomic<OhciScriptedDevice> scripted{nullptr};
};
OhciState g_ohci;

uint32_t reg_index(uint32_t offset) { return (offset & ~3u) / 4; }
std::atomic<uint32_t>& reg(OhciController& c, uint32_t offset) { return c.regs[reg_index(offset)]; }

// Gives the registers their start values. The port count is taken from the configuration, so that
// must be stored first.
void reset_controller(OhciController& c, int index) {
  c.base = kBases[index];
  c.index = index;
  for (auto& r : c.regs) r.store(0);
  const int ports = g_ohci.usb.config.ports;
  reg(c, HC_REVISION).store(0x10);
  reg(c, HC_FM_INTERVAL).store(0x27782EDF);
  reg(c, HC_PERIODIC_START).store(0x3E67);
  reg(c, HC_LS_THRESHOLD).store(0x628);
  // The low byte is the number of ports: four ports read as 0x204.
  reg(c, HC_RH_DESCRIPTOR_A).store(static_cast<uint32_t>(ports) | 0x200);
  for (int n = 0; n < 4; ++n) reg(c, HC_RH_PORT_STATUS + 4u * n).store(n < ports ? 0x100 : 0);
  c.read_count.store(0);
  c.write_count.store(0);
  c.undecoded_count.store(0);
  c.ack_count.store(0);
  c.reset_count.store(0);
}

// An atomic update of one register by `f` (old value -> new value); returns the old value.
template <class F>
uint32_t update(std::atomic<uint32_t>& r, F f) {
  // A failed exchange reloads `old` and calls `f` again, so `f` may run several times and must
  // work from its argument alone.
  uint32_t old = r.load();
  while (!r.compare_exchange_weak(old, f(old))) {
  }
  return old;
}

// An address outside guest RAM reads 0, which the list walks take as the end of a list. Where 0
// and unreachable must be told apart, check guest_dma_ptr first.
uint32_t guest_read32(uint32_t bus) {
  const uint8_t* p = guest_dma_ptr(bus, 4);
  uint32_t v = 0;
  if (p) std::memcpy(&v, p, 4);
  return v;
}
void guest_write32(uint32_t bus, uint32_t v) {
  if (uint8_t* p = guest_dma_ptr(bus, 4)) std::memcpy(p, &v, 4);
}

// Ports are counted from 0 and wrap around: with first_port 2 and four ports, pads 0 to 3 sit on
// ports 2, 3, 0 and 1.
uint32_t port_of_pad(int pad) { return static_cast<uint32_t>((g_ohci.usb.config.first_port + pad) % g_ohci.usb.config.ports); }

// A write to a port register is a set of commands, not a new value. Ones in the upper half clear
// the matching change bits, and low bits enable, disable, power or reset the port. Enabling needs
// a connected device. A reset finishes at once: it enables a connected port and sets the
// reset-change bit.
void write_port_status(OhciController& c, uint32_t offset, uint32_t v) {
  bool reset_done = false;
  update(reg(c, offset), [&](uint32_t s) {
    s &= ~(v & 0xFFFF0000u);
    if (v & 1) s &= ~PORT_PES;
    if ((v & 2) && (s & PORT_CCS)) s |= PORT_PES;
    if (v & (1u << 8)) s |= PORT_PPS;
    if (v & (1u << 9)) s &= ~PORT_PPS;
    // Assigned afresh on every try, since the exchange loop may run this more than once.
    reset_done = v & (1u << 4);
    if (reset_done) {
      if (s & PORT_CCS) s |= PORT_PES;
      s |= PORT_PRSC;
    }
    return s;
  });
  // Raised after the port word is updated, so a driver that sees the interrupt bit also finds the
  // change bit.
  if (reset_done) reg(c, HC_INTERRUPT_STATUS).fetch_or(INT_RHSC);
}

}  // namespace

// Turns a DMA address into a host pointer, or null unless the whole range lies in RAM. Both plain
// physical addresses and their alias in the contiguous window are accepted. The end is computed in
// 64 bits so it cannot wrap: 0xFFFFFFF8 plus 16 gives 0x100000008 and is refused. Address 0 counts
// as no address.
uint8_t* guest_dma_ptr(uint32_t bus, uint32_t length) {
  const uint32_t ram = xbox_ram_size();
  if (!ram || !g_guest_base || !bus) return nullptr;
  const uint64_t end = static_cast<uint64_t>(bus) + length;
  if (bus < GUEST_CONTIG_BASE) return end <= ram ? g2h(bus) : nullptr;
  return end <= static_cast<uint64_t>(GUEST_CONTIG_BASE) + ram ? g2h(bus) : nullptr;
}

uint32_t ohci_read(OhciController& c, uint32_t offset, int size) {
  // Reads of any register advance this count, and the two frame timers are derived from it, so
  // guest code spinning on them sees time move even between passes.
  const uint32_t count = c.read_count.fetch_add(1) + 1;
  uint32_t v = offset < 0x64 ? reg(c, offset).load() : 0;
  if ((offset & ~3u) == HC_FM_REMAINING) v = (count * 977) & 0x3FFF;
  // Steps once in eight reads: the 8th read gives 1, the 16th gives 2. The number ohci_pass keeps
  // reaches the guest through the HCCA.
  if ((offset & ~3u) == HC_FM_NUMBER) v = (count >> 3) & 0xFFFF;
  // Picks the addressed bytes out of the word: one byte at offset 1 of 0x00000204 reads 0x02.
  if (size < 4) v = (v >> ((offset & 3) * 8)) & ((1u << (size * 8)) - 1);
  if (g_ohci.usb.trace && rate_first(g_ohci.usb.read_trace, 600)) log_line("  [OHCI%d] read  +0x%02X = %08X\n", c.index, offset, v);
  return v;
}

// Applies each register's own write rule. It runs on the guest thread that made the access while
// the frame thread may be changing the same word, hence the atomic read-modify-write operations
// instead of a load and a store.
void ohci_write(OhciController& c, uint32_t offset, uint32_t v, int size) {
  c.write_count.fetch_add(1);
  if (g_ohci.usb.trace && rate_first(g_ohci.usb.write_trace, 600)) log_line("  [OHCI%d] write +0x%02X = %08X\n", c.index, offset, v);
  if (offset >= 0x64) return;
  const uint32_t at = offset & ~3u;
  switch (at) {
    case HC_REVISION:
    case HC_FM_REMAINING:
    case HC_FM_NUMBER: return;
    case HC_COMMAND_STATUS:
      // Ones set bits and zeros change nothing; ohci_pass clears the list-filled bits after it has
      // retired transfers.
      reg(c, at).fetch_or(v);
      if (v & 1) {  // host controller reset
        // The reset bit drops at once, so a driver polling for the end of the reset sees it done.
        // The controller also leaves the operational state, and ohci_pass serves nothing until the
        // driver sets it again. The port registers keep their contents.
        reg(c, at).fetch_and(~1u);
        reg(c, HC_CONTROL).fetch_and(~HCFS_MASK);
        reg(c, HC_INTERRUPT_STATUS).store(0);
        reg(c, HC_INTERRUPT_ENABLE).store(0);
        // A changed count also lets deliver_pending leave its stalled state.
        c.reset_count.fetch_add(1);
      }
      return;
    case HC_INTERRUPT_STATUS: {
      // Writing a one clears that status bit; the old value tells whether a done list was really
      // outstanding.
      const uint32_t old = reg(c, at).fetch_and(~v);
      if ((v & INT_WDH) && (old & INT_WDH)) {
        // The driver has taken the done list. ohci_pass walks no lists while this word or the
        // status bit is set, so both must be cleared before transfers go on.
        if (const uint32_t hcca = reg(c, HC_HCCA).load()) guest_write32(hcca + HCCA_DONE, 0);
        reg(c, HC_DONE_HEAD).store(0);
      }
      // Counts every write here, even one that clears nothing; deliver_pending takes a changed
      // count as a sign that the driver is responding.
      c.ack_count.fetch_add(1);
      return;
    }
    case HC_INTERRUPT_ENABLE: reg(c, at).fetch_or(v); return;
    case HC_INTERRUPT_DISABLE: reg(c, HC_INTERRUPT_ENABLE).fetch_and(~v); return;
    case HC_RH_DESCRIPTOR_A:
      // The port count in the low byte is read-only to the guest; the rest takes the new value.
      update(reg(c, at), [v](uint32_t old) { return (v & ~0xFFu) | (old & 0xFF); });
      return;
    default: break;
  }
  if (at >= HC_RH_PORT_STATUS) {
    write_port_status(c, at, v);
    return;
  }
  if (size >= 4) {
    reg(c, at).store(v);
    return;
  }
  // A narrow write replaces just its own bytes: one byte at offset 1 gives shift 8 and mask
  // 0xFF00.
  const uint32_t shift = (offset & 3) * 8, mask = ((1u << (size * 8)) - 1) << shift;
  update(reg(c, at), [&](uint32_t old) { return (old & ~mask) | ((v << shift) & mask); });
}

namespace {

uint32_t trap_read(void* ctx, uint32_t offset, int size) {
  return ohci_read(*static_cast<OhciController*>(ctx), offset, size);
}
void trap_write(void* ctx, uint32_t offset, uint32_t v, int size) {
  ohci_write(*static_cast<OhciController*>(ctx), offset, v, size);
}

bool mmio_handler(plat::TrapRegisters& regs, uintptr_t, uint32_t guest, bool, void*) {
  return ohci_mmio_access(regs, guest);
}

// The direct road of our own USB driver's register words: what a trapped 32-bit load or store of
// the word does, without the fault and the signal.
OhciController* controller_at(uint32_t guest) {
  // The lower bound is tested first, so the unsigned subtraction cannot wrap.
  for (OhciController& c : g_ohci.usb.hc)
    if (guest >= c.base && guest - c.base < 0x1000) return &c;
  return nullptr;
}
uint32_t direct_load(uint32_t guest, void*) {
  OhciController* c = controller_at(guest);
  return c ? ohci_read(*c, guest - c->base, 4) : 0;
}
void direct_store(uint32_t guest, uint32_t value, void*) {
  if (OhciController* c = controller_at(guest)) ohci_write(*c, guest - c->base, value, 4);
}
constexpr MmioDirectOps kDirect{&direct_load, &direct_store};

}  // namespace

// Returns true when the access was decoded and carried out. An address outside both register pages
// and an instruction that cannot be decoded both give false, the latter counted and logged with
// its code bytes.
bool ohci_mmio_access(plat::TrapRegisters& regs, uint32_t guest_addr) {
  for (OhciController& c : g_ohci.usb.hc) {
    if (guest_addr < c.base || guest_addr - c.base >= 0x1000) continue;
    const uint32_t offset = guest_addr - c.base;
    const TrapAccessOps ops{&trap_read, &trap_write, &c};
    if (decode_trapped_access(regs, offset, ops)) return true;
    c.undecoded_count.fetch_add(1);
    if (rate_first(g_ohci.usb.undecoded_log[c.index], 20)) {
      char bytes[32];
      format_code_bytes(reinterpret_cast<const uint8_t*>(regs.rip), 6, bytes, sizeof bytes);
      log_line("  [OHCI%d] undecoded access at +0x%03X: %s\n", c.index, offset, bytes);
    }
    return false;
  }
  return false;
}

// Stores the settings, then resets both controllers and the pass state, so all pads are unplugged
// and get announced again. No pass may run meanwhile. `served` is not clamped here and indexes the
// controller array, so it must be 0 or 1.
void ohci_configure(const OhciConfig& config) {
  g_ohci.usb.config = config;
  g_ohci.usb.config.ports = std::clamp(config.ports, 1, 4);
  g_ohci.usb.config.pad_count = std::clamp(config.pad_count, 1, 4);
  for (int i = 0; i < OHCI_CONTROLLERS; ++i) reset_controller(g_ohci.usb.hc[i], i);
  g_ohci.usb.pass = PassState{};
  g_ohci.usb.isr_index.store(static_cast<uint32_t>(g_ohci.usb.config.served));
}

const OhciConfig& ohci_config() { return g_ohci.usb.config; }
OhciController& ohci_controller(int index) { return g_ohci.usb.hc[index & 1]; }
bool ohci_enabled() { return g_ohci.usb.enabled; }

bool ohci_init() {
  // Sets up the controllers when the environment asks for them. False means USB stays off: not
  // requested, no guest memory yet, or the register pages could not be trapped.
  ohci_shutdown();  // a start-up before this one may have left its claims behind
  if (!env_present("VEXLIN_USB")) return false;
  OhciConfig cfg;
  g_ohci.usb.trace = env_present("VEXLIN_USB_TRACE");
  cfg.served = env_int("VEXLIN_USB_HC", 0, 0, 1) == 1 ? 1 : 0;
  cfg.ports = static_cast<int>(env_int("VEXLIN_USB_NDP", 4, 1, 4));
  // The default 0 lies outside the valid range and so means no count was given. A given count
  // fixes the set of pads and turns hot-plug off; otherwise all four ports are offered.
  const int64_t pads = env_int("VEXLIN_USB_PADS", 0, 1, 4);
  if (pads) {
    cfg.pad_count = static_cast<int>(pads);
    cfg.hotplug = false;
  } else {
    cfg.ports = 4;
  }
  // Gives every pad a port of its own: 2 ports with 3 pads become 3 ports.
  cfg.ports = std::max(cfg.ports, cfg.pad_count);
  const int64_t first = env_int("VEXLIN_USB_PORT", -1000, INT32_MIN, INT32_MAX);
  // -1000 stands for unset and picks port 2 with four ports, else port 0. An out-of-range choice
  // falls to the last port: 7 with three ports gives 2.
  cfg.first_port = first == -1000 ? (cfg.ports < 4 ? 0 : 2) : (first >= cfg.ports || first < 0 ? cfg.ports - 1 : int(first));
  cfg.fixed_tick = env_present("VEXLIN_HC_FIXED_TICK");
  const int64_t wait = env_int("VEXLIN_USB_WAIT_S", 180, 1, 1000000);
  cfg.wait_limit_ms = static_cast<uint32_t>(wait * 1000);
  ohci_configure(cfg);
  if (!xbox_guest_base()) {
    log_line("  OHCI: guest memory not mapped yet; disabled\n");
    return false;
  }
  for (const OhciController& c : g_ohci.usb.hc) {
    // The handler is claimed before the page loses its access rights, since a guest access may
    // fault right after that.
    if (!mmio_claim_range(c.base, c.base + 0xFFF, &mmio_handler, nullptr, c.index ? "OHCI1" : "OHCI0", &kDirect) ||
        !plat::protect(g2h(c.base), 0x1000, plat::Prot::None)) {
      log_line("  OHCI: cannot trap 0x%08X (error %lu); disabled\n", c.base, plat::last_error());
      // Also undoes the first controller's trap when the second one fails.
      ohci_shutdown();
      return false;
    }
  }
  g_ohci.usb.trapped = true;
  g_ohci.usb.enabled = true;
  log_line("  OHCI: two controllers at 0x%08X and 0x%08X, %d ports each, one device on HC0 port 1\n", OHCI0_BASE,
           OHCI1_BASE, cfg.ports);
  return true;
}

// Turns the register pages back into plain memory and drops the claims. It does not stop the frame
// thread. A base of 0 marks a controller that was never configured.
void ohci_shutdown() {
  for (const OhciController& c : g_ohci.usb.hc) {
    if (!c.base) continue;
    // Memory first, then the claim goes: the USB driver's DPCs may still be reading the registers.
    if (xbox_guest_base() && plat::protect(g2h(c.base), 0x1000, plat::Prot::ReadWrite))
      mmio_mark_memory_again(c.base, c.base + 0xFFF);
    mmio_release_range(c.base);
  }
  g_ohci.usb.trapped = false;
  g_ohci.usb.enabled = false;
}

// ---------------------------------------------------------------- transfers
namespace {

// Condition code of one general TD (SETUP, IN, OUT) against the pads.
uint32_t process_td(OhciController& c, uint32_t ed_control, uint32_t td) {
  // A TD holds control bits, the current buffer pointer, the next link and the address of the last
  // byte. The length includes that last byte: 0x1000 to 0x1007 is 8 bytes. A pointer of 0, or an
  // end below the start, means an empty transfer.
  const uint32_t control = guest_read32(td), cbp = guest_read32(td + 4), be = guest_read32(td + 12);
  // 0 is SETUP, 1 is OUT and 2 is IN.
  const uint32_t dir = (control >> 19) & 3;
  const int length = cbp && be >= cbp ? static_cast<int>(std::min<uint32_t>(be - cbp + 1, 0x2000)) : 0;
  const uint32_t endpoint = (ed_control >> 7) & 0xF, address = ed_control & 0x7F;
  if (const OhciScriptedDevice scripted = g_ohci.scripted.load()) {
    uint8_t* data = length ? guest_dma_ptr(cbp, static_cast<uint32_t>(length)) : nullptr;
    int moved = 0;
    const uint32_t cc = scripted(address, endpoint, dir, data, length, moved);
    // An error or OHCI_NAK leaves the TD untouched; after a NAK the walk keeps it queued and
    // offers it again in a later pass.
    if (cc) return cc;
    // By OHCI's rule a pointer of 0 tells that everything was moved; otherwise it names the first
    // byte that was not.
    guest_write32(td + 4, moved < length ? cbp + static_cast<uint32_t>(moved) : 0);
    return dir == 2 && moved < length && !(control & (1u << 18)) ? CC_DATA_UNDERRUN : CC_NO_ERROR;
  }
  int pad = -1;
  for (int j = 0; j < XID_PADS; ++j)
    if (g_ohci.usb.pass.pads[j].attached && pad_address(j) == address) pad = j;
  // A transfer to an address that no attached pad holds completes without error and without data.
  if (pad < 0) return CC_NO_ERROR;
  PadLink& link = g_ohci.usb.pass.pads[pad];
  uint8_t* buf = length ? guest_dma_ptr(cbp, static_cast<uint32_t>(length)) : nullptr;
  int transferred = 0;
  if (dir == 0) {  // SETUP
    g_ohci.usb.setups.fetch_add(1);
    if (length >= 8) {
      // The device never saw the packet: the transfer fails rather than completing empty.
      if (!buf) return CC_BUFFER_UNDERRUN;
      std::memcpy(&link.setup, buf, 8);
      // A new SETUP drops whatever was left of the previous answer.
      link.response_length = -1;
      link.offset = 0;
      link.setup_seen = true;
      transferred = 8;
    }
  } else if (dir == 2 && endpoint == 0) {  // IN, control data or status stage
    if (!link.setup_seen) return CC_NO_ERROR;
    if (link.response_length < 0) {
      // The request is carried out at the first IN after its SETUP. A request without a data stage
      // therefore takes effect at its status IN, when the SETUP itself has already completed.
      link.response_length = pad_control_request(pad, link.setup, link.response, sizeof link.response);
      if (link.response_length < 0) {
        g_ohci.usb.stalls.fetch_add(1);
        log_line("  [OHCI%d] STALL: unhandled control request %02X %02X value %04X index %04X len %u\n", c.index,
                 link.setup.request_type, link.setup.request, link.setup.value, link.setup.index, link.setup.length);
        // The refused request is forgotten, so a later IN does not run it again.
        link.setup_seen = false;
        return CC_STALL;
      }
    }
    // Sends the answer in pieces: 18 bytes through 8-byte TDs go out as 8, 8 and 2.
    const int n = std::min(link.response_length - link.offset, length);
    if (n > 0 && buf) {
      std::memcpy(buf, link.response + link.offset, static_cast<size_t>(n));
      link.offset += n;
      transferred = n;
    }
  } else if (dir == 2) {  // interrupt IN: the report
    g_ohci.usb.reports.fetch_add(1);
    uint8_t report[XID_REPORT_SIZE];
    pad_input_report(pad, report, sizeof report);
    const int n = std::min(XID_REPORT_SIZE, length);
    if (n > 0 && buf) {
      std::memcpy(buf, report, static_cast<size_t>(n));
      transferred = n;
    }
  } else {  // OUT
    // OUT data is accepted in full, whether or not it turns out to be a rumble report.
    transferred = length;
    // The HID SET_REPORT request, which carries an output report over the control endpoint instead
    // of an interrupt one.
    const bool set_report = link.setup_seen && link.setup.request_type == 0x21 && link.setup.request == 9;
    if (buf && length >= 6 && (endpoint != 0 || set_report) && env_default_on("VEXLIN_RUMBLE") && buf[0] == 0 &&
        buf[1] >= 6) {
      RumbleRequest r{};
      std::memcpy(&r.left, buf + 2, 2);
      std::memcpy(&r.right, buf + 4, 2);
      pad_set_rumble(pad, &r);
    }
    if (endpoint == 0) {
      g_ohci.usb.out0.fetch_add(1);
      // On endpoint 0 an OUT ends the exchange, also as the status stage of a control read; later
      // INs then find no request to answer.
      link.setup_seen = false;
    } else {
      g_ohci.usb.outn.fetch_add(1);
    }
  }
  guest_write32(td + 4, transferred < length ? cbp + static_cast<uint32_t>(transferred) : 0);
  // Bit 18 lets a short IN pass as complete. Without it, 20 bytes for a 32-byte buffer are an
  // underrun, and the walk halts the endpoint.
  const bool rounding = control & (1u << 18);
  return dir == 2 && transferred < length && !rounding ? CC_DATA_UNDERRUN : CC_NO_ERROR;
}

}  // namespace

// Serves each endpoint's queue until it is empty, halted or waiting, then follows the link to the
// next endpoint. Retired TDs are pushed onto the front of `done_head`, which the caller carries
// across several walks to get one chain. Returns the number retired.
uint32_t ohci_walk_lists(OhciController& c, uint32_t first_ed, uint32_t& done_head) {
  uint32_t retired = 0;
  uint32_t ed = first_ed & ~0xFu;
  for (int e = 0; e < MAX_EDS && guest_dma_ptr(ed, 16); ++e) {
    const uint32_t info = guest_read32(ed), tail = guest_read32(ed + 4) & ~0xFu;
    for (int t = 0; t < MAX_TDS; ++t) {
      // Head and the skip bit are read again for each TD, so an edit by the driver during the walk
      // takes effect at the next one.
      const uint32_t head = guest_read32(ed + 8);
      if ((guest_read32(ed) & (1u << 14)) || (head & 1)) break;  // skipped or halted
      const uint32_t td = head & ~0xFu;
      // Head equal to tail is an empty queue; the TD at the tail is a placeholder and is not
      // processed.
      if (td == tail || !guest_dma_ptr(td, 16)) break;
      const uint32_t next = guest_read32(td + 8) & ~0xFu;
      // Checked before the transfer runs, so a broken link leaves the TD unprocessed. A next link
      // of 0 is let through.
      if (next && !guest_dma_ptr(next, 16)) {
        if (rate_first(g_ohci.usb.bad_link_log, 8))
          log_line("  [OHCI%d] BAD link: ED %08X head %08X td %08X next %08X\n", c.index, ed, head, td, next);
        break;
      }
      const uint32_t cc = process_td(c, info, td);
      if (cc == OHCI_NAK) break;  // a scripted device has nothing to send yet: the TD stays queued
      // Bit 1, the data toggle carry, is kept, and bit 0 halts the endpoint on an error: head
      // 0x1002 with next 0x1040 becomes 0x1042, or 0x1043 after a failure.
      const uint32_t new_head = (head & 2) | next | (cc ? 1u : 0u);
      uint32_t expected = head;
      if (!std::atomic_ref<uint32_t>(guest_ref<uint32_t>(ed + 8)).compare_exchange_strong(expected, new_head)) {
        if (rate_first(g_ohci.usb.headp_log, 8))
          log_line("  [OHCI%d] ED %08X HeadP changed under the walk (%08X -> %08X); the driver's edit stands, TD %08X "
                   "not retired\n",
                   c.index, ed, head, expected, td);
        break;
      }
      guest_write32(td, (guest_read32(td) & 0x0FFFFFFFu) | (cc << 28));
      // The next field now links the done list, which is why `next` was read earlier. If A and
      // then B retire, the list runs B, A, 0.
      guest_write32(td + 8, done_head);
      done_head = td;
      ++retired;
      if (cc) break;
    }
    ed = guest_read32(ed + 12) & ~0xFu;
  }
  return retired;
}

void ohci_set_scripted_device(OhciScriptedDevice device) { g_ohci.scripted.store(device); }

// ---------------------------------------------------------------- interrupts
int ohci_call_isr(int index) {
  (void)index;
  // Calls the interrupt routine connected to vector 1. Returns -1 when none can be called, 0 when
  // it declined the interrupt and 1 when it claimed it.
  const uint32_t object = irq_vector_object(1);
  if (!object) return -1;
  const uint32_t routine = guest_read<uint32_t>(object), context = guest_read<uint32_t>(object + 4);
  if (!routine) return -1;
  const GuestRoutine host = dispatch_lookup(routine);
  if (!host) {
    log_line("  [OHCI%d] ISR 0x%08X has no translation\n", index, routine);
    return -1;
  }
  GuestRegisters& r = guest_regs();
  // Builds the stack the routine expects: return address, interrupt object, context. The caller
  // restores esp with the other registers.
  r.esp -= 12;
  guest_write<uint32_t>(r.esp, OHCI_ISR_RETURN);
  guest_write<uint32_t>(r.esp + 4, object);
  guest_write<uint32_t>(r.esp + 8, context);
  const uint8_t prev = irql_raise(16);
  host();
  irql_lower(prev);
  // The routine returns a byte-sized boolean, so the upper bits of eax carry no meaning.
  return static_cast<int>(r.eax & 1);
}

int ohci_run_guest_isr(OhciController& c) {
  if (!irq_vector_object(1)) return -1;
  const int slot = claim_internal_stack_slot();
  if (slot < 0) {
    log_line("  [OHCI%d] no worker stack for the ISR\n", c.index);
    return -1;
  }
  // The routine runs as guest code on a worker stack of its own with cleared general registers.
  // Afterwards everything but eax is put back, before the stack slot is released for others.
  GuestRegisters& r = guest_regs();
  const GuestRegisters saved = r;
  r.esp = internal_stack_slot_top(slot);
  r.edi = r.esi = r.ebx = r.edx = r.ecx = r.eax = 0;
  const int result = ohci_call_isr(c.index);
  const uint32_t eax = r.eax;
  r = saved;
  r.eax = eax;
  release_internal_stack_slot(slot);
  return result;
}

namespace {

void deliver_interrupt(OhciController& c, uint32_t bits) {
  reg(c, HC_INTERRUPT_STATUS).fetch_or(bits);
  // Read again because the driver may have masked interrupts since the pass took its copy.
  const uint32_t enable = reg(c, HC_INTERRUPT_ENABLE).load();
  if (!(enable & INT_MIE) || !(enable & bits)) return;
  g_ohci.usb.deliveries.fetch_add(1);
  const int r = ohci_run_guest_isr(c);
  // Interrupts come at every pass while the pads report: the first few are told, then the powers
  // of two with their count, so that the log shows they go on without a line at every one.
  RateLimit& limit = g_ohci.usb.delivery_log;
  if ((g_ohci.usb.trace || r >= 0) && rate_first_then_pow2(limit, 4))
    log_line("  [OHCI%d] raised %08X -> ISR %s (%llu deliveries)\n", c.index, bits,
             r < 0 ? "not callable" : r ? "claimed it" : "declined it",
             static_cast<unsigned long long>(limit.count.load(std::memory_order_relaxed)));
}

// Step 13 of a pass: through the interrupt gate and the guest's IRQL, with the repeat guard.
void deliver_pending(OhciController& c, uint32_t pending) {
  PassState& p = g_ohci.usb.pass;
  // A status the driver never acknowledges stops deliveries until it acknowledges something or
  // resets the controller; the thread goes on serving transfers.
  const uint32_t ack = c.ack_count.load(), resets = c.reset_count.load();
  if (p.stalled) {
    if (ack == p.last_ack && resets == p.stalled_reset) return;
    p.stalled = false;
    p.repeats = 0;
  }
  // Same status and no acknowledgement since the last attempt: 200 such repeats go through and the
  // next one stalls delivery. Any change of either starts the count again.
  if (pending == p.last_pending && ack == p.last_ack) {
    if (++p.repeats > 200) {
      log_line("  [OHCI%d] status %08X delivered 200 times with no acknowledgement; holding until the driver "
               "acknowledges or resets\n",
               c.index, pending);
      p.stalled = true;
      p.stalled_reset = resets;
      return;
    }
  } else {
    p.repeats = 0;
  }
  p.last_pending = pending;
  p.last_ack = ack;

  bool held = false;
  g_ohci.usb.isr_index.store(static_cast<uint32_t>(c.index));
  if (irq_safe_points_enabled()) {
    // A result of 0 ends the attempt with nothing delivered here. 1 means the gate is held and
    // must be released below; any other result delivers without the gate and records that.
    const int r = irq_post(2);
    if (r == 0) return;
    held = r == 1;
    if (!held) irq_note_ungated(2);
  } else {
    held = irq_gate_enabled() ? irq_gate_try_enter() : !irql_any_raised();
    if (!held) {
      g_ohci.usb.held_off.fetch_add(1);
      // Up to 500 attempts in a row give way to a raised IRQL, about two seconds at the thread's 4
      // ms pace. After that delivery is forced, so an IRQL that stays raised cannot block USB for
      // good.
      if (++p.held_off_run <= 500) {
        if (!p.held_off_logged) {
          p.held_off_logged = true;
          log_line("  [OHCI%d] irq held off by guest IRQL (depth %d, status=0x%02X)\n", c.index,
                   static_cast<int>(irql_raised_depth()), pending);
        }
        return;
      }
      if (!p.never_dropped_logged) {
        p.never_dropped_logged = true;
        log_line("  [OHCI%d] guest IRQL never dropped (depth %d); delivering anyway\n", c.index,
                 static_cast<int>(irql_raised_depth()));
      }
      irql_unstick();
      irq_note_ungated(2);
    }
    p.held_off_run = 0;
  }
  deliver_interrupt(c, pending);
  // With the gate disabled, `held` just means that no IRQL was raised, so there is nothing to
  // release.
  if (held && irq_gate_enabled()) irq_gate_release();
}

void announce(OhciController& c, int pad, bool first) {
  // Marks the port connected but not enabled; the driver enables it with its port reset, handled
  // in write_port_status.
  PassState& p = g_ohci.usb.pass;
  p.pads[pad].attached = true;
  const uint32_t port = port_of_pad(pad);
  reg(c, HC_RH_PORT_STATUS + 4 * port).fetch_or(PORT_CCS | PORT_CSC);
  reg(c, HC_INTERRUPT_STATUS).fetch_or(INT_RHSC);
  if (first)
    log_line("  [OHCI0] operational after %u ms; device arriving on port %u\n", p.not_operational_passes * 20, port + 1);
  else
    log_line("  [OHCI0] pad %d arriving on port %u\n", pad + 1, port + 1);
}

void detach(OhciController& c, int pad) {
  PadLink& link = g_ohci.usb.pass.pads[pad];
  const uint32_t port = port_of_pad(pad);
  // Connection and enable go away in the same step that sets the change bit, so the driver does
  // not see one without the other.
  update(reg(c, HC_RH_PORT_STATUS + 4 * port), [](uint32_t s) { return (s & ~(PORT_CCS | PORT_PES)) | PORT_CSC; });
  reg(c, HC_INTERRUPT_STATUS).fetch_or(INT_RHSC);
  pad_device_reset(pad);
  // Clearing the link also ends address matching for this pad in process_td.
  link = PadLink{};
  log_line("  [OHCI0] pad %d removed from port %u\n", pad + 1, port + 1);
}

void hot_plug(OhciController& c, uint64_t now_ms) {
  PassState& p = g_ohci.usb.pass;
  const OhciConfig& cfg = g_ohci.usb.config;
  // Starts at 1: pad 0 is announced by ohci_pass and is not removed here.
  for (int j = 1; j < XID_PADS && j < cfg.ports; ++j) {
    // A new pad waits until all attached ones are configured. USB devices start at address 0, and
    // process_td finds a pad by address, so two unaddressed pads would be confused.
    bool all_ready = true;
    for (int k = 0; k < XID_PADS; ++k)
      if (p.pads[k].attached && !pad_configured(k)) all_ready = false;
    const bool present = cfg.hotplug ? pad_connected(j) : j < cfg.pad_count;
    PadLink& link = p.pads[j];
    if (present) {
      link.removal_since = 0;
      // The arrival comes when the count reaches 51, roughly 200 ms of passes with one pad
      // waiting; two waiting pads count twice per pass.
      if (!link.attached && all_ready && ++p.arrivals > 50) {
        announce(c, j, false);
        p.arrivals = 0;
        return;  // at most one arrival per pass
      }
    } else if (link.attached && cfg.hotplug) {
      if (!link.removal_since) link.removal_since = now_ms ? now_ms : 1;
      // The pad must stay away for 1500 ms without a break. Gone at 10000 and back at 11000 clears
      // the timer; gone again at 12000, it is detached from 13500 on.
      if (now_ms - link.removal_since >= 1500) detach(c, j);
    }
  }
}

}  // namespace

// One step of controller time, in a fixed order: plug events, transfer lists, frame number, then
// the interrupt for whatever is pending. Nothing is served until the driver has made the
// controller operational and set the master interrupt enable.
void ohci_pass(uint32_t elapsed_ms, uint64_t now_ms) {
  OhciController& c = g_ohci.usb.hc[g_ohci.usb.config.served];
  PassState& p = g_ohci.usb.pass;
  const uint32_t control = reg(c, HC_CONTROL).load(), enable = reg(c, HC_INTERRUPT_ENABLE).load();
  if ((control & HCFS_MASK) != HCFS_OPERATIONAL) {
    ++p.not_operational_passes;
    return;
  }
  if (!(enable & INT_MIE)) return;
  bool lists = true;
  if (!p.announced) {
    // The first pad waits until the driver listens for root-hub changes; until then no lists are
    // walked either.
    if (enable & INT_RHSC) {
      p.announced = true;
      announce(c, 0, true);
    } else {
      lists = false;
    }
  }
  if (lists && p.announced) hot_plug(c, now_ms);
  const uint32_t hcca = reg(c, HC_HCCA).load();
  // The driver has not taken the previous done list yet. Walking now would overwrite its head and
  // lose those TDs, so the lists and the frame number wait for the acknowledgement.
  if (lists && ((reg(c, HC_INTERRUPT_STATUS).load() & INT_WDH) || (hcca && guest_read32(hcca + HCCA_DONE)))) {
    g_ohci.usb.skipped.fetch_add(1);
    lists = false;
  }
  if (lists) {
    uint32_t done = 0, retired = 0;
    if ((control & CTRL_PLE) && hcca && guest_dma_ptr(hcca, 0x100)) {
      if (!p.periodic_logged) {
        p.periodic_logged = true;
        log_line("  [OHCI%d] periodic list enabled (HcControl=%08X HCCA=%08X)\n", c.index, control, hcca);
      }
      // All 32 slots are walked in every pass, where real hardware serves one per frame, so an
      // endpoint linked from several slots is visited several times.
      for (uint32_t slot = 0; slot < 32; ++slot) {
        const uint32_t ed = guest_read32(hcca + 4 * slot) & ~0xFu;
        if (!ed) continue;
        if (!p.slot_logged) {
          p.slot_logged = true;
          log_line("  [OHCI%d] periodic slot %u -> ED %08X info=%08X\n", c.index, slot, ed, guest_read32(ed));
        }
        retired += ohci_walk_lists(c, ed, done);
      }
    }
    if (control & CTRL_BLE) {
      const uint32_t head = reg(c, HC_BULK_HEAD_ED).load() & ~0xFu;
      if (guest_dma_ptr(head, 16) && ohci_walk_lists(c, head, done)) {
        // Adds one for the whole list, as `retired` is just tested for being nonzero below.
        ++retired;
        reg(c, HC_COMMAND_STATUS).fetch_and(~(1u << 2));
      }
    }
    if (control & CTRL_CLE) {
      const uint32_t head = reg(c, HC_CONTROL_HEAD_ED).load() & ~0xFu;
      if (guest_dma_ptr(head, 16) && ohci_walk_lists(c, head, done)) {
        ++retired;
        reg(c, HC_COMMAND_STATUS).fetch_and(~(1u << 1));
      }
    }
    if (retired) {
      // The list head is stored before the status bit is raised, so a driver that sees the bit
      // finds the list.
      if (hcca) guest_write32(hcca + HCCA_DONE, done);
      reg(c, HC_DONE_HEAD).store(done);
      reg(c, HC_INTERRUPT_STATUS).fetch_or(INT_WDH);
    }
    const uint32_t step = g_ohci.usb.config.fixed_tick ? 4 : std::clamp<uint32_t>(elapsed_ms, 1, 250);
    // The frame number has 16 bits and wraps: 0xFFFE plus 4 gives 2.
    const uint32_t frame = (reg(c, HC_FM_NUMBER).load() + step) & 0xFFFF;
    reg(c, HC_FM_NUMBER).store(frame);
    if (hcca) guest_write32(hcca + HCCA_FRAME, frame);
    reg(c, HC_INTERRUPT_STATUS).fetch_or(INT_SF);
  }
  // Status is read afresh, so it includes what this pass raised. The mask keeps the seven event
  // bits and leaves out the master enable.
  const uint32_t pending = reg(c, HC_INTERRUPT_STATUS).load() & enable & 0x7F;
  if (pending) deliver_pending(c, pending);
}

OhciCounters ohci_counters() {
  // The counters are loaded one after another, so during a running pass they may not belong to the
  // same instant.
  return {g_ohci.usb.reports.load(), g_ohci.usb.setups.load(),  g_ohci.usb.out0.load(),       g_ohci.usb.outn.load(),
          g_ohci.usb.stalls.load(),  g_ohci.usb.skipped.load(), g_ohci.usb.deliveries.load(), g_ohci.usb.held_off.load()};
}

void ohci_reset() {
  // Shutdown comes first, while the traps still stand, then the default configuration and zeroed
  // counters. The scripted device and the frame thread are left as they are.
  ohci_shutdown();
  g_ohci.usb.trace = false;
  ohci_configure(OhciConfig{});
  for (auto* a : {&g_ohci.usb.reports, &g_ohci.usb.setups, &g_ohci.usb.out0, &g_ohci.usb.outn, &g_ohci.usb.stalls, &g_ohci.usb.skipped,
                  &g_ohci.usb.deliveries, &g_ohci.usb.held_off})
    a->store(0);
  for (RateLimit* r : {&g_ohci.usb.undecoded_log[0], &g_ohci.usb.undecoded_log[1], &g_ohci.usb.read_trace, &g_ohci.usb.write_trace,
                       &g_ohci.usb.bad_link_log, &g_ohci.usb.headp_log, &g_ohci.usb.delivery_log})
    r->reset();
}

// ---------------------------------------------------------------- the frame thread
namespace {

// The thread that serves the controller (a record of its own: a thread object is made when the
// program starts, after the controller's record, which is ready before any code runs).
struct FrameThreadState {
  std::atomic<bool> stop{false};
  OwnedThread thread;
};
FrameThreadState g_thread;

// The controller's time (frame numbers, hot-plug delays) is the kernel's clock: the host's
// monotonic clock, or the clock a test installed.
uint64_t monotonic_ms() { return kernel_clock_ms(); }

void frame_thread_body() {
  plat::set_thread_name("usb frame");
  // The interrupt routine is guest code run on this thread, so the thread needs guest state of its
  // own; without it the thread ends and no pass is run.
  if (!guest_thread_attach()) {
    log_line("  [OHCI0] no TIB for the controller thread; not delivering interrupts\n");
    return;
  }
  const uint64_t start = monotonic_ms();
  uint64_t last = start;
  bool dormant_logged = false;
  while (!g_thread.stop.load()) {
    OhciController& c = g_ohci.usb.hc[g_ohci.usb.config.served];
    const bool operational = (reg(c, HC_CONTROL).load() & HCFS_MASK) == HCFS_OPERATIONAL;
    const uint64_t now = monotonic_ms();
    // A controller the driver never (or no longer) runs is polled slowly past the wait limit,
    // and served again as soon as it is made operational, whatever happened before.
    const bool dormant = !operational && now - start > g_ohci.usb.config.wait_limit_ms;
    if (dormant && !dormant_logged) {
      dormant_logged = true;
      log_line("  [OHCI%d] not operational after %u s; polling slowly until the driver starts it\n", c.index,
               g_ohci.usb.config.wait_limit_ms / 1000);
    }
    // About 4 ms between passes, or 100 ms while dormant; a controller that is started again may
    // wait that long for its first pass.
    plat::sleep_ns(dormant ? 100000000ull : 4000000ull);
    const uint64_t after = monotonic_ms();
    ohci_pass(static_cast<uint32_t>(std::min<uint64_t>(after - last, 250)), after);
    last = after;
  }
  host_pad_thread_done();
  guest_thread_detach();
}

}  // namespace

void ohci_start_thread() {
  // A thread that has started and not been joined blocks a second start, even if its body has
  // already returned.
  if (g_thread.thread.joinable()) return;
  // Cleared before the thread is made: an earlier stop left it true, and the loop would end at
  // once.
  g_thread.stop.store(false);
  g_thread.thread = OwnedThread("usb frame", "input", &frame_thread_body);
}

void ohci_stop_thread() {
  // Returns after the thread has finished its current sleep and pass, so no pass started by it
  // runs afterwards.
  g_thread.stop.store(true);
  if (g_thread.thread.joinable()) g_thread.thread.join();
}
