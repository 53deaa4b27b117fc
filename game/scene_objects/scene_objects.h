// Scene objects and visibility: the placeable instances of the world and the trees that hold
// them. The loose quadtree, the view volume and its clip tests, the bounding-volume helpers, the
// instance head with its routine records, tree membership, flags, lights and attachment, the
// draw and light walks, the scene ray cast and sphere sweep with their exact per-shape tests, and
// the collision records read from package streams. All guest routines are cdecl.
#pragma once
#include <cstdint>

#include "game/scene_objects/scene_records.h"
#include "game/scene_objects/scene_objects_routines.h"
#include "runtime/routine_table.h"

struct PlaneSet;

// ---------------------------------------------------------------- module and quadtree
// Clears the 64 routine records and makes the draw tree (depth 6) and the query tree (depth 7),
// 2,048 entries each, over the square of half size 16000 about the origin.
void init_scene_objects();
void shutdown_scene_objects();
// A tree of `depth` levels over the BoundSphere at `root_sphere` with a pool of `capacity`
// entries; 0 (with a log line) when the depth is not 1..15, the capacity below 1 or memory short.
uint32_t quadtree_create(uint32_t depth, uint32_t root_sphere, uint32_t capacity);
uint32_t quadtree_destroy(uint32_t tree);  // a zero tree is ignored
uint32_t quadtree_remove(uint32_t tree, uint32_t entry);  // a zero entry is ignored
uint32_t quadtree_update(uint32_t tree, uint32_t entry, uint32_t centre, float radius);

// ---------------------------------------------------------------- quadtree (host forms)
void quadtree_build_nodes(uint32_t tree, uint32_t level, const BoundSphere& sphere, uint32_t parent, uint32_t node,
                          uint32_t& next_free);
// The node reached from `node` by descending into the first child that contains the sphere; 0
// when `node` itself does not contain it.
uint32_t quadtree_find_node(uint32_t node, const Vec3& centre, float radius);
// The new entry, or 0 (radius below the floor, no tree, pool exhausted).
uint32_t quadtree_insert(uint32_t tree, const Vec3& centre, float radius, uint32_t user);
void quadtree_update_sphere(uint32_t tree, uint32_t entry, const Vec3& centre, float radius);
// 0 apart, 2 when b lies wholly inside a, 1 otherwise.
int32_t spheres_overlap(const BoundSphere& a, const BoundSphere& b);

// ---------------------------------------------------------------- view volume and helpers
void setup_view_frustum(uint32_t out, float n, float f, float left, float right, float top, float bottom);
void camera_world_planes(uint32_t out, uint32_t in, uint32_t rotation, uint32_t eye);
void frustum_to_local(uint32_t out, uint32_t in, uint32_t rotation, uint32_t position);
void copy_frustum(uint32_t dst, uint32_t src);
// 0 outside, 1 partly inside, 2 wholly inside.
int32_t frustum_test_aabb(const PlaneSet& planes, const Box& box);
int32_t frustum_test_aabb_masked(const PlaneSet& planes, const Box& box, int32_t mask);
int32_t drawtree_node_clip(const PlaneSet& planes, const BoundSphere& sphere, int32_t mask);
void box_transform_b(Box& out, const Box& local, const Mat3& r, const Vec3& t);  // local to world
void box_transform(Box& out, const Box& world, const Mat3& r, const Vec3& t);    // world to local
int32_t line_plane_intersect(Vec3& out, const float plane[4], const Vec3& p0, const Vec3& p1);
int32_t sphere_box_overlap(const BoundSphere& s, const Box& box);
void aabb_plane_vertices(const Box& box, const Vec3& normal, Vec3& back, Vec3& front);
void box_clamp_point(const Box& box, const Vec3& point, float margin, Vec3& out);
void box_corners(const Box& box, Vec3 corners[8]);
void box_center(const Box& box, Vec3& out);
void box_add_points(Box& box, int32_t count, uint32_t points, uint32_t stride);

// ---------------------------------------------------------------- collision records
// Reads a Box (min, then max) from the stream: 1 when all 24 bytes were there.
uint32_t stream_read_bounds(uint32_t stream, uint32_t box);
// Reads `count` CollisionTriangle records: 1 when all were read. A count the rest of the stream
// cannot hold is refused whole (nothing read, the stream left past its end, a log line).
uint32_t stream_read_triangles(uint32_t stream, uint32_t triangles, uint32_t count);
