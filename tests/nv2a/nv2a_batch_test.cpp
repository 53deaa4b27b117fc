// The batch transform: primitive assembly, de-duplication, the serial and parallel paths, dropped
// batches, the in-push-buffer draw forms, the interpolation bracket and the hand-off to a back end.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "nv2a/cpu_backend/nv2a_cpu_backend.h"
#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "nv2a/vertex/nv2a_gpu_vsh.h"
#include "nv2a/vertex/nv2a_screen_space.h"
#include "nv2a/vertex/nv2a_xform_pool.h"
#include "tests/nv2a/nv2a_vertex_fixture.h"

namespace {

// Holds copies, not pointers, so a test can look at the triangles after the batch's transform
// records are gone. Tests compare whole arrays of these byte for byte, so a new field must be
// filled the same way on each path.
struct Tri {
  VshOutput v[3];
  uint32_t parity;
};
std::vector<Tri> g_tris;
// The probe is a plain function pointer with no user data, hence the global list. The parity is
// not an argument, so it has to be read from the state during the call; assemble_triangles leaves
// it at 0 once it returns.
void record_tri(const VshOutput* a, const VshOutput* b, const VshOutput* c) {
  g_tris.push_back({{*a, *b, *c}, nv2a_state().strip_parity});
}
// Batches the screen-space path took (each lands in exactly one of these counters).
uint32_t screen_space_batches() {
  const ScreenSpaceStats& d = screen_space_stats();
  return d.skipped + d.no_texcoords + d.textured + d.unusable_stage;
}

// A snapshot taken inside the draw call, because the published state is reset when the draw ends.
// The vertex, index and program-input arrays are copied in full, but program is a plain struct
// copy, so its pointers still refer to the transform's own memory.
struct RecordedDraw {
  std::vector<GpuVertex> vertices;
  std::vector<uint32_t> indices;
  uint32_t vertex_count = 0;
  // Kept apart from an empty vertex list: a GPU vertex-program batch passes a null vertex pointer
  // yet still has a non-zero vertex_count.
  bool vertices_null = false;
  bool textured = false;
  XformPublish publish{};
  GpuVshBatch program{};
  std::vector<float> program_inputs;
};
std::vector<RecordedDraw> g_draws;
void record_draw(const TargetAndState*, const GpuDrawBatch* b) {
  RecordedDraw d;
  d.vertex_count = b->vertex_count;
  d.vertices_null = b->vertices == nullptr;
  d.textured = b->texture != nullptr;
  if (b->vertices) d.vertices.assign(b->vertices, b->vertices + b->vertex_count);
  // Indices do not travel in GpuDrawBatch. They are read from the side inputs while the draw runs,
  // and a null pointer there leaves d.indices empty, which the tests read as a plain triangle
  // list.
  const GpuDrawSideInputs& side = gpu_draw_side_inputs();
  if (side.indices) d.indices.assign(side.indices, side.indices + side.index_count);
  d.publish = xf_publish();
  d.program = gpu_vsh_published();
  // Inputs are stored as four floats per attribute, vertex after vertex: 3 attributes and 4
  // vertices give 48 floats.
  if (d.program.vertices)
    d.program_inputs.assign(d.program.vertices, d.program.vertices + 4 * d.program.attribute_count * b->vertex_count);
  g_draws.push_back(d);
}
// The recording back end the back-end suites publish; a test may switch its answers.
BackendOps g_backend;
bool ready() { return true; }
bool not_ready() { return false; }

float pos(const VshOutput& v, int k) { return v.position[k]; }

}  // namespace

class BatchTest : public VertexTest {
 protected:
  // The base set-up must run first, since the lines after it change the state it prepares.
  // Rebuilding g_backend here undoes any answer an earlier test switched.
  void SetUp() override {
    VertexTest::SetUp();
    g_tris.clear();
    g_draws.clear();
    g_backend = recording_backend(&record_draw);
    nv2a_test_probes().triangle = &record_tri;
    Nv2aState& s = nv2a_state();
    surface_ = colour_surface_640x480();
    s.aa_sx = s.aa_sy = 1.0f;
    // With an identity matrix and a scale of 1, input positions come out unchanged, so tests can
    // compare screen positions with their input numbers.
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(s.matrix, id, sizeof id);
    // Without this flag a fixed-function batch takes the screen-space path and the triangle probe
    // sees nothing from it.
    s.matrix_set = 1;
  }
  // Workers are stopped before the rest of the fixture goes, so a pool started under one test's
  // thread setting does not carry over into the next test.
  void TearDown() override {
    xf_workers_shutdown();
    Nv2aTest::TearDown();
  }
  // Vertex i at (10 i, 10 i * i + 5, 0.5) with w 1: every vertex distinct and no three collinear.
  void grid_positions(uint32_t count) {
    std::vector<float> p;
    for (uint32_t i = 0; i < count; ++i) {
      const float x = static_cast<float>(i);
      // Vertex 2 lands at (20, 22, 0.5). The points lie on a parabola, and no straight line meets
      // a parabola three times, so a triangle is dropped as degenerate only when an index repeats.
      p.insert(p.end(), {10.0f * x, 10.0f + 3.0f * x * x, 0.5f});
    }
    float_array(0, 3, p);
  }
  // Writes the index list straight into the state and runs the batch, bypassing the method
  // decoder. The primitive goes back to 0 afterwards, as when a batch is closed, while counters
  // and g_tris keep accumulating across calls.
  void draw(uint32_t primitive, const std::vector<uint32_t>& indices) {
    Nv2aState& s = nv2a_state();
    s.primitive = primitive;
    s.index_count = static_cast<uint32_t>(indices.size());
    std::memcpy(s.indices, indices.data(), indices.size() * 4);
    nv2a_draw();
    s.primitive = 0;
  }
  uint32_t surface_ = 0;
};

// Expected triangles are written as positions in the index list, not as record numbers, so the
// check also proves that the map is applied. The fourth number is the strip parity seen during the
// callback.
TEST_F(BatchTest, AssemblyTableCutsEveryPrimitive) {
  struct Case {
    uint32_t primitive, n;
    std::vector<std::vector<uint32_t>> tris;  // {a, b, c, parity}
  };
  // Strips (6) keep their indices in list order and mark odd triangles through the parity instead
  // of swapping two corners. The other primitives report parity 0, and leftover indices that
  // complete no shape are dropped.
  const Case cases[] = {
      {5, 7, {{0, 1, 2, 0}, {3, 4, 5, 0}}},
      {6, 3, {{0, 1, 2, 0}}},
      {6, 5, {{0, 1, 2, 0}, {1, 2, 3, 1}, {2, 3, 4, 0}}},
      {7, 5, {{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 4, 0}}},
      {10, 4, {{0, 1, 2, 0}, {0, 2, 3, 0}}},
      {8, 6, {{0, 1, 2, 0}, {0, 2, 3, 0}}},  // two left-over indices
      {8, 8, {{0, 1, 2, 0}, {0, 2, 3, 0}, {4, 5, 6, 0}, {4, 6, 7, 0}}},
      {9, 6, {{0, 1, 3, 0}, {0, 3, 2, 0}, {2, 3, 5, 0}, {2, 5, 4, 0}}},
      {9, 3, {}},
      {1, 6, {}}, {2, 6, {}}, {3, 6, {}}, {4, 6, {}}, {11, 6, {}}, {5, 2, {}},
  };
  // Position 5 reuses the record of position 1 (as a repeated index would).
  const uint32_t map[8] = {0, 1, 2, 3, 4, 1, 6, 7};
  VshOutput records[8]{};
  // Each record carries its own number as x, so a recorded vertex tells which record it came from.
  for (int i = 0; i < 8; ++i) records[i].position[0] = static_cast<float>(i);
  for (const Case& k : cases) {
    g_tris.clear();
    nv2a_state().strip_parity = 0;
    assemble_triangles(k.primitive, k.n, map, records, &record_tri);
    ASSERT_EQ(g_tris.size(), k.tris.size()) << "primitive " << k.primitive << " n " << k.n;
    for (size_t t = 0; t < k.tris.size(); ++t) {
      for (int i = 0; i < 3; ++i) {
        // For primitive 5 with 7 indices, the last corner of the second triangle is position 5;
        // the map sends it to record 1, so the expected x is 1, not 5.
        EXPECT_EQ(pos(g_tris[t].v[i], 0), static_cast<float>(map[k.tris[t][i]]))
            << "primitive " << k.primitive << " triangle " << t << " vertex " << i;
      }
      EXPECT_EQ(g_tris[t].parity, k.tris[t][3]) << "primitive " << k.primitive << " triangle " << t;
    }
    // Parity must be back at 0 after the call, or a strip that ends on an odd triangle would pass
    // its winding on to the next batch.
    EXPECT_EQ(nv2a_state().strip_parity, 0u);
  }
}

// Checks the line assembler by itself. Primitives that are not lines must yield no segment, just
// as line primitives yield no triangle in the table above.
TEST_F(BatchTest, LinePrimitivesGiveTheirSegmentsInOrder) {
  struct Case {
    uint32_t primitive, n;
    std::vector<std::pair<uint32_t, uint32_t>> segments;
  };
  const Case cases[] = {
      {2, 5, {{0, 1}, {2, 3}}},                  // the fifth index is left over
      {4, 4, {{0, 1}, {1, 2}, {2, 3}}},
      {3, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},  // the loop closes
      {3, 2, {{0, 1}}},                          // two vertices: one segment, not drawn twice
      {4, 1, {}}, {1, 4, {}}, {5, 6, {}}, {6, 4, {}},
  };
  // Static, so that the lambda below can reach it without a capture and still convert to a plain
  // function pointer.
  static std::vector<std::pair<float, float>> got;
  const uint32_t map[6] = {0, 1, 2, 3, 4, 2};
  VshOutput records[6]{};
  // x is the record number plus 10, so record 3 shows up as 13 and cannot be mistaken for an
  // index.
  for (int i = 0; i < 6; ++i) records[i].position[0] = static_cast<float>(10 + i);
  for (const Case& k : cases) {
    got.clear();
    assemble_lines(k.primitive, k.n, map, records,
                   [](const VshOutput* a, const VshOutput* b) { got.emplace_back(a->position[0], b->position[0]); });
    ASSERT_EQ(got.size(), k.segments.size()) << "primitive " << k.primitive << " n " << k.n;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, static_cast<float>(10 + map[k.segments[i].first])) << k.primitive << " segment " << i;
      EXPECT_EQ(got[i].second, static_cast<float>(10 + map[k.segments[i].second])) << k.primitive << " segment " << i;
    }
  }
}

TEST_F(BatchTest, LinesDrawAsOnePixelQuadsThatScaleWithSupersampling) {
  // Vertices 0 and 1 share y 20.5, the centre of pixel row 20; vertices 1 and 2 share x 52. That
  // gives one horizontal and one vertical segment to measure.
  float_array(0, 3, {12, 20.5f, 0.5f, 52, 20.5f, 0.5f, 52, 64, 0.5f});
  // Two vertices are enough for a line (three are needed for a triangle).
  draw(2, {0, 1});
  EXPECT_EQ(batch_stats().short_batches, 0u);
  // One segment becomes one quad, sent as two triangles through the same probe as ordinary
  // triangles.
  ASSERT_EQ(g_tris.size(), 2u);
  // The first segment runs along x: its quad spans y 20 .. 21 between x 12 and 52.
  float min_y = 1e9f, max_y = -1e9f, min_x = 1e9f, max_x = -1e9f;
  for (const Tri& t : g_tris)
    for (const VshOutput& v : t.v) {
      min_x = std::min(min_x, v.position[0]), max_x = std::max(max_x, v.position[0]);
      min_y = std::min(min_y, v.position[1]), max_y = std::max(max_y, v.position[1]);
    }
  EXPECT_EQ(min_x, 12.0f);
  EXPECT_EQ(max_x, 52.0f);
  // The quad reaches half a pixel to each side of the line: 20.5 - 0.5 = 20 and 20.5 + 0.5 = 21.
  EXPECT_EQ(min_y, 20.0f);
  EXPECT_EQ(max_y, 21.0f);
  // The CPU rasteriser fills the row of the line and nothing next to it.
  raster_flush_queue();
  // A row of the surface is 640 pixels of 4 bytes, hence 2560. The surface can be read only after
  // the flush above, because triangles are queued rather than drawn at once.
  const auto at = [&](uint32_t x, uint32_t y) { return guest_read<uint32_t>(surface_ + y * 2560 + x * 4); };
  // Row 24 is clear of the line, so this pixel gives the untouched value without the test having
  // to know what the surface was filled with.
  const uint32_t background = at(30, 24);
  EXPECT_NE(at(30, 20), background);
  EXPECT_EQ(at(30, 19), background);
  EXPECT_EQ(at(30, 21), background);
  EXPECT_EQ(at(8, 20), background);

  // A strip's second segment runs along y; with 2 x 2 supersampling it is two surface pixels wide.
  g_tris.clear();
  nv2a_state().aa_sx = nv2a_state().aa_sy = 2.0f;
  draw(4, {0, 1, 2});
  // Two segments at two triangles each. Entries 2 and 3 belong to the second, vertical segment,
  // which is why the loop starts at 2.
  ASSERT_EQ(g_tris.size(), 4u);
  min_x = 1e9f, max_x = -1e9f;
  for (size_t t = 2; t < 4; ++t)
    for (const VshOutput& v : g_tris[t].v) min_x = std::min(min_x, v.position[0]), max_x = std::max(max_x, v.position[0]);
  // (the transform places x = 52 at surface x 104).
  EXPECT_EQ(min_x, 103.0f);
  // The centre is 52 x 2 = 104 and the half width also doubles to 1, which gives 103 to 105.
  EXPECT_EQ(max_x, 105.0f);
  // A segment of no length draws nothing.
  g_tris.clear();
  draw(2, {1, 1});
  EXPECT_TRUE(g_tris.empty());
  // The counter accumulates over the test, so 1 also shows that none of the earlier segments was
  // taken for degenerate.
  EXPECT_EQ(clip_stats().degenerate, 1u);
}

TEST_F(BatchTest, LinesAreClippedAtTheEye) {
  // The second vertex is behind the eye (w below zero): the segment is cut where w reaches the
  // clip plane, and a segment wholly behind draws nothing.
  float_array(0, 4, {10, 10, 0.5f, 1, 30, 10, 0.5f, -1, 40, 10, 0.5f, -2});
  const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(nv2a_state().matrix, id, sizeof id);
  draw(4, {0, 1, 2});
  // Only the cut first segment leaves a quad. A positive w on each corner shows that the cut was
  // made before the quad was built, so the later division by w has a usable value.
  ASSERT_EQ(g_tris.size(), 2u);
  for (const Tri& t : g_tris)
    for (const VshOutput& v : t.v) EXPECT_GT(v.position[3], 0.0f);
  // Counts the segment that was dropped whole; the one that was merely shortened is not included.
  EXPECT_EQ(clip_stats().behind_eye, 1u);
}

TEST_F(BatchTest, ShortBatchesAreCountedAndDrawNothing) {
  grid_positions(4);
  // Two indices cannot make a triangle, so the batch is turned away before it counts as executed.
  draw(6, {0, 1});
  EXPECT_EQ(batch_stats().short_batches, 1u);
  EXPECT_EQ(batch_stats().executed, 0u);
  EXPECT_TRUE(g_tris.empty());
  draw(6, {0, 1, 2});
  EXPECT_EQ(batch_stats().executed, 1u);
  ASSERT_EQ(g_tris.size(), 1u);
  EXPECT_EQ(g_tris[0].parity, 0u);
  // The triangle stays queued past the batch's end, with its own state, until a drain.
  EXPECT_EQ(raster_queued_count(), 1u);
  // Still 0 although the triangle has been assembled: pixels are written at the flush, so a test
  // that reads the surface or this counter has to drain the queue first.
  EXPECT_EQ(raster_draw_stats().raster_written, 0u);
  raster_flush_queue();
  EXPECT_GT(raster_draw_stats().raster_written, 0u);
}

// De-duplication works by index value, so 8 indices naming 4 vertices cost 4 transforms, while
// transformed_indices still counts all 8.
TEST_F(BatchTest, RepeatedIndicesAreTransformedOnce) {
  grid_positions(4);
  draw(6, {0, 1, 2, 1, 2, 3, 3, 3});
  EXPECT_EQ(batch_stats().vertex_transforms, 4u);
  EXPECT_EQ(batch_stats().transformed_indices, 8u);
  // (0,1,2) and (1,2,3) are drawn; (1,2,1), (2,1,2), (2,3,3) and (3,3,3) are degenerate.
  ASSERT_EQ(g_tris.size(), 2u);
  EXPECT_EQ(pos(g_tris[0].v[2], 0), 20.0f);
  // A strip of 8 indices makes 6 triangles; with 2 drawn, the other 4 must have been counted as
  // degenerate.
  EXPECT_EQ(clip_stats().degenerate, 6u - g_tris.size());
}

// Runs the same batch once without workers and once with three, then compares the output. Assembly
// order must not depend on which thread finished first.
TEST_F(BatchTest, SerialAndParallelPathsGiveIdenticalTriangles) {
  const uint32_t count = 300;
  grid_positions(count);
  std::vector<uint32_t> idx;
  // 298 triangles make 894 indices that name 300 distinct vertices, so the batch is large and most
  // of its indices are repeats.
  for (uint32_t i = 0; i + 2 < count; ++i) idx.insert(idx.end(), {i, i + 1, i + 2});  // each index up to 3 times
  ScopedEnv stats("VEXLIN_XF_STATS", "1");
  reload();
  std::vector<Tri> serial, parallel;
  {
    ScopedEnv threads("VEXLIN_XF_THREADS", "0");
    // The pool is shut down after each change of the thread setting, so workers started under the
    // old count cannot serve the next draw.
    xf_workers_shutdown();
    draw(5, idx);
    serial = g_tris;
    EXPECT_EQ(batch_stats().xf_serial, 1u);
    EXPECT_EQ(batch_stats().xf_serial_unique, count);
  }
  g_tris.clear();
  // The transform counter keeps running between the two draws, so the second one is measured as a
  // difference.
  const uint64_t before = batch_stats().vertex_transforms;
  {
    ScopedEnv threads("VEXLIN_XF_THREADS", "3");
    xf_workers_shutdown();
    const uint32_t jobs = xf_pool_stats().jobs_posted;
    draw(5, idx);
    parallel = g_tris;
    EXPECT_EQ(batch_stats().xf_parallel, 1u);
    // The whole batch is posted to the pool as one job, however many workers share it.
    EXPECT_EQ(xf_pool_stats().jobs_posted, jobs + 1);
  }
  EXPECT_EQ(batch_stats().vertex_transforms - before, count);
  ASSERT_EQ(serial.size(), count - 2);
  ASSERT_EQ(parallel.size(), serial.size());
  // A byte comparison is stricter than comparing floats: triangle order, parity and each bit of
  // each vertex must agree.
  EXPECT_EQ(std::memcmp(serial.data(), parallel.data(), serial.size() * sizeof(Tri)), 0);

  // 47 indices always run serially, even with workers.
  g_tris.clear();
  idx.resize(47);
  ScopedEnv threads("VEXLIN_XF_THREADS", "3");
  draw(5, idx);
  // Counters accumulate over the test: the parallel count stays at 1 from before, and the serial
  // count goes from 1 to 2.
  EXPECT_EQ(batch_stats().xf_parallel, 1u);
  EXPECT_EQ(batch_stats().xf_serial, 2u);
}

TEST_F(BatchTest, ConstantWritingProgramsStaySerial) {
  nv2a_state().transform_mode = 2;
  // This word, not the program text, marks the batch as constant-writing: the program loaded below
  // merely moves V(0) to O(0), yet xf_cwrite becomes 1. One vertex's constant write could be seen
  // by the next, so such vertices have to run in order.
  nv2a_state().transform_word_1e98 = 1;
  grid_positions(64);
  ScopedEnv stats("VEXLIN_XF_STATS", "1");
  ScopedEnv threads("VEXLIN_XF_THREADS", "2");
  reload();
  vshp::load_program({vshp::mac(VSH_MAC_MOV, vshp::O(0), vshp::V(0))});
  xf_workers_shutdown();
  std::vector<uint32_t> idx;
  // 60 indices, above the 47 that always run serially, so size alone does not explain the serial
  // result.
  for (uint32_t i = 0; i < 60; ++i) idx.push_back(i);
  draw(5, idx);
  EXPECT_EQ(batch_stats().xf_parallel, 0u);
  EXPECT_EQ(batch_stats().xf_serial, 1u);
  EXPECT_EQ(batch_stats().xf_cwrite, 1u);
  EXPECT_EQ(batch_stats().program_batches, 1u);
  EXPECT_EQ(g_tris.size(), 20u);
}

TEST_F(BatchTest, AFailedVertexDropsTheWholeBatch) {
  // Vertex 5's x is not a number, so its w is not a number and its transform fails.
  for (const char* threads : {"0", "2"}) {
    ScopedEnv t("VEXLIN_XF_THREADS", threads);
    xf_workers_shutdown();
    std::vector<float> p;
    for (uint32_t i = 0; i < 60; ++i) p.insert(p.end(), {float(i), float(i * i), 0.5f});
    // Three floats per vertex, so element 15 is the x of vertex 5.
    p[15] = std::nanf("");
    float_array(0, 3, p);
    std::vector<uint32_t> idx;
    for (uint32_t i = 0; i < 60; ++i) idx.push_back(i);
    g_tris.clear();
    // Both counters carry over between the two rounds, so each round compares with values taken
    // just before its own draw.
    const uint64_t written = raster_draw_stats().raster_written;
    const uint32_t failures = batch_stats().transform_failures;
    // The recording back end is published for this one draw, so a batch handed over despite the
    // failure would show up in g_draws. The default ports return before the checks.
    provide_nv2a_ports(&g_backend);
    draw(5, idx);
    provide_nv2a_ports();
    EXPECT_EQ(batch_stats().transform_failures, failures + 1) << threads;
    EXPECT_EQ(batch_stats().transformed_indices, 0u);
    EXPECT_TRUE(g_draws.empty());
    EXPECT_EQ(raster_draw_stats().raster_written, written);
  }
}

TEST_F(BatchTest, InlineArrayIsLaidOutPackedAndRestored) {
  // Attribute 0: three floats; attribute 3: a packed colour. Stride 16, colour at 12.
  nv2a_method(0, 0x1760, 2u | 3u << 4);
  nv2a_method(0, 0x176C, 0u | 4u << 4);
  // Taken after the formats are set and before any data arrives. Drawing inline data needs the
  // arrays to describe the packed block for a while, and both must then be exactly as they were
  // here.
  const VertexArray before0 = nv2a_state().arrays[0], before3 = nv2a_state().arrays[3];
  // A non-zero primitive opens the batch and 0 closes it; the data words in between are collected
  // and drawn at the close.
  nv2a_method(0, 0x17FC, 5);
  for (uint32_t v = 0; v < 12; ++v) {
    const float x = 10.0f * static_cast<float>(v), y = static_cast<float>(v * v), z = 0.25f;
    for (float f : {x, y, z}) {
      uint32_t w;
      std::memcpy(&w, &f, 4);
      nv2a_method(0, 0x1818, w);
    }
    nv2a_method(0, 0x1818, 0xFF000000u | v);  // blue = v
  }
  nv2a_method(0, 0x17FC, 0);
  ASSERT_EQ(g_tris.size(), 4u);
  for (uint32_t t = 0; t < 4; ++t)
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t v = 3 * t + i;
      EXPECT_EQ(pos(g_tris[t].v[i], 0), 10.0f * static_cast<float>(v));
      EXPECT_EQ(pos(g_tris[t].v[i], 1), static_cast<float>(v * v));
      // The low byte of the packed colour is blue and ends up in diffuse[2], scaled from 0..255 to
      // 0..1.
      EXPECT_FLOAT_EQ(g_tris[t].v[i].diffuse[2], static_cast<float>(v) / 255.0f);
    }
  const Nv2aState& s = nv2a_state();
  EXPECT_EQ(std::memcmp(&s.arrays[0], &before0, sizeof before0), 0);
  EXPECT_EQ(std::memcmp(&s.arrays[3], &before3, sizeof before3), 0);
  // Both counts must be cleared, or the next batch would start with leftover indices or words.
  EXPECT_EQ(s.index_count, 0u);
  EXPECT_EQ(s.inline_data, 0u);

  // Eight words make two vertices: counted, not drawn.
  g_tris.clear();
  LogCapture log;
  nv2a_method(0, 0x17FC, 5);
  // Eight words are 32 bytes, and at 16 bytes per vertex that makes 2, one short of a triangle.
  for (int i = 0; i < 8; ++i) nv2a_method(0, 0x1818, 0);
  nv2a_method(0, 0x17FC, 0);
  EXPECT_EQ(batch_stats().inline_failures, 1u);
  EXPECT_TRUE(log.contains("[XF] inline array of 8 words makes 2 vertices of 16 bytes"));
  EXPECT_TRUE(g_tris.empty());
}

TEST_F(BatchTest, ShortComponentsTakeTwoBytesInAnInlineArray) {
  // Attribute 0: three floats; attribute 9: two shorts (4 bytes). Stride 16.
  nv2a_method(0, 0x1760, 2u | 3u << 4);
  // Registers are four bytes apart, so 0x1784 is 0x1760 + 4 x 9, the format of attribute 9.
  // Counting its shorts as four bytes each would make the stride 20 and shift each vertex after
  // the first.
  nv2a_method(0, 0x1784, 5u | 2u << 4);
  nv2a_method(0, 0x17FC, 5);
  for (uint32_t v = 0; v < 3; ++v) {
    const float f[3] = {static_cast<float>(v * 10), static_cast<float>(v * v * 7), 0.5f};
    for (float c : f) {
      uint32_t w;
      std::memcpy(&w, &c, 4);
      nv2a_method(0, 0x1818, w);
    }
    nv2a_method(0, 0x1818, (v + 1) << 16 | v);  // s = v, t = v + 1
  }
  nv2a_method(0, 0x17FC, 0);
  ASSERT_EQ(g_tris.size(), 1u);
  EXPECT_EQ(g_tris[0].v[2].position[0], 20.0f);
  // Vertex 2 sends the word 0x00030002: the low half is s = 2 and the high half t = 3. The shorts
  // arrive as whole numbers, not scaled to a 0..1 range.
  EXPECT_EQ(g_tris[0].v[2].texcoord[0][0], 2.0f);
  EXPECT_EQ(g_tris[0].v[2].texcoord[0][1], 3.0f);
}

// Here vertices are sent one component at a time through methods, and the batch is again built at
// the close. Array 0 must come out unchanged, as with inline arrays.
TEST_F(BatchTest, ImmediateVerticesDrawFromTheCurrentAttributes) {
  const VertexArray before = nv2a_state().arrays[0];
  auto vertex = [](float x, float y) {
    const float f[4] = {x, y, 0.5f, 1.0f};
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t w;
      std::memcpy(&w, &f[c], 4);
      nv2a_method(0, 0x1518 + 4 * c, w);  // the fourth component completes the vertex
    }
  };
  nv2a_method(0, 0x17FC, 6);
  vertex(0, 0);
  vertex(100, 0);
  nv2a_method(0, 0x17FC, 0);  // two vertices: nothing
  EXPECT_TRUE(g_tris.empty());
  // The new batch must start empty. If the two vertices of the abandoned batch were kept, the
  // strip would have 6 vertices and 4 triangles instead of 2.
  nv2a_method(0, 0x17FC, 6);
  vertex(0, 0);
  vertex(100, 0);
  vertex(0, 50);
  vertex(100, 60);
  nv2a_method(0, 0x17FC, 0);
  ASSERT_EQ(g_tris.size(), 2u);
  // The second triangle of the strip uses vertices 1, 2 and 3, so its last corner is the fourth
  // vertex sent, (100, 60).
  EXPECT_EQ(pos(g_tris[1].v[2], 0), 100.0f);
  EXPECT_EQ(pos(g_tris[1].v[2], 1), 60.0f);
  EXPECT_EQ(g_tris[1].parity, 1u);
  const Nv2aState& s = nv2a_state();
  EXPECT_EQ(std::memcmp(&s.arrays[0], &before, sizeof before), 0);
  EXPECT_EQ(s.index_count, 0u);
  EXPECT_EQ(s.inline_count, 0u);
}

namespace {
// At namespace scope because the back end's hooks are plain function pointers, so the lambdas
// below cannot capture anything.
std::vector<uint32_t> g_key;
int g_interp_ends = 0;
}  // namespace

TEST_F(BatchTest, TheRecorderMatrixServesOneDrawAndTheOwnMatrixReturns) {
  g_key.clear();
  g_interp_ends = 0;
  // Starts from the CPU back end's table, so the two interpolation hooks are the only entries that
  // differ from normal drawing.
  static BackendOps interpolating = cpu_backend_ops();
  // Called ahead of the transform with a key describing the draw and a matrix it may change in
  // place. The change must last for this draw and no longer.
  interpolating.interp_record_cpu_draw = [](const uint8_t* key, uint32_t bytes, float* m) {
    g_key.resize(bytes / 4);
    std::memcpy(g_key.data(), key, bytes);
    m[0] = 2.0f;  // doubles x
    return true;
  };
  interpolating.interp_end_cpu_draw = [] { ++g_interp_ends; };
  provide_nv2a_ports(&interpolating);
  grid_positions(3);
  uint32_t saved[16];
  std::memcpy(saved, nv2a_state().matrix, sizeof saved);
  draw(5, {0, 1, 2});
  ASSERT_EQ(g_tris.size(), 1u);
  // Vertex 2 has x 20 and the hook doubled it to 40, so the batch was transformed with the changed
  // matrix.
  EXPECT_EQ(pos(g_tris[0].v[2], 0), 40.0f);
  EXPECT_EQ(std::memcmp(nv2a_state().matrix, saved, sizeof saved), 0);
  // The bracket must be closed exactly once for a recorded draw, and the guest's own matrix must
  // be back by then.
  EXPECT_EQ(g_interp_ends, 1);
  ASSERT_EQ(g_key.size(), 12u);
  EXPECT_EQ(g_key[0], nv2a_state().arrays[0].offset);
  EXPECT_EQ(g_key[1], 12u);
  EXPECT_EQ(g_key[2], 3u);
  EXPECT_EQ(g_key[4], 2u);
  EXPECT_EQ(g_key[7], 5u);
  float a0[4];
  // Words 8 to 11 of the key are float bits; they agree with grid vertex 0, whose y is 10 and
  // whose w is filled in as 1.
  std::memcpy(a0, &g_key[8], 16);
  EXPECT_EQ(a0[1], 10.0f);
  EXPECT_EQ(a0[3], 1.0f);

  // Without a matrix the batch is a screen-space batch for the rasteriser.
  nv2a_state().matrix_set = 0;
  draw(5, {0, 1, 2});
  EXPECT_EQ(screen_space_batches(), 1u);
  // Still the one triangle from the first draw: the screen-space path does not go through the
  // triangle probe, so its own counters are what show that it ran.
  EXPECT_EQ(g_tris.size(), 1u);
}

TEST_F(BatchTest, TracesKeepToTheirBudgets) {
  ScopedEnv vtrace("VEXLIN_VSH_TRACE", "2");
  ScopedEnv ffp("VEXLIN_FFP_TRACE", "1");
  reload();
  grid_positions(3);
  LogCapture log;
  // Five identical draws exceed both limits: the vertex trace stops after the 2 it was given, and
  // the fixed-function trace after 4 batches.
  for (int i = 0; i < 5; ++i) draw(5, {0, 1, 2});
  // Fixed-function batches leave the program-batch counter at 0, a multiple of 20000.
  EXPECT_EQ(log.count("[VTRACE] prim 5 n 3 idx 0 1 2"), 2u);
  EXPECT_EQ(log.count("[VTRACE]   out2 pos 20 22 0.5 1"), 2u);
  EXPECT_EQ(log.count("[FFP] batch"), 4u);
  EXPECT_EQ(log.count("[FFP]   v1 (10 13 0.5 1) -> (10 13 0.5, w 1)"), 4u);
}

TEST_F(BatchTest, OversizedAttributeReadsOnlyFourComponents) {
  float_array(0, 4, {1, 2, 3, 4, 5, 6, 7, 8});
  VertexArray a = nv2a_state().arrays[0];
  // A size field can hold more than the four components a vertex attribute has. Element size and
  // fetch must both stop at four, or they would run into the next element.
  a.size = 15;
  a.stride = 16;
  EXPECT_EQ(attribute_element_bytes(a), 16u);
  float out[4];
  // Element 1 starts 16 bytes in, at the second group of four values. The fourth output is the 8
  // stored in the array, not a filled-in 1.
  ASSERT_TRUE(attribute_fetch(a, 1, out, 1.0f));
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[3], 8.0f);
  // Element sizes by type: types 1 and 5 take 2 bytes per component, type 4 takes 1 and type 2
  // takes 4, with the count capped at four, so type 5 with size 9 is 4 x 2 = 8 bytes. Types 0 and
  // 6 are one packed word in the cases here.
  struct Case {
    uint32_t type, size, bytes;
  } cases[] = {{0, 4, 4}, {6, 1, 4}, {1, 3, 6}, {5, 9, 8}, {4, 3, 3}, {4, 12, 4}, {2, 2, 8}, {2, 7, 16}};
  for (const Case& k : cases) EXPECT_EQ(attribute_element_bytes({0, k.type, k.size, 4}), k.bytes) << k.type << "/" << k.size;
}

TEST_F(BatchTest, HelpersReadTheirState) {
  Nv2aState& s = nv2a_state();
  s.aa_sx = 0.5f;
  s.aa_sy = 2.0f;
  // A scale below 1 is read as 1, so 0.5 has no effect, while 2 passes through.
  EXPECT_EQ(aa_scale_x(), 1.0f);
  EXPECT_EQ(aa_scale_y(), 2.0f);
  set_raw_float(0xA10, 0.75f);
  EXPECT_EQ(method_shadow_float(0xA10), 0.75f);
  EXPECT_TRUE(ffp_inline_enabled());
  s.inline_data = 1;
  EXPECT_TRUE(ffp_inline_enabled());
  {
    // The switch matters only while inline data is pending: with it off, inline_data 1 gives false
    // and inline_data 0 gives true again.
    ScopedEnv off("VEXLIN_FFP_INLINE", "0");
    reload();
    EXPECT_FALSE(ffp_inline_enabled());
    s.inline_data = 0;
    EXPECT_TRUE(ffp_inline_enabled());
  }
  // inline_data is 0 here and the answer was true just before, so the transform mode alone turns
  // it to false.
  s.transform_mode = 2;
  EXPECT_FALSE(ffp_inline_enabled());
  // Components of size 4e-6, with either sign, still count as zero, while a vector holding 6e-6
  // and -5e-6 does not.
  const float v[3] = {0.0f, 4e-6f, -4e-6f}, w[3] = {0.0f, 6e-6f, -5e-6f};
  EXPECT_FALSE(nonzero_vec3(v));
  EXPECT_TRUE(nonzero_vec3(w));
}

// A scene drawn through the push buffer reaches the back end as exact vertex lists.
class BatchBackendTest : public BatchTest {
 protected:
  // Published after the base set-up, because that is where g_backend is rebuilt. Tests then switch
  // single answers in g_backend itself.
  void SetUp() override {
    BatchTest::SetUp();
    provide_nv2a_ports(&g_backend);
  }
  // A four-vertex strip with colours through the DMA walker.
  void draw_strip_scene() {
    const uint32_t positions = contig_alloc_any(4 * 12, 16);
    const float p[12] = {10, 10, 0.25f, 110, 10, 0.25f, 10, 90, 0.5f, 110, 90, 0.5f};
    plant_bytes(positions, p, sizeof p);
    const uint32_t colours = contig_alloc_any(16, 16);
    const uint32_t c[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};
    plant_bytes(colours, c, sizeof c);
    uint32_t id[16];
    const float idf[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Push-buffer data is made of 32-bit words, so the floats are sent as their bit patterns, not
    // converted to integers.
    std::memcpy(id, idf, sizeof id);
    PushBufferWriter pb(pb_base_);
    pb.method(0x680, {id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7], id[8], id[9], id[10], id[11], id[12],
                      id[13], id[14], id[15]});
    // The register takes an offset from the start of the contiguous region, so the region's base
    // is subtracted from the guest address.
    pb.method(0x1720, {positions - GUEST_CONTIG_BASE});
    pb.method(0x172C, {colours - GUEST_CONTIG_BASE});
    // Type 2 in the low bits, 3 components from bit 4 and a stride of 12 bytes from bit 8; the
    // colour array below uses type 0, 4 components and a stride of 4.
    pb.method(0x1760, {2u | 3u << 4 | 12u << 8});
    pb.method(0x176C, {0u | 4u << 4 | 4u << 8});
    pb.method(0x17FC, {6});
    // The top byte is the vertex count minus one and the low bits are the first index: 3 means
    // four vertices starting at 0.
    pb.method(0x1810, {0x03000000u});  // indices 0..3
    pb.method(0x17FC, {0});
    walk(pb_base_, pb.pos());
  }
};

TEST_F(BatchBackendTest, IndexedStripReachesTheBackendOnce) {
  draw_strip_scene();
  ASSERT_EQ(g_draws.size(), 1u);
  const RecordedDraw& d = g_draws[0];
  ASSERT_EQ(d.vertices.size(), 4u);
  // Four shared vertices and six indices. The odd triangle stays 1, 2, 3 with no winding swap,
  // which is acceptable because the batch is published as already culled.
  EXPECT_EQ(d.indices, (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
  const float xy[4][2] = {{10, 10}, {110, 10}, {10, 90}, {110, 90}};
  const uint32_t argb[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.vertices[i].x, xy[i][0]);
    EXPECT_EQ(d.vertices[i].y, xy[i][1]);
    EXPECT_EQ(d.vertices[i].rhw, 1.0f);
    EXPECT_EQ(d.vertices[i].diffuse, argb[i]);
    EXPECT_EQ(d.vertices[i].fog, 1.0f);
  }
  EXPECT_EQ(d.publish.already_culled, 1u);
  EXPECT_EQ(d.publish.clip_mode, 0u);
  // The copy in g_draws was taken during the call; the live value must be cleared afterwards so
  // that it cannot affect a later draw.
  EXPECT_EQ(xf_publish().already_culled, 0u);
  EXPECT_EQ(gpu_list_vertex_count(), 0u);
}

TEST_F(BatchBackendTest, PlainListConvertsEachTriangleVertex) {
  ScopedEnv plain("VEXLIN_GPU_INDEXED", "0");
  draw_strip_scene();
  ASSERT_EQ(g_draws.size(), 1u);
  const RecordedDraw& d = g_draws[0];
  ASSERT_EQ(d.vertices.size(), 6u);
  EXPECT_TRUE(d.indices.empty());
  // The strip written out as a plain list is vertices 0, 1, 2, 1, 2, 3, which gives these x and y
  // values.
  const float x[6] = {10, 110, 10, 110, 10, 110};
  const float y[6] = {10, 10, 90, 10, 90, 90};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d.vertices[i].x, x[i]) << i;
    EXPECT_EQ(d.vertices[i].y, y[i]) << i;
  }
  // Entries 1 and 3 are both strip vertex 1, so converting it for two triangles must give the same
  // bytes each time.
  EXPECT_EQ(std::memcmp(&d.vertices[1], &d.vertices[3], sizeof(GpuVertex)), 0);
}

TEST_F(BatchBackendTest, BackendClipsWhenItsClipPathIsReady) {
  // With the back end clipping, the batch is sent with clip_mode 3. Faces are still culled on this
  // side before the hand-over, as the second half of the test shows.
  g_backend.gpu_clip_ready = &ready;
  nv2a_method(0, 0x308, 1);      // culling on
  nv2a_method(0, 0x39C, 0x405);  // back faces
  nv2a_method(0, 0x3A0, 0x900);
  draw_strip_scene();
  ASSERT_EQ(g_draws.size(), 1u);
  const RecordedDraw& d = g_draws[0];
  EXPECT_EQ(d.publish.clip_mode, 3u);
  // Both strip triangles face the same way on screen; the second is odd, so swapped for the back end.
  EXPECT_EQ(d.indices, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2}));

  // Cull the front side: nothing left, nothing drawn.
  g_draws.clear();
  nv2a_method(0, 0x39C, 0x404);
  draw_strip_scene();
  EXPECT_TRUE(g_draws.empty());
  // Both triangles of the strip were culled, and a batch left with no triangles must not cause an
  // empty draw call.
  EXPECT_EQ(gpu_vsh_stats().clip_culled, 2u);

  ScopedEnv off("VEXLIN_GPU_CLIP", "0");
  reload();
  // The face state still culls the front, which would drop the strip again, so culling is turned
  // off to isolate the effect of the clip switch.
  nv2a_method(0, 0x308, 0);
  draw_strip_scene();
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].publish.clip_mode, 0u);
}

TEST_F(BatchBackendTest, LinesReachTheBackEndUnderEveryCullMode) {
  // Face culling is for polygons: a line strip reaches the back end whatever faces are culled, and
  // never through the back end's clip path (which culls by the face state).
  g_backend.gpu_clip_ready = &ready;
  nv2a_method(0, 0x308, 1);
  for (uint32_t face : {0x404u, 0x405u, 0x408u}) {
    g_draws.clear();
    nv2a_method(0, 0x39C, face);
    // No matrix is sent in this push buffer; the identity from the set-up still applies and keeps
    // the positions as given.
    const uint32_t positions = contig_alloc_any(3 * 12, 16);
    const float p[9] = {10, 10, 0.5f, 110, 10, 0.5f, 110, 90, 0.5f};
    plant_bytes(positions, p, sizeof p);
    PushBufferWriter pb(pb_base_);
    pb.method(0x1720, {positions - GUEST_CONTIG_BASE});
    pb.method(0x1760, {2u | 3u << 4 | 12u << 8});
    pb.method(0x17FC, {4});
    pb.method(0x1810, {0x02000000u});  // indices 0..2
    pb.method(0x17FC, {0});
    walk(pb_base_, pb.pos());
    ASSERT_EQ(g_draws.size(), 1u) << std::hex << face;
    // Two segments, each a quad of two triangles, make 2 x 2 x 3 = 12 indices.
    EXPECT_EQ(g_draws[0].indices.size(), 12u) << std::hex << face;
    EXPECT_EQ(g_draws[0].publish.clip_mode, 0u);
    // Marks the quads as settled, so the back end does not apply the face state to them after all.
    EXPECT_EQ(g_draws[0].publish.already_culled, 1u);
  }
}

TEST_F(BatchBackendTest, TextureScaleAndTheTexturedFlagFollowTheBatch) {
  // Stage 0: an 8x4 swizzled A8R8G8B8 texture; texture coordinates scale to texels.
  const uint32_t texels = contig_alloc_any(256, 256);
  texture_method(0x1B00, texels - GUEST_CONTIG_BASE);
  // The dimensions are stored as powers of two: 3 at bit 20 gives a width of 8 and 2 at bit 24 a
  // height of 4.
  texture_method(0x1B04, 0x06u << 8 | 3u << 20 | 2u << 24 | 1u << 16);
  ASSERT_TRUE(texture_stage(0).valid);
  draw_strip_scene();  // no texture-coordinate array: untextured
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_FALSE(g_draws[0].textured);

  g_draws.clear();
  // Attribute 9 is the array that texture stage 0 takes its coordinates from. It is set up outside
  // the push buffer and stays enabled while the scene sets its own two arrays.
  float_array(9, 2, {0.5f, 0.25f, 1, 0, 0, 1, 1, 1});
  draw_strip_scene();
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_TRUE(g_draws[0].textured);
  ASSERT_EQ(g_draws[0].vertices.size(), 4u);
  // u is 0.5 x 8 = 4 and v is 0.25 x 4 = 1, while texcoord0 keeps the unscaled 0.5.
  EXPECT_EQ(g_draws[0].vertices[0].u, 4.0f);
  EXPECT_EQ(g_draws[0].vertices[0].v, 1.0f);
  EXPECT_EQ(g_draws[0].vertices[0].texcoord0[0], 0.5f);
  EXPECT_EQ(g_draws[0].vertices[3].v, 4.0f);
}

TEST_F(BatchBackendTest, ConvertedVerticesNeverOutliveTheirBatch) {
  // The results must be the same with the conversion cache on and off. With it on, a vertex
  // converted for the first draw must not be reused for the same index in the second.
  for (const char* cache : {"1", "0"}) {
    ScopedEnv plain("VEXLIN_GPU_INDEXED", "0");
    ScopedEnv conv("VEXLIN_XF_CONVCACHE", cache);
    reload();
    g_draws.clear();
    grid_positions(4);
    draw(6, {0, 1, 2, 3});
    float_array(0, 3, {1, 2, 0.5f, 3, 4, 0.5f, 5, 7, 0.5f, 8, 12, 0.5f});  // same slots, new positions
    draw(6, {0, 1, 2, 3});
    ASSERT_EQ(g_draws.size(), 2u) << cache;
    ASSERT_EQ(g_draws[1].vertices.size(), 6u);
    // The list runs 0, 1, 2, 1, 2, 3, so entry 5 is index 3 and entry 3 is index 1: x goes from 30
    // to 8, and y of index 1 is 4.
    EXPECT_EQ(g_draws[0].vertices[5].x, 30.0f) << cache;
    EXPECT_EQ(g_draws[1].vertices[5].x, 8.0f) << cache;
    EXPECT_EQ(g_draws[1].vertices[3].y, 4.0f) << cache;
  }
}

// GPU vertex-program batches, with the recording back end answering that its programs are ready.
class GpuVshTest : public BatchBackendTest {
 protected:
  void SetUp() override {
    BatchBackendTest::SetUp();
    g_backend.gpu_vsh_ready = &ready;
    nv2a_method(0, 0x1E60, 1);  // combiner state written
    vshp::load_program({vshp::mac(VSH_MAC_MOV, vshp::O(0), vshp::V(0))});
    nv2a_state().transform_mode = 2;
  }
  // Puts the current program's hash into the table entry of the wanted class, so the class follows
  // from the table and not from what the program does. Call it after load_program, and again after
  // reload(), as the tests here do.
  void bind_class(int32_t cls) {
    for (int i = 0; i < GPU_VSH_PROGRAMS; ++i)
      if (gpu_vsh_program_table()[i].program_class == cls) gpu_vsh_program_table()[i].hash = vsh_program_hash();
  }
};

TEST_F(GpuVshTest, UnknownProgramsShortBatchesAndTheSwitchDecline) {
  grid_positions(4);
  draw(5, {0, 1, 2});  // unknown program: the CPU transforms it
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].program.program_class, 0);
  EXPECT_EQ(g_draws[0].vertex_count, 3u);
  // Three CPU transforms show that the batch fell back to the interpreter and still reached the
  // back end as ordinary vertices.
  EXPECT_EQ(batch_stats().vertex_transforms, 3u);

  bind_class(2);
  nv2a_state().index_count = 2;
  nv2a_state().primitive = 5;
  // Called directly, so the answer can be read: 0 means the batch is declined and left to the CPU
  // path. A batch of two indices is too short to take.
  EXPECT_EQ(gpu_vsh_batch(2), 0);
  {
    ScopedEnv off("VEXLIN_GPU_VSH", "0");
    reload();
    bind_class(2);
    nv2a_state().index_count = 3;
    EXPECT_EQ(gpu_vsh_batch(3), 0);
  }
  reload();
  bind_class(2);
  g_backend.gpu_vsh_ready = &not_ready;  // the back end's programs are not there
  EXPECT_EQ(gpu_vsh_batch(3), 0);
  g_backend.gpu_vsh_ready = &ready;
  // The same state that was declined a moment ago is accepted, so the back end's answer was the
  // only thing in the way.
  EXPECT_EQ(gpu_vsh_batch(3), 1);
}

TEST_F(GpuVshTest, ClassOneBatchPublishesDistinctInputsAndATriangleList) {
  bind_class(1);
  float_array(0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  float_array(1, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});  // normals
  float_array(2, 2, {0, 0, 0, 0, 0, 0, 0, 0});              // texture coordinates all zero
  set_constant(100, 0.5f, 0, 0, 1);                          // not black
  set_constant(101, 0, 0, 0, 0);                              // t1 = (0, c102.w, 0)
  set_constant(102, 0, 0, 0, 0);
  // Five indices name four distinct vertices, so four sets of inputs are published, in order of
  // first appearance.
  draw(6, {0, 1, 2, 3, 2});  // a strip that repeats index 2
  ASSERT_EQ(g_draws.size(), 1u);
  const RecordedDraw& d = g_draws[0];
  EXPECT_TRUE(d.vertices_null);
  EXPECT_EQ(d.vertex_count, 4u);
  EXPECT_EQ(d.program.program_class, 1);
  EXPECT_EQ(d.program.attribute_count, 3u);
  // The odd triangle 1, 2, 3 is sent as 1, 3, 2 to keep its winding. The last one, 2, 3, 2, has no
  // area but stays in the list.
  EXPECT_EQ(d.indices, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2, 2, 3, 2}));
  ASSERT_EQ(d.program_inputs.size(), 4u * 12u);
  // Each vertex takes 3 attributes x 4 floats = 12 floats, so vertex 3 starts at 36. The array
  // gives three components, and the fourth is filled with 1.
  EXPECT_EQ(d.program_inputs[12 * 3 + 0], 10.0f);  // vertex 3, attribute 0
  EXPECT_EQ(d.program_inputs[12 * 3 + 3], 1.0f);
  EXPECT_EQ(d.program_inputs[12 * 3 + 6], 1.0f);  // attribute 1's z
  EXPECT_EQ(d.program.t0_zero, 1);
  EXPECT_EQ(d.program.t1_zero, 1);
  EXPECT_EQ(d.program.black, 0);
  EXPECT_EQ(d.program.constants[4 + 4][0], 0.5f);  // c100
  EXPECT_EQ(d.program.clip_mode, 3u);
  EXPECT_EQ(gpu_vsh_published().program_class, 0);  // cleared after the draw
  // The CPU transformed nothing: the back end received raw inputs and runs the program itself.
  EXPECT_EQ(batch_stats().vertex_transforms, 0u);
  EXPECT_EQ(gpu_vsh_stats().gpu_batches[1], 1u);

  // A light direction that meets the normals makes t1 non-zero.
  g_draws.clear();
  set_constant(101, 0, 0, -1, 0);
  draw(5, {0, 1, 2});
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].program.t1_zero, 0);
}

TEST_F(GpuVshTest, ColourClassesTestTheirColourAndTextureAttributes) {
  bind_class(4);
  float_array(0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  float_array(2, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1});
  colour_array(4, {0xFF000000u, 0x80000000u, 0xFF000000u});  // black with any alpha
  // A single non-zero coordinate, on the last vertex, is enough to clear t0_zero for the whole
  // batch.
  float_array(5, 2, {0, 0, 0, 0, 0.5f, 0});
  draw(5, {0, 1, 2});
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].program.program_class, 4);
  EXPECT_EQ(g_draws[0].program.attribute_count, 4u);
  EXPECT_EQ(g_draws[0].program.black, 1);
  EXPECT_EQ(g_draws[0].program.t0_zero, 0);

  g_draws.clear();
  // One vertex with the lowest colour bit set makes the batch non-black; alpha plays no part in
  // the test.
  colour_array(4, {0xFF000000u, 0xFF000001u, 0xFF000000u});
  draw(5, {0, 1, 2});
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].program.black, 0);
}

TEST_F(GpuVshTest, BlackBatchesOfTheFirstTwoClassesAreSkipped) {
  bind_class(2);
  grid_positions(3);
  // For this class the colour comes from constant 100. Its alpha of 0.7 does not matter, because
  // red, green and blue decide whether the batch is black.
  set_constant(100, 0, 0, 0, 0.7f);
  draw(5, {0, 1, 2});
  EXPECT_TRUE(g_draws.empty());
  EXPECT_EQ(gpu_vsh_stats().black_skipped[2], 1u);
  // A skipped batch still counts as a program batch, although nothing is transformed or drawn for
  // it.
  EXPECT_EQ(batch_stats().program_batches, 1u);

  set_constant(100, 0, 0, 0.002f, 1);  // 0.002 x 255 + 0.5 truncates to 1: not black
  draw(5, {0, 1, 2});
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].program.black, 0);
  EXPECT_EQ(gpu_vsh_stats().gpu_batches[2], 1u);

  ScopedEnv off("VEXLIN_GPU_SKIPBLACK", "0");
  reload();
  // The class is bound again because reload() came after the earlier binding; without it the
  // program would be unknown and take the CPU path.
  bind_class(2);
  set_constant(100, 0, 0, 0, 1);
  g_draws.clear();
  draw(5, {0, 1, 2});
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].program.black, 1);  // drawn, flagged for the back end
}

TEST_F(GpuVshTest, VerificationRunsTheInterpreterOnTheFirstDistinctVertices) {
  ScopedEnv verify("VEXLIN_GPU_VSH_VERIFY", "1");
  reload();
  // The second instruction copies attribute 2 to output 9, the first texture-coordinate set, so
  // the interpreter's results can be traced back to the arrays below.
  vshp::load_program({vshp::mac(VSH_MAC_MOV, vshp::O(0), vshp::V(0)), vshp::mac(VSH_MAC_MOV, vshp::O(9), vshp::V(2))});
  bind_class(1);
  float_array(0, 4, {1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 1});
  float_array(2, 2, {0.25f, 0.5f, 0, 0, 0, 0});
  set_constant(100, 1, 1, 1, 1);  // not a black batch
  draw(5, {2, 0, 1});
  ASSERT_EQ(g_draws.size(), 1u);
  const GpuVshBatch& b = g_draws[0].program;
  ASSERT_EQ(b.verify_count, 3u);
  // The recorder copied just the pointer, so these checks also need the verification records to
  // stay in place after the draw returns.
  ASSERT_NE(b.verify, nullptr);
  // In first-appearance order: index 2, then 0, then 1.
  EXPECT_EQ(b.verify[0].position[0], 7.0f);
  EXPECT_EQ(b.verify[1].position[2], 3.0f);
  // Index 0 has texture coordinates; its empty set 1 repeats set 0.
  EXPECT_EQ(b.verify[1].texcoord[0][0], 0.25f);
  EXPECT_EQ(b.verify[1].texcoord[1][1], 0.5f);
  // Record 0 is index 2, whose own coordinates are zero, so the repeated set is zero as well.
  EXPECT_EQ(b.verify[0].texcoord[1][0], 0.0f);
  EXPECT_EQ(b.verify[0].fog, 1.0f);
}
