// The HLSL text writers of the Direct3D 8-style layer: the fixed-function pixel shaders of the
// texture signatures and the fixed vertex shader, the register-combiner pixel shaders, and the
// vertex-program translation (with the decoding it rests on). The Windows suite compiles and
// draws with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "altgfx/d3d8/d3d8_combiner.h"
#include "altgfx/d3d8/d3d8_ffp.h"
#include "altgfx/d3d8/d3d8_formats.h"
#include "altgfx/d3d8/d3d8_vsh.h"
#include "tests/altgfx/altgfx_fixture.h"

namespace {

using D3d8Hlsl = AltgfxTest;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the restricted HLSL compilers refuse (the fixed-function texts must compile everywhere).
void expect_restricted_subset(const std::string& text) {
  for (const char* bad : {"?", "1u", "exp(", "exp2(", "sqrt(", "reflect(", "step(", "for (", "while (", "switch"})
    EXPECT_FALSE(has(text, bad)) << bad;
}

// ---------------------------------------------------------------- fixed-function pipeline
TEST_F(D3d8Hlsl, FixedFunctionPixelShadersFollowTheTextureSignature) {
  // Stage 1 a cube texture, stage 2 a volume texture.
  const std::string text = d3d8_ffp_pixel_shader_hlsl(1u << 2 | 2u << 4);
  EXPECT_TRUE(has(text, "Texture2D tex0 : register(t0);\nSamplerState samp0 : register(s0);\n"));
  EXPECT_TRUE(has(text, "TextureCube tex1 : register(t1);"));
  EXPECT_TRUE(has(text, "Texture3D tex2 : register(t2);"));
  EXPECT_TRUE(has(text, "Texture2D tex3 : register(t3);"));
  EXPECT_TRUE(has(text, "    texels[0] = tex0.Sample(samp0, input.tex0.xy);\n    if (AlphaOnly[0]) texels[0].rgb = 1.0;\n"));
  EXPECT_TRUE(has(text, "    texels[1] = tex1.Sample(samp1, input.tex1.xyz);"));
  EXPECT_TRUE(has(text, "    texels[2] = tex2.Sample(samp2, input.tex2.xyz);"));
  EXPECT_TRUE(has(text, "    // Per-stage: x=colorop, y=colorarg1, z=colorarg2, w=alphaop\n"));
  EXPECT_TRUE(has(text, "float4 main(PS_IN input) : SV_TARGET {\n    float4 current = input.diffuse;\n"
                        "    float4 texels[4];\n    // Pre-sample all textures\n"));
  EXPECT_TRUE(has(text, "    // Process up to 4 texture stages\n"));
  EXPECT_EQ(count(text, "resolve_arg(arg1, StageColor["), 4u);
  EXPECT_TRUE(has(text, "resolve_arg(arg1, StageColor[3].y, input.diffuse, current, texels[3], TexFactor, input.specular)"));
  // Vertex fog (flag 2) blends towards the fog colour by the interpolated factor.
  EXPECT_TRUE(has(text, "    if ((PSFlags & 2) != 0) current.rgb = lerp(FogColor.rgb, current.rgb, input.fog);\n"));
  // Operations 12-15 blend the arguments by the diffuse, texel, factor and current alpha.
  const char* const blend_alpha[4] = {"da", "ta", "fa", "ca"};
  for (int op = 12; op <= 15; ++op)
    EXPECT_TRUE(
        has(text, "    if ((op) == " + std::to_string(op) + ") out = lerp(a2, a1, " + blend_alpha[op - 12] + "); \\\n"))
        << op;
  // Operation 7 adds both arguments, saturated.
  EXPECT_TRUE(has(text, "    if ((op) == 7) out = saturate(a1 + a2); \\\n"));
  // Colour operation 24 is the signed dot product of both arguments around one half, in every stage.
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(has(text, "if (StageColor[" + std::to_string(k) +
                              "].x == 24) colour.rgb = saturate(4.0 * dot(arg1.rgb - 0.5, arg2.rgb - 0.5));\n"))
        << k;
  // A stage whose colour operation is 0 or 1 (disabled) ends the cascade for itself and every later stage.
  EXPECT_TRUE(
      has(text, "    if (StageColor[2].x == 0 || StageColor[2].x == 1) stages_on = false;\n    if (stages_on) {\n"));
  const std::string end = "#endif\n    return current;\n}\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // The alpha test kills pixels only where the text is compiled with PIXEL_KILL.
  EXPECT_LT(text.find("#ifdef PIXEL_KILL"), text.find("discard"));
  expect_restricted_subset(text);
  EXPECT_NE(d3d8_ffp_pixel_shader_hlsl(0), text);
}

// The fixed pixel shader's alpha test: each function code compares the stage result with the
// reference its own way (1 never passes; 8 and any other code always pass).
TEST_F(D3d8Hlsl, TheFixedAlphaTestComparesAsItsFunctionNames) {
  const std::string text = d3d8_ffp_pixel_shader_hlsl(0);
  const char* const tests[] = {"false",
                               "current.a < AlphaRef",
                               "current.a == AlphaRef",
                               "current.a <= AlphaRef",
                               "current.a > AlphaRef",
                               "current.a != AlphaRef",
                               "current.a >= AlphaRef"};
  for (int f = 1; f <= 7; ++f) {
    const std::string line = "if (AlphaFunc == " + std::to_string(f) + ") alpha_pass = " + tests[f - 1] + ";\n";
    EXPECT_EQ(count(text, line), 1u) << line;
  }
  EXPECT_FALSE(has(text, "AlphaFunc == 8"));
  EXPECT_TRUE(has(text, "        bool alpha_pass = true;\n"));
}

TEST_F(D3d8Hlsl, APixelShaderThatDoesNotFitIsRefused) {
  std::vector<char> small(512);
  EXPECT_FALSE(d3d8_ffp_write_pixel_shader(0, small.data(), small.size()));
  std::vector<char> room(FFP_PS_TEXT_CAPACITY);
  EXPECT_TRUE(d3d8_ffp_write_pixel_shader(0, room.data(), room.size()));
}

TEST_F(D3d8Hlsl, TheFixedVertexShaderUnrollsItsLightsAndNamesItsFlags) {
  const std::string& text = d3d8_ffp_vertex_shader_hlsl();
  // The transform constants in the order and sizes the 640-byte buffer is filled with: a member out
  // of place moves every later one (the texture-coordinate indices last of all).
  EXPECT_TRUE(
      has(text,
          "cbuffer TransformCB : register(b0) {\n    float4x4 WorldViewProj;\n    float4x4 World;\n"
          "    float4x4 WorldInvTranspose;\n    float2   ScreenSize;\n    uint     Flags;\n    float    _pad0;\n"
          "    float4   EyePos;\n    float4   FogParams;\n    float4x4 WorldView;\n"
          "    float4x4 WorldViewInvTranspose;\n    float4x4 TexMat[4];\n    uint4    TexCoordIndex;\n};\n"));
  EXPECT_TRUE(has(text, "cbuffer LightingCB : register(b1) {"));
  for (const char* flag : {"FLAG_PRETRANSFORMED", "FLAG_HAS_DIFFUSE", "FLAG_HAS_SPECULAR", "FLAG_HAS_NORMAL",
                           "FLAG_LIGHTING"})
    EXPECT_TRUE(has(text, flag)) << flag;
  EXPECT_TRUE(has(text, "#define compute_fog(out, dist)"));
  EXPECT_TRUE(has(text, "#define gen_tex(out, stage, vin, cpos, cnorm)"));
  // A stage's coordinate index: the generation mode in bits 16-19, the input set in bits 0-15.
  EXPECT_TRUE(has(text, "    uint mode_ = (tci_ >> 16) & 15; \\\n    uint src_ = tci_ & 65535; \\\n"));
  // Mode 1 gives the camera-space normal, mode 2 the camera-space position.
  EXPECT_TRUE(
      has(text, "    if (mode_ == 1) out = float4(cnorm, 1.0); \\\n    if (mode_ == 2) out = float4(cpos, 1.0); \\\n"));
  // A pre-transformed vertex takes its own colours only where the format carries them.
  EXPECT_TRUE(has(text,
                  "        o.pos = p;\n        if ((Flags & FLAG_HAS_DIFFUSE) != 0) o.diffuse = input.diffuse.zyxw;\n"
                  "        if ((Flags & FLAG_HAS_SPECULAR) != 0) o.specular = input.specular.zyxw;\n"));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(has(text, "if (NumLights > " + std::to_string(i) + ")")) << i;
  EXPECT_EQ(count(text, "Lights[7]."), count(text, "Lights[0]."));
  // Normals go through the inverse transpose (the matrix HLSL sees is the inverse).
  EXPECT_TRUE(has(text, "mul((float3x3)WorldInvTranspose, input.normal)"));
  // Lighting runs only for a vertex that has a normal and only with lighting on.
  EXPECT_TRUE(has(text, "if ((Flags & FLAG_LIGHTING) != 0 && (Flags & FLAG_HAS_NORMAL) != 0) {"));
  expect_restricted_subset(text);
}

// Both shaders' fog factors: mode 1 exponential, 2 exponential squared, 3 linear, each once.
TEST_F(D3d8Hlsl, FogModesSelectTheirOwnFormulaInBothShaders) {
  const struct {
    const char* mode;
    const char* formula;
  } modes[] = {
      {"1", "out = saturate(pow(2.718281828459045, -FogParams.z * (dist)));"},
      {"2", "{ float e_ = FogParams.z * (dist); out = saturate(pow(2.718281828459045, -e_ * e_)); }"},
      {"3", "out = saturate((FogParams.y - (dist)) / max(FogParams.y - FogParams.x, 1e-6));"},
  };
  const std::string texts[] = {d3d8_ffp_vertex_shader_hlsl(), d3d8_ffp_pixel_shader_hlsl(0)};
  for (const std::string& text : texts)
    for (const auto& m : modes) {
      EXPECT_EQ(count(text, std::string("if (fog_mode_ == ") + m.mode + ")"), 1u) << m.mode;
      EXPECT_TRUE(has(text, std::string("if (fog_mode_ == ") + m.mode + ") " + m.formula)) << m.mode;
    }
}

// Each unrolled light reads its own record: the range gate, the attenuation 1 / (a0 + a1 d + a2 d^2),
// the spot factor and the diffuse and specular sums (lights 2 and 6 checked, so a wrong index shows).
TEST_F(D3d8Hlsl, EachFixedLightUsesItsOwnRangeAttenuationAndSpotTerms) {
  const std::string& text = d3d8_ffp_vertex_shader_hlsl();
  for (const char* i : {"2", "6"}) {
    const std::string L = std::string("Lights[") + i + "].";
    EXPECT_TRUE(has(text, "if (" + L + "DirRange.w > 0.0 && dist > " + L + "DirRange.w) lit = false;")) << i;
    EXPECT_TRUE(
        has(text, "atten = 1.0 / (" + L + "Atten.x + " + L + "Atten.y * dist + " + L + "Atten.z * dist * dist);"))
        << i;
    EXPECT_TRUE(has(text, "spot = pow(saturate((cos_angle - " + L + "Spot.y) /")) << i;
    EXPECT_TRUE(has(text, "max(" + L + "Spot.x - " + L + "Spot.y, 0.0001)), " + L + "Atten.w);")) << i;
    EXPECT_TRUE(
        has(text, "dsum += atten * spot * (" + L + "Ambient * MatAmbient + ndl * " + L + "Diffuse * MatDiffuse);"))
        << i;
    EXPECT_TRUE(has(text, L + "Specular * MatSpecular;")) << i;
  }
  // A light adds specular only while N.L is above 0 (a light at right angles adds none) and the
  // material has a power.
  EXPECT_EQ(count(text,
                  "if (ndl > 0.0 && MatPower > 0.0)\n"
                  "                        ssum += atten * spot * pow(max(dot(wnorm, normalize(L + view_dir)), "
                  "0.0), MatPower) *"),
            8u);
}

TEST_F(D3d8Hlsl, TheFixedVertexShaderStartsFromItsDefaultOutputs) {
  // What a vertex that neither lights nor carries colours ends up with.
  const std::string& text = d3d8_ffp_vertex_shader_hlsl();
  EXPECT_TRUE(
      has(text, "    o.fog = 1.0;\n    o.specular = float4(0, 0, 0, 0);\n    o.viewpos = float4(0, 0, 0, 1);\n"));
  // Without a diffuse colour in the vertex the diffuse is opaque white, without a specular black.
  EXPECT_TRUE(
      has(text, "        float4 diffuse = float4(1, 1, 1, 1);\n        float4 specular = float4(0, 0, 0, 0);\n"));
}

// ---------------------------------------------------------------- register combiners
struct RcWords {
  uint32_t rs[256] = {};
  RcWords() {
    rs[d3d8rc::RGB_IN] = 0x00000008;   // A = texture 0
    rs[d3d8rc::ALPHA_IN] = 0x00000018;  // A = texture 0's alpha
    rs[d3d8rc::RGB_OUT] = 0x0000000C;   // A x B into r0
    rs[d3d8rc::ALPHA_OUT] = 0x0000000C;
  }
  std::string text(uint32_t control) const {
    CombinerState s;
    d3d8_combiner_build_state(control, rs, s);
    return d3d8_combiner_hlsl(s);
  }
};

TEST_F(D3d8Hlsl, CombinerStageCountAndTextureModes) {
  RcWords w;
  const std::string one = w.text(0x00000000u | 1u);
  EXPECT_EQ(count(one, "/* ---- Stage "), 1u);
  EXPECT_EQ(count(w.text(0x10), "/* ---- Stage "), 1u);   // low four bits 0: one stage
  EXPECT_EQ(count(w.text(0x0D), "/* ---- Stage "), 8u);   // 9-15: eight
  // Stage 1 without a texture (mode 3), stage 2 a cube (mode 2), stage 3 a mode of 4 (two-dimensional).
  const std::string modes = w.text(1u | 3u << 12 | 2u << 16 | 4u << 20);
  EXPECT_TRUE(has(modes, "Texture2D    tex0 : register(t0);\nSamplerState samp0 : register(s0);\n"));
  EXPECT_FALSE(has(modes, "tex1 : register"));
  EXPECT_TRUE(has(modes, "    float4 r_t1 = float4(0, 0, 0, 0);\n    float4 r_t2"));
  EXPECT_FALSE(has(modes, "if (alpha_only[1])"));
  EXPECT_TRUE(has(modes, "TextureCube  tex2 : register(t2);"));
  EXPECT_TRUE(has(modes, "    float4 r_t2 = tex2.Sample(samp2, input.tc2);\n    if (alpha_only[2]) r_t2.rgb = 1.0;\n"));
  EXPECT_TRUE(
      has(modes, "    float4 r_t0 = tex0.Sample(samp0, input.tc0.xy);\n    if (alpha_only[0]) r_t0.rgb = 1.0;\n"));
  EXPECT_TRUE(has(modes, "Texture2D    tex3 : register(t3);"));
  EXPECT_TRUE(has(modes, "    float4 r_t3 = tex3.Sample(samp3, input.tc3.xy);"));
  EXPECT_TRUE(has(modes, "    float4 r_r0 = r_t0;\n    float4 r_r1 = float4(0, 0, 0, 0);\n\n"));
}

TEST_F(D3d8Hlsl, CombinerInputsTakeTheirStagesConstantsChannelsAndMappings) {
  RcWords w;
  // Stage 5's input A is constant 0 (register 1) in the RGB part; stage 2's input B reads the
  // alpha of register 4 (diffuse) with mapping 3, both in RGB and alpha positions.
  w.rs[d3d8rc::RGB_IN + 5] = 0x01;
  w.rs[d3d8rc::RGB_IN + 2] = (0x04 | 0x10 | 3u << 5) << 8;
  w.rs[d3d8rc::ALPHA_IN + 2] = (0x04 | 0x10 | 3u << 5) << 8;
  const std::string six = w.text(6);
  EXPECT_TRUE(has(six, "        float3 a_rgb = max(c0[5].rgb, 0.0);\n"));
  EXPECT_TRUE(has(six, "        float3 b_rgb = (1.0 - 2.0 * max(r_v0.aaa, 0.0));\n"));
  EXPECT_TRUE(has(six, "        float b_a = (1.0 - 2.0 * max(r_v0.a, 0.0));\n"));
  // The final combiner of a three-stage state names the last stage's constants.
  w.rs[d3d8rc::FINAL_ABCD] = 0x02;  // A = constant 1
  const std::string three = w.text(3);
  EXPECT_TRUE(has(three, "        float3 fc_a = max(c1[2].rgb, 0.0);\n"));
  // Every input mapping.
  const char* const wrapped[8] = {"max(r_zero.rgb, 0.0)",        "max(1.0 - r_zero.rgb, 0.0)",
                                  "(2.0 * max(r_zero.rgb, 0.0) - 1.0)", "(1.0 - 2.0 * max(r_zero.rgb, 0.0))",
                                  "(max(r_zero.rgb, 0.0) - 0.5)", "(0.5 - max(r_zero.rgb, 0.0))",
                                  "r_zero.rgb",                  "(-r_zero.rgb)"};
  for (uint32_t m = 0; m < 8; ++m) {
    w.rs[d3d8rc::RGB_IN] = m << 5;
    EXPECT_TRUE(has(w.text(1), std::string("        float3 a_rgb = ") + wrapped[m] + ";\n")) << m;
  }
}

// Each of a stage's four inputs reads its own register (A, B, C, D from the low byte up), in the
// RGB and the alpha part; the register file starts with zero, the first stage's constants and
// the two colours.
TEST_F(D3d8Hlsl, CombinerStageInputsInTheirOrderAndTheStartingRegisters) {
  RcWords w;
  const uint32_t word = (4u | 6u << 5) | (5u | 6u << 5) << 8 | (1u | 6u << 5) << 16 | (2u | 6u << 5) << 24;
  w.rs[d3d8rc::RGB_IN] = word;
  w.rs[d3d8rc::ALPHA_IN] = word;
  const std::string one = w.text(1);
  EXPECT_TRUE(has(one, "        float3 a_rgb = r_v0.rgb;\n        float3 b_rgb = r_v1.rgb;\n"));
  EXPECT_TRUE(has(one, "        float3 c_rgb = c0[0].rgb;\n        float3 d_rgb = c1[0].rgb;\n"));
  EXPECT_TRUE(has(one, "        float a_a = r_v0.a;\n        float b_a = r_v1.a;\n"));
  EXPECT_TRUE(has(one, "        float c_a = c0[0].a;\n        float d_a = c1[0].a;\n"));
  EXPECT_TRUE(has(one, "    float4 r_zero = float4(0, 0, 0, 0);\n    float4 r_c0   = c0[0];\n    float4 r_c1   = c1[0];\n"
                       "    float4 r_fog  = fog_color;\n    float4 r_v0   = input.color0;\n    float4 r_v1   = input.color1;\n"));
}

// The device layer's output word: A x B destination in bits 0-3, C x D in 4-7, the sum in 8-11;
// the A x B dot product from bit 13 and the C x D dot product from bit 12.
TEST_F(D3d8Hlsl, CombinerOutputWordsDestinationsAndDotFlags) {
  const CombinerOutput o = d3d8_combiner_decode_output(0x0000'3C21u | 2u << 15);
  EXPECT_EQ(o.ab_dest, 1u);
  EXPECT_EQ(o.cd_dest, 2u);
  EXPECT_EQ(o.sum_dest, 12u);
  EXPECT_EQ(o.ab_dot, 1u);
  EXPECT_EQ(o.cd_dot, 1u);
  EXPECT_EQ(o.mapping, 2u);
  RcWords w;
  w.rs[d3d8rc::RGB_OUT] = 0x2000 | 0x0C;  // bit 13 only: A x B is the dot product
  std::string text = w.text(1);
  EXPECT_TRUE(has(text, "        float3 ab_rgb = float3(dot(a_rgb, b_rgb), dot(a_rgb, b_rgb), dot(a_rgb, b_rgb));\n"));
  EXPECT_TRUE(has(text, "        float3 cd_rgb = c_rgb * d_rgb;\n"));
  EXPECT_TRUE(has(text, "        float sum_a = ab_a + cd_a;\n"));  // the alpha without the multiplex
  w.rs[d3d8rc::RGB_OUT] = 0x1000 | 0x0C;  // bit 12 only: C x D is
  text = w.text(1);
  EXPECT_TRUE(has(text, "        float3 ab_rgb = a_rgb * b_rgb;\n"));
  EXPECT_TRUE(has(text, "        float3 cd_rgb = float3(dot(c_rgb, d_rgb), dot(c_rgb, d_rgb), dot(c_rgb, d_rgb));\n"));
  // Destinations: 0 writes nothing, 14 and 15 name the final combiner's registers; the output
  // mapping wraps the value; the multiplex picks by r0's alpha.
  w.rs[d3d8rc::RGB_OUT] = 0x0E | 0x0F << 4 | 0x4000 | 3u << 15;
  text = w.text(1);
  EXPECT_TRUE(has(text, "        r_ef.rgb = ((ab_rgb - 0.5) * 2.0);\n"));
  EXPECT_TRUE(has(text, "        r_v1r0sum.rgb = ((cd_rgb - 0.5) * 2.0);\n"));
  EXPECT_FALSE(has(text, "sum_rgb - 0.5"));
  EXPECT_TRUE(has(text, "        float3 sum_rgb = (r_r0.a >= 0.5) ? ab_rgb : cd_rgb;\n"));
  EXPECT_TRUE(has(text, "        r_r0.a = ab_a;\n"));
  // The sum's destination (bits 8-11) takes the sum through the same mapping.
  w.rs[d3d8rc::RGB_OUT] = 0x0D << 8 | 1u << 15;
  text = w.text(1);
  EXPECT_TRUE(has(text, "        r_r1.rgb = (sum_rgb - 0.5);\n")) << text;
  EXPECT_FALSE(has(text, "= (ab_rgb - 0.5)"));
  // The multiplex is bit 14 alone: a mapping that sets bit 15 keeps the plain sum, and the
  // multiplex with mapping 0 (bit 15 clear) still picks by r0's alpha.
  EXPECT_TRUE(has(text, "        float3 sum_rgb = ab_rgb + cd_rgb;\n")) << text;
  w.rs[d3d8rc::RGB_OUT] = 0x0D << 8 | 0x4000;
  text = w.text(1);
  EXPECT_TRUE(has(text, "        float3 sum_rgb = (r_r0.a >= 0.5) ? ab_rgb : cd_rgb;\n")) << text;
  EXPECT_TRUE(has(text, "        r_r1.rgb = sum_rgb;\n")) << text;
}

// Every output mapping of the three-bit field (bits 15-17): 1 biases, 2 and 4 scale up, 3 biases
// then doubles, 5 halves, and 0, 6 and 7 write the value unchanged.
TEST_F(D3d8Hlsl, CombinerOutputMappingsWrapTheWrittenValue) {
  static const char* const WRITTEN[8] = {"ab_rgb",         "(ab_rgb - 0.5)", "(ab_rgb * 2.0)", "((ab_rgb - 0.5) * 2.0)",
                                         "(ab_rgb * 4.0)", "(ab_rgb * 0.5)", "ab_rgb",         "ab_rgb"};
  RcWords w;
  for (uint32_t mapping = 0; mapping < 8; ++mapping) {
    w.rs[d3d8rc::RGB_OUT] = 0x0C | mapping << 15;
    const std::string text = w.text(1);
    EXPECT_TRUE(has(text, std::string("        r_r0.rgb = ") + WRITTEN[mapping] + ";\n")) << mapping;
  }
}

TEST_F(D3d8Hlsl, CombinerFinalCombinerFogAndAlphaTest) {
  RcWords w;
  w.rs[d3d8rc::FINAL_ABCD] = 0x08 | 0x0C << 8 | 0x00 << 16 | 0x04 << 24;
  w.rs[d3d8rc::FINAL_EFG] = 0x0C | 0x08 << 8 | 0x1C << 16;
  const std::string text = w.text(1);
  EXPECT_TRUE(has(text, "        float4 e_val = float4(max(r_r0.rgb, 0.0), max(r_r0.a, 0.0));\n"));
  EXPECT_TRUE(has(text, "        float4 f_val = float4(max(r_t0.rgb, 0.0), max(r_t0.a, 0.0));\n"));
  EXPECT_TRUE(has(text, "        float3 fc_d = max(r_v0.rgb, 0.0);\n"));
  EXPECT_TRUE(has(text, "        result.a = max(r_r0.a, 0.0);\n"));
  // The final combiner's inputs in their order: A the texture, B r0, C zero, D the diffuse.
  EXPECT_TRUE(has(text, "        float3 fc_a = max(r_t0.rgb, 0.0);\n        float3 fc_b = max(r_r0.rgb, 0.0);\n"))
      << text;
  // The final colour: D plus A x B plus (1 - A) x C, saturated.
  EXPECT_TRUE(has(text, "        result.rgb = saturate(fc_d + fc_a * fc_b + (1.0 - fc_a) * fc_c);\n"));
  EXPECT_TRUE(has(text, "    r_v1r0sum = saturate(r_v1 + r_r0);\n"));
  // Both final registers start at zero: an E or F input that names the sum reads it before it is formed.
  EXPECT_TRUE(has(text, "    float4 r_ef = float4(0, 0, 0, 0);\n    float4 r_v1r0sum = float4(0, 0, 0, 0);\n    {\n"));
  EXPECT_TRUE(has(text, "        result.rgb = lerp(fog_color.rgb, result.rgb, r_fog.a);\n"));
  EXPECT_TRUE(has(text, "        else if (alpha_func == 7u) alpha_pass = (result.a >= alpha_ref);\n"));
  // Each comparison code of the alpha test compares the result with the reference its own way
  // (1 never passes; 8 and any other code keep the pass).
  const char* const tests[] = {"false",
                               "(result.a <  alpha_ref)",
                               "(result.a == alpha_ref)",
                               "(result.a <= alpha_ref)",
                               "(result.a >  alpha_ref)",
                               "(result.a != alpha_ref)",
                               "(result.a >= alpha_ref)"};
  for (int f = 1; f <= 7; ++f) {
    const std::string line = std::string(f == 1 ? "        if      " : "        else if ") +
                             "(alpha_func == " + std::to_string(f) + "u) alpha_pass = " + tests[f - 1] + ";\n";
    EXPECT_EQ(count(text, line), 1u) << line;
  }
  EXPECT_FALSE(has(text, "alpha_func == 8u"));
  const std::string end = "    }\n\n    return result;\n}\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST_F(D3d8Hlsl, CombinerKeysHoldTheConstantsAndTheTextOverflows) {
  RcWords w;
  CombinerState a, b;
  d3d8_combiner_build_state(2, w.rs, a);
  w.rs[d3d8rc::CONST0 + 1] = 0xFF00FF00u;
  d3d8_combiner_build_state(2, w.rs, b);
  EXPECT_FALSE(d3d8_combiner_state_equal(a, b));
  EXPECT_NE(d3d8_combiner_state_hash(a), d3d8_combiner_state_hash(b));
  EXPECT_EQ(d3d8_combiner_hlsl(a), d3d8_combiner_hlsl(b));  // the constants are in the buffer
  EXPECT_EQ(b.final_c0, 0xFF00FF00u);                       // the last stage's constant
  std::vector<char> small(1024);
  EXPECT_FALSE(d3d8_combiner_write_hlsl(a, small.data(), small.size()));
}

// ---------------------------------------------------------------- vertex programs
void set_bits(uint32_t w[4], uint32_t first, uint32_t count, uint32_t value) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t bit = first + i;
    w[bit / 32] = (w[bit / 32] & ~(1u << bit % 32)) | ((value >> i & 1u) << bit % 32);
  }
}

// An instruction of the device layer's format (operand swizzles identity unless changed).
struct Insn {
  uint32_t w[4] = {};
  Insn(uint32_t mac, uint32_t ilu = 0) {
    set_bits(w, 21, 4, mac);
    set_bits(w, 25, 4, ilu);
    swizzle(38, 36, 34, 32, 0, 1, 2, 3);
    swizzle(47, 45, 43, 41, 0, 1, 2, 3);
    swizzle(60, 58, 56, 68, 0, 1, 2, 3);
  }
  void swizzle(uint32_t bx, uint32_t by, uint32_t bz, uint32_t bw, uint32_t x, uint32_t y, uint32_t z, uint32_t ww) {
    set_bits(w, bx, 2, x);
    set_bits(w, by, 2, y);
    set_bits(w, bz, 2, z);
    set_bits(w, bw, 2, ww);
  }
  Insn& a(uint32_t mux, uint32_t temp = 0, bool negate = false) {
    set_bits(w, 6, 2, mux);
    set_bits(w, 2, 4, temp);
    set_bits(w, 8, 1, negate);
    return *this;
  }
  Insn& b(uint32_t mux, uint32_t temp = 0) {
    set_bits(w, 53, 2, mux);
    set_bits(w, 49, 4, temp);
    return *this;
  }
  Insn& c(uint32_t mux, uint32_t temp = 0) {
    set_bits(w, 66, 2, mux);
    set_bits(w, 62, 4, temp);
    return *this;
  }
  Insn& input(uint32_t n) {
    set_bits(w, 9, 4, n);
    return *this;
  }
  Insn& constant(uint32_t n) {
    set_bits(w, 13, 8, n);
    return *this;
  }
  // The MAC output field (bits 70-73) shares its top two bits with the mask's low two (bits
  // 72-75): the output code is out_low | (mask & 3) << 2.
  Insn& mac_dest(uint32_t temp, uint32_t mask, uint32_t out_low = 1) {
    set_bits(w, 70, 2, out_low);
    set_bits(w, 72, 4, mask);
    set_bits(w, 76, 4, temp);
    return *this;
  }
  Insn& ilu_dest(uint32_t temp, uint32_t mask, uint32_t out = 1) {
    set_bits(w, 96, 4, out);
    set_bits(w, 104, 4, mask);
    set_bits(w, 108, 4, temp);
    return *this;
  }
  Insn& final() {
    set_bits(w, 96, 1, 1);
    return *this;
  }
};

d3d8vsh::VshProgram decode(const std::vector<Insn>& insns) {
  std::vector<uint32_t> words;
  for (const Insn& i : insns) words.insert(words.end(), i.w, i.w + 4);
  d3d8vsh::VshProgram p;
  d3d8vsh::d3d8_vsh_decode_program(reinterpret_cast<const uint32_t(*)[4]>(words.data()),
                                   static_cast<uint32_t>(insns.size()), p);
  return p;
}

std::string hlsl(const std::vector<Insn>& insns) { return d3d8vsh::d3d8_vsh_hlsl(decode(insns)); }

TEST_F(D3d8Hlsl, VertexProgramFieldsCrossWordBoundaries) {
  uint32_t w[4] = {0, 0, 0, 0};
  set_bits(w, 62, 4, 0xB);  // operand C's temporary register spans words 1 and 2
  EXPECT_EQ(d3d8vsh::d3d8_bits_extract(w, 62, 4), 0xBu);
  EXPECT_EQ(w[1] >> 30, 3u);
  EXPECT_EQ(w[2] & 3u, 2u);
  EXPECT_EQ(d3d8vsh::d3d8_bits_extract(w, 0, 32), 0u);
  // A field that starts in a later word takes its upper bits from the word after its own.
  const uint32_t v[5] = {0x01234567u, 0x89ABCDEFu, 0xDEADBEEFu, 0x13579BDFu, 0x2468ACE0u};
  const struct {
    uint32_t first, count, field;
  } fields[] = {{4, 8, 0x56u}, {31, 2, 0x2u}, {65, 32, 0xEF56DF77u}, {98, 31, 0x04D5E6F7u}};
  for (const auto& f : fields) EXPECT_EQ(d3d8vsh::d3d8_bits_extract(v, f.first, f.count), f.field) << f.first;
}

TEST_F(D3d8Hlsl, VertexProgramDecodingStopsAtTheFinalInstruction) {
  std::vector<Insn> code(5, Insn(1));
  code[2].final();
  // The final flag is bit 96 alone: an ILU output code of 6 sets bits 97 and 98 beside it.
  code[0].ilu_dest(2, 15, 6);
  const auto stopped = decode(code);
  EXPECT_EQ(stopped.count, 3u);
  EXPECT_EQ(stopped.code[0].final, 0u);
  EXPECT_EQ(stopped.code[2].final, 1u);
  // A constant index of 192 or more reads register 0; the input mask names the inputs read.
  const auto p = decode({Insn(2).a(2).b(1).input(5).constant(200).mac_dest(1, 15)});
  EXPECT_EQ(p.code[0].a.kind, 2u);
  EXPECT_EQ(p.code[0].a.index, 0u);
  EXPECT_EQ(p.input_mask, 1u << 5);
  // A unit without an operation has no destination.
  EXPECT_EQ(p.code[0].ilu_dest.temp, -1);
  EXPECT_EQ(p.code[0].ilu_dest.output, 255u);
  EXPECT_EQ(p.code[0].ilu_dest.mask, 0u);
}

TEST_F(D3d8Hlsl, VertexProgramOperandsSwizzlesAndMasks) {
  // mov: mux 3 reads R0 keeping the negation and swizzle; the mask 9 writes .xw.
  Insn mov(1);
  mov.a(3, 7, true).swizzle(38, 36, 34, 32, 3, 2, 1, 0);
  mov.mac_dest(2, 9, 0);  // output code 4
  std::string text = hlsl({mov.final()});
  EXPECT_TRUE(has(text, "    R2.xw = ((-R0.wzyx)).xw;\n"));
  EXPECT_TRUE(has(text, "    oD1.xw = ((-R0.wzyx)).xw;\n"));
  // Each mask bit names its own component: 3 writes .zw (no x), 8 writes .x alone.
  Insn zw(1);
  zw.a(3).mac_dest(2, 3, 0);
  text = hlsl({zw.final()});
  EXPECT_TRUE(has(text, "    R2.zw = (R0).zw;\n")) << text;
  Insn x(1);
  x.a(3).mac_dest(2, 8, 0);
  text = hlsl({x.final()});
  EXPECT_TRUE(has(text, "    R2.x = (R0).x;\n")) << text;
  // The identity swizzle writes nothing, mask 15 no suffix; mask 0 writes nothing at all.
  Insn add(3);
  add.a(1).c(2).input(3).constant(4).mac_dest(5, 15, 0);  // output code 12
  text = hlsl({add.final()});
  EXPECT_TRUE(has(text, "    R5 = ((v3 + c[4]));\n"));
  EXPECT_TRUE(has(text, "    oT3 = ((v3 + c[4]));\n"));
  EXPECT_TRUE(has(text, "    float4 v3 : ATTR3;\n"));
  EXPECT_TRUE(has(text, "    float4 v3 = input.v3;\n"));
  Insn quiet(2);
  quiet.mac_dest(6, 0);
  EXPECT_FALSE(has(hlsl({quiet.final()}), "R6 = ("));
  // Operand B's selectors come from its own fields (x in bits 47-48, beside its register field).
  Insn mul(2);
  mul.a(0, 1).b(0, 5).swizzle(47, 45, 43, 41, 1, 0, 3, 2);
  mul.mac_dest(2, 15);
  text = hlsl({mul.final()});
  EXPECT_TRUE(has(text, "    R2 = ((R1 * R5.yxwz));\n")) << text;
  // Scalar ILU operations read only the x selector; an output code outside 0 and 3-12 is none.
  Insn rcp(0, 2);
  rcp.c(0, 4).swizzle(60, 58, 56, 68, 2, 0, 0, 0);
  rcp.ilu_dest(1, 8, 2);
  text = hlsl({rcp});
  EXPECT_TRUE(has(text, "    R1.x = ((1.0 / R4.z).xxxx).x;\n"));
  EXPECT_EQ(count(text, "(1.0 / R4.z)"), 1u);
}

TEST_F(D3d8Hlsl, VertexProgramOutputsStartFromTheirDefaults) {
  // An output the program never writes keeps its default: position and colours (0,0,0,1), the rest zero.
  Insn i(2, 0);
  i.a(0, 1).b(0, 2).mac_dest(4, 15);
  const std::string text = hlsl({i.final()});
  for (const char* one : {"oPos", "oD0 ", "oD1 "})
    EXPECT_TRUE(has(text, std::string("    float4 ") + one + " = float4(0,0,0,1);\n")) << one;
  for (const char* zero : {"oFog", "oPts", "oB0 ", "oB1 ", "oT0 ", "oT1 ", "oT2 ", "oT3 "})
    EXPECT_TRUE(has(text, std::string("    float4 ") + zero + " = float4(0,0,0,0);\n")) << zero;
}

TEST_F(D3d8Hlsl, VertexProgramOperationsAndTheirText) {
  struct Case {
    uint32_t mac, ilu;
    const char* expression;
  };
  const Case cases[] = {
      {1, 0, "R1"},
      {2, 0, "(R1 * R2)"},
      {3, 0, "(R1 + R3)"},
      {4, 0, "(R1 * R2 + R3)"},
      {5, 0, "dot(R1.xyz, R2.xyz).xxxx"},
      {6, 0, "dot(float4(R1.xyz, 1.0), R2).xxxx"},
      {7, 0, "dot(R1, R2).xxxx"},
      {8, 0, "float4(1.0, R1.y * R2.y, R1.z, R2.w)"},
      {9, 0, "min(R1, R2)"},
      {10, 0, "max(R1, R2)"},
      {11, 0, "(1.0 - step(R2, R1))"},
      {12, 0, "step(R2, R1)"},
      {0, 1, "R3"},
      {0, 2, "(1.0 / R3.x).xxxx"},
      {0, 3, "clamp(1.0 / R3.x, 5.42101e-36, 1.884467e+19).xxxx"},
      {0, 4, "rsqrt(abs(R3.x)).xxxx"},
      {0, 5, "exp2(R3.x).xxxx"},
      {0, 6, "log2(max(abs(R3.x), 1.175494e-38)).xxxx"},
      {0, 7, "float4(1.0, max(R3.x, 0.0), (R3.x > 0.0) ? exp2(clamp(R3.w, -128.0, 128.0) * log2(max(R3.y, 0.0) + 1e-30)) : 0.0, 1.0)"},
  };
  for (const Case& c : cases) {
    Insn i(c.mac, c.ilu);
    i.a(0, 1).b(0, 2).c(0, 3);
    if (c.mac) i.mac_dest(4, 15);
    if (c.ilu) i.ilu_dest(4, 15);
    EXPECT_TRUE(has(hlsl({i.final()}), std::string("    R4 = (") + c.expression + ");\n")) << c.expression;
  }
  // One instruction pairs a MAC and an ILU operation; each field keeps to its own bits.
  Insn pair(2, 5);
  pair.a(0, 1).b(0, 2).c(0, 3).mac_dest(4, 15).ilu_dest(6, 15);
  const std::string paired = hlsl({pair.final()});
  EXPECT_TRUE(has(paired, "    R4 = ((R1 * R2));\n")) << paired;
  EXPECT_TRUE(has(paired, "    R6 = (exp2(R3.x).xxxx);\n")) << paired;
  Insn arl(13);
  arl.a(0, 9);
  EXPECT_TRUE(has(hlsl({arl}), "    a0 = (int)floor(R9.x);\n"));
  // A relative constant operand.
  Insn rel(1);
  rel.a(2).constant(7).mac_dest(0, 15);
  set_bits(rel.w, 109, 1, 1);
  EXPECT_TRUE(has(hlsl({rel}), "    R0 = (c[a0 + 7]);\n"));
  // Only bit 109 makes it relative: the bit above it leaves the constant plain.
  set_bits(rel.w, 109, 2, 2);
  EXPECT_TRUE(has(hlsl({rel}), "    R0 = (c[7]);\n"));
  // R13-R15 are never declared, so such a program cannot compile.
  Insn high(1);
  high.a(0, 14).mac_dest(1, 15);
  const std::string t = hlsl({high});
  EXPECT_TRUE(has(t, "R14"));
  EXPECT_FALSE(has(t, "float4 R14"));
  // R0-R12 start at zero in every component, w included: a program that reads a temporary it has
  // not written reads 0.
  for (int r : {0, 5, 12}) EXPECT_TRUE(has(t, "    float4 R" + std::to_string(r) + " = float4(0,0,0,0);\n")) << r;
  EXPECT_TRUE(has(t, "    #define R12 oPos\n"));
  EXPECT_TRUE(has(t, "    o.oD0 = saturate(oD0);\n"));
}

TEST_F(D3d8Hlsl, TextBuffersCutAtTheirCapacity) {
  char data[8];
  d3d8vsh::TextBuffer b;
  d3d8vsh::d3d8_text_buffer_init(b, data, sizeof data);
  d3d8vsh::d3d8_text_append(b, "%s", "abc");
  EXPECT_EQ(b.position, 3);
  d3d8vsh::d3d8_text_append(b, "%s", "defghij");
  EXPECT_EQ(b.position, 7);
  EXPECT_STREQ(data, "abcdefg");
  d3d8vsh::d3d8_text_append(b, "%s", "x");  // full: nothing more
  EXPECT_STREQ(data, "abcdefg");
}

TEST_F(D3d8Hlsl, VertexProgramInputLayouts) {
  d3d8vsh::VshLayoutElement e[16];
  // Inputs 0 (position), 3 (colour), 5 (a float) and 9 (coordinate set 1 of three floats).
  const uint32_t fvf = 1u << (16 + 2);
  const uint32_t n = d3d8vsh::d3d8_vsh_layout_elements(1u | 1u << 3 | 1u << 5 | 1u << 9, fvf, e);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(e[0].format, dxgi::R32G32B32_FLOAT);
  EXPECT_EQ(e[1].input, 3u);
  EXPECT_EQ(e[1].offset, 12u);
  EXPECT_EQ(e[2].format, dxgi::R32_FLOAT);
  EXPECT_EQ(e[2].offset, 16u);
  EXPECT_EQ(e[3].format, dxgi::R32G32B32_FLOAT);
  EXPECT_EQ(e[3].offset, 20u);
  EXPECT_EQ(d3d8vsh::d3d8_vsh_layout_elements(0, fvf, e), 0u);
  // Coordinate set 0 (input 8) takes its size from the lowest two bits of the set sizes, each
  // size code its own width; set 3 (input 11) from bits 6-7.
  struct Set {
    uint32_t input, code, format, size;
  };
  for (const Set& c : {Set{8, 0, dxgi::R32G32_FLOAT, 8}, Set{8, 1, dxgi::R32G32B32_FLOAT, 12},
                       Set{8, 2, dxgi::R32G32B32A32_FLOAT, 16}, Set{8, 3, dxgi::R32_FLOAT, 4},
                       Set{11, 1, dxgi::R32G32B32_FLOAT, 12}}) {
    SCOPED_TRACE(testing::Message() << c.input << " " << c.code);
    // Input 13 after it starts where the set ends.
    ASSERT_EQ(d3d8vsh::d3d8_vsh_layout_elements(1u | 1u << c.input | 1u << 13, c.code << (16 + 2 * (c.input - 8)), e), 3u);
    EXPECT_EQ(e[1].input, c.input);
    EXPECT_EQ(e[1].format, c.format);
    EXPECT_EQ(e[1].offset, 12u);
    EXPECT_EQ(e[2].offset, 12u + c.size);
  }
  // The shader declares and aliases exactly the inputs of its mask, the first one too.
  d3d8vsh::VshProgram p{};
  p.input_mask = 1u | 1u << 4;
  const std::string text = d3d8vsh::d3d8_vsh_hlsl(p);
  EXPECT_TRUE(has(text, "struct VS_IN {\n    float4 v0 : ATTR0;\n    float4 v4 : ATTR4;\n};"));
  EXPECT_TRUE(has(text, "    float4 v0 = input.v0;\n    float4 v4 = input.v4;\n"));
  EXPECT_EQ(d3d8vsh::d3d8_vsh_layout_key(0x12345678u, 0x21), 0x12340021u);
}

}  // namespace
