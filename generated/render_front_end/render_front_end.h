// Render front end: the entries other game code calls. None is written yet: each is a pending
// routine (pending.cpp) that forwards to a dispatch row registered at its guest address, else
// returns 0. All are cdecl.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define RENDER_FRONT_END_PENDING_ROUTINES(X) \
  X(0x00147480, return_zero_callback, cdecl) \
  X(0x00147490, return_one_callback, cdecl)  \
  X(0x00137050, skc_buffer_create, cdecl)    \
  X(0x00137040, skc_buffer_release, cdecl)   \
  X(0x0013D7E0, vertex_stream_alloc, cdecl)  \
  X(0x0013D730, d3d_buffer_alloc, cdecl)     \
  X(0x0013D750, d3d_buffer_release, cdecl)
GUEST_ROUTINE_ADDRESSES(RENDER_FRONT_END_PENDING_ROUTINES)

// The shared descriptor routines: they ignore their arguments and give 0 or 1. Type records
// store their words as callbacks.
uint32_t return_zero_callback();
uint32_t return_one_callback();
// The vertex buffer of a sky layer's dome (`layer` is the layer's payload).
uint32_t skc_buffer_create(uint32_t layer);
uint32_t skc_buffer_release(uint32_t layer);
// Room for `count` vertices in vertex stream `stream`: the address to fill; the stream's first
// vertex index goes to the word at `first_out`.
uint32_t vertex_stream_alloc(uint32_t stream, uint32_t count, uint32_t first_out);
// A runtime vertex buffer of count x size bytes in vertex format `format`; released by
// d3d_buffer_release (0 is ignored).
uint32_t d3d_buffer_alloc(uint32_t count, uint32_t size, uint32_t format, uint32_t flags);
uint32_t d3d_buffer_release(uint32_t buffer);

// The display's start and end (640x480, 32-bit, one back buffer, depth/stencil) that the system
// services run at start-up and shut-down (no documented address).
void display_init();
void display_shutdown();
