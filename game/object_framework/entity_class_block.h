// Entity class data: the EntityClassBlock (65 words per entity class; EntityBase::class_block
// points to it) and the two records its address entries point to, the damage table
// (DamageEffectList, 41 words) and the class animation record (MotionAnimSet, 85 words, or the
// ten-handle SmallMotionAnimSet of the small motion routine). Class register routines fill the
// block, class loads fill the records; every reader takes a value in two loads, through the
// entry. The layouts are binding: use the fields, never raw offsets.
//
// Names. The class block's own description names each entry; the entity classes' descriptions
// count the entries by index (entry n = +4n) and use other names for some, noted on the entry
// ("also: ..."). The damage table is called DamageEffectTable or ClassDamageTable there, the
// animation record ClassAnimationRecord, ClassAnimTable or AnimSet.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/resources/sound_set_type.h"

// Entries 0 to 63 are guest addresses of per-class constants (f32 unless said); a class that
// never uses an entry leaves it 0.
struct EntityClassBlock {
  uint32_t hit_points_max;  // entry 0; also: full_hit_points, the timer-damage value
  uint32_t hit_point_regen;
  uint32_t primary_supply_max;  // entry 2: the first weapon supply's start value
  uint32_t primary_supply_regen;
  uint32_t secondary_supply_max;  // entry 4
  uint32_t secondary_supply_regen;
  uint32_t full_drive_reserve_max;
  uint32_t full_drive_reserve_regen;
  uint32_t entry_20;  // role not fixed
  uint32_t primary_fire_value;    // also: first-weapon accuracy base
  uint32_t secondary_fire_value;  // also: second-weapon accuracy base
  uint32_t motion_params;         // the motion parameter record; its first float is the mass
  uint32_t collision_radius;      // entry 12; also: model_scale, class size, the model value
  uint32_t reference_node;        // entry 13: address of the i32 reference-node index
  uint32_t forward_drive_limit;
  uint32_t forward_brake_limit;
  uint32_t vertical_drive_limit;
  uint32_t vertical_brake_limit;
  uint32_t lateral_drive_limit;
  uint32_t lateral_brake_limit;
  uint32_t full_drive_speed_scale;
  uint32_t full_drive_force_scale;
  // The velocity stage's bounds of its drag force along the forward, vertical and lateral axes.
  uint32_t drag_force_limit_forward;
  uint32_t drag_force_limit_vertical;  // also: drag_force_limit_up
  uint32_t drag_force_limit_lateral;   // also: drag_force_limit_side
  uint32_t push_limit;     // also: hit-force gate, external_force_limit
  uint32_t forward_speed_max;  // also: speed divisor
  uint32_t reverse_speed_max;
  uint32_t vertical_speed_max;
  uint32_t lateral_speed_max;
  uint32_t base_drive_speed;  // also: base speed, min_speed_forward
  // The speeds above which the velocity stage drags along the forward, vertical and lateral axes.
  uint32_t speed_limit_forward;
  // Also: speed_limit_up, the velocity stage's vertical limit; the main animation stage scales
  // the vertical animation by the same float.
  uint32_t vertical_anim_scale;
  uint32_t speed_limit_lateral;  // also: speed_limit_side
  uint32_t yaw_drive_limit;
  uint32_t yaw_drive_limit_airborne;
  uint32_t yaw_brake_limit;
  uint32_t yaw_brake_limit_airborne;
  uint32_t entry_98;  // also: accel_limit_pitch, the pipelines' pitch torque bound (not opposing)
  // Also: brake_limit_pitch, the pipelines' pitch torque bound (opposing); the object framework's
  // pitch steering reads it as its torque limit.
  uint32_t entry_9c;
  uint32_t roll_drive_limit;
  uint32_t roll_brake_limit;
  uint32_t bank_limit;
  uint32_t entry_ac;  // also: max_turn_roll, pipeline 1's roll at the full turn rate
  uint32_t yaw_rate_max;
  uint32_t yaw_rate_max_airborne;
  uint32_t turn_rate_limit;  // also: max_pitch_rate
  uint32_t roll_rate_max;
  // Entry 48: the class's MotionAnimSet or SmallMotionAnimSet itself (not a float), 0 = none;
  // also: animation_record. Classes on the control pipelines point it at a plain array of
  // animation handles.
  uint32_t motion_anim_set;
  uint32_t entry_c4;  // roles of +0xC4..+0xE4 not fixed
  uint32_t entry_c8;
  uint32_t entry_cc;
  uint32_t entry_d0;
  uint32_t entry_d4;
  uint32_t entry_d8;
  uint32_t entry_dc;
  uint32_t entry_e0;
  uint32_t entry_e4;
  uint32_t class_value;    // u32 class kind word; also: the class control word
  uint32_t orient_value;   // also: the fire-cone half-angle (entry 59)
  uint32_t handler_chance;  // also: the wreck-damage chance (entry 60)
  uint32_t state_timer_ms;  // i32; also: death_delay_ms (entry 61)
  uint32_t timed_mode_ms;   // i32; also: fade_out_ms (entry 62)
  uint32_t actor_info_word;  // entry 63: the plain value 1 in every class, not an address
  uint32_t damage_effects;   // entry 64: the class's DamageEffectList, 0 = none
};
static_assert(sizeof(EntityClassBlock) == 65 * 4);
static_assert(offsetof(EntityClassBlock, hit_point_regen) == 0x04);
static_assert(offsetof(EntityClassBlock, primary_supply_max) == 0x08);
static_assert(offsetof(EntityClassBlock, primary_supply_regen) == 0x0C);
static_assert(offsetof(EntityClassBlock, secondary_supply_max) == 0x10);
static_assert(offsetof(EntityClassBlock, secondary_supply_regen) == 0x14);
static_assert(offsetof(EntityClassBlock, full_drive_reserve_max) == 0x18);
static_assert(offsetof(EntityClassBlock, full_drive_reserve_regen) == 0x1C);
static_assert(offsetof(EntityClassBlock, primary_fire_value) == 0x24);
static_assert(offsetof(EntityClassBlock, secondary_fire_value) == 0x28);
static_assert(offsetof(EntityClassBlock, motion_params) == 0x2C);
static_assert(offsetof(EntityClassBlock, collision_radius) == 0x30);
static_assert(offsetof(EntityClassBlock, reference_node) == 0x34);
static_assert(offsetof(EntityClassBlock, forward_drive_limit) == 0x38);
static_assert(offsetof(EntityClassBlock, forward_brake_limit) == 0x3C);
static_assert(offsetof(EntityClassBlock, vertical_drive_limit) == 0x40);
static_assert(offsetof(EntityClassBlock, vertical_brake_limit) == 0x44);
static_assert(offsetof(EntityClassBlock, lateral_drive_limit) == 0x48);
static_assert(offsetof(EntityClassBlock, lateral_brake_limit) == 0x4C);
static_assert(offsetof(EntityClassBlock, full_drive_speed_scale) == 0x50);
static_assert(offsetof(EntityClassBlock, full_drive_force_scale) == 0x54);
static_assert(offsetof(EntityClassBlock, push_limit) == 0x64);
static_assert(offsetof(EntityClassBlock, forward_speed_max) == 0x68);
static_assert(offsetof(EntityClassBlock, reverse_speed_max) == 0x6C);
static_assert(offsetof(EntityClassBlock, vertical_speed_max) == 0x70);
static_assert(offsetof(EntityClassBlock, lateral_speed_max) == 0x74);
static_assert(offsetof(EntityClassBlock, base_drive_speed) == 0x78);
static_assert(offsetof(EntityClassBlock, vertical_anim_scale) == 0x80);
static_assert(offsetof(EntityClassBlock, drag_force_limit_forward) == 0x58 && offsetof(EntityClassBlock, speed_limit_forward) == 0x7C);
static_assert(offsetof(EntityClassBlock, speed_limit_lateral) == 0x84 && offsetof(EntityClassBlock, drag_force_limit_lateral) == 0x60);
static_assert(offsetof(EntityClassBlock, yaw_drive_limit) == 0x88);
static_assert(offsetof(EntityClassBlock, yaw_drive_limit_airborne) == 0x8C);
static_assert(offsetof(EntityClassBlock, yaw_brake_limit) == 0x90);
static_assert(offsetof(EntityClassBlock, yaw_brake_limit_airborne) == 0x94);
static_assert(offsetof(EntityClassBlock, roll_drive_limit) == 0xA0);
static_assert(offsetof(EntityClassBlock, roll_brake_limit) == 0xA4 && offsetof(EntityClassBlock, bank_limit) == 0xA8);
static_assert(offsetof(EntityClassBlock, yaw_rate_max) == 0xB0);
static_assert(offsetof(EntityClassBlock, yaw_rate_max_airborne) == 0xB4);
static_assert(offsetof(EntityClassBlock, turn_rate_limit) == 0xB8);
static_assert(offsetof(EntityClassBlock, roll_rate_max) == 0xBC);
static_assert(offsetof(EntityClassBlock, motion_anim_set) == 0xC0 && offsetof(EntityClassBlock, class_value) == 0xE8);
static_assert(offsetof(EntityClassBlock, orient_value) == 0xEC && offsetof(EntityClassBlock, handler_chance) == 0xF0);
static_assert(offsetof(EntityClassBlock, state_timer_ms) == 0xF4);
static_assert(offsetof(EntityClassBlock, timed_mode_ms) == 0xF8);
static_assert(offsetof(EntityClassBlock, actor_info_word) == 0xFC);
static_assert(offsetof(EntityClassBlock, damage_effects) == 0x100);

// One damage stage: when a hit takes the hit-point fraction from above `threshold`, effect_count
// objects of effect_class spawn at the node. Entries go in descending order of threshold.
struct DamageEffectEntry {
  float threshold;      // fraction of hit_points_max
  int16_t effect_class;  // group-4 class; negative = none (the entry keeps its place)
  int16_t effect_count;  // at most 4
  int16_t node;          // node index of the entity's model
  uint16_t spare;
};
static_assert(sizeof(DamageEffectEntry) == 12 && offsetof(DamageEffectEntry, node) == 8);
static_assert(offsetof(DamageEffectEntry, effect_class) == 4 && offsetof(DamageEffectEntry, effect_count) == 6);
static_assert(offsetof(DamageEffectEntry, node) == 8);

struct DeathAnimEntry {
  uint32_t animation;  // ResourceHandle of a vmf animation (type 9)
  int32_t repeats;
};
static_assert(sizeof(DeathAnimEntry) == 8);
static_assert(offsetof(DeathAnimEntry, repeats) == 4);

// The damage table (EntityClassBlock::damage_effects). The damage routines read the first word
// and the entries; the death routine reads the two death-animation lists and their counts.
struct DamageEffectList {
  int32_t entry_count;  // at most 10 (the room in EntityBase::damage_effect_handles)
  int32_t death_anim_count;      // at most 2
  int32_t alt_death_anim_count;  // at most 2; played while the entity has no ground contact
  DamageEffectEntry entries[10];
  DeathAnimEntry death_anims[2];
  DeathAnimEntry alt_death_anims[2];
};
static_assert(sizeof(DamageEffectList) == 41 * 4);
static_assert(offsetof(DamageEffectList, death_anim_count) == 0x04);
static_assert(offsetof(DamageEffectList, alt_death_anim_count) == 0x08);
static_assert(offsetof(DamageEffectList, entries) == 0x0C && offsetof(DamageEffectList, death_anims) == 0x84);
static_assert(offsetof(DamageEffectList, alt_death_anims) == 0x94);

// The class animation record of the main motion routine. Handles are ResourceHandles of vmf
// animations (type 9); the four level words address floats of the class data. The class loads
// bind 36 animations in slot order from `reverse_fast` (slot k at +0x58 + 4k; slot 30,
// `slot_30`, is the animation of message 1008) and leave the two lists empty. (One summary of
// the motion routine puts the handles at +0x50..+0xE0; +0x50 is the first list's count, and the
// byte table and the class loads hold: the handles lie at +0x58..+0xE4.)
struct MotionAnimSet {
  uint32_t walk_speed_top;
  uint32_t run_speed_top;
  uint32_t run_rate_gain;
  uint32_t reverse_walk_speed;
  ResourceHandleList landing_sounds;
  uint32_t reverse_fast;
  uint32_t reverse_walk;
  uint32_t stand;
  uint32_t stand_b;
  uint32_t walk;
  uint32_t run;
  uint32_t sprint;
  uint32_t side_fast_neg;
  uint32_t side_neg;
  uint32_t side_pos;
  uint32_t side_fast_pos;
  uint32_t turn_neg;
  uint32_t turn_pos;
  uint32_t rise;
  uint32_t land_light;
  uint32_t land_heavy;
  uint32_t climb_centre;
  uint32_t climb_forward;
  uint32_t climb_reverse;
  uint32_t climb_side_neg;
  uint32_t climb_side_pos;
  uint32_t air_centre;
  uint32_t air_forward;
  uint32_t air_reverse;
  uint32_t air_side_neg;
  uint32_t air_side_pos;
  uint32_t full_drive_reverse;
  uint32_t full_drive_forward;
  uint32_t full_drive_side_neg;
  uint32_t full_drive_side_pos;
  uint32_t slot_30;  // not read by the motion stages
  uint32_t stand_alt;
  uint32_t turn_neg_alt;
  uint32_t turn_pos_alt;
  uint32_t walk_mode2;
  uint32_t slot_35;  // not read by the motion stages
  ResourceHandleList footstep_sounds;
  uint32_t footsteps_enabled;
  float footstep_frames[5];  // walk, reverse_walk, run, side_neg, side_pos
  uint32_t spare[3];
};
static_assert(sizeof(MotionAnimSet) == 85 * 4);
static_assert(offsetof(MotionAnimSet, run_speed_top) == 0x04 && offsetof(MotionAnimSet, run_rate_gain) == 0x08);
static_assert(offsetof(MotionAnimSet, reverse_walk_speed) == 0x0C && offsetof(MotionAnimSet, landing_sounds) == 0x10);
static_assert(offsetof(MotionAnimSet, reverse_fast) == 0x58 && offsetof(MotionAnimSet, reverse_walk) == 0x5C);
static_assert(offsetof(MotionAnimSet, stand) == 0x60 && offsetof(MotionAnimSet, stand_b) == 0x64);
static_assert(offsetof(MotionAnimSet, walk) == 0x68 && offsetof(MotionAnimSet, run) == 0x6C);
static_assert(offsetof(MotionAnimSet, sprint) == 0x70 && offsetof(MotionAnimSet, side_fast_neg) == 0x74);
static_assert(offsetof(MotionAnimSet, side_neg) == 0x78 && offsetof(MotionAnimSet, side_pos) == 0x7C);
static_assert(offsetof(MotionAnimSet, side_fast_pos) == 0x80 && offsetof(MotionAnimSet, turn_neg) == 0x84);
static_assert(offsetof(MotionAnimSet, turn_pos) == 0x88 && offsetof(MotionAnimSet, rise) == 0x8C);
static_assert(offsetof(MotionAnimSet, land_light) == 0x90 && offsetof(MotionAnimSet, land_heavy) == 0x94);
static_assert(offsetof(MotionAnimSet, climb_centre) == 0x98 && offsetof(MotionAnimSet, climb_forward) == 0x9C);
static_assert(offsetof(MotionAnimSet, climb_reverse) == 0xA0 && offsetof(MotionAnimSet, climb_side_neg) == 0xA4);
static_assert(offsetof(MotionAnimSet, climb_side_pos) == 0xA8 && offsetof(MotionAnimSet, air_centre) == 0xAC);
static_assert(offsetof(MotionAnimSet, air_forward) == 0xB0 && offsetof(MotionAnimSet, air_reverse) == 0xB4);
static_assert(offsetof(MotionAnimSet, air_side_neg) == 0xB8 && offsetof(MotionAnimSet, air_side_pos) == 0xBC);
static_assert(offsetof(MotionAnimSet, full_drive_reverse) == 0xC0);
static_assert(offsetof(MotionAnimSet, full_drive_forward) == 0xC4);
static_assert(offsetof(MotionAnimSet, full_drive_side_neg) == 0xC8);
static_assert(offsetof(MotionAnimSet, full_drive_side_pos) == 0xCC && offsetof(MotionAnimSet, slot_30) == 0xD0);
static_assert(offsetof(MotionAnimSet, stand_alt) == 0xD4 && offsetof(MotionAnimSet, turn_neg_alt) == 0xD8);
static_assert(offsetof(MotionAnimSet, turn_pos_alt) == 0xDC && offsetof(MotionAnimSet, walk_mode2) == 0xE0);
static_assert(offsetof(MotionAnimSet, slot_35) == 0xE4 && offsetof(MotionAnimSet, footstep_sounds) == 0xE8);
static_assert(offsetof(MotionAnimSet, footsteps_enabled) == 0x130);
static_assert(offsetof(MotionAnimSet, footstep_frames) == 0x134);
constexpr uint32_t MOTION_ANIM_SLOTS = 36;
// Offset of animation slot k (0..35) in a MotionAnimSet.
constexpr uint32_t motion_anim_slot_offset(uint32_t k) { return offsetof(MotionAnimSet, reverse_fast) + 4 * k; }

// The class animation record of the small motion routine: ten animation handles.
struct SmallMotionAnimSet {
  uint32_t move_anim;
  uint32_t full_drive_anim;
  uint32_t stand_anim;
  uint32_t coast_anim;
  uint32_t descend_anim;
  uint32_t ascend_anim;
  uint32_t side_neg_anim;
  uint32_t side_pos_anim;
  uint32_t turn_neg_anim;
  uint32_t turn_pos_anim;
};
static_assert(sizeof(SmallMotionAnimSet) == 40);
static_assert(offsetof(SmallMotionAnimSet, full_drive_anim) == 0x04);
static_assert(offsetof(SmallMotionAnimSet, stand_anim) == 0x08 && offsetof(SmallMotionAnimSet, coast_anim) == 0x0C);
static_assert(offsetof(SmallMotionAnimSet, descend_anim) == 0x10);
static_assert(offsetof(SmallMotionAnimSet, ascend_anim) == 0x14);
static_assert(offsetof(SmallMotionAnimSet, side_neg_anim) == 0x18);
static_assert(offsetof(SmallMotionAnimSet, side_pos_anim) == 0x1C);
static_assert(offsetof(SmallMotionAnimSet, turn_neg_anim) == 0x20);
static_assert(offsetof(SmallMotionAnimSet, turn_pos_anim) == 0x24);
