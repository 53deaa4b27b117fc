// The gameplay services' routines of later work (the unit definitions, the unit routines and
// think step, squads, markers, patterns and paths), and the routines
// of other subsystems these Parts call: pending routines until their owners land
// (gameplay_services.h, gameplay_services_pending.h, marker_records.h).
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/gameplay_services_pending.h"
#include "generated/gameplay_services/marker_records.h"



// ---------------------------------------------------------------- other subsystems
// owner: is_family_g_entity of entity_families
PENDING_ROUTINE(0, cdecl, uint32_t, is_family_g_entity, (uint32_t handle), handle)
