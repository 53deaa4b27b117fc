// The dispatch rows of the routine table.
#include "generated/object_framework/object_framework_routines.h"

#include "generated/object_framework/behaviours.h"
#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/entities.h"
#include "generated/object_framework/game_tables.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/object_records.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/object_update.h"
#include "generated/object_framework/screens.h"
#include "generated/object_framework/script_actions.h"
#include "generated/object_framework/weapons.h"
#include "generated/object_framework/world_objects.h"

// Turns the header's routine lists into table rows that tie each guest address to its host routine
// and calling convention. The includes above supply the declarations, so a routine added to a list
// must be declared in one of them.
GUEST_ROUTINE_ROWS(OBJECT_FRAMEWORK_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(OBJECT_FRAMEWORK_STORED_ROUTINES)
