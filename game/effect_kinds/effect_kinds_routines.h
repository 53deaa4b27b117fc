// Effect kinds: the routines of the folder, written once. Rows with a guest address give the
// `guest_addr::` constants and the dispatch rows; the routines that type records, instance
// interfaces and render records store without a documented address get synthetic routine words.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define EFFECT_KINDS_ROUTINES(X)             \
  X(0x001339E0, register_effect_type, cdecl) \
  X(0x00139D60, register_bps_type, cdecl)
GUEST_ROUTINE_ADDRESSES(EFFECT_KINDS_ROUTINES)

#define EFFECT_KINDS_SYNTHETIC_ROUTINES(X) \
  X(effect_create, cdecl)                  \
  X(effect_destroy, cdecl)                 \
  X(particle_visit_material, cdecl)        \
  X(effect_load, cdecl)                    \
  X(effect_reuse, cdecl)                   \
  X(effect_instantiate, cdecl)             \
  X(effect_update, cdecl)                  \
  X(effect_footprint, cdecl)               \
  X(effect_transform_hook, cdecl)          \
  X(effect_draw_submit, cdecl)             \
  X(effect_draw, cdecl)                    \
  X(bps_create, cdecl)                     \
  X(bps_destroy, cdecl)                    \
  X(bps_load, cdecl)                       \
  X(bps_reuse, cdecl)                      \
  X(bps_instantiate, cdecl)                \
  X(bps_timed_update, cdecl)               \
  X(bps_footprint, cdecl)                  \
  X(bps_transform_hook, cdecl)             \
  X(bps_draw_submit, cdecl)                \
  X(bps_draw, cdecl)
GUEST_ROUTINE_WORDS(EFFECT_KINDS_SYNTHETIC_ROUTINES)
