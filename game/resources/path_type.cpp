// Resource system: paths.
#include "game/resources/path_type.h"

#include <cstring>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/resource_upper_calls.h"
#include "game/resources/stream_readers.h"
#include "sdk/crt/crt_heap.h"

// spl_read_points takes its count in eax, its destination in ecx and the stream in edi.

namespace {

constexpr uint32_t LARGEST_FLOAT_BITS = 0x7F7FFFFFu;
constexpr uint32_t LOWEST_FLOAT_BITS = 0xFF7FFFFFu;

PathDef& path_of(uint32_t payload) { return guest_ref<PathDef>(payload); }

}  // namespace

uint32_t spl_create(uint32_t) {
  const uint32_t p = crt_calloc(1, sizeof(PathDef));
  if (p == 0) return 0;
  for (uint32_t i = 0; i < 3; ++i) {
    guest_write<uint32_t>(p + 16 + 4 * i, LARGEST_FLOAT_BITS);
    guest_write<uint32_t>(p + 28 + 4 * i, LOWEST_FLOAT_BITS);
  }
  return p;
}

void spl_destroy(uint32_t, uint32_t path) {
  crt_free(path_of(path).points);
  crt_free(path);
}

// A count of 0 or less (a path whose record gave no points) has no array to count.
uint32_t spl_memory_size(uint32_t, uint32_t path, uint32_t) {
  const int32_t count = path_of(path).point_count;
  return sizeof(PathDef) + (count > 0 ? sizeof(PathPoint) * static_cast<uint32_t>(count) : 0);
}

void spl_read_points(uint32_t count, uint32_t destination, uint32_t stream) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t point = destination + i * sizeof(PathPoint);
    stream_read_vec3_array(stream, point + 0, 1);
    stream_read_vec3_array(stream, point + 12, 1);
    stream_read_vec3_array(stream, point + 24, 1);
    stream_read_u32(stream, point + 36);
    stream_read_u32(stream, point + 40);
  }
}

// The record's point count comes from the file: it must fit in what is left of the record
// before the array is allocated, and a short read fails the load (the path keeps no array then).
uint32_t spl_load(uint32_t, uint32_t stream, uint32_t, uint32_t path) {
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t w = 0;
    if (!package_read_u32(stream, w)) return 0;
    guest_write<uint32_t>(path + 4 * i, w);
  }
  if (!package_count_fits(stream, 6, 4, "spl box")) return 0;
  resource_upper_calls().stream_read_bounds(stream, path + 16);
  const int32_t count = path_of(path).point_count;
  if (count <= 0) return 1;
  if (!package_count_fits(stream, static_cast<uint32_t>(count), sizeof(PathPoint), "spl points")) {
    path_of(path).point_count = 0;
    return 0;
  }
  const uint32_t points = crt_malloc(static_cast<uint32_t>(count) * sizeof(PathPoint));
  if (points == 0) {
    package_damage(stream, "spl: no memory for %d points", count);
    path_of(path).point_count = 0;
    return 0;
  }
  path_of(path).points = points;
  spl_read_points(static_cast<uint32_t>(count), points, stream);
  if (stream_overrun(stream)) {
    package_damage(stream, "spl points past the end");
    return 0;
  }
  return 1;
}

uint32_t spl_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t copy = resource_record(handle);
  if (copy == 0) return 0;
  std::memcpy(g2h(copy), g2h(source), sizeof(PathDef));
  const PathDef& s = path_of(source);
  if (s.points == 0) return copy;
  const uint32_t bytes = static_cast<uint32_t>(s.point_count) * sizeof(PathPoint);
  const uint32_t points = crt_malloc(bytes);
  path_of(copy).points = points;
  if (points == 0) {
    path_of(copy).point_count = 0;
    return copy;
  }
  std::memcpy(g2h(points), g2h(s.points), bytes);
  return copy;
}

void register_spl_type() {
  register_type_from({SPL_TYPE, SPL_FOLDER_TEXT_ADDR, "spl", 1, 0, TYPE_UNIQUE_NAMES, guest_addr::spl_create,
                      guest_addr::spl_destroy, guest_addr::return_third_arg_callback, guest_addr::spl_load, 0, 0,
                      guest_addr::spl_instantiate, 0, guest_addr::spl_memory_size, 32});
}
