// Family A fire routines: the fire slot's four routines (the steady states 0/10/11, 1, 2 and 3)
// turn this step's fire requests into shot and volley requests to the entity's weapons, with the
// line-of-sight test of a unit-driven entity and a vibration on a player's pad for a shot that left.
#include <bit>
#include <climits>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/game_shell/vibration.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/weapons.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"

GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_FIRE_ROUTINES)

void family_a_vibrate_player(uint32_t body, uint32_t effect) {
  const uint32_t player = family_a_body(body).base.player_object;
  if (handle_group(player) != PLAYER_GROUP) return;
  vibration_play(camera_get_port(player), effect, FAMILY_A_VIBRATION_SCALE);
}

uint32_t family_a_shot(uint32_t weapon, uint32_t body, F87 factor, uint32_t target_list, uint32_t direction,
                       float spread) {
  const uint32_t flags = family_a_body(body).base.flags & ENTITY_FLAG_FIRE_OPTION;
  const uint32_t velocity = body + static_cast<uint32_t>(offsetof(EntityBase, velocity));
  return weapon_fire_request(weapon, 1, flags, factor.to_float(), factor.to_float(), target_list ? 1 : 0,
                             target_list, velocity, direction, std::bit_cast<uint32_t>(spread));
}

namespace {

// The f32 a class block entry points to (0 without a block or a pointer).
float spread_base(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = family_a_body(body).base.class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? guest_read<float>(at) : 0.0f;
}

float spread(uint32_t handle, uint32_t body, uint32_t EntityClassBlock::*entry) {
  return scaled_actor_info_value(handle, spread_base(body, entry), FAMILY_A_SPREAD_WEIGHT).to_float();
}

// A unit-driven entity (a unit record index of 0 or more) shoots only along a clear line of sight.
bool sight_blocked(uint32_t handle, uint32_t body, uint32_t target) {
  return family_a_body(body).base.actor_info_index >= 0 && !entity_line_of_sight(handle, body, target);
}

// The primary shot of `weapon` at the current target; false when the line of sight stopped it
// (which ends the routine's step).
bool primary_shot(uint32_t handle, uint32_t body, uint32_t weapon, uint32_t list) {
  const float s = spread(handle, body, &EntityClassBlock::primary_fire_value);
  if (sight_blocked(handle, body, guest_read<uint32_t>(list))) return false;
  if (family_a_shot(weapon, body, F87(1.0f), list, 0, s)) family_a_vibrate_player(body, FAMILY_A_SHOT_VIBRATION);
  return true;
}

// The volley routines of states 1 and 2: `weapon` is the primary weapon's index, `launcher` that
// of the volley weapon, `mount_salvo` the mount set's salvo of mode 2 (non-zero when it fired).
void fire_multi(uint32_t handle, uint32_t primary, uint32_t launcher, int32_t (*mount_salvo)(uint32_t, int32_t, uint32_t)) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc(4 * FAMILY_A_VOLLEY_TARGETS);
  if (!list) return;  // no room for the target list (logged): nothing is fired
  guest_write<uint32_t>(list, linked_object_lookup(handle, body));
  FamilyABody& b = family_a_body(body);
  if ((b.base.flags & ENTITY_FLAG_FIRE_PRIMARY) && !primary_shot(handle, body, b.weapons[primary], list)) return;
  if (!(b.base.flags & ENTITY_FLAG_FIRE_SECONDARY)) return;
  if (!(b.base.flags & ENTITY_FLAG_PLAYER) && !target_in_forward_cone(handle, body, guest_read<uint32_t>(list))) return;
  // The volley size: +0xB0 truncated toward zero (a NaN or a value outside the integers counts
  // as the limit), at most the limit.
  const F87 source = F87(b.base.secondary_supply);
  int32_t n = b.base.secondary_count_max;
  if (source < F87(static_cast<float>(n))) n = math87::float_to_int_trunc(b.base.secondary_supply);
  const int32_t count = static_cast<int32_t>(entity_linked_query(handle, body, n, list));
  const uint32_t mount = b.weapon_mount;
  const uint32_t fired = mount ? static_cast<uint32_t>(mount_salvo(mount, count, list))
                               : weapon_fire_request_limited(b.weapons[launcher], FAMILY_A_VOLLEY_QUANTITY,
                                                             FAMILY_A_VOLLEY_VALUE,
                                                             b.base.flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f,
                                                             count, list);
  if (!fired) return;
  family_a_body(body).base.flags &= ~ENTITY_FLAG_FIRE_ACCEPTED;
  family_a_vibrate_player(body, FAMILY_A_VOLLEY_VIBRATION);
}

}  // namespace

void family_a_fire(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;  // no room for the target word (logged): nothing is fired
  const uint32_t linked = linked_object_lookup(handle, body);
  guest_write<uint32_t>(list, linked);
  if ((family_a_body(body).base.flags & ENTITY_FLAG_FIRE_PRIMARY) && !primary_shot(handle, body, family_a_body(body).weapons[0], list))
    return;
  const FamilyABody& b = family_a_body(body);
  if (!(b.base.flags & ENTITY_FLAG_FIRE_SECONDARY)) return;
  if (b.base.mode == 2 && b.weapon_mount) {
    weapon_mount_fire_salvo(b.weapon_mount);
    return;
  }
  if (b.base.flags & ENTITY_FLAG_FIRE_PRIMARY) return;  // the primary request has taken this step
  const float s = spread(handle, body, &EntityClassBlock::secondary_fire_value);
  if (sight_blocked(handle, body, linked)) return;
  // The shot goes at the locked target while it lives (the sight was tested to the linked one).
  if (const uint32_t locked = family_a_body(body).locked_target; locked && resolve_handle(locked))
    guest_write<uint32_t>(list, locked);
  if (family_a_shot(family_a_body(body).weapons[1], body, F87(1.0f), list, 0, s))
    family_a_vibrate_player(body, FAMILY_A_SECONDARY_VIBRATION);
}

void family_a_fire_multi_a(uint32_t handle) { fire_multi(handle, 0, 4, &weapon_mount_fire_pair_a); }
void family_a_fire_multi_b(uint32_t handle) { fire_multi(handle, 3, 5, &weapon_mount_fire_pair_b); }

void family_a_fire_charged(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t weapon = family_a_body(body).weapons[2];
  const uint32_t weapon_body = resolve_handle(weapon);
  const uint32_t player = family_a_body(body).base.player_object;
  if (!weapon_body || !player || handle_group(player) != PLAYER_GROUP) return;
  const uint32_t p = resolve_handle(player);
  const uint32_t view = p ? guest_ref<CameraController>(p).view.view : 0;
  GuestStackFrame frame;
  const uint32_t direction = frame.alloc<Vec3>();
  if (!direction) return;  // no room for the direction (logged): the charge is kept
  if (view) {
    const Mat3 m = guest_ref<RenderView>(view).orientation;
    guest_write(direction, Vec3{m.m[0][2], m.m[1][2], m.m[2][2]});
    vec3_normalize(direction);
  } else {
    // A player object without a view gives no direction: the shot leaves along a zero vector.
    log_line("[FAMILY_A] charged shot of 0x%08X: the player object has no view", handle);
    guest_write(direction, Vec3{});
  }
  // The charge over the weapon's full charge (the f32 its class data's first word points to).
  const uint32_t class_data = guest_read<uint32_t>(weapon_body);
  const uint32_t full_at = class_data ? guest_read<uint32_t>(class_data) : 0;
  const F87 full = full_at ? F87(guest_read<float>(full_at)) : F87(0.0f);
  // A weapon whose full charge is 0 (or missing) is bad class data: the shot leaves with power 0
  // rather than an infinite or undefined one.
  F87 power = F87(0.0f);
  if (full == F87(0.0f) || full != full)
    log_line("[FAMILY_A] charged shot of 0x%08X: weapon 0x%08X has no full charge; power 0", handle, weapon);
  else
    power = F87(family_a_body(body).base.charge) / full;
  family_a_shot(weapon, body, power, 0, direction, 1.0f);
  family_a_body(body).base.charge = 0.0f;
  family_a_vibrate_player(body, FAMILY_A_SHOT_VIBRATION);
}
