// The combiner pixel shader text for a table of combiner set-ups: what each control word turns
// into, and that no variant uses a construct the restricted HLSL compilers refuse. (The Windows
// scene test compiles and draws them.)
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "renderer/combiner_hlsl.h"

namespace {

// Builds combiner register blocks, turns them into pixel shader text and searches that text for
// fragments that must or must not appear. A set-up fills a zeroed block with its words, derives
// the variant key from it and generates the HLSL; the case table pairs set-ups with expected
// fragments, and one test walks the table. The defaults describe one stage that multiplies diffuse
// (register 4) by texture 0 (register 8) into spare 0 (register 12). Two more tests check that
// constant colours stay out of the text and that the vertex shader has its expected lines.
struct RcSetUp {
  uint32_t control = 1, program = 1;
  uint32_t cin[8] = {0x04080000}, ain[8] = {0x14180000}, cout[8] = {0xC00}, aout[8] = {0xC0};
  uint32_t final0 = 0, final1 = 0;
  uint32_t cube = 0;
  CombinerBlock block() const {
    CombinerBlock b{};
    b.words[RC_CONTROL] = control;
    b.words[RC_STAGE_PROGRAM] = program;
    for (uint32_t s = 0; s < 8; ++s) {
      b.words[RC_COLOUR_IN + s] = cin[s];
      b.words[RC_ALPHA_IN + s] = ain[s];
      b.words[RC_COLOUR_OUT + s] = cout[s];
      b.words[RC_ALPHA_OUT + s] = aout[s];
      // Constant 0 differs from stage to stage while constant 1 is the same in all eight. Neither
      // shows up as a number in the shader text, which reads both from the constant buffer.
      b.words[RC_CONST0 + s] = 0xFF102030u + s;
      b.words[RC_CONST1 + s] = 0x80405060u;
    }
    b.words[RC_FINAL0] = final0;
    b.words[RC_FINAL1] = final1;
    return b;
  }
  std::string text() const { return rc_pixel_shader_hlsl(rc_variant_key(block(), cube)); }
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping matches count too; the
  // callers pass single characters or brackets, where this makes no difference.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Constructs some HLSL compilers refuse, outside the #define lines: ternaries, loops, switches,
// clip(), unsigned literal suffixes.
std::vector<std::string> refused_constructs(const std::string& text) {
  // A line is added once for each construct found in it, so it can appear several times. The tests
  // only compare the result with an empty list, and a failure then prints the offending lines.
  std::vector<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still gets checked; start then lands past the end of the text
    // and the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Only lines that begin with #define are exempt, since the variant's defines carry unsigned
    // literals such as 1u. Other preprocessor lines are checked like code.
    if (line.rfind("#define", 0) == 0) continue;
    for (const char* bad : {"?", "for (", "for(", "while", "switch", "clip(", "&&", "||"})
      if (line.find(bad) != std::string::npos) found.push_back(line);
    for (size_t i = 0; i < line.size(); ++i) {
      // Reading past the end yields a space, so a literal at the very end of a line needs no
      // bounds check. The unsigned char cast keeps the cctype calls defined for bytes above 127.
      const auto at = [&](size_t k) { return static_cast<unsigned char>(k < line.size() ? line[k] : ' '); };
      // A digit starts a literal only if no letter, digit or underscore precedes it. In r12 the 1
      // follows r and the 2 follows 1, so both are skipped and register names are never taken for
      // numbers.
      if (!std::isdigit(at(i)) || (i > 0 && (std::isalnum(at(i - 1)) || at(i - 1) == '_'))) continue;
      size_t j = i;
      while (std::isdigit(at(j)) || at(j) == '.') ++j;
      // The suffix must end the token: 16u and 1.0u are reported, while a u followed by another
      // letter or digit is not.
      if ((at(j) == 'u' || at(j) == 'U') && !std::isalnum(at(j + 1))) found.push_back(line);
      i = j;
    }
  }
  return found;
}

struct Case {
  const char* what;
  RcSetUp set_up;
  std::vector<std::string> present, absent;
};

// Most rows start from a fresh RcSetUp so that no word leaks in from the row before. Each row
// lists fragments its text must contain, then fragments it must not.
std::vector<Case> cases() {
  std::vector<Case> out;
  RcSetUp s;
  out.push_back({"one stage: diffuse x texture 0 to spare 0, texture 0 sampled and projected",
                 s,
                 {"Texture2D tex0 : register(t0);", "float q0 = i.t0.w;", "if (q0 == 0.0) q0 = 1.0;",
                  "r8 = tex0.Sample(smp0, i.t0.xy / q0 * uvs[0].xy + float2(uvs[0].w, 0.0));",
                  "if (uvs[0].z == 0.0) r8 = float4(1.0, 1.0, 1.0, 1.0);", "float3 c0 = max(r4.rgb, 0.0);",
                  "float3 c1 = max(r8.rgb, 0.0);", "float a0 = max(r4.a, 0.0);", "r12.rgb = sm;", "r12.a = aab;",
                  "r12.a = r8.a;", "float4 res = r12;", "res = saturate(res);",
                  "#ifdef PIXEL_KILL\n  if (kill > 0.5) discard;\n#endif"},
                 {"tex1", "tex2", "tex3", "r12.a = 1.0;", "float m"}});
  s = RcSetUp{};
  // The stage registers are interleaved: stg[2s] holds the words of stage s and stg[2s + 1] its
  // constants. Stage 7's constant 0 is therefore stg[15].x and stage 0's constant 1 is stg[1].y;
  // stg[3].y would be stage 1's own constant 1, which this control word does not select.
  s.control = 0x100C;  // twelve stages, constant 0 per stage
  out.push_back({"a count of 12 unrolls eight stages; constant 0 per stage, constant 1 of stage 0",
                 s,
                 {"// stage 7", "r1 = (float4(float((stg[15].x >> 16) & 255)", "r2 = (float4(float((stg[1].y >> 16)"},
                 {"// stage 8", "stg[3].y"}});
  s = RcSetUp{};
  // The low byte gives two stages and 0x100 makes the multiplexer test alpha against 0.5. Bit
  // 0x4000 in the second stage's output word turns the multiplexer on there.
  s.control = 0x102;
  s.cout[1] = 0x4000 | 0xC00;
  out.push_back({"multiplexer on the top bit of spare 0 alpha", s,
                 {"if (r12.a >= 0.5) m = 1.0;", "float3 sm = ab * (1.0 - m) + cd * m;", "// stage 1"},
                 {"floor(abs(r12.a * 255.0))"}});
  s = RcSetUp{};
  // Without 0x100 in the control word the low bit decides: mf = 3 gives m = 3 - 2 * 1 = 1 and
  // selects CD, mf = 2 gives 0 and selects AB. Only the alpha half multiplexes here, so colour
  // keeps its plain sum.
  s.aout[0] = 0x4000 | 0xC0;
  out.push_back({"alpha multiplexer on bit 0 of spare 0 alpha in steps of 1/255", s,
                 {"float mf = floor(abs(r12.a * 255.0));", "float m = mf - 2.0 * floor(mf * 0.5);",
                  "(a0 * a1 * (1.0 - m) + a2 * a3 * m)", "float3 sm = ab + cd;"},
                 {"r12.a >= 0.5"}});
  s = RcSetUp{};
  // The program word has five bits per stage, here modes 1, 3, 4 and 5 for stages 0 to 3. The clip
  // plane bits take four per stage, so stage 3 tests x by bit 12 and w by bit 15; a set bit kills
  // at zero and above.
  s.program = 1 | 3 << 5 | 4 << 10 | 5 << 15;
  s.cube = 2;
  out.push_back({"cube map in mode 3, clamped coordinates in mode 4, clip plane in mode 5", s,
                 {"TextureCube tex1 : register(t1);", "r9 = tex1.Sample(smp1, i.t1.xyz);", "r10 = saturate(i.t2);",
                  "if (((hdr2.z >> 12) & 1) != 0) { if (i.t3.x >= 0.0) kill = 1.0; } else { if (i.t3.x < 0.0) kill = 1.0; }",
                  "if (((hdr2.z >> 15) & 1) != 0) { if (i.t3.w >= 0.0) kill = 1.0; }"},
                 {"tex2", "tex3", "Texture2D tex1"}});
  // The set-up is kept from the row above on purpose: only the cube bit of stage 1 changes, which
  // swaps the texture type and the coordinates read.
  s.cube = 0;
  out.push_back({"a flat texture in mode 3 is read by the unprojected coordinates", s,
                 {"Texture2D tex1 : register(t1);", "r9 = tex1.Sample(smp1, i.t1.xy * uvs[1].xy + float2(uvs[1].w, 0.0));"},
                 {"TextureCube", "q1"}});
  s = RcSetUp{};
  s.program = 0;
  s.program = 6 << 5;
  out.push_back({"stage 0 off: spare 0 alpha starts at 1, no texture; mode 6 reads zero", s,
                 {"r8 = float4(0.0, 0.0, 0.0, 1.0);", "r12.a = 1.0;"},
                 {"Texture2D", "\n  r9 = "}});
  s = RcSetUp{};
  // A = texture 1 alpha, inverted; B = constant 1 blue-less (mapping 2); C = fog, signed
  // half-bias (4); D = specular negated (7). Dot products, scale x 2 (op 2), blue to alpha of
  // both products; alpha inputs read blue without bit 4.
  s.cin[0] = 0x39u << 24 | 0x42u << 16 | 0x83u << 8 | 0xE5u;
  // Input bytes run A to D from the top: 05 is register 5 blue, 08 register 8 blue, 1C register 12
  // alpha (bit 4 set) and 0D register 13 blue.
  s.ain[0] = 0x05081C0D;
  // The low twelve bits name the destinations: CD goes to register 12, AB to 13 and the sum to 9.
  s.cout[0] = 0x2000 | 0x1000 | 2u << 15 | 0x80000 | 0x40000 | 0xD0 | 0xC | 0x900;
  // CD alpha, scaled by 4, also goes to register 13. It is written after the blue copied from AB
  // and so wins, which is why the expected text fixes the order. The zero AB and sum destinations
  // write nothing.
  s.aout[0] = 4u << 15 | 0x0D;
  out.push_back({"mappings, dot products, output scaling, blue to alpha and write order", s,
                 {"float3 c0 = (1.0 - saturate(r9.aaa));", "float3 c1 = (2.0 * max(r2.rgb, 0.0) - 1.0);",
                  "float3 c2 = (max(r3.rgb, 0.0) - 0.5);", "float3 c3 = (-r5.rgb);", "float a0 = max(r5.b, 0.0);",
                  "float a2 = max(r12.a, 0.0);", "float dab = dot(c0, c1);", "float dcd = dot(c2, c3);",
                  "ab = clamp((ab * 2.0), -1.0, 1.0);", "float acd = clamp(((a2 * a3) * 4.0), -1.0, 1.0);",
                  "r13.rgb = ab;\n  r13.a = ab.b;\n  r12.rgb = cd;\n  r12.a = cd.b;\n  r9.rgb = sm;\n  r13.a = acd;"},
                 {"r0.rgb", "r0.a ="}});
  s = RcSetUp{};
  s.final0 = 0x0C040E0F;  // A spare 0, B diffuse, C spare 0 + specular, D E x F
  // E is fog (3), F is register 1, loaded here from the first final constant, and G is spare 0
  // blue, which becomes the output alpha. The three flag bits invert both inputs of the specular
  // sum and clamp it.
  s.final1 = 0x03010C00 | 0x20 | 0x40 | 0x80;
  out.push_back({"final combiner with inverted, clamped sum and E x F", s,
                 {"r1 = (float4(float((hdr2.x >> 16)", "float3 fs = 1.0 - r12.rgb;", "float3 fp = 1.0 - r5.rgb;",
                  "r14 = float4(saturate(fs + fp), 0.0);", "r15 = float4(max(r3.rgb, 0.0) * max(r1.rgb, 0.0), 0.0);",
                  "float4 res = float4(f0 * f1 + (1.0 - f0) * f2 + f3, max(r12.b, 0.0));", "float3 f2 = max(r14.rgb, 0.0);"},
                 {"float4 res = r12;"}});
  return out;
}

TEST(CombinerHlsl, EachControlWordBecomesItsStraightLineCode) {
  for (const Case& c : cases()) {
    const std::string text = c.set_up.text();
    for (const std::string& want : c.present) EXPECT_NE(text.find(want), std::string::npos) << c.what << ": " << want;
    for (const std::string& not_want : c.absent)
      EXPECT_EQ(text.find(not_want), std::string::npos) << c.what << ": " << not_want;
    EXPECT_EQ(refused_constructs(text), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(count(text, "{"), count(text, "}")) << c.what;
    EXPECT_EQ(count(text, "("), count(text, ")")) << c.what;
    // rfind from position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind("#define SPEC 1\n", 0), 0u) << c.what << ": the variant's defines come first";
  }
}

TEST(CombinerHlsl, VariantsDifferingOnlyInConstantsShareTheirText) {
  RcSetUp s;
  CombinerBlock a = s.block(), b = s.block();
  b.words[RC_CONST0 + 3] = 0x12345678;
  b.words[RC_FINAL_CONST1] = 0x9ABCDEF0;
  EXPECT_EQ(rc_pixel_shader_hlsl(rc_variant_key(a, 0)), rc_pixel_shader_hlsl(rc_variant_key(b, 0)));
  // Moving the sum from register 12 to 13 changes a control word, so the text must differ. This
  // shows that the equality above is not just a generator ignoring its input.
  b.words[RC_COLOUR_OUT] = 0xD00;
  EXPECT_NE(rc_pixel_shader_hlsl(rc_variant_key(a, 0)), rc_pixel_shader_hlsl(rc_variant_key(b, 0)));
}

TEST(CombinerHlsl, VertexShaderReadsTheSecondStream) {
  const std::string vs = rc_vertex_shader_hlsl();
  // The guard keeps w from being a division by zero or by a tiny value; the colour and fog outputs
  // are then multiplied by that w.
  for (const char* want : {"VOut vs_rc(VIn i)", "float4 d : TEXCOORD7", "o.c0 = i.d * w;", "o.fog = i.f.x * w;", "o.sw = w;",
                           "if (i.p.w > 1e-12) w = 1.0 / i.p.w;"})
    EXPECT_NE(vs.find(want), std::string::npos) << want;
  EXPECT_EQ(refused_constructs(vs), std::vector<std::string>{});
}

}  // namespace
