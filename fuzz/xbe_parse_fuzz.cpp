// libFuzzer target: arbitrary bytes as an XBE file, parsed only. A refused file must come with a
// one-line reason; an accepted one must keep every promise the mapper and start-up rely on
// (sections inside guest RAM and the file, the entry point and the import table inside a
// section, a TLS block that fits a thread block).
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_thread_block.h"
#include "runtime/guest_window.h"
#include "runtime/xbe_loader.h"

namespace {

// Each input is parsed once into a fresh image, and an accepted image is checked against the
// input's size and the default guest RAM size. The sections are checked first, because the entry
// point, import table and TLS checks then measure addresses against that same section list. Ranges
// are half-open, and sums that could overflow are widened to 64 bits: one byte at 0xFFFFFFFF ends
// at 0x100000000 instead of wrapping to 0 and seeming to fit.
bool in_a_section(const XbeImage& image, uint32_t va, uint32_t len) {
  return std::any_of(image.sections.begin(), image.sections.end(), [&](const XbeSection& s) {
    return va >= s.va && uint64_t{va} + len <= uint64_t{s.va} + s.vsize;
  });
}

void check_accepted(const XbeImage& image, size_t size) {
  constexpr uint32_t RAM = GUEST_RAM_SIZE_DEFAULT;
  if (image.file.size() != size) fuzz_fail("the parsed image keeps %zu of %zu file bytes", image.file.size(), size);
  if (image.base % GUEST_PAGE_SIZE || image.base == 0 || uint64_t{image.base} + image.size_of_image > RAM ||
      image.size_of_headers > size || image.size_of_headers > image.size_of_image)
    fuzz_fail("headers 0x%X bytes at 0x%08X (image 0x%X) do not fit", image.size_of_headers, image.base,
              image.size_of_image);
  if (image.sections.empty()) fuzz_fail("accepted without sections");
  uint32_t lo = UINT32_MAX, hi = 0;
  for (const XbeSection& s : image.sections) {
    // A section may have fewer file bytes than memory bytes, even none, but never more, and it may
    // not touch the first guest page.
    if (s.vsize == 0 || s.va < GUEST_PAGE_SIZE || uint64_t{s.va} + s.vsize > RAM || s.raw_size > s.vsize ||
        uint64_t{s.raw_offset} + s.raw_size > size)
      fuzz_fail("section '%s' 0x%08X+0x%X (raw 0x%X+0x%X) does not fit RAM or the file", s.name.c_str(), s.va, s.vsize,
                s.raw_offset, s.raw_size);
    // A section may start exactly where the headers end: with base 0x10000 and 0x1000 header
    // bytes, 0x11000 passes and 0x10FFF overlaps.
    if (s.va < uint64_t{image.base} + image.size_of_headers && uint64_t{s.va} + s.vsize > image.base)
      fuzz_fail("section '%s' overlaps the headers", s.name.c_str());
    // Only 0x20 to 0x7E pass, and an empty name does too. Where char is signed, bytes from 0x80 up
    // are negative and fail the first comparison; where it is unsigned, they fail the second.
    for (char c : s.name)
      if (c < 0x20 || c >= 0x7F) fuzz_fail("section name holds the byte 0x%02X", static_cast<uint8_t>(c));
    lo = std::min(lo, s.va);
    // The 32-bit sum cannot wrap, since the check above holds the section's end to RAM.
    hi = std::max(hi, s.va + s.vsize);
  }
  if (image.sections_lo != lo || image.sections_hi != hi)
    fuzz_fail("section range 0x%08X..0x%08X, the sections span 0x%08X..0x%08X", image.sections_lo, image.sections_hi, lo, hi);
  for (size_t i = 0; i < image.sections.size(); ++i)
    for (size_t j = i + 1; j < image.sections.size(); ++j) {
      const XbeSection& a = image.sections[i];
      const XbeSection& b = image.sections[j];
      // Sections that only touch are accepted: 0x1000..0x2000 and 0x2000..0x3000 share no byte.
      if (a.va < uint64_t{b.va} + b.vsize && b.va < uint64_t{a.va} + a.vsize)
        fuzz_fail("sections '%s' and '%s' overlap", a.name.c_str(), b.name.c_str());
    }
  if (!in_a_section(image, image.entry, 1)) fuzz_fail("entry 0x%08X lies in no section", image.entry);
  // Start-up binds the import slots in place: each one (and the end word) must be image memory.
  if (image.kernel_thunk % 4 || !in_a_section(image, image.kernel_thunk, 4))
    fuzz_fail("import table 0x%08X lies in no section", image.kernel_thunk);
  // The <= takes in the end word. Three imports at 0x11000 give slots at 0x11000, 0x11004, 0x11008
  // and the end word at 0x1100C; an empty list still has its end word checked.
  for (uint32_t slot = 0; slot <= image.kernel_imports.size(); ++slot) {
    const uint32_t at = image.kernel_thunk + 4 * slot;
    // Later slots may also lie in the headers, but all four bytes must fit in the headers or in
    // one section.
    const bool headers = at >= image.base && uint64_t{at} + 4 <= uint64_t{image.base} + image.size_of_headers;
    if (!headers && !in_a_section(image, at, 4)) fuzz_fail("import slot %u at 0x%08X is not image memory", slot, at);
  }
  if (image.kernel_imports.size() > XBE_MAX_KERNEL_IMPORTS) fuzz_fail("%zu imports", image.kernel_imports.size());
  for (uint32_t ordinal : image.kernel_imports)
    if (ordinal == 0 || ordinal > 0xFFFF) fuzz_fail("import ordinal %u", ordinal);
  if (image.title_name.size() > XBE_TITLE_NAME_CHARS) fuzz_fail("title of %zu characters", image.title_name.size());
  if (image.has_tls) {
    const XbeTlsDirectory& t = image.tls;
    // The order of the tests matters: once data_end is known not to be below data_start, the later
    // subtractions cannot wrap. An empty template needs no section, and an index address of 0 is
    // not looked up.
    if (t.data_end < t.data_start ||
        uint64_t{t.data_end - t.data_start} + t.zero_fill_size > GUEST_TIB_SIZE - GUEST_TIB_TLS_AREA ||
        (t.data_end > t.data_start && !in_a_section(image, t.data_start, t.data_end - t.data_start)) ||
        (t.index_address && !in_a_section(image, t.index_address, 4)))
      fuzz_fail("TLS 0x%08X..0x%08X + 0x%X, index 0x%08X does not fit", t.data_start, t.data_end, t.zero_fill_size,
                t.index_address);
  }
  // The cast lets the bytes of multi-byte UTF-8 characters through; as signed chars they would be
  // negative and count as control characters.
  for (char c : xbe_title_utf8(image))
    if (static_cast<uint8_t>(c) < 0x20) fuzz_fail("the title's log text holds the byte 0x%02X", static_cast<uint8_t>(c));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_remember(data, size);
  XbeImage image;
  std::string error;
  if (xbe_parse(data, size, GUEST_RAM_SIZE_DEFAULT, image, error)) {
    check_accepted(image, size);
  } else if (error.empty() || error.find('\n') != std::string::npos) {
    fuzz_fail("refused with the reason \"%s\"", error.c_str());
  }
  return 0;
}
