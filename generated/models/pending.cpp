// The services of other subsystems that the model code calls and that are not written yet.
#include "generated/models/model_services.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, model_draw_parts, (uint32_t view, uint32_t record), view, record)
