// Small motion callback
//
// The lighter of the two general per-tick motion routines: steering (the stage it shares with
// pipeline 4), turning torque, speed limit, the force sum with a constant gravity vector and the
// clamped push, integration, orientation, the sphere sweep, the write-back and the scene
// transform, and last (for a live entity) the animation and controller stage.
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/entity_motion/motion_routine.h"
#include "game/entity_motion/motion_scratch.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"

void motion_update_callback_small(uint32_t handle) {
  static constexpr MotionRoutineRow row{
      [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t out) {
        motion_steer_stage_d(b, cb, guest_ref<EntityClassBlock>(cb).motion_params, h, basis, out);
      },
      [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, float mass, uint32_t torque) {
        motion_pre_stage_small(b, cb, torque, h, basis, mass);
      },
      motion_orient_stage_small,
      motion_collision_stage_b,
      [](uint32_t, uint32_t) { return SMALL_MOTION_GRAVITY(); },
      [](uint32_t h, uint32_t b, uint32_t cb, uint32_t axes) { motion_anim_stage_small(b, h, cb, axes); },
      false,
  };
  motion_routine_run(handle, row);
}
