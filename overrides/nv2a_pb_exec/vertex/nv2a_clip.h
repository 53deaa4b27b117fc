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
