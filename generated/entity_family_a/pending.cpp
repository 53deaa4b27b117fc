// The routines the family calls that are not written yet: the seams of other
// subsystems (the entity base, the ssh instance).
#include "generated/entity_family_a/entity_family_a.h"


// owner: the entity base behaviour (entity_base)
PENDING_ROUTINE(0, cdecl, void, entity_update_unit_flags, (uint32_t handle, uint32_t body, uint32_t data), handle, body,
                data)
// owner: the entity base behaviour (entity_base)
PENDING_ROUTINE(0, cdecl, void, copy_actor_info, (uint32_t handle, uint32_t body, uint32_t data), handle, body, data)
