// Models: one frame's pose update and skinning of 100 models of 40 nodes each (a looping base
// channel over a clip whose 40 tracks all move, and one skinned part of 40 rigid and 20 blended
// points on those nodes), the models standing in both scene trees, so that each update also
// re-places its model there. The figure is the cost of a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "app/subsystem_set.h"
#include "game/game_shell/frame_loop.h"
#include "game/models/model_draw.h"
#include "game/models/model_instance.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_game_data.h"
#include "bench/model_chain.h"

namespace {

// Times one frame of pose update and skinning for a crowd of models built from scratch in guest
// memory. The make_ functions fill resource slots for the mesh, the chain definition and the clip,
// and return handles; the benchmark then creates its instances from the definition by name, places
// them and starts the clip on each. In the timed loop the clock moves on one step, then each model
// is posed and its part skinned. Setup steps that yield no usable model, draw entry or pose end
// the run with an error, so that no figure is reported for work that was not done.
constexpr int32_t MODELS = 100, NODES = 40, FRAMES = 30, RIGID = 40, BLENDED = 20;
constexpr int32_t VERTICES = RIGID + BLENDED;
constexpr int32_t STEP_MS = 33;

SubsystemSetOptions model_window() {
  SubsystemSetOptions o;
  // 32 << 20 is 33,554,432 bytes, 32 MiB of guest memory, which has to hold every resource and all
  // 100 instances.
  o.layout.ram_size = 32u << 20;
  return o;
}

using bench_models::guest_text;
using bench_models::named_slot;

// A chain of 40 nodes, each a step along x from its parent.
uint32_t make_definition(uint32_t mesh, uint32_t material) {
  // The name must match the one the benchmark passes to model_instance_create, since the handle
  // returned here is not used there. Axis 12 is the x translation.
  const uint32_t h = bench_models::chain_definition("crowd", NODES, 12);
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(h));
  d.part_count = 1;
  d.model_parts = crt_calloc(1, sizeof(ModelPart));
  ModelPart& p = guest_ref<ModelPart>(d.model_parts);
  p.part_resource = add_ref_resource(mesh);
  p.slot_count = 1;
  p.slot_resources[0] = add_ref_resource(material);
  return h;
}

uint32_t make_mesh() {
  const uint32_t h = named_slot(MSH_TYPE, "skin");
  MeshResource& m = guest_ref<MeshResource>(resource_record(h));
  m.mesh_flags = 1;
  m.mesh_info_a = 1;
  m.part_count = 1;
  m.vertex_count = VERTICES;
  m.parts = crt_calloc(1, sizeof(MeshPart));
  m.part_table = crt_calloc(1, sizeof(MeshBatchSkin));
  // The single batch covers all the groups, so its two counts must agree with the record counts
  // and array sizes set below.
  guest_ref<MeshBatchSkin>(m.part_table) = {RIGID, 0, BLENDED, 0};
  m.small_record_count = RIGID;
  m.large_record_count = BLENDED;
  m.small_records = crt_calloc(RIGID, sizeof(RigidSkinGroup));
  m.large_records = crt_calloc(BLENDED, sizeof(BlendedSkinGroup));
  // Rigid point i hangs on node i, so RIGID may not exceed NODES.
  for (int32_t i = 0; i < RIGID; ++i)
    guest_ref<RigidSkinGroup>(m.small_records + static_cast<uint32_t>(i) * sizeof(RigidSkinGroup)) = {
        {0.1f, 0.2f, 0.3f}, {0, 1, 0}, i, 1};
  // Blended point i joins nodes 2i and 2i + 1: the last, i = 19, takes 38 and 39, the end of the
  // chain. BLENDED may therefore be at most half of NODES.
  for (int32_t i = 0; i < BLENDED; ++i)
    guest_ref<BlendedSkinGroup>(m.large_records + static_cast<uint32_t>(i) * sizeof(BlendedSkinGroup)) = {
        {0.1f, 0, 0}, {0, 0.1f, 0}, {0, 1, 0}, {1, 0, 0}, 2 * i, 2 * i + 1, 1, 0.75f};
  m.vertex_words = crt_calloc(VERTICES, 4);
  for (int32_t i = 0; i < VERTICES; ++i) guest_write<int32_t>(m.vertex_words + 4u * static_cast<uint32_t>(i), i);
  return h;
}

// Every track moves: a turn about y and a sway along z per frame.
uint32_t make_clip() {
  const uint32_t h = named_slot(VMF_TYPE, "walk");
  AnimClip& c = guest_ref<AnimClip>(resource_record(h));
  c.frame_count = FRAMES;
  c.frame_rate = 30.0f;
  c.node_count = NODES;
  c.animated_count = NODES;
  c.key_count = NODES * FRAMES;
  c.node_map = crt_calloc(NODES, 4);
  c.keys = crt_calloc(static_cast<uint32_t>(c.key_count), sizeof(AnimKey));
  for (int32_t f = 0; f < FRAMES; ++f)
    for (int32_t t = 0; t < NODES; ++t) {
      // Keys are stored frame by frame, all 40 tracks together: frame 2, track 5 is key 2 * 40 + 5
      // = 85.
      AnimKey& k = guest_ref<AnimKey>(c.keys + static_cast<uint32_t>(f * NODES + t) * sizeof(AnimKey));
      const float a = 0.02f * static_cast<float>(f + t);
      // Sine and cosine of one angle keep the quaternion at unit length. Adding the track to the
      // frame gives neighbouring nodes different turns.
      k.rotation[1] = std::sin(a);
      k.rotation[3] = std::cos(a);
      // The same quarter unit as the chain's own step, so the animated nodes keep their spacing
      // along x.
      k.position[0] = 0.25f;
      k.position[2] = 0.01f * static_cast<float>(f);
    }
  return h;
}

void BM_ModelPoseAndSkinFrame(benchmark::State& state) {
  SubsystemSet set{model_window()};
  plant_model_game_data();
  // The resource manager and the types come before any slot is allocated, as named_slot needs a
  // registered type.
  init_resource_manager(guest_text("D:"));
  register_mtl_type();
  register_msh_type();
  register_vmf_type();
  register_vmo_type();
  scene_state_reset();
  init_scene_objects();
  register_model_type();
  const uint32_t mesh = make_mesh();
  const uint32_t mesh_payload = resource_record(mesh);
  make_definition(mesh, named_slot(MTL_TYPE, "skin"));
  const uint32_t clip = make_clip();
  std::vector<uint32_t> models, payloads;
  for (int32_t i = 0; i < MODELS; ++i) {
    const uint32_t m = model_instance_create(guest_text("crowd"));
    if (!m || !part_at(model_at(model_resolve(m)), 0).skin_positions) {
      state.SkipWithError("the model could not be made");
      return;
    }
    // The third argument is the flags to clear: with both gone the model can enter the draw and
    // query trees.
    instance_modify_flags(m, 0, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
    const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // A grid of 10 by 10, 10 units apart: model 37 stands at (70, 30, 0).
    const Vec3 place{10.0f * static_cast<float>(i % 10), 10.0f * static_cast<float>(i / 10), 0.0f};
    scene_instance_set_transform(m, identity, place);
    if (!model_at(model_resolve(m)).head.draw_entry) {
      state.SkipWithError("the model is not in the draw tree");
      return;
    }
    AnimChannel& c = guest_ref<AnimChannel>(model_play_anim(m, 0));
    c.animation = clip;
    c.flags = CHANNEL_BASE | CHANNEL_LOOPING;
    c.weight = 1.0f;
    // Staggers the starting frames, so that the models do not all sample the same keys: model 37
    // starts at frame 7.
    c.position = static_cast<float>(i % FRAMES);
    models.push_back(m);
    // Resolved once here, so that the timed loop does not pay for looking up the payload that
    // skinning takes.
    payloads.push_back(model_resolve(m));
  }
  game_clock_ms() = 1;
  model_update_pose(models[0]);
  if (!(model_at(payloads[0]).mode_flags & MODEL_POSE_EVALUATED)) {
    state.SkipWithError("the pose was not evaluated");
    return;
  }
  for (auto _ : state) {
    // At the clip's 30 frames a second, 33 ms is 0.99 of a frame, so successive iterations fall at
    // different points of the clip.
    game_clock_ms() += STEP_MS;
    for (int32_t i = 0; i < MODELS; ++i) {
      model_update_pose(models[i]);
      model_skin_part(payloads[i], 0, 0, mesh_payload);
    }
    // Reading a skinned value keeps the compiler from treating the results as unused.
    benchmark::DoNotOptimize(guest_read<float>(part_at(model_at(payloads[0]), 0).skin_positions));
  }
  // Runs while the subsystem set is still alive, as that is destroyed only on return.
  scene_state_reset();
  state.counters["models"] = MODELS;
  state.counters["nodes"] = NODES;
}
BENCHMARK(BM_ModelPoseAndSkinFrame)->Unit(benchmark::kMillisecond);

}  // namespace
