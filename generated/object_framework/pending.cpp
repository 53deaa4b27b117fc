// The neighbouring subsystems' routines that the group bases call, not written yet
// (neighbour_routines.h).
#include "generated/object_framework/neighbour_routines.h"

// owner: world_set_model_flags of world_objects
PENDING_ROUTINE(0, cdecl, void, world_model_flags, (uint32_t handle, uint32_t set_bits, uint32_t clear_bits), handle, set_bits, clear_bits)
PENDING_ROUTINE(0, cdecl, uint32_t, menu_camera_record, ())
