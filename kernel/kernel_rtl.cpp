/*
 * Implements runtime-library calls on records and buffers that live in guest memory and are passed
 * as 32-bit guest addresses. Routines check the addresses they are given and answer a bad one with
 * a quiet return, a zero or an error status. String routines read a counted record into a local
 * copy, work on the guest buffers and write the record back last. Critical sections combine atomic
 * counters with a kernel event, which is used only when threads compete. Time conversion goes
 * through a day number counted from 1601.
 */
#include "kernel/kernel_rtl.h"

#include <cstring>
#include <string>

#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_threads.h"
#include "platform/platform.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
// The lengths are 16-bit byte counts without the terminator, which is why the conversions below
// test sizes before narrowing them.
struct CountedString {  // 8-bit and 16-bit strings share the record: lengths in bytes
  uint16_t length;
  uint16_t maximum;
  uint32_t buffer;
};

bool record_ok(uint32_t s) { return s && guest_mapped(s, sizeof(CountedString)); }
// An empty range passes whatever its address, so an empty string may have a null buffer.
bool range_ok(uint32_t a, uint32_t n) { return n == 0 || (a && guest_mapped(a, n)); }

// Length of a NUL-terminated guest text of `unit` bytes per character, bounded by 0xFFFE bytes.
uint32_t text_bytes(uint32_t text, uint32_t unit) {
  uint32_t n = 0;
  // Each character is tested for mapping before it is read, so text without a terminator ends
  // where the mapped memory does.
  while (n + unit <= 0xFFFE && guest_mapped(text + n, unit)) {
    if (unit == 1 ? guest_read<uint8_t>(text + n) == 0 : guest_read<uint16_t>(text + n) == 0) break;
    n += unit;
  }
  return n;
}

// Never 0, because owning_thread uses 0 for a free section. A thread without a guest thread object
// gets its host id with the top bit set.
uint32_t self_id() {
  const uint32_t t = kernel_current_thread_object();
  return t ? t : (0x80000000u | plat::current_thread_id());
}

char fold(char c, bool ci) { return ci && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

// Points the record at the caller's text without copying it, so the text must outlive the record.
// "abc" gives length 3 and maximum 4; a null text gives an empty record.
void RtlInitAnsiString(uint32_t string, uint32_t text) {
  if (!record_ok(string)) return;
  CountedString s{0, 0, text};
  if (text) {
    s.length = static_cast<uint16_t>(text_bytes(text, 1));
    s.maximum = static_cast<uint16_t>(s.length + 1);
  }
  guest_write(string, s);
}

// As the 8-bit form, but counted in bytes: three characters give length 6 and maximum 8.
void RtlInitUnicodeString(uint32_t string, uint32_t text) {
  if (!record_ok(string)) return;
  CountedString s{0, 0, text};
  if (text) {
    s.length = static_cast<uint16_t>(text_bytes(text, 2));
    s.maximum = static_cast<uint16_t>(s.length + 2);
  }
  guest_write(string, s);
}

// Widens each byte to 16 bits unchanged, so 0xE9 becomes 0x00E9. With allocate set, the buffer
// comes from the guest heap and has to be released with RtlFreeUnicodeString.
uint32_t RtlAnsiStringToUnicodeString(uint32_t dst, uint32_t src, uint32_t allocate) {
  if (!record_ok(dst) || !record_ok(src)) return STATUS_INVALID_PARAMETER;
  const CountedString a = guest_read<CountedString>(src);
  if (!range_ok(a.buffer, a.length)) return STATUS_INVALID_PARAMETER;
  CountedString u = guest_read<CountedString>(dst);
  const uint32_t need = a.length * 2u;
  // The size with its terminator must fit the 16-bit maximum. 32766 characters need 65534 bytes
  // and pass; 32767 need 65536 and are refused.
  if (need + 2 > 0xFFFF) return STATUS_INVALID_PARAMETER;
  if (allocate) {
    u.buffer = xbox_HeapAlloc(need + 2);
    if (!u.buffer) return STATUS_NO_MEMORY;
    u.maximum = static_cast<uint16_t>(need + 2);
  } else if (u.maximum < need || !range_ok(u.buffer, need)) {
    return 0x80000005;  // buffer overflow
  }
  for (uint32_t i = 0; i < a.length; ++i) guest_write<uint16_t>(u.buffer + 2 * i, guest_read<uint8_t>(a.buffer + i));
  // A caller's buffer need not have room for the terminator; it is added only when maximum allows
  // it.
  if (u.maximum >= need + 2) guest_write<uint16_t>(u.buffer + need, 0);
  u.length = static_cast<uint16_t>(need);
  // The record is stored after the text, so the error returns above leave dst unchanged.
  guest_write(dst, u);
  return STATUS_SUCCESS;
}

uint32_t RtlUnicodeStringToAnsiString(uint32_t dst, uint32_t src, uint32_t allocate) {
  if (!record_ok(dst) || !record_ok(src)) return STATUS_INVALID_PARAMETER;
  const CountedString u = guest_read<CountedString>(src);
  if (!range_ok(u.buffer, u.length)) return STATUS_INVALID_PARAMETER;
  CountedString a = guest_read<CountedString>(dst);
  // Rounds down, so an odd trailing byte is ignored: length 7 gives 3 characters.
  const uint32_t need = u.length / 2u;
  if (allocate) {
    a.buffer = xbox_HeapAlloc(need + 1);
    if (!a.buffer) return STATUS_NO_MEMORY;
    a.maximum = static_cast<uint16_t>(need + 1);
  } else if (a.maximum < need || !range_ok(a.buffer, need)) {
    return 0x80000005;
  }
  for (uint32_t i = 0; i < need; ++i) {
    const uint16_t c = guest_read<uint16_t>(u.buffer + 2 * i);
    // Only codes below 0x100 have a one-byte form here; others become '?', so converting back does
    // not restore them.
    guest_write<uint8_t>(a.buffer + i, c < 0x100 ? static_cast<uint8_t>(c) : '?');
  }
  if (a.maximum > need) guest_write<uint8_t>(a.buffer + need, 0);
  a.length = static_cast<uint16_t>(need);
  guest_write(dst, a);
  return STATUS_SUCCESS;
}

// For buffers that the converting routines allocated. A record set by RtlInitAnsiString points at
// the guest's own text and does not belong here. Clearing the record makes a second call harmless,
// as it then finds no buffer.
void RtlFreeAnsiString(uint32_t string) {
  if (!record_ok(string)) return;
  CountedString s = guest_read<CountedString>(string);
  if (s.buffer) xbox_HeapFree(s.buffer);
  guest_write(string, CountedString{0, 0, 0});
}
void RtlFreeUnicodeString(uint32_t string) { RtlFreeAnsiString(string); }

void RtlCopyString(uint32_t dst, uint32_t src) {
  if (!record_ok(dst)) return;
  CountedString d = guest_read<CountedString>(dst);
  if (!src || !record_ok(src)) {
    d.length = 0;
    guest_write(dst, d);
    return;
  }
  const CountedString s = guest_read<CountedString>(src);
  // Cuts the text to the destination's capacity: 10 bytes into a maximum of 8 copies 8. No
  // terminator is added.
  const uint16_t n = s.length < d.maximum ? s.length : d.maximum;
  if (!range_ok(s.buffer, n) || !range_ok(d.buffer, n)) return;
  // memmove, because two records may describe overlapping parts of one buffer.
  std::memmove(g2h(d.buffer), g2h(s.buffer), n);
  d.length = n;
  guest_write(dst, d);
}

int32_t RtlCompareString(uint32_t a, uint32_t b, uint32_t ci) {
  if (!record_ok(a) || !record_ok(b)) return 0;
  const CountedString x = guest_read<CountedString>(a), y = guest_read<CountedString>(b);
  if (!range_ok(x.buffer, x.length) || !range_ok(y.buffer, y.length)) return 0;
  const uint32_t n = x.length < y.length ? x.length : y.length;
  for (uint32_t i = 0; i < n; ++i) {
    const char c1 = fold(guest_read<char>(x.buffer + i), ci), c2 = fold(guest_read<char>(y.buffer + i), ci);
    // Bytes are compared as unsigned, so values from 0x80 sort after ASCII: 'A' against 0xE9 gives
    // 65 - 233 = -168.
    if (c1 != c2) return static_cast<int32_t>(static_cast<uint8_t>(c1)) - static_cast<uint8_t>(c2);
  }
  // With an equal common part the shorter string sorts first: "AB" against "ABCD" gives -2.
  return static_cast<int32_t>(x.length) - static_cast<int32_t>(y.length);
}

uint32_t RtlEqualString(uint32_t a, uint32_t b, uint32_t ci) {
  // Checked here as well, because RtlCompareString answers 0 for a bad record and that would read
  // as equal.
  if (!record_ok(a) || !record_ok(b)) return 0;
  if (guest_read<CountedString>(a).length != guest_read<CountedString>(b).length) return 0;
  return RtlCompareString(a, b, ci) == 0;
}

// Returns the number of equal leading bytes, not an ordering; a full match returns length.
uint32_t RtlCompareMemory(uint32_t a, uint32_t b, uint32_t length) {
  if (!range_ok(a, length) || !range_ok(b, length)) return 0;
  uint32_t i = 0;
  while (i < length && guest_read<uint8_t>(a + i) == guest_read<uint8_t>(b + i)) ++i;
  return i;
}

// Counts matching bytes in whole 4-byte steps. A length of 10 that matches throughout returns 8,
// since the last two bytes are not examined.
uint32_t RtlCompareMemoryUlong(uint32_t source, uint32_t length, uint32_t pattern) {
  if (!range_ok(source, length)) return 0;
  uint32_t i = 0;
  while (i + 4 <= length && guest_read<uint32_t>(source + i) == pattern) i += 4;
  return i;
}

void RtlFillMemory(uint32_t dst, uint32_t length, uint32_t fill) {
  // Only the low byte of fill is used: 0x1234 fills with 0x34.
  if (range_ok(dst, length) && length) std::memset(g2h(dst), static_cast<int>(fill & 0xFF), length);
}
void RtlMoveMemory(uint32_t dst, uint32_t src, uint32_t length) {
  if (range_ok(dst, length) && range_ok(src, length) && length) std::memmove(g2h(dst), g2h(src), length);
}
void RtlZeroMemory(uint32_t dst, uint32_t length) { RtlFillMemory(dst, length, 0); }

// ---------------------------------------------------------------- critical sections
void RtlInitializeCriticalSection(uint32_t cs) {
  if (!cs || !guest_mapped(cs, sizeof(GuestCriticalSection))) return;
  // The event occupies the first 16 bytes, so the section's address is also the event's address.
  // It starts unsignalled, so a competing thread blocks until a leave sets it.
  KeInitializeEvent(cs, 1, 0);
  // -1 means free. Every entry adds 1, including those still waiting, so the count shows whether a
  // leave has someone to wake.
  guest_write<int32_t>(cs + 16, -1);
  guest_write<int32_t>(cs + 20, 0);
  guest_write<uint32_t>(cs + 24, 0);
}

void RtlEnterCriticalSection(uint32_t cs) {
  if (!cs || !guest_mapped(cs, sizeof(GuestCriticalSection))) return;
  GuestCriticalSection& c = guest_ref<GuestCriticalSection>(cs);
  const uint32_t me = self_id();
  // Going from -1 to 0 takes the free section. If A holds it and B enters, the count becomes 1 and
  // B waits; A's leave brings it to 0 and sets the event, and B owns the section without counting
  // again.
  if (__atomic_add_fetch(&c.lock_count, 1, __ATOMIC_ACQ_REL) != 0) {
    // A thread stores only its own id, so a match proves that the caller already holds the
    // section. Waiting here instead would block it on itself.
    if (__atomic_load_n(&c.owning_thread, __ATOMIC_ACQUIRE) == me) {
      ++c.recursion_count;
      return;
    }
    KeWaitForSingleObject(cs, 0, 0, 0, 0);
  }
  __atomic_store_n(&c.owning_thread, me, __ATOMIC_RELEASE);
  // A plain write is enough, since the count belongs to whichever thread owns the section.
  c.recursion_count = 1;
}

// Must be called by the owner, once for each successful enter.
void RtlLeaveCriticalSection(uint32_t cs) {
  if (!cs || !guest_mapped(cs, sizeof(GuestCriticalSection))) return;
  GuestCriticalSection& c = guest_ref<GuestCriticalSection>(cs);
  if (--c.recursion_count > 0) {
    __atomic_sub_fetch(&c.lock_count, 1, __ATOMIC_ACQ_REL);
    return;
  }
  // The owner is cleared before the count drops. In the other order a new owner could store its id
  // first and have it overwritten with 0.
  __atomic_store_n(&c.owning_thread, 0u, __ATOMIC_RELEASE);
  if (__atomic_sub_fetch(&c.lock_count, 1, __ATOMIC_ACQ_REL) >= 0) KeSetEvent(cs, 0, 0);
}

uint32_t RtlTryEnterCriticalSection(uint32_t cs) {
  if (!cs || !guest_mapped(cs, sizeof(GuestCriticalSection))) return 0;
  GuestCriticalSection& c = guest_ref<GuestCriticalSection>(cs);
  const uint32_t me = self_id();
  int32_t expected = -1;
  // Compares and swaps instead of adding, because an added count would register this thread as a
  // waiter that the next leave tries to wake.
  if (__atomic_compare_exchange_n(&c.lock_count, &expected, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    __atomic_store_n(&c.owning_thread, me, __ATOMIC_RELEASE);
    c.recursion_count = 1;
    return 1;
  }
  if (__atomic_load_n(&c.owning_thread, __ATOMIC_ACQUIRE) == me) {
    __atomic_add_fetch(&c.lock_count, 1, __ATOMIC_ACQ_REL);
    ++c.recursion_count;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- status codes
uint32_t RtlNtStatusToDosError(uint32_t status) {
  // Several statuses may share one error code, as both 5s show, so the mapping cannot be reversed.
  // A status not listed gives 317, never 0.
  switch (status) {
    case 0x00000000: return 0;
    case 0x00000104: return 0;
    case 0x00000102: return 1460;  // timeout
    case 0x00000103: return 997;   // I/O pending
    case 0xC0000017: return 8;     // not enough memory
    case 0xC000000D: return 87;    // invalid parameter
    case 0xC0000022: return 5;     // access denied
    case 0xC00000BB: return 50;    // not supported
    case 0xC0000008: return 6;     // invalid handle
    case 0xC0000034: return 2;     // file not found
    case 0xC000003A: return 3;     // path not found
    case 0xC0000035: return 183;   // already exists
    case 0xC0000011: return 38;    // end of file
    case 0x80000006: return 18;    // no more files
    case 0xC000009A: return 1450;  // insufficient resources
    case 0xC00000BA: return 5;     // file is a directory
    case 0xC0000103: return 267;   // not a directory
    case 0xC0000033: return 123;   // invalid name
    case 0xC0000280: return 1921;  // a link that does not resolve
    default: return 317;           // no mapping
  }
}

// ---------------------------------------------------------------- time fields
namespace {
// Days since 1601-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end. January and February
  // therefore belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March as 0; (153 * month + 2) / 5 is the number of days before the month.
  // April is 1 and gives 155 / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1601-01-01 the era is 4 and doe is 306: 584388 + 306 - 719468 + 134774 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 134774;  // 1970 epoch -> 1601 epoch
}
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z -= 134774;
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
  // year does not spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}
}  // namespace

void RtlTimeToTimeFields(uint32_t time, uint32_t fields) {
  if (!time || !fields || !guest_mapped(time, 8) || !guest_mapped(fields, 16)) return;
  const uint64_t t = guest_read<uint64_t>(time);
  // The time counts 100 ns units, 864000000000 to a day. 900000000000 is day 1 with 36000000000
  // left, so 1601-01-02 at 01:00. Anything below a millisecond is dropped.
  const int64_t days = static_cast<int64_t>(t / 864000000000ull);
  uint64_t rest = t % 864000000000ull;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  const uint16_t f[8] = {static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d),
                         static_cast<uint16_t>(rest / 36000000000ull),
                         static_cast<uint16_t>(rest / 600000000ull % 60), static_cast<uint16_t>(rest / 10000000ull % 60),
                         static_cast<uint16_t>(rest / 10000ull % 1000),
                         static_cast<uint16_t>((days + 1) % 7)};  // 1601-01-01 was a Monday
  std::memcpy(g2h(fields), f, sizeof f);
}

uint32_t RtlTimeFieldsToTime(uint32_t fields, uint32_t time) {
  if (!time || !fields || !guest_mapped(time, 8) || !guest_mapped(fields, 16)) return 0;
  uint16_t f[8];
  std::memcpy(f, g2h(fields), sizeof f);
  // The year limit keeps the day number from going negative before it is cast to unsigned. The
  // weekday in f[7] is neither checked nor used.
  if (f[0] < 1601 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 59 ||
      f[6] > 999)
    return 0;
  const int64_t days = days_from_civil(f[0], f[1], f[2]);
  const uint64_t t = static_cast<uint64_t>(days) * 864000000000ull + f[3] * 36000000000ull + f[4] * 600000000ull +
                     f[5] * 10000000ull + f[6] * 10000ull;
  guest_write<uint64_t>(time, t);
  return 1;
}

namespace {
// Logs the guest addresses of the texts, not the texts, and returns, so the guest carries on after
// the assertion.
void RtlAssert(uint32_t assertion, uint32_t file, uint32_t line, uint32_t) {
  log_line("  [KERNEL] RtlAssert at 0x%08X (file 0x%08X line %u)", assertion, file, line);
}
void RtlUnwind(uint32_t, uint32_t, uint32_t, uint32_t) {
  log_line("  [KERNEL] RtlUnwind: structured exception unwinding is not served");
}
}  // namespace

KERNEL_EXPORT(RtlInitAnsiString);
KERNEL_EXPORT(RtlInitUnicodeString);
KERNEL_EXPORT(RtlAnsiStringToUnicodeString);
KERNEL_EXPORT(RtlUnicodeStringToAnsiString);
KERNEL_EXPORT(RtlFreeAnsiString);
KERNEL_EXPORT(RtlFreeUnicodeString);
KERNEL_EXPORT(RtlCopyString);
KERNEL_EXPORT(RtlCompareString);
KERNEL_EXPORT(RtlEqualString);
KERNEL_EXPORT(RtlCompareMemory);
KERNEL_EXPORT(RtlCompareMemoryUlong);
KERNEL_EXPORT(RtlFillMemory);
KERNEL_EXPORT(RtlMoveMemory);
KERNEL_EXPORT(RtlZeroMemory);
KERNEL_EXPORT(RtlInitializeCriticalSection);
KERNEL_EXPORT(RtlEnterCriticalSection);
KERNEL_EXPORT(RtlLeaveCriticalSection);
KERNEL_EXPORT(RtlTryEnterCriticalSection);
KERNEL_EXPORT(RtlNtStatusToDosError);
KERNEL_EXPORT(RtlTimeToTimeFields);
KERNEL_EXPORT(RtlTimeFieldsToTime);
KERNEL_EXPORT(RtlAssert);
KERNEL_EXPORT(RtlUnwind);
