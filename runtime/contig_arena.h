// The contiguous arena: page-granular allocations of guest RAM handed out as addresses in the
// contiguous window (0x80000000 + offset), for GPU and device memory.
#pragma once
#include <cstdint>

// Offset of the first page the arena hands out; contig_high_water starts here.
constexpr uint32_t CONTIG_ARENA_START = 0x1000;

// Guest address (0x80000000 + offset) of `size` bytes rounded up to whole pages, zero-filled,
// aligned to `alignment` (a power of two; below a page means a page). 0 with one log line for a
// zero size, a bad alignment or an exhausted arena.
uint32_t contig_alloc_any(uint32_t size, uint32_t alignment);
// Frees a block by its start address (contiguous-window or RAM address); false with a log line
// when no block starts there.
bool contig_free(uint32_t addr);
// Highest byte offset ever handed out (the end of the highest block), starting at 0x1000.
uint32_t contig_high_water();
// Bytes from `addr` (in the contiguous window) to the end of the allocated block containing it;
// 0 when it lies in no allocated block.
uint32_t contig_bytes_to_block_end(uint32_t addr);
// Size of the block starting at `addr`, 0 when none starts there.
uint32_t contig_block_size(uint32_t addr);

// Called by the guest window's start-up and shut-down.
void contig_arena_reset();
