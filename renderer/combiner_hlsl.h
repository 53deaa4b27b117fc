// The combiner pipeline's shaders as HLSL text: the vertex shader of the two-stream combiner
// input, and one pixel shader per combiner variant with every control word of the variant
// compiled in as straight-line code (registers as plain variables, no loops, functions,
// switches, ternaries or unsigned literal suffixes, which some HLSL compilers refuse). The pixel
// shader evaluates what the CPU combiner evaluation does, in the same order: texture stages by
// their shader-stage mode, the general stages, the final combiner, the saturate, the alpha test.
#pragma once
#include <string>

#include "renderer/combiner_setup.h"

// Defined before the source where the compiler knows `discard`: the alpha test and the
// clip-plane stages then kill pixels. Without it both are left out.
constexpr char RC_PIXEL_KILL_DEFINE[] = "#define PIXEL_KILL 1\n";
// Defined instead where the compiler knows no `discard`: the pixel shaders (the combiner's and
// the basic one) write their kill flag (1 kills, 0 keeps) as a uint to render-target output 1,
// whose moves are then made `discard_nz` in the bytecode (renderer/dxbc_discard.h).
constexpr char KILL_OUTPUT_DEFINE[] = "#define KILL_OUTPUT 1\n";
constexpr unsigned KILL_OUTPUT_REGISTER = 1;

// The vertex shader "vs_rc" (target vs_4_0) of the combiner pipeline.
const char* rc_vertex_shader_hlsl();
// Defined before a clip vertex shader's source where the compiler knows clip distances.
constexpr char CLIP_DISTANCES_DEFINE[] = "#define CLIP_DISTANCES 1\n";
// The source holding "vs_clip_rc" (target vs_4_0): the combiner vertex shader for vertices that
// arrive unclipped, with the clip distances at w = 0.001 and the near plane when asked.
std::string rc_clip_vertex_shader_hlsl(bool clip_distances);
// The pixel shader "ps_rc" (target ps_4_0) of the variant: its constant colours, fog colour and
// stage scales come from the combiner constant buffer (RcConstants), the alpha test's function
// and reference from the draw constants (RcDrawConstants).
std::string rc_pixel_shader_hlsl(const RcVariantKey& key);
