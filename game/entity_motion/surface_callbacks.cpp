// Surface callbacks and stage helpers
//
// The after-motion routines that run an entity's ground and water effects every tick (modes 0
// and 1), the class-load step that fills a class's footstep data, and the map from an animation
// to its footstep slot.
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/resources/anim_clip_type.h"
#include "runtime/x87.h"

namespace {

// The animations of the five footstep slots, in slot order.
constexpr uint32_t MotionAnimSet::*FOOTSTEP_SLOTS[5] = {&MotionAnimSet::walk, &MotionAnimSet::reverse_walk,
                                                        &MotionAnimSet::run, &MotionAnimSet::side_neg,
                                                        &MotionAnimSet::side_pos};

}  // namespace

void entity_surface_callback(uint32_t handle) { entity_surface_effects(handle, resolve_cached(handle), 0); }

void entity_surface_callback_mode1(uint32_t handle) { entity_surface_effects(handle, resolve_cached(handle), 1); }

void family_a_init_parts(uint32_t class_block) {
  const uint32_t set_addr = guest_ref<EntityClassBlock>(class_block).motion_anim_set;
  if (!set_addr) return;  // a class without its animation record has no footsteps to fill
  MotionAnimSet& set = guest_ref<MotionAnimSet>(set_addr);
  set.footsteps_enabled = 1;
  for (int i = 0; i < 5; ++i) {
    const uint32_t h = set.*FOOTSTEP_SLOTS[i];
    if (!h) continue;
    const uint32_t frames = static_cast<uint32_t>(vmf_frame_count(h));
    guest_ref<MotionAnimSet>(set_addr).footstep_frames[i] =
        (F87(TIMED_LENGTH_SCALE()) * F87(static_cast<long double>(frames))).to_float();
  }
}

int32_t footstep_anim_index(uint32_t set_addr, uint32_t handle) {
  if (!handle) return -1;
  const MotionAnimSet& set = guest_ref<MotionAnimSet>(set_addr);
  for (int i = 0; i < 5; ++i)
    if (set.*FOOTSTEP_SLOTS[i] == handle) return i;
  return -1;
}
