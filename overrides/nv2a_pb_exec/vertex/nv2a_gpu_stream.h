// The records of the draw hand-off to a renderer back end: the 112-byte back-end vertex and the
// texture-stage descriptor (the target, render-state and batch records sit with `BackendOps`
// in nv2a_backend.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "overrides/nv2a_pb_exec/nv2a_backend.h"

struct GpuVertex {
  float x, y, z;  // screen pixels (anti-aliasing scaled) and screen depth
  float rhw;      // 1 / w
  uint32_t diffuse;  // A8R8G8B8
  float u, v;        // texture coordinate 0 times the texture scale
  float specular[4];
  float texcoord0[4];  // unscaled
  float texcoord1[4];
  float texcoord2[4];
  float texcoord3[4];
  float fog;  // fog factor, 1.0 when fog is off
};
static_assert(sizeof(GpuVertex) == 112);
static_assert(offsetof(GpuVertex, diffuse) == 16 && offsetof(GpuVertex, specular) == 28 &&
              offsetof(GpuVertex, texcoord0) == 44 && offsetof(GpuVertex, texcoord3) == 92 &&
              offsetof(GpuVertex, fog) == 108);

// One texture stage as the back end reads it.
struct StageDesc {
  uint32_t address;  // guest address of the texels (translated)
  uint32_t width, height, pitch, format;
  uint32_t address_u, address_v;
  uint32_t levels;
  uint32_t filter;
  uint32_t palette;
  // Stage 0 of a textured draw: bit 0 texture colour reaches the output, bit 1 texture alpha
  // does. The four stages handed with the combiners: 3.
  uint32_t use;
};
static_assert(sizeof(StageDesc) == 44);

// Describes texture stage `stage` with the given last word (levels 1 for a pitch-linear stage).
void fill_stage_desc(uint32_t stage, uint32_t use, StageDesc& out);

// ---------------------------------------------------------------- the GPU vertex list

constexpr uint32_t GPU_LIST_CAPACITY = 0x30000;  // vertices, and indices in indexed mode
constexpr uint32_t GPU_VERTEX_SLOTS = 65536;     // the batch transform's vertex slots
constexpr uint32_t GPU_NO_SLOT = 0xFFFFFFFFu;    // a vertex made by clipping
constexpr uint32_t GPU_NO_INDEX = 0xFFFFFFFFu;

// Room for three vertices at the end of the list (created on first use), or null when the list
// cannot be created or is full. The caller fills them and then calls gpu_list_commit(3).
GpuVertex* gpu_list_reserve();
void gpu_list_commit(uint32_t vertices);

// Starts a batch; turns indexed mode on when it is allowed (VEXLIN_GPU_INDEXED, an empty
// list, the back end's dynamic buffers ready) and its arrays can be created.
void begin_indexed_batch();
bool gpu_indexed_mode();
// List index of the vertex in slot `slot` (GPU_NO_SLOT for a vertex made by clipping); a vertex
// not yet in the list this batch is converted by `convert` and appended once. On the clip-space
// path a non-finite x, y or z, or a NaN rhw, gives GPU_NO_INDEX (the entry is not kept) and an
// infinite rhw becomes 1e30 with its sign. GPU_NO_INDEX also when the list is full.
using GpuVertexConvert = void (*)(const void* record, GpuVertex& out);
uint32_t gpu_list_index_of(uint32_t slot, const void* record, GpuVertexConvert convert, bool clip_space);
// Appends a triangle of list indices (indexed mode); false when the index list is full.
bool gpu_list_append_triangle(uint32_t i0, uint32_t i1, uint32_t i2);

uint32_t gpu_list_vertex_count();
uint32_t gpu_list_index_count();
const GpuVertex* gpu_list_vertices();

// Hands the gathered vertices to the back end's draw as one batch with its target, render
// state, texture stages and combiners, then empties the list. `textured` is 0 for a
// fixed-function batch without texture coordinates.
void flush_gpu_batch(uint32_t textured);
// The same hand-off for a batch whose vertex program runs on the GPU: the index list (indexed
// mode) refers to `input_vertices` untransformed vertices that the back end reads from the
// published program batch; the batch's vertex list is null.
void flush_gpu_program_batch(uint32_t input_vertices);

// What the back end reads during its draw call beside the batch (indexed mode: the index list).
struct GpuDrawSideInputs {
  const uint32_t* indices;  // null outside indexed mode
  uint32_t index_count;
};
const GpuDrawSideInputs& gpu_draw_side_inputs();

// The fog colour word (red in bits 0-7, alpha in 24-31) as red, green, blue, alpha in [0, 1].
void unpack_fog_colour(uint32_t c, float out[4]);

struct GpuStreamStats {
  uint32_t empty_flushes;         // per frame; the frame report prints and resets it
  uint64_t triangles;             // triangles handed to the back end
};
GpuStreamStats& gpu_stream_stats();

// Frees the lists and returns to the start state.
void nv2a_gpu_stream_reset();
