// The CPU back end's flat rasteriser: one colour (or unfiltered stage-0 texels) per triangle, no
// depth, alpha test or combiners. Screen-space batches and the clear's self-test use it.
#pragma once
#include <cstdint>

// Fills the triangle of screen positions pa, pb, pc (x, y first) with `colour`, or with the
// stage-0 texels at the screen-linear coordinates uv (u, v of a, b, c) when given.
void raster_flat_triangle(const float pa[4], const float pb[4], const float pc[4], uint32_t colour, const float* uv);

// The clear's self-test: the flat triangle of the screen positions xy (x, y of a, b, c).
void raster_flat_triangle(const float xy[6], uint32_t colour);
