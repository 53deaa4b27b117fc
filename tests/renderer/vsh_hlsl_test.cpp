// The vertex-program translator: instruction by instruction into HLSL statements (a table of
// instructions and the statements each must give), the refusals, the inputs map, the game's four
// known programs with the attributes their batches carry, the constant packing and the cull
// choice.
#include "renderer/vsh_hlsl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/nv2a/nv2a_vsh_programs.h"

using namespace vshp;

namespace {

// Through the words and back, as the executor decodes a loaded program (operand-use bits set).
std::vector<VshInstruction> as_loaded(std::vector<VshInstruction> p) {
  // The translator needs a FINAL mark to know where the program ends, so the last instruction gets
  // one. An empty program has no last element to mark and comes back empty.
  if (!p.empty()) p.back().final = 1;
  for (VshInstruction& in : p) {
    uint32_t w[4];
    vsh_encode_slot(in, w);
    in = vsh_decode_slot(w);
  }
  return p;
}

// The identity list: the batch carries all sixteen attributes in order, so input n is read from
// attribute n, as in "float4 v5 = i.a5;".
const uint32_t kAll[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Returns the HLSL text, or an empty string when the translator refuses the program, so the tests
// read emptiness as refusal. The reason goes to why if the caller passed one. Clip distances are
// always on here; the test that turns them off calls vsh_program_hlsl itself.
std::string translate(const std::vector<VshInstruction>& p, const VshHlslInputs& in, bool cwrite = false,
                      std::string* why = nullptr) {
  std::string text, reason;
  const std::vector<VshInstruction> code = as_loaded(p);
  const bool ok = vsh_program_hlsl(code.data(), uint32_t(code.size()), in, cwrite, true, text, reason);
  if (why) *why = reason;
  return ok ? text : std::string();
}

// One instruction and the pieces of text its translation must contain. The pieces are looked for
// one by one, so neither their order nor the text between them is checked.
struct Case {
  const char* what;
  VshInstruction in;
  std::vector<std::string> want;
};

TEST(VshHlsl, EachInstructionBecomesTheStatementsOfTheInterpreterStep) {
  // Reads c[20 + a0]. The index is known only when the shader runs, so the expected text loads
  // c[0] first and replaces it if the sum lies within 0 to 191; the swizzle is applied afterwards.
  VshInstruction rel = mac(VSH_MAC_MOV, O(9), C(20, "wzyx"));
  rel.relative = 1;
  // One slot with both units at work: the MAC multiplies into r4.xw while the ILU takes a
  // reciprocal square root. The ILU reads its operand from C, so C is given the same source as A.
  // Its result is expected in r1.y, not in r4, which belongs to the MAC.
  VshInstruction both = mac(VSH_MAC_MUL, RT(4, X | W), V(2), C(7));
  both.ilu = VSH_ILU_RSQ;
  both.ilu_mask = Y;
  both.c = both.a;
  // Register 12 as a temporary is the position output: reading R(12) gives o0, and writing RT(12,
  // X) sets o0.x. In the log case 1.844674407e+19 is 2^64 and 5.421010862e-20 is 2^-64, so that
  // step moves 64 from the mantissa into the exponent without changing the value they stand for.
  const Case cases[] = {
      {"mov with swizzle and negate", mac(VSH_MAC_MOV, RT(3, X | Z), Neg(V(5, "yxwz"))),
       {"float4 v5 = i.a5;", "float4 A = -v5.yxwz;", "float4 m = A;", "r3.xz = m.xz;"}},
      {"mad into an output", mac(VSH_MAC_MAD, O(4), R(2), C(191), R(12)),
       {"float4 A = r2.xyzw;", "float4 B = c[191].xyzw;", "float4 C = o0.xyzw;", "float4 m = A * B + C;", "o4.xyzw = m.xyzw;"}},
      {"add reads A and C", mac(VSH_MAC_ADD, RT(1), R(1), {}, R(13)), {"float4 C = r0.xyzw;", "float4 m = A + C;"}},
      {"dp4 in summation order", mac(VSH_MAC_DP4, RT(12, X), V(0), C(96)),
       {"float d = A.x * B.x + A.y * B.y + A.z * B.z + A.w * B.w;", "o0.x = m.x;"}},
      {"dph", mac(VSH_MAC_DPH, RT(0, Y), V(0), C(1)), {"float d = A.x * B.x + A.y * B.y + A.z * B.z + B.w;", "r0.y = m.y;"}},
      {"dst", mac(VSH_MAC_DST, RT(5), R(1), R(2)), {"float4 m = float4(1.0, A.y * B.y, A.z, B.w);"}},
      {"slt per component", mac(VSH_MAC_SLT, RT(6), R(1), R(2)), {"if (A.x < B.x) m.x = 1.0;", "if (A.w < B.w) m.w = 1.0;"}},
      {"sge per component", mac(VSH_MAC_SGE, RT(6), R(1), R(2)), {"if (A.y >= B.y) m.y = 1.0;"}},
      {"max keeps B unless A is greater", mac(VSH_MAC_MAX, RT(6), R(1), R(2)), {"float4 m = B;", "if (A.z > B.z) m.z = A.z;"}},
      {"arl sets a0 and writes nothing", mac(VSH_MAC_ARL, RT(7), V(1)), {"a0 = int(floor(A.x + 0.001));"}},
      {"relative constant outside the memory reads c[0]", rel,
       {"int kA = 20 + a0;", "float4 qA = c[0];", "if (kA >= 0) { if (kA < 192) qA = c[kA]; }", "float4 A = qA.wzyx;"}},
      {"constant index above 191 reads c[0]", mac(VSH_MAC_MOV, RT(2), C(200)), {"float4 A = c[0].xyzw;"}},
      {"rcc bounds", ilu(VSH_ILU_RCC, RT(1, X), R(12, "wwww")),
       {"if (abs(e) < 5.421009893e-20) e = sg * 5.421009893e-20;", "if (abs(e) > 1.884467053e19) e = sg * 1.884467053e19;",
        "r1.x = u.x;"}},
      {"rcp of either zero is +infinity", ilu(VSH_ILU_RCP, RT(2, W), R(3)), {"if (C.x == 0.0) e = 1.0 / abs(C.x);", "r2.w = u.w;"}},
      {"log: exponent and mantissa by power-of-two steps, zero gives -infinity",
       ilu(VSH_ILU_LOG, RT(2), R(3)),
       {"if (lm >= 1.844674407e+19) { lm = lm * 5.421010862e-20; fl = fl + 64.0; }",
        "if (lm < 5.000000000e-01) { lm = lm * 2.000000000e+00; fl = fl - 1.0; }", "float4 u = float4(fl, lm, lg, 1.0);",
        "if (ax == 0.0) { u.x = -1.0 / ax; u.y = 1.0; u.z = u.x; }"}},
      {"exp", ilu(VSH_ILU_EXP, O(5, X), R(3)), {"float4 u = float4(pow(2.0, fl), C.x - fl, pow(2.0, C.x), 1.0);", "o5.x = u.x;"}},
      {"lit clamps the power", ilu(VSH_ILU_LIT, RT(2), R(3)), {"float p = clamp(C.w, -127.9961, 127.9961);", "u.z = pow(by, p);", "if (p == 0.0) u.z = 1.0;"}},
      {"ilu beside a mac writes R1", both, {"float4 m = A * B;", "r4.xw = m.xw;", "float e = pow(abs(C.x), -0.5);", "r1.y = u.y;"}},
      {"writes to temporaries 13-15 are dropped", mac(VSH_MAC_MOV, RT(14), R(2)), {"float4 m = A;"}},
  };
  // With every input carried, no case can be refused for a missing attribute.
  const VshHlslInputs in = vsh_hlsl_inputs(kAll, 16);
  for (const Case& c : cases) {
    const std::string text = translate({c.in}, in);
    // An empty text means a refusal; stopping here gives one clear failure instead of one for each
    // missing statement.
    ASSERT_FALSE(text.empty()) << c.what;
    for (const std::string& w : c.want) EXPECT_NE(text.find(w), std::string::npos) << c.what << ": no \"" << w << "\"";
  }
  // The dropped write leaves no assignment to anything but locals.
  const std::string dropped = translate({mac(VSH_MAC_MOV, RT(14), R(2))}, in);
  EXPECT_EQ(dropped.find("r14"), std::string::npos);
  // A full-mask register write ends in "m.xyzw;", while the local is declared as "float4 m = A;",
  // so this search finds writes to any register and not the declaration.
  EXPECT_EQ(dropped.find("m.xyzw;"), std::string::npos);
  // ARL writes no register with the MAC result.
  EXPECT_EQ(translate({mac(VSH_MAC_ARL, RT(7), V(1))}, in).find("r7.xyzw = m"), std::string::npos);
}

TEST(VshHlsl, InstructionsRunInProgramOrderThroughTheFirstFinal) {
  std::vector<VshInstruction> p = {mac(VSH_MAC_MOV, RT(2), V(0)), mac(VSH_MAC_ADD, O(0), R(2), {}, C(1)),
                                   mac(VSH_MAC_MOV, O(9), C(3))};
  std::vector<VshInstruction> code = as_loaded(p);
  // as_loaded has already marked the third instruction, so the program now holds two FINAL marks
  // and the translator must stop at the first.
  code[1].final = 1;  // the third is past FINAL
  std::string text, why;
  ASSERT_TRUE(vsh_program_hlsl(code.data(), 3, vsh_hlsl_inputs(kAll, 16), false, true, text, why)) << why;
  const size_t first = text.find("r2.xyzw = m.xyzw;"), second = text.find("o0.xyzw = m.xyzw;");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // The second instruction reads r2, which the first one writes; in the other order o0 would be
  // computed from a stale r2.
  EXPECT_LT(first, second);
  // The search is for the assignment and not for the bare name, so a declaration of o9 would not
  // fail the check.
  EXPECT_EQ(text.find("o9.xyzw = m"), std::string::npos);
  EXPECT_NE(text.find("VOut vs_vp(VIn i)"), std::string::npos);
}

TEST(VshHlsl, RefusesWhatAVertexShaderCannotDo) {
  // Inputs 0, 3 and 9 are carried. A program reading v0 and v9 passes, while one reading v5 has no
  // vertex data to read and is refused with the input's number in the reason.
  const uint32_t carried[3] = {0, 3, 9};
  const VshHlslInputs in = vsh_hlsl_inputs(carried, 3);
  std::string why;
  EXPECT_TRUE(translate({mac(VSH_MAC_MOV, O(0), V(0)), mac(VSH_MAC_MOV, O(9), V(9))}, in, false, &why).size()) << why;
  EXPECT_TRUE(translate({mac(VSH_MAC_MOV, O(0), V(5))}, in, false, &why).empty());
  EXPECT_NE(why.find("input 5"), std::string::npos) << why;

  // A constant write: dropped while constant writes are off, refused while they are on.
  VshInstruction cw = mac(VSH_MAC_MOV, {Kind::Const, 40, 0xF}, V(0));
  EXPECT_FALSE(translate({cw}, in, false, &why).empty()) << why;
  EXPECT_TRUE(translate({cw}, in, true, &why).empty());
  EXPECT_NE(why.find("constant 40"), std::string::npos) << why;

  std::vector<VshInstruction> no_final = as_loaded({mac(VSH_MAC_MOV, O(0), V(0))});
  // as_loaded always marks the last instruction, so the mark is cleared afterwards. The translator
  // is called directly because translate() would run as_loaded again and put the mark back.
  no_final[0].final = 0;
  std::string text;
  EXPECT_FALSE(vsh_program_hlsl(no_final.data(), 1, in, false, true, text, why));
  EXPECT_NE(why.find("FINAL"), std::string::npos);
  EXPECT_TRUE(text.empty());
}

TEST(VshHlsl, ClipDistancesAreOutputOnlyWhenAsked) {
  const std::vector<VshInstruction> code = as_loaded({mac(VSH_MAC_MOV, O(0), V(0))});
  std::string with, without, why;
  ASSERT_TRUE(vsh_program_hlsl(code.data(), 1, vsh_hlsl_inputs(kAll, 16), false, true, with, why));
  ASSERT_TRUE(vsh_program_hlsl(code.data(), 1, vsh_hlsl_inputs(kAll, 16), false, false, without, why));
  EXPECT_NE(with.find("float2 clip : SV_ClipDistance0;"), std::string::npos);
  // Direct3D cuts away what has a negative clip distance. The first distance goes negative when w
  // is below 0.001: w = 0.0005 gives -0.0005. The second starts at 1.0, which cuts nothing, and is
  // replaced by a depth distance when nearz is set.
  EXPECT_NE(with.find("o.clip = float2(o0.w - 0.001, 1.0);"), std::string::npos);
  EXPECT_NE(with.find("if (nearz > 0.5) o.clip.y = (o0.z - clipz) * o0.w;"), std::string::npos);
  EXPECT_EQ(without.find("SV_ClipDistance"), std::string::npos);
  EXPECT_EQ(without.find("o.clip"), std::string::npos);
  EXPECT_NE(without.find("return o;\n}\n"), std::string::npos);
}

// The interpreter counts the diffuse as written by a write with any of the mask bits 0-2 (w, z
// or y); the translated program gives white for an unwritten diffuse the same way.
TEST(VshHlsl, DiffuseCountsAsWrittenAsTheInterpreterCountsIt) {
  const VshHlslInputs in = vsh_hlsl_inputs(kAll, 16);
  EXPECT_NE(translate({mac(VSH_MAC_MOV, O(3, X | Y | Z), V(3))}, in).find("float written = 1.0;"), std::string::npos);
  EXPECT_NE(translate({mac(VSH_MAC_MOV, O(3, W), V(3))}, in).find("float written = 1.0;"), std::string::npos);
  // x is mask bit 3, outside the three bits that count, so a write of x alone still leaves the
  // diffuse unwritten.
  EXPECT_NE(translate({mac(VSH_MAC_MOV, O(3, X), V(3))}, in).find("float written = 0.0;"), std::string::npos);
  EXPECT_NE(translate({mac(VSH_MAC_MOV, O(4), V(3))}, in).find("float written = 0.0;"), std::string::npos);
  // This match spans a line break and the indentation, so a change in the layout of the generated
  // text breaks it even when the shader is unchanged.
  EXPECT_NE(translate({mac(VSH_MAC_MOV, O(4), V(3))}, in).find("if (written == 0.0) {\n    if (fogm.z != 0) {"),
            std::string::npos);
}

TEST(VshHlsl, InputsMapInTheBatchOrder) {
  // An input's attribute number is its place in this list: input 9 is fourth and gets 3, input 12
  // is last and gets 6. Inputs not listed, such as 1, get VSH_HLSL_NO_ATTR.
  const uint32_t screen[7] = {0, 3, 4, 9, 10, 11, 12};
  const VshHlslInputs in = vsh_hlsl_inputs(screen, 7);
  EXPECT_EQ(in.count, 7u);
  EXPECT_EQ(in.attr_of_input[0], 0);
  EXPECT_EQ(in.attr_of_input[9], 3);
  EXPECT_EQ(in.attr_of_input[12], 6);
  EXPECT_EQ(in.attr_of_input[1], VSH_HLSL_NO_ATTR);
  const std::string text = translate({mac(VSH_MAC_MOV, O(0), V(12))}, in);
  EXPECT_NE(text.find("float4 a6 : ATTR6;"), std::string::npos);
  EXPECT_NE(text.find("float4 v12 = i.a6;"), std::string::npos);
  // Seven carried inputs use ATTR0 to ATTR6, so a seventh index would name an attribute the batch
  // does not supply.
  EXPECT_EQ(text.find("ATTR7"), std::string::npos);
}

TEST(VshHlsl, TheFourKnownProgramsTranslateWithTheAttributesOfTheirBatches) {
  struct Known {
    std::vector<VshInstruction> program;
    std::vector<uint32_t> attributes;
    bool diffuse_written;
  };
  const Known known[] = {{program_lit_texture(), {0, 1, 2}, true},
                         {program_displaced(), {0, 1}, true},
                         {program_screen_space(), {0, 3, 4, 9, 10, 11, 12}, true},
                         {program_blend(), {0, 2, 4, 5}, true}};
  for (const Known& k : known) {
    const VshHlslInputs in = vsh_hlsl_inputs(k.attributes.data(), uint32_t(k.attributes.size()));
    std::string text, why;
    // The known programs go in without as_loaded, so they must already carry their FINAL mark.
    ASSERT_TRUE(vsh_program_hlsl(k.program.data(), uint32_t(k.program.size()), in, false, true, text, why)) << why;
    EXPECT_NE(text.find(k.diffuse_written ? "written = 1.0" : "written = 0.0"), std::string::npos);
    // One attribute fewer than the batch carries is refused when the program reads it.
    const VshHlslInputs fewer = vsh_hlsl_inputs(k.attributes.data(), uint32_t(k.attributes.size() - 1));
    // Dropping the last attribute must lead to a refusal for all four, which holds because each
    // program reads the last input in its list; for the screen-space one that is input 12. A list
    // ending in an unread input would fail here.
    EXPECT_FALSE(vsh_program_hlsl(k.program.data(), uint32_t(k.program.size()), fewer, false, true, text, why));
  }
}

TEST(VshHlsl, ConstantsPackTheWholeMemoryAndTheFogAndScaleWords) {
  float c[192][4];
  // Every component gets a different value, so a shifted row or column shows up. c[96][2] is (96 x
  // 4 + 2) x 0.5 = 193 and c[191][3] is 767 x 0.5 = 383.5, both exact in a float.
  for (int i = 0; i < 192; ++i)
    for (int k = 0; k < 4; ++k) c[i][k] = float(i * 4 + k) * 0.5f;
  VshConstants v;
  pack_vsh_constants({c, 2.0f, 1.5f, 0.25f, 0.75f, 0x802, 1, true}, v);
  EXPECT_EQ(v.c[0][0], 0.0f);
  EXPECT_EQ(v.c[96][2], 193.0f);
  EXPECT_EQ(v.c[191][3], 383.5f);
  EXPECT_EQ(v.aa[0], 2.0f);
  EXPECT_EQ(v.aa[1], 1.5f);
  EXPECT_EQ(v.fogp[0], 0.25f);
  EXPECT_EQ(v.fogp[1], 0.75f);
  EXPECT_EQ(v.fogm[0], 0x802u);
  EXPECT_EQ(v.fogm[1], 1u);
  EXPECT_EQ(v.fogm[2], 1u);
  // v is packed a second time without being cleared, so the last word must be written as 0 and not
  // left at its earlier 1. The fog enable of 7 has to come out as 1, not be copied.
  pack_vsh_constants({c, 1, 1, 0, 0, 0x804, 7, false}, v);
  EXPECT_EQ(v.fogm[1], 1u);  // any non-zero fog enable is on
  EXPECT_EQ(v.fogm[2], 0u);
}

TEST(VshHlsl, CullFollowsTheCpuAreaRule) {
  struct Row {
    uint32_t enable, face, front;
    bool allowed;
    VshCull want;
  };
  // The expected values are skip, cull mode and front_ccw. Mode 1 comes out when culling is
  // disabled, when it is not allowed and for the unknown face 0x123. Face 0x408 sets skip, as
  // nothing would be left to draw. front_ccw follows the front word alone, even with culling off.
  const Row rows[] = {
      {0, 0x405, 0x901, true, {false, 1, true}},   {1, 0x405, 0x901, false, {false, 1, true}},
      {1, 0x405, 0x901, true, {false, 3, true}},   {1, 0x404, 0x900, true, {false, 2, false}},
      {1, 0x408, 0x900, true, {true, 1, false}},   {1, 0x123, 0x900, true, {false, 1, false}},
  };
  for (const Row& r : rows) {
    const VshCull c = vsh_cull_for(r.enable, r.face, r.front, r.allowed);
    EXPECT_EQ(c.skip, r.want.skip) << r.face;
    EXPECT_EQ(c.cull_mode, r.want.cull_mode) << r.face;
    EXPECT_EQ(c.front_ccw, r.want.front_ccw) << r.front;
  }
}

}  // namespace
