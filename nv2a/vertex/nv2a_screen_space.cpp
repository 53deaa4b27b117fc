// Screen-space batches: to the GPU vertex list, or to the CPU path's flat rasteriser.
#include "nv2a/vertex/nv2a_screen_space.h"

#include <algorithm>
#include <cmath>

#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_clip.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "runtime/log.h"

namespace {

// Draws batches whose attribute 0 already holds screen positions. draw_screen_space_batch tests
// the whole batch with batch_is_screen_space, walks its triangles through
// draw_screen_space_triangle and then closes the batch on the current draw path. Each triangle is
// fetched and scaled here, and the draw path then passes it either to the GPU vertex list or to
// the flat rasteriser. Counters in g_flat record the outcome and limit the frame dumps.
constexpr uint32_t PACE_EVERY = 64;
constexpr uint32_t MAX_SCREEN_SPACE_DUMPS = 8;

struct ScreenSpaceState {
  uint32_t triangle_calls = 0;
  ScreenSpaceStats stats{};
};
ScreenSpaceState g_flat;

// Attribute 0 of vertex v: a zero array offset outside inline data does not hold positions.
bool fetch_position(uint32_t v, float out[4]) {
  const Nv2aState& s = nv2a_state();
  const VertexArray& a = s.arrays[0];
  if (a.offset == 0 && !s.inline_data) return false;
  return attribute_fetch(a, v, out, 1.0f);
}

// Keeps the first two components; on failure `out` is left as it was.
bool fetch_texcoord(uint32_t v, float out[2]) {
  float t[4];
  if (!attribute_fetch(nv2a_state().arrays[texcoord0_attribute()], v, t, 1.0f)) return false;
  out[0] = t[0];
  out[1] = t[1];
  return true;
}

// Adds both paths' counters, so a before and after comparison shows drawing whichever path is
// active.
uint32_t rasterised_total() {
  return nv2a_backend().cpu->triangles_rasterised() + static_cast<uint32_t>(gpu_stream_stats().triangles);
}


}  // namespace

bool batch_is_screen_space() {
  const Nv2aState& s = nv2a_state();
  if (s.surface_width == 0 || s.surface_height == 0 || s.index_count == 0) return false;
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (uint32_t i = 0; i < s.index_count && i < NV2A_MAX_INDICES; ++i) {
    float p[4];
    // One unreadable position rejects the whole batch, since the box would no longer cover it.
    if (!fetch_position(s.indices[i], p)) return false;
    if (i == 0) {
      min_x = max_x = p[0];
      min_y = max_y = p[1];
    } else {
      min_x = std::min(min_x, p[0]);
      max_x = std::max(max_x, p[0]);
      min_y = std::min(min_y, p[1]);
      max_y = std::max(max_y, p[1]);
    }
  }
  const float sx = aa_scale_x(), sy = aa_scale_y();
  const float left = static_cast<float>(s.surface_x), top = static_cast<float>(s.surface_y);
  // Added in 64 bits so that a large origin plus width cannot wrap round.
  const float right = static_cast<float>(uint64_t{s.surface_x} + s.surface_width);
  const float bottom = static_cast<float>(uint64_t{s.surface_y} + s.surface_height);
  // Boxes that merely touch the edge still count as overlapping.
  if (left > sx * max_x || sx * min_x > right || top > sy * max_y || sy * min_y > bottom) return false;
  // The size test uses the unscaled extents, and one direction is enough: 8 by 1 passes, 7.5 by
  // 7.5 does not.
  return max_x - min_x >= 8.0f || max_y - min_y >= 8.0f;
}

void draw_screen_space_batch() {
  Nv2aState& s = nv2a_state();
  ScreenSpaceStats& st = g_flat.stats;
  if (!batch_is_screen_space()) {
    ++st.skipped;
    return;
  }
  const VertexArray& tc = s.arrays[texcoord0_attribute()];
  bool textured = false;
  // Missing texture coordinates or an unusable stage only change the counters and the closing
  // flag; the triangles are still drawn.
  if (tc.offset == 0 || tc.stride == 0) {
    ++st.no_texcoords;
  } else if (texture_stage(0).valid) {
    ++st.textured;
    nv2a_backend().texture_use_note();
    textured = true;
  } else {
    ++st.unusable_stage;
  }
  const uint32_t before = rasterised_total();
  const uint32_t n = std::min(s.index_count, NV2A_MAX_INDICES);
  // The primitive's triangles in the batch's order (for_each_triangle stops them when the kick
  // runs out of time).
  for_each_triangle(
      s.primitive, n,
      [](const void* indices, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t) {
        const uint32_t* I = static_cast<const uint32_t*>(indices);
        // The flat colour is that of the triangle's first vertex.
        draw_screen_space_triangle(I[p0], I[p1], I[p2], vsh_fetch_colour(I[p0]));
        return true;
      },
      s.indices);
  nv2a_backend().draw_path()->screen_space_close(textured ? 1 : 0);
  const uint32_t after = rasterised_total();
  // Logs only when the total lands exactly on a multiple of 500, so a batch that steps over one
  // prints nothing.
  if (after != 0 && after % 500 == 0) log_line("  [GPU] %u triangles rasterised", after);
  // fb_dump_next comes last in the chain, so it is not called when nothing was drawn, dumps are
  // per flip, or the limit is reached.
  if (after != before && !fb_dump_per_flip() && st.fb_dumps < MAX_SCREEN_SPACE_DUMPS && fb_dump_next()) ++st.fb_dumps;
}

void draw_screen_space_triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t colour) {
  if (++g_flat.triangle_calls % PACE_EVERY == 0) swm5_pace_step();
  const uint32_t idx[3] = {a, b, c};
  float p[3][4];
  for (int i = 0; i < 3; ++i)
    if (!fetch_position(idx[i], p[i])) return;
  const float sx = aa_scale_x(), sy = aa_scale_y();
  for (auto& v : p) {
    v[0] *= sx;
    v[1] *= sy;
  }
  float uv[6] = {};
  bool textured = true;
  // The fetch stands before the && so that it runs for each vertex. One failure then clears all
  // six values, and no triangle mixes real and missing coordinates.
  for (int i = 0; i < 3; ++i) textured = fetch_texcoord(idx[i], &uv[2 * i]) && textured;
  if (!textured) std::fill(uv, uv + 6, 0.0f);
  nv2a_backend().draw_path()->screen_space_triangle(p, idx, colour, uv, textured);
}

void batch_list_screen_space_triangle(const float p[3][4], const uint32_t index[3], uint32_t, const float uv[6], bool) {
  // With no room in the list the triangle is dropped.
  GpuVertex* out = gpu_list_reserve();
  if (!out) return;
  for (int i = 0; i < 3; ++i) {
    GpuVertex& v = out[i];
    // Clears the fields that are not set below, as the reserved slot may hold old data.
    v = GpuVertex{};
    v.x = p[i][0];
    v.y = p[i][1];
    v.z = p[i][2];
    v.rhw = p[i][3];
    v.diffuse = vsh_fetch_colour(index[i]);
    v.u = uv[2 * i];
    v.v = uv[2 * i + 1];
  }
  gpu_list_commit(3);
}

void cpu_path_screen_space_triangle(const float p[3][4], const uint32_t*, uint32_t colour, const float uv[6],
                                    bool textured) {
  // A null uv pointer tells the rasteriser that the triangle is untextured.
  nv2a_backend().cpu->flat_triangle(p[0], p[1], p[2], colour, textured ? uv : nullptr);
}

const ScreenSpaceStats& screen_space_stats() { return g_flat.stats; }
void screen_space_reset() { g_flat = ScreenSpaceState{}; }
