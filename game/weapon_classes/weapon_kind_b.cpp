// Weapon kind B
// The launchers of slots 5-11 and 14: a salvo request, within the class's interval and the
// owner's energy for the whole request, creates one entity of the class's launched entity class
// per target and launcher, each handed a launch record that names the launcher, its share of the
// per-target count, its stagger and its launcher index; each target costs its share of energy.
#include "game/entity_base/entity_services.h"
#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"

namespace {

WeaponBBody& body_at(uint32_t body) { return guest_ref<WeaponBBody>(body); }
float cost_of(uint32_t body) {
  const uint32_t data = body_at(body).class_data;
  return data ? guest_read<float>(guest_ref<WeaponBClassData>(data).common[0]) : 0.0f;
}
bool is_launcher_slot(uint32_t slot) {
  const WeaponClassRow* row = weapon_row(slot);
  return row && row->kind == WeaponKind::B;
}
// The launcher count the block holds, kept inside its four launchers (the share divides by it).
int32_t launchers(const WeaponBParams& p) {
  return p.launcher_count < 1 ? 1 : (p.launcher_count > WEAPON_B_LAUNCHERS ? WEAPON_B_LAUNCHERS : p.launcher_count);
}
// The cost factor of a salvo request is its fourteenth word.
float cost_factor(const LimitedFireRequestRecord& r) { return r.factor_b; }

}  // namespace

void weapon_b_bind_class_data(uint32_t handle, uint32_t body) {
  const uint32_t slot = handle_class(handle);
  if (!is_launcher_slot(slot)) return;
  body_at(body).head.class_data = body_at(body).class_data = weapon_class_data(slot);
}

void weapon_b_init(uint32_t header, uint32_t body, uint32_t record) {
  weapon_take_creation_record(body, record);
  WeaponBParams& p = body_at(body).params;
  p = WeaponBParams{};
  p.launcher_count = p.second_count = 1;
  for (int32_t i = 0; i < WEAPON_B_LAUNCHERS; ++i) p.launcher_nodes[i] = -1;
  for (Vec3& d : p.directions) d = {0.0f, 0.0f, 1.0f};
  for (int32_t& c : body_at(body).counters) c = 0;
  body_at(body).counters[0] = p.launcher_count * p.second_count;
  guest_ref<InstanceHeader>(header).tick = 0;
}

void weapon_b_create_entity(uint32_t handle, uint32_t record) {
  const WeaponClassRow* row = weapon_row(handle_class(handle));
  if (row && row->kind == WeaponKind::B) create_object(ENTITY_GROUP, row->entity_class, record, sizeof(EntityInitRecord));
}

void weapon_b_launch_at_target(uint32_t handle, uint32_t body, int32_t target, uint32_t request) {
  const LimitedFireRequestRecord r = guest_read<LimitedFireRequestRecord>(request);
  const F87 target_cost = F87(cost_of(body)) * F87(cost_factor(r));
  const WeaponBParams p = body_at(body).params;
  const int32_t n = launchers(p);
  GuestStackFrame frame;
  const uint32_t launch = frame.alloc(sizeof(WeaponLaunchRecord));
  const uint32_t init = frame.alloc(sizeof(EntityInitRecord));
  if (frame.refused()) return;
  guest_write(launch, WeaponLaunchRecord{handle, r.quantity / n, target * p.target_stagger, 1, 0, {}});
  const uint32_t owner = body_at(body).head.owner;
  EntityInitRecord& e = guest_ref<EntityInitRecord>(init);
  e.owner = owner;
  e.family_data = launch;
  for (int32_t j = 0; j < n; ++j) {
    guest_ref<EntityInitRecord>(init).family_word = r.list[target];  // word 10: the target
    guest_ref<WeaponLaunchRecord>(launch).launcher = j;
    weapon_b_create_entity(handle, init);
  }
  // Creating the entities may have moved the launcher's pool: its body is found again.
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  if (const uint32_t energy = body_at(b).head.energy)
    guest_write<float>(energy, (F87(guest_read<float>(energy)) - target_cost).to_float());
  if (handle_class(owner) != weapon_k::KIND_B_FLASH_OWNER) return;
  const uint32_t ob = resolve_cached(owner);
  if (!ob) return;
  const uint32_t model = guest_ref<EntityBase>(ob).model;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), position = frame.alloc(12);
  if (frame.refused()) return;
  for (int32_t i = 0; i < 2; ++i) {
    model_get_node_world(model, p.launcher_nodes[i], rotation, position);
    spawn_with_params(weapon_k::KIND_B_FLASH_CLASS, model, p.launcher_nodes[i], 0, position, rotation, 0);
  }
}

void weapon_b_launch(uint32_t handle, uint32_t now, uint32_t body, uint32_t request) {
  LimitedFireRequestRecord& r = guest_ref<LimitedFireRequestRecord>(request);
  const int32_t targets = r.count < 0 ? 0 : (r.count > FIRE_LIST_MAX ? FIRE_LIST_MAX : r.count);
  const F87 total = F87(cost_of(body)) * F87(cost_factor(r)) * F87(r.count);
  r.reply = 0;
  const uint32_t energy = body_at(body).head.energy;
  const float left = energy ? guest_read<float>(energy) : total.to_float();  // no reference: draws none
  if (!weapon_ready_check(body, now, left, total.to_float())) return;
  for (int32_t i = 0; i < targets; ++i) {
    const uint32_t b = resolve_cached(handle);
    if (!b) return;
    const int32_t mode = body_at(b).params.launch_mode;
    if (mode == 0 || mode == 1) weapon_b_launch_at_target(handle, b, i, request);
  }
  if (const uint32_t b = resolve_cached(handle)) body_at(b).head.last_shot = now;
  guest_ref<LimitedFireRequestRecord>(request).reply = 1;
}

uint32_t weapon_b_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: weapon_b_bind_class_data(handle, body); return 1;
    case MSG_INIT: weapon_b_init(header, body, data); return 1;
    case MSG_DESTRUCT: return 1;
    case MSG_SALVO_REQUEST: weapon_b_launch(handle, now, body, data); return 1;
    default: return 0;
  }
}
