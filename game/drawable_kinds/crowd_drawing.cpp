// Crowd drawing
#include <cmath>
#include <cstring>

#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/math_x87.h"
#include "game/models/model_draw.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/d3d/d3d.h"

namespace {

// Draws a crowd by sorting its visible items into buckets, posing each clip, and reusing one
// skinned mesh for many items. crowd_draw first has crowd_prepare_frame file the active items by
// clip, mesh and material, then has crowd_advance_clips refresh the bone matrices. For each clip
// and mesh pairing in use it skins the mesh's first part into a staging array, copies that to a
// vertex stream and issues one indexed draw per item. The bucket tables are shared global state
// that holds one crowd and one view at a time, so they must be rebuilt before each draw reads
// them.
constexpr uint32_t PRIMITIVE_TRIANGLE_LIST = 5;
constexpr uint32_t TSS_ALPHAOP = 16, TSS_ALPHAARG2 = 19, TOP_MODULATE = 4, TA_TFACTOR = 3;
constexpr uint32_t RS_ALPHABLENDENABLE = 59, RS_TEXTUREFACTOR = 148;
constexpr int32_t CLIP_START_MASK = 0x40;

CrowdInstance& crowd_at(uint32_t crowd) { return guest_ref<CrowdInstance>(crowd); }
CrowdItem& item_at(uint32_t item) { return guest_ref<CrowdItem>(item); }

// Copied byte for byte into the vertex stream, so the field order and the 24-byte size must agree
// with vertex format 2 as selected in crowd_draw.
struct StagedVertex {
  Vec3 position;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(StagedVertex) == 24);

// p . M with M's fourth row the translation, summed as the draw does it.
Vec3 place(const Vec3& p, const Mat4& m) {
  // Sums stay in F87 and are rounded to float once at the end. The order of the terms, translation
  // second, affects the last bits. With an identity rotation and translation (10, 0, 0), point (1,
  // 2, 3) becomes (11, 2, 3).
  F87 r[3];
  for (int c = 0; c < 3; ++c)
    r[c] = ((F87(p.x) * F87(m.m[0][c]) + F87(m.m[3][c])) + F87(p.y) * F87(m.m[1][c])) + F87(p.z) * F87(m.m[2][c]);
  return {r[0].to_float(), r[1].to_float(), r[2].to_float()};
}

// Shares its log counter with the clip warning in crowd_advance_clips, so the two together use up
// one allowance.
void bad_mesh(uint32_t mesh, const char* why) {
  if (rate_first(drawable_kinds_state().logs.bad_crowd, 8)) log_line("[CROWD] mesh 0x%08X: %s; not drawn", mesh, why);
}

// The first part of a crowd mesh when it can be skinned into the staging array: its points, references
// and bone indices within the mesh's tables, at most CROWD_STAGING_VERTICES vertices.
const MeshPart* skinnable_part(uint32_t handle, const MeshResource& m) {
  // The comma expression logs the reason and then yields null, which makes crowd_draw skip this
  // mesh.
  if (m.part_count <= 0 || m.parts == 0 || m.part_table == 0 || m.vertex_words == 0) return bad_mesh(handle, "no skin tables"), nullptr;
  const MeshPart& part = guest_ref<MeshPart>(m.parts);
  if (part.part_vertex_count > static_cast<uint32_t>(CROWD_STAGING_VERTICES))
    return bad_mesh(handle, "more vertices than the staging array"), nullptr;
  return &part;
}

// Writes the positions and colour of the staging vertices that part 0's skin points reference.
// A reference or bone outside the tables drops the whole part (false).
bool skin_part(const MeshResource& m, const MeshPart& part, const Mat4* bones, StagedVertex* staging) {
  const MeshBatchSkin& g = guest_ref<MeshBatchSkin>(m.part_table);
  // Comparing count with size - first avoids overflowing first + count. With size 10 and first 8,
  // a count of 2 passes and 3 fails. An empty range passes whatever its start, since its loop
  // never runs.
  const auto fits = [](int32_t first, int32_t count, int32_t size) {
    return count <= 0 || (first >= 0 && first <= size && count <= size - first);
  };
  if (!fits(g.first_rigid, g.rigid_count, m.small_record_count) || !fits(g.first_blended, g.blended_count, m.large_record_count))
    return false;
  // One cursor runs through the vertex references of all groups, so the rigid groups must be
  // handled before the blended ones and none may be skipped.
  int64_t r = part.first_vertex;
  const auto scatter = [&](int32_t count, const Vec3& p) {
    for (int32_t k = 0; k < count; ++k, ++r) {
      if (r < 0 || r >= m.vertex_count) return false;
      // Each reference names a staging vertex. One skin point can feed several vertices that share
      // a position but have their own texture coordinates.
      const uint32_t v = guest_read<uint32_t>(m.vertex_words + 4u * static_cast<uint32_t>(r));
      if (v >= static_cast<uint32_t>(CROWD_STAGING_VERTICES)) return false;
      staging[v].position = p;
      staging[v].diffuse = 0xFFFFFFFFu;
    }
    return true;
  };
  for (int32_t i = 0; i < g.rigid_count; ++i) {
    const RigidSkinGroup& s =
        guest_ref<RigidSkinGroup>(m.small_records + static_cast<uint32_t>(g.first_rigid + i) * sizeof(RigidSkinGroup));
    // A failure here can leave the staging array partly written; the caller then skips the mesh
    // without copying it.
    if (s.node < 0 || s.node >= CROWD_BONES || !scatter(s.vertex_count, place(s.position, bones[s.node]))) return false;
  }
  for (int32_t i = 0; i < g.blended_count; ++i) {
    const BlendedSkinGroup& s = guest_ref<BlendedSkinGroup>(
        m.large_records + static_cast<uint32_t>(g.first_blended + i) * sizeof(BlendedSkinGroup));
    if (s.node0 < 0 || s.node0 >= CROWD_BONES || s.node1 < 0 || s.node1 >= CROWD_BONES) return false;
    const Vec3 a = place(s.position0, bones[s.node0]), b = place(s.position1, bones[s.node1]);
    // Only the first weight is used and the second is the remainder: a weight0 of 0.25 takes a
    // quarter of a and CROWD_UNIT() - 0.25 of b.
    const F87 w(s.weight0), u = F87(CROWD_UNIT()) - w;
    const Vec3 p{((u * F87(b.x)) + (w * F87(a.x))).to_float(), ((u * F87(b.y)) + (w * F87(a.y))).to_float(),
                 ((u * F87(b.z)) + (w * F87(a.z))).to_float()};
    if (!scatter(s.vertex_count, p)) return false;
  }
  return true;
}

}  // namespace

void crowd_prepare_frame(uint32_t crowd, uint32_t view) {
  CrowdBucketTables& t = drawable_kinds_state().crowd_buckets;
  // Only the counters are cleared. Old addresses in the buckets stay, but are not read because the
  // draw stops at each bucket's count.
  std::memset(t.clip_mesh, 0, sizeof t.clip_mesh);
  std::memset(t.bucket_counts, 0, sizeof t.bucket_counts);
  std::memset(t.clip_counts, 0, sizeof t.clip_counts);
  CrowdInstance& c = crowd_at(crowd);
  const RenderView& v = render_view_at(view);
  const int32_t mask = frustum_test_aabb_masked(v.world_planes, c.head.draw_box, CLIP_START_MASK);
  // Equal fade distances do no harm: a depth beyond both is dropped by the far test before inv is
  // used.
  const F87 inv = F87(CROWD_UNIT()) / (F87(c.fade_far) - F87(c.fade_near));
  const float scale = render_view_depth_scale(view);
  int32_t walked = 0;
  // The walk limit keeps a bucket within its 128 entries and the 8-bit counters from wrapping.
  for (uint32_t it = c.active; it != 0 && walked < CROWD_MAX_ITEMS; it = item_at(it).next, ++walked) {
    CrowdItem& item = item_at(it);
    // Indices are the user's: one outside the four kinds would file beyond the tables.
    if (item.clip >= CROWD_KINDS || item.mesh >= CROWD_KINDS || item.material >= CROWD_KINDS) continue;
    // Items lacking a mesh, material or clip are left out of the counts too, so the draw does no
    // skinning on their behalf.
    if (c.meshes[item.mesh] == 0 || c.materials[item.mesh * CROWD_KINDS + item.material].material == 0 ||
        c.clips[item.clip] == 0)
      continue;
    const BoundSphere sphere{item.position.x, item.position.y, item.position.z, CROWD_ITEM_RADIUS};
    if (drawtree_node_clip(v.world_planes, sphere, mask) == 0) continue;
    item.colour = 0xFFFFFFFFu;
    // A far distance at or below the floor turns fading off, and items keep the opaque white set
    // above.
    if (c.fade_far > CROWD_FADE_FLOOR()) {
      const float depth = ((((F87(item.position.x) * F87(v.eye_plane.nx) + F87(item.position.y) * F87(v.eye_plane.ny)) +
                             F87(item.position.z) * F87(v.eye_plane.nz)) -
                            F87(v.eye_plane.d)) *
                           F87(scale))
                              .to_float();
      if (depth > c.fade_far) continue;
      if (depth > c.fade_near) {
        // The fade is linear: with near 10 and far 30, an item at depth 20 gets half the alpha it
        // has at 10, and one at 30 gets zero. The colour channels stay white, so only alpha
        // changes.
        const F87 a = (F87(CROWD_UNIT()) - inv * (F87(depth) - F87(c.fade_near))) * F87(CROWD_ALPHA_SCALE());
        const uint32_t alpha = static_cast<uint32_t>(math87::x87_to_int_trunc(a)) & 0xFFu;
        item.colour = alpha << 24 | 0x00FFFFFFu;
      }
    }
    uint8_t& n = t.bucket_counts[item.clip][item.mesh][item.material];
    // The bucket index is clip, mesh and material as base-4 digits: clip 1, mesh 2, material 3
    // gives (1 * 4 + 2) * 4 + 3 = 27.
    t.buckets[(item.clip * CROWD_KINDS + item.mesh) * CROWD_KINDS + item.material][n] = it;
    ++n;
    ++t.clip_mesh[item.clip][item.mesh];
    ++t.clip_counts[item.clip];
  }
}

void crowd_advance_clips(uint32_t crowd) {
  CrowdInstance& c = crowd_at(crowd);
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  // A second draw within the same millisecond returns here and reuses the poses, so drawing in
  // several views does not speed up the animation.
  if (c.last_clip_update_ms >= now) return;
  const F87 dt = F87(static_cast<double>(now - c.last_clip_update_ms)) * F87(CROWD_TIME_SCALE());
  c.last_clip_update_ms = now;
  for (int32_t i = 0; i < CROWD_KINDS; ++i) {
    const uint32_t clip = c.clips[i] ? resource_record(c.clips[i]) : 0;
    if (clip == 0) continue;
    const AnimClip& a = guest_ref<AnimClip>(clip);
    float t = (F87(c.clip_times[i]) + F87(a.frame_rate) * dt).to_float();
    const float n = static_cast<float>(a.frame_count);
    // Wraps a looping clip and keeps the overshoot: 31.5 in a 30-frame clip becomes 1.5. A time
    // exactly equal to the frame count is not wrapped.
    if (t > n) t = std::fmod(t, n);
    c.clip_times[i] = t;
    // A clip over more nodes than the crowd keeps bones for would write past them.
    if (a.node_count > CROWD_BONES) {
      if (rate_first(drawable_kinds_state().logs.bad_crowd, 8))
        log_line("[CROWD] clip 0x%08X has %d nodes, more than %d; its pose is kept", c.clips[i], a.node_count, CROWD_BONES);
      continue;
    }
    const int32_t frame = math87::float_to_int_trunc(t);
    // Poses are stored by clip slot, not by item, so items using the same clip move in step.
    vmf_evaluate(c.clips[i], c.skeleton, crowd + static_cast<uint32_t>(offsetof(CrowdInstance, bones) + i * sizeof(c.bones[0])),
                 frame);
  }
}

void crowd_draw(uint32_t view, uint32_t record) {
  const uint32_t handle = render_record_at(record).instance;
  const uint32_t crowd = handle ? resource_record(handle) : 0;
  if (crowd == 0) return;
  // Both steps must come before the loops, which read the buckets from the first and the bones
  // from the second.
  crowd_prepare_frame(crowd, view);
  crowd_advance_clips(crowd);
  bind_lights(0, 0, 0);
  const CrowdBucketTables& t = drawable_kinds_state().crowd_buckets;
  CrowdInstance& c = crowd_at(crowd);
  StagedVertex staging[CROWD_STAGING_VERTICES] = {};
  GuestStackFrame frame;
  const uint32_t first = frame.alloc<uint32_t>(), world = frame.alloc<Mat4>();
  if (first == 0 || world == 0) return;  // no room for the draw's words (logged): nothing drawn
  for (int32_t i = 0; i < CROWD_KINDS; ++i) {
    if (t.clip_counts[i] == 0) continue;
    for (int32_t j = 0; j < CROWD_KINDS; ++j) {
      if (t.clip_mesh[i][j] == 0) continue;
      const uint32_t mp = resource_record(c.meshes[j]);
      if (mp == 0) continue;
      const MeshResource& m = guest_ref<MeshResource>(mp);
      const MeshPart* part = skinnable_part(c.meshes[j], m);
      if (part == nullptr) continue;
      // Skinning depends only on the clip and mesh, so it sits outside the material and item
      // loops.
      if (!skin_part(m, *part, c.bones[i], staging)) {
        bad_mesh(c.meshes[j], "a skin point outside the mesh's tables");
        continue;
      }
      const uint32_t n = part->part_vertex_count;
      // Texture coordinates are two floats, 8 bytes, per vertex, and are read only when the mesh's
      // table covers all n vertices.
      if (m.vertex_uvs != 0 && n > 0 && n <= static_cast<uint32_t>(m.vertex_count))
        for (uint32_t k = 0; k < n; ++k) {
          staging[k].u = guest_read<float>(m.vertex_uvs + 8 * k);
          staging[k].v = guest_read<float>(m.vertex_uvs + 8 * k + 4);
        }
      const uint32_t at = vertex_stream_alloc(2, n, first);
      if (at == 0) continue;
      std::memcpy(g2h(at), staging, n * sizeof(StagedVertex));
      select_vertex_format(2);
      d3d_bind_resource(0, guest_read<uint32_t>(first));
      for (int32_t k = 0; k < CROWD_KINDS; ++k) {
        const uint8_t count = t.bucket_counts[i][j][k];
        if (count == 0) continue;
        bind_draw_resource(crowd + static_cast<uint32_t>(offsetof(CrowdInstance, materials) +
                                                         (j * CROWD_KINDS + k) * sizeof(MaterialRef)),
                           view);
        // Set after the material bind so that these states have the last word; they bring the
        // texture factor, which carries the item's fade, into the alpha.
        texture_stage_state_set(0, TSS_ALPHAARG2, TA_TFACTOR);
        texture_stage_state_set(0, TSS_ALPHAOP, TOP_MODULATE);
        render_state_set(RS_ALPHABLENDENABLE, 1);
        for (uint8_t e = 0; e < count; ++e) {
          const CrowdItem& item = item_at(t.buckets[(i * CROWD_KINDS + j) * CROWD_KINDS + k][e]);
          Mat4& w = guest_ref<Mat4>(world);
          for (int r = 0; r < 3; ++r) {
            // The item's rotation is stored transposed relative to the world matrix, so its
            // element [1][0] goes to [0][1]. The translation fills the fourth row.
            for (int col = 0; col < 3; ++col) w.m[r][col] = item.rotation.m[col][r];
            w.m[r][3] = 0.0f;
          }
          w.m[3][0] = item.position.x, w.m[3][1] = item.position.y, w.m[3][2] = item.position.z, w.m[3][3] = 1.0f;
          set_world_transform(world);
          render_state_set(RS_TEXTUREFACTOR, item.colour);
          d3d_draw_indexed_vertices(PRIMITIVE_TRIANGLE_LIST, part->part_index_count, part->part_indices);
        }
      }
    }
  }
}
