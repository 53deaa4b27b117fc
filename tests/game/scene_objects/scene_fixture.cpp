/*
 * Gives each scene test a fresh scene and builds the boxes and meshes it collides with. SetUp
 * resets the scene state, starts the module and registers host functions as the slots of the three
 * test types. A call arriving with a handle is matched against the fixture's instance list through
 * one file-wide pointer, then passed to the box or triangle primitive with that instance's frame.
 * The triangle builders at the end prepare the plane and edge data the mesh slots read.
 */
#include "tests/game/scene_objects/scene_fixture.h"

#include <cmath>
#include <deque>
#include <map>

#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"

namespace scene_test {
namespace {

// The slots are plain functions with no fixture argument, so this is their only way to the running
// test's instances; it is set between SetUp and TearDown.
SceneTest* g_test = nullptr;

const TestInstance* find(uint32_t handle) {
  for (const TestInstance& i : g_test->instances_)
    if (i.handle == handle) return &i;
  return nullptr;
}

uint32_t resolve(uint32_t handle) {
  const TestInstance* i = find(handle);
  return i ? i->head : 0;
}

void box_ray(uint32_t handle, uint32_t ray, uint32_t, uint32_t hit) {
  const uint32_t p = resolve(handle);
  oriented_box_raycast(p + offsetof(SceneInstance, query_box), p, p + offsetof(SceneInstance, position), handle, ray,
                       hit);
}
// The handle is logged before the test runs, so boxes the sphere misses are listed too. The query
// is passed twice: as the moving sphere and as the record that takes the result.
void box_sweep(uint32_t handle, uint32_t query, uint32_t) {
  g_test->box_sweeps_.push_back(handle);
  const uint32_t p = resolve(handle);
  oriented_box_sweep_sphere(p + offsetof(SceneInstance, query_box), p, p + offsetof(SceneInstance, position), handle,
                            query, query);
}
void mesh_ray(uint32_t handle, uint32_t ray, uint32_t flags, uint32_t hit) {
  const TestInstance* i = find(handle);
  collision_triangles_raycast(i->triangle_count, i->triangles, i->head, i->head + offsetof(SceneInstance, position),
                              handle, ray, flags, hit);
}
void mesh_sweep(uint32_t handle, uint32_t query, uint32_t) {
  const TestInstance* i = find(handle);
  triangles_sweep_sphere(i->triangle_count, i->triangles, i->head, i->head + offsetof(SceneInstance, position),
                         handle, query, query);
}

// Slots not set here stay zero from the initialiser, so PLAIN_TYPE has a resolver and neither
// test.
void register_type(uint32_t type) {
  InstanceInterface r{};
  r.resolver = dispatch_register_synthetic(&guest_adapter<&resolve, guest_conv_cdecl>, "test resolver");
  if (type == BOX_TYPE) {
    r.ray_test = dispatch_register_synthetic(&guest_adapter<&box_ray, guest_conv_cdecl>, "test box ray");
    r.sphere_test = dispatch_register_synthetic(&guest_adapter<&box_sweep, guest_conv_cdecl>, "test box sweep");
  } else if (type == TRIANGLE_TYPE) {
    r.ray_test = dispatch_register_synthetic(&guest_adapter<&mesh_ray, guest_conv_cdecl>, "test mesh ray");
    r.sphere_test = dispatch_register_synthetic(&guest_adapter<&mesh_sweep, guest_conv_cdecl>, "test mesh sweep");
  }
  register_instance_interface(static_cast<int32_t>(type), r);
}

}  // namespace

void SceneTest::SetUp() {
  MathTest::SetUp();
  g_test = this;
  // Callers hold the references add returns while adding more; up to 4096 instances the vector
  // never reallocates and they stay valid.
  instances_.reserve(4096);
  scene_state_reset();
  init_scene_objects();
  for (uint32_t type : {BOX_TYPE, TRIANGLE_TYPE, PLAIN_TYPE}) register_type(type);
}

void SceneTest::TearDown() {
  scene_state_reset();
  g_test = nullptr;
  MathTest::TearDown();
}

TestInstance& SceneTest::add(uint32_t type, const Box& box, const Vec3& position, uint32_t flags) {
  TestInstance i;
  // Type in the high half, a running number from 1 shared by all types in the low: a first
  // instance of type 19 gets 0x00130001.
  i.handle = type << 16 | static_cast<uint32_t>(instances_.size() + 1);
  i.head = crt_calloc(1, sizeof(SceneInstance));
  // Listed before the scene calls below, so the resolver can already answer for the handle.
  instances_.push_back(i);
  scene_instance_init(i.handle, i.head, flags);
  SceneInstance& h = guest_ref<SceneInstance>(i.head);
  h.draw_box = h.query_box = box;
  h.category_mask = 1;
  scene_instance_set_transform(i.handle, h.rotation, position);
  return instances_.back();
}

TestInstance& SceneTest::add_mesh(const std::vector<CollisionTriangle>& triangles, const Vec3& position,
                                  uint32_t flags) {
  // Starts inside out so that the first corner replaces both ends; an empty list leaves it so.
  Box box = {{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}};
  for (const CollisionTriangle& t : triangles)
    for (const Vec3& p : t.p)
      for (int k = 0; k < 3; ++k) {
        const float v = (&p.x)[k];
        box.min[k] = std::fmin(box.min[k], v);
        box.max[k] = std::fmax(box.max[k], v);
      }
  const uint32_t array = crt_calloc(static_cast<uint32_t>(triangles.size()), sizeof(CollisionTriangle));
  for (size_t k = 0; k < triangles.size(); ++k) guest_write(array + k * sizeof(CollisionTriangle), triangles[k]);
  TestInstance& i = add(TRIANGLE_TYPE, box, position, flags);
  i.triangles = array;
  i.triangle_count = static_cast<int32_t>(triangles.size());
  return i;
}

namespace {
Vec3 v_sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float v_dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 v_cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Needs a non-zero vector, so a triangle's corners must not coincide or lie on one line.
Vec3 v_unit(Vec3 a) {
  const float l = std::sqrt(v_dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
}  // namespace

CollisionTriangle make_triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
  CollisionTriangle t{};
  t.p[0] = a;
  t.p[1] = b;
  t.p[2] = c;
  t.normal = v_unit(v_cross(v_sub(b, a), v_sub(c, a)));
  t.distance = v_dot(t.normal, a);
  for (int k = 0; k < 3; ++k) {
    const Vec3 from = t.p[k], to = t.p[(k + 1) % 3];
    const Vec3 edge = v_sub(to, from);
    t.edge_length[k] = std::sqrt(v_dot(edge, edge));
    t.edge_direction[k] = v_unit(edge);
    // Points into the triangle: corners (0,0,0), (1,0,0), (0,1,0) give normal (0,0,1) and, for the
    // first edge, (0,1,0).
    t.edge_planes[k].normal = v_cross(t.normal, t.edge_direction[k]);
    t.edge_planes[k].distance = v_dot(t.edge_planes[k].normal, from);
  }
  return t;
}

std::vector<CollisionTriangle> box_triangles(const Box& b) {
  // Bits 4, 2 and 1 of the corner number pick the maximum in x, y and z: corner 5 is max x, min y,
  // max z.
  const auto c = [&](int k) {
    return Vec3{(k & 4) ? b.max[0] : b.min[0], (k & 2) ? b.max[1] : b.min[1], (k & 1) ? b.max[2] : b.min[2]};
  };
  // Each face as four corners in counter-clockwise order seen from outside.
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  std::vector<CollisionTriangle> out;
  for (const auto& f : faces) {
    // Both halves share the diagonal from the first to the third corner and keep the face's
    // winding, so both normals point outward.
    out.push_back(make_triangle(c(f[0]), c(f[1]), c(f[2])));
    out.push_back(make_triangle(c(f[0]), c(f[2]), c(f[3])));
  }
  return out;
}

}  // namespace scene_test
