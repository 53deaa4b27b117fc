// Services of other subsystems that the model code calls. The scene's routines (instance head,
// transforms and trees, box and view-volume helpers, the exact sphere and ray tests) are called
// directly; what is not written yet is a pending routine (pending.cpp) without a documented guest
// address, forwarding to a stand-in registered under its name, else doing nothing.
#pragma once
#include <cstdint>

#include "generated/scene_objects/scene_instances.h"
#include "generated/scene_objects/scene_objects.h"
#include "generated/scene_objects/scene_queries.h"

// ---------------------------------------------------------------- render front end
// Draws a record whose material takes the shaded path (vertex-program constants, outline pass).
void model_draw_parts(uint32_t view, uint32_t record);
