// Mesh instance draw-submit
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/meshes.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/vec3.h"
#include "game/models/model_draw.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

MeshInstance& mesh_at(uint32_t instance) { return guest_ref<MeshInstance>(instance); }

F87 dot(const Vec3& a, float x, float y, float z) { return F87(a.x) * F87(x) + F87(a.y) * F87(y) + F87(a.z) * F87(z); }

}  // namespace

// Builds an orthonormal basis whose third axis points from the eye to the instance, then writes it
// over the instance's rotation. The axes depend on one another in order: z from the offset, x from
// up and z, y from z and x.
void mesh_instance_face_camera(uint32_t instance, uint32_t view) {
  const Vec3 eye = render_view_at(view).eye;
  const Vec3 at = mesh_at(instance).head.position;
  Vec3 v{(F87(at.x) - F87(eye.x)).to_float(), (F87(at.y) - F87(eye.y)).to_float(),
         (F87(at.z) - F87(eye.z)).to_float()};
  // Without its vertical part the direction stays level, so the mesh turns about the y axis alone.
  // An offset of (3, 4, 0) becomes (3, 0, 0) and normalizes to (1, 0, 0).
  if (mesh_at(instance).flags & MESH_KEEP_UPRIGHT) v.y = 0.0f;
  GuestStackFrame frame;
  const uint32_t rows = frame.alloc<Mat3>(), up = frame.alloc<Vec3>();
  const uint32_t x = rows, y = rows + sizeof(Vec3), z = rows + 2 * sizeof(Vec3);
  guest_write(z, v);
  vec3_normalize(z);
  guest_write(up, Vec3{0.0f, 1.0f, 0.0f});
  vec3_cross(x, up, z);
  vec3_normalize(x);
  vec3_cross(y, z, x);
  vec3_normalize(y);
  // The axes were built as rows; the transpose puts them in the columns of the stored rotation.
  mat3_transpose(instance + offsetof(SceneInstance, rotation), rows);
}

// Picks a level of detail, clips the instance, then appends one render-list record per part that
// has a material. Each early return leaves the instance undrawn for this view and skips the light
// refresh at the end.
void mesh_instance_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t entry) {
  const uint32_t instance = resource_record(handle);
  if (instance == 0) return;
  // Must come before the records are made, because their world matrices are built from this
  // rotation.
  if (mesh_at(instance).flags & MESH_FACE_CAMERA) mesh_instance_face_camera(instance, view);
  const uint32_t mp = mesh_at(instance).mesh ? resource_record(mesh_at(instance).mesh) : 0;
  if (mp == 0) return;
  const MeshResource& mesh = guest_ref<MeshResource>(mp);
  const MeshInstance& m = mesh_at(instance);
  const RenderView& v = render_view_at(view);

  // The level of detail from the distance of the tree entry's centre in front of the eye.
  const Vec3 centre = guest_read<Vec3>(entry);
  // Signed distance along the eye plane's normal, scaled for the view: 120 units at a scale of 0.5
  // selects the level for 60.
  const float d = ((dot(centre, v.eye_plane.nx, v.eye_plane.ny, v.eye_plane.nz) - F87(v.eye_plane.d)) *
                   F87(render_view_depth_scale(view)))
                      .to_float();
  const int32_t first = model_lod_first_batch(mesh, d);
  if (first >= mesh.part_count) return;  // beyond the last level

  GuestStackFrame frame;
  const uint32_t planes = frame.alloc<PlaneSet>();
  const uint32_t clip = drawable_clip(view, instance, inside, planes);
  if (clip == 0) return;
  // Sorting depth is taken from plane 0 at the box corner nearest to it, and all parts share it.
  const Plane& p0 = guest_ref<PlaneSet>(planes).planes[0];
  Vec3 nearest, farthest;
  aabb_plane_vertices(m.head.draw_box, Vec3{p0.nx, p0.ny, p0.nz}, nearest, farthest);
  const float depth = (dot(nearest, p0.nx, p0.ny, p0.nz) - F87(p0.d)).to_float();

  bool fading = false;
  float fade = 0.0f;
  if (m.flags & MESH_FADING) {
    const uint32_t now = static_cast<uint32_t>(game_clock_ms());
    const uint32_t end = m.fade_start + m.fade_duration;
    if (now >= end) return;  // faded out
    fading = true;
    // The remaining share of the fade, from 1 down to 0. With a start of 1000 and a duration of
    // 500, time 1200 gives (1500 - 1200) / 500 = 0.6.
    fade = (F87(static_cast<double>(end - now)) / F87(static_cast<double>(m.fade_duration))).to_float();
  }

  for (int32_t i = 0; i < mesh_at(instance).part_count && i < MESH_PARTS; ++i) {
    MaterialRef& ref = mesh_at(instance).parts[i];
    // Written on every submit, so a part stops fading as soon as MESH_FADING is cleared.
    ref.flags = fading ? 1 : 0;
    if (fading) ref.fade_alpha = fade;
    const uint32_t material = ref.material ? resource_record(ref.material) : 0;
    if (material == 0) continue;
    const MaterialResource& mat = guest_ref<MaterialResource>(material);
    // A fading part needs blending even when its material is opaque.
    const uint32_t list = fading || mat.translucent == 1 ? RENDER_LIST_BLENDED : RENDER_LIST_OPAQUE;
    const uint32_t at = render_list_append(view, list);
    if (at == 0) continue;
    RenderListRecord& r = render_record_at(at);
    r.instance = handle;
    r.definition = ref.material;
    // Materials are indexed within one level, but mesh parts run over all levels: with first 6,
    // part 2 is recorded as 8.
    r.sub_index = static_cast<uint32_t>(first + i);
    r.key = mat.extra_a;
    r.depth = depth;
    r.clip = clip;
    r.draw = mesh_instance_draw_routine_word();
    mat4_from_mat3_pos(at + offsetof(RenderListRecord, world), instance + offsetof(SceneInstance, rotation),
                       instance + offsetof(SceneInstance, position));
  }
  if (!(mesh_at(instance).head.flags & 0x2))
    mesh_instance_refresh_lights(instance, instance + offsetof(SceneInstance, draw_box), entry);
}
