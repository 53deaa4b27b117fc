// The dispatch rows of the routine table.
#include "generated/system_library/system_library_routines.h"

#include "generated/system_library/file_io.h"
#include "generated/system_library/guest_text.h"
#include "generated/system_library/kernel_hal_calls.h"
#include "generated/system_library/last_error.h"
#include "generated/system_library/memory_units.h"
#include "generated/system_library/process_startup.h"
#include "generated/system_library/save_games.h"
#include "generated/system_library/save_signature.h"
#include "generated/system_library/system_time.h"
#include "generated/system_library/text_calls.h"

// The rows name routines from several parts of this folder, so the headers above must declare them
// before the lists expand; a new row may need its header added here.
GUEST_ROUTINE_ROWS(SYSTEM_LIBRARY_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(SYSTEM_LIBRARY_SYNTHETIC_ROUTINES)
