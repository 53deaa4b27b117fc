// The guest records of the game logic against their byte tables: every field's offset and every
// record's size, the expected values written down from the records' own descriptions (not taken
// from the structs), so a field moved, widened or dropped shows here by name.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "game/entity_base/unit_event.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"

namespace {

// One row of the offset table: where the compiler placed a field, next to where the guest layout
// has it. Rows are plain data, so a single loop can check records of unrelated types and still
// name the field that failed.
struct Field {
  // Both names point to string literals made by the AT macro, so they stay valid for the whole run
  // and a row owns nothing.
  const char* record;
  // Holds the full designator, not just a member name: a row can read "link.count" or
  // "damage_effect_handles[9][3]", which tells apart several rows that lie inside one member.
  const char* field;
  // Counted in bytes from the start of the outermost record, also for a nested member: link.count
  // is 0x1A4 within EntityBase, which is 4 within the link itself.
  size_t actual;
  size_t expected;
};
// Builds a row from one spelling of the record and field, so the printed name cannot drift from
// the offset measured. The # operator turns the arguments into text, while offsetof resolves them
// as code: a renamed or removed field therefore stops the build, and a moved one fails the test.
// AT(EntityBase, model, 0x194) gives the names "EntityBase" and "model", the compiler's offset,
// and 0x194.
#define AT(R, f, off) Field{#R, #f, offsetof(R, f), (off)}

// One row of the size table. Offsets alone say nothing about the bytes after the last listed
// field, and the size is also the stride of a record in an array, so it is checked separately.
struct Size {
  const char* record;
  // Taken from sizeof, so it includes any padding the compiler adds at the end of the record.
  size_t actual;
  size_t expected;
};
// The size counterpart of AT. The byte count may be an expression, as in 65 * 4 for a block
// described by its number of 4-byte entries.
#define SIZE(R, bytes) Size{#R, sizeof(R), (bytes)}

// Returns the offset rows, grouped by record and in rising offset order within each one. That
// order helps in reading a failure: a field that grows pushes the later ones along, so the first
// failing row of a record lies just after the change. Keep it when adding rows.
const std::vector<Field>& fields() {
  // Nested and indexed rows pin element sizes as well as starting points. The orientation starts
  // at 0x030 and m[1][2] lies one row of three floats and two floats further, 12 + 8 = 20 bytes,
  // at 0x044. Element [9][3] of damage_effect_handles is number 9 * 4 + 3 = 39, so 0x0D0 + 39 * 4
  // = 0x16C. In DamageEffectList, entries[9] is at 0x0C + 9 * 12 = 0x78. A change of element type
  // or inner dimension would move these rows even where the array's own start stays put.
  static const std::vector<Field> all = {
      // EntityBase (0x26C bytes).
      AT(EntityBase, class_block, 0x000), AT(EntityBase, flags, 0x004), AT(EntityBase, position, 0x008),
      AT(EntityBase, velocity, 0x014), AT(EntityBase, drive_forward, 0x020), AT(EntityBase, drive_lateral, 0x024),
      AT(EntityBase, drive_vertical, 0x028), AT(EntityBase, full_drive, 0x02C), AT(EntityBase, orientation, 0x030),
      AT(EntityBase, orientation.m[0][2], 0x038), AT(EntityBase, orientation.m[1][2], 0x044),
      AT(EntityBase, orientation.m[2][2], 0x050), AT(EntityBase, angular_velocity, 0x054),
      AT(EntityBase, angular_velocity.y, 0x058), AT(EntityBase, angular_velocity.z, 0x05C),
      AT(EntityBase, angular_demand, 0x060), AT(EntityBase, angular_demand.z, 0x068), AT(EntityBase, bank, 0x06C),
      AT(EntityBase, bank_target, 0x070), AT(EntityBase, push_ticks, 0x074), AT(EntityBase, push, 0x078),
      AT(EntityBase, motion_flags, 0x084), AT(EntityBase, motion_flags_prev, 0x088),
      AT(EntityBase, motion_routine, 0x08C), AT(EntityBase, after_motion_routine, 0x090),
      AT(EntityBase, flagged_routine, 0x094), AT(EntityBase, fire_routine, 0x098),
      AT(EntityBase, phase_routine, 0x09C), AT(EntityBase, behaviour_handles, 0x0A0),
      AT(EntityBase, primary_supply, 0x0A8), AT(EntityBase, primary_supply_word, 0x0AC),
      AT(EntityBase, secondary_supply, 0x0B0), AT(EntityBase, secondary_supply_word, 0x0B4),
      AT(EntityBase, reference_point, 0x0B8), AT(EntityBase, reference_offset, 0x0C4),
      AT(EntityBase, damage_effect_handles, 0x0D0), AT(EntityBase, damage_effect_handles[9][3], 0x16C),
      AT(EntityBase, hit_points, 0x174), AT(EntityBase, full_drive_reserve, 0x178), AT(EntityBase, shield, 0x17C),
      AT(EntityBase, mode, 0x180), AT(EntityBase, side, 0x184), AT(EntityBase, charge, 0x188),
      AT(EntityBase, player_object, 0x18C), AT(EntityBase, notify_target, 0x190), AT(EntityBase, model, 0x194),
      AT(EntityBase, actor_info_index, 0x198), AT(EntityBase, cleared_19c, 0x19C), AT(EntityBase, link, 0x1A0),
      AT(EntityBase, link.count, 0x1A4), AT(EntityBase, link.entries, 0x1A8), AT(EntityBase, link.owner, 0x1C8),
      AT(EntityBase, link.current, 0x1CC), AT(EntityBase, link.changed_ms, 0x1D0),
      AT(EntityBase, link.hold_until_ms, 0x1D4), AT(EntityBase, targeted_time, 0x1D8),
      AT(EntityBase, attacker_handles, 0x1DC), AT(EntityBase, attacker_values, 0x1EC),
      AT(EntityBase, cleared_1fc, 0x1FC), AT(EntityBase, facing_direction, 0x200),
      AT(EntityBase, preferred_direction, 0x20C), AT(EntityBase, orient_word, 0x218),
      AT(EntityBase, los_cache_index, 0x21C), AT(EntityBase, watch_conditions, 0x220),
      AT(EntityBase, level_extra_a, 0x240), AT(EntityBase, level_extra_b, 0x244),
      AT(EntityBase, landing_timer_ms, 0x248), AT(EntityBase, aim_scatter, 0x24C),
      AT(EntityBase, aim_last_point, 0x254), AT(EntityBase, launch_request, 0x260),
      AT(EntityBase, secondary_count_max, 0x264), AT(EntityBase, speech_table, 0x268),
      // EntityInitRecord (92 bytes).
      AT(EntityInitRecord, position, 0x00), AT(EntityInitRecord, angles, 0x0C), AT(EntityInitRecord, family_word, 0x24),
      AT(EntityInitRecord, hit_points, 0x34), AT(EntityInitRecord, shield, 0x38), AT(EntityInitRecord, owner, 0x3C),
      AT(EntityInitRecord, initial_state, 0x40), AT(EntityInitRecord, side, 0x44), AT(EntityInitRecord, mode, 0x48),
      AT(EntityInitRecord, player_flag, 0x4C), AT(EntityInitRecord, extra, 0x50),
      AT(EntityInitRecord, family_flag, 0x54), AT(EntityInitRecord, family_data, 0x58),
      // CreationRecord (84 bytes).
      AT(CreationRecord, position, 0x00), AT(CreationRecord, orientation, 0x0C), AT(CreationRecord, magnitude, 0x30),
      AT(CreationRecord, box_min, 0x34), AT(CreationRecord, box_max, 0x40), AT(CreationRecord, parent_model, 0x4C),
      AT(CreationRecord, parent_node, 0x50),
      // EntityClassBlock (65 entries).
      AT(EntityClassBlock, hit_points_max, 0x00), AT(EntityClassBlock, hit_point_regen, 0x04),
      AT(EntityClassBlock, primary_supply_max, 0x08), AT(EntityClassBlock, primary_supply_regen, 0x0C),
      AT(EntityClassBlock, secondary_supply_max, 0x10), AT(EntityClassBlock, secondary_supply_regen, 0x14),
      AT(EntityClassBlock, full_drive_reserve_max, 0x18), AT(EntityClassBlock, full_drive_reserve_regen, 0x1C),
      AT(EntityClassBlock, primary_fire_value, 0x24), AT(EntityClassBlock, secondary_fire_value, 0x28),
      AT(EntityClassBlock, motion_params, 0x2C), AT(EntityClassBlock, collision_radius, 0x30),
      AT(EntityClassBlock, reference_node, 0x34), AT(EntityClassBlock, forward_drive_limit, 0x38),
      AT(EntityClassBlock, forward_brake_limit, 0x3C), AT(EntityClassBlock, vertical_drive_limit, 0x40),
      AT(EntityClassBlock, vertical_brake_limit, 0x44), AT(EntityClassBlock, lateral_drive_limit, 0x48),
      AT(EntityClassBlock, lateral_brake_limit, 0x4C), AT(EntityClassBlock, full_drive_speed_scale, 0x50),
      AT(EntityClassBlock, full_drive_force_scale, 0x54), AT(EntityClassBlock, push_limit, 0x64),
      AT(EntityClassBlock, forward_speed_max, 0x68), AT(EntityClassBlock, reverse_speed_max, 0x6C),
      AT(EntityClassBlock, vertical_speed_max, 0x70), AT(EntityClassBlock, lateral_speed_max, 0x74),
      AT(EntityClassBlock, base_drive_speed, 0x78), AT(EntityClassBlock, vertical_anim_scale, 0x80),
      AT(EntityClassBlock, yaw_drive_limit, 0x88), AT(EntityClassBlock, yaw_drive_limit_airborne, 0x8C),
      AT(EntityClassBlock, yaw_brake_limit, 0x90), AT(EntityClassBlock, yaw_brake_limit_airborne, 0x94),
      AT(EntityClassBlock, roll_drive_limit, 0xA0), AT(EntityClassBlock, roll_brake_limit, 0xA4),
      AT(EntityClassBlock, bank_limit, 0xA8), AT(EntityClassBlock, yaw_rate_max, 0xB0),
      AT(EntityClassBlock, yaw_rate_max_airborne, 0xB4), AT(EntityClassBlock, turn_rate_limit, 0xB8),
      AT(EntityClassBlock, roll_rate_max, 0xBC), AT(EntityClassBlock, motion_anim_set, 0xC0),
      AT(EntityClassBlock, class_value, 0xE8), AT(EntityClassBlock, orient_value, 0xEC),
      AT(EntityClassBlock, handler_chance, 0xF0), AT(EntityClassBlock, state_timer_ms, 0xF4),
      AT(EntityClassBlock, timed_mode_ms, 0xF8), AT(EntityClassBlock, actor_info_word, 0xFC),
      AT(EntityClassBlock, damage_effects, 0x100),
      // The damage table (164 bytes) and its entries.
      AT(DamageEffectList, entry_count, 0x00), AT(DamageEffectList, death_anim_count, 0x04),
      AT(DamageEffectList, alt_death_anim_count, 0x08), AT(DamageEffectList, entries, 0x0C),
      AT(DamageEffectList, entries[9], 0x78), AT(DamageEffectList, death_anims, 0x84),
      AT(DamageEffectList, alt_death_anims, 0x94), AT(DamageEffectEntry, threshold, 0),
      AT(DamageEffectEntry, effect_class, 4), AT(DamageEffectEntry, effect_count, 6), AT(DamageEffectEntry, node, 8),
      AT(DeathAnimEntry, animation, 0), AT(DeathAnimEntry, repeats, 4),
      // The class animation record (85 words).
      AT(MotionAnimSet, walk_speed_top, 0x00), AT(MotionAnimSet, run_speed_top, 0x04),
      AT(MotionAnimSet, run_rate_gain, 0x08), AT(MotionAnimSet, reverse_walk_speed, 0x0C),
      AT(MotionAnimSet, landing_sounds, 0x10), AT(MotionAnimSet, landing_sounds.count, 0x50),
      AT(MotionAnimSet, landing_sounds.cursor, 0x54), AT(MotionAnimSet, reverse_fast, 0x58),
      AT(MotionAnimSet, reverse_walk, 0x5C), AT(MotionAnimSet, stand, 0x60), AT(MotionAnimSet, stand_b, 0x64),
      AT(MotionAnimSet, walk, 0x68), AT(MotionAnimSet, run, 0x6C), AT(MotionAnimSet, sprint, 0x70),
      AT(MotionAnimSet, side_fast_neg, 0x74), AT(MotionAnimSet, side_neg, 0x78), AT(MotionAnimSet, side_pos, 0x7C),
      AT(MotionAnimSet, side_fast_pos, 0x80), AT(MotionAnimSet, turn_neg, 0x84), AT(MotionAnimSet, turn_pos, 0x88),
      AT(MotionAnimSet, rise, 0x8C), AT(MotionAnimSet, land_light, 0x90), AT(MotionAnimSet, land_heavy, 0x94),
      AT(MotionAnimSet, climb_centre, 0x98), AT(MotionAnimSet, climb_forward, 0x9C),
      AT(MotionAnimSet, climb_reverse, 0xA0), AT(MotionAnimSet, climb_side_neg, 0xA4),
      AT(MotionAnimSet, climb_side_pos, 0xA8), AT(MotionAnimSet, air_centre, 0xAC),
      AT(MotionAnimSet, air_forward, 0xB0), AT(MotionAnimSet, air_reverse, 0xB4),
      AT(MotionAnimSet, air_side_neg, 0xB8), AT(MotionAnimSet, air_side_pos, 0xBC),
      AT(MotionAnimSet, full_drive_reverse, 0xC0), AT(MotionAnimSet, full_drive_forward, 0xC4),
      AT(MotionAnimSet, full_drive_side_neg, 0xC8), AT(MotionAnimSet, full_drive_side_pos, 0xCC),
      AT(MotionAnimSet, slot_30, 0xD0), AT(MotionAnimSet, stand_alt, 0xD4), AT(MotionAnimSet, turn_neg_alt, 0xD8),
      AT(MotionAnimSet, turn_pos_alt, 0xDC), AT(MotionAnimSet, walk_mode2, 0xE0), AT(MotionAnimSet, slot_35, 0xE4),
      AT(MotionAnimSet, footstep_sounds, 0xE8), AT(MotionAnimSet, footstep_sounds.count, 0x128),
      AT(MotionAnimSet, footsteps_enabled, 0x130), AT(MotionAnimSet, footstep_frames, 0x134),
      AT(SmallMotionAnimSet, move_anim, 0x00), AT(SmallMotionAnimSet, full_drive_anim, 0x04),
      AT(SmallMotionAnimSet, stand_anim, 0x08), AT(SmallMotionAnimSet, coast_anim, 0x0C),
      AT(SmallMotionAnimSet, descend_anim, 0x10), AT(SmallMotionAnimSet, ascend_anim, 0x14),
      AT(SmallMotionAnimSet, side_neg_anim, 0x18), AT(SmallMotionAnimSet, side_pos_anim, 0x1C),
      AT(SmallMotionAnimSet, turn_neg_anim, 0x20), AT(SmallMotionAnimSet, turn_pos_anim, 0x24),
      // ActorInfoRecord (768 bytes), its marker block and the table.
      AT(ActorInfoRecord, flags, 0x000), AT(ActorInfoRecord, status, 0x004), AT(ActorInfoRecord, options, 0x008),
      AT(ActorInfoRecord, report, 0x00C), AT(ActorInfoRecord, order, 0x010), AT(ActorInfoRecord, completion, 0x014),
      AT(ActorInfoRecord, activity_groups, 0x020), AT(ActorInfoRecord, kind, 0x034),
      AT(ActorInfoRecord, kind_index, 0x038), AT(ActorInfoRecord, command_set, 0x040),
      AT(ActorInfoRecord, owner, 0x044), AT(ActorInfoRecord, own_index, 0x04C),
      AT(ActorInfoRecord, behaviour_enabled, 0x050), AT(ActorInfoRecord, placement_point, 0x058),
      AT(ActorInfoRecord, fixed_target, 0x070), AT(ActorInfoRecord, flock_vector, 0x088),
      AT(ActorInfoRecord, stamp_ms, 0x094), AT(ActorInfoRecord, steps_a, 0x098), AT(ActorInfoRecord, steps_b, 0x09C),
      AT(ActorInfoRecord, goal, 0x0A8), AT(ActorInfoRecord, target, 0x0BC), AT(ActorInfoRecord, route, 0x0C8),
      AT(ActorInfoRecord, route_point, 0x0CC), AT(ActorInfoRecord, previous_route, 0x0D0),
      AT(ActorInfoRecord, path, 0x0D8), AT(ActorInfoRecord, path.entry_count, 0x274),
      AT(ActorInfoRecord, path.current, 0x278), AT(ActorInfoRecord, definition, 0x284),
      AT(ActorInfoRecord, think_callback, 0x28C), AT(ActorInfoRecord, message_callback, 0x294),
      AT(ActorInfoRecord, side, 0x298), AT(ActorInfoRecord, group, 0x2A4), AT(ActorInfoRecord, group_role, 0x2A8),
      AT(ActorInfoRecord, group_value, 0x2B0), AT(ActorInfoRecord, formation_kind, 0x2B4),
      AT(ActorInfoRecord, formation_time, 0x2B8), AT(ActorInfoRecord, usage_index, 0x2C4),
      AT(ActorInfoRecord, usage_set, 0x2C8), AT(ActorInfoRecord, command_row, 0x2CC),
      AT(ActorInfoRecord, command_column, 0x2D0), AT(ActorInfoRecord, row_done_routine, 0x2D4),
      AT(ActorInfoRecord, sequence_routine, 0x2D8), AT(ActorInfoRecord, template_index, 0x2DC),
      AT(ActorInfoRecord, next_think_ms, 0x2F0), AT(ActorInfoRecord, think_offset, 0x2F4),
      AT(ActorInfoRecord, preset, 0x2FC), AT(ActorInfoTable, records, 0x0000), AT(ActorInfoTable, cursor, 0x7200),
      AT(ActorInfoTable, live_count, 0x7204), AT(ActorInfoTable, active_groups, 0x7208),
      // UnitEvent (52 bytes).
      AT(UnitEvent, kind, 0x00), AT(UnitEvent, position, 0x04), AT(UnitEvent, value_a, 0x10),
      AT(UnitEvent, value_b, 0x14), AT(UnitEvent, value_c, 0x18), AT(UnitEvent, vector, 0x1C),
      AT(UnitEvent, value_d, 0x28), AT(UnitEvent, active, 0x2C), AT(UnitEvent, spare, 0x30),
      // DamagePayload (40 bytes).
      AT(DamagePayload, flags, 0x00), AT(DamagePayload, attacker, 0x04), AT(DamagePayload, amount, 0x08),
      AT(DamagePayload, hit_instance, 0x0C), AT(DamagePayload, hit_point, 0x10), AT(DamagePayload, hit_vector, 0x1C),
      // The class descriptor and the instance header (object store).
      AT(ClassDescriptor, body_size, 0), AT(ClassDescriptor, class_load, 4), AT(ClassDescriptor, class_unload, 8),
      AT(ClassDescriptor, handler, 12), AT(ClassDescriptor, stream_load, 16), AT(ClassDescriptor, pool_reset, 20),
      AT(ClassDescriptor, visit, 24), AT(ClassDescriptor, data_version, 28), AT(ClassDescriptor, class_flags, 32),
      AT(ClassDescriptor, instances, 36), AT(ClassDescriptor, used_slots, 40), AT(ClassDescriptor, capacity, 44),
      AT(ClassDescriptor, free_head, 48), AT(ClassDescriptor, live_head, 50), AT(ClassDescriptor, live_count, 52),
      AT(ClassDescriptor, next_serial, 56), AT(ClassDescriptor, acquire_count, 60),
      AT(ClassDescriptor, pool_limit, 64), AT(InstanceHeader, handle, 0), AT(InstanceHeader, handler, 4),
      AT(InstanceHeader, tick, 8), AT(InstanceHeader, state, 12), AT(InstanceHeader, next_state, 14),
      AT(InstanceHeader, flags, 16), AT(InstanceHeader, next, 20), AT(InstanceHeader, prev, 22),
      AT(InstanceHeader, timer_ms, 24),
      // The player object's creation record.
      AT(PlayerObjectInitRecord, port, 0), AT(PlayerObjectInitRecord, block, 4),
      AT(PlayerObjectInitRecord, record_word, 68),
  };
  // The reference stays valid until the program ends, because the vector is a function-local
  // static, built on the first call and reused by later ones.
  return all;
}

// Returns the size rows. EntityLinkRecord and MarkerBlock have no offset rows under their own
// names; their inner fields are checked through the records that embed them, as link in EntityBase
// and path in ActorInfoRecord.
const std::vector<Size>& sizes() {
  // These numbers must agree with the offset table, which gives a quick check when one is edited.
  // The link at 0x1A0 plus 56 bytes ends at 0x1D8, where targeted_time starts; path at 0x0D8 plus
  // 428 ends at 0x284, where definition starts. ActorInfoTable has its cursor at 0x7200, or 29184,
  // which is 38 records of 768 bytes, and three 4-byte words from there give 29196. Changing the
  // size of an embedded record thus means revisiting the rows of the records around it.
  static const std::vector<Size> all = {
      SIZE(EntityBase, 0x26C),       SIZE(EntityLinkRecord, 56),      SIZE(EntityInitRecord, 92),
      SIZE(CreationRecord, 84),      SIZE(EntityClassBlock, 65 * 4),  SIZE(DamageEffectList, 164),
      SIZE(DamageEffectEntry, 12),   SIZE(DeathAnimEntry, 8),         SIZE(MotionAnimSet, 340),
      SIZE(SmallMotionAnimSet, 40),  SIZE(ActorInfoRecord, 768),      SIZE(MarkerBlock, 428),
      SIZE(ActorInfoTable, 29196),   SIZE(UnitEvent, 52),             SIZE(DamagePayload, 40),
      SIZE(ClassDescriptor, 68),     SIZE(InstanceHeader, 28),        SIZE(PlayerObjectInitRecord, 72),
  };
  // Same lifetime as the offset table: a static that is built once and handed out by reference.
  return all;
}

// Checks the placement of the listed fields. Guest records are read and written in place through
// these structs, so a shifted field would make code use the wrong guest bytes without any compile
// error. A host pointer is one way to cause that: on a 64-bit build, class_block as a pointer
// would take 8 bytes and push flags from 0x004 to 0x008.
TEST(RecordLayouts, EveryFieldLiesWhereItsByteTablePutsIt) {
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists every
  // misplaced field. The message repeats both values in hexadecimal, the base used for most of the
  // table, and std::hex stays in force for the second number. With model moved by one word it
  // would read "EntityBase::model at 0x198, its table says 0x194".
  for (const Field& f : fields())
    EXPECT_EQ(f.actual, f.expected) << f.record << "::" << f.field << " at 0x" << std::hex << f.actual
                                    << ", its table says 0x" << f.expected;
}

// Catches what the offsets cannot show, such as a field appended after the last listed one.
// EntityBase ends with speech_table at 0x268, a 4-byte word, which gives 0x26C; another word
// behind it would leave all its offset rows passing and fail only here.
TEST(RecordLayouts, EveryRecordHasTheSizeOfItsByteTable) {
  // Both sizes are printed by the comparison itself, so the message adds just the record's name.
  // Here too a mismatch does not stop the remaining rows.
  for (const Size& s : sizes()) EXPECT_EQ(s.actual, s.expected) << s.record;
}

}  // namespace
