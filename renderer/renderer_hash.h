// The 64-bit byte hash of the renderer's identities (shader-cache keys, texture contents, draw and
// frame hashes): h = (h XOR byte) x prime from the program-hash seed, and its word form.
#pragma once
#include <cstddef>
#include <cstdint>

#include "overrides/nv2a_pb_exec/vertex/nv2a_vsh_fast.h"

inline uint64_t hash_bytes(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * VSH_HASH_PRIME;
  return h;
}
// One whole value folded in a single step.
inline uint64_t hash_word(uint64_t h, uint64_t v) { return (h ^ v) * VSH_HASH_PRIME; }
// The content hash of a texture's bytes.
inline uint64_t content_hash(const void* data, size_t n) { return hash_bytes(VSH_HASH_SEED, data, n); }
