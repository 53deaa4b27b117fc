// Object framework: the weapon group (group 3): its registry hooks, the creation of an entity's
// weapons, the two fire requests (the second within the global projectile budget unless a player
// shoots), aim with lead, scatter and cone, the readiness check and the water impact effects.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/object_group_ids.h"

struct WeaponCreationRecord {
  uint32_t owner;
  uint32_t model;
  int32_t value_a;
  int32_t value_b;
  uint32_t point;
};
static_assert(sizeof(WeaponCreationRecord) == 20);

constexpr int32_t FIRE_LIST_MAX = 8;
struct FireRequestRecord {
  uint32_t mode;
  int32_t quantity;
  float position[3];
  int32_t count;
  uint32_t list[FIRE_LIST_MAX];
  float direction[3];
  uint32_t extra;
  float factor_b;
  float factor_a;
  uint32_t reply;
};
static_assert(sizeof(FireRequestRecord) == 84 && offsetof(FireRequestRecord, direction) == 56);
static_assert(offsetof(FireRequestRecord, factor_b) == 72 && offsetof(FireRequestRecord, reply) == 80);

struct LimitedFireRequestRecord {
  uint32_t mode;
  int32_t quantity;
  uint32_t value;
  int32_t count;
  uint32_t list[FIRE_LIST_MAX];
  float factor_a;
  float factor_b;
  uint32_t reply;
};
static_assert(sizeof(LimitedFireRequestRecord) == 60 && offsetof(LimitedFireRequestRecord, factor_a) == 48);

namespace weapon_field {
constexpr uint32_t CLASS_DATA = 0;
constexpr uint32_t OWNER = 4;
constexpr uint32_t MODEL = 8;
constexpr uint32_t LAST_SHOT = 16;
constexpr uint32_t NODE = 24;
}  // namespace weapon_field

void weapon_group_load();
void weapon_group_unload();
uint32_t spawn_group3_object(uint32_t cls, uint32_t owner, uint32_t model, int32_t value_a, int32_t value_b,
                             uint32_t point);
// The two fire requests answer the weapon's reply word: non-zero when it fired.
uint32_t weapon_fire_request(uint32_t weapon, int32_t quantity, uint32_t mode, float factor_a, float factor_b,
                             int32_t count, uint32_t list, uint32_t position, uint32_t direction, uint32_t extra);
uint32_t weapon_fire_request_limited(uint32_t weapon, int32_t quantity, uint32_t value, uint32_t mode, float factor_b,
                                     float factor_a, int32_t count, uint32_t list);
uint32_t weapon_aim_direction(uint32_t weapon, uint32_t target, uint32_t rotation, uint32_t origin, float cone,
                              float accuracy, uint32_t out_dir);
uint32_t weapon_ready_check(uint32_t weapon, uint32_t now, float supply, float cost);
uint32_t wat_impact_effects(uint32_t instance, uint32_t point);
