// Effect kinds: the decal set of a terrain (the payload of resource type 31, "dcm", registered by
// the resource system): eight decal kinds with their decal rings, a queue of decal requests, the
// recently accepted requests, and the shared ring of the decals' triangles. Arrays are guest
// addresses of blocks made whole at creation; nothing is allocated afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat4.h"
#include "game/math/vec3.h"
#include "runtime/guest_memory.h"

// One decal: made at `created`, its centre in terrain block `block`, its triangles the ring slots
// first_triangle .. first_triangle + triangle_count - 1 (modulo the set's triangle capacity).
struct DecalEntry {
  int32_t created;
  int32_t block;
  int32_t first_triangle;
  int32_t triangle_count;
};
static_assert(sizeof(DecalEntry) == 16);

// One triangle of the set's ring: three world positions, then their texture coordinates.
struct DecalTriangle {
  Vec3 position[3];
  float uv[3][2];
};
static_assert(sizeof(DecalTriangle) == 60);

struct DecalKind {
  uint32_t texture;  // txr ResourceHandle, one reference held
  int32_t lifetime;  // ms
  int32_t fade_out;  // ms
  int32_t fade_in;   // ms
  uint32_t colour;   // 0x00RRGGBB
  float half_size;
  int32_t ring_start;
  int32_t ring_count;
  int32_t ring_capacity;
  uint32_t ring;  // ring_capacity DecalEntry
  int32_t visible_count;
  int32_t visible_vertex_count;
  uint32_t visible_list;  // ring_capacity u16 ring slots
};
static_assert(sizeof(DecalKind) == 52);
static_assert(offsetof(DecalKind, ring_start) == 24 && offsetof(DecalKind, visible_list) == 48);

struct DecalRequest {
  Vec3 position;
  int32_t kind;
  uint32_t unset;
};
static_assert(sizeof(DecalRequest) == 20);

struct RecentDecalRequest {
  Vec3 position;
  int32_t kind;
  uint32_t stamp;  // game_clock_ms of acceptance; 0 = free
};
static_assert(sizeof(RecentDecalRequest) == 20);

struct DecalSet {
  int32_t kind_count;
  uint32_t kinds;  // kind_count DecalKind
  int32_t triangle_capacity;
  uint32_t triangles;  // triangle_capacity DecalTriangle
  int32_t triangle_start;
  int32_t triangle_count;
  int32_t request_capacity;
  int32_t request_count;
  uint32_t requests;  // request_capacity DecalRequest
  int32_t recent_capacity;
  uint32_t recent;  // recent_capacity RecentDecalRequest
  uint32_t terrain;  // the vhm terrain the decals lie on (no reference held)
};
static_assert(sizeof(DecalSet) == 48);
static_assert(offsetof(DecalSet, requests) == 32 && offsetof(DecalSet, terrain) == 44);

inline constexpr uint32_t DCM_TYPE = 31;
inline constexpr int32_t DECAL_KINDS = 8;
inline constexpr int32_t DECAL_TRIANGLES = 2500;
inline constexpr int32_t DECAL_REQUESTS = 16;
inline constexpr int32_t DECAL_RECENT = 48;
inline constexpr int32_t DECAL_RING = 100;
// A request of a kind is refused this long after an accepted one of its kind nearby.
inline constexpr int32_t DECAL_SPACING_MS = 250;

inline DecalKind& decal_kind(const DecalSet& s, int32_t i) {
  return guest_ref<DecalKind>(s.kinds + static_cast<uint32_t>(i) * sizeof(DecalKind));
}

// ---------------------------------------------------------------- requests (the game's calls)
void decal_set_attach_terrain(uint32_t set, uint32_t terrain);
void decal_kind_set(uint32_t set, int32_t kind, uint32_t colour, int32_t fade_out, int32_t fade_in, int32_t lifetime,
                    float half_size);
void decal_kind_set_texture(uint32_t set, int32_t kind, uint32_t texture);
void decal_set_reset(uint32_t set, uint32_t terrain);
// Queues a decal of the kind at `position` (guest Vec3) unless the queue is full or one of its kind
// was accepted nearby within 250 ms; a kind the set does not hold is refused (one log line).
void decal_queue_request(uint32_t set, uint32_t position, int32_t kind);
uint32_t decal_spacing_test(uint32_t set, const Vec3& position, int32_t kind);
uint32_t decal_recent_is_clear(uint32_t set_record, const Vec3& position, int32_t kind, uint32_t now, float limit);
uint32_t decal_recent_add(uint32_t set_record, const Vec3& position, int32_t kind, uint32_t now);

// ---------------------------------------------------------------- the pass of a render view
// Turns the pending requests into decals on the terrain, expires old ones and lists each kind's
// decals in blocks the terrain's visibility pass marked.
void decal_set_update(uint32_t set);
void decal_build_requests(uint32_t set);
void decal_expire(uint32_t set);

// ---------------------------------------------------------------- geometry (grid cells, world points)
void terrain_cell_triangles(uint32_t terrain, int32_t x, int32_t z, Vec3 a[3], Vec3 b[3]);
void terrain_mean_normal(Vec3& out, uint32_t terrain, int32_t x0, int32_t z0, int32_t x1, int32_t z1);
// The four side planes (normal, distance) of the decal prism about the centre along the direction;
// false (the planes unwritten) when its stack blocks were refused.
bool decal_side_planes(float planes[4][4], const Vec3& centre, const Vec3& direction, float half_size);
void plane_from_points(float plane[4], const Vec3& p0, const Vec3& p1, const Vec3& p2);
// Clips the polygon of n points against the planes; the points out (at most `capacity`: a
// polygon that would have more is cut short there) and their number.
int32_t clip_polygon_to_planes(int32_t n, const Vec3* in, int32_t capacity, Vec3* out, int32_t plane_count,
                               const float (*planes)[4]);
// The decal's projection into texture space; false (out untouched) when its stack blocks were
// refused.
bool decal_projection_matrix(Mat4& out, const Vec3& centre, const Vec3& direction, float half_size);
// Writes the fan of the polygon into the set's triangle ring, raised by one unit; n - 2.
int32_t decal_add_polygon(uint32_t set, int32_t n, const Vec3* points, const Mat4& m);
