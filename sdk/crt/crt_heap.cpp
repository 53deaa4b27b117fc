/*
 * Forwards guest allocation requests to the guest heap, settling an overflowing product, a zero
 * block and a zero resize itself.
 */
#include "sdk/crt/crt_heap.h"

#include "runtime/guest_abi.h"
#include "runtime/guest_heap.h"
#include "runtime/log.h"

uint32_t crt_malloc(uint32_t size) { return xbox_HeapAlloc(size); }

uint32_t crt_calloc(uint32_t count, uint32_t size) {
  // Widening first keeps the true product: 0x10000 x 0x10000 gives 0x100000000 and is refused,
  // where 32 bits would wrap to 0.
  const uint64_t bytes = uint64_t{count} * size;
  if (bytes > 0xFFFFFFFFull) {
    log_line("[CRT] calloc(%u, %u): size overflows 32 bits", count, size);
    return 0;
  }
  return xbox_HeapAlloc(static_cast<uint32_t>(bytes), GUEST_HEAP_ZERO_MEMORY);
}

void crt_free(uint32_t block) {
  if (block) xbox_HeapFree(block);
}

uint32_t crt_realloc(uint32_t block, uint32_t size) {
  if (!block) return crt_malloc(size);
  if (size == 0) {
    crt_free(block);
    return 0;
  }
  return xbox_HeapReAlloc(block, size);
}

// The guest's entries (cdecl).
