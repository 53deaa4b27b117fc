// Services of other subsystems that the model code calls directly: the scene's routines (instance
// head, transforms and trees, box and view-volume helpers, the exact sphere and ray tests) and the
// render front end's part buffers and shaded part drawing.
#pragma once
#include <cstdint>

#include "game/render_front_end/model_parts.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_queries.h"
