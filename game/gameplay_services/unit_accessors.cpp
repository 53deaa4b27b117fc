// Unit record accessors and the side relation
//
// Small routines that entity classes, the damage and alert code and the unit command code call to
// compare two sides, copy an entity's position, velocity or orientation, write or message a unit
// record, test an object's state and scale a value by the unit's kind.
#include <cstring>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/entity_base/entity_services.h"

// Returns 0 for the same side and 1 for different sides, except that sides 0 and 1 count as one:
// (0, 1) gives 0, (1, 2) gives 1 and (2, 2) gives 0.
uint32_t relation_of(int32_t a, int32_t b) {
  if (a == b) return 0;
  if ((a == 0 && b == 1) || (a == 1 && b == 0)) return 0;
  return 1;
}

// The first parameter is ignored here and in the two copies below; with a null body or destination
// nothing is written.
void copy_position_8(uint32_t, uint32_t body, uint32_t out) {
  if (body && out) guest_write(out, guest_ref<EntityBase>(body).position);
}

void copy_position_20(uint32_t, uint32_t body, uint32_t out) {
  if (body && out) guest_write(out, guest_ref<EntityBase>(body).velocity);
}

void copy_orientation(uint32_t, uint32_t body, uint32_t out) {
  if (body && out) guest_write(out, guest_ref<EntityBase>(body).orientation);
}

void set_actor_info_field_40(uint32_t table, uint32_t, uint32_t body, uint32_t value) {
  if (!table || !body) return;
  // Converted to unsigned so that the single bound below also refuses a negative index such as -1.
  const uint32_t index = static_cast<uint32_t>(guest_ref<EntityBase>(body).actor_info_index);
  if (index > ACTOR_INFO_RECORDS - 1) return;
  guest_ref<ActorInfoRecord>(table + index * sizeof(ActorInfoRecord)).command_set = static_cast<int32_t>(value);
}

void clear_motion_words(uint32_t, uint32_t body) {
  if (!body) return;
  EntityBase& e = guest_ref<EntityBase>(body);
  e.angular_demand.z = 0;
  e.angular_demand.y = 0;
  e.angular_demand.x = 0;
  e.full_drive = 0;
  e.drive_forward = 0;
  e.drive_lateral = 0;
  e.drive_vertical = 0;
}

// Passes the handle in both handle arguments of the message, and sends nothing if it no longer
// resolves to a body.
void send_self_1005(uint32_t handle, uint32_t value) {
  if (resolve_cached(handle)) send_message_word(MSG_MODE_REQUEST, handle, handle, value);
}

void send_self_1009(uint32_t handle, uint32_t value) {
  if (resolve_cached(handle)) send_message_word(MSG_SET_WEAPON_MODE, handle, handle, value);
}

uint32_t object_state_in_triple(uint32_t handle, uint32_t mode) {
  if (mode > 2) return 0;
  const uint32_t record = handle_record(handle);
  if (!record) return 0;
  const uint16_t state = static_cast<uint16_t>(guest_ref<InstanceHeader>(record).state);
  // Both sides are cut to 16 bits so that negative table values can match: -1 becomes 65535, equal
  // to a stored 0xFFFF, while a plain signed comparison would fail.
  for (int16_t s : STATE_TRIPLES[mode])
    if (state == static_cast<uint16_t>(s)) return 1;
  return 0;
}

uint32_t object_flag_bits(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  const uint32_t w = guest_read<uint32_t>(body + 0x10);
  // Bit 0 takes precedence over bit 1, so a word ending in 3 gives 1, one ending in 2 gives 2, and
  // one with neither bit gives 0.
  return w & 1 ? 1 : w & 2;
}

// Returns the value unscaled when the handle has no body or no record.
F87 scaled_actor_info_value(uint32_t handle, float value, float weight) {
  const uint32_t body = resolve_cached(handle);
  const uint32_t rec = body ? actor_info_record(handle, body) : 0;
  if (!rec) return F87(value);
  const F87 kind = F87(guest_ref<ActorInfoRecord>(rec).kind);
  const F87 w = F87(weight);
  // The weight blends between no scaling and full scaling by kind. With K_FLOAT_ONE as 1, weight 0
  // returns the value itself and weight 1 returns value * kind * scale; for value 10, weight 0.5
  // and kind * scale of 1.2 the result is 10 * (0.6 + 0.5) = 11.
  return F87(value) * (kind * F87(K_KIND_SCALE()) * w + (F87(K_FLOAT_ONE()) - w));
}
