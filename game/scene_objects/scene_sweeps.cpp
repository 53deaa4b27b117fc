// The scene sphere sweep through the query tree (contact, slide, pass-through, push-out), its
// primitives, and the exact sphere tests: oriented boxes, collision triangles, a fixed sphere.
#include <cstring>

#include "game/scene_objects/scene_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_math.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

using scene87::comp;
using scene87::dot;
using scene87::set_comp;

namespace {

constexpr float FLT_MAX_F = 3.4028235e38f;

F87 f32(F87 v) { return F87(v.to_float()); }
Vec3 centre_of(const BoundSphere& s) { return {s.x, s.y, s.z}; }

// The flag word of the instance under test (read only when a start overlap is about to count).
bool pass_through(uint32_t handle) {
  const uint32_t p = scene_instance_resolve(handle);
  return p != 0 && (guest_ref<SceneInstance>(p).flags & SCENE_PASS_THROUGH);
}

// The sphere in the frame of (rotation, position), or itself when there is no frame; the
// direction likewise.
struct LocalMotion {
  BoundSphere s;
  Vec3 d;
};
LocalMotion to_frame(const BoundSphere& sphere, const Vec3& direction, uint32_t rotation, uint32_t position) {
  if (rotation == 0 && position == 0) return {sphere, direction};
  const Mat3 r = guest_read<Mat3>(rotation);
  LocalMotion m{sphere, {}};
  sphere_to_local(m.s, sphere, guest_read<Vec3>(position), r);
  m.d = scene87::rotate_t(r, direction);
  return m;
}
Vec3 to_world(const Vec3& c, uint32_t rotation, uint32_t position) {
  if (rotation == 0 && position == 0) return c;
  return scene87::transform_point(guest_read<Mat3>(rotation), c, guest_read<Vec3>(position));
}

// Records a start overlap, or an ordinary contact when nearer than the best so far: the common
// tail of the box and triangle tests. `ahead` is (contact - centre) . direction.
void record_candidate(SphereSweepQuery& q, uint32_t handle, F87 t, F87 ahead, int32_t surface, const Vec3& c,
                      Vec3& contact, bool& found) {
  if (t < F87(ZERO_BOUND) && ahead > F87(SWEEP_AHEAD_MIN)) {
    q.overlap_depth = (-t).to_float();
    q.overlap = 1;
    q.hit_handle = handle;
    q.surface = -1;
    contact = c;
    found = true;
  }
  if (q.overlap != 0) return;
  if (t >= F87(ZERO_BOUND) && t < F87(q.length) && t < F87(q.best_distance) && ahead > F87(SWEEP_AHEAD_MIN)) {
    q.best_distance = t.to_float();
    q.hit_handle = handle;
    q.surface = surface;
    contact = c;
    found = true;
  }
}

// Re-aims the rest of the motion along the surface touched at `contact`: the part into the
// surface's tangent plane is removed and the sphere is pushed the margin off it. The normal is
// taken from the contact towards the sphere's (already moved) centre. False, with the motion
// untouched, when the motion runs too steeply into the surface to slide.
bool slide_along_contact(SphereSweepQuery& q) {
  Vec3 n = scene87::sub(q.start, q.contact);
  scene87::normalize(n);
  if (f32(dot(n, q.direction)) < F87(SLIDE_MIN_DOT)) return false;
  const F87 rest = f32(F87(q.length) - F87(q.best_distance));
  const Vec3 p = scene87::scale_add(q.contact, q.direction, rest);
  F87 t = F87(ray_plane_distance(p, n, q.contact, scene87::neg(n)));
  if (t < F87(ZERO_BOUND)) t = F87(ZERO_BOUND);
  const Vec3 p2 = scene87::scale_add(p, n, f32(F87(SWEEP_MARGIN) + t));
  q.motion = scene87::sub(p2, q.contact);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- primitives

float ray_plane_distance(const Vec3& p, const Vec3& d, const Vec3& q, const Vec3& n) {
  const F87 nq = f32(dot(n, q)), np = f32(dot(n, p)), nd = f32(dot(n, d));
  if (nd == F87(ZERO_BOUND)) return SWEEP_NO_HIT;
  return (-(f32(np - nq) / nd)).to_float();
}

float ray_sphere_distance(const Vec3& p, const Vec3& dir, const BoundSphere& s) {
  const Vec3 v = scene87::sub(centre_of(s), p);
  const F87 l = f32(sqrt87(dot(v, v)));
  const F87 b = f32(dot(dir, v));
  const F87 disc = f32(F87(s.radius) * F87(s.radius) - f32(l * l - b * b));
  if (disc < F87(ZERO_BOUND)) return SWEEP_NO_HIT;
  return (b - sqrt87(disc)).to_float();
}

void sphere_enclose(BoundSphere& a, const BoundSphere& b) {
  if (b.radius < ZERO_BOUND) return;
  if (a.radius < ZERO_BOUND) {
    a = b;
    return;
  }
  const Vec3 diff = scene87::sub(centre_of(a), centre_of(b));
  const F87 d = f32(sqrt87(dot(diff, diff)));
  if (f32(F87(b.radius) + d) <= F87(a.radius)) return;
  if (f32(F87(a.radius) + d) <= F87(b.radius)) {
    a = b;
    return;
  }
  const F87 r = f32(F87(ENCLOSE_HALF) * f32(F87(b.radius) + f32(F87(a.radius) + d)));
  if (!(F87(ENCLOSE_BAND_LOW) < d && d < F87(ENCLOSE_BAND_HIGH))) {
    const Vec3 towards = scene87::sub(centre_of(b), centre_of(a));
    const Vec3 c = scene87::scale_add(centre_of(a), towards, f32(f32(r - F87(a.radius)) / d));
    a.x = c.x;
    a.y = c.y;
    a.z = c.z;
  }
  a.radius = r.to_float();
}

int32_t box_face_clamp(const Vec3& point, Vec3& out, int32_t axis_a, int32_t axis_b, const Vec3& min,
                       const Vec3& max) {
  out = point;
  int32_t inside = 1;
  for (int32_t axis : {axis_a, axis_b}) {
    const float v = comp(point, axis);
    if (v < comp(min, axis)) {
      set_comp(out, axis, comp(min, axis));
      inside = 0;
    } else if (v > comp(max, axis)) {
      set_comp(out, axis, comp(max, axis));
      inside = 0;
    }
  }
  return inside;
}

// ---------------------------------------------------------------- the sweep

void querytree_sphere_walk(uint32_t node, uint32_t query, uint32_t bound, int32_t inside) {
  const BoundSphere b = guest_read<BoundSphere>(bound);
  for (;;) {
    const QuadtreeNode n = guest_read<QuadtreeNode>(node);
    if (!inside) {
      const int32_t r = spheres_overlap(b, n.bounds);
      if (r == 0) return;
      if (r == 2) inside = 1;
    }
    if (n.first_entry != 0) {
      uint32_t e = n.first_entry;
      do {
        const QuadtreeEntry entry = guest_read<QuadtreeEntry>(e);
        const SceneInstance& p = guest_ref<SceneInstance>(entry.user);
        const SphereSweepQuery& q = guest_ref<SphereSweepQuery>(query);
        const uint32_t handle = p.handle;
        const InstanceInterface* i = nullptr;
        if (handle != q.ignore_handle && !(p.flags & SCENE_NOT_QUERIED) &&
            (p.category_mask & ~q.ignore_categories) != 0 && (inside || spheres_overlap(b, entry.sphere) != 0) &&
            (i = instance_interface(handle)) && i->sphere_test)
          guest_call<uint32_t>(i->sphere_test, guest_conv_cdecl, handle, query, bound);
        e = entry.next;
      } while (e != n.first_entry);
    }
    if (n.children[0] == 0) return;
    for (int k = 0; k < 3; ++k)
      if (guest_read<QuadtreeNode>(n.children[k]).count != 0) querytree_sphere_walk(n.children[k], query, bound, inside);
    // The fourth child continues this walk.
    if (guest_read<QuadtreeNode>(n.children[3]).count == 0) return;
    node = n.children[3];
  }
}

int32_t scene_sweep_sphere(uint32_t query, int32_t slide) {
  SphereSweepQuery& q = guest_ref<SphereSweepQuery>(query);
  const F87 len = f32(sqrt87(dot(q.motion, q.motion)));
  if (len == F87(ZERO_BOUND)) {
    q.direction = {0.0f, 0.0f, 0.0f};
    q.length = ZERO_BOUND;
  } else {
    q.direction = scene87::scale(q.motion, f32(F87(1.0f) / len));
    q.length = len.to_float();
  }
  if (!(q.length > SWEEP_SKIN)) return 0;
  GuestStackFrame frame;
  const uint32_t bound = frame.alloc<BoundSphere>();
  const Vec3 end = scene87::add(q.start, q.motion);
  BoundSphere b{end.x, end.y, end.z, q.radius};
  q.best_distance = FLT_MAX_F;
  q.overlap_depth = -1.0f;
  q.hit_handle = 0;
  q.overlap = 0;
  sphere_enclose(b, {q.start.x, q.start.y, q.start.z, q.radius});
  b.radius = (F87(b.radius) + F87(SWEEP_MARGIN)).to_float();
  guest_write<BoundSphere>(bound, b);
  if (const uint32_t tree = scene_state().query_tree)
    querytree_sphere_walk(guest_read<SceneQuadtree>(tree).nodes, query, bound, 0);
  q.excluded_handle = q.hit_handle;
  q.excluded_surface = q.surface;
  const bool only_overlap_of_pass_through =
      q.hit_handle != 0 && pass_through(q.hit_handle) && !(q.best_distance < FLT_MAX_F);
  if (q.hit_handle == 0 || only_overlap_of_pass_through) {
    // Nothing stops the sphere. A pass-through instance that gave only a start overlap has no
    // contact distance to pass beyond: the sphere moves on as if nothing were there.
    F87 d = f32(F87(q.length) - F87(SWEEP_SKIN));
    if (d < F87(ZERO_BOUND)) d = F87(0.0f);
    q.start = scene87::scale_add(q.start, q.direction, d);
    return 0;
  }
  if (pass_through(q.hit_handle)) {
    const F87 d = f32(F87(SWEEP_SKIN) + F87(q.best_distance));
    q.motion = scene87::sub(q.motion, scene87::scale(q.direction, d));
    q.start = scene87::scale_add(q.start, q.direction, d);
    return 1;
  }
  if (q.overlap != 0) {
    if (scene_state().push_out_active) {
      q.motion = scene87::scale(q.direction, F87(SWEEP_BACK_OFF));
      return 1;
    }
    const uint32_t q2 = frame.alloc<SphereSweepQuery>();
    SphereSweepQuery copy = q;
    copy.excluded_surface = -1;
    copy.excluded_handle = 0;
    Vec3 away = scene87::sub(q.start, q.contact);
    scene87::normalize(away);
    copy.motion = scene87::scale(away, f32(F87(SWEEP_MARGIN) + F87(q.overlap_depth)));
    guest_write<SphereSweepQuery>(q2, copy);
    scene_state().push_out_active = 1;
    scene_sweep_sphere(q2, 1);
    scene_state().push_out_active = 0;
    const Vec3 freed = guest_read<SphereSweepQuery>(q2).start;
    SphereSweepQuery& outer = guest_ref<SphereSweepQuery>(query);
    outer.push_out = scene87::add(outer.push_out, scene87::sub(freed, outer.start));
    outer.start = freed;
    return 1;
  }
  if (!(q.best_distance > SWEEP_SKIN)) {
    // A contact within the skin: the sphere already touches the surface (an entity standing on
    // the ground, or one stopped against a wall the step before). It does not advance. A motion
    // that runs steeply into the surface backs off a little, which is too short to sweep, so it
    // stops there; any other motion slides along the surface from where the sphere stands, so that
    // a touch alone never holds it.
    if (slide == 0 || !slide_along_contact(q)) q.motion = scene87::scale(q.direction, F87(SWEEP_BACK_OFF));
    return 1;
  }
  q.start = scene87::scale_add(q.start, q.direction, f32(F87(q.best_distance) - F87(SWEEP_SKIN)));
  if (slide == 0 || !slide_along_contact(q)) q.motion = {0.0f, 0.0f, 0.0f};
  return 1;
}

// ---------------------------------------------------------------- exact sphere tests

void oriented_box_sweep_sphere(uint32_t box, uint32_t rotation, uint32_t position, uint32_t handle, uint32_t start,
                               uint32_t query) {
  SphereSweepQuery& q = guest_ref<SphereSweepQuery>(query);
  const Box bx = guest_read<Box>(box);
  const LocalMotion m = to_frame(guest_read<BoundSphere>(start), q.direction, rotation, position);
  const Vec3 c = centre_of(m.s), d = m.d, minus_d = scene87::neg(d);
  const F87 radius(m.s.radius);
  const F87 reach = f32(f32(F87(SWEEP_SKIN) + F87(q.length)) + radius);
  const Vec3 lo{bx.min[0], bx.min[1], bx.min[2]}, hi{bx.max[0], bx.max[1], bx.max[2]};
  bool found = false;
  Vec3 contact{};
  for (int i = 0; i < 6; ++i) {
    // Faces in the order -x, +x, -y, +y, -z, +z; the in-face axes are the other two in order.
    const int a = i / 2, axis_a = a == 0 ? 1 : 0, axis_b = a == 2 ? 1 : 2;
    const F87 s = (i & 1) ? F87(1.0f) : F87(-1.0f);
    const F87 plane(s > F87(0.0f) ? comp(hi, a) : comp(lo, a));
    if (s * F87(comp(c, a)) < s * plane) continue;
    const F87 sd = s * F87(comp(d, a));
    if (F87(SWEEP_AHEAD_MIN) < sd && sd < F87(SWEEP_SKIN)) continue;
    Vec3 h = c;
    set_comp(h, a, (F87(comp(c, a)) - radius * s).to_float());
    const F87 below = s * f32(F87(comp(h, a)) - plane);
    F87 t;
    Vec3 f = h;
    if (below < F87(ZERO_BOUND)) {
      set_comp(f, a, plane.to_float());
      t = f32(below);
    } else if (F87(comp(d, a)) == F87(ZERO_BOUND)) {
      t = F87(SWEEP_NO_HIT);
    } else {
      t = f32(f32(plane - F87(comp(h, a))) / F87(comp(d, a)));
      f = scene87::scale_add(h, d, t);
    }
    if (abs87(t) > reach) continue;
    Vec3 cp;
    if (!box_face_clamp(f, cp, axis_a, axis_b, lo, hi)) {
      t = F87(ray_sphere_distance(cp, minus_d, m.s));
      if (t == F87(SWEEP_NO_HIT)) t = F87(BOX_MISS_DISTANCE);
    }
    const F87 ahead = f32(dot(scene87::sub(cp, c), d));
    if (t < F87(ZERO_BOUND) && pass_through(handle)) return;
    record_candidate(q, handle, t, ahead, -1, cp, contact, found);
  }
  if (found) q.contact = to_world(contact, rotation, position);
}

int32_t triangle_contains_point(const CollisionTriangle& t, const Vec3& p) {
  for (const auto& e : t.edge_planes)
    if (f32(dot(e.normal, p)) < F87(e.distance)) return 0;
  return 1;
}

void segment_closest_point(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& e, float length, Vec3& out) {
  const F87 s = f32(dot(scene87::sub(p, a), e));
  if (s < F87(ZERO_BOUND)) out = a;
  else if (s > F87(length)) out = b;
  else out = scene87::scale_add(a, e, s);
}

void triangle_edges_closest_point(const Vec3& p, const CollisionTriangle& t, Vec3& out) {
  Vec3 q[3];
  for (int k = 0; k < 3; ++k)
    segment_closest_point(p, t.p[k], t.p[(k + 1) % 3], t.edge_direction[k], t.edge_length[k], q[k]);
  F87 best = F87(0.0f);
  for (int k = 0; k < 3; ++k) {
    const Vec3 v = scene87::sub(p, q[k]);
    const F87 dist = f32(dot(v, v));
    if (k == 0 || dist < best) {
      out = q[k];
      best = dist;
    }
  }
}

void triangles_sweep_sphere(int32_t count, uint32_t triangles, uint32_t rotation, uint32_t position, uint32_t handle,
                            uint32_t sphere, uint32_t query) {
  SphereSweepQuery& q = guest_ref<SphereSweepQuery>(query);
  const LocalMotion m = to_frame(guest_read<BoundSphere>(sphere), q.direction, rotation, position);
  const Vec3 c = centre_of(m.s), d = m.d, minus_d = scene87::neg(d);
  const F87 radius(m.s.radius);
  const F87 reach = f32(f32(F87(q.length) + radius) + F87(SWEEP_SKIN));
  if (count <= 0) return;
  bool found = false;
  int pass = -1;  // the pass-through flag, read once when an overlap is about to count
  Vec3 contact{};
  for (int32_t i = 0, id = count; i < count; ++i, --id) {
    if (q.excluded_surface == id && q.excluded_handle == handle) continue;
    const CollisionTriangle& t = guest_ref<CollisionTriangle>(triangles + static_cast<uint32_t>(i) * 148u);
    if (f32(dot(t.normal, c)) < F87(t.distance)) continue;
    const F87 dn = f32(dot(d, t.normal));
    if (dn < F87(SWEEP_SKIN) && dn > F87(SWEEP_AHEAD_MIN)) continue;
    const Vec3 p0 = scene87::sub(c, scene87::scale(t.normal, radius));
    const F87 dist = f32(f32(dot(t.normal, p0)) - F87(t.distance));
    Vec3 qp;
    F87 tt;
    if (dist < F87(ZERO_BOUND)) {
      qp = scene87::sub(p0, scene87::scale(t.normal, dist));
      tt = dist;
    } else {
      tt = F87(ray_plane_distance(p0, d, t.p[0], t.normal));
      qp = scene87::scale_add(p0, d, tt);
    }
    if (abs87(tt) > reach) continue;
    Vec3 cp = qp;
    if (!triangle_contains_point(t, qp)) {
      triangle_edges_closest_point(qp, t, cp);
      tt = F87(ray_sphere_distance(cp, minus_d, m.s));
      if (tt == F87(SWEEP_NO_HIT)) tt = F87(TRIANGLE_MISS_DISTANCE);
    }
    const F87 ahead = f32(dot(scene87::sub(cp, c), d));
    // A pass-through instance records no start overlap (its contact distance alone lets the
    // sweep carry the sphere beyond it).
    if (tt < F87(ZERO_BOUND) && ahead > F87(SWEEP_AHEAD_MIN)) {
      if (pass < 0) pass = pass_through(handle) ? 1 : 0;
      if (pass) tt = F87(TRIANGLE_MISS_DISTANCE);
    }
    record_candidate(q, handle, tt, ahead, id, cp, contact, found);
  }
  if (found) q.contact = to_world(contact, rotation, position);
}

void sphere_sweep_sphere(uint32_t fixed_sphere, uint32_t handle, uint32_t mover_sphere, uint32_t query) {
  SphereSweepQuery& q = guest_ref<SphereSweepQuery>(query);
  const BoundSphere fixed = guest_read<BoundSphere>(fixed_sphere);
  const BoundSphere mover = guest_read<BoundSphere>(mover_sphere);
  const Vec3& m = q.motion;
  const F87 rs = f32(F87(fixed.radius) + F87(mover.radius));
  Vec3 v = scene87::sub(centre_of(mover), centre_of(fixed));
  const F87 b = f32(dot(v, m));
  if (b >= F87(ZERO_BOUND)) return;
  const F87 cc = f32(f32(dot(v, v)) - rs * rs);
  if (cc < F87(ZERO_BOUND)) {
    if (pass_through(handle)) return;
    const F87 len = scene87::normalize(v);
    q.overlap = 1;
    q.hit_handle = handle;
    q.overlap_depth = (rs - len).to_float();
    q.contact = scene87::scale_add(centre_of(fixed), v, F87(fixed.radius));
  } else {
    const F87 a = f32(dot(m, m));
    if (a == F87(ZERO_BOUND)) return;
    const F87 bb = f32(b + b);
    const F87 disc = f32(bb * bb - F87(SWEEP_QUAD_FACTOR) * f32(cc * a));
    if (!(disc >= F87(ZERO_BOUND))) return;
    const F87 f = f32(F87(SWEEP_ROOT_SCALE) / f32(a + a));
    const F87 s = f32(sqrt87(disc));
    const F87 r1 = f32(f * f32(-bb - s)), r2 = f32(f * f32(s - bb));
    const F87 t = abs87(r1) <= abs87(r2) ? r1 : r2;
    if (t == F87(SWEEP_EXCLUDED_ROOT)) return;
    const Vec3 p = scene87::scale(m, t);
    const F87 l = f32(sqrt87(dot(p, p)));
    if (!(t > F87(ZERO_BOUND) && l < F87(q.best_distance) && l < F87(q.length))) return;
    q.best_distance = l.to_float();
    q.hit_handle = handle;
    Vec3 n = scene87::sub(scene87::add(centre_of(mover), p), centre_of(fixed));
    scene87::normalize(n);
    q.contact = scene87::scale_add(centre_of(fixed), n, F87(fixed.radius));
  }
  q.excluded_handle = 0;
  q.surface = -1;
}
