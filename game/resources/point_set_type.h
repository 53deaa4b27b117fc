// Resource system: the point-set resource type (type 22, "lne"): parameter words, one nested
// resource and up to 500 points scattered with the second random stream.
#pragma once
#include <cstdint>

struct LneSet {
  uint32_t param0;
  float param1, param2, param3;
  float extent;
  int32_t point_count;
  float vector[3];
  uint32_t unused[6];
  uint32_t resource;  // nested resource, one reference held
  uint32_t points;    // point_count Vec3
};
static_assert(sizeof(LneSet) == 68);

constexpr uint32_t LNE_TYPE = 22;
constexpr int32_t LNE_MAX_POINTS = 500;

void register_lne_type();
uint32_t lne_create(uint32_t handle);
void lne_destroy(uint32_t handle, uint32_t payload);
uint32_t lne_visit(uint32_t handle, uint32_t payload, uint32_t flags, uint32_t record);
uint32_t lne_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t lne_reload(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t lne_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
void lne_set_resource(uint32_t handle, uint32_t resource);
void lne_build_points(uint32_t handle, int32_t count);
