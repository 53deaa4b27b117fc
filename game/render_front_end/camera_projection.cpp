// Lens and pose of a render view: the projection and camera-space planes from near, far and a
// field angle, the pose matrices, world planes and eye plane from an orientation and an eye,
// the look-at pose, the two lens routines of the screens' views and point projection.
#include <cstring>

#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/scene_objects/scene_objects_routines.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t F32_ONE = 0x3F800000;

uint32_t field(uint32_t view, size_t offset) { return view + static_cast<uint32_t>(offset); }

struct LensSizes {
  F87 width, height, vertical_field;
};

// The near-plane sizes for a horizontal field of `degrees` over the view's viewport.
LensSizes lens_sizes(uint32_t view, F87 n, F87 degrees) {
  const RenderView& v = render_view_at(view);
  const F87 t = tan87(F87(K_FLOAT_HALF()) * (F87(K_DEG_TO_RAD()) * degrees));
  const F87 w = F87(v.viewport[2] - v.viewport[0]);
  const F87 h = F87(v.viewport[3] - v.viewport[1]);
  const F87 vertical = F87(2.0) * atan2_87(((n * t) / (w / h)) / n, F87(1.0));
  return {t * (n + n), (n + n) * tan87(F87(K_FLOAT_HALF()) * vertical), vertical};
}

// Near and far, the near-plane sizes, the projection and the camera-space planes of a lens of
// near-plane width W and height H.
void write_lens(uint32_t view, F87 n, F87 f, F87 W, F87 H) {
  RenderView& v = render_view_at(view);
  const F87 q = f / (f - n);
  const F87 half = F87(K_FLOAT_HALF());
  v.near_distance = n.to_float();
  v.far_distance = f.to_float();
  v.half_width = (half * W).to_float();
  v.half_height = (half * H).to_float();
  v.aspect = (H * (F87(K_FLOAT_ONE()) / W)).to_float();
  std::memset(&v.projection, 0, sizeof(Mat4));
  v.projection.m[0][0] = ((n + n) * (F87(K_FLOAT_ONE()) / W)).to_float();
  v.projection.m[1][1] = ((n + n) / H).to_float();
  v.projection.m[2][2] = q.to_float();
  std::memcpy(&v.projection.m[2][3], &F32_ONE, 4);
  v.projection.m[3][2] = (-(n * q)).to_float();
  const float hw = (half * W).to_float(), hh = (half * H).to_float();
  // Through the dispatcher, so that the wide-screen host override sees the call.
  guest_call<void>(guest_addr::setup_view_frustum, guest_conv_cdecl, field(view, offsetof(RenderView, camera_planes)),
                   n.to_float(), f.to_float(), -hw, hw, hh, -hh);
}

// The view-projection and its inverse from the current lens and pose.
void combine_matrices(uint32_t view) {
  GuestStackFrame frame;
  const uint32_t inverse = frame.alloc<Mat4>();
  // Without room for the inverse the inverse product keeps its last value rather than be worked
  // out at guest 0 (the stack frame logs the refusal); the view-projection needs no work room.
  if (inverse) mat4_inverse(inverse, field(view, offsetof(RenderView, projection)));
  mat4_mul(field(view, offsetof(RenderView, view_projection)), field(view, offsetof(RenderView, view)),
           field(view, offsetof(RenderView, projection)));
  if (inverse)
    mat4_mul(field(view, offsetof(RenderView, inverse_view_projection)), inverse,
             field(view, offsetof(RenderView, camera_to_world)));
}

void set_viewport_from(uint32_t view, uint32_t rect) {
  const uint32_t viewport = field(view, offsetof(RenderView, viewport));
  if (rect == 0) screen_rect_full(viewport);
  else copy_rect(viewport, rect);
}

}  // namespace

void camera_setup_projection(uint32_t view, float n, float f, float degrees) {
  const LensSizes s = lens_sizes(view, n, degrees);
  render_view_at(view).field_angle = s.vertical_field.to_float();
  write_lens(view, n, f, s.width, s.height);
  combine_matrices(view);
}

uint32_t camera_update(uint32_t view, uint32_t orientation, uint32_t eye) {
  RenderView& v = render_view_at(view);
  const Vec3 e = guest_read<Vec3>(eye);
  const Mat3 R = guest_read<Mat3>(orientation);
  v.eye = e;
  v.orientation = R;
  Mat4& c = v.camera_to_world;
  Mat4& m = v.view;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      c.m[i][j] = R.m[j][i];
      m.m[i][j] = R.m[i][j];
    }
    c.m[i][3] = 0.0f;
    m.m[i][3] = 0.0f;
  }
  c.m[3][0] = e.x;
  c.m[3][1] = e.y;
  c.m[3][2] = e.z;
  c.m[3][3] = 1.0f;
  for (int j = 0; j < 3; ++j)
    m.m[3][j] = (-(F87(e.x) * F87(R.m[0][j]) + F87(e.y) * F87(R.m[1][j]) + F87(e.z) * F87(R.m[2][j]))).to_float();
  std::memcpy(&m.m[3][3], &F32_ONE, 4);
  combine_matrices(view);
  camera_world_planes(field(view, offsetof(RenderView, world_planes)), field(view, offsetof(RenderView, camera_planes)),
                      orientation, eye);
  {
    GuestStackFrame frame;
    const uint32_t identity = frame.alloc<Mat3>(), zero = frame.alloc<Vec3>();
    // Without room for the work matrix and vector the scratch planes keep their last values
    // rather than be worked out at guest 0 (the stack frame logs the refusal).
    if (identity && zero) {
      mat3_identity(identity);
      frustum_to_local(field(view, offsetof(RenderView, scratch_planes)),
                       field(view, offsetof(RenderView, world_planes)), identity, zero);
    }
  }
  RenderView& w = render_view_at(view);
  w.eye_plane.nx = R.m[0][2];
  w.eye_plane.ny = R.m[1][2];
  w.eye_plane.nz = R.m[2][2];
  w.eye_plane.d = (F87(0.0f) + (F87(e.x) * F87(R.m[0][2]) + F87(e.y) * F87(R.m[1][2]) + F87(e.z) * F87(R.m[2][2])))
                      .to_float();
  return field(view, offsetof(RenderView, eye_plane));
}

void camera_look_from_to(uint32_t view, uint32_t eye, uint32_t target, uint32_t up) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc<Mat3>();
  look_rotation(r, eye, target, up);
  camera_update(view, r, eye);
}

void look_rotation(uint32_t r, uint32_t eye, uint32_t target, uint32_t up) {
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<Vec3>(), x = frame.alloc<Vec3>(), y = frame.alloc<Vec3>();
  const Vec3 e = guest_read<Vec3>(eye), t = guest_read<Vec3>(target);
  guest_write<Vec3>(d, Vec3{(F87(t.x) - F87(e.x)).to_float(), (F87(t.y) - F87(e.y)).to_float(),
                            (F87(t.z) - F87(e.z)).to_float()});
  vec3_normalize(d);
  const auto cross = [](uint32_t out, const Vec3& a, const Vec3& b) {
    guest_write<Vec3>(out, Vec3{(F87(a.y) * F87(b.z) - F87(a.z) * F87(b.y)).to_float(),
                                (F87(a.z) * F87(b.x) - F87(a.x) * F87(b.z)).to_float(),
                                (F87(a.x) * F87(b.y) - F87(a.y) * F87(b.x)).to_float()});
  };
  cross(x, guest_read<Vec3>(up), guest_read<Vec3>(d));
  vec3_normalize(x);
  cross(y, guest_read<Vec3>(d), guest_read<Vec3>(x));
  vec3_normalize(y);
  const Vec3 X = guest_read<Vec3>(x), Y = guest_read<Vec3>(y), D = guest_read<Vec3>(d);
  guest_write<Mat3>(r, Mat3{{{X.x, Y.x, D.x}, {X.y, Y.y, D.y}, {X.z, Y.z, D.z}}});
}

void render_view_set_frustum(uint32_t view, float n, float f, float width, float height, uint32_t /*spare*/,
                             uint32_t rect) {
  const F87 N = n, W = width;
  RenderView& v = render_view_at(view);
  std::memset(&v.view, 0, sizeof(Mat4));
  for (int i = 0; i < 4; ++i) v.view.m[i][i] = 1.0f;
  v.field_angle = (F87(2.0) * atan2_87(W / (N + N), F87(1.0))).to_float();
  write_lens(view, n, f, width, height);
  camera_update(view, field(view, offsetof(RenderView, orientation)), view);
  render_view_at(view).spare = 0;
  set_viewport_from(view, rect);
}

void render_view_set_perspective(uint32_t view, float n, float f, float degrees, uint32_t spare, uint32_t rect) {
  set_viewport_from(view, rect);
  const LensSizes s = lens_sizes(view, n, degrees);
  render_view_at(view).field_angle = (F87(K_DEG_TO_RAD()) * F87(degrees)).to_float();
  render_view_set_frustum(view, n, f, s.width.to_float(), s.height.to_float(), spare,
                          field(view, offsetof(RenderView, viewport)));
}

void render_view_project_point(uint32_t view, uint32_t point, uint32_t x_out, uint32_t y_out) {
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<Vec3>(), q = frame.alloc<Vec3>();
  if (!d || !q) {
    // Without room to work in, the point is given as one not in view (the frame allocation says
    // why) rather than worked out at guest 0.
    guest_write<int32_t>(x_out, -1);
    guest_write<int32_t>(y_out, -1);
    return;
  }
  const RenderView& v = render_view_at(view);
  const Vec3 p = guest_read<Vec3>(point);
  guest_write<Vec3>(d, Vec3{(F87(p.x) - F87(v.eye.x)).to_float(), (F87(p.y) - F87(v.eye.y)).to_float(),
                            (F87(p.z) - F87(v.eye.z)).to_float()});
  vec3_normalize(d);
  const Vec3 dir = guest_read<Vec3>(d);
  const float* forward = v.camera_to_world.m[2];
  const F87 c = F87(dir.x) * F87(forward[0]) + F87(dir.y) * F87(forward[1]) + F87(dir.z) * F87(forward[2]);
  if (c < F87(K_FLOAT_ZERO())) {
    guest_write<int32_t>(x_out, -1);
    guest_write<int32_t>(y_out, -1);
    return;
  }
  mat4_project_point(q, point, field(view, offsetof(RenderView, view_projection)));
  const Vec3 s = guest_read<Vec3>(q);
  const RenderView& w = render_view_at(view);
  const F87 width = F87(w.viewport[2] - w.viewport[0]);
  const F87 height = F87(w.viewport[3] - w.viewport[1]);
  const F87 half = F87(K_FLOAT_HALF()), one = F87(K_FLOAT_ONE());
  const int32_t x = static_cast<int32_t>(crt_truncate((width * (half * (one + F87(s.x)))).v));
  const float y_factor = (half * (one + F87(s.y))).to_float();
  const int32_t y = static_cast<int32_t>(crt_truncate((height * F87(y_factor)).v));
  guest_write<int32_t>(x_out, w.viewport[0] + x);
  guest_write<int32_t>(y_out, w.viewport[3] - y);
}
