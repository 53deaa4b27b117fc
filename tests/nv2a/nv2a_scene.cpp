/*
 * Draws a test Scene in two independent ways so the frames can be compared byte for byte.
 * reference_frame renders it on the CPU: it assembles triangles, transforms their vertices and
 * rasterises them into a Frame, which carries the colour bytes and depths from draw to draw.
 * SceneTest::run_scene encodes the same Scene as guest memory plus push-buffer methods, lets the
 * NV2A thread execute them and copies the surface back. Both start from a surface filled with
 * SCENE_SENTINEL, and frames_match or frame_hash then judges the bytes. A change to a Scene
 * setting therefore has to reach both paths.
 */
#include "tests/nv2a/nv2a_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/vertex/nv2a_gpu_vsh.h"
#include "nv2a/vertex/nv2a_vsh_fast.h"
#include "runtime/guest_abi.h"
#include "tests/nv2a/nv2a_vsh_programs.h"

// ---------------------------------------------------------------- the reference rasteriser
//
// Written the plain way on purpose: every pixel of a triangle's box is visited, its three edge
// functions and weights are computed from scratch, and the pixel goes through depth test,
// shading, alpha test, depth write and the pixel write one step after the other. It keeps the
// executor rasteriser's rules (pixel centres at +0.5, edge pixels drawn by both neighbours,
// depth compared as floats of screen z, blending and masking in the pixel write, R5G6B5 packing
// by truncation) and writes each sum and product in the same order, so frames can match exactly.
// It samples a plain decoded RGBA copy of the texture and evaluates the scene's two combiner
// set-ups directly.

namespace {

// Position is already divided by w, while w itself stays undivided because draw_triangle needs 1/w
// at each corner for perspective-correct texture coordinates.
struct RefVertex {
  float x, y, z, w;   // screen x, y, z and clip w
  float diffuse[4];   // red, green, blue, alpha in [0, 1]
  float texcoord[4];  // (u, v, 0, 1)
  float fog;          // fog factor
};

// Holds the scene by reference, so the Scene must outlive it. The depth vector stays empty when
// the scene has no depth buffer, so it may be indexed only after checking scene.depth.
struct Frame {
  const Scene& scene;
  std::vector<uint8_t> bytes;
  std::vector<float> depth;  // width x height screen depths
  uint32_t cx0, cy0, cx1, cy1;  // the clip rectangle, end exclusive
};

// A NaN fails the first comparison and becomes 0, which keeps the integer conversion in pack
// defined.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

uint32_t pack(const float rgba[4]) {
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<uint32_t>(clamp01(rgba[i]) * 255.0f + 0.5f);
  return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

// Inverse of pack; a byte that goes through unpack and pack comes back unchanged, so reading and
// rewriting a pixel does not drift.
void unpack(uint32_t c, float rgba[4]) {
  rgba[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  rgba[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  rgba[2] = static_cast<float>(c & 0xFF) / 255.0f;
  rgba[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Maps any texel index into [0, n): mode 1 repeats, mode 2 mirrors, other modes clamp to the edge.
// C++ remainders keep the sign of the dividend, hence the added n or 2n. With n = 4, index -1
// gives 3 when repeating, 0 when mirroring and 0 when clamping; index 5 gives 1, 2 and 3.
int wrap(int c, int n, uint32_t mode) {
  if (mode == 1) return ((c % n) + n) % n;
  if (mode == 2) {
    const int k = ((c % (2 * n)) + 2 * n) % (2 * n);
    return k < n ? k : 2 * n - k - 1;
  }
  return c < 0 ? 0 : (c > n - 1 ? n - 1 : c);
}

// Texels are stored row by row here, unlike the swizzled copy that upload_texture makes for the
// guest. Both coordinates use the same address mode.
uint32_t texel(const SceneTexture& t, int x, int y) {
  const int n = static_cast<int>(t.size());
  return t.texels[wrap(y, n, t.address_mode) * n + wrap(x, n, t.address_mode)];
}

// Samples the texture at (s, t) in texels: point or bilinear, red, green, blue, alpha.
void sample(const SceneTexture& t, float s, float tt, float out[4]) {
  if (!t.bilinear) {
    // Floor, not a plain cast, so that -0.5 selects texel -1 and reaches wrap as a negative index
    // instead of collapsing onto texel 0.
    unpack(texel(t, static_cast<int>(std::floor(s)), static_cast<int>(std::floor(tt))), out);
    return;
  }
  // Texel centres sit at half positions, so the half is taken off before splitting into index and
  // fraction. For s = 2.0 this gives 1.5, hence x0 = 1 and fs = 0.5, an even mix of texels 1 and
  // 2. Near the border x0 can be -1 or x0 + 1 can be n; wrap resolves both.
  const float sp = s - 0.5f, tp = tt - 0.5f;
  const int x0 = static_cast<int>(std::floor(sp)), y0 = static_cast<int>(std::floor(tp));
  const float fs = sp - static_cast<float>(x0), ft = tp - static_cast<float>(y0);
  float t00[4], t10[4], t01[4], t11[4];
  unpack(texel(t, x0, y0), t00);
  unpack(texel(t, x0 + 1, y0), t10);
  unpack(texel(t, x0, y0 + 1), t01);
  unpack(texel(t, x0 + 1, y0 + 1), t11);
  for (int c = 0; c < 4; ++c)
    out[c] = ((1.0f - fs) * t00[c] + fs * t10[c]) * (1.0f - ft) + ((1.0f - fs) * t01[c] + fs * t11[c]) * ft;
}

// Whether the pixel centres lying exactly on the edge from p to q belong to the triangle whose
// third vertex is r: those of a left edge (r lies to its right) and of a horizontal top edge (r
// lies below it).
template <class V>
bool owns_edge(const V& p, const V& q, const V& r) {
  // Horizontal edges must be settled first, because the next line divides by the height of the
  // edge.
  if (p.y == q.y) return r.y > p.y;
  // Compares r with the point of the edge's line at r's height, so the answer does not depend on
  // the direction in which p and q are given.
  return r.x > p.x + (r.y - p.y) * (q.x - p.x) / (q.y - p.y);
}

// The three edge functions of a triangle at the centre of pixel (x, y), and whether the pixel is
// covered: all three > 0 or all < 0, where a 0 counts on an edge the triangle owns, so a pixel
// on a shared edge belongs to one triangle.
struct Edges {
  float ea, eb, ec;
  bool covered;
};
template <class V>
Edges edges_at(const V& a, const V& b, const V& c, int x, int y) {
  const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
  Edges e;
  // Each value is twice the signed area spanned by the pixel centre and the edge opposite the
  // named vertex, so it serves as that vertex's weight once divided by the triangle's own doubled
  // area. For a = (0,0), b = (4,0), c = (0,4) and pixel (1,1) the results are ea = 4, eb = 6, ec =
  // 6, which add up to 16, the doubled area.
  e.ec = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
  e.eb = (a.x - c.x) * (py - c.y) - (px - c.x) * (a.y - c.y);
  e.ea = (c.x - b.x) * (py - b.y) - (c.y - b.y) * (px - b.x);
  const float v[3] = {e.ea, e.eb, e.ec};
  const bool owns[3] = {owns_edge(b, c, a), owns_edge(c, a, b), owns_edge(a, b, c)};
  // Accepting either sign draws both windings, so nothing is culled here and strips need no
  // reordering of every second triangle. A NaN edge value fails both tests and leaves the pixel
  // uncovered.
  bool pos = true, neg = true;
  for (int i = 0; i < 3; ++i) {
    pos = pos && (v[i] > 0 || (v[i] == 0 && owns[i]));
    neg = neg && (v[i] < 0 || (v[i] == 0 && owns[i]));
  }
  e.covered = pos || neg;
  return e;
}

// Serves the depth test and the alpha test alike, with the incoming value as a and the stored or
// reference value as b. A code not listed passes.
bool compare(uint32_t func, float a, float b) {
  switch (func) {
    case 0x200: return false;
    case 0x201: return a < b;
    case 0x202: return a == b;
    case 0x203: return a <= b;
    case 0x204: return a > b;
    case 0x205: return a != b;
    case 0x206: return a >= b;
    default: return true;
  }
}

// Compares in whole steps of 1/255: alpha 0.5 becomes 128, so function 0x204 with reference 127
// passes and with reference 128 fails. Only the low byte of the reference counts.
bool alpha_passes(const SceneDrawState& st, float alpha) {
  const int v = static_cast<int>(alpha * 255.0f + 0.5f);
  const int ref = static_cast<int>(st.alpha_ref & 0xFF);
  return compare(st.alpha_func, static_cast<float>(v), static_cast<float>(ref));
}

// Returns the weight for channel i, where 3 is alpha; s is the incoming colour and d the one
// already in the surface. Factor 1 has no case of its own and is served by the default.
float blend_factor(uint32_t f, const float s[4], const float d[4], uint32_t blend_colour, int i) {
  float k[4];
  unpack(blend_colour, k);
  switch (f) {
    case 0: return 0.0f;
    case 0x300: return s[i];
    case 0x301: return 1.0f - s[i];
    case 0x302: return s[3];
    case 0x303: return 1.0f - s[3];
    case 0x304: return d[3];
    case 0x305: return 1.0f - d[3];
    case 0x306: return d[i];
    case 0x307: return 1.0f - d[i];
    // The colour channels take the smaller of source alpha and the room left in destination alpha:
    // with 0.75 and 0.5 the factor is 0.5. Alpha itself is weighted by 1.
    case 0x308: return i == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]);
    case 0x8001: return k[i];
    case 0x8002: return 1.0f - k[i];
    case 0x8003: return k[3];
    case 0x8004: return 1.0f - k[3];
    default: return 1.0f;
  }
}

// Returns the stored pixel in the layout of pack. A 16-bit pixel has no alpha, so the caller
// supplies one, and its channels are shifted up without repeating their high bits: 0xFFFF with
// alpha 0xFF reads as 0xFFF8FCF8, not full white.
uint32_t read_pixel(const Frame& f, int x, int y, uint32_t alpha_565) {
  const uint8_t* p = f.bytes.data() + y * f.scene.pitch() + x * f.scene.bytes_per_pixel;
  if (f.scene.bytes_per_pixel == 4) {
    uint32_t c;
    std::memcpy(&c, p, 4);
    return c;
  }
  uint16_t c;
  std::memcpy(&c, p, 2);
  return alpha_565 << 24 | ((c >> 11) & 0x1F) << 3 << 16 | ((c >> 5) & 0x3F) << 2 << 8 | (c & 0x1F) << 3;
}

// Blending has to come before masking, because the mask decides which channels of the blended
// result reach the surface, and 16-bit packing comes last.
void write_pixel(Frame& f, const SceneDrawState& st, int x, int y, uint32_t c) {
  if (x < static_cast<int>(f.cx0) || x >= static_cast<int>(f.cx1) || y < static_cast<int>(f.cy0) ||
      y >= static_cast<int>(f.cy1))
    return;
  // Source factor 1 with destination factor 0 skips the read and the blend arithmetic. Otherwise a
  // 16-bit destination takes part with alpha 1.
  if (st.blend && !(st.blend_src == 1 && st.blend_dst == 0)) {
    float s[4], d[4], r[4];
    unpack(c, s);
    unpack(read_pixel(f, x, y, 0xFF), d);
    for (int i = 0; i < 4; ++i) {
      const float sw = s[i] * blend_factor(st.blend_src, s, d, st.blend_colour, i);
      const float dw = d[i] * blend_factor(st.blend_dst, s, d, st.blend_colour, i);
      // Minimum and maximum work on the raw colours and ignore both factors. Subtraction can go
      // below zero, for example 0.25 - 0.5, and pack then clamps it to 0.
      switch (st.blend_equation) {
        case 0x8007: r[i] = std::min(s[i], d[i]); break;
        case 0x8008: r[i] = std::max(s[i], d[i]); break;
        case 0x800A: r[i] = sw - dw; break;
        case 0x800B: r[i] = dw - sw; break;
        default: r[i] = sw + dw; break;
      }
    }
    c = pack(r);
  }
  // The mask holds one flag per byte. For 0x00010101 keep becomes 0xFF000000, so the stored alpha
  // survives and the three colours are replaced. Kept channels of a 16-bit pixel also survive
  // exactly, since the low bits that read_pixel fills with zero are the ones dropped again when
  // packing.
  if (st.colour_mask != 0x01010101) {
    uint32_t keep = 0;
    if (!(st.colour_mask & 0x01000000)) keep |= 0xFF000000;
    if (!(st.colour_mask & 0x00010000)) keep |= 0x00FF0000;
    if (!(st.colour_mask & 0x00000100)) keep |= 0x0000FF00;
    if (!(st.colour_mask & 0x00000001)) keep |= 0x000000FF;
    if (keep == 0xFFFFFFFF) return;
    c = (c & ~keep) | (read_pixel(f, x, y, 0) & keep);
  }
  uint8_t* p = f.bytes.data() + y * f.scene.pitch() + x * f.scene.bytes_per_pixel;
  if (f.scene.bytes_per_pixel == 4) {
    std::memcpy(p, &c, 4);
  } else {
    // Keeps the top 5, 6 and 5 bits without rounding: 0xFF808080 becomes 0x8410.
    const uint16_t v = static_cast<uint16_t>((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F));
    std::memcpy(p, &v, 2);
  }
}

// The scene's combiner set-ups, evaluated directly.
void shade_combiners(const Scene& sc, const float diffuse[4], const float tex[4], const float fog[4], float out[4]) {
  float k[4];
  unpack(sc.combiner_constant, k);
  float spare[4];
  // The constant is added to the colours only, not to alpha. The clamp must happen before the fog
  // mix: 1.0 x 0.75 + 0.5 is cut from 1.25 to 1, so half fog over black gives 0.5 and not 0.625.
  for (int i = 0; i < 3; ++i) spare[i] = std::max(-1.0f, std::min(1.0f, diffuse[i] * tex[i] + k[i] * 1.0f));
  spare[3] = std::max(-1.0f, std::min(1.0f, diffuse[3] * tex[3]));
  if (sc.shading == SceneShading::CombinerFog) {
    // fog[3] is the fog factor: 1 keeps the shaded colour and 0 replaces it with the fog colour.
    // Alpha is left unfogged.
    for (int i = 0; i < 3; ++i) out[i] = fog[3] * spare[i] + (1.0f - fog[3]) * fog[i] + 0.0f;
    out[3] = spare[3];
  } else {
    std::memcpy(out, spare, sizeof spare);
  }
  for (int i = 0; i < 4; ++i) out[i] = clamp01(out[i]);
}

void draw_triangle(Frame& f, const SceneDrawState& st, const RefVertex& a, const RefVertex& b, const RefVertex& c) {
  const Scene& sc = f.scene;
  const float s = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  // A zero area would make the reciprocal below infinite, and a NaN corner would spoil the
  // bounding box, so both draw nothing.
  if (s == 0.0f || std::isnan(s)) return;
  // The signed area has the same sign as the edge values of a covered pixel, so the weights come
  // out non-negative for either winding and add up to about 1.
  const float inv_area = 1.0f / s;
  int x0 = static_cast<int>(std::floor(std::min({a.x, b.x, c.x})));
  // The maximum is an exclusive end: a triangle reaching x = 5.2 gets 6, so pixel 5 is still
  // visited.
  int x1 = static_cast<int>(std::ceil(std::max({a.x, b.x, c.x})));
  int y0 = static_cast<int>(std::floor(std::min({a.y, b.y, c.y})));
  int y1 = static_cast<int>(std::ceil(std::max({a.y, b.y, c.y})));
  x0 = std::max(x0, static_cast<int>(f.cx0));
  y0 = std::max(y0, static_cast<int>(f.cy0));
  // Besides the clip rectangle, drawing stops at 1280 columns and 1024 rows, so a larger surface
  // keeps its earlier contents beyond them.
  x1 = std::min({x1, static_cast<int>(f.cx1), 1280});
  y1 = std::min({y1, static_cast<int>(f.cy1), 1024});
  const bool combiners = sc.shading != SceneShading::Modulate;
  const float tw = static_cast<float>(sc.texture.size());
  // Matters for the modulate path only. The combiner path samples the texture for each shaded
  // pixel whatever the draw's textured flag says, so a combiner scene has to supply texels.
  const bool textured = st.textured && sc.texture.log2_size != 0;
  const RefVertex* v[3] = {&a, &b, &c};
  float fog_colour[4];
  // The fog colour has red in its low byte, the opposite of what unpack expects, so it is taken
  // apart by hand. The fourth element stays unset; the per-pixel fog factor takes its place later.
  fog_colour[0] = static_cast<float>(sc.fog_colour & 0xFF) / 255.0f;
  fog_colour[1] = static_cast<float>((sc.fog_colour >> 8) & 0xFF) / 255.0f;
  fog_colour[2] = static_cast<float>((sc.fog_colour >> 16) & 0xFF) / 255.0f;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Edges e = edges_at(a, b, c, x, y);
      if (!e.covered) continue;
      const float w[3] = {e.ea * inv_area, e.eb * inv_area, e.ec * inv_area};
      // Screen z is already divided by w and therefore linear across the screen, so the plain
      // weights are enough.
      const float d = w[0] * a.z + w[1] * b.z + w[2] * c.z;
      float* cell = sc.depth ? &f.depth[y * sc.width + x] : nullptr;
      // The test runs before shading, but the new depth is stored only after the alpha test, so a
      // pixel rejected by alpha leaves the depth buffer untouched.
      if (cell && st.depth_test && !compare(st.depth_func, d, *cell)) continue;
      uint32_t colour = 0;
      // With all colours masked off, shading is still needed if the alpha test can reject the
      // pixel; without that test only depth is updated.
      if ((st.colour_mask & 0x01010101) != 0 || st.alpha_test) {
        // Interpolated 1/w, by which the interpolated coordinate/w sums are divided to undo the
        // perspective. Halfway between u = 0, w = 1 and u = 1, w = 3 the sum is 1/6 and q is 2/3,
        // giving u = 0.25 where a screen-linear mix would give 0.5. Diffuse and fog skip this step
        // and stay screen-linear.
        const float q = w[0] * (1.0f / a.w) + w[1] * (1.0f / b.w) + w[2] * (1.0f / c.w);
        float diffuse[4];
        for (int i = 0; i < 4; ++i) diffuse[i] = w[0] * a.diffuse[i] + w[1] * b.diffuse[i] + w[2] * c.diffuse[i];
        if (combiners) {
          float coords[4];
          for (int i = 0; i < 4; ++i)
            coords[i] =
                (w[0] * (a.texcoord[i] / a.w) + w[1] * (b.texcoord[i] / b.w) + w[2] * (c.texcoord[i] / c.w)) / q;
          // Guards the projective divide against a zero fourth coordinate; transform sets that
          // coordinate to 1, so it normally changes nothing.
          const float qq = coords[3] == 0.0f ? 1.0f : coords[3];
          float tex[4];
          sample(sc.texture, coords[0] / qq * tw, coords[1] / qq * tw, tex);
          const float fog[4] = {fog_colour[0], fog_colour[1], fog_colour[2],
                                w[0] * a.fog + w[1] * b.fog + w[2] * c.fog};
          float out[4];
          shade_combiners(sc, diffuse, tex, fog, out);
          if (st.alpha_test && !alpha_passes(st, out[3])) continue;
          colour = pack(out);
        } else {
          colour = pack(diffuse);
          if (textured) {
            float uv[3][2];
            for (int k = 0; k < 3; ++k) {
              // Scales to texels before dividing by w, whereas the combiner path scales after the
              // interpolation. The two can round differently, so they are not interchangeable
              // where frames must match exactly. This path takes the nearest texel even if the
              // texture is marked bilinear.
              uv[k][0] = v[k]->texcoord[0] * tw / v[k]->w;
              uv[k][1] = v[k]->texcoord[1] * tw / v[k]->w;
            }
            const int u = static_cast<int>(std::floor((w[0] * uv[0][0] + w[1] * uv[1][0] + w[2] * uv[2][0]) / q));
            const int vv = static_cast<int>(std::floor((w[0] * uv[0][1] + w[1] * uv[1][1] + w[2] * uv[2][1]) / q));
            const uint32_t t = texel(sc.texture, u, vv);
            const float m[4] = {((t >> 16) & 0xFF) / 255.0f * diffuse[0], ((t >> 8) & 0xFF) / 255.0f * diffuse[1],
                                (t & 0xFF) / 255.0f * diffuse[2], (t >> 24) / 255.0f * diffuse[3]};
            colour = pack(m);
          }
          // Tests the alpha already rounded by pack, while the combiner path hands over its
          // unrounded alpha.
          if (st.alpha_test && !alpha_passes(st, static_cast<float>(colour >> 24) / 255.0f)) continue;
        }
      }
      if (cell && st.depth_mask) *cell = d;
      if ((st.colour_mask & 0x01010101) != 0) write_pixel(f, st, x, y, colour);
    }
  }
}

// The flat rasteriser of screen-space batches: one colour or unfiltered texels, screen-linear.
void draw_flat_triangle(Frame& f, const SceneDrawState& st, const SceneVertex& a, const SceneVertex& b,
                        const SceneVertex& c, uint32_t colour) {
  // Works directly on scene vertices with no w, depth test, depth write or alpha test; blending
  // and the colour mask still apply through write_pixel.
  const float s = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (s == 0.0f) return;
  const int x0 = std::max(static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))), static_cast<int>(f.cx0));
  const int x1 = std::min(static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))), static_cast<int>(f.cx1));
  const int y0 = std::max(static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))), static_cast<int>(f.cy0));
  const int y1 = std::min(static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))), static_cast<int>(f.cy1));
  const bool textured = st.textured && f.scene.texture.log2_size != 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Edges e = edges_at(a, b, c, x, y);
      if (!e.covered) continue;
      uint32_t out = colour;
      if (textured) {
        // Here u and v are already in texels, so no texture size is applied. Clamping at 0 makes
        // the later cast equal to a floor, and the texel replaces the vertex colour instead of
        // being multiplied by it.
        const float u = std::max(0.0f, (e.ea * a.u + e.eb * b.u + e.ec * c.u) / s);
        const float v = std::max(0.0f, (e.ea * a.v + e.eb * b.v + e.ec * c.v) / s);
        out = texel(f.scene.texture, static_cast<int>(u), static_cast<int>(v));
      }
      write_pixel(f, st, x, y, out);
    }
  }
}

RefVertex transform(const Scene& sc, const SceneVertex& in) {
  const float p[4] = {in.x, in.y, in.z, 1.0f};
  float r[4];
  // The matrix is stored row by row and multiplies a column vector, so elements 3, 7, 11 and 15
  // hold the translation and the constant part of w.
  for (int i = 0; i < 4; ++i)
    r[i] = sc.matrix[4 * i] * p[0] + sc.matrix[4 * i + 1] * p[1] + sc.matrix[4 * i + 2] * p[2] +
           sc.matrix[4 * i + 3] * p[3];
  RefVertex v{};
  v.w = r[3];
  // Multiplying by a rounded reciprocal can differ from a division in the last bit, which can move
  // an edge or a depth result, so the two forms must stay separate.
  if (sc.vertex_program) {  // the program scales by its reciprocal instead of dividing
    const float rw = 1.0f / v.w;
    v.x = r[0] * rw;
    v.y = r[1] * rw;
    v.z = r[2] * rw;
  } else {
    v.x = r[0] / v.w;
    v.y = r[1] / v.w;
    v.z = r[2] / v.w;
  }
  v.diffuse[0] = static_cast<float>((in.colour >> 16) & 0xFF) / 255.0f;
  v.diffuse[1] = static_cast<float>((in.colour >> 8) & 0xFF) / 255.0f;
  v.diffuse[2] = static_cast<float>(in.colour & 0xFF) / 255.0f;
  v.diffuse[3] = static_cast<float>(in.colour >> 24) / 255.0f;
  v.texcoord[0] = in.u;
  v.texcoord[1] = in.v;
  v.texcoord[3] = 1.0f;
  // Fog coordinate from the vertex (the fixed-function fog array clamps it to [0, 1]), linear
  // fog with both parameters 1.
  const float coordinate = in.fog >= 0.0f ? (in.fog < 1.0f ? in.fog : 1.0f) : 0.0f;
  // Adding and then subtracting 1 is not a no-op in float: a coordinate of 1e-9 is absorbed by the
  // 1 and yields 0.
  v.fog = clamp01(1.0f * coordinate + 1.0f - 1.0f);
  return v;
}

}  // namespace

// Returns vertex indices, three per triangle, for separate triangles (5), strips (6) and quads
// (8); other primitives give an empty list. Leftover vertices are dropped. Four vertices as a
// strip give 0 1 2 and 1 2 3, as a quad 0 1 2 and 0 2 3. The first index of a triangle matters:
// flat drawing takes its colour from that vertex.
std::vector<uint32_t> scene_triangles(uint32_t primitive, uint32_t n) {
  std::vector<uint32_t> t;
  if (primitive == 5)
    for (uint32_t p = 2; p < n; p += 3) t.insert(t.end(), {p - 2, p - 1, p});
  if (primitive == 6)
    for (uint32_t p = 2; p < n; ++p) t.insert(t.end(), {p - 2, p - 1, p});
  if (primitive == 8)
    for (uint32_t p = 3; p < n; p += 4) t.insert(t.end(), {p - 3, p - 2, p - 1, p - 3, p - 1, p});
  return t;
}

// Exposes the reference transform for a single vertex, with 1/w in place of w and texture
// coordinates scaled to texels but not divided by w.
SceneScreenVertex reference_screen_vertex(const Scene& sc, const SceneVertex& in) {
  const RefVertex r = transform(sc, in);
  const float size = static_cast<float>(sc.texture.size());
  return {r.x, r.y, r.z, 1.0f / r.w, pack(r.diffuse), in.u * size, in.v * size, r.fog};
}

std::vector<uint8_t> reference_frame(const Scene& sc) {
  EXPECT_TRUE(sc.clip_x + sc.clip_w() <= sc.width && sc.clip_y + sc.clip_h() <= sc.height)
      << "the clip rectangle must lie inside the surface";
  EXPECT_FALSE(sc.texture.cube) << "the reference samples no cube maps";
  // The whole surface starts as the sentinel and only the clip rectangle is cleared, so a stray
  // write outside the rectangle shows up as a difference.
  Frame f{sc, std::vector<uint8_t>(sc.pitch() * sc.height, SCENE_SENTINEL), {}, sc.clip_x, sc.clip_y,
          sc.clip_x + sc.clip_w(), sc.clip_y + sc.clip_h()};
  // Depth is the upper 24 bits of the clear word, and such a value fits a float exactly:
  // 0xFFFFFF00 becomes 16777215.
  if (sc.depth) f.depth.assign(sc.width * sc.height, static_cast<float>(sc.zeta_clear >> 8));
  const uint32_t c = sc.clear_colour;
  for (uint32_t y = f.cy0; y < f.cy1; ++y) {
    for (uint32_t x = f.cx0; x < f.cx1; ++x) {
      uint8_t* p = f.bytes.data() + y * sc.pitch() + x * sc.bytes_per_pixel;
      // The same truncation as in write_pixel; the clear passes through neither blending nor the
      // colour mask.
      const uint16_t c16 = static_cast<uint16_t>((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F));
      if (sc.bytes_per_pixel == 4) std::memcpy(p, &c, 4);
      else std::memcpy(p, &c16, 2);
    }
  }
  for (const SceneDraw& d : sc.draws) {
    const std::vector<uint32_t> tris = scene_triangles(d.primitive, static_cast<uint32_t>(d.vertices.size()));
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      const SceneVertex& a = d.vertices[tris[i]];
      const SceneVertex& b = d.vertices[tris[i + 1]];
      const SceneVertex& cc = d.vertices[tris[i + 2]];
      // Screen-space vertices bypass transform, and the whole triangle takes the colour of its
      // first vertex.
      if (sc.screen_space) {
        draw_flat_triangle(f, d.state, a, b, cc, a.colour);
        continue;
      }
      const RefVertex ra = transform(sc, a), rb = transform(sc, b), rc = transform(sc, cc);
      for (const RefVertex* v : {&ra, &rb, &rc}) {
        EXPECT_TRUE(v->w >= 0.001f && v->z >= 0.0f) << "the reference does not clip: keep w >= 0.001 and z >= 0";
      }
      draw_triangle(f, d.state, ra, rb, rc);
    }
  }
  return f.bytes;
}

::testing::AssertionResult frames_match(const Scene& sc, const std::vector<uint8_t>& got,
                                        const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "frame sizes differ";
  uint32_t bad = 0;
  std::string first;
  for (uint32_t y = 0; y < sc.height; ++y) {
    for (uint32_t x = 0; x < sc.width; ++x) {
      const size_t o = y * sc.pitch() + x * sc.bytes_per_pixel;
      // Both words start at zero because a 16-bit pixel fills only two of their four bytes.
      uint32_t g = 0, w = 0;
      std::memcpy(&g, &got[o], sc.bytes_per_pixel);
      std::memcpy(&w, &want[o], sc.bytes_per_pixel);
      // The counter advances only on a mismatch, so the total covers all differing pixels while
      // the text lists just the first eight.
      if (g != w && ++bad <= 8) {
        char line[96];
        std::snprintf(line, sizeof line, "\n  (%u,%u): got %08X want %08X", x, y, g, w);
        first += line;
      }
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " pixels differ" << first;
}

// Each byte is mixed in before the multiplication, so the result depends on byte order as well as
// content; overflow wraps modulo 2^64.
uint64_t frame_hash(const std::vector<uint8_t>& frame) {
  uint64_t h = VSH_HASH_SEED;
  for (uint8_t b : frame) h = (h ^ b) * VSH_HASH_PRIME;
  return h;
}

// ---------------------------------------------------------------- the push-buffer runner

namespace {

uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Stores the texels in the swizzled order of a square texture: x in the even bits of the
// offset, y in the odd ones.
// A cube map's faces follow one another, each rounded up to 128 bytes.
uint32_t upload_texture(const SceneTexture& t) {
  const uint32_t n = t.size(), faces = t.cube ? 6 : 1;
  // Rounds up to a multiple of 128: a 4 x 4 face takes 64 bytes of texels and occupies 128.
  const uint32_t face_bytes = (n * n * 4 + 127) & ~127u;
  const uint32_t a = contig_alloc_any(face_bytes * faces, 0x1000);
  for (uint32_t f = 0; f < faces; ++f) {
    for (uint32_t y = 0; y < n; ++y) {
      for (uint32_t x = 0; x < n; ++x) {
        uint32_t offset = 0;
        // Interleaves the coordinate bits: x = 3, y = 1 sets bits 0 and 2 from x and bit 1 from y,
        // giving offset 7, or byte 28.
        for (uint32_t bit = 0; bit < t.log2_size; ++bit)
          offset |= ((x >> bit) & 1) << (2 * bit) | ((y >> bit) & 1) << (2 * bit + 1);
        plant<uint32_t>(a + f * face_bytes + 4 * offset, t.texels[(f * n + y) * n + x]);
      }
    }
  }
  return a;
}

// Vertices are copied into guest memory as they lie in SceneVertex, and run_scene points the
// arrays at byte offsets 0, 12, 16 and 24. Reordering or resizing its fields requires changing
// those offsets too.
constexpr uint32_t VERTEX_STRIDE = sizeof(SceneVertex);

// Vertex array format word: type, size, stride.
uint32_t array_format(uint32_t type, uint32_t size, uint32_t stride) { return type | size << 4 | stride << 8; }

// The values in a list go to consecutive registers four bytes apart, so their order is the
// register order; inserting or dropping one shifts all that follow.
void write_state(PushBufferWriter& pb, const SceneDrawState& st) {
  pb.method(0x300, {st.alpha_test, st.blend, 0, st.depth_test})  // 0x300..0x30C
      .method(0x33C, {st.alpha_func, st.alpha_ref, st.blend_src, st.blend_dst, st.blend_colour, st.blend_equation,
                      st.depth_func, st.colour_mask, st.depth_mask});  // 0x33C..0x35C
}

// The scene's vertex program and its constants through the program and constant load methods,
// and program mode on.
// The scene's program as the words loaded at slot 0.
std::vector<uint32_t> scene_program_words(const Scene& sc) {
  using namespace vshp;
  std::vector<VshInstruction> program;
  append_project(program, V(0));
  program.push_back(mac(VSH_MAC_MOV, O(3), V(3)));
  // The fog output is written only for class 0, so programs bound to another class are one
  // instruction shorter and hash differently.
  if (sc.gpu_program_class == 0) program.push_back(mac(VSH_MAC_MOV, O(5, X), V(5)));
  program.push_back(mac(VSH_MAC_MOV, O(9), V(9)));
  append_viewport_map(program);
  // The end mark belongs on the last instruction, so anything appended to the program has to go in
  // before this line.
  program.back().final = 1;
  std::vector<uint32_t> words;
  for (const VshInstruction& in : program) {
    uint32_t w[4];
    vsh_encode_slot(in, w);
    words.insert(words.end(), w, w + 4);
  }
  return words;
}

// Binds the scene program's hash (start slot 0, as the executor hashes it) to its GPU class.
void bind_gpu_program_class(const Scene& sc) {
  if (!sc.vertex_program || sc.gpu_program_class == 0) return;
  uint64_t h = VSH_HASH_SEED;
  // Mixes in whole 32-bit words, not bytes as frame_hash does. The words come from the same
  // function that write_program uses, so the hash describes exactly what is uploaded.
  for (uint32_t w : scene_program_words(sc)) h = (h ^ w) * VSH_HASH_PRIME;
  GpuVshProgram* rows = gpu_vsh_program_table();
  for (int i = 0; i < GPU_VSH_PROGRAMS; ++i)
    if (rows[i].program_class == sc.gpu_program_class) {
      // Overwrites the hash of the first row with the wanted class; if no row has it, the table is
      // left as it was.
      rows[i].hash = h;
      return;
    }
}

void write_program(PushBufferWriter& pb, const Scene& sc) {
  const std::vector<uint32_t> words = scene_program_words(sc);
  pb.method(0x1E9C, {0}).method_array(0xB00, words.data(), static_cast<uint32_t>(words.size()), true);
  pb.method(0x1EA0, {0});
  uint32_t rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = float_bits(sc.matrix[i]);
  // The sixteen words fill four constants, 96 to 99, one matrix row each.
  pb.method(0x1EA4, {96}).method_array(0xB80, rows, 16, true);
  // Viewport scale 1 and offset 0: the program's position is the screen position.
  const uint32_t one = float_bits(1.0f);
  // Eight words cover two constants: 58 holds the scale and 59 the offset.
  const uint32_t viewport[8] = {one, one, one, one, 0, 0, 0, 0};
  pb.method(0x1EA4, {58}).method_array(0xB80, viewport, 8, true);
  pb.method(0x1E94, {2});
}

}  // namespace

void SceneTest::SetUp() {
  Nv2aTest::SetUp();
  nv2a_register_overrides();  // the host routines the NV2A's start registers
}

void SceneTest::TearDown() { Nv2aTest::TearDown(); }

std::vector<uint8_t> SceneTest::run_scene(const Scene& sc) {
  // The worker is stopped before the subsystems are reset and the program table is changed, so it
  // does not run while its state is replaced underneath it.
  stop_nv2a_thread(1000);
  reset_subsystem_set(nv2a_subsystems());
  bind_gpu_program_class(sc);
  fence_loc_ = contig_alloc_any(0x1000, 0x1000);
  dev_ = plant_d3d_device(fence_loc_);
  plant<uint32_t>(D3D_KICK_GATE, 1);
  // Equal put and get pointers mean an empty push buffer, so nothing is consumed until the
  // kick-off at the end.
  nv2a_reg_write(NV2A_REG_DMA_PUT, pb_base_);
  nv2a_reg_write(NV2A_REG_DMA_GET, pb_base_);

  const uint32_t surface = contig_alloc_any(sc.pitch() * sc.height + 0x1000, 0x1000);
  std::memset(g2h(surface), SCENE_SENTINEL, sc.pitch() * sc.height);
  // Surface, vertex and texture addresses go to the methods as offsets from the start of
  // contiguous memory, not as guest addresses.
  const uint32_t phys = surface - GUEST_CONTIG_BASE;

  uint32_t vertex_count = 0;
  for (const SceneDraw& d : sc.draws) vertex_count += static_cast<uint32_t>(d.vertices.size());
  // Counts at least one vertex so that a scene without draws, which only clears, still makes an
  // allocation of nonzero size.
  const uint32_t vertices = contig_alloc_any(std::max(vertex_count, 1u) * VERTEX_STRIDE, 0x1000);
  uint32_t at = vertices;
  for (const SceneDraw& d : sc.draws) {
    plant_bytes(at, d.vertices.data(), d.vertices.size() * VERTEX_STRIDE);
    at += static_cast<uint32_t>(d.vertices.size()) * VERTEX_STRIDE;
  }
  const uint32_t vphys = vertices - GUEST_CONTIG_BASE;

  PushBufferWriter pb(pb_base_);
  const uint32_t colour_format = sc.bytes_per_pixel == 4 ? 0x8 : 0x3;
  // The clip words carry the size in the upper half and the origin in the lower: width 640 at x =
  // 16 is 0x02800010.
  pb.method(0x208, {colour_format | 0x20}).method(0x20C, {sc.pitch()}).method(0x210, {phys})
      .method(0x214, {sc.depth ? 0x00200000u : 0u})
      .method(0x200, {sc.clip_w() << 16 | sc.clip_x, sc.clip_h() << 16 | sc.clip_y});
  // A vertex program receives the matrix as constants, the fixed-function path through its own
  // matrix registers, and screen-space scenes need none.
  if (sc.vertex_program) {
    write_program(pb, sc);
  } else if (!sc.screen_space) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = float_bits(sc.matrix[i]);
    pb.method_array(0x680, m, 16);
  }
  // Fog: the coordinate from the vertex's fog array, linear with both parameters 1.
  pb.method(0x29C, {0x2601}).method(0x2A0, {6}).method(0x2A4, {1}).method(0x2A8, {sc.fog_colour})
      .method(0x9C0, {float_bits(1.0f), float_bits(1.0f)});
  if (sc.texture.log2_size) {
    const uint32_t tex = upload_texture(sc.texture) - GUEST_CONTIG_BASE;
    const uint32_t n = sc.texture.log2_size;
    // The size exponent appears twice, once per axis, since textures are square; the address mode
    // is likewise repeated for both axes.
    pb.method(0x1B00, {tex, 0x06u << 8 | n << 20 | n << 24 | 1u << 16 | (sc.texture.cube ? 1u << 2 : 0u),
                       sc.texture.address_mode | sc.texture.address_mode << 8})
        .method(0x1B14, {sc.texture.bilinear ? 0x02020000u : 0u});
  }
  if (sc.shading != SceneShading::Modulate) {
    // Stage 0: colour sum (diffuse x texture 0 + constant 0 x (1 - zero)) to spare 0; alpha
    // diffuse x texture 0 to spare 0.
    pb.method(0xAC0, {0x04u << 24 | 0x08u << 16 | 0x01u << 8 | 0x20u})
        .method(0x260, {0x14u << 24 | 0x18u << 16})
        .method(0x1E40, {0xC00u})
        .method(0xAA0, {0xC0u})
        .method(0xA60, {sc.combiner_constant})
        .method(0x1E70, {sc.texture.cube ? 3u : 1u});
    if (sc.shading == SceneShading::CombinerFog) {
      // Final: fog alpha x spare 0 + (1 - fog alpha) x fog colour; alpha from spare 0.
      pb.method(0x288, {0x13u << 24 | 0x0Cu << 16 | 0x03u << 8, 0x1Cu << 8});
    }
    pb.method(0x1E60, {1});
  }
  // The clear is queued ahead of the draws, and depth is included only when the scene has a depth
  // buffer.
  pb.method(0x1D8C, {sc.zeta_clear}).method(0x1D90, {sc.clear_colour}).method(0x1D94, {sc.depth ? 0xF1u : 0xF0u});

  // Index of the current draw's first vertex in the shared vertex block. It must advance in the
  // same order in which the vertices were copied above.
  uint32_t first = 0;
  for (const SceneDraw& d : sc.draws) {
    write_state(pb, d.state);
    pb.method(0x1720, {vphys}).method(0x1760, {array_format(2, 3, VERTEX_STRIDE)});
    pb.method(0x172C, {vphys + 12}).method(0x176C, {array_format(0, 4, VERTEX_STRIDE)});
    pb.method(0x1734, {vphys + 24}).method(0x1774, {array_format(2, 1, VERTEX_STRIDE)});
    // An untextured draw gets a zero-size array. A cube texture reads three floats from offset 16,
    // so its third coordinate is the field at offset 24, which also feeds the fog array.
    pb.method(0x1744, {d.state.textured ? vphys + 16 : 0u})
        .method(0x1784, {d.state.textured ? array_format(2, sc.texture.cube ? 3 : 2, VERTEX_STRIDE) : array_format(2, 0, 0)});
    std::vector<uint32_t> ranges;
    const uint32_t n = static_cast<uint32_t>(d.vertices.size());
    // Each word holds the count minus one in the top byte and the start index below it, which
    // limits a range to 256 vertices. For 300 vertices starting at 10 the words are 0xFF00000A and
    // 0x2B00010A.
    for (uint32_t i = 0; i < n; i += 256) ranges.push_back((std::min(256u, n - i) - 1) << 24 | (first + i));
    pb.method(0x17FC, {d.primitive});
    // Range words are sent in groups of at most 2047, the largest count an NV2A method header can
    // hold. All groups stay between the begin above and the closing 0, so they form one primitive
    // batch.
    for (size_t i = 0; i < ranges.size(); i += 2047)
      pb.method_array(0x1810, ranges.data() + i, static_cast<uint32_t>(std::min<size_t>(2047, ranges.size() - i)),
                      true);
    pb.method(0x17FC, {0});
    first += n;
  }
  // A new number per run keeps the wait below from being satisfied by the value of an earlier run.
  // The fence is the last thing queued, behind all the draws.
  ++fence_;
  pb.fence(fence_);
  EXPECT_LT(pb.pos() - pb_base_, 0x10000u) << "the scene's push buffer overflows its 64 KB";

  start_nv2a_thread();
  EXPECT_TRUE(nv2a_thread_running());
  // The device's fence counter and put pointer are planted before the kick-off call, because the
  // push buffer was written directly and the guest's device structure knows nothing of it yet.
  plant<uint32_t>(dev_ + DEV_FENCE_COUNTER, fence_);
  plant<uint32_t>(dev_ + DEV_PUT, GUEST_CONTIG_BASE | pb.pos());
  guest_call(GUEST_KICKOFF, guest_conv_thiscall, dev_);
  guest_call(GUEST_BLOCK_ON_FENCE, guest_conv_cdecl, fence_);
  EXPECT_EQ(guest_read<uint32_t>(fence_loc_), fence_);
  // The worker is stopped before the surface is copied, so the returned frame can no longer
  // change.
  EXPECT_TRUE(stop_nv2a_thread(1000));

  std::vector<uint8_t> frame(sc.pitch() * sc.height);
  std::memcpy(frame.data(), g2h(surface), frame.size());
  return frame;
}
