/*
 * Parses a list of guest addresses and values once, then on every pass compares each mapped word
 * with its value and writes back those that differ. The first poke_apply_count call loads the list
 * under the mutex; later passes see the loaded flag and walk the holder without locking.
 */
#include "runtime/poke_holder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
struct PokeState {
  std::mutex mutex;
  std::atomic<bool> loaded{false};
  PokeHolder holder{};
};
PokeState g_poke;

bool parse_hex(const std::string& text, uint32_t& out) {
  std::string t = text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  // Eight hexadecimal digits fill 32 bits; a longer number is refused rather than cut down.
  if (t.empty() || t.size() > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(t.c_str(), &end, 16);
  if (!end || *end != '\0') return false;
  out = static_cast<uint32_t>(v);
  return true;
}
}  // namespace

size_t poke_holder_parse(const char* text, PokeHolder& out) {
  out.count = 0;
  if (!text) return 0;
  const std::string all = text;
  size_t pos = 0;
  while (pos < all.size()) {
    const size_t end = all.find_first_of(",; ", pos);
    const std::string pair = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? all.size() : end + 1;
    // Two separators in a row, as in "10=1, 20=2", leave an empty piece between them, which is not
    // an error.
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    uint32_t address = 0, value = 0;
    if (eq == std::string::npos || !parse_hex(pair.substr(0, eq), address) || !parse_hex(pair.substr(eq + 1), value)) {
      log_line("[POKE] VEXLIN_POKE: '%s' is not address=value (hexadecimal): ignored", pair.c_str());
      continue;
    }
    if (out.count >= POKE_HOLDER_MAX) {
      log_line("[POKE] VEXLIN_POKE: more than %u words: '%s' ignored", static_cast<unsigned>(POKE_HOLDER_MAX), pair.c_str());
      continue;
    }
    out.entries[out.count++] = {address, value};
  }
  return out.count;
}

namespace {
// Reads VEXLIN_POKE the first time the push-buffer thread asks.
void load_holder() {
  std::lock_guard<std::mutex> lock(g_poke.mutex);
  // Another caller may have finished loading while this one waited for the lock.
  if (g_poke.loaded.load(std::memory_order_relaxed)) return;
  if (const auto text = env_value("VEXLIN_POKE")) {
    const size_t n = poke_holder_parse(text->c_str(), g_poke.holder);
    log_line("[POKE] holding %u guest word(s)", static_cast<unsigned>(n));
    for (size_t i = 0; i < n; ++i) {
      const PokeEntry& e = g_poke.holder.entries[i];
      if (!guest_mapped(e.address, 4)) log_line("[POKE] 0x%08X lies outside the guest window: not held", e.address);
    }
  }
  // Stored last: the release pairs with the acquire load in poke_apply_count, so a caller that
  // sees true also sees the filled holder.
  g_poke.loaded.store(true, std::memory_order_release);
}
}  // namespace

uint32_t poke_apply_count() {
  if (!g_poke.loaded.load(std::memory_order_acquire)) load_holder();
  uint32_t rewritten = 0;
  // Entries apply in list order: with one address listed as 1 and then as 2, the word ends at 2,
  // and a pass that finds it at 2 counts two rewrites.
  for (size_t i = 0; i < g_poke.holder.count; ++i) {
    const PokeEntry& e = g_poke.holder.entries[i];
    if (!guest_mapped(e.address, 4) || guest_read<uint32_t>(e.address) == e.value) continue;
    guest_write<uint32_t>(e.address, e.value);
    ++rewritten;
  }
  return rewritten;
}

void poke_apply() { poke_apply_count(); }

void poke_holder_reset() {
  std::lock_guard<std::mutex> lock(g_poke.mutex);
  g_poke.holder = PokeHolder{};
  g_poke.loaded.store(false, std::memory_order_release);
}
