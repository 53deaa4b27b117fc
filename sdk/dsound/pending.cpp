// The sound library's routines that are not written yet.
#include "sdk/dsound/dsound.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, dsound_do_work, ())
