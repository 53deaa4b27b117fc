/*
 * Copies zero-terminated texts between guest memory and host strings through one bounded reader
 * and one writer, templates that serve both the 8-bit and the 16-bit calls.
 */
#include "game/system_library/guest_text.h"

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

namespace {
template <class Ch>
bool read_text(uint32_t addr, uint32_t max, std::basic_string<Ch>& out) {
  out.clear();
  if (!addr) return false;
  for (uint32_t i = 0; i < max; ++i) {
    const uint32_t at = addr + i * sizeof(Ch);
    // Checked per character, so a text ending right before unmapped memory still reads. On failure
    // `out` keeps what was gathered so far.
    if (!guest_mapped(at, sizeof(Ch))) return false;
    const Ch c = guest_read<Ch>(at);
    if (c == 0) return true;
    out.push_back(c);
  }
  // The terminator counts towards `max`: with 4, "abc" reads and "abcd" fails.
  return false;
}

template <class Ch>
bool write_text(uint32_t addr, uint32_t capacity, const std::basic_string<Ch>& text) {
  // 64-bit, so the size cannot wrap before the range test; a 16-bit "abc" needs (3 + 1) * 2 = 8
  // bytes.
  const uint64_t bytes = (uint64_t{text.size()} + 1) * sizeof(Ch);
  if (text.size() + 1 > capacity || bytes > 0xFFFFFFFFull || !guest_mapped(addr, static_cast<uint32_t>(bytes)))
    return false;
  for (size_t i = 0; i < text.size(); ++i) guest_write<Ch>(addr + static_cast<uint32_t>(i * sizeof(Ch)), text[i]);
  guest_write<Ch>(addr + static_cast<uint32_t>(text.size() * sizeof(Ch)), Ch{0});
  return true;
}
}  // namespace

bool guest_cstr(uint32_t addr, uint32_t max, std::string& out) { return read_text(addr, max, out); }
bool guest_wstr(uint32_t addr, uint32_t max, std::u16string& out) { return read_text(addr, max, out); }
bool put_guest_cstr(uint32_t addr, uint32_t capacity, const std::string& text) {
  return write_text(addr, capacity, text);
}
bool put_guest_wstr(uint32_t addr, uint32_t capacity, const std::u16string& text) {
  return write_text(addr, capacity, text);
}
