// Weapon classes: the records every weapon shares (the head of its body) and those of the
// particle-projectile kind (kind A): its tuning record (the class's values, which the class data
// references one by one), its class data block and its instance body.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/object_framework/weapons.h"
#include "game/resources/sound_set_type.h"

// The first seven words of every weapon body. The kind's MSG_INIT copies the creation record in:
// record words 4 (flash node) and 5 (energy) land in head words 7 and 6.
struct WeaponHead {
  uint32_t class_data;  // the class data block of the instance's own class
  uint32_t owner;       // ObjectHandle of the owning entity
  uint32_t model;       // ResourceHandle of the model the weapon fires from (0 = none)
  int32_t muzzle_node;  // -1 = none
  uint32_t last_shot;   // game ms of the last accepted shot
  uint32_t energy;      // guest address of the owner's energy float, 0 = draws none
  int32_t flash_node;   // where an accepted request shows the muzzle flash, -1 = none
};
static_assert(sizeof(WeaponHead) == 28);
static_assert(offsetof(WeaponHead, class_data) == weapon_field::CLASS_DATA &&
              offsetof(WeaponHead, owner) == weapon_field::OWNER && offsetof(WeaponHead, model) == weapon_field::MODEL);
static_assert(offsetof(WeaponHead, last_shot) == weapon_field::LAST_SHOT &&
              offsetof(WeaponHead, flash_node) == weapon_field::NODE && offsetof(WeaponHead, energy) == 20);

// The seven values every firing class starts its tuning with; the class data's common head
// references them in this order.
struct WeaponCommonTuning {
  float cost;         // energy of one shot
  uint32_t value_b;   // two values the kinds built here do not read: the float bits of the
  uint32_t value_c;   // distance band (nearest, farthest) the unit rules choose a weapon's row by
  uint32_t interval;  // minimum ms between two shots
  float damage;
  float speed;  // projectile speed
  float alert_radius;
};
static_assert(sizeof(WeaponCommonTuning) == 28);

// ---------------------------------------------------------------- kind A
struct WeaponATuning {
  WeaponCommonTuning common;
  // The twelve main values (the twelfth is three floats).
  float aim_cone;
  uint32_t main_2_to_6[5];
  int32_t max_particles;
  int32_t particle_life_ms;
  uint32_t main_9;
  float step;
  float particle_size;
  float colour[3];  // red, green, blue on 0-255
  // The burst timing.
  int32_t burst_first;
  int32_t shot_interval_ms;
  int32_t shot_jitter_ms;
  int32_t rest_ms;
  int32_t rest_jitter_ms;
  int32_t burst_count;
  int32_t burst_jitter;
};
static_assert(sizeof(WeaponATuning) == 28 * 4);
static_assert(offsetof(WeaponATuning, max_particles) == 0x34 && offsetof(WeaponATuning, burst_first) == 0x54);

// References (guest addresses) into the class's tuning record, then what the class load fills.
struct WeaponAClassData {
  uint32_t common[7];  // WeaponCommonTuning, field by field
  uint32_t main[12];
  uint32_t burst[7];
  uint32_t material;  // type-2 ResourceHandle, 0 when not loaded
  ResourceHandleList sounds;
  uint32_t muzzle_class;  // effect class spawned at each barrel that fires
  uint32_t hit_class;     // effect class spawned where a projectile hits anything but terrain or water
};
static_assert(offsetof(WeaponAClassData, material) == 26 * 4 && sizeof(WeaponAClassData) == 47 * 4);

constexpr int32_t WEAPON_A_MUZZLES = 2;
constexpr int32_t WEAPON_A_BARRELS = 3;

struct WeaponABody {
  WeaponHead head;
  uint32_t class_data;  // the same block as head.class_data
  uint32_t particles;   // the slot's own particle system (type 30)
  uint32_t spare;
  uint32_t rest_until;  // game ms before which requests are refused
  uint32_t next_shot;   // game ms of the running burst's next shot
  int32_t shots_left;
  uint32_t free_fire;
  float scatter;
  // The muzzle layout, written by the owner after creation.
  int32_t fire_pattern;  // 0-4
  int32_t muzzle_nodes[WEAPON_A_MUZZLES];
  int32_t muzzle_count;
  int32_t barrel_counts[WEAPON_A_MUZZLES];
  Vec3 barrel_offsets[WEAPON_A_MUZZLES][WEAPON_A_BARRELS];  // in the node's frame
  int32_t muzzle_cursor;
  int32_t barrel_cursors[WEAPON_A_MUZZLES];
};
static_assert(sizeof(WeaponABody) == 168);
static_assert(offsetof(WeaponABody, particles) == 32 && offsetof(WeaponABody, shots_left) == 48);
static_assert(offsetof(WeaponABody, fire_pattern) == 60 && offsetof(WeaponABody, barrel_offsets) == 84);
static_assert(offsetof(WeaponABody, muzzle_cursor) == 156 && offsetof(WeaponABody, barrel_cursors) == 160);

// ---------------------------------------------------------------- kind B
constexpr int32_t WEAPON_B_LAUNCHERS = 4;
constexpr int32_t WEAPON_B_ENTRIES = 16;  // four per launcher
constexpr int32_t WEAPON_B_COUNTERS = 17;

// The parameter block an owner copies into a launcher (weapon_set_param_block).
struct WeaponBParams {
  int32_t launch_mode;
  int32_t launcher_count;
  int32_t second_count;
  uint32_t launcher_models[WEAPON_B_LAUNCHERS];
  int32_t launcher_nodes[WEAPON_B_LAUNCHERS];
  Vec3 offsets[WEAPON_B_ENTRIES];
  Vec3 directions[WEAPON_B_ENTRIES];
  Vec3 third_vectors[WEAPON_B_ENTRIES];
  int32_t random_base;
  int32_t random_span;
  int32_t target_stagger;
};
static_assert(sizeof(WeaponBParams) == 632 && offsetof(WeaponBParams, offsets) == 44);

// The class data of a launcher: the common head only, no projectile speed (a launcher never aims).
struct WeaponBClassData {
  uint32_t common[7];
};

// What a launcher hands each entity it launches (by reference in the entity's init record).
struct WeaponLaunchRecord {
  uint32_t weapon;    // the launcher's own handle
  int32_t share;      // the request's per-target count / the launcher count
  int32_t stagger;    // the target's index x the block's target stagger
  uint32_t one;       // 1
  int32_t launcher;   // the launcher index of this entity
  uint32_t zero[3];
};
static_assert(sizeof(WeaponLaunchRecord) == 32);

struct WeaponBBody {
  WeaponHead head;
  uint32_t class_data;
  WeaponBParams params;
  int32_t counters[WEAPON_B_COUNTERS];
};
static_assert(sizeof(WeaponBBody) == 732 && offsetof(WeaponBBody, params) == 32 &&
              offsetof(WeaponBBody, counters) == 664);

// ---------------------------------------------------------------- kind E
struct WeaponETuning {
  WeaponCommonTuning common;
  float aim_cone;
  float directed_factor;  // the directed shot's damage factor
  int32_t particle_count;
  int32_t particle_life_ms;
  float step;
  float particle_size;
};
static_assert(sizeof(WeaponETuning) == 13 * 4);

// The kind's twelve references, in order; those that name a head value point at the same word.
struct WeaponEKindRefs {
  uint32_t aim_cone, damage, directed_factor, cost, value_b, value_c, interval, particle_count, particle_life, speed,
      step, particle_size;
};
static_assert(sizeof(WeaponEKindRefs) == 48);

struct WeaponEClassData {
  uint32_t common[7];
  WeaponEKindRefs kind;
  uint32_t material;
  ResourceHandleList sounds;
};
static_assert(offsetof(WeaponEClassData, material) == 76 && sizeof(WeaponEClassData) == 76 + 4 + 72);

struct WeaponEBody {
  WeaponHead head;
  uint32_t class_data;
  uint32_t kind_refs;     // the class data's WeaponEKindRefs
  uint32_t particles;     // the slot's own particle system (type 30)
  uint32_t fire_routine;  // routine word of the aimed or the directed fire
  float shot_damage;      // the last directed shot's damage
};
static_assert(sizeof(WeaponEBody) == 48);

// ---------------------------------------------------------------- kind D
struct WeaponDTuning {
  WeaponCommonTuning common;
  float aim_cone;
  int32_t burst_ms;  // what owners time their firing by
  int32_t particle_count;
  int32_t particle_life_ms;
  float step;  // the particle system's step value, and the divisor of the hit amount
  float particle_size;
  float colour[3];  // red, green, blue
};
static_assert(sizeof(WeaponDTuning) == 16 * 4);

// The kind's thirteen references, in order; those that name a head value point at the same word.
struct WeaponDKindRefs {
  uint32_t aim_cone, damage, cost, value_b, value_c, interval, burst, particle_count, particle_life, speed, step,
      particle_size, colour;
};
static_assert(sizeof(WeaponDKindRefs) == 52);

struct WeaponDClassData {
  uint32_t common[7];
  WeaponDKindRefs kind;
  uint32_t material;
  ResourceHandleList sounds;
  uint32_t muzzle_class;
  uint32_t hit_class;
};
static_assert(offsetof(WeaponDClassData, material) == 80 && sizeof(WeaponDClassData) == 80 + 4 + 72 + 8);

struct WeaponDBody {
  WeaponHead head;
  uint32_t class_data;
  uint32_t particles;        // the slot's own particle system (type 30)
  uint32_t particle_record;  // the system's record as the last emit returned it, 0 before a shot
  uint32_t target;           // the last shot's first target
  float scatter;
  Vec3 owner_velocity;
};
static_assert(sizeof(WeaponDBody) == 60);

// ---------------------------------------------------------------- slot 33, the particle gun
// The class's values: the common head, then those its routines read from the record itself.
struct Weapon33Tuning {
  WeaponCommonTuning common;
  float aim_cone;
  float colour[3];  // red, green, blue, 0-255
  float step;       // the particle system's step value
  float emit_value;  // handed to every emitted particle
  float splash_inner, splash_outer;  // the splash damage's two radii
};
static_assert(sizeof(Weapon33Tuning) == 15 * 4);

struct Weapon33ClassData {
  uint32_t common[7];
  ResourceHandleList sounds;
  uint32_t material;
};
static_assert(offsetof(Weapon33ClassData, sounds) == 28);

struct Weapon33Body {
  WeaponHead head;
  uint32_t particles;  // the slot's own particle system (type 30)
};
static_assert(sizeof(Weapon33Body) == 32);

// ---------------------------------------------------------------- kind C, the ray weapons
// The common head's third value is the ray's range (a float in value_c's word).
struct WeaponCTuning {
  WeaponCommonTuning common;
  float aim_cone;
  uint32_t trail_life_ms;  // the trail points' lifetime
  uint32_t trail_param_a;  // the trail's two draw parameters, copied as they stand
  int32_t shot_delay_ms;   // between the fire command and the shot
  uint32_t trail_param_b;
  float colour[3];  // red, green, blue, 0-255 (the low eight bits of each, truncated)
};
static_assert(sizeof(WeaponCTuning) == 15 * 4);

// The kind's eleven references, in order; those that name a head value point at the same word.
struct WeaponCKindRefs {
  uint32_t aim_cone, damage, cost, value_b, range, interval, trail_life, trail_param_a, shot_delay, trail_param_b,
      colour;
};
static_assert(sizeof(WeaponCKindRefs) == 44);

struct WeaponCClassData {
  uint32_t common[7];
  WeaponCKindRefs kind;
  uint32_t material;
  ResourceHandleList sounds;
  uint32_t muzzle_class;
  uint32_t hit_class;
};
static_assert(offsetof(WeaponCClassData, material) == 72 && sizeof(WeaponCClassData) == 72 + 4 + 72 + 8);

struct WeaponCBody {
  WeaponHead head;
  uint32_t class_data;  // the same block as head.class_data
  uint32_t trail;       // the slot's own trail (resource type 13)
  uint32_t unused;
  float scatter;        // the last fire command's scatter
};
static_assert(sizeof(WeaponCBody) == 44);
