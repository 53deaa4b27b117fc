// Weapon kind C
// The ray weapons of slots 39, 40, 42, 43 and 44: a fire command within the class's interval and
// the owner's energy spends the energy, shows the muzzle effect towards the target and, after the
// class's shot delay, casts one ray from the muzzle on the next tick: what it hits first is
// damaged, the surface's impact shown and the units around alerted; a fading trail runs from the
// muzzle to the ray's end, and the class's shot sound plays.
#include <cstring>

#include "game/drawable_kinds/trails.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "game/scene_objects/scene_records.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"

namespace {

// Control runs through three states of the message handler. The ready state takes the command,
// checks and pays for it and requests the pending state; entering that state either arms the delay
// timer or places the trail at once. Placing the trail installs the tick routine that casts the
// ray, and that routine removes itself and requests the ready state again. The body carries what
// the steps share: the scatter stored by the command is read when the ray is cast, and the one
// trail made at construction is hidden, placed, restarted and finally moved to the ray's end.
WeaponCBody& body_at(uint32_t body) { return guest_ref<WeaponCBody>(body); }
const WeaponCClassData& data_of(uint32_t body) { return guest_ref<WeaponCClassData>(body_at(body).class_data); }
const WeaponCKindRefs& refs_of(uint32_t body) { return data_of(body).kind; }
float float_at(uint32_t reference) { return guest_read<float>(reference); }

// A slot may have no row, so the row is tested before its kind is read.
bool is_kind_c_slot(uint32_t slot) {
  const WeaponClassRow* row = weapon_row(slot);
  return row && row->kind == WeaponKind::C;
}
// Only records the wish: the state passed to the handler does not change here. The shot's next
// step starts when the handler receives the state-enter message in the new state.
void request_state(uint32_t header, int16_t state) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = state;
  h.flags |= INSTANCE_STATE_PENDING;
}
// 0xFF000000 + (R << 16) + (G << 8) + B, each channel the low eight bits of its float truncated.
uint32_t colour_of(uint32_t colour) {
  // The mask wraps a channel instead of clamping it: 300.0 becomes 300 & 0xFF = 44, and 256.0
  // becomes 0.
  const auto c = [](float v) { return static_cast<uint32_t>(math87::x87_to_int_trunc(F87(v))) & 0xFF; };
  return weapon_k::OPAQUE + (c(float_at(colour)) << 16) + (c(float_at(colour + 4)) << 8) + c(float_at(colour + 8));
}

}  // namespace

// Runs on construction. A slot of another kind, or one without class data, still gets a trail but
// none of the settings below.
void weapon_c_bind_class_data(uint32_t handle, uint32_t body) {
  const uint32_t slot = handle_class(handle);
  const uint32_t data = is_kind_c_slot(slot) ? weapon_class_data(slot) : 0;
  if (data) body_at(body).head.class_data = body_at(body).class_data = data;
  // Allocated before the test for class data, so that the destruct message has a trail to release
  // in either case.
  const uint32_t trail = alloc_resource_slot(TRAIL_TYPE);
  body_at(body).trail = trail;
  if (!data) return;
  if (const uint32_t material = data_of(body).material) trail_set_definition(trail, material);
  if (const uint32_t rec = resource_record(trail)) {
    // The kind part holds references, not values. Each setting is read through its reference once,
    // here, so the trail keeps the values of this moment.
    const WeaponCKindRefs& k = refs_of(body);
    TrailInstance& t = guest_ref<TrailInstance>(rec);
    t.lifetime_ms = guest_read<uint32_t>(k.trail_life);
    t.fade_ms = guest_read<uint32_t>(k.trail_param_a);
    t.half_width = guest_read<float>(k.trail_param_b);  // draw parameter B, copied as it stands
    t.update_interval_ms = weapon_k::KIND_C_TRAIL_INTERVAL_MS;
    t.emit_distance = weapon_k::KIND_C_TRAIL_SPACING;
    t.drift = {0.0f, 0.0f, 0.0f};
    t.colour = colour_of(k.colour);
  }
  instance_modify_flags(trail, weapon_k::KIND_C_TRAIL_FLAGS, 0);
  trail_set_points(trail, weapon_k::KIND_C_TRAIL_POINTS);
}

// With no request or no class data it returns without touching the reply. Past that point the
// reply is 0 until the very end, so each refusal on the way reads as 0 to the caller.
void weapon_c_fire(uint32_t header, uint32_t body, uint32_t now, uint32_t request) {
  if (!request || !body_at(body).class_data) return;
  const FireRequestRecord r = guest_read<FireRequestRecord>(request);
  // Factor times class cost: a factor of 2 and a cost of 5 give 10. The extended value is kept for
  // the subtraction below, while the ready check gets it rounded to a float.
  const F87 cost = F87(r.factor_a) * F87(float_at(refs_of(body).cost));
  guest_ref<FireRequestRecord>(request).reply = 0;
  // The word holds the bits of a float, so it is copied and not converted. It goes into the body
  // because the ray is cast in a later call, which no longer has the request.
  std::memcpy(&body_at(body).scatter, &r.extra, 4);
  const uint32_t energy = body_at(body).head.energy;
  const float left = energy ? guest_read<float>(energy) : cost.to_float();  // no reference: draws none
  if (!weapon_ready_check(body, now, left, cost.to_float())) return;
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), muzzle = frame.alloc(12), direction = frame.alloc(12);
  if (frame.refused()) return;
  // Taken by value, so the spawn below does not depend on where the body lies in its pool.
  const WeaponHead head = body_at(body).head;
  model_get_node_world(head.model, head.muzzle_node, rotation, muzzle);
  // A failed aim refuses the shot unless the request's mode is nonzero. Nothing has been spent or
  // stamped yet, so a refusal here costs nothing.
  if (!weapon_aim_direction(body, r.list[0], rotation, muzzle, float_at(refs_of(body).aim_cone),
                            body_at(body).scatter, direction) &&
      !r.mode)
    return;
  // The node's rotation has served the aim; the same buffer now takes the aimed one, which turns
  // the muzzle effect.
  mat3_from_direction(rotation, direction);
  const uint32_t handle = guest_read<uint32_t>(header);
  spawn_with_params(data_of(body).muzzle_class, head.model, head.muzzle_node, 0, muzzle, rotation, 0);
  // The spawn may have moved or removed the weapon, so its body is looked up again by handle. If
  // it is gone, no energy is spent and the reply stays 0.
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  instance_modify_flags(body_at(b).trail, SCENE_NOT_DRAWN, 0);
  if (energy) guest_write<float>(energy, (F87(guest_read<float>(energy)) - cost).to_float());
  body_at(b).head.last_shot = now;
  // The reply means that the shot was accepted and paid for; the ray has not been cast yet.
  guest_ref<FireRequestRecord>(request).reply = 1;
  request_state(header, weapon_k::KIND_C_PENDING);
}

// Reached on entering the pending state without a delay, or when the delay timer ends. The muzzle
// is read now, so the trail starts where the weapon is after the delay.
void weapon_c_place(uint32_t body, uint32_t header) {
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), muzzle = frame.alloc(12);
  if (frame.refused()) return;
  const WeaponHead head = body_at(body).head;
  model_get_node_world(head.model, head.muzzle_node, rotation, muzzle);
  const uint32_t trail = body_at(body).trail;
  // The trail is moved to the muzzle before it is shown and restarted, so the restart finds it at
  // this shot's start and not at the last shot's end.
  scene_instance_set_transform(trail, guest_read<Mat3>(rotation), guest_read<Vec3>(muzzle));
  instance_modify_flags(trail, 0, SCENE_NOT_DRAWN);
  trail_restart(trail);
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  // Hands over to weapon_c_fire_hit, which runs as the tick routine and casts the ray.
  h.tick = weapon_c_fire_hit_routine_word();
  h.timer_ms = -1;
}

// Tick routine that serves one shot. Muzzle, target and direction are all worked out again, so the
// ray follows whatever moved during the delay; the target comes from the owner's link and not from
// the fire request.
uint32_t weapon_c_fire_hit(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  const uint32_t handle = guest_read<uint32_t>(header);
  const WeaponHead head = body_at(body).head;
  const uint32_t owner_body = resolve_cached(head.owner);
  if (!owner_body) {  // the shot ends silently; the weapon stays pending
    guest_ref<InstanceHeader>(header).tick = 0;
    return 0;
  }
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), muzzle = frame.alloc(12), direction = frame.alloc(12);
  const uint32_t ray = frame.alloc(sizeof(RayQuery)), hit = frame.alloc(sizeof(RayHit)), end = frame.alloc(12);
  if (frame.refused()) return 0;
  model_get_node_world(head.model, head.muzzle_node, rotation, muzzle);
  const uint32_t target = linked_object_lookup(head.owner, owner_body);
  // The answer is not tested, unlike in weapon_c_fire: the shot is already paid for, so the ray is
  // cast in any case.
  weapon_aim_direction(body, target, rotation, muzzle, float_at(refs_of(body).aim_cone), body_at(body).scatter,
                       direction);
  const float range = float_at(refs_of(body).range);
  guest_write(ray, RayQuery{guest_read<Vec3>(muzzle), guest_read<Vec3>(direction), range});
  const EntityBase& o = guest_ref<EntityBase>(owner_body);
  RayHit q{};
  // The owner's own model is left out, so that the ray does not stop on the shooter. The
  // categories ignored depend on whether the owner has a side, -1 meaning none.
  q.ignore_handle_a = o.model;
  q.ignore_categories = o.side == -1 ? weapon_k::KIND_C_RAY_MASK_NO_SIDE : weapon_k::KIND_C_RAY_MASK_SIDED;
  guest_write(hit, q);
  if (!scene_raycast(ray, 0, hit)) {
    const Vec3 m = guest_read<Vec3>(muzzle), d = guest_read<Vec3>(direction);
    const F87 l(range);
    // On a miss the trail ends at full range: muzzle (1, 2, 3), direction (0, 0, 1) and range 50
    // give (1, 2, 53).
    guest_write(end, Vec3{(F87(m.x) + F87(d.x) * l).to_float(), (F87(m.y) + F87(d.y) * l).to_float(),
                          (F87(m.z) + F87(d.z) * l).to_float()});
  } else {
    const RayHit h = guest_read<RayHit>(hit);
    const uint32_t point = hit + static_cast<uint32_t>(offsetof(RayHit, point));
    const uint32_t normal = hit + static_cast<uint32_t>(offsetof(RayHit, normal));
    const WeaponCClassData& d = data_of(body);
    // Read before the damage message goes out, because `body` may be stale after it.
    const float damage = float_at(d.kind.damage), alert_radius = float_at(d.common[6]);
    const uint32_t hit_class = d.hit_class;
    // A zero user word means that no object stands behind the instance, as with plain scenery. No
    // damage is sent then, but the alert and the impact still follow.
    if (const uint32_t object = scene_instance_get_user_word(h.hit_handle))
      weapon_send_damage(object, weapon_k::KIND_C_DAMAGE_FLAGS, head.owner, damage, h.hit_handle, point, 0);
    alert_units_in_radius(handle, head.owner, point, alert_radius);
    weapon_surface_impact(h.hit_handle, point, normal, hit_class, -1);
    std::memcpy(g2h(end), g2h(point), 12);
  }
  // The shot's messages may have moved this weapon's pool: the body is found again.
  const uint32_t b = resolve_cached(handle);
  if (!b) return 0;
  // The trail was placed at the muzzle by weapon_c_place; moving it to the end point is what draws
  // the line between the two.
  scene_instance_set_transform(body_at(b).trail, guest_read<Mat3>(rotation), guest_read<Vec3>(end));
  play_sound_set(round_robin_pick(body_at(b).class_data + static_cast<uint32_t>(offsetof(WeaponCClassData, sounds))),
                 muzzle);
  // Without clearing the tick, another ray would be cast on the next one. The ready state then
  // lets the weapon take commands again.
  guest_ref<InstanceHeader>(header).tick = 0;
  request_state(header, weapon_k::KIND_C_READY);
  return 0;
}

// Answers 1 for a message it handled and 0 otherwise. A fire command in the pending state gets 0
// and its request is not touched, so shots cannot overlap.
uint32_t weapon_c_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  const uint16_t id = guest_read<MessageRecord>(message).id;
  switch (static_cast<int16_t>(state)) {
    case weapon_k::KIND_C_READY:
      if (id != MSG_LINK) return 0;  // message 1000: the fire command
      weapon_c_fire(header, body, now, data);
      return 1;
    case weapon_k::KIND_C_PENDING:
      if (id == MSG_STATE_ENTER) {
        // A delay of 120 arms the timer and the trail is placed on its message; 0 or a negative
        // delay places it at once.
        const int32_t delay = guest_read<int32_t>(refs_of(body).shot_delay);
        if (delay > 0) guest_ref<InstanceHeader>(header).timer_ms = delay;
        else weapon_c_place(body, header);
        return 1;
      }
      if (id == MSG_TIMER) {
        weapon_c_place(body, header);
        return 1;
      }
      return 0;
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: weapon_c_bind_class_data(guest_read<uint32_t>(header), body); return 1;
        case MSG_INIT:
          weapon_take_creation_record(body, data);
          // Until this request is carried out the weapon is in the default state, which takes no
          // fire commands.
          request_state(header, weapon_k::KIND_C_READY);
          return 1;
        // Stops both ways in which a pending shot could go on. The trail is kept until the
        // destruct message.
        case MSG_DESTROY: {
          InstanceHeader& h = guest_ref<InstanceHeader>(header);
          h.tick = 0;
          h.timer_ms = -1;
          return 1;
        }
        case MSG_DESTRUCT: release_resource(body_at(body).trail); return 1;
        default: return 0;
      }
    default: return 0;
  }
}
