// Family A tick callbacks: the tick of the steady states 0-2 (stop requests, the removal of a dead
// entity in a two-player game, the per-state sounds and speed effects, the target lock, the effect
// ratio of the node effects and the mount), the tick of state 3 (the aim point of the aiming node)
// and the tick of the stop state (the node effects at full strength); each ends with the entity
// update.
#include "game/effect_classes/effect_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/models/model_instance.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_TICKS)

namespace {

static_assert(offsetof(EntityClassBlock, full_drive_speed_scale) == 0x50);
static_assert(offsetof(EntityClassBlock, forward_speed_max) == 0x68);

// The f32 a class block entry points to (0 without a block or a pointer).
F87 block_value(uint32_t block, uint32_t EntityClassBlock::*entry) {
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? F87(guest_read<float>(at)) : F87(0.0f);
}

uint32_t position_of(uint32_t body) { return body + static_cast<uint32_t>(offsetof(EntityBase, position)); }

F87 speed(uint32_t body) {
  const Vec3 v = family_a_body(body).base.velocity;
  const F87 x = F87(v.x), y = F87(v.y), z = F87(v.z);
  return F87(sqrt87(x * x + y * y + z * z).to_float());
}

void start_sound_c(uint32_t body) {
  if (const uint32_t set = family_a_body(body).sound_c) {
    update_sound_set(set, position_of(body));
    family_a_body(body).sound_c_playing = 1;
  }
}

// The stop request's state from steady states 0, 1 and 2 (-1: none).
int16_t stop_state(int16_t state) { return state == 0 ? 16 : state == 1 ? 6 : state == 2 ? 8 : -1; }

// A dead entity of a two-player game is removed 1500 ms after the first tick that finds it dead;
// true when it was removed.
bool removed_when_dead(uint32_t handle, uint32_t body, uint32_t now) {
  if (player_count() <= 1 || !(F87(family_a_body(body).base.hit_points) <= F87(K_FLOAT_ZERO()))) return false;
  FamilyABody& b = family_a_body(body);
  if (b.removal_time == 0) {
    b.removal_time = now + FAMILY_A_REMOVAL_DELAY_MS;
    return false;
  }
  if (now <= b.removal_time) return false;
  const uint32_t player = b.base.player_object;
  if (player == player_object_handle(0) || player == player_object_handle(1))
    if (const uint32_t p = resolve_handle(player)) guest_ref<CameraController>(p).entity = 0;
  destroy_object(handle);
  return true;
}

// State 2's speed effects on the two speed nodes, made and destroyed as a pair with the running
// sound as the speed crosses the threshold.
void speed_effects(uint32_t body) {
  const F87 s = speed(body);
  const F87 threshold = block_value(family_a_body(body).base.class_block, &EntityClassBlock::forward_speed_max) *
                        F87(K_SPEED_EFFECT_SCALE());
  const uint32_t model = family_a_body(body).base.model;
  if (!family_a_body(body).effects[FAMILY_A_SPEED_EFFECT_A] && s >= threshold) {
    for (uint32_t k : {FAMILY_A_SPEED_EFFECT_A, FAMILY_A_SPEED_EFFECT_B}) {
      const uint32_t e = spawn_with_params(FAMILY_A_SPEED_EFFECT_CLASS, model, family_a_node(body, k + FAMILY_A_NODE_OF_EFFECT),
                                           0, 0, 0, 0);
      family_a_body(body).effects[k] = e;
    }
    start_sound_c(body);
  } else if (family_a_body(body).effects[FAMILY_A_SPEED_EFFECT_A] && s < threshold) {
    for (uint32_t k : {FAMILY_A_SPEED_EFFECT_A, FAMILY_A_SPEED_EFFECT_B}) {
      destroy_object(family_a_body(body).effects[k]);
      family_a_body(body).effects[k] = 0;
    }
    family_a_pause_sound_c(body);
  }
}

// Hands the strength to the node effects (unless it is undefined) and to the mount.
void effect_ratio(uint32_t body) {
  bool to_effects = true;
  const float r = family_a_effect_ratio(body, to_effects);
  const FamilyABody& b = family_a_body(body);
  if (to_effects) {
    spawnfx_set_node_params(b.effects[FAMILY_A_EFFECT_NODE_A], r);
    spawnfx_set_node_params(family_a_body(body).effects[FAMILY_A_EFFECT_NODE_B], r);
  }
  if (const uint32_t mount = family_a_body(body).weapon_mount) weapon_mount_set_node_params(mount, r);
}

}  // namespace

float family_a_effect_ratio(uint32_t body, bool& to_effects) {
  const uint32_t block = family_a_body(body).base.class_block;
  const F87 s = speed(body);
  const F87 base = block_value(block, &EntityClassBlock::forward_speed_max);
  const F87 factor = block_value(block, &EntityClassBlock::full_drive_speed_scale);
  F87 r = F87(((s - base) / (factor * base - base)).to_float());
  const bool below = r < F87(K_FLOAT_EPSILON());
  to_effects = true;
  if (F87(below ? 1.0f : 0.0f) != F87(K_FLOAT_ZERO())) {
    r = F87(0.0f);
  } else if (!(r >= F87(K_FLOAT_ZERO()))) {  // a NaN counts as smaller
    to_effects = false;
  }
  return r.to_float();
}

uint32_t family_a_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t, float) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const int16_t state = guest_ref<InstanceHeader>(header).state;
  if (family_a_body(body).stop_request) {
    if (const int16_t next = stop_state(state); next >= 0) {
      guest_ref<InstanceHeader>(header).next_state = next;
      locked_or32(header + static_cast<uint32_t>(offsetof(InstanceHeader, flags)), INSTANCE_STATE_PENDING);
    }
    entity_base_tick(handle);
    return 0;
  }
  if (removed_when_dead(handle, body, now)) return 0;
  if (state == 0) family_a_update_target(handle, body);
  if (state == 1) {
    family_a_body(body).locked_target = 0;
    if (const uint32_t set = family_a_body(body).sound_b) sound_set_move(set, position_of(body));
  }
  if (state == 0 || state == 1) {
    const bool idle = F87(family_a_body(body).base.full_drive) == F87(K_FLOAT_ZERO());
    if (!idle && !family_a_body(body).sound_c_playing) start_sound_c(body);
    else if (idle && family_a_body(body).sound_c_playing) family_a_pause_sound_c(body);
  }
  if (state == 2) {
    speed_effects(body);
    family_a_body(body).locked_target = 0;
    if (const uint32_t set = family_a_body(body).sound_a) sound_set_move(set, position_of(body));
  }
  if (const uint32_t set = family_a_body(body).sound_c) sound_set_move(set, position_of(body));
  if (state != 0) effect_ratio(body);
  entity_base_tick(handle);
  return 0;
}

uint32_t family_a_tick_b(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  if (family_a_body(body).stop_request)
    locked_or32(body + static_cast<uint32_t>(offsetof(EntityBase, flags)), ENTITY_FLAG_PHASE_BOTH);
  const uint32_t player = family_a_body(body).base.player_object;
  const uint32_t p = (family_a_body(body).base.flags & ENTITY_FLAG_PLAYER) && player ? resolve_handle(player) : 0;
  // A player object without a view leaves the aim point as it is.
  const uint32_t view = p ? guest_ref<CameraController>(p).view.view : 0;
  if (view) {
    GuestStackFrame frame;
    const uint32_t a = frame.alloc<float>(), pitch = frame.alloc<float>(), m = frame.alloc<Mat3>();
    mat3_to_euler_b(view + static_cast<uint32_t>(offsetof(RenderView, orientation)), a, pitch);
    const float angle = (F87(K_DEG_TO_RAD()) * F87(guest_read<float>(pitch))).to_float();
    guest_write(m, family_a_body(body).base.orientation);
    mat3_rotate_x(m, angle);
    const Mat3 d = guest_read<Mat3>(m);
    const Vec3 eye = guest_ref<RenderView>(view).eye;
    const F87 reach = F87(FAMILY_A_AIM_REACH);
    family_a_body(body).aim_point = {(F87(eye.x) + reach * F87(d.m[0][2])).to_float(),
                                     (F87(eye.y) + reach * F87(d.m[1][2])).to_float(),
                                     (F87(eye.z) + reach * F87(d.m[2][2])).to_float()};
    model_set_aim_target(family_a_body(body).base.model, 0,
                         body + static_cast<uint32_t>(offsetof(FamilyABody, aim_point)));
  }
  entity_base_tick(handle);
  return 0;
}

uint32_t family_a_tick_c(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  spawnfx_set_node_params(family_a_body(body).effects[FAMILY_A_EFFECT_NODE_A], 1.0f);
  spawnfx_set_node_params(family_a_body(body).effects[FAMILY_A_EFFECT_NODE_B], 1.0f);
  entity_base_tick(guest_ref<InstanceHeader>(header).handle);
  return 0;
}
