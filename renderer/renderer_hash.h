// The 64-bit byte hash of the renderer's identities (shader-cache keys, texture contents, draw and
// frame hashes): h = (h XOR byte) x prime from the program-hash seed, and its word form.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nv2a/nv2a_backend.h"

inline uint64_t hash_bytes(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * VSH_HASH_PRIME;
  return h;
}
// One whole value folded in a single step.
inline uint64_t hash_word(uint64_t h, uint64_t v) { return (h ^ v) * VSH_HASH_PRIME; }
// The content hash of a texture's bytes.
inline uint64_t content_hash(const void* data, size_t n) { return hash_bytes(VSH_HASH_SEED, data, n); }

// A quick hash of a texture's bytes for the texture cache's same-frame check: the content hash
// up to 0x8000 bytes; above that a sample of n 64-bit words at a stride of s words (n = 64 and
// s = length / 512 up to 0xFFFF bytes; n = length / 1024 and s = length / 8 / n below 0x80400
// bytes; n = 512 and s = length / 4096 above), then the last word.
inline uint64_t sampled_hash(const void* data, size_t n) {
  if (n <= 0x8000) return content_hash(data, n);
  constexpr uint64_t G = 0x9E3779B97F4A7C15ull;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t count, stride;
  if (n <= 0xFFFF) count = 64, stride = n >> 9;
  else if (n < 0x80400) count = n >> 10, stride = n / 8 / count;
  else count = 512, stride = n >> 12;
  const auto word = [p](size_t i) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= uint64_t(p[8 * i + k]) << (8 * k);
    return w;
  };
  uint64_t d = 0x452821E638D01377ull;
  for (size_t i = 0; i < count; ++i) {
    d = (d ^ word(i * stride)) * G;
    d ^= d >> 29;
  }
  uint64_t last = 0;
  for (int k = 0; k < 8; ++k) last |= uint64_t(p[n - 8 + k]) << (8 * k);
  const uint64_t e = (d ^ last) * G;
  return e ^ (e >> 29);
}
