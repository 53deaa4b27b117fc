// Control pipelines: the dispatch rows of the folder's routine table.
#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_stages.h"

GUEST_ROUTINE_ROWS(CONTROL_PIPELINES_ROUTINES)
GUEST_ROUTINE_ROWS(CONTROL_PIPELINES_STAGE_ROUTINES)

GUEST_UNCALLED_ENTRY_ROWS(CONTROL_PIPELINES_UNCALLED_ENTRIES)
