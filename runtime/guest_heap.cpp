#include "runtime/guest_heap.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ram_pages.h"

namespace {
// The allocator of the bookkeeping's nodes: a node given back goes onto a free list of its type
// and serves the next insert, so once the lists have grown to the game's working set, guest
// allocations and frees (every frame makes some) make no host allocation. The lists are only
// touched under the heap's lock; the nodes are never handed back to the host.
template <class T>
struct NodePool {
  using value_type = T;
  NodePool() = default;
  template <class U>
  NodePool(const NodePool<U>&) {}
  T* allocate(size_t n) {
    if (n == 1 && free_list) {
      void* node = free_list;
      free_list = free_list->next;
      return static_cast<T*>(node);
    }
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, size_t n) {
    static_assert(sizeof(T) >= sizeof(FreeNode), "a node must hold the free list's link");
    if (n != 1) return std::allocator<T>{}.deallocate(p, n);
    free_list = ::new (static_cast<void*>(p)) FreeNode{free_list};
  }
  template <class U>
  bool operator==(const NodePool<U>&) const { return true; }
  template <class U>
  bool operator!=(const NodePool<U>&) const { return false; }

  struct FreeNode {
    FreeNode* next;
  };
  static inline FreeNode* free_list = nullptr;  // trivially destroyed: usable at any exit order
};

// Block bookkeeping lives on the host, so a guest overrun cannot corrupt the heap's own state.
struct GuestHeapState {
  std::mutex mutex;
  using Entry = std::pair<const uint32_t, uint32_t>;
  using Run = std::pair<uint32_t, uint32_t>;
  std::map<uint32_t, uint32_t, std::less<uint32_t>, NodePool<Entry>> free_by_addr;  // address -> size
  std::set<Run, std::less<Run>, NodePool<Run>> free_by_size;                        // (size, address)
  std::unordered_map<uint32_t, uint32_t, std::hash<uint32_t>, std::equal_to<uint32_t>, NodePool<Entry>>
      used;  // address -> size
  std::vector<std::pair<uint32_t, uint32_t>> chunks;   // (first page, page count)
  uint32_t reserved = 0;
  uint32_t used_bytes = 0;
  uint32_t bad_frees = 0;  // frees and reallocs of addresses that are not live blocks
  RateLimit log;
  std::atomic<GuestAllocRefusal> refusal{nullptr};  // tests only; see set_guest_alloc_refusal
};
GuestHeapState g_heap;

uint32_t round_up(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }

void insert_free(uint32_t addr, uint32_t size) {
  // Coalesce with the neighbours on both sides.
  auto next = g_heap.free_by_addr.lower_bound(addr);
  if (next != g_heap.free_by_addr.end() && addr + size == next->first) {
    size += next->second;
    g_heap.free_by_size.erase({next->second, next->first});
    next = g_heap.free_by_addr.erase(next);
  }
  if (next != g_heap.free_by_addr.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == addr) {
      addr = prev->first;
      size += prev->second;
      g_heap.free_by_size.erase({prev->second, prev->first});
      g_heap.free_by_addr.erase(prev);
    }
  }
  g_heap.free_by_addr[addr] = size;
  g_heap.free_by_size.insert({size, addr});
}

bool grow(uint32_t need) {
  const uint32_t bytes = round_up(need > GUEST_HEAP_GROW_BYTES ? need : GUEST_HEAP_GROW_BYTES, GUEST_PAGE_SIZE);
  const uint32_t pages = bytes / GUEST_PAGE_SIZE;
  const uint32_t first = ram_pages_alloc(pages, 1, RamOwner::Heap, true);
  if (first == RAM_PAGES_NONE) return false;
  g_heap.chunks.push_back({first, pages});
  g_heap.reserved += bytes;
  insert_free(first * GUEST_PAGE_SIZE, bytes);
  return true;
}

// Takes `size` bytes (a multiple of the alignment) from the smallest free run that holds them.
uint32_t take(uint32_t size) {
  auto it = g_heap.free_by_size.lower_bound({size, 0});
  if (it == g_heap.free_by_size.end()) {
    if (!grow(size)) return 0;
    it = g_heap.free_by_size.lower_bound({size, 0});
    if (it == g_heap.free_by_size.end()) return 0;
  }
  const uint32_t run_size = it->first;
  const uint32_t addr = it->second;
  g_heap.free_by_size.erase(it);
  g_heap.free_by_addr.erase(addr);
  if (run_size > size) {
    g_heap.free_by_addr[addr + size] = run_size - size;
    g_heap.free_by_size.insert({run_size - size, addr + size});
  }
  g_heap.used[addr] = size;
  g_heap.used_bytes += size;
  return addr;
}
}  // namespace

uint32_t xbox_HeapAlloc(uint32_t size, uint32_t flags) {
  if (!xbox_guest_base() || size > 0x7FFFFFF0u) {
    if (rate_first(g_heap.log, 16))
      log_line("[MEM] guest heap: allocation of 0x%X bytes refused (%s)", size,
               xbox_guest_base() ? "too large" : "no guest window");
    return 0;
  }
  const uint32_t bytes = size == 0 ? GUEST_HEAP_ALIGN : round_up(size, GUEST_HEAP_ALIGN);
  uint32_t addr = 0;
  if (!guest_alloc_refused(GuestAllocKind::Heap, size)) {
    std::lock_guard<std::mutex> lock(g_heap.mutex);
    addr = take(bytes);
  }
  if (addr == 0) {
    if (rate_first(g_heap.log, 16)) log_line("[MEM] guest heap exhausted: 0x%X bytes not available", size);
    return 0;
  }
  if (flags & GUEST_HEAP_ZERO_MEMORY) std::memset(g2h(addr), 0, bytes);
  return addr;
}

bool xbox_HeapFree(uint32_t addr) {
  std::lock_guard<std::mutex> lock(g_heap.mutex);
  auto it = g_heap.used.find(addr);
  if (it == g_heap.used.end()) {
    g_heap.bad_frees += 1;
    if (rate_first(g_heap.log, 16)) log_line("[MEM] guest heap: free of 0x%08X, not a live block", addr);
    return false;
  }
  const uint32_t size = it->second;
  g_heap.used.erase(it);
  g_heap.used_bytes -= size;
  insert_free(addr, size);
  return true;
}

uint32_t xbox_HeapSize(uint32_t addr) {
  std::lock_guard<std::mutex> lock(g_heap.mutex);
  auto it = g_heap.used.find(addr);
  return it == g_heap.used.end() ? GUEST_HEAP_BAD_SIZE : it->second;
}

uint32_t xbox_HeapReAlloc(uint32_t addr, uint32_t size, uint32_t flags) {
  if (addr == 0) return xbox_HeapAlloc(size, flags);
  const uint32_t old_size = xbox_HeapSize(addr);
  if (old_size == GUEST_HEAP_BAD_SIZE) {
    {
      std::lock_guard<std::mutex> lock(g_heap.mutex);
      g_heap.bad_frees += 1;
    }
    if (rate_first(g_heap.log, 16)) log_line("[MEM] guest heap: realloc of 0x%08X, not a live block", addr);
    return 0;
  }
  if (size <= old_size) return addr;
  const uint32_t moved = xbox_HeapAlloc(size, 0);
  if (moved == 0) return 0;
  const uint32_t keep = old_size < size ? old_size : size;
  std::memcpy(g2h(moved), g2h(addr), keep);
  if ((flags & GUEST_HEAP_ZERO_MEMORY) && size > keep) std::memset(g2h(moved + keep), 0, xbox_HeapSize(moved) - keep);
  xbox_HeapFree(addr);
  return moved;
}

GuestAllocRefusal set_guest_alloc_refusal(GuestAllocRefusal refusal) { return g_heap.refusal.exchange(refusal); }

bool guest_alloc_refused(GuestAllocKind kind, uint32_t size) {
  const GuestAllocRefusal refusal = g_heap.refusal.load(std::memory_order_relaxed);
  return refusal != nullptr && refusal(kind, size);
}

GuestHeapStats guest_heap_stats() {
  std::lock_guard<std::mutex> lock(g_heap.mutex);
  return {g_heap.reserved, g_heap.used_bytes, static_cast<uint32_t>(g_heap.used.size()), g_heap.bad_frees};
}

void guest_heap_reset() {
  std::lock_guard<std::mutex> lock(g_heap.mutex);
  g_heap.free_by_addr.clear();
  g_heap.free_by_size.clear();
  g_heap.used.clear();
  g_heap.chunks.clear();
  g_heap.reserved = 0;
  g_heap.used_bytes = 0;
  g_heap.bad_frees = 0;
  g_heap.log.reset();
}
