// The dispatch rows of the routine table.
#include "game/object_framework/object_framework_routines.h"

#include "game/object_framework/behaviours.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/screens.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/weapons.h"
#include "game/object_framework/world_objects.h"

// Turns the header's two X lists into dispatch rows: the first list gives each routine's guest
// address, the second names routines without a documented one. A routine added to either list must
// be declared by a header included here.
GUEST_ROUTINE_ROWS(OBJECT_FRAMEWORK_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(OBJECT_FRAMEWORK_STORED_ROUTINES)
