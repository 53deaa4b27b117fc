// The dispatch rows of the scene routines: the table's rows, and the view-volume set-up that the
// render front end reaches through the dispatcher (the wide-screen override wraps it).
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/runtime_services.h"

GUEST_ROUTINE_ROWS(SCENE_OBJECTS_ROUTINES)

GUEST_ROUTINE(GUEST_SETUP_VIEW_FRUSTUM, setup_view_frustum, cdecl);
