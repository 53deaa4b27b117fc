// The view volume: camera-space planes, their moves into world and object space, the box and
// sphere clip tests with their masks, and the box helpers' worked examples.
#include <gtest/gtest.h>

#include <cmath>

#include "game/render_front_end/render_view.h"
#include "runtime/guest_cpu.h"
#include "tests/game/math/math_fixture.h"
#include "game/scene_objects/scene_objects.h"

namespace {

using math_test::MathTest;
using ViewVolumeTest = MathTest;

constexpr Mat3 IDENTITY = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

PlaneSet camera_planes(float n, float f, float l, float r, float t, float b) {
  GuestStackFrame frame;
  const uint32_t out = frame.alloc<PlaneSet>();
  setup_view_frustum(out, n, f, l, r, t, b);
  return guest_read<PlaneSet>(out);
}

bool inside(const PlaneSet& s, const Vec3& p) {
  for (const Plane& q : s.planes)
    if (q.nx * p.x + q.ny * p.y + q.nz * p.z < q.d) return false;
  return true;
}

TEST_F(ViewVolumeTest, CameraPlanesBoundTheViewAndHaveUnitNormals) {
  const PlaneSet s = camera_planes(1.0f, 100.0f, -2.0f, 2.0f, 1.5f, -1.5f);
  EXPECT_EQ(s.planes[0].nz, 1.0f);
  EXPECT_EQ(s.planes[0].d, 1.0f);
  EXPECT_EQ(s.planes[1].nz, -1.0f);
  EXPECT_EQ(s.planes[1].d, -100.0f);
  for (int i = 2; i < 6; ++i) {
    const Plane& p = s.planes[i];
    EXPECT_NEAR(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz, 1.0f, 1e-6f);
    EXPECT_EQ(p.d, 0.0f);
  }
  // Mirror images, and each side plane holds the eye and its view edge at the near distance.
  EXPECT_EQ(s.planes[2].nx, -s.planes[3].nx);
  EXPECT_EQ(s.planes[4].ny, -s.planes[5].ny);
  EXPECT_NEAR(s.planes[2].nx * -2.0f + s.planes[2].nz * 1.0f, 0.0f, 1e-6f);
  EXPECT_NEAR(s.planes[4].ny * 1.5f + s.planes[4].nz * 1.0f, 0.0f, 1e-6f);
  EXPECT_TRUE(inside(s, {0, 0, 50}));
  EXPECT_TRUE(inside(s, {1.9f, 1.4f, 1.0f}));
  EXPECT_FALSE(inside(s, {2.1f, 0, 1.0f}));
  EXPECT_FALSE(inside(s, {0, 0, 0.5f}));
  EXPECT_FALSE(inside(s, {0, 0, 101}));
  // Extents much larger than the near distance still give unit normals.
  const PlaneSet wide = camera_planes(0.01f, 10.0f, -500.0f, 500.0f, 400.0f, -400.0f);
  EXPECT_NEAR(wide.planes[2].nx * wide.planes[2].nx + wide.planes[2].nz * wide.planes[2].nz, 1.0f, 1e-6f);
}

TEST_F(ViewVolumeTest, PlanesCarriedIntoWorldAndObjectFramesKeepWhatIsInside) {
  GuestStackFrame frame;
  const uint32_t cam = frame.alloc<PlaneSet>(), world = frame.alloc<PlaneSet>(), local = frame.alloc<PlaneSet>();
  const uint32_t rot = frame.alloc<Mat3>(), eye = frame.alloc<Vec3>();
  setup_view_frustum(cam, 1.0f, 100.0f, -1.0f, 1.0f, 1.0f, -1.0f);
  // The camera looks along world +x from (10, 0, 0): its z axis maps to x.
  guest_write<Mat3>(rot, {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}});
  guest_write<Vec3>(eye, {10, 0, 0});
  camera_world_planes(world, cam, rot, eye);
  const PlaneSet w = guest_read<PlaneSet>(world);
  EXPECT_TRUE(inside(w, {60, 0, 0}));
  EXPECT_FALSE(inside(w, {-60, 0, 0}));
  EXPECT_FALSE(inside(w, {60, 0, 80}));
  EXPECT_EQ(w.planes[0].nx, 1.0f);
  EXPECT_EQ(w.planes[0].d, 11.0f);
  // An object at (50, 0, 0) turned a quarter about y: its local (0, 0, -10) is world (40, 0, 0).
  guest_write<Vec3>(eye, {50, 0, 0});
  frustum_to_local(local, world, rot, eye);
  const PlaneSet o = guest_read<PlaneSet>(local);
  EXPECT_TRUE(inside(o, {0, 0, -10}));
  EXPECT_FALSE(inside(o, {0, 0, -50}));  // world (0, 0, 0): behind the eye
  EXPECT_FALSE(inside(o, {40, 0, -10}));  // world (40, 0, -40): beside the view
  EXPECT_FALSE(inside(o, {0, 40, -10}));  // world (40, 40, 0): above it
  // Identity and zero copy unchanged; in place too.
  guest_write<Mat3>(rot, IDENTITY);
  guest_write<Vec3>(eye, {0, 0, 0});
  frustum_to_local(world, world, rot, eye);
  EXPECT_EQ(std::memcmp(g2h(world), &w, sizeof w), 0);
  copy_frustum(local, world);
  EXPECT_EQ(std::memcmp(g2h(local), &w, sizeof w), 0);
}

TEST_F(ViewVolumeTest, ClipTestsSettleInsideOutsideAndAcross) {
  const PlaneSet s = camera_planes(1.0f, 100.0f, -1.0f, 1.0f, 1.0f, -1.0f);
  struct BoxCase {
    Box b;
    int32_t want, masked;
  } boxes[] = {
      {{{-1, -1, 10}, {1, 1, 20}}, 2, 0x7F},          // wholly inside
      {{{-1, -1, 1}, {1, 1, 20}}, 2, 0x7F},           // touching the near plane from inside
      {{{-1, -1, 0}, {1, 1, 1}}, 1, 0x42},            // far corner on the near plane: across (and the sides)
      {{{-1, -1, -9}, {1, 1, -2}}, 0, 0},             // behind the near plane
      {{{-1, -1, 50}, {1, 1, 150}}, 1, 0x7D},         // across the far plane
  };
  for (const BoxCase& c : boxes) {
    EXPECT_EQ(frustum_test_aabb(s, c.b), c.want) << c.b.min[2];
    EXPECT_EQ(frustum_test_aabb_masked(s, c.b, 0x40), c.masked) << c.b.min[2];
  }
  EXPECT_EQ(frustum_test_aabb_masked(s, boxes[3].b, 0x7F), 0x7F);  // every bit set: no test
  struct SphereCase {
    BoundSphere b;
    int32_t mask, want;
  } spheres[] = {
      {{0, 0, 50, 1}, 0x40, 0x7F},
      {{0, 0, 0, 1}, 0x40, 0x42},       // across the near plane and the sides
      {{0, 0, -1, 2}, 0x40, 0x42},      // touching the near plane from outside is not rejected
      {{0, 0, -5, 1}, 0x40, 0},
      {{0, 0, 2, 1}, 0x40, 0x7F},       // inner side touching the near plane sets its bit
      {{0, 0, -500, 1}, 0x7F, 0x7F},    // a full mask is returned untested
      {{0, 0, 50, 0}, 0x40, 0x7F},
  };
  for (const SphereCase& c : spheres) EXPECT_EQ(drawtree_node_clip(s, c.b, c.mask), c.want) << c.b.z;
}

TEST_F(ViewVolumeTest, BoxHelpersWorkedExamples) {
  const Box b = {{1, 2, 3}, {10, 20, 30}};
  Vec3 back, front;
  aabb_plane_vertices(b, {1, -1, 1}, back, front);
  EXPECT_EQ(back.x, 1.0f);
  EXPECT_EQ(back.y, 20.0f);
  EXPECT_EQ(back.z, 3.0f);
  EXPECT_EQ(front.y, 2.0f);
  aabb_plane_vertices(b, {-0.0f, 0, 0}, back, front);
  EXPECT_EQ(back.x, 1.0f);
  Vec3 corners[8];
  box_corners(b, corners);
  // Bit 4 of the index takes the maximum x, bit 2 y, bit 1 z; every corner checked.
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(corners[k].x, (k & 4) ? 10.0f : 1.0f) << k;
    EXPECT_EQ(corners[k].y, (k & 2) ? 20.0f : 2.0f) << k;
    EXPECT_EQ(corners[k].z, (k & 1) ? 30.0f : 3.0f) << k;
  }
  Vec3 out;
  box_clamp_point({{0, 0, 0}, {10, 10, 10}}, {-5, 5, 15}, 1.0f, out);
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.y, 5.0f);
  EXPECT_EQ(out.z, 9.0f);
  box_clamp_point({{0, 0, 0}, {10, 10, 10}}, {5, 2, 8}, 6.0f, out);
  EXPECT_EQ(out.x, 6.0f);
  EXPECT_EQ(out.y, 6.0f);
  EXPECT_EQ(out.z, 4.0f);
  const Box unit = {{0, 0, 0}, {1, 1, 1}};
  const Box empty = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
  const Box turned_y = {{0, 0, 0}, {1, -1, 1}}, turned_xy = {{5, 5, 0}, {-5, -5, 1}},
            turned_xz = {{5, 0, 5}, {-5, 1, -5}};
  struct Overlap {
    BoundSphere s;
    const Box* box;
    int32_t want;
  } overlaps[] = {{{2, 0.5f, 0.5f, 1}, &unit, 1},      {{2.0001f, 0.5f, 0.5f, 1}, &unit, 0},
                  {{0.5f, 0.5f, 0.5f, 0}, &unit, 1},   {{-1, -1, 0.5f, 1.4142f}, &unit, 0},
                  {{-1, -1, 0.5f, 1.4143f}, &unit, 1}, {{0, 0, 0, 1e30f}, &empty, 0},
                  // Turned round on one axis or two only: not empty.
                  {{0.5f, -0.5f, 0.5f, 1}, &turned_y, 1},  {{0, 0, 0.5f, 10}, &turned_xy, 1},
                  {{0, 0.5f, 0, 10}, &turned_xz, 1}};
  for (const Overlap& c : overlaps) EXPECT_EQ(sphere_box_overlap(c.s, *c.box), c.want) << c.s.x << " " << c.s.radius;
  Box world;
  box_transform_b(world, unit, {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}}, {5, 0, 0});
  EXPECT_EQ(world.min[0], 5.0f);
  EXPECT_EQ(world.max[0], 6.0f);
  EXPECT_EQ(world.min[2], -1.0f);
  Box back_local;
  box_transform(back_local, world, {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}}, {5, 0, 0});
  EXPECT_EQ(back_local.max[2], 1.0f);
  EXPECT_EQ(back_local.min[0], 0.0f);
  // Turned about a slanted axis, each bound of the carried box comes from one corner alone: every
  // corner counts.
  {
    const float a = 1 / std::sqrt(3.0f), b = 1 / std::sqrt(2.0f), c = 1 / std::sqrt(6.0f);
    const Mat3 slant = {{{a, a, a}, {b, -b, 0}, {c, c, -2 * c}}};
    const Box b2 = {{-1, 2, 0.5f}, {3, 2.5f, 4}};
    const float at[3] = {7, -1, 2};
    box_transform_b(world, b2, slant, {7, -1, 2});
    for (int i = 0; i < 3; ++i) {
      float lo = 1e30f, hi = -1e30f;
      for (int k = 0; k < 8; ++k) {
        const float p[3] = {(k & 4) ? b2.max[0] : b2.min[0], (k & 2) ? b2.max[1] : b2.min[1],
                            (k & 1) ? b2.max[2] : b2.min[2]};
        const float v = slant.m[i][0] * p[0] + slant.m[i][1] * p[1] + slant.m[i][2] * p[2] + at[i];
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
      }
      EXPECT_NEAR(world.min[i], lo, 1e-4f) << i;
      EXPECT_NEAR(world.max[i], hi, 1e-4f) << i;
    }
  }
  box_transform_b(world, empty, IDENTITY, {1, 1, 1});
  EXPECT_EQ(world.min[0], 3.4028235e38f);
  // A box empty only when all three axes are turned round: flat in x and turned in y and z, its
  // corners are still carried.
  box_transform_b(world, {{2, 5, 6}, {2, -5, -6}}, IDENTITY, {1, 1, 1});
  EXPECT_EQ(world.min[0], 3.0f);
  EXPECT_EQ(world.max[0], 3.0f);
  EXPECT_EQ(world.min[1], -4.0f);
  EXPECT_EQ(world.max[2], 7.0f);
  const float plane[4] = {0, 1, 0, 2};
  Vec3 hit{9, 9, 9};
  EXPECT_EQ(line_plane_intersect(hit, plane, {0, 0, 0}, {0, 1, 1}), 1);
  EXPECT_EQ(hit.z, 2.0f);
  // A segment starting off the origin: the hit is a quarter of the way along.
  EXPECT_EQ(line_plane_intersect(hit, plane, {1, 1, 3}, {1, 5, 7}), 1);
  EXPECT_EQ(hit.x, 1.0f);
  EXPECT_EQ(hit.y, 2.0f);
  EXPECT_EQ(hit.z, 4.0f);
  hit = {9, 9, 9};
  EXPECT_EQ(line_plane_intersect(hit, plane, {0, 0, 0}, {1, 0, 0}), 0);
  EXPECT_EQ(hit.x, 9.0f);
  Box grown = {{5, 5, 5}, {-5, -5, -5}};
  GuestStackFrame frame;
  const uint32_t points = frame.alloc(88);
  guest_write<Vec3>(points, {0, 0, 0});
  guest_write<Vec3>(points + 44, {-1, 2, 0.5f});
  box_add_points(grown, 1, points, 44);
  EXPECT_EQ(grown.min[0], 0.0f);
  EXPECT_EQ(grown.max[0], 0.0f);
  box_add_points(grown, 2, points, 44);
  EXPECT_EQ(grown.min[0], -1.0f);
  EXPECT_EQ(grown.max[1], 2.0f);
}

// The corners go into exactly eight places: a caller's array of eight is filled and whatever lies
// just past it is left as it was (the lowest corner again, one place on, would overwrite it).
TEST_F(ViewVolumeTest, BoxCornersFillEightPlacesAndNoMore) {
  struct {
    Vec3 corners[8];
    Vec3 after;
  } out{};
  out.after = {-7.5f, 4.25f, 99.0f};
  box_corners({{-3, 2, -1}, {4, 6, 5}}, out.corners);
  EXPECT_EQ(out.after.x, -7.5f);
  EXPECT_EQ(out.after.y, 4.25f);
  EXPECT_EQ(out.after.z, 99.0f);
  EXPECT_EQ(out.corners[7].x, 4.0f);
  EXPECT_EQ(out.corners[0].z, -1.0f);
}

}  // namespace
