// Family A state routines and routine sets: the entries of the four steady states (each chooses
// its motion set's class block and set parameters, installs its callback slots and tick, adjusts
// the flags, makes its attached effects, tells the player object its camera-mode code and starts
// its sounds) and the hit routine of steady state 2.
#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/resources/sound_set_type.h"
#include "game/weapon_classes/weapon_classes.h"

namespace {

// The sound lists of the record (record +0x14DC on, nine lists): state 2's positional sound and
// one-shot, state 1's positional sound, and the family tick's sounds of states 2, 1 and 0.
constexpr uint32_t SOUNDS_STATE2 = 2, SOUNDS_STATE2_ONCE = 3, SOUNDS_STATE1 = 5;
constexpr uint32_t TICK_SOUNDS_STATE2 = 6, TICK_SOUNDS_STATE1 = 7, TICK_SOUNDS_STATE0 = 8;
// Effect classes of the attached node effects of states 0 (set 1 on a level of the second kind),
// 1 and 2, and of state 0's third effect.
constexpr uint32_t EFFECT_STATE0 = FAMILY_A_STOP_EFFECT_CLASS, EFFECT_STATE0_THIRD = FAMILY_A_FLAG_EFFECT_CLASS, EFFECT_STATE1 = 28, EFFECT_STATE2 = 27;

uint8_t load_mode() { return guest_read<uint8_t>(FAMILY_A_LOAD_MODE_ADDR); }

uint32_t sound_list(uint32_t body, uint32_t k) {
  return family_a_body(body).record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, load.sound_lists) +
                                                            k * sizeof(ResourceHandleList));
}
uint32_t sound_count(uint32_t body, uint32_t k) { return guest_ref<ResourceHandleList>(sound_list(body, k)).count; }

// The family tick's sound of the state, picked only from a list with entries.
void pick_tick_sound(uint32_t body, uint32_t k) {
  if (!family_a_body(body).record || !sound_count(body, k)) return;
  const uint32_t set = round_robin_pick(sound_list(body, k));
  family_a_body(body).sound_c = set;
}

// A positional sound started at the entity's position. A class with only the reduced load may
// have no entries in the list: the pick (a division by the count) and the sound are skipped.
uint32_t start_positional(uint32_t body, uint32_t k) {
  if (!family_a_body(body).record || !sound_count(body, k)) return 0;
  const uint32_t set = round_robin_pick(sound_list(body, k));
  update_sound_set(set, body + static_cast<uint32_t>(offsetof(EntityBase, position)));
  return set;
}

// The two node effects of a state's class on node-table entries 7 and 8.
void node_effects(uint32_t body, uint32_t cls) {
  for (uint32_t k : {FAMILY_A_EFFECT_NODE_A, FAMILY_A_EFFECT_NODE_B})
    family_a_spawn_effect(body, k, cls, k + FAMILY_A_NODE_OF_EFFECT, false);
}

struct Slots {
  uint32_t motion, after_motion, aim, fire, phase, tick;
};
void install(uint32_t body, uint32_t header, const Slots& s) {
  EntityBase& b = family_a_body(body).base;
  b.motion_routine = s.motion;
  b.after_motion_routine = s.after_motion;
  b.flagged_routine = s.aim;
  b.fire_routine = s.fire;
  b.phase_routine = s.phase;
  guest_ref<InstanceHeader>(header).tick = s.tick;
}

// The weapon's counters, when the class made it (the reduced load makes no weapons).
void reset_weapon(uint32_t weapon) {
  if (weapon && resolve_handle(weapon)) weapon_reset_counters(weapon);
}

constexpr uint32_t PHASE_FLAGS = ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER;

}  // namespace

void family_a_enter_state0(uint32_t handle, uint32_t body, uint32_t header) {
  if (!family_a_body(body).keep_nodes) family_a_nodes_b_off(body);
  const uint8_t mode_bits = load_mode();
  const uint32_t set = (mode_bits & FAMILY_A_TERRAIN_LOAD_BIT) ? 0 : 1;
  family_a_set_block(body, set);
  uint32_t after_motion = guest_addr::family_a_flag_effects;
  if (set == 1) {
    family_a_body(body).base.flags |= FAMILY_A_FLAG_SECOND_CODES;
    if (mode_bits & FAMILY_A_RECORD_WORD_LOAD_BIT) {
      after_motion = 0;
      node_effects(body, EFFECT_STATE0);
      family_a_spawn_effect(body, FAMILY_A_EFFECT_STATE0, EFFECT_STATE0_THIRD, FAMILY_A_STATE0_EFFECT_NODE, false);
    }
  }
  install(body, header,
          {guest_addr::motion_update_callback, after_motion, guest_addr::family_a_aim_nodes, guest_addr::family_a_fire,
           guest_addr::family_a_phase_mode2_exit, guest_addr::family_a_tick});
  FamilyABody& b = family_a_body(body);
  b.base.flags = (b.base.flags & ~PHASE_FLAGS) | ENTITY_FLAG_GROUND_EFFECTS | ENTITY_FLAG_WATER_EFFECTS;
  b.base.motion_flags &= ~MOTION_FLAG_FULL_DRIVE;
  const bool second = (b.base.flags & FAMILY_A_FLAG_SECOND_CODES) != 0;
  uint32_t code;
  if (b.base.mode == 2 && b.weapon_mount) {
    code = second ? FAMILY_A_CODE_MODE2_SECOND : FAMILY_A_CODE_MODE2;
    b.base.flags &= ~ENTITY_FLAG_FAMILY_A_STATE;
  } else {
    code = second ? FAMILY_A_CODE_STATE0_SECOND : FAMILY_A_CODE_STATE0;
    b.base.flags |= ENTITY_FLAG_FAMILY_A_STATE;
  }
  family_a_send_link(handle, body, code);
  if (family_a_body(body).keep_nodes) family_a_body(body).keep_nodes = 0;
  else if (family_a_body(body).base.flags & ENTITY_FLAG_RUN_FLAGGED) family_a_nodes_a_on(body);
  pick_tick_sound(body, TICK_SOUNDS_STATE0);
}

void family_a_enter_state1(uint32_t handle, uint32_t body, uint32_t header) {
  family_a_nodes_a_off(body);
  family_a_set_block(body, 2);
  install(body, header,
          {guest_addr::motion_update_callback_small, guest_addr::family_a_flag_effects_b,
           guest_addr::family_a_aim_node1, guest_addr::family_a_fire_multi_a, guest_addr::family_a_phase_carry,
           guest_addr::family_a_tick});
  FamilyABody& b = family_a_body(body);
  b.base.flags &= ~(ENTITY_FLAG_FAMILY_A_STATE | PHASE_FLAGS);
  b.base.motion_flags &= ~MOTION_FLAG_FULL_DRIVE;
  node_effects(body, EFFECT_STATE1);
  family_a_send_link(handle, body, FAMILY_A_CODE_STATE1);
  if (family_a_body(body).base.flags & ENTITY_FLAG_RUN_FLAGGED) family_a_nodes_b_on(body);
  const uint32_t sound = start_positional(body, SOUNDS_STATE1);
  family_a_body(body).sound_b = sound;
  reset_weapon(family_a_body(body).weapons[4]);
  pick_tick_sound(body, TICK_SOUNDS_STATE1);
}

void family_a_enter_state2(uint32_t handle, uint32_t body, uint32_t header) {
  family_a_nodes_b_off(body);
  family_a_nodes_a_off(body);
  const uint32_t motion =
      (family_a_body(body).base.flags & ENTITY_FLAG_PLAYER) ? guest_addr::control_pipeline_2 : guest_addr::control_pipeline_1;
  family_a_set_block(body, 3);
  install(body, header,
          {motion, guest_addr::entity_surface_callback_mode2, 0, guest_addr::family_a_fire_multi_b,
           guest_addr::family_a_phase_fire, guest_addr::family_a_tick});
  FamilyABody& b = family_a_body(body);
  b.base.motion_flags &= ~MOTION_FLAG_FULL_DRIVE;
  b.base.flags &= ~(ENTITY_FLAG_FAMILY_A_STATE | PHASE_FLAGS);
  node_effects(body, EFFECT_STATE2);
  if (const uint32_t mount = family_a_body(body).weapon_mount) weapon_mount_start_effects(mount);  // its two node effects
  family_a_send_link(handle, body, FAMILY_A_CODE_STATE2);
  const uint32_t sound = start_positional(body, SOUNDS_STATE2);
  family_a_body(body).sound_a = sound;
  if (family_a_body(body).record && sound_count(body, SOUNDS_STATE2_ONCE))
    play_sound_set(round_robin_pick(sound_list(body, SOUNDS_STATE2_ONCE)),
                   body + static_cast<uint32_t>(offsetof(EntityBase, position)));
  pick_tick_sound(body, TICK_SOUNDS_STATE2);
  reset_weapon(family_a_body(body).weapons[5]);
}

void family_a_enter_state3(uint32_t handle, uint32_t body, uint32_t header) {
  family_a_set_block(body, 0);
  install(body, header,
          {guest_addr::motion_update_callback, guest_addr::family_a_flag_effects, 0, guest_addr::family_a_fire_charged,
           guest_addr::family_a_phase_request_state, guest_addr::family_a_tick_b});
  FamilyABody& b = family_a_body(body);
  b.base.flags = (b.base.flags & ~PHASE_FLAGS) | ENTITY_FLAG_FAMILY_A_STATE;
  family_a_send_link(handle, body, FAMILY_A_CODE_STATE3);
  family_a_release_effects(handle, body);
  const FamilyABody& after = family_a_body(body);
  if (!(after.base.flags & ENTITY_FLAG_PLAYER)) return;
  group3_table_store(player_model_list(after.base.player_object == player_object_handle(0) ? 0 : 1), after.base.model);
}

void family_a_damage_state2(uint32_t handle, uint32_t body, uint32_t header, uint32_t sender, uint32_t payload) {
  // While phase busy, hits from entities of classes 72 and 73 pass through.
  if ((family_a_body(body).base.flags & ENTITY_FLAG_PHASE_AFTER) && handle_group(sender) == ENTITY_GROUP &&
      (handle_class(sender) == 72 || handle_class(sender) == 73))
    return;
  if (entity_apply_damage(handle, body, payload)) {
    family_a_request_state(header, 14);
    return;
  }
  const FamilyABody& b = family_a_body(body);
  // A NaN shield counts as above the floor.
  if (F87(b.base.shield) <= F87(K_FLOAT_ZERO()) && b.base.mode != 0) family_a_set_mode(handle, 0);
}
