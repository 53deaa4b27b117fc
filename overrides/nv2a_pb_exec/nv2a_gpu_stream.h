// The records of the draw hand-off to a renderer back end: the 112-byte back-end vertex and the
// texture-stage descriptor (the target, render-state and batch records sit with `BackendOps`
// in nv2a_seams.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "overrides/nv2a_pb_exec/nv2a_seams.h"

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
