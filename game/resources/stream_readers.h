// Resources: the readers of rectangles, vectors and matrices from a byte stream. Each copies raw
// 32-bit words through the byte stream's readers and returns the last reader's result.
#pragma once
#include <cstdint>

#include "game/resources/resource_routines.h"

// Reads left, right, top, bottom (file order) into the rectangle at `r`; the result of the fourth read.
uint32_t stream_read_rect(uint32_t stream, uint32_t r);
uint32_t stream_read_vec3_array(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_vec2_array(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_vec4_array(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_mat3(uint32_t stream, uint32_t dest);
uint32_t stream_read_mat4(uint32_t stream, uint32_t dest);
