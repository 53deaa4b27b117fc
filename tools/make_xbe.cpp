// vexlin_make_xbe: writes a small XBE file, or checks one with the runtime's loader.
//
//   vexlin_make_xbe OUT.xbe [--title NAME] [--entry ADDR] [--import ORDINAL]... [--tls BYTES]
//   vexlin_make_xbe --check FILE.xbe
//
// The written image has one code section at 0x11000 (0x1000 bytes, each a guest `ret`), the
// initialised image data the program reads (tools/title_image.h: the USB driver records, the frame
// loop's step limit), the entry point at ADDR (default 0x11000) and the kernel imports given by
// ordinal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/guest_window.h"
#include "runtime/xbe_loader.h"
#include "tools/title_image.h"
#include "tools/xbe_writer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: vexlin_make_xbe OUT.xbe [--title NAME] [--entry ADDR] [--import ORDINAL]... [--tls BYTES]\n"
               "       vexlin_make_xbe --check FILE.xbe\n");
  return 2;
}

bool parse_u32(const char* text, uint32_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (!end || *end || v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

int check(const char* path) {
  XbeImage image;
  std::string error;
  if (!xbe_load_file(path, GUEST_RAM_SIZE_DEFAULT, image, error)) {
    std::fprintf(stderr, "%s: refused: %s\n", path, error.c_str());
    return 1;
  }
  std::printf("%s: title '%s' (id %08X), entry 0x%08X (%s keys), %u sections 0x%08X..0x%08X, %u kernel imports, "
              "TLS %s\n",
              path, xbe_title_utf8(image).c_str(), image.title_id, image.entry, image.debug_keys ? "debug" : "retail",
              static_cast<unsigned>(image.sections.size()), image.sections_lo, image.sections_hi,
              static_cast<unsigned>(image.kernel_imports.size()),
              image.has_tls ? "yes" : "no");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
  if (argc < 2 || argv[1][0] == '-') return usage();
  XbeImagePlan plan = synthetic_title_plan(u"Fixture");
  uint32_t tls_bytes = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    uint32_t n = 0;
    if (arg == "--title") {
      plan.title_name = title_text(value);
    } else if (arg == "--entry" && parse_u32(value, n)) {
      plan.entry = n;
    } else if (arg == "--import" && parse_u32(value, n) && n > 0 && n <= 0xFFFF) {
      plan.kernel_imports.push_back(n);
    } else if (arg == "--tls" && parse_u32(value, n) && n <= 0x800) {
      tls_bytes = n;
    } else {
      return usage();
    }
  }
  if (tls_bytes) {
    plan.with_tls = true;
    plan.tls_template.assign(tls_bytes, 0);
  }
  if (!xbe_write_file(argv[1], plan)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
