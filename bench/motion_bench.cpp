// Motion throughput: 200 test entities under the general motion callback, steered and turning,
// falling onto a ground box and sweeping their spheres through the benchmarks' scene (boxes and
// sloped triangle patches: 2,046 of its instances, the ground box and the terrain fill the query
// tree's 2,048 entries); and the same 200 over a terrain of 257 x 257
// points of rolling heights (512 units a side, inside the same scene), whose height grid their
// sweeps meet every tick. Time per tick is the host's share of the console's 33 ms step for the
// motion of 200 entities. And the update step of 100 entities of the players' family (their
// first state's motion, effects, aim, fire and tick routines) driving over the scene, and the
// game's whole update step with two players driving their own entities of the family under
// scripted pads, their views following, beside those 100.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/entity_registry.h"
#include "bench/model_chain.h"
#include "bench/scene_bench_world.h"
#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_commands.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/view_constants.h"
#include "game/models/model_instance.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "tests/game/entity_base/test_entity.h"
#include "tests/game/entity_motion/motion_class_block.h"
#include "tests/support/scripted_pad.h"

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

namespace {

// One gameplay update step of a level with two players: each player's entity of the family under
// its camera controller (whose mode routine maps its scripted pad, stick held ahead, onto the
// entity's drive and whose follow view keeps behind it) beside the 100 other entities of the
// family, through the game's own update step (the services, the controllers' modes, the object
// updates with their effects, and the views). Time per step is the host's share of the console's
// 33 ms step.
struct TwoPlayerWorld {
  MotionWorld world{false, true};
  uint32_t players[2] = {}, entities[2] = {};

  TwoPlayerWorld() {
    guest_write<uint32_t>(CAMERA_MODE_JUMP_TABLE_ADDR, guest_addr::camera_mode_compute);  // the follow view
    player_count() = 2;
    // The players' entities take their driving set (as on a level with a terrain).
    guest_ref<uint8_t>(FAMILY_A_LOAD_MODE_ADDR) |= FAMILY_A_TERRAIN_LOAD_BIT;
    for (uint32_t i = 0; i < 2; ++i) {
      // Each player's pad is plugged in its own port, or the step pauses the game for a lost pad.
      player_port_word(i) = static_cast<int32_t>(i);
      pad_device_table(i) = scripted_pad::make_handle();
      scripted_pad::PadReport ahead;
      ahead.left_y = 32767;
      scripted_pad::write_report(pad_device_table(i), ahead);
      GuestStackFrame frame;
      const uint32_t pr = frame.alloc<PlayerObjectInitRecord>();
      guest_write(pr, PlayerObjectInitRecord{i, {}, 0});
      players[i] = create_object(PLAYER_GROUP, 0, pr, sizeof(PlayerObjectInitRecord));
      player_object_handle(i) = players[i];
      entity_test::Spawn s;
      s.position = {i ? -40.0f : 40.0f, 20.0f, 0.0f};
      s.hit_points = 1e9f;
      s.side = i ? -1 : 1;
      s.player_flag = 1;
      EntityInitRecord r = entity_test::init_record(s);
      r.owner = players[i];
      const uint32_t er = frame.alloc<EntityInitRecord>();
      guest_write(er, r);
      entities[i] = create_object(ENTITY_GROUP, FAMILY_A_SLOT, er, sizeof(EntityInitRecord));
      // As the level start's spawn hands an entity to its player.
      camera_set_target(players[i], entities[i], i);
      if (const uint32_t eb = resolve_handle(entities[i])) set_link_active(entities[i], eb, 1);
      send_message(MSG_ACTIVATE, players[i], entities[i], 0, 0);
      camera_object_create_views(players[i], 0);
      // The driving set's block (the first state's) gets the motion values and the follow view's
      // back distance, eye height and anchor height, which the view takes as its own.
      const uint32_t eb = resolve_handle(entities[i]);
      const uint32_t block = eb ? guest_ref<EntityBase>(eb).class_block : 0;
      const uint32_t pb = resolve_handle(players[i]);
      if (!block || !pb) continue;
      motion_test::write_motion_values(block);
      const uint32_t follow[] = {CLASS_FOLLOW_OFFSET_A, CLASS_FOLLOW_OFFSET_B, CLASS_FOLLOW_OFFSET_C};
      constexpr float FOLLOW[] = {6.0f, 1.0f, 5.0f};
      for (int k = 0; k < 3; ++k) {
        if (const uint32_t at = guest_read<uint32_t>(block + follow[k])) guest_write<float>(at, FOLLOW[k]);
        guest_ref<CameraController>(pb).view.follow[k] = FOLLOW[k];
      }
    }
    // The level's bounds around the scene, set after the camera class's start reset them (the
    // players' modes ask for the fall below their floor).
    const float bounds[6] = {-3200, -200, -3200, 3200, 500, 3200};
    std::memcpy(camera_class_statics().bounds_box, bounds, sizeof bounds);
  }
  ~TwoPlayerWorld() {
    for (uint32_t i = 0; i < 2; ++i) pad_device_table(i) = 0;
    player_count() = 0;
  }
  bool made() const {
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t pb = resolve_handle(players[i]);
      if (!pb || !resolve_handle(entities[i]) || !guest_ref<CameraController>(pb).mode_routine ||
          !guest_ref<CameraController>(pb).view.view)
        return false;
    }
    return true;
  }
  Vec3 position(uint32_t i) const { return guest_ref<EntityBase>(resolve_handle(entities[i])).position; }
  Vec3 eye(uint32_t i) const {
    return guest_ref<RenderView>(guest_ref<CameraController>(resolve_handle(players[i])).view.view).eye;
  }
};

void step() {
  game_clock_ms() += 33;
  gameplay_update();
}

void BM_GameplayStepTwoPlayersAnd100Entities(benchmark::State& state) {
  TwoPlayerWorld w;
  if (!w.made()) {
    state.SkipWithError("a player's entity was not made, or its controller took no mode or view");
    return;
  }
  // A run whose players stand still or whose views stay put measures nothing: before the timing
  // each player's entity has driven under its pad and its view's eye has followed it.
  step();  // the views' first computation with the class's follow values
  Vec3 made[2], eye[2];
  for (uint32_t i = 0; i < 2; ++i) made[i] = w.position(i), eye[i] = w.eye(i);
  for (int i = 0; i < 30; ++i) step();
  for (uint32_t i = 0; i < 2; ++i) {
    if (!resolve_handle(w.entities[i])) {
      state.SkipWithError("a player's entity went");
      return;
    }
    const Vec3 now = w.position(i), seen = w.eye(i);
    const float moved = std::hypot(now.x - made[i].x, now.z - made[i].z);
    if (moved < 1.0f || std::fabs(std::hypot(seen.x - eye[i].x, seen.z - eye[i].z) - moved) > 1.0f) {
      state.SkipWithError("a player's entity did not drive under its pad, or its view did not follow it");
      return;
    }
  }
  if (is_game_paused()) {
    state.SkipWithError("the game paused");
    return;
  }
  for (auto _ : state) step();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameplayStepTwoPlayersAnd100Entities)->Unit(benchmark::kMicrosecond);

}  // namespace
