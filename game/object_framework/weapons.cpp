// The weapon group's registry hooks, weapon creation, fire requests, aim and readiness.
#include "game/object_framework/weapons.h"

#include <cstring>

#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/upper_calls.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using math87::ld;
using math87::st;
namespace wf = weapon_field;

namespace {
uint32_t word(uint32_t addr) { return guest_read<uint32_t>(addr); }

// Copies min(count, 8) list words (none for a negative count); returns the count stored.
int32_t copy_list(uint32_t dst, int32_t count, uint32_t list) {
  const int32_t n = count < 0 ? 0 : (count > FIRE_LIST_MAX ? FIRE_LIST_MAX : count);
  if (n && list) std::memcpy(g2h(dst), g2h(list), 4u * static_cast<uint32_t>(n));
  return n;
}

// The owner's player object, or 0 when the weapon or its owner is gone.
uint32_t owner_player_object(uint32_t weapon) {
  const uint32_t wb = resolve_cached(weapon);
  if (!wb) return 0;
  const uint32_t ob = resolve_cached(word(wb + wf::OWNER));
  return ob ? guest_ref<EntityBase>(ob).player_object : 0;
}
}  // namespace

void weapon_group_load() { acquire_class(EFFECT_GROUP, 64); }
void weapon_group_unload() { release_class(EFFECT_GROUP, 64); }
// The group's classes and its GROUP_CLASSES line are the weapon classes' own (weapon_classes/).

uint32_t spawn_group3_object(uint32_t cls, uint32_t owner, uint32_t model, int32_t value_a, int32_t value_b,
                             uint32_t point) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(WeaponCreationRecord));
  if (!record) return 0;
  guest_write(record, WeaponCreationRecord{owner, model, value_a, value_b, point});
  return create_object(WEAPON_GROUP, cls, record, sizeof(WeaponCreationRecord));
}

uint32_t weapon_fire_request(uint32_t weapon, int32_t quantity, uint32_t mode, float factor_a, float factor_b,
                             int32_t count, uint32_t list, uint32_t position, uint32_t direction, uint32_t extra) {
  GuestStackFrame frame;
  const uint32_t rec = frame.alloc(sizeof(FireRequestRecord));
  const uint32_t rotation = frame.alloc(36);
  const uint32_t at = frame.alloc(12);
  // Without room for any of the three (the request, or the muzzle's rotation and place) nothing is
  // asked: a later, smaller allocation can succeed where an earlier one failed.
  if (frame.refused()) return 0;
  FireRequestRecord& r = guest_ref<FireRequestRecord>(rec);
  r.mode = mode;
  r.quantity = quantity;
  if (position) std::memcpy(r.position, g2h(position), 12);
  r.count = copy_list(rec + offsetof(FireRequestRecord, list), count, list);
  if (direction) std::memcpy(r.direction, g2h(direction), 12);
  r.extra = extra;
  r.factor_b = factor_b;
  r.factor_a = factor_a;
  send_message(MSG_LINK, 0, weapon, rec, sizeof(FireRequestRecord));  // to a weapon: the fire request
  // The weapon answers with the number of shots it accepted; that number is what the owner's
  // player is credited, not the number asked for.
  const uint32_t accepted = guest_ref<FireRequestRecord>(rec).reply;
  if (!accepted) return 0;
  if (const uint32_t wb = resolve_cached(weapon); wb && static_cast<int32_t>(word(wb + wf::NODE)) != -1) {
    upper_calls().model_get_node_world(word(wb + wf::MODEL), word(wb + wf::NODE), rotation, at);
    spawn_with_params(64, 0, -1, 0, at, rotation, 0);
  }
  player_stats_credit(3, owner_player_object(weapon), static_cast<int32_t>(accepted));
  // One line for the first shot a run fires, then at the powers of two: that the weapons fire.
  RateLimit& shots = object_framework_state().logs.shots;
  if (rate_first_then_pow2(shots, 1))
    log_line("[WEAPON] weapon %08X (group 3 class %u) of %08X fires (%llu shots so far)", weapon, handle_class(weapon),
             resolve_cached(weapon) ? word(resolve_cached(weapon) + wf::OWNER) : 0u,
             static_cast<unsigned long long>(shots.count.load(std::memory_order_relaxed)));
  return accepted;
}

uint32_t weapon_fire_request_limited(uint32_t weapon, int32_t quantity, uint32_t value, uint32_t mode, float factor_b,
                                     float factor_a, int32_t count, uint32_t list) {
  if (!resolve_cached(weapon)) return 0;
  const int32_t cost = quantity * count;
  const uint32_t player = owner_player_object(weapon);
  const bool controlled = handle_group(player) == PLAYER_GROUP;
  if (!controlled && !counter_limit_test(static_cast<uint32_t>(cost))) return 0;
  GuestStackFrame frame;
  const uint32_t rec = frame.alloc(sizeof(LimitedFireRequestRecord));
  if (!rec) return 0;
  LimitedFireRequestRecord& r = guest_ref<LimitedFireRequestRecord>(rec);
  r.mode = mode;
  r.quantity = quantity;
  r.value = value;
  r.count = copy_list(rec + offsetof(LimitedFireRequestRecord, list), count, list);
  r.factor_a = factor_a;
  r.factor_b = factor_b;
  send_message(MSG_SALVO_REQUEST, 0, weapon, rec, sizeof(LimitedFireRequestRecord));  // a launcher's salvo
  const LimitedFireRequestRecord after = guest_read<LimitedFireRequestRecord>(rec);
  if (!after.reply) return 0;
  // The count read back is the record's (at most 8); a handler may not raise it past the list.
  const int32_t n = after.count > FIRE_LIST_MAX ? FIRE_LIST_MAX : after.count;
  const int32_t new_cost = after.quantity * n;
  if (controlled) {
    counter_limit_add(static_cast<uint32_t>(new_cost));
    player_stats_credit(1, player, new_cost);
  } else {
    counter_limit_try_add(static_cast<uint32_t>(new_cost));
  }
  return after.reply;
}

uint32_t weapon_aim_direction(uint32_t weapon, uint32_t target, uint32_t rotation, uint32_t origin, float cone,
                              float accuracy, uint32_t out_dir) {
  const uint32_t owner = word(weapon + wf::OWNER);
  uint32_t owner_body = resolve_cached(owner);
  uint32_t target_body = resolve_cached(target);
  mat3_column2(out_dir, rotation);
  if (!target_body) return 1;
  GuestStackFrame frame;
  const uint32_t aim = frame.alloc(12);
  const uint32_t local = frame.alloc(12);
  const uint32_t world = frame.alloc(12);
  if (frame.refused()) return 0;
  const float speed = guest_read<float>(word(word(weapon + wf::CLASS_DATA) + 20));
  if (owner_body && upper_calls().line_of_sight_cached_distance(owner, owner_body, target, target_body) > 25) {
    if ((owner_body = resolve_cached(owner)) && (target_body = resolve_cached(target)))
      entity_compute_aim_point(owner_body, target_body, speed, aim);
  } else if ((target_body = resolve_cached(target))) {
    owner_body = resolve_cached(owner);
    intercept_point(origin, owner_body ? guest_field(owner_body, &EntityBase::velocity) : 0, target_body, speed, aim);
  }
  for (uint32_t i = 0; i < 3; ++i) st(aim + 4 * i, ld(aim + 4 * i) - ld(origin + 4 * i));
  mat3_transform_vec3_t(local, rotation, aim);
  const F87 min_depth = F87(K_FLOAT_EPSILON());
  if (ld(local + 8) < min_depth) return 0;
  const F87 half = ld(local + 8) * tan87(F87(cone) * F87(K_DEG_TO_RAD()));
  const F87 full = F87(K_FLOAT_ONE());
  if (F87(accuracy) < full && random_float() > F87(accuracy)) {
    const F87 s = F87(K_FLOAT_HALF()) * (full - F87(accuracy));
    st(local, ld(local) + half * (s * random_float_b()));
    st(local + 4, ld(local + 4) + half * (s * random_float_b()));
  }
  for (uint32_t i = 0; i < 2; ++i) {
    const F87 v = ld(local + 4 * i);
    if (v > half) st(local + 4 * i, half);
    else if (v < -half) st(local + 4 * i, -half);
  }
  mat43_transform_point(world, rotation, local, origin);
  for (uint32_t i = 0; i < 3; ++i) st(out_dir + 4 * i, ld(world + 4 * i) - ld(origin + 4 * i));
  if (F87(vec3_normalize(out_dir)) < min_depth) {
    mat3_column2(out_dir, rotation);
    return 0;
  }
  return 1;
}

uint32_t weapon_ready_check(uint32_t weapon, uint32_t now, float supply, float cost) {
  const uint32_t interval = word(word(word(weapon + wf::CLASS_DATA) + 12));
  if (now - word(weapon + wf::LAST_SHOT) <= interval) return 0;
  if (F87(supply) - F87(cost) >= F87(K_FLOAT_ZERO())) return 1;
  if (const uint32_t ob = resolve_cached(word(weapon + wf::OWNER)))
    locked_or32(guest_field(ob, &EntityBase::flags), ENTITY_FLAG_FIRE_ACCEPTED);
  return 0;
}

uint32_t wat_impact_effects(uint32_t instance, uint32_t point) {
  GuestStackFrame frame;
  const uint32_t zero = frame.alloc(12);
  if (!zero) return 0;
  upper_calls().wat_emit_b(instance, point, zero);  // the effect with its own height, then the one with the splash lift
  upper_calls().wat_emit_a(instance, point, zero);
  upper_calls().world16_play_sound(point);
  return 0;  // the sound routine leaves no result
}
