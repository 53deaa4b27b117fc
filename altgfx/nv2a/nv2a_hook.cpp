// NV2A register-window hook.
#include "altgfx/nv2a/nv2a_hook.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "altgfx/nv2a/nv2a_model.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/mmio_trap.h"
#include "runtime/x86_decode.h"

namespace {

// Connects trapped guest accesses on one register page to the register model. nv2a_hook_init
// allocates the memory block, creates the model, claims the address range and then makes the page
// inaccessible. A later fault goes through trapped_access and nv2a_mmio_access to
// nv2a_mmio_decode, which runs the instruction against the model through two callbacks. The state
// is shared: a lock keeps trapped accesses to the page apart from the overlay accessors, which run
// outside the trap.
constexpr uint32_t PVIDEO_FIRST = 0x8000, PVIDEO_LAST = 0x8FFF;
constexpr uint32_t BLOCK_BYTES = NV2A_VRAM_BYTES + NV2A_RAMIN_BYTES;
constexpr uint32_t DECODE_FAILURE_LINES = 20;

struct HookState {
  uint8_t* guest_base = nullptr;
  uint8_t* vram_block = nullptr;
  bool claimed = false;
  std::shared_mutex lock;  // the PVIDEO block between trapped accesses and the two accessors
  uint32_t reads = 0, writes = 0, decode_failures = 0;
};
HookState& hook() {
  // Built on the first call, so the lock exists even when another static initializer gets here
  // first.
  static HookState h;
  return h;
}

// The model behind the decoder's register routines; notes whether the instruction wrote.
struct ModelAccess {
  StandaloneGpu* gpu;
  bool wrote;
};
// The value read is masked to the access size: the model's handlers leave that to the caller.
uint32_t model_read(void* ctx, uint32_t offset, int size) {
  auto* a = static_cast<ModelAccess*>(ctx);
  const uint64_t v = nv2a_model_reg_read(*a->gpu, offset, static_cast<uint32_t>(size));
  // A 2-byte read keeps (1 << 16) - 1 = 0xFFFF. Sizes of 4 and above skip the mask, which also
  // avoids an invalid 64-bit shift for size 8.
  return static_cast<uint32_t>(size >= 4 ? v : v & ((uint64_t{1} << (8 * size)) - 1));
}
void model_write(void* ctx, uint32_t offset, uint32_t value, int size) {
  auto* a = static_cast<ModelAccess*>(ctx);
  a->wrote = true;
  nv2a_model_reg_write(*a->gpu, offset, value, static_cast<uint32_t>(size));
}

bool trapped_access(plat::TrapRegisters& regs, uintptr_t host, uint32_t guest, bool is_write, void*) {
  return nv2a_mmio_access(regs, host, guest, is_write);
}

// The guest window goes: its trapped page goes with it (the model stays).
void forget_guest_window() {
  HookState& h = hook();
  if (h.claimed) {
    // The page becomes ordinary memory again before its range is released, so there is no moment
    // when it still faults with nobody claiming it.
    if (h.guest_base) plat::protect(h.guest_base + NV2A_PVIDEO_PAGE, 0x1000, plat::Prot::ReadWrite);
    mmio_release_range(NV2A_PVIDEO_PAGE);
  }
  h.claimed = false;
  h.guest_base = nullptr;
}
FORGET_WITH_GUEST_WINDOW(forget_guest_window);

}  // namespace

void nv2a_hook_init(uint8_t* guest_base) {
  HookState& h = hook();
  h.guest_base = guest_base;
  if (!h.vram_block) {
    h.vram_block = static_cast<uint8_t*>(std::calloc(1, BLOCK_BYTES));
    if (!h.vram_block) {
      log_line("[NV2A] Failed to allocate %u MB for VRAM!", BLOCK_BYTES >> 20);
      return;
    }
  }
  uint8_t* ramin = h.vram_block + NV2A_VRAM_BYTES;
  nv2a_model_create(h.vram_block, NV2A_VRAM_BYTES, ramin, NV2A_RAMIN_BYTES);
  log_line("[NV2A] MMIO hook initialized: VRAM=%p RAMIN=%p", static_cast<void*>(h.vram_block), static_cast<void*>(ramin));
  // A repeated call gets this far with the same block and model; an existing claim ends it here,
  // so the range is not claimed twice.
  if (!nv2a_model_get() || h.claimed) return;
  // The end address is inclusive: the page start plus 0xFFF. The claim precedes the protection
  // change so that the first fault already has a handler; if the protection fails, the claim is
  // undone.
  if (!mmio_claim_range(NV2A_PVIDEO_PAGE, NV2A_PVIDEO_PAGE + PVIDEO_LAST - PVIDEO_FIRST, &trapped_access, nullptr,
                        "NV2A PVIDEO")) {
    log_line("[NV2A] PVIDEO registers not trapped (error %lu); the video overlay will not show", 0ul);
    return;
  }
  if (!guest_base || !plat::protect(guest_base + NV2A_PVIDEO_PAGE, 0x1000, plat::Prot::None)) {
    log_line("[NV2A] PVIDEO registers not trapped (error %lu); the video overlay will not show", plat::last_error());
    mmio_release_range(NV2A_PVIDEO_PAGE);
    return;
  }
  h.claimed = true;
}

bool nv2a_mmio_access(plat::TrapRegisters& regs, uintptr_t, uint32_t guest_address, bool) {
  const uint32_t offset = guest_address - NV2A_WINDOW_BASE;
  if (offset >= PVIDEO_FIRST && offset <= PVIDEO_LAST) {
    // Exclusive even for reads, because one instruction may read and then write a register.
    // nv2a_mmio_decode takes no lock itself; a std::shared_mutex must not be locked twice by the
    // same thread.
    std::unique_lock<std::shared_mutex> lock(hook().lock);
    return nv2a_mmio_decode(regs, offset);
  }
  return nv2a_mmio_decode(regs, offset);
}

bool nv2a_mmio_decode(plat::TrapRegisters& regs, uint32_t offset) {
  StandaloneGpu* gpu = nv2a_model_get();
  if (!gpu) return false;
  HookState& h = hook();
  ModelAccess access{gpu, false};
  const TrapAccessOps ops{&model_read, &model_write, &access};
  if (decode_trapped_access(regs, offset, ops)) {
    // Counts instructions, not register operations: one that reads and writes adds one to writes
    // and nothing to reads.
    ++(access.wrote ? h.writes : h.reads);
    return true;
  }
  if (++h.decode_failures <= DECODE_FAILURE_LINES) {
    const uint8_t* ip = reinterpret_cast<const uint8_t*>(regs.rip);
    log_line("[NV2A] MMIO decode fail at RIP=%p: %02X %02X %02X %02X %02X %02X", static_cast<const void*>(ip), ip[0],
             ip[1], ip[2], ip[3], ip[4], ip[5]);
  }
  return false;
}

bool nv2a_commit_block(void* address) {
  // Rounds down to a 64 KB boundary: 0x12345678 becomes 0x12340000.
  const uintptr_t block = reinterpret_cast<uintptr_t>(address) & ~uintptr_t{0xFFFF};
  return plat::commit_at(reinterpret_cast<void*>(block), 0x10000);
}

bool nv2a_hook_read_pvideo(uint32_t* out) {
  StandaloneGpu* gpu = nv2a_model_get();
  if (!gpu) return false;
  std::shared_lock<std::shared_mutex> lock(hook().lock);
  // pvideo_regs is indexed by byte offset, so word k sits at 4 * k; out[0x1C0] is the register at
  // 0x700. The shared lock makes the copy one consistent snapshot.
  for (uint32_t k = 0; k < NV2A_PVIDEO_WORDS; ++k) out[k] = gpu->pvideo_regs[4 * k];
  return true;
}

void nv2a_hook_release_overlay_buffer(uint32_t buffer) {
  StandaloneGpu* gpu = nv2a_model_get();
  if (!gpu || buffer > 1) return;
  std::unique_lock<std::shared_mutex> lock(hook().lock);
  const uint64_t word = nv2a_model_reg_read(*gpu, NV2A_PVIDEO_BUFFER, 4);
  // Buffer 0 owns bit 0 and buffer 1 owns bit 4: with 0x11 stored, releasing buffer 1 leaves 0x01.
  // The exclusive lock spans the read and the write, so a guest write cannot fall between them and
  // be lost.
  nv2a_model_reg_write(*gpu, NV2A_PVIDEO_BUFFER, word & ~(uint64_t{1} << (4 * buffer)), 4);
}

Nv2aHookCounters nv2a_hook_counters() {
  const HookState& h = hook();
  return {h.reads, h.writes, h.decode_failures};
}

void nv2a_hook_reset() {
  HookState& h = hook();
  // The order matters: the trap goes first so that no new fault heads for the model, and the model
  // goes before the block its VRAM and RAMIN pointers refer to.
  forget_guest_window();
  nv2a_model_reset();
  std::free(h.vram_block);
  h.vram_block = nullptr;
  h.reads = h.writes = h.decode_failures = 0;
}
