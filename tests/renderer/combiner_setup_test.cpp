// The combiner pipeline's variant keys and shader prefix text for a table of combiner set-ups,
// the variant cache, the stage-1 rule, the second vertex stream, constant packing and the split
// of large batches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "nv2a/nv2a_backend.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "renderer/combiner_setup.h"

namespace {

// Checks the CPU side of the combiner pipeline without a graphics device: register blocks go in,
// and keys, prefix text, cache slots, vertex records and shader constants are compared with worked
// values. Most tests start from one small block builder and change a few words. Keys are compared
// byte by byte, as equal bytes mean a shared shader. The cache test depends on its order of
// claims, because slots are reused oldest first. The last test walks large vertex counts through
// the batch splitter.
template <class T>
bool same_bytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The default first colour input multiplies diffuse by inverted register 0. The final words pass
// on spare 0 colour and alpha. Tests that need many distinct programs vary ic0, since any change
// to it gives another key.
CombinerBlock block_with(uint32_t stages, uint32_t program, uint32_t ic0 = 0x04200000, uint32_t ic1 = 0) {
  CombinerBlock b{};
  b.words[RC_CONTROL] = stages;
  b.words[RC_STAGE_PROGRAM] = program;
  b.words[RC_COLOUR_IN + 0] = ic0;
  b.words[RC_COLOUR_IN + 1] = ic1;
  b.words[RC_COLOUR_OUT + 0] = 0xC00;
  for (uint32_t i = 0; i < 8; ++i) b.words[RC_CONST0 + i] = 0xFF000000u + i, b.words[RC_CONST1 + i] = 0x80808080u;
  b.words[RC_FINAL0] = 0x0000000C;
  b.words[RC_FINAL1] = 0x00001C80;
  b.words[RC_FINAL_CONST0] = 0x11223344;
  return b;
}

std::string prefix_of(const CombinerBlock& b, uint32_t cube = 0) {
  char text[2048];
  const size_t n = rc_variant_prefix(rc_variant_key(b, cube), text, sizeof text);
  // A text cut at the buffer's end would satisfy this as well, because the returned length is that
  // of the text actually written; the caller's check for a closing newline tells the two apart.
  EXPECT_EQ(n, std::strlen(text));
  return text;
}

TEST(CombinerVariants, PrefixTextForATableOfSetUps) {
  struct Row {
    const char* what;
    CombinerBlock block;
    uint32_t cube;
    const char* expect[3];
  };
  // SPEC_H0 keeps the raw control word (0x1000C is 65548) while SPEC_N holds the count limited to
  // eight. The last row shows that a cube bit is dropped unless its stage is in mode 3, so a stray
  // bit makes no extra variant.
  const Row rows[] = {
      {"one stage, texture 0", block_with(1, 1), 0,
       {"#define SPEC 1\n#define SPEC_H0 1u\n#define SPEC_H1 1u\n#define SPEC_H2 12u\n#define SPEC_H3 7296u\n"
        "#define SPEC_N 1\n",
        "#define SPEC_WORDS uint4(69206016u,0u,3072u,0u),uint4(0u,0u,0u,0u),", "uint4(0u,0u,0u,0u)\n"}},
      {"stage count 12 unrolls eight", block_with(0x1000C, 0x21), 0, {"#define SPEC_N 8\n", "SPEC_H0 65548u", nullptr}},
      {"multiplexer on the top bit", block_with(0x102, 0x21, 0x04200000, 0x0919390C), 0,
       {"#define SPEC_N 2\n", ",uint4(152647948u,0u,0u,0u),", nullptr}},
      {"cube stage in mode 3", block_with(1, 3 << 5 | 1), 0x2, {"#define SPEC_CUBE 2u\n", nullptr, nullptr}},
      {"cube bit of a stage not in mode 3", block_with(1, 1), 0x1, {"#define SPEC_CUBE 0u\n", nullptr, nullptr}},
  };
  for (const Row& r : rows) {
    const std::string text = prefix_of(r.block, r.cube);
    for (const char* e : r.expect) {
      if (e == nullptr) continue;
      EXPECT_NE(text.find(e), std::string::npos) << r.what << "\n" << text << "\nwants: " << e;
    }
    EXPECT_EQ(text.back(), '\n') << r.what;
    // Eight uint4 entries in SPEC_WORDS, whatever the stage count.
    size_t entries = 0;
    for (size_t at = text.find("uint4("); at != std::string::npos; at = text.find("uint4(", at + 1)) ++entries;
    EXPECT_EQ(entries, 8u) << r.what;
  }
  char small[40];
  // A short buffer gets a cut but terminated text, and the return value is the 39 characters that
  // fit, not the length that was needed.
  EXPECT_EQ(rc_variant_prefix(rc_variant_key(block_with(1, 1), 0), small, sizeof small), sizeof small - 1);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

TEST(CombinerVariants, ConstantColoursShareAVariantAndTheCacheReusesItsOldestSlot) {
  CombinerBlock a = block_with(2, 0x21);
  CombinerBlock b = a;
  // One loop overwrites both constant tables, so nothing the key includes may lie between
  // RC_CONST0 and the end of RC_CONST1.
  for (uint32_t i = RC_CONST0; i < RC_CONST1 + 8; ++i) b.words[i] = 0x12345678u * i;
  b.words[RC_FINAL_CONST1] = 0xABCDEF01;
  EXPECT_TRUE(same_bytes(rc_variant_key(a, 0), rc_variant_key(b, 0)));
  // Stage 3 is beyond the two active stages, yet its word still counts: the key takes in the words
  // of unused stages too.
  b.words[RC_ALPHA_OUT + 3] = 1;
  EXPECT_FALSE(same_bytes(rc_variant_key(a, 0), rc_variant_key(b, 0)));

  auto c = std::make_unique<RcVariantCache>();
  *c = {};
  // Made-up non-null pointers that are only compared, never dereferenced; the number identifies
  // which variant a slot holds.
  auto shader = [](uint32_t n) { return reinterpret_cast<void*>(uintptr_t(n) * 16); };
  uint32_t first_slot = 0;
  for (uint32_t n = 1; n <= RC_VARIANT_SLOTS; ++n) {
    CombinerBlock v = block_with(1, 1, n);
    uint32_t slot;
    EXPECT_EQ(rc_variant_claim(*c, rc_variant_key(v, 0), &slot), nullptr);
    // A claim only reserves the slot and its key. The caller must store the shader itself, or
    // later lookups keep missing.
    c->shaders[slot] = shader(n);
    if (n == 1) first_slot = slot;
  }
  EXPECT_EQ(rc_variant_find(*c, rc_variant_key(block_with(1, 1, 1), 0)), int(first_slot));
  // The 129th program takes the first variant's slot and hands its shader back for release.
  uint32_t slot;
  // The claim returns the evicted shader, and the caller then owns its release. Program 999 lies
  // outside the numbers used to fill the cache, so it cannot match an existing entry.
  EXPECT_EQ(rc_variant_claim(*c, rc_variant_key(block_with(1, 1, 999), 0), &slot), shader(1));
  EXPECT_EQ(slot, first_slot);
  EXPECT_EQ(rc_variant_find(*c, rc_variant_key(block_with(1, 1, 1), 0)), -1);
  EXPECT_EQ(rc_variant_find(*c, rc_variant_key(block_with(1, 1, 999), 0)), -1);  // no shader yet
  c->shaders[slot] = shader(999);
  EXPECT_EQ(rc_variant_find(*c, rc_variant_key(block_with(1, 1, 999), 0)), int(slot));
  // Only the oldest entry was lost: variant 2 still sits in the following slot. The modulo covers
  // a first slot at the end of the array.
  EXPECT_EQ(rc_variant_find(*c, rc_variant_key(block_with(1, 1, 2), 0)), int((first_slot + 1) % RC_VARIANT_SLOTS));
}

// The skip needs exactly two stages, the one known colour input in stage 1, and either the force
// flag or both texture flags set. One texture flag alone is not enough, and forcing does not
// override the other two conditions.
TEST(CombinerSetup, StageOneSkipRule) {
  struct Row {
    uint32_t stages, ic1;
    bool forced, t0_zero, t1_zero, applies;
  };
  const Row rows[] = {
      {2, 0x0919390C, false, true, true, true},  {2, 0x0919390C, true, false, false, true},
      {2, 0x0919390C, false, true, false, false}, {2, 0x0919390C, false, false, true, false},
      {1, 0x0919390C, true, true, true, false},  {2, 0x0919390D, true, true, true, false},
  };
  for (const Row& r : rows) {
    CombinerBlock b = block_with(0x100 | r.stages, 0x21 | 1 << 10, 0x04200000, r.ic1);
    EXPECT_EQ(rc_stage1_skip(b, r.forced, r.t0_zero, r.t1_zero), r.applies);
    // The block is edited in place. On a skip the count drops from 2 to 1 and bit 0x100 survives;
    // otherwise the word is untouched.
    EXPECT_EQ(b.words[RC_CONTROL], r.applies ? 0x101u : 0x100u | r.stages);
    // The program starts as 0x421, mode 1 in stages 0 to 2. A skip leaves only stage 0, so the
    // other stages no longer sample a texture.
    EXPECT_EQ(b.words[RC_STAGE_PROGRAM], r.applies ? 1u : 0x421u);
  }
}

TEST(CombinerSetup, SecondStreamRecordAndCoordinateCopy) {
  GpuVertex v{};
  v.diffuse = 0x80FF4000;  // A R G B
  v.specular[0] = 0.25f;
  v.texcoord0[0] = 0.5f, v.texcoord0[1] = 0.5f, v.texcoord0[3] = 1.0f;
  v.texcoord2[2] = 3.0f;
  v.fog = 0.75f;
  CombinerExtras x;
  // The junk fill exposes fields the function fails to write, including the zero entries checked
  // below.
  std::memset(&x, 0xCD, sizeof x);
  prepare_combiner_vertex(v, &x, false);
  EXPECT_FLOAT_EQ(v.texcoord1[0], 0.5f);  // set 0 copied into the empty set 1
  EXPECT_FLOAT_EQ(v.texcoord1[1], 0.5f);
  EXPECT_FLOAT_EQ(x.diffuse[0], 1.0f);
  EXPECT_FLOAT_EQ(x.diffuse[1], 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(x.diffuse[2], 0.0f);
  EXPECT_FLOAT_EQ(x.diffuse[3], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(x.specular[0], 0.25f);
  EXPECT_FLOAT_EQ(x.texcoord[1][0], 0.5f);
  EXPECT_FLOAT_EQ(x.texcoord[2][2], 3.0f);
  EXPECT_FLOAT_EQ(x.fog, 0.75f);
  EXPECT_EQ(x.zero[0], 0.0f);
  EXPECT_EQ(x.zero[2], 0.0f);

  GpuVertex w{};
  w.texcoord1[0] = 0.2f;  // a set 1 of its own stays
  w.texcoord0[0] = 0.9f;
  // The extras pointer may be null; the vertex itself is still prepared.
  prepare_combiner_vertex(w, nullptr, false);
  EXPECT_FLOAT_EQ(w.texcoord1[0], 0.2f);
  // With the last argument set, red comes out as 0.95 although this vertex's diffuse word is zero,
  // so the value is not taken from the vertex.
  prepare_combiner_vertex(w, &x, true);
  EXPECT_FLOAT_EQ(x.diffuse[0], 0.95f);
}

TEST(CombinerSetup, LinearFormatsTakeTexelCoordinates) {
  for (uint32_t f : {0x10u, 0x12u, 0x18u, 0x1Bu, 0x20u, 0x24u, 0x25u, 0x2Au, 0x31u, 0x35u, 0x37u, 0x3Du, 0x41u, 0x54u,
                     0x63u, 0x65u, 0x7Au})
    EXPECT_TRUE(texture_format_is_linear(f)) << std::hex << f;
  // These codes sit in the gaps between the linear ones, such as 0x19 and 0x1A between 0x18 and
  // 0x1B, so a simple range test would fail.
  for (uint32_t f : {0x00u, 0x06u, 0x0Bu, 0x0Cu, 0x0Eu, 0x0Fu, 0x19u, 0x1Au, 0x21u, 0x23u, 0x26u, 0x29u, 0x32u, 0x34u,
                     0x38u, 0x3Cu, 0x42u, 0x53u, 0x64u, 0x7Bu})
    EXPECT_FALSE(texture_format_is_linear(f)) << std::hex << f;
}

TEST(CombinerSetup, CombinerConstantsCarryTheClipPlaneTestAsTheCpuPath) {
  const float fog[4] = {0.1f, 0.2f, 0.3f, 0.9f};
  const float uvs[4][4] = {{1, 1, 1, 0}, {0.5f, 0.25f, 1, 0.1f}, {}, {}};
  RcConstants rc;
  // No stage in mode 5: the test stays off whatever the guest's mode word says.
  pack_rc_constants(block_with(2, 0x21), fog, uvs, 0xFFFF, rc);
  EXPECT_EQ(rc.hdr2[2], 0u);
  EXPECT_EQ(rc.hdr2[3], 0u);
  EXPECT_EQ(rc.hdr[0], 2u);
  EXPECT_EQ(rc.hdr[1], 0x21u);
  EXPECT_EQ(rc.hdr[3], 0x1C80u);
  EXPECT_EQ(rc.hdr2[0], 0x11223344u);
  EXPECT_FLOAT_EQ(rc.fogc[2], 0.3f);
  // The fog colour's fourth component is not passed on: 0.9 goes in and 0 comes out.
  EXPECT_EQ(rc.fogc[3], 0.0f);
  EXPECT_FLOAT_EQ(rc.uvs[1][3], 0.1f);
  EXPECT_EQ(rc.stg[0][0], 0x04200000u);
  EXPECT_EQ(rc.stg[0][2], 0xC00u);
  // Even rows hold stage words and odd rows constants, so row 2 is stage 1, whose colour input is
  // zero here, and row 15 has stage 7's constants, the first ending in 7.
  EXPECT_EQ(rc.stg[2][0], 0u);
  EXPECT_EQ(rc.stg[15][0], 0xFF000007u);
  EXPECT_EQ(rc.stg[15][1], 0x80808080u);
  // Stage 2 in mode 5: the mode word travels and the test is on.
  pack_rc_constants(block_with(2, 0x21 | 5 << 10), fog, uvs, 0x0F00, rc);
  // 0x0F00 is bits 8 to 11, the four coordinate bits of stage 2, which is the stage now in mode 5.
  EXPECT_EQ(rc.hdr2[2], 0x0F00u);
  EXPECT_EQ(rc.hdr2[3], 1u);
}

TEST(CombinerSetup, DrawConstantsOfBothPipelines) {
  RenderState s{};
  s.alpha_test_enable = 1;
  s.alpha_func = 0x204;
  s.alpha_ref = 0x1280;
  const float clip_max = 16777215.0f;
  // The state keeps the clip maximum as the raw bits of a float, so it is copied in bytewise; an
  // assignment would convert the number instead.
  std::memcpy(&s.clip_max, &clip_max, 4);
  RcDrawConstants rc;
  pack_rc_draw_constants(s, {640, 480, true, 0, false, 0.25f, 100.0f, true}, rc);
  EXPECT_EQ(rc.surf[0], 640.0f);
  EXPECT_FLOAT_EQ(rc.zscale, 1.0f / 16777215.0f);
  // Only the low byte of the reference counts: 0x1280 gives 0x80, which is 128.
  EXPECT_EQ(rc.aref, 128.0f);
  EXPECT_EQ(rc.atest, 1u);
  EXPECT_EQ(rc.afunc, 4u);
  EXPECT_EQ(rc.textured, 1u);
  EXPECT_EQ(rc.wsq, 0.25f);
  EXPECT_EQ(rc.clipz, 100.0f);
  EXPECT_EQ(rc.nearz, 1.0f);
  pack_rc_draw_constants(s, {640, 480, false, 0, true, 0, 0, false}, rc);
  // The state still enables the alpha test, but these draw parameters switch it off and the
  // function falls back to 8.
  EXPECT_EQ(rc.atest, 0u);
  EXPECT_EQ(rc.afunc, 8u);
  const float one = 0.5f;
  std::memcpy(&s.clip_max, &one, 4);
  // Without a clip maximum the depth scale is the 24-bit range's, as the basic pipeline's (the
  // shaders take z x zscale as the depth: 1 would saturate every depth to the far end).
  pack_rc_draw_constants(s, {640, 480, false, 0, false, 0, 0, false}, rc);
  EXPECT_FLOAT_EQ(rc.zscale, 1.0f / 16777215.0f);
  const float z16 = 65535.0f;
  std::memcpy(&s.clip_max, &z16, 4);
  pack_rc_draw_constants(s, {640, 480, false, 0, false, 0, 0, false}, rc);
  EXPECT_FLOAT_EQ(rc.zscale, 1.0f / 65535.0f);
  std::memcpy(&s.clip_max, &one, 4);

  BasicDrawConstants c;
  pack_basic_draw_constants(s, {640, 480, true, 256, 128, 1, false, 0, 0, 0, false}, c);
  EXPECT_EQ(c.tdim[0], 256.0f);
  // The basic pipeline keeps the guest's full code 0x204, where the combiner constants above hold
  // 4. With the test disabled it gets 0x207, the code for always passing.
  EXPECT_EQ(c.afunc, 0x204u);
  EXPECT_EQ(c.pad, 4u | 1u);  // alpha unused, format without alpha
  s.alpha_test_enable = 0;
  pack_basic_draw_constants(s, {640, 480, false, 256, 128, 3, true, 0, 0, 0, false}, c);
  EXPECT_EQ(c.afunc, 0x207u);
  // An untextured draw gets zero dimensions even though 256 by 128 was passed in.
  EXPECT_EQ(c.tdim[0], 0.0f);
  EXPECT_EQ(c.pad, 0u);
}

TEST(LargeBatches, AreDrawnInWholeTrianglePartsThatFitTheRing) {
  EXPECT_EQ(DRAW_PART_VERTICES, 74898u);
  // 74898 vertices of 112 bytes take 8388576 bytes, 32 short of the limit, so one more triangle
  // would not fit.
  EXPECT_LE(DRAW_PART_VERTICES * 112u, 0x800000u);
  // The counts lie around the part size: 74899 still makes one part and drops a vertex, 74901
  // needs a second part of three, and the last leaves two vertices undrawn.
  for (uint32_t count : {5u, 74898u, 74899u, 74901u, 196608u, 0x30000u + 2}) {
    uint32_t drawn = 0, parts = 0;
    // The splitter returns 0 once fewer than three vertices remain, which ends the loop; a nonzero
    // result for such a rest would draw an incomplete triangle.
    for (uint32_t first = 0, n; (n = draw_part_vertices(first, count)) != 0; first += n, ++parts) {
      EXPECT_EQ(n % 3, 0u);
      EXPECT_LE(n, DRAW_PART_VERTICES);
      drawn += n;
    }
    EXPECT_EQ(drawn, count / 3 * 3) << count;
    EXPECT_EQ(parts, (count / 3 * 3 + DRAW_PART_VERTICES - 1) / DRAW_PART_VERTICES) << count;
  }
  EXPECT_EQ(draw_part_vertices(0, 2), 0u);
}

}  // namespace
