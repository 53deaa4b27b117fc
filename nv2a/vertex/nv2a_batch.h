// The batch transform: every distinct vertex of a draw is transformed once (on the transform
// workers when the batch is large), the primitive is cut into triangles, and each triangle goes
// to the clipper (or to the back end's clip-space path); then the CPU raster queue is drained and
// the GPU vertex list flushed. Also the two draw forms that carry their vertices inside the push
// buffer (immediate vertices and inline arrays), the conversion of transformed vertices into
// back-end vertices, and the executor helpers the draw paths share.
#pragma once
#include <cstdint>

#include "nv2a/nv2a_backend.h"

struct VshOutput;

// The draw entry for every batch with a primitive and indices.
void cpu_draw_batch();
// Transforms, assembles and flushes the batch in Nv2aState.
void transform_batch();
// The begin/end closes of immediate vertices and of inline-array words.
void draw_immediate_vertices();
void draw_inline_array();

// Fixed-function transform for this batch: a matrix was set, no vertex program, and either
// VEXLIN_FFP_INLINE is on or the batch is not an inline-array batch.
bool ffp_inline_enabled();
float aa_scale_x();
float aa_scale_y();
// The raw method word of `method` read as a float.
float method_shadow_float(uint32_t method);

// Cuts primitive `primitive` of n index positions into triangles of positions (p0, p1, p2), in
// order; `odd` is 1 for the odd triangles of a triangle strip. `fn` returns false to stop.
// Points, lines and unknown primitives give nothing.
using PositionTriangle = bool (*)(const void* ctx, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t odd);
void for_each_triangle(uint32_t primitive, uint32_t n, PositionTriangle fn, const void* ctx);
// The same over slot records:
// records[slot_map[p]] is the vertex of position p. `emit` receives each triangle; the triangle
// strip's parity is set in Nv2aState while each strip triangle is handed on, 0 afterwards.
using TriangleEmit = void (*)(const VshOutput* a, const VshOutput* b, const VshOutput* c);
void assemble_triangles(uint32_t primitive, uint32_t n, const uint32_t* slot_map, const VshOutput* records,
                        TriangleEmit emit);
// Lines (2), the line loop (3) and the line strip (4); points and triangles are not lines.
bool is_line_primitive(uint32_t primitive);
// Cuts a line primitive of n index positions into segments of records, in order: pairs for lines,
// each neighbour for a strip, and for a loop of three or more also the last back to the first.
// Stops where the kick runs out of time, as the triangle assembly does.
using LineEmit = void (*)(const VshOutput* a, const VshOutput* b);
void assemble_lines(uint32_t primitive, uint32_t n, const uint32_t* slot_map, const VshOutput* records, LineEmit emit);

// The back-end vertex of a transformed vertex (texture coordinate 0 scaled by the texture scale,
// the fog factor of fog.x).
void convert_vertex(const VshOutput& r, GpuVertex& out);
// The same through the per-batch conversion cache (VEXLIN_XF_CONVCACHE) for records inside the
// vertex slots; records made by clipping are converted directly.
void convert_vertex_cached(const VshOutput& r, GpuVertex& out);
// The GPU part of emit_triangle: three list indices in indexed mode, else three converted vertices.
void gpu_emit_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c);
// The vertex-slot number of a record, or 0xFFFFFFFF for a record outside the slots.
uint32_t vertex_slot_of(const VshOutput* r);

// Skips a program batch of a known program whose constant colour (c100) is black; 1 when skipped.
int skip_black_batch(uint32_t index_count);

// The transform's per-batch values that the conversion and the back end read.
struct BatchContext {
  float tex_scale[2];       // stage 0's size when it is swizzled or compressed, else 1, 1
  uint32_t no_texcoords;    // fixed-function batch without a texture-coordinate array
  uint32_t generation;      // advanced once per transformed batch, never 0
  uint32_t gpu_clip;        // 1 while triangles go to the back end's clip-space path
};
const BatchContext& batch_context();
// Lets a test give the CPU rasteriser a batch's values without running a batch.
BatchContext& batch_context_for_tests();

// Back to the start state.
void batch_reset();
