// World objects: the level-placed world objects of object group 11 (the family of 26 classes,
// built on the object framework's group bases). This folder holds the family's registration and
// teardown and the classes of slots 0 to 8, 10, 12, 13, 15, 16, 19 to 25 with the routines the
// frame routines, the camera and gameplay call on them; slots 9, 11, 14, 17 and 18 are the terrain
// object folder's.
//
// Per frame the frame routines call, once per view, world13_draw (the sky, before the terrain),
// world16_draw (after the render lists) and world13_clear_text_slots (after the screen's draw);
// the camera calls world8_camera_update every frame and takes the active camera point's placement.
#pragma once
#include <cstdint>

#include "game/object_framework/world_class.h"
#include "game/world_objects/world_object_bodies.h"
#include "game/world_objects/world_objects_constants.h"
#include "game/world_objects/world_objects_routines.h"

// ---------------------------------------------------------------- the family
void register_world_object_classes(uint32_t registry);
void unregister_group11_classes();
// The register routine of each slot (the registry's address).
void world0_register(uint32_t registry);
void world2_register(uint32_t registry);
void world6_register(uint32_t registry);
void world7_register(uint32_t registry);
void world8_register(uint32_t registry);
void world10_register(uint32_t registry);
void world12_register(uint32_t registry);
void world13_register(uint32_t registry);
void world16_register(uint32_t registry);
void world19_register(uint32_t registry);
void world20_register(uint32_t registry);
void world21_register(uint32_t registry);
void world22_register(uint32_t registry);
void world23_register(uint32_t registry);
void world25_register(uint32_t registry);
void world1_register(uint32_t registry);
void world3_register(uint32_t registry);
void world4_register(uint32_t registry);
void world5_register(uint32_t registry);
void world24_register(uint32_t registry);
void world15_register(uint32_t registry);

// ---------------------------------------------------------------- handlers, loaders, link hooks
// Each class's message handler (header, body, state, message, data, time) and stream load
// (stream, class slot, group version, class version).
uint32_t world0_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world2_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world7_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world8_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world12_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world16_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world19_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world20_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world21_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world22_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world23_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world1_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world1_link(uint32_t handle, uint32_t argument);
void world1_tick(uint32_t header, uint32_t body, uint32_t time, uint32_t elapsed_ms, float elapsed_s);
uint32_t world0_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world2_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world6_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world7_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world8_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world10_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world12_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world13_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world16_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world19_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world21_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world22_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world23_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world25_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
void world0_load();
void world16_unload();
uint32_t world_link_resource_b(uint32_t handle, uint32_t argument);
uint32_t world23_link(uint32_t handle, uint32_t argument);
void world25_tick(uint32_t header, uint32_t body, uint32_t time, uint32_t elapsed_ms, float elapsed_s);

// ---------------------------------------------------------------- entity owners (slot 1)
// An entity of class `cls` at the owner's placement (its record's mode word, family flag and side,
// side 0 = left as 0), lifted onto the terrain with the owner when it would stand below it; the
// entity's handle (the group argument is not used).
uint32_t owner_spawn_entity(uint32_t group, uint32_t cls, uint32_t owner, uint32_t word, uint32_t flag, uint32_t side);
// The first live owner, in pool order, that owns `object`; 0 when none.
uint32_t group_slot_lookup(uint32_t object);
// Binds an entity an owner spawned to a new unit record (nothing when all records are in use).
void owner_bind_unit(uint32_t entity);
// The owner's part of the debug pass (message 11000; `context` the draw context whose first
// word is the render view, `sender` 0 at the root of the pass): its frame, marker figure, boxes,
// name label and range cones, and its object's scene-instance box.
void entity_owner_debug_draw(uint32_t handle, uint32_t context, uint32_t sender);

// ---------------------------------------------------------------- articulated models (slots 3-5)
uint32_t world3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world3_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
void world3_tick(uint32_t header, uint32_t body, uint32_t time, uint32_t elapsed_ms, float elapsed_s);
uint32_t world4_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world4_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world5_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
// Binds a node anchor to node `node` of `model` (taking a reference of it, dropping its old
// model's) and moves it and its subtree onto the node at once; nothing for a dead anchor.
void world3_bind_anchor(uint32_t anchor, uint32_t model, int32_t node);
// The anchor's model (0 for a dead anchor), its node written to `node_out` when that is not 0.
uint32_t world3_anchor_binding(uint32_t anchor, uint32_t node_out);
// Makes selector `selector` (a slot-5 child, or 0 for none) the one whose clip the model plays:
// the previous one is switched off, a new one restarts its clip, none fades the running clip out.
void world3_set_current_anim(uint32_t handle, uint32_t selector);

// ---------------------------------------------------------------- wander volumes (slot 24)
void world24_load();
void world24_unload();
uint32_t world24_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
uint32_t world24_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// The tick while the volume is on (time: the framework's message clock).
void world24_update_volume(uint32_t header, uint32_t body, uint32_t time, uint32_t elapsed_ms, float elapsed_s);
// Creates up to n items of state `item_state` in box k; the number created.
int32_t world24_spawn_items(uint32_t body, uint32_t k, int32_t n, uint32_t item_state);
// Takes a free item of the field and fills it; 0 (nothing taken) when a class resource it needs is
// missing or no item is free.
uint32_t world24_add_item(uint32_t field, uint32_t rotation, uint32_t position, uint32_t msh, uint32_t mtl,
                          uint32_t item_state, uint32_t packed);
// Clears the box's tracked slots of objects gone or outside it; a candidate inside takes a free slot.
void world24_prune_tracked(uint32_t candidate, uint32_t box);
// While the world is paused, box k gets a proxy standing on its floor centre.
void world24_make_proxy(uint32_t handle, uint32_t k);
// world24_set_flags (the group's visibility switch calls it) is declared with the group's routines
// (object_framework/neighbour_routines.h).

// ---------------------------------------------------------------- unit spawners (slot 15)
uint32_t world15_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
uint32_t world15_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
void world15_init(uint32_t header, uint32_t handle, uint32_t body, uint32_t record);
// The tick: one spawn step.
void world15_tick(uint32_t header, uint32_t body, uint32_t time, uint32_t elapsed_ms, float elapsed_s);
// One spawn step: the gates, the limit, the spawn mode, the point, then the event's units.
void world15_spawn_units(uint32_t handle);
// unit_cap = cap_base truncated towards zero, plus a random part below cap_random when that is
// above 0.
void world15_refresh_cap(uint32_t body);
// While the world is paused, one proxy (mode 3) per spawn point.
void world15_make_point_proxies(uint32_t handle, uint32_t body);
// Moves the spawner and its spawn points (list: the spawner's point_count, as handle_field_d0_ptr
// gives it) so that the spawner stands at `position`.
void world15_move_with_points(uint32_t handle, uint32_t list, uint32_t position);
// The entity that owns the spawner: its parent's owned entity when the parent is an entity owner.
uint32_t world15_owner_entity(uint32_t ignored, uint32_t body);
// The body of a live unit spawner; null for a handle of another class or one that is gone (so no
// other object's body is ever read as a spawner's). A host reference: taken again after anything
// that may create or destroy objects.
UnitSpawner* world15_spawner(uint32_t handle);
// The entries of the unit list that the units made so far occupy (0..100, whatever units_made holds).
uint32_t world15_used_entries(const UnitSpawner& s);
// The queries: the limit reached (0/1), the listed units, none left (0/1), the average starting
// and current hit points of the listed units; a destroyed unit leaves every spawner's list; the
// scene flags of every listed unit's model.
uint32_t world15_limit_reached(uint32_t handle);
int32_t world15_count_used(uint32_t handle);
uint32_t world15_query_c(uint32_t handle);
float world15_query_a(uint32_t handle);
float world15_query_b(uint32_t handle);
void world15_forget_unit(uint32_t unit);
// The handle of entry `index` of a spawner's list of units while its listed word is set; 0 for an
// entry not listed, an index past the list's 100 entries or a handle that is no live spawner.
uint32_t world15_listed_unit(uint32_t handle, uint32_t index);
void world_set_model_flags(uint32_t handle, uint32_t set_bits, uint32_t clear_bits);

// ---------------------------------------------------------------- the terrain object's unit orders
// The terrain object's report of a unit (also: world11_unit_report; the unit's signal-off entry
// calls it): the nearest unit spawner of spawn mode 5 that has not made its limit of units gets
// MSG_SPAWN_REQUEST from the requester; nothing for a null body or when there is none.
void request_nearest_spawner(uint32_t requester, uint32_t entity);
// 1 when the target's body lies in front of the entity: the direction to it against the entity's
// facing vector above the image's cosine limit; 0 for a null body or a dead handle.
uint32_t target_in_front(uint32_t entity, uint32_t handle, uint32_t target);
// The terrain object's unit order (also: world11_unit_order; a unit following its linked object
// without markers gives it with factor 0.8): the entity's primary behaviour slot gets the
// side-stepper against the target, unless the target is at or beyond the engage distance and in
// front, the class takes no orders or the unit's definition refuses order code 15.
void unit_order_engage(uint32_t unit, uint32_t body, uint32_t target, float factor);

// ---------------------------------------------------------------- scene effects (slot 16)
void world16_draw(uint32_t view, uint32_t unused);
// The first class field (the mode) of a world object, -1 for a dead handle.
int32_t handle_field_d0_or_minus1(uint32_t handle);
// The second class field (+212) of a world object, 0 for a dead handle.
uint32_t handle_field_d4(uint32_t handle);
// The water under a point: the instance of the first live water surface whose world box holds
// the point horizontally, 0 when none.
uint32_t world16_transform_box(uint32_t point);
void world16_play_random_sound(uint32_t placement);
void world16_play_sound(uint32_t placement);
void world16_set_water_effects(uint32_t name_a, uint32_t name_b, uint32_t attach);

// ---------------------------------------------------------------- sky layers (slot 13)
void world13_draw(uint32_t view, uint32_t flag);
void world13_draw_one(uint32_t handle, uint32_t view, uint32_t flag);

// ---------------------------------------------------------------- camera points (slot 8)
void world8_camera_update();
void camera_point_update(uint32_t handle);
uint32_t camera_point_active();
uint32_t camera_point_handle();
// The active point's placement: the eye (Vec3) and the rotation (Mat3) that follows it.
inline uint32_t camera_point_eye() { return CAMERA_POINT_EYE_ADDR; }
inline uint32_t camera_point_rotation() { return CAMERA_POINT_ROTATION_ADDR; }

// ---------------------------------------------------------------- screen text slots
void world13_clear_text_slots(uint32_t view);
void text_slot_draw(uint32_t view, uint32_t slot);
// The guest address of slot i (0..29), 0 for another index.
uint32_t text_slot(uint32_t i);

// ---------------------------------------------------------------- proxies (slot 10)
int32_t world10_get_mode(uint32_t handle);
void world10_set_mode0(uint32_t handle, uint32_t index);
void world10_set_mode1(uint32_t handle, uint32_t index, uint32_t part);
void world10_set_mode2(uint32_t handle, uint32_t index);
void world10_set_mode3(uint32_t handle, uint32_t index);
void world10_set_mode4(uint32_t handle, uint32_t index);
void world10_set_mode5(uint32_t handle, uint32_t index);
void world10_set_mode6(uint32_t handle, uint32_t index);
uint32_t world10_target(uint32_t handle);
void world10_notify_parent(uint32_t handle, uint32_t body);
void world10_debug_draw(uint32_t handle, uint32_t body, uint32_t context, uint32_t sender);
float box_diagonal_scaled(uint32_t box);
uint32_t world24_get_box(uint32_t volume, uint32_t k, uint32_t box_out, uint32_t flags_out, uint32_t direction_out);
// The item routines of the proxies' creators: the wander volume's box and the unit spawner's
// spawn point follow their proxies.
void world15_point_moved(uint32_t spawner, uint32_t proxy, uint32_t index);
void world24_proxy_moved(uint32_t volume, uint32_t proxy, uint32_t index);

// ---------------------------------------------------------------- edit boxes (slot 20), frames (22)
void world20_proxy_moved(uint32_t box, uint32_t proxy, uint32_t corner);
void box_from_size(uint32_t body);
void world22_make_proxy(uint32_t handle, uint32_t body);

// ---------------------------------------------------------------- compounds (slot 6)
void world6_attach_compound(uint32_t handle, uint32_t name);
void world6_wrap_parts(uint32_t handle, uint32_t body);
