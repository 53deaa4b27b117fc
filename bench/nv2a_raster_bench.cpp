// CPU rasteriser throughput: a frame's worth of untextured, depth-tested triangles queued through
// the CPU sink and drawn into a 640 x 480 32-bit surface, with 1, 2 and 4 raster threads.
// Argument: raster threads; items are queued triangles.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "overrides/nv2a_pb_exec/nv2a_pb_exec.h"
#include "overrides/nv2a_pb_exec/nv2a_raster.h"
#include "overrides/nv2a_pb_exec/nv2a_state.h"
#include "overrides/nv2a_pb_exec/nv2a_surface.h"
#include "overrides/nv2a_pb_exec/nv2a_vsh_exec.h"
#include "platform/platform.h"
#include "runtime/contig_arena.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

namespace {

constexpr uint32_t kTriangles = 4000;

struct RasterScene {
  std::vector<VshOutput> vertices;

  explicit RasterScene(int threads) {
    MemoryLayoutConfig c;
    c.ram_size = 32u << 20;
    memory_layout_hooks().start_nv2a_thread = nullptr;
    xbox_MemoryLayoutInit(c);
    nv2a_exec_reset();
    const std::string n = std::to_string(threads);
    plat::env_set("VEXLIN_RASTER_THREADS", n.c_str());
    env_switches_reset();
    raster_threads_shutdown();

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
  ~RasterScene() {
    raster_threads_shutdown();
    plat::env_unset("VEXLIN_RASTER_THREADS");
    env_switches_reset();
    nv2a_exec_reset();
    xbox_MemoryLayoutShutdown();
  }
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

}  // namespace
