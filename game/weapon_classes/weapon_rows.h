// Weapon classes: the table of the 43 classes in the 46 slots of object group 3, one row a class
// (slot, kind, body size, the sound of its sound list with its near and far distances, its named
// material, the effect classes its load acquires and the two its fire routines spawn, or the
// entity class a launcher launches). One load, unload and register per kind reads the row.
#pragma once
#include <cstdint>

enum class WeaponKind : uint8_t {
  A,       // particle projectiles in bursts
  B,       // launchers of guided projectiles
  C,       // rays
  D,       // particle streams
  E,       // particle bolts
  MOUNT,   // the mount set
  SINGLE,  // slots 4 and 33, classes of their own
};

constexpr uint32_t WEAPON_SLOTS = 46;
constexpr uint32_t WEAPON_EFFECTS_ACQUIRED = 4;

struct WeaponClassRow {
  uint8_t slot;
  WeaponKind kind;
  uint16_t body_size;
  float sound_near, sound_far;
  uint8_t acquired[WEAPON_EFFECTS_ACQUIRED];  // effect classes (group 4) the load acquires, in order
  uint8_t muzzle_class;                       // effect class spawned at the muzzle of a shot
  uint8_t hit_class;                          // effect class spawned where a shot hits
  uint8_t entity_class;                       // kind B and slot 4: the entity class (group 2) it launches
};

// The row of a slot, or null for an empty slot (3, 32, 41) or one outside the group.
const WeaponClassRow* weapon_row(uint32_t slot);
// The rows in slot order.
const WeaponClassRow* weapon_rows_begin();
const WeaponClassRow* weapon_rows_end();
