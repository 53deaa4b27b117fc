// The draw hand-off to a back end: the recording BackendOps receives the exact vertex lists with
// their target, render state, texture stage and combiners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "nv2a/combiner/nv2a_combiner.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

// Owns copies of all the batch data the tests look at, because the batch and the side inputs are
// reached through pointers and the published index list is gone once the flush returns. Fields
// that the hand-off leaves out keep their zero or false defaults.
struct RecordedDraw {
  TargetAndState ts;
  std::vector<GpuVertex> vertices;
  std::vector<uint32_t> indices;  // the published index list during the call
  bool textured = false;
  StageDesc texture{};
  bool combiners = false;
  CombinerBlock rc{};
  StageDesc stages[4]{};
  uint32_t stage_valid = 0;
  float fog[4]{};
};
std::vector<RecordedDraw> g_draws;

// Runs inside flush_gpu_batch, so a test can read g_draws as soon as the flush returns. The
// pointer check pins that the batch refers to the state inside the same TargetAndState and not to
// a second copy.
void record_draw(const TargetAndState* ts, const GpuDrawBatch* b) {
  RecordedDraw d;
  d.ts = *ts;
  EXPECT_EQ(b->state, &ts->state);
  d.vertices.assign(b->vertices, b->vertices + b->vertex_count);
  const GpuDrawSideInputs& side = gpu_draw_side_inputs();
  if (side.indices) d.indices.assign(side.indices, side.indices + side.index_count);
  if (b->texture) d.textured = true, d.texture = *b->texture;
  if (b->combiners) {
    d.combiners = true;
    d.rc = *b->combiners;
    // Stages, valid mask and fog colour are read only together with a combiner block; for other
    // draws the recorded values stay zero.
    std::memcpy(d.stages, b->stages, sizeof d.stages);
    d.stage_valid = b->stage_valid;
    std::memcpy(d.fog, b->fog_colour, sizeof d.fog);
  }
  g_draws.push_back(d);
}

// Has static storage so that the captureless lambda below can read it; SetUp puts it back to true
// for each test.
bool g_buffers_ready = true;
BackendOps recorder() {
  BackendOps ops = recording_backend(&record_draw);
  ops.dynamic_buffers_ready = [] { return g_buffers_ready; };
  return ops;
}
const BackendOps kRecorder = recorder();

// Gives every 32-bit word of the vertex its own value, so a swapped or shifted field shows up in a
// comparison. For vertex(40), x is 40 and y is 41; diffuse is then overwritten with 0xFF000028.
GpuVertex vertex(float seed) {
  GpuVertex v{};
  float* f = &v.x;
  for (size_t i = 0; i < sizeof v / 4; ++i) f[i] = seed + static_cast<float>(i);
  v.diffuse = 0xFF000000u | static_cast<uint32_t>(seed);
  return v;
}

void copy_vertex(const void* record, GpuVertex& out) { out = *static_cast<const GpuVertex*>(record); }

// Packs one combiner input into a byte: register in the low bits, bit 4 for alpha, mapping from
// bit 5 up. in(8, 0, true) gives 0x18 and ONE is 0x20.
constexpr uint32_t in(uint32_t reg, uint32_t mapping = 0, bool alpha = false) {
  return reg | (alpha ? 0x10u : 0u) | mapping << 5;
}
constexpr uint32_t ONE = in(0, 1);

class GpuStreamTest : public Nv2aTest {
 protected:
  void SetUp() override {
    Nv2aTest::SetUp();
    g_draws.clear();
    g_buffers_ready = true;
    // The recorder is passed by address, hence a namespace-scope constant that outlives each test.
    provide_nv2a_ports(&kRecorder);
    surface_ = colour_surface_640x480();
    // Stage 0: a valid 8x8 A8R8G8B8 swizzled texture.
    texture_ = contig_alloc_any(256, 256);
    // The register takes an offset from the start of contiguous memory, while the stage
    // description handed to the back end holds the full guest address, which is why tests compare
    // with texture_ itself.
    texture_method(0x1B00, texture_ - GUEST_CONTIG_BASE);
    // The two 3s are base-2 logarithms of width and height: 1 << 3 = 8.
    texture_method(0x1B04, 0x06u << 8 | 3u << 20 | 3u << 24 | 1u << 16);
  }
  void add_triangle(float seed) {
    GpuVertex* p = gpu_list_reserve();
    ASSERT_NE(p, nullptr);
    // Vertices lie 100 apart, so add_triangle(2) writes x values 2, 102 and 202. They join the
    // list only with the commit that follows.
    for (int i = 0; i < 3; ++i) p[i] = vertex(seed + 100.0f * static_cast<float>(i));
    gpu_list_commit(3);
  }
  // One general stage whose colour and alpha each take texture 0 or diffuse, then spare 0 out.
  void combiners(bool colour_from_texture, bool alpha_from_texture, uint32_t stage_program = 1) {
    nv2a_method(0, 0x1E60, 1);  // one stage; sets combiner_set
    nv2a_method(0, 0x1E70, stage_program);
    // The first factor sits in the top byte and the second below it. With the texture chosen the
    // word is 0x08200000, texture 0 times ONE, so the chosen source passes through unchanged.
    nv2a_method(0, 0xAC0, (colour_from_texture ? 8u : 4u) << 24 | ONE << 16);
    nv2a_method(0, 0x260, in(alpha_from_texture ? 8u : 4u, 0, true) << 24 | ONE << 16);
    nv2a_method(0, 0x1E40, 12u << 8);
    nv2a_method(0, 0xAA0, 12u << 8);
  }
  uint32_t surface_ = 0, texture_ = 0;
};

TEST_F(GpuStreamTest, BackendReceivesTheExactVertexList) {
  add_triangle(1.0f);
  add_triangle(2.0f);
  // Must be copied before the flush, which empties the list.
  std::vector<GpuVertex> expect(gpu_list_vertices(), gpu_list_vertices() + 6);
  flush_gpu_batch(0);
  ASSERT_EQ(g_draws.size(), 1u);
  const RecordedDraw& d = g_draws[0];
  ASSERT_EQ(d.vertices.size(), 6u);
  EXPECT_EQ(std::memcmp(d.vertices.data(), expect.data(), 6 * sizeof(GpuVertex)), 0);
  // Vertex 4 is the middle vertex of the second triangle: seed 2, plus 100 for its position, plus
  // 1 because y is the second word.
  EXPECT_EQ(d.vertices[4].y, 2.0f + 100.0f + 1.0f);
  EXPECT_EQ(d.ts.target.address, surface_);
  EXPECT_EQ(d.ts.target.width, 640u);
  EXPECT_EQ(d.ts.target.height, 480u);
  EXPECT_EQ(d.ts.target.pitch, 2560u);
  EXPECT_EQ(d.ts.target.bytes_per_pixel, 4u);
  EXPECT_FALSE(d.textured);   // a batch without texture coordinates
  EXPECT_FALSE(d.combiners);  // no combiner set-up
  EXPECT_TRUE(d.indices.empty());
  EXPECT_EQ(gpu_stream_stats().triangles, 2u);
  EXPECT_EQ(gpu_list_vertex_count(), 0u);

  // Textured without combiners: stage 0 with both colour and alpha in use.
  add_triangle(3.0f);
  flush_gpu_batch(1);
  ASSERT_EQ(g_draws.size(), 2u);
  ASSERT_TRUE(g_draws[1].textured);
  StageDesc expect_stage{};
  // The 3 is the use mask: bit 0 for colour, bit 1 for alpha, as the cases of the next test show
  // one by one.
  fill_stage_desc(0, 3, expect_stage);
  EXPECT_EQ(std::memcmp(&g_draws[1].texture, &expect_stage, sizeof expect_stage), 0);
  EXPECT_EQ(g_draws[1].texture.address, texture_);
}

TEST_F(GpuStreamTest, TextureProbeFindsWhatReachesTheOutput) {
  struct Case {
    bool colour, alpha;
    uint32_t stage_program;
    bool textured;
    uint32_t use;
  };
  // The last two cases must drop the texture for different reasons: in one the combiners never
  // read it, in the other they do but the stage program is 0.
  const Case cases[] = {{false, true, 1, true, 2}, {true, false, 1, true, 1}, {true, true, 1, true, 3},
                        {false, false, 1, false, 0}, {true, true, 0, false, 0}};
  for (const Case& c : cases) {
    combiners(c.colour, c.alpha, c.stage_program);
    add_triangle(1.0f);
    flush_gpu_batch(1);
    ASSERT_FALSE(g_draws.empty());
    const RecordedDraw& d = g_draws.back();
    EXPECT_EQ(d.textured, c.textured) << c.colour << c.alpha << c.stage_program;
    if (c.textured) {
      EXPECT_EQ(d.texture.use, c.use) << c.colour << c.alpha;
    }
    EXPECT_FALSE(d.combiners);
  }
}

TEST_F(GpuStreamTest, CombinersAndStagesGoWithVertexProgramBatches) {
  combiners(true, false);
  nv2a_method(0, 0x2A8, 0x80FF4020);  // fog colour: red 0x20, green 0x40, blue 0xFF, alpha 0x80
  // Without this mode the same combiner set-up is only probed for texture use and not handed over,
  // as in the test above.
  nv2a_state().transform_mode = 2;  // a vertex program runs the batch
  add_triangle(1.0f);
  flush_gpu_batch(1);
  ASSERT_EQ(g_draws.size(), 1u);
  const RecordedDraw& d = g_draws[0];
  ASSERT_TRUE(d.combiners);
  EXPECT_EQ(std::memcmp(&d.rc, nv2a_state().combiner, sizeof d.rc), 0);
  // Only bit 0 is set, since SetUp prepares stage 0 alone, yet all four stage descriptions are
  // filled with use 3.
  EXPECT_EQ(d.stage_valid, 1u);
  for (const StageDesc& s : d.stages) EXPECT_EQ(s.use, 3u);
  EXPECT_EQ(d.stages[0].address, texture_);
  EXPECT_FLOAT_EQ(d.fog[0], 0x20 / 255.0f);
  EXPECT_FLOAT_EQ(d.fog[2], 1.0f);
  EXPECT_FLOAT_EQ(d.fog[3], 0x80 / 255.0f);
  ASSERT_TRUE(d.textured);
  EXPECT_EQ(d.texture.use, 3u);  // no probe with the combiners handed over
}

TEST_F(GpuStreamTest, IndexedModeConvertsEachVertexOnce) {
  begin_indexed_batch();
  ASSERT_TRUE(gpu_indexed_mode());
  // A strip of four distinct vertices: two triangles sharing two of them.
  GpuVertex v[4] = {vertex(10), vertex(20), vertex(30), vertex(40)};
  const uint32_t strip[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (const auto& tri : strip) {
    uint32_t idx[3];
    // The first argument is the sharing slot. The second triangle finds slots 2 and 1 already
    // converted and gets their indices back; only slot 3 adds a vertex, so six indices need four
    // vertices.
    for (int k = 0; k < 3; ++k) idx[k] = gpu_list_index_of(tri[k], &v[tri[k]], &copy_vertex, false);
    ASSERT_TRUE(gpu_list_append_triangle(idx[0], idx[1], idx[2]));
  }
  EXPECT_EQ(gpu_list_vertex_count(), 4u);
  EXPECT_EQ(gpu_list_index_count(), 6u);
  flush_gpu_batch(0);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(g_draws[0].vertices[3].x, 40.0f);
  EXPECT_EQ(gpu_draw_side_inputs().indices, nullptr);
  EXPECT_EQ(gpu_stream_stats().triangles, 2u);

  // The next batch converts slot 0 again (new generation); clip-space checks apply.
  begin_indexed_batch();
  GpuVertex changed = vertex(99);
  EXPECT_EQ(gpu_list_index_of(0, &changed, &copy_vertex, false), 0u);
  // A mapping left from the previous batch would still show 10 here.
  EXPECT_EQ(gpu_list_vertices()[0].x, 99.0f);
  GpuVertex w0 = vertex(5);
  w0.rhw = INFINITY;
  EXPECT_EQ(gpu_list_index_of(1, &w0, &copy_vertex, true), 1u);
  // With the last argument true, an infinite rhw is replaced by a large finite value, while a NaN
  // coordinate below rejects the vertex and adds nothing to the list.
  EXPECT_EQ(gpu_list_vertices()[1].rhw, 1e30f);
  GpuVertex bad = vertex(6);
  bad.y = NAN;
  EXPECT_EQ(gpu_list_index_of(2, &bad, &copy_vertex, true), GPU_NO_INDEX);
  EXPECT_EQ(gpu_list_vertex_count(), 2u);
  EXPECT_EQ(gpu_list_index_of(GPU_NO_SLOT, &changed, &copy_vertex, false), 2u);  // clipped: never shared
  EXPECT_EQ(gpu_list_index_of(GPU_NO_SLOT, &changed, &copy_vertex, false), 3u);
  // Indices but no triangle appended: an empty flush, no draw call.
  flush_gpu_batch(0);
  EXPECT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(gpu_stream_stats().empty_flushes, 1u);
  flush_gpu_batch(0);
  EXPECT_EQ(gpu_stream_stats().empty_flushes, 2u);

  // Indexed mode stays off while the back end's buffers are not ready or the switch says 0.
  g_buffers_ready = false;
  begin_indexed_batch();
  EXPECT_FALSE(gpu_indexed_mode());
  // Ready again, so that the next check depends on the environment switch alone.
  g_buffers_ready = true;
  ScopedEnv off("VEXLIN_GPU_INDEXED", "0");
  begin_indexed_batch();
  EXPECT_FALSE(gpu_indexed_mode());
}

TEST_F(GpuStreamTest, FullListDropsFurtherTriangles) {
  // Commits without writing vertices, as only the counts matter here. The final size check also
  // relies on the capacity being a multiple of three.
  for (uint32_t i = 0; i < GPU_LIST_CAPACITY / 3; ++i) {
    ASSERT_NE(gpu_list_reserve(), nullptr);
    gpu_list_commit(3);
  }
  // A full list answers with null, so callers must test the pointer before writing; what was
  // already committed still gets drawn.
  EXPECT_EQ(gpu_list_reserve(), nullptr);
  flush_gpu_batch(0);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].vertices.size(), GPU_LIST_CAPACITY);
}

TEST_F(GpuStreamTest, CombinerDebugLinesAreLimited) {
  ScopedEnv dbg("VEXLIN_RC_DEBUG", "1");
  LogCapture log;
  combiners(true, true);
  // One set-up more than the 400 lines expected at the end.
  for (uint32_t i = 0; i < 401; ++i) {
    // The counter reaches at most 400, or 0x190, so it changes only the low two bytes and texture
    // 0 stays the first colour input.
    nv2a_method(0, 0xAC0, 0x08000000u + i);  // a different colour input word each time
    for (int repeat = 0; repeat < 2; ++repeat) {  // the same set-up twice prints once
      add_triangle(1.0f);
      flush_gpu_batch(1);
    }
  }
  EXPECT_EQ(log.count("[RCDBG] n=3 stage=00000001"), 400u);
}

TEST_F(GpuStreamTest, TextureOutsideGuestMemoryIsLeftOutWithOneLine) {
  LogCapture log;
  // Only the address changes; the format from SetUp stays valid. Each of the three draws must
  // still reach the back end, untextured, with a single log line between them.
  texture_method(0x1B00, 0x7FFF0000);
  for (int i = 0; i < 3; ++i) {
    add_triangle(1.0f);
    flush_gpu_batch(1);
  }
  ASSERT_EQ(g_draws.size(), 3u);
  for (const RecordedDraw& d : g_draws) EXPECT_FALSE(d.textured);
  EXPECT_EQ(log.count("[TEX]"), 1u);
}

}  // namespace
