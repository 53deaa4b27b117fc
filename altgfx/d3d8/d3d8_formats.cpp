// Texture format codes and texel upload.
#include "altgfx/d3d8/d3d8_formats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "altgfx/d3d8/d3d8_device.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "runtime/log.h"

namespace {

// Answers questions about a texture code's storage and turns stored texels into bytes ready for
// upload. The lookups read one table built at compile time from a compact row list, while the
// depth, block and conversion tests work on code ranges and lists of their own that have to agree
// with it. The two prepare functions drive the rest: they deswizzle at the stored texel size, then
// convert at the converted size, and each step reads what the previous one produced. The result
// points either at the caller's bytes or into the caller's scratch buffers.
constexpr uint32_t LAST_CODE = 122;
constexpr uint32_t NO_FORMAT = 0;

struct FormatRow {
  uint32_t dxgi;  // NO_FORMAT: no row
  uint8_t bits;
};

struct RowSpec {
  uint32_t dxgi;
  uint8_t bits;
  // Slots after the listed codes are zero, and 0 is itself a valid code. Without the end mark a
  // short row would go on to overwrite the entry of code 0 with its own format.
  std::array<uint8_t, 10> codes;  // 0xFF ends the list
};

constexpr uint8_t E = 0xFF;
// The 34 rows: each row's codes, swizzled and linear together, with the row's bits per texel.
constexpr RowSpec ROWS[] = {
    {dxgi::R8_UNORM, 8, {0, 19, E}},
    {dxgi::R8G8_UNORM, 16, {1, 26, 40, 41, 22, 23, 27, 32, E}},
    {dxgi::B5G5R5A1_UNORM, 16, {2, 3, 56, 16, 28, 61, E}},
    {dxgi::B4G4R4A4_UNORM, 16, {4, 57, 29, 62, E}},
    {dxgi::B5G6R5_UNORM, 16, {5, 39, 17, 55, E}},
    {dxgi::B8G8R8A8_UNORM, 32, {6, 11, 59, 18, 36, 37, 64, E}},
    {dxgi::B8G8R8X8_UNORM, 32, {7, 30, E}},
    {dxgi::R8G8B8A8_SNORM, 32, {8, 13, E}},
    {dxgi::R8G8_SNORM, 16, {9, 10, 21, 24, E}},
    {dxgi::BC1_UNORM, 4, {12, 88, 120, E}},
    {dxgi::BC2_UNORM, 8, {14, 89, 118, E}},
    {dxgi::BC3_UNORM, 8, {15, 90, 119, E}},
    {dxgi::A8_UNORM, 8, {25, 31, E}},
    {dxgi::R16_FLOAT, 16, {33, 45, 49, 91, E}},
    {dxgi::R32_FLOAT, 32, {34, 71, 92, 103, E}},
    {dxgi::R16G16_FLOAT, 32, {35, 93, E}},
    {dxgi::R32G32_FLOAT, 64, {38, 70, 72, 73, 94, 104, 105, 122, E}},
    {dxgi::D24_UNORM_S8_UINT, 32, {42, 43, 46, 47, 84, 85, 114, 115, E}},
    {dxgi::D16_UNORM, 16, {44, 48, E}},
    {dxgi::R16_UNORM, 16, {50, 53, E}},
    {dxgi::R16G16_SNORM, 32, {51, 54, E}},
    {dxgi::R16G16B16A16_FLOAT, 64, {52, 95, E}},
    {dxgi::R8G8B8A8_UNORM, 32, {58, 60, 63, 65, E}},
    {dxgi::R16G16_UNORM, 32, {66, 67, 97, 98, E}},
    {dxgi::R16G16B16A16_UNORM, 64, {68, 99, E}},
    {dxgi::R32G32B32A32_FLOAT, 128, {69, 75, 96, 121, E}},
    {dxgi::R16G16B16A16_SNORM, 64, {74, 106, E}},
    {dxgi::R10G10B10A2_UNORM, 32, {76, 78, 79, 80, 108, 109, 110, 111, E}},
    {dxgi::R32G32B32A32_SINT, 128, {81, 107, E}},
    {dxgi::R11G11B10_FLOAT, 32, {82, 83, 112, 113, E}},
    {dxgi::D32_FLOAT, 32, {86, 116, E}},
    {dxgi::BC5_UNORM, 8, {87, 117, E}},
    {dxgi::R16_UINT, 16, {101, E}},
    {dxgi::R32_UINT, 32, {102, E}},
};
static_assert(sizeof(ROWS) / sizeof(ROWS[0]) == 34);

// Evaluated at compile time, so a listed code above LAST_CODE stops the build instead of writing
// past the table. Codes that no row lists, such as 20, 77 and 100, keep the zero entry that row_of
// treats as unknown.
constexpr std::array<FormatRow, LAST_CODE + 1> build_table() {
  std::array<FormatRow, LAST_CODE + 1> t{};
  for (const RowSpec& r : ROWS)
    for (uint8_t c : r.codes) {
      if (c == E) break;
      t[c] = FormatRow{r.dxgi, r.bits};
    }
  // Codes whose stored texels are smaller than their row's: 8-bit sources of 16-bit and 32-bit
  // formats, and the packed YUV pairs (16 bits a texel).
  t[1].bits = t[27].bits = t[11].bits = 8;
  t[36].bits = t[37].bits = 16;
  return t;
}
constexpr std::array<FormatRow, LAST_CODE + 1> TABLE = build_table();

const FormatRow* row_of(uint32_t format) {
  // The range test has to come first, because it guards the table index in the second test.
  if (format > LAST_CODE || TABLE[format].dxgi == NO_FORMAT) return nullptr;
  return &TABLE[format];
}

// Copying through memcpy lets the loads and stores work at any byte address, with no alignment
// demand on texel data.
uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Components of `bytes` bytes each, in reverse order, texel by texel.
void reverse_components(const uint8_t* src, uint8_t* dst, size_t texels, uint32_t component_bytes) {
  const uint32_t n = 4;
  for (size_t i = 0; i < texels; ++i)
    for (uint32_t c = 0; c < n; ++c)
      std::memcpy(dst + (i * n + c) * component_bytes, src + (i * n + (n - 1 - c)) * component_bytes,
                  component_bytes);
}

// Two texels of packed YUV per four bytes; `y0`, `u`, `y1`, `v` are the byte positions.
void convert_yuv(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, int y0, int u, int y1, int v) {
  // Both texels of a pair share one u and one v and differ only in y, so four source bytes become
  // two 32-bit texels.
  const uint32_t pairs = width / 2;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + size_t{y} * width * 2;
    uint8_t* d = dst + size_t{y} * width * 4;
    uint32_t last = 0;
    for (uint32_t p = 0; p < pairs; ++p) {
      const uint8_t* e = s + p * 4;
      store32(d + p * 8, yuv_to_argb(e[y0], e[u], e[v]));
      last = yuv_to_argb(e[y1], e[u], e[v]);
      store32(d + p * 8 + 4, last);
    }
    // An odd width leaves one texel without a pair, and it repeats the last colour: at width 5 two
    // pairs fill texels 0 to 3 and texel 4 copies texel 3. At width 1 there is no pair, so the
    // texel is stored as 0.
    if (width & 1) store32(d + size_t{width - 1} * 4, last);
  }
}

}  // namespace

uint32_t d3d8_format_to_dxgi(uint32_t format) {
  if (const FormatRow* r = row_of(format)) return r->dxgi;
  log_line("D3D8: Unknown format 0x%X, using R8G8B8A8", format);
  return dxgi::R8G8B8A8_UNORM;
}

uint32_t d3d8_format_bits(uint32_t format) {
  const FormatRow* r = row_of(format);
  // An unknown code counts as 32 bits, which matches the R8G8B8A8 format that d3d8_format_to_dxgi
  // falls back to.
  return r ? r->bits : 32;
}

bool d3d8_format_is_compressed(uint32_t f) {
  return format_is_compressed(f) || (f >= 87 && f <= 90) || (f >= 117 && f <= 120);
}

uint32_t d3d8_format_block_bytes(uint32_t f) {
  if (!d3d8_format_is_compressed(f)) return 0;
  // The three 8-byte codes are those of the BC1 row; the other block formats take 16 bytes per 4 x
  // 4 block.
  return f == 12 || f == 88 || f == 120 ? 8 : 16;
}

// The ranges cannot be derived from the DXGI format: codes 45 and 49 count as depth although they
// share the R16_FLOAT row with the colour codes 33 and 91.
bool d3d8_format_is_depth(uint32_t f) { return (f >= 42 && f <= 49) || (f >= 84 && f <= 86) || (f >= 114 && f <= 116); }
bool d3d8_format_is_paletted(uint32_t f) { return f == D3D8_FORMAT_PALETTIZED; }
bool d3d8_format_is_swizzled(uint32_t f) { return format_is_swizzled(f); }

// Keep this list equal to the cases of d3d8_convert_texels. A code found only there would never be
// converted by the prepare functions, and one found only here would merely be copied into scratch.
bool d3d8_format_needs_conversion(uint32_t f) {
  switch (f) {
    case 1: case 9: case 11: case 24: case 27: case 36: case 37: case 52: case 56: case 57: case 61: case 62:
    case 68: case 69: case 75: case 76: case 78: case 95: case 96: case 99: case 108: case 109: case 121:
      return true;
    default:
      return false;
  }
}

// The prepare functions size the output buffer and its pitch from this, so it must match what each
// conversion writes per texel. Codes not named here keep their stored size, since their conversion
// only rearranges or masks bits.
uint32_t d3d8_format_converted_bits(uint32_t f) {
  if (f == 1 || f == 27) return 16;
  if (f == 11 || f == 36 || f == 37) return 32;
  return d3d8_format_bits(f);
}

uint32_t d3d8_format_row_pitch(uint32_t f, uint32_t width) {
  // A partial block still takes a whole one: code 12 at width 5 gives 2 blocks of 8 bytes, 16 in
  // all.
  if (const uint32_t block = d3d8_format_block_bytes(f)) return (width + 3) / 4 * block;
  // The product is formed in 64 bits so that width times bits cannot wrap before the division by
  // 8.
  return static_cast<uint32_t>(uint64_t{width} * d3d8_format_bits(f) / 8);
}

void d3d8_convert_texels(uint32_t f, uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst,
                         uint32_t palette_index) {
  const size_t n = size_t{width} * height;
  switch (f) {
    case 1: case 27:
      for (size_t i = 0; i < n; ++i) {
        // Each 4-bit half widens to a full byte, since 15 x 17 = 255. The byte 0xA3 becomes 51
        // (low half) and then 170 (high half).
        dst[2 * i] = static_cast<uint8_t>((src[i] & 0xF) * 17);
        dst[2 * i + 1] = static_cast<uint8_t>((src[i] >> 4) * 17);
      }
      return;
    case 9: case 24:
      for (size_t i = 0; i < n; ++i) {
        const uint32_t w = load16(src + 2 * i);
        // The low five and the high five bits each move to the top of their own byte, which keeps
        // their sign bit in place for the SNORM format. The six bits between them are dropped.
        dst[2 * i] = static_cast<uint8_t>((w * 8) & 0xFF);
        dst[2 * i + 1] = static_cast<uint8_t>(((w >> 11) * 8) & 0xFF);
      }
      return;
    case 11: {
      const uint32_t* palette = d3d8_palette(palette_index <= 3 ? palette_index : 0);
      for (size_t i = 0; i < n; ++i) {
        const uint32_t p = palette[src[i]];
        dst[4 * i] = static_cast<uint8_t>(p >> 16);
        dst[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        dst[4 * i + 2] = static_cast<uint8_t>(p);
        dst[4 * i + 3] = static_cast<uint8_t>(p >> 24);
      }
      return;
    }
    case 36: convert_yuv(src, dst, width, height, 0, 1, 2, 3); return;
    case 37: convert_yuv(src, dst, width, height, 1, 0, 3, 2); return;
    case 52: case 68: case 95: case 99: reverse_components(src, dst, n, 2); return;
    case 69: case 75: case 96: case 121: reverse_components(src, dst, n, 4); return;
    case 56: case 61:
      for (size_t i = 0; i < n; ++i) {
        const uint16_t w = load16(src + 2 * i);
        // Rotates right by one, bringing the lowest bit to the top, where B5G5R5A1 holds alpha:
        // 0x0001 becomes 0x8000.
        store16(dst + 2 * i, static_cast<uint16_t>(w >> 1 | w << 15));
      }
      return;
    case 57: case 62:
      for (size_t i = 0; i < n; ++i) {
        const uint16_t w = load16(src + 2 * i);
        // Rotates right by four, so the lowest four bits land in the alpha place of B4G4R4A4:
        // 0x123F becomes 0xF123.
        store16(dst + 2 * i, static_cast<uint16_t>(w >> 4 | w << 12));
      }
      return;
    case 76: case 78: case 108: case 109:
      for (size_t i = 0; i < n; ++i) {
        const uint32_t w = load32(src + 4 * i);
        // Swaps the ten-bit fields at bits 0 and 20 and leaves the middle field and the top two
        // bits alone: 0x000003FF becomes 0x3FF00000.
        store32(dst + 4 * i, (w & 0xC00FFC00u) | (w & 0x3FFu) << 20 | (w >> 20 & 0x3FFu));
      }
      return;
    default: {
      const size_t row = size_t{width} * d3d8_format_bits(f) / 8;
      for (uint32_t y = 0; y < height; ++y) std::memcpy(dst + y * row, src + y * row, row);
      return;
    }
  }
}

void d3d8_deswizzle_2d(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t bytes) {
  uint32_t mask_x = 0, mask_y = 0;
  swizzle_masks(width, height, mask_x, mask_y);
  uint32_t oy = 0;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = dst + size_t{y} * width * bytes;
    uint32_t ox = 0;
    for (uint32_t x = 0; x < width; ++x) {
      // The x and y offsets occupy separate bits of the Morton index, so adding them combines them
      // without a carry.
      const uint8_t* s = src + size_t{ox + oy} * bytes;
      switch (bytes) {
        case 1: row[x] = *s; break;
        case 2: store16(row + 2 * x, load16(s)); break;
        case 4: store32(row + 4 * x, load32(s)); break;
        default: std::memcpy(row + size_t{x} * bytes, s, bytes); break;
      }
      // Counts upward within the mask bits alone, as the subtraction carries across the gaps. With
      // mask 0101 the offset runs 0, 1, 4, 5 and then back to 0.
      ox = (ox - mask_x) & mask_x;
    }
    oy = (oy - mask_y) & mask_y;
  }
}

void d3d8_deswizzle_3d(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t depth,
                       uint32_t bytes) {
  size_t out = 0;
  for (uint32_t z = 0; z < depth; ++z)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        uint64_t index = 0;
        uint32_t bit = 0, xx = x, yy = y, zz = z, w = width, h = height, d = depth;
        // Takes one bit from x, y and z in turn, and a dimension drops out once it is used up. In
        // a 4 x 2 x 1 level, x = 3 and y = 1 give index 7. Sizes have to be powers of two: a width
        // of 3 yields a single x bit, so x = 2 would read texel 0.
        while (w > 1 || h > 1 || d > 1) {
          if (w > 1) {
            index |= uint64_t{xx & 1} << bit++;
            xx >>= 1;
            w >>= 1;
          }
          if (h > 1) {
            index |= uint64_t{yy & 1} << bit++;
            yy >>= 1;
            h >>= 1;
          }
          if (d > 1) {
            index |= uint64_t{zz & 1} << bit++;
            zz >>= 1;
            d >>= 1;
          }
        }
        std::memcpy(dst + out * bytes, src + index * bytes, bytes);
        ++out;
      }
}

namespace {

// Resizes a scratch buffer; false when the memory cannot be had.
bool take(std::vector<uint8_t>& buffer, size_t size) {
  try {
    // A failed resize leaves the buffer as it was, and callers change their result only after
    // success, so data already prepared stays valid.
    buffer.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

TexelUpload d3d8_prepare_texels(uint32_t f, uint32_t width, uint32_t height, const uint8_t* src, uint32_t src_pitch,
                                uint32_t palette_index, TexelScratch& scratch) {
  // Starts out as the caller's own bytes, which are handed on without a copy if no step applies.
  // Compressed rows are rows of blocks, so a height of 5 gives 2.
  TexelUpload up{src, src_pitch, d3d8_format_is_compressed(f) ? (height + 3) / 4 : height};
  if (d3d8_format_is_swizzled(f) && !d3d8_format_is_compressed(f)) {
    // Deswizzling moves whole stored texels, so it uses the stored size and has to precede any
    // conversion that widens them. One-byte texels of an 8 x 8 level take 64 bytes here, and 256
    // once converted to four bytes each.
    const uint32_t bytes = d3d8_format_bits(f) / 8;
    if (take(scratch.linear, size_t{width} * height * bytes)) {
      d3d8_deswizzle_2d(scratch.linear.data(), up.data, width, height, bytes);
      up.data = scratch.linear.data();
      up.pitch = width * bytes;
    }
  }
  if (d3d8_format_needs_conversion(f)) {
    const uint32_t bytes = d3d8_format_converted_bits(f) / 8;
    if (take(scratch.converted, size_t{width} * height * bytes)) {
      // Reads from up.data, which may already be the linear buffer; the second buffer keeps source
      // and destination apart.
      d3d8_convert_texels(f, width, height, up.data, scratch.converted.data(), palette_index);
      up.data = scratch.converted.data();
      up.pitch = width * bytes;
      up.rows = height;
    }
  }
  return up;
}

VolumeUpload d3d8_prepare_volume_texels(uint32_t f, uint32_t width, uint32_t height, uint32_t depth,
                                        const uint8_t* src, uint32_t row_pitch, uint32_t rows,
                                        uint32_t palette_index, TexelScratch& scratch) {
  VolumeUpload up{src, row_pitch, row_pitch * rows};
  const uint32_t bytes = d3d8_format_bits(f) / 8;
  if (d3d8_format_is_swizzled(f) && !d3d8_format_is_compressed(f) &&
      take(scratch.linear, size_t{width} * height * depth * bytes)) {
    d3d8_deswizzle_3d(scratch.linear.data(), up.data, width, height, depth, bytes);
    up.data = scratch.linear.data();
    up.row_pitch = width * bytes;
    // The deswizzled slices are tightly packed, so the pitches passed in no longer hold, and the
    // conversion below steps through the source by this value.
    up.slice_pitch = up.row_pitch * height;
  }
  if (d3d8_format_needs_conversion(f)) {
    const uint32_t out_bytes = d3d8_format_converted_bits(f) / 8;
    const size_t out_slice = size_t{width} * height * out_bytes;
    if (take(scratch.converted, out_slice * depth)) {
      // Source and output advance by different slice sizes, because a conversion can change the
      // bytes per texel.
      for (uint32_t z = 0; z < depth; ++z)
        d3d8_convert_texels(f, width, height, up.data + size_t{z} * up.slice_pitch,
                            scratch.converted.data() + z * out_slice, palette_index);
      up.data = scratch.converted.data();
      up.row_pitch = width * out_bytes;
      up.slice_pitch = static_cast<uint32_t>(out_slice);
    }
  }
  return up;
}
