// Texture stages: every texel format against a plainly written reference decoder on seeded
// random data, the swizzle order, address modes, sampling, the whole-texture decode and the
// range checks on game-supplied addresses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/pixels/nv2a_texture_decode.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

// ---------------------------------------------------------------- reference decoder

uint32_t ref_swizzle(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  uint32_t off = 0, bit = 0, i = 0;
  for (uint32_t o = 1; o < w || o < h; o <<= 1, ++i) {
    if (o < w) off |= ((x >> i) & 1u) << bit++;
    if (o < h) off |= ((y >> i) & 1u) << bit++;
  }
  return off;
}

uint32_t widen(uint32_t v, uint32_t bits) { return v * 255 / ((1u << bits) - 1); }
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
uint32_t u16_at(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t u32_at(const uint8_t* p) { return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint32_t clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v); }

uint32_t ref_yuv(int y, int u, int v) {
  return argb(255, clamp255((298 * y + 409 * v - 56992) >> 8), clamp255((298 * y - 100 * u - 208 * v + 34784) >> 8),
              clamp255((298 * y + 516 * u - 70688) >> 8));
}

uint32_t ref_dxt(const uint8_t* blk, uint32_t fmt, uint32_t e) {
  uint32_t alpha = 255;
  if (fmt == 0x0E) {
    alpha = ((blk[e / 2] >> ((e % 2) * 4)) & 15) * 17;
  } else if (fmt == 0x0F) {
    uint32_t a[8];
    a[0] = blk[0];
    a[1] = blk[1];
    if (a[0] > a[1]) {
      a[2] = (6 * a[0] + 1 * a[1]) / 7;
      a[3] = (5 * a[0] + 2 * a[1]) / 7;
      a[4] = (4 * a[0] + 3 * a[1]) / 7;
      a[5] = (3 * a[0] + 4 * a[1]) / 7;
      a[6] = (2 * a[0] + 5 * a[1]) / 7;
      a[7] = (1 * a[0] + 6 * a[1]) / 7;
    } else {
      a[2] = (4 * a[0] + 1 * a[1]) / 5;
      a[3] = (3 * a[0] + 2 * a[1]) / 5;
      a[4] = (2 * a[0] + 3 * a[1]) / 5;
      a[5] = (1 * a[0] + 4 * a[1]) / 5;
      a[6] = 0;
      a[7] = 255;
    }
    const uint32_t bitpos = 16 + 3 * e;  // from the start of the block
    uint32_t idx = 0;
    for (uint32_t k = 0; k < 3; ++k) idx |= ((blk[(bitpos + k) / 8] >> ((bitpos + k) % 8)) & 1u) << k;
    alpha = a[idx];
  }
  const uint8_t* c = fmt == 0x0C ? blk : blk + 8;
  const uint32_t c0 = u16_at(c), c1 = u16_at(c + 2);
  uint32_t col[4][3];
  col[0][0] = widen(c0 >> 11, 5), col[0][1] = widen((c0 >> 5) & 63, 6), col[0][2] = widen(c0 & 31, 5);
  col[1][0] = widen(c1 >> 11, 5), col[1][1] = widen((c1 >> 5) & 63, 6), col[1][2] = widen(c1 & 31, 5);
  const bool four = c0 > c1 || fmt != 0x0C;
  for (int k = 0; k < 3; ++k) {
    col[2][k] = four ? (2 * col[0][k] + col[1][k]) / 3 : (col[0][k] + col[1][k]) / 2;
    col[3][k] = four ? (col[0][k] + 2 * col[1][k]) / 3 : 0;
  }
  const uint32_t idx = (u32_at(c + 4) >> (2 * e)) & 3;
  if (!four && idx == 3) alpha = 0;
  return argb(alpha, col[idx][0], col[idx][1], col[idx][2]);
}

struct RefTexture {
  uint32_t format, width, height, pitch;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> palette;  // 1024 bytes
};

bool ref_compressed(uint32_t f) { return f == 0x0C || f == 0x0E || f == 0x0F; }
bool ref_swizzled(uint32_t f) {
  static const uint32_t codes[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x19};
  for (uint32_t c : codes)
    if (c == f) return true;
  return false;
}

// The decoded texel (x, y) of a texture, from the bytes the test wrote.
uint32_t ref_texel(const RefTexture& t, uint32_t x, uint32_t y) {
  const uint32_t f = t.format;
  if (ref_compressed(f)) {
    const uint32_t bb = f == 0x0C ? 8 : 16;
    const uint8_t* blk = &t.bytes[bb * ((t.width + 3) / 4 * (y / 4) + x / 4)];
    return ref_dxt(blk, f, (y % 4) * 4 + x % 4);
  }
  // Swizzled codes decode like their linear twins; their elements lie in Morton order.
  uint32_t rule = f;
  switch (f) {
    case 0x00: rule = 0x13; break;
    case 0x02: rule = 0x10; break;
    case 0x03: rule = 0x1C; break;
    case 0x04: rule = 0x1D; break;
    case 0x05: rule = 0x11; break;
    case 0x06: rule = 0x12; break;
    case 0x07: rule = 0x1E; break;
    case 0x19: rule = 0x1F; break;
    default: break;
  }
  uint32_t size = 4;
  if (rule == 0x0B || rule == 0x13 || rule == 0x1F) size = 1;
  if (rule == 0x10 || rule == 0x11 || rule == 0x1C || rule == 0x1D) size = 2;
  const uint8_t* e;
  if (ref_swizzled(f)) {
    e = &t.bytes[ref_swizzle(x, y, t.width, t.height) * size];
  } else if (rule == 0x24 || rule == 0x25) {
    e = &t.bytes[y * t.pitch + (x / 2) * 4];
  } else {
    e = &t.bytes[y * t.pitch + x * size];
  }
  const uint32_t h = u16_at(e), w = u32_at(e);
  switch (rule) {
    case 0x0B: return u32_at(&t.palette[4 * e[0]]);
    case 0x10: return argb(h >> 15 ? 255 : 0, widen((h >> 10) & 31, 5), widen((h >> 5) & 31, 5), widen(h & 31, 5));
    case 0x11: return argb(255, widen(h >> 11, 5), widen((h >> 5) & 63, 6), widen(h & 31, 5));
    case 0x12: return w;
    case 0x13: return argb(255, e[0], e[0], e[0]);
    case 0x1C: return argb(255, widen((h >> 10) & 31, 5), widen((h >> 5) & 31, 5), widen(h & 31, 5));
    case 0x1D: return argb(widen(h >> 12, 4), widen((h >> 8) & 15, 4), widen((h >> 4) & 15, 4), widen(h & 15, 4));
    case 0x1E: return w | 0xFF000000u;
    case 0x1F: return argb(e[0], 255, 255, 255);
    case 0x24: return ref_yuv(x % 2 ? e[2] : e[0], e[1], e[3]);
    case 0x25: return ref_yuv(x % 2 ? e[3] : e[1], e[0], e[2]);
    case 0x3F: return argb(e[3], e[0], e[1], e[2]);  // bytes 0 and 2 exchanged
    case 0x40: return argb(e[0], e[1], e[2], e[3]);  // bytes reversed
    case 0x41: return argb(e[0], e[3], e[2], e[1]);  // rotated right by 8 bits
    default: ADD_FAILURE() << "no reference rule for format " << f; return 0;
  }
}

uint32_t ref_bytes_needed(uint32_t f, uint32_t w, uint32_t h, uint32_t pitch) {
  if (ref_compressed(f)) return (w + 3) / 4 * ((h + 3) / 4) * (f == 0x0C ? 8 : 16);
  if (ref_swizzled(f)) return w * h * 4;  // generous
  return h * pitch;
}

// ---------------------------------------------------------------- fixture

class TextureTest : public Nv2aTest {
 protected:
  // Guest (contiguous) address of `size` fresh bytes.
  uint32_t alloc(uint32_t size) { return contig_alloc_any((size + 255) & ~255u, 256); }
  static uint32_t phys(uint32_t a) { return a - GUEST_CONTIG_BASE; }

  // Programs stage `st` through its texture methods.
  void set_stage(uint32_t st, uint32_t address, uint32_t format, uint32_t w, uint32_t h, uint32_t pitch = 0,
                 uint32_t wrap_u = 3, uint32_t wrap_v = 3, uint32_t palette = 0, uint32_t filter = 0,
                 uint32_t extra_format_bits = 0) {
    const uint32_t base = 0x1B00 + 0x40 * st;
    texture_method(base + 0x00, address ? phys(address) : 0);
    uint32_t log_w = 0, log_h = 0;
    while ((1u << log_w) < w) ++log_w;
    while ((1u << log_h) < h) ++log_h;
    texture_method(base + 0x04, format << 8 | log_w << 20 | log_h << 24 | 1u << 16 | extra_format_bits);
    texture_method(base + 0x08, wrap_u | wrap_v << 8);
    texture_method(base + 0x10, pitch << 16);
    texture_method(base + 0x14, filter);
    if (!ref_swizzled(format) && !ref_compressed(format)) texture_method(base + 0x1C, w << 16 | h);
    texture_method(base + 0x20, palette ? phys(palette) : 0);
  }

  RefTexture make_random(std::mt19937& rng, uint32_t f, uint32_t w, uint32_t h, uint32_t& address,
                         uint32_t& palette) {
    RefTexture t{f, w, h, 0, {}, {}};
    if (!ref_swizzled(f) && !ref_compressed(f)) t.pitch = (w * 4 + 12) & ~3u;  // rows padded past the texels
    t.bytes.resize(ref_bytes_needed(f, w, h, t.pitch));
    for (auto& b : t.bytes) b = static_cast<uint8_t>(rng());
    t.palette.resize(1024);
    for (auto& b : t.palette) b = static_cast<uint8_t>(rng());
    address = alloc(static_cast<uint32_t>(t.bytes.size()));
    palette = alloc(1024);
    plant_bytes(address, t.bytes.data(), t.bytes.size());
    plant_bytes(palette, t.palette.data(), 1024);
    return t;
  }
};

const uint32_t kAllFormats[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x19, 0x0C, 0x0E, 0x0F, 0x10,
                                0x11, 0x12, 0x13, 0x1C, 0x1D, 0x1E, 0x1F, 0x24, 0x25, 0x3F, 0x40, 0x41};

TEST_F(TextureTest, EveryFormatMatchesTheReferenceDecoderOnRandomData) {
  std::mt19937 rng(20261217);
  struct Size {
    uint32_t w, h;
  };
  for (uint32_t f : kAllFormats) {
    const bool pow2_only = ref_swizzled(f);
    for (Size sz : {Size{16, 8}, Size{4, 32}, Size{8, 8}, Size{pow2_only ? 2u : 6u, pow2_only ? 1u : 5u}}) {
      uint32_t addr, pal;
      const RefTexture ref = make_random(rng, f, sz.w, sz.h, addr, pal);
      set_stage(1, addr, f, sz.w, sz.h, ref.pitch, 3, 3, pal);
      ASSERT_TRUE(texture_stage(1).valid) << std::hex << f;
      for (uint32_t y = 0; y < sz.h; ++y) {
        for (uint32_t x = 0; x < sz.w; ++x) {
          uint32_t got = 0;
          ASSERT_EQ(texel_fetch(1, 0, static_cast<int32_t>(x), static_cast<int32_t>(y), &got), 1)
              << std::hex << "format " << f << " texel " << x << "," << y;
          ASSERT_EQ(got, ref_texel(ref, x, y)) << std::hex << "format " << f << " texel " << std::dec << x << ","
                                               << y << " of " << sz.w << "x" << sz.h;
        }
      }
      // The whole-texture decode gives the same image through both of its paths.
      const StageDesc d{addr, sz.w, sz.h, ref.pitch, f, 0, 0, 1, 0, pal, 0};
      std::vector<uint32_t> img(sz.w * sz.h, 0xDEADBEEF);
      ASSERT_EQ(decode_swizzled_fast(&d, img.data()), 1) << std::hex << f;
      for (uint32_t y = 0; y < sz.h; ++y)
        for (uint32_t x = 0; x < sz.w; ++x)
          ASSERT_EQ(img[y * sz.w + x], ref_texel(ref, x, y)) << std::hex << "decode of format " << f;
    }
  }
}

TEST_F(TextureTest, FormatClassesAndSizes) {
  for (uint32_t f = 0; f < 0x80; ++f) {
    const bool linear = (f >= 0x10 && f <= 0x18) || (f >= 0x1B && f <= 0x20) || f == 0x24 || f == 0x25 ||
                        (f >= 0x2A && f <= 0x31) || (f >= 0x35 && f <= 0x37) || (f >= 0x3D && f <= 0x41) ||
                        (f >= 0x54 && f <= 0x63) || (f >= 0x65 && f <= 0x7A);
    EXPECT_EQ(format_is_compressed(f), ref_compressed(f)) << f;
    EXPECT_EQ(format_is_swizzled(f), !linear && !ref_compressed(f)) << f;
  }
  EXPECT_EQ(format_bytes_per_texel(0x19), 1u);
  EXPECT_EQ(format_bytes_per_texel(0x1D), 2u);
  EXPECT_EQ(format_bytes_per_texel(0x0C), 4u);
}

TEST_F(TextureTest, SwizzleOrderOfNonSquareTextures) {
  // An 8-bit luminance texture whose byte k holds k: a texel's value is its Morton offset.
  const uint32_t a = alloc(64);
  for (uint32_t k = 0; k < 64; ++k) plant<uint8_t>(a + k, static_cast<uint8_t>(k));
  struct Case {
    uint32_t w, h, x, y, offset;
  };
  for (Case c : {Case{4, 2, 3, 1, 7}, Case{2, 8, 1, 5, 11}, Case{4, 4, 1, 2, 0b1001}, Case{8, 2, 5, 1, 0b1011}}) {
    set_stage(0, a, 0x00, c.w, c.h);
    uint32_t got = 0;
    ASSERT_EQ(texel_fetch_stage0(static_cast<int32_t>(c.x), static_cast<int32_t>(c.y), &got), 1);
    EXPECT_EQ(got & 0xFF, c.offset) << c.w << "x" << c.h << " (" << c.x << "," << c.y << ")";
  }
}

TEST_F(TextureTest, AddressModesAndBorder) {
  // A linear 8x1 luminance texture whose column k holds k.
  const uint32_t a = alloc(16);
  for (uint32_t k = 0; k < 8; ++k) plant<uint8_t>(a + k, static_cast<uint8_t>(k));
  struct Case {
    uint32_t mode, border_flag;
    int32_t x;
    uint32_t expect;  // column, or 0xAABBCCDD for the border colour
  };
  const Case cases[] = {
      {1, 0, -1, 7}, {1, 0, 9, 1},  {2, 0, 8, 7},  {2, 0, -1, 0},          {2, 0, 17, 1},
      {3, 0, -5, 0}, {3, 0, 20, 7}, {4, 0, 8, 7},  {4, 0, -1, 0},          {4, 1, 8, 0xAABBCCDD},
      {4, 1, -1, 0xAABBCCDD},       {4, 1, 7, 7},  {1, 1, 8, 0} /* border needs mode 4 */,
  };
  for (const Case& c : cases) {
    set_stage(0, a, 0x13, 8, 1, 8, c.mode, 3, 0, 0, c.border_flag << 3);
    texture_method(0x1B24, 0xAABBCCDD);
    uint32_t got = 0;
    ASSERT_EQ(texel_fetch_stage0(c.x, 0, &got), 1);
    if (c.expect == 0xAABBCCDD) EXPECT_EQ(got, 0xAABBCCDDu) << "mode " << c.mode << " x " << c.x;
    else EXPECT_EQ(got, 0xFF000000u | c.expect * 0x010101u) << "mode " << c.mode << " x " << c.x;
  }
}

// Wrap and mirror by the plain modulo rule, for a power-of-two width (the masked path) and
// another width, over negative, small and huge coordinates.
TEST_F(TextureTest, WrapAndMirrorFollowTheModuloRuleForEveryWidth) {
  const uint32_t a = alloc(16);
  for (uint32_t k = 0; k < 8; ++k) plant<uint8_t>(a + k, static_cast<uint8_t>(k));
  const int32_t xs[] = {INT32_MIN, INT32_MIN + 1, -1000001, -17, -9, -8, -7, -1, 0, 1, 5, 6, 7, 8, 15, 16, 1000003, INT32_MAX};
  for (uint32_t width : {8u, 6u}) {
    for (uint32_t mode : {1u, 2u}) {
      set_stage(0, a, 0x13, width, 1, 8, mode, 3, 0, 0, 0);
      for (int32_t x : xs) {
        const int64_t n = width;
        int64_t want = ((x % n) + n) % n;
        if (mode == 2) {
          const int64_t k = ((x % (2 * n)) + 2 * n) % (2 * n);
          want = k < n ? k : 2 * n - k - 1;
        }
        uint32_t got = 0;
        ASSERT_EQ(texel_fetch_stage0(x, 0, &got), 1);
        EXPECT_EQ(got, 0xFF000000u | static_cast<uint32_t>(want) * 0x010101u) << width << " mode " << mode << " x " << x;
      }
    }
  }
}

// The byte table the colour unpacking reads holds exactly the divisions it replaces.
TEST(TextureColour, ByteUnitTableHoldsTheDivisions) {
  for (uint32_t i = 0; i < 256; ++i) {
    volatile float byte = static_cast<float>(i);
    const float want = byte / 255.0f;
    EXPECT_EQ(std::memcmp(&BYTE_UNIT.v[i], &want, 4), 0) << i;
  }
  float out[4];
  unpack_argb(0x80FF0001u, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 1.0f / 255.0f);
  EXPECT_EQ(out[3], 128.0f / 255.0f);
  // The four-lane unpacking computes the division without dividing: every byte in every channel.
  for (uint32_t i = 0; i < 256; i += 4) {
    const uint32_t c[4] = {i * 0x01010101u, (i + 1) * 0x01010101u, (i + 2) * 0x01010101u, (i + 3) * 0x01010101u};
    F4 lanes[4];
    unpack_argb4(lanes_u32(c), lanes);
    for (int k = 0; k < 4; ++k)
      for (uint32_t j = 0; j < 4; ++j) {
        const float got = lane_get(lanes[k], static_cast<int>(j));
        EXPECT_EQ(std::memcmp(&got, &BYTE_UNIT.v[i + j], 4), 0) << "byte " << i + j << " channel " << k;
      }
  }
}

// The clears' fills write exactly `count` values from any byte on, whatever the count's remainder.
TEST(LaneFill, FillsExactlyTheCountFromAnyStart) {
  for (uint32_t start = 0; start < 3; ++start)
    for (uint32_t count = 0; count < 11; ++count) {
      uint8_t wide[64], narrow[64];
      std::memset(wide, 0xEE, sizeof wide);
      std::memset(narrow, 0xEE, sizeof narrow);
      lanes_fill32(wide + start, count, 0x11223344u);
      lanes_fill16(narrow + start, count, 0x5566);
      for (uint32_t i = 0; i < 64; ++i) {
        const bool in32 = i >= start && i < start + 4 * count, in16 = i >= start && i < start + 2 * count;
        const uint8_t want32 = in32 ? static_cast<uint8_t>(0x11223344u >> 8 * ((i - start) % 4)) : 0xEE;
        const uint8_t want16 = in16 ? static_cast<uint8_t>(0x5566u >> 8 * ((i - start) % 2)) : 0xEE;
        ASSERT_EQ(wide[i], want32) << "start " << start << " count " << count << " byte " << i;
        ASSERT_EQ(narrow[i], want16) << "start " << start << " count " << count << " byte " << i;
      }
    }
}

TEST_F(TextureTest, MethodsDecodeIntoStagesAndShadow) {
  const uint32_t a = alloc(4096);
  texture_method(0x1B40, phys(a));                        // stage 1 address
  texture_method(0x1B44, 0x0B << 8 | 3u << 20 | 2u << 24 | 5u << 16 | 1u << 2 | 1u << 3);  // 8x4, 5 levels
  texture_method(0x1B48, 0x0201);
  texture_method(0x1B54, 0x02012000);
  texture_method(0x1B60, phys(a) + 0x47);                 // palette: low six bits dropped
  texture_method(0x1B64, 0x11223344);
  const TextureStage& t = texture_stage(1);
  EXPECT_EQ(t.address, a);
  EXPECT_EQ(t.width, 8u);
  EXPECT_EQ(t.height, 4u);
  EXPECT_EQ(t.format, 0x0Bu);
  EXPECT_EQ(t.levels, 5u);
  EXPECT_EQ(t.cube, 1u);
  EXPECT_EQ(t.border_from_colour, 1u);
  EXPECT_EQ(t.address_u, 1u);
  EXPECT_EQ(t.address_v, 2u);
  EXPECT_EQ(t.filter, 0x02012000u);
  EXPECT_EQ(t.palette, a + 0x40);
  EXPECT_EQ(t.border_colour, 0x11223344u);
  EXPECT_EQ(t.valid, 1u);
  // A linear format keeps the size of the last size method.
  texture_method(0x1B5C, 640u << 16 | 480u);
  texture_method(0x1B44, 0x12u << 8 | 3u << 20 | 2u << 24);
  EXPECT_EQ(t.width, 640u);
  EXPECT_EQ(t.height, 480u);
  EXPECT_EQ(t.valid, 0u);  // linear without a pitch
  const TextureMethodShadow& sh = texture_method_shadow_record();
  EXPECT_EQ(sh.words[(0x1B64 - 0x1B00) / 4], 0x11223344u);
  EXPECT_EQ(sh.written[(0x1B64 - 0x1B00) / 4], 1u);
  EXPECT_EQ(sh.written[(0x1B68 - 0x1B00) / 4], 0u);
}

TEST_F(TextureTest, FaceSizes) {
  TextureStage t{};
  t.width = t.height = 8;
  t.levels = 4;
  t.format = 0x06;
  EXPECT_EQ(texture_face_size_of(t), 384u);  // 256 + 64 + 16 + 4, rounded to 128
  t.format = 0x0C;
  EXPECT_EQ(texture_face_size_of(t), 128u);  // 32 + 8 + 8 + 8
  t.format = 0x0F;
  t.width = 16;
  t.levels = 0;  // counts as one level
  EXPECT_EQ(texture_face_size_of(t), 128u);  // 4 x 2 blocks of 16
  t.format = 0x12;
  t.height = 3;
  t.pitch = 100;
  EXPECT_EQ(texture_face_size_of(t), 384u);  // 300 rounded
}

TEST_F(TextureTest, Dxt1ThreeColourModeAndRewrittenBlocks) {
  const uint32_t a = alloc(64);
  // c0 = c1 = pure red: three-colour mode; texel 0 index 3, texel 1 index 2, texel 2 index 0.
  const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0b00101011, 0, 0, 0};
  plant_bytes(a, block, 8);
  set_stage(0, a, 0x0C, 4, 4);
  uint32_t got = 1;
  ASSERT_EQ(texel_fetch_stage0(0, 0, &got), 1);
  EXPECT_EQ(got, 0u);  // transparent black
  ASSERT_EQ(texel_fetch_stage0(1, 0, &got), 1);
  EXPECT_EQ(got, 0xFFFF0000u);  // (c0 + c1) / 2
  // Rewriting c1 at the same address (now blue, so c0 > c1: four colours) decodes the cached
  // block again.
  plant<uint16_t>(a + 2, 0x001F);
  ASSERT_EQ(texel_fetch_stage0(0, 0, &got), 1);
  EXPECT_EQ(got, 0xFF5500AAu);  // (c0 + 2 c1) / 3
  ASSERT_EQ(texel_fetch_stage0(1, 0, &got), 1);
  EXPECT_EQ(got, 0xFFAA0055u);  // (2 c0 + c1) / 3
}

TEST_F(TextureTest, PointAndBilinearSampling) {
  // Linear 4x2 A8R8G8B8: row 0 red ramps 0, 100, 200, 250; row 1 all 0.
  const uint32_t a = alloc(32);
  const uint32_t row0[4] = {0xFF000000, 0xFF640000, 0xFFC80000, 0xFFFA0000};
  plant_bytes(a, row0, 16);
  plant_bytes(a + 16, std::vector<uint32_t>(4, 0xFF000000).data(), 16);
  set_stage(0, a, 0x12, 4, 2, 16);
  float out[4];
  sample_stage(0, 0, 1.7f, 0.2f, out);  // point: texel (1, 0)
  EXPECT_FLOAT_EQ(out[0], 100.0f / 255.0f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);

  texture_method(0x1B14, 0x02000000);  // magnification filter 2: bilinear
  sample_stage(0, 0, 2.0f, 0.5f, out);  // halfway between columns 1 and 2 on row 0
  EXPECT_NEAR(out[0], 150.0f / 255.0f, 1e-6);
  sample_stage(0, 0, 2.0f, 1.0f, out);  // and halfway down to row 1
  EXPECT_NEAR(out[0], 75.0f / 255.0f, 1e-6);
  sample_stage(0, 0, 3.9f, 0.5f, out);  // right edge under clamp: the last column twice
  EXPECT_NEAR(out[0], 250.0f / 255.0f, 1e-6);
  texture_method(0x1B14, 0x00040000);  // minification filter 4 is bilinear too
  sample_stage(0, 0, 2.0f, 0.5f, out);
  EXPECT_NEAR(out[0], 150.0f / 255.0f, 1e-6);
  // NaN and huge coordinates land on a defined texel.
  sample_stage(0, 0, std::nanf(""), 1e30f, out);
  EXPECT_TRUE(out[0] >= 0.0f && out[0] <= 1.0f);

  // A swizzled texture is addressed in normalised coordinates.
  const uint32_t b = alloc(16);
  const uint32_t sw[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};  // (0,0) (1,0) (0,1) (1,1)
  plant_bytes(b, sw, 16);
  set_stage(2, b, 0x06, 2, 2);
  sample_stage(2, 0, 0.75f, 0.75f, out);
  EXPECT_FLOAT_EQ(out[2], 4.0f / 255.0f);

  // An invalid stage (linear without a pitch) samples white.
  set_stage(3, a, 0x12, 4, 2, 0);
  ASSERT_EQ(texture_stage(3).valid, 0u);
  sample_stage(3, 0, 0.5f, 0.5f, out);
  for (float v : out) EXPECT_EQ(v, 1.0f);
}

// Four pixels inside one texel cell (a magnified texture) whose corner `coord` picks, texels
// `ds` by `dt` in size; on every fourth call (by `i`) one of them a texel further on one axis.
template <class Coord>
void lanes_in_one_cell(std::mt19937& rng, Coord& coord, float ds, float dt, int i, float s[4], float t[4]) {
  const float s0 = std::floor(coord(rng) / ds) * ds, t0 = std::floor(coord(rng) / dt) * dt;
  for (int k = 0; k < 4; ++k) {
    s[k] = s0 + ds * (0.5f + 0.3f * static_cast<float>(k) / 4.0f);
    t[k] = t0 + dt * (0.55f + 0.1f * static_cast<float>(k % 3));
  }
  if (i % 8 == 0) {
    if (i % 16) s[(i / 8) % 4] += ds;
    else t[(i / 8) % 4] += dt;
  }
}

TEST_F(TextureTest, PreparedSamplerReadsWrappedTexturesStraightAndMatchesTheGeneralPath) {
  std::mt19937 rng(1812);
  std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
  struct Shape {
    uint32_t w, h, filter;
  };
  for (const Shape& shape : {Shape{16, 8, 0x02020000u}, Shape{8, 32, 0x02020000u}, Shape{32, 32, 0u}}) {
    SCOPED_TRACE(testing::Message() << shape.w << "x" << shape.h << " filter " << std::hex << shape.filter);
    std::vector<uint32_t> texels(shape.w * shape.h);
    for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
    const uint32_t a = alloc(static_cast<uint32_t>(texels.size() * 4));
    plant_bytes(a, texels.data(), texels.size() * 4);
    set_stage(1, a, 0x06, shape.w, shape.h, 0, 1, 1, 0, shape.filter);
    const StageSampler direct = sampler_for_stage(1, 0);
    ASSERT_NE(direct.direct, nullptr);
    StageSampler general = direct;
    general.direct = nullptr;
    for (int i = 0; i < 3000; ++i) {
      // Texel centres, texel edges and arbitrary points, on both sides of every wrap.
      float s = coord(rng), t = coord(rng);
      if (i % 3 == 0) s = std::floor(s * static_cast<float>(shape.w)) / static_cast<float>(shape.w);
      if (i % 5 == 0) t = (std::floor(t * static_cast<float>(shape.h)) + 0.5f) / static_cast<float>(shape.h);
      float want[4], got[4];
      sampler_sample(general, s, t, want);
      sampler_sample(direct, s, t, got);
      ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "at " << s << ", " << t;
    }
  }
  // Clamped, mirrored and linear textures keep the general path.
  const uint32_t b = alloc(64 * 4);
  set_stage(1, b, 0x06, 8, 8, 0, 3, 1);
  EXPECT_EQ(sampler_for_stage(1, 0).direct, nullptr);
  set_stage(1, b, 0x06, 8, 8, 0, 1, 2);
  EXPECT_EQ(sampler_for_stage(1, 0).direct, nullptr);
  set_stage(1, b, 0x12, 8, 8, 32, 1, 1);
  EXPECT_EQ(sampler_for_stage(1, 0).direct, nullptr);
}

// Clamped 32-bit textures (swizzled, and linear with padded rows and sizes of any kind, as render
// targets are) are read straight too, one pixel or four at a time (through the SSE2 code and,
// where the processor has it, the AVX2 code; at the coordinates and at their quotients), with the
// general path's bits: every coordinate past an edge reads the edge's texel, X8R8G8B8 reads
// opaque, a NaN reads texel 0.
TEST_F(TextureTest, PreparedSamplerReadsClampedTexturesStraightAndMatchesTheGeneralPath) {
  std::mt19937 rng(2207);
  struct Shape {
    uint32_t format, w, h, pitch, filter;
  };
  const Shape shapes[] = {{0x06, 16, 8, 0, 0x02020000u},   {0x07, 8, 32, 0, 0x02020000u},  {0x06, 32, 32, 0, 0u},
                          {0x12, 20, 12, 96, 0x02020000u}, {0x1E, 13, 7, 64, 0x02020000u}, {0x1E, 10, 6, 40, 0u},
                          {0x06, 512, 64, 0, 0x02020000u},  {0x07, 16, 128, 0, 0x02020000u}};
  for (const bool avx2 : {false, true}) {
    if (lanes_use_avx2(avx2) != avx2) continue;  // no AVX2 here
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(testing::Message() << std::hex << "format " << shape.format << std::dec << " " << shape.w << "x"
                                      << shape.h << " filter " << std::hex << shape.filter
                                      << (avx2 ? " avx2" : " sse2"));
      const bool linear = shape.pitch != 0;
      std::vector<uint32_t> texels((linear ? shape.pitch / 4 : shape.w) * shape.h);
      for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
      const uint32_t a = alloc(static_cast<uint32_t>(texels.size() * 4));
      plant_bytes(a, texels.data(), texels.size() * 4);
      set_stage(1, a, shape.format, shape.w, shape.h, shape.pitch, 3, 3, 0, shape.filter);
      const StageSampler clamped = sampler_for_stage(1, 0);
      ASSERT_NE(clamped.clamped, nullptr);
      StageSampler general = clamped;
      general.clamped = nullptr;
      // Normalised coordinates for swizzled textures, texels for linear ones; both run well past
      // every edge.
      const float span = linear ? static_cast<float>(shape.w) : 1.0f;
      std::uniform_real_distribution<float> coord(-1.5f * span, 2.5f * span);
      for (int i = 0; i < 3000; ++i) {
        alignas(16) float s[4], t[4];
        for (int k = 0; k < 4; ++k) {
          s[k] = coord(rng);
          t[k] = coord(rng);
        }
        // Half the time the four pixels lie in one texel cell, past the edges too.
        if (i % 2 == 0)
          lanes_in_one_cell(rng, coord, linear ? 1.0f : 1.0f / static_cast<float>(shape.w),
                            linear ? 1.0f : 1.0f / static_cast<float>(shape.h), i, s, t);
        if (i % 3 == 0) s[i % 4] = std::floor(s[i % 4]) + 0.5f;
        if (i % 7 == 0) t[(i + 1) % 4] = (i % 2 ? 1.0f : -1.0f) * 3.0e9f;
        if (i % 11 == 0) s[(i + 2) % 4] = std::nanf("");
        F4 lanes[4];
        sampler_sample4(clamped, _mm_load_ps(s), _mm_load_ps(t), 15u, lanes);
        for (int k = 0; k < 4; ++k) {
          float want[4], got[4];
          sampler_sample(general, s[k], t[k], want);
          sampler_sample(clamped, s[k], t[k], got);
          ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "at " << s[k] << ", " << t[k];
          const float lane[4] = {lane_get(lanes[0], k), lane_get(lanes[1], k), lane_get(lanes[2], k),
                                 lane_get(lanes[3], k)};
          ASSERT_EQ(std::memcmp(want, lane, sizeof want), 0) << "lane " << k << " at " << s[k] << ", " << t[k];
        }
        // The same at s / q and t / q, q differing by lane (a zero and a NaN among them).
        alignas(16) float q[4];
        for (int k = 0; k < 4; ++k) q[k] = i % 4 == 0 ? 1.0f : 0.25f + static_cast<float>(rng() % 64) / 8.0f;
        if (i % 13 == 0) q[i % 4] = 0.0f;
        if (i % 17 == 0) q[(i + 3) % 4] = std::nanf("");
        sampler_sample4_over(clamped, _mm_load_ps(s), _mm_load_ps(t), _mm_load_ps(q), 15u, lanes);
        for (int k = 0; k < 4; ++k) {
          float want[4];
          sampler_sample(general, s[k] / q[k], t[k] / q[k], want);
          const float lane[4] = {lane_get(lanes[0], k), lane_get(lanes[1], k), lane_get(lanes[2], k),
                                 lane_get(lanes[3], k)};
          ASSERT_EQ(std::memcmp(want, lane, sizeof want), 0)
              << "lane " << k << " at " << s[k] << ", " << t[k] << " over " << q[k];
        }
      }
    }
  }
  lanes_use_avx2(true);
  // One axis clamped and the other wrapped, and a 16-bit format, keep the general path.
  const uint32_t b = alloc(64 * 4);
  set_stage(1, b, 0x06, 8, 8, 0, 3, 1);
  EXPECT_EQ(sampler_for_stage(1, 0).clamped, nullptr);
  set_stage(1, b, 0x05, 8, 8, 0, 3, 3);
  EXPECT_EQ(sampler_for_stage(1, 0).clamped, nullptr);
}

TEST_F(TextureTest, FourLaneSamplesHaveTheBitsOfOnePixelSamples) {
  std::mt19937 rng(4404);
  std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
  std::vector<uint32_t> texels(1024 * 512);
  for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
  const uint32_t a = alloc(static_cast<uint32_t>(texels.size() * 4));
  plant_bytes(a, texels.data(), texels.size() * 4);
  struct Shape {
    uint32_t w, h, address_u, filter;
  };
  // Wrapped bilinear textures read straight (wide, tall, square, and wide and tall with more
  // than eight interleaved bits), a clamped bilinear one read straight and clamped, and wrapped
  // point-sampled ones read straight.
  const Shape shapes[] = {{16, 8, 1, 0x02020000u},   {4, 32, 1, 0x02020000u},  {32, 32, 1, 0x02020000u},
                          {1024, 512, 1, 0x02020000u}, {512, 1024, 1, 0x02020000u}, {16, 16, 3, 0x02020000u},
                          {8, 8, 1, 0u}, {32, 4, 1, 0u}};
  // Through the SSE2 code and, where the processor has it, the AVX2 code.
  for (const bool avx2 : {false, true}) {
    if (lanes_use_avx2(avx2) != avx2) continue;  // no AVX2 here
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(testing::Message() << shape.w << "x" << shape.h << " u mode " << shape.address_u
                                      << (avx2 ? " avx2" : " sse2"));
      set_stage(2, a, 0x06, shape.w, shape.h, 0, shape.address_u, 1, 0, shape.filter);
      const StageSampler sm = sampler_for_stage(2, 0);
      EXPECT_EQ(sm.direct != nullptr, shape.address_u == 1);
      for (int i = 0; i < 2000; ++i) {
        alignas(16) float s[4], t[4];
        for (int k = 0; k < 4; ++k) {
          s[k] = coord(rng);
          t[k] = coord(rng);
        }
        // Half the time in one texel cell, across the wraps too; texel edges, huge and negative
        // coordinates and NaN, in varying lanes.
        if (i % 2 == 0)
          lanes_in_one_cell(rng, coord, 1.0f / static_cast<float>(shape.w), 1.0f / static_cast<float>(shape.h), i, s,
                            t);
        if (i % 3 == 0) s[i % 4] = std::floor(s[i % 4] * 16.0f) / 16.0f;
        if (i % 7 == 0) t[(i + 1) % 4] = (i % 2 ? 1.0f : -1.0f) * 3.0e9f;
        if (i % 11 == 0) s[(i + 2) % 4] = std::nanf("");
        const uint32_t lanes = i % 5 == 0 ? static_cast<uint32_t>(rng() & 15) : 15u;
        F4 got[4];
        sampler_sample4(sm, _mm_load_ps(s), _mm_load_ps(t), lanes, got);
        for (int k = 0; k < 4; ++k) {
          if (!(lanes >> k & 1)) continue;
          float want[4];
          sampler_sample(sm, s[k], t[k], want);
          const float lane[4] = {lane_get(got[0], k), lane_get(got[1], k), lane_get(got[2], k), lane_get(got[3], k)};
          ASSERT_EQ(std::memcmp(want, lane, sizeof want), 0) << "lane " << k << " at " << s[k] << ", " << t[k];
        }
        // The same at s / q and t / q, q differing by lane (a zero and a NaN among them).
        alignas(16) float q[4];
        for (int k = 0; k < 4; ++k) q[k] = i % 4 == 0 ? 1.0f : 0.25f + static_cast<float>(rng() % 64) / 8.0f;
        if (i % 13 == 0) q[i % 4] = 0.0f;
        if (i % 17 == 0) q[(i + 3) % 4] = std::nanf("");
        sampler_sample4_over(sm, _mm_load_ps(s), _mm_load_ps(t), _mm_load_ps(q), lanes, got);
        for (int k = 0; k < 4; ++k) {
          if (!(lanes >> k & 1)) continue;
          float want[4];
          sampler_sample(sm, s[k] / q[k], t[k] / q[k], want);
          const float lane[4] = {lane_get(got[0], k), lane_get(got[1], k), lane_get(got[2], k), lane_get(got[3], k)};
          ASSERT_EQ(std::memcmp(want, lane, sizeof want), 0) << "lane " << k << " at " << s[k] << ", " << t[k] << " over " << q[k];
        }
      }
    }
  }
  lanes_use_avx2(true);
}

// The four-pixel kernels unpack every byte of every channel to its division by 255: a 16x16
// texture whose 256 texels hold each byte once per channel (in four different orders), sampled at
// texel centres, where the bilinear mix weighs one texel by 1 and the others by 0.
TEST_F(TextureTest, FourLaneKernelsUnpackEveryByteOfEveryChannel) {
  std::vector<uint32_t> texels(256);
  for (uint32_t i = 0; i < 256; ++i)
    texels[i] = ((i * 13u + 5u) & 0xFF) << 24 | i << 16 | (255u - i) << 8 | ((i * 7u + 3u) & 0xFF);
  const uint32_t a = alloc(256 * 4);
  plant_bytes(a, texels.data(), texels.size() * 4);
  for (const bool avx2 : {false, true}) {
    if (lanes_use_avx2(avx2) != avx2) continue;  // no AVX2 here
    // Wrapped (read straight through the direct view) and clamped (through the clamped view).
    for (const uint32_t mode : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (avx2 ? " avx2" : " sse2"));
      set_stage(0, a, 0x06, 16, 16, 0, mode, mode, 0, 0x02020000u);
      const StageSampler sm = sampler_for_stage(0, 0);
      ASSERT_TRUE(mode == 1 ? sm.direct != nullptr : sm.clamped != nullptr);
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; x += 4) {
          const F4 s = (f4(static_cast<float>(x)) + _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f)) * f4(1.0f / 16.0f);
          const F4 t = f4((static_cast<float>(y) + 0.5f) / 16.0f);
          F4 got[4], got_over[4];
          sampler_sample4(sm, s, t, 15u, got);
          sampler_sample4_over(sm, s * f4(2.0f), t * f4(2.0f), f4(2.0f), 15u, got_over);
          for (int k = 0; k < 4; ++k) {
            uint32_t c = 0;
            ASSERT_EQ(sampler_fetch(sm, static_cast<int32_t>(x) + k, static_cast<int32_t>(y), &c), 1);
            float want[4];
            unpack_argb(c, want);
            for (int ch = 0; ch < 4; ++ch) {
              const float g = lane_get(got[ch], k), o = lane_get(got_over[ch], k);
              EXPECT_EQ(std::memcmp(&g, &want[ch], 4), 0) << "texel " << x + k << "," << y << " channel " << ch;
              EXPECT_EQ(std::memcmp(&o, &want[ch], 4), 0) << "texel " << x + k << "," << y << " channel " << ch;
            }
          }
        }
    }
  }
  lanes_use_avx2(true);
}

TEST_F(TextureTest, TexturesOutsideGuestMemoryAreRefusedWithOneLine) {
  LogCapture log;
  struct Case {
    uint32_t address_param, format, w, h, pitch;
  };
  // Past the end of RAM, straddling its end, a DXT texture past its end, a linear one whose rows
  // run past it, and far outside the window.
  const uint32_t end = xbox_ram_size();
  const Case cases[] = {{end + 0x1000, 0x06, 16, 16, 0},
                        {end - 0x100, 0x06, 16, 16, 0},
                        {end - 0x80, 0x0F, 16, 16, 0},
                        {end - 0x1000, 0x12, 64, 64, 256},
                        {0x7FFF0000, 0x0C, 64, 64, 0}};
  for (const Case& c : cases) {
    const uint32_t before = static_cast<uint32_t>(log.count("[TEX]"));
    texture_method(0x1B00, c.address_param);
    uint32_t log_w = 0, log_h = 0;
    while ((1u << log_w) < c.w) ++log_w;
    while ((1u << log_h) < c.h) ++log_h;
    texture_method(0x1B04, c.format << 8 | log_w << 20 | log_h << 24);
    texture_method(0x1B10, c.pitch << 16);
    texture_method(0x1B1C, c.w << 16 | c.h);
    EXPECT_EQ(texture_stage(0).valid, 0u) << std::hex << c.address_param;
    EXPECT_TRUE(texture_stage_out_of_range(0));
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(texel_fetch_stage0(i, i, &v), 0);
    float out[4];
    sample_stage(0, 0, 0.5f, 0.5f, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(log.count("[TEX]"), before + 1u) << std::hex << c.address_param;
  }

  // A palette that reaches past RAM refuses a palettised stage.
  const uint32_t a = alloc(64);
  set_stage(1, a, 0x0B, 8, 8);
  EXPECT_EQ(texture_stage(1).valid, 1u);
  texture_method(0x1B60, end - 0x100);
  EXPECT_EQ(texture_stage(1).valid, 0u);

  // The whole-texture decode writes nothing for such a texture and reports it.
  const StageDesc d{end - 0x100, 64, 64, 0, 0x06, 0, 0, 1, 0, 0, 0};
  std::vector<uint32_t> img(64 * 64, 0x12345678);
  const size_t lines = log.count("[TEX]");
  EXPECT_EQ(decode_swizzled_fast(&d, img.data()), 0);
  EXPECT_EQ(img[0], 0x12345678u);
  EXPECT_EQ(log.count("[TEX]"), lines + 1);
}

TEST_F(TextureTest, WholeTextureDecodeKeepsStageZeroAndStopsAtTheFirstFailure) {
  const uint32_t a = alloc(256);
  set_stage(0, a, 0x0B, 4, 4, 0, 1, 2, a + 128, 0x02000000);
  texture_method(0x1B24, 0xCAFEF00D);
  const TextureStage before = texture_stage(0);

  // 0x0B without a palette: the texel-by-texel decode fails on the first texel.
  std::vector<uint32_t> img(16, 0x5A5A5A5A);
  const StageDesc no_palette{a, 4, 4, 0, 0x0B, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(decode_swizzled_fast(&no_palette, img.data()), 0);
  EXPECT_EQ(img[0], 0x5A5A5A5Au);
  EXPECT_EQ(std::memcmp(&texture_stage(0), &before, sizeof before), 0);

  // An undecodable format writes the rows before it fails (none here) and says so.
  const StageDesc undecodable{a, 4, 4, 16, 0x16, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(decode_swizzled_fast(&undecodable, img.data()), 0);
  // An empty texture decodes successfully.
  const StageDesc empty{a, 0, 0, 0, 0x12, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(decode_swizzled_fast(&empty, img.data()), 1);
  EXPECT_EQ(std::memcmp(&texture_stage(0), &before, sizeof before), 0);

  // 4096 wide takes the table path, 4097 wide the texel path: both decode X8R8G8B8 with alpha set.
  for (uint32_t w : {4096u, 4097u}) {
    const uint32_t t = alloc(w * 4);
    for (uint32_t x = 0; x < w; ++x) plant<uint32_t>(t + 4 * x, x * 0x01010101u);
    const StageDesc d{t, w, 1, 0, 0x07, 0, 0, 1, 0, 0, 0};
    std::vector<uint32_t> row(w);
    ASSERT_EQ(decode_swizzled_fast(&d, row.data()), 1);
    for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(row[x], (x * 0x01010101u) | 0xFF000000u) << w << " " << x;
  }
}

TEST_F(TextureTest, StageDescriptorFromStage) {
  const uint32_t a = alloc(4096);
  set_stage(2, a, 0x06, 16, 8, 0, 1, 2, 0, 0x01012000);
  StageDesc d{};
  fill_stage_desc(2, 3, d);
  const StageDesc expect{a, 16, 8, 0, 0x06, 1, 2, 1, 0x01012000, texture_stage(2).palette, 3};
  EXPECT_EQ(std::memcmp(&d, &expect, sizeof d), 0);
  texture_method(0x1B84, 0x06u << 8 | 4u << 20 | 3u << 24 | 6u << 16);
  fill_stage_desc(2, 1, d);
  EXPECT_EQ(d.levels, 6u);  // swizzled: its own levels
  set_stage(2, a, 0x12, 16, 8, 64);
  texture_method(0x1B84, 0x12u << 8 | 6u << 16);
  fill_stage_desc(2, 1, d);
  EXPECT_EQ(d.levels, 1u);  // a pitch makes it one level
}

}  // namespace
