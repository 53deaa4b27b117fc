// Model parts: the deformation arrays of a part with a deformable mesh, and the three walks that
// draw a model instance part by part (the vertex-program path of render-list records with the
// level of detail and an outline pass, the plain fixed-function path, and the shadow-texture
// alpha path). Part data that points outside its mesh (a reference count above eight, a group
// past the mesh's group count) is refused with a log line and not drawn.
#include "game/render_front_end/model_parts.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/render_front_end/render_upper_calls.h"
#include "game/system_library/game_clock.h"
#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/vec3.h"
#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"

namespace {

// These bits belong to three different words: the mesh's flags, the material's options and the
// first word of a texture record.
constexpr uint32_t MESH_DEFORMABLE = 0x1, NO_SECOND_PASS = 0x2, TEXTURE_SHAPES_SHADOW = 0x1;
constexpr uint32_t TRIANGLE_LIST = 5;

uint32_t resolve(uint32_t handle) { return handle && handle <= 0xFFFFFFu ? resource_record(handle) : 0u; }

// Does no range check; callers keep the index within the instance's part count.
uint32_t part_address(const ModelInstance& inst, int32_t i) { return inst.parts + i * sizeof(InstancePart); }

// The reference count of a part, or -1 (with a log line) when it is negative or above eight.
int32_t checked_refs(const InstancePart& p, uint32_t instance) {
  // Zero is a valid count and simply draws nothing.
  if (p.slot_count >= 0 && p.slot_count <= PART_SLOTS) return p.slot_count;
  // One counter is shared by this message, the group message and the material index message, so a
  // burst of one kind uses up the allowance of the others.
  if (rate_first(render_front_end_state().logs.damaged_part, 16))
    log_line("[RENDER] model %08x: part with %d material references (at most 8); not drawn", instance, p.slot_count);
  return -1;
}

// Group `g` of the mesh, or null (with a log line) when it lies past the mesh's group count.
const MeshPart* checked_group(const MeshResource& mesh, uint32_t g, uint32_t instance) {
  // Groups lie 24 bytes apart, so group 3 starts at parts + 72.
  if (mesh.parts && g < static_cast<uint32_t>(mesh.part_count)) return &guest_ref<MeshPart>(mesh.parts + g * 24);
  if (rate_first(render_front_end_state().logs.damaged_part, 16))
    log_line("[RENDER] model %08x: group %u past the mesh's %d groups; not drawn", instance, g, mesh.part_count);
  return nullptr;
}

// Binds the group's vertices and gives the base vertex.
uint32_t vertex_source(const MeshResource& mesh, const InstancePart& part, const MeshPart& group) {
  // A static mesh already sits in a vertex stream, so only the format is selected and the base
  // computed: a mesh starting at 1000 with a group starting at 24 gives 1024. A deformable one is
  // copied into a stream at each call, and the fill returns the base.
  if (!(mesh.mesh_flags & MESH_DEFORMABLE)) {
    select_vertex_format(static_cast<uint32_t>(mesh.vertex_stream));
    return static_cast<uint32_t>(mesh.stream_first_vertex) + group.first_vertex;
  }
  // The group's first vertex offsets each array by its own element size: 12 bytes for positions
  // and normals, 8 for texture coordinates, 4 for colours. Vertex 10 is at 120, 80 and 40.
  const uint32_t f = group.first_vertex;
  const uint32_t positions = part.skin_positions + 12 * f;
  // A missing array must stay 0; adding the offset would turn it into a false address.
  const uint32_t texcoords = mesh.vertex_uvs ? mesh.vertex_uvs + 8 * f : 0u;
  // Vertex colours and normals are alternatives here: a mesh with colours is filled without its
  // normals.
  if (!mesh.vertex_colours)
    return vertex_stream_fill_b(group.part_vertex_count, positions, part.skin_normals + 12 * f, texcoords);
  return vertex_stream_fill_a(group.part_vertex_count, positions, texcoords, mesh.vertex_colours + 4 * f);
}

// The indices count from the base vertex bound here, so the base must come from vertex_source for
// the same group.
void draw_group(uint32_t base, const MeshPart& group) {
  d3d_bind_resource(0, base);
  d3d_draw_indexed_vertices(TRIANGLE_LIST, group.part_index_count, group.part_indices);
}

// A deformable part without its arrays cannot be drawn.
bool part_ready(const MeshResource& mesh, const InstancePart& part) {
  // The arrays can be absent on a deformable part, since model_part_alloc leaves both fields 0
  // when memory runs out.
  return !(mesh.mesh_flags & MESH_DEFORMABLE) || (part.skin_positions && part.skin_normals);
}

// The world matrix of a part: node pose x W for a static mesh, W for a deformable one.
void part_world(uint32_t out, const ModelInstance& inst, const MeshResource& mesh, const InstancePart& part, uint32_t w) {
  // A part without poses or with a negative node also falls back to the instance matrix alone.
  if ((mesh.mesh_flags & MESH_DEFORMABLE) || !inst.poses || part.node < 0) {
    mat4_copy(out, w);
    return;
  }
  // Poses are 64-byte matrices, so node 3 is at poses + 192.
  mat4_mul_affine(out, inst.poses + 64 * static_cast<uint32_t>(part.node), w);
}

// The scratch address needs 16 bytes and loses its contents, so the caller must be done with what
// it held.
void put4(uint32_t reg, uint32_t scratch, float a, float b, float c, float d) {
  const float v[4] = {a, b, c, d};
  std::memcpy(g2h(scratch), v, 16);
  d3d_set_vertex_shader_constant4(reg, scratch);
}

// The instance matrix W from the scene head's rotation and position.
void instance_matrix(uint32_t w, uint32_t instance_payload) {
  // Reads the scene fields at the start of the payload, so a model instance must begin with the
  // layout of SceneInstance.
  mat4_from_mat3_pos(w, instance_payload + offsetof(SceneInstance, rotation),
                     instance_payload + offsetof(SceneInstance, position));
}

// The plain and alpha walks: every part whose mesh resolves, its world transform set, every
// group of level 0; `each(ref, base, group)` draws one.
template <class Each>
void walk_level0(uint32_t instance, uint32_t payload, Each each) {
  // Takes no account of depth or of PART_HIDDEN, unlike model_draw_parts.
  const ModelInstance& inst = guest_ref<ModelInstance>(payload);
  GuestStackFrame frame;
  const uint32_t w = frame.alloc(64), world = frame.alloc(64);
  // All parts share this matrix, so it is built once; part_world writes to the second matrix and
  // leaves it intact.
  instance_matrix(w, payload);
  for (int32_t i = 0; i < inst.part_count; ++i) {
    const InstancePart& part = guest_ref<InstancePart>(part_address(inst, i));
    const uint32_t mesh_record = resolve(part.mesh);
    if (!mesh_record) continue;
    const MeshResource& mesh = guest_ref<MeshResource>(mesh_record);
    const int32_t refs = checked_refs(part, instance);
    // A refused part is skipped alone and the rest of the model is still drawn.
    if (refs < 0 || !part_ready(mesh, part)) continue;
    part_world(world, inst, mesh, part, w);
    set_world_transform(world);
    for (int32_t k = 0; k < refs; ++k) {
      const MeshPart* group = checked_group(mesh, static_cast<uint32_t>(k), instance);
      // Group numbers only rise, so once one is past the end the part's remaining ones are too.
      if (!group) break;
      each(part.slots[k], mesh, part, *group);
    }
  }
}

}  // namespace

// Gives a deformable part zero-filled position and normal arrays, one 12-byte entry per vertex,
// and ends with both or neither. A part whose mesh is not deformable is left with none.
void model_part_alloc(uint32_t instance_payload, int32_t index) {
  const ModelInstance& inst = guest_ref<ModelInstance>(instance_payload);
  if (index < 0 || index >= inst.part_count || !inst.parts) return;
  // Old arrays go first, so calling this again for the same part does not leak them.
  model_free_part(instance_payload, index);
  InstancePart& part = guest_ref<InstancePart>(part_address(inst, index));
  const uint32_t mesh_record = resolve(part.mesh);
  if (!mesh_record) return;
  const MeshResource& mesh = guest_ref<MeshResource>(mesh_record);
  if (!(mesh.mesh_flags & MESH_DEFORMABLE) || mesh.vertex_count <= 0) return;
  const uint32_t positions = crt_calloc(static_cast<uint32_t>(mesh.vertex_count), 12);
  // Normals are tried only after positions succeed, so the single test below catches either
  // failure.
  const uint32_t normals = positions ? crt_calloc(static_cast<uint32_t>(mesh.vertex_count), 12) : 0u;
  if (!normals) {
    crt_free(positions);
    log_line("[RENDER] no memory for the deformation arrays of %d vertices", mesh.vertex_count);
    return;
  }
  InstancePart& p = guest_ref<InstancePart>(part_address(inst, index));
  p.skin_positions = positions;
  p.skin_normals = normals;
}

void model_free_part(uint32_t instance_payload, int32_t index) {
  const ModelInstance& inst = guest_ref<ModelInstance>(instance_payload);
  if (index < 0 || index >= inst.part_count || !inst.parts) return;
  InstancePart& part = guest_ref<InstancePart>(part_address(inst, index));
  if (part.skin_positions) crt_free(part.skin_positions);
  if (part.skin_normals) crt_free(part.skin_normals);
  // Clearing the fields keeps a second call from freeing the same memory and makes part_ready
  // refuse the part.
  part.skin_positions = part.skin_normals = 0;
}

// Counts the leading thresholds that the depth has reached, four at most; a negative threshold
// ends the list. With 10, 30, -1 a depth of 20 gives level 1, and a depth of exactly 30 gives
// level 2.
uint32_t model_part_level(uint32_t mesh_record, float depth) {
  const MeshResource& mesh = guest_ref<MeshResource>(mesh_record);
  uint32_t level = 0;
  const uint32_t count = std::min<uint32_t>(mesh.mesh_info_b, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // The thresholds are stored as words holding float bit patterns, so they are reinterpreted,
    // not converted.
    const float threshold = std::bit_cast<float>(mesh.mesh_info_words[i]);
    if (threshold < MODEL_ZERO_BOUND || threshold > depth) break;
    ++level;
  }
  return level;
}

// Draws only those groups of the instance that use the record's one material, so a model with
// several materials needs a record for each.
void model_draw_parts(uint32_t view, uint32_t record) {
  const RenderListRecord& rec = render_record_at(record);
  const uint32_t payload = resolve(rec.instance), material_record = resolve(rec.definition);
  if (!payload || !material_record || !view) return;
  // The index is used below to compute an address inside the instance, so it must be checked
  // first.
  if (rec.sub_index >= static_cast<uint32_t>(MODEL_MATERIALS)) {
    if (rate_first(render_front_end_state().logs.damaged_part, 16))
      log_line("[RENDER] model %08x: material index %u out of range", rec.instance, rec.sub_index);
    return;
  }
  const ModelInstance& inst = guest_ref<ModelInstance>(payload);
  const MaterialResource& material = guest_ref<MaterialResource>(material_record);
  const RenderView& v = render_view_at(view);
  bind_draw_resource(payload + offsetof(ModelInstance, materials) + rec.sub_index * sizeof(MaterialRef), view);
  // A count of 0 binds no lights and switches fixed-function lighting off; the light direction
  // reaches the vertex program as a constant instead.
  bind_lights(0, 0, 0);
  RenderGlobals& g = render_globals();
  // This switch and state 93 are set back after the loops, so the code between must not return
  // early.
  g.format_switch = 0;
  render_state_set(93, 0);
  GuestStackFrame frame;
  const uint32_t w = frame.alloc(64), world = frame.alloc(64), product = frame.alloc(64), c = frame.alloc(16);
  const uint32_t d = frame.alloc(12);
  instance_matrix(w, payload);
  for (int32_t i = 0; i < inst.part_count; ++i) {
    const InstancePart& part = guest_ref<InstancePart>(part_address(inst, i));
    if (!part.mesh || (part.part_flags & PART_HIDDEN)) continue;
    const uint32_t mesh_record = resolve(part.mesh);
    if (!mesh_record) continue;
    const MeshResource& mesh = guest_ref<MeshResource>(mesh_record);
    // mesh_info_a is the number of groups per level: level 2 with 3 groups starts at group 6. A
    // start past the last group draws nothing, which is how a part disappears at a distance.
    const uint32_t start = model_part_level(mesh_record, rec.depth) * mesh.mesh_info_a;
    if (start >= static_cast<uint32_t>(mesh.part_count)) continue;
    const int32_t refs = checked_refs(part, rec.instance);
    if (refs < 0 || !part_ready(mesh, part)) continue;
    for (int32_t k = 0; k < refs; ++k) {
      // Slot k pairs with group k of the chosen level, so skipping a slot must still advance the
      // group number.
      if (part.slots[k].material != rec.definition) continue;
      const MeshPart* group = checked_group(mesh, start + static_cast<uint32_t>(k), rec.instance);
      if (!group) break;
      const uint32_t base = vertex_source(mesh, part, *group);
      part_world(world, inst, mesh, part, w);
      mat4_mul_transposed(product, world, view + offsetof(RenderView, view_projection));
      // Sixteen floats fill registers 0x60 to 0x63, right below the constants that start at 0x64.
      d3d_set_vertex_shader_constant16(0x60, product);
      mat4_mul_transposed(product, world, view + offsetof(RenderView, view));
      d3d_set_vertex_shader_constants(0x6C, product, 3);  // the first twelve floats: three registers
      put4(0x66, c, 0.0f, 1.0f, 2.0f, 0.5f);
      vec3_set(d, -1.0f, -1.0f, 1.0f);
      vec3_normalize_eps(d);
      const Vec3 dv = guest_read<Vec3>(d);
      const float* m = reinterpret_cast<const float*>(g2h(world));
      // Dotting with the matrix rows multiplies by its transpose. For a pure rotation that is the
      // inverse, so a world direction is turned into the part's own space.
      const float mx = dv.x * m[0] + dv.y * m[1] + dv.z * m[2];
      const float my = dv.x * m[4] + dv.y * m[5] + dv.z * m[6];
      const float mz = dv.x * m[8] + dv.y * m[9] + dv.z * m[10];
      // The binding may have pointed the second colour and alpha arguments at the texture factor;
      // here they go back to diffuse, which the vertex program supplies.
      texture_stage_state_set(0, 15, 0);
      texture_stage_state_set(0, 19, 0);
      get_light_direction(c);
      // Written after the direction so that opacity is what stands in the fourth component.
      guest_write<float>(c + 12, material.opacity);
      d3d_set_vertex_shader_constant4(0x64, c);
      put4(0x65, c, mx, my, mz, 0.0f);
      vertex_program_select(0);
      draw_group(base, *group);
      // The limit applies to depth times field angle: 50 x 1.0 passes and 50 x 1.5 = 75 does not.
      // The negated comparison also skips the outline when the product is not a number.
      if ((material.material_options & NO_SECOND_PASS) || !(rec.depth * v.field_angle < SECOND_PASS_LIMIT)) continue;
      // The outline reuses registers 0x64 and 0x65, which is why the first pass sets them again
      // for every group.
      put4(0x64, c, 0.0f, 0.0f, 0.0f, 1.0f);
      put4(0x65, c, 0.06f, 0.0f, 0.0f, 0.0f);
      vertex_program_select(1);
      // The four states the outline pass changes are saved on the save stacks and given back
      // after its draw.
      render_upper_calls().texture_stage_state_push(0, 12);
      render_upper_calls().texture_stage_state_push(1, 12);
      render_upper_calls().render_state_push(57);
      render_upper_calls().render_state_push(147);
      // Selecting the second argument in both stages leaves the textures out, so the outline shows
      // only the vertex program's colour.
      texture_stage_state_set(0, 12, 3);
      texture_stage_state_set(1, 12, 3);
      render_state_set(57, 0x201);
      render_state_set(147, 0x900);
      // The base vertex bound by draw_group is still in force, so only the draw is repeated.
      d3d_draw_indexed_vertices(TRIANGLE_LIST, group->part_index_count, group->part_indices);
      // The material was bound once before the loops, so without this the next group would be
      // drawn with the outline's states.
      render_upper_calls().render_state_restore_stack();
    }
  }
  g.format_switch = 1;
  render_state_set(93, 3);
}

// Ignores the material references and binds no material, so the draw uses whatever states the
// caller has set.
void model_draw_parts_plain(uint32_t instance) {
  const uint32_t payload = resolve(instance);
  if (!payload) return;
  walk_level0(instance, payload, [](const MaterialRef&, const MeshResource& mesh, const InstancePart& part,
                                    const MeshPart& group) { draw_group(vertex_source(mesh, part, group), group); });
}

void model_draw_parts_alpha(uint32_t instance) {
  const uint32_t payload = resolve(instance);
  if (!payload) return;
  // Colour comes from the second argument alone, while the two alpha arguments are the texture and
  // the texture factor. The lambda picks the alpha operation for each group.
  texture_stage_state_set(0, 12, 3);
  texture_stage_state_set(0, 18, 2);
  texture_stage_state_set(0, 19, 3);
  render_state_set(59, 1);
  render_state_set_texture_stage(0, 0);
  walk_level0(instance, payload, [](const MaterialRef& r, const MeshResource& mesh, const InstancePart& part,
                                    const MeshPart& group) {
    const uint32_t tex = material_get_texture(r.material, 0);
    // Operation 3 takes the factor's alpha alone, so the group's whole triangles are drawn; 4
    // multiplies it by the texture's alpha, so 0.5 with 0.5 gives 0.25.
    uint32_t alpha_op = 3;
    if (tex) {
      // There is no view in this walk, so animation time comes from the game clock.
      const uint32_t record = txr_lookup(tex, guest_read<uint32_t>(GAME_CLOCK_MS_ADDR) - r.anim_start, static_cast<int32_t>(r.frame_select), r.flags);
      // A texture without the flag is not bound. One left from an earlier group does no harm, as
      // operation 3 does not read it.
      if (record && (guest_read<uint32_t>(record) & TEXTURE_SHAPES_SHADOW)) {
        render_state_set_texture_stage(record, 0);
        alpha_op = 4;
      }
    }
    texture_stage_state_set(0, 16, alpha_op);
    draw_group(vertex_source(mesh, part, group), group);
  });
}

// Lets the damaged-part messages appear again after their limit was reached.
void model_parts_reset() { render_front_end_state().logs.damaged_part.reset(); }
