// The dispatch rows of the graphics runtime's routine table.
#include "sdk/d3d/d3d_routines.h"

#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"

GUEST_ROUTINE_ROWS(D3D_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(D3D_SYNTHETIC_ROUTINES)
