#include "game/system_library/last_error.h"

#include "game/system_library/system_library_constants.h"
#include "kernel/kernel_rtl.h"
#include "runtime/guest_abi.h"

namespace {
// Every guest thread runs on its own host thread, so the word is a host thread-local.
thread_local uint32_t t_last_error = 0;
}  // namespace

uint32_t get_last_error() { return t_last_error; }
void set_last_error(uint32_t code) { t_last_error = code; }
void set_last_error_from_status(uint32_t status) { t_last_error = RtlNtStatusToDosError(status); }
