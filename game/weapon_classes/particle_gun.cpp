// Weapon slot 33, the particle gun
// Each accepted fire command shoots one particle from the muzzle towards the request's first
// target, with a muzzle effect and the next voice of the class's sound; where a particle hits,
// the gun damages what it struck, deals splash damage around the point (sparing the struck object
// and the owner), alerts units nearby and shows the impact, and the particle flies on.
#include <cstring>

#include "game/control_pipelines/control_pipelines.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/water_type.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"

namespace {

// Guest addresses become typed references here without a null check, so a caller must have a
// resolved body, and data_of also needs a class_data that is not 0. Fire and hit test both before
// they read any class value.
Weapon33Body& body_at(uint32_t body) { return guest_ref<Weapon33Body>(body); }
const Weapon33ClassData& data_of(uint32_t body) { return guest_ref<Weapon33ClassData>(body_at(body).head.class_data); }
// The class data holds guest addresses of floats, not the floats themselves. The field's byte
// offset in WeaponCommonTuning picks the reference: offset 16 reads common[4], and the float is
// then loaded from that address.
float common_float(uint32_t body, size_t offset) { return guest_read<float>(data_of(body).common[offset / 4]); }
// The values the class data does not reference are read from the class's tuning record.
const Weapon33Tuning& tuning() { return guest_ref<Weapon33Tuning>(weapon_tuning(weapon_k::GUN_SLOT)); }

// Each component is truncated towards zero and cut to its low 8 bits, so 256 would wrap to 0
// rather than saturate. The default {255, 200, 64} packs to 0x00FFC840, and the top byte stays 0.
uint32_t colour_word(const float (&c)[3]) {
  const auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF; };
  return (byte(c[0]) << 16) + (byte(c[1]) << 8) + byte(c[2]);
}

// Passes 0 and -1 where the muzzle effect passes a model and a node, so the impact is attached to
// nothing and stays at the hit point.
void spawn_impact(uint32_t cls, uint32_t point, uint32_t rotation) { spawn_with_params(cls, 0, -1, 0, point, rotation, 0); }

}  // namespace

void weapon33_bind(uint32_t body, uint32_t handle) {
  const uint32_t data = weapon_class_data(weapon_k::GUN_SLOT);
  // Class data and particle handle are stored before the early return below, so the destroy and
  // destruct messages find the handle even when the class has no data or tuning. A class_data of 0
  // also makes fire and hit return at once.
  body_at(body).head.class_data = data;
  const uint32_t system = alloc_resource_slot(BPS_TYPE);
  body_at(body).particles = system;
  if (!data || !weapon_tuning(weapon_k::GUN_SLOT)) return;
  const Weapon33Tuning& t = tuning();
  bps_set_definition(system, guest_ref<Weapon33ClassData>(data).material);
  if (const uint32_t rec = bps_of(system)) {
    ParticleSystem& s = guest_ref<ParticleSystem>(rec);
    s.flags = weapon_k::GUN_PARTICLE_FLAGS;
    // Particles fall unless the global motion factor is the floor value (a NaN factor falls too).
    if (!(F87(get_global_factor()) == F87(K_FLOAT_ZERO()))) s.acceleration = {0.0f, weapon_k::GUN_FALL, 0.0f};
    s.collide_chance = K_FLOAT_ONE();
    // With no duration and no rate the system emits nothing by itself; particles come from the
    // bps_emit call in weapon33_fire.
    s.emit_duration_ms = 0;
    s.emit_rate = 0.0f;
    s.life_base_ms = weapon_k::GUN_PARTICLE_LIFE_MS;
    s.life_range_ms = 0;
    s.fade_out_ms = weapon_k::PARTICLE_FADE_MS;
    s.colour_count = 1;
    s.colours[0] = colour_word(t.colour);
    s.atlas_columns = s.atlas_rows = 1;
    s.trail_length = t.step;
  }
  bps_set_max_particles(system, weapon_k::GUN_MAX_PARTICLES);
  bps_trigger(system);
  instance_modify_flags(system, 0, SCENE_NOT_DRAWN);
  // The callback is given the weapon's handle rather than its body address, so each hit resolves
  // it again and does nothing once it no longer resolves.
  bps_set_collision_callback(system, weapon33_particle_hit_routine_word(), handle);
}

void weapon33_init(uint32_t body, uint32_t handle, uint32_t record) {
  // Must come first: it fills in the head's owner, which the hit set-up two lines down reads.
  weapon_take_creation_record(body, record);
  // Stored unsigned, so at now = 0 the difference now - last_shot wraps round to 100000.
  body_at(body).head.last_shot = weapon_k::GUN_FIRST_LAST_SHOT;
  weapon_particle_hits(body_at(body).particles, body_at(body).head.owner, weapon_k::GUN_HIT_MASK, handle);
  bps_restart(body_at(body).particles);
}

void weapon33_fire(uint32_t handle, uint32_t now, uint32_t request) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !request || !body_at(body).head.class_data) return;
  const FireRequestRecord r = guest_read<FireRequestRecord>(request);
  // The cost scales with the request: quantity 2, factor_a 1.5 and a class cost of 1 give 3. It is
  // kept in F87 and rounded to float for the ready check and again after the subtraction.
  const F87 cost = F87(static_cast<float>(r.quantity)) * F87(r.factor_a) *
                   F87(common_float(body, offsetof(WeaponCommonTuning, cost)));
  // Cleared ahead of the checks, so every later return reports a refused shot; the last line of
  // the function sets it to 1. The return above leaves the reply untouched.
  guest_ref<FireRequestRecord>(request).reply = 0;
  const uint32_t energy = body_at(body).head.energy;
  const float left = energy ? guest_read<float>(energy) : cost.to_float();  // no reference: draws none
  // The count test also protects r.list[0], which is read further down.
  if (r.count == 0 || !weapon_ready_check(body, now, left, cost.to_float())) return;
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), muzzle = frame.alloc(12), direction = frame.alloc(12);
  const uint32_t velocity = frame.alloc(12), orientation = frame.alloc(sizeof(Mat3));
  if (frame.refused()) return;
  const WeaponHead head = body_at(body).head;
  model_get_node_world(head.model, head.muzzle_node, rotation, muzzle);
  float scatter;
  // The word's bits are taken as a float, not converted: 0x3F800000 means 1.0.
  std::memcpy(&scatter, &r.extra, 4);
  const uint32_t aimed = weapon_aim_direction(body, r.list[0], rotation, muzzle, tuning().aim_cone, scatter, direction);
  if (!aimed && !r.mode) return;  // behind the muzzle, and no free fire: nothing spent
  const Vec3 d = guest_read<Vec3>(direction);
  mat3_from_direction(orientation, direction);
  const F87 speed(common_float(body, offsetof(WeaponCommonTuning, speed)));
  // The request's position is added as a velocity, not as a place. Direction (0, 0, 1) at speed 60
  // with position (2, 0, 0) gives (2, 0, 60).
  guest_write(velocity, Vec3{(F87(d.x) * speed + F87(r.position[0])).to_float(),
                             (F87(d.y) * speed + F87(r.position[1])).to_float(),
                             (F87(d.z) * speed + F87(r.position[2])).to_float()});
  spawn_with_params(weapon_k::GUN_MUZZLE_CLASS, head.model, head.muzzle_node, 0, muzzle, orientation, 0);
  // The muzzle effect's creation may have run game code: the weapon is looked up again.
  const uint32_t b = resolve_cached(handle);
  // If the weapon is gone, no particle leaves, no energy is drawn and the reply stays 0, though
  // the muzzle effect has been spawned.
  if (!b) return;
  bps_emit(body_at(b).particles, 1, muzzle, velocity, tuning().emit_value);
  play_sound_set(round_robin_pick(body_at(b).head.class_data + static_cast<uint32_t>(offsetof(Weapon33ClassData, sounds))),
                 muzzle);
  // The energy is read afresh through the body just looked up, not taken from `left`, so a change
  // made during the spawn is kept.
  if (const uint32_t e = body_at(b).head.energy) guest_write<float>(e, (F87(guest_read<float>(e)) - cost).to_float());
  body_at(b).head.last_shot = now;
  guest_ref<FireRequestRecord>(request).reply = 1;
}

uint32_t weapon33_particle_hit(uint32_t, uint32_t hit_record, uint32_t point, uint32_t normal, float, uint32_t weapon) {
  const uint32_t body = resolve_cached(weapon);
  if (!body || !body_at(body).head.class_data) return 0;
  // Owner, damage and radius are copied out before any damage is sent, and the body is not touched
  // afterwards, so the rest does not depend on the weapon outliving its own hit.
  const uint32_t owner = body_at(body).head.owner;
  const uint32_t instance = guest_read<RayHit>(hit_record).hit_handle;
  const float damage = common_float(body, offsetof(WeaponCommonTuning, damage));
  const float alert_radius = common_float(body, offsetof(WeaponCommonTuning, alert_radius));
  const uint32_t target = scene_instance_get_user_word(instance);
  // An instance with no user word takes no direct damage, but the splash, alert and impact still
  // follow.
  if (target) weapon_send_damage(target, 0, owner, damage, instance, point, normal);
  GuestStackFrame frame;
  const uint32_t spared = frame.alloc(8), rotation = frame.alloc(sizeof(Mat3));
  // The direct damage is already done here; a full guest stack drops the splash, the alert and the
  // impact effects.
  if (frame.refused()) return 1;
  // The list always has two entries; with no struck object the first is simply 0.
  guest_write<uint32_t>(spared, target);
  guest_write<uint32_t>(spared + 4, owner);
  damage_entities_in_radius(owner, resolve_cached(owner), point, damage, tuning().splash_inner, tuning().splash_outer,
                            spared, 2, 0);
  alert_units_in_radius(weapon, owner, point, alert_radius);
  mat3_from_direction(rotation, normal);
  // The upper 16 bits of a resource handle are its type, which tells terrain and water from
  // everything else.
  switch (instance >> 16) {
    case VHM_TYPE:
      spawn_impact(weapon_k::GUN_IMPACT_CLASS, point, rotation);
      spawn_impact(weapon_k::TERRAIN_IMPACT_A, point, rotation);
      spawn_impact(weapon_k::TERRAIN_IMPACT_B, point, rotation);
      break;
    case WAT_TYPE: break;  // water shows no impact of this gun
    default: spawn_impact(weapon_k::GUN_IMPACT_CLASS, point, rotation); break;
  }
  return 1;  // the particle flies on
}

uint32_t weapon33_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  // Only the low 16 bits of the state count, and in any other state even construct and destruct go
  // unhandled.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: weapon33_bind(body, handle); return 1;
    case MSG_INIT: weapon33_init(body, handle, data); return 1;
    case MSG_DESTROY: bps_set_flag20(body_at(body).particles); return 1;
    case MSG_DESTRUCT:
      release_resource(body_at(body).particles);
      // Zeroed so that the body keeps no handle to the released system.
      body_at(body).particles = 0;
      return 1;
    case MSG_LINK: weapon33_fire(handle, now, data); return 1;  // message 1000: the fire command
    default: return 0;
  }
}
