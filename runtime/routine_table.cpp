#include "runtime/routine_table.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {
struct StandIn {
  GuestRoutine host = nullptr;
  uint32_t address = 0;  // its synthetic row (re-made when a dispatch reset dropped it)
};
// Pending routines can sit on per-frame paths (the frame loop's audio work), so a call after the
// first allocates nothing: the logged set is keyed by the routine's own name literal (one
// definition per routine), and stand-ins are found by name without making a string.
struct PendingState {
  std::mutex mutex;
  std::unordered_set<const char*> logged;
  std::map<std::string, StandIn, std::less<>> stand_ins;
  std::unordered_set<std::string> names;  // row names live as long as the process (never cleared)
  std::unordered_set<const char*> uncalled_logged;
  std::unordered_set<std::string_view> pending_names;  // every PENDING_ROUTINE's name (literals)
  PendingRefusedHook refused_hook = nullptr;
};
PendingState& pending() {
  static PendingState s;
  return s;
}
}  // namespace

namespace {
// Logs the routine once, and gives the row at `address` when one is registered there and the
// routine may forward to it, else its stand-in (0 without one). The caller holds the lock.
uint32_t pending_target_locked(PendingState& s, uint32_t address, bool forward_to_address, const char* name) {
  if (!s.logged.contains(name) && s.logged.insert(name).second)
    log_line("[PENDING] %s (0x%08X) is not written yet: it forwards to a stand-in or returns 0", name, address);
  if (forward_to_address && address && dispatch_lookup(address)) return address;
  if (s.stand_ins.empty()) return 0;
  auto it = s.stand_ins.find(std::string_view(name));
  if (it == s.stand_ins.end() || !it->second.host) return 0;
  StandIn& in = it->second;
  if (!in.address || dispatch_lookup(in.address) != in.host)
    in.address = dispatch_register_synthetic(in.host, s.names.insert(it->first).first->c_str());
  return in.address;
}
}  // namespace

uint32_t pending_routine_target(uint32_t address, const char* name) {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  return pending_target_locked(s, address, true, name);
}

uint32_t pending_row_routine_target(uint32_t row, const char* name) {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  return pending_target_locked(s, row, false, name);
}

PendingRoutineName::PendingRoutineName(const char* name) {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  s.pending_names.insert(name);
}

PendingRefusedHook pending_stand_in_refused_hook(PendingRefusedHook hook) {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.refused_hook, hook);
}

bool pending_stand_in(const char* name, GuestRoutine host) {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  if (!host) {
    if (auto it = s.stand_ins.find(std::string_view(name)); it != s.stand_ins.end()) s.stand_ins.erase(it);
    return true;
  }
  if (!s.pending_names.contains(name)) {
    log_line("[PENDING] a stand-in for %s is refused: no pending routine has that name", name);
    if (s.refused_hook) s.refused_hook(name);
    return false;
  }
  s.stand_ins[name] = StandIn{host, 0};
  return true;
}

void pending_routines_reset() {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  s.logged.clear();
  s.stand_ins.clear();
  s.uncalled_logged.clear();
}

void uncalled_entry_reached(const char* name) {
  GuestRegisters& r = guest_regs();
  const uint32_t at = guest_read<uint32_t>(r.esp);  // the return address
  {
    PendingState& s = pending();
    std::lock_guard lock(s.mutex);
    if (s.uncalled_logged.insert(name).second)
      log_line("[GUEST] %s is an entry nothing calls: it returns 0 (return address 0x%08X)", name, at);
  }
  r.esp += 4;
  r.eax = 0;
}

uint32_t uncalled_entry_register(uint32_t address, GuestRoutine host, const char* name) {
  if (!address) return dispatch_register_synthetic_static(host, name);
  dispatch_register_static(address, host, name);
  return address;
}
