// The dispatch rows of the routine table.
#include "game/system_library/system_library_routines.h"

#include "game/system_library/file_io.h"
#include "game/system_library/guest_text.h"
#include "game/system_library/kernel_hal_calls.h"
#include "game/system_library/last_error.h"
#include "game/system_library/memory_units.h"
#include "game/system_library/process_startup.h"
#include "game/system_library/save_games.h"
#include "game/system_library/save_signature.h"
#include "game/system_library/system_time.h"
#include "game/system_library/text_calls.h"

// Expands both lists from the header, so a routine added there gets its row here. The rows name
// the functions themselves, which is why the headers declaring them are included above.
GUEST_ROUTINE_ROWS(SYSTEM_LIBRARY_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(SYSTEM_LIBRARY_SYNTHETIC_ROUTINES)
