// readers of vectors and matrices from a byte stream, and the integer logarithm.
#include "game/math/math_readers.h"

#include "game/math/math_constants.h"
#include "game/math/math_state.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_abi.h"
#include "runtime/log.h"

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

int32_t int_log2(int32_t x) {
  if (x < 0) {  // the guest's loop would never end
    if (rate_first_then_pow2(math_state().negative_log2_log, 4))
      log_line("[MATH] int_log2: negative argument %d; returning %d", x, INT_LOG2_NEGATIVE_RESULT());
    return INT_LOG2_NEGATIVE_RESULT();
  }
  int32_t e = x >> 1;
  int32_t n = 0;
  while (e != 0) {
    e >>= 1;
    ++n;
  }
  return n;
}
