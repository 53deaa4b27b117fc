// The render view record: one camera view with its lens, pose, plane sets, matrices, viewport and
// two render lists, and the RenderListRecord its lists hold. The scene's culling and transforms
// read its plane sets; the render front end's routines create, fill, sort and draw it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/vec3.h"
#include "runtime/guest_memory.h"

struct Plane {
  float nx, ny, nz, d;  // a point p is inside when n . p >= d
};
struct PlaneSet {
  Plane planes[6];  // near, far, left, right, top, bottom
};
static_assert(sizeof(PlaneSet) == 96);

constexpr uint32_t RENDER_LIST_OPAQUE = 0;
constexpr uint32_t RENDER_LIST_BLENDED = 1;
constexpr uint32_t RENDER_LISTS = 2;

struct RenderView {
  Vec3 eye;
  Mat3 orientation;  // columns: right, up, forward in world space
  PlaneSet camera_planes;
  PlaneSet world_planes;
  PlaneSet scratch_planes;
  Mat4 view;            // world to camera
  Mat4 camera_to_world;  // row 2 the forward axis, row 3 the eye
  Mat4 projection;
  Mat4 view_projection;
  Mat4 inverse_view_projection;
  Plane eye_plane;  // {forward, forward . eye}
  float half_width, half_height, aspect;
  float near_distance, far_distance;
  float field_angle;  // radians
  uint32_t time_stamp;
  uint32_t spare;
  int32_t viewport[4];  // left, top, right, bottom
  int32_t counts[RENDER_LISTS];
  int32_t capacities[RENDER_LISTS];
  uint32_t records[RENDER_LISTS];  // capacity x RenderListRecord
  uint32_t order[RENDER_LISTS];    // capacity x record address, the drawing order after a sort
};
static_assert(sizeof(RenderView) == 752);
static_assert(offsetof(RenderView, orientation) == 12 && offsetof(RenderView, camera_planes) == 48);
static_assert(offsetof(RenderView, world_planes) == 144 && offsetof(RenderView, scratch_planes) == 240);
static_assert(offsetof(RenderView, view) == 336 && offsetof(RenderView, camera_to_world) == 400);
static_assert(offsetof(RenderView, projection) == 464 && offsetof(RenderView, view_projection) == 528);
static_assert(offsetof(RenderView, inverse_view_projection) == 592 && offsetof(RenderView, eye_plane) == 656);
static_assert(offsetof(RenderView, half_width) == 672 && offsetof(RenderView, field_angle) == 692);
static_assert(offsetof(RenderView, time_stamp) == 696 && offsetof(RenderView, spare) == 700);
static_assert(offsetof(RenderView, viewport) == 704 && offsetof(RenderView, counts) == 720);
static_assert(offsetof(RenderView, capacities) == 728 && offsetof(RenderView, records) == 736);
static_assert(offsetof(RenderView, order) == 744);

struct RenderListRecord {
  Mat4 world;
  uint32_t instance;    // ResourceHandle
  uint32_t definition;  // ResourceHandle; list 0 breaks key ties with its draw-order word
  uint32_t sub_index;
  uint32_t key;  // both lists: smallest first
  float depth;   // list 1: largest first within a key
  uint32_t clip;
  uint32_t draw;  // guest routine called as draw(view, record), cdecl
};
static_assert(sizeof(RenderListRecord) == 92);
static_assert(offsetof(RenderListRecord, instance) == 64 && offsetof(RenderListRecord, key) == 76);
static_assert(offsetof(RenderListRecord, depth) == 80 && offsetof(RenderListRecord, draw) == 88);

// Byte offset of the draw-order word in a definition's payload.
constexpr uint32_t DEFINITION_DRAW_ORDER = 80;
// The first growth of a list, doubled by every later one.
constexpr int32_t RENDER_LIST_FIRST_CAPACITY = 1024;

inline RenderView& render_view_at(uint32_t view) { return guest_ref<RenderView>(view); }
