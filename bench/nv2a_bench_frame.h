// The two frames the raster benchmarks draw, built in guest memory and drawn through the
// executor as a title would: scene 0, 20,000 textured, combiner-shaded, depth-tested triangles
// into an A8R8G8B8 target; scene 1, 10,000 opaque triangles through two texture stages, then
// 3,000 alpha-blended and additive particle quads in six batches of their own state, into an
// R5G6B5 target. The Google Benchmark programs and the Windows back-end benchmark share them.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/nv2a_bench_setup.h"
#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/frontend/nv2a_state.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

namespace nv2a_bench {
constexpr uint32_t WIDTH = 640, HEIGHT = 480;
constexpr float FOCAL = 400.0f;
constexpr uint32_t EXECUTOR_CLEAR = 0xFF203040;  // A8R8G8B8

// The interleaved vertex both renderers read: position, A8R8G8B8 colour, texture coordinates of
// stages 0 and 1.
struct BenchVertex {
  float x, y, z;
  uint32_t colour;
  float u, v, u1, v1;
};
static_assert(sizeof(BenchVertex) == 32);

struct BenchTexture {
  uint32_t log2 = 0;             // square, 2^log2 texels a side
  std::vector<uint32_t> texels;  // A8R8G8B8, row by row
};

// Opaque: depth written, no blending, the base texture (times the detail texture when the
// scene has two stages). Blended and Additive: particles, depth tested but not written, the
// particle texture, source alpha over the destination or added to it.
enum class Pass { Opaque, Blended, Additive };
struct BenchDraw {
  Pass pass;
  uint32_t first, count;  // vertices: triangles for Opaque, quads for the particles
};

struct BenchScene {
  uint32_t bytes_per_pixel = 4;  // 4: A8R8G8B8 with Z24S8, 2: R5G6B5 with Z16
  bool two_stages = false;
  std::vector<BenchVertex> vertices;
  std::vector<BenchDraw> draws;
  BenchTexture base, detail, particle;
};

// Triangles of 10-40 pixels a side scattered through a perspective view from z = 2 to z = 20,
// so that roughly half of the later ones fail the depth test.
inline void add_triangles(BenchScene& s, std::mt19937& rng, uint32_t count) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), depth(2.0f, 20.0f), size(10.0f, 40.0f);
  const uint32_t first = static_cast<uint32_t>(s.vertices.size());
  for (uint32_t i = 0; i < count; ++i) {
    const float z = depth(rng);
    const float x = unit(rng) * (WIDTH / 2.0f) * z / FOCAL, y = unit(rng) * (HEIGHT / 2.0f) * z / FOCAL;
    const float r = size(rng) * z / FOCAL;
    for (int k = 0; k < 3; ++k) {
      BenchVertex v{x + unit(rng) * r, y + unit(rng) * r, z + unit(rng) * 0.5f,
                    0xFF000000u | static_cast<uint32_t>(rng()), unit(rng) * 2.0f, unit(rng) * 2.0f, 0, 0};
      if (s.two_stages) {
        v.u1 = unit(rng) * 3.0f;
        v.v1 = unit(rng) * 3.0f;
      }
      s.vertices.push_back(v);
    }
  }
  s.draws.push_back({Pass::Opaque, first, count * 3});
}

inline BenchTexture make_texture(uint32_t log2, uint32_t (*texel)(uint32_t x, uint32_t y, uint32_t n)) {
  BenchTexture t;
  t.log2 = log2;
  const uint32_t n = 1u << log2;
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) t.texels.push_back(texel(x, y, n));
  return t;
}

inline uint32_t checker_texel(uint32_t x, uint32_t y, uint32_t) { return 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) & 8) * 24; }

inline const BenchScene& bench_scene(int index) {
  static const BenchScene scenes[2] = {
      [] {
        BenchScene s;
        std::mt19937 rng(640480);
        add_triangles(s, rng, 20000);
        s.base = make_texture(6, &checker_texel);
        return s;
      }(),
      [] {
        BenchScene s;
        s.bytes_per_pixel = 2;
        s.two_stages = true;
        std::mt19937 rng(1616);
        add_triangles(s, rng, 10000);
        // Camera-facing squares of 6-20 pixels, in six batches alternating blend modes.
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), depth(2.0f, 20.0f), size(3.0f, 10.0f);
        constexpr uint32_t QUADS = 3000, BATCHES = 6;
        for (uint32_t b = 0; b < BATCHES; ++b) {
          const uint32_t first = static_cast<uint32_t>(s.vertices.size());
          for (uint32_t i = 0; i < QUADS / BATCHES; ++i) {
            const float z = depth(rng);
            const float x = unit(rng) * (WIDTH / 2.0f) * z / FOCAL, y = unit(rng) * (HEIGHT / 2.0f) * z / FOCAL;
            const float r = size(rng) * z / FOCAL;
            const uint32_t colour = (0x40u + (static_cast<uint32_t>(rng()) & 0x7F)) << 24 | 0xFFC080u;
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
              s.vertices.push_back({x + c[0] * r, y + c[1] * r, z, colour, (c[0] + 1) / 2, (c[1] + 1) / 2, 0, 0});
          }
          s.draws.push_back({b % 2 ? Pass::Additive : Pass::Blended, first, QUADS / BATCHES * 4});
        }
        s.base = make_texture(6, &checker_texel);
        s.detail = make_texture(5, [](uint32_t x, uint32_t y, uint32_t) {
          const uint32_t g = 160 + ((x * 7 + y * 13) % 96);
          return 0xFF000000u | g * 0x010101u;
        });
        s.particle = make_texture(5, [](uint32_t x, uint32_t y, uint32_t n) {
          const float dx = (static_cast<float>(x) + 0.5f) / static_cast<float>(n) * 2 - 1;
          const float dy = (static_cast<float>(y) + 0.5f) / static_cast<float>(n) * 2 - 1;
          const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
          return static_cast<uint32_t>(a * 255.0f) << 24 | 0xFFFFFFu;
        });
        return s;
      }(),
  };
  return scenes[index & 1];
}

// The perspective: screen x = 320 + 400 x / z, y = 240 + 400 y / z, screen z = (z - 1) / z.
constexpr float NV2A_MATRIX[16] = {FOCAL, 0, WIDTH / 2.0f, 0, 0, FOCAL, HEIGHT / 2.0f, 0, 0, 0, 1, -1, 0, 0, 1, 0};

inline uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

inline void m(uint32_t method, uint32_t param) { nv2a_method(0, method, param); }

// Pixels of a frame other than its first after a clear (the bench's sanity check that both
// renderers really drew).
template <class Pixel>
inline size_t pixels_not(const Pixel* frame, size_t count, Pixel clear) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) n += frame[i] != clear;
  return n;
}

// A guest window with the scene in guest memory and the executor's state set up as a title
// would: surface, zeta, matrix, vertex arrays and textures. Each frame clears colour and depth
// and sets every draw's state (texture stages, combiners, blending, depth writes) before it.
// Draws run on the calling thread in the push-buffer thread's place.
struct ExecutorFrame {
  Nv2aBenchWindow window_;
  const BenchScene& scene;
  uint32_t surface = 0, vertices = 0;
  uint32_t base = 0, detail = 0, particle = 0;  // swizzled textures
  bool ready = false;

  uint32_t upload(const BenchTexture& t) {
    if (t.texels.empty()) return 0;
    const uint32_t n = 1u << t.log2;
    const uint32_t a = contig_alloc_any(n * n * 4, 0x1000);
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x) {
        uint32_t offset = 0;
        for (uint32_t b = 0; b < t.log2; ++b) offset |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
        guest_write<uint32_t>(a + 4 * offset, t.texels[y * n + x]);
      }
    return a;
  }
  static void texture(uint32_t stage, uint32_t address, uint32_t log2) {
    const uint32_t b = 0x1B00 + 0x40 * stage;
    m(b, address - GUEST_CONTIG_BASE);
    m(b + 4, 0x06u << 8 | log2 << 20 | log2 << 24 | 1u << 16);
    m(b + 8, 0x0101);
    m(b + 0x14, 0x02020000);  // bilinear
  }
  // Stage 0: spare 0 = diffuse x texture 0 (colour and alpha); with two stages, stage 1
  // multiplies spare 0 by texture 1.
  static void combiners(bool two) {
    m(0xAC0, 0x04u << 24 | 0x08u << 16);
    m(0x260, 0x14u << 24 | 0x18u << 16);
    m(0x1E40, 0xC0);
    m(0xAA0, 0xC0);
    if (two) {
      m(0xAC4, 0x0Cu << 24 | 0x09u << 16);
      m(0x264, 0x1Cu << 24 | 0x19u << 16);
      m(0x1E44, 0xC0);
      m(0xAA4, 0xC0);
    }
    m(0x1E70, two ? 1 | 1 << 5 : 1);
    m(0x1E60, two ? 2 : 1);
  }

  explicit ExecutorFrame(const BenchScene& s, const Subsystem* gpu_backend = nullptr)
      : window_(32, false, gpu_backend), scene(s) {
    if (!window_.set.ok()) return;
    const uint32_t bpp = s.bytes_per_pixel;
    surface = contig_alloc_any(WIDTH * HEIGHT * bpp, 0x1000);
    const uint32_t bytes = static_cast<uint32_t>(s.vertices.size() * sizeof(BenchVertex));
    vertices = contig_alloc_any(bytes, 0x1000);
    std::memcpy(g2h(vertices), s.vertices.data(), bytes);
    base = upload(s.base);
    detail = upload(s.detail);
    particle = upload(s.particle);
    m(0x208, bpp == 4 ? 0x28 : 0x13);  // A8R8G8B8 with Z24S8, or R5G6B5 with Z16
    m(0x20C, WIDTH * bpp);
    m(0x210, surface - GUEST_CONTIG_BASE);
    m(0x214, 0x00200000);
    m(0x200, WIDTH << 16);
    m(0x204, HEIGHT << 16);
    for (uint32_t i = 0; i < 16; ++i) m(0x680 + 4 * i, bits(NV2A_MATRIX[i]));
    m(0x30C, 1);      // depth test
    m(0x354, 0x201);  // less
    const uint32_t v = vertices - GUEST_CONTIG_BASE, stride = sizeof(BenchVertex) << 8;
    m(0x1720, v);
    m(0x1760, 2 | 3 << 4 | stride);
    m(0x172C, v + 12);
    m(0x176C, 0 | 4 << 4 | stride);
    m(0x1744, v + 16);
    m(0x1784, 2 | 2 << 4 | stride);
    m(0x1748, v + 24);
    m(0x1788, 2 | 2 << 4 | stride);
    m(0x1D8C, bpp == 4 ? 0xFFFFFF00 : 0x0000FFFF);
    m(0x1D90, EXECUTOR_CLEAR);
    ready = true;
  }

  void pass(Pass p) {
    if (p == Pass::Opaque) {
      texture(0, base, scene.base.log2);
      if (scene.two_stages) texture(1, detail, scene.detail.log2);
      combiners(scene.two_stages);
      m(0x304, 0);
      m(0x35C, 1);
      return;
    }
    texture(0, particle, scene.particle.log2);
    combiners(false);
    m(0x304, 1);
    m(0x344, 0x302);                                  // source alpha
    m(0x348, p == Pass::Blended ? 0x303 : 1);         // one minus source alpha, or one
    m(0x350, 0x8006);                                 // add
    m(0x35C, 0);
  }

  void draw() {
    m(0x1D94, 0xF1);
    for (const BenchDraw& d : scene.draws) {
      pass(d.pass);
      m(0x17FC, d.pass == Pass::Opaque ? 5 : 8);  // triangles or quads
      for (uint32_t first = 0; first < d.count; first += 256)
        m(0x1810, (std::min(256u, d.count - first) - 1) << 24 | (d.first + first));
      m(0x17FC, 0);
    }
    // The frame is finished as a flip would finish it: every queued triangle drawn.
    raster_flush_queue();
  }

  size_t drawn_pixels() const {
    if (scene.bytes_per_pixel == 4) {
      const auto* f = reinterpret_cast<const uint32_t*>(g2h(surface));
      return pixels_not(f, size_t{WIDTH} * HEIGHT, EXECUTOR_CLEAR);
    }
    const auto* f = reinterpret_cast<const uint16_t*>(g2h(surface));
    const uint16_t clear = ((EXECUTOR_CLEAR >> 8) & 0xF800) | ((EXECUTOR_CLEAR >> 5) & 0x07E0) | ((EXECUTOR_CLEAR >> 3) & 0x1F);
    return pixels_not(f, size_t{WIDTH} * HEIGHT, clear);
  }
};

}  // namespace nv2a_bench
