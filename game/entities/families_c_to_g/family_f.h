// The armed movers with three modes (entity classes 55 and 41): one class record, one set-up, one
// five-state handler and one set of per-tick routines for both; the classes differ only in their
// class data and in the weapon class of their first weapon (42 for class 55, 39 for class 41).
//
// Per class, one guest record (FamilyFClassData, made at registration) holds the class record the
// entity code reads (FamilyFClassRecord: the template model, one class block per mode, the shared
// animation record, one damage table per mode, node indices), the values behind the three blocks'
// entries, the node-override vectors and the class's names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/entity_base/entity_class_kit.h"
#include "game/entities/families_c_to_g/entity_families_constants.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

// ---------------------------------------------------------------- states and layout numbers
constexpr int16_t FAMILY_F_MODE_0 = 0;
constexpr int16_t FAMILY_F_MODE_1 = 1;
constexpr int16_t FAMILY_F_MODE_2 = 2;
constexpr int16_t FAMILY_F_WRECK = 3;
constexpr int16_t FAMILY_F_COLLAPSE = 4;
constexpr uint32_t FAMILY_F_MODES = 3;
constexpr uint32_t FAMILY_F_EFFECTS = 10;      // attached effects of modes 1 and 2 (the first nine: mode 0's)
constexpr uint32_t FAMILY_F_MOTION_EFFECTS = 9;
constexpr uint32_t FAMILY_F_ANIMS = 36;         // the animation record's handles
constexpr uint32_t FAMILY_F_DEATH_ANIMS = 5;    // mode 0: two plus one alternative; modes 1 and 2: one each
constexpr uint32_t FAMILY_F_AIM_NODES = 3;
constexpr uint32_t FAMILY_F_STAGES = 6;         // damage stages of every mode's table
// The group-4 classes of the attached effects, effect i at effect node i: all ten in modes 1 and 2,
// the first nine as mode 0's motion effects.
inline constexpr uint32_t FAMILY_F_EFFECT_CLASSES[FAMILY_F_EFFECTS] = {31, 31, 36, 37, 37, 37, 37, 37, 37, 26};
// The group-3 classes of the second and third weapons (the first is the class's own).
constexpr uint32_t FAMILY_F_WEAPON_B_CLASS = 35, FAMILY_F_WEAPON_C_CLASS = 22;
// The camera-mode codes the modes give a linked player object.
constexpr uint32_t FAMILY_F_CAMERA_CODE_MODE_0 = 1, FAMILY_F_CAMERA_CODE_MODES_1_2 = 7;

// ---------------------------------------------------------------- the class record
struct FamilyFClassRecord {
  uint32_t model_resource;        // the template model instance (ResourceHandle)
  EntityClassBlock block_0;       // state_blocks[0]
  MotionAnimSet anim_record;      // shared by the three blocks; also: ClassAnimationRecord, ClassAnimTable
  DamageEffectList damage_0;      // mode_damage_effects[0]; also: DamageEffectTable
  EntityClassBlock block_1;       // state_blocks[1]
  DamageEffectList damage_1;      // mode_damage_effects[1]
  EntityClassBlock block_2;       // state_blocks[2]
  DamageEffectList damage_2;      // mode_damage_effects[2]
  float aim_cone_limit;           // aim node 0 follows the target within this angle of the facing axis
  uint32_t deploy_anim;           // ResourceHandle (type 9) of the deploy pose
  int32_t weapon_nodes[3];        // where weapon_a, weapon_b, weapon_c sit
  int32_t effect_nodes[FAMILY_F_EFFECTS];  // the tenth is the reference node
  int32_t reference_node_index;
};
static_assert(offsetof(FamilyFClassRecord, block_0) == 4 && offsetof(FamilyFClassRecord, anim_record) == 264);
static_assert(offsetof(FamilyFClassRecord, damage_0) == 604 && offsetof(FamilyFClassRecord, block_1) == 768);
static_assert(offsetof(FamilyFClassRecord, damage_1) == 1028 && offsetof(FamilyFClassRecord, block_2) == 1192);
static_assert(offsetof(FamilyFClassRecord, damage_2) == 1452 && offsetof(FamilyFClassRecord, aim_cone_limit) == 1616);
static_assert(offsetof(FamilyFClassRecord, deploy_anim) == 1620 && offsetof(FamilyFClassRecord, weapon_nodes) == 1624);
static_assert(offsetof(FamilyFClassRecord, effect_nodes) == 1636);
static_assert(offsetof(FamilyFClassRecord, reference_node_index) == 1676 && sizeof(FamilyFClassRecord) == 1680);

// The block and damage table of mode m (0-2) inside the record, by byte offset.
constexpr uint32_t family_f_block_offset(uint32_t m) {
  return m == 0 ? offsetof(FamilyFClassRecord, block_0)
                : m == 1 ? offsetof(FamilyFClassRecord, block_1) : offsetof(FamilyFClassRecord, block_2);
}
constexpr uint32_t family_f_damage_offset(uint32_t m) {
  return m == 0 ? offsetof(FamilyFClassRecord, damage_0)
                : m == 1 ? offsetof(FamilyFClassRecord, damage_1) : offsetof(FamilyFClassRecord, damage_2);
}

// The class's names, each a zero-ended text of FAMILY_F_NAME_BYTES.
struct FamilyFNames {
  char model[FAMILY_F_NAME_BYTES];
  char aim_items[FAMILY_F_AIM_NODES][FAMILY_F_NAME_BYTES];
  char anims[FAMILY_F_ANIMS][FAMILY_F_NAME_BYTES];
  char deploy[FAMILY_F_NAME_BYTES];
  char deaths[FAMILY_F_DEATH_ANIMS][FAMILY_F_NAME_BYTES];
  char damage_nodes[2][FAMILY_F_NAME_BYTES];
  char weapon_nodes[3][FAMILY_F_NAME_BYTES];
  char effect_nodes[FAMILY_F_MOTION_EFFECTS][FAMILY_F_NAME_BYTES];
  char reference[FAMILY_F_NAME_BYTES];
};

// One per class in the guest heap: the class record first, then its data.
struct FamilyFClassData {
  FamilyFClassRecord record;
  uint32_t values[FAMILY_F_MODES][65];           // what each mode block's entries point to
  float motion_params[FAMILY_F_MODES][16];       // each block's entry 11 record (its first float: the mass)
  Vec3 override_vectors[FAMILY_F_AIM_NODES][2];  // u and v of each aim node's limits
  float anim_values[4];                          // what the animation record's first four words point to
  float secondary_scale;  // the mode-0 fire routine's secondary value: scale x the unit's kind + base
  float secondary_base;
  FamilyFNames names;
};

// ---------------------------------------------------------------- the body
struct FamilyFBody {
  EntityBase base;
  uint32_t weapon_a;  // group 3, class 42 (slot 55) or 39 (slot 41); draws on the second reserve
  uint32_t weapon_b;  // group 3, class 35; draws on the first reserve
  uint32_t weapon_c;  // group 3, class 22; draws on the first reserve
  uint32_t effects[FAMILY_F_EFFECTS];
  int32_t weapon_mode;    // 0, 1 or 2 (any word message 1009 brings is kept)
  uint32_t class_record;  // guest address of the class's FamilyFClassRecord
  Vec3 seen_point;        // where the target (or an attacker) was last seen
  uint32_t seen_time;     // game_clock_ms when seen_point was taken, 0 = none
  int32_t engaged;        // 1: the steering behaviour follows the current target
};
static_assert(offsetof(FamilyFBody, weapon_a) == 0x26C && offsetof(FamilyFBody, effects) == 0x278);
static_assert(offsetof(FamilyFBody, weapon_mode) == 0x2A0 && offsetof(FamilyFBody, class_record) == 0x2A4);
static_assert(offsetof(FamilyFBody, seen_point) == 0x2A8 && offsetof(FamilyFBody, seen_time) == 0x2B4);
static_assert(offsetof(FamilyFBody, engaged) == 0x2B8 && sizeof(FamilyFBody) == 0x2BC);

// ---------------------------------------------------------------- classes and class data
#define FAMILY_F_CLASSES(X) X(55, 42) X(41, 39)

#define FAMILY_F_DECLARE(s, w)                    \
  void entity_slot##s##_register(uint32_t registry); \
  uint32_t entity_slot##s##_class_record();       \
  uint32_t entity_slot##s##_class_load();         \
  uint32_t entity_slot##s##_class_unload();       \
  uint32_t entity_slot##s##_class_load_routine_word(); \
  uint32_t entity_slot##s##_class_unload_routine_word();
FAMILY_F_CLASSES(FAMILY_F_DECLARE)
#undef FAMILY_F_DECLARE

// Registers both classes in the entity registry.
void register_family_f(uint32_t registry);
// The class's guest data (its record first) by class slot, 0 for a slot of another class or
// before its registration.
uint32_t family_f_class_data(uint32_t slot);
// The damage stages every mode's table of every class is built from (node 0 and 1 the two damage
// nodes, 2 the reference node).
std::span<const DamageStage> family_f_damage_stages();
// The group-3 class of the first weapon of a class slot.
uint32_t family_f_weapon_a_class(uint32_t slot);

// ---------------------------------------------------------------- per-tick routines
uint32_t family_f_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
void family_f_motion_effects(uint32_t handle);
void family_f_aim_nodes_track(uint32_t handle);
void family_f_fire_tick_a(uint32_t handle);
void family_f_fire_tick_b(uint32_t handle);
void family_f_cycle_weapon_mode(uint32_t handle, uint32_t phase);
uint32_t family_f_tick_routine_word();
uint32_t family_f_motion_effects_routine_word();
uint32_t family_f_aim_nodes_track_routine_word();
uint32_t family_f_fire_tick_a_routine_word();
uint32_t family_f_fire_tick_b_routine_word();
uint32_t family_f_cycle_weapon_mode_routine_word();

// ---------------------------------------------------------------- set-up and routine sets
void family_f_construct(uint32_t handle, uint32_t body);
void family_f_init(uint32_t handle, uint32_t body, uint32_t header, uint32_t record);
void family_f_enter_mode_0(uint32_t body, uint32_t header, uint32_t handle);
void family_f_enter_mode_1(uint32_t body, uint32_t header, uint32_t handle);
void family_f_enter_mode_2(uint32_t body, uint32_t header, uint32_t handle);
void family_f_apply_deploy_pose(uint32_t body);
void family_f_release_deploy_pose(uint32_t body);
void family_f_destroy_nine_effects(uint32_t handle, uint32_t body);
void family_f_destroy_ten_effects(uint32_t handle, uint32_t body);

// ---------------------------------------------------------------- the message handler
uint32_t family_f_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t payload,
                                 uint32_t now);
uint32_t family_f_handle_message_routine_word();
void family_f_mode_request_0(uint32_t handle, uint32_t header, uint32_t body, uint32_t payload);
void family_f_mode_request_1(uint32_t handle, uint32_t header, uint32_t body, uint32_t payload);
void family_f_mode_request_2(uint32_t handle, uint32_t header, uint32_t body, uint32_t payload);
void family_f_set_weapon_mode(uint32_t header, uint32_t handle, uint32_t body, uint32_t payload);
void family_f_activate(uint32_t body);
void family_f_deactivate(uint32_t body);
uint32_t family_f_note_attacker(uint32_t handle, uint32_t body, uint32_t attacker, uint32_t attacker_body);
void family_f_destroy(uint32_t header, uint32_t handle, uint32_t body);
