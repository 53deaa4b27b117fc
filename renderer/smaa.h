// The anti-aliasing pass's shader program: three full-screen passes (luma edge detection,
// blending-weight calculation with the search and area tables, neighbourhood blending), compiled
// once under the source name "smaa". The program is a configuration prefix followed by the passes.
// The passes are written in the HLSL subset every compiler and shader translator we meet accepts
// (no user functions, loops, ternaries, `discard`, texel offsets or attributes the compiler does
// not know); where a compiler has no
// level-zero sampling, the prefix maps those samples to plain ones, which is the same thing for
// these single-level textures.
#pragma once
#include <cstdint>
#include <string>

struct SmaaEntry {
  const char* name;
  const char* target;
};
// In compile order: edge, weight, blend; each pair vertex then pixel.
constexpr SmaaEntry kSmaaEntries[6] = {{"edge_vs", "vs_4_0"},   {"edge_ps", "ps_4_0"}, {"weight_vs", "vs_4_0"},
                                       {"weight_ps", "ps_4_0"}, {"blend_vs", "vs_4_0"}, {"blend_ps", "ps_4_0"}};

// The blending-weight pass's optional steps (both on in the product): diagonal lines, and the
// rounding that keeps real corners sharp.
struct SmaaOptions {
  bool diagonals = true;
  bool corners = true;
};

// The whole program text; `level_zero` selects SampleLevel (else Sample) for the samples.
std::string smaa_program_text(bool level_zero, const SmaaOptions& options = {});

// The blending-weight pass worked out on the CPU for one row of pixels, the same steps as the
// shader but reading each edge directly (no bilinear fetches, no search table), so the shader's
// arithmetic can be checked against it. `edges` is the edge pass's output: width x height texels
// of two bytes (left edge, top edge; 0 or 255), rows top to bottom; reads outside the frame take
// the nearest border texel, as the shader's clamped samples do. Orthogonal lines are followed up
// to 64 pixels each way. `out` receives width x 4 weights in the blend target's channel order
// (top edge: this pixel's share, the upper neighbour's; left edge: this pixel's, the left
// neighbour's). A row outside the frame leaves `out` untouched and returns false.
bool smaa_weight_row(const uint8_t* edges, uint32_t width, uint32_t height, uint32_t y, const SmaaOptions& options,
                     float* out);
