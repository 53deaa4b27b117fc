// Unit records: ActorInfoRecord, the 768-byte rule state of one computer-steered unit, kept
// outside the entity body in the ActorInfoTable of 38 records (EntityBase::actor_info_index holds
// the slot), with its MarkerBlock (the marker route). The unit data readers, the gameplay
// services and the entity base behaviour read these fields by offset: use the fields, never raw
// offsets. The record lives with the object framework's entity group base, the lowest folder that
// reads it (the entity records' unit block).
//
// Names. The unit record's own description names its fields; for words it leaves unnamed the
// gameplay services' names are used. Where the two differ, the other name is noted ("also: ...").
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"

// The marker route of a unit (ActorInfoRecord +0x0D8).
// The planned route's destination, its marker indices, their count, the index of the marker the
// unit heads for, the route's length in plane distance and whether the search reached the goal.
struct MarkerBlock {
  Vec3 destination;
  uint32_t entries[100];
  uint32_t entry_count;
  uint32_t current;
  float plane_length;
  uint32_t found;
};
static_assert(sizeof(MarkerBlock) == 428 && offsetof(MarkerBlock, entry_count) == 0x19C);
static_assert(offsetof(MarkerBlock, current) == 0x1A0 && offsetof(MarkerBlock, found) == 0x1A8);

// The defaults actor_info_init stores are noted where they are not 0.
struct ActorInfoRecord {
  uint32_t flags;    // 1; control bits (bit 0 active); also: flag word A
  uint32_t status;   // state bits; also: flag word B
  uint32_t options;  // option bits from level data; bit 5 restricts the target to fixed_target
  uint32_t report;   // the last behaviour report
  uint32_t order;    // also: order state word
  uint32_t completion;
  // Cleared at every think step; the gameplay services call them the movement flags and the
  // flags written by the behaviour installers.
  uint32_t movement_flags;
  uint32_t installer_flags;
  uint32_t activity_groups;  // 1; also: group bits
  int32_t radius;            // unit data (template)
  int32_t range;             // unit data (template); 0 in unit data becomes 1000
  int32_t rank;              // unit data (template)
  uint32_t unit_word_30;     // unit data (template)
  int32_t kind;              // 3; unit kind 1..5
  int32_t kind_index;        // 0..4, derived from kind; also: factor selector
  int32_t definition_template;  // unit data (template); -1: the template carries no values
  int32_t command_set;          // 2 installs command routine set A, any other value set B
  uint32_t owner;               // ObjectHandle of the entity that owns the record
  uint32_t vantage_object;
  int32_t own_index;  // -1; the slot number while live, also the unit's event list
  uint32_t behaviour_enabled;  // unit data; also: activation word
  float kind_value;            // read by the kind routines
  Vec3 placement_point;        // unit data; also: goal position (group placement)
  Vec3 set_point;              // given by the set-point command, faced by the face order
  uint32_t fixed_target;       // also: assigned target handle
  uint32_t words_74[3];
  float task_distance;
  int32_t target_class_slot;  // -1; unit data: entity class slot for picking an assigned target
  Vec3 flock_vector;          // unit data
  uint32_t stamp_ms;          // game_clock_ms at the last reset_object_timer
  uint32_t steps_a;           // also: the elapsed counter
  uint32_t steps_b;
  float margin_base;
  float margin_bound;  // unit data (template)
  Vec3 goal;           // also: position of the current path point; MSG_ROUTE_POINT loads it
  uint32_t word_b4;
  float link_distance;
  uint32_t target;          // the current target
  uint32_t faced_target;
  uint32_t last_commanded_target;
  uint32_t route;           // also: attached path handle
  int32_t route_point;      // also: current path point index
  uint32_t previous_route;  // also: previous path handle
  uint32_t own_route;       // also: own (remembered) path handle
  MarkerBlock path;         // also: MarkerRoute
  int32_t definition;       // -1; ActorDefinition entry 0..37
  // The routine slots the command routine sets install (also: UnitRoutineSet, +0x288..+0x2D8).
  uint32_t command_routine;
  uint32_t think_callback;  // called by the think step with (record, owner body)
  uint32_t routine_290;
  uint32_t message_callback;  // receives the unit's command messages and events
  int32_t side;               // 2; copied into the owner's EntityBase side
  uint32_t template_word_29c;  // unit data (template)
  uint32_t template_word_2a0;  // unit data (template)
  uint32_t group;              // the UnitGroup (also: UnitSquad) record, 0 = none
  int32_t group_role;          // also: squad role 0..7
  int32_t routine_set;         // unit data (template); also: routine set to install
  // Unit data (template), copied into the unit's group. The gameplay services call it the
  // recruit radius and read it as an i32; the byte table holds: it is a float.
  float group_value;
  int32_t formation_kind;  // 1..6 pick the group's formation; also: placement selector
  uint32_t formation_time;
  uint32_t move_order_word;  // cleared by move orders
  int32_t pattern_step;
  int32_t usage_index;  // -1; also: pattern slot index
  int32_t usage_set;    // also: pattern kind
  int32_t command_row;     // -1
  int32_t command_column;  // -1
  uint32_t row_done_routine;
  uint32_t sequence_routine;
  int32_t template_index;  // -1; the UnitTemplate applied
  uint32_t recruit_mode;   // unit data; not copied by actor_info_copy_template
  uint32_t squad_id;       // unit data; not copied by actor_info_copy_template
  uint32_t signal_count;
  uint32_t task_steps;
  uint32_t next_think_ms;  // message-clock time of the next think step
  uint32_t think_offset;   // slot number mod 25
  uint32_t word_2f8;
  float preset;  // also: the aim scatter amplitude
};
static_assert(sizeof(ActorInfoRecord) == 0x300);
static_assert(offsetof(ActorInfoRecord, status) == 0x004 && offsetof(ActorInfoRecord, options) == 0x008);
static_assert(offsetof(ActorInfoRecord, report) == 0x00C && offsetof(ActorInfoRecord, order) == 0x010);
static_assert(offsetof(ActorInfoRecord, completion) == 0x014 && offsetof(ActorInfoRecord, activity_groups) == 0x020);
static_assert(offsetof(ActorInfoRecord, kind) == 0x034 && offsetof(ActorInfoRecord, kind_index) == 0x038);
static_assert(offsetof(ActorInfoRecord, command_set) == 0x040 && offsetof(ActorInfoRecord, owner) == 0x044);
static_assert(offsetof(ActorInfoRecord, own_index) == 0x04C && offsetof(ActorInfoRecord, behaviour_enabled) == 0x050);
static_assert(offsetof(ActorInfoRecord, placement_point) == 0x058);
static_assert(offsetof(ActorInfoRecord, fixed_target) == 0x070 && offsetof(ActorInfoRecord, flock_vector) == 0x088);
static_assert(offsetof(ActorInfoRecord, stamp_ms) == 0x094 && offsetof(ActorInfoRecord, steps_a) == 0x098);
static_assert(offsetof(ActorInfoRecord, steps_b) == 0x09C && offsetof(ActorInfoRecord, goal) == 0x0A8);
static_assert(offsetof(ActorInfoRecord, target) == 0x0BC && offsetof(ActorInfoRecord, route) == 0x0C8);
static_assert(offsetof(ActorInfoRecord, route_point) == 0x0CC && offsetof(ActorInfoRecord, previous_route) == 0x0D0);
static_assert(offsetof(ActorInfoRecord, path) == 0x0D8 && offsetof(ActorInfoRecord, definition) == 0x284);
static_assert(offsetof(ActorInfoRecord, think_callback) == 0x28C);
static_assert(offsetof(ActorInfoRecord, message_callback) == 0x294 && offsetof(ActorInfoRecord, side) == 0x298);
static_assert(offsetof(ActorInfoRecord, group) == 0x2A4 && offsetof(ActorInfoRecord, group_role) == 0x2A8);
static_assert(offsetof(ActorInfoRecord, group_value) == 0x2B0 && offsetof(ActorInfoRecord, formation_kind) == 0x2B4);
static_assert(offsetof(ActorInfoRecord, formation_time) == 0x2B8 && offsetof(ActorInfoRecord, usage_index) == 0x2C4);
static_assert(offsetof(ActorInfoRecord, usage_set) == 0x2C8 && offsetof(ActorInfoRecord, command_row) == 0x2CC);
static_assert(offsetof(ActorInfoRecord, command_column) == 0x2D0);
static_assert(offsetof(ActorInfoRecord, row_done_routine) == 0x2D4);
static_assert(offsetof(ActorInfoRecord, sequence_routine) == 0x2D8);
static_assert(offsetof(ActorInfoRecord, template_index) == 0x2DC);
static_assert(offsetof(ActorInfoRecord, next_think_ms) == 0x2F0 && offsetof(ActorInfoRecord, think_offset) == 0x2F4);
static_assert(offsetof(ActorInfoRecord, preset) == 0x2FC);

constexpr uint32_t ACTOR_INFO_RECORDS = 38;

// A command row: ten routine slots (called with the unit record) and the number in use; a row
// table holds up to ten rows, with its row count kept apart.
constexpr uint32_t COMMAND_ROW_SLOTS = 10, COMMAND_ROWS_MAX = 10;
struct CommandRow {
  uint32_t routines[COMMAND_ROW_SLOTS];
  uint32_t count;
};
static_assert(sizeof(CommandRow) == 44 && offsetof(CommandRow, count) == 0x28);

struct ActorInfoTable {
  ActorInfoRecord records[ACTOR_INFO_RECORDS];
  int32_t cursor;
  int32_t live_count;
  uint32_t active_groups;
};
static_assert(sizeof(ActorInfoTable) == 29196 && offsetof(ActorInfoTable, cursor) == 0x7200);
static_assert(offsetof(ActorInfoTable, cursor) == 0x7200 && offsetof(ActorInfoTable, live_count) == 0x7204);
static_assert(offsetof(ActorInfoTable, active_groups) == 0x7208);
