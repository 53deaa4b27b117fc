// The scene ray cast through the query tree, and the exact ray tests: oriented boxes, collision
// triangles in an instance's frame, and the terrain's box and triangle-list tests.
#include "game/scene_objects/scene_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_math.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_memory.h"

using scene87::comp;
using scene87::dot;

namespace {

// Finds what a ray strikes first. scene_raycast walks the query tree, whose sphere tests prune
// nodes and entries, and the walk calls the ray_test slot of each remaining instance's type; the
// oriented-box and collision-triangle tests first carry the ray into the instance's frame. They
// share two guest records: the hit keeps the best distance so far, and the walk cuts the ray's
// length to it after each accepted hit, so later candidates must be nearer. Distances count along
// a direction expected to have unit length.
constexpr float FLT_MAX_F = 3.4028235e38f;

// Rounds an intermediate to float precision and widens it again; without this step the low bits
// differ and a borderline comparison can go the other way.
F87 f32(F87 v) { return F87(v.to_float()); }

// The slab method from the box's centre and half extents. Returns 0 when an axis rules the box
// out; tmin and tmax hold the entry and exit distances otherwise; `axis` the axis of the entry.
// `limit`, when given, also ends the test once the entry lies beyond it.
struct Slab {
  float tmin, tmax;
  // Stays -1 until some axis raises tmin above the start value, so it is an index only after that.
  int axis = -1;
};
bool slab_test(const RayQuery& ray, const Box& box, float start, Slab& s, const float* limit) {
  Vec3 c;
  box_center(box, c);
  const Vec3 h = scene87::sub(c, {box.min[0], box.min[1], box.min[2]});
  const Vec3 p = scene87::sub(c, ray.origin);
  s.tmin = start;
  s.tmax = FLT_MAX_F;
  for (int i = 0; i < 3; ++i) {
    const F87 e(comp(p, i)), f(comp(ray.direction, i)), hh(comp(h, i));
    // Along a nearly parallel axis there is no usable reciprocal, so only the origin's place
    // counts: with e = 5 and hh = 1 it lies outside the slab and the box is missed.
    if (abs87(f) > F87(PARALLEL_EPSILON)) {
      const F87 r = f32(F87(RECIPROCAL_ONE) / f);
      // For a box spanning 4 to 6 on x and a ray from 0 along +x, e = 5 and hh = 1 give t1 = 6 and
      // t2 = 4; a negative direction swaps their order, hence the sort below.
      const float t1 = ((e + hh) * r).to_float(), t2 = ((e - hh) * r).to_float();
      const float lo = t1 > t2 ? t2 : t1, hi = t1 > t2 ? t1 : t2;
      if (lo > s.tmin) {
        s.tmin = lo;
        s.axis = i;
      }
      if (hi < s.tmax) s.tmax = hi;
      if (s.tmin > s.tmax || s.tmax < ZERO_BOUND) return false;
    } else if (f32(-e - hh) > F87(ZERO_BOUND) || f32(hh - e) < F87(ZERO_BOUND)) {
      return false;
    }
    if (limit && s.tmin > *limit) return false;
  }
  return true;
}

}  // namespace

int32_t ray_sphere_test(const RayQuery& ray, const BoundSphere& sphere, int32_t& inside) {
  inside = 0;
  const Vec3 d = scene87::sub({sphere.x, sphere.y, sphere.z}, ray.origin);
  const F87 p = f32(dot(d, ray.direction));
  const F87 dd = f32(dot(d, d));
  const F87 r2 = f32(F87(sphere.radius) * F87(sphere.radius));
  if (p < F87(ZERO_BOUND) && dd > r2) return 0;
  // Squared distance from the centre to the ray's line, by Pythagoras; this holds only for a unit
  // direction.
  const F87 m2 = f32(dd - p * p);
  if (m2 > r2) return 0;
  const F87 q = f32(sqrt87(r2 - m2));
  // From outside the entry counts, from inside the exit. A centre 10 ahead with radius 2 gives t =
  // 8; an origin at the centre of a radius 5 sphere gives t = 5, so a length of 3 returns 0 with
  // inside set.
  const F87 t = f32(dd > r2 ? p - q : p + q);
  if (t <= F87(ray.length)) return 1;
  if (dd < r2) inside = 1;
  return 0;
}

int32_t scene_raycast(uint32_t ray, uint32_t flags, uint32_t hit) {
  RayHit& h = guest_ref<RayHit>(hit);
  // Saved before the walk, which shortens the ray's length to each accepted hit; comparing with
  // the shortened length afterwards would reject the very hit that was found.
  const float l0 = guest_ref<RayQuery>(ray).length;
  h.hit_handle = 0;
  h.distance = FLT_MAX_F;
  int32_t found = 0;
  if (const uint32_t tree = scene_state().query_tree)
    querytree_raycast_walk(guest_read<SceneQuadtree>(tree).nodes, ray, flags, hit, found);
  if (!(h.distance < l0)) return 0;
  const RayQuery& r = guest_ref<RayQuery>(ray);
  h.point = scene87::scale_add(r.origin, r.direction, F87(h.distance));
  return 1;
}

void querytree_raycast_walk(uint32_t node, uint32_t ray, uint32_t flags, uint32_t hit, int32_t& found) {
  const bool first_hit = flags & RAY_FIRST_HIT;
  if (first_hit && found) return;
  const QuadtreeNode n = guest_read<QuadtreeNode>(node);
  int32_t inside;
  // A segment wholly inside the bounds never reaches their surface, yet may still strike something
  // there, so inside also lets the node through.
  if (!ray_sphere_test(guest_ref<RayQuery>(ray), n.bounds, inside) && !inside) return;
  if (n.first_entry != 0) {
    uint32_t e = n.first_entry;
    do {
      const QuadtreeEntry entry = guest_read<QuadtreeEntry>(e);
      const SceneInstance& p = guest_ref<SceneInstance>(entry.user);
      const RayHit& h = guest_ref<RayHit>(hit);
      const uint32_t handle = p.handle;
      const InstanceInterface* i = nullptr;
      // An instance is skipped once the ignored categories cover its whole mask: mask 6 with 2
      // ignored leaves 4 and is tested, with 6 ignored it is not. A zero mask is skipped too.
      if (handle != h.ignore_handle_a && handle != h.ignore_handle_b && !(p.flags & SCENE_NOT_QUERIED) &&
          (p.category_mask & ~h.ignore_categories) != 0 &&
          (ray_sphere_test(guest_ref<RayQuery>(ray), entry.sphere, inside) || inside) &&
          (i = instance_interface(handle)) && i->ray_test) {
        guest_call<uint32_t>(i->ray_test, guest_conv_cdecl, handle, ray, flags, hit);
        RayQuery& r = guest_ref<RayQuery>(ray);
        if (guest_ref<RayHit>(hit).distance < r.length) {
          // The shorter ray makes the remaining sphere tests, here and in nodes still to be
          // visited, discard whatever starts farther away.
          r.length = guest_ref<RayHit>(hit).distance;
          found = 1;
          if (first_hit) return;
        }
      }
      e = entry.next;
    } while (e != n.first_entry);
  }
  if (n.children[0] == 0) return;
  for (uint32_t child : n.children) {
    if (first_hit && found) return;
    if (guest_read<QuadtreeNode>(child).count != 0) querytree_raycast_walk(child, ray, flags, hit, found);
  }
}

void ray_to_local(RayQuery& out, const RayQuery& in, const Mat3& r, const Vec3& p) {
  // All of the input is read before out is assigned, so out may be the same record as in. The
  // transposed rotation acts as the inverse, which keeps distances equal in both frames.
  const float length = in.length;
  const Vec3 origin = scene87::rotate_t(r, scene87::sub(in.origin, p));
  const Vec3 direction = scene87::rotate_t(r, in.direction);
  out = {origin, direction, length};
}

int32_t oriented_box_raycast(uint32_t box, uint32_t rotation, uint32_t position, uint32_t handle, uint32_t ray,
                             uint32_t hit) {
  const Mat3 r = guest_read<Mat3>(rotation);
  RayQuery local;
  ray_to_local(local, guest_read<RayQuery>(ray), r, guest_read<Vec3>(position));
  Slab s;
  if (!slab_test(local, guest_read<Box>(box), -FLT_MAX_F, s, &local.length)) return 0;
  // An origin inside the box has its entry behind it and counts as no hit.
  if (!(s.tmin > ZERO_BOUND)) return 0;
  RayHit& h = guest_ref<RayHit>(hit);
  // Returns 1 although an earlier hit is nearer; the record is then left alone, so the result
  // alone does not say that this box is the recorded hit.
  if (!(s.tmin < h.distance)) return 1;
  h.hit_handle = handle;
  h.distance = s.tmin;
  Vec3 n{0.0f, 0.0f, 0.0f};
  scene87::set_comp(n, s.axis, comp(local.direction, s.axis) > ZERO_BOUND ? -1.0f : 1.0f);
  h.normal = scene87::rotate(r, n);
  return 1;
}

namespace {

// The one-sided Moller-Trumbore test of one triangle (corners a, b, c) against a local ray: the
// distance t, and u', v' unscaled. False when the triangle is not hit from its front.
struct TriangleCut {
  float t, u, v, det;
};
// The bounds on u and v are compared with det itself, so misses cost no division. A positive det
// means the ray runs against the cross product of b - a and c - a. The distance may come out
// negative, which callers must reject.
bool cut_triangle(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& c, bool back_faces,
                  TriangleCut& cut) {
  const Vec3 e1 = scene87::sub(b, a), e2 = scene87::sub(c, a);
  const Vec3 p = scene87::cross(d, e2);
  const F87 det = f32(dot(e1, p));
  const Vec3 t = scene87::sub(o, a);
  const Vec3 q = scene87::cross(t, e1);
  F87 u, v;
  if (det > F87(PARALLEL_EPSILON)) {
    u = f32(dot(t, p));
    if (u < F87(ZERO_BOUND) || u > det) return false;
    v = f32(dot(d, q));
    if (v < F87(ZERO_BOUND) || f32(u + v) > det) return false;
  } else {
    // Seen from behind, det is negative and so are valid u and v, which is why the comparisons
    // below are reversed.
    if (!back_faces || !(det < F87(BACKFACE_EPSILON))) return false;
    u = f32(dot(t, p));
    if (u > F87(ZERO_BOUND) || u < det) return false;
    v = f32(dot(d, q));
    if (v > F87(ZERO_BOUND) || f32(u + v) < det) return false;
  }
  const F87 r = f32(F87(RECIPROCAL_ONE) / det);
  cut = {(f32(dot(e2, q)) * r).to_float(), u.to_float(), v.to_float(), det.to_float()};
  return true;
}

}  // namespace

void collision_triangles_raycast(int32_t count, uint32_t triangles, uint32_t rotation, uint32_t position,
                                 uint32_t handle, uint32_t ray, uint32_t flags, uint32_t hit) {
  const Mat3 r = guest_read<Mat3>(rotation);
  const RayQuery world = guest_read<RayQuery>(ray);
  RayQuery local;
  ray_to_local(local, world, r, guest_read<Vec3>(position));
  if (count <= 0) return;
  RayHit& h = guest_ref<RayHit>(hit);
  bool found = false;
  Vec3 normal{};
  for (int32_t i = 0; i < count; ++i) {
    const CollisionTriangle& t = guest_ref<CollisionTriangle>(triangles + static_cast<uint32_t>(i) * 148u);
    TriangleCut cut;
    if (!cut_triangle(local.origin, local.direction, t.p[0], t.p[1], t.p[2], false, cut)) continue;
    // Only the best distance so far is checked, not the ray's length; the tree walk makes that
    // comparison after the call. An equal distance replaces the earlier hit.
    if (cut.t < ZERO_BOUND || cut.t > h.distance) continue;
    found = true;
    h.distance = cut.t;
    h.hit_handle = handle;
    normal = t.normal;
    if (flags & RAY_FIRST_HIT) break;
  }
  if (!found) return;
  h.normal = scene87::rotate(r, normal);
  h.point = scene87::scale_add(world.origin, world.direction, F87(h.distance));
}

int32_t ray_box_test(uint32_t ray, uint32_t box) {
  const RayQuery r = guest_read<RayQuery>(ray);
  Slab s;
  if (!slab_test(r, guest_read<Box>(box), RAY_BOX_START, s, nullptr)) return 0;
  // A slab test passed with an entry at or before zero means the ray starts in the box, which
  // counts whatever its length.
  if (s.tmin > ZERO_BOUND) return s.tmin <= r.length ? 1 : 0;
  return 1;
}

// Changes the ray in place. With a box from 4 to 6 on x, a ray from 0 of length 10 is cut to 6,
// then starts at 4 with length 2; one starting at 5 stays there with length 1.
int32_t ray_clip_to_box(uint32_t ray, uint32_t box) {
  RayQuery& r = guest_ref<RayQuery>(ray);
  Slab s;
  if (!slab_test(r, guest_read<Box>(box), -FLT_MAX_F, s, nullptr)) return 0;
  if (s.tmin > ZERO_BOUND) {
    if (s.tmin > r.length) return 0;
    if (s.tmax < r.length) r.length = s.tmax;
    if (s.tmin < r.length) r.length = (F87(r.length) - F87(s.tmin)).to_float();
    r.origin = scene87::scale_add(r.origin, r.direction, F87(s.tmin));
    return 1;
  }
  if (s.tmax < r.length) r.length = s.tmax;
  return 1;
}

int32_t raycast_triangle_list(uint32_t ray, int32_t count, uint32_t vertices, uint32_t indices, uint32_t flags,
                              uint32_t hit) {
  const RayQuery r = guest_read<RayQuery>(ray);
  TriangleRayHit& h = guest_ref<TriangleRayHit>(hit);
  // Starting from the ray's length rules out farther triangles; after a miss t still holds that
  // length and the other fields are untouched.
  h.t = r.length;
  bool found = false;
  const auto vertex = [&](uint32_t k) {
    return guest_read<Vec3>(vertices + 12u * guest_read<uint16_t>(indices + 2u * k));
  };
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t k = 3u * static_cast<uint32_t>(i);
    const Vec3 a = vertex(k), b = vertex(k + 1), c = vertex(k + 2);
    TriangleCut cut;
    if (!cut_triangle(r.origin, r.direction, a, b, c, flags & RAY_BACK_FACES, cut)) continue;
    if (cut.t < ZERO_BOUND || cut.t > h.t) continue;
    const F87 inv = f32(F87(RECIPROCAL_ONE) / F87(cut.det));
    h.u = (F87(cut.u) * inv).to_float();
    h.t = cut.t;
    h.v = (F87(cut.v) * inv).to_float();
    h.point = scene87::scale_add(r.origin, r.direction, F87(cut.t));
    found = true;
    // Left unnormalized while nearer triangles may still replace it; the winner is scaled once
    // after the loop. A back-face hit keeps the normal given by the corner order.
    if (flags & RAY_WANT_NORMAL) h.normal = scene87::cross(scene87::sub(b, a), scene87::sub(c, a));
  }
  if (found && (flags & RAY_WANT_NORMAL)) scene87::normalize(h.normal);
  return found ? 1 : 0;
}
