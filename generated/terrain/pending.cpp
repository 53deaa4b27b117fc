// The routines of this folder that are not written yet (see terrain.h), and the routines of other
// subsystems that the terrain calls before they are written (see terrain_seams.h).
#include "generated/terrain/collision_box_type.h"
#include "generated/terrain/terrain_seams.h"
#include "generated/terrain/terrain.h"
#include "generated/terrain/terrain_selection.h"
#include "generated/terrain/water_type.h"

// owner: get_ambient_light_color of drawable_kinds
PENDING_ROUTINE(0, cdecl, uint32_t, get_ambient_color, (uint32_t out), out)
// owner: decal_set_attach_terrain of effect_kinds
PENDING_ROUTINE(0, cdecl, uint32_t, effect_set_param_a, (uint32_t dcm, uint32_t owner), dcm, owner)
// owner: decal_kind_set of effect_kinds
PENDING_ROUTINE(0, cdecl, uint32_t, effect_param_ptr,
                (uint32_t dcm, uint32_t record, uint32_t colour, uint32_t fade_out_ms, uint32_t fade_in_ms,
                 uint32_t lifetime_ms, float f),
                dcm, record, colour, fade_out_ms, fade_in_ms, lifetime_ms, f)
// owner: decal_kind_set_texture of effect_kinds
PENDING_ROUTINE(0, cdecl, uint32_t, effect_param_set_handle, (uint32_t dcm, uint32_t record, uint32_t texture), dcm,
                record, texture)
// owner: decal_set_reset of effect_kinds
PENDING_ROUTINE(0, cdecl, uint32_t, effect_param_op, (uint32_t dcm, uint32_t owner), dcm, owner)
// owner: decal_set_update of effect_kinds
PENDING_ROUTINE(0, cdecl, uint32_t, effect_terrain_emit, (uint32_t dcm), dcm)
PENDING_ROUTINE(0, cdecl, void, wat_set_effect_a, (uint32_t handle, uint32_t effect), handle, effect)
PENDING_ROUTINE(0, cdecl, void, wat_set_effect_b, (uint32_t handle, uint32_t effect), handle, effect)
