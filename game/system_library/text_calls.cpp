/*
 * Copies and appends 8-bit strings between guest addresses and forwards wide formatting to the C
 * runtime's formatter. The copies measure the source first and then share one checked write, so a
 * bad address leads to a log line and an untouched destination, never a partial copy. The
 * formatter is registered as a dispatch routine during static initialisation.
 */
#include "game/system_library/text_calls.h"

#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "sdk/crt/crt_format.h"

namespace {
// Length of the string at `src`, stopping at unmapped memory; -1 when no terminator is reached.
int64_t mapped_length(uint32_t src) {
  for (uint32_t n = 0;; ++n) {
    if (!guest_mapped(src + n, 1)) return -1;
    if (guest_read<uint8_t>(src + n) == 0) return n;
  }
}

// Copies `len` bytes and a terminator when both ends are mapped; logs otherwise.
void copy_terminated(uint32_t dest, uint32_t src, uint32_t len, const char* who) {
  // Only the destination is checked: both callers have already walked the source byte by byte. The
  // extra byte is the terminator's.
  if (!guest_mapped(dest, len + 1)) {
    log_line("[SYSAPI] %s: destination 0x%08X is not mapped for %u bytes; nothing copied", who, dest, len + 1);
    return;
  }
  std::memmove(g2h(dest), g2h(src), len);
  guest_write<uint8_t>(dest + len, 0);
}
}  // namespace

uint32_t sysapi_string_copy(uint32_t dest, uint32_t src) {
  const int64_t len = mapped_length(src);
  if (len < 0) log_line("[SYSAPI] string copy: source 0x%08X has no terminator in mapped memory", src);
  else copy_terminated(dest, src, static_cast<uint32_t>(len), "string copy");
  return dest;
}

uint32_t sysapi_string_copy_bounded(uint32_t dest, uint32_t src, uint32_t n) {
  if (n == 0) return dest;
  // With n = 4, "abcdef" stops at len 3 and stores "abc" plus a terminator; n = 1 stores the
  // terminator alone.
  uint32_t len = 0;
  while (len + 1 < n && guest_mapped(src + len, 1) && guest_read<uint8_t>(src + len) != 0) ++len;
  copy_terminated(dest, src, len, "bounded string copy");
  return dest;
}

uint32_t sysapi_string_append(uint32_t dest, uint32_t src) {
  const int64_t at = mapped_length(dest);
  if (at < 0) {
    log_line("[SYSAPI] string append: destination 0x%08X has no terminator in mapped memory", dest);
    return dest;
  }
  // Starts on the old terminator: appending to "ab" writes from offset 2.
  sysapi_string_copy(dest + static_cast<uint32_t>(at), src);
  return dest;
}

uint32_t sysapi_format_string(uint32_t dest, uint32_t capacity, uint32_t format, uint32_t args) {
  return crt_wformat_bounded(dest, capacity, format, args);
}

void sysapi_format_string_routine() { crt_run_varargs_format(&sysapi_format_string, 2); }

uint32_t sysapi_format_string_routine_word() {
  static const uint32_t word = dispatch_register_synthetic_static(&sysapi_format_string_routine, "sysapi_format_string");
  return word;
}
static const uint32_t g_format_string_word = sysapi_format_string_routine_word();
