// The routines of other subsystems that the script conditions call before they are written
// (script_condition_records.h): the unit spawner's queries over its unit list.
#include "generated/behaviours/script_condition_records.h"
#include "runtime/routine_table.h"

// owner: the unit spawner (world_objects, world slot 15)
PENDING_ROUTINE(0, cdecl, int32_t, world15_count_used, (uint32_t spawner), spawner)
// owner: the unit spawner (world_objects, world slot 15)
PENDING_ROUTINE(0, cdecl, uint32_t, world15_limit_reached, (uint32_t spawner), spawner)
// owner: the unit spawner (world_objects, world slot 15)
PENDING_ROUTINE(0, cdecl, float, world15_query_a, (uint32_t spawner), spawner)
// owner: the unit spawner (world_objects, world slot 15)
PENDING_ROUTINE(0, cdecl, float, world15_query_b, (uint32_t spawner), spawner)
// owner: the unit spawner (world_objects, world slot 15)
PENDING_ROUTINE(0, cdecl, uint32_t, world15_query_c, (uint32_t spawner), spawner)
