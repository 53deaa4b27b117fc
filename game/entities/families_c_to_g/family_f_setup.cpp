// Mover set-up and routine sets: a pool slot's construction (its class record, its own model copy
// and shadow shape), the set-up of an entity (class block, three weapons with their muzzle state
// reset, callback slots, the first mode from the init record), the routine set, class block,
// camera code and attached effects each mode installs on entry, the deploy pose, and the tear-down
// of the attached effects.
#include "game/drawable_kinds/attached_shapes.h"
#include "game/entities/families_c_to_g/family_f.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_records.h"
#include "game/weapon_classes/weapon_rows.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t ENTRY_CLEARED_FLAGS = ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER;
constexpr uint32_t ENTRY_SET_FLAGS = ENTITY_FLAG_GROUND_EFFECTS | ENTITY_FLAG_WATER_EFFECTS;
// The shadow shape: range and its two angles.
constexpr float SHADOW_RANGE = 400.0f, SHADOW_ANGLE_A = 45.0f, SHADOW_ANGLE_B = 67.5f;
// The deploy pose's channel.
constexpr uint32_t DEPLOY_PRIORITY = 10, DEPLOY_FLAGS = 0x2A, DEPLOY_BLEND_MS = 250;
constexpr uint32_t RELEASE_FADE_FLAGS = 0x50, RELEASE_FADE_MS = 250;

FamilyFBody& mover(uint32_t body) { return guest_ref<FamilyFBody>(body); }
// The class record of the entity (0 for a body whose slot had none at construction).
FamilyFClassRecord* record_of(uint32_t body) {
  const uint32_t r = mover(body).class_record;
  return r ? &guest_ref<FamilyFClassRecord>(r) : nullptr;
}

// Word 0 of a weapon's body, its class-data reference; 0 for a weapon that was not made.
uint32_t class_data_word(uint32_t weapon) {
  const uint32_t b = resolve_cached(weapon);
  return b ? guest_read<uint32_t>(b) : 0;
}

uint32_t make_weapon(uint32_t cls, uint32_t handle, uint32_t body, int32_t node, uint32_t reserve) {
  const uint32_t w = spawn_group3_object(cls, handle, mover(body).base.model, node, -1, reserve);
  if (!w) log_line("[ENTITY] entity %08X: its weapon of class %u could not be made", handle, cls);
  return w;
}

// One muzzle, no offsets, the first fire pattern: only for a weapon that resolves and whose body is
// of the particle kind (the layout lies in that kind's body).
void reset_muzzles(uint32_t weapon, uint32_t cls) {
  const uint32_t b = resolve_cached(weapon);
  const WeaponClassRow* row = weapon_row(cls);
  if (b && row && row->kind == WeaponKind::A) weapon_a_default_layout(b);
}

void enter_mode(uint32_t mode, uint32_t body, uint32_t header, uint32_t handle) {
  FamilyFBody& f = mover(body);
  if (mode == 0) f.base.flags &= ~ENTITY_FLAG_NO_GRAVITY;
  else locked_or32(guest_field(body, &EntityBase::flags), ENTITY_FLAG_NO_GRAVITY);
  if (mover(body).class_record) mover(body).base.class_block = mover(body).class_record + family_f_block_offset(mode);
  EntityBase& e = mover(body).base;
  e.motion_routine = guest_addr::motion_update_callback;
  e.after_motion_routine = mode == 0 ? family_f_motion_effects_routine_word() : guest_addr::empty_routine;
  e.flagged_routine = family_f_aim_nodes_track_routine_word();
  e.phase_routine = family_f_cycle_weapon_mode_routine_word();
  guest_ref<InstanceHeader>(header).tick = family_f_tick_routine_word();
  e.flags = (e.flags & ~ENTRY_CLEARED_FLAGS) | ENTRY_SET_FLAGS;
  e.motion_flags &= ~MOTION_FLAG_FULL_DRIVE;
  if (mode == 0) {
    mover(body).seen_point = {0.0f, 0.0f, 0.0f};
    mover(body).seen_time = 0;
  }
  send_message_word(MSG_LINK, handle, mover(body).base.player_object,
                    mode == 0 ? FAMILY_F_CAMERA_CODE_MODE_0 : FAMILY_F_CAMERA_CODE_MODES_1_2);
  // The link's answer ran other code: the body is found again.
  if (!(body = resolve_handle(handle))) return;
  if (mover(body).base.flags & ENTITY_FLAG_RUN_FLAGGED) family_f_apply_deploy_pose(body);
  if (mode != 0) {
    const FamilyFClassRecord* r = record_of(body);
    for (uint32_t i = 0; i < FAMILY_F_EFFECTS; ++i) {
      const int32_t node = r ? r->effect_nodes[i] : -1;
      const uint32_t effect = spawn_with_params(FAMILY_F_EFFECT_CLASSES[i], mover(body).base.model, node, 0, 0, 0, 0);
      if (!(body = resolve_handle(handle))) return;
      mover(body).effects[i] = effect;
    }
  }
  mover(body).engaged = mode == 2 ? 0 : 1;
}

void destroy_effects(uint32_t handle, uint32_t body, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t effect = mover(body).effects[i];
    destroy_object(effect);
    if (!(body = resolve_handle(handle))) return;
    mover(body).effects[i] = 0;
  }
}

}  // namespace

void family_f_construct(uint32_t handle, uint32_t body) {
  const uint32_t slot = handle_class(handle);
  if (slot == 41) mover(body).class_record = entity_slot41_class_record();
  else if (slot == 55) mover(body).class_record = entity_slot55_class_record();
  const FamilyFClassRecord* r = record_of(body);
  if (!r) {
    log_line("[ENTITY] entity %08X: class %u has no class record; its slot gets no model", handle, slot);
    return;
  }
  const uint32_t model = instantiate_resource(r->model_resource);
  mover(body).base.model = model;
  const uint32_t scale_at = r->block_0.collision_radius;
  const F87 s = F87(scale_at ? guest_read<float>(scale_at) : 0.0f);
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  const Vec3 p = mover(body).base.position;
  guest_write(point, Vec3{p.x, (F87(p.y) - s).to_float(), p.z});
  ssh_spawn_attached(terrain_resource(), model, (F87(2.0f) * s).to_float(), SHADOW_RANGE, point, SHADOW_ANGLE_A,
                     SHADOW_ANGLE_B);
}

void family_f_init(uint32_t handle, uint32_t body, uint32_t header, uint32_t record) {
  const FamilyFClassRecord* r = record_of(body);
  if (r) mover(body).base.class_block = mover(body).class_record + family_f_block_offset(0);
  entity_init_model(handle, body, record);
  int32_t nodes[3] = {-1, -1, -1};
  if ((r = record_of(body)))
    for (int k = 0; k < 3; ++k) nodes[k] = r->weapon_nodes[k];
  // Each spawn may move the pool: the body is found again after it.
  const uint32_t a = make_weapon(family_f_weapon_a_class(handle_class(handle)), handle, body, nodes[0],
                                 guest_field(body, &EntityBase::secondary_supply));
  if (!(body = resolve_handle(handle))) return;
  mover(body).weapon_a = a;
  const uint32_t b = make_weapon(FAMILY_F_WEAPON_B_CLASS, handle, body, nodes[1], guest_field(body, &EntityBase::primary_supply));
  if (!(body = resolve_handle(handle))) return;
  mover(body).weapon_b = b;
  const uint32_t c = make_weapon(FAMILY_F_WEAPON_C_CLASS, handle, body, nodes[2], guest_field(body, &EntityBase::primary_supply));
  if (!(body = resolve_handle(handle))) return;
  mover(body).weapon_c = c;
  // A weapon that was not made has no class data: its word stays 0 (no projectile speed, no lead).
  mover(body).base.primary_supply_word = class_data_word(b);
  mover(body).base.secondary_supply_word = class_data_word(a);
  mover(body).weapon_mode = 0;
  reset_muzzles(b, FAMILY_F_WEAPON_B_CLASS);
  reset_muzzles(c, FAMILY_F_WEAPON_C_CLASS);
  EntityBase& e = mover(body).base;
  e.flags &= ~ENTITY_FLAG_NO_GRAVITY;
  e.motion_routine = guest_addr::motion_update_callback;
  e.flagged_routine = family_f_aim_nodes_track_routine_word();
  e.fire_routine = family_f_fire_tick_a_routine_word();
  mover(body).engaged = 0;
  guest_ref<InstanceHeader>(header).tick = family_f_tick_routine_word();
  const uint32_t m = record ? guest_ref<EntityInitRecord>(record).initial_state : 0xFFFFFFFFu;
  if (m <= 2) single_class_request_state(header, static_cast<int16_t>(m));
}

void family_f_enter_mode_0(uint32_t body, uint32_t header, uint32_t handle) { enter_mode(0, body, header, handle); }
void family_f_enter_mode_1(uint32_t body, uint32_t header, uint32_t handle) { enter_mode(1, body, header, handle); }
void family_f_enter_mode_2(uint32_t body, uint32_t header, uint32_t handle) { enter_mode(2, body, header, handle); }

void family_f_apply_deploy_pose(uint32_t body) {
  const uint32_t model = mover(body).base.model;
  const FamilyFClassRecord* r = record_of(body);
  if (const uint32_t ch = model_play_anim(model, DEPLOY_PRIORITY)) {
    AnimChannel& c = guest_ref<AnimChannel>(ch);
    c.animation = r ? r->deploy_anim : 0;
    c.flags = DEPLOY_FLAGS;
    c.blend_in = DEPLOY_BLEND_MS;
  }
  const int32_t mode = mover(body).weapon_mode;
  if (mode == 0) {
    model_set_aim_active(model, 0, 1);
    model_set_aim_active(model, 2, 1);
  } else if (mode == 1) {
    model_set_aim_active(model, 0, 1);
  }
}

void family_f_release_deploy_pose(uint32_t body) {
  const uint32_t model = mover(body).base.model;
  const FamilyFClassRecord* r = record_of(body);
  // A class whose deploy animation did not load has none playing (a channel of animation 0 is
  // not its pose).
  const uint32_t ch = r && r->deploy_anim ? model_find_anim_channel(model, r->deploy_anim) : 0;
  if (ch) {
    locked_or32(ch + static_cast<uint32_t>(offsetof(AnimChannel, flags)), RELEASE_FADE_FLAGS);
    AnimChannel& c = guest_ref<AnimChannel>(ch);
    c.blend_out = RELEASE_FADE_MS;
    c.end_time = static_cast<uint32_t>(game_clock_ms()) + RELEASE_FADE_MS;
  }
  for (int32_t i = 0; i < 3; ++i) model_set_aim_active(model, i, 0);
}

void family_f_destroy_nine_effects(uint32_t handle, uint32_t body) { destroy_effects(handle, body, FAMILY_F_MOTION_EFFECTS); }
void family_f_destroy_ten_effects(uint32_t handle, uint32_t body) { destroy_effects(handle, body, FAMILY_F_EFFECTS); }
