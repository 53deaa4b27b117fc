// The PGRAPH method entry and its Direct3D translator, against a recording table of device
// operations in place of the Direct3D 8-style device: batches of inline vertices become
// DrawPrimitiveUP calls, clears become Clear calls, and the entry keeps its statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/altgfx/altgfx_fixture.h"
#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/nv2a/nv2a_model.h"
#include "altgfx/nv2a/pgraph_translator.h"
#include "runtime/nv2a_methods.h"
#include "tests/support/guest_fixture.h"

namespace {

namespace m = nv2a_methods;

// What the translator asked of the device, in order.
struct Recorded {
  std::vector<std::string> calls;
  struct Draw {
    uint32_t type, count, stride;
    std::vector<TranslatedVertex> vertices;
  };
  std::vector<Draw> draws;
  struct ClearCall {
    uint32_t flags, colour;
    float z;
    uint32_t stencil;
  };
  std::vector<ClearCall> clears;
};
Recorded* g_rec = nullptr;

D3d8Result rec_clear(D3d8Device*, uint32_t count, const D3d8Rect* rects, uint32_t flags, uint32_t colour, float z,
                     uint32_t stencil) {
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(rects, nullptr);
  g_rec->calls.push_back("Clear");
  g_rec->clears.push_back({flags, colour, z, stencil});
  return D3D8_OK;
}
D3d8Result rec_render_state(D3d8Device*, uint32_t state, uint32_t value) {
  g_rec->calls.push_back("RS " + std::to_string(state) + "=" + std::to_string(value));
  return D3D8_OK;
}
D3d8Result rec_vertex_shader(D3d8Device*, uint32_t handle) {
  g_rec->calls.push_back("VS " + std::to_string(handle));
  return D3D8_OK;
}
D3d8Result rec_texture(D3d8Device*, uint32_t stage, D3d8Resource* t) {
  g_rec->calls.push_back("Tex " + std::to_string(stage) + (t ? "" : " none"));
  return D3D8_OK;
}
D3d8Result rec_stage_state(D3d8Device*, uint32_t stage, uint32_t state, uint32_t value) {
  g_rec->calls.push_back("TSS " + std::to_string(stage) + ":" + std::to_string(state) + "=" + std::to_string(value));
  return D3D8_OK;
}
D3d8Result rec_begin(D3d8Device*) {
  g_rec->calls.push_back("Begin");
  return D3D8_OK;
}
D3d8Result rec_draw_up(D3d8Device*, uint32_t type, uint32_t count, const void* data, uint32_t stride) {
  g_rec->calls.push_back("DrawUP");
  Recorded::Draw d{type, count, stride, {}};
  const uint32_t n = type == D3D8_POINTLIST ? count
                   : type == D3D8_LINELIST ? 2 * count
                   : type == D3D8_LINESTRIP ? count + 1
                   : type == D3D8_TRIANGLESTRIP || type == D3D8_TRIANGLEFAN ? count + 2
                                                                            : 3 * count;
  d.vertices.resize(n);
  std::memcpy(d.vertices.data(), data, n * sizeof(TranslatedVertex));
  g_rec->draws.push_back(std::move(d));
  return D3D8_OK;
}

D3d8DeviceOps recording_ops() {
  D3d8DeviceOps ops{};
  ops.Clear = &rec_clear;
  ops.SetRenderState = &rec_render_state;
  ops.SetVertexShader = &rec_vertex_shader;
  ops.SetTexture = &rec_texture;
  ops.SetTextureStageState = &rec_stage_state;
  ops.BeginScene = &rec_begin;
  ops.DrawPrimitiveUP = &rec_draw_up;
  return ops;
}

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class PgraphTranslator : public AltgfxTest {
 protected:
  void SetUp() override {
    AltgfxTest::SetUp();
    g_rec = &rec;
    ops = recording_ops();
    d3d8_device_publish(&ops);
    memory.assign(1u << 16, 0);
    gpu = nv2a_model_create(memory.data(), 1u << 15, memory.data() + (1u << 15), 1u << 15);
    pgraph_translator_init();
  }
  void TearDown() override {
    AltgfxTest::TearDown();
    g_rec = nullptr;
  }
  void method(uint32_t method, uint32_t value) { nv2a_pgraph_method(gpu, 0, method, value); }
  // A batch of `n` inline vertices: x = x0 + 10 i, y as given, u = i / 8, v = 1 - u, colour.
  void batch(uint32_t mode, uint32_t n, float y = 100.0f, float x0 = 0.0f) {
    method(m::SET_BEGIN_END, mode);
    for (uint32_t i = 0; i < n; ++i) {
      method(m::INLINE_ARRAY, bits(x0 + 10.0f * static_cast<float>(i)));
      method(m::INLINE_ARRAY, bits(y));
      method(m::INLINE_ARRAY, bits(static_cast<float>(i) / 8.0f));
      method(m::INLINE_ARRAY, bits(1.0f - static_cast<float>(i) / 8.0f));
      method(m::INLINE_ARRAY, 0xFF000000u | i);
    }
    method(m::SET_BEGIN_END, 0);
  }
  std::vector<uint32_t> order(const Recorded::Draw& d) const {
    std::vector<uint32_t> ids;
    for (const TranslatedVertex& v : d.vertices) ids.push_back(v.colour & 0xFF);
    return ids;
  }
  Recorded rec;
  D3d8DeviceOps ops{};
  std::vector<uint8_t> memory;
  StandaloneGpu* gpu = nullptr;
};

TEST_F(PgraphTranslator, QuadsAreSplitIntoTriangleLists) {
  batch(8, 8);
  ASSERT_EQ(rec.draws.size(), 1u);
  const Recorded::Draw& d = rec.draws[0];
  EXPECT_EQ(d.type, uint32_t{D3D8_TRIANGLELIST});
  EXPECT_EQ(d.count, 4u);
  EXPECT_EQ(d.stride, 28u);
  EXPECT_EQ(order(d), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  EXPECT_EQ(d.vertices[1].x, 10.0f);
  EXPECT_EQ(d.vertices[1].u, 1.0f / 8.0f);
  EXPECT_EQ(d.vertices[1].v, 7.0f / 8.0f);
  EXPECT_EQ(d.vertices[1].z, 0.0f);
  EXPECT_EQ(d.vertices[1].rhw, 1.0f);
  // Seven vertices make one quad: 6 vertices, 2 primitives.
  batch(8, 7);
  ASSERT_EQ(rec.draws.size(), 2u);
  EXPECT_EQ(rec.draws[1].count, 2u);
  EXPECT_EQ(rec.draws[1].vertices.size(), 6u);
}

TEST_F(PgraphTranslator, PrimitiveCountsByMode) {
  batch(6, 5);  // triangle strip
  batch(1, 4);  // points
  batch(7, 6);  // fan
  batch(3, 4);  // line loop as a strip
  batch(2, 2);  // two vertices: dropped
  batch(5, 4);  // triangles: one, the fourth vertex left over
  batch(2, 5);  // lines: two, the fifth vertex left over
  ASSERT_EQ(rec.draws.size(), 6u);
  EXPECT_EQ(rec.draws[0].type, uint32_t{D3D8_TRIANGLESTRIP});
  EXPECT_EQ(rec.draws[0].count, 3u);
  EXPECT_EQ(order(rec.draws[0]), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(rec.draws[1].type, uint32_t{D3D8_POINTLIST});
  EXPECT_EQ(rec.draws[1].count, 4u);
  EXPECT_EQ(rec.draws[2].type, uint32_t{D3D8_TRIANGLEFAN});
  EXPECT_EQ(rec.draws[2].count, 4u);
  EXPECT_EQ(rec.draws[3].type, uint32_t{D3D8_LINESTRIP});
  EXPECT_EQ(rec.draws[3].count, 3u);
  EXPECT_EQ(rec.draws[4].count, 1u);
  EXPECT_EQ(rec.draws[5].type, uint32_t{D3D8_LINELIST});
  EXPECT_EQ(rec.draws[5].count, 2u);
  EXPECT_EQ(order(rec.draws[5]), (std::vector<uint32_t>{0, 1, 2, 3}));
  PgraphTranslatorStats s{};
  pgraph_translator_stats(&s);
  EXPECT_EQ(s.draws, 6u);
  EXPECT_EQ(s.vertices, 5u + 4 + 6 + 4 + 4 + 5);
  EXPECT_EQ(pgraph_translate_primitive(4), uint32_t{D3D8_LINESTRIP});
  EXPECT_EQ(pgraph_translate_primitive(99), uint32_t{D3D8_TRIANGLELIST});
}

TEST_F(PgraphTranslator, EachDrawSetsItsStatesFirst) {
  batch(5, 3);
  const std::vector<std::string> want = {"RS 7=0",    "RS 137=0",      "RS 22=1",       "RS 27=1",
                                         "RS 19=5",   "RS 20=6",       "VS 324",        "Tex 0 none",
                                         "TSS 0:1=2", "TSS 0:2=0",     "TSS 0:4=2",     "TSS 0:5=0",
                                         "Begin",     "DrawUP"};
  EXPECT_EQ(rec.calls, want);
}

TEST_F(PgraphTranslator, ClearsUseTheLastClearColour) {
  method(PGRAPH_CLEAR_COLOR, 0xFF204060u);
  method(PGRAPH_CLEAR, 0xF3);
  method(PGRAPH_CLEAR, 0x01);
  ASSERT_EQ(rec.clears.size(), 2u);
  EXPECT_EQ(rec.clears[0].flags, uint32_t{D3D8_CLEAR_TARGET | D3D8_CLEAR_ZBUFFER | D3D8_CLEAR_STENCIL});
  EXPECT_EQ(rec.clears[0].colour, 0xFF204060u);
  EXPECT_EQ(rec.clears[0].z, 1.0f);
  EXPECT_EQ(rec.clears[0].stencil, 0u);
  EXPECT_EQ(rec.clears[1].flags, uint32_t{D3D8_CLEAR_ZBUFFER});
  // Without a device a clear is still counted; a draw is not.
  d3d8_device_unpublish();
  method(PGRAPH_CLEAR, 0xF0);
  batch(5, 3);
  PgraphTranslatorStats s{};
  pgraph_translator_stats(&s);
  EXPECT_EQ(s.clears, 3u);
  EXPECT_EQ(s.draws, 0u);
  EXPECT_EQ(rec.clears.size(), 2u);
}

// The band scroll: a batch whose first eight vertices lie between y 360 and 390 moves left by
// the band offset, wrapped at its width plus 640; it is off while the offset is 0.
TEST_F(PgraphTranslator, BandScrollMovesOnlyBatchesInTheBand) {
  batch(8, 8, 375.0f, 100.0f);  // x from 100 to 170; offset 0: not moved
  pgraph_translator_set_band_offset(1000);
  batch(8, 8, 375.0f, 100.0f);
  ASSERT_EQ(rec.draws.size(), 2u);
  EXPECT_EQ(rec.draws[0].vertices[0].x, 100.0f);
  const float shift = std::fmod(1000.0f, (170.0f - 100.0f) + 640.0f);
  EXPECT_EQ(shift, 290.0f);
  EXPECT_EQ(rec.draws[1].vertices[0].x, 100.0f - shift);
  EXPECT_EQ(rec.draws[1].vertices[11].x, 170.0f - shift);
  // A batch of `count` vertices whose vertex `odd` lies at `odd_y`: one outside the band among the
  // first eight vertices drawn keeps the batch in place (a quad's fourth vertex is the sixth
  // drawn); only those eight are looked at, so a ninth outside still lets a twelve-vertex
  // triangle list (x 100 to 210) move. Both ends of the band (360 and 390) lie inside it.
  const float quad_moved = 100.0f - 290.0f;
  const struct {
    uint32_t mode, count, odd;
    float odd_y, first_x;
  } cases[] = {{8, 8, 3, 391.0f, 100.0f},
               {5, 12, 7, 391.0f, 100.0f},
               {5, 12, 8, 391.0f, 100.0f - std::fmod(1000.0f, (210.0f - 100.0f) + 640.0f)},
               {8, 8, 3, 390.0f, quad_moved},
               {8, 8, 3, 360.0f, quad_moved},
               {8, 8, 3, 359.5f, 100.0f},
               // Six vertices drawn (two triangles, x 100 to 150) are enough to move; three are not.
               {5, 6, 99, 0.0f, 100.0f - std::fmod(1000.0f, (150.0f - 100.0f) + 640.0f)},
               {5, 3, 99, 0.0f, 100.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.odd_y);
    SCOPED_TRACE(c.odd);
    const size_t drawn = rec.draws.size();
    method(m::SET_BEGIN_END, c.mode);
    for (uint32_t i = 0; i < c.count; ++i) {
      const float x = 100.0f + 10.0f * static_cast<float>(i), y = i == c.odd ? c.odd_y : 375.0f;
      for (uint32_t w : {bits(x), bits(y), 0u, 0u, 0xFFFFFFFFu}) method(m::INLINE_ARRAY, w);
    }
    method(m::SET_BEGIN_END, 0);
    ASSERT_EQ(rec.draws.size(), drawn + 1);
    EXPECT_EQ(rec.draws.back().vertices[0].x, c.first_x);
  }
}

TEST_F(PgraphTranslator, BatchesThatRestartFrameEndsAndOverflowingWords) {
  method(m::SET_BEGIN_END, 5);
  for (int i = 0; i < 15; ++i) method(m::INLINE_ARRAY, 0);
  method(m::SET_BEGIN_END, 6);  // a second begin restarts the batch: nothing drawn
  EXPECT_TRUE(rec.draws.empty());
  for (int i = 0; i < 15; ++i) method(m::INLINE_ARRAY, 0);
  pgraph_translator_end_frame();  // draws and closes the open batch
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].type, uint32_t{D3D8_TRIANGLESTRIP});
  PgraphTranslatorStats s{};
  pgraph_translator_stats(&s);
  EXPECT_EQ(s.frames, 1u);
  EXPECT_EQ(pgraph_translator_state().in_begin, 0u);
  // Inline words beyond the batch limit are dropped; the batch draws what it holds.
  method(m::SET_BEGIN_END, 1);
  for (uint32_t i = 0; i < PGRAPH_INLINE_WORDS + 10; ++i) method(m::INLINE_ARRAY, 0);
  EXPECT_EQ(pgraph_translator_state().inline_count, PGRAPH_INLINE_WORDS);
  method(m::SET_BEGIN_END, 0);
  ASSERT_EQ(rec.draws.size(), 2u);
  EXPECT_EQ(rec.draws[1].count, PGRAPH_INLINE_WORDS / 5);
}

TEST_F(PgraphTranslator, TheEntryRecordsValuesAndCountsWhatTheTranslatorDeclines) {
  LogCapture log;
  method(m::SET_BLEND_ENABLE, 1);  // accepted without effect
  EXPECT_EQ(gpu->pgraph_regs[m::SET_BLEND_ENABLE / 4], 1u);
  method(0x0A0C, 0x55);  // declined
  EXPECT_EQ(gpu->pgraph_regs[0x0A0C / 4], 0x55u);
  EXPECT_TRUE(log.contains("[PGRAPH] #2 UNHANDLED sub=0 0x0A0C = 0x00000055"));
  method(0x9000, 7);  // 0x8000 and above is never recorded
  for (uint32_t w : gpu->pgraph_regs) ASSERT_NE(w, 7u);
  PgraphTranslatorStats s{};
  pgraph_translator_stats(&s);
  EXPECT_EQ(s.unhandled, 2u);
  EXPECT_EQ(s.methods, 3u);
  // While the translator is active the flip method is its own: the entry counts no frame.
  method(m::FLIP_INCREMENT_WRITE, 0);
  EXPECT_EQ(pgraph_method_stats().pgraph_frames, 0u);
  pgraph_translator_shutdown();
  EXPECT_TRUE(log.contains("[PGRAPH-D3D11] Translator shut down (draws=0, verts=0)"));
  method(m::FLIP_INCREMENT_WRITE, 0);
  EXPECT_EQ(pgraph_method_stats().pgraph_frames, 1u);
  EXPECT_TRUE(log.contains("[PGRAPH] Frame 1: 5 methods, 0 draws, 0 clears, 0 inline verts"));
  method(m::SET_BEGIN_END, 5);
  method(m::INLINE_ARRAY, 1);
  method(PGRAPH_CLEAR, 0xF0);
  method(m::SET_BEGIN_END, 0);
  method(m::INLINE_ARRAY, 1);  // outside a batch: not counted
  EXPECT_EQ(pgraph_method_stats().pgraph_draws, 1u);
  EXPECT_EQ(pgraph_method_stats().pgraph_inline_words, 1u);
  EXPECT_EQ(pgraph_method_stats().pgraph_clears, 1u);
  EXPECT_TRUE(rec.draws.empty());  // nothing reaches the device while inactive
  // Without a model nothing is recorded, and nothing fails.
  nv2a_pgraph_method(nullptr, 0, 0x0A0C, 9);
}

// The translator logs its first five draws and then every 1000th.
TEST_F(PgraphTranslator, TheFirstDrawsAndEveryThousandthAreLogged) {
  LogCapture log;
  for (int i = 0; i < 1001; ++i) batch(5, 3);
  ASSERT_EQ(rec.draws.size(), 1001u);
  size_t lines = 0;
  for (const std::string& line : log.lines()) lines += line.find("[PGRAPH-D3D11] Draw #") != std::string::npos;
  EXPECT_EQ(lines, 6u);
  for (const char* draw : {"Draw #1: 3 verts", "Draw #5: 3 verts", "Draw #1000: 3 verts"})
    EXPECT_TRUE(log.contains(draw)) << draw;
  for (const char* draw : {"Draw #6:", "Draw #1001:"}) EXPECT_FALSE(log.contains(draw)) << draw;
}

// With the translator inactive the entry logs the first five frames and then every 300th.
TEST_F(PgraphTranslator, TheEntryLogsTheFirstFramesAndThenEveryThreeHundredth) {
  pgraph_translator_shutdown();
  LogCapture log;
  for (int i = 0; i < 601; ++i) method(m::FLIP_INCREMENT_WRITE, 0);
  EXPECT_EQ(pgraph_method_stats().pgraph_frames, 601u);
  size_t lines = 0;
  for (const std::string& line : log.lines()) lines += line.find("[PGRAPH] Frame ") != std::string::npos;
  EXPECT_EQ(lines, 7u);
  for (const char* frame : {"Frame 1:", "Frame 5:", "Frame 300:", "Frame 600:"})
    EXPECT_TRUE(log.contains(frame)) << frame;
  for (const char* frame : {"Frame 6:", "Frame 301:", "Frame 601:"}) EXPECT_FALSE(log.contains(frame)) << frame;
}

// The methods the translator takes without drawing: each single method and both ends of each
// range is handled (counted as a method, never as unhandled); the methods just beside them are
// declined.
TEST_F(PgraphTranslator, MethodsAcceptedWithoutEffectAndTheirNeighboursDeclined) {
  const uint32_t accepted[] = {0x100, 0x120, 0x124, 0x128, 0x12C,  0x130,  0x180,  0x1D8,  0x1DC,  0x1E0,
                               0x200, 0x204, 0x300, 0x304, 0x344,  0x348,  0x354,  0x358,  0x368,  0x394,
                               0x398, 0x39C, 0xA20, 0xA24, 0xA28,  0xA2C,  0xAF0,  0xAF4,  0xAF8,  0xAFC,
                               0xB80, 0xBFC, 0xE00, 0xFFC, 0x1680, 0x177C, 0x1B00, 0x1BFC, 0x1D60, 0x1E9C};
  const uint32_t declined[] = {0x104, 0x11C, 0x134,  0x17C,  0x184,  0x1E4,  0x208,  0x2FC,  0x308,
                               0x34C, 0x36C, 0x390,  0x3A0,  0xA1C,  0xA30,  0xAEC,  0xB00,  0xB7C,
                               0xC00, 0xDFC, 0x1000, 0x167C, 0x1780, 0x1AFC, 0x1C00, 0x1D5C, 0x1EA0};
  PgraphTranslatorStats s{};
  for (const uint32_t method_id : accepted) {
    method(method_id, 1);
    pgraph_translator_stats(&s);
    EXPECT_EQ(s.unhandled, 0u) << std::hex << method_id;
  }
  uint32_t unhandled = 0;
  for (const uint32_t method_id : declined) {
    method(method_id, 1);
    pgraph_translator_stats(&s);
    EXPECT_EQ(s.unhandled, ++unhandled) << std::hex << method_id;
  }
  EXPECT_EQ(s.methods, uint32_t(std::size(accepted) + std::size(declined)));
  EXPECT_TRUE(rec.calls.empty());  // none of them reaches the device
}

// A declined method writes its line for the first 20 methods the entry sees and then only for
// every 5000th.
TEST_F(PgraphTranslator, DeclinedMethodLinesAreTheFirstTwentyThenEveryFiveThousandth) {
  LogCapture log;
  for (uint32_t i = 0; i < 5001; ++i) method(0x0A0C, i);
  EXPECT_EQ(log.count("UNHANDLED"), 21u);
  EXPECT_TRUE(log.contains("[PGRAPH] #20 UNHANDLED sub=0 0x0A0C = 0x00000013"));
  EXPECT_FALSE(log.contains("[PGRAPH] #21 UNHANDLED"));
  EXPECT_TRUE(log.contains("[PGRAPH] #5000 UNHANDLED sub=0 0x0A0C = 0x00001387"));
  EXPECT_EQ(gpu->pgraph_regs[0x0A0C / 4], 5000u);  // every value is still recorded
}

TEST_F(PgraphTranslator, TheFirstDrawsDumpTheirVertices) {
  LogCapture log;
  batch(5, 9);
  EXPECT_TRUE(log.contains("[PGRAPH-D3D11] Draw verts (mode=5, 9 in \u2192 9 out):"));
  EXPECT_TRUE(log.contains("  [7] pos=(70.0, 100.0) uv=(0.875, 0.125) color=0xFF000007"));
  EXPECT_FALSE(log.contains("  [8] pos="));
  EXPECT_TRUE(log.contains("[PGRAPH-D3D11] Draw #1: 9 verts, prim=4, prims=3"));
  batch(5, 3);
  batch(5, 3);
  batch(5, 3);
  EXPECT_EQ(log.count("Draw verts"), 3u);
}

}  // namespace
