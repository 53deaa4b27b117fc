// Effect point drawing
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/render_front_end/render_view.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

using emitter::DiffuseTexVertex;

// The streak of a point between its camera-space position c and its trail end c2: two quads of
// half-width `size` across the segment, the second with the offset's components swapped and
// negated. False (nothing written) when the segment is narrower than K_STREAK_MIN on screen.
bool streak_quads(DiffuseTexVertex out[8], const Vec3& c, const Vec3& c2, float size, uint32_t colour, float cu,
                  float cv, float du, float dv) {
  const F87 nx = F87(c.y) - F87(c2.y), ny = F87(c2.x) - F87(c.x);
  const float fx = nx.to_float(), fy = ny.to_float();
  const F87 length = sqrt87(F87(fx) * F87(fx) + F87(fy) * F87(fy));
  if (length < F87(K_STREAK_MIN())) return false;
  const F87 k = F87(size) / length;
  const float n[2] = {(F87(fx) * k).to_float(), (F87(fy) * k).to_float()};
  const float u1 = (F87(cu) + F87(du)).to_float(), v1 = (F87(cv) + F87(dv)).to_float();
  const float offsets[2][2] = {{n[0], n[1]}, {-n[1], -n[0]}};
  for (int q = 0; q < 2; ++q) {
    const F87 ox(offsets[q][0]), oy(offsets[q][1]);
    DiffuseTexVertex* v = out + 4 * q;
    v[0] = {(F87(c.x) + ox).to_float(), (F87(c.y) + oy).to_float(), c.z, colour, cu, cv};
    v[1] = {(F87(c2.x) + ox).to_float(), (F87(c2.y) + oy).to_float(), c2.z, colour, u1, cv};
    v[2] = {(F87(c2.x) - ox).to_float(), (F87(c2.y) - oy).to_float(), c2.z, colour, u1, v1};
    v[3] = {(F87(c.x) - ox).to_float(), (F87(c.y) - oy).to_float(), c.z, colour, cu, v1};
  }
  return true;
}

}  // namespace

void effect_draw(uint32_t view, uint32_t record) {
  using namespace emitter;
  const uint32_t r = effect_of(render_record_at(record).instance);
  if (r == 0) return;
  const EffectInstance& e = guest_ref<EffectInstance>(r);
  if (e.points == 0 || guest_ref<EffectPoint>(e.points).next == 0) return;
  const DrawConstants k = draw_constants(e.fade_out_ms, e.fade_in_ms, e.atlas_columns, e.atlas_rows, e.end_size);
  const bool trails = (e.flags & EFFECT_TRAILS) != 0;
  // Streaks are drawn in camera space, also for a flat effect (their trail is the segment from the
  // point to its tail as the camera sees it); flat quads alone stay in world space.
  const bool flat = (e.flags & EFFECT_FLAT) != 0 && !trails;
  const RenderView& v = render_view_at(view);
  QuadBatch batch(view, e.material, e.material_flags, flat, static_cast<uint32_t>(e.live_count > 0 ? e.live_count : 0),
                  effect_k::EFFECT_VERTICES_PER_POINT);
  for (uint32_t at = guest_ref<EffectPoint>(e.points).next; at != 0; at = guest_ref<EffectPoint>(at).next) {
    const EffectPoint p = guest_read<EffectPoint>(at);
    batch.next_point();
    const F87 s = elapsed_fraction(p.lifetime_ms, p.remaining_ms);
    const float size = blended_size(p.size, e.end_size, s);
    Vec3 c{};
    if (!flat || trails) c = camera_space(v, p.position);
    if (!(e.flags & EFFECT_FLAT) && c.z < v.near_distance) continue;
    float cu = 0, cv = 0;
    if (k.cells > 1) {
      const uint32_t frame = e.atlas_animate != 0 ? animated_frame(k, s)
                             : e.atlas_frame >= 0 ? static_cast<uint32_t>(e.atlas_frame)
                                                  : static_cast<uint32_t>(p.frame);
      atlas_cell(k, frame, cu, cv);
    }
    const uint32_t colour = fade_colour(k, p.lifetime_ms, p.remaining_ms, p.colour);
    DiffuseTexVertex quad[8];
    if (trails) {
      if (!streak_quads(quad, c, camera_space(v, p.tail), size, colour, cu, cv, k.du.to_float(), k.dv.to_float()))
        continue;
      if (batch.room(8)) batch.put(quad, 8, 4);
      continue;
    }
    const F87 a = F87(size) * F87(p.rotation[0]), b = F87(size) * F87(p.rotation[1]);
    rotated_quad(quad, flat ? p.position : c, flat, a, b, colour, cu, cv, k.du.to_float(), k.dv.to_float());
    if (batch.room(4)) batch.put(quad, 4, 2);
  }
  batch.finish();
}
