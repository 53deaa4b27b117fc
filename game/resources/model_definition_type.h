// Resource system: the model definition type (type 10, "vmo"): the pose-node hierarchy, parts
// that each hold a resource with up to eight further resources, and two lists of up to 48 named
// nodes. Model instances copy from it and keep a reference to it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/resources/mesh_type.h"

struct PoseNode {
  char pose_name[60];
  int32_t pose_parent;  // -1 for a root
  float pose_matrix[16];
};
static_assert(sizeof(PoseNode) == 128);

constexpr int32_t MODEL_PART_SLOTS = 8;
struct ModelPart {
  uint32_t part_resource;
  uint32_t part_value;
  int32_t slot_count;
  uint32_t slot_resources[MODEL_PART_SLOTS];
};
static_assert(sizeof(ModelPart) == 44);

constexpr int32_t MODEL_NODE_LIST_MAX = 48;
struct ModelDefinition {
  int32_t pose_node_count;
  int32_t part_count;
  int32_t node_count;
  int32_t second_node_count;
  uint32_t model_parts;
  uint32_t pose_nodes;
  ModelNode node_list[MODEL_NODE_LIST_MAX];
  ModelNode second_node_list[MODEL_NODE_LIST_MAX];
};
static_assert(sizeof(ModelDefinition) == 12312);
static_assert(offsetof(ModelDefinition, second_node_list) == 6168);

constexpr uint32_t VMO_TYPE = 10;

void register_vmo_type();
uint32_t vmo_create(uint32_t handle);
void vmo_destroy(uint32_t handle, uint32_t payload);
uint32_t vmo_visit(uint32_t handle, uint32_t payload, uint32_t flags, uint32_t record);
uint32_t vmo_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t vmo_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t vmo_reload(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
void vmo_set_pose_nodes(uint32_t handle, int32_t count, uint32_t source);
void vmo_set_parts(uint32_t handle, int32_t count, uint32_t source);
void vmo_set_part(uint32_t handle, int32_t index, uint32_t value, int32_t slots, uint32_t resource);
