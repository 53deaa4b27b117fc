// Loading a level: a synthetic level package whose root (a data block) holds 499 world objects in
// its child chain (a terrain object of 64 x 64 cells, then point lists, proxies, camera points,
// frames, labels and data blocks), found and read through the level type, then released and its
// objects freed. Figures are levels loaded per second, and the guest heap a loaded level holds
// (bytes in live blocks, over what was live before the load).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/subsystem_set.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"

namespace {

constexpr int OBJECTS = 500;  // the root and its children
constexpr uint32_t CELLS = 64;

level::Level bench_level() {
  VhmTerrain ground;
  ground.width = ground.height = CELLS + 1;
  ground.heights.resize(size_t{ground.width} * ground.height);
  for (size_t i = 0; i < ground.heights.size(); ++i) ground.heights[i] = static_cast<uint8_t>(i * 7);
  std::vector<level::Entry> children{level::terrain_object({.name = "ground"}, ground)};
  for (int i = 1; i < OBJECTS - 1; ++i) {
    const float f = static_cast<float>(i);
    const level::WorldObject head{.name = "object" + std::to_string(i), .anchor_offset = {f, 0, -f}};
    switch (i % 6) {
      case 0: children.push_back(level::point_list(head, {.points = {{0, 0, 0}, {f, 0, 0}, {f, 0, f}}})); break;
      case 1: children.push_back(level::proxy_object(head, 7, 0)); break;
      case 2: children.push_back(level::camera_point(head, {.look_offset = {0, 0, 1}})); break;
      case 3: children.push_back(level::frame_object(head, {f, 1, 2}, 0, 100)); break;
      case 4: children.push_back(level::label_object(head, static_cast<uint32_t>(i))); break;
      default: children.push_back(level::data_block(head, {1, 2, 3})); break;
    }
  }
  level::Level l;
  l.name = "bench";
  l.box_min = {-2000, -200, -2000}, l.box_max = {2000, 500, 2000};
  l.root = level::data_block({.name = "root", .children = children}, {});
  return l;
}

int32_t live_world_objects() {
  int32_t n = 0;
  for (uint32_t slot = 0; slot < WORLD_CLASS_SLOTS; ++slot)
    if (const uint32_t d = class_descriptor_of(WORLD_GROUP, slot)) n += guest_ref<ClassDescriptor>(d).live_count;
  return n;
}

struct LevelWindow {
  SubsystemSet set;
  uint32_t name = 0;
  LevelWindow() {
    res_test::install_resource_stand_ins(false);
    guest_regs().fpu_cw = 0x007F;  // single precision, as the game runs
    name = crt_calloc(1, 16);
    std::memcpy(g2h(name), res_test::P_BASE, std::strlen(res_test::P_BASE) + 1);
    init_resource_manager(name);
    object_framework_reset();
    level::start_object_world();
    level::install_world_types();
    const level::Level l = bench_level();
    res_test::put_file(level::package_path(l.name), level::package(l));
    std::memcpy(g2h(name), l.name.c_str(), l.name.size() + 1);
  }
  ~LevelWindow() {
    shutdown_resource_manager();
    scene_state_reset();
    res_test::remove_resource_stand_ins();
  }
  // The level released and its objects' pool slots freed by an update step.
  void unload(uint32_t level) {
    release_resource(level);
    update_timed_resources();
    game_clock_ms() += 1;
    update_all_objects();
  }
};

void BM_LevelLoad500Objects(benchmark::State& state) {
  LevelWindow w;
  // One load first: the pools grow and the classes' shared data is made once for every later load.
  w.unload(find_or_load_resource(level::LEVEL_TYPE, w.name));
  uint32_t held = 0;
  int32_t made = 0;
  for (auto _ : state) {
    const uint32_t before = guest_heap_stats().used_bytes;
    const uint32_t level = find_or_load_resource(level::LEVEL_TYPE, w.name);
    if (!level) {
      state.SkipWithError("the level did not load");
      break;
    }
    held = guest_heap_stats().used_bytes - before;
    state.PauseTiming();
    made = live_world_objects();
    state.ResumeTiming();
    w.unload(level);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["world_objects"] = made;  // live while the level was loaded: OBJECTS when all loaded
  state.counters["level_heap_bytes"] = held;
}
BENCHMARK(BM_LevelLoad500Objects)->Unit(benchmark::kMillisecond);

}  // namespace
