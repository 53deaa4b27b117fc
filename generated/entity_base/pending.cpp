// The routines of other subsystems that the entity base behaviour calls before they are written
// (entity_base_pending.h).
#include "generated/entity_base/entity_base_pending.h"

#include "runtime/routine_table.h"

// owner: condition12_signal of behaviours
PENDING_ROUTINE(0, cdecl, void, condition12_signal, (uint32_t condition, uint32_t value), condition, value)
