/*
 * Checks an executable image held in memory, copies it into guest RAM, and gives guest threads
 * their TLS data. xbe_parse turns raw bytes into an XbeImage and refuses bad input with a one-line
 * reason; xbe_load_file feeds it from disk. xbe_map relies on the ranges that parsing established,
 * claims the pages, copies headers and sections, and records the TLS template in g_xbe.
 * xbe_tls_init later reads that shared state for each thread block it is given, so it has an
 * effect only between xbe_map and xbe_unmap.
 */
#include "runtime/xbe_loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_thread_block.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ram_pages.h"

namespace {

constexpr uint32_t MAX_SECTIONS = 256;
constexpr uint32_t MAX_SECTION_NAME = 64;
constexpr uint64_t MAX_FILE_SIZE = 256ull << 20;

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut by vsnprintf, so a long path may shorten a message but cannot
// overrun buf.
std::string fmt(const char* f, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// The image as the loader will map it: the headers at the base address, then the sections.
struct ImageView {
  // Reads do no check against size: headers_size and each section's raw range must already fit the
  // file, which xbe_parse ensures before it uses them.
  const uint8_t* data;
  size_t size;
  uint32_t base;
  uint32_t headers_size;
  const std::vector<XbeSection>* sections;

  // Copies [va, va + len) when the whole range lies in the headers or in one section (bytes
  // past a section's raw data read as zero, as they will be once mapped).
  bool read(uint32_t va, uint32_t len, void* out) const {
    // The end is computed in 64 bits so that a range near the top of the address space cannot
    // wrap: va 0xFFFFFFFC with len 8 ends at 0x100000004 and matches nothing.
    const uint64_t end = uint64_t{va} + len;
    if (va >= base && end <= uint64_t{base} + headers_size) {
      std::memcpy(out, data + (va - base), len);
      return true;
    }
    // One section must hold the whole range. A range that crosses from one section into an
    // adjacent one fails, even if both are present.
    for (const XbeSection& s : *sections) {
      if (va < s.va || end > uint64_t{s.va} + s.vsize) continue;
      auto* dst = static_cast<uint8_t*>(out);
      const uint32_t off = va - s.va;
      // With raw_size 0x10 and vsize 0x20, a 4-byte read at offset 0xE takes two bytes from the
      // file and two zeros.
      for (uint32_t i = 0; i < len; ++i) dst[i] = (off + i < s.raw_size) ? data[s.raw_offset + off + i] : 0;
      return true;
    }
    return false;
  }
  bool in_section(uint32_t va, uint32_t len) const {
    for (const XbeSection& s : *sections)
      if (va >= s.va && uint64_t{va} + len <= uint64_t{s.va} + s.vsize) return true;
    return false;
  }
};

// The result is false in every case, so a check can set the reason and leave in a single return
// statement.
bool parse_fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

struct TlsTemplate {
  bool mapped = false;  // an image is mapped: fresh TIBs get its links and TLS copy
  // Set only when the image has a TLS directory. With mapped alone, a thread block still gets its
  // links but no template copy.
  bool installed = false;
  // A guest address, not a host copy: the template bytes are read from guest RAM each time a
  // thread block is filled.
  uint32_t data_start = 0;
  uint32_t data_size = 0;
  uint32_t zero_fill = 0;
};
struct XbeLoaderState {
  TlsTemplate tls;
};
XbeLoaderState g_xbe;

}  // namespace

bool xbe_parse(const uint8_t* data, size_t size, uint32_t ram_size, XbeImage& out, std::string& error) {
  // Clearing out first drops results of an earlier parse. It also means data must not point into
  // out.file, whose buffer is released here.
  out = XbeImage{};
  if (size < sizeof(XbeImageHeader))
    return parse_fail(error, fmt("file too short for an XBE header (%llu bytes, need %u)", static_cast<unsigned long long>(size),
                                 static_cast<unsigned>(sizeof(XbeImageHeader))));
  if (size > MAX_FILE_SIZE) return parse_fail(error, fmt("file of %llu bytes is too large for an XBE", static_cast<unsigned long long>(size)));
  XbeImageHeader h;
  std::memcpy(&h, data, sizeof h);
  if (h.magic != XBE_MAGIC) return parse_fail(error, fmt("not an XBE file (magic 0x%08X)", h.magic));
  // The lowest page is refused as a base, and a page-aligned base keeps the headers starting on a
  // page of their own.
  if (h.base_address < GUEST_PAGE_SIZE || h.base_address % GUEST_PAGE_SIZE != 0 || h.base_address >= ram_size)
    return parse_fail(error, fmt("base address 0x%08X is not a page inside guest RAM", h.base_address));
  if (h.size_of_headers < sizeof(XbeImageHeader) || h.size_of_headers > size)
    return parse_fail(error, fmt("header size 0x%X does not fit the file (0x%llX bytes)", h.size_of_headers,
                                 static_cast<unsigned long long>(size)));
  if (uint64_t{h.base_address} + h.size_of_image > ram_size || h.size_of_image < h.size_of_headers)
    return parse_fail(error, fmt("image size 0x%X at 0x%08X does not fit guest RAM (0x%X bytes)", h.size_of_image,
                                 h.base_address, ram_size));
  out.base = h.base_address;
  out.size_of_headers = h.size_of_headers;
  out.size_of_image = h.size_of_image;

  // The view points at out.sections, which is still empty here. Until the section loop fills it,
  // reads can succeed only in the headers; later lookups see the finished list without a new view.
  ImageView view{data, size, h.base_address, h.size_of_headers, &out.sections};
  auto in_headers = [&](uint32_t va, uint64_t len) {
    return va >= h.base_address && uint64_t{va} + len <= uint64_t{h.base_address} + h.size_of_headers;
  };

  // Certificate: the title id and name are all the loader reads.
  constexpr uint32_t cert_needed = offsetof(XbeCertificate, alternate_title_ids);
  if (!in_headers(h.certificate_address, cert_needed))
    return parse_fail(error, fmt("certificate at 0x%08X lies outside the headers", h.certificate_address));
  // Only the bytes before alternate_title_ids are read, so the remaining fields stay zero from
  // this initializer.
  XbeCertificate cert = {};
  view.read(h.certificate_address, cert_needed, &cert);
  out.title_id = cert.title_id;
  // The name need not be terminated: all 40 characters may be used, and the count stops the loop
  // then.
  for (uint32_t i = 0; i < XBE_TITLE_NAME_CHARS && cert.title_name[i]; ++i)
    out.title_name.push_back(static_cast<char16_t>(cert.title_name[i]));

  // Section headers.
  if (h.section_count == 0 || h.section_count > MAX_SECTIONS)
    return parse_fail(error, fmt("section count %u out of range (1..%u)", h.section_count, MAX_SECTIONS));
  // Checking the whole array once lets the loop below ignore the result of each read.
  if (!in_headers(h.section_headers_address, uint64_t{h.section_count} * sizeof(XbeSectionHeader)))
    return parse_fail(error, fmt("section headers at 0x%08X lie outside the headers", h.section_headers_address));
  for (uint32_t i = 0; i < h.section_count; ++i) {
    XbeSectionHeader sh;
    view.read(h.section_headers_address + i * sizeof(XbeSectionHeader), sizeof sh, &sh);
    XbeSection s;
    s.flags = sh.flags;
    s.va = sh.virtual_address;
    s.vsize = sh.virtual_size;
    s.raw_offset = sh.raw_address;
    // Clamping keeps the later copy inside the section: raw size 0x1200 with virtual size 0x1000
    // gives 0x1000 bytes.
    s.raw_size = std::min(sh.raw_size, sh.virtual_size);
    if (sh.name_address) {
      uint32_t a = sh.name_address;
      // The loop stops at a zero, after 64 characters, or at the end of the headers. The test
      // after it accepts only the zero, so a 64-character name passes if its terminator follows
      // directly.
      while (s.name.size() < MAX_SECTION_NAME && in_headers(a, 1) && data[a - h.base_address]) {
        const uint8_t c = data[a - h.base_address];
        s.name.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');  // names reach log lines
        ++a;
      }
      if (!in_headers(a, 1) || data[a - h.base_address])
        return parse_fail(error, fmt("section %u: name at 0x%08X is not a terminated text in the headers", i,
                                     sh.name_address));
    }
    // Empty sections are dropped only after their name was checked, so positions in out.sections
    // can differ from the section numbers in the file.
    if (s.vsize == 0) continue;
    if (s.va < GUEST_PAGE_SIZE || uint64_t{s.va} + s.vsize > ram_size)
      return parse_fail(error, fmt("section %u '%s' at 0x%08X (0x%X bytes) lies outside guest RAM", i, s.name.c_str(),
                                   s.va, s.vsize));
    if (uint64_t{s.raw_offset} + s.raw_size > size)
      return parse_fail(error, fmt("section %u '%s': raw data 0x%X+0x%X runs past the end of the file (0x%llX)", i,
                                   s.name.c_str(), s.raw_offset, s.raw_size, static_cast<unsigned long long>(size)));
    // Both ranges are half-open, so a section may start exactly where the headers end.
    if (s.va < uint64_t{h.base_address} + h.size_of_headers && uint64_t{s.va} + s.vsize > h.base_address)
      return parse_fail(error, fmt("section %u '%s' at 0x%08X overlaps the headers", i, s.name.c_str(), s.va));
    out.sections.push_back(std::move(s));
  }
  if (out.sections.empty()) return parse_fail(error, "the image has no sections with contents");
  // Sorting a copy leaves out.sections in file order. Once sorted by start address, comparing
  // neighbours is enough, because any overlap implies one between two neighbours.
  std::vector<XbeSection> sorted = out.sections;
  std::sort(sorted.begin(), sorted.end(), [](const XbeSection& a, const XbeSection& b) { return a.va < b.va; });
  for (size_t i = 1; i < sorted.size(); ++i)
    if (uint64_t{sorted[i - 1].va} + sorted[i - 1].vsize > sorted[i].va)
      return parse_fail(error, fmt("sections '%s' and '%s' overlap at 0x%08X", sorted[i - 1].name.c_str(),
                                   sorted[i].name.c_str(), sorted[i].va));
  out.sections_lo = sorted.front().va;
  // Without overlaps the last section by start also has the highest end, and the sum cannot wrap
  // because each end was held to ram_size.
  out.sections_hi = sorted.back().va + sorted.back().vsize;

  // Entry point and thunk table: the key pair whose entry lands in a section.
  const uint32_t retail_entry = h.entry_point ^ XBE_ENTRY_KEY_RETAIL;
  const uint32_t debug_entry = h.entry_point ^ XBE_ENTRY_KEY_DEBUG;
  // The retail key is tried first. A stored 0xA8FD47AB decodes to 0x00011000 with it and to
  // 0x3C78DAE0 with the debug key; the one that falls in a section also selects the thunk key.
  if (view.in_section(retail_entry, 1)) {
    out.entry = retail_entry;
    out.kernel_thunk = h.kernel_thunk_address ^ XBE_THUNK_KEY_RETAIL;
  } else if (view.in_section(debug_entry, 1)) {
    out.entry = debug_entry;
    out.kernel_thunk = h.kernel_thunk_address ^ XBE_THUNK_KEY_DEBUG;
    out.debug_keys = true;
  } else {
    return parse_fail(error, fmt("entry point (0x%08X retail, 0x%08X debug) lies in no section", retail_entry,
                                 debug_entry));
  }

  // Kernel import thunk table: ordinal entries ending with 0, all inside one section.
  if (out.kernel_thunk % 4 != 0 || !view.in_section(out.kernel_thunk, 4))
    return parse_fail(error, fmt("kernel thunk table at 0x%08X lies in no section", out.kernel_thunk));
  for (uint32_t slot = 0;; ++slot) {
    uint32_t entry;
    if (!view.read(out.kernel_thunk + slot * 4, 4, &entry))
      return parse_fail(error, fmt("kernel thunk table at 0x%08X runs past its section after %u entries",
                                   out.kernel_thunk, slot));
    // The zero test comes before the limit test, so a table with exactly XBE_MAX_KERNEL_IMPORTS
    // entries and its terminator is accepted.
    if (entry == 0) break;
    if (slot >= XBE_MAX_KERNEL_IMPORTS)
      return parse_fail(error, fmt("kernel thunk table at 0x%08X has more than %u entries", out.kernel_thunk,
                                   XBE_MAX_KERNEL_IMPORTS));
    // 0x80000001 yields ordinal 1. An entry without the top bit, or with bits above the low 16
    // besides it, is refused.
    const uint32_t ordinal = entry & ~XBE_IMPORT_BY_ORDINAL;
    if (!(entry & XBE_IMPORT_BY_ORDINAL) || ordinal == 0 || ordinal > 0xFFFF)
      return parse_fail(error, fmt("kernel thunk %u holds 0x%08X, not an import by ordinal", slot, entry));
    out.kernel_imports.push_back(ordinal);
  }

  // TLS directory.
  if (h.tls_address) {
    if (!view.read(h.tls_address, sizeof(XbeTlsDirectory), &out.tls))
      return parse_fail(error, fmt("TLS directory at 0x%08X lies outside the image", h.tls_address));
    const XbeTlsDirectory& t = out.tls;
    const uint32_t area = GUEST_TIB_SIZE - GUEST_TIB_TLS_AREA;
    // An empty template, with data_end equal to data_start, is accepted whatever its address,
    // since nothing will be copied from it.
    if (t.data_end < t.data_start || (t.data_end > t.data_start && !view.in_section(t.data_start, t.data_end - t.data_start)))
      return parse_fail(error, fmt("TLS template 0x%08X..0x%08X lies in no section", t.data_start, t.data_end));
    // xbe_tls_init depends on this bound: it writes template and zero fill into the thread block
    // without measuring them again.
    if (uint64_t{t.data_end - t.data_start} + t.zero_fill_size > area)
      return parse_fail(error, fmt("TLS data of 0x%X + 0x%X bytes exceeds the 0x%X bytes a thread block holds",
                                   t.data_end - t.data_start, t.zero_fill_size, area));
    if (t.index_address && (t.index_address % 4 != 0 || !view.in_section(t.index_address, 4)))
      return parse_fail(error, fmt("TLS index at 0x%08X lies in no section", t.index_address));
    out.has_tls = true;
  }
  // Stored last, so after a refused parse out.file is empty although other fields may already hold
  // values.
  out.file.assign(data, data + size);
  return true;
}

bool xbe_load_file(const std::string& path, uint32_t ram_size, XbeImage& out, std::string& error) {
  std::error_code ec;
  // A folder opens for reading on some systems, with a size no file has.
  if (std::filesystem::is_directory(path, ec)) return parse_fail(error, path + " is a folder, not a file");
  // Opening at the end makes tellg return the length; the seek to 0 below is then needed before
  // reading.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return parse_fail(error, "cannot open " + path);
  const std::streamoff len = in.tellg();
  if (len < 0 || static_cast<uint64_t>(len) > MAX_FILE_SIZE)
    return parse_fail(error, fmt("cannot read %s (size %lld)", path.c_str(), static_cast<long long>(len)));
  std::vector<uint8_t> bytes(static_cast<size_t>(len));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), len)) return parse_fail(error, "short read of " + path);
  // An empty file gets this far and is refused by the header size check. The parse keeps its own
  // copy of the bytes, so the local buffer can go.
  return xbe_parse(bytes.data(), bytes.size(), ram_size, out, error);
}

std::string xbe_title_utf8(const XbeImage& image) {
  std::string s;
  // Each 16-bit unit becomes one to three bytes: 0x00E9 gives C3 A9, and 0x3042 gives E3 81 82.
  // Control characters below 0x20 become a question mark so they cannot break a log line.
  for (char16_t c : image.title_name) {
    if (c < 0x80) {
      s.push_back(c >= 0x20 ? static_cast<char>(c) : '?');
    } else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0xD800 && c < 0xE000) {
      s.push_back('?');  // surrogate halves are not paired up in a log line
    } else {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

// Works in three stages: check that all ranges fit, claim the pages, then copy. Guest memory is
// not written until every claim has succeeded.
bool xbe_map(const XbeImage& image, std::string& error) {
  if (!xbox_guest_base()) return parse_fail(error, "the guest window does not exist");
  if (image.file.size() < image.size_of_headers) return parse_fail(error, "image not parsed");
  if (!guest_mapped(image.base, image.size_of_headers) || image.base + image.size_of_headers > xbox_ram_size())
    return parse_fail(error, fmt("headers at 0x%08X do not fit guest RAM", image.base));
  for (const XbeSection& s : image.sections)
    if (!guest_mapped(s.va, s.vsize) || uint64_t{s.va} + s.vsize > xbox_ram_size())
      return parse_fail(error, fmt("section '%s' at 0x%08X does not fit guest RAM", s.name.c_str(), s.va));

  // Every page the image covers must be free or already the image's (the window claims the
  // section range before anything else takes pages): the copy never lands on the heap or a stack.
  auto claim = [&](uint32_t lo, uint32_t size, const char* what) {
    // Partly covered pages count in full, and last is exclusive. With 0x1000-byte pages, 0x200
    // bytes at 0x11F00 give first 0x11 and last 0x13, so pages 0x11 and 0x12 are claimed.
    const uint32_t first = lo / GUEST_PAGE_SIZE;
    const uint32_t last = static_cast<uint32_t>((uint64_t{lo} + size + GUEST_PAGE_SIZE - 1) / GUEST_PAGE_SIZE);
    for (uint32_t p = first; p < last; ++p) {
      const RamOwner owner = ram_page_owner(p);
      // Pages the image already owns pass, which lets two sections share a page and lets an image
      // be mapped again over its old place.
      if (owner == RamOwner::Image) continue;
      if (owner != RamOwner::Free || !ram_pages_claim(p, 1, RamOwner::Image))
        return parse_fail(error, fmt("%s at 0x%08X overlaps guest page 0x%08X already in use", what, lo, p * GUEST_PAGE_SIZE));
    }
    return true;
  };
  if (!claim(image.base, image.size_of_headers, "the headers")) return false;
  for (const XbeSection& s : image.sections)
    if (!claim(s.va, s.vsize, s.name.c_str())) return false;

  std::memcpy(g2h(image.base), image.file.data(), image.size_of_headers);
  for (const XbeSection& s : image.sections) {
    // Clearing the whole section first leaves zeros beyond raw_size and removes bytes of an
    // earlier mapping.
    std::memset(g2h(s.va), 0, s.vsize);
    std::memcpy(g2h(s.va), image.file.data() + s.raw_offset, s.raw_size);
    log_line("[BOOT]   section %-8s 0x%08X..0x%08X (0x%X bytes from the file)", s.name.c_str(), s.va, s.va + s.vsize,
             s.raw_size);
  }
  g_xbe.tls = TlsTemplate{};
  if (image.has_tls) {
    g_xbe.tls.installed = true;
    g_xbe.tls.data_start = image.tls.data_start;
    g_xbe.tls.data_size = image.tls.data_end - image.tls.data_start;
    g_xbe.tls.zero_fill = image.tls.zero_fill_size;
    // This must follow the section copy: the index lies inside a section, so copying afterwards
    // would overwrite the 0.
    if (image.tls.index_address) guest_write<uint32_t>(image.tls.index_address, 0);
    log_line("[BOOT]   TLS: 0x%X bytes of template at 0x%08X + 0x%X zero bytes per thread", g_xbe.tls.data_size,
             g_xbe.tls.data_start, g_xbe.tls.zero_fill);
  }
  g_xbe.tls.mapped = true;
  return true;
}

// Only the template record is reset; the copied bytes and the page claims stay. Later xbe_tls_init
// calls return true without touching the block.
void xbe_unmap() { g_xbe.tls = TlsTemplate{}; }

bool xbe_tls_init(uint32_t tib) {
  if (!g_xbe.tls.mapped) return true;
  if (!xbox_guest_base() || !guest_mapped(tib, GUEST_TIB_SIZE)) return false;
  const uint32_t thread = tib + GUEST_TIB_THREAD_RECORD;
  const uint32_t area = tib + GUEST_TIB_TLS_AREA;
  guest_tib_link_pcr(tib);
  const uint32_t current = tib + offsetof(GuestTib, current_thread);
  // A current_thread that is already set is kept; only an empty link is pointed at the record
  // inside this block.
  if (guest_read<uint32_t>(current) == 0) guest_write<uint32_t>(current, thread);
  // Set even for an image without a TLS directory, so the pointer leads to the block's own TLS
  // area either way.
  guest_write<uint32_t>(thread + offsetof(GuestThreadRecord, tls_data), area);
  if (!g_xbe.tls.installed) return true;
  if (g_xbe.tls.data_size && !guest_mapped(g_xbe.tls.data_start, g_xbe.tls.data_size)) return false;
  std::memmove(g2h(area), g2h(g_xbe.tls.data_start), g_xbe.tls.data_size);
  // The zero fill follows the template directly: 0x30 template bytes and 0x10 zero bytes occupy
  // area offsets 0 to 0x3F.
  std::memset(g2h(area + g_xbe.tls.data_size), 0, g_xbe.tls.zero_fill);
  return true;
}
