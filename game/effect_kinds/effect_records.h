// Effect kinds: the records of the two particle-effect resource types. An EffectInstance (type
// 11) and a ParticleSystem (type 30, "bps") each begin with a SceneInstance head, hold the same
// emitter parameters in the same places (acceleration through the atlas grid) and own a pool of
// capacity + 1 point records: record 0 heads the live list (newest first) and never holds a point,
// the others are live or on the free list, both threaded through `next` (guest addresses).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/scene_objects/scene_records.h"

// ---------------------------------------------------------------- the effect (type 11)
inline constexpr uint32_t EFFECT_TRACK_BOUNDS = 0x1;
inline constexpr uint32_t EFFECT_TRAILS = 0x2;
inline constexpr uint32_t EFFECT_PAUSED = 0x4;
inline constexpr uint32_t EFFECT_BURST = 0x8;
inline constexpr uint32_t EFFECT_EXTERNAL = 0x10;
inline constexpr uint32_t EFFECT_STOPPED = 0x20;
inline constexpr uint32_t EFFECT_LIGHT_TINT = 0x40;
inline constexpr uint32_t EFFECT_FIXED_ROTATION = 0x80;
inline constexpr uint32_t EFFECT_FLAT = 0x100;
inline constexpr uint32_t EFFECT_BURST_PENDING = 0x1000;

inline constexpr uint32_t POINT_COLLIDES = 0x1;

struct EffectPoint {
  uint32_t flags;
  Vec3 position;
  Vec3 tail;  // trail end or contact point; the position at emission
  Vec3 velocity;
  float size;
  int32_t lifetime_ms;
  int32_t remaining_ms;  // -1 in the head record
  uint32_t colour;       // 0x00RRGGBB
  float rotation[2];
  uint32_t next;  // EffectPoint of the live or the free list; 0 ends it
  int32_t frame;  // the point's own atlas cell, -1 when the cell follows its age
};
static_assert(sizeof(EffectPoint) == 72);
static_assert(offsetof(EffectPoint, remaining_ms) == 48 && offsetof(EffectPoint, next) == 64);

struct EffectInstance {
  SceneInstance head;  // scene flags 0x16 at creation
  Vec3 acceleration;
  uint32_t material;        // mtl ResourceHandle, one reference held
  uint32_t material_flags;  // the binding flags of the material reference
  uint32_t flags;           // EFFECT_ bits
  float collide_chance;
  Vec3 emit_box_extent;
  uint32_t emit_duration_ms;  // 0 = no end
  float emit_rate;
  float size_base, size_range;
  int32_t life_base_ms;
  uint32_t life_range_ms;
  uint32_t fade_out_ms, fade_in_ms;
  float speed_base, speed_range;
  float speed_limit;
  float cone_angle;  // degrees
  float inherit_velocity;
  uint32_t colour_count;  // 0..8
  uint32_t colours[8];    // 0x00RRGGBB, the top byte ignored
  uint32_t atlas_columns, atlas_rows;
  int32_t atlas_frame;  // negative: each point's own frame
  uint32_t atlas_animate;
  float trail_length;
  float end_size;
  uint32_t collide_ignore_handle;
  uint32_t collide_ignore_mask;
  int32_t point_capacity;
  int32_t live_count;
  uint32_t points;  // point_capacity + 1 EffectPoint records, 0 until the count is set
  uint32_t free_list;
  uint32_t age_ms;
  uint32_t last_update_ms;
  uint32_t last_emit_ms;
  Vec3 last_position;
  uint32_t collision_callback;  // guest routine, cdecl, or 0
  uint32_t callback_data;
};
static_assert(offsetof(EffectInstance, acceleration) == 188 && offsetof(EffectInstance, material) == 200);
static_assert(offsetof(EffectInstance, flags) == 208 && offsetof(EffectInstance, size_base) == 236);
static_assert(offsetof(EffectInstance, colours) == 284 && offsetof(EffectInstance, atlas_frame) == 324);
static_assert(offsetof(EffectInstance, point_capacity) == 348 && offsetof(EffectInstance, last_position) == 376);
static_assert(sizeof(EffectInstance) == 396);

// ---------------------------------------------------------------- the particle system (type 30)
inline constexpr uint32_t PS_TRACK_BOUNDS = 0x1;
inline constexpr uint32_t PS_STREAKS = 0x2;
inline constexpr uint32_t PS_PAUSED = 0x4;
inline constexpr uint32_t PS_BURST = 0x8;
inline constexpr uint32_t PS_EXTERNAL = 0x10;
inline constexpr uint32_t PS_STOPPED = 0x20;
inline constexpr uint32_t PS_SPLIT_ON_HIT = 0x40;
inline constexpr uint32_t PS_CAPS = 0x80;
inline constexpr uint32_t PS_BURST_PENDING = 0x1000;

inline constexpr uint32_t PT_COLLIDES = 0x1;
inline constexpr uint32_t PT_GROWING = 0x4;

struct Particle {
  uint32_t flags;
  Vec3 position;  // the rear end of a streak
  Vec3 head;      // the front end: position + direction x length
  Vec3 velocity;
  float size;
  int32_t lifetime_ms;
  int32_t remaining_ms;  // -1 in the head record
  uint32_t colour;       // 0x00RRGGBB
  float rotation[2];
  float length;
  float growth;
  uint32_t next;
};
static_assert(sizeof(Particle) == 76);
static_assert(offsetof(Particle, remaining_ms) == 48 && offsetof(Particle, length) == 64 &&
              offsetof(Particle, next) == 72);

struct ParticleSystem {
  SceneInstance head;  // scene flags 0x12 at creation
  Vec3 acceleration;
  uint32_t material;
  uint32_t material_flags;
  uint32_t flags;  // PS_ bits
  float collide_chance;
  Vec3 emit_box_extent;
  uint32_t emit_duration_ms;
  float emit_rate;
  float size_base, size_range;
  int32_t life_base_ms;
  uint32_t life_range_ms;
  uint32_t fade_out_ms, fade_in_ms;
  float speed_base, speed_range;
  float speed_limit;
  float cone_angle;
  float inherit_velocity;
  uint32_t colour_count;
  uint32_t colours[8];
  uint32_t atlas_columns, atlas_rows;
  float trail_length;
  float end_size;
  uint32_t collide_ignore_handle;
  uint32_t collide_ignore_mask;
  int32_t max_particles;
  int32_t live_count;
  uint32_t particles;  // max_particles + 1 Particle records, 0 until the first sizing
  uint32_t free_list;
  uint32_t age_ms;
  uint32_t last_update_ms;
  uint32_t last_emit_ms;
  Vec3 last_position;
  uint32_t collision_callback;
  uint32_t callback_data;
};
static_assert(offsetof(ParticleSystem, acceleration) == offsetof(EffectInstance, acceleration));
static_assert(offsetof(ParticleSystem, atlas_rows) == offsetof(EffectInstance, atlas_rows));
static_assert(offsetof(ParticleSystem, trail_length) == 324 && offsetof(ParticleSystem, max_particles) == 340);
static_assert(offsetof(ParticleSystem, last_position) == 368 && sizeof(ParticleSystem) == 388);

// The routine a particle effect calls for each accepted hit of a colliding point:
// (effect handle, RayHit, point position, normal copy, cosine of incidence (float), data) -> 0 ends
// the point. All but the cosine are guest addresses.
