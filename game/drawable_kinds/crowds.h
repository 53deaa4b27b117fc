// Other drawable kinds: crowds (resource type 48), one placeable instance standing for up to 128
// placed items of four animated meshes. Items live in a fixed pool inside the payload, linked into
// an active and a free list; each picks a clip, a mesh and a material slot. The items of one clip
// share its pose: each clip is evaluated once a draw and each (clip, mesh) pairing skinned once,
// then drawn at every item's placement, fading with depth between two distances. Routines take
// the crowd's handle; one that does not resolve does nothing and answers 0 or null.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat4.h"
#include "game/models/model_instance.h"  // MaterialRef
#include "game/scene_objects/scene_records.h"

inline constexpr int32_t CROWD_MAX_ITEMS = 128;
inline constexpr int32_t CROWD_KINDS = 4;  // meshes, clips, material slots a mesh
inline constexpr int32_t CROWD_BONES = 32;

struct CrowdItem {
  Mat3 rotation;
  Vec3 position;
  uint32_t birth_ms;
  uint32_t user_word;  // the user's own (the world objects keep a volume index in it)
  uint8_t clip, mesh, material, pad;
  uint32_t colour;  // ARGB, written by the draw
  uint32_t previous, next;  // CrowdItem guest addresses, 0 at the ends
};
static_assert(sizeof(CrowdItem) == 72 && offsetof(CrowdItem, clip) == 56 && offsetof(CrowdItem, colour) == 60);

struct CrowdInstance {
  SceneInstance head;  // the local box bounds the active items in world coordinates
  uint32_t skeleton;   // ResourceHandle whose nodes the clips are evaluated against
  uint32_t meshes[CROWD_KINDS];
  MaterialRef materials[CROWD_KINDS * CROWD_KINDS];  // mesh x 4 + material; only the handles are written
  uint32_t clips[CROWD_KINDS];
  CrowdItem items[CROWD_MAX_ITEMS];
  uint32_t active;  // CrowdItem, 0 = none
  uint32_t free;
  Mat4 bones[CROWD_KINDS][CROWD_BONES];
  float clip_times[CROWD_KINDS];  // in frames
  uint32_t last_clip_update_ms;
  float fade_near, fade_far;
};
static_assert(offsetof(CrowdInstance, skeleton) == 188 && offsetof(CrowdInstance, materials) == 208);
static_assert(offsetof(CrowdInstance, clips) == 784 && offsetof(CrowdInstance, items) == 800);
static_assert(offsetof(CrowdInstance, active) == 10016 && offsetof(CrowdInstance, bones) == 10024);
static_assert(offsetof(CrowdInstance, clip_times) == 18216 && sizeof(CrowdInstance) == 18244);

inline constexpr uint32_t CROWD_TYPE = 48;
inline constexpr int32_t CROWD_SLOTS = 8;
inline constexpr uint32_t CROWD_RECORD_VERSION = 1;
inline constexpr uint32_t CROWD_SCENE_FLAGS = 0x16;  // out of both trees, no lights
inline constexpr uint32_t CROWD_RENDER_KEY = 50;
inline constexpr float CROWD_BOUNDS_MARGIN = 5.0f;
inline constexpr float CROWD_ITEM_RADIUS = 3.0f;
inline constexpr int32_t CROWD_STAGING_VERTICES = 256;

void register_type_48();  // resource type 48, 8 slots
uint32_t crowd_create(uint32_t handle);
void crowd_destroy(uint32_t handle, uint32_t crowd);
uint32_t crowd_forward_op60(uint32_t handle, uint32_t crowd, uint32_t slot_flags, uint32_t argument);
uint32_t crowd_memory_size(uint32_t handle, uint32_t crowd, uint32_t argument);
void crowd_draw_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t entry);
void crowd_set_mesh(uint32_t handle, uint32_t mesh, int32_t index);
void crowd_set_material(uint32_t handle, uint32_t material, int32_t mesh_index, int32_t material_index);
void crowd_set_clip(uint32_t handle, uint32_t clip, int32_t index);
void crowd_reset_items(uint32_t handle);
uint32_t crowd_alloc_item(uint32_t handle);
uint32_t crowd_free_item(uint32_t handle, uint32_t item);
uint32_t crowd_first_item(uint32_t handle);
void crowd_set_fade_range(uint32_t handle, float near_depth, float far_depth);
void crowd_update_bounds(uint32_t handle);

void crowd_draw(uint32_t view, uint32_t record);

// The items of one crowd draw filed by (clip, mesh, material): host-side, rebuilt at each draw.
struct CrowdBucketTables {
  uint8_t clip_mesh[CROWD_KINDS][CROWD_KINDS];
  uint8_t bucket_counts[CROWD_KINDS][CROWD_KINDS][CROWD_KINDS];
  uint8_t clip_counts[CROWD_KINDS];
  uint32_t buckets[CROWD_KINDS * CROWD_KINDS * CROWD_KINDS][CROWD_MAX_ITEMS];
};
void crowd_prepare_frame(uint32_t crowd, uint32_t view);
void crowd_advance_clips(uint32_t crowd);
