// Other drawable kinds: path instances (resource type 5), placed scene instances of a path
// definition (type 4, resources/path_type.h) with a colour. They answer points and directions
// along the path and draw as one coloured line strip. Routines take the instance's handle; a
// handle that does not resolve does nothing (a getter answers 0, a point or direction is left
// unwritten).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/resources/path_type.h"
#include "game/scene_objects/scene_records.h"

struct PathInstance {
  SceneInstance head;
  uint32_t definition;  // ResourceHandle of the type-4 definition; the instance holds one reference
  float colour[4];      // red, green, blue; the fourth is kept and copied, never read
  uint32_t word;        // read from the package record and copied; nothing reads it
};
static_assert(offsetof(PathInstance, definition) == 188 && offsetof(PathInstance, colour) == 192);
static_assert(offsetof(PathInstance, word) == 208 && sizeof(PathInstance) == 212);

inline constexpr uint32_t PATH_INSTANCE_TYPE = 5;
inline constexpr int32_t PATH_INSTANCE_SLOTS = 32;
inline constexpr uint32_t PATH_RECORD_VERSION = 2;
// The flag word at creation: out of both trees, no lights.
inline constexpr uint32_t PATH_SCENE_FLAGS = 0x16;
// The sort key of a path's record in the opaque list.
inline constexpr uint32_t PATH_SORT_KEY = 100;
// The bytes of a record body before its nested definition record: position, rotation, colour, word.
inline constexpr int32_t PATH_RECORD_FIXED_BYTES = 68;
// A segment starting at a point of this kind is a cubic curve (evaluation compares the whole
// word; the drawing tests bit 0 of its low byte).
inline constexpr uint32_t PATH_KIND_CUBIC = 1;

void register_type_5();  // resource type 5, 32 slots
uint32_t path_create(uint32_t handle);
void path_destroy(uint32_t handle, uint32_t instance);
uint32_t path_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance);
uint32_t path_reuse_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance);
uint32_t path_instantiate(uint32_t handle, uint32_t source);
uint32_t path_memory_size(uint32_t handle, uint32_t instance, uint32_t deep);


void path_draw_submit(uint32_t handle, uint32_t view, uint32_t clip_mask, uint32_t entry);
void path_draw(uint32_t view, uint32_t record);
int32_t path_subdivision_count();
void path_set_definition(uint32_t handle, uint32_t definition);
uint32_t path_get_definition(uint32_t handle);
// The point at path parameter t (0..1; outside it, the nearer end), in world space when
// `to_world` is set, and the unit direction there turned by the instance's rotation.
void path_point_at(uint32_t handle, uint32_t out, float t, uint32_t to_world);
void path_direction_at(uint32_t handle, uint32_t out, float t);

// The definition of a path instance (guest address of its PathDef) when it can be walked
// segment by segment: at least one point and one segment, no more segments than its points
// join (point count - 1 when open, point count when closed) and a point array. 0 otherwise,
// with one log line for a definition whose counts do not fit its points.
uint32_t path_usable_definition(uint32_t instance);
// The end point of segment j of the definition: point j + 1, or point 0 for the last segment of
// a closed path.
uint32_t path_segment_end(const PathDef& d, int32_t j);
// The cubic point of the segment from p to n at s in 0..PATH_UNIT.
Vec3 path_cubic_point(const PathPoint& p, const PathPoint& n, float s);
