// Screens I: the level record, the payload of a level resource (type 32, tag "lvl"): what a level
// package record sets for the whole level.
#pragma once
#include <cstddef>
#include <cstdint>

struct LevelRecord {
  uint32_t root_object;        // the root object made from the level stream, 0 none
  uint32_t embedded_resource;  // the resource record embedded in the level record, 0 none
  float aux_vector_a[3];
  float aux_scalar;
  float aux_vector_b[3];
  uint32_t fog_enabled;
  float fog_start;
  float fog_end;
  uint32_t fog_colour;  // ARGB
  float projection_a;   // the camera's two projection values
  float projection_b;
  uint32_t unused_3c;
  float box_min[3];  // the world box
  float box_max[3];
  float light_direction_b[4];  // first three used
  float light_direction[4];
  float light_colour[4];
  uint32_t motion_factor_flag;  // non-zero: the global motion factor is -50
  uint32_t aux_value_c;         // the bits of a float, kept as read
  uint32_t class_list[32];      // (group << 16) | class slot; 0 = empty
  int32_t music_track;          // never negative
  float select_value_a;
  float select_value_b;
  float element_value;
  int32_t end_stream_index;  // -1 none
  char music_name[64];
  char alt_music_name[64];  // used while the alternate-music flag is set
  char extra_name[64];
};
static_assert(sizeof(LevelRecord) == 484);
static_assert(offsetof(LevelRecord, embedded_resource) == 0x004 && offsetof(LevelRecord, aux_scalar) == 0x014);
static_assert(offsetof(LevelRecord, aux_vector_b) == 0x018 && offsetof(LevelRecord, fog_enabled) == 0x024);
static_assert(offsetof(LevelRecord, fog_colour) == 0x030 && offsetof(LevelRecord, projection_a) == 0x034);
static_assert(offsetof(LevelRecord, projection_b) == 0x038 && offsetof(LevelRecord, box_min) == 0x040);
static_assert(offsetof(LevelRecord, box_max) == 0x04C && offsetof(LevelRecord, light_direction_b) == 0x058);
static_assert(offsetof(LevelRecord, light_direction) == 0x068 && offsetof(LevelRecord, light_colour) == 0x078);
static_assert(offsetof(LevelRecord, motion_factor_flag) == 0x088 && offsetof(LevelRecord, aux_value_c) == 0x08C);
static_assert(offsetof(LevelRecord, class_list) == 0x090 && offsetof(LevelRecord, music_track) == 0x110);
static_assert(offsetof(LevelRecord, select_value_a) == 0x114 && offsetof(LevelRecord, select_value_b) == 0x118);
static_assert(offsetof(LevelRecord, element_value) == 0x11C && offsetof(LevelRecord, end_stream_index) == 0x120);
static_assert(offsetof(LevelRecord, music_name) == 0x124 && offsetof(LevelRecord, alt_music_name) == 0x164);
static_assert(offsetof(LevelRecord, extra_name) == 0x1A4);

constexpr uint32_t LEVEL_CLASS_LIST_WORDS = 32;
constexpr uint32_t LEVEL_NAME_FIELD_BYTES = 64;
