// Records of the render front end's 2-D and model drawing: sprites, the sky field's payload, the
// material reference that every draw binds, model parts and the model instance fields that part
// drawing reads. Fields are 32-bit words in the order the game lays them out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/math/mat3.h"
#include "generated/math/vec3.h"

// A screen-space textured quad with four corner colours; the owner keeps it across frames.
struct SpriteRecord {
  uint32_t texture;  // txr handle, one reference held; 0 = none
  uint32_t reserved;
  float width, height;
  float origin_x, origin_y;
  float scale;
  float u_left, v_top, u_right, v_bottom;
  uint32_t colour_top_left, colour_top_right, colour_bottom_left, colour_bottom_right;
};
static_assert(sizeof(SpriteRecord) == 60);
static_assert(offsetof(SpriteRecord, scale) == 24 && offsetof(SpriteRecord, colour_top_left) == 44);

// The sky background's payload (resource type 21).
struct SpcPayload {
  uint32_t material;
  uint32_t clear_colour;
  uint32_t vertex_buffer;  // 6144 vertices of the 24-byte layout; 0 when it could not be made
};
static_assert(sizeof(SpcPayload) == 12);

// The reference a draw binds a material through: the material handle, the tint word (bit 0 of
// its low byte: tinted), the scroll start time, the layer-0 frame-selection word, three words
// not read here, the animation start time and the tint alpha.
struct MaterialRef {
  uint32_t material;
  uint32_t tint;
  uint32_t scroll_start;
  uint32_t frame_select;
  uint32_t binding_words[3];
  uint32_t anim_start;
  float tint_alpha;
};
static_assert(sizeof(MaterialRef) == 36);

constexpr int32_t MODEL_PART_REFS = 8;
constexpr uint32_t MODEL_PART_HIDDEN = 0x4;

struct ModelPart {
  uint32_t mesh;  // msh handle; 0 = no mesh
  int32_t node;
  uint32_t ref_count;  // at most MODEL_PART_REFS
  uint32_t part_flags;
  MaterialRef refs[MODEL_PART_REFS];
  uint32_t deformed_positions;  // vertex count x Vec3, deformable meshes only
  uint32_t deformed_normals;
};
static_assert(sizeof(ModelPart) == 312);

// The scene head of every placeable instance.
struct SceneInstanceHead {
  Mat3 rotation;
  Vec3 position;
  Mat3 relative_rotation;
  Vec3 relative_position;
  float draw_box[6];
  float query_box[6];
  uint32_t flags, category_mask, user_word;
  uint32_t handle, parent, first_child, next_sibling, previous_sibling;
  int32_t attach_point;
  uint32_t draw_entry, query_entry;
};
static_assert(sizeof(SceneInstanceHead) == 188);

constexpr int32_t MODEL_MATERIALS = 16;

// A model instance (resource type 12) up to its material list; the blocks the drawing does not
// read (light lists, animation channels, aim records, fade) are kept as opaque words.
struct ModelInstance {
  SceneInstanceHead head;
  uint32_t definition;
  uint32_t mode_flags;
  float collision_radius;
  int32_t part_count;
  uint32_t parts;             // part_count x ModelPart
  uint32_t pose_matrices;     // one Mat4 per node
  uint32_t collision_matrices;
  uint32_t light_lists[6];
  uint32_t animation_time;
  int32_t channel_count;
  uint32_t channels[6 * 17];
  int32_t aim_count;
  uint32_t aims[8 * 15];
  uint32_t fade_start, fade_duration;
  MaterialRef materials[MODEL_MATERIALS];
  int32_t material_count;
};
static_assert(offsetof(ModelInstance, part_count) == 200 && offsetof(ModelInstance, parts) == 204);
static_assert(offsetof(ModelInstance, materials) == 1148 && sizeof(ModelInstance) == 1728);
