// Weapon classes (object group 3): the group's classes registered from their rows, the class
// files every class has, the two parameter-block routines of the launchers, and the kinds'
// handlers, tick callbacks and particle hit callbacks. Handles are ObjectHandles or
// ResourceHandles; vectors and records are guest addresses.
#pragma once
#include <cstdint>

#include "generated/weapon_classes/weapon_classes_routines.h"
#include "generated/weapon_classes/weapon_records.h"
#include "generated/weapon_classes/weapon_rows.h"

// ---------------------------------------------------------------- registry and class files
// The class register step of group 3: every row whose kind is built registers its class; the
// others stay empty and are counted in one log line.
void register_weapon_classes(uint32_t registry);
// Whether the classes of a kind are built (their handler exists).
bool weapon_kind_built(WeaponKind kind);
// The shared bodies of the per-class files.
uint32_t weapon_class_data(uint32_t slot);
void weapon_class_load(uint32_t slot);
void weapon_class_unload(uint32_t slot);
void weapon_class_register(uint32_t registry, uint32_t slot, uint32_t load, uint32_t unload);
// The guest address of a class's tuning record (0 before registration): the values the class
// data references.
uint32_t weapon_tuning(uint32_t slot);
// The class data block of a weapon object's own class (bits 11-17 of its handle), 0 for none.
uint32_t weapon_class_data_of(uint32_t handle);

// The symmetric jitter of the weapon kinds: 0 for j <= 0, else +-(random_int() mod (j + 1)) with
// the sign from the lowest bit of a second random_int() (set: negative).
int32_t weapon_jitter(int32_t j);

// ---------------------------------------------------------------- launcher parameter block
void weapon_set_param_block(uint32_t weapon, uint32_t block);
void weapon_reset_counters(uint32_t weapon);

// ---------------------------------------------------------------- kind A
uint32_t weapon_a_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
void weapon_a_bind_class_data(uint32_t header, uint32_t body);
void weapon_a_init(uint32_t header, uint32_t body, uint32_t record);
void weapon_a_on_link(uint32_t header, uint32_t body, uint32_t request, uint32_t now);
void weapon_a_arm(uint32_t header, uint32_t body, uint32_t now);
uint32_t weapon_a_fire(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
// Writes the default muzzle layout (pattern 0, one muzzle, nodes -1, one barrel each, no
// offsets, cursors 0), which owners write right after creating the weapon.
void weapon_a_default_layout(uint32_t body);
void weapon_a_fire_pattern_1(uint32_t weapon, uint32_t body);
void weapon_a_fire_pattern_2(uint32_t weapon, uint32_t body);
void weapon_a_fire_pattern_3(uint32_t weapon, uint32_t body);
void weapon_a_fire_pattern_4(uint32_t weapon, uint32_t body);
void weapon_a_fire_pattern_5(uint32_t weapon, uint32_t body);
uint32_t weapon_a_particle_callback(uint32_t system, uint32_t hit, uint32_t point, uint32_t normal, float incidence,
                                    uint32_t weapon);
