// Decal geometry
#include <algorithm>

#include "game/effect_kinds/decal_set.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/terrain_grid.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

using emitter::dot;
using emitter::vec;

// Supplies the geometry for laying a square decal on terrain: the world triangles of grid cells,
// their mean normal, the side planes of a prism around the decal, polygon clipping against those
// planes, and the matrix that turns world points into texture coordinates. The last step cuts a
// clipped polygon into triangles and stores them in the set's shared ring. Calculations go through
// F87 and are rounded to float where values are stored. Matrix library calls work on guest stack
// blocks, and a refused block makes the function give up without writing its result.
Vec3 sub(const Vec3& a, const Vec3& b) { return vec(F87(a.x) - F87(b.x), F87(a.y) - F87(b.y), F87(a.z) - F87(b.z)); }
Vec3 add(const Vec3& a, const Vec3& b) { return vec(F87(a.x) + F87(b.x), F87(a.y) + F87(b.y), F87(a.z) + F87(b.z)); }
Vec3 scaled(const Vec3& a, F87 s) { return vec(F87(a.x) * s, F87(a.y) * s, F87(a.z) * s); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return vec(F87(a.y) * F87(b.z) - F87(a.z) * F87(b.y), F87(a.z) * F87(b.x) - F87(a.x) * F87(b.z),
             F87(a.x) * F87(b.y) - F87(a.y) * F87(b.x));
}
// v x (1 / |v|) when v . v > 0.
Vec3 unit_or_same(Vec3 v) {
  const F87 sq = F87(dot(v, v).to_float());
  if (sq > F87(0.0f)) v = scaled(v, F87(1.0f) / sqrt87(sq));
  return v;
}

// The direction frame of the math library (columns X, Y and the direction); false (f untouched)
// when its stack blocks were refused.
bool direction_frame(const Vec3& d, Mat3& f) {
  GuestStackFrame frame;
  const uint32_t out = frame.alloc<Mat3>(), dir = frame.alloc<Vec3>();
  if (frame.refused()) return false;
  guest_write<Vec3>(dir, d);
  mat3_from_direction(out, dir);
  f = guest_read<Mat3>(out);
  return true;
}
Vec3 column(const Mat3& m, int j) { return {m.m[0][j], m.m[1][j], m.m[2][j]}; }

// Positive on the side the normal points to; plane[3] is the normal's dot product with a point of
// the plane.
float distance_to(const float plane[4], const Vec3& p) {
  return (dot({plane[0], plane[1], plane[2]}, p) - F87(plane[3])).to_float();
}

}  // namespace

// Splits the cell along the diagonal from (x, z + 1) to (x + 1, z). Cell (4, 7) gives a = (4,8),
// (5,7), (4,7) and b = (4,8), (5,8), (5,7), in grid coordinates before the conversion to world
// space.
void terrain_cell_triangles(uint32_t terrain, int32_t x, int32_t z, Vec3 a[3], Vec3 b[3]) {
  const F87 one = F87(K_ONE());
  const float h00 = terrain_height_byte(terrain, x, z), h10 = terrain_height_byte(terrain, x + 1, z);
  const float h11 = terrain_height_byte(terrain, x + 1, z + 1), h01 = terrain_height_byte(terrain, x, z + 1);
  const F87 fx(static_cast<float>(x)), fz(static_cast<float>(z));
  Vec3 p[4] = {{fx.to_float(), h00, fz.to_float()},
               {(fx + one).to_float(), h10, fz.to_float()},
               {(fx + one).to_float(), h11, (fz + one).to_float()},
               {fx.to_float(), h01, (fz + one).to_float()}};
  for (Vec3& q : p) terrain_grid_to_world(terrain, q, q);
  a[0] = p[3], a[1] = p[1], a[2] = p[0];
  b[0] = p[3], b[1] = p[2], b[2] = p[1];
}

// The cell range includes both ends. Each triangle adds a unit normal, so steep or large triangles
// weigh no more than others.
void terrain_mean_normal(Vec3& out, uint32_t terrain, int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
  out = {0, 0, 0};
  int32_t triangles = 0;
  for (int32_t z = z0; z <= z1; ++z) {
    // Skipping an empty row keeps the count below from going negative.
    if (x0 > x1) continue;
    // Two triangles per cell: columns 3 to 5 give 2 + 2 * 2 = 6.
    triangles += 2 + 2 * (x1 - x0);
    for (int32_t x = x0; x <= x1; ++x) {
      Vec3 a[3], b[3];
      terrain_cell_triangles(terrain, x, z, a, b);
      // The corner orders of a and b give normals on the same side of flat ground, so they add up
      // instead of cancelling.
      for (const Vec3* t : {a, b}) out = add(out, unit_or_same(cross(sub(t[1], t[0]), sub(t[1], t[2]))));
    }
  }
  // A rectangle without cells has no triangles: its normal is left zero (nothing divides by 0).
  if (triangles > 0) out = scaled(out, F87(K_ONE()) / F87(triangles));
  out = unit_or_same(out);
}

void plane_from_points(float plane[4], const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  Vec3 n = cross(sub(p1, p0), sub(p2, p1));
  vec3_normalize_host(&n.x);
  plane[0] = n.x, plane[1] = n.y, plane[2] = n.z;
  plane[3] = dot(n, p0).to_float();
}

bool decal_side_planes(float planes[4][4], const Vec3& c, const Vec3& d, float half_size) {
  Mat3 f{};
  if (!direction_frame(d, f)) return false;
  const Vec3 x = column(f, 0), y = column(f, 1);
  const F87 s(half_size);
  // The corners go round the square: with half size 2 they lie at (2,2), (2,-2), (-2,-2) and
  // (-2,2) along X and Y. Their order decides which way the plane normals face, and clipping keeps
  // the side the normals point to.
  const Vec3 q[4] = {add(c, scaled(add(x, y), s)), add(c, scaled(sub(x, y), s)), sub(c, scaled(add(x, y), s)),
                     sub(c, scaled(sub(x, y), s))};
  // The third point is the corner moved along the direction, so each side plane runs parallel to
  // it.
  for (int k = 0; k < 4; ++k) plane_from_points(planes[k], q[k], q[(k + 1) % 4], add(q[k], d));
  return true;
}

// Clips against one plane at a time, feeding each result into the next. A triangle with one corner
// well outside a plane becomes four points: the two kept corners and one crossing on each edge to
// the lost corner.
int32_t clip_polygon_to_planes(int32_t n, const Vec3* in, int32_t capacity, Vec3* out, int32_t plane_count,
                               const float (*planes)[4]) {
  Vec3 work[effect_k::DECAL_CLIP_WORK_POINTS], source[effect_k::DECAL_CLIP_WORK_POINTS];
  n = std::clamp(n, 0, effect_k::DECAL_CLIP_WORK_POINTS);
  std::copy(in, in + n, work);
  const F87 inside = F87(K_BAND_LOW()), crossing = F87(K_STREAK_MIN());
  for (int32_t k = 0; k < plane_count && n > 0; ++k) {
    std::copy(work, work + n, source);
    int32_t m = 0;
    // Each edge adds at most two points; the work polygon keeps no more than it holds.
    const auto append = [&](const Vec3& p) {
      if (m < effect_k::DECAL_CLIP_WORK_POINTS) work[m++] = p;
    };
    F87 dcur = F87(distance_to(planes[k], source[0]));
    for (int32_t i = 0; i < n; ++i) {
      const Vec3& next = source[i + 1 < n ? i + 1 : 0];
      // A start point is kept by its own distance; the crossing, if any, is appended after it,
      // which keeps the points in order round the polygon.
      if (dcur >= inside) append(source[i]);
      const F87 dnext = F87(distance_to(planes[k], next));
      if ((dcur >= crossing && dnext <= inside) || (dcur <= inside && dnext >= crossing)) {
        Vec3 q{};
        if (line_plane_intersect(q, planes[k], source[i], next)) append(q);
      }
      dcur = dnext;
    }
    n = m;
  }
  n = std::min(n, std::max(capacity, 0));
  std::copy(work, work + n, out);
  return n;
}

bool decal_projection_matrix(Mat4& out, const Vec3& c, const Vec3& d, float half_size) {
  GuestStackFrame frame;
  const uint32_t f = frame.alloc<Mat3>(), r = frame.alloc<Mat3>(), b = frame.alloc<Mat3>(), inv = frame.alloc<Mat3>(),
                 k = frame.alloc<Mat3>(), ck = frame.alloc<Mat3>(), t = frame.alloc<Mat4>(), c4 = frame.alloc<Mat4>(),
                 m = frame.alloc<Mat4>();
  Mat3 direction{};
  if (frame.refused() || !direction_frame(d, direction)) return false;
  const float scale = (F87(K_ONE()) / F87(half_size)).to_float();
  guest_write<Mat3>(f, direction);
  mat3_identity(r);
  // The quarter turn about X changes which axis lies along the decal direction, so that
  // decal_add_polygon can use x and z as the texture plane.
  mat3_rotate_x(r, -1.5707964f);
  mat3_mul(b, f, r);
  mat3_inverse(inv, b);
  guest_write<Mat3>(k, Mat3{{{scale, 0, 0}, {0, scale, 0}, {0, 0, scale}}});
  mat3_mul(ck, inv, k);
  mat4_identity(t);
  Mat4& tm = guest_ref<Mat4>(t);
  tm.m[3][0] = -c.x, tm.m[3][1] = -c.y, tm.m[3][2] = -c.z;
  const Mat3 cm = guest_read<Mat3>(ck);
  Mat4 c4m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c4m.m[i][j] = cm.m[j][i];
  c4m.m[3][3] = 1.0f;
  guest_write<Mat4>(c4, c4m);
  // The translation comes first, so the centre lands on the origin before rotation and scaling; a
  // point half_size away from it ends at distance 1.
  mat4_mul(m, t, c4);
  out = guest_read<Mat4>(m);
  return true;
}

// Returns the number of triangles written, 0 when the ring or the stack blocks are missing, or n -
// 2 unchanged (zero or negative) for fewer than three points.
int32_t decal_add_polygon(uint32_t set_record, int32_t n, const Vec3* points, const Mat4& m) {
  if (n - 2 <= 0) return n - 2;
  DecalSet& s = guest_ref<DecalSet>(set_record);
  if (s.triangles == 0 || s.triangle_capacity <= 0) return 0;
  GuestStackFrame frame;
  const uint32_t matrix = frame.alloc<Mat4>(), in = frame.alloc<Vec3>(), out = frame.alloc<Vec3>();
  if (frame.refused()) return 0;  // no room for the projection's blocks (logged): no triangle is added
  guest_write<Mat4>(matrix, m);
  const F87 box_scale = F87(K_BOX_SCALE());
  const Vec3 raise{0.0f, 1.0f, 0.0f};
  for (int32_t t = 0; t <= n - 3; ++t) {
    const int32_t slot = (s.triangle_start + s.triangle_count) % s.triangle_capacity;
    // In a full ring the new slot is the oldest one: with capacity 2500, start 10 and count 2500,
    // slot 10 is overwritten and the start moves to 11. An empty ring also has slot equal to
    // start, hence the count test.
    if (slot == s.triangle_start && s.triangle_count != 0)
      s.triangle_start = (s.triangle_start + 1) % s.triangle_capacity;
    else
      s.triangle_count += 1;
    DecalTriangle tri{};
    // A fan around point 0: five points give (0,1,2), (0,2,3) and (0,3,4). This covers the polygon
    // only if it is convex.
    const Vec3* corner[3] = {&points[0], &points[t + 1], &points[t + 2]};
    for (int v = 0; v < 3; ++v) {
      tri.position[v] = add(*corner[v], raise);
      guest_write<Vec3>(in, tri.position[v]);
      mat4_transform_point(out, in, matrix);
      const Vec3 q = guest_read<Vec3>(out);
      // The centre maps to box_scale and a projected -1 maps to 0; q.y takes no part.
      tri.uv[v][0] = (box_scale * F87(q.x) + box_scale).to_float();
      tri.uv[v][1] = (box_scale * F87(q.z) + box_scale).to_float();
    }
    guest_write<DecalTriangle>(s.triangles + static_cast<uint32_t>(slot) * sizeof(DecalTriangle), tri);
  }
  return n - 2;
}
