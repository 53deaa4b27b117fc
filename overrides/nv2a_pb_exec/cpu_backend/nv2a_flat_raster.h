// Batches drawn with neither a vertex program nor a fixed-function matrix carry screen positions
// in attribute 0. They are drawn only when those positions look like screen coordinates for the
// current surface, to the GPU vertex list or, on the CPU back end, with the flat rasteriser: one
// colour (or unfiltered stage-0 texels) per triangle, no depth, alpha test or combiners.
#pragma once
#include <cstdint>

// Whether the current batch's positions are screen coordinates for the current surface: every
// position readable, the scaled box overlapping the clip rectangle and at least 8 pixels wide or
// high.
bool batch_is_screen_space();
// The screen-space path of the batch transform (a batch that carries screen positions).
void draw_screen_space_batch();
// One triangle of vertex indices (not index positions) with the given flat colour.
void draw_screen_space_triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t colour);
// Fills the triangle of screen positions pa, pb, pc (x, y first) with `colour`, or with the
// stage-0 texels at the screen-linear coordinates uv (u, v of a, b, c) when given.
void raster_flat_triangle(const float pa[4], const float pb[4], const float pc[4], uint32_t colour, const float* uv);

// The clear's self-test: the flat triangle of the screen positions xy (x, y of a, b, c).
void raster_flat_triangle(const float xy[6], uint32_t colour);
void flat_raster_reset();
