// Attached shape drawing
#include <bit>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/mat4.h"
#include "game/math/vec3.h"
#include "game/models/model_draw.h"
#include "game/math/rect.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/model_parts.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/ssh_target.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/terrain_passes.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/d3d/d3d.h"

namespace {

AttachedShape& shape_at(uint32_t shape) { return guest_ref<AttachedShape>(shape); }

F87 dot(const Vec3& a, const Plane& p) { return F87(a.x) * F87(p.nx) + F87(a.y) * F87(p.ny) + F87(a.z) * F87(p.nz); }

// The shape's position grown by r on every axis.
void grown_box(const AttachedShape& s, Vec3& lo, Vec3& hi) {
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
  if (model.fade_duration == 0 || elapsed >= model.fade_duration) return F87(SHAPE_UNIT());
  const uint32_t left = model.fade_start + model.fade_duration - now;
  return F87(SHAPE_UNIT()) - F87(static_cast<double>(left)) / F87(static_cast<double>(model.fade_duration));
}

// Stage-state numbers and values of the terrain pass under a shape: coordinates generated from
// the camera-space position, three of them, divided by the last.
constexpr uint32_t ST_TRANSFORM_FLAGS = 21, ST_TEXCOORD_INDEX = 28;
constexpr uint32_t PROJECTED_THREE = 0x103, CAMERA_SPACE_POSITION = 0x20000;
// The silhouette's viewport inside the 512 x 512 texture: its outer rows and columns stay clear.
constexpr int32_t SILHOUETTE_FIRST = 1, SILHOUETTE_LAST = 510;
constexpr uint32_t CLEAR_COLOUR_CHANNELS = 0xF0;

// Binds `material` alone (every other field of its reference 0) for `view`, without device lights.
void bind_material_only(uint32_t material, uint32_t view) {
  GuestStackFrame frame;
  const uint32_t ref = frame.alloc<MaterialRef>();
  guest_write(ref, MaterialRef{});
  guest_write<uint32_t>(ref + offsetof(MaterialRef, material), material);
  bind_draw_resource(ref, view);
  bind_lights(0, 0, 0);
}

// The projector's view matrix at `out`: its axes' rows, and the eye (position less the projector
// offset) moved onto each axis.
void projector_view(const AttachedShape& s, uint32_t out) {
  const Mat3& a = s.projector_axes;
  const Vec3& p = s.head.position;
  const F87 ex = F87(p.x) - F87(s.projector_offset.x), ey = F87(p.y) - F87(s.projector_offset.y),
            ez = F87(p.z) - F87(s.projector_offset.z);
  Mat4 v{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v.m[i][j] = a.m[i][j];
  for (int j = 0; j < 3; ++j)
    v.m[3][j] = (-(ex * F87(a.m[0][j]) + ey * F87(a.m[1][j]) + ez * F87(a.m[2][j]))).to_float();
  v.m[3][3] = 1.0f;
  guest_write(out, v);
}

}  // namespace

void ssh_draw_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t) {
  ssh_submit_record(handle, view, inside, ssh_draw_routine_word());
}

void ssh_draw(uint32_t view, uint32_t record) {
  const uint32_t handle = render_record_at(record).instance;
  const uint32_t shape = handle ? resource_record(handle) : 0;
  if (shape == 0) return;
  float alpha;
  if (!ssh_shadow_alpha(handle, view, alpha)) return;  // beyond its range: nothing is touched
  Vec3 lo, hi;
  grown_box(shape_at(shape), lo, hi);
  GuestStackFrame frame;
  const uint32_t v = frame.alloc<Mat4>(), camera_to_projector = frame.alloc<Mat4>(), t = frame.alloc<Mat4>();
  projector_view(shape_at(shape), v);
  // Camera space to the projector's texture space.
  mat4_mul(camera_to_projector, view + offsetof(RenderView, camera_to_world), v);
  mat4_mul(t, camera_to_projector, shape + offsetof(AttachedShape, texture_projection));
  ssh_draw_silhouette(view, handle, v, shape + offsetof(AttachedShape, projection));
  const uint32_t material = ssh_target().material_b;
  material_set_alpha(material, std::bit_cast<uint32_t>(alpha));
  bind_material_only(material, view);
  set_texture_transform(t, 0);
  texture_stage_state_set(0, ST_TRANSFORM_FLAGS, PROJECTED_THREE);
  texture_stage_state_set(0, ST_TEXCOORD_INDEX, CAMERA_SPACE_POSITION);
  terrain_draw_patches_under_box(shape_at(shape).terrain, lo, hi);
}

void ssh_draw_silhouette(uint32_t view, uint32_t handle, uint32_t projector_view_matrix, uint32_t projection) {
  const uint32_t shape = handle ? resource_record(handle) : 0;
  if (shape == 0 || !ssh_target().ready) return;
  GuestStackFrame frame;
  const uint32_t kept = frame.alloc<uint32_t>(), kept_depth = frame.alloc<uint32_t>(), rect = frame.alloc(16);
  d3d_get_render_target_surface(kept);
  d3d_get_depth_stencil_surface(kept_depth);
  const uint32_t surface = d3d_get_surface_level(ssh_target().texture, 0);
  if (surface == 0) {
    // No surface over the texture: the clear would fall on the view's own target.
    log_line("[RENDER] the silhouette texture gives no surface; no silhouette is drawn");
    d3d_release_resource(guest_read<uint32_t>(kept));
    d3d_release_resource(guest_read<uint32_t>(kept_depth));
    return;
  }
  d3d_set_render_target(surface, 0);
  d3d_clear(0, 0, CLEAR_COLOUR_CHANNELS, 0, 0.0f, 0);
  set_rect(rect, SILHOUETTE_FIRST, SILHOUETTE_FIRST, SILHOUETTE_LAST, SILHOUETTE_LAST);
  display_set_viewport(rect);
  bind_material_only(ssh_target().material_a, view);
  set_projection_transform(projection);
  set_view_transform(projector_view_matrix);
  const uint32_t parent = shape_at(shape).parent;
  if ((parent >> 16) == MODEL_TYPE) model_draw_parts_alpha(parent);
  set_projection_transform(view + offsetof(RenderView, projection));
  set_view_transform(view + offsetof(RenderView, view));
  d3d_set_render_target(guest_read<uint32_t>(kept), guest_read<uint32_t>(kept_depth));
  display_set_viewport(view + offsetof(RenderView, viewport));
  d3d_release_resource(guest_read<uint32_t>(kept));
  d3d_release_resource(guest_read<uint32_t>(kept_depth));
  d3d_release_resource(surface);
}

uint32_t ssh_submit_record(uint32_t handle, uint32_t view, uint32_t inside, uint32_t draw) {
  const uint32_t shape = resource_record(handle);
  if (shape == 0) return 0;
  const AttachedShape& s = shape_at(shape);
  Vec3 lo, hi;
  grown_box(s, lo, hi);
  if (terrain_box_visible(s.terrain, lo, hi) == 0) return 0;
  GuestStackFrame frame;
  const uint32_t planes = frame.alloc<PlaneSet>();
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
  r.depth = (dot(nearest, p0) - F87(p0.d)).to_float();
  r.clip = clip;
  r.draw = draw;
  mat4_from_mat3_pos(at + offsetof(RenderListRecord, world), shape + offsetof(SceneInstance, rotation),
                     shape + offsetof(SceneInstance, position));
  return at;
}

bool ssh_shadow_alpha(uint32_t handle, uint32_t view, float& alpha) {
  const uint32_t shape = resource_record(handle);
  if (shape == 0) return false;
  const AttachedShape& s = shape_at(shape);
  const RenderView& v = render_view_at(view);
  const float ground_y = (F87(s.head.position.y) - F87(s.height_above)).to_float();
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<Vec3>();
  guest_write(d, Vec3{(F87(s.head.position.x) - F87(v.eye.x)).to_float(), (F87(ground_y) - F87(v.eye.y)).to_float(),
                      (F87(s.head.position.z) - F87(v.eye.z)).to_float()});
  const float length = vec3_length(d);
  const float dist = (F87(length) * F87(render_view_depth_scale(view))).to_float();
  if (dist > s.range) return false;  // a NaN is not greater: it draws
  const float near_fade = (F87(SHAPE_UNIT()) - F87(dist) / F87(s.range)).to_float();
  const float scaled = (F87(SHAPE_ALPHA_SCALE()) * F87(near_fade)).to_float();
  const float faded = (F87(scaled) * parent_fade(s.parent)).to_float();
  alpha = (F87(SHAPE_ALPHA_GAIN()) * F87(faded)).to_float();
  return true;
}
