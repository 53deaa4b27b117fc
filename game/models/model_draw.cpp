// Model instances: draw-submit (view test, view depth, fade, one render record per material,
// level of detail, skinning, light refresh), part skinning, and the record draw routine.
#include "game/models/model_draw.h"

#include <atomic>

#include "game/game_shell/frame_loop.h"
#include "game/math/mat4.h"
#include "game/models/model_constants.h"
#include "game/models/model_routines.h"
#include "game/models/model_services.h"
#include "game/models/models_state.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"

namespace {

// A double holds every 32-bit unsigned value exactly, so times above the signed range stay
// positive.
F87 unsigned_float(uint32_t v) { return F87(static_cast<double>(v)); }

}  // namespace

float render_view_depth_scale(uint32_t) { return 1.0f; }

// Each threshold that d has reached skips one level of mesh_info_a batches. With 3 batches per
// level and thresholds 10 and 25, d = 12 gives batch 3 and d = 30 gives batch 6. The walk stops at
// the first negative or larger threshold, so they have to ascend. The result can lie past the last
// batch, and callers then skip the part.
int32_t model_lod_first_batch(const MeshResource& mesh, float d) {
  const int32_t per_level = static_cast<int32_t>(mesh.mesh_info_a);
  const int32_t thresholds = static_cast<int32_t>(mesh.mesh_info_b);
  int32_t first = 0;
  const float zero = ZERO_REF();
  for (int32_t i = 0; i < thresholds && i < 4; ++i) {
    // The threshold words hold float bits, so the word is read in place as a float and not
    // converted.
    const float t = guest_ref<float>(guest_addr_of(mesh.mesh_info_words[i]));
    if (t < zero || t > d) break;
    first += per_level;
  }
  return first;
}

// ---------------------------------------------------------------- draw-submit

void model_draw_submit(uint32_t handle, uint32_t view, uint32_t fully_inside, uint32_t entry) {
  const uint32_t inst = model_resolve(handle);
  if (!inst) return;
  ModelInstance& m = model_at(inst);
  const RenderView& v = render_view_at(view);
  uint32_t clip = CLIP_INSIDE;
  if (!fully_inside) {
    GuestStackFrame frame;
    const uint32_t planes = frame.alloc(sizeof(PlaneSet));
    // The view planes are moved into the instance's own space, so the draw box can be tested
    // without being transformed.
    frustum_to_local(planes, guest_addr_of(v.world_planes), guest_addr_of(m.head.rotation),
                     guest_addr_of(m.head.position));
    const int32_t r = frustum_test_aabb(guest_ref<PlaneSet>(planes), m.head.draw_box);
    if (r == 0) return;
    // 0 means outside and has already left the routine; 2 means inside every plane, and any other
    // result counts as crossing.
    clip = r == 2 ? CLIP_INSIDE : CLIP_CROSSING;
  }
  const Vec3& c = guest_ref<Vec3>(entry);
  // Signed distance of the entry's point from the eye plane: with normal (0, 0, 1), plane distance
  // 5 and a point at z = 12 the depth is 7.
  const float d = (((F87(v.eye_plane.nx) * F87(c.x) + F87(v.eye_plane.ny) * F87(c.y) + F87(v.eye_plane.nz) * F87(c.z)) -
                    F87(v.eye_plane.d)) *
                   F87(render_view_depth_scale(view)))
                      .to_float();

  // Fade factor.
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  // Both fades run over the same window. With a duration of 1000 and 250 ms left, fading out gives
  // 0.25 and fading in gives 0.75. Fading out is tested first and wins if both flags are set.
  const uint32_t end = m.fade_start + m.fade_duration;
  bool fading = false;
  F87 f(0.0f);
  if (m.mode_flags & MODEL_FADING_OUT) {
    // A finished fade-out submits no records and skips the skinning and the light refresh as well;
    // its flag stays set, so later calls end here too.
    if (end <= now) return;
    fading = true;
    f = unsigned_float(end - now) / unsigned_float(m.fade_duration);
  } else if (m.mode_flags & MODEL_FADING_IN) {
    fading = true;
    if (end <= now) {
      // The flag is cleared atomically, leaving the other mode bits alone. This submission still
      // counts as fading, at full strength, and goes to the blended list; the next one can go to
      // the opaque list.
      std::atomic_ref<uint32_t>(m.mode_flags).fetch_and(~MODEL_FADING_IN);
      f = F87(1.0f);
    } else {
      f = F87(ONE_REF()) - unsigned_float(end - now) / unsigned_float(m.fade_duration);
    }
  }
  float fade = f.to_float();
  if (fading) {
    // A clock reading before fade_start makes the remaining time longer than the duration, which
    // would give a factor above one when fading out or below zero when fading in.
    if (fade < ZERO_REF())
      fade = 0.0f;
    else if (fade > ONE_REF())
      fade = 1.0f;
  }

  for (int32_t k = 0; k < m.material_count && k < MODEL_MATERIALS; ++k) {
    MaterialRef& ref = m.materials[k];
    const uint32_t mp = resource_record(ref.material);
    if (!mp) continue;
    const MaterialResource& mat = guest_ref<MaterialResource>(mp);
    // Rewritten at every submission, so a fade that has ended does not linger in the reference.
    ref.flags = fading ? 1 : 0;
    if (fading) ref.fade_alpha = fade;
    // A fading instance needs blending even when its material is opaque.
    const uint32_t list = (fading || mat.translucent == 1) ? RENDER_LIST_BLENDED : RENDER_LIST_OPAQUE;
    const uint32_t rec = render_list_append(view, list);
    // A failed append loses this material only; the others and the skinning still go ahead.
    if (!rec) continue;
    RenderListRecord& r = render_record_at(rec);
    r.instance = handle;
    r.definition = ref.material;
    r.sub_index = static_cast<uint32_t>(k);
    r.key = mat.extra_a;
    // The draw routine picks its level of detail from this stored depth, so it arrives at the same
    // level that is skinned below.
    r.depth = d;
    r.clip = clip;
    r.draw = model_draw_record_routine_word();
  }

  for (int32_t j = 0; j < m.part_count; ++j) {
    const InstancePart& part = part_at(m, j);
    if (!part.mesh || (part.part_flags & PART_HIDDEN)) continue;
    const uint32_t mp = resource_record(part.mesh);
    if (!mp) continue;
    const MeshResource& mesh = guest_ref<MeshResource>(mp);
    const int32_t first = model_lod_first_batch(mesh, d);
    if (first >= mesh.part_count) continue;
    const int32_t per_level = static_cast<int32_t>(mesh.mesh_info_a);
    // Only the level about to be drawn is skinned. The batch number is turned back into a level:
    // batch 6 at 3 per level is level 2.
    if (mesh.mesh_flags & 1) model_skin_part(inst, j, per_level > 0 ? first / per_level : 0, mp);
  }
  model_refresh_lights(handle, guest_addr_of(m.head.draw_box), entry);
}

// ---------------------------------------------------------------- skinning

namespace {

// p * M with the translation row (point) or through the upper 3x3 only (direction).
Vec3 transform(const Vec3& p, const Mat4& m, bool point) {
  F87 r[3];
  for (int c = 0; c < 3; ++c) {
    r[c] = F87(p.x) * F87(m.m[0][c]) + F87(p.y) * F87(m.m[1][c]) + F87(p.z) * F87(m.m[2][c]);
    // Points also take the translation row; normals must not, as they would shift with the node's
    // position.
    if (point) r[c] = r[c] + F87(m.m[3][c]);
  }
  return {r[0].to_float(), r[1].to_float(), r[2].to_float()};
}

Vec3 blend(const Vec3& a, const Vec3& b, float w, float u) {
  return {(F87(w) * F87(a.x) + F87(u) * F87(b.x)).to_float(), (F87(w) * F87(a.y) + F87(u) * F87(b.y)).to_float(),
          (F87(w) * F87(a.z) + F87(u) * F87(b.z)).to_float()};
}

// The walk over one batch's scatter entries, with every index checked against the mesh.
struct Scatter {
  const MeshResource& mesh;
  Vec3* positions;
  Vec3* normals;
  // First vertex of the batch. The scatter entries are relative to it: with base 100, an entry of
  // 7 writes vertex 107.
  int32_t base;
  // Position in the scatter entries. It starts at the batch's first vertex and runs on from group
  // to group, so the groups must be taken in stored order.
  int32_t cursor;
  bool bad = false;
  void write(int32_t count, const Vec3& p, const Vec3& n) {
    for (int32_t i = 0; i < count; ++i, ++cursor) {
      if (cursor < 0 || cursor >= mesh.vertex_count) {
        bad = true;
        return;
      }
      // The sum is taken in 64 bits so that a wild entry cannot overflow before the range test.
      const int64_t at = int64_t{base} + guest_read<int32_t>(mesh.vertex_words + 4u * static_cast<uint32_t>(cursor));
      if (at < 0 || at >= mesh.vertex_count) {
        bad = true;
        continue;
      }
      positions[at] = p;
      normals[at] = n;
    }
  }
};

bool in_range(int32_t first, int32_t count, int32_t size) {
  // Comparing count with size - first avoids overflow in first + count. An empty range passes
  // whatever its start, since its loop never runs.
  return count <= 0 || (first >= 0 && first <= size && count <= size - first);
}

}  // namespace

// Poses the vertices of one level into the part's own position and normal buffers, which the draw
// routine reads later. The groups hold points in node space; each is transformed once and the
// result is written to all the vertices that share it.
void model_skin_part(uint32_t instance, int32_t part_index, int32_t level, uint32_t mesh_payload) {
  ModelInstance& m = model_at(instance);
  const InstancePart& part = part_at(m, part_index);
  const MeshResource& mesh = guest_ref<MeshResource>(mesh_payload);
  const uint32_t dp = resource_record(m.definition);
  if (!part.skin_positions || !part.skin_normals || !m.poses || !dp || !mesh.part_table || !mesh.vertex_words) return;
  const int32_t nodes = guest_ref<ModelDefinition>(dp).pose_node_count;
  const int32_t per_level = static_cast<int32_t>(mesh.mesh_info_a);
  Vec3* positions = &guest_ref<Vec3>(part.skin_positions);
  Vec3* normals = &guest_ref<Vec3>(part.skin_normals);
  const float one = ONE_REF();
  bool bad = false;
  for (int32_t b = 0; b < per_level; ++b) {
    const int32_t g = level * per_level + b;
    if (g < 0 || g >= mesh.part_count) {
      bad = true;
      // Batch numbers only grow, so once one lies past the end the rest would too.
      break;
    }
    const MeshPart& batch = guest_ref<MeshPart>(mesh.parts + static_cast<uint32_t>(g) * sizeof(MeshPart));
    // The skin table runs parallel to the batch table, with the same index in both.
    const MeshBatchSkin& k =
        guest_ref<MeshBatchSkin>(mesh.part_table + static_cast<uint32_t>(g) * sizeof(MeshBatchSkin));
    const int32_t base = static_cast<int32_t>(batch.first_vertex);
    Scatter s{mesh, positions, normals, base, base};
    if (!in_range(k.first_rigid, k.rigid_count, mesh.small_record_count) ||
        !in_range(k.first_blended, k.blended_count, mesh.large_record_count)) {
      bad = true;
      continue;
    }
    for (int32_t i = 0; i < k.rigid_count; ++i) {
      const RigidSkinGroup& r = guest_ref<RigidSkinGroup>(
          mesh.small_records + static_cast<uint32_t>(k.first_rigid + i) * sizeof(RigidSkinGroup));
      if (r.node < 0 || r.node >= nodes) {
        bad = true;
        // A skipped group still has to use up its entries, otherwise every later group of the
        // batch would write to the wrong vertices.
        s.cursor += r.vertex_count > 0 ? r.vertex_count : 0;
        continue;
      }
      const Mat4& pose = guest_ref<Mat4>(pose_addr(m, r.node));
      s.write(r.vertex_count, transform(r.position, pose, true), transform(r.normal, pose, false));
    }
    for (int32_t i = 0; i < k.blended_count; ++i) {
      const BlendedSkinGroup& g2 = guest_ref<BlendedSkinGroup>(
          mesh.large_records + static_cast<uint32_t>(k.first_blended + i) * sizeof(BlendedSkinGroup));
      if (g2.node0 < 0 || g2.node0 >= nodes || g2.node1 < 0 || g2.node1 >= nodes) {
        bad = true;
        s.cursor += g2.vertex_count > 0 ? g2.vertex_count : 0;
        continue;
      }
      const Mat4& m0 = guest_ref<Mat4>(pose_addr(m, g2.node0));
      const Mat4& m1 = guest_ref<Mat4>(pose_addr(m, g2.node1));
      // Only the first weight is stored and the second is the remainder: 0.75 leaves 0.25. Each
      // node has its own copy of the point and normal, in that node's space. The blended normal is
      // not brought back to unit length.
      const float w = g2.weight0, u = (F87(one) - F87(w)).to_float();
      s.write(g2.vertex_count, blend(transform(g2.position0, m0, true), transform(g2.position1, m1, true), w, u),
              blend(transform(g2.normal0, m0, false), transform(g2.normal1, m1, false), w, u));
    }
    bad |= s.bad;
  }
  // Skinning runs every frame: the line is rate-limited (events 1, 2, 4, 8, ...).
  if (bad && rate_pow2(models_logs().bad_mesh))
    log_line("[MODEL] skinned mesh %08X names groups, nodes or vertices outside it: those are passed over", part.mesh);
}

// ---------------------------------------------------------------- the record draw routine

void model_draw_record(uint32_t view, uint32_t record) {
  const RenderListRecord& rec = render_record_at(record);
  // The record carries handles, so the instance and the material are resolved afresh, and the draw
  // is dropped if either is gone.
  const uint32_t inst = model_resolve(rec.instance);
  const uint32_t mp = resource_record(rec.definition);
  if (!inst || !mp) return;
  const MaterialResource& mat = guest_ref<MaterialResource>(mp);
  // Materials with this option bit are handed over whole to model_draw_parts.
  if (mat.material_options & 0x1) {
    model_draw_parts(view, record);
    return;
  }
  ModelInstance& m = model_at(inst);
  if (rec.sub_index >= static_cast<uint32_t>(MODEL_MATERIALS)) return;
  // The instance's own material reference is bound, which carries the fade flag and alpha set at
  // submission.
  bind_draw_resource(guest_addr_of(m.materials[rec.sub_index]), view);
  GuestStackFrame frame;
  const uint32_t w = frame.alloc<Mat4>(), world = frame.alloc<Mat4>();
  model_placement_matrix(m, guest_ref<Mat4>(w));
  const uint32_t dp = resource_record(m.definition);
  // Without a definition there are no nodes, so the unskinned parts are passed over below.
  const int32_t nodes = dp ? guest_ref<ModelDefinition>(dp).pose_node_count : 0;
  for (int32_t j = 0; j < m.part_count; ++j) {
    const InstancePart& part = part_at(m, j);
    if (!part.mesh || (part.part_flags & PART_HIDDEN)) continue;
    const uint32_t meshp = resource_record(part.mesh);
    if (!meshp) continue;
    const MeshResource& mesh = guest_ref<MeshResource>(meshp);
    const int32_t first = model_lod_first_batch(mesh, rec.depth);
    if (first >= mesh.part_count) continue;
    const bool skinned = (mesh.mesh_flags & 1) != 0;
    // A material with this flag, or a mesh with vertex colours, is drawn with no instance lights
    // bound.
    if ((mat.material_flags & 0x40) || (mesh.vertex_flags & MSH_VERTEX_COLOURS))
      bind_lights(0, 0, 0);
    else
      bind_lights(guest_addr_of(m.lights_a), guest_addr_of(m.lights_b), MODEL_LIGHTS);
    for (int32_t k = 0; k < part.slot_count && k < PART_SLOTS; ++k) {
      // Slot k names the material of the level's batch k: with first = 6, slot 1 is batch 7.
      // Several slots may name the record's material, and each of them is drawn.
      if (part.slots[k].material != rec.definition) continue;
      if (first + k >= mesh.part_count) break;
      const MeshPart& b = guest_ref<MeshPart>(mesh.parts + static_cast<uint32_t>(first + k) * sizeof(MeshPart));
      const uint32_t v = b.first_vertex;
      uint32_t base;
      if (!skinned) {
        if (part.node < 0 || part.node >= nodes) continue;
        // An unskinned part follows a single node, so that node's pose is combined with the
        // instance's placement.
        mat_compose(world, pose_addr(m, part.node), w);
        set_world_transform(world);
        select_vertex_format(static_cast<uint32_t>(mesh.vertex_stream));
        base = static_cast<uint32_t>(mesh.stream_first_vertex) + v;
      } else {
        if (!part.skin_positions || v + b.part_vertex_count > static_cast<uint32_t>(mesh.vertex_count)) continue;
        // The skinned vertices already contain the node poses; adding a pose here would apply it
        // twice, so only the placement is set.
        set_world_transform(w);
        const uint32_t uvs = mesh.vertex_uvs ? mesh.vertex_uvs + 8u * v : 0;
        // The two fills take different data: without vertex colours the skinned normals go in,
        // with them the colours take their place.
        if (!mesh.vertex_colours)
          base = vertex_stream_fill_b(b.part_vertex_count, part.skin_positions + 12u * v, part.skin_normals + 12u * v,
                                      uvs);
        else
          base = vertex_stream_fill_a(b.part_vertex_count, part.skin_positions + 12u * v, uvs,
                                      mesh.vertex_colours + 4u * v);
      }
      d3d_bind_resource(0, base);
      d3d_draw_indexed_vertices(PRIMITIVE_TRIANGLES, b.part_index_count, b.part_indices);
    }
  }
}
