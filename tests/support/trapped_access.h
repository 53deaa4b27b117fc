// Test support: a guest load and store issued as the two fixed instructions 8B 02 (mov eax,[rdx])
// and 89 0A (mov [rdx],ecx), so that a trapped device page sees exactly those forms.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

inline uint32_t guest_load(uint32_t guest) {
  uint32_t v;
  uint8_t* p = g2h(guest);
  asm volatile(".byte 0x8B, 0x02" : "=a"(v) : "d"(p) : "memory");  // mov eax,[rdx]
  return v;
}

inline void guest_store(uint32_t guest, uint32_t value) {
  uint8_t* p = g2h(guest);
  asm volatile(".byte 0x89, 0x0A" : : "d"(p), "c"(value) : "memory");  // mov [rdx],ecx
}
