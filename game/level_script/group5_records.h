// Level script, props and large objects: the records of object group 5 (slot 0 the large
// object, slot 1 the destructible object), which share their leading fields and creation record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/object_framework/object_group_ids.h"

constexpr uint32_t G5_LARGE_CLASS = 0, G5_DESTRUCTIBLE_CLASS = 1;

// The fields every group-5 body starts with.
struct Group5Head {
  Vec3 position;
  Mat3 orientation;          // rows
  uint32_t class_word;       // slot 0: created_ms; slot 1: not read
  float hit_points;          // alive while above the floor
  uint32_t second_value;     // the creation record's last word
  uint32_t class_words[2];   // the class's own
  uint32_t record_word;      // the optional last word of the level record's placement part (0: none)
};
static_assert(sizeof(Group5Head) == 72);
static_assert(offsetof(Group5Head, orientation) == 0x0C && offsetof(Group5Head, hit_points) == 0x34);
static_assert(offsetof(Group5Head, second_value) == 0x38 && offsetof(Group5Head, record_word) == 0x44);

// The creation record (MSG_INIT data) of both classes.
struct Group5InitRecord {
  Vec3 position;
  Mat3 orientation;
  float hit_points;
  uint32_t second_value;
};
static_assert(sizeof(Group5InitRecord) == 56 && offsetof(Group5InitRecord, hit_points) == 48);

// ---------------------------------------------------------------- slot 1: the destructible object
constexpr uint32_t DESTRUCTIBLE_NAME_BYTES = 64;
struct DestructibleObject {
  Group5Head head;
  char intact_model_name[DESTRUCTIBLE_NAME_BYTES];  // a vxo list's name; empty: none
  uint32_t intact_model;                            // ResourceHandle of its instance
  char destroyed_model_name[DESTRUCTIBLE_NAME_BYTES];
  uint32_t destroyed_model;
  char first_effect_name[DESTRUCTIBLE_NAME_BYTES];   // played when the object is destroyed
  char second_effect_name[DESTRUCTIBLE_NAME_BYTES];  // played with the destroyed model
  uint32_t first_phase_ms, second_phase_ms;
  uint32_t first_effect, second_effect;  // the effect instances playing (0: none)
};
static_assert(sizeof(DestructibleObject) == 352);
static_assert(offsetof(DestructibleObject, intact_model) == 0x88 && offsetof(DestructibleObject, destroyed_model) == 0xCC);
static_assert(offsetof(DestructibleObject, first_phase_ms) == 0x150 && offsetof(DestructibleObject, second_effect) == 0x15C);

// One entry of the class-wide effect table: up to two instances of one effect name.
struct DestructibleEffectEntry {
  uint32_t first;   // ResourceHandle (type 11); 0: the entry is free
  uint32_t second;  // 0: none yet
  int32_t uses;     // objects holding the entry's name
};
static_assert(sizeof(DestructibleEffectEntry) == 12);

// ---------------------------------------------------------------- slot 0: the large object
constexpr int32_t LARGE_OBJECT_MAX_GROUPS = 8, LARGE_OBJECT_MAX_STAGES = 4, LARGE_OBJECT_MAX_NODES = 32;
constexpr int32_t LARGE_OBJECT_MODEL_SLOTS = 32;
constexpr uint32_t LARGE_OBJECT_NAME_BYTES = 64;
constexpr uint8_t LARGE_OBJECT_NO_STAGE = 0xFF;

// The state of one model node of a large object.
struct LargeObjectNodeState {
  uint8_t next_stage;  // node index of the group's next stage; 0xFF none
  uint8_t group;
  uint8_t inactive;    // 0: the group's current stage
  uint8_t intact;      // 1: can take damage
  float node_hp;       // -1 once destroyed
  float spin_angles[3];
  float spin_rates[3];
};
static_assert(sizeof(LargeObjectNodeState) == 32 && offsetof(LargeObjectNodeState, spin_rates) == 20);

struct LargeObject {
  Vec3 position;
  Mat3 orientation;
  uint32_t created_ms;
  float hit_points;
  float node_hit_points;
  int32_t damageable_nodes;
  uint32_t linked_object;  // ObjectHandle of the record's nested object; 0 none
  uint32_t record_word;
  int32_t model_entry;     // -1: the model table refused the name
  uint32_t model;          // ResourceHandle of the Model instance
  uint32_t wreck_part;     // the wreck node's InstancePart; 0 none
  uint32_t wreck_shown;
  uint8_t tick_count;      // steps of the group chain taken
  int8_t wreck_node;
  Vec3 wreck_position;
  int8_t group_stage_node[LARGE_OBJECT_MAX_GROUPS];
  LargeObjectNodeState nodes[LARGE_OBJECT_MAX_NODES];
  int8_t preset_stages[LARGE_OBJECT_MAX_GROUPS];
  uint32_t load_flags;     // bit 0 wrecked form, bit 1 damage locked
  uint32_t collapse_start_ms;
  int8_t turn_node;
  int32_t turn_index;      // 0..3 quarter turns, -1 hidden
  uint32_t finished;
  uint32_t link_word;
  int8_t effect_level[4];
};
static_assert(sizeof(LargeObject) == 1172);
static_assert(offsetof(LargeObject, hit_points) == offsetof(Group5Head, hit_points));
static_assert(offsetof(LargeObject, record_word) == offsetof(Group5Head, record_word));
static_assert(offsetof(LargeObject, tick_count) == 0x58 && offsetof(LargeObject, wreck_position) == 0x5C);
static_assert(offsetof(LargeObject, nodes) == 0x70 && offsetof(LargeObject, preset_stages) == 0x470);
static_assert(offsetof(LargeObject, turn_index) == 0x484 && offsetof(LargeObject, effect_level) == 0x490);

constexpr uint32_t LARGE_LOAD_WRECKED = 0x1, LARGE_LOAD_LOCKED = 0x2;

// Model-space geometry of one node, kept per model name.
struct LargeObjectNodeShape {
  float base_height;
  float top_height;
  Vec3 side_normals[4];     // -x, +x, -z, +z
  Vec3 contact_points[12];  // inset, on, outset: four each in the side order
  float pose_angles[3];
};
static_assert(sizeof(LargeObjectNodeShape) == 212);

struct LargeObjectModelEntry {
  char model_name[LARGE_OBJECT_NAME_BYTES];
  int32_t group_count;
  LargeObjectNodeShape shapes[LARGE_OBJECT_MAX_NODES];
};
static_assert(sizeof(LargeObjectModelEntry) == 6852);

// The class-wide data beside the descriptor.
struct LargeObjectClassData {
  uint32_t collapse_sounds[18];  // a ResourceHandleList
  int32_t model_entry_count;
  uint32_t model_table;          // LARGE_OBJECT_MODEL_SLOTS entries
};
static_assert(sizeof(LargeObjectClassData) == 80);
