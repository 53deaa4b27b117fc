/*
 * Reads guest strings byte by byte, with unmapped memory taken as a terminator, so copy, search
 * and compare all stop there. The random generator advances one shared atomic seed, which seeding
 * replaces. The clock reads the host's system time.
 */
#include "sdk/crt/crt_text.h"

#include <atomic>
#include <chrono>
#include <string>

#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
constexpr uint32_t MAX_TEXT = 1u << 20;  // longest text searched or compared

struct CrtRandState {
  std::atomic<uint32_t> seed{1};
};
CrtRandState g_rand;

uint8_t byte_at(uint32_t addr) { return guest_mapped(addr, 1) ? guest_read<uint8_t>(addr) : 0; }
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }
}  // namespace

uint32_t crt_strncpy(uint32_t dest, uint32_t src, uint32_t n) {
  if (n && !guest_mapped(dest, n)) {
    log_line("[CRT] strncpy: destination 0x%08X is not mapped for %u bytes; nothing copied", dest, n);
    return dest;
  }
  uint32_t i = 0;
  for (; i < n; ++i) {
    const uint8_t c = byte_at(src + i);
    if (!c) break;
    guest_write<uint8_t>(dest + i, c);
  }
  // Pads after an early end: "ab" with n = 4 stores a, b, 0, 0. A source of n or more characters
  // leaves no terminator.
  for (; i < n; ++i) guest_write<uint8_t>(dest + i, 0);
  return dest;
}

int32_t crt_tolower(int32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

uint32_t crt_strstr(uint32_t haystack, uint32_t needle) {
  if (!byte_at(needle)) return haystack;
  for (uint32_t i = 0; i < MAX_TEXT && byte_at(haystack + i); ++i) {
    uint32_t k = 0;
    while (byte_at(needle + k) && byte_at(haystack + i + k) == byte_at(needle + k)) ++k;
    // The whole needle matched. A haystack that ends first reads 0, which differs from the
    // needle's byte and stops the scan above.
    if (!byte_at(needle + k)) return haystack + i;
  }
  return 0;
}

int32_t str_compare_nocase(uint32_t a, uint32_t b) {
  for (uint32_t i = 0; i < MAX_TEXT; ++i) {
    const int32_t ca = lower(byte_at(a + i)), cb = lower(byte_at(b + i));
    if (ca != cb || !ca) return ca - cb;
  }
  return 0;
}

void crt_srand(uint32_t seed) { g_rand.seed.store(seed); }

int32_t crt_rand() {
  uint32_t s = g_rand.seed.load(), next;
  // A failed exchange reloads s, so concurrent calls each take their own step. From seed 1 the
  // state becomes 2745024 and the result is 41.
  do {
    next = s * 214013u + 2531011u;
  } while (!g_rand.seed.compare_exchange_weak(s, next));
  return static_cast<int32_t>((next >> 16) & 0x7FFF);
}

uint32_t crt_rand_state() { return g_rand.seed.load(); }

uint32_t crt_time(uint32_t out) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const uint32_t t = static_cast<uint32_t>(now);
  if (out && guest_mapped(out, 4)) guest_write<uint32_t>(out, t);
  return t;
}
