// The second kind of entity a player controls (entity class 24) and its computer-steered sister
// class (35): one message handler over five states (three movement modes, dying, halt), a
// complete class block per mode, two weapon sets and a guided-projectile launcher, a three-node
// aim rig and a point-defence search that turns the rig toward guided projectiles homing on the
// entity.
//
// Names. The damage table is DamageEffectList (also: DamageResponseTable), the 36-animation set
// MotionAnimSet (also: AnimSet), the launcher's parameter block WeaponBParams (also:
// LauncherParams). Messages 1005, 1006, 1007, 1008, 1009 and 0xF006 go by the names of the one
// message table (MSG_MODE_REQUEST, MSG_ACTIVATE also MSG_ENGAGE, MSG_DEACTIVATE also
// MSG_DISENGAGE, MSG_PLAY_ACTION_ANIM also MSG_CLASS_ANIM, MSG_SET_WEAPON_MODE also
// MSG_SET_WEAPON_SET, MSG_GET_INSTANCE also MSG_GET_MODEL). The behaviour object the tick points
// at its target is the second behaviour word of the entity head, EntityBase::behaviour_handles[1]
// at +0xA4 (the byte layout of the head holds over a field list that puts it after the
// player-object word).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/entity_base/entity_class_kit.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

inline constexpr uint32_t FAMILY_E_PLAYER_SLOT = 24;
inline constexpr uint32_t FAMILY_E_SISTER_SLOT = 35;
inline constexpr uint32_t FAMILY_E_MODES = 3;

// The states of the handler (DEFAULT_STATE before the first mode is entered).
enum : int16_t { FAMILY_E_MODE0 = 0, FAMILY_E_MODE1 = 1, FAMILY_E_MODE2 = 2, FAMILY_E_DYING = 3, FAMILY_E_HALT = 4 };

// ---------------------------------------------------------------- the instance body
struct FamilyEBody {
  EntityBase head;
  uint32_t set0_weapon;          // class 35: the weapon of set 0 (group-3 class 26)
  uint32_t set1_weapon;          // class 35: the weapon of set 1 (group-3 class 25)
  uint32_t launcher;             // the guided-projectile launcher (group-3 class 11)
  uint32_t set0_weapon_pair[2];  // class 24: the two weapons of set 0 (group-3 class 23)
  uint32_t set1_weapon_pair[2];  // class 24: the two weapons of set 1 (group-3 class 24)
  uint32_t mode_effects[3];      // effect objects on the three effect nodes
  int32_t weapon_set;            // 0, 1, anything else: none
  uint32_t aim_object;           // preferred over the linked target by the aim routine, 0 = none
  uint32_t class_record;         // the class's FamilyEClassRecord
  uint32_t track_target;         // 1 in modes 0 and 1: aim without the cone limit
  uint32_t stop_requested;       // 1 once the entity was asked to stop
};
static_assert(offsetof(FamilyEBody, set0_weapon) == 0x26C && offsetof(FamilyEBody, launcher) == 0x274);
static_assert(offsetof(FamilyEBody, set0_weapon_pair) == 0x278 && offsetof(FamilyEBody, set1_weapon_pair) == 0x280);
static_assert(offsetof(FamilyEBody, mode_effects) == 0x288 && offsetof(FamilyEBody, weapon_set) == 0x294);
static_assert(offsetof(FamilyEBody, aim_object) == 0x298 && offsetof(FamilyEBody, class_record) == 0x29C);
static_assert(offsetof(FamilyEBody, track_target) == 0x2A0 && offsetof(FamilyEBody, stop_requested) == 0x2A4);
static_assert(sizeof(FamilyEBody) == 0x2A8);

inline FamilyEBody& family_e_body(uint32_t body) { return guest_ref<FamilyEBody>(body); }

// ---------------------------------------------------------------- the class record
inline constexpr uint32_t FAMILY_E_SMALL_ANIMS = 12;

// One per class: what the register routine points at the game's data and what the class load
// binds. The first ten small-motion handles are the SmallMotionAnimSet the small motion routine
// reads.
struct FamilyEClassRecord {
  uint32_t small_motion_anims[FAMILY_E_SMALL_ANIMS];  // class 24 only
  uint32_t template_model;                            // ResourceHandle of the class model (type 12)
  EntityClassBlock mode0_block;
  MotionAnimSet anims;
  DamageEffectList mode0_damage;
  EntityClassBlock mode1_block;
  DamageEffectList mode1_damage;
  EntityClassBlock mode2_block;
  DamageEffectList mode2_damage;
  WeaponBParams launcher_params;
  uint32_t aim_anim;   // played while the aim rig is raised
  uint32_t halt_anim;  // class 24 only, 0 for class 35
  int32_t weapon_nodes[4];
  int32_t launcher_nodes[4];
  int32_t effect_nodes[3];  // the third is the reference node
  int32_t reference_node_index;
};
static_assert(offsetof(FamilyEClassRecord, template_model) == 0x30 && offsetof(FamilyEClassRecord, mode0_block) == 0x34);
static_assert(offsetof(FamilyEClassRecord, anims) == 0x138 && offsetof(FamilyEClassRecord, mode0_damage) == 0x28C);
static_assert(offsetof(FamilyEClassRecord, mode1_block) == 0x330 && offsetof(FamilyEClassRecord, mode1_damage) == 0x434);
static_assert(offsetof(FamilyEClassRecord, mode2_block) == 0x4D8 && offsetof(FamilyEClassRecord, mode2_damage) == 0x5DC);
static_assert(offsetof(FamilyEClassRecord, launcher_params) == 0x680 && offsetof(FamilyEClassRecord, aim_anim) == 0x8F8);
static_assert(offsetof(FamilyEClassRecord, weapon_nodes) == 0x900 && offsetof(FamilyEClassRecord, effect_nodes) == 0x920);
static_assert(offsetof(FamilyEClassRecord, reference_node_index) == 0x92C);

// The class's values and names behind the record (the game's data in the real image; defaults of
// ours here, family_e_constants.h), in one guest record after it so that the blocks point into it.
inline constexpr uint32_t FAMILY_E_NAME_BYTES = 24;
inline constexpr uint32_t FAMILY_E_DYING_ANIMS = 4;  // mode 0's dying and alternative, modes 1 and 2's
struct FamilyEClassData {
  FamilyEClassRecord record;
  uint32_t values[FAMILY_E_MODES][65];         // block word n of mode k refers to values[k][n]
  float motion_params[FAMILY_E_MODES][16];     // block word 11's record (its first float the mass)
  float anim_values[4];                        // the four values the animation set refers to
  float override_limits[6];                    // c0..c5 of the aim rig's node-override records
  char model[FAMILY_E_NAME_BYTES];
  char anim_names[36][FAMILY_E_NAME_BYTES];
  char small_names[FAMILY_E_SMALL_ANIMS][FAMILY_E_NAME_BYTES];
  char aim_anim[FAMILY_E_NAME_BYTES];
  char halt_anim[FAMILY_E_NAME_BYTES];
  char dying[FAMILY_E_DYING_ANIMS][FAMILY_E_NAME_BYTES];
  char rig_items[3][FAMILY_E_NAME_BYTES];      // the named items the three node-override records turn
  char weapon_nodes[4][FAMILY_E_NAME_BYTES];
  char launcher_nodes[4][FAMILY_E_NAME_BYTES];
  char effect_nodes[2][FAMILY_E_NAME_BYTES];   // the third effect node is the reference node
  char reference_node[FAMILY_E_NAME_BYTES];
  char damage_nodes[2][FAMILY_E_NAME_BYTES];   // class 35's nodes A and B of its damage effects
};
static_assert(offsetof(FamilyEClassData, record) == 0);

// The mode-k block and damage table of a class record (k outside 0..2: mode 0's).
EntityClassBlock& family_e_mode_block(FamilyEClassRecord& r, uint32_t mode);
DamageEffectList& family_e_mode_damage(FamilyEClassRecord& r, uint32_t mode);
uint32_t family_e_mode_block_addr(uint32_t record, uint32_t mode);
// The guest address of a class's record (0 before its registration, and for any other slot).
uint32_t family_e_class_record(uint32_t slot);
// The damage stages each mode's table of the class is built from (node 0 the reference node, 1
// and 2 damage nodes A and B); empty for a slot not of the family.
std::span<const DamageStage> family_e_damage_stages(uint32_t slot);

// ---------------------------------------------------------------- routines
// The routine that the front end calls at a documented guest address.
#define FAMILY_E_ROUTINES(X) X(0x00070260, family_e_stop_motion, cdecl)
GUEST_ROUTINE_ADDRESSES(FAMILY_E_ROUTINES)

// Stored in guest data (class descriptors, callback slots, tick slots): synthetic words.
#define FAMILY_E_ROUTINE_WORDS(X)          \
  X(entity_slot24_class_load, cdecl)       \
  X(entity_slot24_class_unload, cdecl)     \
  X(entity_slot35_class_load, cdecl)       \
  X(entity_slot35_class_unload, cdecl)     \
  X(entity_slot24_class_record, cdecl)     \
  X(entity_slot35_class_record, cdecl)     \
  X(family_e_handle_message, cdecl)        \
  X(family_e_tick, cdecl)                  \
  X(family_e_weapon_set_cycle, cdecl)      \
  X(family_e_surface_callback, cdecl)      \
  X(family_e_aim, cdecl)                   \
  X(family_e_fire_set0, cdecl)             \
  X(family_e_fire_set1, cdecl)
GUEST_ROUTINE_WORDS(FAMILY_E_ROUTINE_WORDS)

// Classes and class data.
void entity_slot24_register(uint32_t registry);
void entity_slot35_register(uint32_t registry);
uint32_t entity_slot24_class_load();
uint32_t entity_slot24_class_unload();
uint32_t entity_slot35_class_load();
uint32_t entity_slot35_class_unload();
uint32_t entity_slot24_class_record();
uint32_t entity_slot35_class_record();
void register_family_e(uint32_t registry);

// The message handler and its cases.
uint32_t family_e_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void family_e_construct(uint32_t handle, uint32_t body);
void family_e_destroy(uint32_t header, uint32_t handle, uint32_t body);
void family_e_mode_request_0(uint32_t header, uint32_t handle, uint32_t body, uint32_t data);
void family_e_mode_request_1(uint32_t header, uint32_t handle, uint32_t body, uint32_t data);
void family_e_mode_request_2(uint32_t header, uint32_t handle, uint32_t body, uint32_t data);
void family_e_select_weapon_set(uint32_t handle, uint32_t body, uint32_t data);
void family_e_start_aiming(uint32_t body);
void family_e_stop_aiming(uint32_t body);
void family_e_aim_rig_on(uint32_t body);
void family_e_aim_rig_off(uint32_t body);
void family_e_halt_enter(uint32_t header, uint32_t handle, uint32_t body);
void family_e_halt_leave(uint32_t body);
void family_e_unit_callback(uint32_t handle, uint32_t body, uint32_t data);
void family_e_destroy_two_effects(uint32_t handle, uint32_t body);
void family_e_destroy_three_effects(uint32_t handle, uint32_t body);
// Stops a player's entity of class 24: no speed, the global motion factor 0, the halt state next.
void family_e_stop_motion(uint32_t entity);

// Set-up and modes.
void family_e_init(uint32_t header, uint32_t handle, uint32_t body, uint32_t record);
void family_e_enter_mode0(uint32_t handle, uint32_t header, uint32_t body);
void family_e_enter_mode1(uint32_t handle, uint32_t header, uint32_t body);
void family_e_enter_mode2(uint32_t handle, uint32_t header, uint32_t body);

// The installed callbacks.
void family_e_weapon_set_cycle(uint32_t handle, uint32_t phase);
void family_e_surface_callback(uint32_t handle);
void family_e_aim(uint32_t handle);
void family_e_fire_set0(uint32_t handle);
void family_e_fire_set1(uint32_t handle);

// The tick and the point defence.
uint32_t family_e_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
void family_e_update_aim_object(uint32_t body);
uint32_t family_e_search_projectile(uint32_t body);
// The mode effects' speed level: 0 at the class's reference speed, 1 at the reference times the
// speed factor, 0 below the small threshold (not a number when the block makes no range).
float family_e_speed_level(uint32_t body);
