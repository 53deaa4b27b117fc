// Level script, props and large objects: the routines of this subsystem that other code calls:
// the switches that show or hide, and make collidable or not, the placed-instance children
// (world class 7) of a world object; the registry of object group 5 with the routines its two
// classes share, its slot 0 (the large object) and slot 1 (the destructible object); the props
// of group 6; and the script object of group 7.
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

// ---------------------------------------------------------------- the cmp resource type
// A resource holding one game object: loading its record reads the object entry (with anything
// nested in it) and tells the new object and its child tree that they are placed; linking passes
// the link pass on to the object. The payload word is the object's handle (0 for an empty entry).
void register_cmp_type();
uint32_t cmp_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t cmp_link(uint32_t handle, uint32_t payload, uint32_t slot_flags, uint32_t argument);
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

// The large object (group 5, slot 0).
void g5class0_register(uint32_t registry);
// The same class in another slot of a registry (the level-stream fuzz target).
void g5class0_register_at(uint32_t registry, uint32_t slot);
void g5class0_free_model_table();
void g5class0_load();
void g5class0_unload();
uint32_t g5class0_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
uint32_t g5class0_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// Stores the word and passes it on to the linked entity (the entity's level word).
void g5class0_set_link_word(uint32_t handle, uint32_t value);
// Creates the model instance of the name, finds or adds its model table entry and matches the
// nodes; 0 when the table refuses the name.
uint32_t g5class0_setup_model(uint32_t handle, uint32_t name);
int32_t g5class0_find_model_entry(uint32_t name);
void g5class0_match_nodes(uint32_t handle, uint32_t body);
void g5class0_on_damage(uint32_t header, uint32_t handle, uint32_t body, uint32_t payload);
// Destroys node i's stage (effects, visibility, next stage); `was_down`: the hit points were
// below the floor before the hit.
void g5class0_destroy_stage(uint32_t handle, int32_t i, uint32_t attacker, bool was_down);
void g5class0_apply_wrecked_form(uint32_t handle);
void g5class0_lock_damage(uint32_t handle);
void g5class0_on_destroy(uint32_t body);
void g5class0_apply_turn(uint32_t handle, uint32_t value);
void g5class0_collapse_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed_ms, float elapsed_s);
void g5class0_spawn_parts(uint32_t header, uint32_t body, uint32_t now);
void g5class0_chain_step(uint32_t header, uint32_t body);
void g5class0_restore_stages(uint32_t handle);

// Props (group 6): the group's classes, their routines and the base routines they share.
void register_prop_body(uint32_t registry);
#define PROP_CLASS_DECLARATIONS(N)                                                                        \
  void prop##N##_register(uint32_t registry);                                                             \
  void prop##N##_load();                                                                                  \
  void prop##N##_unload();                                                                                \
  uint32_t prop##N##_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message,      \
                                    uint32_t data, uint32_t now);
PROP_CLASS_DECLARATIONS(0)
PROP_CLASS_DECLARATIONS(1)
PROP_CLASS_DECLARATIONS(2)
PROP_CLASS_DECLARATIONS(3)
PROP_CLASS_DECLARATIONS(4)
PROP_CLASS_DECLARATIONS(5)
#undef PROP_CLASS_DECLARATIONS
uint32_t prop_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// The animated prop's record may carry a model name (class version 1): its model is made from it.
uint32_t prop4_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// Makes the named model the prop's own; a name that makes no model leaves the prop as it was.
void prop4_set_model(uint32_t handle, uint32_t name);
void prop_place_model(uint32_t handle, uint32_t body, uint32_t init);
void prop_set_transform(uint32_t handle, uint32_t placement);
void prop_get_transform(uint32_t handle, uint32_t placement);
// Pick-up onto the link record's carrier node; the record's result is 1 when the prop attached.
void prop_attach_to_node(uint32_t handle, uint32_t body, uint32_t link);
void prop_release(uint32_t handle, uint32_t body, uint32_t reply, uint32_t now);
// 1 when the damage destroys the prop (the fuel drum's blast then hurts what is near).
uint32_t prop_explode(uint32_t handle, uint32_t body, uint32_t damage);
// The nearest shown, undestroyed prop within `reach` plus its class's reach of the point, or 0.
uint32_t find_nearest_prop(uint32_t point, float reach);
void prop_follow(uint32_t handle, uint32_t body, uint32_t now);
void prop_play_anim(uint32_t handle, uint32_t body);
void prop_tick(uint32_t header, uint32_t body, uint32_t now);
void prop4_tick(uint32_t header, uint32_t body, uint32_t now);

// ---------------------------------------------------------------- the level script (group 7)
void levelscript_register(uint32_t registry);
// Class load and unload: the first evaluations of the next scripts start again at 65 ms.
void levelscript_clear_class_word();
uint32_t levelscript_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t levelscript_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void levelscript_init(uint32_t header, uint32_t body, uint32_t data);
// Destroys every condition and action the events name, then gives up the script's event slots.
void levelscript_destroy(uint32_t header);
void levelscript_evaluate(uint32_t header, uint32_t body);
void levelscript_set_enabled(uint32_t header, uint32_t body, uint32_t data);
void levelscript_remap_handles(uint32_t header, uint32_t data);
// The visit routine: visits every place of the active events; the OR of the results.
uint32_t levelscript_link(uint32_t handle, uint32_t argument);
// Takes the condition out of the first event that names it (destroying it on a non-zero flag)
// and closes up the lists; its place 0..9, or -1 when the script is gone or does not name it.
int32_t levelscript_release_link(uint32_t script, uint32_t condition, uint32_t destroy);
// One forward pass over the action, then the condition places of every active event.
void levelscript_compact_events(uint32_t script);
// Frees every event slot 16..79 the owner has claimed but no longer lists (all of them when the
// owner is gone).
void levelscript_release_stale_slots(uint32_t owner);
