// Frame interpolation, blending side: what the three draw paths call. Each builds its draw's
// identity key and content hash, asks interp.h for the counterpart of the previous tick, refuses
// matches that would smear a cut or a teleport across the screen, and blends
// value = previous + (current - previous) x u. A draw that is not blended is drawn unchanged;
// the guest's vertices and the program's own constant block are never written.
#pragma once
#include <cstdint>

#include "renderer/interp.h"

struct DrawTarget;
struct GpuDrawBatch;

float interp_lerp(float a, float b, float t);
// |m12| + |m13| + |m14| > 1e-6 x the largest |m_i|.
bool matrix_has_translation(const float* m);
// The largest difference over n values exceeds `absolute` and `relative` x the largest |value|.
bool values_jump(const float* a, const float* b, uint32_t n, float relative, float absolute);
// Whether a screen-space draw moved as a whole by at least a quarter pixel (always at level 2).
bool rigid_screen_motion(const InterpState& s, const float* previous, uint32_t previous_stride, const float* current,
                         uint32_t current_stride, uint32_t count);

// A screen-space batch: the batch to draw, either `batch` or `out` pointing at blended vertices.
const GpuDrawBatch* interp_screen_batch(InterpState& s, const DrawTarget& target, const GpuDrawBatch& batch,
                                        GpuDrawBatch& out);

// What a GPU vertex-program draw hands over: its attribute count per vertex, its input
// vertices and its 88-float constant block (c0, c1, c58, c59, c96 to c110, three rows of
// fixed-function parameters).
struct InterpProgramState {
  uint32_t attribute_count;
  const void* vertices;
  const float* constants;
};
// A GPU vertex-program batch of `slot` (3: screen-space inputs, blended positions). Writes the
// blended transform into `constants` (the draw's upload copy) or, for slot 3, points `vertices`
// at blended copies.
void interp_gpu_batch(InterpState& s, uint32_t slot, uint32_t vertex_count, uint32_t texel_address,
                      const InterpProgramState& state, uint32_t index_count, float* constants, const void** vertices);

// A fixed-function draw about to be transformed on the CPU: true when `matrix` (16 floats,
// row-major) was replaced by a blended one; the caller restores its own after the transform.
bool interp_record_cpu_draw(InterpState& s, const uint8_t* identity, uint32_t length, float* matrix);
void interp_end_cpu_draw(InterpState& s);
