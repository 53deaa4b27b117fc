// Control pipelines: the routines other game code calls (the shared global factor, world bounds
// and contact message), and the contact record the collision stages send.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/control_pipelines/control_pipelines_routines.h"

// MSG_CONTACT's data: who touched the receiver's scene instance, where, and how fast it moved.
struct ContactRecord {
  uint32_t sender;
  float point[3];
  float velocity[3];
};
static_assert(sizeof(ContactRecord) == 28);
static_assert(offsetof(ContactRecord, point) == 4 && offsetof(ContactRecord, velocity) == 16);

// Stores the level's gravity value; the 32 bits stored.
uint32_t set_global_factor(float value);
float get_global_factor();
// Copies min and max (three floats each) into the world bounds; the last word copied.
uint32_t store_vec3_pair_global(uint32_t min, uint32_t max);
// MSG_CONTACT to the game object that owns the touched instance; 0 when it has none.
uint32_t send_contact_message(uint32_t sender, uint32_t entity, uint32_t instance, uint32_t point);
