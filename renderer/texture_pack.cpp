/*
 * Finds replacement files for game textures by hashing texel content, and checks DDS data before
 * it is used. A scan walks the pack folders, turns matching file names into index entries, then
 * sorts and thins them; lookups rely on that order, since they binary search by colour hash. The
 * process-wide index, its counters and the scanned flag live in one static state, and a lock makes
 * the scan run once until that state is forgotten.
 */
#include "renderer/texture_pack.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/platform.h"
#include "runtime/log.h"

namespace {

constexpr uint64_t G = 0x9E3779B97F4A7C15ull;

// Each texel is multiplied by an odd factor for its position (G, 3G, 5G and so on, modulo 2^64),
// so swapping two texels whose hashed bits differ changes the sum. Width and height seed it, which
// keeps a 2 x 8 texture apart from a 4 x 4 one with the same texels.
template <class Bits>
uint64_t texel_sum_hash(const uint32_t* texels, uint32_t width, uint32_t height, Bits bits) {
  uint64_t sum = (uint64_t{width} << 32) | height;
  const size_t n = size_t{width} * height;
  for (size_t i = 0; i < n; ++i) sum += uint64_t{bits(texels[i])} * ((2 * uint64_t{i} + 1) * G);
  const uint64_t f = (sum ^ (sum >> 29)) * G;
  return f ^ (f >> 32);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A NUL is not a hex digit, so a short string ends the loop before anything past its terminator is
// read. The output is written only when all 16 digits parse.
bool parse_hex16(const char* s, uint64_t* out) {
  uint64_t v = 0;
  for (int i = 0; i < 16; ++i) {
    const int d = hex_value(s[i]);
    if (d < 0) return false;
    v = (v << 4) | uint64_t(d);
  }
  *out = v;
  return true;
}

bool ends_with_nocase(const char* s, size_t n, const char* tail) {
  const size_t t = std::strlen(tail);
  if (n < t) return false;
  for (size_t i = 0; i < t; ++i) {
    char c = s[n - t + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool same_folder(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const std::filesystem::path pa = std::filesystem::absolute(a, ea).lexically_normal();
  const std::filesystem::path pb = std::filesystem::absolute(b, eb).lexically_normal();
  if (ea || eb) return false;  // the full path cannot be formed: scan it anyway
  std::string sa = pa.string(), sb = pb.string();
  while (sa.size() > 1 && (sa.back() == '/' || sa.back() == '\\')) sa.pop_back();
  while (sb.size() > 1 && (sb.back() == '/' || sb.back() == '\\')) sb.pop_back();
#ifdef _WIN32
  // Windows folder names are case-insensitive.
  auto lower = [](std::string& s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  };
  lower(sa), lower(sb);
#endif
  return sa == sb;
}

#ifdef _WIN32
constexpr char SEP = '\\';
#else
constexpr char SEP = '/';
#endif

struct TexturePackState {
  TexturePackIndex index;
  TexturePackStats stats;
  std::mutex scan_lock;
  bool scanned = false;
};
TexturePackState g_pack;

}  // namespace

uint64_t colour_hash(const uint32_t* texels, uint32_t width, uint32_t height) {
  return texel_sum_hash(texels, width, height, [](uint32_t t) { return t & 0x00FFFFFFu; });
}

uint64_t alpha_bits_hash(const uint32_t* texels, uint32_t width, uint32_t height) {
  // Only the top five alpha bits count: 0xF8 and 0xFF both give 31 and hash alike, while 0xF7
  // gives 30.
  return texel_sum_hash(texels, width, height, [](uint32_t t) { return t >> 27; });
}

bool pack_name_hashes(const char* name, uint64_t* colour, uint64_t* alpha) {
  const size_t n = std::strlen(name);
  // 37 characters are two 16-digit hashes, the underscore and a four-character extension, so the
  // fixed indexes used here are in range. Refusing a hex digit at index 33 rejects a second hash
  // that runs past 16 digits.
  if (n < 37 || name[16] != '_' || hex_value(name[33]) >= 0) return false;
  if (!ends_with_nocase(name, n, ".png") && !ends_with_nocase(name, n, ".dds")) return false;
  return parse_hex16(name, colour) && parse_hex16(name + 17, alpha);
}

bool pack_path_is_dds(const char* path) {
  const size_t n = std::strlen(path);
  return n > 4 && ends_with_nocase(path, n, ".dds");
}

void texture_pack_scan_folder(TexturePackIndex& index, const std::string& folder, int depth) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const std::string path = folder + SEP + name;
    if (path.size() >= 260) continue;  // does not fit a 260-character path
    // A separate error code keeps a failed query on one item from ending the whole walk, which
    // stops once ec is set.
    std::error_code te;
    if (it->is_directory(te)) {
      if (depth < TEXTURE_PACK_MAX_DEPTH) texture_pack_scan_folder(index, path, depth + 1);
      continue;
    }
    TexturePackEntry e{};
    if (!pack_name_hashes(name.c_str(), &e.colour, &e.alpha)) continue;
    std::memcpy(e.path, path.c_str(), path.size() + 1);
    if (index.entries.capacity() == 0) index.entries.reserve(1024);
    index.entries.push_back(e);
  }
}

void texture_pack_finish(TexturePackIndex& index) {
  auto& v = index.entries;
  // Equal pairs with the same file type keep their scan order, so the working folder, scanned
  // first, wins over the executable's folder. A DDS file from either still beats a PNG. The erase
  // below keeps the first of each run, so it needs this sort.
  std::stable_sort(v.begin(), v.end(), [](const TexturePackEntry& a, const TexturePackEntry& b) {
    if (a.colour != b.colour) return a.colour < b.colour;
    if (a.alpha != b.alpha) return a.alpha < b.alpha;
    return pack_path_is_dds(a.path) && !pack_path_is_dds(b.path);
  });
  v.erase(std::unique(v.begin(), v.end(),
                      [](const TexturePackEntry& a, const TexturePackEntry& b) {
                        return a.colour == b.colour && a.alpha == b.alpha;
                      }),
          v.end());
}

// The alpha hash is computed only after the colour hash has matched, which spares a second pass
// over textures the pack lacks. The returned entry points into the index, so it is valid only
// until the index is changed or cleared.
PackLookup texture_pack_find(const TexturePackIndex& index, const uint32_t* texels, uint32_t width, uint32_t height) {
  const uint64_t c = colour_hash(texels, width, height);
  const auto& v = index.entries;
  auto it = std::lower_bound(v.begin(), v.end(), c, [](const TexturePackEntry& e, uint64_t key) { return e.colour < key; });
  if (it == v.end() || it->colour != c) return {PackMatch::None, nullptr, c};
  const uint64_t a = alpha_bits_hash(texels, width, height);
  for (auto w = it; w != v.end() && w->colour == c; ++w)
    if (w->alpha == a) return {PackMatch::Found, &*w, c};
  return {PackMatch::AlphaDiffers, &*it, c};
}

int scan_texture_pack() {
  std::lock_guard<std::mutex> hold(g_pack.scan_lock);
  if (!g_pack.scanned) {
    // Set before the walk, so a missing or empty folder is not searched again at each call.
    g_pack.scanned = true;
    const std::string here = "texture_pack";
    texture_pack_scan_folder(g_pack.index, here);
    char exe[1024];
    if (plat::executable_path(exe, sizeof exe)) {
      const std::string folder = std::filesystem::path(exe).parent_path().string();
      if (folder.size() < 240) {
        const std::string beside = folder + SEP + "texture_pack";
        if (!same_folder(here, beside)) texture_pack_scan_folder(g_pack.index, beside);
      }
    }
    texture_pack_finish(g_pack.index);
    log_line("[QVX DX11] hi-res texture pack: %d files", int(g_pack.index.entries.size()));
  }
  return int(g_pack.index.entries.size());
}

const TexturePackIndex& texture_pack_index() { return g_pack.index; }

void texture_pack_forget() {
  std::lock_guard<std::mutex> hold(g_pack.scan_lock);
  g_pack.scanned = false;
  g_pack.index.entries.clear();
  g_pack.stats = {};
}

TexturePackStats& texture_pack_stats() { return g_pack.stats; }

void texture_pack_note_alpha_differs(const TexturePackEntry& first_of_colour) {
  if (++g_pack.stats.alpha_differs <= TEXTURE_PACK_LOG_FIRST)
    log_line("[QVX DX11] pack alpha differs, keeping the original: %s", first_of_colour.path);
}

bool dds_parse(const uint8_t* data, size_t size, DdsImage* out, const char** why) {
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  // This check comes before every header read; the furthest, the format at offset 128, ends well
  // inside the 148 bytes in front of the level data.
  if (!data || size < DDS_DATA_OFFSET + 1) return refuse("shorter than 149 bytes");
  if (std::memcmp(data, "DDS ", 4) != 0) return refuse("no DDS magic");
  DdsImage img{};
  img.height = rd32(data + 12);
  img.width = rd32(data + 16);
  uint32_t mips = rd32(data + 28);
  if (img.width < 1 || img.width > TEXTURE_PACK_MAX_SIDE || img.height < 1 || img.height > TEXTURE_PACK_MAX_SIDE)
    return refuse("size out of range");
  if (mips == 0) mips = 1;
  if (mips > 16) return refuse("more than 16 levels");
  if (std::memcmp(data + 84, "DX10", 4) != 0) return refuse("no DX10 header");
  img.format = rd32(data + 128);
  if (img.format != DXGI_BC7_UNORM && img.format != DXGI_B8G8R8A8_UNORM) return refuse("format not BC7 or B8G8R8A8");
  uint64_t at = DDS_DATA_OFFSET;
  uint32_t w = img.width, h = img.height;
  for (uint32_t l = 0; l < mips; ++l) {
    DdsLevel& lv = img.levels[l];
    const bool bc7 = img.format == DXGI_BC7_UNORM;
    lv.width = w, lv.height = h;
    // BC7 stores blocks of 4 x 4 texels in 16 bytes, and partial blocks count as whole: a 10 x 6
    // level has 3 blocks a row, a pitch of 48 and 2 rows, 96 bytes in all.
    lv.pitch = bc7 ? ((w + 3) / 4) * 16 : w * 4;
    const uint64_t bytes = bc7 ? uint64_t{lv.pitch} * ((h + 3) / 4) : uint64_t{lv.pitch} * h;
    if (at + bytes > size) return refuse("level outside the file");
    lv.offset = uint32_t(at), lv.size = uint32_t(bytes);
    at += bytes;
    w = std::max(1u, w / 2), h = std::max(1u, h / 2);
  }
  img.level_count = mips;
  *out = img;
  return true;
}
