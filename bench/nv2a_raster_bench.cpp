// Frames through the CPU rasteriser, 640x480, by raster thread count:
//  - BM_RasterFrame: the rasteriser alone, 4,000 untextured depth-tested triangles queued through
//    its CPU sink (argument: raster threads; items are queued triangles).
//  - BM_ExecutorFrame: 20,000 textured, combiner-shaded, depth-tested triangles through the
//    executor's whole CPU path (draw method, batch transform, clipping, triangle set-up, raster
//    queue and raster threads; argument: raster threads).
//  - BM_OsMesaFrame, when the bench is built with OSMesa: the same 20,000 triangles drawn by
//    Mesa's llvmpipe, reporting the ratio of each executor time to its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/nv2a_bench_setup.h"
#include "overrides/nv2a_pb_exec/cpu_backend/nv2a_depth.h"
#include "overrides/nv2a_pb_exec/cpu_backend/nv2a_raster.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_state.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_surface.h"
#include "overrides/nv2a_pb_exec/nv2a_backend.h"
#include "overrides/nv2a_pb_exec/pixels/nv2a_texture.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_vsh_exec.h"
#include "platform/platform.h"
#include "runtime/contig_arena.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

#if VEXLIN_BENCH_OSMESA
#include <GL/osmesa.h>
#endif

namespace {

// VEXLIN_RASTER_THREADS for the lifetime of one benchmark run.
struct RasterThreadsSwitch {
  explicit RasterThreadsSwitch(int64_t threads) {
    plat::env_set("VEXLIN_RASTER_THREADS", std::to_string(threads).c_str());
    env_switches_reset();
  }
  ~RasterThreadsSwitch() {
    plat::env_unset("VEXLIN_RASTER_THREADS");
    env_switches_reset();
  }
};

// ---------------------------------------------------------------- the rasteriser alone

constexpr uint32_t kTriangles = 4000;

struct RasterScene {
  std::vector<VshOutput> vertices;

  const RasterThreadsSwitch threads_;
  Nv2aBenchWindow window_;

  explicit RasterScene(int threads) : threads_(threads) {

    const uint32_t surface = contig_alloc_any(640 * 480 * 4, 0x1000);
    nv2a_method(0, 0x208, 0x8);
    nv2a_method(0, 0x20C, 640 * 4);
    nv2a_method(0, 0x210, surface - GUEST_CONTIG_BASE);
    nv2a_method(0, 0x200, 640u << 16);
    nv2a_method(0, 0x204, 480u << 16);
    Nv2aState& s = nv2a_state();
    s.zeta_offset = 0x100000;
    s.depth_test_enable = 1;
    s.depth_mask = 1;
    s.depth_func = 0x203;
    s.zstencil_clear_value = 0xFFFFFF00u;  // Z24S8 cleared to the largest depth
    s.surface_format |= 0x20;

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> cx(0.0f, 640.0f), cy(0.0f, 480.0f), d(-30.0f, 30.0f), z(0.0f, 1000.0f);
    for (uint32_t t = 0; t < kTriangles; ++t) {
      const float x = cx(rng), y = cy(rng);
      for (int k = 0; k < 3; ++k) {
        VshOutput v{};
        v.position[0] = x + d(rng);
        v.position[1] = y + d(rng);
        v.position[2] = z(rng);
        v.position[3] = 1.0f;
        for (float& ch : v.diffuse) ch = static_cast<float>(rng() & 0xFF) / 255.0f;
        vertices.push_back(v);
      }
    }
  }
  ~RasterScene() { raster_threads_shutdown(); }
};

void BM_RasterFrame(benchmark::State& state) {
  RasterScene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    clear_depth_buffer();
    for (size_t i = 0; i < scene.vertices.size(); i += 3)
      raster_cpu_triangle(&scene.vertices[i], &scene.vertices[i + 1], &scene.vertices[i + 2]);
    raster_flush_queue();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  state.counters["pixels_per_frame"] =
      static_cast<double>(raster_draw_stats().pixels_written) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RasterFrame)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the whole executor and llvmpipe

constexpr uint32_t WIDTH = 640, HEIGHT = 480;
constexpr uint32_t TRIANGLES = 20000;
constexpr uint32_t TEXTURE_LOG2 = 6;  // 64 x 64
constexpr float FOCAL = 400.0f;
constexpr uint32_t EXECUTOR_CLEAR = 0xFF203040;  // A8R8G8B8
constexpr uint32_t OSMESA_CLEAR = 0xFF403020;    // the same colour as RGBA bytes

// The interleaved vertex both renderers read: position, A8R8G8B8 colour, texture coordinate.
struct BenchVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(BenchVertex) == 24);

struct BenchScene {
  std::vector<BenchVertex> vertices;
  std::vector<uint32_t> texels;  // A8R8G8B8, row by row
};

// Triangles of 10-40 pixels a side scattered through a perspective view from z = 2 to z = 20,
// so that roughly half of the later ones fail the depth test.
const BenchScene& bench_scene() {
  static const BenchScene scene = [] {
    BenchScene s;
    std::mt19937 rng(640480);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), depth(2.0f, 20.0f), size(10.0f, 40.0f);
    for (uint32_t i = 0; i < TRIANGLES; ++i) {
      const float z = depth(rng);
      const float x = unit(rng) * (WIDTH / 2.0f) * z / FOCAL, y = unit(rng) * (HEIGHT / 2.0f) * z / FOCAL;
      const float r = size(rng) * z / FOCAL;
      for (int k = 0; k < 3; ++k)
        s.vertices.push_back({x + unit(rng) * r, y + unit(rng) * r, z + unit(rng) * 0.5f,
                              0xFF000000u | static_cast<uint32_t>(rng()), unit(rng) * 2.0f, unit(rng) * 2.0f});
    }
    const uint32_t n = 1u << TEXTURE_LOG2;
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x)
        s.texels.push_back(0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) & 8) * 24);
    return s;
  }();
  return scene;
}

// The perspective: screen x = 320 + 400 x / z, y = 240 + 400 y / z, screen z = (z - 1) / z.
constexpr float NV2A_MATRIX[16] = {FOCAL, 0, WIDTH / 2.0f, 0, 0, FOCAL, HEIGHT / 2.0f, 0, 0, 0, 1, -1, 0, 0, 1, 0};

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

void m(uint32_t method, uint32_t param) { nv2a_method(0, method, param); }

// A guest window with the scene in guest memory and the executor's state set up as a title
// would: surface, zeta, matrix, texture stage 0, the combiners (diffuse x texture) and the
// depth test. Draws run on the calling thread in the push-buffer thread's place.
struct ExecutorFrame {
  Nv2aBenchWindow window_;
  uint32_t surface = 0, vertices = 0;
  bool ready = false;

  ExecutorFrame() {
    if (!window_.set.ok()) return;
    const BenchScene& s = bench_scene();
    surface = contig_alloc_any(WIDTH * HEIGHT * 4, 0x1000);
    vertices = contig_alloc_any(static_cast<uint32_t>(s.vertices.size() * sizeof(BenchVertex)), 0x1000);
    std::memcpy(g2h(vertices), s.vertices.data(), s.vertices.size() * sizeof(BenchVertex));
    const uint32_t n = 1u << TEXTURE_LOG2;
    const uint32_t texture = contig_alloc_any(n * n * 4, 0x1000);
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x) {
        uint32_t offset = 0;
        for (uint32_t b = 0; b < TEXTURE_LOG2; ++b) offset |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
        guest_write<uint32_t>(texture + 4 * offset, s.texels[y * n + x]);
      }
    m(0x208, 0x28);  // A8R8G8B8 colour, Z24S8 zeta
    m(0x20C, WIDTH * 4);
    m(0x210, surface - GUEST_CONTIG_BASE);
    m(0x214, 0x00200000);
    m(0x200, WIDTH << 16);
    m(0x204, HEIGHT << 16);
    for (uint32_t i = 0; i < 16; ++i) m(0x680 + 4 * i, bits(NV2A_MATRIX[i]));
    m(0x1B00, texture - GUEST_CONTIG_BASE);
    m(0x1B04, 0x06u << 8 | TEXTURE_LOG2 << 20 | TEXTURE_LOG2 << 24 | 1u << 16);
    m(0x1B08, 0x0101);
    m(0x1B14, 0x02020000);  // bilinear
    m(0xAC0, 0x04u << 24 | 0x08u << 16);  // spare 0 = diffuse x texture 0
    m(0x260, 0x14u << 24 | 0x18u << 16);
    m(0x1E40, 0xC0);
    m(0xAA0, 0xC0);
    m(0x1E70, 1);
    m(0x1E60, 1);
    m(0x30C, 1);      // depth test
    m(0x354, 0x201);  // less
    m(0x35C, 1);      // depth write
    const uint32_t v = vertices - GUEST_CONTIG_BASE;
    m(0x1720, v);
    m(0x1760, 2 | 3 << 4 | sizeof(BenchVertex) << 8);
    m(0x172C, v + 12);
    m(0x176C, 0 | 4 << 4 | sizeof(BenchVertex) << 8);
    m(0x1744, v + 16);
    m(0x1784, 2 | 2 << 4 | sizeof(BenchVertex) << 8);
    m(0x1D8C, 0xFFFFFF00);
    m(0x1D90, EXECUTOR_CLEAR);
    ready = true;
  }

  // Clear colour and depth, then all triangles as one batch of draw-array ranges.
  void draw() {
    m(0x1D94, 0xF1);
    m(0x17FC, 5);
    const uint32_t count = TRIANGLES * 3;
    for (uint32_t first = 0; first < count; first += 256) m(0x1810, (std::min(256u, count - first) - 1) << 24 | first);
    m(0x17FC, 0);
  }
};

// Pixels of a frame that hold something else than the clear colour (the bench's sanity check
// that both renderers really drew).
size_t pixels_not(const uint32_t* frame, size_t count, uint32_t clear) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) n += frame[i] != clear;
  return n;
}

// Milliseconds per frame of the executor runs, for the ratio the OSMesa run reports (0: not run).
double g_executor_ms[2];

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// range(0): total raster threads (1: the push-buffer thread alone).
void BM_ExecutorFrame(benchmark::State& state) {
  const RasterThreadsSwitch threads(state.range(0));
  ExecutorFrame frame;
  if (!frame.ready) {
    state.SkipWithError("no guest window");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) frame.draw();
  const double ms = elapsed_ms(start) / static_cast<double>(state.iterations());
  g_executor_ms[state.range(0) > 1 ? 1 : 0] = ms;
  state.counters["ms_per_frame"] = ms;
  state.counters["drawn_pixels"] = static_cast<double>(
      pixels_not(reinterpret_cast<const uint32_t*>(g2h(frame.surface)), WIDTH * HEIGHT, EXECUTOR_CLEAR));
  state.SetItemsProcessed(state.iterations() * TRIANGLES);
}
BENCHMARK(BM_ExecutorFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

#if VEXLIN_BENCH_OSMESA
// The same triangles, texture and perspective through Mesa's llvmpipe: legacy vertex arrays
// (the colour array read as BGRA bytes, as the executor reads its packed colours), GL_MODULATE,
// bilinear filtering and a less-than depth test into a 640x480 RGBA buffer.
void BM_OsMesaFrame(benchmark::State& state) {
  OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (!context) {
    state.SkipWithError("OSMesaCreateContextExt failed");
    return;
  }
  std::vector<uint32_t> buffer(WIDTH * HEIGHT);
  if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, WIDTH, HEIGHT)) {
    OSMesaDestroyContext(context);
    state.SkipWithError("OSMesaMakeCurrent failed");
    return;
  }
  const BenchScene& s = bench_scene();
  glViewport(0, 0, WIDTH, HEIGHT);
  // Clip space of the executor's matrix: x and y from screen pixels to [-1, 1] (y pointing
  // down, as on the executor's surface), z from [0, 1] to [-1, 1]; column-major for GL.
  const float w = WIDTH, h = HEIGHT;
  const float projection[16] = {2 * FOCAL / w, 0, 0, 0, 0, -2 * FOCAL / h, 0, 0, 0, 0, 1, 1, 0, 0, -2, 0};
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLsizei n = 1 << TEXTURE_LOG2;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, n, n, 0, GL_BGRA, GL_UNSIGNED_BYTE, s.texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glShadeModel(GL_SMOOTH);
  const auto* base = reinterpret_cast<const uint8_t*>(s.vertices.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(BenchVertex), base);
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(BenchVertex), base + 12);
  glTexCoordPointer(2, GL_FLOAT, sizeof(BenchVertex), base + 16);
  glClearColor(0.125f, 0.1875f, 0.25f, 1.0f);
  glClearDepth(1.0);

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(s.vertices.size()));
    glFinish();
  }
  const double ms = elapsed_ms(start) / static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = ms;
  state.counters["drawn_pixels"] = static_cast<double>(pixels_not(buffer.data(), WIDTH * HEIGHT, OSMESA_CLEAR));
  // Executor time over llvmpipe time for the same frame (0 when that executor run was skipped).
  state.counters["executor_1t_ratio"] = g_executor_ms[0] / ms;
  state.counters["executor_mt_ratio"] = g_executor_ms[1] / ms;
  state.SetItemsProcessed(state.iterations() * TRIANGLES);
  glDeleteTextures(1, &texture);
  OSMesaDestroyContext(context);
}
BENCHMARK(BM_OsMesaFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
