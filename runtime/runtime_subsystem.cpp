/*
 * Brings up the runtime core one step at a time and notes each success in g_run, so that
 * runtime_stop can take down a complete start or one that failed half-way. The guest window comes
 * first, because the image and the boot stack are placed in it. The audio state kept in g_run also
 * decides whether trapped and direct register accesses reach the audio port. The subsystem object
 * at the end hands start, stop and reset to the caller as function pointers.
 */
#include "runtime/runtime_subsystem.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/mmio_trap.h"
#include "runtime/owned_thread.h"
#include "runtime/poke_holder.h"
#include "runtime/ports.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_main.h"
#include "runtime/runtime_services.h"
#include "runtime/xbe_loader.h"

namespace {

// The audio processor's register window: trapped accesses go to the audio port once it has
// published its state.
constexpr uint32_t APU_MMIO_LAST = 0xFE87FFFFu;

// What the runtime's start did, so that its stop undoes exactly that.
struct RuntimeRunState {
  // Each flag is true only while its step has something to undo.
  bool window = false;
  bool mapped = false;
  bool trap = false;
  bool apu_claimed = false;
  bool boot_stack = false;
  bool freeze_watch = false;
  // Null until apu_init succeeds; the access functions below then leave the port alone.
  void* apu_state = nullptr;
};
RuntimeRunState g_run;

// Returns false without a state or a port, otherwise the port's own answer. The direction is
// passed on as 1 for a write and 0 for a read.
bool apu_trap(plat::TrapRegisters& regs, uintptr_t host_addr, uint32_t guest_addr, bool is_write, void*) {
  const AudioPort* audio = ports().audio;
  return g_run.apu_state && audio && audio->apu_mmio_access(regs, host_addr, guest_addr, is_write ? 1 : 0);
}

// Host code's register accesses (our own sound library) take the port's direct road.
uint32_t apu_direct_load(uint32_t guest_addr, void*) {
  const AudioPort* audio = ports().audio;
  // Without an audio processor a load yields 0, and a store below is dropped.
  return g_run.apu_state && audio ? audio->apu_register_load(guest_addr) : 0;
}
void apu_direct_store(uint32_t guest_addr, uint32_t value, void*) {
  const AudioPort* audio = ports().audio;
  if (g_run.apu_state && audio) audio->apu_register_store(guest_addr, value);
}
constexpr MmioDirectOps kApuDirect{&apu_direct_load, &apu_direct_store};

void skip(const char* step) { log_line("[BOOT] %s: not part of this build, skipped", step); }

// The boot thread's guest stack is the range the window set aside; its TIB (with the image's
// TLS copy) comes from the guest heap.
bool attach_boot_stack() {
  const GuestRange stack = boot_stack_range();
  // An empty range means there is no stack to give.
  if (stack.hi <= stack.lo) return false;
  GuestCpuBlock& cpu = guest_cpu();
  guest_cpu_block_init(cpu);
  const uint32_t tib = alloc_guest_tib();
  if (!tib) return false;
  // The base is the low end. A range 0x00080000..0x00100000 gives a size of 0x00080000 and a first
  // esp of 0x000FFFF0, 16 bytes below the top.
  cpu.stack_base = stack.lo;
  cpu.stack_size = stack.hi - stack.lo;
  // Tells detach_boot_stack that fs_base names a TIB it has to free.
  cpu.tib_allocated = 1;
  cpu.regs.fs_base = tib;
  cpu.regs.esp = stack.hi - 16;
  guest_tib_set_stack(tib, stack.lo, stack.hi);
  return true;
}

void detach_boot_stack() {
  GuestCpuBlock& cpu = guest_cpu();
  // Freed before the block is initialised again, since the TIB's address is held only in fs_base.
  if (cpu.tib_allocated) free_guest_tib(cpu.regs.fs_base);
  guest_cpu_block_init(cpu);
}

// No outcome here stops the start-up: a missing switch, port or state is logged and the run goes
// on without the audio processor.
void start_audio(const Ports& p) {
  if (!env_present("VEXLIN_AC97_READY")) {
    log_line("[BOOT] emulated APU not started (VEXLIN_AC97_READY is off)");
    return;
  }
  if (!p.audio) {
    skip("emulated APU");
    return;
  }
  // Kept before the range is claimed, because apu_trap refuses accesses while the state is null.
  g_run.apu_state = p.audio->apu_init(xbox_ram_view());
  log_line("[BOOT] emulated APU %s\n", g_run.apu_state ? "up" : "FAILED to initialise");
  if (g_run.apu_state)
    g_run.apu_claimed = mmio_claim_range(APU_TRAP_BASE, APU_MMIO_LAST, &apu_trap, nullptr, "APU", &kApuDirect);
  // The register pages fault only when someone serves the faults; otherwise they stay memory.
  if (!g_run.apu_claimed || !apu_range_trap_arm())
    log_line("[BOOT] APU registers at 0x%08X..0x%08X left as plain memory (no audio processor serves them)",
             APU_TRAP_BASE, APU_TRAP_LAST);
}

// Each step runs only if its flag is set. The watch thread is joined before anything is taken
// away, the stack's TIB and the image go before the window that holds them, and the fault trap
// goes after the range it served.
void runtime_stop() {
  if (g_run.freeze_watch) freeze_watch_stop();
  if (g_run.boot_stack) detach_boot_stack();
  if (g_run.mapped) xbe_unmap();
  if (g_run.window) xbox_MemoryLayoutShutdown();
  if (g_run.apu_claimed) mmio_release_range(APU_TRAP_BASE);
  if (g_run.trap) plat::fault_trap_remove();
  // Cleared so that a second stop finds nothing left to undo.
  g_run.window = g_run.mapped = g_run.trap = g_run.apu_claimed = g_run.boot_stack = g_run.freeze_watch = false;
  g_run.apu_state = nullptr;
}

// Reports a fatal failure, undoes what already started and says so to start_subsystems.
bool fail(const std::string& text) {
  boot_fatal(text);
  runtime_stop();
  return false;
}

// Only the window, the image mapping and the boot stack can fail the start. The device trap, the
// controllers and audio log their result and the start continues. Without an image the window is
// still built and the mapping is skipped.
bool runtime_start(const BootInfo& boot, const Ports& p) {
  MemoryLayoutConfig layout;
  layout.image = {boot.image_lo, boot.image_hi};
  layout.kept = {boot.kept_lo, boot.kept_hi};
  if (boot.image) layout.title_name = boot.image->title_name;
  if (!xbox_MemoryLayoutInit(layout))
    return fail("The guest address window could not be built; see the log for the reason.");
  // Set at once, so that a failed mapping just below also shuts the window down.
  g_run.window = true;
  if (boot.image) {
    std::string error;
    if (!xbe_map(*boot.image, error)) return fail("The game image cannot be mapped: " + error);
    g_run.mapped = true;
  }
  g_run.trap = mmio_trap_install();
  log_line("[BOOT] guest base %p published; device trap %s", static_cast<void*>(xbox_guest_base()),
           g_run.trap ? "installed" : "NOT installed");

  if (p.input) log_line("[BOOT] USB controllers %s", p.input->start_controllers() ? "started" : "FAILED to start");
  else skip("USB controllers");
  start_audio(p);

  g_run.boot_stack = attach_boot_stack();
  if (!g_run.boot_stack) return fail("The boot thread's guest stack could not be set up.");
  log_line("[BOOT] boot thread guest stack 0x%08X..0x%08X, esp 0x%08X, TIB 0x%08X", boot_stack_range().lo,
           boot_stack_range().hi, guest_regs().esp, guest_regs().fs_base);

  // Started last, after the final step that can fail.
  g_run.freeze_watch = freeze_watch_start();
  log_line("[BOOT] freeze watch started");
  return true;
}

}  // namespace

void* runtime_apu_state() { return g_run.apu_state; }

// runtime_services_reset also stops the freeze watch, should it still run.
void runtime_reset() {
  env_switches_reset();
  dispatch_reset();
  runtime_services_reset();
  mmio_reset();
  poke_holder_reset();
  pending_routines_reset();
}

// The object is built on the first call, and later calls return the same one, so its address can
// be kept in a start-up list.
const Subsystem& runtime_subsystem() {
  static const Subsystem s{"runtime", nullptr, &runtime_start, &runtime_stop, &runtime_reset};
  return s;
}
