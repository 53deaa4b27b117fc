// Triangle clipping against w and the near plane, the rejections of undrawable triangles, face
// culling on the GPU path, and the viewport z offset that places the near plane.
#pragma once
#include <cstdint>

struct VshOutput;

// Where emitted triangles go: the GPU vertex list (when a back end draws) or the CPU rasteriser's
// set-up. Filled by those stages; an empty entry counts the triangle as not handed on.
struct TriangleSinks {
  void (*gpu_triangle)(const VshOutput* a, const VshOutput* b, const VshOutput* c) = nullptr;
  void (*cpu_triangle)(const VshOutput* a, const VshOutput* b, const VshOutput* c) = nullptr;
};
TriangleSinks& triangle_sinks();

// Counters of the draw report.
struct ClipStats {
  uint32_t behind_eye;   // a w not positive, or nothing left after clipping
  uint32_t degenerate;   // zero or undefined screen area
  uint32_t culled;       // dropped by face culling (GPU path)
  uint32_t unsunk;       // accepted but no sink installed for the path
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
// Start-of-process state, and this stage's executor seams (the pacing step).
void clip_reset();
void clip_install_seams();
