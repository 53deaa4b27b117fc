// Collision records read from package streams: boxes and collision triangles, byte copies of the
// file (little-endian words, IEEE single floats, no conversion).
#include <cstdint>

#include "game/resources/byte_stream.h"
#include "game/resources/stream_readers.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/log.h"

namespace {

// Leaves the stream past its end, as a read that ran out leaves it, so that its reader sees the
// damage; the refused record is not written.
void refuse_short(uint32_t stream, uint32_t left) { stream_skip(stream, static_cast<int32_t>(left) + 1); }

}  // namespace

uint32_t stream_read_bounds(uint32_t stream, uint32_t box) {
  const uint32_t left = stream_remaining(stream);
  if (left < sizeof(Box)) {
    // The minimum is read when it is there whole; the maximum is not.
    if (left >= sizeof(Vec3)) stream_read_vec3_array(stream, box, 1);
    log_line("[SCENE] stream_read_bounds: %u bytes left of a 24-byte box; the maximum is not read", left);
    refuse_short(stream, left < sizeof(Vec3) ? left : left - static_cast<uint32_t>(sizeof(Vec3)));
    return 0;
  }
  stream_read_vec3_array(stream, box, 1);
  return stream_read_vec3_array(stream, box + 12, 1);
}

uint32_t stream_read_triangles(uint32_t stream, uint32_t triangles, uint32_t count_word) {
  const int32_t count = static_cast<int32_t>(count_word);
  if (count <= 0) return 1;
  // The count comes from the file: a count the rest of the stream cannot hold is refused whole,
  // before any product of it is formed in 32 bits.
  const uint64_t need = uint64_t{TRIANGLE_RECORD_BYTES} * static_cast<uint64_t>(count);
  const uint32_t left = stream_remaining(stream);
  if (need > left) {
    log_line("[SCENE] stream_read_triangles: %d triangles need %llu bytes, the stream holds %u; none read", count,
             static_cast<unsigned long long>(need), left);
    refuse_short(stream, left);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t t = triangles + static_cast<uint32_t>(i) * TRIANGLE_RECORD_BYTES;
    stream_read_vec3_array(stream, t, 3);
    stream_read_vec3_array(stream, t + 36, 1);
    stream_read_u32(stream, t + 48);
    for (uint32_t k = 0; k < 3; ++k) {
      stream_read_vec3_array(stream, t + 52 + 16 * k, 1);
      stream_read_u32(stream, t + 64 + 16 * k);
    }
    stream_read_vec3_array(stream, t + 100, 3);
    stream_read_u32_array(stream, t + 136, 3);
  }
  return 1;
}
