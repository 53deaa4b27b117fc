// The console's texture format codes for the Direct3D 8-style layer: the format table, the texel
// conversions and the two- and three-dimensional deswizzles, against tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_formats.h"
#include "tests/altgfx/altgfx_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

using D3d8Formats = AltgfxTest;

struct FormatCase {
  uint32_t code, dxgi, bits;
  bool compressed, depth, swizzled, converted;
  uint32_t converted_bits;
};

TEST_F(D3d8Formats, EveryCodeHasItsRowBitsAndStorage) {
  const FormatCase cases[] = {
      {0, dxgi::R8_UNORM, 8, false, false, true, false, 8},
      {1, dxgi::R8G8_UNORM, 8, false, false, true, true, 16},
      {6, dxgi::B8G8R8A8_UNORM, 32, false, false, true, false, 32},
      {11, dxgi::B8G8R8A8_UNORM, 8, false, false, true, true, 32},
      {12, dxgi::BC1_UNORM, 4, true, false, false, false, 4},
      {14, dxgi::BC2_UNORM, 8, true, false, false, false, 8},
      {18, dxgi::B8G8R8A8_UNORM, 32, false, false, false, false, 32},
      {27, dxgi::R8G8_UNORM, 8, false, false, false, true, 16},
      {36, dxgi::B8G8R8A8_UNORM, 16, false, false, false, true, 32},
      {44, dxgi::D16_UNORM, 16, false, true, false, false, 16},
      {45, dxgi::R16_FLOAT, 16, false, true, false, false, 16},
      {52, dxgi::R16G16B16A16_FLOAT, 64, false, false, true, true, 64},
      {69, dxgi::R32G32B32A32_FLOAT, 128, false, false, true, true, 128},
      {76, dxgi::R10G10B10A2_UNORM, 32, false, false, true, true, 32},
      {86, dxgi::D32_FLOAT, 32, false, true, false, false, 32},
      {87, dxgi::BC5_UNORM, 8, true, false, false, false, 8},
      {101, dxgi::R16_UINT, 16, false, false, false, false, 16},
      {120, dxgi::BC1_UNORM, 4, true, false, false, false, 4},
      {122, dxgi::R32G32_FLOAT, 64, false, false, false, false, 64},
      {123, dxgi::R8G8B8A8_UNORM, 32, false, false, true, false, 32},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(d3d8_format_to_dxgi(c.code), c.dxgi);
    EXPECT_EQ(d3d8_format_bits(c.code), c.bits);
    EXPECT_EQ(d3d8_format_is_compressed(c.code), c.compressed);
    EXPECT_EQ(d3d8_format_is_depth(c.code), c.depth);
    EXPECT_EQ(d3d8_format_is_swizzled(c.code), c.swizzled);
    EXPECT_EQ(d3d8_format_needs_conversion(c.code), c.converted);
    EXPECT_EQ(d3d8_format_converted_bits(c.code), c.converted_bits);
  }
  // The rest of the 10:10:10:2 family and the 32-bit integer one.
  for (const uint32_t code : {78u, 79u, 80u, 108u, 109u, 110u, 111u}) EXPECT_EQ(d3d8_format_to_dxgi(code), dxgi::R10G10B10A2_UNORM) << code;
  EXPECT_EQ(d3d8_format_to_dxgi(81), dxgi::R32G32B32A32_SINT);
  EXPECT_EQ(d3d8_format_to_dxgi(107), dxgi::R32G32B32A32_SINT);
  // Every code whose texels are converted, and the codes between them that are not.
  const std::vector<uint32_t> converted = {1,  9,  11, 24, 27, 36, 37, 52, 56, 57, 61,  62,
                                           68, 69, 75, 76, 78, 95, 96, 99, 108, 109, 121};
  for (uint32_t code = 0; code < 128; ++code)
    EXPECT_EQ(d3d8_format_needs_conversion(code),
              std::find(converted.begin(), converted.end(), code) != converted.end()) << code;
  // The three runs of depth codes; no other code below 128 is one.
  const std::vector<uint32_t> depth = {42, 43, 44, 45, 46, 47, 48, 49, 84, 85, 86, 114, 115, 116};
  for (uint32_t code = 0; code < 128; ++code)
    EXPECT_EQ(d3d8_format_is_depth(code), std::find(depth.begin(), depth.end(), code) != depth.end()) << code;
  EXPECT_TRUE(d3d8_format_is_paletted(11));
  EXPECT_FALSE(d3d8_format_is_paletted(6));
  // Codes without a row: swizzled except 20.
  EXPECT_FALSE(d3d8_format_is_swizzled(20));
  EXPECT_TRUE(d3d8_format_is_swizzled(77));
  EXPECT_TRUE(d3d8_format_is_swizzled(100));
}

// Every row of the format table with all its codes, swizzled and linear; and the stored bits of
// every code below 128 from the four groups that are not 32 bits.
TEST_F(D3d8Formats, EveryRowNamesAllItsCodesAndEveryCodeItsStoredBits) {
  const std::pair<uint32_t, std::vector<uint32_t>> rows[] = {
      {dxgi::R8_UNORM, {0, 19}},
      {dxgi::R8G8_UNORM, {1, 26, 40, 41, 22, 23, 27, 32}},
      {dxgi::B5G5R5A1_UNORM, {2, 3, 56, 16, 28, 61}},
      {dxgi::B4G4R4A4_UNORM, {4, 57, 29, 62}},
      {dxgi::B5G6R5_UNORM, {5, 39, 17, 55}},
      {dxgi::B8G8R8A8_UNORM, {6, 11, 59, 18, 36, 37, 64}},
      {dxgi::B8G8R8X8_UNORM, {7, 30}},
      {dxgi::R8G8B8A8_SNORM, {8, 13}},
      {dxgi::R8G8_SNORM, {9, 10, 21, 24}},
      {dxgi::BC1_UNORM, {12, 88, 120}},
      {dxgi::BC2_UNORM, {14, 89, 118}},
      {dxgi::BC3_UNORM, {15, 90, 119}},
      {dxgi::A8_UNORM, {25, 31}},
      {dxgi::R16_FLOAT, {33, 45, 49, 91}},
      {dxgi::R32_FLOAT, {34, 71, 92, 103}},
      {dxgi::R16G16_FLOAT, {35, 93}},
      {dxgi::R32G32_FLOAT, {38, 70, 72, 73, 94, 104, 105, 122}},
      {dxgi::D24_UNORM_S8_UINT, {42, 43, 46, 47, 84, 85, 114, 115}},
      {dxgi::D16_UNORM, {44, 48}},
      {dxgi::R16_UNORM, {50, 53}},
      {dxgi::R16G16_SNORM, {51, 54}},
      {dxgi::R16G16B16A16_FLOAT, {52, 95}},
      {dxgi::R8G8B8A8_UNORM, {58, 60, 63, 65}},
      {dxgi::R16G16_UNORM, {66, 67, 97, 98}},
      {dxgi::R16G16B16A16_UNORM, {68, 99}},
      {dxgi::R32G32B32A32_FLOAT, {69, 75, 96, 121}},
      {dxgi::R16G16B16A16_SNORM, {74, 106}},
      {dxgi::R10G10B10A2_UNORM, {76, 78, 79, 80, 108, 109, 110, 111}},
      {dxgi::R32G32B32A32_SINT, {81, 107}},
      {dxgi::R11G11B10_FLOAT, {82, 83, 112, 113}},
      {dxgi::D32_FLOAT, {86, 116}},
      {dxgi::BC5_UNORM, {87, 117}},
      {dxgi::R16_UINT, {101}},
      {dxgi::R32_UINT, {102}},
  };
  LogCapture log;
  for (const auto& [format, codes] : rows)
    for (const uint32_t code : codes) EXPECT_EQ(d3d8_format_to_dxgi(code), format) << code;
  EXPECT_FALSE(log.contains("Unknown format"));  // no listed code falls back
  auto in = [](const std::vector<uint32_t>& set, uint32_t code) {
    return std::find(set.begin(), set.end(), code) != set.end();
  };
  const std::vector<uint32_t> four = {12, 88, 120};
  const std::vector<uint32_t> eight = {0, 1, 11, 14, 15, 19, 25, 27, 31, 87, 89, 90, 117, 118, 119};
  const std::vector<uint32_t> sixteen = {2,  3,  4,  5,  9,  10, 16, 17, 21, 22, 23, 24, 26, 28, 29, 32, 33, 36,
                                         37, 39, 40, 41, 44, 45, 48, 49, 50, 53, 55, 56, 57, 61, 62, 91, 101};
  const std::vector<uint32_t> sixty_four = {38, 52, 68, 70, 72, 73, 74, 94, 95, 99, 104, 105, 106, 122};
  const std::vector<uint32_t> one_twenty_eight = {69, 75, 81, 96, 107, 121};
  for (uint32_t code = 0; code < 128; ++code) {
    const uint32_t bits = in(four, code)               ? 4
                          : in(eight, code)            ? 8
                          : in(sixteen, code)          ? 16
                          : in(sixty_four, code)       ? 64
                          : in(one_twenty_eight, code) ? 128
                                                       : 32;
    EXPECT_EQ(d3d8_format_bits(code), bits) << code;
  }
}

TEST_F(D3d8Formats, OnlyCodesWithoutARowLogTheFallback) {
  LogCapture log;
  EXPECT_EQ(d3d8_format_to_dxgi(20), dxgi::R8G8B8A8_UNORM);
  EXPECT_TRUE(log.contains("D3D8: Unknown format 0x14, using R8G8B8A8"));
  EXPECT_EQ(d3d8_format_to_dxgi(20), dxgi::R8G8B8A8_UNORM);
  EXPECT_EQ(log.count("Unknown format 0x14"), 2u);  // every lookup
  EXPECT_EQ(d3d8_format_to_dxgi(18), dxgi::B8G8R8A8_UNORM);
  EXPECT_EQ(log.count("Unknown format"), 2u);
}

TEST_F(D3d8Formats, RowPitches) {
  const struct {
    uint32_t code, width, pitch;
  } cases[] = {{12, 8, 16}, {14, 8, 32}, {12, 1, 8}, {6, 10, 40}, {87, 5, 32}, {11, 7, 7}, {5, 3, 6}, {69, 2, 32}};
  for (const auto& c : cases) EXPECT_EQ(d3d8_format_row_pitch(c.code, c.width), c.pitch) << c.code << " " << c.width;
  // A block holds 8 bytes for the three one-bit-alpha codes, 16 for every other compressed code,
  // and an uncompressed code has no block.
  for (uint32_t code = 0; code < 128; ++code) {
    const bool small = code == 12 || code == 88 || code == 120;
    EXPECT_EQ(d3d8_format_block_bytes(code), small ? 8u : d3d8_format_is_compressed(code) ? 16u : 0u) << code;
  }
  EXPECT_EQ(d3d8_format_row_pitch(88, 8), 16u);
  EXPECT_EQ(d3d8_format_row_pitch(89, 8), 32u);
}

std::vector<uint8_t> convert(uint32_t code, uint32_t width, uint32_t height, const std::vector<uint8_t>& src,
                             uint32_t palette = 0) {
  std::vector<uint8_t> out(size_t{width} * height * d3d8_format_converted_bits(code) / 8, 0xEE);
  d3d8_convert_texels(code, width, height, src.data(), out.data(), palette);
  return out;
}

using Bytes = std::vector<uint8_t>;

TEST_F(D3d8Formats, ConversionsByCodeGroup) {
  EXPECT_EQ(convert(1, 2, 1, {0x1F, 0xA5}), (Bytes{0xFF, 0x11, 0x55, 0xAA}));
  EXPECT_EQ(convert(27, 1, 1, {0x1F}), (Bytes{0xFF, 0x11}));
  EXPECT_EQ(convert(9, 2, 1, {0x34, 0x12, 0xFF, 0xFF}), (Bytes{0xA0, 0x10, 0xF8, 0xF8}));
  EXPECT_EQ(convert(56, 1, 1, {0x01, 0x80}), (Bytes{0x00, 0xC0}));
  EXPECT_EQ(convert(61, 1, 1, {0x02, 0x00}), (Bytes{0x01, 0x00}));
  EXPECT_EQ(convert(57, 1, 1, {0x34, 0x12}), (Bytes{0x23, 0x41}));
  EXPECT_EQ(convert(62, 2, 1, {0x34, 0x12, 0xCD, 0xAB}), (Bytes{0x23, 0x41, 0xBC, 0xDA}));  // its linear form
  EXPECT_EQ(convert(63, 1, 1, {0x34, 0x12, 0xCD, 0xAB}), (Bytes{0x34, 0x12, 0xCD, 0xAB}));  // 32 bits, as stored
  // Code 76: bits 0-9 and 20-29 trade places; 10-19 and 30-31 stay.
  const uint32_t in = 0xC0000000u | 0x3FFu << 20 | 0x155u << 10 | 1u;
  const uint32_t want = 0xC0000000u | 1u << 20 | 0x155u << 10 | 0x3FFu;
  Bytes src(4), expect(4);
  std::memcpy(src.data(), &in, 4);
  std::memcpy(expect.data(), &want, 4);
  EXPECT_EQ(convert(76, 1, 1, src), expect);
  for (const uint32_t code : {78u, 108u}) EXPECT_EQ(convert(code, 1, 1, src), expect) << code;  // the other two alike
  // A row of them, each texel in its own place (code 109, the linear form, alike).
  const uint32_t second_in = 0x40000000u | 0x0F0u << 20 | 0x2AAu << 10 | 0x00Fu;
  const uint32_t second_want = 0x40000000u | 0x00Fu << 20 | 0x2AAu << 10 | 0x0F0u;
  Bytes row(8), row_want(8);
  std::memcpy(row.data(), &in, 4);
  std::memcpy(row.data() + 4, &second_in, 4);
  std::memcpy(row_want.data(), &want, 4);
  std::memcpy(row_want.data() + 4, &second_want, 4);
  EXPECT_EQ(convert(76, 2, 1, row), row_want);
  EXPECT_EQ(convert(109, 2, 1, row), row_want);
  // Four components in reverse order: 16-bit (code 52) and 32-bit (code 69).
  EXPECT_EQ(convert(52, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}), (Bytes{7, 8, 5, 6, 3, 4, 1, 2}));
  Bytes wide(16);
  std::iota(wide.begin(), wide.end(), 0);
  EXPECT_EQ(convert(69, 1, 1, wide), (Bytes{12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}));
  // A code without a conversion is copied.
  EXPECT_EQ(convert(6, 1, 1, {9, 8, 7, 6}), (Bytes{9, 8, 7, 6}));
}

TEST_F(D3d8Formats, PalettizedTexelsComeFromTheStagePalette) {
  EXPECT_EQ(convert(11, 1, 1, {5}), (Bytes{5, 5, 5, 255}));  // the grey ramp
  d3d8_palette_mut(2)[7] = 0x80112233u;
  EXPECT_EQ(convert(11, 1, 1, {7}, 2), (Bytes{0x11, 0x22, 0x33, 0x80}));
  EXPECT_EQ(convert(11, 1, 1, {7}, 9), (Bytes{7, 7, 7, 255}));  // an index above 3 reads palette 0
  // Each texel of a row takes its own entry, in place.
  d3d8_palette_mut(2)[9] = 0x40445566u;
  EXPECT_EQ(convert(11, 3, 1, {9, 7, 9}, 2),
            (Bytes{0x44, 0x55, 0x66, 0x40, 0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0x40}));
}

TEST_F(D3d8Formats, PackedYuvPairs) {
  // Code 36 (Y0 U Y1 V): black and white from video-range luma.
  EXPECT_EQ(convert(36, 2, 1, {16, 128, 235, 128}), (Bytes{0, 0, 0, 255, 255, 255, 255, 255}));
  EXPECT_EQ(convert(36, 2, 1, {81, 90, 81, 240}), (Bytes{0, 0, 255, 255, 0, 0, 255, 255}));
  // Code 37 (U Y0 V Y1) is the same pair in another order.
  EXPECT_EQ(convert(37, 2, 1, {90, 81, 240, 81}), (Bytes{0, 0, 255, 255, 0, 0, 255, 255}));
  // Each pair of a row lands at its own two texels, on every row.
  const Bytes B = {0, 0, 0, 255}, W = {255, 255, 255, 255}, X = {0, 0, 255, 255};
  Bytes rows;
  for (const Bytes* t : {&B, &W, &X, &X, &X, &X, &B, &W}) rows.insert(rows.end(), t->begin(), t->end());
  EXPECT_EQ(convert(36, 4, 2, {16, 128, 235, 128, 81, 90, 81, 240, 81, 90, 81, 240, 16, 128, 235, 128}), rows);
  // An odd row repeats the last converted texel.
  const Bytes odd = convert(36, 3, 1, {16, 128, 235, 128, 81, 90});
  EXPECT_EQ(Bytes(odd.begin() + 8, odd.end()), (Bytes{255, 255, 255, 255}));
}

std::vector<uint8_t> deswizzled(uint32_t w, uint32_t h) {
  std::vector<uint8_t> src(size_t{w} * h), dst(src.size());
  std::iota(src.begin(), src.end(), 0);
  d3d8_deswizzle_2d(dst.data(), src.data(), w, h, 1);
  return dst;
}

TEST_F(D3d8Formats, TwoDimensionalDeswizzle) {
  EXPECT_EQ(deswizzled(4, 2), (Bytes{0, 1, 4, 5, 2, 3, 6, 7}));
  EXPECT_EQ(deswizzled(2, 4), (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));  // already linear
  EXPECT_EQ(deswizzled(4, 4), (Bytes{0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}));
  // Wider texels move whole.
  const uint32_t src[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  uint32_t dst[8] = {};
  d3d8_deswizzle_2d(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), 4, 2, 4);
  EXPECT_EQ(dst[2], 0xA4u);
  EXPECT_EQ(dst[4], 0xA2u);
  const uint16_t src16[8] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
  uint16_t dst16[8] = {};
  d3d8_deswizzle_2d(reinterpret_cast<uint8_t*>(dst16), reinterpret_cast<const uint8_t*>(src16), 4, 2, 2);
  EXPECT_EQ(Bytes(dst16, dst16 + 8), (Bytes{0xB0, 0xB1, 0xB4, 0xB5, 0xB2, 0xB3, 0xB6, 0xB7}));
  // Three-byte texels take the block copy.
  Bytes three(4 * 2 * 3), out3(three.size());
  std::iota(three.begin(), three.end(), 0);
  d3d8_deswizzle_2d(out3.data(), three.data(), 4, 2, 3);
  EXPECT_EQ(Bytes(out3.begin() + 6, out3.begin() + 9), (Bytes{12, 13, 14}));  // linear texel 2 = swizzled 4
}

TEST_F(D3d8Formats, ThreeDimensionalDeswizzle) {
  Bytes src(16), dst(16);
  std::iota(src.begin(), src.end(), 0);
  d3d8_deswizzle_3d(dst.data(), src.data(), 4, 2, 2, 1);
  EXPECT_EQ(dst, (Bytes{0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15}));
  // A volume deeper than it is wide and high: once x and y have their bits, z takes the rest.
  // For 2 x 2 x 4 the bits are x, y, z0, z1, which is the linear order itself.
  Bytes deep(16), deep_out(16);
  std::iota(deep.begin(), deep.end(), 0);
  d3d8_deswizzle_3d(deep_out.data(), deep.data(), 2, 2, 4, 1);
  EXPECT_EQ(deep_out, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // A volume higher than it is wide: 2 x 4 x 2 takes the bits x, y0, z, y1, so the second pair
  // of rows of each slice comes from the far half of the block.
  Bytes tall(16), tall_out(16);
  std::iota(tall.begin(), tall.end(), 0);
  d3d8_deswizzle_3d(tall_out.data(), tall.data(), 2, 4, 2, 1);
  EXPECT_EQ(tall_out, (Bytes{0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15}));
}

TEST_F(D3d8Formats, PreparedLevelsAreLinearAndConverted) {
  TexelScratch scratch;
  // A swizzled 4 x 2 level of code 1 (8-bit in, 16-bit out): deswizzled, then converted.
  const Bytes level{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  const TexelUpload up = d3d8_prepare_texels(1, 4, 2, level.data(), 4, 0, scratch);
  EXPECT_EQ(up.pitch, 8u);
  EXPECT_EQ(up.rows, 2u);
  EXPECT_EQ(up.data[2], 0x11);  // linear texel 1 = swizzled texel 1 (0x11)
  EXPECT_EQ(up.data[4], 0x44);  // linear texel 2 = swizzled texel 4 (0x44)
  // A compressed level is never made linear and keeps its block rows.
  Bytes blocks(32, 0x5A);
  const TexelUpload dxt = d3d8_prepare_texels(12, 8, 8, blocks.data(), 16, 0, scratch);
  EXPECT_EQ(dxt.data, blocks.data());
  EXPECT_EQ(dxt.pitch, 16u);
  EXPECT_EQ(dxt.rows, 2u);
  // A linear code without conversion goes as it is.
  Bytes plain(16);
  const TexelUpload lin = d3d8_prepare_texels(18, 2, 2, plain.data(), 8, 0, scratch);
  EXPECT_EQ(lin.data, plain.data());
  // A swizzled volume level of code 56: deswizzled in three dimensions, then rotated.
  std::vector<uint16_t> vol(8);
  for (uint16_t i = 0; i < 8; ++i) vol[i] = static_cast<uint16_t>(i << 1);
  const VolumeUpload vu = d3d8_prepare_volume_texels(56, 2, 2, 2, reinterpret_cast<const uint8_t*>(vol.data()), 4, 2,
                                                     0, scratch);
  EXPECT_EQ(vu.row_pitch, 4u);
  EXPECT_EQ(vu.slice_pitch, 8u);
  uint16_t texel5;
  std::memcpy(&texel5, vu.data + 10, 2);
  EXPECT_EQ(texel5, 5u);  // (5 << 1) rotated right by one
}

}  // namespace
