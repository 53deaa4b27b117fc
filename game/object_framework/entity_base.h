// Entity records: EntityBase, the common 0x26C-byte head of every entity body (object group 2),
// with its link record, flag bits and callback slots; EntityInitRecord, the 92-byte MSG_INIT data
// of an entity; CreationRecord, the 84-byte MSG_INIT data of a data-driven spawned object (group
// 4). Game code of every entity subsystem reads these fields by offset, so every offset is fixed
// here and asserted; use the fields, never raw offsets.
//
// The record lives with the object framework's entity group base, the lowest folder that reads
// it; the entity base behaviour and the entity classes build on it.
//
// Names. The entity records' own description names each field; the descriptions of the entity
// classes use other names for some of them, noted on the field ("also: ..."). Where those
// descriptions say something about a field that this layout does not bear out, the note says so.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"

// ---------------------------------------------------------------- flag bits (EntityBase::flags)
constexpr uint32_t ENTITY_FLAG_DEAD = 0x1;
constexpr uint32_t ENTITY_FLAG_FAMILY_A_STATE = 0x2;  // with 0x8 it stops primary regeneration
constexpr uint32_t ENTITY_FLAG_FIRE_PRIMARY = 0x4;    // also: ENTITY_FLAG_FIRE_1
constexpr uint32_t ENTITY_FLAG_FIRE_SECONDARY = 0x8;  // also: ENTITY_FLAG_FIRE_2, ENTITY_FLAG_FIRE_LAUNCHER
constexpr uint32_t ENTITY_FLAG_FIRE_OPTION = 0x10;    // passed on with every fire request
constexpr uint32_t ENTITY_FLAG_PHASE_BOTH = 0x20;     // phase routine before and after the motion step
constexpr uint32_t ENTITY_FLAG_PHASE_AFTER = 0x40;    // phase routine after the motion step only
constexpr uint32_t ENTITY_FLAG_ANIM_HOLD = 0x80;
// Runs flagged_routine each tick; also: ENTITY_FLAG_NODE_OVERRIDES, ENTITY_AIM_NODES, ENTITY_FLAG_AIM_ACTIVE.
constexpr uint32_t ENTITY_FLAG_RUN_FLAGGED = 0x100;
constexpr uint32_t ENTITY_FLAG_ALT_STANCE = 0x200;
constexpr uint32_t ENTITY_FLAG_GROUND_EFFECTS = 0x400;
constexpr uint32_t ENTITY_FLAG_BANK_WRAP = 0x800;
constexpr uint32_t ENTITY_FLAG_LANDING = 0x1000;
// Set in the owner by a weapon that accepts a fire message; the weapons' own description has the
// weapon set it when a shot fails for want of supply. Cleared by every tick before the fire step.
constexpr uint32_t ENTITY_FLAG_FIRE_ACCEPTED = 0x2000;
constexpr uint32_t ENTITY_FLAG_NO_GRAVITY = 0x4000;
// A player's entity (EntityInitRecord::player_flag). The launcher family calls the bit
// ENTITY_FLAG_LAUNCH_ANY_DIRECTION and the damage rules read it as "the game factors scale its
// damage": those are readers of the same bit.
constexpr uint32_t ENTITY_FLAG_PLAYER = 0x8000;
constexpr uint32_t ENTITY_FLAG_WATER_EFFECTS = 0x10000;
constexpr uint32_t ENTITY_FLAG_PIPELINE_4_CLASS = 0x20000;
// An entity an entity owner spawned from its template; with ENTITY_FLAG_AIM_EXCLUSION (bit 19) also
// when the template's object was a player's controller object.
constexpr uint32_t ENTITY_FLAG_OWNER_SPAWNED = 0x40000;
constexpr uint32_t ENTITY_FLAG_AIM_EXCLUSION = 0x80000;

// ---------------------------------------------------------------- motion flag bits (motion_flags)
constexpr uint32_t MOTION_FLAG_GROUND_CONTACT = 0x1;  // also: the support bit of the control pipelines
constexpr uint32_t MOTION_FLAG_VERTICAL_DRIVE = 0x2;
constexpr uint32_t MOTION_FLAG_SIDESTEP = 0x4;
constexpr uint32_t MOTION_FLAG_FULL_DRIVE = 0x8;  // also: MOTION_BOOST

// ---------------------------------------------------------------- records
// The entity's link record (EntityBase +0x1A0..+0x1D7).
struct EntityLinkRecord {
  uint32_t active;
  int16_t count;
  uint16_t reserved;
  uint32_t entries[8];  // handles of linked objects, entry 0 first
  uint32_t owner;       // the entity's own handle
  uint32_t current;     // handle of the current link
  uint32_t changed_ms;  // game time of the last link change
  uint32_t hold_until_ms;  // game time before which the link does not change
};
static_assert(sizeof(EntityLinkRecord) == 56);

struct EntityBase {
  uint32_t class_block;  // guest address of the EntityClassBlock
  uint32_t flags;        // ENTITY_FLAG_ bits
  Vec3 position;
  Vec3 velocity;
  // The four drive inputs. Also: control_forward/side/up/boost, input_forward/side/up/boost, the
  // "speed ratio" (+0x20) and, in the object framework's steering, the four order words.
  float drive_forward;
  float drive_lateral;
  float drive_vertical;
  float full_drive;
  Mat3 orientation;  // columns: lateral, vertical, forward axis
  // y yaw rate, z bank rate. Also: the second motion vector, the turn rates; the object
  // framework's steering names x the pitch rate and y the heading rate.
  Vec3 angular_velocity;
  // x yaw demand, z roll demand; y is not used by the base routines (the behaviours' description
  // calls it control_pitch). Also: control_turn (+0x60), input_roll (+0x68).
  Vec3 angular_demand;
  // Bank (roll) angle in degrees and the bank target. The entity classes' descriptions call these
  // two floats heading and pitch; the motion stages read them as roll and roll target.
  float bank;
  float bank_target;
  uint32_t push_ticks;  // also: hit-force ticks, hit-reaction counter
  // Decaying push, also: hit force, knock-back force, external_force. (The launcher family lists
  // external_force after the incoming table; the field lies here.)
  Vec3 push;
  uint32_t motion_flags;       // MOTION_FLAG_ bits of the current tick
  uint32_t motion_flags_prev;  // also: prev_motion_flags
  // EntityCallbackSlots: five guest routine words, 0 = none, called by entity_base_tick.
  uint32_t motion_routine;        // also: motion slot, entry 1 `motion`
  uint32_t after_motion_routine;  // also: surface slot, entry 2 `surface`
  uint32_t flagged_routine;       // while ENTITY_FLAG_RUN_FLAGGED; also: aim slot, entry 3 `track`
  uint32_t fire_routine;          // while a fire bit is set; also: entry 4 `act`
  uint32_t phase_routine;         // also: entry 5 `phase`, two-phase routine
  uint32_t behaviour_handles[2];  // also: behaviour slots 0 and 1, attached-object handles
  // The two weapon supplies, each followed by the first word of its weapon's body (the weapon's
  // class data). Also: WeaponSlotRecord, WeaponLink, weapon_reserve_0/weapon_data_0, energy values.
  float primary_supply;
  uint32_t primary_supply_word;
  float secondary_supply;
  uint32_t secondary_supply_word;
  Vec3 reference_point;   // world position of the class's reference node
  Vec3 reference_offset;  // reference_point - position at set-up
  // Four objects per entry of the class's DamageEffectList.
  uint32_t damage_effect_handles[10][4];
  uint32_t unused_170;
  float hit_points;
  float full_drive_reserve;  // the third regenerating value
  float shield;
  uint32_t mode;
  int32_t side;
  float charge;
  uint32_t player_object;  // player (camera controller) object linked through MSG_LINK
  uint32_t notify_target;
  uint32_t model;  // ResourceHandle of the scene instance; type 12 (the u16 at +0x196) is a Model
  int32_t actor_info_index;  // ActorInfoRecord slot, -1 (or anything outside 0..37) = none
  uint32_t cleared_19c;
  EntityLinkRecord link;
  uint32_t targeted_time;
  uint32_t attacker_handles[4];  // also: IncomingTable
  uint32_t attacker_values[4];
  uint32_t cleared_1fc;
  Vec3 facing_direction;
  Vec3 preferred_direction;  // also: desired_direction
  uint32_t orient_word;      // also: flip_signal
  int32_t los_cache_index;
  uint32_t watch_conditions[8];  // also: damage_condition_slots, damage watchers
  uint32_t level_extra_a;  // the version-7 level word: read from the level, read by nothing
  uint32_t level_extra_b;  // also: the level word; non-zero keeps the entity off the radar
  int32_t landing_timer_ms;
  float aim_scatter[2];
  Vec3 aim_last_point;
  float launch_request;
  int32_t secondary_count_max;
  uint32_t speech_table;  // also: cue_table, the SoundCueEntry table
};
static_assert(sizeof(EntityBase) == 0x26C);
static_assert(offsetof(EntityBase, flags) == 0x004 && offsetof(EntityBase, position) == 0x008);
static_assert(offsetof(EntityBase, velocity) == 0x014 && offsetof(EntityBase, drive_forward) == 0x020);
static_assert(offsetof(EntityBase, drive_lateral) == 0x024 && offsetof(EntityBase, drive_vertical) == 0x028);
static_assert(offsetof(EntityBase, full_drive) == 0x02C && offsetof(EntityBase, orientation) == 0x030);
static_assert(offsetof(EntityBase, angular_velocity) == 0x054 && offsetof(EntityBase, angular_demand) == 0x060);
static_assert(offsetof(EntityBase, bank) == 0x06C && offsetof(EntityBase, bank_target) == 0x070);
static_assert(offsetof(EntityBase, push_ticks) == 0x074 && offsetof(EntityBase, push) == 0x078);
static_assert(offsetof(EntityBase, motion_flags) == 0x084 && offsetof(EntityBase, motion_flags_prev) == 0x088);
static_assert(offsetof(EntityBase, motion_routine) == 0x08C && offsetof(EntityBase, after_motion_routine) == 0x090);
static_assert(offsetof(EntityBase, flagged_routine) == 0x094 && offsetof(EntityBase, fire_routine) == 0x098);
static_assert(offsetof(EntityBase, phase_routine) == 0x09C && offsetof(EntityBase, behaviour_handles) == 0x0A0);
static_assert(offsetof(EntityBase, primary_supply) == 0x0A8 && offsetof(EntityBase, primary_supply_word) == 0x0AC);
static_assert(offsetof(EntityBase, secondary_supply) == 0x0B0);
static_assert(offsetof(EntityBase, secondary_supply_word) == 0x0B4 && offsetof(EntityBase, reference_point) == 0x0B8);
static_assert(offsetof(EntityBase, reference_offset) == 0x0C4);
static_assert(offsetof(EntityBase, damage_effect_handles) == 0x0D0 && offsetof(EntityBase, hit_points) == 0x174);
static_assert(offsetof(EntityBase, full_drive_reserve) == 0x178 && offsetof(EntityBase, shield) == 0x17C);
static_assert(offsetof(EntityBase, mode) == 0x180 && offsetof(EntityBase, side) == 0x184);
static_assert(offsetof(EntityBase, charge) == 0x188 && offsetof(EntityBase, player_object) == 0x18C);
static_assert(offsetof(EntityBase, notify_target) == 0x190 && offsetof(EntityBase, model) == 0x194);
static_assert(offsetof(EntityBase, actor_info_index) == 0x198 && offsetof(EntityBase, cleared_19c) == 0x19C);
static_assert(offsetof(EntityBase, link) == 0x1A0 && offsetof(EntityBase, targeted_time) == 0x1D8);
static_assert(offsetof(EntityBase, attacker_handles) == 0x1DC && offsetof(EntityBase, attacker_values) == 0x1EC);
static_assert(offsetof(EntityBase, cleared_1fc) == 0x1FC && offsetof(EntityBase, facing_direction) == 0x200);
static_assert(offsetof(EntityBase, preferred_direction) == 0x20C && offsetof(EntityBase, orient_word) == 0x218);
static_assert(offsetof(EntityBase, los_cache_index) == 0x21C && offsetof(EntityBase, watch_conditions) == 0x220);
static_assert(offsetof(EntityBase, level_extra_a) == 0x240 && offsetof(EntityBase, level_extra_b) == 0x244);
static_assert(offsetof(EntityBase, landing_timer_ms) == 0x248 && offsetof(EntityBase, aim_scatter) == 0x24C);
static_assert(offsetof(EntityBase, aim_last_point) == 0x254 && offsetof(EntityBase, launch_request) == 0x260);
static_assert(offsetof(EntityBase, secondary_count_max) == 0x264 && offsetof(EntityBase, speech_table) == 0x268);
// The offsets other code reads (each field of the layout).
static_assert(offsetof(EntityBase, flags) == 0x004 && offsetof(EntityBase, position) == 0x008);
static_assert(offsetof(EntityBase, velocity) == 0x014 && offsetof(EntityBase, drive_forward) == 0x020);
static_assert(offsetof(EntityBase, full_drive) == 0x02C && offsetof(EntityBase, orientation) == 0x030);
static_assert(offsetof(EntityBase, angular_velocity) == 0x054 && offsetof(EntityBase, angular_demand) == 0x060);
static_assert(offsetof(EntityBase, bank) == 0x06C && offsetof(EntityBase, bank_target) == 0x070);
static_assert(offsetof(EntityBase, push_ticks) == 0x074 && offsetof(EntityBase, push) == 0x078);
static_assert(offsetof(EntityBase, motion_flags) == 0x084 && offsetof(EntityBase, motion_flags_prev) == 0x088);
static_assert(offsetof(EntityBase, motion_routine) == 0x08C && offsetof(EntityBase, phase_routine) == 0x09C);
static_assert(offsetof(EntityBase, behaviour_handles) == 0x0A0 && offsetof(EntityBase, primary_supply) == 0x0A8);
static_assert(offsetof(EntityBase, secondary_supply) == 0x0B0 && offsetof(EntityBase, reference_point) == 0x0B8);
static_assert(offsetof(EntityBase, reference_offset) == 0x0C4);
static_assert(offsetof(EntityBase, damage_effect_handles) == 0x0D0 && offsetof(EntityBase, hit_points) == 0x174);
static_assert(offsetof(EntityBase, full_drive_reserve) == 0x178 && offsetof(EntityBase, shield) == 0x17C);
static_assert(offsetof(EntityBase, mode) == 0x180 && offsetof(EntityBase, side) == 0x184);
static_assert(offsetof(EntityBase, charge) == 0x188 && offsetof(EntityBase, player_object) == 0x18C);
static_assert(offsetof(EntityBase, notify_target) == 0x190 && offsetof(EntityBase, model) == 0x194);
static_assert(offsetof(EntityBase, actor_info_index) == 0x198 && offsetof(EntityBase, link) == 0x1A0);
static_assert(offsetof(EntityBase, targeted_time) == 0x1D8 && offsetof(EntityBase, attacker_handles) == 0x1DC);
static_assert(offsetof(EntityBase, attacker_values) == 0x1EC && offsetof(EntityBase, facing_direction) == 0x200);
static_assert(offsetof(EntityBase, preferred_direction) == 0x20C && offsetof(EntityBase, orient_word) == 0x218);
static_assert(offsetof(EntityBase, los_cache_index) == 0x21C && offsetof(EntityBase, watch_conditions) == 0x220);
static_assert(offsetof(EntityBase, level_extra_a) == 0x240 && offsetof(EntityBase, level_extra_b) == 0x244);
static_assert(offsetof(EntityBase, landing_timer_ms) == 0x248 && offsetof(EntityBase, aim_scatter) == 0x24C);
static_assert(offsetof(EntityBase, aim_last_point) == 0x254 && offsetof(EntityBase, launch_request) == 0x260);
static_assert(offsetof(EntityBase, secondary_count_max) == 0x264 && offsetof(EntityBase, speech_table) == 0x268);

// The MSG_INIT data of an entity: create_object(2, class, &record, 92). Creators clear all 23
// words first.
struct EntityInitRecord {
  Vec3 position;
  float angles[3];  // Euler angles in degrees; the third is also the set-up bank
  uint32_t cleared_18[3];
  uint32_t family_word;
  uint32_t cleared_28[3];
  float hit_points;  // above NEUTRAL_VALUE: the set-up hit points, else the class maximum
  float shield;
  uint32_t owner;  // the linked object: the player object of a player's entity, the nested level record's object
  uint32_t initial_state;
  int32_t side;  // -1 from level data older than version 1
  uint32_t mode;
  uint32_t player_flag;  // non-zero: flags = ENTITY_FLAG_PLAYER
  uint32_t extra;        // becomes level_extra_b
  uint32_t family_flag;
  uint32_t family_data;  // guest address of class-specific extra data
};
static_assert(sizeof(EntityInitRecord) == 92);
static_assert(offsetof(EntityInitRecord, angles) == 0x0C && offsetof(EntityInitRecord, family_word) == 0x24);
static_assert(offsetof(EntityInitRecord, hit_points) == 0x34 && offsetof(EntityInitRecord, shield) == 0x38);
static_assert(offsetof(EntityInitRecord, owner) == 0x3C && offsetof(EntityInitRecord, initial_state) == 0x40);
static_assert(offsetof(EntityInitRecord, side) == 0x44 && offsetof(EntityInitRecord, mode) == 0x48);
static_assert(offsetof(EntityInitRecord, player_flag) == 0x4C && offsetof(EntityInitRecord, extra) == 0x50);
static_assert(offsetof(EntityInitRecord, family_flag) == 0x54 && offsetof(EntityInitRecord, family_data) == 0x58);

// The MSG_INIT data of a group-4 object, built by spawn_with_params (21 words). The single
// classes' description calls +0x30 "value 3" (a u32), +0x4C "value 1" and +0x50 "value 2"; the
// byte table holds: +0x30 is a float.
struct CreationRecord {
  Vec3 position;     // 0 when not given
  Mat3 orientation;  // identity when not given
  float magnitude;   // a class-specific amount; 0 when not used
  Vec3 box_min;      // +FLT_MAX (bits 0x7F7FFFFF) in each component when not given
  Vec3 box_max;      // -FLT_MAX (bits 0xFF7FFFFF) in each component when not given
  uint32_t parent_model;  // Model instance to attach to; 0 = none
  int32_t parent_node;    // -1 = none
};
static_assert(sizeof(CreationRecord) == 84);
static_assert(offsetof(CreationRecord, orientation) == 0x0C && offsetof(CreationRecord, magnitude) == 0x30);
static_assert(offsetof(CreationRecord, box_min) == 0x34 && offsetof(CreationRecord, box_max) == 0x40);
static_assert(offsetof(CreationRecord, parent_model) == 0x4C && offsetof(CreationRecord, parent_node) == 0x50);
