// Terrain and environment: drawing lit meshes: one mesh at a placement (sky layers, menu meshes)
// and the terrain's features, all placements of one kind and material per render record, with a
// level of detail by view depth and a fade towards the farthest level through the texture factor.
#include <algorithm>

#include "game/math/mat4.h"
#include "game/math/math_x87.h"
#include "game/models/model_draw.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_upper_calls.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/terrain_grid.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t PRIMITIVE_TRIANGLE_LIST = 5;
constexpr uint32_t RS_ALPHABLENDENABLE = 0x3B, RS_TEXTUREFACTOR = 0x94;
constexpr uint32_t TSS_COLOROP = 0x0C, TSS_COLORARG2 = 0x0F, TSS_ALPHAOP = 0x10, TSS_ALPHAARG1 = 0x12,
                   TSS_ALPHAARG2 = 0x13;
constexpr uint32_t TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TA_CURRENT = 1, TA_TFACTOR = 3;
constexpr uint32_t CLIP_START_MASK = 0x40;

// Signed distance from the view's eye plane, multiplied by the view's depth scale. The sum stays
// in F87 throughout, and the caller decides when to round it to float.
F87 view_depth(uint32_t view, const Vec3& p) {
  const RenderView& v = render_view_at(view);
  return ((F87(v.eye_plane.nx) * F87(p.x) + F87(v.eye_plane.ny) * F87(p.y) + F87(v.eye_plane.nz) * F87(p.z)) -
          F87(v.eye_plane.d)) *
         F87(render_view_depth_scale(view));
}

// The info words hold the thresholds as float bits, so the word is reread in place as a float
// instead of being converted from an integer. The caller keeps l below the mesh's threshold count,
// which is capped at 4.
float threshold(const MeshResource& mesh, int32_t l) {
  return guest_ref<float>(guest_addr_of(mesh.mesh_info_words[l]));
}

// The batch's first vertex counts from the start of the mesh's copy, so the copy's own offset is
// added: a copy at 1000 and a batch starting at 24 give 1024.
void draw_batch(const LitMesh& m, const MeshPart& b) {
  d3d_bind_resource(0, m.vertex_offset + b.first_vertex);
  d3d_draw_indexed_vertices(PRIMITIVE_TRIANGLE_LIST, b.part_index_count, b.part_indices);
}

}  // namespace

int32_t lit_mesh_feature_level(const MeshResource& mesh, float depth) {
  const int32_t n = std::min(static_cast<int32_t>(mesh.mesh_info_b), 4);
  if (n <= 0) return 0;  // one level with no far end
  // With thresholds 20 and 50, depth 10 gives level 0, depth 20 gives level 1 and depth 50 gives
  // -1, since a threshold must lie strictly beyond the depth. A negative threshold ends the search
  // at its level, whatever the depth.
  for (int32_t l = 0; l < n; ++l) {
    const float t = threshold(mesh, l);
    if (t < terrain_k::ZERO_REF || t > depth) return l;
  }
  return -1;
}

float lit_mesh_fade_start(const MeshResource& mesh) {
  const int32_t n = std::min(static_cast<int32_t>(mesh.mesh_info_b), 4);
  if (n <= 0) return 0.0f;
  const F87 far = F87(threshold(mesh, n - 1));
  if (far <= F87(terrain_k::TERRAIN_NO_HEIGHT)) return 0.0f;
  // With several levels the start is measured back from the last threshold by a scaled part of the
  // one before it; a single level uses a scaled part of its own. A result of zero or less means no
  // fade in lit_mesh_fade_factor.
  return (n > 1 ? far - F87(terrain_k::SIZE_FACTOR) * F87(threshold(mesh, n - 2)) : F87(terrain_k::SIZE_FACTOR) * far)
      .to_float();
}

uint32_t lit_mesh_fade_factor(float depth, float fade_start, float far, float alpha) {
  const F87 d(depth), s(fade_start);
  if (!(s > F87(terrain_k::ZERO_REF) && d > s)) return 0xFFFFFFFFu;
  // The fade is linear from fade_start to far: start 40, far 100 and depth 70 leave half of the
  // alpha. Past far the value turns negative, and the clamp below makes it 0 so that it cannot
  // wrap into the top byte.
  const int32_t a = math87::float_to_int_trunc(
      ((F87(terrain_k::ONE_REF) - (d - s) / (F87(far) - s)) * F87(alpha) * F87(terrain_k::COLOR_SCALE)).to_float());
  return static_cast<uint32_t>(std::clamp(a, 0, 255)) << 24 | 0xFFFFFFu;
}

uint32_t lit_mesh_fade_states(uint32_t material, float fade) {
  // A handle that is not a material, or has no record, counts as opacity 1 with no flags and so
  // takes the second branch below.
  const uint32_t mp = (material >> 16) == MTL_TYPE ? resource_record(material) : 0;
  const MaterialResource* m = mp ? &guest_ref<MaterialResource>(mp) : nullptr;
  const float alpha = m ? m->opacity : 1.0f;
  const int32_t a = std::clamp(
      math87::float_to_int_trunc((F87(fade) * F87(terrain_k::COLOR_SCALE) * F87(alpha)).to_float()), 0, 255);
  // Only the top byte is replaced; the colour bits come from the factor now in force.
  const uint32_t factor = static_cast<uint32_t>(a) << 24 | (render_globals().render_states[RS_TEXTUREFACTOR] & 0xFFFFFF);
  const uint32_t flags = m ? m->material_flags : 0;
  // Taken when 0x40 is set and 0x400 is clear: flags 0x40 pass, 0x440 do not. Stage 0 then
  // multiplies its alpha by the factor directly. Each state is pushed before it is set, since a
  // later push would save the new value.
  if ((flags & (MTL_FIXED_COLOUR | MTL_KEEP_VERTEX_COLOURS)) == MTL_FIXED_COLOUR) {
    render_upper_calls().render_state_push(RS_TEXTUREFACTOR);
    render_upper_calls().render_state_push(RS_ALPHABLENDENABLE);
    render_upper_calls().texture_stage_state_push(0, TSS_ALPHAARG2);
    render_upper_calls().texture_stage_state_push(0, TSS_ALPHAOP);
    texture_stage_state_set(0, TSS_ALPHAARG2, TA_TFACTOR);
    texture_stage_state_set(0, TSS_ALPHAOP, TOP_MODULATE);
  } else {
    for (uint32_t s : {TSS_ALPHAARG1, TSS_ALPHAARG2, TSS_ALPHAOP, TSS_COLORARG2, TSS_COLOROP})
      render_upper_calls().texture_stage_state_push(1, s);
    render_upper_calls().render_state_push(RS_TEXTUREFACTOR);
    render_upper_calls().render_state_push(RS_ALPHABLENDENABLE);
    // Stage 1 multiplies the alpha coming from stage 0 by the factor's and passes the colour
    // through unchanged.
    texture_stage_state_set(1, TSS_ALPHAARG1, TA_TFACTOR);
    texture_stage_state_set(1, TSS_ALPHAARG2, TA_CURRENT);
    texture_stage_state_set(1, TSS_ALPHAOP, TOP_MODULATE);
    texture_stage_state_set(1, TSS_COLORARG2, TA_CURRENT);
    texture_stage_state_set(1, TSS_COLOROP, TOP_SELECTARG2);
  }
  render_state_set(RS_TEXTUREFACTOR, factor);
  render_state_set(RS_ALPHABLENDENABLE, 1);
  return 1;
}

void lit_mesh_draw_pass(uint32_t handle, uint32_t view, uint32_t rotation, uint32_t position) {
  const uint32_t p = lit_mesh_of(handle);
  const uint32_t mp = p && (guest_ref<LitMesh>(p).mesh >> 16) == MSH_TYPE ? resource_record(guest_ref<LitMesh>(p).mesh) : 0;
  if (mp == 0) return;
  const LitMesh& m = guest_ref<LitMesh>(p);
  // Without a lit copy there are no vertices to draw from, so the mesh is skipped until one has
  // been made.
  if (m.vertex_stream == -1) return;
  const MeshResource& mesh = guest_ref<MeshResource>(mp);
  const Vec3 at = guest_read<Vec3>(position);
  const BoundSphere sphere{(F87(m.sphere_centre.x) + F87(at.x)).to_float(), (F87(m.sphere_centre.y) + F87(at.y)).to_float(),
                           (F87(m.sphere_centre.z) + F87(at.z)).to_float(), m.sphere_radius};
  // The clip test comes before any render state is touched, so a rejected mesh leaves the
  // transform, vertex format and lights as they were.
  if (drawtree_node_clip(render_view_at(view).world_planes, sphere, CLIP_START_MASK) == 0) return;
  GuestStackFrame frame;
  const uint32_t world = frame.alloc<Mat4>();
  mat4_from_mat3_pos(world, rotation, position);
  set_world_transform(world);
  select_vertex_format(static_cast<uint32_t>(m.vertex_stream));
  bind_lights(0, 0, 0);
  // Draws level 0 only, with no choice by depth and no fade. A missing or empty batch skips just
  // its own material.
  for (int32_t i = 0; i < m.material_count; ++i) {
    const MeshPart* b = lit_mesh_batch(mesh, 0, i);
    if (b == nullptr || b->part_vertex_count == 0) continue;
    bind_draw_resource(p + static_cast<uint32_t>(offsetof(LitMesh, materials) + i * sizeof(MaterialRef)), view);
    draw_batch(m, *b);
  }
}

void lit_mesh_draw_terrain_features(uint32_t view, uint32_t record) {
  const RenderListRecord& rec = render_record_at(record);
  const uint32_t tp = terrain_of(rec.instance);
  if (tp == 0) return;
  const TerrainGrid& g = guest_ref<TerrainGrid>(tp);
  // The sub-index packs two numbers: 0x00020005 is feature kind 5 with material 2. Both are
  // checked before they index anything.
  const uint32_t f = rec.sub_index & 0xFFFF;
  const int32_t mi = static_cast<int32_t>(rec.sub_index >> 16);
  if (f >= static_cast<uint32_t>(TERRAIN_MAX_FEATURE_KINDS)) return;
  const uint32_t p = lit_mesh_of(g.feature_meshes[f]);
  if (p == 0 || guest_ref<LitMesh>(p).vertex_stream == -1) return;
  const LitMesh& m = guest_ref<LitMesh>(p);
  const uint32_t mp = (m.mesh >> 16) == MSH_TYPE ? resource_record(m.mesh) : 0;
  if (mp == 0 || mi >= m.material_count) return;
  const MeshResource& mesh = guest_ref<MeshResource>(mp);
  const F87 fade_start = F87(lit_mesh_fade_start(mesh));
  const int32_t n = std::min(static_cast<int32_t>(mesh.mesh_info_b), 4);
  // Without thresholds fade_start is 0 as well, so lit_mesh_fade_factor returns before it would
  // divide by far.
  const F87 far = n > 0 ? F87(threshold(mesh, n - 1)) : F87(terrain_k::TERRAIN_NO_HEIGHT);
  const uint32_t mat = resource_record(rec.definition);
  const float alpha = mat ? guest_ref<MaterialResource>(mat).opacity : 1.0f;

  // One record covers one kind and one material, so the material is bound once, and the loop
  // changes only the factor, the transform and the batch.
  bind_draw_resource(p + static_cast<uint32_t>(offsetof(LitMesh, materials) + mi * sizeof(MaterialRef)), view);
  bind_lights(0, 0, 0);
  GuestStackFrame frame;
  const uint32_t world = frame.alloc<Mat4>();
  mat4_identity(world);
  // All early returns lie above this call, so its pushes are always matched by the restore at the
  // end. The factor set here is provisional: each placement writes its own before drawing.
  lit_mesh_fade_states(rec.definition, 1.0f);

  const uint32_t list = g.kind_lists[f];
  for (uint32_t e = 0; list != 0 && e < g.kind_list_counts[f]; ++e) {
    const uint32_t k = guest_read<uint16_t>(list + 2 * e);
    // A list entry that names no current feature is skipped, as it would read past the feature
    // records.
    if (k >= static_cast<uint32_t>(g.feature_count)) continue;
    const Vec3 pos = guest_read<FeatureRecord>(g.features + k * sizeof(FeatureRecord)).position;
    const Vec3 centre{(F87(m.sphere_centre.x) + F87(pos.x)).to_float(), (F87(m.sphere_centre.y) + F87(pos.y)).to_float(),
                      (F87(m.sphere_centre.z) + F87(pos.z)).to_float()};
    // The depth is rounded to float once, so the level choice and the fade work from the same
    // value.
    const F87 d = F87(view_depth(view, centre).to_float());
    const int32_t level = lit_mesh_feature_level(mesh, d.to_float());
    if (level < 0) continue;  // beyond the last threshold
    const MeshPart* b = lit_mesh_batch(mesh, level, mi);
    if (b == nullptr || b->part_vertex_count == 0) continue;
    const uint32_t factor = lit_mesh_fade_factor(d.to_float(), fade_start.to_float(), far.to_float(), alpha);
    render_state_set(RS_TEXTUREFACTOR, factor);
    select_vertex_format(static_cast<uint32_t>(m.vertex_stream));
    // Bytes 48, 56 and the one between hold the matrix's fourth row, the translation. The rest
    // stays identity, so features are placed without rotation.
    guest_write<float>(world + 48, pos.x);
    guest_write<float>(world + 52, pos.y);
    guest_write<float>(world + 56, pos.z);
    set_world_transform(world);
    draw_batch(m, *b);
  }
  // Runs even when no placement was drawn, because the fade states were pushed before the loop.
  render_upper_calls().render_state_restore_stack();
}
