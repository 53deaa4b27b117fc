/*
 * Turns an image plan into the bytes of an XBE file, and can write them to disk. A section
 * generated after the plan's own carries the kernel import table and, if asked for, the
 * thread-local storage data. The header area is then reserved with its section names, the raw data
 * is appended, and the headers are filled in last, once the addresses and offsets they hold are
 * known.
 */
#include "tools/xbe_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "runtime/xbe_loader.h"

namespace {

// The mask works only when a is a power of two: 0x12010 aligned to 0x1000 gives 0x13000, and an
// aligned value stays as it is.
uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }

template <class T>
void put(std::vector<uint8_t>& out, size_t offset, const T& value) {
  // Growing only when needed lets one helper both append (offset equal to the size) and overwrite
  // bytes already reserved.
  if (out.size() < offset + sizeof(T)) out.resize(offset + sizeof(T));
  std::memcpy(out.data() + offset, &value, sizeof(T));
}

void put_u32(std::vector<uint8_t>& out, size_t offset, uint32_t v) { put(out, offset, v); }

}  // namespace

std::vector<uint8_t> xbe_write(const XbeImagePlan& plan, XbeWriterLayout* layout) {
  std::vector<XbeWriterSection> sections = plan.sections;
  XbeWriterLayout lay;

  // The generated section: thunk table, then TLS directory, index and template.
  uint32_t image_end = plan.base;
  for (const XbeWriterSection& s : sections)
    image_end = std::max(image_end, s.va + (s.vsize ? s.vsize : static_cast<uint32_t>(s.data.size())));
  {
    XbeWriterSection gen;
    gen.name = ".kthunk";
    // Starting at the page boundary after the highest section end keeps the generated section
    // clear of the plan's, whatever order they come in.
    gen.va = align_up(image_end, 0x1000);
    gen.flags = 0x00000003;  // writable | preload
    lay.thunk_table = gen.va;
    for (uint32_t ordinal : plan.kernel_imports) put_u32(gen.data, gen.data.size(), XBE_IMPORT_BY_ORDINAL | ordinal);
    // The zero word ends the import table, so it is written even when there are no imports.
    put_u32(gen.data, gen.data.size(), 0);
    if (plan.with_tls) {
      const uint32_t dir = static_cast<uint32_t>(gen.data.size());
      lay.tls_directory = gen.va + dir;
      // These addresses fix the order directory, index, template; the writes below must append in
      // that same order.
      lay.tls_index = lay.tls_directory + sizeof(XbeTlsDirectory);
      lay.tls_template = lay.tls_index + 4;
      XbeTlsDirectory tls = {};
      tls.data_start = lay.tls_template;
      tls.data_end = lay.tls_template + static_cast<uint32_t>(plan.tls_template.size());
      tls.index_address = lay.tls_index;
      tls.zero_fill_size = plan.tls_zero_fill;
      put(gen.data, dir, tls);
      put_u32(gen.data, dir + sizeof tls, 0xFFFFFFFFu);  // the loader writes the index
      gen.data.insert(gen.data.end(), plan.tls_template.begin(), plan.tls_template.end());
    }
    // Only the virtual size is rounded: five imports and the terminator make 24 data bytes but a
    // virtual size of 32.
    gen.vsize = align_up(static_cast<uint32_t>(gen.data.size()), 16);
    image_end = gen.va + gen.vsize;
    sections.push_back(std::move(gen));
  }
  lay.image_end = image_end;

  // Header area: image header, certificate, section headers, section names.
  const uint32_t cert_off = sizeof(XbeImageHeader);
  const uint32_t shdr_off = cert_off + sizeof(XbeCertificate);
  uint32_t names_off = shdr_off + static_cast<uint32_t>(sections.size() * sizeof(XbeSectionHeader));
  // Zeroed room for the three header structures, which are put in place later; the names go
  // straight after it.
  std::vector<uint8_t> out(names_off, 0);
  std::vector<uint32_t> name_addr;
  for (const XbeWriterSection& s : sections) {
    name_addr.push_back(plan.base + static_cast<uint32_t>(out.size()));
    out.insert(out.end(), s.name.begin(), s.name.end());
    out.push_back(0);
  }
  const uint32_t headers_size = align_up(static_cast<uint32_t>(out.size()), 4);
  out.resize(headers_size, 0);

  // Section raw data after the headers.
  std::vector<uint32_t> raw_off;
  for (const XbeWriterSection& s : sections) {
    out.resize(align_up(static_cast<uint32_t>(out.size()), 16), 0);
    // Raw offsets count from the start of the file, unlike the name addresses, which include the
    // base.
    raw_off.push_back(static_cast<uint32_t>(out.size()));
    out.insert(out.end(), s.data.begin(), s.data.end());
  }

  XbeImageHeader h = {};
  h.magic = XBE_MAGIC;
  h.base_address = plan.base;
  h.size_of_headers = headers_size;
  h.size_of_image = image_end - plan.base;
  h.size_of_image_header = sizeof(XbeImageHeader);
  h.certificate_address = plan.base + cert_off;
  h.section_count = static_cast<uint32_t>(sections.size());
  h.section_headers_address = plan.base + shdr_off;
  // Entry point and thunk address are stored XORed with a key, and the same flag must pick both
  // keys.
  h.entry_point = plan.entry ^ (plan.debug_keys ? XBE_ENTRY_KEY_DEBUG : XBE_ENTRY_KEY_RETAIL);
  h.tls_address = lay.tls_directory;
  h.kernel_thunk_address = lay.thunk_table ^ (plan.debug_keys ? XBE_THUNK_KEY_DEBUG : XBE_THUNK_KEY_RETAIL);
  put(out, 0, h);

  XbeCertificate cert = {};
  cert.size = sizeof cert;
  cert.title_id = plan.title_id;
  for (size_t i = 0; i < plan.title_name.size() && i < XBE_TITLE_NAME_CHARS; ++i)
    cert.title_name[i] = static_cast<uint16_t>(plan.title_name[i]);
  put(out, cert_off, cert);

  for (size_t i = 0; i < sections.size(); ++i) {
    const XbeWriterSection& s = sections[i];
    XbeSectionHeader sh = {};
    sh.flags = s.flags;
    sh.virtual_address = s.va;
    // The same fallback as in the image end computed above; the two must agree or the image size
    // would not cover the section.
    sh.virtual_size = s.vsize ? s.vsize : static_cast<uint32_t>(s.data.size());
    sh.raw_address = raw_off[i];
    sh.raw_size = static_cast<uint32_t>(s.data.size());
    sh.name_address = name_addr[i];
    put(out, shdr_off + i * sizeof sh, sh);
  }
  if (layout) *layout = lay;
  return out;
}

// The image is built before the file is opened, so the layout is filled in even when this returns
// false.
bool xbe_write_file(const std::string& path, const XbeImagePlan& plan, XbeWriterLayout* layout) {
  const std::vector<uint8_t> bytes = xbe_write(plan, layout);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}
