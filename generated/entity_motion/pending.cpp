// Entity motion callbacks: the folder's own stages that are not written yet.
#include "generated/entity_motion/entity_motion.h"

// owner: motion_anim_stage_main of entity_motion
PENDING_ROUTINE(0, motion_anim_main, void, motion_anim_stage_main,
                (uint32_t body, uint32_t handle, uint32_t class_block, uint32_t axes), body, handle, class_block, axes)
