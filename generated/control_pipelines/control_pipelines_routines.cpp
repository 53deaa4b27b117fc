// Control pipelines: the dispatch rows of the folder's routine table.
#include "generated/control_pipelines/control_pipelines_routines.h"

GUEST_UNCALLED_ENTRY_ROWS(CONTROL_PIPELINES_UNCALLED_ENTRIES)
