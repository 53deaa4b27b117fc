// The routines of this folder that are not written yet (see world_objects.h): the entity owner's
// debug drawing and the walk over the unit spawner's list of units.
#include "generated/world_objects/script_action_records.h"
#include "generated/world_objects/world_objects.h"

// owner: the entity owner (this folder): its marker figures, boxes, cones and labels in the debug pass
PENDING_ROUTINE(0, cdecl, void, entity_owner_debug_draw, (uint32_t handle, uint32_t context, uint32_t sender), handle,
                context, sender)
// owner: the unit spawner (this folder): the walk over its list of units that the script actions share
PENDING_ROUTINE(0, cdecl, uint32_t, world15_listed_unit, (uint32_t spawner, uint32_t index), spawner, index)
