// Weapon slot 4
// The players' entity launcher: a fire command within the class's interval and the owner's
// energy (one class cost, whatever the shot count) creates one entity of the launched class at
// the muzzle, turned as the muzzle and moving with the owner's velocity. (Slot 33, the particle
// gun, is in particle_gun.cpp.)
#include <cstring>

#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"

void weapon4_launch(uint32_t handle, uint32_t now, uint32_t body, uint32_t request) {
  if (!request) return;
  const FireRequestRecord r = guest_read<FireRequestRecord>(request);
  const uint32_t data = guest_ref<WeaponHead>(body).class_data;
  const F87 cost = F87(data ? guest_read<float>(guest_ref<WeaponBClassData>(data).common[0]) : 0.0f) * F87(r.factor_a);
  guest_ref<FireRequestRecord>(request).reply = 0;
  const uint32_t energy = guest_ref<WeaponHead>(body).energy;
  const float left = energy ? guest_read<float>(energy) : cost.to_float();  // no reference: draws none
  if (!weapon_ready_check(body, now, left, cost.to_float())) return;
  if (energy) guest_write<float>(energy, (F87(guest_read<float>(energy)) - cost).to_float());
  guest_ref<WeaponHead>(body).last_shot = now;
  const WeaponHead head = guest_read<WeaponHead>(body);
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), init = frame.alloc(sizeof(EntityInitRecord));
  if (frame.refused()) return;
  const uint32_t position = init + static_cast<uint32_t>(offsetof(EntityInitRecord, position));
  const uint32_t angles = init + static_cast<uint32_t>(offsetof(EntityInitRecord, angles));
  model_get_node_world(head.model, head.muzzle_node, rotation, position);
  mat3_to_euler(rotation, angles, angles + 4, angles + 8);
  EntityInitRecord& e = guest_ref<EntityInitRecord>(init);
  std::memcpy(e.cleared_18, r.position, sizeof r.position);  // words 7-9: the velocity
  e.owner = head.owner;
  const WeaponClassRow* row = weapon_row(handle_class(handle));
  create_object(ENTITY_GROUP, row ? row->entity_class : 0, init, sizeof(EntityInitRecord));
  guest_ref<FireRequestRecord>(request).reply = 1;
}

uint32_t weapon4_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t now) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: guest_ref<WeaponHead>(body).class_data = weapon_class_data(handle_class(handle)); return 1;
    case MSG_INIT: weapon_take_creation_record(body, data); return 1;
    case MSG_DESTRUCT: return 1;
    case MSG_LINK: weapon4_launch(handle, now, body, data); return 1;  // message 1000: the fire command
    default: return 0;
  }
}
