// Model part buffers and drawing (ModelInstance and InstancePart of draw_records.h; meshes are
// MeshResource: groups per level in mesh_info_a, level count in mesh_info_b, total group count in
// part_count, the four level thresholds as floats in mesh_info_words, the groups in parts).
#pragma once
#include <cstdint>

#include "game/drawable_kinds/lights.h"  // the global light direction

// Gives part `index` the deformation arrays a deformable mesh needs (freeing any it had); a
// failed allocation leaves both pointers null.
void model_part_alloc(uint32_t instance_payload, int32_t index);
void model_free_part(uint32_t instance_payload, int32_t index);
// The level of detail the mesh's thresholds select for a view depth.
uint32_t model_part_level(uint32_t mesh_record, float depth);
// Render-list draw routine: (view, record).
void model_draw_parts(uint32_t view, uint32_t record);
void model_draw_parts_plain(uint32_t instance);
void model_draw_parts_alpha(uint32_t instance);
void model_parts_reset();
