// Batches drawn with neither a vertex program nor a fixed-function matrix carry screen positions
// in attribute 0. They are drawn only when those positions look like screen coordinates for the
// current surface: to the GPU vertex list, or on the CPU path with its flat rasteriser.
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
// The two draw paths' screen-space triangle (DrawPath::screen_space_triangle): into the batch
// list with each vertex's own colour, or the CPU rasteriser's flat triangle of the first one's.
void batch_list_screen_space_triangle(const float p[3][4], const uint32_t index[3], uint32_t colour, const float uv[6],
                                      bool textured);
void cpu_path_screen_space_triangle(const float p[3][4], const uint32_t index[3], uint32_t colour, const float uv[6],
                                    bool textured);
// What became of the screen-space batches: not screen positions, no texture coordinates,
// textured with stage 0, stage 0 not usable; and the frame dumps taken after them.
struct ScreenSpaceStats {
  uint32_t skipped, no_texcoords, textured, unusable_stage;
  uint32_t fb_dumps;
};
const ScreenSpaceStats& screen_space_stats();
// Back to the start state.
void screen_space_reset();
