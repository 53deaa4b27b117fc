// Mover per-tick routines: the tick callback (the shared entity tick, the steering behaviour
// pointed at the target while engaged, the lost-target rule), the mode-0 motion effects, the aim
// of the three aim nodes with lead, the two fire routines, and the weapon-mode cycle on request.
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/entities/families_c_to_g/family_f.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {

// Out of sight for longer than this (ms), a target lost in weapon mode 0 sends the steering to
// where it was last seen.
constexpr uint32_t LOST_TARGET_MS = 5000;
// Aim node 0 looks this far straight ahead when the point to follow is outside its cone.
constexpr float STRAIGHT_AHEAD = 1000.0f;
constexpr float FIRE_VALUE_WEIGHT = 0.3f;
constexpr uint32_t STEER_SLOT = 1;  // the steering behaviour's word (the slot-11 behaviour)

FamilyFBody& mover(uint32_t body) { return guest_ref<FamilyFBody>(body); }

float block_float(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = mover(body).base.class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? guest_read<float>(at) : 0.0f;
}

uint32_t float_bits(F87 v) {
  const float f = v.to_float();
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The point `distance` ahead of the entity along its facing axis, into `out`.
void straight_ahead(uint32_t body, uint32_t out) {
  GuestStackFrame frame;
  const uint32_t facing = frame.alloc<Vec3>();
  if (!facing) return;
  const Mat3& o = mover(body).base.orientation;
  guest_write(facing, Vec3{o.m[0][2], o.m[1][2], o.m[2][2]});
  vec3_scale_add(out, guest_field(body, &EntityBase::position), facing, STRAIGHT_AHEAD);
}

// One fire request to `weapon` at the one target in `list`, with the fire value v.
void fire_at(uint32_t body, uint32_t weapon, uint32_t list, F87 v) {
  weapon_fire_request(weapon, 1, mover(body).base.flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1, list,
                      guest_field(body, &EntityBase::velocity), 0, float_bits(v));
}

// The fire routine of both weapon modes: the first request to weapon_b, the second to the
// weapon-mode weapon with the value `secondary` gives. An entity with a unit record fires nothing
// (not even the second request) in a tick without the line of sight to its target.
void fire_tick(uint32_t handle, bool mode_0) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  if (!(body = resolve_cached(handle))) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  guest_write<uint32_t>(list, target);
  if (mover(body).base.flags & ENTITY_FLAG_FIRE_PRIMARY) {
    const F87 v = scaled_actor_info_value(handle, block_float(body, &EntityClassBlock::primary_fire_value), FIRE_VALUE_WEIGHT);
    if (actor_info_record(handle, body) && !entity_line_of_sight(handle, body, target)) return;
    fire_at(body, mover(body).weapon_b, list, v);
    if (!(body = resolve_cached(handle))) return;
  }
  if (!(mover(body).base.flags & ENTITY_FLAG_FIRE_SECONDARY)) return;
  F87 v;
  if (mode_0) {
    const uint32_t r = actor_info_record(handle, body);
    const uint32_t data = mover(body).class_record;
    const FamilyFClassData* d = data ? &guest_ref<FamilyFClassData>(data) : nullptr;
    v = !r ? F87(1.0f)
           : d ? F87(d->secondary_scale) * F87(guest_ref<ActorInfoRecord>(r).kind) + F87(d->secondary_base)
               : F87(1.0f);
  } else {
    v = scaled_actor_info_value(handle, block_float(body, &EntityClassBlock::secondary_fire_value), FIRE_VALUE_WEIGHT);
  }
  if (actor_info_record(handle, body) && !entity_line_of_sight(handle, body, target)) return;
  fire_at(body, mode_0 ? mover(body).weapon_a : mover(body).weapon_c, list, v);
}

}  // namespace

uint32_t family_f_tick(uint32_t header, uint32_t, uint32_t, uint32_t, float) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  entity_base_tick(handle);
  uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  if (const uint32_t steer = mover(body).base.behaviour_handles[STEER_SLOT]) {
    if (mover(body).engaged) behaviour11_set_target(steer, linked_object_lookup(handle, body), 1);
    else behaviour11_set_target(steer, 0, 0);
    if (!(body = resolve_cached(handle))) return 0;
  }
  FamilyFBody& f = mover(body);
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  if (f.weapon_mode == 0 && f.seen_time != 0 && now - f.seen_time > LOST_TARGET_MS) {
    const uint32_t r = actor_info_record(handle, body);
    f.seen_time = 0;
    if (r) guest_ref<ActorInfoRecord>(r).target = 0;
    unit_order_point_a(handle, body, guest_field(body, &FamilyFBody::seen_point), 0);
  }
  return 0;
}

void family_f_cycle_weapon_mode(uint32_t handle, uint32_t phase) {
  if (phase != 1) return;
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  locked_and32(guest_field(body, &EntityBase::flags), ~ENTITY_FLAG_PHASE_BOTH);
  // The sum wraps in 32 bits as the game's does (any word message 1009 brought is kept).
  const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(mover(body).weapon_mode) + 1u);
  send_message_word(MSG_SET_WEAPON_MODE, handle, handle, static_cast<uint32_t>(next % 3));
}

void family_f_motion_effects(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t m = mover(body).base.motion_flags, p = mover(body).base.motion_flags_prev;
  const uint32_t data = mover(body).class_record;
  if ((m & MOTION_FLAG_FULL_DRIVE) && !(p & MOTION_FLAG_FULL_DRIVE)) {
    for (uint32_t i = 0; i < FAMILY_F_MOTION_EFFECTS; ++i) {
      if (mover(body).effects[i]) continue;
      const int32_t node = data ? guest_ref<FamilyFClassRecord>(data).effect_nodes[i] : -1;
      const uint32_t effect = spawn_with_params(FAMILY_F_EFFECT_CLASSES[i], mover(body).base.model, node, 0, 0, 0, 0);
      if (!(body = resolve_cached(handle))) return;
      mover(body).effects[i] = effect;
    }
  } else if (!(m & MOTION_FLAG_FULL_DRIVE) && (p & MOTION_FLAG_FULL_DRIVE)) {
    family_f_destroy_nine_effects(handle, body);
    if (!(body = resolve_cached(handle))) return;
  }
  entity_surface_effects(handle, body, 0);
}

void family_f_aim_nodes_track(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t t = linked_object_lookup(handle, body);
  const uint32_t target = resolve_handle(t);
  if (!target || !(body = resolve_cached(handle))) return;  // the aim nodes keep their last targets
  GuestStackFrame frame;
  const uint32_t a = frame.alloc<Vec3>(), b = frame.alloc<Vec3>(), l = frame.alloc<Vec3>();
  if (!a || !b || !l) return;
  entity_compute_aim_point(body, target, weapon_data_speed(mover(body).base.primary_supply_word), a);
  intercept_point(guest_field(body, &EntityBase::position), guest_field(body, &EntityBase::velocity), target,
                  weapon_data_speed(mover(body).base.secondary_supply_word), b);
  const uint32_t seen_at = guest_field(target, &EntityBase::reference_point);
  if (entity_line_of_sight(handle, body, t)) {
    mover(body).seen_point = guest_read<Vec3>(seen_at);
    mover(body).seen_time = static_cast<uint32_t>(game_clock_ms());
  }
  const uint32_t model = mover(body).base.model;
  const uint32_t data = mover(body).class_record;
  const float cone = data ? guest_ref<FamilyFClassRecord>(data).aim_cone_limit : 0.0f;
  switch (mover(body).weapon_mode) {
    case 0:
      model_set_aim_target(model, 1, a);
      model_set_aim_target(model, 2, b);
      if (mover(body).engaged || entity_angle_to_point(handle, body, seen_at, cone)) {
        model_set_aim_target(model, 0, seen_at);
      } else {
        straight_ahead(body, l);
        model_set_aim_target(model, 0, l);
      }
      break;
    case 1:
      model_set_aim_target(model, 1, a);
      if (!mover(body).engaged && !entity_angle_to_point(handle, body, b, cone)) straight_ahead(body, b);
      model_set_aim_target(model, 0, b);
      break;
    default: break;  // weapon mode 2 (or another word): nothing more
  }
}

void family_f_fire_tick_a(uint32_t handle) { fire_tick(handle, true); }
void family_f_fire_tick_b(uint32_t handle) { fire_tick(handle, false); }

GUEST_ROUTINE_SYNTHETIC(family_f_tick, cdecl);
GUEST_ROUTINE_SYNTHETIC(family_f_motion_effects, cdecl);
GUEST_ROUTINE_SYNTHETIC(family_f_aim_nodes_track, cdecl);
GUEST_ROUTINE_SYNTHETIC(family_f_fire_tick_a, cdecl);
GUEST_ROUTINE_SYNTHETIC(family_f_fire_tick_b, cdecl);
GUEST_ROUTINE_SYNTHETIC(family_f_cycle_weapon_mode, cdecl);
