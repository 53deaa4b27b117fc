// Weapon kind E
// The particle bolts of slots 0, 1, 2, 23, 24 and 34: a fire command answered at once in the
// default state, within the class's interval and the owner's energy; the aimed fire leads the
// first target within the class's cone and carries the owner's velocity, the directed fire
// (slot 2) shoots from the player's eye along the caller's vector; the hits damage, alert and
// throw the impact of the surface hit.
#include <cstring>

#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/entity_upper_calls.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"

namespace {

// Construction picks a pair of routines, one for the fire and one for the hit, and keeps the fire
// routine in the body, where the fire command looks it up. Both fires share the same cost,
// readiness, emission and payment helpers, and both hits end in one template that differs only in
// its damage, flags and impact. The directed fire leaves its damage in the body for its hit
// routine; the aimed hit reads the class's value instead. Hits come back with the weapon's handle,
// so weapon and owner are resolved anew for each.
WeaponEBody& body_at(uint32_t body) { return guest_ref<WeaponEBody>(body); }
const WeaponEClassData& data_of(uint32_t body) { return guest_ref<WeaponEClassData>(body_at(body).class_data); }
const WeaponEKindRefs& refs_of(uint32_t body) { return data_of(body).kind; }
float float_at(uint32_t reference) { return guest_read<float>(reference); }
int32_t int_at(uint32_t reference) { return guest_read<int32_t>(reference); }

bool is_kind_e_slot(uint32_t slot) {
  const WeaponClassRow* row = weapon_row(slot);
  return row && row->kind == WeaponKind::E;
}
uint32_t colour_of(uint32_t slot) {
  return slot == 23 ? weapon_k::KIND_E_COLOUR_23 : slot == 24 ? weapon_k::KIND_E_COLOUR_24 : weapon_k::KIND_E_COLOUR;
}
// The hit mask of slots 1 and 23 follows the owner's side and flag bit 15; the others' is fixed.
uint32_t hit_mask(uint32_t slot, const EntityBase& owner) {
  // Slots other than 1 and 23 keep this value whatever the owner is. For those two the side picks
  // the mask and the player flag adds a second part that matches it.
  uint32_t mask = weapon_k::KIND_E_FIXED_MASK;
  if (slot == 1 || slot == 23) {
    const bool sided = owner.side != -1;
    mask = sided ? weapon_k::KIND_E_SIDED : weapon_k::KIND_E_NO_SIDE;
    if (owner.flags & ENTITY_FLAG_PLAYER) mask += sided ? weapon_k::KIND_E_ALT_SIDED : weapon_k::KIND_E_ALT_NO_SIDE;
  }
  // The parts are added and not OR-ed, so they must share no bit: a shared one would carry into
  // the next.
  return mask + weapon_k::KIND_A_HIT_BASE;
}

// Factor 2, class cost 1.5 and quantity 3 give 9. The result stays in extended precision, and
// `accept` subtracts it before rounding.
F87 cost_of(uint32_t body, const FireRequestRecord& r) {
  return F87(r.factor_a) * F87(float_at(refs_of(body).cost)) * F87(r.quantity);
}
// Spends the cost, stamps the shot and answers 1.
void accept(uint32_t body, uint32_t request, F87 cost, uint32_t now) {
  // Must be called with a freshly resolved body, as both fires do. A weapon without an energy
  // reference is stamped and answered but charged nothing.
  const uint32_t energy = body_at(body).head.energy;
  if (energy) guest_write<float>(energy, (F87(guest_read<float>(energy)) - cost).to_float());
  body_at(body).head.last_shot = now;
  guest_ref<FireRequestRecord>(request).reply = 1;
}
// Without an energy reference the cost itself is offered as the energy left, so the two values
// match and a lack of energy cannot refuse the shot.
bool ready(uint32_t body, uint32_t now, F87 cost) {
  const uint32_t energy = body_at(body).head.energy;
  const float left = energy ? guest_read<float>(energy) : cost.to_float();  // no reference: draws none
  return weapon_ready_check(body, now, left, cost.to_float()) != 0;
}
// Each shot is emitted by its own call, all with the same origin and velocity. A quantity of 0 or
// less emits nothing.
void emit(uint32_t body, int32_t shots, uint32_t origin, uint32_t velocity) {
  for (int32_t i = 0; i < shots; ++i)
    bps_emit(body_at(body).particles, 1, origin, velocity, float_at(refs_of(body).particle_size));
}
void play(uint32_t body, uint32_t position) {
  // The sound table lies inside the class data, so its address is the data's address plus the
  // member's offset; class_data must not be 0.
  play_sound_set(round_robin_pick(body_at(body).class_data + static_cast<uint32_t>(offsetof(WeaponEClassData, sounds))),
                 position);
}

// The hit of either fire: `amount` gives the damage for the object hit (called only when there
// is one), `cheat` whether a player's hit carries the cheat amount.
template <class Amount>
uint32_t hit(uint32_t hit_record, uint32_t point, uint32_t normal, uint32_t weapon, uint32_t flags, bool cheat,
             int32_t mark, uint32_t impact, Amount amount) {
  // A particle can land after its weapon or the weapon's owner has gone. Either case answers 0 and
  // the hit has no effect.
  const uint32_t body = resolve_cached(weapon);
  if (!body) return 0;
  const uint32_t owner = body_at(body).head.owner;
  const uint32_t owner_body = resolve_cached(owner);
  if (!owner_body) return 0;
  // The player, the alert radius and the damage are all read before the damage message, because
  // that message may move the bodies they come from.
  const uint32_t player = guest_ref<EntityBase>(owner_body).player_object;
  const uint32_t instance = guest_read<RayHit>(hit_record).hit_handle;
  const float alert_radius = float_at(data_of(body).common[6]);
  if (const uint32_t object = scene_instance_get_user_word(instance)) {
    float value = amount(body, object);
    // The cheat amount replaces the computed one, and only when the owner's player object really
    // is in the player group.
    if (cheat && handle_group(player) == PLAYER_GROUP) value = weapon_k::KIND_E_CHEAT_DAMAGE;
    weapon_send_damage(object, flags, owner, value, instance, point, normal);
  }
  alert_units_in_radius(weapon, owner, point, alert_radius);
  // The impact's result is the callback's answer, so the surface hit has a say in what the
  // particle system is told.
  return weapon_surface_impact(instance, point, normal, impact, mark);
}

}  // namespace

// Sets up a weapon on construction. A slot of another kind keeps whatever class data the body
// already holds, and that value is then copied to the head as well.
void weapon_e_bind_class_data(uint32_t body, uint32_t handle) {
  const uint32_t slot = handle_class(handle);
  uint32_t data = body_at(body).class_data;
  if (is_kind_e_slot(slot)) data = weapon_class_data(slot);
  body_at(body).head.class_data = data;
  body_at(body).class_data = data;
  // Address of the kind part within the class data; it stays 0 without data, since 0 plus an
  // offset would look like a valid address.
  body_at(body).kind_refs = data ? data + static_cast<uint32_t>(offsetof(WeaponEClassData, kind)) : 0;
  // Without class data there is nothing to configure, so the weapon gets a bare particle resource
  // that teardown can release.
  if (!data) {
    body_at(body).particles = alloc_resource_slot(BPS_TYPE);
    return;
  }
  const WeaponEKindRefs& k = guest_ref<WeaponEClassData>(data).kind;
  body_at(body).particles = weapon_particle_system(guest_ref<WeaponEClassData>(data).material, int_at(k.particle_life),
                                                   colour_of(slot), float_at(k.step), int_at(k.particle_count));
  // Fire and hit routine must come from the same choice: the directed hit reads shot_damage, which
  // only the directed fire writes.
  const bool directed = slot == weapon_k::KIND_E_DIRECTED_SLOT;
  body_at(body).fire_routine = directed ? weapon_e_fire_directed_routine_word() : weapon_e_fire_aimed_routine_word();
  bps_set_collision_callback(body_at(body).particles,
                             directed ? weapon_e_directed_hit_routine_word() : weapon_e_aimed_hit_routine_word(), handle);
}

// The creation record is taken first because the owner is then read from the head. The system is
// restarted whether or not that owner resolves.
void weapon_e_init(uint32_t body, uint32_t handle, uint32_t record) {
  weapon_take_creation_record(body, record);
  // An owner that does not resolve leaves the slot's last hit settings.
  if (const uint32_t owner = resolve_cached(body_at(body).head.owner))
    weapon_particle_hits(body_at(body).particles, body_at(body).head.owner,
                         hit_mask(handle_class(handle), guest_ref<EntityBase>(owner)), handle);
  bps_restart(body_at(body).particles);
}

// Works from the handle, so the body can be resolved again after the spawn. Of the refusals, only
// a dead handle or a null request leaves the reply untouched.
void weapon_e_fire_aimed(uint32_t handle, uint32_t now, uint32_t request) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !request) return;
  const FireRequestRecord r = guest_read<FireRequestRecord>(request);
  const F87 cost = cost_of(body, r);
  guest_ref<FireRequestRecord>(request).reply = 0;
  // An empty list is refused before the ready check, so list[0] is a real entry when the aim reads
  // it.
  if (r.count == 0 || !ready(body, now, cost)) return;
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), muzzle = frame.alloc(12), direction = frame.alloc(12);
  const uint32_t velocity = frame.alloc(12), forward = frame.alloc(12), orientation = frame.alloc(sizeof(Mat3));
  if (frame.refused()) return;
  const WeaponHead head = body_at(body).head;
  model_get_node_world(head.model, head.muzzle_node, rotation, muzzle);
  float scatter;
  // The scatter travels as the bits of a float in an integer word, hence the copy.
  std::memcpy(&scatter, &r.extra, 4);
  const uint32_t go = weapon_aim_direction(body, r.list[0], rotation, muzzle, float_at(refs_of(body).aim_cone), scatter,
                                           direction);
  // A nonzero mode fires even when the aim fails; otherwise the shot ends here, before anything is
  // emitted or charged.
  if (!go && !r.mode) return;
  const Vec3 d = guest_read<Vec3>(direction);
  const F87 speed(float_at(refs_of(body).speed));
  // The position words hold the owner's velocity: words (5, 0, 0), speed 100 and direction (0, 0,
  // 1) give (5, 0, 100).
  guest_write(velocity, Vec3{(F87(r.position[0]) + speed * F87(d.x)).to_float(),
                             (F87(r.position[1]) + speed * F87(d.y)).to_float(),
                             (F87(r.position[2]) + speed * F87(d.z)).to_float()});
  emit(body, r.quantity, muzzle, velocity);
  // The muzzle effect is turned along the velocity, not along the aim, so it agrees with the
  // bolts' real path: (5, 0, 100) gives about (0.05, 0, 0.999).
  vec3_normalized_copy(forward, velocity);
  mat3_from_direction(orientation, forward);
  const WeaponClassRow* row = weapon_row(handle_class(handle));
  spawn_with_params(row ? row->muzzle_class : 0, head.model, head.muzzle_node, 0, muzzle, orientation, 0);
  // The bolts are out by now. If the spawn cost the weapon its body, they fly on but there is no
  // sound, no charge and no reply of 1.
  if (const uint32_t b = resolve_cached(handle)) {
    play(b, muzzle);
    accept(b, request, cost, now);
  }
}

// Needs no target and makes no aim: the direction comes from the request. The owner must resolve,
// though, or the shot is refused.
void weapon_e_fire_directed(uint32_t handle, uint32_t now, uint32_t request) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !request) return;
  const FireRequestRecord r = guest_read<FireRequestRecord>(request);
  const F87 cost = cost_of(body, r);
  guest_ref<FireRequestRecord>(request).reply = 0;
  if (!resolve_cached(body_at(body).head.owner) || !ready(body, now, cost)) return;
  // Stored for weapon_e_directed_hit: factor 2, damage 10 and directed factor 0.5 give 10. The
  // body holds one such value, so a later shot replaces it even for bolts still in flight.
  body_at(body).shot_damage =
      (F87(r.factor_b) * F87(float_at(refs_of(body).damage)) * F87(float_at(refs_of(body).directed_factor))).to_float();
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), muzzle = frame.alloc(12), velocity = frame.alloc(12);
  if (frame.refused()) return;
  const WeaponHead head = body_at(body).head;
  model_get_node_world(head.model, head.muzzle_node, rotation, muzzle);
  // The effect stays at the muzzle with the node's own rotation, even when the bolts start
  // somewhere else.
  spawn_with_params(weapon_k::KIND_E_DIRECTED_MUZZLE, head.model, head.muzzle_node, 0, muzzle, rotation, 0);
  // The shot starts at the eye of the owner's player camera, when it has one.
  uint32_t origin = muzzle;
  // Owner, player object and view are tried in turn; if one is missing the origin stays the
  // muzzle. The view word is itself the address of the eye's position.
  if (const uint32_t owner = resolve_cached(head.owner))
    if (const uint32_t player = resolve_cached(guest_ref<EntityBase>(owner).player_object))
      if (const uint32_t view = guest_read<uint32_t>(player + player_field::VIEW)) origin = view;
  const Vec3 d{r.direction[0], r.direction[1], r.direction[2]};
  const F87 speed(float_at(refs_of(body).speed));
  // Dot product of the owner's velocity and the shot's direction, positive when the owner moves
  // forward along the shot.
  const F87 along = F87(r.position[0]) * F87(d.x) + F87(r.position[1]) * F87(d.y) + F87(r.position[2]) * F87(d.z);
  // The velocity is carried whole or not at all. Along (0, 0, 1), a velocity of (1, 0, 3) gives 3
  // and is added in full; (1, 0, -3) gives -3 and is dropped, so backing away does not slow the
  // bolt. Purely sideways motion gives 0 and is dropped too.
  const bool carried = along > F87(K_FLOAT_ZERO());
  const F87 base[3] = {carried ? F87(r.position[0]) : F87(0.0f), carried ? F87(r.position[1]) : F87(0.0f),
                       carried ? F87(r.position[2]) : F87(0.0f)};
  guest_write(velocity, Vec3{(base[0] + speed * F87(d.x)).to_float(), (base[1] + speed * F87(d.y)).to_float(),
                             (base[2] + speed * F87(d.z)).to_float()});
  // Resolved before the emission here, so a weapon that the spawn removed emits no bolts at all
  // and the reply stays 0.
  if (const uint32_t b = resolve_cached(handle)) {
    emit(b, r.quantity, origin, velocity);
    play(b, origin);
    accept(b, request, cost, now);
  }
}

// The damage is the class's plain value, with no factor from the request. The weapon's row gives
// the impact class, with a fixed one standing in when there is no row.
uint32_t weapon_e_aimed_hit(uint32_t, uint32_t hit_record, uint32_t point, uint32_t normal, float, uint32_t weapon) {
  const bool cheat = entity_upper_calls().game_flag_test(weapon_k::GAME_FLAG_HIT_CHEAT) != 0;
  const WeaponClassRow* row = weapon_row(handle_class(weapon));
  return hit(hit_record, point, normal, weapon, weapon_k::KIND_E_AIMED_FLAGS, cheat, weapon_k::KIND_E_AIMED_MARK,
             row ? row->hit_class : weapon_k::KIND_E_DIRECTED_IMPACT,
             [](uint32_t body, uint32_t) { return float_at(refs_of(body).damage); });
}

uint32_t weapon_e_directed_hit(uint32_t, uint32_t hit_record, uint32_t point, uint32_t normal, float, uint32_t weapon) {
  // Either game flag is enough here, whereas the aimed hit looks at the first one only.
  const bool cheat = entity_upper_calls().game_flag_test(weapon_k::GAME_FLAG_HIT_CHEAT) ||
                     entity_upper_calls().game_flag_test(weapon_k::GAME_FLAG_DIRECTED_CHEAT);
  return hit(hit_record, point, normal, weapon, weapon_k::KIND_E_DIRECTED_FLAGS, cheat, weapon_k::KIND_E_DIRECTED_MARK,
             weapon_k::KIND_E_DIRECTED_IMPACT, [](uint32_t body, uint32_t object) {
               // Starts from the amount the directed fire stored. The two adjustments below run in
               // this order, so a replaced amount can still be scaled by the target factor.
               F87 amount(body_at(body).shot_damage);
               // Applies with two or more players and the match option set. A class damage of 10
               // puts the threshold at 20 less the margin, and an amount at or above it is
               // replaced by the fixed two-player damage.
               if (player_count() >= 2 && guest_read<uint32_t>(MATCH_OPTION_DAMAGE_ADDR) &&
                   F87(2.0f) * F87(float_at(refs_of(body).damage)) - F87(weapon_k::KIND_E_TWO_PLAYER_MARGIN) <= amount)
                 amount = F87(weapon_k::KIND_E_TWO_PLAYER_DAMAGE);
               const uint32_t cls = handle_class(object);
               // Class numbers are compared only within the entity group, since the same number in
               // another group would name something else.
               if (handle_group(object) == ENTITY_GROUP &&
                   (cls == weapon_k::KIND_E_FACTOR_CLASS_A || cls == weapon_k::KIND_E_FACTOR_CLASS_B))
                 amount = amount * F87(weapon_k::KIND_E_TARGET_FACTOR);
               return amount.to_float();
             });
}

// Everything is handled in the default state; any other state answers 0. A fire command answers 1
// even when the shot is refused, so the verdict has to be read from the request's reply.
uint32_t weapon_e_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: weapon_e_bind_class_data(body, handle); return 1;
    case MSG_INIT: weapon_e_init(body, handle, data); return 1;
    case MSG_DESTRUCT:
      release_resource(body_at(body).particles);
      // Cleared after the release, so the body no longer names a resource it does not own.
      body_at(body).particles = 0;
      return 1;
    case MSG_LINK:  // to a weapon, message 1000 is the fire command
      // The stored word is compared and not called: the directed routine's word selects the
      // directed fire, and any other value the aimed one.
      if (body_at(body).fire_routine == weapon_e_fire_directed_routine_word()) weapon_e_fire_directed(handle, now, data);
      else weapon_e_fire_aimed(handle, now, data);
      return 1;
    default: return 0;
  }
}
