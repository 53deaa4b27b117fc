/*
 * Tracks one owner per 4 KB page of guest RAM and hands out, claims and releases runs of pages
 * under a single mutex. Allocating, claiming and freeing all go through mark, which updates the
 * owner array and the two byte maps together so that they agree. ram_pages_init must size the
 * arrays first; until then allocations and claims fail and the map pointers are null.
 */
#include "runtime/ram_pages.h"

#include <mutex>
#include <vector>

#include "runtime/log.h"

namespace {
struct RamPagesState {
  std::mutex mutex;
  std::vector<uint8_t> owner;       // RamOwner per page
  std::vector<uint8_t> vm_map;      // guest_page_alloc_map
  std::vector<uint8_t> arena_map;   // contig_page_map
};
RamPagesState g_pages;

void mark(uint32_t first, uint32_t count, RamOwner owner) {
  for (uint32_t p = first; p < first + count; ++p) {
    g_pages.owner[p] = static_cast<uint8_t>(owner);
    g_pages.vm_map[p] = owner == RamOwner::Virtual;
    g_pages.arena_map[p] = owner == RamOwner::Arena;
  }
}

bool run_free(uint32_t first, uint32_t count) {
  for (uint32_t p = first; p < first + count; ++p)
    if (g_pages.owner[p] != static_cast<uint8_t>(RamOwner::Free)) return false;
  return true;
}
}  // namespace

void ram_pages_init(uint32_t ram_size) {
  std::lock_guard<std::mutex> lock(g_pages.mutex);
  uint32_t n = ram_size / 0x1000;
  g_pages.owner.assign(n, static_cast<uint8_t>(RamOwner::Free));
  g_pages.vm_map.assign(n, 0);
  g_pages.arena_map.assign(n, 0);
  if (n) g_pages.owner[0] = static_cast<uint8_t>(RamOwner::Reserved);
}

void ram_pages_reset() {
  std::lock_guard<std::mutex> lock(g_pages.mutex);
  g_pages.owner.clear();
  g_pages.vm_map.clear();
  g_pages.arena_map.clear();
}

uint32_t ram_pages_count() {
  std::lock_guard<std::mutex> lock(g_pages.mutex);
  return static_cast<uint32_t>(g_pages.owner.size());
}

uint32_t ram_pages_alloc(uint32_t count, uint32_t align_pages, RamOwner owner, bool top_down,
                         uint32_t from_page) {
  std::lock_guard<std::mutex> lock(g_pages.mutex);
  const uint32_t n = static_cast<uint32_t>(g_pages.owner.size());
  if (count == 0 || count > n || align_pages == 0 || (align_pages & (align_pages - 1)) != 0)
    return RAM_PAGES_NONE;
  if (top_down) {
    // Rounding down gives the highest aligned start that fits: with 16384 pages, count 3 and
    // alignment 4, 16381 becomes 16380.
    for (uint32_t first = (n - count) & ~(align_pages - 1);; first -= align_pages) {
      if (first >= from_page && run_free(first, count)) {
        mark(first, count, owner);
        return first;
      }
      // Stops before the subtraction could wrap below zero.
      if (first < align_pages || first < from_page) break;
    }
  } else {
    uint32_t first = (from_page + align_pages - 1) & ~(align_pages - 1);
    while (first + count <= n) {
      // Skip past the last taken page of the candidate run.
      uint32_t taken = RAM_PAGES_NONE;
      // Searched from the end, because every start up to the last taken page would still cover
      // that page: with alignment 4, a run at 4 whose last taken page is 5 moves on to 8.
      for (uint32_t p = first + count; p-- > first;)
        if (g_pages.owner[p] != static_cast<uint8_t>(RamOwner::Free)) {
          taken = p;
          break;
        }
      if (taken == RAM_PAGES_NONE) {
        mark(first, count, owner);
        return first;
      }
      first = (taken + 1 + align_pages - 1) & ~(align_pages - 1);
    }
  }
  return RAM_PAGES_NONE;
}

bool ram_pages_claim(uint32_t first, uint32_t count, RamOwner owner) {
  std::lock_guard<std::mutex> lock(g_pages.mutex);
  const uint64_t n = g_pages.owner.size();
  // The 64-bit sum cannot wrap, so an oversized range fails here before run_free indexes the
  // array.
  if (count == 0 || uint64_t{first} + count > n || !run_free(first, count)) return false;
  mark(first, count, owner);
  return true;
}

void ram_pages_free(uint32_t first, uint32_t count, RamOwner owner) {
  std::lock_guard<std::mutex> lock(g_pages.mutex);
  const uint64_t n = g_pages.owner.size();
  static RateLimit rl;
  for (uint64_t p = first; p < uint64_t{first} + count && p < n; ++p) {
    // A second free of the same page lands here too, since its owner is by then Free.
    if (g_pages.owner[p] != static_cast<uint8_t>(owner)) {
      if (rate_first(rl, 8))
        log_line("[MEM] page 0x%05llX freed by owner %u but held by %u; left alone",
                 static_cast<unsigned long long>(p), static_cast<unsigned>(owner),
                 static_cast<unsigned>(g_pages.owner[p]));
      continue;
    }
    mark(static_cast<uint32_t>(p), 1, RamOwner::Free);
  }
}

RamOwner ram_page_owner(uint32_t page) {
  std::lock_guard<std::mutex> lock(g_pages.mutex);
  // A page past the end of the map reports Reserved, so it never looks free.
  return page < g_pages.owner.size() ? static_cast<RamOwner>(g_pages.owner[page]) : RamOwner::Reserved;
}

// The pointer leads into the live vector: later allocations and frees show through it, but
// ram_pages_init or ram_pages_reset can invalidate it.
const uint8_t* guest_page_alloc_map() { return g_pages.vm_map.empty() ? nullptr : g_pages.vm_map.data(); }
const uint8_t* contig_page_map() { return g_pages.arena_map.empty() ? nullptr : g_pages.arena_map.data(); }
