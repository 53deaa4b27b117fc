// Level script, props and large objects: the routines of this subsystem that other code calls.
// Built here so far: the switches that show or hide, and make collidable or not, the placed-
// instance children (world class 7) of a world object; the registry of object group 5 with the
// routines its two classes share, and its slot 1, the destructible object. The script object,
// the props and the large object (group 5's slot 0) are not built yet (pending lines).
#pragma once
#include <cstdint>

// The placed-instance children of world object `handle`: drawn (on non-zero) or kept out of
// drawing (on 0) through their scene instance's flag 0x4; the _b form does the same with flag
// 0x10, taking part in collision queries. Other children are passed over; an object that does
// not resolve changes nothing.
void world_set_child_visibility(uint32_t handle, uint32_t on);

// ---------------------------------------------------------------- the spt resource type
void register_spt_type();
uint32_t word_payload_create(uint32_t handle);
void word_payload_destroy(uint32_t handle, uint32_t payload);
uint32_t spt_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
void spt_release_definitions();
void world_set_child_visibility_b(uint32_t handle, uint32_t on);

// ---------------------------------------------------------------- group 5
// The group's registry: slot 0 (the large object) and slot 1 (the destructible object); the
// teardown frees the large objects' model table.
void register_group5_body(uint32_t registry);
void unregister_group5_classes();
// Reads a record's placement part and creates the object from it (0 when that fails); the
// record word follows for group data version 1 and later.
uint32_t group5_stream_create(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// Takes over a MSG_SET_PLACEMENT record (orientation, then position).
void group5_store_placement(uint32_t body, uint32_t placement);
// 1 while the object's hit points are above the floor (or either is not a number), else 0; 0
// for a handle that does not resolve.
uint32_t group5_is_alive(uint32_t handle);

// ---------------------------------------------------------------- group 5, slot 1: destructible object
void g5class1_register(uint32_t registry);
// The same descriptor in another slot of the registry (the level-stream fuzz target's own group).
void g5class1_register_at(uint32_t registry, uint32_t slot);
uint32_t g5class1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
uint32_t g5class1_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// The four names of an object (a name equal to the current one, case aside, changes nothing).
void g5class1_set_intact_model(uint32_t handle, uint32_t name);
void g5class1_set_destroyed_model(uint32_t handle, uint32_t name);
void g5class1_set_first_effect(uint32_t handle, uint32_t name);
void g5class1_set_second_effect(uint32_t handle, uint32_t name);
// The class-wide effect table: a use of a name (loading up to two instances of it), the end of
// one, and a stopped instance of the name to play (0: none).
void g5class1_effect_acquire(uint32_t name);
void g5class1_effect_release(uint32_t name);
uint32_t g5class1_effect_idle_instance(uint32_t name);

// The large object's routines (group 5, slot 0): not built yet.
void g5class0_register(uint32_t registry);
void g5class0_free_model_table();
