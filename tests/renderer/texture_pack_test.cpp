// The replacement-texture pack's platform-free part: names, hashes, the folder scan with its
// depth limit and DDS-first de-duplication, the lookup and the DDS checks.
#include "renderer/texture_pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/dds_writer.h"
#include "tests/support/guest_fixture.h"

namespace {

namespace fs = std::filesystem;
// Checks the texture pack from file names to lookup, and the DDS parser on files built in memory.
// The hash tests recompute expected values from G and finish() instead of using stored results.
// Scan tests use a throwaway folder, while lookup tests push entries straight into an index.
// Either way texture_pack_finish must run after entries are added and before they are read or
// searched.
constexpr uint64_t G = 0x9E3779B97F4A7C15ull;

// Last step of both hashes: folds the high bits down, multiplies by G modulo 2^64 and folds again.
// The expected values below pass it the size word plus the weighted texel sum.
uint64_t finish(uint64_t sum) {
  const uint64_t f = (sum ^ (sum >> 29)) * G;
  return f ^ (f >> 32);
}

// A temporary folder that lasts as long as the object. Process id and test name keep tests running
// at the same time apart, and the constructor first deletes anything left under the same name.
struct PackDir {
  fs::path root;
  PackDir() {
    root = fs::temp_directory_path() /
           ("vexlin_pack_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~PackDir() { fs::remove_all(root); }
  fs::path touch(const fs::path& rel, const std::string& bytes = "x") const {
    const fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a scan can look for it.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

TEST(TexturePack, HashesFollowTheirDefinition) {
  // One texel 0x80FFFFFF: colour input 0xFFFFFF, alpha input 0x10; the size word first.
  const uint32_t one = 0x80FFFFFFu;
  // The size word is width << 32 | height. Texel 0 has weight 1 x G.
  EXPECT_EQ(colour_hash(&one, 1, 1), finish((1ull << 32 | 1) + 0xFFFFFFull * G));
  // Alpha 0x80 shifted down by three is 0x10, the top five bits.
  EXPECT_EQ(alpha_bits_hash(&one, 1, 1), finish((1ull << 32 | 1) + 0x10ull * G));
  // Texel i is weighted by (2i + 1) x G: swapping two texels or the two sides changes the hash.
  const uint32_t two[2] = {0x01000002u, 0xFF000005u};
  // The colours are 2 and 5 once alpha is dropped, with weights 1 x G and 3 x G.
  const uint64_t expect = finish((2ull << 32 | 1) + 2 * G + 5 * (3 * G));
  EXPECT_EQ(colour_hash(two, 2, 1), expect);
  const uint32_t swapped[2] = {two[1], two[0]};
  EXPECT_NE(colour_hash(swapped, 2, 1), expect);
  EXPECT_NE(colour_hash(two, 1, 2), expect);
  // Alpha only reads the top five bits; colour ignores alpha entirely.
  const uint32_t a1 = 0xF8123456u, a2 = 0xFF123456u, a3 = 0xF0123456u;
  // The top five bits are 31 for both 0xF8 and 0xFF, but 30 for 0xF0.
  EXPECT_EQ(alpha_bits_hash(&a1, 1, 1), alpha_bits_hash(&a2, 1, 1));
  EXPECT_NE(alpha_bits_hash(&a1, 1, 1), alpha_bits_hash(&a3, 1, 1));
  EXPECT_EQ(colour_hash(&a1, 1, 1), colour_hash(&a3, 1, 1));
}

// A valid name is 16 hex digits, an underscore, 16 hex digits, optional text and .png or .dds, in
// either letter case. The shortest one therefore has 16 + 1 + 16 + 4 = 37 characters.
TEST(TexturePack, FileNames) {
  struct Case {
    const char* name;
    bool ok;
    uint64_t colour, alpha;
  } cases[] = {
      {"00000000000000AB_0000000000000001.png", true, 0xAB, 1},
      {"00000000000000ab_0000000000000001.DDS", true, 0xAB, 1},
      {"FEDCBA9876543210_0123456789abcdef-hud font.Png", true, 0xFEDCBA9876543210ull, 0x0123456789ABCDEFull},
      {"000000000000000AB_0000000000000001.png", false, 0, 0},   // 17 digits before the underscore
      {"00000000000000AB_00000000000000012.png", false, 0, 0},   // 17 digits after it
      {"00000000000000AB_000000000000001.png", false, 0, 0},     // 36 characters
      {"00000000000000AB_0000000000000001.bmp", false, 0, 0},
      {"00000000000000AG_0000000000000001.png", false, 0, 0},
      {"00000000000000AB-0000000000000001.png", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t colour = 0, alpha = 0;
    EXPECT_EQ(pack_name_hashes(c.name, &colour, &alpha), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(colour, c.colour) << c.name;
      EXPECT_EQ(alpha, c.alpha) << c.name;
    }
  }
}

TEST(TexturePack, ScanKeepsDdsOverPngAndStopsBelowFourLevels) {
  PackDir d;
  d.touch("00000000000000AB_0000000000000001.png");
  // Same hash pair as the PNG above, although the hex digits differ in case, so the two collapse
  // into one entry and the DDS stays.
  d.touch("00000000000000ab_0000000000000001.dds");
  d.touch("00000000000000AB_0000000000000002.png");
  d.touch("a/b/c/d/0000000000000004_0000000000000000.png");    // four levels below: scanned
  d.touch("a/b/c/d/e/0000000000000005_0000000000000000.png");  // five: not scanned
  d.touch(".hidden/0000000000000006_0000000000000000.png");
  d.touch("0000000000000001_0000000000000000.txt");
  TexturePackIndex index;
  texture_pack_scan_folder(index, d.root.string());
  texture_pack_finish(index);
  // Seven files minus the duplicate, the one too deep, the one in the hidden folder and the .txt
  // leave three, ordered by colour and then alpha. The assertion stops the test before the
  // indexing below could run past the end.
  ASSERT_EQ(index.entries.size(), 3u);
  EXPECT_EQ(index.entries[0].colour, 4u);
  EXPECT_EQ(index.entries[1].colour, 0xABu);
  EXPECT_EQ(index.entries[1].alpha, 1u);
  EXPECT_TRUE(pack_path_is_dds(index.entries[1].path)) << index.entries[1].path;
  EXPECT_EQ(index.entries[2].alpha, 2u);
}

TEST(TexturePack, LookupFindsByColourThenAlphaAndReportsAlphaMismatch) {
  const uint32_t tex[4] = {0xFF102030u, 0x80405060u, 0x00708090u, 0xFFFFFFFFu};
  const uint64_t c = colour_hash(tex, 2, 2), a = alpha_bits_hash(tex, 2, 2);
  TexturePackIndex index;
  auto add = [&](uint64_t colour, uint64_t alpha, const char* path) {
    TexturePackEntry e{colour, alpha, {}};
    std::snprintf(e.path, sizeof e.path, "%s", path);
    index.entries.push_back(e);
  };
  // One entry has the right colour but another alpha, and two have neighbouring colours with the
  // right alpha. A search that stops beside the colour would return a wrong path.
  add(c, a + 1, "first-of-colour.png");
  add(c - 1, a, "lower.png");
  add(c + 1, a, "higher.png");
  texture_pack_finish(index);
  PackLookup r = texture_pack_find(index, tex, 2, 2);
  EXPECT_EQ(r.match, PackMatch::AlphaDiffers);
  ASSERT_NE(r.entry, nullptr);
  EXPECT_STREQ(r.entry->path, "first-of-colour.png");
  EXPECT_EQ(r.colour, c);

  add(c, a, "match.dds");
  // The new entry was appended at the end, so the index must be put in order again before the next
  // lookup.
  texture_pack_finish(index);
  r = texture_pack_find(index, tex, 2, 2);
  ASSERT_EQ(r.match, PackMatch::Found);
  EXPECT_STREQ(r.entry->path, "match.dds");
  // The shape is part of the size word, so 4 x 1 hashes to another colour value than 2 x 2.
  EXPECT_EQ(texture_pack_find(index, tex, 4, 1).match, PackMatch::None);  // same texels, other shape

  LogCapture log;
  TexturePackStats& s = texture_pack_stats();
  // Starts one short of the logging limit: the first call below still logs and the second is
  // silent.
  s.alpha_differs = TEXTURE_PACK_LOG_FIRST - 1;
  texture_pack_note_alpha_differs(index.entries[0]);
  texture_pack_note_alpha_differs(index.entries[0]);
  EXPECT_EQ(log.count("pack alpha differs, keeping the original"), 1u);
  // The statistics are shared through a reference, so they are reset for whatever test runs next.
  s = {};
}

TEST(TexturePack, DdsLevelsAndRefusals) {
  // BC7 10x6 with three levels: 3x2 blocks = 96 bytes, then 5x3 -> 2x1 blocks = 32, 2x1 -> 16.
  ASSERT_EQ(dds_level_bytes(10, 6, 3, DXGI_BC7_UNORM), 96u + 32 + 16);
  std::vector<uint8_t> f = dds_file(10, 6, 3, DXGI_BC7_UNORM, "DX10", 96 + 32 + 16);
  DdsImage img{};
  ASSERT_TRUE(dds_parse(f.data(), f.size(), &img));
  ASSERT_EQ(img.level_count, 3u);
  // A BC7 pitch counts rows of blocks: 3 blocks x 16 bytes = 48, and two such rows make the 96
  // bytes of level 0.
  EXPECT_EQ(img.levels[0].pitch, 48u);
  EXPECT_EQ(img.levels[0].size, 96u);
  EXPECT_EQ(img.levels[1].offset, DDS_DATA_OFFSET + 96);
  EXPECT_EQ(img.levels[1].width, 5u);
  EXPECT_EQ(img.levels[1].height, 3u);
  EXPECT_EQ(img.levels[1].size, 32u);
  EXPECT_EQ(img.levels[2].size, 16u);
  for (uint32_t l = 0; l < 3; ++l) {  // each level's bytes hold its number (from 1)
    EXPECT_EQ(f[img.levels[l].offset], l + 1) << l;
    EXPECT_EQ(f[img.levels[l].offset + img.levels[l].size - 1], l + 1) << l;
  }
  // B8G8R8A8 3x1, mip count 0 means one level.
  f = dds_file(3, 1, 0, DXGI_B8G8R8A8_UNORM, "DX10", 12);
  ASSERT_TRUE(dds_parse(f.data(), f.size(), &img));
  EXPECT_EQ(img.level_count, 1u);
  // Uncompressed, the pitch is 3 texels x 4 bytes = 12.
  EXPECT_EQ(img.levels[0].pitch, 12u);

  // Each file breaks one rule and names the reason expected for it. For the missing level, the 4x4
  // level uses all 64 bytes and the 2x2 level would need 16 more.
  struct Bad {
    std::vector<uint8_t> file;
    const char* why;
  } bad[] = {
      {dds_file(4, 4, 1, DXGI_B8G8R8A8_UNORM, "DXT5", 64), "no DX10 header"},
      {dds_file(4, 4, 1, 71, "DX10", 64), "format not BC7 or B8G8R8A8"},
      {dds_file(4, 4, 17, DXGI_B8G8R8A8_UNORM, "DX10", 64), "more than 16 levels"},
      {dds_file(0, 4, 1, DXGI_B8G8R8A8_UNORM, "DX10", 64), "size out of range"},
      {dds_file(16385, 1, 1, DXGI_B8G8R8A8_UNORM, "DX10", 64), "size out of range"},
      {dds_file(4, 4, 2, DXGI_B8G8R8A8_UNORM, "DX10", 64), "level outside the file"},  // the 2x2 level is missing
      {std::vector<uint8_t>(148, 0), "shorter than 149 bytes"},
  };
  for (const Bad& b : bad) {
    // Reset for each file, so a parser that reports no reason fails the comparison instead of
    // passing on the previous message. The argument is optional; the calls above leave it out.
    const char* why = nullptr;
    EXPECT_FALSE(dds_parse(b.file.data(), b.file.size(), &img, &why)) << b.why;
    EXPECT_STREQ(why, b.why);
  }
}

}  // namespace
