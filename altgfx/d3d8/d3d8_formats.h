// Texture format codes and texel upload: for every console format code (0 to 122) the DXGI
// format that stands for it and the properties of its storage (bits per texel, blocks, depth,
// palette, swizzle, conversion), the texel conversions, the two- and three-dimensional
// deswizzles, and the preparation of one two-dimensional level for Direct3D 11 (made linear,
// converted). The swizzle order and the swizzled-code list are the NV2A emulation's own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// DXGI_FORMAT values the table names (checked against the real headers by the Windows build).
namespace dxgi {
enum : uint32_t {
  R32G32B32A32_FLOAT = 2, R32G32B32A32_SINT = 4, R32G32B32_FLOAT = 6, R16G16B16A16_FLOAT = 10,
  R16G16B16A16_UNORM = 11, R16G16B16A16_SNORM = 13, R32G32_FLOAT = 16, R10G10B10A2_UNORM = 24,
  R11G11B10_FLOAT = 26, R8G8B8A8_UNORM = 28, R8G8B8A8_SNORM = 31, R16G16_FLOAT = 34, R16G16_UNORM = 35,
  R16G16_SNORM = 37, D32_FLOAT = 40, R32_FLOAT = 41, R32_UINT = 42, D24_UNORM_S8_UINT = 45, R8G8_UNORM = 49,
  R8G8_SNORM = 51, R16_FLOAT = 54, D16_UNORM = 55, R16_UNORM = 56, R16_UINT = 57, R8_UNORM = 61, A8_UNORM = 65,
  BC1_UNORM = 71, BC2_UNORM = 74, BC3_UNORM = 77, BC5_UNORM = 83, B5G6R5_UNORM = 85, B5G5R5A1_UNORM = 86,
  B8G8R8A8_UNORM = 87, B8G8R8X8_UNORM = 88, B4G4R4A4_UNORM = 115,
};
}  // namespace dxgi

// The DXGI format of a code; a code without a row logs "D3D8: Unknown format 0x%X, using
// R8G8B8A8" on every lookup and answers R8G8B8A8_UNORM.
uint32_t d3d8_format_to_dxgi(uint32_t format);
uint32_t d3d8_format_bits(uint32_t format);            // stored bits per texel
bool d3d8_format_is_compressed(uint32_t format);       // 4 x 4 blocks
uint32_t d3d8_format_block_bytes(uint32_t format);     // 8 or 16 for a compressed code, else 0
bool d3d8_format_is_depth(uint32_t format);
bool d3d8_format_is_paletted(uint32_t format);         // code 11
bool d3d8_format_is_swizzled(uint32_t format);
bool d3d8_format_needs_conversion(uint32_t format);
uint32_t d3d8_format_converted_bits(uint32_t format);
// Bytes of one row of texels (of blocks, for a compressed code) at `width`.
uint32_t d3d8_format_row_pitch(uint32_t format, uint32_t width);

constexpr uint32_t D3D8_FORMAT_PALETTIZED = 11;
constexpr uint32_t D3D8_FORMAT_LIN_A8R8G8B8 = 18;  // the framebuffer window's video texture
constexpr uint32_t D3D8_FORMAT_D16 = 44;

// Converts width x height texels from tightly packed source rows into tightly packed rows of the
// converted size; palette index above 3 reads palette 0. A code without a conversion is copied.
void d3d8_convert_texels(uint32_t format, uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst,
                         uint32_t palette_index);
// Linear texel (x, y) of a width x height level of `bytes`-byte texels is the swizzled texel at
// the Morton index of (x, y); `dst` receives tightly packed rows.
void d3d8_deswizzle_2d(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t bytes);
void d3d8_deswizzle_3d(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t depth,
                       uint32_t bytes);

// One two-dimensional level made ready for a subresource update: the bytes, the row pitch and
// the row count. Temporary buffers live in `scratch` (freed with it); a buffer that cannot be
// had leaves its step out and the texels go on as they are.
struct TexelUpload {
  const uint8_t* data;
  uint32_t pitch;
  uint32_t rows;
};
struct TexelScratch {
  std::vector<uint8_t> linear, converted;
};
TexelUpload d3d8_prepare_texels(uint32_t format, uint32_t width, uint32_t height, const uint8_t* src,
                                uint32_t src_pitch, uint32_t palette_index, TexelScratch& scratch);
// One level of a volume texture prepared the same way: the three-dimensional deswizzle, then the
// conversion slice by slice. `slice_pitch` is the row pitch x rows of what is handed on.
struct VolumeUpload {
  const uint8_t* data;
  uint32_t row_pitch;
  uint32_t slice_pitch;
};
VolumeUpload d3d8_prepare_volume_texels(uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                                        const uint8_t* src, uint32_t row_pitch, uint32_t rows,
                                        uint32_t palette_index, TexelScratch& scratch);
