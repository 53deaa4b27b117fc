// Other drawable kinds: the folder's host-side state. The light tree and the global light colours
// and directions have no documented guest address, so they live here, as do the two render-state
// save stacks and the log limits.
#pragma once
#include <cstdint>

#include "generated/drawable_kinds/drawable_kinds_constants.h"
#include "generated/drawable_kinds/render_state_stacks.h"
#include "generated/math/vec3.h"
#include "runtime/log.h"

struct LightColours {
  Vec3 model_light_color = INITIAL_MODEL_LIGHT_COLOR();
  Vec3 light_color = INITIAL_LIGHT_COLOR();
  Vec3 ambient_light_color = INITIAL_AMBIENT_LIGHT_COLOR();
  Vec3 light_direction = LIGHT_DIRECTION_FALLBACK();
  Vec3 light_direction_b = LIGHT_DIRECTION_FALLBACK();
};

struct DrawableKindsLogs {
  RateLimit bad_light, tree_full, stack_full, bad_path, bad_trail;
  void reset() {
    for (RateLimit* r : {&bad_light, &tree_full, &stack_full, &bad_path, &bad_trail}) r->reset();
  }
};

struct DrawableKindsState {
  uint32_t light_tree = 0;  // SceneQuadtree; 0 before the registration and after the destroy
  LightColours colours;
  RenderStateSaveStacks save_stacks;
  DrawableKindsLogs logs;
};

DrawableKindsState& drawable_kinds_state();
