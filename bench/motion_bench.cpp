// Motion throughput: 200 test entities under the general motion callback, steered and turning,
// falling onto a ground box and sweeping their spheres through the benchmarks' scene of 2,048
// instances (boxes and sloped triangle patches). Time per tick is the host's share of the
// console's 33 ms step for the motion of 200 entities.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

struct MotionWorld {
  SubsystemSet set{scene_window()};
  Scene scene;
  std::vector<uint32_t> handles;

  MotionWorld() {
    plant_motion_pool();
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
    init_object_store();
    clear_handle_cache();
    const uint32_t reg = group_registry_storage(ENTITY_GROUP);
    std::memset(g2h(reg), 0, sizeof(ClassRegistry));
    guest_ref<ClassRegistry>(reg).slot_count = 78;
    guest_ref<ClassRegistry>(reg).accepted_version = 10;
    install_class_registry(ENTITY_GROUP, reg);
    player_object_handle(0) = player_object_handle(1) = 0;
    motion_test::MotionValues v;
    v.forward_max = v.lateral_max = 60;
    v.forward_drive = v.forward_brake = v.lateral_drive = v.lateral_brake = 1000;
    entity_test::reset_roles();
    entity_test::set_role(CLASS_SLOT, {.block = motion_test::motion_class_block(v), .motion = guest_addr::motion_update_callback});
    entity_test::register_test_entity_class(reg, CLASS_SLOT);
    install_class_registry(ENTITY_GROUP, reg);
    dispatch_build_flat();
    std::uniform_real_distribution<float> pos(-2500.0f, 2500.0f);
    for (int i = 0; i < ENTITIES; ++i) {
      entity_test::Spawn s;
      s.position = {pos(scene.rng), 20.0f, pos(scene.rng)};
      s.hit_points = 1e9f;
      const uint32_t h = entity_test::spawn_entity(CLASS_SLOT, s);
      handles.push_back(h);
      if (!h) continue;
      EntityBase& e = guest_ref<EntityBase>(resolve_handle(h));
      e.drive_forward = 0.8f;
      e.drive_lateral = (i & 1) ? 0.3f : -0.3f;
      e.angular_demand.x = (i & 2) ? 0.2f : -0.2f;
    }
  }
  ~MotionWorld() {
    entity_test::reset_roles();
    release_every_class_pool();
    object_framework_reset();
  }
};

void BM_MotionTick200OverTheScene(benchmark::State& state) {
  MotionWorld w;
  for (uint32_t h : w.handles)
    if (!h) {
      state.SkipWithError("an entity was not made");
      return;
    }
  for (auto _ : state) {
    game_clock_ms() += 33;
    update_all_objects();
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_MotionTick200OverTheScene)->Unit(benchmark::kMicrosecond);

}  // namespace
