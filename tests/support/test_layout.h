// The guest window the tests, the fuzzers and the benchmarks build: 16 MB of RAM (enough for any
// of them, quick to map) and an image range that holds every static address the host code names
// (the highest lie near 0x2C0000). Pages outside the image belong to the heap, which zeroes them
// when it takes them, so a static left outside would be wiped by the first large allocation.
#pragma once
#include "runtime/guest_window.h"

inline MemoryLayoutConfig test_memory_layout() {
  MemoryLayoutConfig c;
  c.ram_size = 16u << 20;
  c.image = {0x10000, 0x300000};
  c.nv2a_mirror = false;
  return c;
}
