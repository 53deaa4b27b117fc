// Console system library: the high-resolution counter, file times (64-bit counts of 100 ns
// since 1601) and the calendar record, and events.
#pragma once
#include <cstdint>

// The calendar record: year, month, day of week, day, hour, minute, second, milliseconds.
struct SystemTimeRecord {
  uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SystemTimeRecord) == 16);

// Guest routines (stdcall; pointers are guest addresses).
uint32_t sysapi_query_performance_frequency(uint32_t out_u64);
uint32_t sysapi_query_performance_counter(uint32_t out_u64);
// Tests: the counter reads `ticks()` in place of the host clock (null: the host clock again).
void performance_counter_stand_in_for_tests(uint64_t (*ticks)());
uint32_t sysapi_file_time_to_local(uint32_t in_u64, uint32_t out_u64);
uint32_t sysapi_file_time_to_system_time(uint32_t in_u64, uint32_t out_record);
void sysapi_get_local_time(uint32_t out_record);
uint32_t sysapi_create_event(uint32_t attributes, uint32_t manual_reset, uint32_t initial_state, uint32_t name);

// Seconds to add to a UTC time to get local time at that moment (the host's time zone).
int64_t local_time_bias_seconds(int64_t unix_seconds);

