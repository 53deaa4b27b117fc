// Entity base behaviour (subsystem 19): what every entity shares. Each routine is a typed guest
// routine (cdecl, results in eax or, for a float, on the x87 stack), run on the game's main
// thread:
//   - set-up from the 92-byte init record (entity_setup.cpp),
//   - the per-tick update in its fixed order (entity_tick.cpp),
//   - damage, timer damage and death (entity_damage.cpp),
//   - aim points with scatter and intercept lead (aim_point.cpp),
//   - alerts within a radius (unit_alerts.cpp), the sound cue (sound_cue.cpp),
//   - radius damage (radius_damage.cpp),
//   - spawning of data-driven objects from the 84-byte creation record (spawn_objects.cpp),
//   - the table of the 38 unit records (actor_info_table.cpp),
//   - queries on an object of any group (object_queries.cpp),
//   - the facing angle and the surface effects (surface_effects.cpp),
//   - unit targets and behaviour reports (unit_targets.cpp).
// The records are the object framework's (entity_base.h, entity_class_block.h, actor_info.h,
// damage_payload.h) and sound_cue.h.
#pragma once
#include <cstdint>

#include "runtime/x87.h"

// ---------------------------------------------------------------- set-up and per-tick update
uint32_t entity_init_model(uint32_t handle, uint32_t body, uint32_t record);
void entity_base_tick(uint32_t handle);
// The tick callback that an entity class installs in its instances: passes the instance's
// handle to entity_base_tick.
uint32_t entity_tick_callback(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);

// ---------------------------------------------------------------- damage
uint32_t entity_apply_damage(uint32_t handle, uint32_t body, uint32_t payload);
uint32_t entity_timer_damage(uint32_t handle, uint32_t body);
void damage_entities_in_radius(uint32_t attacker, uint32_t source, uint32_t centre, float amount, float inner,
                               float outer, uint32_t exclusions, int32_t exclusion_count, int32_t mode);

// ---------------------------------------------------------------- aim points, alerts, sound cue
uint32_t intercept_point(uint32_t origin, uint32_t origin_velocity, uint32_t target, float speed, uint32_t out);
uint32_t entity_compute_aim_point(uint32_t shooter, uint32_t target, float speed, uint32_t out);
void alert_units_in_radius(uint32_t value, uint32_t source, uint32_t position, float radius);
void sound_cue_trigger_random(uint32_t handle, uint32_t entity, uint32_t mask);
void sound_cue_update();
void sound_cue_stop();
uint32_t sound_cue_set_enabled(uint32_t flag);
uint32_t sound_cue_table_reset(uint32_t table);

// ---------------------------------------------------------------- spawning
uint32_t spawn_with_params(uint32_t cls, uint32_t parent_model, int32_t parent_node, uint32_t magnitude,
                           uint32_t position, uint32_t orientation, uint32_t box);

// ---------------------------------------------------------------- the unit record table
void actor_info_table_init(uint32_t table);
void actor_info_init(uint32_t record);
uint32_t actor_info_alloc_slot(uint32_t table, uint32_t templ);
void actor_info_copy_template(uint32_t destination, uint32_t source);
uint32_t actor_info_by_index(uint32_t table, uint32_t slot);
uint32_t actor_info_record(uint32_t handle, uint32_t body);
uint32_t actor_info_first(uint32_t table);
uint32_t actor_info_next(uint32_t table);
uint32_t actor_info_free(uint32_t table, uint32_t slot);
uint32_t actor_info_release_current(uint32_t table);
void actor_info_reset_all(uint32_t table);
void entity_bind_actor_info(uint32_t handle, uint32_t body, uint32_t record);
void reset_object_timer(uint32_t record);
void unit_set_kind_index(uint32_t record);
uint32_t set_or_clear_bits(uint32_t word, uint32_t mask, uint32_t set);

// ---------------------------------------------------------------- unit targets and reports
// The unit's new target under its record's target rules (unit_targets.cpp); the behaviour
// report (MSG_BEHAVIOUR_REPORT) and route point (MSG_ROUTE_POINT) cases of the entity handlers.
void unit_set_target(uint32_t record, uint32_t handle);
void entity_update_unit_flags(uint32_t handle, uint32_t body, uint32_t data);
void copy_actor_info(uint32_t handle, uint32_t body, uint32_t data);

// ---------------------------------------------------------------- unit command sequence
// Empties a command row; one step of the unit's command sequence over a row table (1 when a step
// was taken) (command_sequence.cpp).
void clear_record11(uint32_t row);
uint32_t run_command_sequence_step(uint32_t rows, uint32_t count, uint32_t record);

// ---------------------------------------------------------------- queries across object groups
uint32_t is_object_alive(uint32_t handle);
uint32_t object_get_position(uint32_t handle, uint32_t out);
uint32_t object_get_placement(uint32_t handle, uint32_t out);
uint32_t object_get_orientation(uint32_t handle, uint32_t out);
uint32_t object_forward_vector(uint32_t handle, uint32_t out);
uint32_t object_get_scene_instance(uint32_t handle);
F87 object_group_value_b(uint32_t handle);
F87 object_group_value_a(uint32_t handle);
int32_t object_side(uint32_t handle);
uint32_t object_class_value(uint32_t handle);
void object_query_empty();

// ---------------------------------------------------------------- facing angle, surface effects
uint32_t entity_angle_to_point(uint32_t handle, uint32_t entity, uint32_t point, float limit);
void entity_surface_effects(uint32_t handle, uint32_t entity, uint32_t mode);
