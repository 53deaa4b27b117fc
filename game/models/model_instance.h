// Model instances (resource type 12): the instance record with its scene head, its parts,
// material references and aim records, and the routines that build an instance from its model
// definition, register the type, and give game code nodes, attach points, aims and fades.
// Every routine takes guest addresses or ResourceHandles; records live in guest memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/vec3.h"
#include "game/models/anim_channel.h"
#include "game/models/model_routines.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_memory.h"


// The reference a draw binds a material through: the material handle (a plain copy in the
// instance's material list), the flags word (bit 0: tinted, drawn faded with fade_alpha), the
// scroll start time, the layer-0 frame-selection word, three words of the binding, the animation
// start time and the tint (fade) alpha.
struct MaterialRef {
  uint32_t material;
  uint32_t flags;
  uint32_t scroll_start;
  uint32_t frame_select;
  uint32_t binding_words[3];
  uint32_t anim_start;
  float fade_alpha;
};
static_assert(sizeof(MaterialRef) == 36);

constexpr int32_t PART_SLOTS = 8;
// One part of an instance: a mesh placed by a node's pose, with its own material slots.
struct InstancePart {
  uint32_t mesh;  // ResourceHandle, 0 = no part
  int32_t node;
  int32_t slot_count;   // the mesh's batches per level, at most 8
  uint32_t part_flags;  // 0x4 hidden
  MaterialRef slots[PART_SLOTS];
  uint32_t skin_positions;  // Vec3 per mesh vertex, skinned meshes only
  uint32_t skin_normals;
};
static_assert(sizeof(InstancePart) == 312);
static_assert(offsetof(InstancePart, slots) == 16 && offsetof(InstancePart, skin_positions) == 304);

constexpr uint32_t PART_HIDDEN = 0x4;

// Turns a node towards a target point inside angle limits at a limited rate.
struct NodeAimRecord {
  int32_t node;
  uint32_t flags;
  Vec3 target;
  float heading_min, pitch_min, heading_max, pitch_max;
  float heading_rate, pitch_rate;
  uint32_t release_time;
  float heading, pitch;
  uint32_t release_start;
};
static_assert(sizeof(NodeAimRecord) == 60);

constexpr uint32_t AIM_ACTIVE = 0x01;
constexpr uint32_t AIM_DROP_HEADING = 0x02;
constexpr uint32_t AIM_DROP_PITCH = 0x04;
constexpr uint32_t AIM_RELEASING = 0x08;
constexpr uint32_t AIM_RELEASE_AT_ONCE = 0x10;

constexpr int32_t MODEL_CHANNELS = 6;
constexpr int32_t MODEL_AIMS = 8;
constexpr int32_t MODEL_MATERIALS = 16;
constexpr int32_t MODEL_LIGHTS = 3;

struct ModelInstance {
  SceneInstance head;
  uint32_t definition;  // ResourceHandle of the ModelDefinition, one reference held
  uint32_t mode_flags;
  float collision_radius;
  int32_t part_count;
  uint32_t parts;               // part_count InstanceParts
  uint32_t poses;               // one Mat4 per pose node, model space
  uint32_t collision_matrices;  // one Mat4 per collision box, world space
  uint32_t lights_a[MODEL_LIGHTS];
  uint32_t lights_b[MODEL_LIGHTS];
  uint32_t animation_time;
  int32_t channel_count;
  AnimChannel channels[MODEL_CHANNELS];
  int32_t aim_count;
  NodeAimRecord aims[MODEL_AIMS];
  uint32_t fade_start;
  uint32_t fade_duration;
  MaterialRef materials[MODEL_MATERIALS];
  int32_t material_count;
};
static_assert(sizeof(ModelInstance) == 1728);
static_assert(offsetof(ModelInstance, definition) == 188 && offsetof(ModelInstance, part_count) == 200);
static_assert(offsetof(ModelInstance, poses) == 0xD0 && offsetof(ModelInstance, aim_count) == 0x290);
static_assert(offsetof(ModelInstance, aims) == 0x294 && offsetof(ModelInstance, materials) == 1148);
static_assert(offsetof(ModelInstance, material_count) == 1724);

// Mode flags.
constexpr uint32_t MODEL_POSE_EVALUATED = 0x1;
constexpr uint32_t MODEL_COLLISION_STALE = 0x4;
constexpr uint32_t MODEL_FADING_OUT = 0x8;
constexpr uint32_t MODEL_FADING_IN = 0x10;

constexpr uint32_t MODEL_TYPE = 12;
constexpr uint32_t MODEL_SCENE_FLAGS = 0x14;
// The fixed part of a type-12 record before the nested definition record.
constexpr int32_t MODEL_RECORD_FIXED = 52;
constexpr int32_t MODEL_RECORD_OLD_BOX = 24;

inline ModelInstance& model_at(uint32_t payload) { return guest_ref<ModelInstance>(payload); }
inline InstancePart& part_at(const ModelInstance& m, int32_t i) {
  return guest_ref<InstancePart>(m.parts + static_cast<uint32_t>(i) * sizeof(InstancePart));
}
inline uint32_t pose_addr(const ModelInstance& m, int32_t node) { return m.poses + static_cast<uint32_t>(node) * 64u; }
// The payload of a model handle, or 0.
uint32_t model_resolve(uint32_t handle);
// The guest address of a record (or field) that lives in guest memory.
template <class T>
uint32_t guest_addr_of(const T& host) {
  return h2g(&host);
}
// The definition an instance holds, or null when its handle does not resolve.
inline const ModelDefinition* model_definition_of(const ModelInstance& m) {
  const uint32_t d = resource_record(m.definition);
  return d ? &guest_ref<ModelDefinition>(d) : nullptr;
}

// ---------------------------------------------------------------- the resource type
void register_model_type();
uint32_t model_type_create(uint32_t handle);
void model_type_destroy(uint32_t handle, uint32_t instance);
uint32_t model_type_visit(uint32_t handle, uint32_t instance, uint32_t slot_flags, uint32_t context);
uint32_t model_type_footprint(uint32_t handle, uint32_t instance, uint32_t flag);
uint32_t model_type_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance);
uint32_t model_type_reuse(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance);
uint32_t model_type_instantiate(uint32_t fresh, uint32_t source);

// ---------------------------------------------------------------- creation from a definition
uint32_t model_instance_create(uint32_t name);
void model_copy_definition(uint32_t model, uint32_t definition);
void model_part_assign(uint32_t model, int32_t i, int32_t node, uint32_t mesh);
void model_part_set_handle(uint32_t model, int32_t i, int32_t j, uint32_t material);
void model_collect_materials(uint32_t model);
void model_init_node_poses(uint32_t model);
void model_compute_bounds(uint32_t model);
void model_box_merge(uint32_t source, uint32_t destination);
// The skinned buffers of part i (one Vec3 per mesh vertex each, skinned meshes only) are made and
// freed by the render front end's model_part_alloc and model_free_part.

// ---------------------------------------------------------------- nodes, attach points, aims, fades
int32_t model_find_node(uint32_t model, uint32_t name);
int32_t model_find_attach_point(uint32_t model, uint32_t name);
int32_t model_find_part(uint32_t model, uint32_t name);
int32_t model_get_attach_node(uint32_t model, int32_t i);
void model_get_attach_box(uint32_t model, int32_t i, uint32_t out);
void model_get_node_matrix(uint32_t model, int32_t i, uint32_t rotation_out, uint32_t position_out);
void model_set_node_matrix(uint32_t model, int32_t i, uint32_t rotation, uint32_t position);
// Node i's world rotation and position; node -1 (a name that was not found) gives the instance's own
// placement, any other node outside the skeleton nothing (with a log line).
void model_get_node_world(uint32_t model, int32_t i, uint32_t rotation_out, uint32_t position_out);
// The parent index of pose node i in the instance's definition (-1 for a root, and for a handle
// or index that names no node).
int32_t model_get_node_parent(uint32_t model, int32_t i);
void model_get_attach_transform(uint32_t model, int32_t i, uint32_t rotation_out, uint32_t position_out);
// Copies n records (n from 1 to 8) when `records` is not 0 and sets the count; n <= 0 is ignored,
// and n above 8 is refused with a log line (the array holds eight).
void model_set_aim_records(uint32_t model, int32_t n, uint32_t records);
// A record for `node` whose angle limits and rates come from two vectors interleaved per axis, as
// the class loads build them: first.x, second.x, first.y, second.y, first.z, second.z.
NodeAimRecord node_aim_record(int32_t node, uint32_t flags, const Vec3& first, const Vec3& second,
                              uint32_t release_ms);
void model_set_aim_target(uint32_t model, int32_t i, uint32_t target);
void model_set_aim_active(uint32_t model, int32_t i, uint32_t on);
void model_fade_out(uint32_t model, uint32_t duration);
void model_fade_in(uint32_t model, uint32_t duration);
void model_cancel_fade(uint32_t model);
// The aim step of the channel evaluation for node n: consumes the cursor's record when it names
// n and re-orients pose[n] when the record is active or releasing.
struct AimCursor {
  int32_t next = 0;
  int32_t remaining = 0;
};
void model_apply_aim(ModelInstance& m, uint32_t definition, int32_t n, AimCursor& cursor);

// ---------------------------------------------------------------- scene queries and lights
void model_transform_changed(uint32_t model, uint32_t rotation, uint32_t position);
void model_sphere_test(uint32_t model, uint32_t query, uint32_t sweep_sphere);
void model_ray_test(uint32_t model, uint32_t query, uint32_t ray_flags, uint32_t hit);
void model_light_touch(uint32_t model, uint32_t kind, uint32_t sphere, uint32_t light);
uint32_t model_light_list(uint32_t model, uint32_t list_out);
void model_attach_transform(uint32_t model, int32_t index, uint32_t rotation_out, uint32_t position_out);
void model_update_collision_matrices(uint32_t model);
void model_refresh_lights(uint32_t model, uint32_t draw_box, uint32_t sphere);
void model_aims_release_all(uint32_t model);
void model_set_base_loops(uint32_t model, uint32_t n);

// The placement matrix of an instance: rows 0-2 the columns of its rotation, row 3 its position.
void model_placement_matrix(const ModelInstance& m, Mat4& out);
// A 4x4 in the Mat3 form (Mat3 row i = column i of the upper 3x3) and its position row.
void mat4_to_rotation_position(const Mat4& in, Mat3& rotation, Vec3& position);
