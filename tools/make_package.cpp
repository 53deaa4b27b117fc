// vexlin_make_package: writes a package file whose root is a package resource (type 28) with
// external members, for trying the loader on files of one's own.
//   vexlin_make_package OUT SIGNATURE NAME [TYPE:NAME ...]
// SIGNATURE is the package signature word of the game image (hex or decimal).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/package_writer.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUT SIGNATURE NAME [TYPE:NAME ...]\n", argv[0]);
    return 2;
  }
  PackageWriter w;
  w.header(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)));
  const size_t root = w.begin_record(28, argv[3], 1);
  w.u32(static_cast<uint32_t>(argc - 4));
  for (int i = 4; i < argc; ++i) {
    const std::string member = argv[i];
    const size_t colon = member.find(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "member '%s' is not TYPE:NAME\n", argv[i]);
      return 2;
    }
    w.external(static_cast<uint32_t>(std::strtoul(member.substr(0, colon).c_str(), nullptr, 0)),
               member.substr(colon + 1));
  }
  w.end_record(root);
  w.trailer();
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(w.data().data(), 1, w.size(), f) != w.size()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    if (f) std::fclose(f);
    return 1;
  }
  std::fclose(f);
  return 0;
}
