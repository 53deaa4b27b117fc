// Writes small XBE files for tests and experiments: headers, a certificate with a title name,
// sections with their bytes, an optional TLS directory and the kernel import thunk table.
// The files follow the public XBE layout that runtime/xbe_loader.h reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct XbeWriterSection {
  std::string name;
  uint32_t va = 0;
  uint32_t vsize = 0;           // 0: the size of `data`
  std::vector<uint8_t> data;    // raw bytes (at most vsize are loaded; the rest is zero)
  uint32_t flags = 0x00000006;  // preload | executable
};

struct XbeImagePlan {
  uint32_t base = 0x00010000;
  uint32_t entry = 0;  // guest address of the entry point
  uint32_t title_id = 0x12345678;
  std::u16string title_name;
  std::vector<XbeWriterSection> sections;
  // Kernel imports by ordinal. The writer appends a section ".kthunk" after the last section
  // holding the thunk table (and the TLS directory and template when asked for).
  std::vector<uint32_t> kernel_imports;
  bool with_tls = false;
  std::vector<uint8_t> tls_template;
  uint32_t tls_zero_fill = 0;
  bool debug_keys = false;
};

// Where the writer placed what it generated (guest addresses).
struct XbeWriterLayout {
  uint32_t thunk_table = 0;
  uint32_t tls_directory = 0;
  uint32_t tls_index = 0;
  uint32_t tls_template = 0;
  uint32_t image_end = 0;
};

// The file's bytes; `layout` (when given) receives the generated addresses.
std::vector<uint8_t> xbe_write(const XbeImagePlan& plan, XbeWriterLayout* layout = nullptr);
// Writes the file; false when it cannot be written.
bool xbe_write_file(const std::string& path, const XbeImagePlan& plan, XbeWriterLayout* layout = nullptr);
