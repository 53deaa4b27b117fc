// Effect kinds: the entries other game code calls. None is written yet: each is a pending
// routine (pending.cpp) that forwards to a dispatch row registered at its guest address, else
// does nothing. The type registrations are cdecl without arguments (the engine start-up and
// shut-down lists call them); the instance operations take the effect's ResourceHandle first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/scene_objects/scene_records.h"
#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define EFFECT_KINDS_PENDING_ROUTINES(X)     \
  X(0x001339E0, register_effect_type, cdecl) \
  X(0x00139D60, register_bps_type, cdecl)
GUEST_ROUTINE_ADDRESSES(EFFECT_KINDS_PENDING_ROUTINES)

void register_effect_type();  // resource type 11, 512 slots
void register_bps_type();     // resource type 30, 128 slots

// The payload of an effect instance (resource type 11): the scene head, the emission parameters
// and the point pool.
struct EffectInstance {
  SceneInstance head;
  float acceleration[3];
  uint32_t material;
  uint32_t material_flags;
  uint32_t flags;
  float collide_chance;
  float emit_box_extent[3];
  uint32_t emit_duration_ms;
  float emit_rate;
  float size_base, size_range;
  uint32_t life_base_ms, life_range_ms;
  uint32_t fade_out_ms, fade_in_ms;
  float speed_base, speed_range;
  float speed_limit;
  float cone_angle;
  float inherit_velocity;
  uint32_t colour_count;
  uint32_t colours[8];
  uint32_t atlas_columns, atlas_rows;
  int32_t atlas_frame;
  uint32_t atlas_animate;
  float trail_length;
  float end_size;
  uint32_t collide_ignore_handle;
  uint32_t collide_ignore_mask;
  int32_t point_capacity;
  int32_t live_count;
  uint32_t points;
  uint32_t free_list;
  uint32_t age_ms;
  uint32_t last_update_ms;
  uint32_t last_emit_ms;
  float last_position[3];
  uint32_t collision_callback;
  uint32_t callback_data;
};
static_assert(offsetof(EffectInstance, acceleration) == 188 && offsetof(EffectInstance, emit_box_extent) == 216);
static_assert(offsetof(EffectInstance, point_capacity) == 348 && sizeof(EffectInstance) == 396);
constexpr uint32_t EFFECT_TYPE = 11;

// The instance operations: the point pool sized (every point free), the emitter started afresh,
// both in turn, and a pause (non-zero) or resume (0).
void effect_set_point_count(uint32_t effect, int32_t count);
void effect_restart(uint32_t effect);
void effect_reset_points(uint32_t effect);
void effect_trigger(uint32_t effect, uint32_t pause);
