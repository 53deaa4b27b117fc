// Resource system: the path type (type 4, "spl"): an ordered list of points with control points
// and the path's bounding box, sampled by the type-5 routines of the drawable kinds.
#pragma once
#include <cstdint>

struct PathPoint {
  float position[3];
  float control_in[3];
  float control_out[3];
  uint32_t segment_kind;  // 1 = the segment starting here is a cubic curve
  uint32_t point_word;
};
static_assert(sizeof(PathPoint) == 44);

struct PathDef {
  int32_t point_count;
  uint32_t segment_count;
  uint32_t closed;
  uint32_t path_word;
  float box_min[3];
  float box_max[3];
  uint32_t points;  // point_count PathPoint records; 0 = none
};
static_assert(sizeof(PathDef) == 44);

constexpr uint32_t SPL_TYPE = 4;

void register_spl_type();
uint32_t spl_create(uint32_t handle);
void spl_destroy(uint32_t handle, uint32_t path);
uint32_t spl_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t path);
uint32_t spl_instantiate(uint32_t handle, uint32_t source);
uint32_t spl_memory_size(uint32_t handle, uint32_t path, uint32_t argument);
void spl_read_points(uint32_t count, uint32_t destination, uint32_t stream);  // arguments in eax, ecx, edi
