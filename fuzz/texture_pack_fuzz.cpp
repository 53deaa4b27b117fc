// libFuzzer target: the files of the replacement-texture pack. An input is a file name, a line
// end, then the file's bytes (an input without a line end within its first 300 bytes is all
// file, under a name of the pack's pattern). The name is read as the pack reads names, against a
// reading of its own, and the file is put in a folder that the pack's scan reads; the bytes are
// read as a DDS file. Every accepted DDS file must have levels that follow one another inside the
// file with the sizes their format gives; every refused one must say why.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "renderer/texture_pack.h"
#include "tests/support/dds_writer.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

bool hex_digits(const std::string& s, size_t at, size_t n) {
  if (s.size() < at + n) return false;
  for (size_t i = at; i < at + n; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

bool ends_with_nocase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

void check_name(const std::string& name) {
  uint64_t colour = 0, alpha = 0;
  const bool read = pack_name_hashes(name.c_str(), &colour, &alpha);
  // The pattern: 16 digits, '_', 16 digits, then no further digit, ending in .png or .dds.
  const bool pattern = name.size() >= 37 && hex_digits(name, 0, 16) && name[16] == '_' && hex_digits(name, 17, 16) &&
                       !hex_digits(name, 33, 1) && (ends_with_nocase(name, ".png") || ends_with_nocase(name, ".dds"));
  if (read != pattern) fuzz_fail("the name \"%s\" is %s", name.c_str(), read ? "read but off the pattern" : "refused");
  if (!read) return;
  if (colour != std::strtoull(name.substr(0, 16).c_str(), nullptr, 16) ||
      alpha != std::strtoull(name.substr(17, 16).c_str(), nullptr, 16))
    fuzz_fail("the name \"%s\" gives other hashes than its digits", name.c_str());
  uint64_t again_colour = 0, again_alpha = 0;
  if (!pack_name_hashes(pack_file_name(colour, alpha, name.substr(33)).c_str(), &again_colour, &again_alpha) ||
      again_colour != colour || again_alpha != alpha)
    fuzz_fail("the hashes of \"%s\" do not survive being written again", name.c_str());
}

// The scan of a folder that holds the file (names a folder can hold only).
void check_scan(const std::string& name, const uint8_t* data, size_t size) {
  if (name.empty() || name.size() > 200 || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return;
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  fs::create_directories(g_dir, ec);
  fuzz_write_file(g_dir / name, data, size);
  if (!fs::exists(g_dir / name, ec)) return;  // a name this file system refuses
  TexturePackIndex index;
  texture_pack_scan_folder(index, g_dir.string());
  texture_pack_finish(index);
  uint64_t colour = 0, alpha = 0;
  const bool entry = name[0] != '.' && pack_name_hashes(name.c_str(), &colour, &alpha);
  if (index.entries.size() != (entry ? 1u : 0u)) fuzz_fail("the scan of \"%s\" gave %zu entries", name.c_str(), index.entries.size());
  if (entry && (index.entries[0].colour != colour || index.entries[0].alpha != alpha ||
                std::string(index.entries[0].path) != (g_dir / name).string()))
    fuzz_fail("the scan of \"%s\" gave another entry", name.c_str());
}

void check_dds(const uint8_t* data, size_t size) {
  DdsImage img{};
  const char* why = nullptr;
  if (!dds_parse(data, size, &img, &why)) {
    if (!why || !*why) fuzz_fail("a DDS file was refused without a reason");
    return;
  }
  if (img.level_count < 1 || img.level_count > 16) fuzz_fail("%u levels", img.level_count);
  if (img.format != DXGI_BC7_UNORM && img.format != DXGI_B8G8R8A8_UNORM) fuzz_fail("format %u accepted", img.format);
  uint64_t at = DDS_DATA_OFFSET;
  uint32_t w = img.width, h = img.height;
  for (uint32_t l = 0; l < img.level_count; ++l) {
    const DdsLevel& lv = img.levels[l];
    const uint64_t bytes = dds_level_bytes(w, h, 1, img.format);
    if (lv.width != w || lv.height != h || lv.offset != at || lv.size != bytes)
      fuzz_fail("level %u: %ux%u at %u of %u bytes, %ux%u at %llu of %llu expected", l, lv.width, lv.height, lv.offset,
                lv.size, w, h, static_cast<unsigned long long>(at), static_cast<unsigned long long>(bytes));
    if (lv.pitch * uint64_t{img.format == DXGI_BC7_UNORM ? (h + 3) / 4 : h} != bytes) fuzz_fail("level %u's pitch", l);
    at += bytes;
    w = std::max(1u, w / 2), h = std::max(1u, h / 2);
  }
  if (at > size) fuzz_fail("levels end at %llu of a %zu-byte file", static_cast<unsigned long long>(at), size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz_temp_folder("texture_pack");
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_remember(data, size);
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, '\n', std::min<size_t>(size, 300)));
  std::string name = pack_file_name(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, ".dds");
  const uint8_t* file = data;
  if (end) {
    name.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
    name.resize(std::strlen(name.c_str()));  // a name ends at its first NUL, as every name the pack is given
    file = end + 1;
  }
  const size_t file_size = size - static_cast<size_t>(file - data);
  check_name(name);
  check_scan(name, file, file_size);
  check_dds(file, file_size);
  return 0;
}
