// The register combiners evaluated on the CPU for one pixel: up to eight general stages of
// products, dot products, sums and multiplexes over a sixteen-register file, then the final
// combiner. Also what each texture stage contributes to a pixel under its shader-stage mode.
#pragma once
#include <cstdint>

// The 54 combiner words as the combiner methods write them.
struct CombinerBlock {
  uint32_t words[54];
};
static_assert(sizeof(CombinerBlock) == 216);

// Word indices of the block.
constexpr uint32_t RC_COLOUR_IN = 0;    // 0-7, one per general stage
constexpr uint32_t RC_ALPHA_IN = 8;     // 8-15
constexpr uint32_t RC_COLOUR_OUT = 16;  // 16-23
constexpr uint32_t RC_ALPHA_OUT = 24;   // 24-31
constexpr uint32_t RC_CONST0 = 32;      // 32-39, packed A8R8G8B8
constexpr uint32_t RC_CONST1 = 40;      // 40-47
constexpr uint32_t RC_FINAL0 = 48;      // inputs A, B, C, D
constexpr uint32_t RC_FINAL1 = 49;      // inputs E, F, G and the sum flags
constexpr uint32_t RC_FINAL_CONST0 = 50;
constexpr uint32_t RC_FINAL_CONST1 = 51;
constexpr uint32_t RC_CONTROL = 52;
constexpr uint32_t RC_STAGE_PROGRAM = 53;  // 5 bits per texture stage

// The combiner block the methods wrote (Nv2aState).
const CombinerBlock& nv2a_combiner_block();

// A packed A8R8G8B8 colour as red, green, blue, alpha in [0, 1].
void combiner_unpack(uint32_t packed, float out[4]);

// The colour of one pixel. Inputs are RGBA in [0, 1]; out is RGBA clamped to [0, 1]; returns
// the output alpha.
float nv2a_rc_eval(const CombinerBlock& block, const float diffuse[4], const float specular[4], const float fog[4],
                   const float textures[4][4], float out[4]);

// What texture stage `stage` contributes for texture coordinates (s, t, r, q) under its
// shader-stage mode (combiner word 53). Returns 0 when the pixel is to be killed, else 1.
int rc_stage_fetch(uint32_t stage, const float coords[4], float out[4]);
