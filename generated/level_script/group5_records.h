// Level script, props and large objects: the records of object group 5 (slot 0 the large
// object, slot 1 the destructible object), which share their leading fields and creation record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/math/mat3.h"
#include "generated/math/vec3.h"

constexpr uint32_t GROUP5 = 5;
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
