// Vertex-program memory, the two interpreters, the program hash and the native fast paths.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tests/nv2a/nv2a_vertex_fixture.h"

using namespace vshp;

namespace {

const float kInf = std::numeric_limits<float>::infinity();

// Program words and constant words are loaded as raw 32-bit values, so a float goes in as its bit
// pattern. Copying the bytes keeps the sign of zero and a NaN intact, which a numeric conversion
// would not.
uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Runs the current program with the normal interpreter choice on `inputs`.
VshOutput run(const float inputs[16][4], int* ret = nullptr) {
  VshOutput out{};
  const int r = vsh_run(inputs, out);
  if (ret) *ret = r;
  return out;
}

// The comparison allows a few units in the last place and takes -0 as equal to +0, while a NaN
// fails it. Tests that claim bit-for-bit equality compare whole outputs with memcmp instead.
void expect_vec(const float* got, float x, float y, float z, float w) {
  EXPECT_FLOAT_EQ(got[0], x);
  EXPECT_FLOAT_EQ(got[1], y);
  EXPECT_FLOAT_EQ(got[2], z);
  EXPECT_FLOAT_EQ(got[3], w);
}

// A random valid instruction (FINAL clear): every opcode, mask, operand and destination kind.
VshInstruction random_instruction(std::mt19937& rng) {
  // Each call draws once from rng, so a fixed seed and a fixed order of calls give the same
  // programs again. Inserting or reordering fields changes what the seeded tests run. The bound
  // must stay at 256 or less for the result to fit.
  auto u = [&](uint32_t n) { return static_cast<uint8_t>(rng() % n); };
  VshInstruction in{};
  in.mac = u(16);
  in.ilu = u(8);
  in.mac_mask = u(16);
  in.ilu_mask = u(16);
  in.temp_dest = u(16);
  in.out_mask = u(16);
  in.out_ilu = u(2);
  // Three draws in four aim at an output register; the rest make set_dest's other case, a
  // constant-memory destination.
  in.out_register = u(4) != 0;
  in.out_address = u(16);
  in.relative = u(4) == 0;
  in.input = u(16);
  // The range goes past the last constant, 191, on purpose: indices 192 to 199 reach the
  // out-of-range read even without a0.
  in.constant = u(200);
  for (VshOperand* op : {&in.a, &in.b, &in.c}) {
    op->negate = u(2);
    op->source = u(4);
    op->temp = u(16);
    for (uint8_t& s : op->sel) s = u(4);
  }
  return in;
}

float random_value(std::mt19937& rng) {
  static const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, kInf, -kInf, std::nanf(""), 1e30f, 1e-30f, 0.5f};
  // One draw in eight yields a special value: signed zeros, infinities, NaN and extreme
  // magnitudes. The modulus 10 is the length of kSpecial, so the two must change together.
  if (rng() % 8 == 0) return kSpecial[rng() % 10];
  return std::uniform_real_distribution<float>(-8.0f, 8.0f)(rng);
}

}  // namespace

// ------------------------------------------------------------------ program and constant memory

TEST_F(VertexTest, VshMemoryDropsWordsPastTheLastSlotAndCountsThem) {
  // Slot 135 is the last one. Words 0x1001 to 0x1004 fill it and move the load position to slot
  // 136, word 0; the fifth word is still counted as a change and advances the position to word 1,
  // but is not stored.
  vsh_set_load_slot(135);
  // The counter is compared as a difference, so the test doesn't depend on how many words were
  // loaded earlier.
  const uint32_t before = vsh_machine().program_changes;
  for (uint32_t i = 1; i <= 5; ++i) vsh_load_word(0x1000 + i);
  const VshMachine& m = vsh_machine();
  EXPECT_EQ(m.program[135][0], 0x1001u);
  EXPECT_EQ(m.program[135][3], 0x1004u);
  EXPECT_EQ(m.program_changes - before, 5u);
  EXPECT_EQ(m.load_slot, 136u);  // the fifth word went nowhere
  EXPECT_EQ(m.load_word, 1u);
}

TEST_F(VertexTest, VshConstantsPastTheEndAreDroppedAndReportedWhileDumping) {
  ScopedEnv dump("VEXLIN_VSH_DUMP", "1");
  // The dump switch is read when the pipeline resets, so the environment variable must be set
  // before this call.
  reload();
  LogCapture log;
  vsh_set_constant_index(191);
  // Sixteen words make four vectors. The values 1 to 4 land in c[191]; the other twelve words fall
  // past the end. Eight report lines are expected for them, so the reports don't run one per
  // dropped word.
  for (uint32_t i = 0; i < 16; ++i) vsh_constant_word(float_bits(static_cast<float>(i + 1)));
  expect_vec(vsh_constant(191), 1, 2, 3, 4);
  EXPECT_EQ(log.count("constant write DROPPED"), 8u);
  EXPECT_TRUE(log.contains("  [VSH] constant write DROPPED (c[192] >= 192)"));
  EXPECT_TRUE(log.contains("  [VSH] constant load -> c[191]"));
  EXPECT_TRUE(log.contains("  [VSH] c[191] = 1 2 3 4"));
  // Reads past the end, and the bounded single-component writes, fall back to / leave c[0].
  EXPECT_EQ(vsh_constant(192), vsh_constant(0));
  // Both writes are one step past a limit: vector 192 of 0 to 191, then component 4 of 0 to 3. A 9
  // that strayed into c[0] would also turn up in out-of-range reads, since those return c[0].
  vsh_set_constant(192, 0, float_bits(9.0f));
  vsh_set_constant(5, 4, float_bits(9.0f));
  expect_vec(vsh_constant(0), 0, 0, 0, 0);
}

TEST_F(VertexTest, VshMethodsReachProgramMemoryThroughTheDispatcher) {
  // The load slot has to come before the program words, and the constant index before the constant
  // word, because the data methods write to the current position. The fourth word, 0xA0 + 3,
  // therefore ends up as word 3 of slot 2.
  nv2a_method(0, 0x1E9C, 2);           // load slot
  for (uint32_t i = 0; i < 4; ++i) nv2a_method(0, 0xB00 + 4 * i, 0xA0 + i);
  nv2a_method(0, 0x1EA4, 7);           // constant index
  nv2a_method(0, 0xB80, float_bits(2.5f));
  nv2a_method(0, 0xA28, float_bits(0.25f));  // c[59].z (viewport offset)
  nv2a_method(0, 0x1EA0, 2);           // start slot
  nv2a_method(0, 0x1E98, 1);
  const VshMachine& m = vsh_machine();
  EXPECT_EQ(m.program[2][3], 0xA3u);
  EXPECT_EQ(vsh_constant(7)[0], 2.5f);
  EXPECT_EQ(vsh_constant(59)[2], 0.25f);
  EXPECT_EQ(m.start_slot, 2u);
  EXPECT_EQ(m.cwrite_enable, 1u);
}

TEST_F(VertexTest, VshDecodeFollowsStartSlotAndProgramChanges) {
  load_program({mac(VSH_MAC_MOV, O(0), V(0)), mac(VSH_MAC_MOV, O(3), V(3))}, 0);
  load_program({mac(VSH_MAC_MOV, O(0), V(1))}, 10);
  // Each load_program call also moves the start slot, so the second one left it at 10. Both
  // programs stay in memory, which lets the test switch between them without loading a word.
  vsh_set_start_slot(0);
  vsh_decode_if_stale();
  EXPECT_EQ(vsh_machine().decoded_count, 2u);
  // No program word changes here, so a staleness test based on program_changes alone would keep
  // the two decoded instructions of slot 0.
  vsh_set_start_slot(10);  // only the start slot changes
  vsh_decode_if_stale();
  EXPECT_EQ(vsh_machine().decoded_count, 1u);
  EXPECT_EQ(vsh_machine().decoded[0].input, 1u);
  // 136 is one past the last slot. Decoding must give an empty program here, not read beyond
  // program memory or keep the previous result.
  vsh_set_start_slot(136);
  vsh_decode_if_stale();
  EXPECT_EQ(vsh_machine().decoded_count, 0u);
}

TEST_F(VertexTest, VshEncodeIsTheInverseOfDecode) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Word 0 is zero and is not compared, and the mask clears the top four bits of word 1. The
    // round trip is thus claimed for the remaining bits of word 1 and for words 2 and 3 in full.
    const uint32_t w[4] = {0, static_cast<uint32_t>(rng() & 0x0FFFFFFFu), static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
    uint32_t back[4];
    vsh_encode_slot(vsh_decode_slot(w), back);
    ASSERT_EQ(back[1], w[1]);
    ASSERT_EQ(back[2], w[2]);
    ASSERT_EQ(back[3], w[3]);
  }
}

TEST_F(VertexTest, VshDumpPrintsOperandsAsTheHardwareEncodesThem) {
  // The printed line follows from these operands: the mask X | Y is 8 + 4 = 12, shown as macC, and
  // the defaulted B operand prints as R0.xyzw although ADD sums A and C.
  VshInstruction in = mac(VSH_MAC_ADD, RT(2, X | Y), C(5, "wwww"), {}, Neg(R(13)));
  in.relative = 1;
  in.final = 1;
  uint32_t w[4];
  vsh_encode_slot(in, w);
  // A temporary's index is split over two words. 13 is 1101 in binary, so the upper pair 11 sits
  // in the low bits of word 2 and the lower pair 01 in the top bits of word 3.
  EXPECT_EQ((w[2] & 3u), 3u);          // temporary 13: upper bits 3 ...
  EXPECT_EQ((w[3] >> 30), 1u);         // ... lower bits 1
  vsh_set_slot(0, w);
  LogCapture log;
  vsh_dump_program(0);
  EXPECT_TRUE(log.contains("  [VSH] program at slot 0:"));
  EXPECT_TRUE(log.contains("  [VSH]   0 add  nop  A=c[a0.x+5].wwww B=R0.xyzw C=-R13.xyzw  R2 macC ilu0 outc0 m0 mac FINAL"))
      << (log.lines().size() > 1 ? log.lines()[1] : "");
}

// ------------------------------------------------------------------ instruction semantics

TEST_F(VertexTest, VshMacOpcodesComputeTheirTable) {
  // The expected rows can be worked out by hand. MAD gives x = 1 * 0.5 + 10 = 10.5. DP3 is 0.5 - 4
  // - 3 = -6.5, DPH adds B.w for -3.5, and DP4 adds 4 * 3 for 5.5. DST is (1, A.y * B.y, A.z, B.w)
  // = (1, -4, 3, 3). ADD uses C as its second term, not B.
  struct Case {
    uint8_t op;
    float x, y, z, w;
  };
  // A = (1, -2, 3, 4), B = (0.5, 2, -1, 3), C = (10, 20, 30, 40).
  const Case cases[] = {
      {VSH_MAC_MOV, 1, -2, 3, 4},       {VSH_MAC_MUL, 0.5f, -4, -3, 12},  {VSH_MAC_ADD, 11, 18, 33, 44},
      {VSH_MAC_MAD, 10.5f, 16, 27, 52}, {VSH_MAC_DP3, -6.5f, -6.5f, -6.5f, -6.5f},
      {VSH_MAC_DPH, -3.5f, -3.5f, -3.5f, -3.5f}, {VSH_MAC_DP4, 5.5f, 5.5f, 5.5f, 5.5f},
      {VSH_MAC_DST, 1, -4, 3, 3},       {VSH_MAC_MIN, 0.5f, -2, -1, 3},   {VSH_MAC_MAX, 1, 2, 3, 4},
      {VSH_MAC_SLT, 0, 1, 0, 0},        {VSH_MAC_SGE, 1, 0, 1, 1},        {VSH_MAC_14, 1, -2, 3, 4},
      {VSH_MAC_15, 1, -2, 3, 4},
  };
  set_constant(0, 0.5f, 2, -1, 3);
  float in[16][4] = {};
  const float a[4] = {1, -2, 3, 4}, c[4] = {10, 20, 30, 40};
  std::memcpy(in[0], a, 16);
  std::memcpy(in[1], c, 16);
  for (const Case& k : cases) {
    // An instruction holds one input index and one constant index, so A and C cannot come from two
    // different inputs. The first instruction therefore copies v1 into R5, and the tested one
    // reads v0, c[0] and R5.
    load_program({mac(VSH_MAC_MOV, RT(5), V(1)), mac(k.op, O(9), V(0), C(0), R(5))});
    const VshOutput o = run(in);
    SCOPED_TRACE(testing::Message() << "mac " << int{k.op});
    expect_vec(o.texcoord[0], k.x, k.y, k.z, k.w);
  }
}

TEST_F(VertexTest, VshIluOpcodesFollowTheSpecialValueRules) {
  // The input's z has no field and stays 0, as none of these cases depends on it. LIT takes x, y
  // and the power in w: (0.5, 0.25, 2) gives z = 0.25 squared = 0.0625, and a negative x forces z
  // to 0.
  struct Case {
    uint8_t op;
    float cx, cy, cw;
    float x, y, z, w;
  };
  // Upper magnitude limit of RCC: 1 / 0 gives this value instead of infinity. The lower limit
  // shows in the next case, where 1 / -1e30 = -1e-30 is moved out to -5.42e-20 with its sign kept.
  const float big = 1.884467053e19f;
  const Case cases[] = {
      {VSH_ILU_RCP, -0.0f, 0, 0, kInf, kInf, kInf, kInf},
      {VSH_ILU_RCP, 4.0f, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f},
      {VSH_ILU_RCC, 0.0f, 0, 0, big, big, big, big},
      {VSH_ILU_RCC, -1e30f, 0, 0, -5.421009893e-20f, -5.421009893e-20f, -5.421009893e-20f, -5.421009893e-20f},
      {VSH_ILU_RSQ, -4.0f, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f},
      {VSH_ILU_EXP, 2.5f, 0, 0, 4.0f, 0.5f, std::exp2(2.5f), 1.0f},
      {VSH_ILU_LOG, -8.0f, 0, 0, 3.0f, 1.0f, 3.0f, 1.0f},
      {VSH_ILU_LOG, 0.0f, 0, 0, -kInf, 1.0f, -kInf, 1.0f},
      {VSH_ILU_LOG, 6.0f, 0, 0, 2.0f, 1.5f, std::log2(6.0f), 1.0f},
      {VSH_ILU_LIT, 0.5f, 0.25f, 2.0f, 1.0f, 0.5f, 0.0625f, 1.0f},
      {VSH_ILU_LIT, -0.5f, 0.25f, 2.0f, 1.0f, 0.0f, 0.0f, 1.0f},
      {VSH_ILU_LIT, 0.5f, std::nanf(""), 2.0f, 1.0f, 0.5f, 0.0f, 1.0f},     // max with NaN gives 0
      {VSH_ILU_LIT, 0.5f, 2.0f, 200.0f, 1.0f, 0.5f, std::pow(2.0f, 127.9961f), 1.0f},  // clamped power
  };
  for (const Case& k : cases) {
    float in[16][4] = {};
    in[0][0] = k.cx;
    in[0][1] = k.cy;
    in[0][3] = k.cw;
    load_program({ilu(k.op, O(9), V(0))});
    const VshOutput o = run(in);
    SCOPED_TRACE(testing::Message() << "ilu " << int{k.op} << " of " << k.cx);
    for (int i = 0; i < 4; ++i) {
      const float want = (&k.x)[i];
      // Infinity needs exact equality, because EXPECT_FLOAT_EQ counts units in the last place and
      // the largest finite float is only one away from infinity. A result clamped to that float
      // would pass.
      if (std::isinf(want)) EXPECT_EQ(o.texcoord[0][i], want);
      else EXPECT_FLOAT_EQ(o.texcoord[0][i], want);
    }
  }
}

TEST_F(VertexTest, VshPairedMacAndIluWritesAndTheO0Alias) {
  float in[16][4] = {{2, 3, 4, 16}};
  // MUL reads A and B only, which leaves operand C free for the ILU half. Both halves share the
  // single input index, so C must also read v0. The ILU result goes to R1 although temp_dest is 4:
  // 1 / sqrt(16) = 0.25 is read back from there.
  VshInstruction both = mac(VSH_MAC_MUL, RT(4), V(0), V(0));
  both.ilu = VSH_ILU_RSQ;
  both.ilu_mask = 0xF;
  set_operand(both, both.c, V(0, "wwww"));
  load_program({both,
                mac(VSH_MAC_MOV, O(9), R(4)),
                mac(VSH_MAC_MOV, O(10), R(1)),
                mac(VSH_MAC_ADD, RT(12), V(0), {}, V(0)),  // temporary 12 is o[0]
                mac(VSH_MAC_MOV, O(11), R(12)),
                mac(VSH_MAC_MOV, RT(14), V(0))});           // 13-15: write dropped
  const VshOutput o = run(in);
  expect_vec(o.texcoord[0], 4, 9, 16, 256);
  expect_vec(o.texcoord[1], 0.25f, 0.25f, 0.25f, 0.25f);
  // ADD into temporary 12 gives v0 + v0 = (4, 6, 8, 32). It must show up both as the position and
  // when R12 is read back as a source.
  expect_vec(o.position, 4, 6, 8, 32);
  expect_vec(o.texcoord[2], 4, 6, 8, 32);
}

TEST_F(VertexTest, VshAddressRegisterAndRelativeConstants) {
  for (uint32_t i = 0; i < 8; ++i) set_constant(i, static_cast<float>(100 + i), 0, 0, 0);
  struct Case {
    float ax;
    uint8_t base;
    float want;  // x of c[base + floor(ax + 0.001)], or of c[0] outside memory
  };
  // Worked through: 2.9995 + 0.001 floors to 3, and 1 + 3 reads c[4] = 104. -0.5 floors to -1, so
  // base 3 reads c[2], while base 0 would need c[-1] and gets c[0]. 200 + 1 = 201 is past the end.
  // NaN acts as an a0 of 0 and leaves base 2 in place.
  const Case cases[] = {{2.9995f, 1, 104}, {-0.5f, 3, 102}, {-0.5f, 0, 100}, {200.0f, 1, 100}, {std::nanf(""), 2, 102}};
  LogCapture log;
  for (const Case& k : cases) {
    float in[16][4] = {{k.ax}};
    VshInstruction rd = mac(VSH_MAC_MOV, O(9), C(k.base));
    rd.relative = 1;
    load_program({mac(VSH_MAC_ARL, RT(0), V(0)), rd});
    SCOPED_TRACE(testing::Message() << "a0 from " << k.ax << " base " << int{k.base});
    EXPECT_EQ(run(in).texcoord[0][0], k.want);
    // The second run of the same program checks that a repeated out-of-range read still gives c[0]
    // without adding a report line.
    EXPECT_EQ(run(in).texcoord[0][0], k.want);
  }
  // The two programs that left constant memory are reported once each, however many vertices ran.
  EXPECT_EQ(log.count("outside c[0..191]; c[0] read instead"), 2u);
  EXPECT_TRUE(log.contains("[VSH] program at slot 0 reads constant 201, outside c[0..191]; c[0] read instead"));
}

// The water surface's program on grid vertices of different height keys and normal indices: the key
// scaled by the wave value and projected by rows 96-99 and the viewport map, the normal read from
// c[116 + index] through a0 (the normals follow the water's rule (a h - b h, 24, c h - d h),
// normalised), the sheen of that normal under the light of c[115], the surface colour, both texture
// layers and the fog coordinate from row 110. Both interpreters agree bit for bit.
TEST_F(VertexTest, WaterProgramRaisesTheGridAndReadsItsNormal) {
  // Slot 40 instead of 0 makes the program run from a start slot other than the default.
  load_program(decoded(program_words(WATER_SURFACE_PROGRAM)), 40);
  const float h = 6.0f;
  const float rows[4][4] = {{3, 0.5f, -1, 2}, {0.25f, -2, 1.5f, -1}, {1, 4, 0.5f, 3}, {0.125f, 0.5f, 0.25f, 6}};
  for (uint32_t i = 0; i < 4; ++i) set_constant(96 + i, rows[i][0], rows[i][1], rows[i][2], rows[i][3]);
  set_constant(58, 2, -3, 0.5f, 1);
  set_constant(59, 10, 20, 30, 0);
  set_constant(100, 1, h, 1, 0);
  set_constant(101, 0.2f, 0.4f, 0.6f, 0.8f);
  set_constant(106, 0.5f, 0.25f, 0, 0);
  set_constant(110, 0.3f, -0.7f, 0.9f, 1.5f);
  set_constant(113, 4, 0.5f, 0.75f, 2);  // sheen power and scale, bend of the second layer
  set_constant(114, -1.25f, 7, 2.5f, 1);
  set_constant(115, 0.6f, -0.8f, 0, 0);
  const float keys[3][4] = {{0, -1, 0, 1}, {1, -1, -1, -1}, {-1, 1, 1, 0}};
  float normals[4][3] = {{0, 1, 0}};
  for (int k = 0; k < 3; ++k) {
    // For the first key set (0, -1, 0, 1) and h = 6 this is (6, 24, -6), of length sqrt(648) =
    // 25.456, so the unit normal is about (0.236, 0.943, -0.236). Entry 0 of normals stays the
    // flat (0, 1, 0), hence the k + 1 below.
    const float n[3] = {keys[k][0] * h - keys[k][1] * h, 24.0f, keys[k][2] * h - keys[k][3] * h};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int c = 0; c < 3; ++c) normals[k + 1][c] = n[c] / len;
  }
  for (uint32_t i = 0; i < 4; ++i) set_constant(116 + i, normals[i][0], normals[i][1], normals[i][2], 0);

  struct Vertex {
    float x, key, z, index, u, v;
  };
  const Vertex grid[] = {{-1.5f, 0, -0.5f, 1, 0, 0}, {0.5f, -1, -0.5f, 0, 1, 0.5f}, {1.5f, 1, 0.5f, 2, 1.5f, 0.5f},
                         {-0.5f, 0, 0.5f, 3, 0.5f, 1}};
  for (const Vertex& g : grid) {
    SCOPED_TRACE(testing::Message() << "vertex at " << g.x << ", " << g.z << " normal " << g.index);
    float in[16][4] = {{g.x, g.key, g.z, 1}, {g.index, 0, 0, 1}, {g.u, g.v, 0, 1}};
    const VshOutput out = run(in);
    VshOutput ref{};
    ASSERT_EQ(vsh_run_reference(in, ref), 1);
    // Both outputs start zeroed, so registers the program leaves alone compare equal and the whole
    // struct can be checked at once.
    EXPECT_EQ(std::memcmp(&out, &ref, sizeof out), 0);

    const float p[3] = {g.x, g.key * h, g.z};
    float clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = p[0] * rows[r][0] + p[1] * rows[r][1] + p[2] * rows[r][2] + rows[r][3];
    const float scale[3] = {2, -3, 0.5f}, offset[3] = {10, 20, 30};
    // For the first vertex, clip x is -4.5 + 0.5 + 2 = -2 and clip w is 5.6875, so the screen x is
    // -2 * 2 / 5.6875 + 10, about 9.297. The tolerance leaves room for the rounding of the
    // program's own arithmetic.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.position[c], clip[c] * scale[c] / clip[3] + offset[c], 1e-3f) << c;
    EXPECT_FLOAT_EQ(out.position[3], clip[3]);
    expect_vec(out.diffuse, 0.2f, 0.4f, 0.6f, 0.8f);
    const float* n = normals[static_cast<int>(g.index)];
    // The light vector in c[115] points towards the surface, hence the minus sign. The flat normal
    // gives 0.8, and the sheen is 0.5 * 0.8^4 = 0.2048. The assertion below keeps the test on lit
    // normals, where the power formula applies.
    const float lit = -(n[0] * 0.6f + n[1] * -0.8f);
    ASSERT_GT(lit, 0.0f);
    const float sheen = 0.5f * std::pow(lit, 4.0f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.specular[c], sheen, 1e-6f) << c;
    EXPECT_EQ(out.specular[3], 1.0f);
    expect_vec(out.texcoord[0], g.u, g.v, 0, 1);
    EXPECT_NEAR(out.texcoord[1][0], g.u - 1.25f + n[0] * 0.75f, 1e-6f);
    EXPECT_NEAR(out.texcoord[1][1], g.v + 2.5f + n[2] * 0.75f, 1e-6f);
    // The row sum is scaled by c[106].x and offset by c[106].y. For the first vertex it is -0.45 -
    // 0.45 + 1.5 = 0.6, which gives 0.6 * 0.5 + 0.25 = 0.55.
    EXPECT_NEAR(out.fog[0], (p[0] * 0.3f - p[1] * 0.7f + p[2] * 0.9f + 1.5f) * 0.5f + 0.25f, 1e-5f);
  }
}

TEST_F(VertexTest, VshConstantWritesNeedTheWriteEnable) {
  float in[16][4] = {{7, 8, 9, 10}};
  VshInstruction w = mac(VSH_MAC_MOV, O(20), V(0));
  // Clearing out_register turns the destination from output 20 into constant c[20]. The
  // instruction then takes effect only while the write enable is set, as the two runs show.
  w.out_register = 0;
  load_program({w, mac(VSH_MAC_MOV, O(0), V(0))});
  run(in);
  expect_vec(vsh_constant(20), 0, 0, 0, 0);
  vsh_set_cwrite(1);
  run(in);
  expect_vec(vsh_constant(20), 7, 8, 9, 10);
}

TEST_F(VertexTest, VshExecuteMapsTheOutputAndReportsMissingFinal) {
  // Mode 2 selects the vertex program. With aa_sx = 2 the expected x is 1 * 2 = 2, while y is
  // multiplied by 1 and keeps its value.
  nv2a_state().transform_mode = 2;
  nv2a_state().aa_sx = 2.0f;
  nv2a_state().aa_sy = 1.0f;
  const float p[4] = {1, 2, 3, 0};
  std::memcpy(nv2a_state().current_attributes[0], p, 16);  // array 0 disabled: current value
  load_program({mac(VSH_MAC_MOV, O(0), V(0)), mac(VSH_MAC_MOV, O(3, X), C(0))});
  VshOutput o{};
  ASSERT_EQ(vsh_execute(0, o), 1);
  expect_vec(o.position, 2, 2, 3, 1);   // x scaled, w of +0 became 1
  expect_vec(o.diffuse, 1, 1, 1, 1);    // only x written: the default diffuse applies
  EXPECT_EQ(o.diffuse_written, 0u);

  ScopedEnv off("VEXLIN_VSH_DEFAULT_DIFFUSE", "0");
  reload();
  // reload clears the pipeline state, so the mode and the program are set up again. With the
  // default diffuse off, the components the program didn't write show as (0, 0, 0, 1).
  nv2a_state().transform_mode = 2;
  load_program({mac(VSH_MAC_MOV, O(0), V(0)), mac(VSH_MAC_MOV, O(3, X), C(0))});
  ASSERT_EQ(vsh_execute(0, o), 1);
  expect_vec(o.diffuse, 0, 0, 0, 1);

  // Program memory without FINAL from the start slot on.
  vsh_reset();
  // FINAL is bit 0 of word 3, so zero words in all the slots leave no place for a program to end.
  uint32_t nop[4] = {0, 0, 0, 0};
  for (uint32_t s = 0; s < VSH_SLOTS; ++s) vsh_set_slot(s, nop);
  // Set by hand so that the later check proves a failed vsh_execute clears the flag instead of
  // leaving the value of an earlier vertex.
  o.diffuse_written = 1;
  LogCapture log;
  EXPECT_EQ(vsh_execute(0, o), 0);
  EXPECT_EQ(vsh_execute(1, o), 0);
  EXPECT_EQ(o.diffuse_written, 0u);
  float in[16][4] = {};
  EXPECT_EQ(vsh_run_reference(in, o), 0);
  EXPECT_EQ(vsh_run_decoded(in, o), 0);
  // Four runs failed by now, two through vsh_execute and one in each interpreter, yet the start
  // slot is reported once. Moving to slot 136 afterwards earns a second line.
  EXPECT_EQ(log.count("[VSH] program at slot 0 runs past slot 135 without FINAL; its vertices are dropped"), 1u);
  vsh_set_start_slot(136);  // a start slot past the end decodes to nothing and fails the same way
  EXPECT_EQ(vsh_execute(0, o), 0);
  EXPECT_EQ(log.count("without FINAL"), 2u);
}

TEST_F(VertexTest, VshAttributeFetchConvertsEachType) {
  struct Case {
    uint32_t type, size;
    uint32_t word;
    float x, y, z, w;
  };
  // Type 6 has a signed 11-bit x: 0x3FF is 1023 / 1023 = 1, and 0x400 is -1024 / 1023, slightly
  // below -1 and not clamped. Type 0 stores B, G, R, A from the low byte up, so 0x80FF4000 reads
  // as R = 0xFF, G = 0x40, B = 0, A = 0x80. Type 1 divides its shorts by 32767 and type 5 keeps
  // them as integers. Components beyond the size come from (0, 0, 0, 1).
  const Case cases[] = {
      {6, 1, 0x000003FFu, 1.0f, 0, 0, 1},
      {6, 1, 0x00000400u, -1024.0f / 1023.0f, 0, 0, 1},
      {0, 4, 0x80FF4000u, 1.0f, 64 / 255.0f, 0, 128 / 255.0f},
      {1, 2, 0x80017FFFu, 1.0f, -32767 / 32767.0f, 0, 1},
      {5, 2, 0xFFFE0003u, 3.0f, -2.0f, 0, 1},
      {4, 3, 0x00FF3300u, 0, 0x33 / 255.0f, 1.0f, 1},
      {3, 4, 0xFFFFFFFFu, 0, 0, 0, 1},   // unknown type: the default
      {7, 4, 0xFFFFFFFFu, 0, 0, 0, 1},
  };
  for (const Case& k : cases) {
    const uint32_t a = contig_alloc_any(16, 16);
    plant<uint32_t>(a, k.word);
    plant<uint32_t>(a + 4, 0);
    nv2a_state().arrays[6] = {a, k.type, k.size, 16};
    float out[4];
    vsh_fetch_attribute(6, 0, out);
    SCOPED_TRACE(testing::Message() << "type " << k.type);
    expect_vec(out, k.x, k.y, k.z, k.w);
  }
  // Elements outside guest RAM and the contiguous window, and a zero offset, give the default.
  float out[4];
  // The elements are 16 bytes long, so the one at 0x83FFFFFE crosses 0x84000000: the whole element
  // has to fit, not only its first byte.
  for (uint32_t bad : {0x05000000u, 0x83FFFFFEu, 0u}) {
    nv2a_state().arrays[6] = {bad, 2, 4, 16};
    vsh_fetch_attribute(6, 0, out);
    expect_vec(out, 0, 0, 0, 1);
  }
}

TEST_F(VertexTest, VshFetchColourPacksTheColourArray) {
  colour_array(3, {0x80402010u, 0xFF000000u});
  EXPECT_EQ(vsh_fetch_colour(0), 0x80402010u);
  EXPECT_EQ(vsh_fetch_colour(1), 0xFF000000u);
  nv2a_state().arrays[3] = {};
  float_array(2, 4, {2.0f, -1.0f, 0.5f, 1.0f});
  nv2a_state().arrays[3] = nv2a_state().arrays[2];  // float colours outside [0, 1] saturate
  // Red 2 saturates to FF, green -1 to 00, and blue 0.5 * 255 = 127.5 is cut down to 7F, not
  // rounded up to 80. In A, R, G, B order that is FF FF 00 7F.
  EXPECT_EQ(vsh_fetch_colour(0), 0xFFFF007Fu);
  // A stride of 0 counts as no array, and the colour is then opaque white.
  nv2a_state().arrays[3].stride = 0;
  EXPECT_EQ(vsh_fetch_colour(0), 0xFFFFFFFFu);
}

// ------------------------------------------------------------------ the two interpreters

TEST_F(VertexTest, VshInterpretersAgreeBitForBitOnRandomPrograms) {
  std::mt19937 rng(12345);
  LogCapture quiet;  // random programs read past constant memory; their report lines stay here
  for (uint32_t i = 0; i < VSH_CONSTANTS; ++i) set_constant(i, random_value(rng), random_value(rng), random_value(rng), random_value(rng));
  // Counts the vertices that reached FINAL and were really compared. Of 3000 * 6 = 18000 runs more
  // than 10000 must do so, or the agreement would mean little.
  uint64_t finals = 0;
  for (int prog = 0; prog < 3000; ++prog) {
    std::vector<VshInstruction> p;
    const int len = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) p.push_back(random_instruction(rng));
    // The highest start is 99 and the longest program 24 instructions, so the last slot used is
    // 122 and the load never runs past slot 135.
    const uint32_t start = rng() % 8 == 0 ? rng() % 100 : 0;
    load_program(p, start);
    if (rng() % 50 == 0) {  // no FINAL: both run on into whatever memory follows
      uint32_t w[4];
      std::memcpy(w, vsh_machine().program[start + len - 1], 16);
      // load_program sets FINAL on the last instruction, so it is cleared in memory afterwards.
      // The run then goes on into what earlier programs left there, and both interpreters must end
      // it the same way.
      w[3] &= ~1u;
      vsh_set_slot(start + len - 1, w);
    }
    for (int v = 0; v < 6; ++v) {
      float in[16][4];
      for (auto& r : in)
        for (float& c : r) c = random_value(rng);
      VshOutput ref, dec;
      // The same fill pattern in both outputs exposes a register that one interpreter writes and
      // the other leaves alone; it also makes any bytes neither touches equal for memcmp.
      std::memset(&ref, 0xCD, sizeof ref);
      std::memset(&dec, 0xCD, sizeof dec);
      // Both interpreters use the same constant memory. The test leaves the constant write enable
      // off, so a random constant destination in the first run cannot change what the second one
      // reads.
      const int rr = vsh_run_reference(in, ref);
      const int rd = vsh_run_decoded(in, dec);
      ASSERT_EQ(rr, rd) << "program " << prog;
      // When both fail to reach FINAL, only the return values are compared; the outputs are not.
      if (rr == 1) {
        ++finals;
        ASSERT_EQ(std::memcmp(&ref, &dec, sizeof ref), 0) << "program " << prog << " vertex " << v;
      }
    }
  }
  EXPECT_GT(finals, 10000u);
}

TEST_F(VertexTest, VshVerifyModeCountsAgreeingVertices) {
  ScopedEnv verify("VEXLIN_VSH_VERIFY", "1");
  reload();
  LogCapture log;
  std::mt19937 rng(99);
  for (int prog = 0; prog < 50; ++prog) {
    std::vector<VshInstruction> p;
    for (int i = 0; i < 8; ++i) p.push_back(random_instruction(rng));
    load_program(p);
    float in[16][4];
    for (auto& r : in)
      for (float& c : r) c = random_value(rng);
    VshOutput o;
    vsh_run(in, o);
  }
  // One vertex per program makes 50.
  EXPECT_EQ(vsh_verify_stats().vertices, 50u);
  EXPECT_EQ(vsh_verify_stats().mismatches, 0u);
  EXPECT_FALSE(log.contains("verify"));  // nothing until the 1048576th vertex
}

// ------------------------------------------------------------------ program hash

TEST_F(VertexTest, VshProgramHashCoversStartSlotThroughFinal) {
  const uint64_t P = VSH_HASH_PRIME;
  load_program({mac(VSH_MAC_MOV, O(0), V(0))}, 0);
  const uint32_t* w = vsh_machine().program[0];
  // The hash folds in each word by exclusive or and then multiplies, wrapping at 64 bits. One slot
  // makes four such steps. The formula holds for start slot 0; the same words at slot 1 must hash
  // differently below.
  const uint64_t want = ((((VSH_HASH_SEED ^ w[0]) * P ^ w[1]) * P ^ w[2]) * P ^ w[3]) * P;
  LogCapture log;
  EXPECT_EQ(vsh_program_hash(), want);
  EXPECT_EQ(vsh_program_slots(), 1u);
  char line[80];
  std::snprintf(line, sizeof line, "[VSH] program %016llX start 0 slots 1", static_cast<unsigned long long>(want));
  EXPECT_TRUE(log.contains(line));

  load_program({mac(VSH_MAC_MOV, O(0), V(0))}, 1);  // same words, start slot 1
  const uint64_t at1 = vsh_program_hash();
  EXPECT_NE(at1, want);
  // Going back to slot 0 brings back the first hash, which was already reported, so the count of
  // lines stays at two.
  vsh_set_start_slot(0);
  EXPECT_EQ(vsh_program_hash(), want);
  EXPECT_EQ(log.count("[VSH] program "), 2u);  // each distinct hash once
}

// ------------------------------------------------------------------ fast paths

namespace {

struct FastCase {
  // Zero-based index into vsh_fast_table. Comments and trace text count rows from 1, so index 3 is
  // row 4.
  int row;
  std::vector<VshInstruction> (*program)();
};

}  // namespace

class VshFastTest : public VertexTest {
 protected:
  // Random arrays for attributes 0-5 and 9-12, random constants, program mode.
  void random_batch(std::mt19937& rng, uint32_t vertices) {
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (uint32_t attr : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 10u, 11u, 12u}) {
      std::vector<float> data(vertices * 4);
      // Attributes 3 and 4 range from -0.2 to 1.2, so colour values on both sides of [0, 1] occur.
      for (float& f : data) f = (attr == 3 || attr == 4) ? real(-0.2f, 1.2f) : real(-50.0f, 50.0f);
      // Vertices 0, 17, 34 and so on get a position w of exactly 0, which takes the fast routines
      // and the interpreter through the zero-divisor case.
      if (attr == 0)
        for (uint32_t v = 0; v < vertices; ++v) data[v * 4 + 3] = v % 17 == 0 ? 0.0f : real(0.5f, 2.0f);
      float_array(attr, 4, data);
    }
    for (uint32_t i = 0; i < VSH_CONSTANTS; ++i) set_constant(i, real(-2, 2), real(-2, 2), real(-2, 2), real(0.5f, 2));
    nv2a_state().transform_mode = 2;
  }
  // The interpreter's result for `vertex`, mapped as vsh_execute maps it.
  static VshOutput interpreted(uint32_t vertex) {
    float in[16][4];
    vsh_fetch_inputs(vertex, in);
    VshOutput o{};
    // The same steps as vsh_execute without its fast lookup: fetch, run, finish. EXPECT is used
    // because ASSERT needs a function that returns void.
    EXPECT_EQ(vsh_run(in, o), 1);
    vsh_finish_output(o);
    return o;
  }
  // Makes a row claim the program now loaded, so it must come after load_program. Taking the hash
  // here also refreshes it, without which vsh_fast_lookup returns -1.
  static void bind_row(int row) { vsh_fast_table()[row].hash = vsh_program_hash(); }
};

TEST_F(VshFastTest, EachFastPathMatchesTheInterpreterOnItsProgram) {
  const FastCase cases[] = {{0, &program_lit_texture}, {1, &program_displaced}, {2, &program_screen_space},
                            {3, &program_blend}, {4, &program_blend}};
  std::mt19937 rng(4242);
  for (const FastCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "row " << k.row + 1);
    random_batch(rng, 400);
    load_program(k.program());
    bind_row(k.row);
    // Without this check a failed binding would go unnoticed: vsh_execute would use the
    // interpreter, and the test would compare it with itself.
    ASSERT_EQ(vsh_fast_lookup(), k.row);
    for (uint32_t v = 0; v < 400; ++v) {
      VshOutput fast{};
      ASSERT_EQ(vsh_execute(v, fast), 1);
      const VshOutput ref = interpreted(v);
      ASSERT_EQ(std::memcmp(&fast, &ref, sizeof fast), 0) << "vertex " << v << " pos " << fast.position[0] << " vs "
                                                          << ref.position[0];
    }
    // Rows 4 and 5 are bound to the same blend program, so the table is reset between cases to
    // keep the earlier row from answering the lookup of the later one.
    vsh_fast_reset();
  }
}

TEST_F(VshFastTest, SamplingCheckReportsAgreementOnceAndTurnsOffADisagreeingRow) {
  ScopedEnv check("VEXLIN_VSH_FASTCHECK", "1");
  reload();
  std::mt19937 rng(5);
  random_batch(rng, 64);
  LogCapture log;
  load_program(program_blend());
  bind_row(3);
  VshOutput o;
  // Only 64 vertices were laid out, hence the modulus. A check value of 1 compares each vertex, so
  // all 1500 count as matched, while the report appears once, at 1000.
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(vsh_execute(i % 64, o), 1);
  EXPECT_EQ(log.count("matched the interpreter on 1000 checked vertices"), 1u);
  EXPECT_EQ(vsh_fast_table()[3].matched.load(), 1500u);

  // Row 4 now claims a program that computes something else: the first check turns it off.
  load_program(program_lit_texture());
  bind_row(3);
  vsh_fast_table()[4].hash = 0;  // row 5 keeps its routine for the blend program below
  ASSERT_EQ(vsh_execute(1, o), 1);
  EXPECT_EQ(vsh_fast_table()[3].disabled.load(), 1u);
  EXPECT_EQ(log.count("MISMATCH at float"), 1u);
  // The hash still equals the program's, so the -1 comes from the disabled flag.
  EXPECT_EQ(vsh_fast_lookup(), -1);
  // The vertex under check kept the fast result; the next ones take the interpreter.
  VshOutput next;
  ASSERT_EQ(vsh_execute(2, next), 1);
  const VshOutput ref = interpreted(2);
  EXPECT_EQ(std::memcmp(&next, &ref, sizeof next), 0);

  load_program(program_blend());
  bind_row(4);
  EXPECT_EQ(vsh_fast_lookup(), 4);  // same routine, other row: unaffected
}

TEST_F(VshFastTest, ConstantWriteWordAndStaleHashSendVerticesToTheInterpreter) {
  std::mt19937 rng(8);
  random_batch(rng, 4);
  load_program(program_screen_space());
  bind_row(2);
  ASSERT_EQ(vsh_fast_lookup(), 2);
  nv2a_method(0, 0x1E98, 1);
  // The enable alone turns the lookup away, with program and hash unchanged; clearing it brings
  // the row back without a new binding.
  EXPECT_EQ(vsh_fast_lookup(), -1);
  nv2a_method(0, 0x1E98, 0);
  EXPECT_EQ(vsh_fast_lookup(), 2);
  // A program word after the hash was taken: no routine runs on a stale hash.
  vsh_set_load_slot(40);
  vsh_load_word(0);
  EXPECT_EQ(vsh_fast_lookup(), -1);
  // The word at slot 40 lies outside the hashed range, as the new hash still matches the one bound
  // to the row. The lookup failed because the hash was out of date, not because it differed.
  vsh_program_hash();
  EXPECT_EQ(vsh_fast_lookup(), 2);

  ScopedEnv off("VEXLIN_VSH_FAST", "0");
  reload();
  load_program(program_screen_space());
  // Program and binding are set up again after the reload, so the switch is the one thing left
  // that can make the lookup fail.
  bind_row(2);
  EXPECT_EQ(vsh_fast_lookup(), -1);
}
