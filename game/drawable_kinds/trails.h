// Other drawable kinds: trails (resource type 13), placeable instances that leave a ribbon of
// timed points behind them while they move. A ring of capacity + 1 points is emitted into and
// aged on the timed-update list, and drawn as two crossed camera-space triangle strips. Routines
// take the instance's handle; one that does not resolve does nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/scene_objects/scene_records.h"

struct TrailPoint {
  Vec3 position;  // world space
  int32_t life;   // milliseconds left; 0 = dead
  uint32_t next;      // the next newer record
  uint32_t previous;  // the next older record
};
static_assert(sizeof(TrailPoint) == 24 && offsetof(TrailPoint, next) == 16);

struct TrailInstance {
  SceneInstance head;       // the position is where new points go; the local box bounds the points
  uint32_t material;        // ResourceHandle, one reference held; right after the head, as type 48 has it
  uint32_t material_flags;  // of the MaterialRef the draw binds
  uint8_t mode;             // TRAIL_EMIT_TIMED
  uint8_t pad[3];
  uint32_t lifetime_ms;
  uint32_t fade_ms;
  uint32_t update_interval_ms;
  float half_width;
  float emit_distance;
  uint32_t distance_fade;  // non-zero: fades in with the viewer's distance
  float fade_near, fade_far;
  int32_t capacity;    // 1..127; the ring holds capacity + 1 records
  int32_t live_count;  // points besides the newest alive at the last update
  uint32_t ring;       // capacity + 1 TrailPoint records
  uint32_t newest;     // the record emitted last
  uint32_t last_update_ms;
  uint32_t colour;  // ARGB
  float width_growth;
  float emission_rate;  // timed mode: points a time unit
  uint32_t last_emission_ms;
  Vec3 drift;  // timed mode: the velocity of every point but the newest
};
static_assert(offsetof(TrailInstance, material) == 188 && offsetof(TrailInstance, mode) == 196);
static_assert(offsetof(TrailInstance, lifetime_ms) == 200 && offsetof(TrailInstance, capacity) == 232);
static_assert(offsetof(TrailInstance, ring) == 240 && offsetof(TrailInstance, colour) == 252);
static_assert(offsetof(TrailInstance, drift) == 268 && sizeof(TrailInstance) == 280);

inline constexpr uint32_t TRAIL_TYPE = 13;
inline constexpr int32_t TRAIL_SLOTS = 256;
inline constexpr uint32_t TRAIL_RECORD_VERSION = 1;
inline constexpr uint32_t TRAIL_SCENE_FLAGS = 0x12;
inline constexpr uint8_t TRAIL_EMIT_TIMED = 0x1;
inline constexpr int32_t TRAIL_MAX_POINTS = 127;
inline constexpr uint32_t TRAIL_RENDER_KEY = 50;
inline constexpr uint32_t TRAIL_INITIAL_COLOUR = 0x00FFFFFF;

void register_type_13();  // resource type 13, 256 slots
uint32_t trail_create(uint32_t handle);
void trail_destroy(uint32_t handle, uint32_t payload);
uint32_t trail_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t trail_instantiate(uint32_t handle, uint32_t source);
uint32_t trail_timed_update(uint32_t handle, uint32_t payload, uint32_t now);
void trail_draw_submit(uint32_t handle, uint32_t view, uint32_t clip_mask, uint32_t entry);
void trail_draw(uint32_t view, uint32_t record);
// A capacity of 0 changes nothing, above 127 is 127, below 0 is refused with one log line.
void trail_set_points(uint32_t handle, int32_t n);
void trail_restart(uint32_t handle);
void trail_set_definition(uint32_t handle, uint32_t material);
