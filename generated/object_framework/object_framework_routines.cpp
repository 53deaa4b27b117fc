// The dispatch rows of the routine table.
#include "generated/object_framework/object_framework_routines.h"

#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/object_records.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/object_update.h"

GUEST_ROUTINE_ROWS(OBJECT_FRAMEWORK_ROUTINES)
