// Triangle clipping against w and the near plane, the rejections of undrawable triangles, face
// culling on the GPU path, and the viewport z offset that places the near plane.
#pragma once
#include <cstdint>

struct VshOutput;


// Counters of the draw report.
struct ClipStats {
  uint32_t behind_eye;   // a w not positive, or nothing left after clipping
  uint32_t degenerate;   // zero or undefined screen area
  uint32_t culled;       // dropped by face culling (GPU path)
};
ClipStats& clip_stats();

// One assembled triangle of screen-space records (x, y in surface pixels, z divided, w clip w).
void submit_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c);
// planes: 1 = w only, 2 = w and the near plane.
void clip_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c, int planes);
void emit_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c);
// The two draw paths' hand-off of a clipped triangle (DrawPath::triangle): the batch list's culls
// by the face state and appends it; the CPU path's queues it for the rasteriser.
void batch_list_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c, float area, bool cull);
void cpu_path_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c, float area, bool cull);
// One line segment of screen-space records: clipped against w (and the near plane when near
// clipping is on) like a triangle, then drawn as a quad one pixel of the displayed image wide
// (the half-width scales with the anti-aliasing factors) as two triangles that no face culling
// drops. A segment of no length on screen draws nothing (counted as degenerate).
void submit_line(const VshOutput* a, const VshOutput* b);
// Every one of the 32 floats: p + (q - p) x t.
void lerp_vsh_output(const VshOutput& p, const VshOutput& q, float t, VshOutput& out);
// viewport_z_offset = c[59].z (with the "[QVX VIEWPORT]" trace when asked); once per batch.
void update_viewport_offset();
float viewport_z_offset();
bool clip_near_z_enabled();
bool gpu_cull_enabled();
// Kernel pacing step: every pace interval (swm5_pace_ms) repeats the kernel's signal.
void swm5_pace_step();
// Start-of-process state.
void clip_reset();
