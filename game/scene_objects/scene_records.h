// Scene objects and visibility: the records in guest memory. The loose quadtree (tree header,
// nodes, entries, bounding spheres), the head every placeable instance starts with, the per-type
// routine record, and the records of the scene queries (ray, ray hit, sphere sweep, collision
// triangle, triangle-list hit). Pointers are 32-bit guest addresses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/resources/mesh_type.h"

// ---------------------------------------------------------------- the quadtree
struct BoundSphere {
  float x, y, z, radius;
};
static_assert(sizeof(BoundSphere) == 16);

struct SceneQuadtree {
  uint32_t depth;      // levels; the root is level 0
  uint32_t nodes;      // node array; element 0 is the root
  uint32_t free_head;  // head of the free-entry list; 0 = pool exhausted
  uint32_t entries;    // the entry pool
  uint32_t capacity;   // entries in the pool
};
static_assert(sizeof(SceneQuadtree) == 20);

struct QuadtreeNode {
  uint32_t first_entry;  // head of the node's circular list; 0 = none
  int32_t count;         // entries of this node and all its descendants
  uint32_t parent;       // 0 for the root
  uint32_t children[4];  // all 0 in a leaf
  BoundSphere bounds;
};
static_assert(sizeof(QuadtreeNode) == 44);
static_assert(offsetof(QuadtreeNode, count) == 4 && offsetof(QuadtreeNode, children) == 12);
static_assert(offsetof(QuadtreeNode, bounds) == 28);

struct QuadtreeEntry {
  BoundSphere sphere;
  uint32_t user;  // the owning SceneInstance in the draw and query trees
  uint32_t next;  // in a node: next of the circular list; free: next free entry (0 at the end)
  uint32_t prev;
  uint32_t node;  // the node holding it (kept when the entry is removed)
};
static_assert(sizeof(QuadtreeEntry) == 32);
static_assert(offsetof(QuadtreeEntry, user) == 16 && offsetof(QuadtreeEntry, node) == 28);

// ---------------------------------------------------------------- the instance head
// Flag bits of SceneInstance::flags that the scene code reads.
constexpr uint32_t SCENE_NO_LIGHTS = 0x2;
constexpr uint32_t SCENE_NOT_DRAWN = 0x4;
constexpr uint32_t SCENE_NOT_QUERIED = 0x10;
constexpr uint32_t SCENE_PASS_THROUGH = 0x20;
constexpr uint32_t SCENE_OWN_QUERIED = 0x1000;
constexpr uint32_t SCENE_OWN_DRAWN = 0x2000;
constexpr uint32_t SCENE_OWN_ROTATION = 0x4000;
constexpr uint32_t SCENE_OWN_POSITION = 0x8000;
constexpr uint32_t SCENE_OWN_LIGHTS = 0x10000;
constexpr uint32_t SCENE_OWN_MASK =
    SCENE_OWN_QUERIED | SCENE_OWN_DRAWN | SCENE_OWN_ROTATION | SCENE_OWN_POSITION | SCENE_OWN_LIGHTS;

// The empty box of a head that bounds nothing: every minimum above every maximum.
inline constexpr Box EMPTY_BOX = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                                  {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};

struct SceneInstance {
  Mat3 rotation;
  Vec3 position;
  Mat3 relative_rotation;
  Vec3 relative_position;
  Box draw_box;   // in the instance's own frame
  Box query_box;  // in the instance's own frame
  uint32_t flags;
  uint32_t category_mask;
  uint32_t user_word;
  uint32_t handle;
  uint32_t parent;
  uint32_t first_child;
  uint32_t next_sibling;
  uint32_t prev_sibling;
  int32_t attach_point;  // -1 = the parent's own transform
  uint32_t draw_entry;   // QuadtreeEntry in the draw tree; 0 = none
  uint32_t query_entry;  // QuadtreeEntry in the query tree; 0 = none
};
static_assert(sizeof(SceneInstance) == 188);
static_assert(offsetof(SceneInstance, position) == 36 && offsetof(SceneInstance, relative_rotation) == 48);
static_assert(offsetof(SceneInstance, draw_box) == 96 && offsetof(SceneInstance, query_box) == 120);
static_assert(offsetof(SceneInstance, flags) == 144 && offsetof(SceneInstance, handle) == 156);
static_assert(offsetof(SceneInstance, attach_point) == 176 && offsetof(SceneInstance, query_entry) == 184);

// The routine slots of one resource type, in their order (slot numbers 1 to 10 as documented).
struct InstanceInterface {
  uint32_t unused;             // 1
  uint32_t transform_hook;     // 2 (handle, Mat3* rotation, Vec3* position)
  uint32_t draw_submit;        // 3 (handle, RenderView*, fully inside, QuadtreeEntry*)
  uint32_t sphere_test;        // 4 (handle, SphereSweepQuery*, BoundSphere* bound)
  uint32_t light_touch;        // 5 (handle, inside, BoundSphere* light sphere, light handle)
  uint32_t light_list_a;       // 6 (handle, uint32_t** list) -> capacity
  uint32_t light_list_b;       // 7
  uint32_t ray_test;           // 8 (handle, RayQuery*, flags, RayHit*)
  uint32_t resolver;           // 9 (handle) -> SceneInstance*
  uint32_t attach_transform;   // 10 (handle, index, Mat3* out, Vec3* out)
};
static_assert(sizeof(InstanceInterface) == 40);

constexpr uint32_t INSTANCE_INTERFACE_TYPES = 64;

// ---------------------------------------------------------------- queries
struct RayQuery {
  Vec3 origin;
  Vec3 direction;
  float length;
};
static_assert(sizeof(RayQuery) == 28);

constexpr uint32_t RAY_FIRST_HIT = 0x1;
constexpr uint32_t RAY_WANT_NORMAL = 0x2;
constexpr uint32_t RAY_BACK_FACES = 0x4;

struct RayHit {
  uint32_t ignore_handle_a;
  uint32_t ignore_handle_b;
  uint32_t ignore_categories;
  uint32_t hit_handle;
  float distance;
  Vec3 normal;
  Vec3 point;
};
static_assert(sizeof(RayHit) == 44);
static_assert(offsetof(RayHit, distance) == 16 && offsetof(RayHit, point) == 32);

struct SphereSweepQuery {
  Vec3 start;
  float radius;
  Vec3 motion;
  uint32_t ignore_handle;
  uint32_t ignore_categories;
  int32_t excluded_surface;
  uint32_t excluded_handle;
  uint32_t hit_handle;
  Vec3 direction;
  float length;
  float best_distance;
  Vec3 contact;
  int32_t overlap;
  float overlap_depth;
  Vec3 push_out;
  int32_t surface;
};
static_assert(sizeof(SphereSweepQuery) == 104);
static_assert(offsetof(SphereSweepQuery, hit_handle) == 44 && offsetof(SphereSweepQuery, length) == 60);
static_assert(offsetof(SphereSweepQuery, overlap) == 80 && offsetof(SphereSweepQuery, surface) == 100);

struct CollisionTriangle {
  Vec3 p[3];
  Vec3 normal;
  float distance;  // a point P lies normal . P - distance in front of the face
  struct EdgePlane {
    Vec3 normal;
    float distance;
  } edge_planes[3];  // normals point into the triangle
  Vec3 edge_direction[3];
  float edge_length[3];
};
static_assert(sizeof(CollisionTriangle) == 148);
static_assert(offsetof(CollisionTriangle, distance) == 48 && offsetof(CollisionTriangle, edge_planes) == 52);
static_assert(offsetof(CollisionTriangle, edge_direction) == 100 &&
              offsetof(CollisionTriangle, edge_length) == 136);

struct TriangleRayHit {
  float t;
  Vec3 point;
  Vec3 normal;
  float u, v;
};
static_assert(sizeof(TriangleRayHit) == 36);
