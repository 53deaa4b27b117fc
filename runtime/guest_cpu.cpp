/*
 * Gives each host thread its own guest register block and carves guest-addressed locals from that
 * thread's guest stack. The block is made on first use; attaching a thread then adds a stack and a
 * TIB from the guest heap, and detaching frees both and returns the block to its template values.
 * Stack frames work purely by moving the block's esp: allocations lower it and the frame's
 * destructor puts it back, so frames on a thread must end in the reverse order of their creation.
 */
#include "runtime/guest_cpu.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "runtime/guest_heap.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_thread_block.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/xbe_loader.h"

constinit thread_local GuestCpuBlock* t_guest_cpu = nullptr;

namespace {
// Owns the calling thread's block and frees it when the thread ends.
thread_local std::unique_ptr<GuestCpuBlock> t_cpu_owner;

struct GuestCpuState {
  RateLimit stack_log;
  std::atomic<const GuestStackWatch*> watch{nullptr};  // tests only; see set_guest_stack_watch
};
GuestCpuState g_cpu;

// Each guest window logs its own first refused stack frames, as the heap logs its own exhaustion.
void forget_stack_log() { g_cpu.stack_log.reset(); }
FORGET_WITH_GUEST_WINDOW(forget_stack_log);
}  // namespace

// Zeroing also clears stack_base and tib_allocated, which are the only record of what the thread
// holds on the guest heap, so a block that owns either must have them freed first.
void guest_cpu_block_init(GuestCpuBlock& block) {
  std::memset(&block, 0, sizeof block);
  block.regs.fs_base = GUEST_FS_TEMPLATE;
  block.regs.fpu_cw = GUEST_FPU_CW_TEMPLATE;
  block.regs.eflags = GUEST_EFLAGS_TEMPLATE;
}

GuestCpuBlock& guest_cpu_create() {
  if (!t_cpu_owner) {
    t_cpu_owner = std::make_unique<GuestCpuBlock>();
    guest_cpu_block_init(*t_cpu_owner);
  }
  t_guest_cpu = t_cpu_owner.get();
  return *t_guest_cpu;
}

uint32_t alloc_guest_tib() {
  const uint32_t tib = xbox_HeapAlloc(GUEST_TIB_SIZE, GUEST_HEAP_ZERO_MEMORY);
  if (tib == 0) return 0;
  guest_write<uint32_t>(tib + offsetof(GuestTib, exception_list), 0xFFFFFFFFu);  // end of the SEH chain
  guest_write<uint32_t>(tib + offsetof(GuestTib, self), tib);
  if (!xbe_tls_init(tib)) {
    log_line("[BOOT] TLS copy for a new guest TIB failed");
    xbox_HeapFree(tib);
    return 0;
  }
  return tib;
}

void guest_tib_set_stack(uint32_t tib, uint32_t limit, uint32_t base) {
  guest_write<uint32_t>(tib + offsetof(GuestTib, stack_base), base);
  guest_write<uint32_t>(tib + offsetof(GuestTib, stack_limit), limit);
}

void guest_tib_link_pcr(uint32_t tib) {
  guest_write<uint32_t>(tib + offsetof(GuestTib, self_pcr), tib);
  guest_write<uint32_t>(tib + offsetof(GuestTib, prcb), tib + offsetof(GuestTib, current_thread));
}

void free_guest_tib(uint32_t tib) {
  if (tib) xbox_HeapFree(tib);
}

bool guest_thread_attach(uint32_t stack_size) {
  GuestCpuBlock& cpu = guest_cpu();
  // A thread that already has a stack keeps it, even when a larger size is asked for.
  if (cpu.stack_base) return true;
  // Rounds up to a multiple of 16: 0x1001 becomes 0x1010.
  stack_size = (stack_size + 15u) & ~15u;
  const uint32_t stack = xbox_HeapAlloc(stack_size);
  const uint32_t tib = stack ? alloc_guest_tib() : 0;
  if (!stack || !tib) {
    if (stack) xbox_HeapFree(stack);
    log_line("[BOOT] no guest stack or TIB for this thread (0x%X bytes)", stack_size);
    return false;
  }
  cpu.stack_base = stack;
  cpu.stack_size = stack_size;
  cpu.tib_allocated = 1;
  cpu.regs.fs_base = tib;
  cpu.regs.esp = stack + stack_size - 16;
  cpu.regs.ebp = 0;
  guest_tib_set_stack(tib, stack, stack + stack_size);
  return true;
}

void guest_thread_detach() {
  GuestCpuBlock& cpu = guest_cpu();
  // fs_base may still be the shared template value, which is no heap block; the flag tells the two
  // apart.
  if (cpu.tib_allocated) free_guest_tib(cpu.regs.fs_base);
  if (cpu.stack_base) xbox_HeapFree(cpu.stack_base);
  guest_cpu_block_init(cpu);
}

const GuestStackWatch* set_guest_stack_watch(const GuestStackWatch* watch) { return g_cpu.watch.exchange(watch); }

GuestStackFrame::GuestStackFrame() : saved_esp_(guest_regs().esp) {}

GuestStackFrame::~GuestStackFrame() {
  if (const GuestStackWatch* watch = g_cpu.watch.load(std::memory_order_relaxed)) watch->released(saved_esp_);
  guest_regs().esp = saved_esp_;
}

uint32_t GuestStackFrame::alloc(uint32_t size, uint32_t align) {
  GuestCpuBlock& cpu = guest_cpu();
  if (align == 0 || (align & (align - 1)) != 0) align = 4;
  const uint32_t esp = cpu.regs.esp;
  const GuestStackWatch* watch = g_cpu.watch.load(std::memory_order_relaxed);
  const uint32_t zone = watch ? watch->red_zone() : 0;
  // The worst case, checked before esp moves: aligning down can cost up to align - 1 bytes more.
  // With esp 0x10008, size 20, align 16 and no red zone, 35 bytes must fit; the block lands at
  // 0xFFF0, 24 below.
  const uint64_t want = uint64_t{size} + (align - 1) + 2 * uint64_t{zone};
  if (guest_alloc_refused(GuestAllocKind::StackFrame, size) || !guest_stack_fits(cpu, esp, want)) {
    if (rate_first(g_cpu.stack_log, 16))
      log_line("[BOOT] guest stack frame: 0x%X bytes do not fit below esp 0x%08X", size, esp);
    // Set on each refusal, whether or not a line was logged; esp stays as it was, so a later
    // smaller request can still succeed.
    refused_ = true;
    return 0;
  }
  const uint32_t addr = static_cast<uint32_t>((esp - zone - size) & ~uint64_t{align - 1});
  std::memset(g2h(addr), 0, size);
  cpu.regs.esp = addr - zone;
  if (zone) watch->allocated(addr, size, addr - zone, esp);
  return addr;
}

uint32_t stack_text(GuestStackFrame& frame, std::string_view text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  // Empty text still takes one byte, so its address is non-zero and 0 only means refusal.
  const uint32_t at = frame.alloc(size + 1);
  if (!at) return 0;
  std::memcpy(g2h(at), text.data(), size);  // the frame's bytes come zeroed: the terminator is there
  return at;
}
