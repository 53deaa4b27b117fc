// The decoy's records: its body and its class's guest record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/entities/single_classes/single_classes_constants.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/resources/sound_set_type.h"

struct DecoyBody {
  EntityBase base;
  uint32_t block;       // the class's four-entry block, set at construction
  uint32_t piece;       // the solid piece shown in flight
  uint32_t effects[2];  // the two particle effects shown while it burns
  uint32_t spare_27c;
  int32_t flight_ms;
  int32_t hits_left;
  int32_t side;  // the launcher's side at set-up
  float angles[3];
  float spin[3];  // added to the angles each flight tick; the third is never set
};
static_assert(offsetof(DecoyBody, block) == 0x26C && offsetof(DecoyBody, flight_ms) == 0x280);
static_assert(offsetof(DecoyBody, hits_left) == 0x284 && offsetof(DecoyBody, side) == 0x288);
static_assert(offsetof(DecoyBody, angles) == 0x28C && offsetof(DecoyBody, spin) == 0x298);
static_assert(sizeof(DecoyBody) == 0x2A4);

// The class's statics: its four-entry block ([0] burn time ms, [1] lure range as a squared
// distance, [2] hit-box half-size, [3] hit count) with the values it points to, its templates,
// its sound list and its resource names.
struct DecoyClassData {
  uint32_t block[4];
  int32_t burn_ms;
  float lure_range_squared;
  float half_size;
  int32_t hit_count;
  uint32_t piece_template;
  uint32_t effect_templates[2];
  ResourceHandleList sounds;
  char names[4][SINGLE_NAME_BYTES];  // piece (a vxo list), two effects, sound set
};

// What guided projectiles read: the lure range, and a decoy's side (0 when the handle no longer
// resolves).
float slot69_float_constant();
int32_t entity_slot69_value(uint32_t handle);
