// Other drawable kinds: the entries the engine's start-up and shut-down lists call and the
// operations other game code calls. The lights (lights.h), the path instances (paths.h), the
// mesh instances (meshes.h), the crowds (crowds.h), the trails (trails.h), the lens flares
// (lens_flares.h), the backdrops (backdrops.h), the particle-field passes (particle_fields.h)
// and the attached shapes (attached_shapes.h) are written. The type registrations are cdecl without arguments.
#pragma once
#include <cstdint>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/drawable_kinds/lights.h"
#include "game/drawable_kinds/meshes.h"
#include "game/drawable_kinds/particle_fields.h"
#include "game/drawable_kinds/paths.h"
#include "game/drawable_kinds/trails.h"
#include "runtime/routine_table.h"

// The clip information of a drawable head against a view: 0 when its local box lies outside the
// view, 0x7F wholly inside (or when the tree walk found it inside, `inside` non-zero, without a
// test), 0x60 crossing an edge. The view's planes moved into the head's frame go to `planes_out`
// (a PlaneSet) either way.
uint32_t drawable_clip(uint32_t view, uint32_t head, uint32_t inside, uint32_t planes_out);
// A draw-submit's record: when the head is not outside the view, a new record of `list` with the
// draw routine, instance, definition, sort key and clip information; its address, or 0 when
// nothing was queued. The world matrix and the depth are the caller's.
struct DrawableSubmit {
  uint32_t handle, head, view, inside, list, draw, definition, key;
};
uint32_t drawable_submit(const DrawableSubmit& s);
