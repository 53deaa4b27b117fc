/*
 * Formats printf-style text for guest code, with the format, arguments and destination all given
 * as guest addresses. One template, format_into, serves narrow and wide text: it builds the result
 * in a host string while walking the argument slots, then writes what fits plus a terminator.
 * Callers that pass no size get one from crt_destination_capacity, and crt_run_varargs_format
 * connects a guest cdecl call to a formatter through the guest registers and stack.
 */
#include "sdk/crt/crt_format.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <string>

#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
constexpr uint32_t MAX_FORMAT_CHARS = 4096;  // a longer format is cut there
constexpr uint32_t MAX_STRING_ARG = 65536;   // longest string value read

template <class Ch>
Ch read_char(uint32_t addr) {
  // Unmapped memory reads as a terminator, so a string or format running off mapped memory simply
  // ends there.
  return guest_mapped(addr, sizeof(Ch)) ? guest_read<Ch>(addr) : Ch{0};
}

// Reads a string value: 8-bit or 16-bit, up to its terminator, `limit` characters or unmapped
// memory. A null pointer reads as "(null)".
template <class Out, class In>
void append_string_arg(std::basic_string<Out>& out, uint32_t addr, int precision, size_t limit) {
  if (!addr) {
    for (const char* p = "(null)"; *p; ++p) out.push_back(static_cast<Out>(*p));
    return;
  }
  size_t n = 0;
  // A negative precision means no limit. Otherwise it also bounds the reading, so "%.4s" touches
  // at most four characters and works on a buffer without a terminator.
  for (uint32_t at = addr; n < limit && (precision < 0 || n < static_cast<size_t>(precision)); at += sizeof(In), ++n) {
    const In c = read_char<In>(at);
    if (c == 0) break;
    // Narrow output keeps values up to 0xFF as one byte and replaces larger ones: 0x00E9 becomes
    // byte E9, 0x0141 becomes a question mark.
    out.push_back(static_cast<Out>(static_cast<std::make_unsigned_t<In>>(c) <= 0xFF || sizeof(Out) == 2 ? c : '?'));
  }
}

// Returns the number of characters written without the terminator, after any cut, not the length
// the full text would have had.
template <class Ch>
uint32_t format_into(uint32_t dest, uint32_t capacity, uint32_t format, uint32_t args) {
  if (capacity == 0 || !guest_mapped(dest, capacity * sizeof(Ch))) {
    if (capacity) log_line("[CRT] format into 0x%08X: destination not mapped; nothing written", dest);
    return 0;
  }
  const size_t room = capacity - 1;
  // Nothing is written to the guest until all arguments have been read, so dest may overlap the
  // format or a string argument.
  std::basic_string<Ch> out;
  uint32_t ap = args;
  auto next32 = [&] {
    // An unmapped slot counts as 0, and ap still advances so that later arguments keep their
    // positions.
    const uint32_t v = guest_mapped(ap, 4) ? guest_read<uint32_t>(ap) : 0;
    ap += 4;
    return v;
  };
  auto next64 = [&] {
    // A 64-bit value takes two adjacent 4-byte slots, with no alignment gap before it.
    const uint64_t v = guest_mapped(ap, 8) ? guest_read<uint64_t>(ap) : 0;
    ap += 8;
    return v;
  };
  uint32_t i = 0;
  auto fc = [&](uint32_t k) { return k < MAX_FORMAT_CHARS ? read_char<Ch>(format + k * sizeof(Ch)) : Ch{0}; };
  while (out.size() < room) {
    const Ch c = fc(i);
    if (c == 0) break;
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // %[flags][width][.precision][size]type
    std::string conversion = "%";
    uint32_t k = i + 1;
    while (fc(k) == '-' || fc(k) == '+' || fc(k) == ' ' || fc(k) == '#' || fc(k) == '0') conversion.push_back(static_cast<char>(fc(k++)));
    auto number = [&](int& value) {
      value = -1;
      if (fc(k) == '*') {
        value = static_cast<int32_t>(next32());
        ++k;
        // The star is replaced by its digits because the host snprintf is handed only the value:
        // "%-*d" with 6 becomes "%-6d".
        conversion += std::to_string(value);
        return;
      }
      int v = 0;
      bool any = false;
      // The bound on v keeps the multiplication from overflowing; v never exceeds 999999.
      while (fc(k) >= '0' && fc(k) <= '9' && v < 100000) {
        v = v * 10 + (fc(k++) - '0');
        any = true;
      }
      if (any) {
        value = v;
        conversion += std::to_string(v);
      }
    };
    int width, precision = -1;
    number(width);
    if (fc(k) == '.') {
      conversion.push_back('.');
      ++k;
      number(precision);
      // A dot without digits means precision 0, so "%.s" prints an empty string.
      if (precision < 0) precision = 0;
    }
    bool wide64 = false, is_long = false, is_short = false;
    for (;;) {
      const Ch s = fc(k);
      if (s == 'l') {
        if (fc(k + 1) == 'l') {
          wide64 = true;
          ++k;
        } else {
          is_long = true;
        }
        ++k;
      } else if (s == 'h') {
        is_short = true;
        ++k;
      } else if (s == 'I' && fc(k + 1) == '6' && fc(k + 2) == '4') {
        wide64 = true;
        k += 3;
      } else {
        break;
      }
    }
    const Ch type = fc(k);
    if (type == 0) break;  // a format that ends inside a conversion: the rest is dropped
    // Moved past the type before the switch, because several cases use continue to go straight
    // back to the outer loop.
    i = k + 1;
    char buf[512];
    buf[0] = 0;
    switch (type) {
      case '%': out.push_back('%'); continue;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
        // Both ll and I64 reach the host as "ll". A single l adds nothing: the argument is one
        // 32-bit slot, while the host's long may be wider.
        conversion += wide64 ? "ll" : "";
        conversion.push_back(static_cast<char>(type));
        if (wide64) std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<long long>(next64()));
        else if (type == 'd' || type == 'i') std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<int32_t>(next32()));
        else std::snprintf(buf, sizeof buf, conversion.c_str(), next32());
        break;
      }
      case 'p': std::snprintf(buf, sizeof buf, "%08X", next32()); break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
        conversion.push_back(static_cast<char>(type));
        const uint64_t bits = next64();
        double d;
        // The double arrives as eight raw bytes, so its bits are copied rather than converted from
        // an integer.
        std::memcpy(&d, &bits, 8);
        std::snprintf(buf, sizeof buf, conversion.c_str(), d);
        break;
      }
      case 'c': case 'C': {
        // %c is the format's own width; %C (and %lc / %hc) the other one.
        const uint32_t v = next32();
        const bool other = (type == 'C') != (sizeof(Ch) == 2 ? is_short : is_long);
        const Ch ch = static_cast<Ch>(other && sizeof(Ch) == 1 ? (v <= 0xFF ? v : '?') : v);
        std::basic_string<Ch> one(1, ch);
        if (width > 1) one.insert(conversion.find('-') != std::string::npos ? one.size() : 0, static_cast<size_t>(width - 1), Ch(' '));
        out += one;
        continue;
      }
      case 's': case 'S': {
        const uint32_t p = next32();
        // %s is a string of the format's own width, %S (and %hs in a wide format, %ls in a
        // narrow one) of the other.
        const bool other = (type == 'S') != (sizeof(Ch) == 2 ? is_short : is_long);
        std::basic_string<Ch> text;
        // Narrow format with the other width, or wide format with its own, means a 16-bit source;
        // the two remaining combinations mean 8-bit.
        if (other == (sizeof(Ch) == 1)) append_string_arg<Ch, uint16_t>(text, p, precision, MAX_STRING_ARG);
        else append_string_arg<Ch, uint8_t>(text, p, precision, MAX_STRING_ARG);
        if (width > 0 && text.size() < static_cast<size_t>(width)) {
          const size_t pad = static_cast<size_t>(width) - text.size();
          if (conversion.find('-') != std::string::npos) text.append(pad, Ch(' '));
          else text.insert(0, pad, Ch(' '));
        }
        out += text;
        continue;
      }
      default:
        // An unknown conversion is copied as written.
        for (const char ch : conversion) out.push_back(static_cast<Ch>(ch));
        // No argument is consumed here, so the conversions that follow still find theirs.
        out.push_back(type);
        continue;
    }
    // Going through unsigned char stops bytes from 0x80 up from being sign-extended in wide
    // output.
    for (const char* p = buf; *p; ++p) out.push_back(static_cast<Ch>(static_cast<unsigned char>(*p)));
  }
  // One conversion can overshoot the room. With capacity 8, "%s" of "overflowing" is cut to
  // "overflo" and 7 is returned.
  if (out.size() > room) out.resize(room);
  for (size_t j = 0; j < out.size(); ++j) guest_write<Ch>(dest + static_cast<uint32_t>(j * sizeof(Ch)), out[j]);
  guest_write<Ch>(dest + static_cast<uint32_t>(out.size() * sizeof(Ch)), Ch{0});
  return static_cast<uint32_t>(out.size());
}
}  // namespace

uint32_t crt_format_bounded(uint32_t dest, uint32_t capacity, uint32_t format, uint32_t args) {
  return format_into<char>(dest, capacity, format, args);
}

uint32_t crt_wformat_bounded(uint32_t dest, uint32_t capacity, uint32_t format, uint32_t args) {
  return format_into<char16_t>(dest, capacity, format, args);
}

uint32_t crt_destination_capacity(uint32_t dest, uint32_t char_size) {
  const GuestCpuBlock& cpu = guest_cpu();
  GuestRange stack{cpu.stack_base, cpu.stack_base + cpu.stack_size};
  if (!cpu.stack_base) stack = boot_stack_range();
  // On a stack the limit is the distance to its top: 0x100 bytes below it allow 256 narrow or 128
  // wide characters.
  if (stack.hi && dest >= stack.lo && dest < stack.hi) return (stack.hi - dest) / char_size;
  if (const uint32_t block = xbox_HeapSize(dest); block != GUEST_HEAP_BAD_SIZE) return block / char_size;
  // For other memory a default size is halved until the range is mapped. If none is, the result is
  // 0 and format_into writes nothing.
  uint32_t bytes = CRT_FORMAT_DEFAULT_CAPACITY * char_size;
  while (bytes >= char_size && !guest_mapped(dest, bytes)) bytes /= 2;
  return bytes / char_size;
}

uint32_t crt_vsprintf(uint32_t dest, uint32_t format, uint32_t args) {
  return crt_format_bounded(dest, crt_destination_capacity(dest, 1), format, args);
}

void crt_run_varargs_format(CrtFormatFn fmt, uint32_t char_size) {
  GuestRegisters& r = guest_regs();
  // At entry esp points at the return address, followed by dest, format and the first variadic
  // argument at esp + 12.
  const uint32_t dest = guest_read<uint32_t>(r.esp + 4);
  const uint32_t format = guest_read<uint32_t>(r.esp + 8);
  const uint32_t result = fmt(dest, crt_destination_capacity(dest, char_size), format, r.esp + 12);
  GuestRegisters& after = guest_regs();
  after.eax = result;
  // These 4 bytes are the return address, popped here as a ret would do.
  after.esp += 4;  // cdecl: the caller removes the arguments
}

void crt_sprintf_routine() { crt_run_varargs_format(&crt_format_bounded, 1); }
