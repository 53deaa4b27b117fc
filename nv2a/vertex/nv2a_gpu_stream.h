// The GPU vertex stream: the vertex and index lists a batch gathers for the back end's draw,
// and the hand-off itself (the records the back end is given sit with `BackendOps` in
// nv2a_backend.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "nv2a/nv2a_backend.h"

// Describes texture stage `stage` with the given last word (levels 1 for a pitch-linear stage).
void fill_stage_desc(uint32_t stage, uint32_t use, StageDesc& out);

// ---------------------------------------------------------------- the GPU vertex list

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

// The fog colour word (red in bits 0-7, alpha in 24-31) as red, green, blue, alpha in [0, 1].
void unpack_fog_colour(uint32_t c, float out[4]);

// Frees the lists and returns to the start state.
void nv2a_gpu_stream_reset();
