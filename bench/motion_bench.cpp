// Motion throughput: 200 test entities under the general motion callback, steered and turning,
// falling onto a ground box and sweeping their spheres through the benchmarks' scene (boxes and
// sloped triangle patches: 2,046 of its instances, the ground box and the terrain fill the query
// tree's 2,048 entries); and the same 200 over a terrain of 257 x 257
// points of rolling heights (512 units a side, inside the same scene), whose height grid their
// sweeps meet every tick. Time per tick is the host's share of the console's 33 ms step for the
// motion of 200 entities. And the update step of 100 entities of the players' family (their
// first state's motion, effects, aim, fire and tick routines) driving over the scene.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/entity_registry.h"
#include "bench/model_chain.h"
#include "bench/scene_bench_world.h"
#include "generated/control_pipelines/control_pipelines.h"
#include "generated/control_pipelines/control_pipelines_constants.h"
#include "generated/control_pipelines/motion_frame.h"
#include "generated/control_pipelines/motion_stage_constants.h"
#include "generated/entity_base/entity_base_constants.h"
#include "generated/entity_motion/entity_motion.h"
#include "generated/entity_motion/entity_motion_constants.h"
#include "generated/game_shell/frame_loop.h"
#include "generated/math/math_constants.h"
#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/entities.h"
#include "generated/object_framework/object_framework_constants.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/object_update.h"
#include "generated/object_framework/players.h"
#include "generated/models/model_instance.h"
#include "generated/resources/anim_clip_type.h"
#include "generated/resources/material_type.h"
#include "generated/resources/resource_routines.h"
#include "generated/resources/resource_types.h"
#include "generated/scene_objects/scene_records.h"
#include "generated/terrain/terrain_grid.h"
#include "generated/terrain_object/terrain_object_constants.h"
#include "tests/generated/entity_base/test_entity.h"
#include "tests/generated/entity_motion/motion_class_block.h"

namespace {

using namespace scene_bench;

constexpr uint32_t CLASS_SLOT = 5;
constexpr int ENTITIES = 200;

void plant_motion_pool() {
  const std::pair<uint32_t, float> pool[] = {
      {FLOAT_ZERO_ADDR, 0.0f},         {FLOAT_ONE_ADDR, 1.0f},        {FLOAT_MINUS_ONE_ADDR, -1.0f},
      {FLOAT_HALF_ADDR, 0.5f},         {FLOAT_EPSILON_ADDR, 1e-5f},   {FLOAT_NEG_EPSILON_ADDR, -1e-5f},
      {DEG_TO_RAD_ADDR, 0.017453292f}, {RAD_TO_DEG_ADDR, 57.29578f},  {INVERSE_EPSILON_ADDR, 1e-5f},
      {MOTION_GAIN_ADDR, 30.0f},       {TXR_TIME_SCALE_ADDR, 0.033f}, {ANGLE_WRAP_LOW_ADDR, -180.0f},
      {CONE_AZIMUTH_SCALE_ADDR, 360.0f}, {HALF_TURN_ADDR, 180.0f},    {YAW_STEP_SCALE_ADDR, 0.033f},
      {TURN_BANK_ADDR, 30.0f},         {FOLLOW_B_FAR_STEP_ADDR, 0.05f}, {ROLL_ARRIVE_MARGIN_ADDR, 1.0f},
      {MAIN_TURN_FLOOR_ADDR, 0.5f},    {REST_SPEED_ADDR, 1.0f},       {REST_RISE_ADDR, -0.5f},
      {COLLISION_MASS_FACTOR_ADDR, 0.5f}, {COLLISION_PUSH_MIN_SPEED_ADDR, 2.0f},
      {COLLISION_PUSH_SPEED_SCALE_ADDR, 0.25f},
  };
  for (const auto& [addr, value] : pool) guest_write(addr, value);
  guest_write<uint32_t>(GRAVITY_SWITCH_TABLE_ADDR, motion_update_callback_factor_gravity_entry_word());
  set_global_factor(-30.0f);
}

constexpr int TERRAIN_SIDE = 257;
constexpr float TERRAIN_HALF = 256.0f;  // 2 units a grid step

// A terrain of rolling heights (world y -10 to 20) centred on the origin, queried by the sweeps.
uint32_t make_terrain() {
  const uint32_t base = crt_calloc(4, 1);
  std::memcpy(g2h(base), "D:", 3);
  init_resource_manager(base);
  register_terrain_type();
  const uint32_t terrain = alloc_resource_slot(VHM_TYPE);
  if (!terrain) return 0;
  // The origin first: the size sets the grid's boxes in world space from it.
  guest_ref<TerrainGrid>(resource_record(terrain)).origin = {-TERRAIN_HALF, -20.0f, -TERRAIN_HALF};
  if (!terrain_set_size(terrain, TERRAIN_SIDE, TERRAIN_SIDE)) return 0;
  TerrainGrid& g = guest_ref<TerrainGrid>(resource_record(terrain));
  for (int r = 0; r < TERRAIN_SIDE; ++r)
    for (int c = 0; c < TERRAIN_SIDE; ++c)
      g.height_map[r * TERRAIN_SIDE + c] = static_cast<uint8_t>(100 + 60 * std::sin(c * 0.07) * std::cos(r * 0.05));
  instance_modify_flags(terrain, 0, SCENE_NOT_QUERIED | SCENE_NOT_DRAWN);
  scene_instance_set_category_mask(terrain, TERRAIN_CATEGORY_MASK);
  const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  scene_instance_set_transform(terrain, identity, {0, 0, 0});
  return terrain;
}

constexpr uint32_t FAMILY_A_SLOT = 28;  // one of the players' family, as an entity no player controls
constexpr int FAMILY_A_ENTITIES = 100;

constexpr int32_t FAMILY_A_MODEL_NODES = 16;

// A model of 16 nodes in a chain (no parts) for each entity of the family: the bench has no game
// files, and the family's states animate and aim their entity's model every tick.
uint32_t family_a_model() {
  static uint32_t name = 0;
  if (!resource_type_entry(VMO_TYPE)) {
    register_mtl_type();
    register_msh_type();
    register_vmf_type();
    register_vmo_type();
    register_model_type();
    name = resource_name(bench_models::chain_definition("walker", FAMILY_A_MODEL_NODES, 13));
  }
  return model_instance_create(name);
}

struct MotionWorld {
  SubsystemSet set{scene_window()};
  Scene scene;
  std::vector<uint32_t> handles;
  uint32_t terrain = 0;
  bool over_terrain, family_a;

  // The test entity class over the scene or the terrain, or (`players_family`) the players'
  // family's class over the scene.
  explicit MotionWorld(bool on_terrain, bool players_family = false)
      : over_terrain(on_terrain), family_a(players_family) {
    plant_motion_pool();
    // The query tree holds 2,048 entries, as many as the scene has instances: two of the scene's
    // boxes leave it, so that the ground box and the terrain find room (an instance that finds
    // none is never swept against).
    for (uint32_t i = 1; i <= 2; ++i) instance_modify_flags(BOX_TYPE << 16 | i, SCENE_NOT_QUERIED, 0);
    // A ground box under the whole scene, so that the entities land and slide.
    const uint32_t ground = BOX_TYPE << 16 | (BOXES + MESHES + 1);
    const uint32_t head = crt_calloc(1, sizeof(SceneInstance));
    g_heads.push_back(head);
    g_mesh_triangles.push_back(0);
    scene_instance_init(ground, head, 0);
    guest_ref<SceneInstance>(head).query_box = guest_ref<SceneInstance>(head).draw_box = {{-3200, -1, -3200}, {3200, 1, 3200}};
    guest_ref<SceneInstance>(head).category_mask = 1;
    const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    scene_instance_set_transform(ground, identity, {0, -40, 0});
    object_framework_reset();
    frame_loop_reset();
    const uint32_t reg = bench_entity_registry();
    player_object_handle(0) = player_object_handle(1) = 0;
    motion_test::MotionValues v;
    v.forward_max = v.lateral_max = 60;
    v.forward_drive = v.forward_brake = v.lateral_drive = v.lateral_brake = 1000;
    entity_test::reset_roles();
    if (family_a) {
      const uint32_t base = crt_calloc(4, 1);
      std::memcpy(g2h(base), "D:", 3);
      init_resource_manager(base);
      register_all_classes();
    } else {
      entity_test::set_role(CLASS_SLOT, {.block = motion_test::motion_class_block(v), .motion = guest_addr::motion_update_callback});
      entity_test::register_test_entity_class(reg, CLASS_SLOT);
      install_class_registry(ENTITY_GROUP, reg);
    }
    if (over_terrain) terrain = make_terrain();
    dispatch_build_flat();
    const float spread = over_terrain ? TERRAIN_HALF - 16.0f : 2500.0f;
    std::uniform_real_distribution<float> pos(-spread, spread);
    const int count = family_a ? FAMILY_A_ENTITIES : ENTITIES;
    for (int i = 0; i < count; ++i) {
      entity_test::Spawn s;
      s.position = {pos(scene.rng), over_terrain ? 40.0f : 20.0f, pos(scene.rng)};
      s.hit_points = 1e9f;
      const uint32_t h = entity_test::spawn_entity(family_a ? FAMILY_A_SLOT : CLASS_SLOT, s);
      handles.push_back(h);
      if (!h) continue;
      EntityBase& e = guest_ref<EntityBase>(resolve_handle(h));
      // The bench image's class data is zeros: the family's driving block gets the motion values.
      if (family_a && i == 0 && e.class_block) motion_test::write_motion_values(e.class_block, v);
      if (family_a && !e.model) e.model = family_a_model();
      e.drive_forward = 0.8f;
      e.drive_lateral = (i & 1) ? 0.3f : -0.3f;
      e.angular_demand.x = (i & 2) ? 0.2f : -0.2f;
    }
  }
  ~MotionWorld() {
    entity_test::reset_roles();
    if (family_a) unregister_all_classes();  // the group teardowns, then the pools
    else release_every_class_pool();
    object_framework_reset();
    if (over_terrain || family_a) shutdown_resource_manager();
  }
};

// One tick. Over the terrain, an entity that drove past its edge is carried to the opposite edge,
// above the highest ground, to fall again (a few hundred host instructions a tick), so that all of
// them stay over the height grid.
void tick(MotionWorld& w) {
  game_clock_ms() += 33;
  update_all_objects();
  if (!w.over_terrain) return;
  constexpr float EDGE = TERRAIN_HALF - 8.0f;
  for (uint32_t h : w.handles) {
    const uint32_t b = resolve_handle(h);
    if (!b) continue;
    Vec3& p = guest_ref<EntityBase>(b).position;
    if (std::fabs(p.x) <= EDGE && std::fabs(p.z) <= EDGE) continue;
    if (std::fabs(p.x) > EDGE) p.x = -std::copysign(EDGE - 1.0f, p.x);
    if (std::fabs(p.z) > EDGE) p.z = -std::copysign(EDGE - 1.0f, p.z);
    p.y = 25.0f;
  }
}

void run_ticks(benchmark::State& state, MotionWorld& w) {
  for (uint32_t h : w.handles)
    if (!h) {
      state.SkipWithError("an entity was not made");
      return;
    }
  for (auto _ : state) tick(w);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.handles.size()));
}

void BM_MotionTick200OverTheScene(benchmark::State& state) {
  MotionWorld w(false);
  run_ticks(state, w);
}
BENCHMARK(BM_MotionTick200OverTheScene)->Unit(benchmark::kMicrosecond);

void BM_MotionTick200OverTerrain(benchmark::State& state) {
  MotionWorld w(true);
  if (!w.terrain) {
    state.SkipWithError("the terrain was not made");
    return;
  }
  // The entities fall onto the terrain first: a run where it held none up measures nothing (the
  // ground box lies 20 units below its lowest point).
  for (int i = 0; i < 150; ++i) tick(w);
  for (uint32_t h : w.handles)
    if (const uint32_t b = resolve_handle(h); !b || guest_ref<EntityBase>(b).position.y < -25.0f) {
      state.SkipWithError("an entity fell through the terrain");
      return;
    }
  run_ticks(state, w);
}
BENCHMARK(BM_MotionTick200OverTerrain)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The players' family's update step: 100 of its entities (state 0: the general motion callback,
// the flag effects after the motion, the aim nodes, the fire routine and the family's tick)
// driving and turning over the scene.
void BM_FamilyATick100OverTheScene(benchmark::State& state) {
  MotionWorld w(false, true);
  for (uint32_t h : w.handles)
    if (const uint32_t b = h ? resolve_handle(h) : 0; !b || !guest_ref<EntityBase>(b).motion_routine) {
      state.SkipWithError("an entity of the family was not made in its first state");
      return;
    }
  // A run whose entities stand still measures nothing: each has driven from where it was made.
  std::vector<Vec3> made;
  for (uint32_t h : w.handles) made.push_back(guest_ref<EntityBase>(resolve_handle(h)).position);
  for (int i = 0; i < 30; ++i) tick(w);
  for (size_t i = 0; i < w.handles.size(); ++i) {
    const uint32_t b = resolve_handle(w.handles[i]);
    if (!b || (guest_ref<EntityBase>(b).position.x == made[i].x && guest_ref<EntityBase>(b).position.z == made[i].z)) {
      state.SkipWithError("an entity of the family did not drive");
      return;
    }
  }
  run_ticks(state, w);
}
BENCHMARK(BM_FamilyATick100OverTheScene)->Unit(benchmark::kMicrosecond);

}  // namespace
