// Model instances: the draw-submit that the scene's draw walk calls per view, the skinning of
// skinned parts, and the draw routine of the render records the submit appends. The mesh's
// skinning records are read here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/models/model_instance.h"

// One per batch of a skinned mesh: its rigid and blended groups.
struct MeshBatchSkin {
  int32_t rigid_count;
  int32_t first_rigid;
  int32_t blended_count;
  int32_t first_blended;
};
static_assert(sizeof(MeshBatchSkin) == 16);

// A point carried by one node; its result goes to `vertex_count` scatter entries.
struct RigidSkinGroup {
  Vec3 position;
  Vec3 normal;
  int32_t node;
  int32_t vertex_count;
};
static_assert(sizeof(RigidSkinGroup) == 32);

// A point blended between two nodes (node 1 takes one minus weight 0).
struct BlendedSkinGroup {
  Vec3 position0;
  Vec3 position1;
  Vec3 normal0;
  Vec3 normal1;
  int32_t node0;
  int32_t node1;
  int32_t vertex_count;
  float weight0;
};
static_assert(sizeof(BlendedSkinGroup) == 64);
static_assert(offsetof(BlendedSkinGroup, node0) == 48);

// Level of detail of a mesh at view depth d: the first batch of the chosen level (level x
// batches per level); at or past the mesh's total batch count the part is beyond its last level.
int32_t model_lod_first_batch(const MeshResource& mesh, float d);
// The factor from a view's depth-plane distance to its view depth. The view record has no such
// field yet: every view scales by one.
float render_view_depth_scale(uint32_t view);

void model_draw_submit(uint32_t handle, uint32_t view, uint32_t fully_inside, uint32_t entry);
// Skins the batches of `level` of part `part_index` into the part's buffers. Groups, nodes and
// scatter entries outside the mesh or the skeleton are passed over (logged once per mesh check).
void model_skin_part(uint32_t instance, int32_t part_index, int32_t level, uint32_t mesh);
void model_draw_record(uint32_t view, uint32_t record);
