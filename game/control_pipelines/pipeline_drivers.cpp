// Control pipeline drivers
//
// The four per-tick motion routines of the entity classes that do not use the general ones: the
// shared frame of stages (entity_motion/motion_routine.h) with each pipeline's steering, pre,
// orientation, collision and last stages, its gravity vector from the image, and for pipeline 3
// the rest test.
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/control_pipelines/pipeline_upper_calls.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

namespace {

// Describes each pipeline as a constant row of stage functions and hands that row, with the
// entity's handle, to the shared motion_routine_run. The row's slots take their arguments in one
// fixed order, handle, body and class block first, and the small lambdas reorder them for stages
// that expect another. The addresses are all plain uint32_t, so the compiler can't catch two that
// are swapped. The upper-call table must be filled before a driver runs.
uint32_t params(uint32_t class_block) { return guest_ref<EntityClassBlock>(class_block).motion_params; }

// The address is a template argument so that each vector gets a plain function fitting the row's
// gravity slot; both call arguments are ignored, and the vector is read from guest memory on every
// call.
template <uint32_t Addr>
Vec3 image_gravity(uint32_t, uint32_t) {
  return guest_read<Vec3>(Addr);
}

constexpr MotionRoutineRow PIPELINE_1{
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t out) {
      motion_steer_stage_a(b, cb, params(cb), h, basis, out);
    },
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, float mass, uint32_t torque) {
      // This stage leaves the roll torque at zero; the handle and basis are passed only to fill
      // its signature.
      motion_pre_stage_a(b, cb, torque, h, basis, mass);
    },
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t torque, float mass, uint32_t o, uint32_t a,
       uint32_t w, uint32_t r) { motion_orient_stage_a(b, h, cb, basis, torque, mass, o, a, w, r); },
    motion_collision_stage_a,
    image_gravity<PIPELINE_1_GRAVITY_ADDR>,
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t axes) { motion_anim_stage_a(b, h, cb, axes); },
    false,
};

constexpr MotionRoutineRow PIPELINE_2{
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t out) {
      motion_steer_stage_b(b, cb, params(cb), h, basis, out);
    },
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, float mass, uint32_t torque) {
      // The handle matters here, unlike in pipeline 1: this stage runs the roll torque stage,
      // which compares it with the entities the players' cameras target.
      motion_pre_stage_b(h, cb, torque, b, basis, mass);
    },
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t torque, float mass, uint32_t o, uint32_t a,
       uint32_t w, uint32_t r) { motion_orient_stage_b(b, h, cb, basis, torque, mass, o, a, w, r); },
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t position, uint32_t velocity) {
      // This collision stage belongs to the upper folder, so it is looked up in the table when
      // called; the constant row itself can't hold its address.
      pipeline_upper_calls().motion_collision_stage_b(h, b, cb, position, velocity);
    },
    image_gravity<PIPELINE_2_GRAVITY_ADDR>,
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t axes) { motion_anim_stage_b(b, cb, h, axes); },
    false,
};

// The orientation and collision stages already take their arguments in slot order and go in
// without a lambda. This is the only row whose last field, the rest test, is true.
constexpr MotionRoutineRow PIPELINE_3{
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t out) {
      motion_steer_stage_c(cb, b, params(cb), h, basis, out);
    },
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, float mass, uint32_t torque) {
      motion_pre_stage_c(torque, cb, b, h, basis, mass);
    },
    motion_orient_stage_c,
    motion_collision_stage_c,
    image_gravity<MOTION_GRAVITY_ADDR>,
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t axes) { motion_anim_stage_c(b, h, cb, axes); },
    true,
};

constexpr MotionRoutineRow PIPELINE_4{
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t out) {
      motion_steer_stage_d(b, cb, params(cb), h, basis, out);
    },
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, float mass, uint32_t torque) {
      // Torque comes first for this stage and mass last, while the slot delivers mass before
      // torque.
      motion_pre_stage_d(torque, cb, b, h, basis, mass);
    },
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t torque, float mass, uint32_t o, uint32_t a,
       uint32_t w, uint32_t r) { motion_orient_stage_d(b, h, cb, basis, torque, mass, o, a, w, r); },
    motion_collision_stage_d,
    image_gravity<PIPELINE_4_GRAVITY_ADDR>,
    [](uint32_t h, uint32_t b, uint32_t cb, uint32_t axes) { motion_anim_stage_d(cb, b, h, axes); },
    false,
};

}  // namespace

// The rows are namespace constants, so the reference passed here stays valid however long the
// routine keeps it.
void control_pipeline_1(uint32_t handle) { pipeline_upper_calls().motion_routine_run(handle, PIPELINE_1); }
void control_pipeline_2(uint32_t handle) { pipeline_upper_calls().motion_routine_run(handle, PIPELINE_2); }
void control_pipeline_3(uint32_t handle) { pipeline_upper_calls().motion_routine_run(handle, PIPELINE_3); }
void control_pipeline_4(uint32_t handle) { pipeline_upper_calls().motion_routine_run(handle, PIPELINE_4); }
