// Vertex-program batches that run on the GPU: a batch of one of the game's known programs can
// skip the CPU transform and reach the back end as untransformed attributes, one vertex per
// distinct index, with an index list and the program's constants. Also the hand-off of
// CPU-transformed triangles that the back end clips itself, and small helpers of the executor.
#pragma once
#include <cstdint>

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
// The input attributes a batch of class `c` carries, in vertex order (null and 0 outside 1..4).
const uint32_t* gpu_vsh_class_attributes(int32_t c, uint32_t* count);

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

// One verified vertex for the back end's comparison (116 bytes).
struct GpuVshVerifyVertex {
  float position[4];
  float diffuse[4];  // red, green, blue, alpha
  float specular[4];
  float texcoord[4][4];
  float fog;
};
static_assert(sizeof(GpuVshVerifyVertex) == 116);
constexpr uint32_t GPU_VSH_VERIFY_MAX = 32;

// The program batch published for the back end during its draw call.
constexpr uint32_t GPU_VSH_CONSTANT_ROWS = 19;  // c0, c1, c58, c59, c96..c110
struct GpuVshBatch {
  int32_t program_class;      // 1..4 while a program batch is drawn, else 0
  uint32_t attribute_count;   // attributes per vertex (16 bytes each)
  const float* vertices;      // input vertices, vertex after vertex
  int32_t black, t0_zero, t1_zero;
  uint32_t verify_count;      // entries of `verify`
  uint32_t vertex_count;      // distinct input vertices
  float constants[GPU_VSH_CONSTANT_ROWS][4];
  uint32_t fog_mode, fog_enable;
  float fog_param0, fog_param1;
  float aa_sx, aa_sy;
  uint32_t clip_mode;  // 3 with near-plane clipping, else 1
  float clip_z;        // c59.z
  const GpuVshVerifyVertex* verify;
};
const GpuVshBatch& gpu_vsh_published();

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
