// Collision stages
//
// The collision stages of pipelines 1, 3 and 4 (stage c also serves the general motion
// callback): the one sweep of the entity motion folder with each member's ignore mask; stage c
// adds the support test, stage d ignores every category and so only moves the sphere.
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/control_pipelines/pipeline_upper_calls.h"
#include "game/object_framework/entity_base.h"

void motion_collision_stage_a(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                              uint32_t velocity_out) {
  uint32_t mask = pipeline_upper_calls().motion_collision_base_mask(body);
  if (guest_ref<EntityBase>(body).flags & ENTITY_FLAG_PIPELINE_4_CLASS) mask |= COLLISION_EXTRA_CATEGORIES;
  pipeline_upper_calls().motion_collision_sweep(handle, body, class_block, position_out, velocity_out, mask, false);
}

void motion_collision_stage_c(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                              uint32_t velocity_out) {
  pipeline_upper_calls().motion_collision_sweep(handle, body, class_block, position_out, velocity_out,
                                                pipeline_upper_calls().motion_collision_base_mask(body), true);
}

void motion_collision_stage_d(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                              uint32_t velocity_out) {
  pipeline_upper_calls().motion_collision_sweep(handle, body, class_block, position_out, velocity_out,
                                                COLLISION_IGNORE_ALL, false);
}
