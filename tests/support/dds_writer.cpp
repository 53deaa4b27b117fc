/*
 * Builds DDS files in memory, zeroed but for a few header fields and the level bytes, with the
 * size and name helpers that go with them.
 */
#include "tests/support/dds_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "renderer/texture_pack.h"

std::vector<uint8_t> dds_file(uint32_t w, uint32_t h, uint32_t mips, uint32_t format, const char* fourcc, size_t data) {
  std::vector<uint8_t> f(DDS_DATA_OFFSET + data, 0);
  std::memcpy(f.data(), "DDS ", 4);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  put(12, h), put(16, w), put(28, mips);
  // Copies exactly four bytes, so `fourcc` must point to at least four.
  std::memcpy(&f[84], fourcc, 4);
  put(128, format);
  // Each level's bytes carry its number, so a level read from the wrong place shows.
  size_t at = DDS_DATA_OFFSET;
  for (uint32_t l = 0; l < std::max(mips, 1u) && at < f.size(); ++l) {
    // The last level is clipped to the bytes left, so a small `data` gives a truncated file; bytes
    // past the last level stay 0.
    const size_t n = std::min(dds_level_bytes(std::max(1u, w >> l), std::max(1u, h >> l), 1, format), f.size() - at);
    std::fill(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + n), uint8_t(l + 1));
    at += n;
  }
  return f;
}

size_t dds_level_bytes(uint32_t w, uint32_t h, uint32_t mips, uint32_t format) {
  size_t total = 0;
  for (uint32_t l = 0; l < std::max(mips, 1u); ++l) {
    // BC7 rounds up to 4x4 blocks of 16 bytes: 5x5 texels take 2 * 2 * 16 = 64, against 100 at
    // four bytes a texel.
    total += format == DXGI_BC7_UNORM ? size_t{(w + 3) / 4} * 16 * ((h + 3) / 4) : size_t{w} * 4 * h;
    w = std::max(1u, w / 2), h = std::max(1u, h / 2);
  }
  return total;
}

std::string pack_file_name(uint64_t colour, uint64_t alpha, const std::string& suffix) {
  // Needs 34 bytes: two 16-digit hashes, the underscore and the terminator.
  char name[40];
  std::snprintf(name, sizeof name, "%016llX_%016llX", static_cast<unsigned long long>(colour),
                static_cast<unsigned long long>(alpha));
  return name + suffix;
}
