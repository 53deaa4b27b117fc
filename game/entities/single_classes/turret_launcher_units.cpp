// Turret launcher emplacements (entity classes 46 and 45): stationary, no motion routine, one
// launcher of guided projectiles each (group-3 class 8 or 7) with the class's parameter block.
// Every tick the turret node turns one angle unit about the vertical axis towards the target's
// reference point until the target lies inside the hold cone; the launcher gets a launch request
// while the unit is switched on and its fire bit is set (class 46 sets that bit itself while the
// turret points at the target within its aim tolerance; class 45 leaves it to the unit logic).
// Messages 1 and 2, or 11002, switch the unit on and off; states 0 on, 1 off, 4 destroyed. The
// register, loads, construction, set-up and the dying state are the shared bodies over their rows.
#include <cstring>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// What tells the two classes apart.
struct TurretClass {
  uint32_t slot;
  uint16_t switched_field;  // the body word that is 1 while switched on
  int32_t switched_at_setup;
  bool aims_fire_bit;  // the turret sets and clears the fire bit by the aim tolerance
  int32_t launch_cost;
  uint32_t launch_count;
};
constexpr TurretClass CLASS_46 = {46, 0x270, 0, true, 2, 2};
constexpr TurretClass CLASS_45 = {45, 0x274, 1, false, 8, 4};

enum : int16_t { ON = SINGLE_SWITCHED_ON_STATE, OFF = SINGLE_SWITCHED_OFF_STATE, DESTROYED = 4 };
constexpr uint32_t CAMERA_CODE = 1;
constexpr uint32_t WEAPON_FIELD = 0x26C;
// The messages that switch the unit on (1) and off (2).
constexpr uint32_t SWITCH_ON = MSG_SALVO_SPENT;
constexpr uint32_t SWITCH_OFF = MSG_CLOSE;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
int32_t& switched_on(const TurretClass& c, uint32_t body) { return guest_ref<int32_t>(body + c.switched_field); }

uint32_t own_at(uint32_t slot, uint32_t k) {
  const uint32_t data = single_class_data(slot);
  return data ? data + static_cast<uint32_t>(offsetof(SingleClassData, own_words)) + 4 * k : 0;
}
int32_t turret_node(uint32_t slot) {
  const uint32_t at = own_at(slot, TURRET_NODE);
  return at ? guest_read<int32_t>(at) : -1;
}

// The aim nodes' flag goes off, and with it class 46's fire bit.
void nodes_off(const TurretClass& c, uint32_t body) {
  if (!(entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  entity_at(body).flags &= ~ENTITY_FLAG_RUN_FLAGGED;
  if (c.aims_fire_bit) entity_at(body).flags &= ~ENTITY_FLAG_FIRE_PRIMARY;
}

const SingleClassRow* row_of(const TurretClass& c) { return single_class_row(c.slot); }

// The cases states 0 and 1 share.
uint32_t common_case(const TurretClass& c, uint32_t header, uint32_t handle, uint32_t body, uint32_t id,
                     uint32_t data) {
  switch (id) {
    case MSG_DAMAGE:
      if (entity_apply_damage(handle, body, data)) single_class_request_state(header, DESTROYED);
      return 1;
    case MSG_DESTROY:
      nodes_off(c, body);
      entity_destroy_fields(header, handle, body, row_of(c)->destroy_order, row_of(c)->child_count);
      return 1;
    case MSG_UNIT_CALLBACK:
      if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
      return 1;
    default: return 0;
  }
}

uint32_t on_state(const TurretClass& c, uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t sender,
                  uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      switched_on(c, body) = 1;
      entity_at(body).flags |= ENTITY_FLAG_RUN_FLAGGED;
      return 1;
    case SWITCH_OFF: single_class_request_state(header, OFF); return 1;
    case MSG_LINK: entity_on_1000_link(handle, sender, CAMERA_CODE); return 1;
    case MSG_ACTIVATE:
      if (c.aims_fire_bit) entity_at(body).flags |= ENTITY_FLAG_RUN_FLAGGED;
      return 1;
    case MSG_DEACTIVATE:
      if (c.aims_fire_bit) nodes_off(c, body);
      return 1;
    case MSG_BEHAVIOUR_REPORT: return 1;  // nothing to report to
    case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
    default: return common_case(c, header, handle, body, id, data);
  }
}

uint32_t off_state(const TurretClass& c, uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      switched_on(c, body) = 0;
      nodes_off(c, body);
      return 1;
    case SWITCH_ON: single_class_request_state(header, ON); return 1;
    default: return common_case(c, header, handle, body, id, data);
  }
}

uint32_t handle_message(const TurretClass& c, uint32_t header, uint32_t body, uint32_t state, uint32_t message,
                        uint32_t data) {
  SingleMessage msg;
  if (!single_class_message(c.slot, header, message, msg)) return 0;
  const uint32_t id = msg.id, sender = msg.sender, handle = msg.handle;
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      return single_class_switched_default(*msg.row, header, handle, body, id, sender, data, body + c.switched_field);
    case ON: return on_state(c, header, handle, body, id, sender, data);
    case OFF: return off_state(c, header, handle, body, id, data);
    case DESTROYED: return single_class_dying_state(*msg.row, header, handle, body, id, data);
    default: return 0;
  }
}

const TurretClass* turret_class(uint32_t slot) {
  return slot == CLASS_46.slot ? &CLASS_46 : slot == CLASS_45.slot ? &CLASS_45 : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- statics and set-up
void single_class_turret_load_statics(uint32_t data) {
  SingleClassData& d = single_data(data);
  const uint32_t own = data + static_cast<uint32_t>(offsetof(SingleClassData, own_words));
  const int32_t node =
      model_find_node(d.template_model, data + static_cast<uint32_t>(offsetof(SingleClassData, names.mount_node)));
  guest_write<int32_t>(own + 4 * TURRET_NODE, node);
  mat3_rotation_b(own + 4 * TURRET_STEP_PLUS, 1.0f, 0.0f);
  mat3_rotation_b(own + 4 * TURRET_STEP_MINUS, -1.0f, 0.0f);
  if (node < 0) return;
  GuestStackFrame frame;
  const uint32_t position = frame.alloc<Vec3>();
  if (position) model_get_node_matrix(single_data(data).template_model, node, own + 4 * TURRET_REST, position);
}

void single_class_turret_setup(uint32_t handle, uint32_t body) {
  const TurretClass* c = turret_class(handle_class(handle));
  if (!c) return;
  const int32_t node = turret_node(c->slot);
  if (node >= 0) {
    GuestStackFrame frame;
    const uint32_t rotation = frame.alloc<Mat3>(), position = frame.alloc<Vec3>();
    if (rotation && position) {
      model_get_node_matrix(entity_at(body).model, node, rotation, position);
      model_set_node_matrix(entity_at(body).model, node, own_at(c->slot, TURRET_REST), position);
    }
  }
  switched_on(*c, body) = c->switched_at_setup;
}

void single_class_turret_switch(uint32_t slot, uint32_t header, uint32_t body, uint32_t data) {
  if (const TurretClass* c = turret_class(slot)) single_class_world_switch(header, body + c->switched_field, data);
}

// ---------------------------------------------------------------- per tick
void single_class_turret_track(uint32_t slot, uint32_t handle) {
  const TurretClass* c = turret_class(slot);
  const uint32_t body = resolve_cached(handle);
  if (!c || !body) return;
  const uint32_t target = resolve_handle(linked_object_lookup(handle, body));
  const int32_t node = turret_node(slot);
  if (!target || node <= 0) return;
  const uint32_t model = entity_at(body).model;
  GuestStackFrame frame;
  const uint32_t world = frame.alloc<Mat3>(), at = frame.alloc<Vec3>(), dir = frame.alloc<Vec3>();
  if (!world || !at || !dir) return;
  model_get_node_world(model, node, world, at);
  const Vec3 p = guest_read<Vec3>(at), r = guest_ref<EntityBase>(target).reference_point;
  guest_write(dir, Vec3{(F87(r.x) - F87(p.x)).to_float(), 0.0f, (F87(r.z) - F87(p.z)).to_float()});
  vec3_normalize(dir);
  const Vec3 d = guest_read<Vec3>(dir);
  const Mat3 w = guest_read<Mat3>(world);
  // The aim axis is the rotation's third column, the side axis its first.
  const auto along = [&d, &w](int col) {
    return F87(d.x) * F87(w.m[0][col]) + F87(d.y) * F87(w.m[1][col]) + F87(d.z) * F87(w.m[2][col]);
  };
  const F87 cos_aim = along(2), side = along(0);
  if (c->aims_fire_bit) {
    const uint32_t block = entity_at(body).class_block;
    const uint32_t cone_at = block ? guest_ref<EntityClassBlock>(block).orient_value : 0;
    const F87 cone = F87(cone_at ? guest_read<float>(cone_at) : 0.0f);
    if (crt_acos(cos_aim) < cone) entity_at(body).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    else entity_at(body).flags &= ~ENTITY_FLAG_FIRE_PRIMARY;
  }
  if (cos_aim > F87(single_k::TURRET_HOLD_COS)) return;
  const uint32_t local = frame.alloc<Mat3>(), turned = frame.alloc<Mat3>(), position = frame.alloc<Vec3>();
  if (!local || !turned || !position) return;
  model_get_node_matrix(model, node, local, position);
  mat3_mul(turned, own_at(slot, side > F87(0.0f) ? TURRET_STEP_PLUS : TURRET_STEP_MINUS), local);
  model_set_node_matrix(model, node, turned, position);
}

void single_class_turret_fire(uint32_t slot, uint32_t handle) {
  const TurretClass* c = turret_class(slot);
  const uint32_t body = resolve_cached(handle);
  if (!c || !body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  if (!(entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY) || switched_on(*c, body) != 1) return;
  if (entity_at(body).actor_info_index >= 0 && !entity_line_of_sight(handle, body, target)) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  guest_write<uint32_t>(list, target);
  weapon_fire_request_limited(guest_read<uint32_t>(body + WEAPON_FIELD), c->launch_cost, c->launch_count,
                              entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1, list);
}

// ---------------------------------------------------------------- per-class entry points
#define TURRET_ENTRIES(s)                                                                                        \
  void entity_slot##s##_register(uint32_t registry) { single_class_register(registry, s); }                      \
  void entity_slot##s##_class_load() { single_class_load(s); }                                                   \
  void entity_slot##s##_class_unload() { single_class_unload(s); }                                               \
  void entity_slot##s##_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header) {                 \
    single_class_init(s, handle, body, record, header);                                                          \
  }                                                                                                              \
  uint32_t entity_slot##s##_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message,     \
                                           uint32_t data, uint32_t) {                                            \
    return handle_message(CLASS_##s, header, body, state, message, data);                                        \
  }                                                                                                              \
  void entity_slot##s##_switch(uint32_t header, uint32_t body, uint32_t data) {                                  \
    single_class_turret_switch(s, header, body, data);                                                           \
  }                                                                                                              \
  void entity_slot##s##_turret_track(uint32_t handle) { single_class_turret_track(s, handle); }                  \
  void entity_slot##s##_fire_tick(uint32_t handle) { single_class_turret_fire(s, handle); }                      \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_load, cdecl);                                                   \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_unload, cdecl);                                                 \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_handle_message, cdecl);                                               \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_turret_track, cdecl);                                                 \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_fire_tick, cdecl);
TURRET_LAUNCHER_SLOTS(TURRET_ENTRIES)
#undef TURRET_ENTRIES
