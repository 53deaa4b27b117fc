// Entity motion callbacks: the dispatch rows of the folder's routine table.
#include "generated/entity_motion/entity_motion_routines.h"

GUEST_UNCALLED_ENTRY_ROWS(ENTITY_MOTION_UNCALLED_ENTRIES)
