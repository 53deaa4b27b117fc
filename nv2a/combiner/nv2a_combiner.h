// The register combiners evaluated on the CPU for one pixel: up to eight general stages of
// products, dot products, sums and multiplexes over a sixteen-register file, then the final
// combiner. Also what each texture stage contributes to a pixel under its shader-stage mode.
#pragma once
#include <cstdint>

#include "nv2a/pixels/nv2a_lanes.h"

struct StageSampler;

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

// The combiner block decoded once per set of triangles: input selections, output flags and
// destinations split out of their words, constants unpacked. The block's words are packed bit
// fields that would otherwise be taken apart again for every shaded pixel.
struct RcInput {
  uint8_t reg;      // register 0-15
  uint8_t alpha;    // 1: the register's alpha (colour inputs: in all three)
  uint8_t mapping;  // input mapping 0-7
};
struct RcStage {
  float const0[4], const1[4];
  RcInput colour_in[4], alpha_in[4];  // A, B, C, D
  uint8_t colour_dest[3], alpha_dest[3];  // A x B, C x D, sum or multiplex
  uint8_t colour_op, alpha_op;
  uint8_t ab_dot, cd_dot, colour_mux, alpha_mux, ab_blue_to_alpha, cd_blue_to_alpha;
};
// The program reduced, once per decode, to what the four-lane evaluation needs when every stage
// is a plain product or sum (no dot product, multiplex, blue into alpha, bias operation or
// negating mapping of a register) writing one register per half. Each input is resolved to where
// its value lies when it is read: a pixel input no stage has yet replaced, a register a stage
// wrote, or a constant (the constant registers, the zero register and registers nothing has
// written yet, folded with their mapping). Such programs run through straight-line code chosen by
// `kind`; every other program takes the general evaluation.
struct RcPlanInput {
  uint8_t base;      // RC_PLAN_LOCAL, RC_PLAN_PIXEL + n (diffuse, specular, fog, textures 0-3) or RC_PLAN_KONST
  uint8_t map;       // input mapping (6, the identity, for a folded constant)
  uint16_t off[3];   // floats from the base to the four lanes of each channel read
};
struct RcPlanHalf {  // the colour or the alpha part of a stage
  RcPlanInput in[4];  // A, B, and C, D for a sum (A, B are C, D when only C x D is kept)
  uint8_t dest;       // register written, or RC_PLAN_SCRATCH
  uint8_t sum;        // A x B + C x D, else A x B
  uint8_t op;         // output operation 0, 2, 4, 5, 6 or 7 (a scale)
};
struct RcPlanStage {
  RcPlanHalf colour, alpha;
};
constexpr uint32_t RC_PLAN_LOCAL = 0, RC_PLAN_PIXEL = 1, RC_PLAN_KONST = 8;
constexpr uint32_t RC_PLAN_SCRATCH = 16;  // where a half without a destination writes
constexpr uint32_t RC_PLAN_CONSTS = 8;
// Plan kinds: 0 for the general evaluation, else 1 + these bits.
constexpr uint32_t RC_PLAN_MAPPINGS = 1;  // an input maps by more than max(0, x) or the identity
constexpr uint32_t RC_PLAN_SUMS = 2;      // a half is a sum
constexpr uint32_t RC_PLAN_FINAL = 4;     // the final combiner runs (else spare 0 is the output)
// A stage of a chained plan as its code reads it: the lower bounds of its two inputs' mappings,
// its colour and alpha scales, where the inputs lie (base, and offset in floats from it) and the
// destination's offset in floats among the run's registers.
struct RcChainStage {
  alignas(16) float lo_x[4];
  float lo_y[4], colour_scale[4], alpha_scale[4];
  uint8_t x_base, y_base;
  uint16_t x_off, y_off, dest_off;
  // Each input among a run's values: 0-4 (diffuse, specular, fog, the textures, the folded
  // constants) with its offset in floats from there, 5 the previous stage's result, 6 another
  // register.
  uint8_t arg[2];
  uint16_t arg_off[2];
};
constexpr uint8_t RC_CHAIN_PREVIOUS = 5, RC_CHAIN_REGISTER = 6;
struct RcProgram;
// How a program shades four pixels (see nv2a_rc_run4).
using RcRunFour = void (*)(const RcProgram& program, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                           const F4 textures[4][4], F4 out[4]);
void nv2a_rc_run4_general(const RcProgram& program, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                          const F4 textures[4][4], F4 out[4]);
struct RcPlan {
  uint32_t kind;
  // The four-pixel evaluation chosen when the program is decoded: the plan's code for its kind
  // (the chains' in 256-bit lanes where lanes_avx2() says so), or the general evaluation (also
  // for a program nothing has decoded).
  RcRunFour run4 = nv2a_rc_run4_general;
  // Kind 1 where each stage multiplies the colour and the alpha of the same two values into one
  // register (diffuse times texture, then times the next texture): a stage runs as one loop
  // over the four channels.
  uint32_t chain;
  uint32_t chain_out_last;  // the chain's last stage writes spare 0, the output
  uint32_t stages;
  RcPlanStage stage[8];
  RcPlanInput final_in[7];  // A, B, C, D, E, F, G
  RcPlanInput out[2];       // without the final combiner: spare 0's colour and alpha
  RcPlanInput sum_spare0, sum_specular;  // what the final combiner's sum adds
  uint8_t final_sum, final_product;  // registers 14 and 15 are computed by the final combiner
  uint8_t final_invert_spare0, final_invert_specular, final_clamp_sum;
  // The final combiner's A is one and (1 - A) x C and D are +0, in every channel: its colour is
  // B's (A x B + (1 - A) x C + D, that is B + 0), which the plan's code takes alone.
  uint8_t final_pass;
  uint32_t consts;
  // A chained plan's stages with what they read taken out of the stage records and tables once.
  RcChainStage chain_stage[8];
  // The chain reads no register but the previous stage's result and its last stage writes spare
  // 0, the output: its values can pass from stage to stage without registers.
  uint32_t chain_forward;
  // Kind 1 + RC_PLAN_FINAL whose stages are chained as `chain` describes (chain_stage filled):
  // they run as a chain's do, then the final combiner.
  uint32_t final_chain;
  float konst[RC_PLAN_CONSTS][4][4];  // folded constants, already mapped: each channel four times
};

struct RcProgram {
  uint32_t control;
  uint32_t stages;  // general stages run, at most 8
  uint32_t spare0_alpha_one;  // texture stage 0 off: spare 0 alpha starts at 1
  uint32_t has_final;
  RcStage stage[8];
  float final_const0[4], final_const1[4];
  RcInput final_in[7];  // A, B, C, D, E, F, G
  uint8_t final_invert_spare0, final_invert_specular, final_clamp_sum;
  // Bit r: register r is read by an input of a stage that runs, by the final combiner, or is
  // spare 0 (the multiplex condition and the output). Registers outside it are never read.
  uint32_t reads;
  RcPlan plan;
};
// Bits of RcProgram::reads for the interpolated inputs: a program without one of them gives the
// same output whatever values that input holds, so a caller may leave it uncomputed.
constexpr uint32_t RC_READS_FOG = 1u << 3, RC_READS_DIFFUSE = 1u << 4, RC_READS_SPECULAR = 1u << 5;
void nv2a_rc_decode(const CombinerBlock& block, RcProgram& out);
// nv2a_rc_eval by a decoded block.
float nv2a_rc_run(const RcProgram& program, const float diffuse[4], const float specular[4], const float fog[4],
                  const float textures[4][4], float out[4]);

// What texture stage `stage` contributes for texture coordinates (s, t, r, q) under its
// shader-stage mode (combiner word 53). Returns 0 when the pixel is to be killed, else 1.
int rc_stage_fetch(uint32_t stage, const float coords[4], float out[4]);
// The same for a stage whose state was taken earlier: its shader-stage mode, its four clip-plane
// bits (bits 4 x stage .. of SET_TEXGEN_VIEW_MODEL, in the low bits) and its sampler.
int rc_stage_fetch_with(uint32_t mode, uint32_t clip_bits, const StageSampler& sampler, const float coords[4],
                        float out[4]);

// nv2a_rc_run for four pixels at once, one per lane of each value (the same operations on each
// lane, so every lane's result has the bits nv2a_rc_run gives that pixel).
// Programs with a plan run through their plan's code, the others through the general evaluation.
inline void nv2a_rc_run4(const RcProgram& program, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                         const F4 textures[4][4], F4 out[4]) {
  program.plan.run4(program, diffuse, specular, fog, textures, out);
}
// nv2a_rc_run4 through the general evaluation whatever the plan (the plans are checked against it).
void nv2a_rc_run4_general(const RcProgram& program, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                          const F4 textures[4][4], F4 out[4]);
