// General motion callback
//
// The main per-tick motion routine: the stages of the small routine's frame with its own
// steering, turning-torque, orientation and animation stages, gravity from the level's motion
// factor (or the class's own, by the class-slot switch), the support-bit collision stage, and a
// rest test that keeps an entity still once it stands supported, undriven and slow.
#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/entity_motion/entity_motion_state.h"
#include "game/entity_motion/motion_routine.h"
#include "game/entity_motion/motion_scratch.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// The vertical acceleration of gravity for the entity's class slot: the class's own for the
// slots the image's byte table sends to that case, the factor otherwise.
F87 class_gravity(uint32_t handle, F87 factor) {
  const uint32_t slot = handle_class(handle);
  if (slot >= GRAVITY_SWITCH_SLOTS) return factor;
  const uint8_t index = guest_read<uint8_t>(GRAVITY_SWITCH_BYTES_ADDR + slot);
  const uint32_t target = index < 2 ? guest_read<uint32_t>(GRAVITY_SWITCH_TABLE_ADDR + 4u * index) : 0;

  if (target == motion_update_callback_class_gravity_entry_word()) return F87(K_CLASS_GRAVITY());
  RateLimit& limit = entity_motion_state().gravity_switch;
  if (target != motion_update_callback_factor_gravity_entry_word() && rate_first_then_pow2(limit, 1)) {
    // The image holds only the two cases; anything else would jump into unknown code. The
    // factor serves as the default case does. Every tick of such an entity asks again: the line
    // is written once, then at the powers of two.
    log_line("[MOTION] class slot %u: the gravity switch names 0x%08X, not one of its cases; the level's factor "
             "serves (%llu times)",
             slot, target, static_cast<unsigned long long>(limit.count.load(std::memory_order_relaxed)));
  }
  return factor;
}

// The level's factor along world y (or the class's own), none without a factor or for an entity
// that takes no gravity.
Vec3 motion_gravity_main(uint32_t handle, uint32_t body) {
  const F87 factor(get_global_factor());
  Vec3 g{0.0f, 0.0f, 0.0f};
  if (!(factor == F87(K_FLOAT_ZERO()))) g.y = class_gravity(handle, factor).to_float();
  if (guest_ref<EntityBase>(body).flags & ENTITY_FLAG_NO_GRAVITY) g.y = 0.0f;

  return g;
}

}  // namespace

void motion_update_callback(uint32_t handle) {
  static constexpr MotionRoutineRow row{
      [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, uint32_t out) { motion_steer_stage_main(cb, b, h, basis, out); },
      [](uint32_t h, uint32_t b, uint32_t cb, uint32_t basis, float mass, uint32_t torque) {
        motion_pre_stage_main(b, cb, torque, h, basis, mass);
      },
      motion_orient_stage_main,
      motion_collision_stage_c,
      motion_gravity_main,
      [](uint32_t h, uint32_t b, uint32_t cb, uint32_t axes) { motion_anim_stage_main(b, h, cb, axes); },
      true,
  };
  motion_routine_run(handle, row);
}
