#include "runtime/routine_table.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "runtime/log.h"

namespace {
struct StandIn {
  GuestRoutine host = nullptr;
  uint32_t address = 0;  // its synthetic row (re-made when a dispatch reset dropped it)
};
struct PendingState {
  std::mutex mutex;
  std::unordered_set<std::string> logged;
  std::unordered_map<std::string, StandIn> stand_ins;
  std::unordered_set<std::string> names;  // row names live as long as the process (never cleared)
};
PendingState& pending() {
  static PendingState s;
  return s;
}
}  // namespace

uint32_t pending_routine_target(uint32_t address, const char* name) {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  if (s.logged.insert(name).second)
    log_line("[PENDING] %s (0x%08X) is not written yet: it forwards to a stand-in or returns 0", name, address);
  if (address && dispatch_lookup(address)) return address;
  auto it = s.stand_ins.find(name);
  if (it == s.stand_ins.end() || !it->second.host) return 0;
  StandIn& in = it->second;
  if (!in.address || dispatch_lookup(in.address) != in.host)
    in.address = dispatch_register_synthetic(in.host, s.names.insert(it->first).first->c_str());
  return in.address;
}

void pending_stand_in(const char* name, GuestRoutine host) {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  if (!host) {
    s.stand_ins.erase(name);
    return;
  }
  s.stand_ins[name] = StandIn{host, 0};
}

void pending_routines_reset() {
  PendingState& s = pending();
  std::lock_guard lock(s.mutex);
  s.logged.clear();
  s.stand_ins.clear();
}
