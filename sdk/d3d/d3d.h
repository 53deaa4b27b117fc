// The game's Direct3D runtime inside the image: the entries that other game code calls. None is
// written yet: each is a pending routine (sdk/d3d/pending.cpp) that forwards to a dispatch row
// registered at its guest address, else returns 0. All are stdcall.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define D3D_PENDING_ROUTINES(X)                 \
  X(0x0015A9C0, d3d_create_texture, stdcall)    \
  X(0x0015A990, d3d_lock_texture_rect, stdcall) \
  X(0x0015AC30, d3d_release_resource, stdcall)  \
  X(0x0015AD40, d3d_lock_buffer, stdcall)
GUEST_ROUTINE_ADDRESSES(D3D_PENDING_ROUTINES)

// A texture object in contiguous memory; 0 when it cannot be made.
uint32_t d3d_create_texture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                            uint32_t format, uint32_t pool);
// Locks one level: writes its pitch and data address into the 8-byte record at `locked`; 0 = done.
uint32_t d3d_lock_texture_rect(uint32_t texture, uint32_t level, uint32_t locked, uint32_t rect, uint32_t flags);
// Drops one reference of a resource object.
uint32_t d3d_release_resource(uint32_t resource);
// The data address of a vertex or index buffer.
uint32_t d3d_lock_buffer(uint32_t buffer, uint32_t flags);
