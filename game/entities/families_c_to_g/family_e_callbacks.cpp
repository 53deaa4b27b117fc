// Family E installed callbacks: the weapon-set cycle in the phase slot, the mode-0 surface
// routine with its two node effects, the aim of the three-node rig with lead, and the two fire
// routines (primary weapons and the launcher under the live projectile budget).
#include <cstring>

#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_e_constants.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "runtime/guest_cpu.h"

namespace {

EntityBase& head_of(uint32_t body) { return family_e_body(body).head; }

// The point straight ahead of the entity along its facing axis (the orientation's third column).
void straight_ahead(uint32_t body, uint32_t out, GuestStackFrame& frame) {
  const uint32_t axis = frame.alloc<Vec3>();
  if (!axis) return;
  const Mat3& m = head_of(body).orientation;
  guest_write(axis, Vec3{m.m[0][2], m.m[1][2], m.m[2][2]});
  vec3_scale_add(out, guest_field(body, &EntityBase::position), axis, FAMILY_E_AIM_STRAIGHT_DISTANCE);
}

void fire(uint32_t handle, float cost_factor) {
  uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  // A unit's entity fires only with a clear line to its target; one without a unit regardless.
  if (actor_info_record(handle, body) && !entity_line_of_sight(handle, body, target)) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  guest_write<uint32_t>(list, target);
  const uint32_t option = head_of(body).flags & ENTITY_FLAG_FIRE_OPTION;
  if (head_of(body).flags & ENTITY_FLAG_FIRE_PRIMARY) {
    const uint32_t block = head_of(body).class_block;
    const uint32_t value_at = block ? guest_ref<EntityClassBlock>(block).primary_fire_value : 0;
    const float value = scaled_actor_info_value(handle, value_at ? guest_read<float>(value_at) : 0.0f,
                                                FAMILY_E_FIRE_AIM_WEIGHT)
                            .to_float();
    uint32_t value_bits;
    std::memcpy(&value_bits, &value, 4);
    const FamilyEBody& b = family_e_body(body);
    const bool pair = handle_class(handle) == FAMILY_E_PLAYER_SLOT;
    const bool set1 = b.weapon_set == 1;
    uint32_t weapons[2] = {pair ? (set1 ? b.set1_weapon_pair[0] : b.set0_weapon_pair[0]) : (set1 ? b.set1_weapon : b.set0_weapon),
                           pair ? (set1 ? b.set1_weapon_pair[1] : b.set0_weapon_pair[1]) : 0};
    for (const uint32_t w : weapons) {
      if (!w) continue;
      weapon_fire_request(w, 1, option, cost_factor, 1.0f, 1, list, guest_field(body, &EntityBase::velocity), 0,
                          value_bits);
      // The request may have moved or ended the entity: its body is found again.
      if (!(body = resolve_handle(handle))) return;
    }
  }
  if (!(head_of(body).flags & ENTITY_FLAG_FIRE_SECONDARY)) return;
  // The player's bit is the launch-in-any-direction bit: no firing-cone test.
  if (!(head_of(body).flags & ENTITY_FLAG_PLAYER) && !target_in_forward_cone(handle, body, target)) return;
  weapon_fire_request_limited(family_e_body(body).launcher, FAMILY_E_LAUNCH_SHOTS, FAMILY_E_LAUNCH_SECOND, option, cost_factor,
                              1.0f, 1, list);
}

}  // namespace

void family_e_weapon_set_cycle(uint32_t handle, uint32_t phase) {
  if (phase == 0) return;
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  head_of(body).flags &= ~ENTITY_FLAG_PHASE_BOTH;
  const int32_t sets = handle_class(handle) == FAMILY_E_PLAYER_SLOT ? 2 : 3;
  const int32_t next = (family_e_body(body).weapon_set + 1) % sets;
  send_message_word(MSG_SET_WEAPON_MODE, handle, handle, static_cast<uint32_t>(next));
}

void family_e_surface_callback(uint32_t handle) {
  uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t now = head_of(body).motion_flags, before = head_of(body).motion_flags_prev;
  const uint32_t rising = now & ~before, falling = before & ~now;
  if (rising & MOTION_FLAG_FULL_DRIVE) {
    const uint32_t record = family_e_body(body).class_record;
    for (int i = 0; i < 2; ++i) {
      if (family_e_body(body).mode_effects[i]) continue;
      const int32_t node = record ? guest_ref<FamilyEClassRecord>(record).effect_nodes[i] : -1;
      const uint32_t effect = spawn_with_params(35, head_of(body).model, node, 0, 0, 0, 0);
      if (!(body = resolve_handle(handle))) return;
      family_e_body(body).mode_effects[i] = effect;
    }
  } else if (falling & MOTION_FLAG_FULL_DRIVE) {
    for (int i = 0; i < 2; ++i) {
      destroy_object(family_e_body(body).mode_effects[i]);
      family_e_body(body).mode_effects[i] = 0;
    }
  }
  entity_surface_effects(handle, body, 0);
}

void family_e_aim(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  FamilyEBody& b = family_e_body(body);
  uint32_t aim_body = b.aim_object ? resolve_handle(b.aim_object) : 0;
  if (!aim_body) {
    family_e_body(body).aim_object = 0;
    aim_body = resolve_handle(target);
    if (!aim_body) return;  // the rig keeps its last targets
  }
  const int32_t set = family_e_body(body).weapon_set;
  if (set != 0 && set != 1) return;
  GuestStackFrame frame;
  const uint32_t lead = frame.alloc<Vec3>();
  if (!lead) return;
  entity_compute_aim_point(body, aim_body, weapon_data_speed(head_of(body).primary_supply_word), lead);
  const uint32_t model = head_of(body).model;
  // Outside the aim cone, without tracking and without a point-defence target, the aim node
  // looks straight on.
  const auto looks_ahead = [&] {
    return !family_e_body(body).track_target && !entity_angle_to_point(handle, body, lead, FAMILY_E_AIM_CONE_LIMIT) &&
           !family_e_body(body).aim_object;
  };
  if (set == 0) {
    model_set_aim_target(model, 1, lead);
    model_set_aim_target(model, 2, lead);
    if (looks_ahead()) {
      const uint32_t ahead = frame.alloc<Vec3>();
      if (!ahead) return;
      straight_ahead(body, ahead, frame);
      model_set_aim_target(model, 0, ahead);
    } else {
      model_set_aim_target(model, 0, guest_field(aim_body, &EntityBase::reference_point));
    }
  } else {
    if (looks_ahead()) straight_ahead(body, lead, frame);
    model_set_aim_target(model, 0, lead);
  }
}

void family_e_fire_set0(uint32_t handle) { fire(handle, 1.0f); }
void family_e_fire_set1(uint32_t handle) { fire(handle, 0.5f); }
