// Terrain queries on a 257 x 257 grid of rolling heights: ground heights under points spread over
// the grid (terrain_height_at), and ray tests of segments that come down onto the terrain at a
// slant over a few dozen cells (terrain_ray_test, through the scene's segment tests). Figures are
// queries per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/subsystem_set.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain_grid.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr int SIDE = 257;
constexpr int QUERIES = 4096;

struct TerrainWindow {
  SubsystemSet set;
  uint32_t terrain = 0;
  TerrainWindow() {
    guest_regs().fpu_cw = 0x007F;  // single precision, as the game runs
    const uint32_t base = crt_calloc(4, 1);
    std::memcpy(g2h(base), "D:", 3);
    init_resource_manager(base);
    register_terrain_type();
    terrain = alloc_resource_slot(VHM_TYPE);
    terrain_set_size(terrain, SIDE, SIDE);
    TerrainGrid& g = guest_ref<TerrainGrid>(resource_record(terrain));
    for (int r = 0; r < SIDE; ++r)
      for (int c = 0; c < SIDE; ++c)
        g.height_map[r * SIDE + c] = static_cast<uint8_t>(128 + 60 * std::sin(c * 0.07) * std::cos(r * 0.05));
  }
  ~TerrainWindow() { shutdown_resource_manager(); }
};

// Deterministic grid positions in [0, 256).
float spread(int i, int k) { return static_cast<float>((i * k) % 25600) * 0.01f; }

void BM_TerrainHeightQueries(benchmark::State& state) {
  TerrainWindow w;
  std::vector<Vec3> points(QUERIES);
  for (int i = 0; i < QUERIES; ++i) points[i] = {2 * spread(i, 7919), 0, 2 * spread(i, 104729)};
  float sum = 0;
  for (auto _ : state) {
    for (const Vec3& p : points) sum += terrain_height_at(w.terrain, p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_TerrainHeightQueries);

void BM_TerrainRayTests(benchmark::State& state) {
  TerrainWindow w;
  GuestStackFrame frame;
  const uint32_t rays = frame.alloc(QUERIES * sizeof(RayQuery)), hit = frame.alloc<RayHit>();
  for (int i = 0; i < QUERIES; ++i) {
    // From 60 world units above a grid point, down and across about 20 cells.
    const float x = 2 * spread(i, 7919) * 0.8f, z = 2 * spread(i, 104729) * 0.8f;
    const Vec3 d{0.6f, -0.5f, 0.62449980f};
    guest_ref<RayQuery>(rays + i * sizeof(RayQuery)) = {{x, 60, z}, d, 120};
  }
  uint32_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < QUERIES; ++i) hits += terrain_ray_test(w.terrain, rays + i * sizeof(RayQuery), 0, hit);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * QUERIES);
  state.counters["hit_share"] = static_cast<double>(hits) / (static_cast<double>(state.iterations()) * QUERIES);
}
BENCHMARK(BM_TerrainRayTests);

}  // namespace
