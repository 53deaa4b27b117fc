// Math library: the readers of vectors and matrices from a byte stream and the
// integer logarithm. The readers copy raw 32-bit words through the byte streams'
// stream_read_u32_array and return its result.
#pragma once
#include <cstdint>

uint32_t stream_read_vec3_array(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_vec2_array(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_vec4_array(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_mat3(uint32_t stream, uint32_t dest);
uint32_t stream_read_mat4(uint32_t stream, uint32_t dest);
// floor(log2 x) for x >= 2, 0 for 0 and 1; INT_LOG2_NEGATIVE_RESULT for x < 0.
int32_t int_log2(int32_t x);
