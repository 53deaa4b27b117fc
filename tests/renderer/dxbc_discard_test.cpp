// The kill output made `discard_nz` in compiled pixel-shader bytecode: a hand-made container's
// moves into the output, what is refused (and left as it was), and on Windows the checksum of
// the HLSL compiler's own output and the back end's two kill forms compiled for real.
#include "renderer/dxbc_discard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include "renderer/combiner_hlsl.h"
#include "renderer/shader_cache.h"
#include "renderer/win32/smaa_d3d.h"
#endif

namespace {

constexpr uint32_t MOV = 0x05000036, MOV_O1X = 0x00102012, MOV_O0 = 0x001020F2, R_X = 0x00100006;
constexpr uint32_t R_XYZW = 0x00100E46, RET = 0x0100003E, NOP = 0x0100003A, DISCARD_NZ_3 = 0x0304000D;

// A pixel program: dcl_output o1.x, dcl_output o0, dcl_temps 2, then `body`, then ret.
std::vector<uint32_t> program(const std::vector<uint32_t>& body) {
  std::vector<uint32_t> p = {0x00000040, 0, 0x03000065, MOV_O1X, 1, 0x03000065, MOV_O0, 0, 0x02000068, 2};
  p.insert(p.end(), body.begin(), body.end());
  p.push_back(RET);
  p[1] = uint32_t(p.size());
  return p;
}

// A container of a signature-like chunk ("OSGN", not looked into) and the program's chunk, its
// checksum made as the compiler makes it.
std::vector<uint8_t> container(const std::vector<uint32_t>& prog) {
  const std::vector<uint32_t> other = {0x4E47534F, 8, 0x11111111, 0x22222222};
  std::vector<uint32_t> w = {0x43425844, 0, 0, 0, 0, 1, 0, 2, 40, 40 + 4 * uint32_t(other.size())};
  w.insert(w.end(), other.begin(), other.end());
  w.push_back(0x52444853);  // "SHDR"
  w.push_back(4 * uint32_t(prog.size()));
  w.insert(w.end(), prog.begin(), prog.end());
  w[6] = 4 * uint32_t(w.size());
  std::vector<uint8_t> bytes(4 * w.size());
  std::memcpy(bytes.data(), w.data(), bytes.size());
  uint32_t sum[4];
  dxbc_checksum(bytes.data(), bytes.size(), sum);
  std::memcpy(bytes.data() + 4, sum, 16);
  return bytes;
}

std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> w(bytes.size() / 4);
  std::memcpy(w.data(), bytes.data(), 4 * w.size());
  return w;
}

bool checksum_holds(const std::vector<uint8_t>& bytes) {
  uint32_t sum[4];
  dxbc_checksum(bytes.data(), bytes.size(), sum);
  return std::memcmp(sum, bytes.data() + 4, 16) == 0;
}

TEST(DxbcDiscard, EveryMoveIntoTheKillOutputBecomesDiscardOfItsValueAndNothingElseMoves) {
  // Two moves into o1.x (of r1.x and of r0.y) around a move into o0 and an add.
  const std::vector<uint32_t> body = {MOV,        MOV_O1X,    1, R_X,        1,             //
                                      0x07000000, 0x001000F2, 0, R_XYZW,     0, R_XYZW, 1,  // add r0, r0, r1
                                      MOV,        MOV_O0,     0, R_XYZW,     0,             //
                                      MOV,        MOV_O1X,    1, 0x00100056, 0};            // r0.y
  std::vector<uint8_t> code = container(program(body));
  const std::vector<uint32_t> before = words_of(code);
  ASSERT_TRUE(dxbc_discard_from_output(code, 1));
  const std::vector<uint32_t> after = words_of(code);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(checksum_holds(code));
  EXPECT_NE(std::memcmp(after.data() + 1, before.data() + 1, 16), 0);
  // The program starts at word 16 (head 8, offsets 2, the other chunk 4, the chunk's head 2).
  const size_t at = 16 + 10;
  const std::vector<uint32_t> want = {DISCARD_NZ_3, R_X,        1, NOP,    NOP,             //
                                      0x07000000,   0x001000F2, 0, R_XYZW, 0,   R_XYZW, 1,  //
                                      MOV,          MOV_O0,     0, R_XYZW, 0,               //
                                      DISCARD_NZ_3, 0x00100056, 0, NOP,    NOP, RET};
  EXPECT_EQ(std::vector<uint32_t>(after.begin() + at, after.end()), want);
  // The declarations and everything before the program are as they were.
  EXPECT_EQ(std::vector<uint32_t>(after.begin() + 5, after.begin() + at),
            std::vector<uint32_t>(before.begin() + 5, before.begin() + at));
}

TEST(DxbcDiscard, AContainerItCannotChangeWhollyIsLeftAsItWas) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint32_t reg;
  };
  const std::vector<uint8_t> good = container(program({MOV, MOV_O1X, 1, R_X, 1}));
  std::vector<Case> cases = {
      {"no move into that output", good, 2},
      {"no move into any output", container(program({MOV, 0x00100012, 1, R_X, 1})), 1},
      {"a saturated move", container(program({MOV | 1u << 13, MOV_O1X, 1, R_X, 1})), 1},
      {"a move into two components", container(program({MOV, 0x00102032, 1, R_XYZW, 1})), 1},
      {"another instruction writes the output",
       container(program({MOV, MOV_O1X, 1, R_X, 1, 0x0500001C, MOV_O1X, 1, R_X, 0})), 1},
      {"an instruction longer than the program", container(program({0x09000036, MOV_O1X, 1, R_X, 1})), 1},
      {"an instruction of length 0", container(program({0x00000036, MOV_O1X, 1, R_X, 1})), 1},
      {"not a container", std::vector<uint8_t>(good.size(), 0x44), 1},
      {"shorter than its head says", std::vector<uint8_t>(good.begin(), good.end() - 4), 1},
  };
  {
    std::vector<uint8_t> far_chunk = good;
    const uint32_t beyond = uint32_t(good.size());
    std::memcpy(far_chunk.data() + 36, &beyond, 4);
    cases.push_back({"a chunk past the end", far_chunk, 1});
    std::vector<uint8_t> long_program = good;
    const uint32_t words = 0x1000;
    std::memcpy(long_program.data() + 4 * 16 + 4, &words, 4);
    cases.push_back({"a program longer than its chunk", long_program, 1});
    // The program's last word a custom-data block's opcode, with no length word after it.
    std::vector<uint32_t> cut = program({MOV, MOV_O1X, 1, R_X, 1});
    cut.back() = 0x00000035;
    cases.push_back({"a custom-data block cut off at the program's end", container(cut), 1});
  }
  for (Case& c : cases) {
    const std::vector<uint8_t> before = c.code;
    EXPECT_FALSE(dxbc_discard_from_output(c.code, c.reg)) << c.what;
    EXPECT_EQ(c.code, before) << c.what;
  }
  std::vector<uint8_t> code = good;
  EXPECT_TRUE(dxbc_discard_from_output(code, 1)) << "the good container itself";
  // A declaration (the first declaration opcode, 0x58) naming the output is no write of it.
  code = container(program({0x03000058, MOV_O1X, 1, MOV, MOV_O1X, 1, R_X, 1}));
  EXPECT_TRUE(dxbc_discard_from_output(code, 1)) << "a declaration naming the output";
}

#ifdef _WIN32
// The checksum of the compiler's own output, for programs whose tails fall on either side of the
// digest's last-block boundary (56 bytes).
TEST(DxbcDiscard, TheChecksumIsTheCompilersOwn) {
  const ShaderCompileFn compile = d3d11_hlsl_compiler();
  uint32_t tails = 0;
  for (int n = 1; n <= 12; ++n) {
    std::string text =
        "cbuffer C : register(b0) { float4 k[12]; };\nfloat4 ps(float4 p : SV_Position) : SV_Target {\n"
        "  float4 c = p;\n";
    for (int i = 0; i < n; ++i) text += "  c = c * k[" + std::to_string(i) + "] + p;\n";
    text += "  return c;\n}\n";
    const ShaderSource src{text.c_str(), text.size(), "sum", "ps", "ps_4_0", 0, 0, false};
    std::vector<uint8_t> code;
    std::string error;
    ASSERT_GE(compile(src, code, error), 0) << error;
    ASSERT_GT(code.size(), 20u);
    EXPECT_TRUE(checksum_holds(code)) << n << " steps, " << code.size() << " bytes";
    tails |= (code.size() - 20) % 64 >= 56 ? 1u : 2u;
  }
  EXPECT_EQ(tails, 3u) << "both kinds of last block were checked";
}

// A shader written as the back end writes its kill output (a uint of 0 or 1 into target 1)
// compiles, and its bytecode takes the discard, on this machine's compiler.
TEST(DxbcDiscard, TheCompilersKillOutputTakesTheDiscard) {
  std::string text = KILL_OUTPUT_DEFINE;
  text +=
      "cbuffer C : register(b0) { float aref; float3 pad; };\n"
      "float4 ps(float4 p : SV_Position, float4 c : COLOR\n#ifdef KILL_OUTPUT\n"
      "          , out uint kill_out : SV_Target1\n#endif\n          ) : SV_Target {\n"
      "  float ok = saturate((c.a * 255.0 - aref) * 1e30);\n"
      "  kill_out = uint(saturate((0.5 - ok) * 1e30));\n  return c;\n}\n";
  const ShaderSource src{text.c_str(), text.size(), "kill", "ps", "ps_4_0", 0, 0, false};
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_GE(d3d11_hlsl_compiler()(src, code, error), 0) << error;
  EXPECT_TRUE(dxbc_discard_from_output(code, KILL_OUTPUT_REGISTER));
  EXPECT_TRUE(checksum_holds(code));
}
#endif

}  // namespace
