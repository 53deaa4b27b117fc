// Spawning data-driven objects
//
// The short-lived visible objects of object group 4 are made through one routine that packs its
// arguments into the 84-byte CreationRecord, with its defaults for what the caller leaves out,
// and creates the object with it as MSG_INIT data.
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

namespace {
constexpr uint32_t BOX_EMPTY_MIN = 0x7F7FFFFF, BOX_EMPTY_MAX = 0xFF7FFFFF;  // +FLT_MAX, -FLT_MAX
}  // namespace

uint32_t spawn_with_params(uint32_t cls, uint32_t parent_model, int32_t parent_node, uint32_t magnitude,
                           uint32_t position, uint32_t orientation, uint32_t box) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(sizeof(CreationRecord));  // all 21 words cleared
  if (!r) return 0;
  guest_write<uint32_t>(r + offsetof(CreationRecord, parent_model), parent_model);
  guest_write<int32_t>(r + offsetof(CreationRecord, parent_node), parent_node);
  guest_write<uint32_t>(r + offsetof(CreationRecord, magnitude), magnitude);
  if (position) std::memcpy(g2h(r), g2h(position), sizeof(Vec3));
  const uint32_t m = r + offsetof(CreationRecord, orientation);
  if (orientation) {
    std::memcpy(g2h(m), g2h(orientation), sizeof(Mat3));
  } else {
    for (uint32_t i = 0; i < 3; ++i) guest_write<uint32_t>(m + 16 * i, F32_ONE_BITS);
  }
  const uint32_t b = r + offsetof(CreationRecord, box_min);
  if (box) {
    std::memcpy(g2h(b), g2h(box), 6 * sizeof(float));
  } else {
    for (uint32_t i = 0; i < 3; ++i) {
      guest_write<uint32_t>(b + 4 * i, BOX_EMPTY_MIN);
      guest_write<uint32_t>(b + 12 + 4 * i, BOX_EMPTY_MAX);
    }
  }
  return create_object(EFFECT_GROUP, cls, r, sizeof(CreationRecord));
}
