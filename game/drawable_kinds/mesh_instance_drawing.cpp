// Mesh instance drawing
#include <cmath>
#include <cstdint>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "game/drawable_kinds/meshes.h"
#include "game/math/mat4.h"
#include "game/math/math_x87.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t PRIMITIVE_TRIANGLE_LIST = 5;
constexpr uint32_t MTL_UNLIT = 0x40;
// The fog state (deferred) and the value set_fog gives it.
constexpr uint32_t RS_FOG = 93, FOG_ON = 3;

MeshInstance& mesh_at(uint32_t instance) { return guest_ref<MeshInstance>(instance); }


void set_light_constants(const MeshInstance& m, const MaterialResource& mat) {
  GuestStackFrame frame;
  const uint32_t ambient = frame.alloc<Vec3>();
  get_ambient_light_color(ambient);
  const Vec3 c = guest_read<Vec3>(ambient);
  float direction[4] = {0, 0, 0, 1.0f}, colour[4] = {0, 0, 0, 1.0f};
  const uint32_t lp = m.first_lights[0] ? resource_record(m.first_lights[0]) : 0;
  if (lp != 0 && (guest_ref<Light>(lp).kind & LIGHT_KIND_DIRECTIONAL)) {
    const Light& l = guest_ref<Light>(lp);
    direction[0] = l.position.x, direction[1] = l.position.y, direction[2] = l.position.z;
    colour[0] = (F87(mat.diffuse[0]) * F87(l.color.x)).to_float();
    colour[1] = (F87(mat.diffuse[1]) * F87(l.color.y)).to_float();
    colour[2] = (F87(mat.diffuse[2]) * F87(l.color.z)).to_float();
  }
  vertex_constant4(115, (F87(c.x) + F87(mat.emissive[0])).to_float(), (F87(c.y) + F87(mat.emissive[1])).to_float(),
       (F87(c.z) + F87(mat.emissive[2])).to_float(), mat.opacity);
  vertex_constant4(116, direction[0], direction[1], direction[2], direction[3]);
  vertex_constant4(117, colour[0], colour[1], colour[2], colour[3]);
}

void draw_animated(const MeshInstance& m, const MeshResource& mesh, const MaterialResource& mat, const MeshPart& part,
                   uint32_t view, uint32_t record) {
  d3d_bind_resource(0, 0);
  const bool unlit = (mat.material_flags & MTL_UNLIT) || (mesh.vertex_flags & MSH_VERTEX_COLOURS);
  const uint32_t stream = unlit ? MESH_UNLIT_PROGRAM_STREAM : MESH_LIT_PROGRAM_STREAM;
  vertex_stream_bind(stream, 0);
  const uint32_t buffer = vertex_stream_buffer(stream);
  if (!unlit) set_light_constants(m, mat);
  const MeshFrames f = mesh_instance_choose_frames(m, mesh, render_view_at(view).time_stamp);
  const uint32_t per_frame = mesh.buffer_words[0];
  GuestStackFrame frame;
  const uint32_t sources = frame.alloc(36);
  const uint32_t words[9] = {mesh.set_buffer, 24, (part.first_vertex + per_frame * static_cast<uint32_t>(f.current)) * 24,
                             mesh.set_buffer, 24, (part.first_vertex + per_frame * static_cast<uint32_t>(f.next)) * 24,
                             mesh.shared_buffer, 12, part.first_vertex * 12};
  for (uint32_t i = 0; i < 9; ++i) guest_write<uint32_t>(sources + 4 * i, words[i]);
  d3d_set_vertex_arrays(buffer, 3, sources);

  const uint32_t product = frame.alloc<Mat4>();
  mat4_mul_transposed(product, record + offsetof(RenderListRecord, world), view + offsetof(RenderView, view_projection));
  d3d_set_vertex_shader_constant16(96, product);
  vertex_constant4(100, f.blend, (F87(MESH_BLEND_UNIT()) - F87(f.blend)).to_float(), 0.0f, 1.0f);
  mat4_mul_transposed(product, record + offsetof(RenderListRecord, world), view + offsetof(RenderView, view));
  d3d_set_vertex_shader_constants(108, product, 3);  // twelve floats: three registers

  RenderGlobals& g = render_globals();
  g.format_switch = 0;
  if (g.render_states[RS_FOG] != 0) render_state_set(RS_FOG, 0);
  d3d_draw_indexed_vertices(PRIMITIVE_TRIANGLE_LIST, part.part_index_count, part.part_indices);
  if (g.render_states[RS_FOG] != FOG_ON) render_state_set(RS_FOG, FOG_ON);
  g.format_switch = 1;
  d3d_set_vertex_arrays(0, 0, 0);
}

}  // namespace

MeshFrames mesh_instance_choose_frames(const MeshInstance& m, const MeshResource& mesh, uint32_t time_stamp) {
  const F87 elapsed(static_cast<double>(time_stamp - m.anim_start));
  const float rate = guest_ref<float>(guest_addr_of(mesh.buffer_words[1]));
  const float p = (elapsed * F87(rate) * F87(MESH_FRAME_SCALE())).to_float();
  double whole = 0.0;
  const float f = static_cast<float>(std::modf(static_cast<double>(p), &whole));
  const int32_t i = math87::float_to_int_trunc(p);
  const int32_t n = mesh.vertex_set_count;
  const uint32_t mode = m.anim_mode;
  // Frame counts for which a mode has no valid divisor draw the first frame.
  if (mode & MESH_ANIM_BACK_AND_FORTH) {
    const int32_t last = n - 1;
    if (last <= 0 || i < 0) return {0, 0, 0.0f};
    const int32_t r = i % (2 * last);
    if (r > last) return {2 * last - r, 2 * last - r - 1, f};
    return {r, r == last ? last - 1 : r + 1, f};
  }
  if (mode & MESH_ANIM_ONCE) {
    if (n <= 0 || i < 0) return {0, 0, 0.0f};
    if (p >= static_cast<float>(n)) return {n - 1, n - 1, 0.0f};
    const int32_t c = i % n;
    return c + 1 == n ? MeshFrames{c, c, 0.0f} : MeshFrames{c, c + 1, f};
  }
  if (mode & MESH_ANIM_LOOP) {
    if (n <= 0 || i < 0) return {0, 0, 0.0f};
    const int32_t c = i % n;
    return {c, c + 1 == n ? 0 : c + 1, f};
  }
  if (mode & MESH_ANIM_RANGE) {
    const int32_t first = m.anim_frame_a, last = m.anim_frame_b;
    const int32_t count = last - first + 1;
    if (count <= 0 || first < 0 || last >= n || i < 0) return {0, 0, 0.0f};
    const int32_t c = first + i % count;
    return {c, c == last ? first : c + 1, f};
  }
  if (mode & MESH_ANIM_FIXED) {
    if (m.anim_frame_a < 0 || m.anim_frame_a >= n || m.anim_frame_b < 0 || m.anim_frame_b >= n) return {0, 0, 0.0f};
    return {m.anim_frame_a, m.anim_frame_b, m.anim_blend};
  }
  return {0, 0, 0.0f};
}

void mesh_instance_draw(uint32_t view, uint32_t record) {
  const RenderListRecord& r = render_record_at(record);
  const uint32_t instance = r.instance ? resource_record(r.instance) : 0;
  if (instance == 0) return;
  const MeshInstance& m = mesh_at(instance);
  const uint32_t mp = m.mesh ? resource_record(m.mesh) : 0;
  const uint32_t material = r.definition ? resource_record(r.definition) : 0;
  if (mp == 0 || material == 0) return;
  const MeshResource& mesh = guest_ref<MeshResource>(mp);
  const uint32_t per_level = mesh.mesh_info_a;
  // A part index from another mesh (the record outlived a mesh change) draws nothing.
  if (mesh.parts == 0 || per_level == 0 || r.sub_index >= static_cast<uint32_t>(mesh.part_count)) return;
  const MeshPart& part = guest_ref<MeshPart>(mesh.parts + r.sub_index * sizeof(MeshPart));
  const uint32_t k = r.sub_index % per_level;
  if (part.part_vertex_count == 0 || k >= static_cast<uint32_t>(MESH_PARTS)) return;
  const MaterialResource& mat = guest_ref<MaterialResource>(material);
  bind_draw_resource(instance + offsetof(MeshInstance, parts) + k * sizeof(MaterialRef), view);
  if (mesh.mesh_flags & MSH_BUFFERS) {
    draw_animated(m, mesh, mat, part, view, record);
    return;
  }
  if (mesh.vertex_stream < 0) return;  // the vertices are not in a shared stream
  select_vertex_format(static_cast<uint32_t>(mesh.vertex_stream));
  if ((mat.material_flags & MTL_UNLIT) || (mesh.vertex_flags & MSH_VERTEX_COLOURS))
    bind_lights(0, 0, 0);
  else
    bind_lights(instance + offsetof(MeshInstance, first_lights), instance + offsetof(MeshInstance, second_lights),
                MESH_LIGHTS);
  set_world_transform(record + offsetof(RenderListRecord, world));
  d3d_bind_resource(0, static_cast<uint32_t>(mesh.stream_first_vertex) + part.first_vertex);
  d3d_draw_indexed_vertices(PRIMITIVE_TRIANGLE_LIST, part.part_index_count, part.part_indices);
}
