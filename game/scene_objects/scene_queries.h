// Scene queries: the ray cast and the sphere sweep through the query tree, and the exact
// per-shape tests the instance types build their ray-test and sphere-test slots from (oriented
// boxes, collision triangles, a fixed sphere, triangle lists and boxes of the terrain). Records
// (RayQuery, RayHit, SphereSweepQuery, Box, CollisionTriangle, Mat3, Vec3, BoundSphere) are passed
// by guest address.
#pragma once
#include <cstdint>

#include "game/scene_objects/scene_records.h"

// ---------------------------------------------------------------- rays
// 1 when an instance is hit below the ray's length as it was on entry (the ray's length then
// becomes the hit's distance and the hit's point is written).
int32_t scene_raycast(uint32_t ray, uint32_t flags, uint32_t hit);
void querytree_raycast_walk(uint32_t node, uint32_t ray, uint32_t flags, uint32_t hit, int32_t& found);
// 1 when the segment touches the sphere within its length; `inside` 1 when it does not only
// because the whole segment lies inside the sphere.
int32_t ray_sphere_test(const RayQuery& ray, const BoundSphere& sphere, int32_t& inside);
void ray_to_local(RayQuery& out, const RayQuery& in, const Mat3& r, const Vec3& p);
int32_t oriented_box_raycast(uint32_t box, uint32_t rotation, uint32_t position, uint32_t handle, uint32_t ray,
                             uint32_t hit);
void collision_triangles_raycast(int32_t count, uint32_t triangles, uint32_t rotation, uint32_t position,
                                 uint32_t handle, uint32_t ray, uint32_t flags, uint32_t hit);
int32_t ray_box_test(uint32_t ray, uint32_t box);
int32_t ray_clip_to_box(uint32_t ray, uint32_t box);
int32_t raycast_triangle_list(uint32_t ray, int32_t count, uint32_t vertices, uint32_t indices, uint32_t flags,
                              uint32_t hit);

// ---------------------------------------------------------------- sphere sweeps
// One sweep of the query: 1 when a contact, a pass-through or a start overlap was handled.
int32_t scene_sweep_sphere(uint32_t query, int32_t slide);
void querytree_sphere_walk(uint32_t node, uint32_t query, uint32_t bound, int32_t inside);
float ray_plane_distance(const Vec3& p, const Vec3& d, const Vec3& q, const Vec3& n);
float ray_sphere_distance(const Vec3& p, const Vec3& dir, const BoundSphere& s);
void sphere_enclose(BoundSphere& a, const BoundSphere& b);
int32_t box_face_clamp(const Vec3& point, Vec3& out, int32_t axis_a, int32_t axis_b, const Vec3& min,
                       const Vec3& max);
void oriented_box_sweep_sphere(uint32_t box, uint32_t rotation, uint32_t position, uint32_t handle, uint32_t start,
                               uint32_t query);
void triangles_sweep_sphere(int32_t count, uint32_t triangles, uint32_t rotation, uint32_t position, uint32_t handle,
                            uint32_t sphere, uint32_t query);
int32_t triangle_contains_point(const CollisionTriangle& t, const Vec3& p);
void segment_closest_point(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& e, float length, Vec3& out);
void triangle_edges_closest_point(const Vec3& p, const CollisionTriangle& t, Vec3& out);
void sphere_sweep_sphere(uint32_t fixed, uint32_t handle, uint32_t mover, uint32_t query);
