// The model code's host-side state: the log limits of the complaints that every frame's skinning
// and pose evaluation repeat. Models, poses and meshes live in guest memory.
#pragma once
#include "runtime/log.h"

struct ModelsLogs {
  RateLimit bad_mesh;    // a skinned mesh naming groups, nodes or vertices outside it
  RateLimit short_clip;  // a channel's clip covering fewer nodes than its model has
  RateLimit no_instance; // a channel call on a handle that resolves to no model instance
};

ModelsLogs& models_logs();
