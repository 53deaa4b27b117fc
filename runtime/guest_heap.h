// The guest heap: allocations of guest records (thread blocks, guest stacks, the C runtime's
// malloc) in guest RAM, 16-byte aligned. It grows by taking page runs from the top of RAM.
#pragma once
#include <cstdint>

constexpr uint32_t GUEST_HEAP_ALIGN = 16;
constexpr uint32_t GUEST_HEAP_ZERO_MEMORY = 0x00000008;  // flag: zero the block
constexpr uint32_t GUEST_HEAP_GROW_BYTES = 1u << 20;     // pages taken per growth step
constexpr uint32_t GUEST_HEAP_BAD_SIZE = 0xFFFFFFFFu;

// Guest address of a block of at least `size` bytes (a zero size gives a minimal block, as the
// console's heap does); 0 with one log line when the heap cannot grow.
uint32_t xbox_HeapAlloc(uint32_t size, uint32_t flags = 0);
// Frees a block; false with one log line for an address the heap did not hand out.
bool xbox_HeapFree(uint32_t addr);
// Resizes a block, moving it when needed (contents kept up to the smaller size). A zero
// address allocates; 0 when the heap cannot serve (the old block stays valid).
uint32_t xbox_HeapReAlloc(uint32_t addr, uint32_t size, uint32_t flags = 0);
// Usable size of a block, GUEST_HEAP_BAD_SIZE for an address the heap did not hand out.
uint32_t xbox_HeapSize(uint32_t addr);

struct GuestHeapStats {
  uint32_t reserved_bytes;  // pages taken from RAM
  uint32_t used_bytes;      // bytes in live blocks
  uint32_t live_blocks;
  uint32_t bad_frees;  // frees and reallocs of addresses the heap did not hand out or already took back
};
GuestHeapStats guest_heap_stats();

// A seam for tests of allocation failures. While a refusal is set, every guest heap allocation
// (xbox_HeapAlloc, and through it the C runtime's malloc and calloc and a growing realloc) and
// every guest stack frame allocation (GuestStackFrame::alloc) asks it first; one it refuses fails
// as exhaustion would: the allocator's own log line and a result of 0. Nothing in the program
// sets one: an allocation then costs one relaxed load and an untaken branch. The heap's reset
// leaves it alone (a test's scope that sets it outlives the resets of its fixture).
enum class GuestAllocKind : uint8_t { Heap, StackFrame };
using GuestAllocRefusal = bool (*)(GuestAllocKind kind, uint32_t size);
// Sets the refusal (nullptr: none) and gives the one it replaces.
GuestAllocRefusal set_guest_alloc_refusal(GuestAllocRefusal refusal);
// True when a refusal is set and refuses this allocation.
bool guest_alloc_refused(GuestAllocKind kind, uint32_t size);

// Called by the guest window's start-up and shut-down.
void guest_heap_reset();
