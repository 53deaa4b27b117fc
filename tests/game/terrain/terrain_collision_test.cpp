// The terrain's collision: the triangle builder, the sphere test's triangle lists (handed to a
// recording sweep in place of the scene's triangle sweep) and the ray walk (over the scene's
// segment-box and triangle-list tests, the cells reached recorded on the way).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "game/terrain/terrain_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace terrain_test {
namespace {

// ---------------------------------------------------------------- triangle builder

TEST_F(TerrainTest, TriangleBuilderFillsPlanesEdgesAndLengths) {
  GuestStackFrame frame;
  const uint32_t t = frame.alloc<CollisionTriangle>(), p = frame.alloc(36);
  Vec3* c = &guest_ref<Vec3>(p);
  const CollisionTriangle& r = guest_ref<CollisionTriangle>(t);
  struct Case {
    Vec3 a, b, d;
    float normal_y, len1;
  } cases[] = {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, std::sqrt(2.0f)},
               {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, -1, std::sqrt(2.0f)},
               {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0, 1}};
  for (const Case& k : cases) {
    c[0] = k.a, c[1] = k.b, c[2] = k.d;
    collision_triangle_build(t, p, p + 12, p + 24);
    EXPECT_EQ(r.normal.y, k.normal_y);
    EXPECT_FLOAT_EQ(r.edge_length[1], k.len1);
    EXPECT_EQ(r.distance, 0.0f);
  }
  c[0] = {0, 0, 0}, c[1] = {0, 0, 1}, c[2] = {1, 0, 0};
  collision_triangle_build(t, p, p + 12, p + 24);
  EXPECT_EQ(r.edge_planes[0].normal.x, 1.0f);
  EXPECT_EQ(r.edge_planes[0].distance, 0.0f);
  EXPECT_FLOAT_EQ(r.edge_direction[1].x, 1 / std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(r.edge_direction[1].z, -1 / std::sqrt(2.0f));
  // The centroid lies strictly inside all three edge planes.
  const Vec3 m{1 / 3.0f, 0, 1 / 3.0f};
  for (const CollisionTriangle::EdgePlane& e : r.edge_planes)
    EXPECT_GT(e.normal.x * m.x + e.normal.y * m.y + e.normal.z * m.z, e.distance);

  // A tilted triangle away from the origin: every field against the same sums done in double.
  const double q[3][3] = {{1, 2, 3}, {4, 2, 5}, {2, 6, 4}};
  for (int i = 0; i < 3; ++i)
    c[i] = {static_cast<float>(q[i][0]), static_cast<float>(q[i][1]), static_cast<float>(q[i][2])};
  collision_triangle_build(t, p, p + 12, p + 24);
  auto cross = [](const double* a, const double* b, double* o) {
    o[0] = a[1] * b[2] - a[2] * b[1], o[1] = a[2] * b[0] - a[0] * b[2], o[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto unit = [&](double* v) {
    const double l = std::sqrt(dot(v, v));
    for (int k = 0; k < 3; ++k) v[k] /= l;
    return l;
  };
  auto near3 = [](const Vec3& got, const double* want) {
    EXPECT_NEAR(got.x, want[0], 1e-5);
    EXPECT_NEAR(got.y, want[1], 1e-5);
    EXPECT_NEAR(got.z, want[2], 1e-5);
  };
  double e[3][3], n[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 3; ++k) e[i][k] = q[(i + 1) % 3][k] - q[i][k];
    EXPECT_NEAR(r.edge_length[i], unit(e[i]), 1e-5);
    near3(r.edge_direction[i], e[i]);
    near3(r.p[i], q[i]);
  }
  cross(e[0], e[1], n);
  unit(n);
  near3(r.normal, n);
  EXPECT_NEAR(r.distance, dot(n, q[0]), 1e-5);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    double en[3];
    cross(n, e[i], en);
    near3(r.edge_planes[i].normal, en);
    EXPECT_NEAR(r.edge_planes[i].distance, dot(en, q[i]), 1e-5);
  }
}

// The heights of the flat terrain's point (c, r), set in the loaded record.
void set_point(TerrainGrid& g, int c, int r, uint8_t h) { g.height_map[r * g.columns + c] = h; }

// The tallest corner of a cell, wherever it lies; cells of the last row or column have two corners
// (the last point one).
TEST_F(TerrainTest, CellTopIsTheTallestCornerInTheMap) {
  const uint32_t h = load(flat(5, 0), 8);
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) set_point(g, c, r, static_cast<uint8_t>(10 * r + c));
  struct Case {
    int c, r, tall_c, tall_r, top;
  } cases[] = {
      {1, 2, 1, 2, 200},
      {1, 2, 2, 2, 200},
      {1, 2, 1, 3, 200},
      {1, 2, 2, 3, 200},
      {1, 2, 0, 2, 32},
      {4, 1, 4, 2, 200},
      {4, 1, 4, 1, 200},
      {4, 1, 3, 1, 24},
      {2, 4, 3, 4, 200},
      {2, 4, 2, 3, 43},
      {4, 4, 4, 4, 200},
      {4, 4, 3, 3, 44},
      // The bytes just past the map (a row below the last) are no corner of the last row's cells.
      {2, 4, 2, 5, 43},
      {4, 4, 4, 5, 44},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << k.c << "," << k.r << " tall " << k.tall_c << "," << k.tall_r);
    const uint8_t keep = g.height_map[k.tall_r * 5 + k.tall_c];
    set_point(g, k.tall_c, k.tall_r, 200);
    EXPECT_EQ(terrain_cell_top(g, k.c, k.r), k.top);
    set_point(g, k.tall_c, k.tall_r, keep);
  }
}

// ---------------------------------------------------------------- sphere test

struct Sweep {
  uint32_t count;
  std::vector<CollisionTriangle> triangles;
};
std::vector<Sweep>& sweeps() {
  static std::vector<Sweep> v;
  return v;
}
void record_sweep(int32_t count, uint32_t list, uint32_t, uint32_t) {
  Sweep s{static_cast<uint32_t>(count), {}};
  for (int32_t i = 0; i < std::min<int32_t>(count, TERRAIN_SCRATCH_TRIANGLES); ++i)
    s.triangles.push_back(guest_read<CollisionTriangle>(list + static_cast<uint32_t>(i) * sizeof(CollisionTriangle)));
  sweeps().push_back(s);
}

class TerrainSweep : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    sweeps().clear();
    h_ = load(flat(17, 40), 8);
    ASSERT_NE(h_, 0u);
  }
  // Sweeps a sphere of `radius` from grid position (x, y, z) by (dx, 0, dz) grid units.
  void sweep(float x, float y, float z, float dx, float dz, float radius) {
    GuestStackFrame frame;
    const uint32_t q = frame.alloc<SphereSweepQuery>();
    aim_sweep(q, x, y, z, dx, dz, radius);
    terrain_sweep_triangle_lists(h_, q, &record_sweep);
  }
  static void aim_sweep(uint32_t q, float x, float y, float z, float dx, float dz, float radius) {
    SphereSweepQuery& s = guest_ref<SphereSweepQuery>(q);
    s = {};
    s.start = {2 * x, 0.25f * y, 2 * z};
    s.radius = radius;
    s.motion = {2 * dx, 0, 2 * dz};
  }
  // The cells of the triangles passed, from their first corner (world / 2), each pair checked.
  static std::vector<std::pair<int, int>> cells() {
    std::vector<std::pair<int, int>> out;
    for (const Sweep& s : sweeps()) {
      EXPECT_LE(s.count, static_cast<uint32_t>(TERRAIN_SCRATCH_TRIANGLES));
      EXPECT_EQ(s.count % 2, 0u);
      for (size_t i = 0; i + 1 < s.triangles.size(); i += 2) {
        const CollisionTriangle& a = s.triangles[i];
        const CollisionTriangle& b = s.triangles[i + 1];
        EXPECT_EQ(b.p[0].x, a.p[1].x);  // (A, B, C) then (B, D, C)
        EXPECT_EQ(b.p[2].z, a.p[2].z);
        out.emplace_back(static_cast<int>(a.p[0].x / 2), static_cast<int>(a.p[0].z / 2));
      }
    }
    return out;
  }
  uint32_t h_ = 0;
};

TEST_F(TerrainSweep, GathersTheCellsUnderTheSweepBox) {
  sweep(3.2f, 40, 5.3f, 0.1f, 0.1f, 0.2f);  // within cell (3, 5)
  ASSERT_EQ(sweeps().size(), 1u);
  EXPECT_EQ(cells(), (std::vector<std::pair<int, int>>{{3, 5}}));
  const CollisionTriangle& a = sweeps()[0].triangles[0];
  EXPECT_EQ(a.p[1].z, 12.0f);  // B = (c, r + 1)
  EXPECT_EQ(a.p[2].x, 8.0f);   // C = (c + 1, r)
  EXPECT_EQ(a.p[0].y, 10.0f);
  EXPECT_EQ(a.normal.y, 1.0f);

  // The cells of the last column and the last row are gathered like any other.
  for (const auto& [x, z] : {std::pair{15.4f, 15.6f}, std::pair{15.4f, 6.5f}, std::pair{6.5f, 15.4f}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << z);
    sweeps().clear();
    sweep(x, 40, z, 0.1f, 0.1f, 0.2f);
    ASSERT_EQ(sweeps().size(), 1u);
    EXPECT_EQ(cells(), (std::vector<std::pair<int, int>>{{static_cast<int>(x), static_cast<int>(z)}}));
  }

  sweeps().clear();
  sweep(20, 40, 3, 1, 0, 0.2f);  // beyond the last column
  ASSERT_EQ(sweeps().size(), 1u);
  EXPECT_EQ(sweeps()[0].count, 0u);

  // Wholly before the first column or the first row: no cell either.
  for (const auto& [x, z] : {std::pair{-3.0f, 3.0f}, std::pair{3.0f, -3.0f}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << z);
    sweeps().clear();
    sweep(x, 40, z, 1, 1, 0.2f);
    ASSERT_EQ(sweeps().size(), 1u);
    EXPECT_EQ(sweeps()[0].count, 0u);
  }

  sweeps().clear();
  sweep(3.2f, 100, 5.3f, 0.1f, 0.1f, 0.2f);  // high above: every corner below the floor
  ASSERT_EQ(sweeps().size(), 1u);
  EXPECT_EQ(sweeps()[0].count, 0u);
}

// Over uneven ground each cell gives (A, B, C) and (B, D, C) with the heights of their own points.
TEST_F(TerrainSweep, TrianglesTakeTheHeightsOfTheirCellsCorners) {
  release_package();
  VhmTerrain t = flat(17, 0);
  for (uint32_t r = 0; r < 17; ++r)
    for (uint32_t c = 0; c < 17; ++c) t.heights[r * 17 + c] = static_cast<uint8_t>(20 + c + 3 * r);
  h_ = load(t, 8);
  ASSERT_NE(h_, 0u);
  sweep(3.2f, 30, 5.3f, 0.1f, 0.1f, 0.2f);
  ASSERT_EQ(sweeps().size(), 1u);
  ASSERT_EQ(sweeps()[0].count, 2u);
  const auto world = [](float c, float r) { return Vec3{2 * c, 0.25f * (20 + c + 3 * r), 2 * r}; };
  const Vec3 a = world(3, 5), b = world(3, 6), cc = world(4, 5), d = world(4, 6);
  const CollisionTriangle& first = sweeps()[0].triangles[0];
  const CollisionTriangle& second = sweeps()[0].triangles[1];
  const Vec3 want[2][3] = {{a, b, cc}, {b, d, cc}};
  const CollisionTriangle* got[2] = {&first, &second};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "triangle " << i << " corner " << k);
      EXPECT_EQ(got[i]->p[k].x, want[i][k].x);
      EXPECT_EQ(got[i]->p[k].y, want[i][k].y);
      EXPECT_EQ(got[i]->p[k].z, want[i][k].z);
    }
}

// A cell is passed over only when all four corners lie below the sweep's floor (its lowest grid
// height less the margin): one corner on the floor keeps it, whichever corner that is.
TEST_F(TerrainSweep, OneCornerOnTheFloorKeepsTheCell) {
  TerrainGrid& g = grid(h_);
  for (uint8_t& v : g.height_map) v = 30;
  // From grid height 43 with radius 0.5 (2 height units): the floor is 43 - 2 - 1 = 40. The box
  // spans cells 4 and 5 each way, and point (5, 5) is corner D, C, B and A of its four cells.
  for (uint8_t point : {40, 39}) {
    SCOPED_TRACE(static_cast<int>(point));
    sweeps().clear();
    set_point(g, 5, 5, point);
    sweep(5, 43, 5, 0, 0, 0.5f);
    auto seen = cells();
    std::sort(seen.begin(), seen.end());
    if (point == 40) EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{4, 4}, {4, 5}, {5, 4}, {5, 5}}));
    else EXPECT_TRUE(seen.empty());
  }
}

// A terrain away from the world origin sweeps the cells under the sphere in its own grid: the
// sweep box goes into the grid less the origin on each axis, the corners come out plus it.
TEST_F(TerrainSweep, ATerrainAwayFromTheOriginSweepsTheCellsUnderTheSphere) {
  release_package();
  VhmTerrain t = flat(17, 40);
  const Vec3 o{37, -6, -90};
  t.origin[0] = o.x, t.origin[1] = o.y, t.origin[2] = o.z;
  h_ = load(t, 8);
  ASSERT_NE(h_, 0u);
  GuestStackFrame frame;
  const uint32_t q = frame.alloc<SphereSweepQuery>();
  aim_sweep(q, 3.2f, 40, 5.3f, 0.1f, 0.1f, 0.2f);  // within cell (3, 5), just above its surface
  SphereSweepQuery& s = guest_ref<SphereSweepQuery>(q);
  s.start = {s.start.x + o.x, s.start.y + o.y, s.start.z + o.z};
  terrain_sweep_triangle_lists(h_, q, &record_sweep);
  ASSERT_EQ(sweeps().size(), 1u);
  ASSERT_EQ(sweeps()[0].count, 2u);
  const CollisionTriangle& a = sweeps()[0].triangles[0];
  EXPECT_EQ(a.p[0].x, 6 + o.x);
  EXPECT_EQ(a.p[0].y, 10 + o.y);
  EXPECT_EQ(a.p[0].z, 10 + o.z);
  EXPECT_EQ(a.p[2].x, 8 + o.x);
  EXPECT_EQ(a.p[1].z, 12 + o.z);
}

// A sweep box over more cells than the scratch holds is tested in full lists, each triangle once.
TEST_F(TerrainSweep, MoreCellsThanTheScratchHoldsAreSweptInFullLists) {
  sweep(1.5f, 40, 1.5f, 9, 9, 0.5f);  // columns and rows 1 .. 10: 100 cells
  const auto seen = cells();
  EXPECT_GT(sweeps().size(), 1u);
  EXPECT_EQ(seen.size(), 100u);
  const std::set<std::pair<int, int>> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 100u);
}

// A sweep that finds no room on the guest stack for its scratch list or its corners (either one
// alone) sweeps nothing and writes nothing into the low guest page; with room it keeps its cell.
TEST_F(TerrainSweep, ASweepWithoutStackRoomWritesNothingInTheLowPage) {
  GuestStackFrame frame;
  const uint32_t q = frame.alloc<SphereSweepQuery>();
  aim_sweep(q, 3.2f, 40, 5.3f, 0.1f, 0.1f, 0.2f);
  uint32_t failing_runs = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    sweeps().clear();
    fill_low_guest_page();
    terrain_sweep_triangle_lists(h_, q, &record_sweep);
    EXPECT_TRUE(low_guest_page_kept());
    if (nth == 0) {
      EXPECT_EQ(cells(), (std::vector<std::pair<int, int>>{{3, 5}}));
    } else {
      EXPECT_TRUE(sweeps().empty());
      ++failing_runs;
    }
  });
  EXPECT_GE(failing_runs, 2u);  // the scratch and the corners each fail in turn
}

// The sphere test hands its list to the scene's triangle sweep: a sphere dropped onto the flat
// surface (world y 10) meets it where its underside touches, and the contact names the terrain.
// A sweep over a handle that names no terrain (none, or a slot of the type that holds nothing)
// passes no triangle on: nothing is read in the terrain's place.
TEST_F(TerrainSweep, AHandleOfNoTerrainSweepsNothing) {
  for (const uint32_t none : {0u, VHM_TYPE << 16 | 0x3FFu}) {
    SCOPED_TRACE(none);
    sweeps().clear();
    GuestStackFrame frame;
    const uint32_t q = frame.alloc<SphereSweepQuery>();
    SphereSweepQuery& s = guest_ref<SphereSweepQuery>(q);
    s = {};
    s.radius = 1;
    s.motion = {8, 0, 8};
    terrain_sweep_triangle_lists(none, q, &record_sweep);
    EXPECT_TRUE(sweeps().empty());
  }
}

TEST_F(TerrainSweep, SceneSweepRecordsTheContactWithTheSurface) {
  GuestStackFrame frame;
  const uint32_t q = frame.alloc<SphereSweepQuery>();
  SphereSweepQuery& s = guest_ref<SphereSweepQuery>(q);
  s = {};
  s.start = {7, 12, 9};
  s.radius = 0.5f;
  s.motion = {0, -3, 0};
  s.direction = {0, -1, 0};
  s.length = 3;
  s.best_distance = FLT_MAX;
  s.overlap_depth = -1;
  s.excluded_surface = -1;
  terrain_sphere_test(h_, q, q);
  EXPECT_EQ(s.hit_handle, h_);
  EXPECT_EQ(s.overlap, 0);
  EXPECT_NEAR(s.best_distance, 1.5f, 1e-4f);
  EXPECT_NEAR(s.contact.y, 10.0f, 1e-4f);

  // The scene's slide excludes the triangle of this contact: the next call skips it, and the
  // terrain leaves the excluded pair as the scene set it.
  const int32_t first_id = s.surface;
  ASSERT_GT(first_id, 0);
  s.excluded_surface = first_id;
  s.excluded_handle = h_;
  s.hit_handle = 0, s.best_distance = FLT_MAX, s.surface = -1;
  terrain_sphere_test(h_, q, q);
  EXPECT_NE(s.surface, first_id);
  EXPECT_EQ(s.excluded_surface, first_id);
  EXPECT_EQ(s.excluded_handle, h_);
  s.excluded_surface = -1, s.excluded_handle = 0;

  s.hit_handle = 0, s.best_distance = FLT_MAX;
  s.start.y = 14;  // the surface lies beyond the sweep's length
  terrain_sphere_test(h_, q, q);
  EXPECT_EQ(s.hit_handle, 0u);
}

// ---------------------------------------------------------------- ray test

std::vector<std::pair<int, int>>& cells_tested() {
  static std::vector<std::pair<int, int>> v;
  return v;
}
// The terrain's cell test, recording each cell it is called for.
uint32_t cell_test(const TerrainGrid& g, uint32_t world_ray, int32_t c, int32_t r, uint32_t flags, uint32_t hit) {
  cells_tested().emplace_back(c, r);
  return terrain_cell_ray_test(g, world_ray, c, r, flags, hit);
}

class TerrainRay : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    cells_tested().clear();
    h_ = load(flat(5, 40), 8);  // 4 x 4 cells at height 40 (world y 10)
    ASSERT_NE(h_, 0u);
    // The scene head's boxes are the scene's to keep; here they are the grid's as loaded.
  }
  // Casts from grid position a to grid position b; 1 on a hit.
  uint32_t cast(Vec3 a, Vec3 b, uint32_t flags = 0) {
    GuestStackFrame frame;
    const uint32_t q = frame.alloc<RayQuery>();
    hit_ = frame.alloc<RayHit>();
    aim(q, a, b);
    const uint32_t r = terrain_ray_test_cells(h_, q, flags, hit_, &cell_test);
    result_ = guest_read<RayHit>(hit_);
    return r;
  }
  // The world ray from grid position a to grid position b.
  static void aim(uint32_t q, Vec3 a, Vec3 b) {
    const Vec3 wa{2 * a.x, 0.25f * a.y, 2 * a.z}, wb{2 * b.x, 0.25f * b.y, 2 * b.z};
    const Vec3 d{wb.x - wa.x, wb.y - wa.y, wb.z - wa.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    guest_ref<RayQuery>(q) = {wa, {d.x / l, d.y / l, d.z / l}, l};
  }
  uint32_t h_ = 0, hit_ = 0;
  RayHit result_{};
};

TEST_F(TerrainRay, WalksTheCellsAlongTheSegmentInOrder) {
  using Cells = std::vector<std::pair<int, int>>;
  struct Case {
    Vec3 a, b;
    Cells cells;
  } cases[] = {
      {{0.5f, 20, 0.5f}, {1.5f, 20, 1.5f}, {{0, 0}, {1, 0}, {1, 1}}},  // a tie steps in x first
      {{0.5f, 20, 0.5f}, {2.5f, 20, 1.5f}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}}},
      {{2.5f, 20, 2.5f}, {2.5f, 30, 2.5f}, {{2, 2}}},                                  // vertical: one cell
      {{1.5f, 20, 0.5f}, {1.5f, 20, 3.5f}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},          // along z only
      {{0.5f, 20, 2.5f}, {3.5f, 20, 2.5f}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},          // along x only
      {{2.5f, 20, 2.5f}, {0.5f, 20, 0.5f}, {{2, 2}, {1, 2}, {1, 1}, {0, 1}, {0, 0}}},  // backwards
      {{0.5f, 45, 0.5f}, {3.5f, 45, 3.5f}, {}},                                        // above every corner
      {{0.5f, 20, 4}, {3.5f, 20, 4}, {}},                                              // on the far face z = H - 1
      {{4, 20, 0.5f}, {4, 20, 3.5f}, {}},                                              // on the far face x = W - 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.z << " -> " << c.b.x << "," << c.b.z);
    cells_tested().clear();
    EXPECT_EQ(cast(c.a, c.b), 0u);  // level segments below a flat surface meet no front face
    EXPECT_EQ(cells_tested(), c.cells);
  }
}

// A direction component at the epsilon counts as zero: its axis takes the far crossing step, so
// the walk makes every crossing of the other axis first and the one step across the near line
// comes last. A level segment that drifts over x = 1 (or z = 1) by 3 epsilon thus stays in its
// first column (row); the box test passes over the cell where the segment has already left it.
TEST_F(TerrainRay, ADirectionComponentAtTheEpsilonCountsAsZero) {
  using Cells = std::vector<std::pair<int, int>>;
  const float eps = terrain_k::SAMPLE_EPSILON;
  struct Case {
    Vec3 origin, direction;
    Cells cells;
  } cases[] = {
      {{0.99998f, 20, 0.5f}, {eps, 0, 1}, {{0, 0}, {0, 1}, {0, 2}}},
      {{0.5f, 20, 0.99998f}, {1, 0, eps}, {{0, 0}, {1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction.x << "," << c.direction.z);
    cells_tested().clear();
    GuestStackFrame frame;
    const uint32_t world = frame.alloc<RayQuery>(), hit = frame.alloc<TriangleRayHit>();
    const Vec3 end{c.origin.x + 3 * c.direction.x, c.origin.y, c.origin.z + 3 * c.direction.z};
    aim(world, c.origin, end);
    const RayQuery grid_ray{c.origin, c.direction, 3};
    EXPECT_EQ(terrain_ray_walk(grid(h_), world, grid_ray, 0, hit, &cell_test), 0u);
    EXPECT_EQ(cells_tested(), c.cells);
  }
}

TEST_F(TerrainRay, HitsTheSurfaceFromAboveAndFromBelowOnlyWithBothSides) {
  EXPECT_EQ(cast({1.5f, 60, 2.25f}, {1.5f, 50, 2.25f}), 0u);  // ends above the surface
  ASSERT_EQ(cast({1.5f, 60, 2.25f}, {1.5f, 20, 2.25f}), 1u);
  EXPECT_EQ(result_.hit_handle, h_);
  EXPECT_FLOAT_EQ(result_.point.y, 10.0f);
  EXPECT_FLOAT_EQ(result_.distance, 5.0f);  // from world y 15 down to 10
  EXPECT_EQ(result_.normal.y, 1.0f);
  const Vec3 above = result_.point;
  EXPECT_EQ(cast({1.5f, 20, 2.25f}, {1.5f, 60, 2.25f}), 0u);
  ASSERT_EQ(cast({1.5f, 20, 2.25f}, {1.5f, 60, 2.25f}, RAY_BACK_FACES), 1u);
  EXPECT_FLOAT_EQ(result_.point.y, above.y);
  EXPECT_FLOAT_EQ(result_.point.x, above.x);
}

// One raised corner slopes the triangles that hold it: a ray down through either triangle of a
// cell meets the surface at the height its own three corners give (grid heights 40 and 80 at
// corner (2, 2): world heights 10 and 20).
TEST_F(TerrainRay, HitsEachTriangleOfASlopedCellAtItsOwnHeight) {
  TerrainGrid& g = grid(h_);
  g.height_map[2 * g.columns + 2] = 80;
  terrain_rebuild_node_bounds(g);
  struct Case {
    float x, z, y;
  } cases[] = {
      {1.25f, 1.25f, 10.0f},                         // cell (1, 1), near triangle: three corners at 40
      {1.75f, 1.75f, 15.0f},                         // cell (1, 1), far triangle: up to the raised corner
      {1.8f, 1.6f, 14.0f},   {2.25f, 2.25f, 15.0f},  // cell (2, 2), near triangle: down from the raised corner
      {2.75f, 2.75f, 10.0f},                         // cell (2, 2), far triangle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
    ASSERT_EQ(cast({c.x, 100, c.z}, {c.x, 20, c.z}), 1u);
    EXPECT_NEAR(result_.point.y, c.y, 1e-4f);
    EXPECT_NEAR(result_.point.x, 2 * c.x, 1e-4f);
  }
}

// A terrain away from the world origin is hit where it lies: the ray walks the cell under it in
// the grid (less the origin) and the hit comes back in the world (plus the origin).
TEST_F(TerrainRay, ATerrainAwayFromTheOriginIsHitInItsOwnCell) {
  release_package();
  VhmTerrain t = flat(5, 40);
  const Vec3 o{-53, 7, 21};
  t.origin[0] = o.x, t.origin[1] = o.y, t.origin[2] = o.z;
  h_ = load(t, 8);
  ASSERT_NE(h_, 0u);
  GuestStackFrame frame;
  const uint32_t q = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>();
  guest_ref<RayQuery>(q) = {{o.x + 3, o.y + 15, o.z + 5}, {0, -1, 0}, 10};  // down through cell (1, 2)
  ASSERT_EQ(terrain_ray_test_cells(h_, q, 0, hit, &cell_test), 1u);
  EXPECT_EQ(cells_tested(), (std::vector<std::pair<int, int>>{{1, 2}}));
  const RayHit& r = guest_ref<RayHit>(hit);
  EXPECT_FLOAT_EQ(r.point.x, o.x + 3);
  EXPECT_FLOAT_EQ(r.point.y, o.y + 10);
  EXPECT_FLOAT_EQ(r.point.z, o.z + 5);
  EXPECT_FLOAT_EQ(r.distance, 5.0f);
}

// The cells of the last column and row have all four corners in the map: they are hit too.
TEST_F(TerrainRay, CellsOfTheLastColumnAndRowAreHit) {
  const Vec3 at[] = {{3.5f, 60, 3.5f}, {3.5f, 60, 0.5f}, {0.5f, 60, 3.5f}};
  for (const Vec3& a : at) {
    SCOPED_TRACE(testing::Message() << a.x << "," << a.z);
    cells_tested().clear();
    ASSERT_EQ(cast(a, {a.x, 20, a.z}), 1u);
    EXPECT_EQ(cells_tested(), (std::vector<std::pair<int, int>>{{static_cast<int>(a.x), static_cast<int>(a.z)}}));
    EXPECT_FLOAT_EQ(result_.point.x, 2 * a.x);
    EXPECT_FLOAT_EQ(result_.point.z, 2 * a.z);
  }
}

// A head box wider than the grid (the scene's to set) lets a segment past the first reject that
// misses the grid itself: no cell is walked, nothing is hit and the hit record keeps what it held.
TEST_F(TerrainRay, ASegmentInTheHeadBoxButOffTheGridHitsNothing) {
  TerrainGrid& g = grid(h_);
  g.head.query_box = Box{{-20, -20, -20}, {30, 30, 30}};
  ASSERT_EQ(cast({1.5f, 60, 2.25f}, {1.5f, 20, 2.25f}), 1u);  // the grid is still hit where it lies
  struct Case {
    Vec3 a, b;
  } cases[] = {{{-3, 60, 1.5f}, {-3, 20, 1.5f}}, {{1.5f, 60, 7}, {1.5f, 20, 7}}, {{-5, 20, -1}, {-1, 20, -5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.z);
    cells_tested().clear();
    GuestStackFrame frame;
    const uint32_t q = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>();
    aim(q, c.a, c.b);
    RayHit& r = guest_ref<RayHit>(hit);
    r.hit_handle = 0x1234;
    r.distance = 77.0f;
    EXPECT_EQ(terrain_ray_test_cells(h_, q, 0, hit, &cell_test), 0u);
    EXPECT_TRUE(cells_tested().empty());
    EXPECT_EQ(r.hit_handle, 0x1234u);
    EXPECT_EQ(r.distance, 77.0f);
  }
}

// A ray over a handle that names no terrain (none, or a slot of the type that holds nothing) hits
// nothing and tests no cell: the terrain copied to guest 0 is not read in its place.
TEST_F(TerrainRay, AHandleOfNoTerrainHitsNothing) {
  const Vec3 above{1.5f, 80, 1.5f}, below{1.5f, 10, 1.5f};
  ASSERT_EQ(cast(above, below), 1u);  // the loaded terrain is hit
  const std::vector<uint8_t> kept(g2h(0), g2h(0) + sizeof(TerrainGrid));
  plant_bytes(0, &grid(h_), sizeof(TerrainGrid));
  const uint32_t loaded = h_;
  for (const uint32_t none : {0u, VHM_TYPE << 16 | 0x3FFu}) {
    SCOPED_TRACE(none);
    h_ = none;
    cells_tested().clear();
    EXPECT_EQ(cast(above, below), 0u);
    EXPECT_TRUE(cells_tested().empty());
  }
  h_ = loaded;
  plant_bytes(0, kept.data(), kept.size());
}

// A ray test that finds no room on the guest stack at any one of its frames writes nothing into
// the low guest page (where its scratch would otherwise land); with room it hits the surface.
TEST_F(TerrainRay, ARayTestWithoutStackRoomWritesNothingInTheLowPage) {
  GuestStackFrame frame;
  const uint32_t q = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>();
  aim(q, {1.5f, 60, 2.25f}, {1.5f, 20, 2.25f});
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    fill_low_guest_page();
    guest_ref<RayHit>(hit) = {};
    const uint32_t r = terrain_ray_test_cells(h_, q, 0, hit, &cell_test);
    EXPECT_TRUE(low_guest_page_kept());
    if (nth == 0) {
      EXPECT_EQ(r, 1u);
    }
    if (r != 0) {
      EXPECT_FLOAT_EQ(guest_read<RayHit>(hit).point.y, 10.0f);
    }
  });
}

}  // namespace
}  // namespace terrain_test
