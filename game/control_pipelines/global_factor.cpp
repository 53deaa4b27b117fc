// Global motion factor, world bounds and contact message: the level's gravity value, the level's
// box as a global pair of vectors, and the MSG_CONTACT a collision stage sends to the owner of a
// scene instance that a moving entity touched.
#include "game/control_pipelines/control_pipelines.h"

#include <cstring>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"

uint32_t set_global_factor(float value) {
  guest_write<float>(GLOBAL_MOTION_FACTOR_ADDR, value);
  return guest_read<uint32_t>(GLOBAL_MOTION_FACTOR_ADDR);
}

float get_global_factor() { return guest_read<float>(GLOBAL_MOTION_FACTOR_ADDR); }

uint32_t store_vec3_pair_global(uint32_t min, uint32_t max) {
  // Word by word, bit for bit, the minimum corner first (the two may be the same vector).
  uint32_t last = 0;
  for (uint32_t i = 0; i < WORLD_BOUNDS_WORDS; ++i) {
    last = guest_read<uint32_t>((i < 3 ? min : max) + 4 * (i % 3));
    guest_write<uint32_t>(WORLD_BOUNDS_ADDR + 4 * i, last);
  }
  return last;
}

uint32_t send_contact_message(uint32_t sender, uint32_t entity, uint32_t instance, uint32_t point) {
  const uint32_t owner = scene_instance_get_user_word(instance);
  if (!owner) return 0;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(ContactRecord));
  if (!record) return 0;
  std::memset(g2h(record), 0, sizeof(ContactRecord));
  ContactRecord& r = guest_ref<ContactRecord>(record);
  r.sender = sender;
  std::memcpy(r.point, g2h(point), 12);
  std::memcpy(r.velocity, g2h(entity + offsetof(EntityBase, velocity)), 12);
  return send_message(MSG_CONTACT, sender, owner, record, sizeof(ContactRecord));
}
