// The armed units (entity classes 64, 31, 54 and 12): they move with the general motion routine,
// raise a three-part aim rig when engaged, fire a primary weapon and one of two launchers chosen
// by their weapon mode, and die through a dying and a sinking state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/entities/families_c_to_g/entity_families_shared.h"
#include "game/entity_base/sound_cue.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/weapon_classes/weapon_records.h"

struct FamilyCBody {
  EntityBase head;
  uint32_t primary_weapon;  // the particle gun (weapon class 27)
  uint32_t launcher_a;      // launcher of weapon class 5
  uint32_t launcher_b;      // launcher of weapon class 6
  int32_t weapon_mode;      // 0, 1 or 2 (other values keep the last mode's routines)
  uint32_t family_block;    // guest address of the class's FamilyCClassBlock
};
static_assert(offsetof(FamilyCBody, primary_weapon) == 0x26C && offsetof(FamilyCBody, launcher_a) == 0x270);
static_assert(offsetof(FamilyCBody, launcher_b) == 0x274 && offsetof(FamilyCBody, weapon_mode) == 0x278);
static_assert(offsetof(FamilyCBody, family_block) == 0x27C && sizeof(FamilyCBody) == 0x280);

struct FamilyCClassBlock {
  uint32_t template_model;
  EntityClassBlock block;
  MotionAnimSet anims;      // also: AnimSet, ClassAnimTable
  DamageEffectList damage;  // also: DamageResponseTable, DamageEffectTable
  WeaponBParams launcher_a_params;  // also: LauncherParams
  WeaponBParams launcher_b_params;
  uint32_t aim_pose_anim;
  int32_t primary_muzzle_nodes[2];
  int32_t launcher_a_nodes[2];
  int32_t launcher_b_node;
  int32_t reference_node_index;
};
static_assert(offsetof(FamilyCClassBlock, block) == 4 && offsetof(FamilyCClassBlock, anims) == 4 + 65 * 4);
static_assert(offsetof(FamilyCClassBlock, damage) == 4 + 150 * 4 && offsetof(FamilyCClassBlock, launcher_a_params) == 4 + 191 * 4);
static_assert(offsetof(FamilyCClassBlock, aim_pose_anim) == 4 + 507 * 4 && sizeof(FamilyCClassBlock) == 4 + 514 * 4);

inline constexpr uint32_t FAMILY_C_NAME_BYTES = 24;
inline constexpr uint32_t FAMILY_C_CUES = 2;
struct FamilyCClassData {
  FamilyCClassBlock b;
  uint32_t values[65];      // the class values the block's words point to
  float motion_params[16];  // the record block word 11 points to (mass first)
  uint32_t anim_values[4];  // the four values the animation set points to
  SoundCueEntry cues[FAMILY_C_CUES + 1];  // class 54's cue table, ended by an empty name
  char model[FAMILY_C_NAME_BYTES], pose[FAMILY_C_NAME_BYTES], reference[FAMILY_C_NAME_BYTES];
  char anims[36][FAMILY_C_NAME_BYTES];
  char death[2][FAMILY_C_NAME_BYTES];
  char rig[3][FAMILY_C_NAME_BYTES];
  char damage_nodes[2][FAMILY_C_NAME_BYTES];
  char muzzles[2][FAMILY_C_NAME_BYTES];
  char launch[3][FAMILY_C_NAME_BYTES];
};

#define FAMILY_C_CLASSES(X) X(64) X(31) X(54) X(12)

FAMILY_C_CLASSES(ENTITY_FAMILY_CLASS_DECLARE)
uint32_t entity_slot54_cue_table();
// The damage stages every family-C class's table is built from (node 0 the reference node, 1 and
// 2 the two damage nodes).
std::span<const DamageStage> family_c_damage_stages();

uint32_t family_c_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
uint32_t family_c_handle_message_routine_word();
void family_c_construct(uint32_t handle, uint32_t body);
void family_c_init(uint32_t handle, uint32_t body, uint32_t header, uint32_t record);
void family_c_destroy(uint32_t handle, uint32_t body, uint32_t header);
void family_c_set_mode(uint32_t body, int32_t mode);
void family_c_pose_on(uint32_t body);
void family_c_pose_off(uint32_t body);
void family_c_deactivate(uint32_t body);
// The fire slot routine of weapon mode 1: the primary weapon, then the second launcher's salvo
// (four, two per launch) inside the fire cone. Modes 0 and 2 use the single classes' routines.
void fire_primary_and_launcher_b(uint32_t handle);
uint32_t fire_primary_and_launcher_b_routine_word();
// The fire routine word of a weapon mode (0 for a mode without one).
uint32_t family_c_fire_routine(int32_t mode);
uint32_t family_c_class_data(uint32_t slot);
void register_family_c(uint32_t registry);
