// Other drawable kinds: the entries the engine's start-up and shut-down lists call and the
// operations other game code calls. The lights' registration and the light tree's destruction
// are written (lights.h); the other types are not yet: each is a pending routine (pending.cpp)
// that forwards to a dispatch row registered at its guest address, else does nothing. The type
// registrations are cdecl without arguments; the path and backdrop operations take the
// instance first.
#pragma once
#include <cstdint>

#include "generated/drawable_kinds/drawable_kinds_routines.h"
#include "generated/drawable_kinds/lights.h"
#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define DRAWABLE_KINDS_PENDING_ROUTINES(X) \
  X(0x0012F2A0, register_type_5, cdecl)    \
  X(0x0013BD80, register_type_7, cdecl)    \
  X(0x0013C620, register_type_13, cdecl)   \
  X(0x0012FA70, register_ssh_type, cdecl)  \
  X(0x00135030, register_spc_type, cdecl)  \
  X(0x001267E0, register_lnf_type, cdecl)  \
  X(0x0013A060, register_type_48, cdecl)    \
  X(0x0012EBF0, path_set_definition, cdecl) \
  X(0x0012ED20, path_get_definition, cdecl) \
  X(0x0012ED80, path_point_at, cdecl)       \
  X(0x0012EFB0, path_direction_at, cdecl)   \
  X(0x0012F5E0, ssh_clear_bounds, cdecl)
GUEST_ROUTINE_ADDRESSES(DRAWABLE_KINDS_PENDING_ROUTINES)

void register_type_5();    // resource type 5, 32 slots
void register_type_7();    // resource type 7, 1024 slots
// Drawable parts (type 7): the start-time word the part's draw measures from, and the restart of
// its timed item (time now, bit 0x2 cleared, progress 0).
void type7_set_start_time(uint32_t part, uint32_t time_ms);
void type7_restart_item(uint32_t part, int32_t item);
void register_type_13();   // resource type 13, 256 slots
void register_ssh_type();  // resource type 20, 128 slots
void register_spc_type();  // resource type 21, 2 slots
void register_lnf_type();  // resource type 24, 8 slots
void register_type_48();   // resource type 48, 8 slots

// An spc backdrop's (resource type 21) material by name; a particle field's (type 22, lne) draw
// pass over a view.
void spc_load_material(uint32_t instance, uint32_t name);
void lne_draw_pass(uint32_t field, uint32_t view);
// Path instances (resource type 5): the definition (type 4) bound to an instance, and the point
// (in world space when to_world is set) and unit direction at a path parameter.
void path_set_definition(uint32_t instance, uint32_t definition);
uint32_t path_get_definition(uint32_t instance);
void path_point_at(uint32_t instance, uint32_t out, float t, uint32_t to_world);
void path_direction_at(uint32_t instance, uint32_t out, float t);
// Resets a resource's box and derives it again from its contents (a path definition's points).
void ssh_clear_bounds(uint32_t handle);
