// Unit step throughput: 38 units that travel by markers over a 500-marker grid, each tick
// following a moving enemy along a planned route (replanned whenever the enemy's nearest marker
// changes) and holding it at its band stand-off. The time per tick is the host's share of the
// console's 33 ms step for this part of the game logic, the object update of the entities and
// their behaviour objects included.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/subsystem_set.h"
#include "bench/entity_registry.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "runtime/dispatch.h"
#include "runtime/guest_window.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/test_entity.h"

namespace {

constexpr uint32_t CLASS_SLOT = 5;
constexpr int GRID_X = 25, GRID_Z = 20, SPACING = 40;  // 500 markers

SubsystemSetOptions world_window() {
  SubsystemSetOptions o;
  o.layout.ram_size = 32u << 20;
  return o;
}

MarkerRecord& marker(int n) { return guest_ref<MarkerRecord>(MARKER_TABLE_ADDR + n * sizeof(MarkerRecord)); }

struct World {
  SubsystemSet set{world_window()};
  std::vector<uint32_t> units, owners, enemies;

  World() {
    object_framework_reset();
    frame_loop_reset();
    guest_write<float>(FLOAT_FOUR_ADDR, 2.0f);
    guest_write<float>(UNIT_RANGE_SCALE_ADDR, 0.5f);
    guest_write<float>(ROUTE_REPLAN_DISTANCE_ADDR, 10.0f);
    guest_write<float>(ROUTE_FAR_DISTANCE_ADDR, -1.0f);
    const uint32_t reg = bench_entity_registry();
    actor_info_table_init(ACTOR_INFO_TABLE_ADDR);
    timed_lists_init();
    slot_table_init(100, 0);
    player_object_handle(0) = player_object_handle(1) = 0;
    entity_test::reset_roles();
    entity_test::set_role(CLASS_SLOT, {.block = entity_test::make_class_block({.collision_radius = 1.5f})});
    entity_test::register_test_entity_class(reg, CLASS_SLOT);
    install_class_registry(ENTITY_GROUP, reg);
    register_clssys_classes();
    dispatch_build_flat();
    // The grid: each marker links to its four neighbours.
    marker_table_clear();
    for (int z = 0; z < GRID_Z; ++z)
      for (int x = 0; x < GRID_X; ++x) {
        MarkerRecord& m = marker(z * GRID_X + x);
        m.position = {static_cast<float>(x * SPACING), 0, static_cast<float>(z * SPACING)};
        const int n[4][2] = {{x - 1, z}, {x + 1, z}, {x, z - 1}, {x, z + 1}};
        for (const auto& c : n)
          if (c[0] >= 0 && c[0] < GRID_X && c[1] >= 0 && c[1] < GRID_Z) m.links[m.link_count++] = c[1] * GRID_X + c[0];
      }
    guest_write<int32_t>(MARKER_COUNT_ADDR, GRID_X * GRID_Z);
    for (uint32_t i = 0; i < ACTOR_INFO_RECORDS; ++i) {
      entity_test::Spawn s;
      s.position = {static_cast<float>((i % 6) * SPACING), 0, static_cast<float>((i / 6) * SPACING)};
      s.side = 1;
      const uint32_t h = entity_test::spawn_entity(CLASS_SLOT, s);
      entity_test::Spawn t;
      t.position = {static_cast<float>((GRID_X - 1 - i % 6) * SPACING), 0, static_cast<float>((GRID_Z - 1) * SPACING)};
      t.side = -1;
      const uint32_t e = entity_test::spawn_entity(CLASS_SLOT, t);
      const int32_t index = actor_info_create(0, 0);
      const uint32_t rec = index < 0 ? 0 : actor_info_at_index(static_cast<uint32_t>(index));
      if (!h || !e || !rec) continue;
      ActorInfoRecord& r = guest_ref<ActorInfoRecord>(rec);
      r.owner = h;
      r.side = 1;
      r.flags = 0x8;  // travels by markers
      r.range = 20;
      entity_bind_actor_info(h, resolve_handle(h), rec);
      actor_def_alloc(rec);
      link_set_target(h, resolve_handle(h), e, 0);
      units.push_back(rec), owners.push_back(h), enemies.push_back(e);
    }
  }
  ~World() {
    entity_test::reset_roles();
    release_every_class_pool();
    object_framework_reset();
  }
};

void BM_UnitStep38OverA500MarkerGraph(benchmark::State& state) {
  World w;
  if (w.units.size() != ACTOR_INFO_RECORDS) {
    state.SkipWithError("a unit was not made");
    return;
  }
  int tick = 0;
  for (auto _ : state) {
    ++tick;
    game_clock_ms() += 33;
    update_all_objects();  // the entities and their behaviour objects (replaced ones freed)
    for (size_t i = 0; i < w.units.size(); ++i) {
      // The enemy strolls along the far edge; the unit walks on once its last move is done.
      EntityBase& enemy = guest_ref<EntityBase>(resolve_handle(w.enemies[i]));
      enemy.position.x = static_cast<float>(((tick + static_cast<int>(i) * 7) % (GRID_X * SPACING)));
      ActorInfoRecord& r = guest_ref<ActorInfoRecord>(w.units[i]);
      r.status &= ~0x4u;
      r.link_distance = 30.0f;
      const uint32_t body = resolve_handle(w.owners[i]);
      route_follow_target(w.units[i], body, w.enemies[i]);
      unit_hold_at_band_max(w.units[i], body);
    }
    benchmark::DoNotOptimize(guest_ref<ActorInfoRecord>(w.units[0]).path.current);
  }
  if (!guest_ref<ActorInfoRecord>(w.units[0]).path.found) state.SkipWithError("no route was planned");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.units.size()));
}
BENCHMARK(BM_UnitStep38OverA500MarkerGraph)->Unit(benchmark::kMicrosecond);

}  // namespace
