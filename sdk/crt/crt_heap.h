// The game C runtime's allocation routines over the guest heap. Every block is a guest address
// (0 = none); the names carry a prefix so they never meet the host's own malloc and free.
#pragma once
#include <cstdint>

// A block of at least `size` bytes, or 0 when the heap cannot serve it.
uint32_t crt_malloc(uint32_t size);
// A zero-filled block of count x size bytes; 0 when the product overflows 32 bits or the heap
// cannot serve it.
uint32_t crt_calloc(uint32_t count, uint32_t size);
// Frees a block; 0 is ignored.
void crt_free(uint32_t block);
// Resizes a block (contents kept up to the smaller size): a zero block allocates, a zero size
// frees and gives 0; 0 when the heap cannot serve it, the old block staying valid.
uint32_t crt_realloc(uint32_t block, uint32_t size);
