// Particle system drawing
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/math/vec3.h"
#include "game/render_front_end/render_view.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

using emitter::DiffuseTexVertex;
using emitter::vec;

Vec3 normalised(Vec3 v) {
  vec3_normalize_host(&v.x);
  return v;
}

// A cap: a screen-aligned square of half size r at the depth of its centre, over the whole cell.
void cap_quad(DiffuseTexVertex out[4], const Vec3& c, float r, uint32_t colour, float cu, float cv, float u1, float v1) {
  const F87 x(c.x), y(c.y), h(r);
  out[0] = {(x + h).to_float(), (y + h).to_float(), c.z, colour, cu, cv};
  out[1] = {(x + h).to_float(), (y - h).to_float(), c.z, colour, u1, cv};
  out[2] = {(x - h).to_float(), (y - h).to_float(), c.z, colour, u1, v1};
  out[3] = {(x - h).to_float(), (y + h).to_float(), c.z, colour, cu, v1};
}

}  // namespace

void bps_draw(uint32_t view, uint32_t record) {
  using namespace emitter;
  const uint32_t r = bps_of(render_record_at(record).instance);
  if (r == 0) return;
  const ParticleSystem& s = guest_ref<ParticleSystem>(r);
  // Drawing starts at the second node of the list, so a list with a single node draws nothing.
  if (s.particles == 0 || guest_ref<Particle>(s.particles).next == 0) return;
  const DrawConstants k = draw_constants(s.fade_out_ms, s.fade_in_ms, s.atlas_columns, s.atlas_rows, s.end_size);
  const float du = k.du.to_float(), dv = k.dv.to_float();
  const bool streaks = (s.flags & PS_STREAKS) != 0, caps = (s.flags & PS_CAPS) != 0;
  const RenderView& v = render_view_at(view);
  const F87 near(v.near_distance);
  QuadBatch batch(view, s.material, s.material_flags, false, static_cast<uint32_t>(s.live_count > 0 ? s.live_count : 0),
                  effect_k::BPS_VERTICES_PER_PARTICLE);
  for (uint32_t at = guest_ref<Particle>(s.particles).next; at != 0; at = guest_ref<Particle>(at).next) {
    const Particle p = guest_read<Particle>(at);
    // This comes before the near tests, so the batch also moves on for particles that are then
    // skipped.
    batch.next_point();
    const F87 fraction = elapsed_fraction(p.lifetime_ms, p.remaining_ms);
    const float size = blended_size(p.size, s.end_size, fraction);
    float near_size = size;
    const Vec3 a = camera_space(v, p.position);
    Vec3 b{}, n_end{}, f_end{};
    if (!streaks) {
      if (F87(a.z) < near) continue;
    } else {
      b = camera_space(v, p.head);
      const bool a_behind = F87(a.z) < near, b_behind = F87(b.z) < near;
      if (a_behind && b_behind) continue;
      if (a_behind != b_behind) {
        // One end is behind the near distance, so the near cap goes where the streak crosses it:
        // near 1, a.z 0 and b.z 4 give t = 0.25, a quarter of the way from a to b. Only the cap
        // moves; the streak's own quad still uses the unclipped a and b.
        const F87 t = (near - F87(a.z)) / (F87(b.z) - F87(a.z));
        n_end = vec(F87(a.x) + t * (F87(b.x) - F87(a.x)), F87(a.y) + t * (F87(b.y) - F87(a.y)), 0.0f);
        n_end.z = (near + F87(K_NEAR_OFFSET())).to_float();
        near_size = (F87(K_CLIP_SIZE()) * F87(size)).to_float();
      } else {
        n_end = a.z < b.z ? a : b;
      }
      f_end = a.z > b.z ? a : b;
    }
    float cu = 0, cv = 0;
    // With a single cell, cu and cv stay 0 and no frame is worked out.
    if (k.cells > 1) atlas_cell(k, animated_frame(k, fraction), cu, cv);
    const uint32_t colour = fade_colour(k, p.lifetime_ms, p.remaining_ms, p.colour);
    DiffuseTexVertex quad[12];
    if (!streaks) {
      rotated_quad(quad, a, false, F87(size) * F87(p.rotation[0]), F87(size) * F87(p.rotation[1]), colour, cu, cv, du,
                   dv);
      if (batch.room(4)) batch.put(quad, 4, 2);
      continue;
    }
    // The streak is turned to face the eye, which is the origin of camera space. off is the part
    // of a at right angles to the streak, scaled to size, and w = d x off is the half width. With
    // a = (0, 0, 5), d = (1, 0, 0) and size 2, off is (0, 0, 2) and w is (0, -2, 0).
    const Vec3 d = normalised(vec(F87(b.x) - F87(a.x), F87(b.y) - F87(a.y), F87(b.z) - F87(a.z)));
    const F87 along = dot(d, a);
    Vec3 off = normalised(vec(F87(a.x) - along * F87(d.x), F87(a.y) - along * F87(d.y), F87(a.z) - along * F87(d.z)));
    off = vec(F87(off.x) * F87(size), F87(off.y) * F87(size), F87(off.z) * F87(size));
    const Vec3 w = vec(F87(d.y) * F87(off.z) - F87(d.z) * F87(off.y), F87(d.z) * F87(off.x) - F87(d.x) * F87(off.z),
                       F87(d.x) * F87(off.y) - F87(d.y) * F87(off.x));
    // With caps on, the body's u range is drawn in by e at both sides, while the caps use the full
    // cell.
    const float e = caps ? (F87(K_BOX_SCALE()) * k.du).to_float() : 0.0f;
    const float u0 = (F87(cu) + F87(e)).to_float(), u1 = (F87(cu) + F87(du) - F87(e)).to_float();
    const float v1 = (F87(cv) + F87(dv)).to_float();
    const auto plus = [](const Vec3& p, const Vec3& q) { return vec(F87(p.x) + F87(q.x), F87(p.y) + F87(q.y), F87(p.z) + F87(q.z)); };
    const auto minus = [](const Vec3& p, const Vec3& q) { return vec(F87(p.x) - F87(q.x), F87(p.y) - F87(q.y), F87(p.z) - F87(q.z)); };
    const Vec3 corners[4] = {plus(a, w), plus(b, w), minus(b, w), minus(a, w)};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {cv, cv, v1, v1};
    for (int i = 0; i < 4; ++i) quad[i] = {corners[i].x, corners[i].y, corners[i].z, colour, us[i], vs[i]};
    // Room for body and caps is asked for together, so a streak is never drawn without its caps
    // when the batch is short. A refusal skips this particle only.
    const uint32_t need = caps ? 12 : 4;
    if (!batch.room(need)) continue;
    batch.put(quad, 4, 2);
    if (caps) {
      const float cu1 = (F87(cu) + F87(du)).to_float();
      cap_quad(quad + 4, n_end, near_size, colour, cu, cv, cu1, v1);
      cap_quad(quad + 8, f_end, size, colour, cu, cv, cu1, v1);
      // The two caps go out as one put of 8 vertices and 4 triangles.
      batch.put(quad + 4, 8, 4);
    }
  }
  batch.finish();
}
