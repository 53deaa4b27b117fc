// Level world bounds: the world box stored in the level record with the six boundary slabs around
// it and published as the global box pair, and the two queries against a level handle that fall
// back on the last loaded level's box and value pair.
#include <cstring>

#include "game/control_pipelines/control_pipelines.h"
#include "game/level/level.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/x87.h"

namespace {

LevelRecord& level_at(uint32_t record) { return guest_ref<LevelRecord>(record); }
float rounded(F87 v) { return static_cast<float>(v); }

}  // namespace

void level_set_world_box(uint32_t record, uint32_t min, uint32_t max) {
  LevelRecord& l = level_at(record);
  std::memcpy(l.box_min, g2h(min), 12);
  std::memcpy(l.box_max, g2h(max), 12);
  const float lo[3] = {guest_read<float>(min), guest_read<float>(min + 4), guest_read<float>(min + 8)};
  const float hi[3] = {guest_read<float>(max), guest_read<float>(max + 4), guest_read<float>(max + 8)};
  const F87 t = F87(K_BOUNDARY_SLAB());
  const float x0 = rounded(F87(lo[0]) - t), y0 = rounded(F87(lo[1]) - t), z0 = rounded(F87(lo[2]) - t);
  const float x1 = rounded(F87(hi[0]) + t), y1 = rounded(F87(hi[1]) + t), z1 = rounded(F87(hi[2]) + t);
  // Each slab lies against one face outside the box and spans the box grown by the thickness
  // along the other two axes: top, bottom, -X, +X, +Z, -Z.
  const Box slabs[LEVEL_BOUNDARY_BOX_COUNT] = {
      {{x0, hi[1], z0}, {x1, y1, z1}}, {{x0, y0, z0}, {x1, lo[1], z1}}, {{x0, y0, z0}, {lo[0], y1, z1}},
      {{hi[0], y0, z0}, {x1, y1, z1}}, {{x0, y0, hi[2]}, {x1, y1, z1}}, {{x0, y0, z0}, {x1, y1, lo[2]}}};
  for (uint32_t i = 0; i < LEVEL_BOUNDARY_BOX_COUNT; ++i) scene_instance_set_query_box(level_boundary_box(i), slabs[i]);
  // Into the query tree, hit as collision category 1; they stay out of the draw tree.
  for (uint32_t i = 0; i < LEVEL_BOUNDARY_BOX_COUNT; ++i) {
    instance_modify_flags(level_boundary_box(i), 0, SCENE_NOT_QUERIED);
    scene_instance_set_category_mask(level_boundary_box(i), 1);
  }
  store_vec3_pair_global(min, max);
}

void level_apply_world_box(uint32_t handle, uint32_t min, uint32_t max) {
  if (const uint32_t record = resource_record(handle)) level_set_world_box(record, min, max);
}

uint32_t level_get_world_box(uint32_t handle, uint32_t out) {
  const uint32_t record = resource_record(handle);
  const uint32_t from = record ? record + static_cast<uint32_t>(offsetof(LevelRecord, box_min)) : LEVEL_DEFAULT_BOX_ADDR;
  std::memcpy(g2h(out), g2h(from), 24);
  return guest_read<uint32_t>(out + 20);
}

void level_get_select_values(uint32_t handle, uint32_t out_a, uint32_t out_b) {
  const uint32_t record = resource_record(handle);
  const uint32_t a = record ? guest_read<uint32_t>(record + offsetof(LevelRecord, select_value_a))
                            : guest_read<uint32_t>(LEVEL_DEFAULT_PAIR_ADDR + 4);
  const uint32_t b = record ? guest_read<uint32_t>(record + offsetof(LevelRecord, select_value_b))
                            : guest_read<uint32_t>(LEVEL_DEFAULT_PAIR_ADDR);
  if (out_a) guest_write<uint32_t>(out_a, a);
  if (out_b) guest_write<uint32_t>(out_b, b);
}
