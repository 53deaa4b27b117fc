// The system library's state, and what the guest window's release forgets of it.
#include "game/system_library/system_library_state.h"

#include "game/system_library/file_io.h"
#include "runtime/guest_window.h"

SystemLibraryState& system_library_state() {
  static SystemLibraryState s;
  return s;
}

const SystemUpperCalls& system_upper_calls() { return system_library_state().system_upper_calls; }

FileIoState& file_io_state() {
  static FileIoState* s = new FileIoState;  // the worker may outlive static destruction order
  return *s;
}

MemoryUnitsState& memory_units_state() {
  static MemoryUnitsState s;
  return s;
}

SaveFindState& save_find_state() {
  static SaveFindState s;
  return s;
}

SaveSignatureContexts& save_signature_contexts() {
  static SaveSignatureContexts c;
  return c;
}

namespace {
// The main thread's object and the idle timer are blocks of the window's, and the file layer's
// waiting requests name its buffers, records and handles; a test's counter stand-in is a host
// setting and stays, as do the units' names and the launch request (host records).
void system_library_forget_guest_window() {
  SystemLibraryState& s = system_library_state();
  s.startup = ProcessStartupState{};
  s.save_meta_log.reset();
  sysapi_file_io_forget();
  MemoryUnitsState& units = memory_units_state();
  std::lock_guard<std::mutex> lock(units.mutex);
  units.idle_timer = 0;
}
FORGET_WITH_GUEST_WINDOW(system_library_forget_guest_window);
}  // namespace
