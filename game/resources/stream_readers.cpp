// Readers of rectangles, vectors and matrices from a byte stream.
#include "game/resources/stream_readers.h"

#include "game/resources/byte_stream.h"

uint32_t stream_read_rect(uint32_t stream, uint32_t r) {
  // Always all four: left, right, top, bottom.
  stream_read_u32(stream, r + 0);
  stream_read_u32(stream, r + 8);
  stream_read_u32(stream, r + 4);
  return stream_read_u32(stream, r + 12);
}

// The array readers turn the element count into a word count (wrapping like the guest's 32-bit
// arithmetic) and continue into stream_read_u32_array.
uint32_t stream_read_vec3_array(uint32_t stream, uint32_t dest, uint32_t n) {
  return stream_read_u32_array(stream, dest, 3 * n);
}
uint32_t stream_read_vec2_array(uint32_t stream, uint32_t dest, uint32_t n) {
  return stream_read_u32_array(stream, dest, 2 * n);
}
uint32_t stream_read_vec4_array(uint32_t stream, uint32_t dest, uint32_t n) {
  return stream_read_u32_array(stream, dest, 4 * n);
}
uint32_t stream_read_mat3(uint32_t stream, uint32_t dest) { return stream_read_u32_array(stream, dest, 9); }
uint32_t stream_read_mat4(uint32_t stream, uint32_t dest) { return stream_read_u32_array(stream, dest, 16); }
