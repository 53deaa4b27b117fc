// Terrain and environment: the terrain's sphere test and ray test, the two collision slots of its
// instance interface.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/math/math_x87.h"
#include "game/terrain/terrain_grid.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

const TerrainGrid& grid_at(uint32_t addr) { return guest_ref<TerrainGrid>(addr); }

// With scale 2 and origin 10, grid value 3 becomes 3 * 2 + 10 = 16. The inverse below gives (16 -
// 10) * 0.5 = 3. The two take scale and origin in opposite order, which is easy to mix up in a
// call.
float to_world(float g, float scale, float origin) { return (F87(g) * F87(scale) + F87(origin)).to_float(); }
float to_grid(float w, float origin, float scale) { return ((F87(w) - F87(origin)) * F87(scale)).to_float(); }

Vec3 grid_to_world(const TerrainGrid& g, const Vec3& p) {
  const Vec3& k = terrain_k::GRID_TO_WORLD_SCALE;
  return {to_world(p.x, k.x, g.origin.x), to_world(p.y, k.y, g.origin.y), to_world(p.z, k.z, g.origin.z)};
}
Vec3 world_to_grid(const TerrainGrid& g, const Vec3& p) {
  const Vec3& k = terrain_k::WORLD_TO_GRID_SCALE;
  return {to_grid(p.x, g.origin.x, k.x), to_grid(p.y, g.origin.y, k.y), to_grid(p.z, g.origin.z, k.z)};
}

// Heights are stored row by row: with 5 columns, column 2 of row 3 is entry 3 * 5 + 2 = 17. There
// is no range check, so callers must stay inside the map.
float height(const TerrainGrid& g, int32_t c, int32_t r) { return g.height_map[r * g.columns + c]; }

}  // namespace

// ---------------------------------------------------------------- sphere test

namespace {
// The scene's triangle sweep over a list in world space (no rotation, no position), the query
// being both the sweep read and the record the contact is written into.
void sweep_world_triangles(int32_t count, uint32_t list, uint32_t terrain, uint32_t query) {
  triangles_sweep_sphere(count, list, 0, 0, terrain, query, query);
}
}  // namespace

void terrain_sphere_test(uint32_t terrain, uint32_t query, uint32_t) {
  terrain_sweep_triangle_lists(terrain, query, &sweep_world_triangles);
}

// Boxes the whole path of the sphere, turns that box into a range of grid cells, and hands the
// triangles of those cells to the callback in world space. The callback can run several times for
// one query, each time with part of the triangles, and its last call may have a count of 0.
void terrain_sweep_triangle_lists(uint32_t terrain, uint32_t query, TerrainTriangleSweep sweep) {
  const uint32_t addr = terrain_of(terrain);
  if (addr == 0) return;
  const TerrainGrid& g = grid_at(addr);
  const SphereSweepQuery q = guest_read<SphereSweepQuery>(query);
  const float s[3] = {q.start.x, q.start.y, q.start.z};
  const float d[3] = {q.motion.x, q.motion.y, q.motion.z};
  float lo_w[3], hi_w[3];
  for (int i = 0; i < 3; ++i) {
    // The end point may lie on either side of the start, so both are compared. A start of 5, a
    // motion of -3 and a radius of 1 give the range 1 to 6.
    const float e = (F87(s[i]) + F87(d[i])).to_float();
    lo_w[i] = (F87(std::min(s[i], e)) - F87(q.radius)).to_float();
    hi_w[i] = (F87(std::max(s[i], e)) + F87(q.radius)).to_float();
  }
  const Vec3 lo = world_to_grid(g, {lo_w[0], lo_w[1], lo_w[2]});
  const Vec3 hi = world_to_grid(g, {hi_w[0], hi_w[1], hi_w[2]});
  // The last corner index, not the last cell. The floor of 0 keeps the clamps below valid for a
  // grid without columns or rows.
  const int32_t last_c = std::max(g.columns - 1, 0), last_r = std::max(g.rows - 1, 0);
  const float one = terrain_k::ONE_REF;
  const int32_t c0 = std::clamp(math87::float_to_int_trunc(lo.x), 0, last_c);
  const int32_t r0 = std::clamp(math87::float_to_int_trunc(lo.z), 0, last_r);
  // One is added because the end of the range is exclusive: an upper edge at 3.4 gives 4, so cell
  // 3 is the last one visited. Clamping to the last corner keeps c + 1 and r + 1 inside the map in
  // the loop.
  const int32_t c1 = std::clamp(math87::float_to_int_trunc((F87(hi.x) + F87(one)).to_float()), 0, last_c);
  const int32_t r1 = std::clamp(math87::float_to_int_trunc((F87(hi.z) + F87(one)).to_float()), 0, last_r);
  const float floor = (F87(lo.y) - F87(terrain_k::SWEEP_HEIGHT_MARGIN)).to_float();

  // The scratch holds 32 kept cells. When a sweep keeps more, the full list is swept and the
  // list starts again from its first record, so no triangle is written past its end.
  GuestStackFrame frame;
  const uint32_t scratch = frame.alloc(TERRAIN_SCRATCH_TRIANGLES * sizeof(CollisionTriangle));
  const uint32_t corners = frame.alloc(4 * sizeof(Vec3));
  if (scratch == 0 || corners == 0) return;
  uint32_t count = 0;
  for (int32_t r = r0; r < r1; ++r) {
    for (int32_t c = c0; c < c1; ++c) {
      const float ha = height(g, c, r), hb = height(g, c, r + 1), hc = height(g, c + 1, r), hd = height(g, c + 1, r + 1);
      // A cell is skipped when all four corners are below the lowest reach of the sphere. With a
      // floor of 10, heights 9, 9, 9 and 11 still keep the cell.
      if (ha < floor && hb < floor && hc < floor && hd < floor) continue;
      if (count + 2 > static_cast<uint32_t>(TERRAIN_SCRATCH_TRIANGLES)) {
        sweep(static_cast<int32_t>(count), scratch, terrain, query);
        count = 0;
      }
      const float x = static_cast<float>(c), z = static_cast<float>(r);
      const float x1 = (F87(x) + F87(one)).to_float(), z1 = (F87(z) + F87(one)).to_float();
      Vec3* p = &guest_ref<Vec3>(corners);
      // Corner order here is (c, r), (c, r + 1), (c + 1, r), (c + 1, r + 1). The ray test numbers
      // its two middle corners the other way round.
      p[0] = grid_to_world(g, {x, ha, z});
      p[1] = grid_to_world(g, {x, hb, z1});
      p[2] = grid_to_world(g, {x1, hc, z});
      p[3] = grid_to_world(g, {x1, hd, z1});
      const uint32_t a = corners, b = corners + 12, cc = corners + 24, dd = corners + 36;
      // The cell is split along the diagonal from (c, r + 1) to (c + 1, r). The ray test uses the
      // same diagonal and winding, and both must change together, or rays and spheres would meet
      // different surfaces.
      collision_triangle_build(scratch + count * sizeof(CollisionTriangle), a, b, cc);
      collision_triangle_build(scratch + (count + 1) * sizeof(CollisionTriangle), b, dd, cc);
      count += 2;
    }
  }
  // Sweeps whatever remains since the last full list.
  sweep(static_cast<int32_t>(count), scratch, terrain, query);
}

// ---------------------------------------------------------------- ray test

void terrain_grid_point(const TerrainGrid& g, Vec3& out, int32_t c, int32_t r) {
  out = grid_to_world(g, {static_cast<float>(c), height(g, c, r), static_cast<float>(r)});
}

// The highest corner of a cell, which no point of its two triangles can exceed. On the last column
// or row the missing neighbours are left out, so any corner of the map is a valid argument.
int32_t terrain_cell_top(const TerrainGrid& g, int32_t c, int32_t r) {
  int32_t top = g.height_map[r * g.columns + c];
  if (c < g.columns - 1) {
    top = std::max<int32_t>(top, g.height_map[r * g.columns + c + 1]);
    if (r < g.rows - 1) top = std::max<int32_t>(top, g.height_map[(r + 1) * g.columns + c + 1]);
  }
  if (r < g.rows - 1) top = std::max<int32_t>(top, g.height_map[(r + 1) * g.columns + c]);
  return top;
}

// Tests the two triangles of one cell in world space, against the ray as the caller gave it. The
// cell must have all four corners in the map.
uint32_t terrain_cell_ray_test(const TerrainGrid& g, uint32_t world_ray, int32_t c, int32_t r, uint32_t flags,
                               uint32_t hit) {
  GuestStackFrame frame;
  const uint32_t points = frame.alloc(4 * sizeof(Vec3)), indices = frame.alloc(12);
  if (points == 0 || indices == 0) return 0;
  Vec3* p = &guest_ref<Vec3>(points);
  terrain_grid_point(g, p[0], c, r);
  terrain_grid_point(g, p[1], c + 1, r);
  terrain_grid_point(g, p[2], c, r + 1);
  terrain_grid_point(g, p[3], c + 1, r + 1);
  // Triangles (0, 2, 1) and (1, 2, 3) share the edge between corners 1 and 2.
  constexpr uint16_t CELL_INDICES[6] = {0, 2, 1, 1, 2, 3};
  for (int i = 0; i < 6; ++i) guest_write<uint16_t>(indices + 2u * i, CELL_INDICES[i]);
  // The normal is requested whatever the caller's flags say, because terrain_ray_test_cells copies
  // it into its result.
  return raycast_triangle_list(world_ray, 2, points, indices, flags | RAY_WANT_NORMAL, hit) != 0 ? 1 : 0;
}

// Steps from cell to cell along the ray in grid space and stops at the first cell that reports a
// hit. Cells are visited in order from the start of the ray, so that hit is the nearest one.
uint32_t terrain_ray_walk(const TerrainGrid& g, uint32_t world_ray, const RayQuery& grid_ray, uint32_t flags,
                          uint32_t hit, TerrainCellRayTest cell_test) {
  GuestStackFrame frame;
  const uint32_t clipped = frame.alloc<RayQuery>(), unclipped = frame.alloc<RayQuery>(), box = frame.alloc(24);
  if (clipped == 0 || unclipped == 0 || box == 0) return 0;
  // Two copies are kept: the clipped one decides which cells are walked, and the untouched one is
  // used for the box test of each cell.
  guest_ref<RayQuery>(clipped) = grid_ray;
  guest_ref<RayQuery>(unclipped) = grid_ray;
  guest_ref<Box>(box) = box_of(g.grid_box_min, g.grid_box_max);
  // A segment that misses the grid box has no cells to walk (its unclipped cell indices could lie
  // anywhere): nothing is hit.
  if (ray_clip_to_box(clipped, box) == 0) return 0;
  const RayQuery s = guest_read<RayQuery>(clipped);
  const F87 len = F87(s.length);
  const Vec3 start = s.origin;
  const Vec3 end = {(F87(s.origin.x) + F87(s.direction.x) * len).to_float(),
                    (F87(s.origin.y) + F87(s.direction.y) * len).to_float(),
                    (F87(s.origin.z) + F87(s.direction.z) * len).to_float()};
  int32_t c = math87::float_to_int_trunc(start.x), r = math87::float_to_int_trunc(start.z);
  // Each step changes either the column or the row by one, so the number of cells is both
  // differences plus one. From (1.2, 2.5) to (4.1, 3.3) that is 3 + 1 + 1 = 5.
  const int64_t dc = int64_t(math87::float_to_int_trunc(end.x)) - c, dr = int64_t(math87::float_to_int_trunc(end.z)) - r;
  const int32_t step_c = dc < 0 ? -1 : 1, step_r = dr < 0 ? -1 : 1;
  // The clipped segment lies in the grid box, so at most a row and a column of cells: a count
  // beyond that comes only from values that are no coordinates (NaN), and is cut.
  const int64_t n = std::min<int64_t>(std::llabs(dc) + std::llabs(dr) + 1, 2 * int64_t(TERRAIN_MAX_SIDE) + 1);
  const Vec3 dir = s.direction;
  // Progress is measured as horizontal distance. For direction x 0.6 and z 0.8, h is 1, so one
  // column costs 1 / 0.6 = 1.67 and one row costs 1 / 0.8 = 1.25.
  const F87 h = sqrt87(F87(dir.x) * F87(dir.x) + F87(dir.z) * F87(dir.z));
  const float eps = terrain_k::SAMPLE_EPSILON;
  // A ray almost parallel to an axis would divide by nearly zero. RAY_FAR is used as the ratio
  // instead, which puts the crossings on that axis far away.
  const F87 kx = std::fabs(dir.x) > eps ? h / F87(dir.x) : F87(terrain_k::RAY_FAR);
  const F87 kz = std::fabs(dir.z) > eps ? h / F87(dir.z) : F87(terrain_k::RAY_FAR);
  // The first grid line to be crossed: the cell's own lower line when moving down, the next line
  // when moving up. Starting at x 1.2 and moving up it is 2, so with a ratio of 1.67 the crossing
  // comes after 0.8 * 1.67 = 1.33.
  const int32_t bx = end.x < start.x ? c : c + step_c, bz = end.z < start.z ? r : r + step_r;
  F87 t_max_x = kx * (F87(bx) - F87(start.x)), t_max_z = kz * (F87(bz) - F87(start.z));
  // Step and ratio have the same sign when moving along an axis, so their product is a positive
  // distance.
  const F87 t_delta_x = F87(step_c) * kx, t_delta_z = F87(step_r) * kz;
  // The lowest height the segment reaches, less a small margin. A cell whose top is not above it
  // cannot be hit, which spares the box and triangle tests.
  const float low = (F87(std::min(start.y, end.y)) - F87(eps)).to_float();
  for (int64_t i = 0; i < n; ++i) {
    // Only cells with all four corners in the map are tested: the clipped segment can end on the
    // far faces of the grid box (column W - 1 or row H - 1), where no cell begins.
    const bool in_map = c >= 0 && r >= 0 && c <= g.columns - 2 && r <= g.rows - 2;
    if (in_map) {
      const int32_t top = terrain_cell_top(g, c, r);
      if (low < static_cast<float>(top)) {
        guest_ref<Box>(box) = box_of({static_cast<float>(c), 0.0f, static_cast<float>(r)},
                                     {(F87(c) + F87(terrain_k::ONE_REF)).to_float(), static_cast<float>(top),
                                      (F87(r) + F87(terrain_k::ONE_REF)).to_float()});
        if (ray_box_test(unclipped, box) != 0 && cell_test(g, world_ray, c, r, flags, hit) != 0) return 1;
      }
    }
    // The nearer crossing decides the step. On a tie the column moves first.
    if (t_max_z < t_max_x) {
      r += step_r;
      t_max_z += t_delta_z;
    } else {
      c += step_c;
      t_max_x += t_delta_x;
    }
  }
  return 0;
}

uint32_t terrain_ray_test(uint32_t terrain, uint32_t ray, uint32_t flags, uint32_t hit) {
  return terrain_ray_test_cells(terrain, ray, flags, hit, &terrain_cell_ray_test);
}

// Rejects rays that miss the terrain's world box, walks the rest in grid space, and writes the
// result for the caller. On a miss the caller's hit record is left untouched.
uint32_t terrain_ray_test_cells(uint32_t terrain, uint32_t ray, uint32_t flags, uint32_t hit,
                                TerrainCellRayTest cell_test) {
  const uint32_t addr = terrain_of(terrain);
  if (addr == 0) return 0;
  const TerrainGrid& g = grid_at(addr);
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(24), tri_hit = frame.alloc<TriangleRayHit>(), dir = frame.alloc(12);
  if (box == 0 || tri_hit == 0 || dir == 0) return 0;
  guest_ref<Box>(box) = g.head.query_box;
  if (ray_box_test(ray, box) == 0) return 0;
  const RayQuery w = guest_read<RayQuery>(ray);
  const F87 len = F87(w.length);
  const Vec3 end = {(F87(w.origin.x) + F87(w.direction.x) * len).to_float(),
                    (F87(w.origin.y) + F87(w.direction.y) * len).to_float(),
                    (F87(w.origin.z) + F87(w.direction.z) * len).to_float()};
  RayQuery grid_ray{};
  grid_ray.origin = world_to_grid(g, w.origin);
  // The end point is converted instead of the direction, because the scale can differ per axis and
  // the grid ray needs its own direction and length.
  const Vec3 end_g = world_to_grid(g, end);
  guest_ref<Vec3>(dir) = {(F87(end_g.x) - F87(grid_ray.origin.x)).to_float(),
                          (F87(end_g.y) - F87(grid_ray.origin.y)).to_float(),
                          (F87(end_g.z) - F87(grid_ray.origin.z)).to_float()};
  // The call normalizes the vector in place and returns its former length, so the direction must
  // be read afterwards.
  grid_ray.length = vec3_normalize(dir);
  grid_ray.direction = guest_read<Vec3>(dir);
  if (terrain_ray_walk(g, ray, grid_ray, flags, tri_hit, cell_test) == 0) return 0;
  const TriangleRayHit t = guest_read<TriangleRayHit>(tri_hit);
  RayHit& out = guest_ref<RayHit>(hit);
  out.hit_handle = terrain;
  // The cell test works on the world ray, so distance, point and normal are already in world space
  // and need no conversion back.
  out.distance = t.t;
  out.point = t.point;
  out.normal = t.normal;
  return 1;
}
