// Other drawable kinds: the folder's host-side state. The light tree and the global light colours
// and directions have no documented guest address, so they live here, as do the two render-state
// save stacks and the log limits.
#pragma once
#include <cstdint>

#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/drawable_kinds/render_state_stacks.h"
#include "game/math/vec3.h"
#include "runtime/log.h"

struct LightColours {
  Vec3 model_light_color = INITIAL_MODEL_LIGHT_COLOR();
  Vec3 light_color = INITIAL_LIGHT_COLOR();
  Vec3 ambient_light_color = INITIAL_AMBIENT_LIGHT_COLOR();
  Vec3 light_direction = LIGHT_DIRECTION_FALLBACK();
  Vec3 light_direction_b = LIGHT_DIRECTION_FALLBACK();
};

struct DrawableKindsLogs {
  RateLimit bad_light, tree_full, stack_full, bad_path, bad_trail, bad_flare, bad_field, bad_mesh, bad_crowd;
  void reset() {
    for (RateLimit* r : {&bad_light, &tree_full, &stack_full, &bad_path, &bad_trail, &bad_flare, &bad_field, &bad_mesh, &bad_crowd}) r->reset();
  }
};

// The flare chain the game's data holds, as chosen here: a glow on the source and five rings
// spread through the centre to the far side, fainter the farther out.
inline constexpr LensFlareTable DEFAULT_LENS_FLARE_TABLE{
    6,
    {{0, 1.0f, 1.0f, 0xFFFFFFFFu},
     {1, 0.6f, 0.5f, 0x80FFE0A0u},
     {2, 0.3f, 0.4f, 0x6080C0FFu},
     {3, -0.2f, 0.6f, 0x60A0FFA0u},
     {4, -0.6f, 0.8f, 0x50FFFFFFu},
     {1, -1.0f, 1.0f, 0x40FFC080u}}};

struct DrawableKindsState {
  uint32_t light_tree = 0;  // SceneQuadtree; 0 before the registration and after the destroy
  LightColours colours;
  RenderStateSaveStacks save_stacks;
  LensFlareTable flare_table = DEFAULT_LENS_FLARE_TABLE;
  DrawableKindsLogs logs;
  CrowdBucketTables crowd_buckets = {};  // rebuilt at every crowd draw
};

DrawableKindsState& drawable_kinds_state();
