#include "nv2a/pixels/nv2a_texture.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"

namespace {

bool is_pow2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint32_t log2_pow2(uint32_t v) { return static_cast<uint32_t>(__builtin_ctz(v)); }

void set_swizzle(StageExtra& e, uint32_t w, uint32_t h) {
  swizzle_masks(w, h, e.xmask, e.ymask);
  e.pow2 = is_pow2(w) && is_pow2(h);
  if (e.pow2) {
    const uint32_t lw = log2_pow2(w), lh = log2_pow2(h);
    e.common_bits = lw < lh ? lw : lh;
    e.x_larger = lw >= lh;
  }
}

// Spreads the low 16 bits of v into the even bit positions.
inline uint32_t spread_bits(uint32_t v) {
  v &= 0xFFFF;
  v = (v | v << 8) & 0x00FF00FFu;
  v = (v | v << 4) & 0x0F0F0F0Fu;
  v = (v | v << 2) & 0x33333333u;
  v = (v | v << 1) & 0x55555555u;
  return v;
}

// Morton offset of a wrapped texel (x < width, y < height).
inline uint32_t swizzle_offset(const StageExtra& e, uint32_t x, uint32_t y) {
  if (!e.pow2) return swizzle_deposit(x, e.xmask) | swizzle_deposit(y, e.ymask);
  const uint32_t m = e.common_bits, low = (1u << m) - 1u;
  const uint32_t high = (e.x_larger ? x : y) >> m;
  return spread_bits(x & low) | spread_bits(y & low) << 1 | high << (2 * m);
}

#ifdef VEXLIN_LANES_AVX2
bool avx2_supported() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
#else
bool avx2_supported() { return false; }
#endif

struct TextureState {
  // The vector path of the samplers and combiner programs: read where they are made (the
  // push-buffer thread), written by lanes_use_avx2. A chosen setting: the reset keeps it.
  std::atomic<bool> avx2{avx2_supported()};
  TextureStage stages[NV2A_TEXTURE_STAGES] = {};
  StageExtra extra[NV2A_TEXTURE_STAGES] = {};
  TextureMethodShadow shadow = {};
  // Key of the last refused texture reported per stage, so each texture prints one line.
  std::atomic<uint64_t> reported[NV2A_TEXTURE_STAGES] = {};
  RateLimit report_rl;
};
TextureState g_tex;

// 4096 decoded S3TC blocks per sampling thread; a hit needs the block's bytes to match, so a
// rewritten block is decoded again.
constexpr uint32_t DXT_CACHE_ENTRIES = 4096;
struct DxtCacheEntry {
  uint64_t address;
  uint32_t format;
  uint8_t bytes[16];
  uint32_t texels[16];
};
thread_local std::unique_ptr<DxtCacheEntry[]> t_dxt_cache;
thread_local bool t_dxt_cache_failed = false;

DxtCacheEntry* dxt_cache() {
  if (!t_dxt_cache && !t_dxt_cache_failed) {
    t_dxt_cache.reset(new (std::nothrow) DxtCacheEntry[DXT_CACHE_ENTRIES]());
    t_dxt_cache_failed = !t_dxt_cache;
  }
  return t_dxt_cache.get();
}

uint32_t dxt_block_bytes(uint32_t format) { return format == 0x0C ? 8u : 16u; }

bool is_yuv(uint32_t format) { return format == 0x24 || format == 0x25; }

// Bytes one texel read takes for the format's decode rule (a YUV read takes its texel pair).
uint32_t element_bytes(uint32_t format) { return is_yuv(format) ? 4u : format_bytes_per_texel(format); }

bool readable(uint32_t address, uint64_t size) {
  if (size == 0) return true;
  if (size > 0xFFFFFFFFu) return false;
  return guest_span_ok(address, static_cast<uint32_t>(size)) && guest_mapped(address, static_cast<uint32_t>(size));
}

uint64_t face_bytes(const TextureStage& t) {
  if (!format_swizzled_or_compressed(t.format)) {
    return (uint64_t{t.height} * t.pitch + 127u) & ~uint64_t{127};
  }
  const uint32_t levels = std::max(t.levels, 1u);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    const uint32_t w = i < 32 ? t.width >> i : 0, h = i < 32 ? t.height >> i : 0;
    if (format_is_compressed(t.format)) {
      const uint64_t bw = w ? (w + 3u) >> 2 : 1u, bh = h ? (h + 3u) >> 2 : 1u;
      sum += bw * bh * dxt_block_bytes(t.format);
    } else {
      sum += uint64_t{format_bytes_per_texel(t.format)} * std::max(w, 1u) * std::max(h, 1u);
    }
  }
  return (sum + 127u) & ~uint64_t{127};
}

// Bytes past the address that a fetch of level 0 can touch, plus the other cube faces.
uint64_t stage_extent(const TextureStage& t) {
  const uint32_t f = t.format;
  uint64_t level0;
  if (format_is_compressed(f)) {
    level0 = uint64_t{(t.width + 3u) >> 2} * ((t.height + 3u) >> 2) * dxt_block_bytes(f);
  } else if (format_is_swizzled(f)) {
    level0 = uint64_t{t.width} * t.height * element_bytes(linear_format_of(f));
  } else {
    const uint64_t row = is_yuv(f) ? uint64_t{(t.width + 1u) & ~1u} * 2u : uint64_t{t.width} * element_bytes(f);
    level0 = t.height ? uint64_t{t.height - 1u} * t.pitch + row : 0;
  }
  return level0 + (t.cube ? 5u * face_bytes(t) : 0u);
}

void derive(const TextureStage& t, StageExtra& e, bool& in_memory) {
  e.extent = stage_extent(t);
  set_swizzle(e, t.width, t.height);
  in_memory = readable(t.address, e.extent);
  if (in_memory && linear_format_of(t.format) == 0x0B && t.palette != 0) in_memory = readable(t.palette, 1024);
}

inline int32_t wrap_coord(int32_t c, uint32_t n, uint32_t mode) {
  if (n == 0) return 0;
  // For a power-of-two size the wrapped and mirrored values are the low bits of c (two's
  // complement), the same values the divisions below give.
  if (is_pow2(n) && (mode == 1 || mode == 2)) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (mode == 1) return static_cast<int32_t>(u & (n - 1u));
    const uint32_t k = u & (2u * n - 1u);
    if (n <= 0x40000000u) return static_cast<int32_t>(k < n ? k : 2u * n - k - 1u);
  }
  const int64_t nn = n;
  if (mode == 1) return static_cast<int32_t>(((c % nn) + nn) % nn);
  if (mode == 2) {
    const int64_t k = ((c % (2 * nn)) + 2 * nn) % (2 * nn);
    return static_cast<int32_t>(k < nn ? k : 2 * nn - k - 1);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(c, 0, nn - 1));
}

uint32_t expand565(uint16_t c) {
  return 0xFF000000u | channel_to_8bit((c >> 11) & 31, 5) << 16 | channel_to_8bit((c >> 5) & 63, 6) << 8 |
         channel_to_8bit(c & 31, 5);
}

uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Decodes one element already read from guest memory by the (linear) decode rule.
bool decode_element(uint32_t format, const uint8_t* e, uint32_t x, uint32_t palette, uint32_t* out) {
  uint16_t h;
  uint32_t w;
  switch (format) {
    case 0x0B:
      if (palette == 0) return false;
      *out = guest_read<uint32_t>(palette + 4u * e[0]);
      return true;
    case 0x10:
      std::memcpy(&h, e, 2);
      *out = (h & 0x8000 ? 0xFF000000u : 0u) | channel_to_8bit((h >> 10) & 31, 5) << 16 |
             channel_to_8bit((h >> 5) & 31, 5) << 8 | channel_to_8bit(h & 31, 5);
      return true;
    case 0x11:
      std::memcpy(&h, e, 2);
      *out = expand565(h);
      return true;
    case 0x12:
      std::memcpy(out, e, 4);
      return true;
    case 0x13:
      *out = 0xFF000000u | e[0] * 0x010101u;
      return true;
    case 0x1C:
      std::memcpy(&h, e, 2);
      *out = 0xFF000000u | channel_to_8bit((h >> 10) & 31, 5) << 16 | channel_to_8bit((h >> 5) & 31, 5) << 8 |
             channel_to_8bit(h & 31, 5);
      return true;
    case 0x1D:
      std::memcpy(&h, e, 2);
      *out = channel_to_8bit(h >> 12, 4) << 24 | channel_to_8bit((h >> 8) & 15, 4) << 16 |
             channel_to_8bit((h >> 4) & 15, 4) << 8 | channel_to_8bit(h & 15, 4);
      return true;
    case 0x1E:
      std::memcpy(&w, e, 4);
      *out = w | 0xFF000000u;
      return true;
    case 0x1F:
      *out = uint32_t{e[0]} << 24 | 0xFFFFFFu;
      return true;
    case 0x24:
      *out = yuv_to_argb(e[(x & 1) ? 2 : 0], e[1], e[3]);
      return true;
    case 0x25:
      *out = yuv_to_argb(e[(x & 1) ? 3 : 1], e[0], e[2]);
      return true;
    case 0x3F:
      std::memcpy(&w, e, 4);
      *out = (w & 0xFF00FF00u) | (w & 0xFF) << 16 | (w >> 16 & 0xFF);
      return true;
    case 0x40:
      std::memcpy(&w, e, 4);
      *out = __builtin_bswap32(w);
      return true;
    case 0x41:
      std::memcpy(&w, e, 4);
      *out = w >> 8 | w << 24;
      return true;
    default:
      return false;
  }
}

// The cached decode of the S3TC block at `block` (guest address, already range-checked).
uint32_t dxt_cached_texel(uint32_t block, uint32_t format, uint32_t e) {
  uint8_t bytes[16] = {};
  std::memcpy(bytes, g2h(block), dxt_block_bytes(format));
  DxtCacheEntry* cache = dxt_cache();
  if (!cache) return dxt_decode_block_texel(bytes, format, e);
  DxtCacheEntry& c = cache[((block / dxt_block_bytes(format)) ^ (block >> 16)) & (DXT_CACHE_ENTRIES - 1)];
  if (c.address != block || c.format != format || std::memcmp(c.bytes, bytes, 16) != 0) {
    c.address = block;
    c.format = format;
    std::memcpy(c.bytes, bytes, 16);
    for (uint32_t i = 0; i < 16; ++i) c.texels[i] = dxt_decode_block_texel(bytes, format, i);
  }
  return c.texels[e];
}

// floor() to an integer coordinate; NaN and huge values (game data) land on a defined texel.
int32_t floor_coord(float v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::floor(std::clamp(v, -1073741824.0f, 1073741824.0f)));
}

// How one stage's texels are found, read from its record once per sample rather than once per
// texel (a bilinear sample fetches four).
enum class TexelKind : uint32_t { COMPRESSED, SWIZZLED, LINEAR };
struct FetchPlan {
  const TextureStage* t;
  const StageExtra* e;
  TexelKind kind;
  uint32_t fmt;    // the decode rule's (linear) format
  uint32_t bytes;  // element bytes of fmt, or the block bytes of a compressed format
};

FetchPlan fetch_plan(const TextureStage& t, const StageExtra& e) {
  FetchPlan p;
  p.t = &t;
  p.e = &e;
  const uint32_t f = t.format;
  if (format_is_compressed(f)) {
    p.kind = TexelKind::COMPRESSED;
    p.fmt = f;
    p.bytes = dxt_block_bytes(f);
  } else {
    p.kind = format_is_swizzled(f) ? TexelKind::SWIZZLED : TexelKind::LINEAR;
    p.fmt = p.kind == TexelKind::SWIZZLED ? linear_format_of(f) : f;
    p.bytes = element_bytes(p.fmt);
  }
  return p;
}

// texel_fetch by a plan of a valid stage (forced inline into the four fetches of a sample).
[[gnu::always_inline]] inline int fetch_planned(const FetchPlan& p, uint32_t face, int32_t x, int32_t y, uint32_t* out) {
  const TextureStage& t = *p.t;
  const StageExtra& e = *p.e;
  if (t.border_from_colour && ((t.address_u == 4 && static_cast<uint32_t>(x) >= t.width) ||
                               (t.address_v == 4 && static_cast<uint32_t>(y) >= t.height))) {
    *out = t.border_colour;
    return 1;
  }
  const uint32_t xw = static_cast<uint32_t>(wrap_coord(x, t.width, t.address_u));
  const uint32_t yw = static_cast<uint32_t>(wrap_coord(y, t.height, t.address_v));
  if (p.kind == TexelKind::COMPRESSED) {
    const uint32_t bb = p.bytes;
    const uint64_t off = uint64_t{face} + uint64_t{bb} * (uint64_t{(t.width + 3u) >> 2} * (yw >> 2) + (xw >> 2));
    if (off + bb > e.extent) return 0;
    *out = dxt_cached_texel(t.address + static_cast<uint32_t>(off), p.fmt, (yw & 3) * 4 + (xw & 3));
    return 1;
  }
  const uint32_t n = p.bytes;
  uint64_t off;
  if (p.kind == TexelKind::SWIZZLED) {
    off = uint64_t{face} + uint64_t{swizzle_offset(e, xw, yw)} * n;
  } else {
    const uint64_t row = uint64_t{face} + uint64_t{yw} * t.pitch;
    off = row + (is_yuv(p.fmt) ? 2u * uint64_t{xw & ~1u} : uint64_t{xw} * n);
  }
  if (off + n > e.extent) return 0;
  if (p.fmt == 0x12) {  // A8R8G8B8: the texel is the element
    std::memcpy(out, g2h(t.address + static_cast<uint32_t>(off)), 4);
    return 1;
  }
  uint8_t el[4];
  std::memcpy(el, g2h(t.address + static_cast<uint32_t>(off)), n);
  return decode_element(p.fmt, el, xw, t.palette, out) ? 1 : 0;
}

// texel_fetch by a plan: a stage refused for its range prints its line and fetches nothing.
[[gnu::always_inline]] inline int fetch_valid_or_report(const FetchPlan& p, uint32_t stage, uint32_t face, int32_t x,
                                                        int32_t y, uint32_t* out) {
  if (p.t->valid) return fetch_planned(p, face, x, y, out);
  if (p.e->out_of_range) texture_report_out_of_range_of(stage, *p.t);
  return 0;
}

// One texel unpacked, white when it cannot be fetched (forced inline: a bilinear sample takes four).
[[gnu::always_inline]] inline void fetch_or_white(const FetchPlan& p, uint32_t stage, uint32_t face, int32_t x, int32_t y,
                                                  float out[4]) {
  uint32_t c;
  if (fetch_valid_or_report(p, stage, face, x, y, &c)) unpack_argb(c, out);
  else out[0] = out[1] = out[2] = out[3] = 1.0f;
}

}  // namespace

TextureStage& texture_stage(uint32_t stage) { return g_tex.stages[stage & 3]; }
const TextureMethodShadow& texture_method_shadow_record() { return g_tex.shadow; }

uint32_t yuv_to_argb(int32_t y, int32_t u, int32_t v) {
  const int32_t yy = 298 * y;
  const uint32_t r = clamp_byte((yy + 409 * v - 56992) >> 8);
  const uint32_t g = clamp_byte((yy - 100 * u - 208 * v + 34784) >> 8);
  const uint32_t b = clamp_byte((yy + 516 * u - 70688) >> 8);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

bool format_is_compressed(uint32_t f) { return f == 0x0C || f == 0x0E || f == 0x0F; }

bool format_is_swizzled(uint32_t f) {
  if (format_is_compressed(f)) return false;
  if ((f >= 0x10 && f <= 0x18) || (f >= 0x1B && f <= 0x20) || f == 0x24 || f == 0x25) return false;
  if ((f >= 0x2A && f <= 0x31) || (f >= 0x35 && f <= 0x37) || (f >= 0x3D && f <= 0x41)) return false;
  if ((f >= 0x54 && f <= 0x63) || (f >= 0x65 && f <= 0x7A)) return false;
  return true;
}

bool format_swizzled_or_compressed(uint32_t f) { return format_is_compressed(f) || format_is_swizzled(f); }

uint32_t format_bytes_per_texel(uint32_t f) {
  switch (f) {
    case 0: case 0x01: case 0x0B: case 0x13: case 0x19: case 0x1F: return 1;
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x10: case 0x11: case 0x1C: case 0x1D: return 2;
    default: return 4;
  }
}

uint32_t linear_format_of(uint32_t f) {
  switch (f) {
    case 0: return 0x13;
    case 0x02: return 0x10;
    case 0x03: return 0x1C;
    case 0x04: return 0x1D;
    case 0x05: return 0x11;
    case 0x06: return 0x12;
    case 0x07: return 0x1E;
    case 0x19: return 0x1F;
    default: return f;
  }
}

void texture_stage_validate(uint32_t stage) {
  TextureStage& t = g_tex.stages[stage & 3];
  StageExtra& e = g_tex.extra[stage & 3];
  bool in_memory = false;
  derive(t, e, in_memory);
  const bool shaped = t.address != 0 && t.width != 0 && t.height != 0 &&
                      (format_swizzled_or_compressed(t.format) || t.pitch != 0);
  e.out_of_range = shaped && !in_memory;
  t.valid = shaped && in_memory;
}

bool texture_stage_out_of_range(uint32_t stage) { return g_tex.extra[stage & 3].out_of_range != 0; }

void texture_report_out_of_range(uint32_t stage) { texture_report_out_of_range_of(stage, g_tex.stages[stage & 3]); }

void texture_report_out_of_range_of(uint32_t stage, const TextureStage& t) {
  const uint64_t key = uint64_t{t.address} << 32 ^ uint64_t{t.width} << 20 ^ uint64_t{t.height} << 8 ^ t.format ^
                       uint64_t{t.palette} << 12;
  if (g_tex.reported[stage & 3].exchange(key, std::memory_order_relaxed) == key) return;
  if (!rate_first_then_pow2(g_tex.report_rl, 16)) return;
  log_line("[TEX] stage %u texture at 0x%08X (%ux%u format %02X, palette 0x%08X) reaches outside guest memory; "
           "skipped",
           stage & 3, t.address, t.width, t.height, t.format, t.palette);
}

TextureStageSnapshot texture_stage_save(uint32_t stage) {
  const StageExtra& e = g_tex.extra[stage & 3];
  return {g_tex.stages[stage & 3], e.extent, e.out_of_range};
}

void texture_stage_restore(uint32_t stage, const TextureStageSnapshot& snap) {
  g_tex.stages[stage & 3] = snap.record;
  StageExtra& e = g_tex.extra[stage & 3];
  e.extent = snap.extent;
  e.out_of_range = snap.out_of_range;
  set_swizzle(e, snap.record.width, snap.record.height);
}

void texture_method_shadow(uint32_t method, uint32_t param) {
  const uint32_t i = ((method - nv2a_methods::SET_TEXTURE_OFFSET) / 4) & 63;
  g_tex.shadow.words[i] = param;
  g_tex.shadow.written[i] = 1;
  texture_stage_validate(0);
}

void texture_method(uint32_t method, uint32_t param) {
  using namespace nv2a_methods;
  if (method < SET_TEXTURE_OFFSET || method >= TEXTURE_STAGES_END) return;
  const uint32_t stage = (method - SET_TEXTURE_OFFSET) / TEXTURE_STAGE_STRIDE;
  TextureStage& t = g_tex.stages[stage];
  // The stage-0 method of the same word.
  switch (SET_TEXTURE_OFFSET + (method - SET_TEXTURE_OFFSET) % TEXTURE_STAGE_STRIDE) {
    case SET_TEXTURE_OFFSET: t.address = resolve_device_address(param); break;
    case SET_TEXTURE_FORMAT:
      t.format = (param >> 8) & 0xFF;
      t.levels = (param >> 16) & 0xF;
      t.border_from_colour = (param >> 3) & 1;
      t.cube = (param >> 2) & 1;
      if (format_swizzled_or_compressed(t.format)) {
        t.width = 1u << ((param >> 20) & 0xF);
        t.height = 1u << ((param >> 24) & 0xF);
      }
      break;
    case SET_TEXTURE_ADDRESS:
      t.address_u = param & 0xF;
      t.address_v = (param >> 8) & 0xF;
      break;
    case SET_TEXTURE_CONTROL1: t.pitch = param >> 16; break;
    case SET_TEXTURE_FILTER: t.filter = param; break;
    case SET_TEXTURE_IMAGE_RECT:
      t.width = param >> 16;
      t.height = param & 0xFFFF;
      break;
    case SET_TEXTURE_PALETTE: t.palette = resolve_device_address(param & ~0x3Fu); break;
    case SET_TEXTURE_BORDER_COLOR: t.border_colour = param; break;
    default: break;
  }
  texture_stage_validate(stage);
  texture_method_shadow(method, param);
}

uint32_t texture_face_size_of(const TextureStage& t) {
  return static_cast<uint32_t>(std::min<uint64_t>(face_bytes(t), 0xFFFFFFFFu));
}
uint32_t texture_face_size(uint32_t stage) { return texture_face_size_of(g_tex.stages[stage & 3]); }

uint32_t dxt_decode_block_texel(const uint8_t* b, uint32_t format, uint32_t e) {
  uint32_t alpha = 255;
  if (format == 0x0E) {
    const uint32_t byte = b[e >> 1];
    alpha = ((e & 1) ? byte >> 4 : byte & 15) * 17;
  } else if (format == 0x0F) {
    const uint32_t a0 = b[0], a1 = b[1];
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t{b[2 + i]} << (8 * i);
    const uint32_t idx = (bits >> (3 * e)) & 7;
    uint32_t table[8];
    table[0] = a0;
    table[1] = a1;
    if (a0 > a1) {
      for (uint32_t k = 1; k <= 6; ++k) table[1 + k] = ((7 - k) * a0 + k * a1) / 7;
    } else {
      for (uint32_t k = 1; k <= 4; ++k) table[1 + k] = ((5 - k) * a0 + k * a1) / 5;
      table[6] = 0;
      table[7] = 255;
    }
    alpha = table[idx];
  }
  const uint8_t* c = format == 0x0C ? b : b + 8;
  uint16_t c0, c1;
  uint32_t indices;
  std::memcpy(&c0, c, 2);
  std::memcpy(&c1, c + 2, 2);
  std::memcpy(&indices, c + 4, 4);
  const uint32_t p0 = expand565(c0), p1 = expand565(c1);
  const bool four = c0 > c1 || format != 0x0C;
  const uint32_t idx = (indices >> (2 * e)) & 3;
  uint32_t rgb = 0;
  if (idx == 0) {
    rgb = p0 & 0xFFFFFF;
  } else if (idx == 1) {
    rgb = p1 & 0xFFFFFF;
  } else if (!four && idx == 3) {
    return 0;  // DXT1 three-colour mode: transparent black
  } else {
    for (int sh = 0; sh <= 16; sh += 8) {
      const uint32_t a = (p0 >> sh) & 0xFF, bb = (p1 >> sh) & 0xFF;
      uint32_t v;
      if (four) v = idx == 2 ? (2 * a + bb) / 3 : (a + 2 * bb) / 3;
      else v = (a + bb) / 2;
      rgb |= v << sh;
    }
  }
  return alpha << 24 | rgb;
}

bool dxt_decode_texel(uint32_t base, uint32_t format, uint32_t x, uint32_t y, uint32_t width, uint32_t* out) {
  if (!format_is_compressed(format)) return false;
  const uint32_t bb = dxt_block_bytes(format);
  const uint64_t block = base + uint64_t{bb} * (uint64_t{(width + 3u) >> 2} * (y >> 2) + (x >> 2));
  if (block > 0xFFFFFFFFu || !readable(static_cast<uint32_t>(block), bb)) return false;
  uint8_t bytes[16] = {};
  std::memcpy(bytes, g2h(static_cast<uint32_t>(block)), bb);
  *out = dxt_decode_block_texel(bytes, format, (y & 3) * 4 + (x & 3));
  return true;
}

int texel_fetch(uint32_t stage, uint32_t face, int32_t x, int32_t y, uint32_t* out) {
  return fetch_valid_or_report(fetch_plan(g_tex.stages[stage & 3], g_tex.extra[stage & 3]), stage, face, x, y, out);
}

namespace {


void sample4_lanes(const StageSampler& sm, F4 s, F4 t, uint32_t lanes, F4 out[4]);
void sample4_direct_bilinear(const StageSampler& sm, F4 s, F4 t, uint32_t lanes, F4 out[4]);
void sample4_direct_point(const StageSampler& sm, F4 s, F4 t, uint32_t lanes, F4 out[4]);
void sample4_clamped_bilinear(const StageSampler& sm, F4 s, F4 t, uint32_t lanes, F4 out[4]);
#ifdef VEXLIN_LANES_AVX2
void sample4_direct_bilinear_avx2(const StageSampler& sm, F4 s, F4 t, uint32_t lanes, F4 out[4]);
void sample4_over_direct_bilinear_avx2(const StageSampler& sm, F4 s, F4 t, F4 q, uint32_t lanes, F4 out[4]);
void sample4_clamped_bilinear_avx2(const StageSampler& sm, F4 s, F4 t, uint32_t lanes, F4 out[4]);
void sample4_over_clamped_bilinear_avx2(const StageSampler& sm, F4 s, F4 t, F4 q, uint32_t lanes, F4 out[4]);
#endif

// Any sample at the quotients: each divided, then the sampler's four-pixel kernel.
void sample4_over_lanes(const StageSampler& sm, F4 s, F4 t, F4 q, uint32_t lanes, F4 out[4]) {
  sm.sample4(sm, s / q, t / q, lanes, out);
}

SampleFourOver sample4_over_kernel([[maybe_unused]] const StageSampler& sm) {
#ifdef VEXLIN_LANES_AVX2
  if (sm.sample4 == sample4_direct_bilinear_avx2) return sample4_over_direct_bilinear_avx2;
  if (sm.sample4 == sample4_clamped_bilinear_avx2) return sample4_over_clamped_bilinear_avx2;
#endif
  return sample4_over_lanes;
}

SampleFour sample4_kernel(const StageSampler& sm) {
#ifdef VEXLIN_LANES_AVX2
  const bool avx2 = g_tex.avx2.load(std::memory_order_relaxed);
#else
  [[maybe_unused]] const bool avx2 = false;
#endif
  if (sm.clamped && sm.bilinear) {
#ifdef VEXLIN_LANES_AVX2
    if (avx2) return sample4_clamped_bilinear_avx2;
#endif
    return sample4_clamped_bilinear;
  }
  if (!sm.direct) return sample4_lanes;
  if (!sm.bilinear) return sample4_direct_point;
#ifdef VEXLIN_LANES_AVX2
  if (avx2) return sample4_direct_bilinear_avx2;
#endif
  return sample4_direct_bilinear;
}

StageSampler make_sampler(const TextureStage& ts, const StageExtra& extra, uint32_t stage, uint32_t face) {
  StageSampler r{};
  r.t = ts;
  r.extra = extra;
  const FetchPlan plan = fetch_plan(r.t, r.extra);
  r.kind = static_cast<uint32_t>(plan.kind);
  r.fmt = plan.fmt;
  r.bytes = plan.bytes;
  r.stage = stage;
  r.face = face;
  r.scaled = format_swizzled_or_compressed(ts.format) ? 1 : 0;
  r.width = static_cast<float>(ts.width);
  r.height = static_cast<float>(ts.height);
  const uint32_t mag = (ts.filter >> 24) & 0xF, min = (ts.filter >> 16) & 0xFF;
  r.bilinear = (mag == 2 || min == 2 || min == 4 || min == 6) ? 1 : 0;
  // The common game texture: a valid swizzled A8R8G8B8 power-of-two texture, wrapped on both
  // axes and wholly inside guest memory. Its texels are read straight from the host view:
  // wrapping gives the low bits of the coordinate, no border applies and no offset can pass the
  // extent, so the reads are texel_fetch's.
  const StageExtra& e = extra;
  if (ts.valid && face == 0 && plan.kind == TexelKind::SWIZZLED && plan.fmt == 0x12 && e.pow2 &&
      ts.address_u == 1 && ts.address_v == 1 && uint64_t{ts.width} * ts.height * 4u <= e.extent) {
    r.direct = static_cast<const uint8_t*>(g2h(ts.address));
    r.xwrap = ts.width - 1u;
    r.ywrap = ts.height - 1u;
    for (int i = 0; i < 8; ++i) {
      const bool y = i >= 4;
      r.lanes_size[i] = y ? r.height : r.width;
      r.lanes_wrap[i] = y ? r.ywrap : r.xwrap;
      r.lanes_mask[i] = y ? e.ymask : e.xmask;
      r.lanes_unmask[i] = ~r.lanes_mask[i];
      r.lanes_low[i] = (1u << e.common_bits) - 1u;
    }
  } else if (ts.valid && face == 0 && ts.address_u == 3 && ts.address_v == 3 && (plan.fmt == 0x12 || plan.fmt == 0x1E) &&
             ((plan.kind == TexelKind::SWIZZLED && e.pow2 && uint64_t{ts.width} * ts.height * 4u <= e.extent) ||
              (plan.kind == TexelKind::LINEAR &&
               uint64_t{ts.pitch} * (ts.height - 1u) + uint64_t{ts.width} * 4u <= std::min<uint64_t>(e.extent, UINT32_MAX)))) {
    // A clamped 32-bit texture (full-screen passes sample render targets this way): clamping
    // keeps every coordinate on a texel inside the extent, so its reads are texel_fetch's too.
    r.clamped = static_cast<const uint8_t*>(g2h(ts.address));
    r.xlast = ts.width - 1u;
    r.ylast = ts.height - 1u;
    r.clamped_pitch = plan.kind == TexelKind::LINEAR ? ts.pitch : 0u;
    r.clamped_alpha = plan.fmt == 0x1E ? 0xFF000000u : 0u;
    for (int i = 0; i < 8; ++i) {
      const bool y = i >= 4;
      r.lanes_size[i] = r.scaled ? (y ? r.height : r.width) : 1.0f;
      r.lanes_last[i] = static_cast<float>(y ? r.ylast : r.xlast);
      r.lanes_scale[i] = y ? r.clamped_pitch : 4u;
      r.lanes_mask[i] = y ? e.ymask : e.xmask;
      r.lanes_unmask[i] = ~r.lanes_mask[i];
      r.lanes_low[i] = (1u << e.common_bits) - 1u;
    }
  }
  r.sample4 = sample4_kernel(r);
  r.sample4_over = sample4_over_kernel(r);
  return r;
}

}  // namespace

StageSampler sampler_for_stage(uint32_t stage, uint32_t face) {
  return make_sampler(g_tex.stages[stage & 3], g_tex.extra[stage & 3], stage, face);
}

StageSampler sampler_for_face(const StageSampler& sm, uint32_t face) { return make_sampler(sm.t, sm.extra, sm.stage, face); }

int sampler_fetch(const StageSampler& sm, int32_t x, int32_t y, uint32_t* out) {
  return fetch_valid_or_report(fetch_plan(sm.t, sm.extra), sm.stage, sm.face, x, y, out);
}

namespace {

// A texel of a sampler with a direct view, unpacked.
[[gnu::always_inline]] inline void direct_texel(const StageSampler& sm, const StageExtra& e, int32_t x, int32_t y,
                                                float out[4]) {
  const uint32_t xw = static_cast<uint32_t>(x) & sm.xwrap, yw = static_cast<uint32_t>(y) & sm.ywrap;
  uint32_t c;
  std::memcpy(&c, sm.direct + size_t{swizzle_offset(e, xw, yw)} * 4u, 4);
  unpack_argb(c, out);
}

// The packed texel of a clamped view at (x, y), clamped to its edges.
[[gnu::always_inline]] inline uint32_t clamped_texel_bits(const StageSampler& sm, int32_t x, int32_t y) {
  const uint32_t xc = static_cast<uint32_t>(std::clamp<int32_t>(x, 0, static_cast<int32_t>(sm.xlast)));
  const uint32_t yc = static_cast<uint32_t>(std::clamp<int32_t>(y, 0, static_cast<int32_t>(sm.ylast)));
  const size_t off = sm.clamped_pitch ? size_t{yc} * sm.clamped_pitch + size_t{xc} * 4u
                                      : size_t{swizzle_offset(sm.extra, xc, yc)} * 4u;
  uint32_t c;
  std::memcpy(&c, sm.clamped + off, 4);
  return c | sm.clamped_alpha;
}

}  // namespace

void sampler_sample(const StageSampler& sm, float s, float t, float out[4]) {
  if (sm.scaled) {
    s *= sm.width;
    t *= sm.height;
  }
  const FetchPlan plan{&sm.t, &sm.extra, static_cast<TexelKind>(sm.kind), sm.fmt, sm.bytes};
  const uint32_t stage = sm.stage, face = sm.face;
  if (!sm.bilinear) {
    if (sm.clamped) unpack_argb(clamped_texel_bits(sm, floor_coord(s), floor_coord(t)), out);
    else fetch_or_white(plan, stage, face, floor_coord(s), floor_coord(t), out);
    return;
  }
  const float sp = s - 0.5f, tp = t - 0.5f;
  const int32_t x0 = floor_coord(sp), y0 = floor_coord(tp);
  float fs = sp - static_cast<float>(x0), ft = tp - static_cast<float>(y0);
  if (!(fs >= 0.0f && fs <= 1.0f)) fs = 0.0f;  // NaN or a clamped huge coordinate
  if (!(ft >= 0.0f && ft <= 1.0f)) ft = 0.0f;
  float t00[4], t10[4], t01[4], t11[4];
  if (sm.direct) {
    direct_texel(sm, *plan.e, x0, y0, t00);
    direct_texel(sm, *plan.e, x0 + 1, y0, t10);
    direct_texel(sm, *plan.e, x0, y0 + 1, t01);
    direct_texel(sm, *plan.e, x0 + 1, y0 + 1, t11);
  } else if (sm.clamped) {
    unpack_argb(clamped_texel_bits(sm, x0, y0), t00);
    unpack_argb(clamped_texel_bits(sm, x0 + 1, y0), t10);
    unpack_argb(clamped_texel_bits(sm, x0, y0 + 1), t01);
    unpack_argb(clamped_texel_bits(sm, x0 + 1, y0 + 1), t11);
  } else {
    fetch_or_white(plan, stage, face, x0, y0, t00);
    fetch_or_white(plan, stage, face, x0 + 1, y0, t10);
    fetch_or_white(plan, stage, face, x0, y0 + 1, t01);
    fetch_or_white(plan, stage, face, x0 + 1, y0 + 1, t11);
  }
  for (int c = 0; c < 4; ++c)
    out[c] = ((1.0f - fs) * t00[c] + fs * t10[c]) * (1.0f - ft) + ((1.0f - fs) * t01[c] + fs * t11[c]) * ft;
}

#ifdef VEXLIN_LANES_AVX2
// Integer constants of the 256-bit sampling in eight lanes: the byte and nibble moves and the
// nibble spreads of spread_xy8, 1 and the masks of the red, green and blue bytes (blue's is the byte
// mask). Neither const nor of this file alone: GCC
// would fold such a table into vectors it builds in registers three instructions each, where a
// load from here is one. Aligned to whole cache lines, which it shares with no other data: every
// raster thread reads it for every four pixels, and the push-buffer thread's counters that
// the linker placed beside it moved its lines to that thread for each triangle.
struct SampleLanes {
  uint32_t bytes_apart[8], nibble_lo[8], nibble_hi[8], nibble_spread[8], one[8], channel[3][8];
};
static_assert(sizeof(SampleLanes) % 64 == 0, "the table fills whole cache lines, so no other data shares them");
#define VEXLIN_LANES8(v) {v, v, v, v, v, v, v, v}
alignas(64) SampleLanes nv2a_sample_lanes = {
    // Bytes 0 and 1 of each lane to its bytes 0 and 2, the others cleared (shuffle indices count
    // from the start of each 128-bit half).
    {0x80018000u, 0x80058004u, 0x80098008u, 0x800D800Cu, 0x80018000u, 0x80058004u, 0x80098008u, 0x800D800Cu},
    VEXLIN_LANES8(0x000F000Fu),
    VEXLIN_LANES8(0x0F000F00u),
    // Nibble n spread (bit i to bit 2i) by index n; in the high half moved up one more.
    {0x05040100u, 0x15141110u, 0x45444140u, 0x55545150u, 0x0A080200u, 0x2A282220u, 0x8A888280u, 0xAAA8A2A0u},
    VEXLIN_LANES8(1u),
    {VEXLIN_LANES8(0xFF0000u), VEXLIN_LANES8(0xFF00u), VEXLIN_LANES8(0xFFu)}};
#undef VEXLIN_LANES8
#endif

namespace {

// spread_bits of each lane.
inline __m128i spread_bits4(__m128i v) {
  v = _mm_and_si128(v, _mm_set1_epi32(0xFFFF));
  v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_set1_epi32(0x00FF00FF));
  v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 4)), _mm_set1_epi32(0x0F0F0F0F));
  v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 2)), _mm_set1_epi32(0x33333333));
  v = _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, 1)), _mm_set1_epi32(0x55555555));
  return v;
}

// The part of a power-of-two swizzle offset that one wrapped axis gives: its low `common_bits`
// bits spread (moved up one for y), and its remaining bits above all the spread ones (only the
// larger axis has any: the smaller one's values lie below 2^common_bits). The offset of (x, y) is
// the x part or'ed with the y part, as swizzle_offset computes it.
// `low` holds the mask of the low bits in each lane.
inline __m128i swizzle_axis4(const StageExtra& e, __m128i v, __m128i low, int y_axis) {
  const uint32_t m = e.common_bits;
  const __m128i part = _mm_sll_epi32(spread_bits4(_mm_and_si128(v, low)), _mm_cvtsi32_si128(y_axis));
  const __m128i high = _mm_srl_epi32(v, _mm_cvtsi32_si128(static_cast<int>(m)));
  return _mm_or_si128(part, _mm_sll_epi32(high, _mm_cvtsi32_si128(static_cast<int>(2 * m))));
}

// floor_coord of each lane, for the direct kernels, whose results are wrapped: a NaN takes the
// clamp's upper bound (min gives its second operand when either is NaN) where floor_coord gives
// 0, and both wrap to texel 0, as every wrap mask lies below 2^30.
inline __m128i floor_wrapped4(F4 v) {
  const F4 c = _mm_max_ps(_mm_min_ps(v, f4(1073741824.0f)), f4(-1073741824.0f));
  const __m128i i = _mm_cvttps_epi32(c);
  // Truncation rounds negative fractions up: one less there.
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), c)));
}

// Four direct texels at the given swizzle offsets, packed.
inline __m128i direct_texels4(const uint8_t* base, __m128i offsets) {
  alignas(16) uint32_t off[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(off), offsets);
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&c[i], base + size_t{off[i]} * 4u, 4);
  return lanes_u32(c);
}

// Channel C of the bilinear mix of four packed texel quads, unpacked as it is mixed (the
// operations of sampler_sample's mix, one channel at a time so the values stay in registers).
template <int C>
[[gnu::always_inline]] inline F4 bilinear_channel4(__m128i t00, __m128i t10, __m128i t01, __m128i t11, F4 rs, F4 fs,
                                                   F4 rt, F4 ft) {
  return (rs * unpack_channel4<C>(t00) + fs * unpack_channel4<C>(t10)) * rt +
         (rs * unpack_channel4<C>(t01) + fs * unpack_channel4<C>(t11)) * ft;
}

// Any sample, lane by lane.
void sample4_lanes(const StageSampler& sm, F4 s, F4 t, uint32_t lanes, F4 out[4]) {
  alignas(16) float ss[4], ts[4], o[4][4] = {};
  _mm_store_ps(ss, s);
  _mm_store_ps(ts, t);
  for (int i = 0; i < 4; ++i)
    if (lanes >> i & 1) sampler_sample(sm, ss[i], ts[i], o[i]);
  for (int k = 0; k < 4; ++k) out[k] = _mm_set_ps(o[3][k], o[2][k], o[1][k], o[0][k]);
}

// The sampler's lane values: x in the first four, y in the last four.
inline __m128i lanes4(const uint32_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); }

// A point sample of a direct view (a swizzled format, so its coordinates are scaled), in lanes:
// the texel at the floor of each coordinate, wrapped. Every lane's texel lies inside the view.
void sample4_direct_point(const StageSampler& sm, F4 s, F4 t, uint32_t, F4 out[4]) {
  const __m128i x = floor_wrapped4(s * _mm_loadu_ps(sm.lanes_size)), y = floor_wrapped4(t * _mm_loadu_ps(sm.lanes_size + 4));
  const __m128i low = lanes4(sm.lanes_low);
  const __m128i px = swizzle_axis4(sm.extra, _mm_and_si128(x, lanes4(sm.lanes_wrap)), low, 0);
  const __m128i py = swizzle_axis4(sm.extra, _mm_and_si128(y, lanes4(sm.lanes_wrap + 4)), low, 1);
  unpack_argb4(direct_texels4(sm.direct, _mm_or_si128(px, py)), out);
}

// A bilinear sample of a direct view (a swizzled format, so its coordinates are scaled), in
// lanes. Every lane's four texels lie inside the view, so lanes left out are sampled as well.
void sample4_direct_bilinear(const StageSampler& sm, F4 s, F4 t, uint32_t, F4 out[4]) {
  const F4 sp = s * _mm_loadu_ps(sm.lanes_size) - f4(0.5f), tp = t * _mm_loadu_ps(sm.lanes_size + 4) - f4(0.5f);
  const __m128i x0 = floor_wrapped4(sp), y0 = floor_wrapped4(tp);
  F4 fs = sp - _mm_cvtepi32_ps(x0), ft = tp - _mm_cvtepi32_ps(y0);
  // NaN or a clamped huge coordinate: no fraction.
  fs = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(fs, _mm_setzero_ps()), _mm_cmple_ps(fs, f4(1.0f))), fs);
  ft = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(ft, _mm_setzero_ps()), _mm_cmple_ps(ft, f4(1.0f))), ft);
  const StageExtra& e = sm.extra;
  const __m128i one = _mm_set1_epi32(1), low = lanes4(sm.lanes_low);
  const __m128i px0 = swizzle_axis4(e, _mm_and_si128(x0, lanes4(sm.lanes_wrap)), low, 0);
  const __m128i py0 = swizzle_axis4(e, _mm_and_si128(y0, lanes4(sm.lanes_wrap + 4)), low, 1);
  // The next column's and row's parts from these: with the bits outside an axis's mask set, + 1
  // carries through them to the axis's next bit, and the carry out of its top bit is the wrap
  // (the masks are those of the whole power-of-two size, which the wrap masks select).
  const __m128i px1 =
      _mm_and_si128(_mm_add_epi32(_mm_or_si128(px0, lanes4(sm.lanes_unmask)), one), lanes4(sm.lanes_mask));
  const __m128i py1 =
      _mm_and_si128(_mm_add_epi32(_mm_or_si128(py0, lanes4(sm.lanes_unmask + 4)), one), lanes4(sm.lanes_mask + 4));
  const __m128i t00 = direct_texels4(sm.direct, _mm_or_si128(px0, py0));
  const __m128i t10 = direct_texels4(sm.direct, _mm_or_si128(px1, py0));
  const __m128i t01 = direct_texels4(sm.direct, _mm_or_si128(px0, py1));
  const __m128i t11 = direct_texels4(sm.direct, _mm_or_si128(px1, py1));
  const F4 rs = f4(1.0f) - fs, rt = f4(1.0f) - ft;
  out[0] = bilinear_channel4<0>(t00, t10, t01, t11, rs, fs, rt, ft);
  out[1] = bilinear_channel4<1>(t00, t10, t01, t11, rs, fs, rt, ft);
  out[2] = bilinear_channel4<2>(t00, t10, t01, t11, rs, fs, rt, ft);
  out[3] = bilinear_channel4<3>(t00, t10, t01, t11, rs, fs, rt, ft);
}

// Each lane of `a` times `b`, the low 32 bits of the product.
inline __m128i mul_lanes_u32(__m128i a, uint32_t b) {
  const __m128i bb = _mm_set1_epi32(static_cast<int>(b));
  const __m128i even = _mm_mul_epu32(a, bb), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), bb);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Four texels of a clamped view at the byte offsets, packed.
inline __m128i clamped_texels4(const StageSampler& sm, __m128i bytes) {
  alignas(16) uint32_t off[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(off), bytes);
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&c[i], sm.clamped + off[i], 4);
  return _mm_or_si128(lanes_u32(c), _mm_set1_epi32(static_cast<int>(sm.clamped_alpha)));
}

// A bilinear sample of a clamped view, in lanes: the coordinates floored as floor_coord floors
// them, the fractions as sampler_sample takes them, and each lane's columns and rows clamped to
// the view's edges, so lanes left out are sampled as well. A NaN converts to INT32_MIN, which
// clamps to texel 0 as floor_coord's 0 does; its fraction is cleared, so the texels past it
// weigh 0. The clamps run on the floors as floats, which hold them exactly (every value below
// 2^24 in size is exact, and larger ones clamp to an edge all the same).
void sample4_clamped_bilinear(const StageSampler& sm, F4 s, F4 t, uint32_t, F4 out[4]) {
  F4 sp = s, tp = t;
  if (sm.scaled) {
    sp = sp * f4(sm.width);
    tp = tp * f4(sm.height);
  }
  sp = sp - f4(0.5f);
  tp = tp - f4(0.5f);
  const auto floor_clamped = [](F4 v) {
    // The bound first, so a NaN passes the clamp.
    const F4 c = _mm_max_ps(f4(-1073741824.0f), _mm_min_ps(f4(1073741824.0f), v));
    const __m128i i = _mm_cvttps_epi32(c);
    return _mm_cvtepi32_ps(_mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), c))));
  };
  const F4 x0 = floor_clamped(sp), y0 = floor_clamped(tp);
  F4 fs = sp - x0, ft = tp - y0;
  fs = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(fs, _mm_setzero_ps()), _mm_cmple_ps(fs, f4(1.0f))), fs);
  ft = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(ft, _mm_setzero_ps()), _mm_cmple_ps(ft, f4(1.0f))), ft);
  const auto edge = [](F4 v, F4 last) { return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), last)); };
  const F4 xl = f4(static_cast<float>(sm.xlast)), yl = f4(static_cast<float>(sm.ylast));
  const __m128i cx0 = edge(x0, xl), cx1 = edge(x0 + f4(1.0f), xl), cy0 = edge(y0, yl), cy1 = edge(y0 + f4(1.0f), yl);
  // Each column's and row's share of the byte offsets, taken once and added (their bits never
  // overlap in a swizzled view, so adding is or'ing them there).
  __m128i bx0, bx1, by0, by1;
  if (sm.clamped_pitch) {
    bx0 = _mm_slli_epi32(cx0, 2);
    bx1 = _mm_slli_epi32(cx1, 2);
    by0 = mul_lanes_u32(cy0, sm.clamped_pitch);
    by1 = mul_lanes_u32(cy1, sm.clamped_pitch);
  } else {
    const __m128i low = lanes4(sm.lanes_low);
    bx0 = _mm_slli_epi32(swizzle_axis4(sm.extra, cx0, low, 0), 2);
    bx1 = _mm_slli_epi32(swizzle_axis4(sm.extra, cx1, low, 0), 2);
    by0 = _mm_slli_epi32(swizzle_axis4(sm.extra, cy0, low, 1), 2);
    by1 = _mm_slli_epi32(swizzle_axis4(sm.extra, cy1, low, 1), 2);
  }
  const __m128i t00 = clamped_texels4(sm, _mm_add_epi32(bx0, by0)), t10 = clamped_texels4(sm, _mm_add_epi32(bx1, by0));
  const __m128i t01 = clamped_texels4(sm, _mm_add_epi32(bx0, by1)), t11 = clamped_texels4(sm, _mm_add_epi32(bx1, by1));
  const F4 rs = f4(1.0f) - fs, rt = f4(1.0f) - ft;
  out[0] = bilinear_channel4<0>(t00, t10, t01, t11, rs, fs, rt, ft);
  out[1] = bilinear_channel4<1>(t00, t10, t01, t11, rs, fs, rt, ft);
  out[2] = bilinear_channel4<2>(t00, t10, t01, t11, rs, fs, rt, ft);
  out[3] = bilinear_channel4<3>(t00, t10, t01, t11, rs, fs, rt, ft);
}

#ifdef VEXLIN_LANES_AVX2
// sample4_direct_bilinear in 256-bit lanes: s and t side by side (s low, t high) through the
// scaling, floor, wrap and swizzle; the texels of the left and of the right column, each row 0
// low and row 1 high, through the unpacking and the mix. Every value is the one the 128-bit
// kernel computes, by the same operation.
#define VEXLIN_AVX2 [[gnu::target("avx2,fma")]] inline
#define VEXLIN_AVX2_LAMBDA __attribute__((always_inline, target("avx2,fma")))
VEXLIN_AVX2 __m256i lanes8(const uint32_t* v) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)); }
// spread_bits of eight lanes below 2^16, moved up one in the high half (y's): the value's two
// bytes apart in bytes 0 and 2, its four nibbles one to a byte, and each nibble spread to its
// byte by a table (a nibble k's bits go to bits 8k .. 8k + 7, where spread_bits puts them).
VEXLIN_AVX2 __m256i spread_xy8(__m256i v) {
  const __m256i bytes = _mm256_shuffle_epi8(v, lanes8(nv2a_sample_lanes.bytes_apart));
  const __m256i nibbles = _mm256_or_si256(_mm256_and_si256(bytes, lanes8(nv2a_sample_lanes.nibble_lo)),
                                          _mm256_and_si256(_mm256_slli_epi32(bytes, 4), lanes8(nv2a_sample_lanes.nibble_hi)));
  return _mm256_shuffle_epi8(lanes8(nv2a_sample_lanes.nibble_spread), nibbles);
}

// swizzle_axis4 of x (low) and y (high) below the sizes of a power-of-two texture.
VEXLIN_AVX2 __m256i swizzle_xy8(const StageSampler& sm, __m256i v) {
  const uint32_t m = sm.extra.common_bits;
  const __m256i spread = spread_xy8(_mm256_and_si256(v, lanes8(sm.lanes_low)));
  const __m256i high = _mm256_srl_epi32(v, _mm_cvtsi32_si128(static_cast<int>(m)));
  return _mm256_or_si256(spread, _mm256_sll_epi32(high, _mm_cvtsi32_si128(static_cast<int>(2 * m))));
}

// byte_unit4 of eight lanes whose byte sits at bit SHIFT (the rest of each lane clear): the lane
// converts exactly to b * 2^SHIFT, and the scale by 257 * 2^-(16 + SHIFT) gives byte_unit4's x
// exactly. x + x * (2^-16 + 2^-32) is then one fused step: its exact value is within 2^-39 of
// b / 255 relatively, as byte_unit4's two roundings are, so both give the division's bits (a test
// checks every byte in every channel).
template <int SHIFT>
VEXLIN_AVX2 __m256 byte_unit8(__m256i b) {
  const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(0x1.01p-8f / static_cast<float>(1u << SHIFT)));
  return _mm256_fmadd_ps(x, _mm256_set1_ps(0x1.0001p-16f), x);
}

// unpack_channel4 of eight lanes: red, green and blue masked in place, alpha shifted down (in
// place it would convert as a negative number).
template <int C>
VEXLIN_AVX2 __m256 unpack_channel8(__m256i v) {
  if (C == 3) return byte_unit8<0>(_mm256_srli_epi32(v, 24));
  constexpr int SHIFT = C == 0 ? 16 : (C == 1 ? 8 : 0);
  return byte_unit8<SHIFT>(_mm256_and_si256(v, lanes8(nv2a_sample_lanes.channel[C])));
}

// bilinear_channel4 from the left texels (t00 low, t01 high) and the right ones (t10, t11): the
// two rows' sums side by side, each times its row weight, then added.
template <int C>
VEXLIN_AVX2 F4 bilinear_channel8(__m256i left, __m256i right, __m256 rs, __m256 fs, __m256 row_weights) {
  const __m256 rows = _mm256_mul_ps(
      _mm256_add_ps(_mm256_mul_ps(rs, unpack_channel8<C>(left)), _mm256_mul_ps(fs, unpack_channel8<C>(right))),
      row_weights);
  return _mm_add_ps(_mm256_castps256_ps128(rows), _mm256_extractf128_ps(rows, 1));
}

// The bilinear mix of the left texels (row 0 low, row 1 high) and the right ones, with the
// fractions fs (low) and ft (high): weights 1 - fs and fs for both rows, 1 - ft for row 0 and ft
// for row 1.
[[gnu::always_inline]] VEXLIN_AVX2 void bilinear_mix8(__m256i left, __m256i right, __m256 f, F4 out[4]) {
  const __m256 r = _mm256_sub_ps(_mm256_set1_ps(1.0f), f);
  const __m256 rs = _mm256_permute2f128_ps(r, r, 0x00), fs = _mm256_permute2f128_ps(f, f, 0x00);
  const __m256 row_weights = _mm256_permute2f128_ps(r, f, 0x31);
  out[0] = bilinear_channel8<0>(left, right, rs, fs, row_weights);
  out[1] = bilinear_channel8<1>(left, right, rs, fs, row_weights);
  out[2] = bilinear_channel8<2>(left, right, rs, fs, row_weights);
  out[3] = bilinear_channel8<3>(left, right, rs, fs, row_weights);
}

// Eight texels at the offsets from `base` (in units of SCALE bytes), packed: eight loads, not a
// gather, which on some processors is slower and in the rasteriser's row walk measured so.
template <int SCALE>
VEXLIN_AVX2 __m256i texels8(const uint8_t* base, __m256i offsets) {
  alignas(32) uint32_t off[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(off), offsets);
  uint32_t c[8];
  for (int i = 0; i < 8; ++i) std::memcpy(&c[i], base + size_t{off[i]} * SCALE, 4);
  return _mm256_setr_epi32(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]),
                           static_cast<int>(c[3]), static_cast<int>(c[4]), static_cast<int>(c[5]),
                           static_cast<int>(c[6]), static_cast<int>(c[7]));
}

// The kernel from s (low) and t (high) side by side.
[[gnu::always_inline]] VEXLIN_AVX2 void direct_bilinear8(const StageSampler& sm, __m256 st, F4 out[4]) {
  const __m256 p = _mm256_sub_ps(_mm256_mul_ps(st, _mm256_loadu_ps(sm.lanes_size)), _mm256_set1_ps(0.5f));
  // floor_wrapped4: the clamp (a NaN to the bound), then floor. The fraction is taken from the
  // floor itself, which is the integer exactly; a NaN's fraction is NaN and is cleared below.
  const __m256 c = _mm256_max_ps(_mm256_min_ps(p, _mm256_set1_ps(1073741824.0f)), _mm256_set1_ps(-1073741824.0f));
  const __m256 fl = _mm256_floor_ps(c);
  const __m256i i = _mm256_cvttps_epi32(fl);
  __m256 f = _mm256_sub_ps(p, fl);
  f = _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(f, _mm256_set1_ps(1.0f), _CMP_LE_OQ)),
      f);
  // swizzle_axis4 of x (low) and y (high), then the next column's and row's parts.
  const __m256i part = swizzle_xy8(sm, _mm256_and_si256(i, lanes8(sm.lanes_wrap)));
  const __m256i mask = lanes8(sm.lanes_mask);
  const __m256i next =
      _mm256_and_si256(_mm256_add_epi32(_mm256_or_si256(part, lanes8(sm.lanes_unmask)), lanes8(nv2a_sample_lanes.one)), mask);
  // Offsets of the left column (x0 with y0, then y1) and of the right one (x1).
  const __m256i rows = _mm256_permute2x128_si256(part, next, 0x31);
  bilinear_mix8(texels8<4>(sm.direct, _mm256_or_si256(_mm256_permute2x128_si256(part, part, 0x00), rows)),
                texels8<4>(sm.direct, _mm256_or_si256(_mm256_permute2x128_si256(next, next, 0x00), rows)), f, out);
}

// Eight texels of a clamped view at the offsets (in units of SCALE bytes), its alpha or'ed in.
template <int SCALE>
VEXLIN_AVX2 __m256i clamped_texels8(const StageSampler& sm, __m256i offsets) {
  const __m256i texels = texels8<SCALE>(sm.clamped, offsets);
  return _mm256_or_si256(texels, _mm256_set1_epi32(static_cast<int>(sm.clamped_alpha)));
}

// The texels and mix of a clamped view from the offsets (in units of SCALE bytes) of the first
// and of the second column (low) and row (high).
template <int SCALE>
[[gnu::always_inline]] VEXLIN_AVX2 void clamped_mix8(const StageSampler& sm, __m256i o0, __m256i o1, __m256 f,
                                                     F4 out[4]) {
  const __m256i rows = _mm256_permute2x128_si256(o0, o1, 0x31);
  bilinear_mix8(clamped_texels8<SCALE>(sm, _mm256_add_epi32(_mm256_permute2x128_si256(o0, o0, 0x00), rows)),
                clamped_texels8<SCALE>(sm, _mm256_add_epi32(_mm256_permute2x128_si256(o1, o1, 0x00), rows)), f, out);
}

// sample4_clamped_bilinear in 256-bit lanes, s (low) and t (high) side by side through the
// scaling, floor, fractions, edge clamps and offsets, then the texels and mix of
// direct_bilinear8. Every value is the one the 128-bit kernel computes, by the same operation
// (a column's offset times 4 is its shift by 2).
[[gnu::always_inline]] VEXLIN_AVX2 void clamped_bilinear8(const StageSampler& sm, __m256 st, F4 out[4]) {
  // The scale is 1 where the coordinates are texels already (x * 1 is x).
  const __m256 p = _mm256_sub_ps(_mm256_mul_ps(st, _mm256_loadu_ps(sm.lanes_size)), _mm256_set1_ps(0.5f));
  const __m256 c = _mm256_max_ps(_mm256_set1_ps(-1073741824.0f), _mm256_min_ps(_mm256_set1_ps(1073741824.0f), p));
  // The 128-bit kernel floors by converting; rounding down gives the same integers (exact as
  // floats). Only two inputs differ: -0 floors to -0 there +0, and its fraction +0 there -0
  // weighs the next texel as -0 does; a NaN floors to NaN there INT32_MIN, and both clamp to texel 0 below (max
  // gives its second operand, 0, for a NaN) with the fraction cleared.
  const __m256 fl = _mm256_floor_ps(c);
  __m256 f = _mm256_sub_ps(p, fl);
  f = _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(f, _mm256_set1_ps(1.0f), _CMP_LE_OQ)),
      f);
  const __m256 last = _mm256_loadu_ps(sm.lanes_last);
  const auto edge = [&](__m256 v) VEXLIN_AVX2_LAMBDA {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), last));
  };
  const __m256i e0 = edge(fl), e1 = edge(_mm256_add_ps(fl, _mm256_set1_ps(1.0f)));
  if (sm.clamped_pitch) {  // byte offsets
    const __m256i scale = lanes8(sm.lanes_scale);
    clamped_mix8<1>(sm, _mm256_mullo_epi32(e0, scale), _mm256_mullo_epi32(e1, scale), f, out);
    return;
  }
  // Texel offsets. The second column and row are the first's (at an edge) or the next ones (e1
  // is e0 or e0 + 1, below the size): their parts come from the first's by direct_bilinear8's
  // carry, or are the first's.
  const __m256i o0 = swizzle_xy8(sm, e0);
  const __m256i next =
      _mm256_and_si256(_mm256_add_epi32(_mm256_or_si256(o0, lanes8(sm.lanes_unmask)), lanes8(nv2a_sample_lanes.one)),
                       lanes8(sm.lanes_mask));
  clamped_mix8<4>(sm, o0, _mm256_blendv_epi8(next, o0, _mm256_cmpeq_epi32(e0, e1)), f, out);
}

[[gnu::target("avx2,fma")]] void sample4_clamped_bilinear_avx2(const StageSampler& sm, F4 s, F4 t, uint32_t,
                                                               F4 out[4]) {
  clamped_bilinear8(sm, _mm256_set_m128(t, s), out);
}

[[gnu::target("avx2,fma")]] void sample4_over_clamped_bilinear_avx2(const StageSampler& sm, F4 s, F4 t, F4 q, uint32_t,
                                                                    F4 out[4]) {
  clamped_bilinear8(sm, _mm256_div_ps(_mm256_set_m128(t, s), _mm256_set_m128(q, q)), out);
}

[[gnu::target("avx2,fma")]] void sample4_direct_bilinear_avx2(const StageSampler& sm, F4 s, F4 t, uint32_t, F4 out[4]) {
  direct_bilinear8(sm, _mm256_set_m128(t, s), out);
}

// Both quotients from one division of the two numerators side by side by q beside itself.
[[gnu::target("avx2,fma")]] void sample4_over_direct_bilinear_avx2(const StageSampler& sm, F4 s, F4 t, F4 q, uint32_t,
                                                                   F4 out[4]) {
  direct_bilinear8(sm, _mm256_div_ps(_mm256_set_m128(t, s), _mm256_set_m128(q, q)), out);
}
#undef VEXLIN_AVX2
#undef VEXLIN_AVX2_LAMBDA
#endif

}  // namespace

bool lanes_avx2() { return g_tex.avx2.load(std::memory_order_relaxed); }

bool lanes_use_avx2(bool on) {
  const bool avx2 = on && avx2_supported();
  g_tex.avx2.store(avx2, std::memory_order_relaxed);
  return avx2;
}

void sample_stage(uint32_t stage, uint32_t face, float s, float t, float out[4]) {
  sampler_sample(sampler_for_stage(stage, face), s, t, out);
}

void nv2a_texture_reset() {
  for (auto& s : g_tex.stages) s = TextureStage{};
  for (auto& e : g_tex.extra) e = StageExtra{};
  g_tex.shadow = TextureMethodShadow{};
  for (auto& r : g_tex.reported) r.store(0, std::memory_order_relaxed);
  g_tex.report_rl.reset();
}
