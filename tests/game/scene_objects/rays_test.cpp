// Ray tests: the worked examples of the triangle-list test, the clip and the box test, the
// oriented box and mesh tests, and the scene ray cast through the query tree.
#include <gtest/gtest.h>

#include <cmath>

#include "game/scene_objects/scene_constants.h"
#include "runtime/guest_cpu.h"
#include "tests/game/scene_objects/scene_fixture.h"

namespace scene_test {
namespace {

using math_test::bits;
using RaysTest = SceneTest;

constexpr Box UNIT_CUBE = {{0, 0, 0}, {1, 1, 1}};

uint32_t put_ray(GuestStackFrame& f, const RayQuery& r) {
  const uint32_t a = f.alloc<RayQuery>();
  guest_write(a, r);
  return a;
}

TEST_F(RaysTest, TriangleListWorkedExamples) {
  GuestStackFrame f;
  const uint32_t vertices = f.alloc(36), indices = f.alloc(8), hit = f.alloc<TriangleRayHit>();
  guest_write<Vec3>(vertices, {0, 0, 0});
  guest_write<Vec3>(vertices + 12, {0, 0, 1});
  guest_write<Vec3>(vertices + 24, {1, 0, 0});
  for (uint16_t k = 0; k < 3; ++k) guest_write<uint16_t>(indices + 2 * k, k);
  struct Case {
    float y, dy, length;
    uint32_t flags;
    int32_t want;
    float t;
  } cases[] = {
      {5, -1, 10, 0x2, 1, 5},  {5, -1, 4, 0x2, 0, 4},  {5, -1, 5, 0x2, 1, 5},  // a hit at the length counts
      {-5, 1, 10, 0x2, 0, 10}, {-5, 1, 10, 0x6, 1, 5},                        // the back face with 0x4 only
  };
  for (const Case& c : cases) {
    guest_write<TriangleRayHit>(hit, {0, {9, 9, 9}, {7, 7, 7}, 9, 9});
    const uint32_t ray = put_ray(f, {{0.25f, c.y, 0.25f}, {0, c.dy, 0}, c.length});
    EXPECT_EQ(raycast_triangle_list(ray, 1, vertices, indices, c.flags, hit), c.want) << c.y << " " << c.length;
    const TriangleRayHit h = guest_read<TriangleRayHit>(hit);
    EXPECT_EQ(h.t, c.t);
    if (c.want) {
      EXPECT_EQ(h.u, 0.25f);
      EXPECT_EQ(h.v, 0.25f);
      EXPECT_EQ(h.point.x, 0.25f);
      EXPECT_EQ(bits(h.point.y), 0u);
      EXPECT_EQ(h.normal.y, 1.0f);  // the winding's normal, also from below
    } else {
      EXPECT_EQ(h.normal.x, 7.0f);  // untouched
    }
  }
  // Rays through each edge and a corner hit, from the front and, with 0x4, from the back: along
  // the edge from a to b (v = 0), through the corner b (u = 1), along the edge from a to c
  // (u = 0) and along the edge from b to c (u + v = 1). Here u is the point's z and v its x.
  for (const Vec3 p : {Vec3{0, 0, 0.25f}, Vec3{0, 0, 1.0f}, Vec3{0.25f, 0, 0}, Vec3{0.5f, 0, 0.5f}})
    for (const float y : {5.0f, -5.0f}) {
      guest_write<TriangleRayHit>(hit, {0, {9, 9, 9}, {7, 7, 7}, 9, 9});
      const uint32_t ray = put_ray(f, {{p.x, y, p.z}, {0, y > 0 ? -1.0f : 1.0f, 0}, 10});
      EXPECT_EQ(raycast_triangle_list(ray, 1, vertices, indices, 0x6, hit), 1) << p.x << "," << p.z << " " << y;
      EXPECT_EQ(guest_read<TriangleRayHit>(hit).u, p.z) << p.x << "," << p.z << " " << y;
      EXPECT_EQ(guest_read<TriangleRayHit>(hit).v, p.x) << p.x << "," << p.z << " " << y;
    }
  // Beside the triangle: before the first edge (u < 0 with v inside), beyond the third (u + v > 1)
  // and before the second (v < 0): a miss from the front and, with 0x4, from the back.
  for (const Vec3 p : {Vec3{0.25f, 0, -0.25f}, Vec3{0.5f, 0, 0.75f}, Vec3{-0.25f, 0, 0.25f}})
    for (const float y : {5.0f, -5.0f}) {
      guest_write<TriangleRayHit>(hit, {0, {9, 9, 9}, {7, 7, 7}, 9, 9});
      const uint32_t ray = put_ray(f, {{p.x, y, p.z}, {0, y > 0 ? -1.0f : 1.0f, 0}, 10});
      EXPECT_EQ(raycast_triangle_list(ray, 1, vertices, indices, 0x6, hit), 0) << p.x << "," << p.z << " " << y;
      EXPECT_EQ(guest_read<TriangleRayHit>(hit).normal.x, 7.0f);
    }
}

// A triangle seen almost edge-on: its determinant is its width w along the ray's side. A front
// face is hit only when the determinant lies above the parallel threshold, a back face (with 0x4)
// only when it lies below the back-face threshold; a determinant exactly at either one is a miss.
TEST_F(RaysTest, TriangleListRefusesADeterminantAtEitherThreshold) {
  GuestStackFrame f;
  const uint32_t vertices = f.alloc(36), indices = f.alloc(8), hit = f.alloc<TriangleRayHit>();
  for (uint16_t k = 0; k < 3; ++k) guest_write<uint16_t>(indices + 2 * k, k);
  struct Case {
    float w, y;
    int32_t want;
  } cases[] = {
      {PARALLEL_EPSILON, 5, 0},
      {2 * PARALLEL_EPSILON, 5, 1},  // from the front
      {-BACKFACE_EPSILON, -5, 0},
      {-2 * BACKFACE_EPSILON, -5, 1},  // from the back
  };
  for (const Case& c : cases) {
    guest_write<Vec3>(vertices, {0, 0, 0});
    guest_write<Vec3>(vertices + 12, {0, 0, c.w});
    guest_write<Vec3>(vertices + 24, {1, 0, 0});
    guest_write<TriangleRayHit>(hit, {0, {9, 9, 9}, {7, 7, 7}, 9, 9});
    const uint32_t ray = put_ray(f, {{0.25f, c.y, c.w / 4}, {0, c.y > 0 ? -1.0f : 1.0f, 0}, 10});
    EXPECT_EQ(raycast_triangle_list(ray, 1, vertices, indices, 0x6, hit), c.want) << c.w << " " << c.y;
    EXPECT_EQ(guest_read<TriangleRayHit>(hit).t, c.want ? 5.0f : 10.0f) << c.w << " " << c.y;
  }
}

// The tree walk's sphere test: a hit when the ray enters the sphere within its length (or, from
// inside, leaves it within its length); a ray from inside that does not leave it in time is noted
// as inside. The ray starts off the origin and runs along +z.
TEST_F(RaysTest, TheSphereTestHitsWhereTheRayEntersWithinItsLength) {
  const Vec3 o{2, -1, 3};
  struct Case {
    const char* name;
    Vec3 centre;  // from the ray's origin
    float radius, length;
    int32_t want, inside;
  } cases[] = {
      {"off the line: entry at 10 - sqrt 3, beyond 8", {1, 0, 10}, 2, 8, 0, 0},
      {"the same within 8.5", {1, 0, 10}, 2, 8.5f, 1, 0},
      {"behind the origin", {0, 0, -10}, 2, 100, 0, 0},
      {"beside the line", {3, 0, 5}, 2, 100, 0, 0},
      {"around the origin: leaves at 4, beyond 1", {0, 0, 1}, 3, 1, 0, 1},
      {"around the origin within 5", {0, 0, 1}, 3, 5, 1, 0},
      {"around the origin, centre behind: leaves at 2", {0, 0, -1}, 3, 1.5f, 0, 1},
      {"the same within 2.5", {0, 0, -1}, 3, 2.5f, 1, 0},
      {"on its surface, leaving it: touches at 0", {0, 0, -2}, 2, 1, 1, 0},
      {"entered exactly at its length", {0, 0, 10}, 2, 8, 1, 0},
      {"around the origin, left exactly at its length", {0, 0, 1}, 3, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RayQuery ray{o, {0, 0, 1}, c.length};
    int32_t inside = 7;
    EXPECT_EQ(ray_sphere_test(ray, {o.x + c.centre.x, o.y + c.centre.y, o.z + c.centre.z, c.radius}, inside), c.want);
    EXPECT_EQ(inside, c.inside);
  }
}

TEST_F(RaysTest, ClipAndBoxTestWorkedExamples) {
  GuestStackFrame f;
  const uint32_t box = f.alloc<Box>();
  guest_write(box, UNIT_CUBE);
  struct Clip {
    Vec3 o;
    float length;
    int32_t want;
    Vec3 o_after;
    float length_after;
  } clips[] = {
      {{0.5f, 0.5f, -5}, 10, 1, {0.5f, 0.5f, 0}, 1},
      {{0.5f, 0.5f, -5}, 4, 0, {0.5f, 0.5f, -5}, 4},
      {{0.5f, 0.5f, -5}, 5, 1, {0.5f, 0.5f, 0}, 5},  // entering at its very end still counts
      {{0.5f, 0.5f, 0.5f}, 10, 1, {0.5f, 0.5f, 0.5f}, 0.5f},
  };
  for (const Clip& c : clips) {
    const uint32_t ray = put_ray(f, {c.o, {0, 0, 1}, c.length});
    EXPECT_EQ(ray_clip_to_box(ray, box), c.want);
    const RayQuery r = guest_read<RayQuery>(ray);
    EXPECT_EQ(r.origin.z, c.o_after.z);
    EXPECT_EQ(r.length, c.length_after);
  }
  struct Test {
    Vec3 o, d;
    float length;
    int32_t want;
  } tests[] = {
      {{0.5f, 0.5f, -5}, {0, 0, 1}, 10, 1},
      {{0.5f, 0.5f, -5}, {0, 0, 1}, 5, 1},
      {{0.5f, 0.5f, -5}, {0, 0, 1}, 4, 0},
      {{0.5f, 0.5f, -5}, {0, 0, -1}, 10, 0},
      {{0.5f, 0.5f, -5}, {0, 0, 2}, 2.5f, 1},
      {{0.5f, 0.5f, -5}, {0, 0, 2}, 2.4f, 0},
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, -3, 1},
      {{2, 0.5f, 0.5f}, {0, 0, 0}, 3, 0},
      {{1, 0.5f, -5}, {0, 0, 1}, 10, 1},
      {{1.000001f, 0.5f, -5}, {0, 0, 1}, 10, 0},
      {{0.5f, 0.5f, 1}, {0, 0, 1}, 1, 1},
      {{0.5f, 0.5f, 1.0001f}, {0, 0, 1}, 1, 0},
      {{-1, 0.5f, 1}, {1, 0, -1}, 10, 1},
      // On the face y = 1: a direction component of exactly the parallel threshold counts as
      // parallel (the origin lies within that slab), one just above it crosses the face at once.
      {{0.5f, 1, -5}, {0, PARALLEL_EPSILON, 1}, 10, 1},
      {{0.5f, 1, -5}, {0, 2 * PARALLEL_EPSILON, 1}, 10, 0},
  };
  for (const Test& t : tests) {
    const uint32_t ray = put_ray(f, {t.o, t.d, t.length});
    EXPECT_EQ(ray_box_test(ray, box), t.want) << t.o.x << "," << t.o.z << " len " << t.length;
  }
  // A box off the origin whose corner differs on every axis: each face lies where its own axis
  // puts it (a ray along y stops 2.5 short of y = 2, along x of x = 1, along z of z = 6).
  guest_write(box, Box{{1, 2, 6}, {3, 4, 8}});
  const Test off[] = {
      {{2, -0.5f, 7}, {0, 1, 0}, 2, 0}, {{2, -0.5f, 7}, {0, 1, 0}, 3, 1}, {{-1.5f, 3, 7}, {1, 0, 0}, 2, 0},
      {{-1.5f, 3, 7}, {1, 0, 0}, 3, 1}, {{2, 3, 3.5f}, {0, 0, 1}, 2, 0}, {{2, 3, 3.5f}, {0, 0, 1}, 3, 1},
  };
  for (const Test& t : off) {
    const uint32_t ray = put_ray(f, {t.o, t.d, t.length});
    EXPECT_EQ(ray_box_test(ray, box), t.want) << t.o.x << "," << t.o.y << "," << t.o.z << " len " << t.length;
  }
}

TEST_F(RaysTest, OrientedBoxesAreSolidFromOutsideAndReportTheEntryFace) {
  GuestStackFrame f;
  const uint32_t box = f.alloc<Box>(), rot = f.alloc<Mat3>(), pos = f.alloc<Vec3>(), hit = f.alloc<RayHit>();
  guest_write(box, UNIT_CUBE);
  guest_write<Mat3>(rot, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  guest_write<Vec3>(pos, {10, 0, 0});
  guest_write<RayHit>(hit, {0, 0, 0, 0, 1e30f, {}, {}});
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 77, put_ray(f, {{5, 0.5f, 0.5f}, {1, 0, 0}, 20}), hit), 1);
  RayHit h = guest_read<RayHit>(hit);
  EXPECT_EQ(h.hit_handle, 77u);
  EXPECT_EQ(h.distance, 5.0f);
  EXPECT_EQ(h.normal.x, -1.0f);
  // Entered exactly at the ray's length: a hit; just beyond it: none, and the record stays.
  guest_write<RayHit>(hit, {0, 0, 0, 0, 1e30f, {}, {}});
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 76, put_ray(f, {{5, 0.5f, 0.5f}, {1, 0, 0}, 4.99f}), hit), 0);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, 0u);
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 77, put_ray(f, {{5, 0.5f, 0.5f}, {1, 0, 0}, 5}), hit), 1);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, 77u);
  // Entered at exactly the recorded distance: a hit, but the record stays.
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 78, put_ray(f, {{5, 0.5f, 0.5f}, {1, 0, 0}, 20}), hit), 1);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, 77u);
  // Passing beside it: no hit.
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 79, put_ray(f, {{5, 1.5f, 0.5f}, {1, 0, 0}, 20}), hit), 0);
  // From inside, or from on a face going in: no hit.
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 79, put_ray(f, {{10.5f, 0.5f, 0.5f}, {1, 0, 0}, 20}), hit), 0);
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 79, put_ray(f, {{10, 0.5f, 0.5f}, {1, 0, 0}, 20}), hit), 0);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, 77u);
  // A quarter turn about y turns the reported normal.
  guest_write<Mat3>(rot, {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}});
  guest_write<RayHit>(hit, {0, 0, 0, 0, 1e30f, {}, {}});
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 80, put_ray(f, {{10.5f, 0.5f, -5}, {0, 0, 1}, 20}), hit), 1);
  h = guest_read<RayHit>(hit);
  EXPECT_FLOAT_EQ(h.distance, 4.0f);
  EXPECT_FLOAT_EQ(h.normal.z, -1.0f);
  // Entered exactly through an edge (the x and y planes at the same distance): the normal is that
  // of the first axis, which only a strictly later entry would replace.
  guest_write<Mat3>(rot, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  guest_write<RayHit>(hit, {0, 0, 0, 0, 1e30f, {}, {}});
  const float s = std::sqrt(0.5f);
  EXPECT_EQ(oriented_box_raycast(box, rot, pos, 81, put_ray(f, {{8, -2, 0.5f}, {s, s, 0}, 20}), hit), 1);
  h = guest_read<RayHit>(hit);
  EXPECT_NEAR(h.distance, 2 * std::sqrt(2.0f), 1e-5f);
  EXPECT_EQ(h.normal.x, -1.0f);
  EXPECT_EQ(h.normal.y, 0.0f);
}

TEST_F(RaysTest, SceneCastReportsTheNearestAllowedInstance) {
  const TestInstance& near_box = add(BOX_TYPE, UNIT_CUBE, {10, 0, 0});
  const TestInstance& far_box = add(BOX_TYPE, UNIT_CUBE, {20, 0, 0});
  const TestInstance& mesh = add_mesh(box_triangles(UNIT_CUBE), {30, 0, 0});
  GuestStackFrame f;
  const uint32_t hit = f.alloc<RayHit>();
  struct Case {
    uint32_t ignore_a, ignore_categories, flags;
    float length;
    int32_t want;
    uint32_t handle;
    float distance;
  } cases[] = {
      {0, 0, 0, 100, 1, near_box.handle, 10},
      {near_box.handle, 0, 0, 100, 1, far_box.handle, 20},
      {0, 1, 0, 100, 0, 0, 3.4028235e38f},            // every category ignored
      {0, 0, 0, 10, 0, 0, 3.4028235e38f},              // a hit exactly at the length is not reported
      {near_box.handle, 0, 0x0, 15, 0, 0, 3.4028235e38f},
  };
  for (const Case& c : cases) {
    guest_write<RayHit>(hit, {c.ignore_a, 0, c.ignore_categories, 5, 0, {}, {}});
    const uint32_t ray = put_ray(f, {{0, 0.5f, 0.5f}, {1, 0, 0}, c.length});
    EXPECT_EQ(scene_raycast(ray, c.flags, hit), c.want) << c.ignore_a << " " << c.length;
    const RayHit h = guest_read<RayHit>(hit);
    if (c.want) {
      EXPECT_EQ(h.hit_handle, c.handle);
      EXPECT_EQ(h.distance, c.distance);
      EXPECT_EQ(guest_read<RayQuery>(ray).length, c.distance);
      EXPECT_EQ(h.point.x, c.distance);
    } else {
      EXPECT_EQ(guest_read<RayQuery>(ray).length, c.length);
      // With every category ignored nothing is met: the handle planted before the cast is cleared.
      if (c.ignore_categories) {
        EXPECT_EQ(h.hit_handle, 0u);
      }
    }
  }
  // The mesh: its front face at x = 30, reported with its stored normal.
  guest_write<RayHit>(hit, {near_box.handle, far_box.handle, 0, 0, 0, {}, {}});
  ASSERT_EQ(scene_raycast(put_ray(f, {{0, 0.5f, 0.25f}, {1, 0, 0}, 100}), 0, hit), 1);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, mesh.handle);
  EXPECT_EQ(guest_read<RayHit>(hit).distance, 30.0f);
  EXPECT_EQ(guest_read<RayHit>(hit).normal.x, -1.0f);
  // Not queried: skipped while its entry still exists.
  head(mesh).flags |= SCENE_NOT_QUERIED;
  guest_write<RayHit>(hit, {near_box.handle, far_box.handle, 0, 0, 0, {}, {}});
  EXPECT_EQ(scene_raycast(put_ray(f, {{0, 0.5f, 0.25f}, {1, 0, 0}, 100}), 0, hit), 0);
}

// A mesh's triangles: of the faces ahead the nearest is kept whatever the order of the list, and a
// face behind the ray's origin is never reported (a ray from inside the mesh).
TEST_F(RaysTest, MeshCastKeepsTheNearestFaceAheadOfTheOrigin) {
  std::vector<CollisionTriangle> t = box_triangles(UNIT_CUBE);  // its face at x = 0 first
  for (const CollisionTriangle& far : box_triangles({{3, 0, 0}, {4, 1, 1}})) t.push_back(far);
  const Vec3 at{30, 2, -1};
  const TestInstance& mesh = add_mesh(t, at);
  GuestStackFrame f;
  const uint32_t hit = f.alloc<RayHit>();
  guest_write<RayHit>(hit, {0, 0, 0, 0, 0, {}, {}});
  ASSERT_EQ(scene_raycast(put_ray(f, {{at.x - 5, at.y + 0.5f, at.z + 0.25f}, {1, 0, 0}, 100}), 0, hit), 1);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, mesh.handle);
  EXPECT_EQ(guest_read<RayHit>(hit).distance, 5.0f);
  EXPECT_EQ(guest_read<RayHit>(hit).normal.x, -1.0f);
  // From inside the far box going back: its face at x = 4 faces the ray but lies behind it, and the
  // near box's face at x = 1 is the hit.
  guest_write<RayHit>(hit, {0, 0, 0, 0, 0, {}, {}});
  ASSERT_EQ(scene_raycast(put_ray(f, {{at.x + 3.5f, at.y + 0.5f, at.z + 0.25f}, {-1, 0, 0}, 100}), 0, hit), 1);
  EXPECT_EQ(guest_read<RayHit>(hit).distance, 2.5f);
  EXPECT_EQ(guest_read<RayHit>(hit).normal.x, 1.0f);
  // Inside the near box: the one face ahead of it faces away, so nothing is hit.
  guest_write<RayHit>(hit, {0, 0, 0, 0, 0, {}, {}});
  EXPECT_EQ(scene_raycast(put_ray(f, {{at.x + 0.5f, at.y + 0.5f, at.z + 0.25f}, {-1, 0, 0}, 100}), 0, hit), 0);
}

// A ray that starts on a mesh face's front side, on the face itself, hits it at distance 0 (a hit
// at the lower bound is kept); without it the ray, inside the box, would see only faces turned away.
TEST_F(RaysTest, MeshCastHitsAFaceTheRayStartsOn) {
  const Vec3 at{-12, 6, 3};
  const TestInstance& mesh = add_mesh(box_triangles(UNIT_CUBE), at);
  GuestStackFrame f;
  const uint32_t hit = f.alloc<RayHit>();
  guest_write<RayHit>(hit, {0, 0, 0, 0, 0, {}, {}});
  scene_raycast(put_ray(f, {{at.x, at.y + 0.5f, at.z + 0.25f}, {1, 0, 0}, 100}), 0, hit);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, mesh.handle);
  EXPECT_EQ(guest_read<RayHit>(hit).distance, 0.0f);
  EXPECT_EQ(guest_read<RayHit>(hit).normal.x, -1.0f);
  EXPECT_EQ(guest_read<RayHit>(hit).point.x, at.x);
}

// Only the mesh's own count of triangles is tested: one stored past the count is never hit.
TEST_F(RaysTest, MeshCastStopsAtItsTriangleCount) {
  TestInstance& mesh = add_mesh(box_triangles(UNIT_CUBE), {-4, 7, 2});
  mesh.triangle_count -= 2;  // its face at z = 1 left out
  GuestStackFrame f;
  const uint32_t hit = f.alloc<RayHit>();
  guest_write<RayHit>(hit, {0, 0, 0, 0, 0, {}, {}});
  EXPECT_EQ(scene_raycast(put_ray(f, {{-3.25f, 7.75f, 8}, {0, 0, -1}, 100}), 0, hit), 0);
  mesh.triangle_count += 2;
  guest_write<RayHit>(hit, {0, 0, 0, 0, 0, {}, {}});
  EXPECT_EQ(scene_raycast(put_ray(f, {{-3.25f, 7.75f, 8}, {0, 0, -1}, 100}), 0, hit), 1);
  EXPECT_EQ(guest_read<RayHit>(hit).distance, 5.0f);
}

// Without the first-hit flag the walk goes on below a node whose own entry was hit: a nearer
// instance in a child node wins over a far one too large for any child, held by the root.
TEST_F(RaysTest, SceneCastLooksBelowANodeWhoseEntryWasHit) {
  const TestInstance& large = add(BOX_TYPE, {{0, -6000, -6000}, {1, 6000, 6000}}, {50, 0, 0});
  const TestInstance& small = add(BOX_TYPE, UNIT_CUBE, {10, 0, 0});
  ASSERT_EQ(guest_ref<QuadtreeEntry>(head(large).query_entry).node,
            guest_read<SceneQuadtree>(scene_state().query_tree).nodes);
  GuestStackFrame f;
  const uint32_t hit = f.alloc<RayHit>();
  guest_write<RayHit>(hit, {0, 0, 0, 0, 0, {}, {}});
  ASSERT_EQ(scene_raycast(put_ray(f, {{0, 0.5f, 0.5f}, {1, 0, 0}, 100}), 0, hit), 1);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, small.handle);
  EXPECT_EQ(guest_read<RayHit>(hit).distance, 10.0f);
}

// A leaf ends the walk: its null children are never read as nodes. A node planted at guest
// address 0 holds an entry for an instance the tree itself no longer holds; reading it would
// report that instance.
TEST_F(RaysTest, SceneCastNeverWalksALeafsNullChildren) {
  const TestInstance& kept = add(BOX_TYPE, UNIT_CUBE, {5, 0, 0});  // its leaf lies on the ray; ignored
  TestInstance& gone = add(BOX_TYPE, UNIT_CUBE, {10, 0, 0});
  scene_instance_set_flags(gone.handle, SCENE_NOT_QUERIED);
  ASSERT_EQ(head(gone).query_entry, 0u);
  head(gone).flags &= ~SCENE_NOT_QUERIED;  // queryable, but out of the tree
  constexpr uint32_t ENTRY = 64;
  guest_write<QuadtreeNode>(0, {ENTRY, 1, 0, {1, 0, 0, 0}, {0, 0, 0, 1e6f}});
  guest_write<QuadtreeEntry>(ENTRY, {{10.5f, 0.5f, 0.5f, 1}, gone.head, ENTRY, ENTRY, 0});
  GuestStackFrame f;
  const uint32_t hit = f.alloc<RayHit>();
  guest_write<RayHit>(hit, {kept.handle, 0, 0, 0, 0, {}, {}});
  EXPECT_EQ(scene_raycast(put_ray(f, {{0, 0.5f, 0.5f}, {1, 0, 0}, 100}), 0, hit), 0);
  EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, 0u);
  fill_low_guest_page();
}

}  // namespace
}  // namespace scene_test
