// Scene queries: 10,000 ray casts and 10,000 sphere sweeps (up to four slides each) into a scene
// of 2,048 instances, 1,948 boxes and 100 meshes of 500 collision triangles (50,000 in all),
// through the query tree and the exact tests. Items are queries: the per-query cost is the
// inverse of the item rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/subsystem_set.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

#include "bench/scene_bench_world.h"

namespace {

using namespace scene_bench;
constexpr uint32_t QUERIES = 10000;

void BM_SceneRaycast(benchmark::State& state) {
  // Declared first, so it is destroyed last: the scene and the stack frame below go away while the
  // guest window still exists.
  SubsystemSet set{scene_window()};
  Scene scene;
  std::uniform_real_distribution<float> pos(-3000.0f, 3000.0f), dir(-1.0f, 1.0f);
  std::vector<RayQuery> rays(QUERIES);
  for (RayQuery& r : rays) {
    // The braces fix the order of the three random draws, and the factor 0.2 flattens the rays: y
    // stays within -0.2 to 0.2 before normalising.
    Vec3 d{dir(scene.rng), dir(scene.rng) * 0.2f, dir(scene.rng)};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    r = {{pos(scene.rng), 20.0f, pos(scene.rng)}, {d.x / l, d.y / l, d.z / l}, 400.0f};
  }
  GuestStackFrame frame;
  const uint32_t ray = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>();
  int64_t hits = 0;
  for (auto _ : state) {
    for (const RayQuery& r : rays) {
      guest_write(ray, r);
      // Cleared for every ray, so nothing an earlier cast left in the record reaches the next one;
      // both writes are part of the measured time.
      guest_write<RayHit>(hit, {});
      hits += scene_raycast(ray, 0, hit);
    }
  }
  state.SetItemsProcessed(state.iterations() * QUERIES);
  // The sum runs over all passes, so the division gives the average for one pass over the same
  // rays.
  state.counters["hits_per_pass"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SceneRaycast)->Unit(benchmark::kMillisecond);

void BM_SceneSphereSweep(benchmark::State& state) {
  SubsystemSet set{scene_window()};
  Scene scene;
  std::uniform_real_distribution<float> pos(-3000.0f, 3000.0f), dir(-1.0f, 1.0f);
  std::vector<SphereSweepQuery> sweeps(QUERIES);
  for (SphereSweepQuery& q : sweeps) {
    q = {};
    q.start = {pos(scene.rng), 1.0f, pos(scene.rng)};
    q.radius = 1.0f;
    q.motion = {dir(scene.rng) * 60.0f, dir(scene.rng) * 5.0f, dir(scene.rng) * 60.0f};
    q.excluded_surface = -1;
  }
  GuestStackFrame frame;
  const uint32_t query = frame.alloc<SphereSweepQuery>();
  int64_t contacts = 0;
  for (auto _ : state) {
    for (const SphereSweepQuery& q : sweeps) {
      // The steps below share this guest record, so it is rewritten from the host copy for every
      // sweep.
      guest_write(query, q);
      // Stops at the first call that returns zero: two contacts and then a miss add 2 and cost
      // three calls, while four contacts end the sweep without a fifth call.
      for (int step = 0; step < 4 && scene_sweep_sphere(query, 1); ++step) ++contacts;
    }
  }
  state.SetItemsProcessed(state.iterations() * QUERIES);
  state.counters["contacts_per_pass"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SceneSphereSweep)->Unit(benchmark::kMillisecond);

}  // namespace
