// The routines of other subsystems that the entity base behaviour calls before they are written
// (entity_base_pending.h).
#include "generated/entity_base/entity_base_pending.h"

#include "runtime/routine_table.h"

// owner: world15_forget_unit of world_objects
PENDING_ROUTINE(0, cdecl, void, world15_forget_unit, (uint32_t handle), handle)
