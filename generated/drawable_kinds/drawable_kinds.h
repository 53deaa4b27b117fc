// Other drawable kinds: the entries the engine's start-up and shut-down lists call and the
// operations other game code calls. The lights (lights.h), the path instances (paths.h), the
// trails (trails.h), the lens flares (lens_flares.h), the backdrops (backdrops.h) and the
// particle-field passes (particle_fields.h) are written; the other types are not yet: each is a
// pending routine (pending.cpp) that forwards to a dispatch row registered at its guest address,
// else does nothing. The type registrations are cdecl without arguments.
#pragma once
#include <cstdint>

#include "generated/drawable_kinds/backdrops.h"
#include "generated/drawable_kinds/drawable_kinds_routines.h"
#include "generated/drawable_kinds/lens_flares.h"
#include "generated/drawable_kinds/lights.h"
#include "generated/drawable_kinds/particle_fields.h"
#include "generated/drawable_kinds/paths.h"
#include "generated/drawable_kinds/trails.h"
#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define DRAWABLE_KINDS_PENDING_ROUTINES(X) \
  X(0x0013BD80, register_type_7, cdecl)    \
  X(0x0012FA70, register_ssh_type, cdecl)  \
  X(0x0013A060, register_type_48, cdecl)    \
  X(0x0012F5E0, ssh_clear_bounds, cdecl)
GUEST_ROUTINE_ADDRESSES(DRAWABLE_KINDS_PENDING_ROUTINES)

void register_type_7();    // resource type 7, 1024 slots
// Drawable parts (type 7): the start-time word the part's draw measures from, and the restart of
// its timed item (time now, bit 0x2 cleared, progress 0).
void type7_set_start_time(uint32_t part, uint32_t time_ms);
void type7_restart_item(uint32_t part, int32_t item);
// The part's mode word and its three parameter words (the node-attached effects set mode 8 and
// the parameters 0, 5 and a value of their caller's).
void type7_set_mode(uint32_t part, uint32_t mode);
void type7_set_params(uint32_t part, uint32_t a, uint32_t b, float c);
// The part's timed fade: stopped, and started for a duration (the debris pieces fade over their
// lifetime).
void type7_stop_timed(uint32_t part);
void type7_start_timed(uint32_t part, uint32_t duration_ms);
void register_ssh_type();  // resource type 20, 128 slots
void register_type_48();   // resource type 48, 8 slots

// Resets a resource's box and derives it again from its contents (a path definition's points).
void ssh_clear_bounds(uint32_t handle);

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
