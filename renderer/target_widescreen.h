// Widescreen render targets: while the widescreen factor is on, the render target (and depth
// buffer) of a 640 x 480 surface (times its anti-aliasing factors) is `wide` pixels wider on each
// side (`widescreen_extension`, video_state.h). Draws are squeezed into the 4:3 centre, except
// those that cover the whole surface (backgrounds, fades), which fill the widened width; a texture
// that is such a target is sampled through its centre. Guest memory keeps the surface's own
// width: read-backs squeeze the full width into it and new targets are seeded from it stretched
// over the full width. Pixels are B8G8R8A8 words.
#pragma once
#include <cstdint>

struct GpuVertex;

// The draw's horizontal squeeze, 1 - width / (width + 2 x wide): 0 without an extension or for a
// draw that fills the widened width.
float widescreen_squeeze(uint32_t width, uint32_t wide, bool full_width);

// How a texture coordinate is mapped when the bound texture is a widened render target: its
// guest width covers scale of the full width from offset on (scale 1 and offset 0 for any other
// texture, or while the draw is not squeezed).
struct WidescreenUv {
  float scale, offset;
};
WidescreenUv widescreen_uv(bool view_is_wide_target, uint32_t target_width, uint32_t target_wide, float squeeze);

// A batch that fills the surface's width: at least one vertex, every 1/w equal to the first's
// (within |first| x 0.000001 + 0.000000000001), the smallest x at most 1 and the largest at
// least width - 1.
bool full_width_quad(const GpuVertex* v, uint32_t count, uint32_t surface_width);

// The same for a batch transformed on the GPU by program slot 3 (only that slot draws full-screen
// passes): the input positions (attribute 0 of each vertex, `attributes` 16-byte attributes a
// vertex) all have the same w, and their screen x, (c0.x x x + c1.x) x `aa_sx`, reaches at most 1
// and at least width - 1.
bool gpu_vsh_full_width(int32_t slot, const float* vertices, uint32_t vertex_count, uint32_t attributes, float c0x,
                        float c1x, float aa_sx, uint32_t surface_width);

// The target's pixels a colour clear covers: the clear rectangle (first and last column and row,
// set when `ranges_set`; in guest pixels before the anti-aliasing factors) of a target `width` x
// `height` guest pixels wide by `wide`, at render scale `scale`. Without both ranges, or for an
// empty rectangle, the whole widened target; a rectangle from column 0 to the width keeps the
// whole widened width; any other is shifted right by wide.
struct TargetRect {
  int32_t left, top, right, bottom;
};
// A box of guest pixels (left and top inclusive, right and bottom exclusive) as the widened
// target's pixels: one from column 0 to the width keeps the whole widened width, any other is
// shifted right by wide; every edge times the scale.
TargetRect widescreen_box(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t width, uint32_t wide,
                          uint32_t scale);
TargetRect widescreen_clear_rect(bool ranges_set, uint32_t first_column, uint32_t last_column, uint32_t first_row,
                                 uint32_t last_row, uint32_t aa_x, uint32_t aa_y, uint32_t width, uint32_t height,
                                 uint32_t wide, uint32_t scale);

// Resamples `sw` x `sh` pixels (rows `src_pitch` bytes apart) into `dw` x `dh` (rows `dst_pitch`
// apart) as the back end's copy pass does: each target pixel averages n x m bilinear samples of
// the source (clamped at its edges), n = min(ceil(sw / dw), 8) columns and m likewise, spread over
// the source pixels it covers. A size kept in one direction copies that direction exactly.
void resample_pixels(const uint8_t* src, uint32_t src_pitch, uint32_t sw, uint32_t sh, uint8_t* dst,
                     uint32_t dst_pitch, uint32_t dw, uint32_t dh);
