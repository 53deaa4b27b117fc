// Family B per-tick routines and incoming table
//
// A group drives itself through its instance's tick callback: while it ignites it falls and keeps
// its sub-projectiles on it; in flight it re-aims every re-aim interval while its target lives
// (thrusting ahead once the target is gone), moves, and steps its sub-projectiles. A launched
// group enters itself in its target's incoming table, which the display asks for the oldest
// group still homing on an entity.
#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/family_b_common.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"

using namespace family_b_detail;

namespace {

// Whether the group that `handle` names still has an active record among its first L, L its
// live count (not four: a group whose first records have gone counts as spent).
bool still_homing(uint32_t body) {
  const int32_t live = group(body).live_sub_projectiles;
  for (int32_t k = 0; k < live && k < static_cast<int32_t>(FAMILY_B_SUBS); ++k)
    if (group(body).subs[k].active) return true;
  return false;
}

// The body of a guided projectile group that `h` names, 0 when it names none (a table word of
// another kind of object is never read as a group).
uint32_t group_body(uint32_t h) {
  const uint32_t cls = handle_class(h);
  if (!h || handle_group(h) != ENTITY_GROUP || cls < FAMILY_B_FIRST_SLOT || cls > FAMILY_B_LAST_SLOT) return 0;
  return resolve_cached(h);
}

}  // namespace

void family_b_place_parts(uint32_t body, int32_t count) {
  for (int32_t k = 0; k < count && k < static_cast<int32_t>(FAMILY_B_SUBS); ++k) {
    SubProjectile& s = group(body).subs[k];
    if (!s.active) continue;
    s.shown_position = group(body).head.position;
    for (int32_t j = 0; j < group(body).part_count && j < static_cast<int32_t>(FAMILY_B_PARTS); ++j)
      scene_instance_set_transform(s.parts[j], group(body).head.orientation, s.shown_position);
  }
}

uint32_t family_b_tick_ignition(uint32_t, uint32_t body, uint32_t, uint32_t, float) {
  family_b_ignition_motion(body);
  family_b_place_parts(body, static_cast<int32_t>(FAMILY_B_SUBS));
  return 0;
}
GUEST_ROUTINE_SYNTHETIC(family_b_tick_ignition, cdecl);

uint32_t family_b_tick_flight(uint32_t header, uint32_t body, uint32_t now, uint32_t, float) {
  const uint32_t own = guest_ref<InstanceHeader>(header).handle;
  Vec3 steer{0.0f, 0.0f, 0.0f};
  if (!resolve_cached(group(body).target_handle)) {
    steer = store(scale(load(forward(group(body).head.orientation)), F87(family_b_param(body, 0))));
  } else if (now > group(body).next_reaim_ms) {
    steer = family_b_guidance(body, own, now);
    group(body).next_reaim_ms += static_cast<uint32_t>(family_b_param_int(body, 6));
  }
  family_b_flight_motion(body, steer);
  family_b_sub_projectile_step(own, static_cast<int32_t>(FAMILY_B_SUBS), now);
  return 0;
}
GUEST_ROUTINE_SYNTHETIC(family_b_tick_flight, cdecl);

uint32_t family_b_register_incoming(uint32_t target, uint32_t target_body, uint32_t own) {
  if (!target_body && !(target_body = resolve_cached(target))) return 0;
  int32_t free_slot = -1;
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t h = guest_ref<EntityBase>(target_body).attacker_handles[i];
    if (h == own) return 0;
    if (free_slot >= 0) continue;
    const uint32_t b = group_body(h);
    if (!b || !still_homing(b)) free_slot = i;
  }
  if (free_slot < 0) return 0;
  guest_ref<EntityBase>(target_body).attacker_handles[free_slot] = own;
  guest_ref<EntityBase>(target_body).attacker_values[free_slot] = global_clock();
  return 1;
}

int32_t family_b_oldest_incoming(uint32_t entity, uint32_t entity_body) {
  if (!entity_body && !(entity_body = resolve_cached(entity))) return -1;
  uint32_t best = 0xFFFFFFFFu;
  int32_t result = -1;
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t h = guest_ref<EntityBase>(entity_body).attacker_handles[i];
    const uint32_t b = group_body(h);
    if (!b || !group(b).target_handle || group(b).target_handle != entity || !still_homing(b)) {
      guest_ref<EntityBase>(entity_body).attacker_handles[i] = 0;
      guest_ref<EntityBase>(entity_body).attacker_values[i] = 0;
      continue;
    }
    const uint32_t t = guest_ref<EntityBase>(entity_body).attacker_values[i];
    if (t < best) {
      best = t;
      result = i;
    }
  }
  return result;
}
