// The terrain object's unit order helpers (world11_unit_report and world11_unit_order among its
// routines): the request that makes the nearest unit spawner that answers units (spawn mode 5,
// below its limit) spawn once; the test whether a target lies in front of an entity; and the
// engage order that gives a unit's entity the side-stepper against a target unless the target is
// far enough away and in front. They reach the unit records, the behaviours and the unit
// spawners, which lie above the terrain object, so they are kept here with the world objects.
#include "game/behaviours/behaviours.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/rotation_constants.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_object_bodies.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SPAWN_MODE_ANSWERS_UNITS = 5;
// Farther than any spawner of a level: 1.0e10 (the float 0x501502F9).
constexpr float NO_SPAWNER_DISTANCE = 1.0e10f;
// The order code under which a unit takes the engage order.
constexpr uint32_t ORDER_ENGAGE = 15;
constexpr uint32_t PRIMARY_BEHAVIOUR_SLOT = offsetof(EntityBase, behaviour_handles);

}  // namespace

void request_nearest_spawner(uint32_t requester, uint32_t entity) {
  if (!entity) return;
  const uint32_t from = guest_field(entity, &EntityBase::position);
  F87 best = F87(NO_SPAWNER_DISTANCE);
  uint32_t chosen = 0;
  for_each_live_instance(WORLD_GROUP, UNIT_SPAWNER_CLASS, [&](uint32_t h) {
    const uint32_t body = resolve_cached(h);
    if (!body || guest_ref<UnitSpawner>(body).spawn_mode != SPAWN_MODE_ANSWERS_UNITS || world15_limit_reached(h))
      return;
    F87 d;
    if (!distance_to_object(from, h, d)) return;
    if (d < best) best = d, chosen = h;  // an unordered distance never wins
  });
  if (chosen) send_message(MSG_SPAWN_REQUEST, requester, chosen, 0, 0);
}

uint32_t target_in_front(uint32_t entity, uint32_t handle, uint32_t target) {
  if (!entity || !target || !is_object_alive(handle)) return 0;
  GuestStackFrame frame;
  const uint32_t v = frame.alloc(2 * sizeof(Vec3));
  if (!v) return 0;
  const uint32_t f = v + sizeof(Vec3);
  const Vec3 a = guest_ref<EntityBase>(entity).position, b = guest_ref<EntityBase>(target).position;
  guest_write(
      v, Vec3{(F87(b.x) - F87(a.x)).to_float(), (F87(b.y) - F87(a.y)).to_float(), (F87(b.z) - F87(a.z)).to_float()});
  vec3_normalize(v);
  guest_write(f, Vec3{});
  entity_facing_direction(f, handle, entity);
  const Vec3 d = guest_read<Vec3>(v), n = guest_read<Vec3>(f);
  const F87 dot = F87(d.x) * F87(n.x) + F87(d.y) * F87(n.y) + F87(d.z) * F87(n.z);
  return dot > F87(K_IN_FRONT_COSINE()) ? 1 : 0;
}

void unit_order_engage(uint32_t unit, uint32_t body, uint32_t target, float factor) {
  if (!body) return;
  const uint32_t rec = actor_info_record(unit, body);
  if (!rec) return;
  const float w = random_command_b(rec, factor);
  if (!class_order_word(body)) return;
  if (!actor_def_invoke(rec, ORDER_ENGAGE)) return;
  F87 d;
  if (!distance_to_object(guest_field(body, &EntityBase::position), target, d)) return;
  // The engage distance: the class's size value times the image's factor (the math constant at
  // the same address).
  const F87 r = entity_class_size(body) * F87(K_LERP_CORR_B());
  if (r <= d) {
    const uint32_t tb = resolve_cached(target);
    if (target_in_front(body, unit, tb)) return;
  }
  const uint32_t held = guest_ref<EntityBase>(body).behaviour_handles[0];
  const uint32_t made = behaviour9_attach(held, unit, 0, target, w);
  guest_write<uint32_t>(body + PRIMARY_BEHAVIOUR_SLOT, made);
}
