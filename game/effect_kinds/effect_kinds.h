// Effect kinds: the effect resource type (11) and the bps particle-system type (30), with the
// operations the rest of the game drives them by, and the terrain decal set's requests and
// update (resource type 31). Instances are named by ResourceHandle; vectors are guest addresses
// of three floats. The records are in effect_records.h and decal_set.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_kinds_routines.h"
#include "game/effect_kinds/effect_records.h"

// ---------------------------------------------------------------- the effect type (type 11)
void register_effect_type();
uint32_t effect_create(uint32_t handle);
void effect_destroy(uint32_t handle, uint32_t record);
// Shared by both types: the material's dependency visit, ORed with the slot flags.
uint32_t particle_visit_material(uint32_t handle, uint32_t record, uint32_t slot_flags, uint32_t visit_list);
uint32_t effect_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t record);
uint32_t effect_reuse(uint32_t handle, uint32_t stream, uint32_t version, uint32_t record);
uint32_t effect_instantiate(uint32_t handle, uint32_t source);
uint32_t effect_footprint(uint32_t handle, uint32_t record, uint32_t deep);
void effect_transform_hook(uint32_t handle, uint32_t rotation, uint32_t position);
void effect_draw_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t entry);
// The record of an effect handle (guest address), or 0 when the handle names no live effect.
uint32_t effect_of(uint32_t handle);

// ---------------------------------------------------------------- effect operations
void effect_set_point_count(uint32_t handle, int32_t count);
void effect_restart(uint32_t handle);
void effect_set_flag20(uint32_t handle);
void effect_reset_points(uint32_t handle);
void effect_trigger(uint32_t handle, int32_t pause);
void effect_emit(uint32_t handle, uint32_t unused, uint32_t position, uint32_t velocity, float size);
// One point from the free list (0 when the pool is exhausted): its life, frame, colour, collision
// flag and rotation drawn from the first random stream.
uint32_t effect_emit_point(uint32_t record, const Vec3& position, uint32_t unused, const Vec3& velocity, float size);
void effect_static_bounds(uint32_t handle);
uint32_t effect_update(uint32_t handle, uint32_t record, uint32_t now_ms);
void effect_draw(uint32_t view, uint32_t record);

// ---------------------------------------------------------------- the bps type (type 30)
void register_bps_type();
uint32_t bps_create(uint32_t handle);
void bps_destroy(uint32_t handle, uint32_t record);
uint32_t bps_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t record);
uint32_t bps_reuse(uint32_t handle, uint32_t stream, uint32_t version, uint32_t record);
uint32_t bps_instantiate(uint32_t handle, uint32_t source);
uint32_t bps_footprint(uint32_t handle, uint32_t record, uint32_t deep);
void bps_transform_hook(uint32_t handle, uint32_t rotation, uint32_t position);
void bps_draw_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t entry);
uint32_t bps_of(uint32_t handle);

// ---------------------------------------------------------------- bps operations
void bps_set_definition(uint32_t handle, uint32_t material);
void bps_set_max_particles(uint32_t handle, int32_t count);
void bps_rebuild_free_list(uint32_t record);
void bps_trigger(uint32_t handle);
void bps_restart(uint32_t handle);
void bps_set_flag20(uint32_t handle);
void bps_set_collision_callback(uint32_t handle, uint32_t callback, uint32_t data);
// The system's record (0 for a handle that names no particle system).
uint32_t bps_emit(uint32_t handle, uint32_t unused, uint32_t position, uint32_t velocity, float size);
uint32_t bps_emit_particle(uint32_t record, const Vec3& position, uint32_t unused, const Vec3& velocity, float size);
// Moves the rear end of every growing streak to `anchor` and, with a direction (guest Vec3, or 0),
// turns it towards that aim; the direction is left as the one the oldest streak received.
void bps_move_attached(uint32_t record, const Vec3& anchor, uint32_t direction);
// Widens the box (min, max) by the point: strictly smaller or larger components, a NaN changes
// nothing.
void particle_min_max(const Vec3& point, Box& box);
void bps_static_bounds(uint32_t handle);
uint32_t bps_timed_update(uint32_t handle, uint32_t record, uint32_t now_ms);
void bps_draw(uint32_t view, uint32_t record);
