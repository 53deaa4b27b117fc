// The graphics runtime's routine table: the routines at documented guest addresses, and those
// registered in the synthetic range (game data and indirect calls reach them by that word).
#pragma once
#include "runtime/gpu_runtime_entries.h"
#include "runtime/routine_table.h"

#define D3D_ROUTINES(X)                                   \
  X(GUEST_KICKOFF, d3d_kickoff, thiscall)                 \
  X(GUEST_D3D_IS_BUSY, d3d_is_busy, cdecl)                \
  X(GUEST_BLOCK_ON_FENCE, d3d_block_on_fence, cdecl)      \
  X(0x0015A9C0, d3d_create_texture, stdcall)              \
  X(0x0015A990, d3d_lock_texture_rect, stdcall)           \
  X(0x0015AC30, d3d_release_resource, stdcall)            \
  X(0x0015AD40, d3d_lock_buffer, stdcall)
GUEST_ROUTINE_ADDRESSES(D3D_ROUTINES)

#define D3D_SYNTHETIC_ROUTINES(X) \
  X(d3d_begin_push, stdcall)      \
  X(d3d_set_put, stdcall)         \
  X(d3d_push_method_value, stdcall)
GUEST_ROUTINE_WORDS(D3D_SYNTHETIC_ROUTINES)
