// The benchmarks' scene: 2,048 instances, 1,948 boxes and 100 meshes of 500 collision triangles
// (gently sloped ground patches), spread over 6,000 units with the query tree built.
#pragma once
#include <cmath>
#include <random>
#include <vector>

#include "app/subsystem_set.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

namespace scene_bench {

// The type fills a handle's high 16 bits and a number counted from 1 the low 16: the first box is
// 0x00130001, the first mesh 0x0007079D (number 1,949).
constexpr uint32_t BOX_TYPE = 19, MESH_TYPE = 7;
// 500 is the 10 x 25 cells of a patch times two triangles; the constructor sizes its allocation by
// this, so the two must change together.
constexpr uint32_t BOXES = 1948, MESHES = 100, TRIANGLES_PER_MESH = 500;

// Shared by the whole program and refilled by each Scene, so only the latest Scene's handles
// resolve.
inline std::vector<uint32_t> g_heads;              // by handle low word - 1
inline std::vector<uint32_t> g_mesh_triangles;     // by handle low word - 1 (0 for boxes)

// The low word must be from 1 to the number of instances; 0 would wrap to an index far outside the
// vector.
inline uint32_t head_of(uint32_t handle) { return g_heads[(handle & 0xFFFF) - 1]; }
inline uint32_t resolve(uint32_t handle) { return head_of(handle); }
// The unnamed third argument holds the flags that mesh_ray passes on; the box test takes none.
inline void box_ray(uint32_t h, uint32_t ray, uint32_t, uint32_t hit) {
  const uint32_t p = head_of(h);
  oriented_box_raycast(p + offsetof(SceneInstance, query_box), p, p + offsetof(SceneInstance, position), h, ray, hit);
}
// The query address q goes in twice, in the places where box_ray passes its ray and its hit.
inline void box_sweep(uint32_t h, uint32_t q, uint32_t) {
  const uint32_t p = head_of(h);
  oriented_box_sweep_sphere(p + offsetof(SceneInstance, query_box), p, p + offsetof(SceneInstance, position), h, q, q);
}
inline void mesh_ray(uint32_t h, uint32_t ray, uint32_t flags, uint32_t hit) {
  const uint32_t p = head_of(h);
  collision_triangles_raycast(TRIANGLES_PER_MESH, g_mesh_triangles[(h & 0xFFFF) - 1], p,
                              p + offsetof(SceneInstance, position), h, ray, flags, hit);
}
inline void mesh_sweep(uint32_t h, uint32_t q, uint32_t) {
  const uint32_t p = head_of(h);
  triangles_sweep_sphere(TRIANGLES_PER_MESH, g_mesh_triangles[(h & 0xFFFF) - 1], p,
                         p + offsetof(SceneInstance, position), h, q, q);
}

// An upward-facing triangle over the x-z plane with its planes and edges prepared.
inline CollisionTriangle ground_triangle(Vec3 a, Vec3 b, Vec3 c) {
  CollisionTriangle t{};
  t.p[0] = a;
  t.p[1] = b;
  t.p[2] = c;
  const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
  // The cross product e1 x e2 points up only for the right corner order: (0,0,0), (0,0,4), (4,0,0)
  // gives y = 4 x 4 = 16, and swapping the last two gives -16. The corners must not lie on one
  // line, or the length divided by below is zero.
  Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  t.normal = {n.x / l, n.y / l, n.z / l};
  // A point p is on the plane when dot(normal, p) equals distance, so any corner would give the
  // same value.
  t.distance = t.normal.x * a.x + t.normal.y * a.y + t.normal.z * a.z;
  for (int k = 0; k < 3; ++k) {
    const Vec3 from = t.p[k], to = t.p[(k + 1) % 3];
    Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
    t.edge_length[k] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / t.edge_length[k], d.y / t.edge_length[k], d.z / t.edge_length[k]};
    t.edge_direction[k] = d;
    // Normal x direction is a unit vector in the triangle's plane pointing inwards: with the
    // normal up and the edge along +z it is +x, the side of the third corner above. Inside points
    // therefore have a dot product of at least the edge plane's distance.
    const Vec3 en{t.normal.y * d.z - t.normal.z * d.y, t.normal.z * d.x - t.normal.x * d.z,
                  t.normal.x * d.y - t.normal.y * d.x};
    t.edge_planes[k] = {en, en.x * from.x + en.y * from.y + en.z * from.z};
  }
  return t;
}

inline SubsystemSetOptions scene_window() {
  SubsystemSetOptions o;
  o.layout.ram_size = 64u << 20;
  return o;
}

struct Scene {
  // The fixed seed repeats the same scene on each run; an added or reordered draw changes every
  // instance after it.
  std::mt19937 rng{5};
  Scene() {
    guest_regs().fpu_cw = 0x007F;
    scene_state_reset();
    init_scene_objects();
    for (uint32_t type : {BOX_TYPE, MESH_TYPE}) {
      InstanceInterface r{};
      r.resolver = dispatch_register_synthetic(&guest_adapter<&resolve, guest_conv_cdecl>, "bench resolve");
      r.ray_test = dispatch_register_synthetic(
          type == BOX_TYPE ? &guest_adapter<&box_ray, guest_conv_cdecl> : &guest_adapter<&mesh_ray, guest_conv_cdecl>,
          "bench ray");
      r.sphere_test = dispatch_register_synthetic(type == BOX_TYPE ? &guest_adapter<&box_sweep, guest_conv_cdecl>
                                                                   : &guest_adapter<&mesh_sweep, guest_conv_cdecl>,
                                                  "bench sweep");
      register_instance_interface(static_cast<int32_t>(type), r);
    }
    // The vectors outlive a Scene, and without clearing them a second one would append its entries
    // while its handles still found the old heads.
    g_heads.clear();
    g_mesh_triangles.clear();
    std::uniform_real_distribution<float> pos(-3000.0f, 3000.0f), size(1.0f, 12.0f);
    for (uint32_t i = 0; i < BOXES + MESHES; ++i) {
      const bool mesh = i >= BOXES;
      const uint32_t handle = (mesh ? MESH_TYPE : BOX_TYPE) << 16 | (i + 1);
      const uint32_t head = crt_calloc(1, sizeof(SceneInstance));
      // Stored before the handle is first used, because resolve finds the instance through this
      // vector.
      g_heads.push_back(head);
      uint32_t triangles = 0;
      Box box;
      if (mesh) {
        // A 10 x 25 patch of cells, 4 units each, gently sloped.
        triangles = crt_calloc(TRIANGLES_PER_MESH, sizeof(CollisionTriangle));
        uint32_t k = 0;
        // Heights run from 0 to 1.2 and depend only on the grid corner, so neighbouring cells meet
        // without gaps: h(1, 2) is 13 % 5 = 3, times 0.3 = 0.9.
        const auto h = [](int x, int z) { return 0.3f * static_cast<float>((x * 7 + z * 3) % 5); };
        for (int x = 0; x < 10; ++x)
          for (int z = 0; z < 25; ++z) {
            const Vec3 p0{4.0f * x, h(x, z), 4.0f * z}, p1{4.0f * (x + 1), h(x + 1, z), 4.0f * z};
            const Vec3 p2{4.0f * x, h(x, z + 1), 4.0f * (z + 1)}, p3{4.0f * (x + 1), h(x + 1, z + 1), 4.0f * (z + 1)};
            // The two triangles share the diagonal p1 to p2, and both corner orders give an upward
            // normal.
            guest_write(triangles + sizeof(CollisionTriangle) * k++, ground_triangle(p0, p2, p1));
            guest_write(triangles + sizeof(CollisionTriangle) * k++, ground_triangle(p1, p2, p3));
          }
        // Bounds the patch: 10 x 4 = 40 by 25 x 4 = 100 units, with 2 above the greatest height of
        // 1.2.
        box = {{0, 0, 0}, {40, 2, 100}};
      } else {
        const float sx = size(rng), sy = size(rng), sz = size(rng);
        box = {{-sx, -sy, -sz}, {sx, sy, sz}};
      }
      g_mesh_triangles.push_back(triangles);
      scene_instance_init(handle, head, 0);
      SceneInstance& s = guest_ref<SceneInstance>(head);
      s.query_box = s.draw_box = box;
      s.category_mask = 1;
      // Scales the position range to an angle of -3 to 3 radians, a turn about the y axis.
      const float angle = pos(rng) * 0.001f;
      const Mat3 r = {{{std::cos(angle), 0, std::sin(angle)}, {0, 1, 0}, {-std::sin(angle), 0, std::cos(angle)}}};
      // The braced list is evaluated left to right, so x, y and z are drawn in that order; y is
      // kept within 30 units of zero.
      scene_instance_set_transform(handle, r, {pos(rng), pos(rng) * 0.01f, pos(rng)});
    }
  }
};

}  // namespace scene_bench
