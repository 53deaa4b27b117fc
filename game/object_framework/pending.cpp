// The neighbouring subsystems' routines that the group bases call, not written yet
// (neighbour_routines.h).
#include "game/object_framework/neighbour_routines.h"

PENDING_ROUTINE(0, cdecl, uint32_t, menu_camera_record, ())
