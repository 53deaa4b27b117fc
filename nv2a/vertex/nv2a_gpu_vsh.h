// Vertex-program batches that run on the GPU: a batch of one of the game's known programs can
// skip the CPU transform and reach the back end as untransformed attributes, one vertex per
// distinct index, with an index list and the program's constants. Also the hand-off of
// CPU-transformed triangles that the back end clips itself, and small helpers of the executor.
#pragma once
#include <cstdint>

#include "nv2a/nv2a_backend.h"

struct VshOutput;

// VEXLIN_GPU_VSH (on unless it begins with "0") and VEXLIN_GPU_CLIP (same rule).
bool gpu_vsh_enabled();
bool gpu_clip_enabled();

// The known programs: a program hash gives a class 1..4; any other program is class 0.
struct GpuVshProgram {
  uint64_t hash;
  int32_t program_class;
};
constexpr int GPU_VSH_PROGRAMS = 5;
// The five rows (tests may rebind a row's hash).
GpuVshProgram* gpu_vsh_program_table();
int32_t gpu_vsh_class_of(uint64_t hash);
// The class of the current program (by vsh_program_hash).
int32_t gpu_vsh_current_class();

// 1 when the batch of `vertex_count` indices was drawn with its program on the GPU, 0 to let the
// CPU transform it.
int gpu_vsh_batch(uint32_t vertex_count);
// Appends one CPU-transformed triangle to the GPU index list for the back end's clip-space path
// (with CPU face culling when VEXLIN_GPU_CLIP_CPUCULL allows it).
void gpu_clip_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c);

// |x| + |y| + |z| > 1e-5.
bool nonzero_vec3(const float v[3]);
// The performance counter (nanoseconds of the host monotonic clock).
uint64_t qpc_now();

struct GpuVshStats {
  uint64_t gpu_batches[5];    // per class (index 1..4)
  uint64_t black_skipped[5];
  uint64_t clip_triangles;    // appended by gpu_clip_triangle
  uint64_t clip_culled;
};
GpuVshStats& gpu_vsh_stats();
// Counts one batch of class `c` (drawn on the GPU or skipped as black), with the periodic line.
void gpu_vsh_count(int32_t c, bool black);

// Back to the start state: switches re-read, buffers and counters dropped.
void gpu_vsh_reset();
