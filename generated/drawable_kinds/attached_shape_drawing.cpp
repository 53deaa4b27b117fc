// Attached shape drawing
#include "generated/drawable_kinds/attached_shapes.h"
#include "generated/drawable_kinds/drawable_kinds.h"
#include "generated/drawable_kinds/drawable_kinds_constants.h"
#include "generated/drawable_kinds/drawable_kinds_routines.h"
#include "generated/effect_kinds/effect_kinds_constants.h"
#include "generated/game_shell/frame_loop.h"
#include "generated/math/mat4.h"
#include "generated/math/vec3.h"
#include "generated/models/model_draw.h"
#include "generated/models/model_instance.h"
#include "generated/render_front_end/render_view.h"
#include "generated/render_front_end/ssh_target.h"
#include "generated/resources/resource_types.h"
#include "generated/scene_objects/scene_objects.h"
#include "generated/terrain/terrain_grid.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

// Queues attached shapes for blended drawing and computes the alpha they fade with. A submit tests
// a box around the shape against the terrain, then the draw box against the view, and only then
// appends a render record, so a rejected shape leaves nothing in the list. The alpha is worked out
// separately, from the distance to the eye and the parent model's timed fade-in. Both entries give
// up when the handle has no record.
AttachedShape& shape_at(uint32_t shape) { return guest_ref<AttachedShape>(shape); }

F87 dot(const Vec3& a, const Plane& p) { return F87(a.x) * F87(p.nx) + F87(a.y) * F87(p.ny) + F87(a.z) * F87(p.nz); }

// The shape's position grown by r on every axis.
void grown_box(const AttachedShape& s, Vec3& lo, Vec3& hi) {
  // Lift and size add up to a half-width: with lift 2 and size 3, a shape at x = 10 spans 5 to 15.
  const F87 r = F87(s.lift) + F87(s.size);
  const Vec3& p = s.head.position;
  lo = {(F87(p.x) - r).to_float(), (F87(p.y) - r).to_float(), (F87(p.z) - r).to_float()};
  hi = {(F87(p.x) + r).to_float(), (F87(p.y) + r).to_float(), (F87(p.z) + r).to_float()};
}

// The parent model's timed fade-in as a factor of SHAPE_UNIT. A fade of no duration, one whose
// end has passed, or a parent that is no model counts as complete (the unsigned remaining time
// would otherwise wrap to a huge value, or divide by zero, and drive the alpha far below zero).
F87 parent_fade(uint32_t parent) {
  const uint32_t m = (parent >> 16) == MODEL_TYPE ? model_resolve(parent) : 0;
  if (m == 0 || !(model_at(m).mode_flags & MODEL_FADING_IN)) return F87(SHAPE_UNIT());
  const ModelInstance& model = model_at(m);
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  const uint32_t elapsed = now - model.fade_start;
  // Unsigned subtraction keeps the elapsed time right across a clock wrap. Past this test the
  // remaining time lies between 1 and the duration: start 1000, duration 400 and now 1100 leave
  // 300, so 0.75 is taken off SHAPE_UNIT.
  if (model.fade_duration == 0 || elapsed >= model.fade_duration) return F87(SHAPE_UNIT());
  const uint32_t left = model.fade_start + model.fade_duration - now;
  return F87(SHAPE_UNIT()) - F87(static_cast<double>(left)) / F87(static_cast<double>(model.fade_duration));
}

}  // namespace

uint32_t ssh_submit_record(uint32_t handle, uint32_t view, uint32_t inside, uint32_t draw) {
  const uint32_t shape = resource_record(handle);
  if (shape == 0) return 0;
  const AttachedShape& s = shape_at(shape);
  Vec3 lo, hi;
  grown_box(s, lo, hi);
  if (terrain_box_visible(s.terrain, lo, hi) == 0) return 0;
  GuestStackFrame frame;
  const uint32_t planes = frame.alloc<PlaneSet>();
  // The planes are filled even when `inside` skips the test, so plane 0 can be read below for any
  // non-zero clip.
  const uint32_t clip = drawable_clip(view, shape, inside, planes);
  if (clip == 0) return 0;
  const Plane& p0 = guest_ref<PlaneSet>(planes).planes[0];
  Vec3 nearest, farthest;
  aabb_plane_vertices(s.head.draw_box, Vec3{p0.nx, p0.ny, p0.nz}, nearest, farthest);
  const uint32_t at = render_list_append(view, RENDER_LIST_BLENDED);
  if (at == 0) return 0;
  RenderListRecord& r = render_record_at(at);
  r.instance = handle;
  r.definition = ssh_target().material_b;
  r.sub_index = 0;
  r.key = 0;
  // Depth is the signed distance from plane 0 to the box corner nearest it. Box and plane are both
  // in the shape's own frame, so no world transform is needed first.
  r.depth = (dot(nearest, p0) - F87(p0.d)).to_float();
  r.clip = clip;
  r.draw = draw;
  mat4_from_mat3_pos(at + offsetof(RenderListRecord, world), shape + offsetof(SceneInstance, rotation),
                     shape + offsetof(SceneInstance, position));
  return at;
}

// Writes `alpha` only when it returns true; on false the caller's value is left as it was.
bool ssh_shadow_alpha(uint32_t handle, uint32_t view, float& alpha) {
  const uint32_t shape = resource_record(handle);
  if (shape == 0) return false;
  const AttachedShape& s = shape_at(shape);
  const RenderView& v = render_view_at(view);
  // Distance is measured to the point `height_above` below the shape, not to the shape itself.
  const float ground_y = (F87(s.head.position.y) - F87(s.height_above)).to_float();
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<Vec3>();
  guest_write(d, Vec3{(F87(s.head.position.x) - F87(v.eye.x)).to_float(), (F87(ground_y) - F87(v.eye.y)).to_float(),
                      (F87(s.head.position.z) - F87(v.eye.z)).to_float()});
  const float length = vec3_length(d);
  const float dist = (F87(length) * F87(render_view_depth_scale(view))).to_float();
  if (dist > s.range) return false;  // a NaN is not greater: it draws
  // Falls linearly with distance: at 30 of a range of 40, 0.75 is taken off SHAPE_UNIT.
  const float near_fade = (F87(SHAPE_UNIT()) - F87(dist) / F87(s.range)).to_float();
  const float scaled = (F87(SHAPE_ALPHA_SCALE()) * F87(near_fade)).to_float();
  const float faded = (F87(scaled) * parent_fade(s.parent)).to_float();
  alpha = (F87(SHAPE_ALPHA_GAIN()) * F87(faded)).to_float();
  return true;
}
