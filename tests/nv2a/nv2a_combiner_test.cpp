// Register combiners on the CPU against hand-computed results, and what each texture-stage mode
// contributes to a pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "nv2a/combiner/nv2a_combiner.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

enum Reg : uint32_t { ZERO = 0, C0 = 1, C1 = 2, FOG = 3, DIFF = 4, SPECULAR = 5, T0 = 8, SPARE0 = 12, SPARE1 = 13,
                      SUM = 14, PROD = 15 };

// One input byte: register, mapping, and the alpha-select bit.
constexpr uint32_t in(uint32_t reg, uint32_t mapping = 0, bool alpha = false) {
  return reg | (alpha ? 0x10u : 0u) | mapping << 5;
}
constexpr uint32_t inputs(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }
constexpr uint32_t ONE = in(ZERO, 1);   // 1 - clamp(0)
constexpr uint32_t HALF = in(ZERO, 5);  // 0.5 - 0
constexpr uint32_t NIL = in(ZERO, 0);
// Output word: destinations of C x D, A x B and the sum, then flags and the operation.
constexpr uint32_t outputs(uint32_t cd, uint32_t ab, uint32_t sum, uint32_t flags = 0, uint32_t op = 0) {
  return cd | ab << 4 | sum << 8 | flags | op << 15;
}
constexpr uint32_t MUX = 0x4000, AB_DOT = 0x2000, CD_DOT = 0x1000, CD_BLUE_TO_ALPHA = 0x40000,
                   AB_BLUE_TO_ALPHA = 0x80000;

struct Inputs {
  float diffuse[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  float specular[4] = {0.4f, 0.5f, 0.6f, 0.7f};
  float fog[4] = {0.9f, 0.8f, 0.7f, 0.6f};
  float tex[4][4] = {{0.5f, 0.25f, 0.75f, 0.8f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
};

struct Result {
  float out[4];
  float alpha;
};

Result eval(const CombinerBlock& b, const Inputs& in = Inputs{}) {
  Result r{};
  r.alpha = nv2a_rc_eval(b, in.diffuse, in.specular, in.fog, in.tex, r.out);
  return r;
}

void expect_rgb(const Result& r, float red, float green, float blue, const char* what) {
  EXPECT_NEAR(r.out[0], red, 1e-6) << what;
  EXPECT_NEAR(r.out[1], green, 1e-6) << what;
  EXPECT_NEAR(r.out[2], blue, 1e-6) << what;
}

TEST(CombinerEval, NoStagesAndNoFinalGiveSpareZero) {
  CombinerBlock b{};
  b.words[RC_STAGE_PROGRAM] = 1;  // stage 0 samples: spare 0 alpha starts as texture 0 alpha
  Result r = eval(b);
  expect_rgb(r, 0, 0, 0, "texture mode");
  EXPECT_FLOAT_EQ(r.out[3], 0.8f);
  EXPECT_FLOAT_EQ(r.alpha, 0.8f);
  b.words[RC_STAGE_PROGRAM] = 0;  // no texture on stage 0: alpha 1
  EXPECT_FLOAT_EQ(eval(b).alpha, 1.0f);
}

TEST(CombinerEval, DiffuseTimesTexture) {
  CombinerBlock b{};
  b.words[RC_CONTROL] = 1;
  b.words[RC_STAGE_PROGRAM] = 1;
  b.words[RC_COLOUR_IN] = inputs(in(DIFF), in(T0), NIL, NIL);
  b.words[RC_COLOUR_OUT] = outputs(0, SPARE0, 0);
  b.words[RC_FINAL0] = inputs(ONE, in(SPARE0), NIL, NIL);
  b.words[RC_FINAL1] = inputs(NIL, NIL, in(DIFF, 0, true), 0);  // G = diffuse alpha
  const Result r = eval(b);
  expect_rgb(r, 0.1f * 0.5f, 0.2f * 0.25f, 0.3f * 0.75f, "diffuse x texture 0");
  EXPECT_FLOAT_EQ(r.alpha, 0.4f);
}

// Each mapping of x, observed as mapped(x) + 0.5 written to spare 0.
TEST(CombinerEval, InputMappings) {
  struct Case {
    uint32_t mapping;
    float x, expect;
  };
  const Case cases[] = {
      {0, 0.3f, 0.8f},   {1, 0.8f, 0.7f},  {2, 0.75f, 1.0f} /* 0.5 */, {2, 0.25f, 0.0f} /* -0.5 */,
      {3, 0.6f, 0.3f},   {4, 0.3f, 0.3f},  {5, 0.3f, 0.7f},            {6, 0.3f, 0.8f},
      {7, 0.25f, 0.25f} /* -0.25 */,
  };
  for (const Case& c : cases) {
    CombinerBlock b{};
    b.words[RC_CONTROL] = 1;
    b.words[RC_COLOUR_IN] = inputs(in(DIFF, c.mapping), ONE, HALF, ONE);
    b.words[RC_COLOUR_OUT] = outputs(0, 0, SPARE0);
    Inputs i;
    i.diffuse[0] = i.diffuse[1] = i.diffuse[2] = c.x;
    const Result r = eval(b, i);
    EXPECT_NEAR(r.out[0], c.expect, 1e-6) << "mapping " << c.mapping << " of " << c.x;
  }
}

TEST(CombinerEval, OutputOperationsAndTheStageClamp) {
  struct Case {
    uint32_t op;
    float x, expect;
  };
  const Case cases[] = {{0, 0.7f, 0.7f}, {1, 0.7f, 0.2f}, {2, 0.3f, 0.6f},  {3, 0.7f, 0.4f},
                        {4, 0.2f, 0.8f}, {5, 0.7f, 0.7f}, {6, 0.7f, 0.35f}, {7, 0.7f, 0.7f}};
  for (const Case& c : cases) {
    CombinerBlock b{};
    b.words[RC_CONTROL] = 1;
    b.words[RC_COLOUR_IN] = inputs(in(DIFF), ONE, NIL, NIL);
    b.words[RC_COLOUR_OUT] = outputs(0, 0, SPARE0, 0, c.op);
    Inputs i;
    i.diffuse[0] = c.x;
    EXPECT_NEAR(eval(b, i).out[0], c.expect, 1e-6) << "operation " << c.op;
  }
  // Operation 6 on a sum of 1 + 0.5 gives 0.75.
  CombinerBlock b{};
  b.words[RC_CONTROL] = 1;
  b.words[RC_COLOUR_IN] = inputs(ONE, ONE, HALF, ONE);
  b.words[RC_COLOUR_OUT] = outputs(0, 0, SPARE0, 0, 6);
  EXPECT_NEAR(eval(b).out[0], 0.75f, 1e-6);
  // Operation 4 on 0.4 gives 1.6, clamped by the stage to 1: halved by a second stage it is 0.5.
  b.words[RC_CONTROL] = 2;
  b.words[RC_COLOUR_IN] = inputs(in(DIFF), ONE, NIL, NIL);
  b.words[RC_COLOUR_OUT] = outputs(0, 0, SPARE0, 0, 4);
  b.words[RC_COLOUR_IN + 1] = inputs(in(SPARE0, 6), HALF, NIL, NIL);
  b.words[RC_COLOUR_OUT + 1] = outputs(0, 0, SPARE0);
  Inputs i;
  i.diffuse[0] = 0.4f;
  EXPECT_NEAR(eval(b, i).out[0], 0.5f, 1e-6);
}

TEST(CombinerEval, MultiplexOnSpareZeroAlpha) {
  struct Case {
    bool msb;
    float spare0_alpha;
    bool selects_cd;
  };
  const Case cases[] = {{false, 1.0f / 255.0f, true}, {false, 2.0f / 255.0f, false},
                        {true, 0.5f, true},           {true, 0.49f, false},
                        {false, -0.5f, true} /* trunc(-127.5) = -127, an odd number */};
  for (const Case& c : cases) {
    CombinerBlock b{};
    b.words[RC_CONTROL] = 1 | (c.msb ? 0x100 : 0);
    b.words[RC_STAGE_PROGRAM] = 1;
    b.words[RC_COLOUR_IN] = inputs(in(DIFF), ONE, in(SPECULAR), ONE);
    b.words[RC_COLOUR_OUT] = outputs(0, 0, SPARE0, MUX);
    b.words[RC_ALPHA_IN] = inputs(in(DIFF, 0, true), ONE, in(SPECULAR, 0, true), ONE);
    b.words[RC_ALPHA_OUT] = outputs(0, 0, SPARE0, MUX);
    Inputs i;
    i.tex[0][3] = c.spare0_alpha;
    const Result r = eval(b, i);
    EXPECT_NEAR(r.out[0], c.selects_cd ? 0.4f : 0.1f, 1e-6) << c.msb << " " << c.spare0_alpha;
    EXPECT_NEAR(r.alpha, c.selects_cd ? 0.7f : 0.4f, 1e-6) << c.msb << " " << c.spare0_alpha;
  }
}

TEST(CombinerEval, DotProductsAndBlueIntoAlpha) {
  CombinerBlock b{};
  b.words[RC_CONTROL] = 1;
  b.words[RC_COLOUR_IN] = inputs(in(DIFF), in(SPECULAR), in(FOG), ONE);
  b.words[RC_COLOUR_OUT] = outputs(SPARE1, SPARE0, 0, AB_DOT | AB_BLUE_TO_ALPHA | CD_BLUE_TO_ALPHA);
  b.words[RC_FINAL0] = inputs(ONE, in(SPARE0), NIL, NIL);
  b.words[RC_FINAL1] = inputs(NIL, NIL, in(SPARE0, 0, true), 0);
  const float dot = 0.1f * 0.4f + 0.2f * 0.5f + 0.3f * 0.6f;
  Result r = eval(b);
  expect_rgb(r, dot, dot, dot, "A.B in all three");
  EXPECT_NEAR(r.alpha, dot, 1e-6);  // the product's blue into spare 0 alpha
  b.words[RC_FINAL1] = inputs(NIL, NIL, in(SPARE1, 0, true), 0);
  EXPECT_NEAR(eval(b).alpha, 0.7f, 1e-6);  // C x D's blue (fog blue x 1) into spare 1 alpha
  // The alpha part of the stage writes after the colour part.
  b.words[RC_ALPHA_IN] = inputs(ONE, in(FOG, 0, true), NIL, NIL);
  b.words[RC_ALPHA_OUT] = outputs(0, SPARE1, 0);
  EXPECT_NEAR(eval(b).alpha, 0.6f, 1e-6);
  // The C x D dot product.
  b.words[RC_COLOUR_IN] = inputs(NIL, NIL, in(DIFF), in(SPECULAR));
  b.words[RC_COLOUR_OUT] = outputs(SPARE0, 0, 0, CD_DOT);
  r = eval(b);
  expect_rgb(r, dot, dot, dot, "C.D in all three");
  // Register 0 stays zero when a stage names it as a destination.
  b.words[RC_COLOUR_IN] = inputs(ONE, ONE, NIL, NIL);
  b.words[RC_COLOUR_OUT] = outputs(0, ZERO, 0);
  b.words[RC_CONTROL] = 2;
  b.words[RC_COLOUR_IN + 1] = inputs(in(ZERO, 6), ONE, NIL, NIL);
  b.words[RC_COLOUR_OUT + 1] = outputs(0, SPARE0, 0);
  expect_rgb(eval(b), 0, 0, 0, "register 0");
}

TEST(CombinerEval, PerStageConstants) {
  struct Case {
    uint32_t control_bits;
    float red, green;
  };
  // Stage 0: constant 0 red 0x33, constant 1 green 0x66; stage 1: 0xCC and 0x99. Stage 1 writes
  // constant 0 red + constant 1 green to spare 1.
  const Case cases[] = {{0, 0x33 / 255.0f, 0x66 / 255.0f},
                        {0x1000, 0xCC / 255.0f, 0x66 / 255.0f},
                        {0x10000, 0x33 / 255.0f, 0x99 / 255.0f},
                        {0x11000, 0xCC / 255.0f, 0x99 / 255.0f}};
  for (const Case& c : cases) {
    CombinerBlock b{};
    b.words[RC_CONTROL] = 2 | c.control_bits;
    b.words[RC_CONST0] = 0x00330000;
    b.words[RC_CONST1] = 0x00006600;
    b.words[RC_CONST0 + 1] = 0x00CC0000;
    b.words[RC_CONST1 + 1] = 0x00009900;
    b.words[RC_COLOUR_IN + 1] = inputs(in(C0), ONE, in(C1), ONE);
    b.words[RC_COLOUR_OUT + 1] = outputs(0, 0, SPARE1);
    b.words[RC_FINAL0] = inputs(ONE, in(SPARE1), NIL, NIL);
    b.words[RC_FINAL1] = 0;
    const Result r = eval(b);
    EXPECT_NEAR(r.out[0], c.red, 1e-6) << std::hex << c.control_bits;
    EXPECT_NEAR(r.out[1], c.green, 1e-6) << std::hex << c.control_bits;
  }
}

TEST(CombinerEval, FinalCombinerSumProductAndConstants) {
  // Stage 0 puts (0.2, 0.3, 0.4) in spare 0; specular is (0.1, 0.2, 0.3). The final combiner
  // computes A x 0.5 + (1 - A) x 1 = 1 - A / 2 with A = register 14 (the spare 0 + specular sum).
  struct Case {
    uint32_t flags;
    float r, g, b;
  };
  const Case cases[] = {{0x00, 0.85f, 0.75f, 0.65f},   // sum (0.3, 0.5, 0.7)
                        {0x20, 0.55f, 0.55f, 0.55f},   // (1 - spare 0) + specular = 0.9
                        {0x40, 0.45f, 0.45f, 0.45f},   // spare 0 + (1 - specular) = 1.1
                        {0xC0, 0.5f, 0.5f, 0.5f}};     // clamped to 1
  for (const Case& c : cases) {
    CombinerBlock b{};
    b.words[RC_CONTROL] = 1;
    b.words[RC_COLOUR_IN] = inputs(in(DIFF), ONE, NIL, NIL);
    b.words[RC_COLOUR_OUT] = outputs(0, 0, SPARE0);
    b.words[RC_FINAL0] = inputs(in(SUM, 6), HALF, ONE, NIL);
    b.words[RC_FINAL1] = c.flags;
    Inputs i;
    i.diffuse[0] = 0.2f, i.diffuse[1] = 0.3f, i.diffuse[2] = 0.4f;
    i.specular[0] = 0.1f, i.specular[1] = 0.2f, i.specular[2] = 0.3f;
    const Result r = eval(b, i);
    EXPECT_NEAR(r.out[0], c.r, 1e-6) << std::hex << c.flags;
    EXPECT_NEAR(r.out[1], c.g, 1e-6) << std::hex << c.flags;
    EXPECT_NEAR(r.out[2], c.b, 1e-6) << std::hex << c.flags;
    EXPECT_EQ(r.alpha, 0.0f);  // G = register 0
  }
  // E x F into register 15, the final constants in registers 1 and 2, D added last.
  CombinerBlock b{};
  b.words[RC_FINAL_CONST0] = 0x80000000;  // alpha 128/255
  b.words[RC_FINAL_CONST1] = 0x00000033;  // blue 0.2
  b.words[RC_FINAL0] = inputs(ONE, in(PROD), NIL, in(C1));
  b.words[RC_FINAL1] = inputs(in(DIFF), in(FOG), in(C0, 0, true), 0);
  const Result r = eval(b);
  expect_rgb(r, 0.1f * 0.9f, 0.2f * 0.8f, 0.3f * 0.7f + 0.2f, "E x F + D");
  EXPECT_NEAR(r.alpha, 128.0f / 255.0f, 1e-6);
}

// The inputs of four pixels: `in` per lane (diffuse, specular, fog, four textures) and the
// same values as lanes.
struct LaneInputs {
  float in[4][28];
  F4 diffuse[4], specular[4], fog[4], tex[4][4];

  void gather() {
    auto lanes = [&](int at) { return _mm_set_ps(in[3][at], in[2][at], in[1][at], in[0][at]); };
    for (int k = 0; k < 4; ++k) {
      diffuse[k] = lanes(k);
      specular[k] = lanes(4 + k);
      fog[k] = lanes(8 + k);
      for (int j = 0; j < 4; ++j) tex[j][k] = lanes(12 + 4 * j + k);
    }
  }
  // The one-pixel evaluation of one lane's inputs.
  void one_pixel(const RcProgram& p, int lane, float out[4]) const {
    const float* v = in[lane];
    float textures[4][4];
    std::memcpy(textures, v + 12, sizeof textures);
    nv2a_rc_run(p, v, v + 4, v + 8, textures, out);
  }
};

// Random programs over random inputs: every lane of the four-pixel evaluation has the bits of
// the one-pixel evaluation of that lane's inputs (mappings, operations, dot products, both
// multiplex conditions, blue into alpha, the final combiner; values beyond [-1, 1] and NaN).
TEST(CombinerEval, FourLanesHaveTheBitsOfOnePixel) {
  std::mt19937 rng(2604);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  for (int program = 0; program < 400; ++program) {
    CombinerBlock b{};
    for (uint32_t& w : b.words) w = static_cast<uint32_t>(rng());
    // Stage count 1-8, per-stage constants and the multiplex condition chosen at random.
    b.words[RC_CONTROL] = (1u + rng() % 8) | (rng() & 0x11100u);
    if (program % 4 == 0) b.words[RC_FINAL0] = b.words[RC_FINAL1] = 0;  // spare 0 straight out
    b.words[RC_STAGE_PROGRAM] = program % 3 == 0 ? 0 : 1;  // spare 0 alpha from 1 or from texture 0
    RcProgram p;
    nv2a_rc_decode(b, p);
    LaneInputs li;
    for (auto& lane : li.in)
      for (float& v : lane) v = value(rng);
    if (program % 5 == 0) li.in[program % 4][program % 28] = std::nanf("");
    li.in[(program + 1) % 4][15] = 0.5f;  // spare 0 alpha exactly at the multiplex threshold
    li.gather();
    F4 out[4];
    nv2a_rc_run4(p, li.diffuse, li.specular, li.fog, li.tex, out);
    for (int lane = 0; lane < 4; ++lane) {
      float want[4];
      li.one_pixel(p, lane, want);
      const float got[4] = {lane_get(out[0], lane), lane_get(out[1], lane), lane_get(out[2], lane),
                            lane_get(out[3], lane)};
      ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "program " << program << " lane " << lane;
    }
  }
}

// A program of up to three general stages and the final combiner, for the plan table below.
struct PlanProgram {
  uint32_t control, stage_program;
  uint32_t colour_in[3], colour_out[3], alpha_in[3], alpha_out[3];
  uint32_t final0, final1;
};

CombinerBlock block_of(const PlanProgram& pp) {
  CombinerBlock b{};
  for (uint32_t i = 0; i < 3; ++i) {
    b.words[RC_COLOUR_IN + i] = pp.colour_in[i];
    b.words[RC_COLOUR_OUT + i] = pp.colour_out[i];
    b.words[RC_ALPHA_IN + i] = pp.alpha_in[i];
    b.words[RC_ALPHA_OUT + i] = pp.alpha_out[i];
  }
  // Constants that differ by stage and by channel, so a constant read from the wrong stage,
  // channel or register shows.
  for (uint32_t i = 0; i < 8; ++i) {
    b.words[RC_CONST0 + i] = 0x80C04020u + i * 0x01030507u;
    b.words[RC_CONST1 + i] = 0x3366CC99u - i * 0x02050301u;
  }
  b.words[RC_FINAL0] = pp.final0;
  b.words[RC_FINAL1] = pp.final1;
  b.words[RC_FINAL_CONST0] = 0x20A0E060u;
  b.words[RC_FINAL_CONST1] = 0xD0104090u;
  b.words[RC_CONTROL] = pp.control;
  b.words[RC_STAGE_PROGRAM] = pp.stage_program;
  return b;
}

// The same bits, or NaN in both. Where two NaNs meet in one operation the result's sign and
// payload follow the operand order, which the compiler may choose for commutative operations;
// every NaN packs to the same colour byte, and a NaN's sign changes no test or condition.
bool same_value(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// Every plan kind over programs of its shape: decoding chooses the plan, and each lane of the
// plan's result has the bits of the general four-lane evaluation and of the one-pixel
// evaluation, for inputs inside and beyond [0, 1], negative, zeros of both signs, infinities
// and NaN. Programs a plan cannot run exactly must keep the general evaluation (kind 0).
TEST(CombinerEval, PlansHaveTheBitsOfTheGeneralEvaluation) {
  constexpr uint32_t MAPS = RC_PLAN_MAPPINGS, SUMS = RC_PLAN_SUMS, FINAL = RC_PLAN_FINAL;
  const uint32_t modulate = inputs(in(DIFF), in(T0), NIL, NIL);
  const uint32_t modulate_alpha = inputs(in(DIFF, 0, true), in(T0, 0, true), NIL, NIL);
  const uint32_t to_spare0 = outputs(0, SPARE0, 0), sum_to_spare0 = outputs(0, 0, SPARE0);
  const uint32_t fog_final0 = inputs(in(FOG, 0, true), in(SPARE0), in(FOG), NIL);
  const uint32_t spare0_alpha_final1 = inputs(NIL, NIL, in(SPARE0, 0, true), 0);
  struct Case {
    const char* name;
    uint32_t kind;  // 1 + plan bits, or 0 for the general evaluation
    PlanProgram program;
    bool chain = false;  // each stage multiplies two values' colour and alpha into one register
    bool pass = false;   // the final combiner's colour is B's (A one, (1 - A) x C and D +0)
  };
  const Case cases[] = {
      {"diffuse x texture 0 into spare 0", 1,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, 0, 0}, true},
      {"then spare 0 x texture 1, no texture on stage 0", 1,
       {2, 0, {modulate, inputs(in(SPARE0), in(T0 + 1), NIL, NIL)}, {to_spare0, to_spare0},
        {modulate_alpha, inputs(in(SPARE0, 0, true), in(T0 + 1, 0, true), NIL, NIL)}, {to_spare0, to_spare0}, 0, 0}, true},
      {"selects by a folded one, scaled by 2, 4 and 1/2; alpha from blue", 1,
       {1, 1, {inputs(in(T0), ONE, NIL, NIL)}, {outputs(0, SPARE0, 0, 0, 2)},
        {inputs(in(DIFF), ONE, NIL, NIL)}, {outputs(0, SPARE0, 0, 0, 4)}, 0, 0}},
      {"C x D kept, constant 0 and constant 1 alpha, per-stage constants", 1,
       {2 | 0x11000, 1, {inputs(NIL, NIL, in(C0), in(DIFF)), inputs(in(SPARE1), in(C1, 6, true), NIL, NIL)},
        {outputs(SPARE1, 0, 0, 0, 6), outputs(0, SPARE0, 0)},
        {inputs(NIL, NIL, in(C1, 0, true), in(SPECULAR, 0, true)), inputs(in(SPARE1, 6, true), in(C0, 0, true), NIL, NIL)},
        {outputs(SPARE1, 0, 0), outputs(0, SPARE0, 0)}, 0, 0}},
      {"identity mapping, register 6 and diffuse as destinations read by stage 1", 1,
       {2, 1, {inputs(in(FOG, 6), in(T0 + 2), NIL, NIL), inputs(in(6), in(DIFF, 6), NIL, NIL)},
        {outputs(0, 6, 0), outputs(0, SPARE0, 0)},
        {inputs(in(T0 + 3, 6, true), in(FOG, 0, true), NIL, NIL), inputs(in(DIFF, 0, true), in(6), NIL, NIL)},
        {outputs(0, DIFF, 0), outputs(0, SPARE0, 0)}, 0, 0}},
      {"no stage, no final: spare 0 straight out", 1, {0, 1, {}, {}, {}, {}, 0, 0}, true},
      {"no stage, no final, no texture on stage 0", 1, {0, 0, {}, {}, {}, {}, 0, 0}, true},
      {"spare 0's starting values read, alpha from texture 0", 1 + SUMS,
       {1, 1, {inputs(in(SPARE0, 1), in(DIFF), in(SPARE0, 0, true), in(T0))}, {sum_to_spare0},
        {inputs(in(SPARE0, 0, true), in(DIFF, 0, true), in(SPARE0, 6), ONE)}, {sum_to_spare0}, 0, 0}},
      {"spare 0's starting values read, alpha one", 1 + SUMS,
       {1, 0, {inputs(in(SPARE0, 1), in(DIFF), in(SPARE0, 0, true), in(T0))}, {sum_to_spare0},
        {inputs(in(SPARE0, 0, true), in(DIFF, 0, true), in(SPARE0, 6), ONE)}, {sum_to_spare0}, 0, 0}},
      {"nothing kept by stage 0's halves", 1,
       {2, 0, {modulate, modulate}, {0, to_spare0}, {modulate_alpha, modulate_alpha}, {0, to_spare0}, 0, 0}, true},
      {"constant 0 times texture 0, colour doubled, alpha halved, then the identity of spare 0", 1,
       {2, 1, {inputs(in(C0), in(T0), NIL, NIL), inputs(in(SPARE0, 6), in(DIFF), NIL, NIL)},
        {outputs(0, SPARE0, 0, 0, 2), to_spare0},
        {inputs(in(C0, 0, true), in(T0, 0, true), NIL, NIL), inputs(in(SPARE0, 6, true), in(DIFF, 0, true), NIL, NIL)},
        {outputs(0, SPARE0, 0, 0, 6), to_spare0}, 0, 0},
       true},
      {"specular x fog into spare 0, a one-stage chain", 1,
       {1, 1, {inputs(in(SPECULAR), in(FOG), NIL, NIL)}, {to_spare0},
        {inputs(in(SPECULAR, 0, true), in(FOG, 0, true), NIL, NIL)}, {to_spare0}, 0, 0}, true},
      {"texture 1 x texture 2 into spare 0, a one-stage chain", 1,
       {1, 1, {inputs(in(T0 + 1), in(T0 + 2), NIL, NIL)}, {to_spare0},
        {inputs(in(T0 + 1, 0, true), in(T0 + 2, 0, true), NIL, NIL)}, {to_spare0}, 0, 0}, true},
      {"constant 0 x constant 1 into spare 0, colour doubled, a one-stage chain", 1,
       {1, 1, {inputs(in(C0), in(C1), NIL, NIL)}, {outputs(0, SPARE0, 0, 0, 2)},
        {inputs(in(C0, 0, true), in(C1, 0, true), NIL, NIL)}, {to_spare0}, 0, 0}, true},
      {"a chain into spare 1: spare 0 is still the output", 1,
       {1, 1, {modulate}, {outputs(0, SPARE1, 0)}, {modulate_alpha}, {outputs(0, SPARE1, 0)}, 0, 0}, true},
      {"three chained stages, the last through the identity (negative products)", 1,
       {3, 1, {modulate, inputs(in(SPARE0), in(T0 + 1), NIL, NIL), inputs(in(T0 + 2, 6), in(SPARE0), NIL, NIL)},
        {to_spare0, to_spare0, outputs(0, SPARE0, 0, 0, 4)}, {modulate_alpha,
        inputs(in(SPARE0, 0, true), in(T0 + 1, 0, true), NIL, NIL), inputs(in(T0 + 2, 6, true), in(SPARE0, 0, true), NIL, NIL)},
        {to_spare0, to_spare0, to_spare0}, 0, 0},
       true},
      {"three chained stages, the last reading the first's result beside the second's", 1,
       {3, 1, {modulate, inputs(in(T0 + 1), in(T0 + 2), NIL, NIL), inputs(in(SPARE1), in(SPARE0), NIL, NIL)},
        {outputs(0, SPARE1, 0), to_spare0, to_spare0},
        {modulate_alpha, inputs(in(T0 + 1, 0, true), in(T0 + 2, 0, true), NIL, NIL),
         inputs(in(SPARE1, 0, true), in(SPARE0, 0, true), NIL, NIL)},
        {outputs(0, SPARE1, 0), to_spare0, to_spare0}, 0, 0},
       true},
      {"colour and alpha read one register by different mappings", 1,
       {1, 1, {modulate}, {to_spare0}, {inputs(in(DIFF, 6, true), in(T0, 0, true), NIL, NIL)}, {to_spare0}, 0, 0}},
      {"colour and alpha into different registers", 1,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {outputs(0, SPARE1, 0)}, 0, 0}},
      {"add: texture + diffuse", 1 + SUMS,
       {1, 1, {inputs(in(T0), ONE, in(DIFF), ONE)}, {sum_to_spare0},
        {inputs(in(T0, 0, true), ONE, in(DIFF, 0, true), ONE)}, {outputs(0, 0, SPARE0, 0, 2)}, 0, 0}},
      {"sums beside products and a constant sum", 1 + SUMS,
       {2, 1, {inputs(in(DIFF), in(T0), in(C0), ONE), modulate}, {sum_to_spare0, outputs(0, SPARE1, 0)},
        {modulate_alpha, inputs(in(SPARE0, 0, true), in(SPECULAR, 0, true), in(C1, 0, true), HALF)},
        {to_spare0, outputs(0, 0, SPARE0, 0, 6)}, 0, 0}},
      {"blend by diffuse alpha: complement mapping", 1 + MAPS + SUMS,
       {1, 1, {inputs(in(T0), in(DIFF, 0, true), in(SPECULAR), in(DIFF, 1, true))}, {sum_to_spare0},
        {inputs(in(T0, 0, true), in(DIFF, 1, true), NIL, NIL)}, {to_spare0}, 0, 0}},
      {"expand, negate-expand and half-bias mappings of registers", 1 + MAPS + SUMS,
       {2, 1, {inputs(in(DIFF, 2), in(T0, 3), in(SPECULAR, 4), in(FOG, 5)), inputs(in(SPARE0, 2), in(DIFF, 1), NIL, NIL)},
        {sum_to_spare0, outputs(0, SPARE0, 0, 0, 4)},
        {inputs(in(DIFF, 3, true), in(T0, 2), in(FOG, 4, true), in(SPECULAR, 5)), inputs(in(SPARE0, 1, true), ONE, NIL, NIL)},
        {sum_to_spare0, to_spare0}, 0, 0}},
      {"products with mappings, the identity and a folded -0", 1 + MAPS,
       {2, 1, {inputs(in(DIFF, 1), in(T0, 6), NIL, NIL), inputs(in(SPARE0, 2), in(T0, 4), NIL, NIL)},
        {to_spare0, outputs(0, SPARE1, 0)},
        {inputs(in(DIFF, 5, true), in(ZERO, 7), NIL, NIL), inputs(in(T0, 4, true), in(SPARE0, 6, true), NIL, NIL)},
        {to_spare0, outputs(0, SPARE0, 0)}, 0, 0}},
      {"fog in the final combiner", 1 + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, fog_final0, spare0_alpha_final1}},
      {"spare 0 + specular with each flag, E x F, final constants", 1 + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, inputs(in(SUM), in(PROD), in(C0), in(C1, 0, true)),
        inputs(in(SUM), in(T0 + 1), in(SUM, 0, true), 0xE0)}},
      {"E reads the old register 15, F the new sum", 1 + FINAL,
       {1, 1, {modulate}, {outputs(0, PROD, 0)}, {modulate_alpha}, {outputs(0, PROD, 0)},
        inputs(in(PROD), in(SPARE0), in(SUM, 0, true), in(FOG)), inputs(in(PROD), in(SUM), in(PROD, 0, true), 0x20)}},
      {"E reads register 15 nothing has written (a folded 1 - 0)", 1 + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, inputs(in(PROD), in(SPARE0), in(FOG), NIL),
        inputs(in(PROD, 1), in(DIFF), in(SPARE0, 0, true), 0)}},
      {"spare 0 + specular passed by the final combiner (A one, C and D zero)", 1 + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, inputs(ONE, in(SUM), NIL, NIL),
        spare0_alpha_final1}, false, true},
      {"passed with a constant C, which (1 - A) zeroes, and B unclamped (its -0 leaves as +0)", 1 + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, inputs(ONE, in(SPECULAR, 6), in(C0), NIL),
        inputs(NIL, NIL, in(SPARE0, 0, true), 0x80)}, false, true},
      {"passed with a mapped B", 1 + MAPS + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, inputs(ONE, in(SPARE0, 2), NIL, NIL),
        spare0_alpha_final1}, false, true},
      {"not passed: A one but D a constant", 1 + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, inputs(ONE, in(SPARE0), NIL, in(C1)),
        spare0_alpha_final1}},
      {"not passed: A one half", 1 + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, inputs(HALF, in(SPARE0), NIL, NIL),
        spare0_alpha_final1}},
      {"final combiner alone", 1 + FINAL,
       {0, 0, {}, {}, {}, {}, inputs(ONE, in(DIFF), NIL, in(SPECULAR)), inputs(NIL, NIL, in(DIFF, 0, true), 0x40)}},
      {"final combiner with mappings", 1 + MAPS + FINAL,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {to_spare0}, inputs(in(FOG, 1, true), in(SPARE0, 2), in(FOG, 5), HALF),
        inputs(in(DIFF, 3), in(T0, 4), in(SPARE0, 1, true), 0x80)}},
      {"sums and the final combiner", 1 + SUMS + FINAL,
       {1, 1, {inputs(in(T0), ONE, in(DIFF), ONE)}, {sum_to_spare0}, {modulate_alpha}, {to_spare0}, fog_final0,
        spare0_alpha_final1}},
      {"sums, mappings and the final combiner", 1 + MAPS + SUMS + FINAL,
       {1, 1, {inputs(in(T0), in(DIFF, 0, true), in(SPECULAR), in(DIFF, 1, true))}, {sum_to_spare0}, {modulate_alpha},
        {to_spare0}, inputs(in(SUM), in(FOG, 1, true), in(FOG), NIL), inputs(NIL, NIL, in(SPARE0, 0, true), 0xC0)}},
      // The general evaluation keeps these.
      {"dot product", 0, {1, 1, {modulate}, {outputs(0, SPARE0, 0, AB_DOT)}, {modulate_alpha}, {to_spare0}, 0, 0}},
      {"multiplexed sum", 0, {1, 1, {modulate}, {outputs(0, 0, SPARE0, MUX)}, {modulate_alpha}, {to_spare0}, 0, 0}},
      {"blue into alpha", 0,
       {1, 1, {modulate}, {outputs(0, SPARE0, 0, AB_BLUE_TO_ALPHA)}, {modulate_alpha}, {to_spare0}, 0, 0}},
      {"biased output", 0, {1, 1, {modulate}, {outputs(0, SPARE0, 0, 0, 1)}, {modulate_alpha}, {to_spare0}, 0, 0}},
      {"biased and doubled alpha output", 0,
       {1, 1, {modulate}, {to_spare0}, {modulate_alpha}, {outputs(0, SPARE0, 0, 0, 3)}, 0, 0}},
      {"negated register", 0,
       {1, 1, {inputs(in(DIFF, 7), in(T0), NIL, NIL)}, {to_spare0}, {modulate_alpha}, {to_spare0}, 0, 0}},
      {"two destinations", 0,
       {1, 1, {modulate}, {outputs(SPARE1, SPARE0, 0)}, {modulate_alpha}, {to_spare0}, 0, 0}},
  };
  std::mt19937 rng(1812);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  const float special[] = {0.0f, -0.0f, 1.0f, 0.5f, -1.0f, __builtin_inff(), -__builtin_inff(), std::nanf("")};
  // Programs decoded for the SSE2 code and, where the processor has it, the AVX2 code.
  for (const bool avx2 : {false, true}) {
    if (lanes_use_avx2(avx2) != avx2) continue;  // no AVX2 here
    for (const Case& c : cases) {
      RcProgram p;
      nv2a_rc_decode(block_of(c.program), p);
      EXPECT_EQ(p.plan.kind, c.kind) << c.name;
      EXPECT_EQ(p.plan.chain != 0, c.chain) << c.name;
      EXPECT_EQ(p.plan.final_pass != 0, c.pass) << c.name;
      for (int round = 0; round < 64; ++round) {
        LaneInputs li;
        for (auto& lane : li.in)
          for (float& v : lane) v = round < 16 ? std::fabs(value(rng)) / 1.5f : value(rng);
        // Some rounds put special values at random places.
        for (int n = 0; round >= 32 && n < 8; ++n) li.in[rng() % 4][rng() % 28] = special[rng() % 8];
        li.gather();
        F4 got[4], want[4];
        nv2a_rc_run4(p, li.diffuse, li.specular, li.fog, li.tex, got);
        nv2a_rc_run4_general(p, li.diffuse, li.specular, li.fog, li.tex, want);
        for (int lane = 0; lane < 4; ++lane) {
          float one[4];
          li.one_pixel(p, lane, one);
          for (int k = 0; k < 4; ++k) {
            const float g = lane_get(got[k], lane), w = lane_get(want[k], lane);
            ASSERT_TRUE(same_value(g, w)) << c.name << (avx2 ? " (avx2)" : " (sse2)") << ": round " << round
                                          << " lane " << lane << " channel " << k << ": " << g << " against " << w;
            ASSERT_TRUE(same_value(g, one[k])) << c.name << ": one pixel, round " << round << " lane " << lane
                                               << " channel " << k << ": " << g << " against " << one[k];
          }
        }
      }
    }
  }
  lanes_use_avx2(true);
}

TEST(CombinerEval, UnpackIsArgb) {
  float c[4];
  combiner_unpack(0x80FF3300, c);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(c[2], 0.0f);
  EXPECT_FLOAT_EQ(c[3], 0x80 / 255.0f);
}

// ---------------------------------------------------------------- stage fetch

class StageFetchTest : public Nv2aTest {
 protected:
  void SetUp() override {
    Nv2aTest::SetUp();
    // Six faces of a 2x2 A8R8G8B8 swizzled cube (face stride 128): texel (x, y) of face f is
    // 0xFF00ff0i with i = x | y << 1 (the 2x2 swizzle order).
    cube_ = contig_alloc_any(6 * 128, 256);
    for (uint32_t f = 0; f < 6; ++f)
      for (uint32_t i = 0; i < 4; ++i) plant<uint32_t>(cube_ + f * 128 + 4 * i, 0xFF000000u | f << 8 | i);
  }
  // Stage 1 over the cube memory, with or without the cube flag.
  void set_stage1(bool cube) {
    texture_method(0x1B40, cube_ - GUEST_CONTIG_BASE);
    texture_method(0x1B44, 0x06u << 8 | 1u << 20 | 1u << 24 | 1u << 16 | (cube ? 4u : 0u));
    texture_method(0x1B48, 0x0303);
  }
  void set_mode(uint32_t mode) { nv2a_method(0, 0x1E70, mode << 5); }  // stage 1's five bits
  // Fetch for stage 1: returns the texel word the sample came from (exact for point sampling).
  uint32_t fetch(float s, float t, float r, float q, int* keep = nullptr) {
    const float coords[4] = {s, t, r, q};
    float out[4] = {-1, -1, -1, -1};
    const int k = rc_stage_fetch(1, coords, out);
    if (keep) *keep = k;
    last_[0] = out[0], last_[1] = out[1], last_[2] = out[2], last_[3] = out[3];
    return static_cast<uint32_t>(out[3] * 255 + 0.5f) << 24 | static_cast<uint32_t>(out[0] * 255 + 0.5f) << 16 |
           static_cast<uint32_t>(out[1] * 255 + 0.5f) << 8 | static_cast<uint32_t>(out[2] * 255 + 0.5f);
  }
  uint32_t cube_ = 0;
  float last_[4] = {};
};

TEST_F(StageFetchTest, ProjectiveAndPlainSampling) {
  set_stage1(false);
  set_mode(0);
  EXPECT_EQ(fetch(0.75f, 0.25f, 0, 1), 0xFF000000u);  // (0, 0, 0, 1)
  EXPECT_EQ(last_[3], 1.0f);
  set_mode(1);
  EXPECT_EQ(fetch(0.75f, 0.25f, 0, 0), 0xFF000001u);  // q = 0 divides by 1: texel (1, 0)
  EXPECT_EQ(fetch(1.5f, 1.5f, 0, 2), 0xFF000003u);    // (0.75, 0.75): texel (1, 1)
  set_mode(2);
  EXPECT_EQ(fetch(0.5f, 1.5f, 0, 2), 0xFF000002u);    // (0.25, 0.75): texel (0, 1)
  set_mode(3);
  EXPECT_EQ(fetch(0.75f, 0.25f, 0, 2), 0xFF000001u);  // no cube flag: no division by q
}

TEST_F(StageFetchTest, CubeFaceSelection) {
  set_stage1(true);
  set_mode(3);
  struct Case {
    float s, t, r;
    uint32_t face, texel;
  };
  const Case cases[] = {
      {1, 0.5f, -0.5f, 0, 1},  {-1, 0.5f, -0.5f, 1, 0}, {0.5f, 1, -0.5f, 2, 1}, {0.5f, -1, -0.5f, 3, 3},
      {0.5f, -0.5f, 1, 4, 3},  {0.5f, -0.5f, -1, 5, 2}, {2, 1, -1, 0, 1} /* scaled by the major axis */,
  };
  for (const Case& c : cases)
    EXPECT_EQ(fetch(c.s, c.t, c.r, 1), 0xFF000000u | c.face << 8 | c.texel) << c.s << " " << c.t << " " << c.r;
}

TEST_F(StageFetchTest, PassThroughClipAndUnusedModes) {
  set_stage1(false);
  set_mode(4);
  int keep = 0;
  fetch(1.5f, -0.2f, 0.5f, 0.3f, &keep);
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(last_[0], 1.0f);
  EXPECT_EQ(last_[1], 0.0f);
  EXPECT_EQ(last_[2], 0.5f);
  EXPECT_EQ(last_[3], 0.3f);

  set_mode(5);
  struct Case {
    uint32_t bits;  // stage 1's four clip-plane mode bits
    float s, t, r, q;
    int keep;
  };
  const Case cases[] = {{0x0, 0.1f, 0.1f, -0.1f, 0.1f, 0}, {0x0, 0.1f, 0.1f, 0.1f, 0.0f, 1},
                        {0x1, 0.2f, -0.0f, 0.0f, 0.0f, 0}, {0x1, -0.2f, 0.0f, 0.0f, 0.0f, 1},
                        {0xF, -1.0f, -1.0f, -1.0f, -1.0f, 1}, {0xF, -1.0f, -1.0f, -1.0f, 0.0f, 0}};
  for (const Case& c : cases) {
    nv2a_method(0, 0x17F8, c.bits << 4 | 0xF00F);  // the other stages' bits must not matter
    const uint32_t got = fetch(c.s, c.t, c.r, c.q, &keep);
    EXPECT_EQ(keep, c.keep) << c.bits << " " << c.s << " " << c.r;
    if (keep) {
      EXPECT_EQ(got, 0u);
    }
  }
  for (uint32_t mode : {6u, 17u, 31u}) {
    set_mode(mode);
    EXPECT_EQ(fetch(0.5f, 0.5f, 0.5f, 1, &keep), 0u);
    EXPECT_EQ(keep, 1);
  }
}

}  // namespace
