/*
 * Hands out page-aligned blocks of guest RAM and remembers each block's offset and size, so that a
 * free or a size query needs only an address. Pages come from and return to the shared RAM page
 * allocator under the Arena owner; the map here is the record of what was handed out. One mutex
 * guards the map and the high-water mark, and is not held across calls to the page allocator.
 */
#include "runtime/contig_arena.h"

#include <cstring>
#include <map>
#include <mutex>

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ram_pages.h"

namespace {
struct ContigArenaState {
  std::mutex mutex;
  std::map<uint32_t, uint32_t> blocks;  // offset -> size in bytes (whole pages)
  uint32_t high_water = CONTIG_ARENA_START;
  RateLimit log;
};
ContigArenaState g_arena;

// Lets both forms of an address name one block: 0x80001000 and 0x1000 both give 0x1000.
uint32_t to_offset(uint32_t addr) {
  return addr >= GUEST_CONTIG_BASE ? addr - GUEST_CONTIG_BASE : addr;
}
}  // namespace

uint32_t contig_alloc_any(uint32_t size, uint32_t alignment) {
  // The upper bound keeps the rounding below from wrapping: with 4 KiB pages, 0xFFFFF001 + 0xFFF
  // would become 0 pages. An alignment of 0 passes and means one page.
  if (size == 0 || (alignment & (alignment - 1)) != 0 || size > 0xFFFFF000u) {
    if (rate_first(g_arena.log, 16))
      log_line("[MEM] contiguous alloc refused: size 0x%X alignment 0x%X", size, alignment);
    return 0;
  }
  const uint32_t pages = (size + GUEST_PAGE_SIZE - 1) / GUEST_PAGE_SIZE;
  const uint32_t align_pages = alignment > GUEST_PAGE_SIZE ? alignment / GUEST_PAGE_SIZE : 1;
  const uint32_t first =
      ram_pages_alloc(pages, align_pages, RamOwner::Arena, false, CONTIG_ARENA_START / GUEST_PAGE_SIZE);
  if (first == RAM_PAGES_NONE) {
    if (rate_first(g_arena.log, 16))
      log_line("[MEM] contiguous arena exhausted: 0x%X bytes (alignment 0x%X) not available", size,
               alignment);
    return 0;
  }
  const uint32_t offset = first * GUEST_PAGE_SIZE;
  const uint32_t bytes = pages * GUEST_PAGE_SIZE;
  std::memset(g2h(GUEST_CONTIG_BASE + offset), 0, bytes);
  std::lock_guard<std::mutex> lock(g_arena.mutex);
  g_arena.blocks[offset] = bytes;
  if (offset + bytes > g_arena.high_water) g_arena.high_water = offset + bytes;
  return GUEST_CONTIG_BASE + offset;
}

bool contig_free(uint32_t addr) {
  const uint32_t offset = to_offset(addr);
  uint32_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(g_arena.mutex);
    auto it = g_arena.blocks.find(offset);
    if (it != g_arena.blocks.end()) {
      bytes = it->second;
      // The record goes before the pages do. Otherwise another thread could be given the same
      // offset and this erase would drop its new record.
      g_arena.blocks.erase(it);
    }
  }
  if (bytes == 0) {
    if (rate_first(g_arena.log, 16)) log_line("[MEM] contiguous free of 0x%08X: no block starts there", addr);
    return false;
  }
  ram_pages_free(offset / GUEST_PAGE_SIZE, bytes / GUEST_PAGE_SIZE, RamOwner::Arena);
  return true;
}

uint32_t contig_high_water() {
  std::lock_guard<std::mutex> lock(g_arena.mutex);
  return g_arena.high_water;
}

uint32_t contig_bytes_to_block_end(uint32_t addr) {
  if (addr < GUEST_CONTIG_BASE) return 0;
  const uint32_t offset = addr - GUEST_CONTIG_BASE;
  std::lock_guard<std::mutex> lock(g_arena.mutex);
  // The block before the first one starting past `offset` is the only candidate. For a block at
  // 0x1000 of 0x2000 bytes, offset 0x1800 gives 0x3000 - 0x1800 = 0x1800.
  auto it = g_arena.blocks.upper_bound(offset);
  if (it == g_arena.blocks.begin()) return 0;
  --it;
  const uint32_t end = it->first + it->second;
  return offset < end ? end - offset : 0;
}

uint32_t contig_block_size(uint32_t addr) {
  std::lock_guard<std::mutex> lock(g_arena.mutex);
  auto it = g_arena.blocks.find(to_offset(addr));
  return it == g_arena.blocks.end() ? 0 : it->second;
}

void contig_arena_reset() {
  std::lock_guard<std::mutex> lock(g_arena.mutex);
  g_arena.blocks.clear();
  g_arena.high_water = CONTIG_ARENA_START;
  g_arena.log.reset();
}
