// The routines of other subsystems that the entity base behaviour calls before they are written:
// none at present (a new seam gets its pending line here and its declaration in
// entity_base_pending.h).
#include "generated/entity_base/entity_base_pending.h"

#include "runtime/routine_table.h"

