// Resource system: point sets.
#include "game/resources/point_set_type.h"

#include "game/math/random.h"
#include "game/resources/package_type.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// The reference points straight into guest memory, so a write through it changes the payload at
// once.
LneSet& lne(uint32_t payload) { return guest_ref<LneSet>(payload); }

// The setters need a live point set; anything else is a caller error.
uint32_t set_of(uint32_t handle, const char* what) {
  // The upper 16 bits of a handle are its type, so only handles of the form 0x0016xxxx are
  // resolved, and a handle of another type never has its payload treated as an LneSet.
  const uint32_t payload = (handle >> 16) == LNE_TYPE ? resource_record(handle) : 0;
  if (payload == 0) log_line("[RES] %s: handle 0x%08X is no point set (ignored)", what, handle);
  return payload;
}

}  // namespace

// The zeroed allocation leaves resource, points and point_count at 0, so a set that was never
// loaded can already be visited or destroyed.
uint32_t lne_create(uint32_t) {
  const uint32_t p = crt_calloc(1, sizeof(LneSet));
  if (p == 0) return 0;
  lne(p).param1 = 12.0f;
  lne(p).param2 = 0.5f;
  lne(p).param3 = 1.0f;
  lne(p).extent = 1000.0f;
  lne(p).vector[1] = 1.0f;
  return p;
}

// The payload goes last because both the nested handle and the array address are read from it.
void lne_destroy(uint32_t, uint32_t payload) {
  release_resource(lne(payload).resource);
  crt_free(lne(payload).points);
  crt_free(payload);
}

// The size is a fixed 68 bytes: neither the point array nor the nested resource is counted.
uint32_t lne_memory_size(uint32_t, uint32_t, uint32_t) { return sizeof(LneSet); }

uint32_t lne_visit(uint32_t, uint32_t payload, uint32_t flags, uint32_t record) {
  return flags | visit_resource(lne(payload).resource, record);
}

void lne_set_resource(uint32_t handle, uint32_t resource) {
  const uint32_t p = set_of(handle, "lne_set_resource");
  if (p == 0) return;
  // The old reference is dropped before the new one is taken, so the caller must hold its own
  // reference to the new resource during the call, as lne_load does.
  release_resource(lne(p).resource);
  lne(p).resource = add_ref_resource(resource);
}

void lne_build_points(uint32_t handle, int32_t count) {
  const uint32_t p = set_of(handle, "lne_build_points");
  if (p == 0) return;
  if (lne(p).points) {
    crt_free(lne(p).points);
    lne(p).points = 0;
    lne(p).point_count = 0;
  }
  // A count of 720 becomes 500; a count of 0 or less is stored as given and leaves the set without
  // an array.
  const int32_t n = count > LNE_MAX_POINTS ? LNE_MAX_POINTS : count;
  lne(p).point_count = n;
  if (n <= 0) return;
  const uint32_t points = crt_calloc(static_cast<uint32_t>(n), 12);
  lne(p).points = points;
  if (points == 0) {
    lne(p).point_count = 0;
    return;
  }
  for (int32_t i = 0; i < 3 * n; ++i) {
    // Offset 16 is extent, so each coordinate is extent times one random draw. Two points take six
    // draws, in x, y, z order.
    const F87 v = F87(guest_read<float>(p + 16)) * random_float_c();
    guest_write<float>(points + 4 * i, v.to_float());
  }
}

uint32_t lne_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t payload) {
  const uint32_t nested = load_resource(stream);
  bool ok = true;
  // Six words (+0 to +20, the count last) and the vector (+24 to +32), back to back.
  for (uint32_t i = 0; i < 9 && ok; ++i) {
    uint32_t w = 0;
    ok = package_read_u32(stream, w);
    if (ok) guest_write<uint32_t>(payload + 4 * i, w);
  }
  // The setter takes its own reference, so the one from load_resource is released below whether or
  // not the words were read.
  if (ok) lne_set_resource(handle, nested);
  release_resource(nested);
  if (!ok) return 0;
  lne_build_points(handle, lne(payload).point_count);
  return 1;
}

// Only the nested resource is read again; the nine words keep their values and the points are
// scattered anew from the stored count.
uint32_t lne_reload(uint32_t handle, uint32_t stream, uint32_t, uint32_t payload) {
  reread_record(stream, lne(payload).resource);
  lne_build_points(handle, lne(payload).point_count);
  return 1;
}

// The instantiate routine ignores its arguments, so a new instance keeps the values lne_create
// gave it instead of copying the source.
void register_lne_type() {
  register_type_from({LNE_TYPE, LNE_FOLDER_TEXT_ADDR, "lne", 0, 0, TYPE_UNIQUE_NAMES, guest_addr::lne_create,
                      guest_addr::lne_destroy, guest_addr::lne_visit, guest_addr::lne_load, guest_addr::lne_reload, 0,
                      guest_addr::return_zero_callback, 0, guest_addr::lne_memory_size, 4});
}
