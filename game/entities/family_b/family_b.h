// The guided projectiles' records: a group body (the common entity head, then the group's own
// fields and its four sub-projectiles) and a class's guest-resident block. Eight classes share
// them and differ only in the values their blocks point to.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/entity_base/entity_base_constants.h"  // FAMILY_B_FIRST_SLOT, FAMILY_B_LAST_SLOT
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/resources/sound_set_type.h"
#include "game/weapon_classes/weapon_records.h"

inline constexpr uint32_t FAMILY_B_SUBS = 4;       // sub-projectiles per group
inline constexpr uint32_t FAMILY_B_PARTS = 2;      // part instances per sub-projectile
inline constexpr uint32_t FAMILY_B_PARAMS = 19;    // the family parameters P0..P18

struct SubProjectile {
  uint32_t parts[FAMILY_B_PARTS];  // part instances, the first part_count used
  uint32_t effect_object;          // the accompanying effect (group 4), 0 = none
  uint32_t active;                 // non-zero from ignition until it detonates
  float spin_phase;
  float swirl_radius;
  float spin_period;  // signed: the sense of the turning
  float swell_period;
  Vec3 armed_position;  // where ignition armed it
  Vec3 shown_position;  // where its parts stand; the hit point after a hit
};
static_assert(sizeof(SubProjectile) == 56);
static_assert(offsetof(SubProjectile, active) == 12 && offsetof(SubProjectile, shown_position) == 44);

// The launcher's launch record (what a launcher hands each group it creates).
using LaunchRecord = WeaponLaunchRecord;

struct FamilyBBody {
  EntityBase head;        // player_object holds the owner entity
  uint32_t class_block;   // the class's FamilyBClassBlock
  uint32_t target_handle;
  uint32_t param_block;   // the same block, read for P0..P18
  float target_distance;  // as the last re-aim measured it
  Vec3 path_position;
  uint32_t launch_time_ms;
  uint32_t next_reaim_ms;
  int32_t live_sub_projectiles;
  int32_t owner_unit_kind;  // -1 until the first flight step
  int32_t side;
  int32_t part_count;
  SubProjectile subs[FAMILY_B_SUBS];
  uint32_t wait_ms;
  uint32_t ignition_ms;
  LaunchRecord launch;
};
static_assert(offsetof(FamilyBBody, class_block) == 0x26C && offsetof(FamilyBBody, target_handle) == 0x270);
static_assert(offsetof(FamilyBBody, target_distance) == 0x278 && offsetof(FamilyBBody, path_position) == 0x27C);
static_assert(offsetof(FamilyBBody, launch_time_ms) == 0x288 && offsetof(FamilyBBody, live_sub_projectiles) == 0x290);
static_assert(offsetof(FamilyBBody, part_count) == 0x29C && offsetof(FamilyBBody, subs) == 0x2A0);
static_assert(offsetof(FamilyBBody, wait_ms) == 0x380 && offsetof(FamilyBBody, launch) == 0x388);
static_assert(sizeof(FamilyBBody) == 0x3A8);

// One per class, directly the class's statics: the parameter words, the common class block, the
// resources bound at class load.
struct FamilyBClassBlock {
  uint32_t params[FAMILY_B_PARAMS];  // each the address of one 32-bit value of the class
  EntityClassBlock block;
  uint32_t vxo;    // the part list (resource type 8)
  uint32_t spare;  // released at unload; nothing fills it
  ResourceHandleList ignition_sounds;
  ResourceHandleList launch_sounds;
};
static_assert(offsetof(FamilyBClassBlock, block) == 19 * 4);
static_assert(offsetof(FamilyBClassBlock, vxo) == 19 * 4 + sizeof(EntityClassBlock));

// A class's values, in one guest record after its block (so that the block's words point into it).
struct FamilyBClassData {
  FamilyBClassBlock head;
  uint32_t values[FAMILY_B_PARAMS];
  uint32_t block_values[4];  // class-block words 0, 1, 12, 58
  char names[3][16];         // part list, ignition sound, launch sound
};

// ---------------------------------------------------------------- classes (registration, loads)
#define FAMILY_B_CLASSES(X) X(77) X(76) X(73) X(72) X(75) X(74) X(71) X(70)
#define FAMILY_B_DECLARE(s)                                   \
  void entity_slot##s##_register(uint32_t registry);          \
  void entity_slot##s##_class_load();                         \
  void entity_slot##s##_class_unload();                       \
  uint32_t entity_slot##s##_class_block();                    \
  uint32_t entity_slot##s##_class_load_routine_word();        \
  uint32_t entity_slot##s##_class_unload_routine_word();
FAMILY_B_CLASSES(FAMILY_B_DECLARE)
#undef FAMILY_B_DECLARE
// Registers the eight classes.
void register_family_b(uint32_t registry);
// The class block of slot 70..77, 0 for any other slot or before registration.
uint32_t family_b_class_block(uint32_t slot);
void family_b_construct_slot(uint32_t header, uint32_t body, uint32_t handle);

// ---------------------------------------------------------------- handler and states
uint32_t family_b_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
uint32_t family_b_handle_message_routine_word();
void family_b_init(uint32_t header, uint32_t body, uint32_t handle, uint32_t record);
void family_b_detonate_all(uint32_t handle, uint32_t body, uint32_t payload, uint32_t effect_class);
void family_b_destroy(uint32_t header, uint32_t handle, uint32_t body);
void family_b_release_parts(uint32_t body);
void family_b_ignite(uint32_t header, uint32_t handle, uint32_t now);
void family_b_launch(uint32_t header, uint32_t handle, uint32_t now);

// ---------------------------------------------------------------- ticks and the incoming table
uint32_t family_b_tick_ignition(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t family_b_tick_flight(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t family_b_tick_ignition_routine_word();
uint32_t family_b_tick_flight_routine_word();
void family_b_place_parts(uint32_t body, int32_t count);
uint32_t family_b_register_incoming(uint32_t target, uint32_t target_body, uint32_t own);
// The slot of the oldest group still homing on the entity, -1 when none; slots of groups gone,
// spent or homing on something else are cleared. The guided-projectile warning and the radar's
// projectile arrows ask it for the entity a player controls.
int32_t family_b_oldest_incoming(uint32_t entity, uint32_t entity_body);

// ---------------------------------------------------------------- flight
Vec3 family_b_guidance(uint32_t body, uint32_t own, uint32_t now);
void family_b_ignition_motion(uint32_t body);
Vec3 family_b_flight_motion(uint32_t body, const Vec3& force);
void family_b_sub_projectile_step(uint32_t handle, int32_t count, uint32_t now);

// The value of family parameter k of a group (0 when its block or the word is missing).
float family_b_param(uint32_t body, uint32_t k);
int32_t family_b_param_int(uint32_t body, uint32_t k);
