#include "tests/support/stack_frame_guard.h"

#include <atomic>
#include <cstdio>

#include "runtime/guest_memory.h"

namespace {
// The guard that watches this thread's frames (the innermost one alive on it).
thread_local StackFrameGuard* t_guard = nullptr;
// Guards alive on any thread: the runtime's watch is set while there is one.
std::atomic<int> g_guards{0};
const GuestStackWatch* g_before = nullptr;  // the watch set before the first guard, put back after the last

// The byte the red zones hold at a guest address: it varies with the address, so a block copied
// or shifted over a zone shows as well as zeros or a constant would.
uint8_t pattern_at(uint32_t addr) { return static_cast<uint8_t>(0xA5u ^ ((addr * 0x9E3779B1u) >> 24)); }

void fill(uint32_t from, uint32_t to) {
  for (uint32_t a = from; a < to; ++a) *static_cast<uint8_t*>(g2h(a)) = pattern_at(a);
}

// Lowest address in [from, to) whose byte is not the pattern's, or `to` when none is.
uint32_t first_changed(uint32_t from, uint32_t to) {
  for (uint32_t a = from; a < to; ++a)
    if (*static_cast<const uint8_t*>(g2h(a)) != pattern_at(a)) return a;
  return to;
}
}  // namespace

StackFrameGuard::StackFrameGuard(uint32_t zone) : zone_(zone), outer_(t_guard) {
  static constexpr GuestStackWatch watch{&StackFrameGuard::red_zone, &StackFrameGuard::allocated,
                                         &StackFrameGuard::released};
  t_guard = this;
  if (g_guards.fetch_add(1) == 0) g_before = set_guest_stack_watch(&watch);
}

StackFrameGuard::~StackFrameGuard() {
  t_guard = outer_;
  if (g_guards.fetch_sub(1) == 1) set_guest_stack_watch(g_before);
}

const std::vector<StackFrameGuard::Damage>& StackFrameGuard::check() {
  for (const Block& b : live_) inspect(b);
  return damage_;
}

std::string StackFrameGuard::describe() const {
  std::string out;
  char line[96];
  for (const Damage& d : damage_) {
    std::snprintf(line, sizeof line, "guest stack block of %u bytes changed at offset %d\n", d.size, d.offset);
    out += line;
  }
  return out;
}

uint32_t StackFrameGuard::red_zone() { return t_guard ? t_guard->zone_ : 0; }

void StackFrameGuard::allocated(uint32_t addr, uint32_t size, uint32_t lo, uint32_t hi) {
  StackFrameGuard* g = t_guard;
  if (!g) return;
  fill(lo, addr);
  fill(addr + size, hi);
  g->live_.push_back(Block{addr, size, lo, hi});
}

void StackFrameGuard::released(uint32_t saved_esp) {
  StackFrameGuard* g = t_guard;
  if (!g) return;
  // Blocks lie below the esp of the frame that made them; the newest are at the back.
  while (!g->live_.empty() && g->live_.back().hi <= saved_esp) {
    g->inspect(g->live_.back());
    g->live_.pop_back();
  }
}

void StackFrameGuard::inspect(const Block& b) {
  uint32_t at = first_changed(b.addr + b.size, b.hi);
  if (at == b.hi) at = first_changed(b.lo, b.addr);
  if (at == b.addr) return;
  const Damage d{b.size, static_cast<int32_t>(at - b.addr)};
  for (const Damage& seen : damage_)
    if (seen.size == d.size && seen.offset == d.offset) return;
  damage_.push_back(d);
}
