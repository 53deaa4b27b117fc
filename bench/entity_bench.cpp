// Entity base throughput: 200 test entities through their per-tick update in the fixed order,
// each tick also carrying one damage message and one aim query per entity. The console's step is
// 33 ms; the time per tick here is the host's share of that step for this part of the game logic.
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
#include "game/math/float_pool.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_window.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/test_entity.h"

namespace {

constexpr uint32_t CLASS_SLOT = 5;
constexpr int ENTITIES = 200;

SubsystemSetOptions world_window() {
  SubsystemSetOptions o;
  o.layout.ram_size = 32u << 20;
  return o;
}

struct World {
  SubsystemSet set{world_window()};
  std::vector<uint32_t> handles;
  uint32_t payload = 0, aim_out = 0;

  World() {
    object_framework_reset();
    frame_loop_reset();
    guest_write<float>(INVERSE_EPSILON_ADDR, 0.001f);
    guest_write<float>(ALLIED_DAMAGE_FACTOR_ADDR, 0.25f);
    guest_write<float>(FLOAT_FOUR_ADDR, 4.0f);
    guest_write<float>(AIM_SCATTER_FACTOR_ADDR, 0.5f);
    guest_write<uint32_t>(DIFFICULTY_LEVEL_ADDR, 1);
    const uint32_t reg = bench_entity_registry();
    actor_info_table_init(ACTOR_INFO_TABLE_ADDR);
    timed_lists_init();
    slot_table_init(100, 0);
    player_object_handle(0) = player_object_handle(1) = 0;
    player_count() = 1;
    // Hit points enough (and some regeneration) that no run of the benchmark kills anyone.
    entity_test::reset_roles();
    entity_test::set_role(CLASS_SLOT, {.block = entity_test::make_class_block({.hit_points_max = 1e9f, .hit_point_regen = 0.25f})});
    entity_test::register_test_entity_class(reg, CLASS_SLOT);
    install_class_registry(ENTITY_GROUP, reg);
    dispatch_build_flat();
    for (int i = 0; i < ENTITIES; ++i) {
      entity_test::Spawn s;
      s.position = {static_cast<float>(i % 20) * 3, 0, static_cast<float>(i / 20) * 3};
      s.side = (i & 1) ? 1 : -1;
      s.shield = 5;
      const uint32_t h = entity_test::spawn_entity(CLASS_SLOT, s);
      handles.push_back(h);
      // The first ones with a unit record each (the table holds 38), so that their think steps
      // come due in the update.
      if (!h || i >= static_cast<int>(ACTOR_INFO_RECORDS)) continue;
      const uint32_t rec = actor_info_at_index(static_cast<uint32_t>(actor_info_create(0, 0)));
      if (!rec) continue;
      guest_ref<ActorInfoRecord>(rec).owner = h;
      guest_ref<ActorInfoRecord>(rec).side = s.side;
      entity_bind_actor_info(h, resolve_handle(h), rec);
    }
    payload = crt_calloc(1, sizeof(DamagePayload));
    aim_out = crt_calloc(1, sizeof(Vec3));
  }
  ~World() {
    entity_test::reset_roles();
    release_every_class_pool();
    object_framework_reset();
  }
};

void BM_EntityTick200WithDamageAndAim(benchmark::State& state) {
  World w;
  for (uint32_t h : w.handles)
    if (!h || (h == w.handles[0] && guest_ref<EntityBase>(resolve_handle(h)).actor_info_index < 0)) {
      state.SkipWithError("an entity was not made");
      return;
    }
  for (auto _ : state) {
    game_clock_ms() += 33;
    update_all_objects();
    for (int i = 0; i < ENTITIES; ++i) {
      const uint32_t attacker = w.handles[(i + 1) % ENTITIES], target = w.handles[i];
      guest_write(w.payload, DamagePayload{0, attacker, 0.5f, 0, {}, {1, 0, 0}});
      send_message(MSG_DAMAGE, attacker, target, w.payload, sizeof(DamagePayload));
      entity_compute_aim_point(resolve_handle(attacker), resolve_handle(target), 20.0f, w.aim_out);
    }
    benchmark::DoNotOptimize(guest_read<Vec3>(w.aim_out));
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_EntityTick200WithDamageAndAim)->Unit(benchmark::kMicrosecond);

}  // namespace
