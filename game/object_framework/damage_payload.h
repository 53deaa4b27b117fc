// The data of the game-wide damage message MSG_DAMAGE: ten words that weapons, radius damage,
// collision effects, script actions and the player camera fill and every entity handler hands to
// the damage routine. The layout is binding: use the fields, never raw offsets.
//
// Names. The entity damage description calls `flags` the damage kind (a set of bits and, as a
// whole, the selector of the hit-force reaction) and `hit_vector` the hit vector that the
// reactions add the side push to; the collision effects leave it zero.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"

struct DamagePayload {
  uint32_t flags;
  uint32_t attacker;  // ObjectHandle of what caused the damage, 0 = none
  float amount;
  uint32_t hit_instance;  // handle of the scene instance (or model) that was hit
  Vec3 hit_point;         // the world point of the hit
  Vec3 hit_vector;
};
static_assert(sizeof(DamagePayload) == 40);
static_assert(offsetof(DamagePayload, attacker) == 0x04 && offsetof(DamagePayload, amount) == 0x08);
static_assert(offsetof(DamagePayload, hit_instance) == 0x0C && offsetof(DamagePayload, hit_point) == 0x10);
static_assert(offsetof(DamagePayload, hit_vector) == 0x1C);
