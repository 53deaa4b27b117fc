// Method dispatch into Nv2aState, the draw methods and the attribute fetch rule.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include <tuple>
#include <vector>

#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

uint32_t fbits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

class Nv2aMethodTest : public Nv2aTest {
 protected:
  static void m(uint32_t method, uint32_t param, uint32_t subchannel = 0) { nv2a_method(subchannel, method, param); }
};

TEST_F(Nv2aMethodTest, StateMethodsLandInTheirFields) {
  const Nv2aState& s = nv2a_state();
  struct Case {
    uint32_t method, param;
    const uint32_t* field;
    uint32_t expect;
  } cases[] = {
      {0x20C, 0x12345280, &s.colour_pitch, 0x5280},  {0x210, 0x00400000, &s.colour_offset, 0x00400000},
      {0x214, 0x00800000, &s.zeta_offset, 0x00800000}, {0x300, 1, &s.alpha_test_enable, 1},
      {0x304, 1, &s.blend_enable, 1},                {0x30C, 1, &s.depth_test_enable, 1},
      {0x33C, 0x204, &s.alpha_func, 0x204},          {0x340, 0x80, &s.alpha_ref, 0x80},
      {0x344, 0x302, &s.blend_src, 0x302},           {0x348, 0x303, &s.blend_dst, 0x303},
      {0x34C, 0xFF00FF00, &s.blend_colour, 0xFF00FF00}, {0x350, 0x8006, &s.blend_equation, 0x8006},
      {0x354, 0x203, &s.depth_func, 0x203},          {0x358, 0x01010000, &s.colour_mask, 0x01010000},
      {0x35C, 1, &s.depth_mask, 1},                  {0x29C, 0x2601, &s.fog_mode, 0x2601},
      {0x2A4, 1, &s.fog_enable, 1},                  {0x2A8, 0x00808080, &s.fog_colour, 0x00808080},
      {0x17CC, 1, &s.pixel_count_enable, 1},         {0x17F8, 0x55, &s.clip_plane_mode, 0x55},
      {0x1E94, 2, &s.transform_mode, 2},             {0x1E98, 0x77, &s.transform_word_1e98, 0x77},
      {0x1EA0, 5, &s.transform_program_start, 5},    {0x1D8C, 0xFFFFFF00, &s.zstencil_clear_value, 0xFFFFFF00},
      {0x1D90, 0xFF336699, &s.colour_clear_value, 0xFF336699},
      {0xAC4, 11, &s.combiner[1], 11},               {0x264, 12, &s.combiner[9], 12},
      {0x1E44, 13, &s.combiner[17], 13},             {0xAA4, 14, &s.combiner[25], 14},
      {0xA64, 15, &s.combiner[33], 15},              {0xA84, 16, &s.combiner[41], 16},
      {0x288, 17, &s.combiner[48], 17},              {0x28C, 18, &s.combiner[49], 18},
      {0x1E20, 19, &s.combiner[50], 19},             {0x1E24, 20, &s.combiner[51], 20},
      {0x1E60, 2, &s.combiner[52], 2},               {0x1E70, 0x21, &s.combiner[53], 0x21},
      {0x6BC, fbits(1.0f), &s.matrix[15], fbits(1.0f)}, {0x680, 33, &s.matrix[0], 33},
      {0x120, 4, &s.flip_read, 4},                   {0x124, 5, &s.flip_write, 5},
      {0x128, 6, &s.flip_modulo, 6},                 {0x200, 0x02800010, &s.clip_horizontal, 0x02800010},
      {0x204, 0x01E00020, &s.clip_vertical, 0x01E00020}, {0x208, 0x00001008, &s.surface_format, 0x00001008},
      {0x1D98, 0x027F0000, &s.clear_rect_h, 0x027F0000}, {0x1D9C, 0x01DF0000, &s.clear_rect_v, 0x01DF0000},
      {0x260, 21, &s.combiner[8], 21},               {0x27C, 22, &s.combiner[15], 22},
      {0x1E40, 23, &s.combiner[16], 23},             {0x1E5C, 24, &s.combiner[23], 24},
      {0xA60, 25, &s.combiner[32], 25},              {0xA7C, 26, &s.combiner[39], 26},
      {0xA80, 27, &s.combiner[40], 27},              {0xA9C, 28, &s.combiner[47], 28},
      {0xAA0, 29, &s.combiner[24], 29},              {0xABC, 30, &s.combiner[31], 30},
      {0xAC0, 31, &s.combiner[0], 31},               {0xADC, 32, &s.combiner[7], 32},
      {0x9C4, fbits(-2.0f), reinterpret_cast<const uint32_t*>(&s.fog_param1), fbits(-2.0f)},
  };
  for (const Case& c : cases) {
    m(c.method, c.param);
    EXPECT_EQ(*c.field, c.expect) << std::hex << c.method;
    EXPECT_EQ(raw(c.method), c.param) << std::hex << c.method;
  }
  EXPECT_EQ(s.combiner_set, 1u);
  EXPECT_EQ(s.matrix_set, 1u);
  m(0x9C0, fbits(0.25f));
  EXPECT_EQ(s.fog_param0, 0.25f);
  EXPECT_EQ(s.clear_rect_flags, 3u);
  // The surface methods recompute the derived geometry (mode 1: twice as wide).
  EXPECT_EQ(s.surface_x, 0x20u);
  EXPECT_EQ(s.surface_width, 0x500u);
  EXPECT_EQ(s.surface_y, 0x20u);
  EXPECT_EQ(s.surface_height, 0x1E0u);
  EXPECT_EQ(s.unhandled_total, 0u);
}

// The vertex-program memory takes each word at the place and with the arguments the methods
// carry.
TEST_F(Nv2aMethodTest, VertexProgramMethodsReachTheProgramMemory) {
  const VshMachine& vm = vsh_machine();
  const auto bits = [](const float& f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  m(0xB00, 1);  // load slot 0, word 0
  EXPECT_EQ(vm.program[0][0], 1u);
  m(0x9D4, 0x10);
  m(0xA2C, 0x11);
  m(0xA50, 0x12);
  m(0xAF8, 0x13);
  EXPECT_EQ(bits(vm.constants[57][1]), 0x10u);
  EXPECT_EQ(bits(vm.constants[59][3]), 0x11u);
  EXPECT_EQ(bits(vm.constants[56][0]), 0x12u);
  EXPECT_EQ(bits(vm.constants[58][2]), 0x13u);
  m(0x1E9C, 7);
  EXPECT_EQ(vm.load_slot, 7u);
  m(0xB7C, 0x20);
  EXPECT_EQ(vm.program[7][0], 0x20u);
  m(0x1EA4, 96);
  EXPECT_EQ(vm.constant_index, 96u);
  m(0xBFC, 0x21);
  EXPECT_EQ(bits(vm.constants[96][0]), 0x21u);
  m(0x1E98, 0x22);
  EXPECT_EQ(vm.cwrite_enable, 0x22u);
  m(0x1EA0, 3);
  EXPECT_EQ(vm.start_slot, 3u);
  const Nv2aState& s = nv2a_state();
  EXPECT_EQ(s.program_words[0], 1u);
  EXPECT_EQ(s.program_words[28], 0x20u);  // load slot 7 = word 28
  EXPECT_EQ(s.program_cursor, 29u);
  EXPECT_EQ(s.unhandled_total, 0u);
}

TEST_F(Nv2aMethodTest, UnhandledMethodsAreReportedByCount) {
  for (uint32_t i = 0; i < 12; ++i)
    for (uint32_t n = 0; n <= i; ++n) m(0x1F00 + 4 * i, n);  // method 0x1F00 + 4i arrives i + 1 times
  m(0x1F00, fbits(0.5f));
  const Nv2aState& s = nv2a_state();
  EXPECT_EQ(s.unhandled_total, 79u);
  EXPECT_EQ(s.unhandled_distinct, 12u);
  {
    LogCapture log;
    nv2a_executor_report();
    EXPECT_TRUE(log.contains("[GPU] draws 0, clears 0 | 79 unhandled methods (12 distinct)"));
    EXPECT_FALSE(log.contains("[GPU]   0x1F2C"));
  }
  ScopedEnv full("VEXLIN_PB_REPORT_FULL", "1");
  LogCapture log;
  nv2a_executor_report();
  EXPECT_TRUE(log.contains("| 79 unhandled methods (12 distinct)"));
  // The ten most frequent, most frequent first; the two rarest are left out.
  EXPECT_TRUE(log.contains("  [GPU]   0x1F2C x12       last=0x0000000B (0.0000)"));
  EXPECT_TRUE(log.contains("  [GPU]   0x1F08 x3        last=0x00000002"));
  EXPECT_FALSE(log.contains("[GPU]   0x1F04 x2"));
  EXPECT_FALSE(log.contains("[GPU]   0x1F00 x2"));
  const std::vector<std::string> lines = log.lines();
  auto line_of = [&](const char* needle) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(needle) != std::string::npos) return i;
    return lines.size();
  };
  EXPECT_LT(line_of("0x1F2C x12"), line_of("0x1F28 x11"));
  EXPECT_LT(line_of("0x1F0C x4"), line_of("0x1F08 x3"));
}

TEST_F(Nv2aMethodTest, FlipCountersProgramCursorAndVertexArrays) {
  const Nv2aState& s = nv2a_state();
  m(0x128, 3);
  m(0x124, 2);
  m(0x12C, 0);
  EXPECT_EQ(s.flip_write, 0u);
  EXPECT_EQ(s.flip_count, 1u);
  m(0x1E9C, 135);
  EXPECT_EQ(s.program_cursor, 540u);
  m(0x1E9C, 136);
  EXPECT_EQ(s.program_cursor, 544u);
  m(0xB00, 0xDEAD);
  EXPECT_EQ(s.program_cursor, 544u);  // nothing more is copied
  EXPECT_EQ(s.program_changed, 1u);
  m(0x1E9C, 0);
  m(0xB00, 0xAB);
  EXPECT_EQ(s.program_words[0], 0xABu);
  m(0x1760 + 4 * 3, 0x00002072);
  EXPECT_EQ(s.arrays[3].type, 2u);
  EXPECT_EQ(s.arrays[3].size, 3u);
  EXPECT_EQ(s.arrays[3].stride, 0x20u);
  const uint32_t buf = contig_alloc_any(0x1000, 0x1000);
  m(0x1720 + 4 * 3, buf - GUEST_CONTIG_BASE);
  EXPECT_EQ(s.arrays[3].offset, buf);
}

TEST_F(Nv2aMethodTest, UnknownMethodsAndOtherSubchannelsAreCounted) {
  const Nv2aState& s = nv2a_state();
  m(0x1234, 1);
  m(0x1234, 2);
  m(0x180, 9, 3);  // subchannel 3: never in the raw method file
  m(0x1D70, 0x55);  // semaphore release with no address known
  EXPECT_EQ(raw(0x180), 0u);
  EXPECT_EQ(s.unhandled_total, 4u);
  EXPECT_EQ(s.unhandled_distinct, 3u);
  EXPECT_EQ(s.unhandled[0].method, 0x1234u);
  EXPECT_EQ(s.unhandled[0].count, 2u);
  EXPECT_EQ(s.unhandled[0].last, 2u);
  EXPECT_EQ(s.unhandled[2].method, 0x1D70u);
  EXPECT_EQ(s.last_semaphore, 0x55u);
  // With pacing off a NOP is unhandled too.
  m(0x100, 0x21);
  EXPECT_EQ(s.unhandled_distinct, 4u);
}

TEST_F(Nv2aMethodTest, ReportMethodWritesCounterValueAndZero) {
  const uint32_t buf = contig_alloc_any(0x1000, 0x1000);
  nv2a_state().report_value = 1234;
  m(0x17D0, buf - GUEST_CONTIG_BASE);
  m(0x17D0, buf - GUEST_CONTIG_BASE + 16);
  EXPECT_EQ(guest_read<uint64_t>(buf), 0u);
  EXPECT_EQ(guest_read<uint64_t>(buf + 16), 1000u);
  EXPECT_EQ(guest_read<uint32_t>(buf + 24), 1234u);
  m(0x17C8, 0);
  EXPECT_EQ(nv2a_state().report_value, 0u);
  LogCapture log;
  m(0x17D0, 0x00FFFFF8);  // outside this window's 16 MB: not written, no crash
  plant<uint32_t>(0x20000, 0x12345678);
  m(0x17D0, 0x20000);  // resolves into the window's view of the title image: not written
  EXPECT_EQ(guest_read<uint32_t>(0x20000), 0x12345678u);
  EXPECT_EQ(guest_read<uint32_t>(0x20008), 0u);
  EXPECT_EQ(log.count("[GPU] report address"), 2u);
  EXPECT_EQ(nv2a_state().report_counter, 4u);
}

TEST_F(Nv2aMethodTest, BeginEndCollectsIndicesAndPicksTheDrawRoutine) {
  Nv2aState& s = nv2a_state();
  m(0x17FC, 5);
  m(0x1810, 0x02000010);
  m(0x1800, 0x00070006);
  m(0x1808, 42);
  EXPECT_EQ(s.index_count, 6u);
  EXPECT_EQ(s.indices[0], 16u);
  EXPECT_EQ(s.indices[2], 18u);
  EXPECT_EQ(s.indices[3], 6u);
  EXPECT_EQ(s.indices[4], 7u);
  EXPECT_EQ(s.indices[5], 42u);
  m(0x17FC, 0);
  EXPECT_EQ(batch_stats().executed, 1u);  // the indexed batch went to the transform
  EXPECT_EQ(s.draw_count, 1u);
  EXPECT_EQ(s.primitive, 0u);

  m(0x17FC, 5);  // begin then end with nothing: a skipped draw
  m(0x17FC, 0);
  EXPECT_EQ(s.skipped_draws, 1u);
  EXPECT_EQ(batch_stats().executed, 1u);

  m(0x17FC, 5);  // a full index list drops both halves of a pair
  s.index_count = 65535;
  m(0x1800, 0x00020001);
  EXPECT_EQ(s.index_count, 65535u);
  m(0x17FC, 0);

  // The inline route: one word of a one-float layout makes too few vertices to draw.
  s.arrays[0] = {0, 2, 1, 4};
  m(0x17FC, 6);
  m(0x1818, 1);
  m(0x17FC, 0);
  EXPECT_EQ(batch_stats().inline_failures, 1u);
  const uint32_t draws = s.draw_count, indices = s.index_total;

  m(0x17FC, 6);
  m(0x1518, fbits(1.0f));
  m(0x151C, fbits(2.0f));
  m(0x1520, fbits(3.0f));
  m(0x1524, fbits(1.0f));
  EXPECT_EQ(s.immediate_count, 1u);
  for (int v = 0; v < 2; ++v)  // two more immediate vertices: a triangle's worth
    for (uint32_t c = 0; c < 4; ++c) m(0x1518 + 4 * c, fbits(1.0f));
  m(0x17FC, 0);
  // The immediate route: its three vertices drawn as one batch, and not the inline route.
  EXPECT_EQ(s.draw_count, draws + 1);
  EXPECT_EQ(s.index_total, indices + 3);
  EXPECT_EQ(batch_stats().inline_failures, 1u);
}

TEST_F(Nv2aMethodTest, ImmediateAttributesFollowTheirEncodings) {
  const Nv2aState& s = nv2a_state();
  m(0x1518, fbits(4.0f));
  m(0x151C, fbits(5.0f));
  m(0x1520, fbits(6.0f));
  m(0x1524, fbits(0.5f));
  EXPECT_EQ(s.immediate_count, 0u);  // outside begin/end: no vertex
  EXPECT_EQ(s.current_attributes[0][0], 4.0f);
  EXPECT_EQ(s.current_attributes[0][3], 0.5f);
  m(0x1940 + 4 * 3, 0xFF8000FF);  // attribute 3, bytes
  EXPECT_FLOAT_EQ(s.current_attributes[3][0], 1.0f);
  EXPECT_FLOAT_EQ(s.current_attributes[3][1], 0.0f);
  EXPECT_FLOAT_EQ(s.current_attributes[3][2], 128.0f / 255.0f);
  m(0x1900 + 4 * 2, 0xFFFE0003);  // attribute 2, two shorts
  EXPECT_EQ(s.current_attributes[2][0], 3.0f);
  EXPECT_EQ(s.current_attributes[2][1], -2.0f);
  EXPECT_EQ(s.current_attributes[2][3], 1.0f);
  m(0x1880 + 8 * 9 + 4, fbits(7.0f));  // attribute 9, y
  EXPECT_EQ(s.current_attributes[9][1], 7.0f);
  m(0x1A00 + 16 * 4 + 8, fbits(9.0f));  // attribute 4, z
  EXPECT_EQ(s.current_attributes[4][2], 9.0f);
  EXPECT_EQ(s.attribute_mask, (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 9));
  m(0x17FC, 5);
  m(0x1500, fbits(1.0f));
  m(0x1504, fbits(2.0f));
  m(0x1508, fbits(3.0f));  // the z word completes a vertex with w = 1
  ASSERT_EQ(s.immediate_count, 1u);
  float v[4];
  std::memcpy(v, &s.inline_words[0], 16);
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_EQ(v[3], 1.0f);
}

TEST_F(Nv2aMethodTest, AttributeFetchDecodesEveryType) {
  const uint32_t buf = contig_alloc_any(0x1000, 0x1000);
  plant<uint32_t>(buf, 0x80FF4020);                        // B=0x20 G=0x40 R=0xFF A=0x80
  plant<int16_t>(buf + 0x10, -32767);                      // type 1
  plant<float>(buf + 0x20, 2.5f);                          // type 2
  plant<uint8_t>(buf + 0x30, 51);                          // type 4
  plant<int16_t>(buf + 0x40, -7);                          // type 5
  plant<uint32_t>(buf + 0x50, (1023u) | (0x401u << 11) | (0x1FFu << 22));  // type 6
  struct Case {
    uint32_t type, off;
    float x, y, z, w;
  } cases[] = {
      {0, 0x00, 1.0f, 64 / 255.0f, 32 / 255.0f, 128 / 255.0f},
      {1, 0x10, -1.0f, 0, 0, 1},
      {2, 0x20, 2.5f, 0, 0, 1},
      {4, 0x30, 0.2f, 0, 0, 1},
      {5, 0x40, -7.0f, 0, 0, 1},
      {6, 0x50, 1.0f, -1023 / 1023.0f, 1.0f, 1},
  };
  for (const Case& c : cases) {
    VertexArray a{buf + c.off, c.type, 1, 4};
    if (c.type == 0 || c.type == 6) a.size = 4;
    float out[4];
    ASSERT_TRUE(attribute_fetch(a, 0, out, 1.0f)) << c.type;
    EXPECT_NEAR(out[0], c.x, 1e-6) << c.type;
    EXPECT_NEAR(out[1], c.y, 1e-6) << c.type;
    EXPECT_NEAR(out[2], c.z, 1e-6) << c.type;
    EXPECT_NEAR(out[3], c.w, 1e-6) << c.type;
  }
  float out[4];
  EXPECT_FALSE(attribute_fetch(VertexArray{buf, 3, 1, 4}, 0, out, 1.0f));           // unknown type
  EXPECT_FALSE(attribute_fetch(VertexArray{buf, 2, 3, 0}, 0, out, 1.0f));           // no stride
  EXPECT_FALSE(attribute_fetch(VertexArray{0x00FFFFF8, 2, 4, 16}, 0, out, 1.0f));  // past RAM
  EXPECT_FALSE(attribute_fetch(VertexArray{0x83FFFFF8, 2, 4, 16}, 0, out, 1.0f));
}

// A packed colour (type 0) decodes each byte to the bits of its division by 255, every byte value
// in every channel, with bytes B, G, R, A in memory becoming R, G, B, A.
TEST_F(Nv2aMethodTest, PackedColourAttributesHoldTheDivisionsBits) {
  const uint32_t buf = contig_alloc_any(0x1000, 0x1000);
  const auto byte = [](uint32_t v, uint32_t channel) { return (v * (2 * channel + 1) + 37 * channel) & 0xFF; };
  for (uint32_t v = 0; v < 256; ++v)
    plant<uint32_t>(buf + 4 * v, byte(v, 0) | byte(v, 1) << 8 | byte(v, 2) << 16 | byte(v, 3) << 24);
  const VertexArray a{buf, 0, 4, 4};
  for (uint32_t v = 0; v < 256; ++v) {
    float out[4];
    ASSERT_TRUE(attribute_fetch(a, v, out, 1.0f));
    const uint32_t order[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(std::bit_cast<uint32_t>(out[c]), std::bit_cast<uint32_t>(static_cast<float>(byte(v, order[c])) / 255.0f))
          << "vertex " << v << " component " << c;
  }
}

// A span prepared for a batch's index range gives every vertex, inside the range or not, the
// result and the bits attribute_fetch gives it: where the whole range passes the bounds tests
// and where only some of its vertices do (the range runs past guest RAM or the inline words, or
// starts at guest address 0).
TEST_F(Nv2aMethodTest, AttributeSpanFetchMatchesAttributeFetch) {
  Nv2aState& s = nv2a_state();
  const uint32_t buf = contig_alloc_any(0x1000, 0x1000);
  for (uint32_t i = 0; i < 0x1000; i += 4) plant<uint32_t>(buf + i, i * 0x9E3779B1u);
  for (uint32_t i = 0; i < 256; ++i) s.inline_words[i] = i * 0x85EBCA6Bu;
  s.inline_count = 64;
  struct Case {
    VertexArray a;
    uint32_t first, last, inline_data;
  } cases[] = {
      {{buf, 2, 3, 12}, 2, 9, 0},            {{buf + 8, 2, 15, 20}, 0, 5, 0},
      {{buf, 0, 4, 4}, 5, 40, 0},            {{buf + 2, 1, 3, 10}, 1, 7, 0},
      {{buf, 4, 3, 3}, 0, 30, 0},            {{buf, 5, 2, 6}, 3, 12, 0},
      {{buf, 6, 1, 8}, 0, 20, 0},            {{buf, 3, 2, 8}, 0, 4, 0},
      {{0x00FFFFB8, 2, 4, 16}, 1, 6, 0},     {{0, 2, 2, 8}, 0, 3, 0},
      {{0x83FFFFD0, 2, 4, 16}, 0, 4, 0},     {{16, 2, 4, 16}, 0, 30, 1},
      {{0, 0, 4, 4}, 60, 70, 1},             {{buf, 2, 0, 8}, 0, 3, 0},
  };
  for (const Case& c : cases) {
    s.inline_data = c.inline_data;
    const AttributeSpan span = attribute_span_prepare(c.a, c.first, c.last);
    for (uint32_t v = c.first > 0 ? c.first - 1 : 0; v <= c.last + 1; ++v) {
      float want[4] = {-1, -1, -1, -1}, got[4] = {-1, -1, -1, -1};
      const bool ok = attribute_fetch(c.a, v, want, 1.0f);
      ASSERT_EQ(attribute_span_fetch(span, v, got), ok) << c.a.offset << " type " << c.a.type << " v " << v;
      if (ok) {
        EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << c.a.offset << " type " << c.a.type << " v " << v;
      }
    }
  }
  s.inline_data = 0;
  // A range that passes whole is read without per-vertex tests; one that does not is tested.
  EXPECT_NE(attribute_span_prepare(VertexArray{buf, 2, 3, 12}, 2, 9).host, nullptr);
  EXPECT_EQ(attribute_span_prepare(VertexArray{0x00FFFFB8, 2, 4, 16}, 1, 6).host, nullptr);
}

}  // namespace
