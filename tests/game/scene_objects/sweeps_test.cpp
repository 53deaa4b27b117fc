// Sphere sweeps: the primitives, the fixed-sphere test, a pass-through mesh the sphere starts
// inside, and spheres slid four times through boxes and triangle meshes never ending inside one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/scene_objects/scene_constants.h"
#include "runtime/guest_cpu.h"
#include "tests/game/scene_objects/scene_fixture.h"

namespace scene_test {
namespace {

using SweepsTest = SceneTest;

SphereSweepQuery fresh(const Vec3& start, float radius, const Vec3& motion) {
  SphereSweepQuery q{};
  q.start = start;
  q.radius = radius;
  q.motion = motion;
  q.excluded_surface = -1;
  return q;
}

TEST_F(SweepsTest, PrimitivesGiveTheirDistances) {
  EXPECT_EQ(ray_plane_distance({0, 0, 0}, {0, 1, 0}, {0, 3, 0}, {0, 1, 0}), 3.0f);
  EXPECT_EQ(ray_plane_distance({0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {0, 1, 0}), SWEEP_NO_HIT);
  EXPECT_EQ(ray_sphere_distance({0, 0, 0}, {1, 0, 0}, {5, 0, 0, 1}), 4.0f);
  EXPECT_EQ(ray_sphere_distance({5, 0, 0}, {1, 0, 0}, {5, 0, 0, 1}), -1.0f);  // from the centre: -r
  EXPECT_EQ(ray_sphere_distance({0, 1, 0}, {1, 0, 0}, {5, 0, 0, 1}), 5.0f);   // grazing: b
  EXPECT_EQ(ray_sphere_distance({0, 2, 0}, {1, 0, 0}, {5, 0, 0, 1}), SWEEP_NO_HIT);
  BoundSphere a{0, 0, 0, 1};
  sphere_enclose(a, {4, 0, 0, 1});
  EXPECT_EQ(a.radius, 3.0f);
  EXPECT_EQ(a.x, 2.0f);
  sphere_enclose(a, {2, 0, 0, 0.5f});  // inside: unchanged
  EXPECT_EQ(a.radius, 3.0f);
  sphere_enclose(a, {2, 0, 0, -1});  // empty: unchanged
  EXPECT_EQ(a.x, 2.0f);
  BoundSphere around{0, 0, 0, 1};
  sphere_enclose(around, {4, 0, 0, 0});  // a point is enclosed too
  EXPECT_EQ(around.radius, 2.5f);
  EXPECT_EQ(around.x, 1.5f);
  BoundSphere point{4, 0, 0, 0};  // a point grows to the sphere around itself and the other
  sphere_enclose(point, {0, 0, 0, 1});
  EXPECT_EQ(point.radius, 2.5f);
  EXPECT_EQ(point.x, 1.5f);
  BoundSphere empty{9, 9, 9, -1};
  sphere_enclose(empty, {1, 2, 3, 4});
  EXPECT_EQ(empty.z, 3.0f);
  EXPECT_EQ(empty.radius, 4.0f);
}

// A sphere carried into a frame: its centre by the frame's transpose about the frame's origin, its
// radius kept, down to a point; one below the floor is no sphere and leaves the centre as it was.
TEST_F(SweepsTest, ASphereInAFrameIsTurnedAboutTheFramesOrigin) {
  const Mat3 quarter{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};  // a quarter turn about y
  for (const float radius : {2.5f, 0.0f}) {
    BoundSphere out{9, 9, 9, 9};
    sphere_to_local(out, {13, 4, -1, radius}, {10, 2, -3}, quarter);
    EXPECT_FLOAT_EQ(out.x, -2.0f);  // (3, 2, 2) carried: x = -z, z = x
    EXPECT_FLOAT_EQ(out.y, 2.0f);
    EXPECT_FLOAT_EQ(out.z, 3.0f);
    EXPECT_EQ(out.radius, radius);
  }
  BoundSphere out{9, 9, 9, 9};
  sphere_to_local(out, {13, 4, -1, -0.5f}, {10, 2, -3}, quarter);
  EXPECT_EQ(out.radius, -1.0f);
  EXPECT_EQ(out.x, 9.0f);
}

// A point clamped onto a box face over its two in-face axes: inside only when neither axis
// needed clamping, below the minimum or above the maximum; the face's own axis is left alone.
TEST_F(SweepsTest, AFaceClampKeepsThePointOnTheFaceAndSaysWhetherItWasThere) {
  const Vec3 lo{1, -2, 3}, hi{4, 5, 9};
  struct Case {
    Vec3 p, want;
    int32_t inside;
  } cases[] = {
      {{2, 7, 4}, {2, 7, 4}, 1},      // within x and z (y is the face's axis)
      {{0, 7, 4}, {1, 7, 4}, 0},      // below x
      {{6, 7, 4}, {4, 7, 4}, 0},      // above x
      {{2, 7, 10}, {2, 7, 9}, 0},     // above z
      {{-5, 7, 1}, {1, 7, 3}, 0},     // below both
      {{4, -9, 9}, {4, -9, 9}, 1},    // on the corner: still inside
      {{1, 0, 3}, {1, 0, 3}, 1},      // on the other corner too
  };
  for (const Case& c : cases) {
    Vec3 out{-7, -7, -7};
    EXPECT_EQ(box_face_clamp(c.p, out, 0, 2, lo, hi), c.inside) << c.p.x << "," << c.p.z;
    EXPECT_EQ(out.x, c.want.x) << c.p.x << "," << c.p.z;
    EXPECT_EQ(out.y, c.want.y) << c.p.x << "," << c.p.z;
    EXPECT_EQ(out.z, c.want.z) << c.p.x << "," << c.p.z;
  }
}

// Lone small boxes far out in each quarter of the query tree, each the only entry below its
// branch: the sweep's walk reaches every quarter and the sphere stops at the box it runs into.
TEST_F(SweepsTest, TheSweepFindsALoneBoxInEveryQuarterOfTheTree) {
  const Box unit = {{-1, -1, -1}, {1, 1, 1}};
  const Vec3 at[] = {{-3000, 0, 3000}, {3000, 0, 3000}, {-3000, 0, -3000}, {3000, 0, -3000}};
  std::vector<uint32_t> handles;
  for (const Vec3& p : at) handles.push_back(add(BOX_TYPE, unit, p).handle);
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    guest_write(q, fresh({at[k].x - 5, 0, at[k].z}, 1, {10, 0, 0}));
    box_sweeps_.clear();
    EXPECT_EQ(scene_sweep_sphere(q, 0), 1);
    const SphereSweepQuery s = guest_read<SphereSweepQuery>(q);
    EXPECT_EQ(s.hit_handle, handles[k]);
    EXPECT_NEAR(s.start.x, at[k].x - 2, 0.02f);
    // The walk tests the one box it reaches once: each node of the tree is visited once.
    EXPECT_EQ(box_sweeps_, std::vector<uint32_t>{handles[k]});
  }
}

// Two boxes in the same place are met at the same distance: the one the walk tested first keeps
// the contact, as only a strictly nearer one replaces it.
TEST_F(SweepsTest, OfTwoBoxesMetAtTheSameDistanceTheFirstTestedStays) {
  const Box box = {{-1, -2, -1}, {1, 2, 1}};
  const uint32_t a = add(BOX_TYPE, box, {40, 3, -25}).handle, b = add(BOX_TYPE, box, {40, 3, -25}).handle;
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  guest_write(q, fresh({35, 3.5f, -25}, 1, {8, 0, 0}));
  box_sweeps_.clear();
  EXPECT_EQ(scene_sweep_sphere(q, 0), 1);
  ASSERT_EQ(box_sweeps_.size(), 2u);
  EXPECT_NE(box_sweeps_[0], box_sweeps_[1]);
  EXPECT_TRUE(box_sweeps_[0] == a || box_sweeps_[0] == b);
  const SphereSweepQuery s = guest_read<SphereSweepQuery>(q);
  EXPECT_EQ(s.hit_handle, box_sweeps_[0]);
  EXPECT_NEAR(s.start.x, 38, 0.02f);
}

TEST_F(SweepsTest, TheNearestPointOnATrianglesEdgesIsOnItsNearestEdge) {
  // Off the origin, so that a vertex taken for another would show.
  const CollisionTriangle t = make_triangle({1, 0, 1}, {5, 0, 1}, {1, 0, 5});
  struct Case {
    Vec3 p, want;
  };
  const Case cases[] = {
      {{3, 0, 0}, {3, 0, 1}},         // edge 0 (p0 to p1)
      {{4, 0, 4}, {3, 0, 3}},         // edge 1 (p1 to p2)
      {{0, 0, 3}, {1, 0, 3}},         // edge 2 (p2 back to p0)
      {{7, 0, -1}, {5, 0, 1}},        // past the end of edge 0: its end
      {{-1, 0, -2}, {1, 0, 1}},       // before the start of edge 0 and past the end of edge 2: p0
      {{0, -1, 0}, {1, 0, 1}},        // the same, below the face
      {{2.5f, 0, 1.8f}, {2.5f, 0, 1}},  // inside, nearest edge 0
      {{1.5f, 4, 3}, {1, 0, 3}},      // above the face, nearest edge 2
  };
  for (const Case& c : cases) {
    Vec3 out{-9, -9, -9};
    triangle_edges_closest_point(c.p, t, out);
    EXPECT_NEAR(out.x, c.want.x, 1e-5f) << c.p.x << "," << c.p.y << "," << c.p.z;
    EXPECT_NEAR(out.y, c.want.y, 1e-5f) << c.p.x << "," << c.p.y << "," << c.p.z;
    EXPECT_NEAR(out.z, c.want.z, 1e-5f) << c.p.x << "," << c.p.y << "," << c.p.z;
  }
}

TEST_F(SweepsTest, AFixedSphereStopsTheMoverAtTheTouch) {
  GuestStackFrame f;
  const uint32_t fixed = f.alloc<BoundSphere>(), q = f.alloc<SphereSweepQuery>();
  const TestInstance& i = add(PLAIN_TYPE, {{-1, -1, -1}, {1, 1, 1}}, {10, 0, 0});
  guest_write<BoundSphere>(fixed, {10, 0, 0, 2});
  // A mover of radius 1 from `start` by `motion`, swept `length` far.
  const auto sweep = [&](const Vec3& start, const Vec3& motion, float length) {
    SphereSweepQuery s = fresh(start, 1, motion);
    s.length = length;
    s.best_distance = 3.4e38f;
    s.excluded_handle = 5;
    guest_write(q, s);
    sphere_sweep_sphere(fixed, i.handle, q, q);
    return guest_read<SphereSweepQuery>(q);
  };
  SphereSweepQuery s = sweep({0, 0, 0}, {20, 0, 0}, 20);
  EXPECT_EQ(s.best_distance, 7.0f);
  EXPECT_EQ(s.contact.x, 8.0f);
  EXPECT_EQ(s.hit_handle, i.handle);
  EXPECT_EQ(s.excluded_handle, 0u);
  EXPECT_EQ(s.surface, -1);
  // Touching exactly at the start and moving in: not an overlap, and the root at zero gives no
  // contact either.
  s = sweep({7, 0, 0}, {5, 0, 0}, 5);
  EXPECT_EQ(s.overlap, 0);
  EXPECT_EQ(s.hit_handle, 0u);
  EXPECT_EQ(s.best_distance, 3.4e38f);
  // The same touch exactly at the sweep's length is not reached.
  s = sweep({0, 0, 0}, {7, 0, 0}, 7);
  EXPECT_EQ(s.hit_handle, 0u);
  EXPECT_EQ(s.best_distance, 3.4e38f);
  // Nor one exactly at the best distance an earlier instance gave: that instance stays.
  s = fresh({0, 0, 0}, 1, {20, 0, 0});
  s.length = 20;
  s.best_distance = 7;
  s.hit_handle = 0x00050009u;
  s.excluded_handle = 5;
  guest_write(q, s);
  sphere_sweep_sphere(fixed, i.handle, q, q);
  s = guest_read<SphereSweepQuery>(q);
  EXPECT_EQ(s.hit_handle, 0x00050009u);
  EXPECT_EQ(s.excluded_handle, 5u);
  // Starting 1.5 into it and moving in: an overlap of that depth, the contact on its surface
  // towards the mover.
  s = sweep({11.5f, 0, 0}, {-5, 0, 0}, 5);
  EXPECT_EQ(s.overlap, 1);
  EXPECT_EQ(s.hit_handle, i.handle);
  EXPECT_EQ(s.overlap_depth, 1.5f);
  EXPECT_EQ(s.contact.x, 12.0f);
  EXPECT_EQ(s.surface, -1);
  // Moving apart: nothing, even overlapping.
  EXPECT_EQ(sweep({9, 0, 0}, {-5, 0, 0}, 5).overlap, 0);
}

TEST_F(SweepsTest, APassThroughMeshTheSphereStartsInLetsItMoveOn) {
  // A wall of two triangles facing -x at x = 0; the sphere starts crossing it, moving into it.
  const Box wall = {{0, -10, -10}, {0.1f, 10, 10}};
  std::vector<CollisionTriangle> tris = box_triangles(wall);
  const TestInstance& w = add_mesh(tris, {0, 0, 0}, SCENE_PASS_THROUGH);
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  guest_write(q, fresh({-0.5f, 0, 0}, 1, {3, 0, 0}));
  scene_sweep_sphere(q, 1);
  const SphereSweepQuery s = guest_read<SphereSweepQuery>(q);
  EXPECT_TRUE(std::isfinite(s.start.x));
  EXPECT_LT(std::fabs(s.start.x), 10.0f);
  EXPECT_EQ(s.overlap, 0);
  // The same wall without the flag pushes the sphere out.
  head(w).flags = 0;
  guest_write(q, fresh({-0.5f, 0, 0}, 1, {3, 0, 0}));
  EXPECT_EQ(scene_sweep_sphere(q, 1), 1);
  EXPECT_LT(guest_read<SphereSweepQuery>(q).start.x, -0.5f);
}

// A triangle list with no frame of its own (as the terrain's): two walls facing -x, at x = 5 and
// x = 8, each of two triangles split along y = z; the sphere of radius 1 moves along +x from
// (0, 2, 8). Surfaces are numbered from the list's end: the first wall's upper triangle is 4.
TEST_F(SweepsTest, ATriangleListSweepKeepsItsNearestSurfaceAndSkipsTheExcludedOne) {
  std::vector<CollisionTriangle> tris;
  for (const float x : {5.0f, 8.0f}) {
    tris.push_back(make_triangle({x, -10, -10}, {x, -10, 10}, {x, 10, 10}));
    tris.push_back(make_triangle({x, -10, -10}, {x, 10, 10}, {x, 10, -10}));
  }
  const TestInstance& mesh = add_mesh(tris, {0, 0, 0}, SCENE_PASS_THROUGH);
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>(), sphere = f.alloc<BoundSphere>();
  guest_write<BoundSphere>(sphere, {0, 2, 8, 1});
  struct Case {
    const char* name;
    float length;
    int32_t excluded;
    uint32_t excluded_handle;
    uint32_t want_handle;
    float distance, contact_x;
    int32_t surface;
  } cases[] = {
      {"the first wall", 10, -1, 0, mesh.handle, 4, 5, 4},
      {"its surface excluded: the second wall", 10, 4, mesh.handle, mesh.handle, 7, 8, 2},
      {"another instance's surface 4 excluded", 10, 4, mesh.handle + 1, mesh.handle, 4, 5, 4},
      {"the first wall exactly at the length is not reached", 4, -1, 0, 0, 3.4e38f, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SphereSweepQuery s = fresh({0, 2, 8}, 1, {c.length, 0, 0});
    s.direction = {1, 0, 0};
    s.length = c.length;
    s.best_distance = 3.4e38f;
    s.excluded_surface = c.excluded;
    s.excluded_handle = c.excluded_handle;
    s.contact = {9, 9, 9};
    s.surface = 9;
    guest_write(q, s);
    triangles_sweep_sphere(mesh.triangle_count, mesh.triangles, 0, 0, mesh.handle, sphere, q);
    s = guest_read<SphereSweepQuery>(q);
    EXPECT_EQ(s.hit_handle, c.want_handle);
    EXPECT_EQ(s.best_distance, c.distance);
    EXPECT_EQ(s.surface, c.surface);
    EXPECT_EQ(s.overlap, 0);
    EXPECT_EQ(s.contact.x, c.contact_x);
    if (c.want_handle) {
      EXPECT_EQ(s.contact.y, 2.0f);
      EXPECT_EQ(s.contact.z, 8.0f);
    }
  }
}

// A pass-through box the sphere starts against, already a little into its face and moving in,
// gives only a start overlap and no contact ahead: the sphere moves on its whole motion as if the
// box were not there. Without the flag the same start is an overlap and the sphere is pushed back out.
TEST_F(SweepsTest, APassThroughBoxTheSphereStartsIntoLetsItMoveItsWholeMotion) {
  const TestInstance& box = add(BOX_TYPE, {{-2, -2, -2}, {2, 2, 2}}, {10, 5, -3}, SCENE_PASS_THROUGH);
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  guest_write(q, fresh({10.5f, 5, -5.3f}, 0.5f, {0, 0, 1}));  // 0.2 into the face at z = -5
  scene_sweep_sphere(q, 1);
  SphereSweepQuery s = guest_read<SphereSweepQuery>(q);
  EXPECT_EQ(s.overlap, 0);
  EXPECT_EQ(s.start.x, 10.5f);
  EXPECT_EQ(s.start.y, 5.0f);
  EXPECT_NEAR(s.start.z, -4.3f, 0.02f);
  head(box).flags = 0;
  guest_write(q, fresh({10.5f, 5, -5.3f}, 0.5f, {0, 0, 1}));
  scene_sweep_sphere(q, 1);
  s = guest_read<SphereSweepQuery>(q);
  EXPECT_EQ(s.overlap, 1);
  EXPECT_EQ(s.hit_handle, box.handle);
  EXPECT_FLOAT_EQ(s.start.z, -5.5f);  // pushed back out of the face
  // The push-out is over: the next sweep from the same start is pushed out the same way.
  EXPECT_EQ(scene_state().push_out_active, 0u);
  guest_write(q, fresh({10.5f, 5, -5.3f}, 0.5f, {0, 0, 1}));
  scene_sweep_sphere(q, 1);
  EXPECT_FLOAT_EQ(guest_read<SphereSweepQuery>(q).start.z, -5.5f);
}

// Distance from a point to a box (0 inside).
float box_distance(const Box& b, const Vec3& p) {
  float s = 0;
  for (int k = 0; k < 3; ++k) {
    const float v = (&p.x)[k];
    const float d = v < b.min[k] ? b.min[k] - v : (v > b.max[k] ? v - b.max[k] : 0.0f);
    s += d * d;
  }
  return std::sqrt(s);
}

TEST_F(SweepsTest, SpheresSlidFourTimesNeverEndInsideAShape) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<Box> shapes;
  for (int gx = 0; gx < 4; ++gx)
    for (int gz = 0; gz < 4; ++gz) {
      const Vec3 at{gx * 12.0f - 18.0f, 0, gz * 12.0f - 18.0f};
      const Box local = {{-2 - 2 * std::fabs(u(rng)), -3, -2 - 2 * std::fabs(u(rng))},
                         {2 + 2 * std::fabs(u(rng)), 3, 2 + 2 * std::fabs(u(rng))}};
      if ((gx + gz) % 2) add(BOX_TYPE, local, at);
      else add_mesh(box_triangles(local), at);
      shapes.push_back({{local.min[0] + at.x, local.min[1], local.min[2] + at.z},
                        {local.max[0] + at.x, local.max[1], local.max[2] + at.z}});
    }
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  int contacts = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const float radius = 0.3f + 0.7f * std::fabs(u(rng));
    Vec3 start;
    bool clear;
    do {
      start = {u(rng) * 26, u(rng) * 2, u(rng) * 26};
      clear = true;
      for (const Box& b : shapes) clear = clear && box_distance(b, start) > radius + 0.05f;
    } while (!clear);
    guest_write(q, fresh(start, radius, {u(rng) * 30, u(rng) * 2, u(rng) * 30}));
    for (int step = 0; step < 4 && scene_sweep_sphere(q, 1); ++step) ++contacts;
    const SphereSweepQuery s = guest_read<SphereSweepQuery>(q);
    for (const Box& b : shapes)
      EXPECT_GT(box_distance(b, s.start), radius - 0.02f)
          << "trial " << trial << " ends at " << s.start.x << "," << s.start.y << "," << s.start.z;
  }
  EXPECT_GT(contacts, 100);  // the runs did meet the shapes
}

// A sphere meeting a wall at an angle from afar stops at the touch and keeps, as its next motion,
// the part of the rest of its motion along the wall (less the margin off it); the next sweep carries
// it that far along. A wall of a box and one of triangles, each off the origin.
TEST_F(SweepsTest, ASphereMeetingAWallAtAnAngleSlidesTheRestOfItsMotionAlongIt) {
  // Walls facing -x, their faces at x = 25 (a box) and x = 225 (triangles).
  const Box wall = {{5, -50, -50}, {6, 50, 50}};
  add(BOX_TYPE, wall, {20, 0, 0});
  add_mesh(box_triangles(wall), {220, 0, 0});
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  for (const float x0 : {20.0f, 220.0f}) {
    SCOPED_TRACE(x0 < 100 ? "a box wall" : "a wall of triangles");
    // Radius 1 from 4 short of the face: it touches after 5 of its 10 units, 3 of them along z.
    guest_write(q, fresh({x0, 1, -2}, 1, {8, 0, 6}));
    ASSERT_EQ(scene_sweep_sphere(q, 1), 1);
    SphereSweepQuery s = guest_read<SphereSweepQuery>(q);
    EXPECT_NEAR(s.best_distance, 5.0f, 1e-4f);
    EXPECT_NEAR(s.start.x, x0 + 0.8f * (5 - SWEEP_SKIN), 1e-4f);
    EXPECT_NEAR(s.start.z, -2 + 0.6f * (5 - SWEEP_SKIN), 1e-4f);
    EXPECT_NEAR(s.contact.x, x0 + 5, 1e-4f);
    // The normal runs from the contact to the stopped centre, a little off -x: the margin and the
    // part along the wall come out near, not exactly at, -0.01 and 3.
    EXPECT_LT(s.motion.x, -SWEEP_MARGIN / 2);
    EXPECT_GT(s.motion.x, -0.05f);
    EXPECT_NEAR(s.motion.y, 0.0f, 1e-5f);
    EXPECT_NEAR(s.motion.z, 3.0f, 0.05f);
    // The slide: along the wall, clear of it.
    EXPECT_EQ(scene_sweep_sphere(q, 1), 0);
    const float slid = s.motion.z;
    s = guest_read<SphereSweepQuery>(q);
    EXPECT_NEAR(s.start.z, -2 + 0.6f * (5 - SWEEP_SKIN) + slid - SWEEP_SKIN, 1e-3f);
    EXPECT_LT(s.start.x, x0 + 4);
    EXPECT_GT(s.start.x, x0 + 4 - 0.05f);
    EXPECT_NEAR(s.start.y, 1.0f, 1e-5f);
  }
}

// A sphere whose centre lies exactly on a box's face, moving into the box, meets that face as a
// start overlap: it is never carried in (with no direction away from the contact it stays). The
// same holds for a wall of triangles: a centre exactly on a triangle's plane is not behind it.
TEST_F(SweepsTest, ASphereCentredOnABoxFaceIsNotCarriedIn) {
  const Box wall = {{5, -50, -50}, {6, 50, 50}};
  add(BOX_TYPE, wall, {0, 0, 0});
  add_mesh(box_triangles(wall), {200, 0, 0});
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  for (const float x0 : {0.0f, 200.0f}) {
    SCOPED_TRACE(x0 < 100 ? "a box" : "a wall of triangles");
    guest_write(q, fresh({x0 + 5, 1, 2}, 0.5f, {0.3f, 0, 0}));
    EXPECT_EQ(scene_sweep_sphere(q, 1), 1);
    EXPECT_LE(guest_read<SphereSweepQuery>(q).start.x, x0 + 5);
  }
}

// A sphere smaller than the skin (radius 0.004) moving 1 toward a wall of triangles whose plane
// lies 0.997 ahead of its nearest point: the triangles within the motion, the radius and the skin
// of the centre count, so it stops short of the wall instead of passing through.
TEST_F(SweepsTest, ASphereSmallerThanTheSkinStopsAtTrianglesNearTheEndOfItsMotion) {
  const Box wall = {{5, -50, -50}, {6, 50, 50}};
  add_mesh(box_triangles(wall), {200, 0, 0});
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  guest_write(q, fresh({204 - 0.001f, 1, 2}, 0.004f, {1, 0, 0}));
  EXPECT_EQ(scene_sweep_sphere(q, 0), 1);
  const float x = guest_read<SphereSweepQuery>(q).start.x;
  EXPECT_LE(x, 205 - 0.004f);
  EXPECT_GT(x, 205 - 0.004f - 0.02f);
}

// A sphere resting exactly on a floor (its lowest point on the top face, as an entity set down at
// its size above the ground): a motion along the floor, even with a little weight pressing it down,
// slides (down to the steepest that slides, taken as sliding); a motion away lifts it; a motion
// straight or steeply into the floor is stopped. It never ends below the floor, on a box or on a
// floor of triangles.
TEST_F(SweepsTest, ASphereRestingExactlyOnAFloorSlidesAlongItAndDoesNotSinkIntoIt) {
  const Box floor = {{-50, -1, -50}, {50, 0, 50}};
  struct Case {
    const char* name;
    Vec3 motion;
    bool moves;  // along x and z, by most of the motion's part along the floor
  };
  const Case cases[] = {
      {"along, pressed down a little", {0.6f, -0.03f, -0.2f}, true},
      {"along the other way, pressed harder", {-0.3f, -0.1f, 0.5f}, true},
      {"along and away", {0.4f, 0.2f, 0.3f}, true},
      {"straight down", {0, -0.5f, 0}, false},
      {"steeply down", {0.01f, -0.6f, -0.005f}, false},
      // A motion of length exactly 1 whose part into the floor is exactly the steepest that slides.
      {"at the steepest that slides", {0.31224993f, -0.95f, 0}, true},
  };
  // The two floors lie apart, each in its own instance frame.
  add(BOX_TYPE, floor, {0, 0, 0});
  add_mesh(box_triangles(floor), {200, 0, 0});
  GuestStackFrame f;
  const uint32_t q = f.alloc<SphereSweepQuery>();
  for (const float x0 : {3.0f, 203.0f}) {
    SCOPED_TRACE(x0 < 100 ? "a box floor" : "a floor of triangles");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Vec3 start{x0, 0.5f, -2};
      guest_write(q, fresh(start, 0.5f, c.motion));
      for (int step = 0; step < 4 && scene_sweep_sphere(q, 1); ++step) {
      }
      const SphereSweepQuery s = guest_read<SphereSweepQuery>(q);
      EXPECT_GE(s.start.y, 0.5f - 1e-4f);  // never into the floor
      const float along = std::hypot(c.motion.x, c.motion.z);
      const float made = std::hypot(s.start.x - start.x, s.start.z - start.z);
      if (c.moves) {
        EXPECT_GT(made, along - 0.05f);
        EXPECT_LT(made, along + 1e-4f);
        // In the motion's own direction along the floor.
        EXPECT_GT((s.start.x - start.x) * c.motion.x + (s.start.z - start.z) * c.motion.z, 0.0f);
        EXPECT_LT(s.start.y, 0.5f + std::max(c.motion.y, 0.0f) + 0.05f);
      } else {
        EXPECT_LT(made, 0.02f);
        EXPECT_LT(s.start.y, 0.5f + 0.05f);
      }
    }
  }
}

}  // namespace
}  // namespace scene_test
