// Weapon kind D
// The particle streams of slots 36, 37, 38 and 45: a fire command with a target, within the
// class's interval and the owner's energy, emits one drop along the aim with the owner's velocity;
// a drop's hit damages by the class's damage, speed and step, alerts and throws the surface's
// impact (nothing on water, where the drop goes on); the weapons of entity class 25 keep their
// anchored drops on the muzzle, turned to the target.
#include <cstring>

#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"

namespace {

// The weapon stays in the default state and answers each message directly. Construction builds a
// particle system whose collision callback carries the weapon's handle, and the creation record
// then ties its hits to the owner. A shot emits into that system and leaves the drop's record,
// target and scatter in the body, where the tracking tick reads them. Hits arrive later through
// the callback, apart from the fire command, so they start from the handle and take their values
// from the class data.
WeaponDBody& body_at(uint32_t body) { return guest_ref<WeaponDBody>(body); }
const WeaponDClassData& data_of(uint32_t body) { return guest_ref<WeaponDClassData>(body_at(body).class_data); }
const WeaponDKindRefs& refs_of(uint32_t body) { return data_of(body).kind; }
float float_at(uint32_t reference) { return guest_read<float>(reference); }
int32_t int_at(uint32_t reference) { return guest_read<int32_t>(reference); }

bool is_kind_d_slot(uint32_t slot) {
  const WeaponClassRow* row = weapon_row(slot);
  return row && row->kind == WeaponKind::D;
}
// (R << 16) + (G << 8) + B of the colour floats truncated, with no masking (a red of 300 spills
// above its byte; the palette's draw clears the top byte).
uint32_t colour_of(uint32_t colour) {
  const auto c = [](float v) { return static_cast<uint32_t>(math87::x87_to_int_trunc(F87(v))); };
  // The channels are summed, so an excess carries upwards: a green of 256 adds 0x10000, one step
  // of red.
  return (c(float_at(colour)) << 16) + (c(float_at(colour + 4)) << 8) + c(float_at(colour + 8));
}

}  // namespace

void weapon_d_bind_class_data(uint32_t, uint32_t handle, uint32_t body) {
  const uint32_t slot = handle_class(handle);
  // A slot of another kind gets a bare particle resource, so that teardown still has one to
  // release. Its class data and collision callback are not set here.
  if (!is_kind_d_slot(slot)) {
    body_at(body).particles = alloc_resource_slot(BPS_TYPE);
    return;
  }
  const uint32_t data = weapon_class_data(slot);
  body_at(body).head.class_data = body_at(body).class_data = data;
  const WeaponDKindRefs& k = guest_ref<WeaponDClassData>(data).kind;
  const uint32_t system = weapon_particle_system(guest_ref<WeaponDClassData>(data).material, int_at(k.particle_life),
                                                 colour_of(k.colour), float_at(k.step), int_at(k.particle_count));
  body_at(body).particles = system;
  // Replaces the whole flag word, so it must come after weapon_particle_system has built the
  // system.
  if (const uint32_t rec = bps_of(system)) guest_ref<ParticleSystem>(rec).flags = weapon_k::KIND_D_PARTICLE_FLAGS;
  // The callback is given the handle and not the body, because a body can move in its pool between
  // the shot and the hit.
  bps_set_collision_callback(system, weapon_d_hit_routine_word(), handle);
  // Zero makes weapon_d_track do nothing until a shot has stored a drop.
  body_at(body).particle_record = 0;
  body_at(body).target = 0;
}

// The creation record is taken first, since the hit settings below read the owner from the body's
// head. The restart comes last, once the system has its settings.
void weapon_d_init(uint32_t, uint32_t handle, uint32_t body, uint32_t record) {
  weapon_take_creation_record(body, record);
  body_at(body).particle_record = 0;
  weapon_particle_hits(body_at(body).particles, body_at(body).head.owner, weapon_k::KIND_D_HIT_MASK, handle);
  bps_restart(body_at(body).particles);
}

// The reply is set to 0 as soon as the request is read, and to 1 only after the drop is out and
// paid for. A null request returns at once.
void weapon_d_shoot(uint32_t header, uint32_t handle, uint32_t now, uint32_t body, uint32_t request) {
  if (!request) return;
  const FireRequestRecord r = guest_read<FireRequestRecord>(request);
  // The quantity raises the price but not the number of drops: quantity 3, factor 2 and class cost
  // 1.5 cost 9, and one drop is emitted.
  const F87 cost = F87(r.quantity) * F87(r.factor_a) * F87(float_at(refs_of(body).cost));
  guest_ref<FireRequestRecord>(request).reply = 0;
  // An empty target list is refused here, so list[0] below is a real entry.
  if (r.count == 0) return;
  const uint32_t energy = body_at(body).head.energy;
  const float left = energy ? guest_read<float>(energy) : cost.to_float();  // no reference: draws none
  if (!weapon_ready_check(body, now, left, cost.to_float())) return;
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), muzzle = frame.alloc(12), direction = frame.alloc(12);
  const uint32_t velocity = frame.alloc(12);
  if (frame.refused()) return;
  const WeaponHead head = body_at(body).head;
  model_get_node_world(head.model, head.muzzle_node, rotation, muzzle);
  float scatter;
  // The word carries a float's bits; a conversion would turn them into a different number.
  std::memcpy(&scatter, &r.extra, 4);
  // Without a valid aim the shot goes ahead only when the request's mode is nonzero. Drop, energy
  // and time stamp all come later, so a refusal leaves the weapon as it was.
  if (!weapon_aim_direction(body, r.list[0], rotation, muzzle, float_at(refs_of(body).aim_cone), scatter, direction) &&
      !r.mode)
    return;
  const Vec3 d = guest_read<Vec3>(direction);
  const F87 speed(float_at(refs_of(body).speed));
  // The request's position words serve as the owner's velocity: direction (0, 0, 1), speed 20 and
  // words (3, 0, 0) give (3, 0, 20).
  guest_write(velocity, Vec3{(F87(d.x) * speed + F87(r.position[0])).to_float(),
                             (F87(d.y) * speed + F87(r.position[1])).to_float(),
                             (F87(d.z) * speed + F87(r.position[2])).to_float()});
  // The record of the newest drop is kept for weapon_d_track; it replaces that of the drop before.
  body_at(body).particle_record =
      bps_emit(body_at(body).particles, 1, muzzle, velocity, float_at(refs_of(body).particle_size));
  mat3_from_direction(rotation, direction);
  const uint32_t muzzle_class = data_of(body).muzzle_class;
  spawn_with_params(muzzle_class, head.model, head.muzzle_node, 0, muzzle, rotation, 0);
  // The spawn may have moved the pool. If the weapon is gone the drop is already out, but nothing
  // is charged and the reply stays 0.
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  play_sound_set(round_robin_pick(body_at(b).class_data + static_cast<uint32_t>(offsetof(WeaponDClassData, sounds))),
                 muzzle);
  if (energy) guest_write<float>(energy, (F87(guest_read<float>(energy)) - cost).to_float());
  WeaponDBody& w = body_at(b);
  w.head.last_shot = now;
  // Target and scatter are kept because the tracking tick aims again with them, long after the
  // request has gone.
  w.target = r.list[0];
  std::memcpy(&w.scatter, &r.extra, 4);
  w.owner_velocity = {r.position[0], r.position[1], r.position[2]};
  guest_ref<FireRequestRecord>(request).reply = 1;
  // For owners of this class the tick is installed by the first accepted shot and stays until the
  // destroy message clears it.
  if (handle_class(w.head.owner) == weapon_k::KIND_D_TRACKING_OWNER)
    guest_ref<InstanceHeader>(header).tick = weapon_d_track_routine_word();
}

// Collision callback of the particle system. It answers 0 when the weapon no longer resolves,
// which leaves the hit without damage, alert or impact.
uint32_t weapon_d_hit(uint32_t, uint32_t hit_record, uint32_t point, uint32_t normal, float, uint32_t weapon) {
  const uint32_t body = resolve_cached(weapon);
  if (!body) return 0;
  const uint32_t instance = guest_read<RayHit>(hit_record).hit_handle;
  const uint32_t owner = body_at(body).head.owner;
  const WeaponDKindRefs& k = refs_of(body);
  // Damage grows with the speed and falls with the step: damage 2, speed 30 and step 10 give 6
  // times the scale. The product is rounded to a float once, at the end.
  const float amount = (F87(float_at(k.damage)) * F87(weapon_k::KIND_D_DAMAGE_SCALE) * F87(float_at(k.speed)) /
                        F87(float_at(k.step)))
                           .to_float();
  // Radius and impact class are read before the damage message, after which the body's address may
  // no longer hold.
  const float alert_radius = float_at(data_of(body).common[6]);
  const uint32_t hit_class = data_of(body).hit_class;
  // An instance without an object behind it takes no damage, yet the alert and the impact are
  // still made.
  if (const uint32_t object = scene_instance_get_user_word(instance))
    weapon_send_damage(object, weapon_k::KIND_D_DAMAGE_FLAGS, owner, amount, instance, point, normal);
  alert_units_in_radius(weapon, owner, point, alert_radius);
  weapon_surface_impact(instance, point, normal, hit_class, -1, false);
  return 1;  // the drop goes on as the system's own flags decide
}

// Tick routine that keeps the last drop on the muzzle as the model moves. Before the first shot
// there is no record and it returns at once.
uint32_t weapon_d_track(uint32_t, uint32_t body, uint32_t, uint32_t, float) {
  const uint32_t record = body_at(body).particle_record;
  if (!record) return 0;
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), muzzle = frame.alloc(12), direction = frame.alloc(12);
  if (frame.refused()) return 0;
  const WeaponHead head = body_at(body).head;
  model_get_node_world(head.model, head.muzzle_node, rotation, muzzle);
  const uint32_t target = body_at(body).target;
  // The target is tested for life before any aiming, so a dead handle is never aimed at. If either
  // test fails, 0 is passed in place of a direction and the drop only follows the muzzle.
  const bool aimed = is_object_alive(target) &&
                     weapon_aim_direction(body, target, rotation, muzzle, float_at(refs_of(body).aim_cone),
                                          body_at(body).scatter, direction);
  bps_move_attached(record, guest_read<Vec3>(muzzle), aimed ? direction : 0);
  return 0;
}

// Gives the class's burst value, or 0 for a handle that does not resolve or a weapon of another
// kind. The kind test is needed because refs_of reads the class data in kind D's layout.
uint32_t weapon_class_data_word(uint32_t weapon) {
  const uint32_t body = resolve_cached(weapon);
  if (!body || !is_kind_d_slot(handle_class(weapon))) return 0;
  return static_cast<uint32_t>(int_at(refs_of(body).burst));
}

uint32_t weapon_d_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: weapon_d_bind_class_data(header, handle, body); return 1;
    case MSG_INIT: weapon_d_init(header, handle, body, data); return 1;
    // The tick is cleared so that no tracking runs after this. The particle system is only flagged
    // here; it is released on destruct.
    case MSG_DESTROY: {
      InstanceHeader& h = guest_ref<InstanceHeader>(header);
      h.tick = 0;
      h.timer_ms = -1;
      bps_set_flag20(body_at(body).particles);
      return 1;
    }
    case MSG_DESTRUCT: release_resource(body_at(body).particles); return 1;
    case MSG_LINK: weapon_d_shoot(header, handle, now, body, data); return 1;  // message 1000: the fire command
    default: return 0;
  }
}
