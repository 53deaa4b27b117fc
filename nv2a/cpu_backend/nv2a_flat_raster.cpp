// The flat rasteriser: one colour or unfiltered stage-0 texels per triangle.
#include "nv2a/cpu_backend/nv2a_flat_raster.h"

#include <algorithm>
#include <cmath>

#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/pixels/nv2a_texture.h"

// Tests every pixel centre of the clipped box on the calling thread, without the tile workers or
// depth cells. Only x and y of each position are read.
void raster_flat_triangle(const float pa[4], const float pb[4], const float pc[4], uint32_t colour, const float* uv) {
  const uint32_t bpp = colour_bytes_per_pixel();
  if (bpp != 2 && bpp != 4) return;
  raster_flush_queue();  // drawn straight into the surface, after everything queued
  const float xa = pa[0], ya = pa[1], xb = pb[0], yb = pb[1], xc = pc[0], yc = pc[1];
  // Twice the signed area; either winding draws. The three edge values sum to s, so dividing by s
  // gives weights: for (0,0), (4,0), (0,4), s is 16, and centre (0.5, 0.5) gives ea 12, eb 2, ec
  // 2.
  const float s = (xb - xa) * (yc - ya) - (yb - ya) * (xc - xa);
  if (s == 0.0f) return;
  RasterContext ctx;
  if (!raster_bind_context(ctx)) return;
  // Half-open box: x from 1.2 to 3.5 gives columns 1 to 3. The helper turns NaN into 0 and
  // saturates huge values, which a plain cast leaves undefined.
  const int32_t x0 = std::max(raster_coord_to_i32(std::floor(double{std::min({xa, xb, xc})})), ctx.clip_x0);
  const int32_t x1 = std::min(raster_coord_to_i32(std::ceil(double{std::max({xa, xb, xc})})), ctx.clip_x1);
  const int32_t y0 = std::max(raster_coord_to_i32(std::floor(double{std::min({ya, yb, yc})})), ctx.clip_y0);
  const int32_t y1 = std::min(raster_coord_to_i32(std::ceil(double{std::max({ya, yb, yc})})), ctx.clip_y1);
  RasterDrawStats& st = raster_draw_stats();
  if (x0 >= x1 || y0 >= y1) {
    ++st.triangles_off_surface;
    return;
  }
  const bool sample = uv && texture_stage(0).valid;
  // Lets only one of two triangles sharing an edge own a centre exactly on it, so blended pixels
  // are not drawn twice.
  const uint32_t ties = edge_ties(xa, ya, xb, yb, xc, yc);
  RasterStats stats{};
  for (int32_t y = y0; y < y1; ++y) {
    // Each band of rows first asks whether the kick still has time.
    if ((y - y0) % RASTER_TILE == 0 && pb_kick_out_of_time()) break;
    const float py = static_cast<float>(y) + 0.5f;
    for (int32_t x = x0; x < x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const float ec = (xb - xa) * (py - ya) - (yb - ya) * (px - xa);
      const float eb = (xa - xc) * (py - yc) - (px - xc) * (ya - yc);
      const float ea = (xc - xb) * (py - yb) - (yc - yb) * (px - xb);
      if (!edges_cover(ea, eb, ec, ties)) continue;
      uint32_t c = colour;
      if (sample) {
        // No division by w here; negative coordinates clamp to 0, and a failed fetch keeps
        // `colour`.
        const float u = std::max(0.0f, (ea * uv[0] + eb * uv[2] + ec * uv[4]) / s);
        const float v = std::max(0.0f, (ea * uv[1] + eb * uv[3] + ec * uv[5]) / s);
        uint32_t texel;
        if (texel_fetch_stage0(raster_coord_to_i32(u), raster_coord_to_i32(v), &texel)) c = texel;
      }
      write_pixel(ctx, x, y, c, stats);
    }
  }
  // Merges only the surface write count and brightest colour.
  raster_draw_stats_add(stats);
  ++st.triangles_rasterised;
  displayed_surface_note();
}

void raster_flat_triangle(const float xy[6], uint32_t colour) {
  const float pa[4] = {xy[0], xy[1], 0.0f, 1.0f}, pb[4] = {xy[2], xy[3], 0.0f, 1.0f};
  const float pc[4] = {xy[4], xy[5], 0.0f, 1.0f};
  raster_flat_triangle(pa, pb, pc, colour, nullptr);
}
