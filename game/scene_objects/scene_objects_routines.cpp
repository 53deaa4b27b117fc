// The dispatch rows of the scene routines (the render front end reaches the view-volume set-up
// through the dispatcher, so that the wide-screen override can wrap it).
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"

GUEST_ROUTINE_ROWS(SCENE_OBJECTS_ROUTINES)
