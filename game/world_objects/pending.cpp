// The routine of this folder that is not written yet (see world_objects.h): the entity owner's
// debug drawing.
#include "game/world_objects/world_objects.h"

// owner: the entity owner (this folder): its marker figures, boxes, cones and labels in the debug pass
PENDING_ROUTINE(0, cdecl, void, entity_owner_debug_draw, (uint32_t handle, uint32_t context, uint32_t sender), handle,
                context, sender)
