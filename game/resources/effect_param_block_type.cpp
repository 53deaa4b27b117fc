// Resource system: the decal sets of terrains.
#include "game/resources/effect_param_block_type.h"

#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Builds, tears down, walks and measures decal sets, each a guest-memory block owning arrays of
// kinds, triangles, requests and recent requests. Every kind in turn owns a ring of entries and a
// list of 16-bit values, and holds a texture handle. The functions reach the type system through
// the table filled in at the end, and the counts stored at creation drive every later loop and
// size sum.
DecalSet& set_at(uint32_t set) { return guest_ref<DecalSet>(set); }

}  // namespace

// calloc gives zeroed blocks, so the explicit zero fills of the arrays are already done. A set
// whose allocations fail is taken down again and the slot gets no payload.
uint32_t dcm_create(uint32_t handle) {
  const uint32_t set = crt_calloc(1, sizeof(DecalSet));
  if (set == 0) return 0;
  DecalSet& s = set_at(set);
  s.kind_count = DECAL_KINDS;
  s.kinds = crt_calloc(DECAL_KINDS, sizeof(DecalKind));
  s.triangle_capacity = DECAL_TRIANGLES;
  s.triangles = crt_calloc(DECAL_TRIANGLES, sizeof(DecalTriangle));
  s.request_count = 0;
  s.request_capacity = DECAL_REQUESTS;
  s.requests = crt_calloc(DECAL_REQUESTS, sizeof(DecalRequest));
  s.recent_capacity = DECAL_RECENT;
  s.recent = crt_calloc(DECAL_RECENT, sizeof(RecentDecalRequest));
  bool ok = s.kinds && s.triangles && s.requests && s.recent;
  // Without the kinds array the count must drop to 0, or the loop below and the one in dcm_destroy
  // would index a null array.
  if (s.kinds == 0) s.kind_count = 0;
  for (int32_t i = 0; i < s.kind_count; ++i) {
    DecalKind& k = decal_kind(s, i);
    k.visible_count = DECAL_RING;
    k.visible_list = crt_calloc(DECAL_RING, 2);
    k.ring_capacity = DECAL_RING;
    k.ring = crt_calloc(DECAL_RING, sizeof(DecalEntry));
    k.colour = 0xFFFFFF;
    k.fade_out = 2000;
    k.lifetime = 10000;
    k.fade_in = 250;
    k.half_size = 5.0f;
    // A failure does not stop the loop; a failed array stays 0 and ok stays false, so one check
    // after the loop covers all kinds.
    ok = ok && k.visible_list && k.ring;
  }
  if (!ok) {
    log_line("[RES] dcm_create: out of guest memory for handle 0x%08X", handle);
    dcm_destroy(handle, set);
    return 0;
  }
  return set;
}

// Also runs on half-built sets from dcm_create. The kinds go only after the loop, which reads
// their texture and array pointers, and the set itself goes last.
void dcm_destroy(uint32_t, uint32_t set) {
  const DecalSet& s = set_at(set);
  for (int32_t i = 0; i < s.kind_count; ++i) {
    const DecalKind& k = decal_kind(s, i);
    release_resource(k.texture);
    crt_free(k.visible_list);
    crt_free(k.ring);
  }
  crt_free(s.triangles);
  crt_free(s.kinds);
  crt_free(s.requests);
  crt_free(s.recent);
  crt_free(set);
}

// ORs the caller's flags with the result of visiting the terrain and each kind's texture, so no
// bit passed in is lost.
uint32_t dcm_visit(uint32_t, uint32_t set, uint32_t flags, uint32_t record) {
  const DecalSet& s = set_at(set);
  uint32_t result = flags | visit_resource(s.terrain, record);
  for (int32_t i = 0; i < s.kind_count; ++i) result |= visit_resource(decal_kind(s, i).texture, record);
  return result;
}

uint32_t dcm_memory_size(uint32_t, uint32_t set, uint32_t argument) {
  const DecalSet& s = set_at(set);
  uint32_t size = sizeof(DecalSet) + sizeof(DecalKind) * static_cast<uint32_t>(s.kind_count) +
                  sizeof(DecalTriangle) * static_cast<uint32_t>(s.triangle_capacity) +
                  sizeof(DecalRequest) * static_cast<uint32_t>(s.request_capacity) +
                  sizeof(RecentDecalRequest) * static_cast<uint32_t>(s.recent_capacity);
  for (int32_t i = 0; i < s.kind_count; ++i) {
    const DecalKind& k = decal_kind(s, i);
    // The extra 2 bytes are the visible_list element that dcm_create allocates for each ring slot.
    size += (sizeof(DecalEntry) + 2) * static_cast<uint32_t>(k.ring_capacity);
    // Textures are counted only when the argument is non-zero, and it is passed on to them.
    if (argument) size += resource_memory_size(k.texture, argument);
  }
  return size;
}

void register_dcm_type() {
  // The slot where clips put vmf_load gets a stock callback here, since dcm_create already builds
  // the whole set.
  register_type_from({DCM_TYPE, DCM_FOLDER_TEXT_ADDR, "dcm", 0, 0, TYPE_INSTANCED, guest_addr::dcm_create,
                      guest_addr::dcm_destroy, guest_addr::dcm_visit, guest_addr::return_one_callback, 0, 0,
                      guest_addr::return_zero_callback, guest_addr::return_one_callback, guest_addr::dcm_memory_size,
                      4});
}
