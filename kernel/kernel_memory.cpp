/*
 * Serves the guest's memory calls from three sources: pool calls go to the guest heap, contiguous
 * and system memory to the contiguous arena, and virtual memory to whole RAM pages. Only virtual
 * allocations are entered in the region map, which later commits, frees and queries look up.
 * Protections from all but the pool calls land in one per-page table that is informational only.
 * Both tables share one non-recursive mutex, so a function holding it must not call another that
 * locks it.
 */
#include "kernel/kernel_memory.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ram_pages.h"

namespace {
// Reserve and commit are handled alike: either flag yields resident pages, and decommit changes
// nothing.
constexpr uint32_t MEM_COMMIT = 0x1000, MEM_RESERVE = 0x2000, MEM_DECOMMIT = 0x4000, MEM_RELEASE = 0x8000;
constexpr uint32_t MEM_FREE = 0x10000, MEM_PRIVATE = 0x20000;
constexpr uint32_t VM_ALIGN_PAGES = 16;  // 64 KB allocation granularity

// The mutex guards both members. Regions are keyed by page-aligned base and hold sizes in whole
// pages.
struct MemoryState {
  std::mutex mutex;
  std::map<uint32_t, uint32_t> regions;  // virtual-memory regions: base -> bytes
  std::vector<uint8_t> protect;          // recorded protection per RAM page (0: read-write)
};
MemoryState g_mem;

// Folds the contiguous view onto plain RAM offsets, so a protection set through one view is found
// through the other.
uint32_t ram_offset(uint32_t address) {
  return address >= GUEST_CONTIG_BASE ? address - GUEST_CONTIG_BASE : address;
}

// The region containing `address`, or regions.end().
std::map<uint32_t, uint32_t>::iterator region_of(uint32_t address) {
  // upper_bound gives the first region starting above the address, so the candidate is the one
  // before it. With a region at 0x10000 of 0x3000 bytes, 0x12FFF is inside and 0x13000 is not.
  auto it = g_mem.regions.upper_bound(address);
  if (it == g_mem.regions.begin()) return g_mem.regions.end();
  --it;
  return address < it->first + it->second ? it : g_mem.regions.end();
}

// The caller must hold g_mem.mutex. Every page touched by the byte range is marked, and size 0
// marks the page of `address`.
void record_protect(uint32_t address, uint32_t size, uint32_t protect) {
  const uint32_t ram = xbox_ram_size();
  if (!ram) return;
  // The table is sized on first use; a different RAM size starts it afresh and drops what was
  // recorded.
  if (g_mem.protect.size() != ram / 0x1000) g_mem.protect.assign(ram / 0x1000, 0);
  const uint32_t first = ram_offset(address) / 0x1000;
  // The last byte decides the last page: offset 0x1FFF with size 2 ends at 0x2000, so pages 1 and
  // 2 are marked.
  const uint32_t last = (ram_offset(address) + (size ? size - 1 : 0)) / 0x1000;
  for (uint32_t p = first; p <= last && p < g_mem.protect.size(); ++p) g_mem.protect[p] = static_cast<uint8_t>(protect);
}
}  // namespace

// ---------------------------------------------------------------- pools
uint32_t ExAllocatePoolWithTag(uint32_t size, uint32_t) {
  // The tag is ignored, and a failed allocation is returned as whatever the heap gave.
  const uint32_t block = xbox_HeapAlloc(size);
  if (klog_enabled(KLogLevel::Debug)) {
    log_line("  [KERNEL] ExAllocatePool: size=%u \xE2\x86\x92 Xbox VA 0x%08X", size, block);
    klog(KLogLevel::Debug, KLogCat::MEM, "ExAllocatePool: size=%u -> 0x%08X", size, block);
  }
  return block;
}
uint32_t ExAllocatePool(uint32_t size) { return ExAllocatePoolWithTag(size, 0); }
void ExFreePool(uint32_t block) {
  if (block) xbox_HeapFree(block);
}
uint32_t ExQueryPoolBlockSize(uint32_t block) {
  const uint32_t size = xbox_HeapSize(block);
  // The heap's bad-size marker becomes 0 for the guest.
  return size == GUEST_HEAP_BAD_SIZE ? 0 : size;
}

// ---------------------------------------------------------------- contiguous memory
uint32_t MmAllocateContiguousMemoryEx(uint32_t size, uint32_t lowest, uint32_t highest, uint32_t alignment,
                                      uint32_t protect) {
  // Alignment is never finer than one page; a size of 0 allocates nothing and returns 0.
  const uint32_t align = alignment < 0x1000 ? 0x1000 : alignment;
  const uint32_t block = size ? contig_alloc_any(size, align) : 0;
  if (block) {
    const uint32_t phys = block - GUEST_CONTIG_BASE;
    // Both limits are physical and inclusive, and a `highest` of 0 means no upper limit. A block
    // at 0x3000 of 0x2000 bytes ends at 0x4FFF, so a limit of 0x4FFF accepts it and 0x4FFE refuses
    // it. The sum is 64-bit so that it cannot wrap past the limit.
    if (phys < lowest || (highest && uint64_t{phys} + size - 1 > highest)) {
      // The arena hands out the lowest fitting run; a window it cannot meet is refused.
      contig_free(block);
      klog(KLogLevel::Warn, KLogCat::MEM, "contiguous block outside 0x%08X..0x%08X refused", lowest, highest);
      return 0;
    }
    if (protect) {
      // Locked here only, since the arena calls above need nothing from g_mem.
      std::lock_guard<std::mutex> lock(g_mem.mutex);
      record_protect(block, size, protect & 0xFF);
    }
  }
  log_line("  [KERNEL] MmAllocateContiguousMemory: size=%u \xE2\x86\x92 Xbox VA 0x%08X", size, block);
  return block;
}
uint32_t MmAllocateContiguousMemory(uint32_t size) {
  return MmAllocateContiguousMemoryEx(size, 0, 0xFFFFFFFFu, 0x1000, PAGE_READWRITE);
}
void MmFreeContiguousMemory(uint32_t block) {
  if (block) contig_free(block);
}
uint32_t MmAllocateSystemMemory(uint32_t size, uint32_t protect) {
  return MmAllocateContiguousMemoryEx(size, 0, 0xFFFFFFFFu, 0x1000, protect);
}
uint32_t MmFreeSystemMemory(uint32_t block, uint32_t) {
  // The size has to be asked for before the block is freed; it gives the page count returned, and
  // the caller's size argument is ignored.
  const uint32_t size = contig_block_size(block);
  if (block) contig_free(block);
  return size / 0x1000;
}

// ---------------------------------------------------------------- queries
uint32_t MmGetPhysicalAddress(uint32_t address) {
  // Only the contiguous window, up to 0x83FFFFFF inclusive, is translated; other addresses come
  // back unchanged.
  return address >= GUEST_CONTIG_BASE && address <= 0x83FFFFFFu ? address - GUEST_CONTIG_BASE : address;
}
uint32_t MmIsAddressValid(uint32_t address) { return guest_mapped(address, 1) ? 1 : 0; }
void MmLockUnlockBufferPages(uint32_t, uint32_t, uint32_t) {}  // pages are always resident
void MmLockUnlockPhysicalPage(uint32_t, uint32_t) {}
uint32_t MmMapIoSpace(uint32_t physical, uint32_t, uint32_t) { return physical; }  // devices sit at their address
void MmUnmapIoSpace(uint32_t, uint32_t) {}
void MmPersistContiguousMemory(uint32_t, uint32_t, uint32_t) {}

// Answers 0 for address 0 and 1 (no access) for unmapped addresses. Addresses from the mirror base
// up are reported read-write without a table lookup.
uint32_t MmQueryAddressProtect(uint32_t address) {
  if (address == 0) return 0;
  if (!guest_mapped(address, 1)) return 1;
  if (address >= NV2A_MIRROR_BASE) return PAGE_READWRITE;
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  const uint32_t page = ram_offset(address) / 0x1000;
  // The table may still be empty or hold 0 for this page; both mean nothing was recorded, and
  // read-write is reported.
  const uint8_t p = page < g_mem.protect.size() ? g_mem.protect[page] : 0;
  return p ? p : PAGE_READWRITE;
}

void MmSetAddressProtect(uint32_t address, uint32_t size, uint32_t protect) {
  // The protection is recorded (and reported by the queries) but host pages stay read-write:
  // the same RAM is reached through both views and by the device emulation.
  if (!address || !guest_mapped(address, size ? size : 1)) return;
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  record_protect(address, size, protect & 0xFF);
}

uint32_t MmQueryAllocationSize(uint32_t address) {
  {
    std::lock_guard<std::mutex> lock(g_mem.mutex);
    // Only an exact region base matches. Other addresses are passed to the arena after the lock is
    // dropped.
    auto it = g_mem.regions.find(address);
    if (it != g_mem.regions.end()) return it->second;
  }
  return contig_block_size(address);
}

uint32_t MmQueryStatistics(uint32_t statistics) {
  // The guest must store 36 in the first word beforehand: that length word plus the eight words
  // written after it.
  if (!statistics || !guest_mapped(statistics, 36) || guest_read<uint32_t>(statistics) != 36)
    return STATUS_INVALID_PARAMETER;
  const uint32_t total = ram_pages_count();
  uint32_t free_pages = 0, virt = 0, heap = 0;
  for (uint32_t p = 0; p < total; ++p) {
    const RamOwner o = ram_page_owner(p);
    // Each comparison adds 0 or 1. Pages with other owners show up only in the total.
    free_pages += o == RamOwner::Free;
    virt += o == RamOwner::Virtual;
    heap += o == RamOwner::Heap;
  }
  // Units differ: three virtual pages are reported as 0x3000 bytes, while total, free and heap
  // stay page counts.
  const uint32_t words[8] = {total, free_pages, virt * 0x1000, virt * 0x1000, 0, heap, 0, 0};
  std::memcpy(g2h(statistics + 4), words, sizeof words);
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- virtual memory
uint32_t NtAllocateVirtualMemory(uint32_t base_inout, uint32_t, uint32_t size_inout, uint32_t type, uint32_t protect) {
  if (!base_inout || !size_inout || !guest_mapped(base_inout, 4) || !guest_mapped(size_inout, 4))
    return STATUS_INVALID_PARAMETER;
  if (!(type & (MEM_COMMIT | MEM_RESERVE))) return STATUS_INVALID_PARAMETER;
  uint32_t base = guest_read<uint32_t>(base_inout);
  const uint32_t size = guest_read<uint32_t>(size_inout);
  if (size == 0) return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  uint32_t first, count;
  // With no base given, the allocator picks a run starting on a 64 KB boundary; a size of 0x1001
  // takes two pages.
  if (base == 0) {
    count = (size + 0xFFF) / 0x1000;
    first = ram_pages_alloc(count, VM_ALIGN_PAGES, RamOwner::Virtual, true);
    if (first == RAM_PAGES_NONE) return STATUS_NO_MEMORY;
    base = first * 0x1000;
    g_mem.regions[base] = count * 0x1000;
    std::memset(g2h(base), 0, count * 0x1000);
  } else {
    // The range is widened to whole pages: base 0x11800 with size 0x1000 covers 0x11000 to
    // 0x13000, so two pages.
    const uint32_t lo = base & ~0xFFFu;
    const uint32_t hi = (base + size + 0xFFF) & ~0xFFFu;
    // Only a range lying wholly inside one region takes this path. Its contents are kept, where
    // the other two paths zero the memory.
    auto it = region_of(lo);
    if (it != g_mem.regions.end() && hi <= it->first + it->second) {
      // Committing inside a region already handed out: nothing moves.
      base = lo;
      count = (hi - lo) / 0x1000;
    } else {
      first = lo / 0x1000;
      count = (hi - lo) / 0x1000;
      // A range outside or only partly inside a region must be claimed as new pages. The region is
      // recorded only after the claim succeeds, so a failure leaves the map unchanged.
      if (!ram_pages_claim(first, count, RamOwner::Virtual)) return STATUS_NO_MEMORY;
      g_mem.regions[lo] = count * 0x1000;
      std::memset(g2h(lo), 0, count * 0x1000);
      base = lo;
    }
  }
  record_protect(base, count * 0x1000, protect & 0xFF);
  // The guest gets back the rounded base and size, not the values it passed.
  guest_write<uint32_t>(base_inout, base);
  guest_write<uint32_t>(size_inout, count * 0x1000);
  klog(KLogLevel::Debug, KLogCat::MEM, "NtAllocateVirtualMemory 0x%08X + 0x%X", base, count * 0x1000);
  return STATUS_SUCCESS;
}

uint32_t NtFreeVirtualMemory(uint32_t base_inout, uint32_t size_inout, uint32_t type) {
  if (!base_inout || !guest_mapped(base_inout, 4)) return STATUS_INVALID_PARAMETER;
  const uint32_t base = guest_read<uint32_t>(base_inout);
  // Tested before release, so a request carrying both flags frees nothing.
  if (type & MEM_DECOMMIT) return STATUS_SUCCESS;  // pages stay resident
  if (!(type & MEM_RELEASE)) return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  // The base is rounded down to its page and must then be the start of a region. The whole region
  // is freed, whatever size the guest passed.
  auto it = g_mem.regions.find(base & ~0xFFFu);
  if (it == g_mem.regions.end()) return 0xC000009F;  // not a region start: STATUS_FREE_VM_NOT_AT_BASE
  ram_pages_free(it->first / 0x1000, it->second / 0x1000, RamOwner::Virtual);
  if (size_inout && guest_mapped(size_inout, 4)) guest_write<uint32_t>(size_inout, it->second);
  // Erased last, because the iterator still supplies the page range and the size written back.
  g_mem.regions.erase(it);
  return STATUS_SUCCESS;
}

uint32_t NtQueryVirtualMemory(uint32_t address, uint32_t info) {
  if (!info || !guest_mapped(info, 28)) return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  uint32_t rec[7] = {};
  auto it = region_of(address);
  rec[0] = address & ~0xFFFu;
  if (it != g_mem.regions.end()) {
    rec[1] = it->first;
    rec[2] = PAGE_READWRITE;
    // Counts from the queried page to the region's end: in a region at 0x10000 of 0x4000 bytes,
    // address 0x11234 gives 0x3000.
    rec[3] = it->first + it->second - rec[0];
    rec[4] = MEM_COMMIT;
    rec[5] = PAGE_READWRITE;
    rec[6] = MEM_PRIVATE;
  } else {
    // Outside every region the answer covers a single page.
    rec[3] = 0x1000;
    rec[4] = MEM_FREE;
    rec[5] = 1;  // no access
  }
  std::memcpy(g2h(info), rec, sizeof rec);
  return STATUS_SUCCESS;
}

uint32_t NtProtectVirtualMemory(uint32_t base_inout, uint32_t size_inout, uint32_t protect, uint32_t old_out) {
  if (!base_inout || !size_inout || !guest_mapped(base_inout, 4) || !guest_mapped(size_inout, 4))
    return STATUS_INVALID_PARAMETER;
  const uint32_t base = guest_read<uint32_t>(base_inout);
  // The old value must be fetched before the new one is recorded, and it describes the first page
  // only. Both helpers lock g_mem.mutex themselves, so it must not be held here.
  if (old_out && guest_mapped(old_out, 4)) guest_write<uint32_t>(old_out, MmQueryAddressProtect(base));
  MmSetAddressProtect(base, guest_read<uint32_t>(size_inout), protect);
  return STATUS_SUCCESS;
}

void kernel_memory_reset() {
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  // Drops the records only; RAM page ownership is not touched here.
  g_mem.regions.clear();
  g_mem.protect.clear();
}

KERNEL_EXPORT(ExAllocatePool);
KERNEL_EXPORT(ExAllocatePoolWithTag);
KERNEL_EXPORT(ExFreePool);
KERNEL_EXPORT(ExQueryPoolBlockSize);
KERNEL_EXPORT(MmAllocateContiguousMemory);
KERNEL_EXPORT(MmAllocateContiguousMemoryEx);
KERNEL_EXPORT(MmFreeContiguousMemory);
KERNEL_EXPORT(MmAllocateSystemMemory);
KERNEL_EXPORT(MmFreeSystemMemory);
KERNEL_EXPORT(MmGetPhysicalAddress);
KERNEL_EXPORT(MmIsAddressValid);
KERNEL_EXPORT(MmLockUnlockBufferPages);
KERNEL_EXPORT(MmLockUnlockPhysicalPage);
KERNEL_EXPORT(MmMapIoSpace);
KERNEL_EXPORT(MmUnmapIoSpace);
KERNEL_EXPORT(MmPersistContiguousMemory);
KERNEL_EXPORT(MmQueryAddressProtect);
KERNEL_EXPORT(MmSetAddressProtect);
KERNEL_EXPORT(MmQueryAllocationSize);
KERNEL_EXPORT(MmQueryStatistics);
KERNEL_EXPORT(NtAllocateVirtualMemory);
KERNEL_EXPORT(NtFreeVirtualMemory);
KERNEL_EXPORT(NtQueryVirtualMemory);
KERNEL_EXPORT(NtProtectVirtualMemory);
