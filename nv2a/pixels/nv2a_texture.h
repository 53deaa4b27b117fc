// The four NV2A texture stages: the texture methods decoded into `TextureStage` records, the
// texel formats (swizzled, pitch-linear, palettised, S3TC blocks, packed YUV), texel fetch with
// the address modes, and point or bilinear sampling.
//
// Texture, palette and block addresses come from the game. A stage whose texels (or palette)
// reach outside guest memory is refused when it is validated: its fetches fail, and the first
// fetch of such a texture prints one "[TEX]" line.
#pragma once
#include <cstdint>

#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_lanes.h"

constexpr uint32_t NV2A_TEXTURE_STAGES = 4;

// The last word of each texture method (index (method - 0x1B00) / 4), for the state dumps.
struct TextureMethodShadow {
  uint32_t words[64];
  uint8_t written[64];
};

const TextureMethodShadow& texture_method_shadow_record();

// One texture method word of subchannel 0 (0x1B00-0x1BFC): decoded into its stage, which is
// validated again; every word is also recorded in the shadow.
void texture_method(uint32_t method, uint32_t param);
// Records the word in the shadow and validates stage 0 again.
void texture_method_shadow(uint32_t method, uint32_t param);
// Derives `valid`: address, width and height non-zero, the format swizzled or compressed or the
// pitch non-zero, and every byte the stage can read inside guest memory.
void texture_stage_validate(uint32_t stage);
// Whether the stage was refused because its texels or palette reach outside guest memory.
bool texture_stage_out_of_range(uint32_t stage);
// Prints the stage's "[TEX]" refusal line once per texture (address, size and format).
void texture_report_out_of_range(uint32_t stage);
// The same line for a copy of the stage's record.
void texture_report_out_of_range_of(uint32_t stage, const TextureStage& t);

// The state of one stage with its range data, so a caller can replace a stage for a while and
// put it back exactly.
struct TextureStageSnapshot {
  TextureStage record;
  uint64_t extent;
  uint32_t out_of_range;
};
TextureStageSnapshot texture_stage_save(uint32_t stage);
void texture_stage_restore(uint32_t stage, const TextureStageSnapshot& snap);

bool format_is_compressed(uint32_t format);
bool format_is_swizzled(uint32_t format);
bool format_swizzled_or_compressed(uint32_t format);
uint32_t format_bytes_per_texel(uint32_t format);
// The linear twin of a swizzled format code (other codes unchanged).
uint32_t linear_format_of(uint32_t format);
// One texel of packed YUV as A8R8G8B8 (video-range luma and chroma; each channel clamped).
uint32_t yuv_to_argb(int32_t y, int32_t u, int32_t v);
// An n-bit channel widened to 8 bits: value x 255 / (2^bits - 1), truncated.
inline uint32_t channel_to_8bit(uint32_t value, uint32_t bits) { return value * 255u / ((1u << bits) - 1u); }

// x / 255 for every byte x, computed once: the colour unpacking of every texel and combiner
// constant reads it in place of four divisions (the values are the divisions' own).
struct ByteUnitTable {
  float v[256];
  constexpr ByteUnitTable() : v{} {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
  }
};
inline constexpr ByteUnitTable BYTE_UNIT{};
// A packed A8R8G8B8 colour as red, green, blue, alpha in [0, 1].
inline void unpack_argb(uint32_t c, float out[4]) {
  out[0] = BYTE_UNIT.v[(c >> 16) & 0xFF];
  out[1] = BYTE_UNIT.v[(c >> 8) & 0xFF];
  out[2] = BYTE_UNIT.v[c & 0xFF];
  out[3] = BYTE_UNIT.v[c >> 24];
}

// Bytes of one cube face of the stage, all levels, rounded up to 128.
uint32_t texture_face_size(uint32_t stage);
// (texture_face_size_of, of a stage record, is given to the back ends: nv2a_backend.h.)

inline int texel_fetch_stage0(int32_t x, int32_t y, uint32_t* out) { return texel_fetch(0, 0, x, y, out); }
// Texel (x, y) of an S3TC texture (0x0C, 0x0E, 0x0F) at guest address `base`; false when the
// block lies outside guest memory.
bool dxt_decode_texel(uint32_t base, uint32_t format, uint32_t x, uint32_t y, uint32_t width, uint32_t* out);
// Texel e (0-15) of a 16-byte S3TC block (for DXT1 only the first 8 bytes are read).
uint32_t dxt_decode_block_texel(const uint8_t* block, uint32_t format, uint32_t e);

// Samples the stage at (s, t): normalised for swizzled and compressed formats, texels for
// linear ones. out = red, green, blue, alpha in [0, 1]; a failed fetch samples white.
void sample_stage(uint32_t stage, uint32_t face, float s, float t, float out[4]);

// What validation derives beside a stage's record: the bytes past the address that fetches may
// read (every cube face included), the swizzle masks, and whether the range check refused the
// stage.
struct StageExtra {
  uint64_t extent = 0;
  uint32_t xmask = 0, ymask = 0;
  // Power-of-two sizes: the low `common_bits` bits of x and y interleave (x first) and the
  // larger dimension's remaining bits sit on top; other sizes deposit bit by bit.
  uint32_t pow2 = 0, common_bits = 0, x_larger = 0;
  uint32_t out_of_range = 0;
};

// sample_stage with the stage's record read once: a rasteriser drawing many pixels under one
// texture state prepares the sampler when the state is taken and samples with it per pixel.
// The sampler holds its own copy of the stage's record and range data, so texture methods
// written after it was made do not change what it samples (the texels themselves are read from
// guest memory when sampled).
struct StageSampler;
// How a sampler samples four pixels (see sampler_sample4).
using SampleFour = void (*)(const StageSampler& sampler, F4 s, F4 t, uint32_t lanes, F4 out[4]);
// How it samples four pixels at (s / q, t / q) (see sampler_sample4_over).
using SampleFourOver = void (*)(const StageSampler& sampler, F4 s, F4 t, F4 q, uint32_t lanes, F4 out[4]);
struct StageSampler {
  TextureStage t;
  StageExtra extra;
  uint32_t kind, fmt, bytes;  // how texels are found and decoded
  uint32_t stage, face;
  float width, height;  // normalised coordinates are scaled by these when `scaled`
  uint8_t scaled, bilinear;
  // Set for a wrapped swizzled A8R8G8B8 texture wholly in guest memory: its texels in the host
  // view, and the masks that wrap x and y.
  const uint8_t* direct;
  uint32_t xwrap, ywrap;
  // The direct view's values for its sampling in lanes, x in the low four and y in the high
  // four: the size, the wrap masks, the swizzle masks and their complements, and the mask
  // of the low common_bits bits. (Read from here, they cost a load each; built as constants in
  // registers they would cost three instructions each.)
  float lanes_size[8];
  uint32_t lanes_wrap[8], lanes_mask[8], lanes_unmask[8], lanes_low[8];
  // Set for a clamped A8R8G8B8 or X8R8G8B8 texture wholly in guest memory (a render target or a
  // picture drawn to its edges): its texels in the host view, read at coordinates clamped to
  // [0, xlast] and [0, ylast] as the fetch clamps them; `clamped_pitch` is a linear texture's row
  // bytes (0: swizzled, a power-of-two size), `clamped_alpha` is or'ed into each texel (X8R8G8B8's
  // opaque alpha). Its lanes: lanes_size holds the scales of s and t (1 for a linear texture),
  // lanes_last the last column and row as floats, lanes_scale the bytes of a column and of a row
  // of a linear texture, and lanes_low, lanes_mask and lanes_unmask a swizzled one's masks.
  const uint8_t* clamped;
  uint32_t xlast, ylast, clamped_pitch, clamped_alpha;
  float lanes_last[8];
  uint32_t lanes_scale[8];
  // The four-pixel sample, chosen when the sampler is made from its kind, filter and wrap: a
  // sample of a direct view runs in lanes, as does a bilinear sample of a clamped view (the
  // bilinear ones in 256-bit lanes where lanes_avx2() says so); any other sample goes lane by
  // lane through sampler_sample.
  SampleFour sample4;
  // The same at the quotients: the AVX2 bilinear kernels divide s and t in one 256-bit division,
  // the others divide each and call sample4.
  SampleFourOver sample4_over;
};
StageSampler sampler_for_stage(uint32_t stage, uint32_t face);
// The sampler's texture at `face` bytes past its address (a cube face), from its own copy.
StageSampler sampler_for_face(const StageSampler& sampler, uint32_t face);
void sampler_sample(const StageSampler& sampler, float s, float t, float out[4]);
// texel_fetch through the sampler's copy of its stage (at its face).
int sampler_fetch(const StageSampler& sampler, int32_t x, int32_t y, uint32_t* out);
// sampler_sample for four pixels, one per lane; lanes whose bit is clear in `lanes` are not
// sampled (their outputs are undefined). Each sampled lane gets the bits sampler_sample gives.
inline void sampler_sample4(const StageSampler& sampler, F4 s, F4 t, uint32_t lanes, F4 out[4]) {
  sampler.sample4(sampler, s, t, lanes, out);
}
// sampler_sample4 at (s / q, t / q), lane by lane: each sampled lane gets the bits sampler_sample
// gives at the two quotients.
inline void sampler_sample4_over(const StageSampler& sampler, F4 s, F4 t, F4 q, uint32_t lanes, F4 out[4]) {
  sampler.sample4_over(sampler, s, t, q, lanes, out);
}

// Back to the start state.
void nv2a_texture_reset();
