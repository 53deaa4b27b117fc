// The view volume: the six planes of a camera view in camera space, carried into world space and
// into an object's frame, the box and sphere clip tests with their clip masks, and the small
// geometric helpers on boxes, spheres and planes that the scene, render and object code share.
#include <cstring>

#include "game/scene_objects/render_view_record.h"
#include "game/scene_objects/scene_constants.h"
#include "game/scene_objects/scene_math.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_memory.h"

using scene87::comp;
using scene87::dot;
using scene87::set_comp;

namespace {


// The distance is 0 because a side plane passes through the camera's own origin. The unit length
// matters later: drawtree_node_clip compares distances along the normal with a radius.
Plane side_plane(float x, float y, float z) {
  Vec3 n{x, y, z};
  scene87::normalize(n);
  return {n.x, n.y, n.z, 0.0f};
}

// Empty means inverted on all three axes at once; a box inverted on only one or two still counts
// as having corners.
bool box_empty(const Box& b) { return b.min[0] > b.max[0] && b.min[1] > b.max[1] && b.min[2] > b.max[2]; }
// Bit 4 of k picks x, bit 2 picks y and bit 1 picks z, so k = 5 is (max x, min y, max z).
Vec3 corner(const Box& b, int k) {
  return {(k & 4) ? b.max[0] : b.min[0], (k & 2) ? b.max[1] : b.min[1], (k & 1) ? b.max[2] : b.min[2]};
}

// Grows `out` over the eight corners of `in`, each carried by `carry`.
template <class Carry>
void box_carry(Box& out, const Box& in, Carry carry) {
  // An empty box has to stay empty: growing over its inverted corners would produce a box that
  // encloses space.
  if (box_empty(in)) {
    out = EMPTY_BOX;
    return;
  }
  // Gathered in a local, since `out` may be the same box as `in`, whose corners are still being
  // read.
  Box r = EMPTY_BOX;
  for (int k = 0; k < 8; ++k) {
    const Vec3 w = carry(corner(in, k));
    for (int i = 0; i < 3; ++i) {
      const float v = comp(w, i);
      if (v < r.min[i]) r.min[i] = v;
      if (v > r.max[i]) r.max[i] = v;
    }
  }
  out = r;
}

Vec3 normal_of(const Plane& p) { return {p.nx, p.ny, p.nz}; }

// -1 wholly outside, 1 wholly inside, 0 across: the near and far corners of the box along the
// plane's normal against its distance.
int box_against_plane(const Plane& p, const Box& box) {
  Vec3 near_corner, far_corner;
  aabb_plane_vertices(box, normal_of(p), near_corner, far_corner);
  // The inner side of a plane is dot(n, p) >= d, so a box that just touches it from within counts
  // as inside.
  if (dot(normal_of(p), near_corner) >= F87(p.d)) return 1;
  if (dot(normal_of(p), far_corner) < F87(p.d)) return -1;
  return 0;
}

}  // namespace

// The camera looks along +z, and l, r, t and b are measured at the near distance n. With n = 1 and
// r = 2 the right plane faces (-1, 0, 2), and the point (4, 0, 2) lies on it.
void setup_view_frustum(uint32_t out, float n, float f, float l, float r, float t, float b) {
  PlaneSet s;
  s.planes[2] = side_plane(n, 0.0f, -l);
  s.planes[3] = side_plane(-n, 0.0f, r);
  s.planes[4] = side_plane(0.0f, -n, t);
  s.planes[5] = side_plane(0.0f, n, -b);
  s.planes[0] = {0.0f, 0.0f, 1.0f, n};
  s.planes[1] = {0.0f, 0.0f, -1.0f, -f};
  guest_write<PlaneSet>(out, s);
}

void camera_world_planes(uint32_t out, uint32_t in, uint32_t rotation, uint32_t eye) {
  const PlaneSet s = guest_read<PlaneSet>(in);
  const Mat3 m = guest_read<Mat3>(rotation);
  const Vec3 e = guest_read<Vec3>(eye);
  PlaneSet o;
  for (int i = 0; i < 6; ++i) {
    const Vec3 n = scene87::rotate(m, normal_of(s.planes[i]));
    // The eye is projected on the already rotated normal, as both are in world space. An unrotated
    // near plane at d = 1 with the eye at z = 10 ends at d = 11.
    const F87 along = F87(n.x) * F87(e.x) + F87(n.y) * F87(e.y) + F87(n.z) * F87(e.z);
    o.planes[i] = {n.x, n.y, n.z, (F87(s.planes[i].d) + along).to_float()};
  }
  guest_write<PlaneSet>(out, o);
}

void frustum_to_local(uint32_t out, uint32_t in, uint32_t rotation, uint32_t position) {
  const Mat3 r = guest_read<Mat3>(rotation);
  const Vec3 t = guest_read<Vec3>(position);
  for (int i = 0; i < 6; ++i) {
    // Plane by plane, each read before it is written: out may be in.
    const uint32_t src = in + 16u * i, dst = out + 16u * i;
    const Plane p = guest_read<Plane>(src);
    // Undoes a placement: the position is in world space, so it is projected on the normal before
    // that is rotated into the object's frame.
    const float d = (F87(p.d) - dot(normal_of(p), t)).to_float();
    const Vec3 n = scene87::rotate_t(r, normal_of(p));
    guest_write<Plane>(dst, {n.x, n.y, n.z, d});
  }
}

void copy_frustum(uint32_t dst, uint32_t src) { std::memmove(g2h(dst), g2h(src), sizeof(PlaneSet)); }

// Returns 0 when the box is wholly beyond some plane, 2 when it is inside all six, else 1. A box
// near an edge of the view can get 1 without touching it.
int32_t frustum_test_aabb(const PlaneSet& planes, const Box& box) {
  int32_t outcome = 2;
  for (const Plane& p : planes.planes) {
    const int side = box_against_plane(p, box);
    if (side < 0) return 0;
    if (side == 0) outcome = 1;
  }
  return outcome;
}

// A set bit i says the box is already known to be inside plane i, which is then skipped. Bit 6
// belongs to no plane and passes through, so with it set on entry a result of 0 can only mean
// outside. From 0x40, a box inside planes 0 and 2 and across the rest gives 0x45.
int32_t frustum_test_aabb_masked(const PlaneSet& planes, const Box& box, int32_t mask) {
  for (int i = 0; i < 6; ++i) {
    if (mask & (1 << i)) continue;
    const int side = box_against_plane(planes.planes[i], box);
    if (side < 0) return 0;
    if (side > 0) mask |= 1 << i;
  }
  return mask;
}

int32_t drawtree_node_clip(const PlaneSet& planes, const BoundSphere& sphere, int32_t mask) {
  // All six plane bits and bit 6 are set, so there is nothing left to test.
  if (mask == 0x7F) return 0x7F;
  const Vec3 c{sphere.x, sphere.y, sphere.z};
  const F87 radius(sphere.radius);
  for (int i = 0; i < 6; ++i) {
    if (mask & (1 << i)) continue;
    const Plane& p = planes.planes[i];
    const F87 s = F87(dot(normal_of(p), c).to_float());
    // With d = 10 and radius 2, a centre at 7 is outside (9 < 10), one at 12 sets the bit (10 >=
    // 10), and one at 9 leaves the plane to be tested again.
    if (s + radius < F87(p.d)) return 0;
    if (s - radius >= F87(p.d)) mask |= 1 << i;
  }
  return mask;
}

void box_transform_b(Box& out, const Box& local, const Mat3& r, const Vec3& t) {
  box_carry(out, local, [&](const Vec3& c) { return scene87::transform_point(r, c, t); });
}

// The offset comes off before the transposed rotation, which is an inverse only for a matrix
// without scale. The result encloses the turned box, so a trip there and back can enlarge it.
void box_transform(Box& out, const Box& world, const Mat3& r, const Vec3& t) {
  box_carry(out, world, [&](const Vec3& c) { return scene87::rotate_t(r, scene87::sub(c, t)); });
}

// Treats p0 and p1 as an endless line: t is not limited to 0..1, so a hit beyond either point also
// returns 1. On 0, `out` is left unwritten. Distances 2 and 6 against a plane at 3 give t = 0.25.
int32_t line_plane_intersect(Vec3& out, const float plane[4], const Vec3& p0, const Vec3& p1) {
  const Vec3 n{plane[0], plane[1], plane[2]};
  const F87 d0 = F87(dot(n, p0).to_float()), d1 = F87(dot(n, p1).to_float());
  const F87 span = F87((d1 - d0).to_float());
  if (span == F87(DIFF_FLOOR)) return 0;
  const F87 t = F87(((F87(plane[3]) - d0) / span).to_float());
  Vec3 v = scene87::sub(p1, p0);
  v = scene87::scale(v, t);
  out = scene87::add(v, p0);
  return 1;
}

// Sums the squared gaps between the centre and the box, and touching counts as overlap. For a box
// of 0..1 on each axis, a centre at (4, 5, 0.5) has gaps 3 and 4, so radius 5 just reaches it.
int32_t sphere_box_overlap(const BoundSphere& s, const Box& box) {
  if (box_empty(box)) return 0;
  const float c[3] = {s.x, s.y, s.z};
  F87 sum(ZERO_BOUND);
  for (int i = 0; i < 3; ++i) {
    F87 term(0.0f);
    bool gap = false;
    if (c[i] < box.min[i]) {
      term = F87(c[i]) - F87(box.min[i]);
      gap = true;
    } else if (c[i] > box.max[i]) {
      term = F87(c[i]) - F87(box.max[i]);
      gap = true;
    }
    if (!gap) continue;
    // The x term replaces the starting value; the others add to the sum.
    sum = i == 0 ? term * term : sum + term * term;
  }
  return sum <= F87(s.radius) * F87(s.radius) ? 1 : 0;
}

// `back` is the corner lowest along the normal and `front` the highest, which lets
// box_against_plane decide with two corners instead of eight.
void aabb_plane_vertices(const Box& box, const Vec3& normal, Vec3& back, Vec3& front) {
  for (int i = 0; i < 3; ++i) {
    const bool negative = comp(normal, i) < ZERO_BOUND;
    set_comp(back, i, negative ? box.max[i] : box.min[i]);
    set_comp(front, i, negative ? box.min[i] : box.max[i]);
  }
}

void box_clamp_point(const Box& box, const Vec3& point, float margin, Vec3& out) {
  for (int i = 0; i < 3; ++i) {
    const float lo = (F87(box.min[i]) + F87(margin)).to_float();
    const float hi = (F87(box.max[i]) - F87(margin)).to_float();
    const float p = comp(point, i);
    // A box of 0..10 with margin 2 turns 9 into 8. If the margin exceeds half the width, lo passes
    // hi; the lower test then wins for points below lo, and the others get hi.
    set_comp(out, i, p < lo ? lo : (p > hi ? hi : p));
  }
}

// Keeps the numbering of corner(), in which k and 7 - k are opposite corners.
void box_corners(const Box& box, Vec3 corners[8]) {
  for (int k = 0; k < 8; ++k) corners[k] = corner(box, k);
}

void box_center(const Box& box, Vec3& out) {
  for (int i = 0; i < 3; ++i) set_comp(out, i, ((F87(box.min[i]) + F87(box.max[i])) * F87(0.5f)).to_float());
}

// Only ever grows the box, so a fresh bound must start from EMPTY_BOX. The stride is in bytes, and
// a count of 0 or less changes nothing.
void box_add_points(Box& box, int32_t count, uint32_t points, uint32_t stride) {
  for (int32_t k = 0; k < count; ++k) {
    const Vec3 p = guest_read<Vec3>(points + static_cast<uint32_t>(k) * stride);
    for (int i = 0; i < 3; ++i) {
      if (comp(p, i) < box.min[i]) box.min[i] = comp(p, i);
      if (comp(p, i) > box.max[i]) box.max[i] = comp(p, i);
    }
  }
}
