// The routines the family calls that are not written yet: the seams of other
// subsystems (the entity base, the ssh instance, the weapon mount, the aiming cone, the props).
#include "generated/entity_family_a/entity_family_a.h"


// owner: the weapon classes (the weapon mount's aim and volleys of mode 2)
PENDING_ROUTINE(0, cdecl, void, weapon_mount_aim, (uint32_t mount), mount)
// owner: the weapon classes (the weapon mount)
PENDING_ROUTINE(0, cdecl, uint32_t, weapon_mount_update_a, (uint32_t mount, int32_t count, uint32_t list), mount,
                count, list)
// owner: the weapon classes (the weapon mount)
PENDING_ROUTINE(0, cdecl, uint32_t, weapon_mount_update_b, (uint32_t mount, int32_t count, uint32_t list), mount,
                count, list)
// owner: the props (the nearest prop an entity can pick up)
PENDING_ROUTINE(0, cdecl, uint32_t, prop_anim_state, (uint32_t point, float reach), point, reach)
