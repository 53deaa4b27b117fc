// The sky field (SpcPayload, draw_records.h) and sky layer (SkyLayer) geometry and drawing.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// The sky layer's buffer routines (`layer` is the layer's payload).
#define SKY_ROUTINES(X)                          \
  X(0x00137050, skc_buffer_create, cdecl)        \
  X(0x00137040, skc_buffer_release, cdecl)
GUEST_ROUTINE_ADDRESSES(SKY_ROUTINES)
uint32_t skc_buffer_create(uint32_t layer);
uint32_t skc_buffer_release(uint32_t layer);

constexpr uint32_t SPC_VERTICES = 6144;
constexpr uint32_t SKC_VERTICES = 486;

void empty_callback();
// Forgets the rate of the sky's log lines (tests).
void sky_reset();
// Writes count / 3 triangles of the field: three float draws for the direction, one for the
// distance and four integer draws for the colour each.
void spc_fill(uint32_t address, uint32_t count);
void skc_fill(uint32_t address);
void skc_vertex(uint32_t address, int32_t i, int32_t j);
uint32_t spc_buffer_create(uint32_t payload);
uint32_t spc_buffer_release(uint32_t payload);
// A handle that is not of its type or does not resolve, or a payload without its buffer, is not
// drawn (one log line).
void sky_draw_background(uint32_t handle, uint32_t view);
void sky_draw_layers(uint32_t handle, uint32_t view);
