// The dispatch rows of the sound library's routine table.
#include "sdk/dsound/dsound_routines.h"

#include "sdk/dsound/dsound.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(DSOUND_SYNTHETIC_ROUTINES)
