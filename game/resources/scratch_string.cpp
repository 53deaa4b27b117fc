// Resource system: scratch strings.
#include "game/resources/scratch_string.h"

#include "game/resources/resource_constants.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_format.h"
#include "sdk/crt/crt_text.h"

namespace {

uint32_t current_buffer() {
  return SCRATCH_BUFFERS_ADDR + SCRATCH_BUFFER_BYTES * (guest_read<uint32_t>(SCRATCH_INDEX_ADDR) & 1);
}

// Lays host values out as a guest variable argument list and runs `fn` on it. When the guest
// stack has no room for the list, `fn` gets 0 and formats nothing (never reading or writing the
// values at guest address 0).
template <class Fn>
uint32_t with_guest_values(std::initializer_list<uint32_t> values, Fn fn) {
  GuestStackFrame frame;
  const uint32_t n = static_cast<uint32_t>(values.size());
  const uint32_t list = frame.alloc(n ? 4 * n : 4);
  if (!list) {
    log_line("[RES] scratch string: no guest stack room for its %u values; nothing is formatted", n);
    return fn(0);
  }
  uint32_t at = list;
  for (uint32_t v : values) {
    guest_write<uint32_t>(at, v);
    at += 4;
  }
  return fn(list);
}

// The guest entries: format at esp+4, the values after it.
template <uint32_t (*Format)(uint32_t, uint32_t)>
void format_entry() {
  const uint32_t esp = guest_regs().esp;
  const uint32_t result = Format(guest_read<uint32_t>(esp + 4), esp + 8);
  GuestRegisters& after = guest_regs();
  after.eax = result;
  after.esp = esp + 4;
}

}  // namespace

uint32_t format_scratch_string_va(uint32_t format, uint32_t values) {
  guest_write<uint32_t>(SCRATCH_INDEX_ADDR, guest_read<uint32_t>(SCRATCH_INDEX_ADDR) == 0 ? 1 : 0);
  const uint32_t buf = current_buffer();
  guest_write<uint8_t>(buf, 0);
  if (format) crt_vsprintf(buf, format, values);
  return buf;
}

uint32_t format_scratch_string_append_va(uint32_t format, uint32_t values) {
  const uint32_t buf = current_buffer();
  if (format) crt_vsprintf(buf + guest_text_length(buf, SCRATCH_BUFFER_BYTES - 1), format, values);
  return buf;
}

uint32_t format_scratch_string(uint32_t format, std::initializer_list<uint32_t> values) {
  return with_guest_values(values, [&](uint32_t list) { return format_scratch_string_va(list ? format : 0, list); });
}

uint32_t format_scratch_string_append(uint32_t format, std::initializer_list<uint32_t> values) {
  return with_guest_values(values,
                           [&](uint32_t list) { return format_scratch_string_append_va(list ? format : 0, list); });
}

uint32_t current_scratch_string() { return current_buffer(); }

uint32_t clear_scratch_string() {
  const uint32_t buf = current_buffer();
  guest_write<uint8_t>(buf, 0);
  return buf;
}

void name_to_lower(uint32_t text) {
  // The length is measured again on every pass, as the guest's loop does.
  for (uint32_t i = 0; i < guest_text_length(text, 0xFFFFFFFFu); ++i) {
    const int32_t c = static_cast<int8_t>(guest_read<uint8_t>(text + i));
    const uint32_t lower = static_cast<uint32_t>(crt_tolower(c));
    guest_write<uint8_t>(text + i, static_cast<uint8_t>(lower));
  }
}

uint32_t guest_text_length(uint32_t text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && guest_read<uint8_t>(text + n) != 0) ++n;
  return n;
}

void guest_text_copy(uint32_t dest, uint32_t src, uint32_t capacity) {
  if (capacity == 0) return;
  const uint32_t n = src ? guest_text_length(src, capacity - 1) : 0;
  for (uint32_t i = 0; i < n; ++i) guest_write<uint8_t>(dest + i, guest_read<uint8_t>(src + i));
  guest_write<uint8_t>(dest + n, 0);
}

void format_scratch_string_entry() { format_entry<&format_scratch_string_va>(); }
void format_scratch_string_append_entry() { format_entry<&format_scratch_string_append_va>(); }
