#include "game/system_library/system_time.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "game/system_library/kernel_hal_calls.h"
#include "game/system_library/last_error.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_library_state.h"
#include "kernel/kernel_rtl.h"
#include "kernel/kernel_sync.h"
#include "platform/platform.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"

namespace {

// The kernel's time-fields record: year, month, day, hour, minute, second, ms, weekday.
struct TimeFields {
  uint16_t year, month, day, hour, minute, second, milliseconds, weekday;
};
static_assert(sizeof(TimeFields) == 16);

bool out_ok(uint32_t addr, uint32_t size) { return addr && guest_mapped(addr, size); }

// A loop that waits by polling the counter (a pause of the start-up that reads it until a second
// has passed) asks again within microseconds of each answer. After a short run of such back-to-back
// queries on one thread, each further one naps first, so the loop keeps polling as it would but
// leaves the processor free between polls. Readings with any work between them (a frame's timing)
// never make such a run, so they are never delayed.
constexpr uint64_t kBackToBackNs = 50000;
constexpr uint32_t kBackToBackRun = 256;
constexpr uint64_t kPollNapNs = 1000000;

struct CounterPolls {
  uint64_t last_answer_ns = 0;
  uint32_t run = 0;
};

void nap_if_polled(uint64_t now_ns) {
  thread_local CounterPolls polls;
  polls.run = polls.last_answer_ns && now_ns - polls.last_answer_ns < kBackToBackNs ? polls.run + 1 : 0;
  if (polls.run >= kBackToBackRun) {
    plat::nap_ns(kPollNapNs);
    now_ns = plat::clock_ns();
  }
  polls.last_answer_ns = now_ns;
}
}  // namespace

void performance_counter_stand_in_for_tests(uint64_t (*ticks)()) {
  system_library_state().counter_stand_in.store(ticks);
}

uint32_t sysapi_query_performance_frequency(uint32_t out_u64) {
  if (!out_ok(out_u64, 8)) return 0;
  guest_write<uint64_t>(out_u64, PERFORMANCE_COUNTER_HZ);
  return 1;
}

uint32_t sysapi_query_performance_counter(uint32_t out_u64) {
  if (!out_ok(out_u64, 8)) return 0;
  if (uint64_t(*stand_in)() = system_library_state().counter_stand_in.load()) {
    guest_write<uint64_t>(out_u64, stand_in());
    return 1;
  }
  // Counts from the first reading in this process, as a console's counter starts at its boot:
  // small values keep the game's seconds exact to the millisecond even when it selects single
  // precision, however long the host has been up.
  static const uint64_t origin = plat::clock_ns();
  nap_if_polled(plat::clock_ns());
  const uint64_t ns = plat::clock_ns() - origin;
  const uint64_t ticks = ns / 1000000000ull * PERFORMANCE_COUNTER_HZ + ns % 1000000000ull * PERFORMANCE_COUNTER_HZ / 1000000000ull;
  guest_write<uint64_t>(out_u64, ticks);
  return 1;
}

int64_t local_time_bias_seconds(int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  const std::tm local = plat::local_time(t);
  std::tm utc;
  {
    std::lock_guard<std::mutex> lock(system_library_state().gmtime_mutex);  // gmtime's result is shared
    const std::tm* g = std::gmtime(&t);
    if (!g) return 0;
    utc = *g;
  }
  int64_t days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  return days * 86400 + (local.tm_hour - utc.tm_hour) * 3600 + (local.tm_min - utc.tm_min) * 60 +
         (local.tm_sec - utc.tm_sec);
}

uint32_t sysapi_file_time_to_local(uint32_t in_u64, uint32_t out_u64) {
  if (!out_ok(in_u64, 8) || !out_ok(out_u64, 8)) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int64_t ft = guest_read<int64_t>(in_u64);
  const int64_t bias = local_time_bias_seconds((ft - FILE_TIME_UNIX_EPOCH) / FILE_TIME_TICKS_PER_SECOND);
  guest_write<int64_t>(out_u64, ft + bias * FILE_TIME_TICKS_PER_SECOND);
  return 1;
}

uint32_t sysapi_file_time_to_system_time(uint32_t in_u64, uint32_t out_record) {
  if (!out_ok(in_u64, 8) || !out_ok(out_record, sizeof(SystemTimeRecord)) || guest_read<int64_t>(in_u64) < 0) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GuestStackFrame frame;
  const uint32_t fields = frame.alloc(sizeof(TimeFields));
  if (!fields) {
    set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  RtlTimeToTimeFields(in_u64, fields);
  const TimeFields f = guest_read<TimeFields>(fields);
  guest_write<SystemTimeRecord>(out_record,
                                {f.year, f.month, f.weekday, f.day, f.hour, f.minute, f.second, f.milliseconds});
  return 1;
}

void sysapi_get_local_time(uint32_t out_record) {
  GuestStackFrame frame;
  const uint32_t now = frame.alloc(8, 8);
  if (!now) return;
  KeQuerySystemTime(now);
  sysapi_file_time_to_local(now, now);
  sysapi_file_time_to_system_time(now, out_record);
}

uint32_t sysapi_create_event(uint32_t, uint32_t manual_reset, uint32_t initial_state, uint32_t) {
  GuestStackFrame frame;
  const uint32_t handle_out = frame.alloc(4);
  if (!handle_out) {
    set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // A manual-reset event is a notification event, an auto-reset one a synchronisation event.
  const uint32_t type = manual_reset ? DISPATCH_EVENT_NOTIFICATION : DISPATCH_EVENT_SYNCHRONIZATION;
  const uint32_t s = NtCreateEvent(handle_out, 0, type, initial_state ? 1 : 0);
  if (s != STATUS_SUCCESS) {
    set_last_error_from_status(s);
    return 0;
  }
  return guest_read<uint32_t>(handle_out);
}
