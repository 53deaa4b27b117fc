// Weapon classes (object group 3): the group's classes registered from their rows, the class
// files every class has, the two parameter-block routines of the launchers, and the kinds'
// handlers, tick callbacks and particle hit callbacks. Handles are ObjectHandles or
// ResourceHandles; vectors and records are guest addresses.
#pragma once
#include <cstdint>

#include "game/weapon_classes/weapon_classes_routines.h"
#include "game/weapon_classes/weapon_records.h"
#include "game/weapon_classes/weapon_rows.h"

class GuestStackFrame;

// ---------------------------------------------------------------- registry and class files
// The class register step of group 3: every row whose kind is built registers its class; the
// others stay empty and are counted in one log line.
void register_weapon_classes(uint32_t registry);
// Whether a row's class is built (its handler exists).
bool weapon_class_built(const WeaponClassRow& row);
// A name made from one of the weapon_k formats and up to two numbers, in the caller's guest stack
// frame (0 when the frame is full).
uint32_t weapon_guest_name(GuestStackFrame& frame, const char* format, uint32_t a, uint32_t b = 0);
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

// The MSG_INIT step every weapon shares: the creation record copied into the body's head (the
// flash node into head word 7, the energy reference into head word 6); nothing for no record.
void weapon_take_creation_record(uint32_t body, uint32_t record);

// The symmetric jitter of the weapon kinds: 0 for j <= 0, else +-(random_int() mod (j + 1)) with
// the sign from the lowest bit of a second random_int() (set: negative).
int32_t weapon_jitter(int32_t j);

// ---------------------------------------------------------------- what the particle weapons share
// The particle system of a particle weapon's instance slot: made and drawn with the material, set
// up (no acceleration and no emission of its own, every particle colliding, one colour, the
// lifetime and step value given), sized, armed and shown.
uint32_t weapon_particle_system(uint32_t material, int32_t life_ms, uint32_t colour, float step, int32_t count);
// The hit set-up of a particle weapon's MSG_INIT: its particles pass through the owner's model and
// the categories of `mask`, and hand the weapon's handle to its hit routine; nothing when the
// particle system or the owner does not resolve (owners make their weapons in their own set-up).
void weapon_particle_hits(uint32_t particles, uint32_t owner, uint32_t mask, uint32_t handle);
// MSG_DAMAGE to the object that owns a hit instance: the flags, attacker and amount, the instance,
// the hit point and the negated surface normal (guest Vec3s; no normal: three words of 0).
void weapon_send_damage(uint32_t object, uint32_t flags, uint32_t attacker, float amount, uint32_t instance,
                        uint32_t point, uint32_t normal);
// The impact of a hit by the surface's resource type: terrain offers a mark of kind `mark` to its
// decal set (none for -1) and spawns effects 54 then 56; water splashes (1: the particle flies
// on); anything else spawns `hit_class`. Effects stand free, facing the normal. 0: the particle ends.
// `splash`: whether water splashes (the streams spawn nothing on water, and go on all the same).
uint32_t weapon_surface_impact(uint32_t instance, uint32_t point, uint32_t normal, uint32_t hit_class, int32_t mark,
                               bool splash = true);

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

// ---------------------------------------------------------------- kind E
uint32_t weapon_e_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
void weapon_e_bind_class_data(uint32_t body, uint32_t handle);
void weapon_e_init(uint32_t body, uint32_t handle, uint32_t record);
void weapon_e_fire_aimed(uint32_t handle, uint32_t now, uint32_t request);
void weapon_e_fire_directed(uint32_t handle, uint32_t now, uint32_t request);
uint32_t weapon_e_aimed_hit(uint32_t system, uint32_t hit, uint32_t point, uint32_t normal, float incidence,
                            uint32_t weapon);
uint32_t weapon_e_directed_hit(uint32_t system, uint32_t hit, uint32_t point, uint32_t normal, float incidence,
                               uint32_t weapon);

// ---------------------------------------------------------------- kind B
uint32_t weapon_b_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
void weapon_b_bind_class_data(uint32_t handle, uint32_t body);
void weapon_b_init(uint32_t header, uint32_t body, uint32_t record);
void weapon_b_launch(uint32_t handle, uint32_t now, uint32_t body, uint32_t request);
void weapon_b_launch_at_target(uint32_t handle, uint32_t body, int32_t target, uint32_t request);
void weapon_b_create_entity(uint32_t handle, uint32_t record);

// ---------------------------------------------------------------- kind D
uint32_t weapon_d_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
void weapon_d_bind_class_data(uint32_t header, uint32_t handle, uint32_t body);
void weapon_d_init(uint32_t header, uint32_t handle, uint32_t body, uint32_t record);
void weapon_d_shoot(uint32_t header, uint32_t handle, uint32_t now, uint32_t body, uint32_t request);
uint32_t weapon_d_hit(uint32_t system, uint32_t hit, uint32_t point, uint32_t normal, float incidence, uint32_t weapon);
uint32_t weapon_d_track(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
// The burst duration of a stream weapon's class (0 for a handle that resolves to none).
uint32_t weapon_class_data_word(uint32_t weapon);

// ---------------------------------------------------------------- slot 33
uint32_t weapon33_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
void weapon33_bind(uint32_t body, uint32_t handle);
void weapon33_init(uint32_t body, uint32_t handle, uint32_t record);
void weapon33_fire(uint32_t handle, uint32_t now, uint32_t request);
uint32_t weapon33_particle_hit(uint32_t system, uint32_t hit, uint32_t point, uint32_t normal, float incidence,
                               uint32_t weapon);

// ---------------------------------------------------------------- slot 4
uint32_t weapon4_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t now);
void weapon4_launch(uint32_t handle, uint32_t now, uint32_t body, uint32_t request);

// ---------------------------------------------------------------- the mount set (slots 12, 13)
// The class load and unload of the two mount classes, and the owner-node binding each set-up
// repeats on the model of the set being set up.
void weapon_mount_class_load(uint32_t slot);
void weapon_mount_class_unload(uint32_t slot);
// The pieces a set body carries (its class's piece count, kept within the body's fifteen).
int32_t weapon_mount_piece_count(uint32_t body);
void weapon12_bind_owner_nodes(uint32_t model);
void weapon13_bind_owner_nodes(uint32_t model);
uint32_t weapon_mount_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t now);
void weapon_mount_construct(uint32_t handle, uint32_t body);
void weapon_mount_setup(uint32_t handle, uint32_t body, uint32_t record);
void weapon_mount_attach_piece(uint32_t body, int32_t i);
void weapon_mount_teardown(uint32_t header, uint32_t body);
// The entry points the owner and others drive a set by; each does nothing for a stale handle.
void weapon_mount_start_effects(uint32_t set);
void weapon_mount_stop_effects(uint32_t set);
void weapon_mount_set_node_params(uint32_t set, float value);
void weapon_mount_set_visible(uint32_t set, uint32_t visible);
// which 0: timed mode 8 (fade out) on every piece, else timed mode 0x10 (fade in).
void weapon_mount_set_model_mode(uint32_t set, uint32_t which, uint32_t duration_ms);
// The salvos: slot 13 at the owner's own targets, slot 12 at a list on its first or second pair
// of launchers. 0 for a stale set or owner or a set of the other class, else 1.
int32_t weapon_mount_fire_salvo(uint32_t set);
int32_t weapon_mount_fire_pair_a(uint32_t set, int32_t count, uint32_t targets);
int32_t weapon_mount_fire_pair_b(uint32_t set, int32_t count, uint32_t targets);
// The break-up of a visible set being destroyed, and the tick of its flying pieces.
void weapon_mount_break_apart(uint32_t header, uint32_t handle, uint32_t body, uint32_t now);
uint32_t weapon_mount_debris_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);

// ---------------------------------------------------------------- kind C
uint32_t weapon_c_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
void weapon_c_bind_class_data(uint32_t handle, uint32_t body);
void weapon_c_fire(uint32_t header, uint32_t body, uint32_t now, uint32_t request);
void weapon_c_place(uint32_t body, uint32_t header);
uint32_t weapon_c_fire_hit(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
