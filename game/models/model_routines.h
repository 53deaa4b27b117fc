// Model instances: the routines with a guest address, and the routines whose words guest data
// stores (type descriptor, instance interface, render-record draw routine) without one.
#pragma once
#include <cstdint>

#include "game/math/quat.h"
#include "runtime/routine_table.h"

#define MODEL_ROUTINES(X)                       \
  X(0x00121CD0, register_model_type, cdecl)     \
  X(0x0011D5C0, quat_to_matrix, eax_ecx_edx)    \
  X(0x00120490, model_play_anim, cdecl)         \
  X(0x001205C0, model_play_anim_ex, cdecl)      \
  X(0x00120A90, model_find_anim_channel, cdecl)
GUEST_ROUTINE_ADDRESSES(MODEL_ROUTINES)

#define MODEL_ROUTINE_WORDS(X)      \
  X(model_type_create, cdecl)       \
  X(model_type_destroy, cdecl)      \
  X(model_type_visit, cdecl)        \
  X(model_type_load, cdecl)         \
  X(model_type_reuse, cdecl)        \
  X(model_type_instantiate, cdecl)  \
  X(model_type_footprint, cdecl)    \
  X(model_transform_changed, cdecl) \
  X(model_draw_submit, cdecl)       \
  X(model_sphere_test, cdecl)       \
  X(model_light_touch, cdecl)       \
  X(model_light_list, cdecl)        \
  X(model_ray_test, cdecl)          \
  X(model_attach_transform, cdecl)  \
  X(model_resolve, cdecl)           \
  X(model_draw_record, cdecl)
GUEST_ROUTINE_WORDS(MODEL_ROUTINE_WORDS)
