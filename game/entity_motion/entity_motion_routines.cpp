// Entity motion callbacks: the dispatch rows of the folder's routine table.
#include "game/entity_motion/entity_motion.h"

GUEST_ROUTINE_ROWS(ENTITY_MOTION_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(ENTITY_MOTION_ROUTINE_WORDS)
GUEST_UNCALLED_ENTRY_ROWS(ENTITY_MOTION_UNCALLED_ENTRIES)
