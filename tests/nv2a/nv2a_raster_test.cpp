// The CPU rasteriser (set-up, coverage, depth, alpha, blending, colour mask, swizzled targets,
// workers) and the screen-space path with its flat rasteriser.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nv2a/cpu_backend/nv2a_depth.h"
#include "nv2a/cpu_backend/nv2a_flat_raster.h"
#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "nv2a/vertex/nv2a_screen_space.h"
#include "platform/platform.h"
#include "tests/nv2a/nv2a_vertex_fixture.h"

namespace {

constexpr uint32_t SENTINEL = 0x5EA15EA1u;

VshOutput vtx(float x, float y, float z = 0.5f, float w = 1.0f, uint32_t argb = 0xFFFFFFFFu) {
  VshOutput v{};
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  v.position[3] = w;
  v.diffuse[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  v.diffuse[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  v.diffuse[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  v.diffuse[3] = static_cast<float>(argb >> 24) / 255.0f;
  return v;
}

struct GpuRecord {
  std::vector<GpuVertex> vertices;
  uint32_t draws = 0;
};
GpuRecord g_gpu;
void record_draw(const TargetAndState*, const GpuDrawBatch* b) {
  ++g_gpu.draws;
  g_gpu.vertices.assign(b->vertices, b->vertices + b->vertex_count);
}
const BackendOps kRecordingBackend = recording_backend(&record_draw);

class RasterTest : public VertexTest {
 protected:
  void SetUp() override {
    VertexTest::SetUp();
    g_gpu = GpuRecord{};
  }
  static void m(uint32_t method, uint32_t param) { nv2a_method(0, method, param); }
  // A colour surface of `rows` rows in the contiguous window, filled with the sentinel, bound
  // with clip (x, w) x (y, h). Returns its guest address.
  uint32_t surface(uint32_t format, uint32_t pitch, uint32_t x, uint32_t w, uint32_t y, uint32_t h,
                   uint32_t rows = 0, uint32_t extra_bytes = 0x1000) {
    const uint32_t bytes = pitch * (rows ? rows : y + h) + extra_bytes;
    const uint32_t a = contig_alloc_any(bytes, 0x1000);
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) plant<uint32_t>(a + i, SENTINEL);
    m(0x208, format);
    m(0x20C, pitch);
    m(0x210, a - GUEST_CONTIG_BASE);
    m(0x200, (w << 16) | x);
    m(0x204, (h << 16) | y);
    return a;
  }
  static uint32_t px32(uint32_t a, uint32_t pitch, uint32_t x, uint32_t y) {
    return guest_read<uint32_t>(a + y * pitch + x * 4);
  }
  static void tri(const VshOutput& a, const VshOutput& b, const VshOutput& c) { emit_triangle(&a, &b, &c); }
  // One colour and depth at all three corners.
  static void flat_tri(float x0, float y0, float x1, float y1, float x2, float y2, float z, uint32_t argb) {
    tri(vtx(x0, y0, z, 1.0f, argb), vtx(x1, y1, z, 1.0f, argb), vtx(x2, y2, z, 1.0f, argb));
  }
  // The switches of a run that compares thread counts: the thread count, and every run waking as
  // many workers as it has tiles whatever its area, so that small test surfaces are shared too.
  struct ThreadsRun {
    ScopedEnv threads;
    ScopedEnv every_worker{"VEXLIN_RASTER_AREA_PER_THREAD", "0"};
    explicit ThreadsRun(const char* count) : threads("VEXLIN_RASTER_THREADS", count) {}
  };
  // Raster threads started afresh from the switch value `threads` (kept as long as the returned
  // value) and the occlusion count on from zero: one run of a test that compares thread counts.
  static std::unique_ptr<ThreadsRun> counted_threads_run(const char* threads) {
    auto env = std::make_unique<ThreadsRun>(threads);
    raster_threads_shutdown();
    nv2a_state().pixel_count_enable = 1;
    nv2a_state().report_value = 0;
    return env;
  }
  // What 128x128 pixels (four tiles) show after 3 * RASTER_QUEUE_CAPACITY flat triangles, each its
  // own colour, drawn with raster threads `threads`: `place` gives triangle i's corner and size
  // (x, y, w, h) from the generator. Also the occlusion count and the queues handed on.
  struct QueuedFrame {
    std::vector<uint8_t> bytes;
    uint32_t count = 0, hand_offs = 0;
  };
  using Placement = std::function<std::array<float, 4>(uint32_t, std::mt19937&)>;
  QueuedFrame queued_frame(const char* threads, const Placement& place) {
    SCOPED_TRACE(threads);
    const auto env = counted_threads_run(threads);
    const uint32_t a = surface(0x8, 128 * 4, 0, 128, 0, 128);
    const uint32_t hand_offs = raster_draw_stats().queue_hand_offs;
    std::mt19937 rng(4242);
    for (uint32_t i = 0; i < 3 * RASTER_QUEUE_CAPACITY; ++i) {
      const auto [x, y, w, h] = place(i, rng);
      flat_tri(x, y, x + w, y, x, y + h, 0.5f, 0xFF000000u | (i * 2654435761u >> 8));
    }
    raster_flush_queue();
    QueuedFrame f;
    const uint8_t* bytes = static_cast<const uint8_t*>(g2h(a));
    f.bytes.assign(bytes, bytes + 128 * 4 * 128);
    f.count = nv2a_state().report_value;
    f.hand_offs = raster_draw_stats().queue_hand_offs - hand_offs;
    raster_threads_shutdown();
    return f;
  }
  // The frame of one raster thread and of four are the same, and the runs were handed on.
  void expect_queue_order(const Placement& place) {
    const QueuedFrame one = queued_frame("1", place), four = queued_frame("4", place);
    EXPECT_GE(four.hand_offs, 2u);
    EXPECT_EQ(one.bytes, four.bytes);
    EXPECT_EQ(one.count, four.count);
    EXPECT_GT(one.count, 3 * RASTER_QUEUE_CAPACITY * 200u);
  }
  // Depth writes on against the host buffer of zeta offset `zeta`, with the given test.
  static void depth_state(uint32_t zeta, uint32_t test_enable, uint32_t func) {
    Nv2aState& s = nv2a_state();
    s.zeta_offset = zeta;
    s.depth_test_enable = test_enable;
    s.depth_mask = 1;
    s.depth_func = func;
  }
  // A fresh rasteriser and host depth buffer for a run with the depth blocks on or off (the
  // reference), a w x h 32-bit surface at `a`, and a less-or-equal test with writes over a
  // buffer cleared (over the clip box) by the Z24S8 word `clear`. The switch lives as long as
  // the returned value.
  std::unique_ptr<ScopedEnv> depth_block_run(bool blocks_off, uint32_t w, uint32_t h, uint32_t zeta, uint32_t clear,
                                             uint32_t& a) {
    std::unique_ptr<ScopedEnv> env;
    if (blocks_off) env = std::make_unique<ScopedEnv>("VEXLIN_RASTER_NO_DEPTH_BLOCKS", "1");
    const Subsystem* const backend[] = {&cpu_backend_subsystem()};
    reset_subsystem_set(backend);
    a = surface(0x8, w * 4, 0, w, 0, h);
    depth_state(zeta, 1, 0x203);
    Nv2aState& s = nv2a_state();
    s.clear_rect_flags = 0;
    s.zstencil_clear_value = clear;
    clear_depth_buffer();
    return env;
  }
  // A stage-0 texture of linear A8R8G8B8 texels (format 0x12).
  static constexpr uint32_t UNDECODABLE_FORMAT = 0x7F;
  static void linear_texture(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels, uint32_t format = 0x12) {
    const uint32_t a = contig_alloc_any(w * h * 4 + 256, 256);
    plant_bytes(a, texels.data(), texels.size() * 4);
    texture_method(0x1B00, a - GUEST_CONTIG_BASE);
    texture_method(0x1B04, format << 8 | 1u << 16);
    texture_method(0x1B08, 0x0303);
    texture_method(0x1B10, (w * 4) << 16);
    texture_method(0x1B1C, w << 16 | h);
  }
};

// ---------------------------------------------------------------- coverage and set-up

TEST_F(RasterTest, SharedEdgeIsDrawnOnceAndCountedForTheReport) {
  const uint32_t a = surface(0x8, 64, 0, 16, 0, 8);
  Nv2aState& s = nv2a_state();
  s.pixel_count_enable = 1;
  // A 4x4 square cut along its diagonal: the four pixel centres on the diagonal belong to one.
  tri(vtx(0, 0), vtx(4, 0), vtx(4, 4));
  tri(vtx(0, 0), vtx(4, 4), vtx(0, 4));
  EXPECT_EQ(raster_queued_count(), 2u);
  raster_flush_queue();
  EXPECT_EQ(raster_queued_count(), 0u);
  EXPECT_EQ(s.report_value, 16u);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      EXPECT_EQ(px32(a, 64, x, y), x < 4 && y < 4 ? 0xFFFFFFFFu : SENTINEL) << x << "," << y;
  const RasterDrawStats& d = raster_draw_stats();
  EXPECT_EQ(d.raster_written, 16u);
  EXPECT_EQ(d.pixels_written, 16u);
  EXPECT_EQ(d.triangles_rasterised, 2u);
  EXPECT_EQ(d.brightest, 0xFFFFFFFFu);
  EXPECT_TRUE(s.displayed_chosen);
}

// An additively blended quad of two triangles adds its colour to every pixel exactly once: no
// pixel centre on the shared diagonal is blended twice or left out, whichever diagonal splits
// it, in which winding and vertex order, through the perspective path and the flat one.
TEST_F(RasterTest, BlendedQuadHasNoDoublyBlendedDiagonal) {
  struct Quad {
    float w, h;     // corners (0, 0) .. (w, h); each diagonal crosses pixel centres
    bool other;     // split along (w, 0)-(0, h) in place of (0, 0)-(w, h)
    bool reversed;  // both triangles wound the other way
    bool rotated;   // the vertices of each triangle start at another corner
  };
  std::vector<Quad> quads;
  for (const auto& [w, h] : {std::pair{4.0f, 4.0f}, std::pair{6.0f, 2.0f}})
    for (int bits = 0; bits < 8; ++bits) quads.push_back({w, h, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0});
  constexpr uint32_t ADD = 0x10101010u;
  for (const bool flat : {false, true})
    for (const Quad& q : quads) {
      const uint32_t a = surface(0x8, 64, 0, 16, 0, 8);
      for (uint32_t i = 0; i < 64 * 8; i += 4) plant<uint32_t>(a + i, 0);
      Nv2aState& s = nv2a_state();
      s.blend_enable = 1;
      s.blend_src = 1;  // one
      s.blend_dst = 1;  // one
      s.blend_equation = 0x8006;  // add
      const float p00[2] = {0, 0}, p10[2] = {q.w, 0}, p11[2] = {q.w, q.h}, p01[2] = {0, q.h};
      const float* t1[3] = {p00, p10, p11};
      const float* t2[3] = {p00, p11, p01};
      if (q.other) {
        t1[0] = p10, t1[1] = p11, t1[2] = p01;
        t2[0] = p10, t2[1] = p01, t2[2] = p00;
      }
      for (const float** t : {t1, t2}) {
        if (q.reversed) std::swap(t[1], t[2]);
        if (q.rotated) std::rotate(t, t + 1, t + 3);
        if (flat) {
          const float xy[6] = {t[0][0], t[0][1], t[1][0], t[1][1], t[2][0], t[2][1]};
          raster_flat_triangle(xy, ADD);
        } else {
          VshOutput v[3];
          for (int k = 0; k < 3; ++k) v[k] = vtx(t[k][0], t[k][1], 0.5f, 1.0f, ADD);
          tri(v[0], v[1], v[2]);
        }
      }
      raster_flush_queue();
      uint32_t wrong = 0;
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
          wrong += px32(a, 64, x, y) != (x < q.w && y < q.h ? ADD : 0u);
      EXPECT_EQ(wrong, 0u) << (flat ? "flat " : "") << q.w << "x" << q.h << " other " << q.other << " reversed "
                           << q.reversed << " rotated " << q.rotated;
    }
}

TEST_F(RasterTest, CoveredPixelsAreExactlyThoseOfTheEdgeFormulas) {
  // Random, sliver, near-collinear, centre-aligned and partly off-surface triangles, each drawn
  // alone; the covered set must be the pixels whose three edge values share a sign (a zero
  // counting on the edges that own their centres). The last kinds aim at the walk's 8x8 block
  // decisions: edges along block borders and through the centres of a block's first or last
  // pixels (where only the tie rule decides), edges through the surface from vertices millions
  // of pixels away (where the float edge values round by more than a pixel's step), and vertices
  // near the float limit (infinite and NaN edge values).
  constexpr uint32_t W = 48, H = 40, pitch = W * 4;
  const uint32_t a = surface(0x8, pitch, 0, W, 0, H);
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> coord(-12.0f, 60.0f), tiny(-0.01f, 0.01f), inside(0.0f, 48.0f);
  std::uniform_int_distribution<int> cell(-4, 52), kind(0, 7), block(-1, 7), offset(0, 3);
  constexpr float BORDER_OFFSETS[4] = {0.0f, 0.5f, -0.5f, 4.0f}, HUGE_X[3] = {-2e38f, 2e38f, 20.0f},
                  NEAR_BAND_Y[3] = {0.5f, 1.0f, 1.9f};
  for (int n = 0; n < 1200; ++n) {
    float p[6];
    switch (kind(rng)) {
      case 0:  // anywhere
        for (float& v : p) v = coord(rng);
        break;
      case 1:  // on pixel centres and corners
        for (float& v : p) v = static_cast<float>(cell(rng)) + (rng() & 1 ? 0.5f : 0.0f);
        break;
      case 2:  // a sliver along a long edge
        p[0] = coord(rng), p[1] = coord(rng), p[2] = coord(rng), p[3] = coord(rng);
        p[4] = (p[0] + p[2]) * 0.5f + tiny(rng), p[5] = (p[1] + p[3]) * 0.5f + tiny(rng);
        break;
      case 3:  // huge coordinates reaching over the surface
        for (float& v : p) v = coord(rng) * 1e5f;
        break;
      case 4:  // thin and tall
        p[0] = coord(rng), p[1] = -5.0f, p[2] = p[0] + tiny(rng) * 50.0f, p[3] = 50.0f, p[4] = coord(rng),
        p[5] = coord(rng);
        break;
      case 5:  // on block borders, or the centres of the pixels on either side of them
        for (float& v : p) v = static_cast<float>(8 * block(rng)) + BORDER_OFFSETS[offset(rng)];
        break;
      case 6: {  // x near the float limit, y on band rows or within two rows of a band: edge
                 // differences overflow to infinities, and 0 times infinity gives NaN on the
                 // rows through a vertex
        const bool flat = rng() & 1;
        const float band_y = static_cast<float>(8 * block(rng));
        for (int k = 0; k < 3; ++k) {
          p[2 * k] = HUGE_X[(k + n) % 3];
          p[2 * k + 1] = band_y + (flat ? NEAR_BAND_Y[(k + n / 3) % 3] : BORDER_OFFSETS[offset(rng)]);
        }
        break;
      }
      default: {  // an edge through the surface between vertices millions of pixels away
        const float x = inside(rng), y = inside(rng), dx = coord(rng), dy = coord(rng), far = 1e6f;
        p[0] = x + dx * far, p[1] = y + dy * far, p[2] = x - dx * far, p[3] = y - dy * far;
        p[4] = x + (rng() & 1 ? dy : -dy) * far * 0.5f + tiny(rng), p[5] = y + (rng() & 1 ? dx : -dx) * far * 0.5f;
        break;
      }
    }
    // A drawn pixel is any other value (a triangle of infinite area shades its pixels black).
    for (uint32_t i = 0; i < pitch * H; i += 4) plant<uint32_t>(a + i, SENTINEL);
    tri(vtx(p[0], p[1]), vtx(p[2], p[3]), vtx(p[4], p[5]));
    raster_flush_queue();
    const float xa = p[0], ya = p[1], xb = p[2], yb = p[3], xc = p[4], yc = p[5];
    const float s = (xb - xa) * (yc - ya) - (yb - ya) * (xc - xa);
    const float lx = std::floor(std::min({xa, xb, xc})), hx = std::ceil(std::max({xa, xb, xc}));
    const float ly = std::floor(std::min({ya, yb, yc})), hy = std::ceil(std::max({ya, yb, yc}));
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        const float ec = (xb - xa) * (py - ya) - (yb - ya) * (px - xa);
        const float eb = (xa - xc) * (py - yc) - (px - xc) * (ya - yc);
        const float ea = (xc - xb) * (py - yb) - (yc - yb) * (px - xb);
        const bool in_box = x >= lx && x < hx && y >= ly && y < hy;
        const bool expected = s != 0.0f && in_box && edges_cover(ea, eb, ec, edge_ties(xa, ya, xb, yb, xc, yc));
        mismatches += (px32(a, pitch, x, y) != SENTINEL) != expected;
      }
    EXPECT_EQ(mismatches, 0u) << n << ": " << xa << "," << ya << " " << xb << "," << yb << " " << xc << "," << yc;
  }
}

TEST_F(RasterTest, BoxIsClippedToTheSurfaceAndTheHostDepthArea) {
  // A 1920-wide surface: a triangle reaching x = 1500 stops at column 1279.
  const uint32_t pitch = 1920 * 4;
  const uint32_t a = surface(0x8, pitch, 0, 1920, 0, 2, 3);
  tri(vtx(1200, 0), vtx(1500, 0), vtx(1500, 40));
  tri(vtx(1200, 0), vtx(1500, 40), vtx(1200, 40));
  raster_flush_queue();
  EXPECT_EQ(px32(a, pitch, 1279, 1), 0xFFFFFFFFu);
  EXPECT_EQ(px32(a, pitch, 1280, 1), SENTINEL);
  EXPECT_EQ(px32(a, pitch, 1279, 2), SENTINEL);  // below the clip rectangle
  // Entirely outside: counted off-surface, nothing queued.
  tri(vtx(-50, 0), vtx(-10, 0), vtx(-10, 1));
  EXPECT_EQ(raster_draw_stats().triangles_off_surface, 1u);
  EXPECT_EQ(raster_queued_count(), 0u);
  EXPECT_EQ(raster_draw_stats().triangles_drawn, 2u);
}

// A depth clear of one half of a 640 x 480 surface (one view of a split screen) holds the draws
// that follow to that half's rows, until another clear of the surface; a colour clear of another
// surface leaves the band alone. Each triangle crosses the middle edge (rows 200 to 279).
TEST_F(RasterTest, DrawsAfterAHalfClearStayInsideThatHalf) {
  constexpr uint32_t pitch = 640 * 4;
  const uint32_t a = surface(0x8, pitch, 0, 640, 0, 480);
  const uint32_t other = contig_alloc_any(pitch * 480, 0x1000);
  struct Case {
    const char* what;
    uint32_t surface;      // the surface cleared
    uint32_t flags;        // of the clear
    uint32_t rows;         // first row | last row << 16
    int32_t first, end;    // rows of the triangle that are drawn
  } cases[] = {
      {"top half", a, 0x03, 239u << 16, 200, 240},
      {"bottom half", a, 0x01, 479u << 16 | 240, 240, 280},
      {"a colour clear of another surface leaves the bottom band", other, 0xF0, 479u << 16, 240, 280},
      {"a colour clear of the whole surface ends the band", a, 0xF0, 479u << 16, 200, 280},
  };
  uint32_t colour = 0xFF102030u;
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < pitch * 480; i += 4) plant<uint32_t>(a + i, SENTINEL);
    m(0x214, 0x10000);  // a zeta surface for the depth clears
    m(0x210, c.surface - GUEST_CONTIG_BASE);
    m(0x1D98, 0x027F0000);
    m(0x1D9C, c.rows);
    m(0x1D94, c.flags);
    m(0x210, a - GUEST_CONTIG_BASE);
    m(0x214, 0);
    if (c.surface == a && (c.flags & 0xF0))
      for (uint32_t i = 0; i < pitch * 480; i += 4) plant<uint32_t>(a + i, SENTINEL);
    colour += 0x00010203u;
    flat_tri(100, 200, 300, 200, 100, 280, 0.5f, colour);
    flat_tri(300, 200, 300, 280, 100, 280, 0.5f, colour);
    raster_flush_queue();
    for (int32_t y = 190; y < 290; ++y) {
      const bool drawn = y >= c.first && y < c.end;
      EXPECT_EQ(px32(a, pitch, 150, uint32_t(y)), drawn ? colour : SENTINEL) << c.what << ", row " << y;
    }
    EXPECT_EQ(px32(a, pitch, 99, uint32_t(c.first)), SENTINEL) << c.what;
    EXPECT_EQ(px32(a, pitch, 299, uint32_t(c.end - 1)), colour) << c.what;
  }
}

TEST_F(RasterTest, LinearRowsNeverPassThePitch) {
  // The clip is wider than a row's pitch: pixels past the pitch would land in the next row, or
  // past the guarded range on the last row.
  const uint32_t a = surface(0x8, 16, 0, 8, 0, 2, 0, 64);
  tri(vtx(0, 0), vtx(8, 0), vtx(8, 2));
  tri(vtx(0, 0), vtx(8, 2), vtx(0, 2));
  raster_flush_queue();
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_read<uint32_t>(a + 4 * i), 0xFFFFFFFFu) << i;
  for (uint32_t i = 8; i < 16; ++i) EXPECT_EQ(guest_read<uint32_t>(a + 4 * i), SENTINEL) << i;
}

TEST_F(RasterTest, RefusedSurfaceDropsTheTriangle) {
  plant<uint32_t>(0x20000, 0x12345678);
  m(0x208, 0x8);
  m(0x20C, 64);
  m(0x210, 0x20000);  // inside the title image
  m(0x200, 16u << 16);
  m(0x204, 4u << 16);
  tri(vtx(0, 0), vtx(8, 0), vtx(0, 4));
  raster_flush_queue();
  EXPECT_EQ(guest_read<uint32_t>(0x80020000u), 0x12345678u);
  EXPECT_EQ(raster_draw_stats().triangles_drawn, 0u);
}

TEST_F(RasterTest, StateChangeQueuesOnAndEachTriangleKeepsItsState) {
  const uint32_t a = surface(0x8, 64, 0, 16, 0, 4);
  flat_tri(0, 0, 2, 0, 0, 2, 0.5f, 0xFF0000FFu);
  EXPECT_EQ(raster_queued_count(), 1u);
  nv2a_state().colour_mask = 0x00000100;  // green only: the first triangle keeps its own mask
  flat_tri(0, 0, 2, 0, 0, 2, 0.5f, 0xFF00FF00u);
  EXPECT_EQ(raster_queued_count(), 2u);
  EXPECT_EQ(raster_queued_contexts(), 2u);
  flat_tri(1, 1, 3, 1, 1, 3, 0.5f, 0xFF00FF00u);  // the same state shares the last context
  EXPECT_EQ(raster_queued_contexts(), 2u);
  EXPECT_EQ(px32(a, 64, 0, 0), SENTINEL);  // nothing drawn before the drain
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 0, 0), 0xFF00FFFFu);  // the second triangle wrote green alone
  EXPECT_EQ(raster_queued_contexts(), 0u);
}

// ---------------------------------------------------------------- depth, alpha, kill

TEST_F(RasterTest, DepthLessPassesOnceOnAFreshBufferAndDepthOnlyPassWritesNoColour) {
  const uint32_t a = surface(0x8, 64, 0, 16, 0, 4);
  Nv2aState& s = nv2a_state();
  depth_state(0x00100000, 1, 0x201);
  tri(vtx(0, 0, 1e30f), vtx(4, 0, 1e30f), vtx(0, 4, 1e30f));  // any finite depth passes far
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 0, 0), 0xFFFFFFFFu);
  const float* depth = depth_buffer_for_zeta(false);
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth[0], 1e30f);
  const uint64_t failed_before = raster_draw_stats().depth_failed;
  tri(vtx(0, 0, 1e30f, 1.0f, 0xFF000000u), vtx(4, 0, 1e30f), vtx(0, 4, 1e30f));
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 0, 0), 0xFFFFFFFFu);
  EXPECT_GT(raster_draw_stats().depth_failed, failed_before);

  // Depth-only pass: colour mask 0, no alpha test: depth is written, the surface is not touched.
  s.colour_mask = 0;
  s.depth_func = 0x207;
  tri(vtx(8, 0, 7.0f), vtx(12, 0, 7.0f), vtx(8, 4, 7.0f));
  raster_flush_queue();
  EXPECT_EQ(depth[8], 7.0f);
  EXPECT_EQ(px32(a, 64, 8, 0), SENTINEL);
}

TEST_F(RasterTest, AlphaTestDropsPixelsBeforeDepthAndColour) {
  const uint32_t a = surface(0x8, 64, 0, 16, 0, 4);
  Nv2aState& s = nv2a_state();
  depth_state(0x00200000, 0, 0);
  s.alpha_test_enable = 1;
  s.alpha_func = 0x206;  // >=
  s.alpha_ref = 0x180;   // low byte 0x80
  flat_tri(0, 0, 4, 0, 0, 4, 3.0f, 0x7FFFFFFFu);
  flat_tri(8, 0, 12, 0, 8, 4, 3.0f, 0x80FFFFFFu);
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 0, 0), SENTINEL);
  EXPECT_NE(depth_buffer_for_zeta(false)[0], 3.0f);
  EXPECT_EQ(px32(a, 64, 8, 0), 0x80FFFFFFu);
  EXPECT_EQ(depth_buffer_for_zeta(false)[8], 3.0f);
}

TEST_F(RasterTest, KilledPixelWritesNothingAndIsNotCounted) {
  const uint32_t a = surface(0x8, 64, 0, 16, 0, 4);
  Nv2aState& s = nv2a_state();
  depth_state(0x00300000, 0, 0);
  s.pixel_count_enable = 1;
  s.combiner_set = 1;
  s.combiner[RC_STAGE_PROGRAM] = 5;  // stage 0: clip plane test
  s.clip_plane_mode = 0;             // a negative coordinate kills
  VshOutput v[3] = {vtx(0, 0, 2.0f), vtx(4, 0, 2.0f), vtx(0, 4, 2.0f)};
  for (auto& e : v) e.texcoord[0][0] = -1.0f;
  tri(v[0], v[1], v[2]);
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 0, 0), SENTINEL);
  EXPECT_NE(depth_buffer_for_zeta(false)[0], 2.0f);
  EXPECT_EQ(s.report_value, 0u);
  EXPECT_EQ(raster_draw_stats().raster_written, 0u);
  // The same triangle with a positive coordinate runs the combiners and writes.
  for (auto& e : v) e.texcoord[0][0] = 1.0f;
  tri(v[0], v[1], v[2]);
  raster_flush_queue();
  EXPECT_EQ(depth_buffer_for_zeta(false)[0], 2.0f);
  EXPECT_GT(s.report_value, 0u);
  EXPECT_NE(px32(a, 64, 0, 0), SENTINEL);
}

// Combiner pixels shaded and written four at a time, by the baseline build of the row walk and
// by its AVX2 build (where the processor has AVX2), give the colour bytes, depth values, report
// value and brightest written colour of the same triangles shaded one pixel at a time, for each kind of colour write
// (stores, the two common blends, the general write) on 32- and 16-bit linear and swizzled
// targets, on linear rows shorter than the clip rectangle (a quad that crosses the pitch is
// written pixel by pixel, dropping those past it), with two bilinear texture stages and
// perspective-divided coordinates; and through the walks compiled for fixed flags (a less or
// less-or-equal test, nothing counted; an always-passing test with no depth written, blended or
// alpha tested).
TEST_F(RasterTest, FourWideShadingMatchesOnePixelShading) {
  struct Case {
    const char* name;
    uint32_t format, blend, src, dst, alpha_test, colour_mask;
    bool specular = false;  // the second stage multiplies by the specular colour, not texture 1
    bool nan_colour = false;  // every third triangle has a NaN in one vertex's diffuse colour
    uint32_t pitch_pixels = 64;  // of a linear target, whose clip rectangle is 64 wide
    uint32_t depth_func = 0x206;  // greater or equal over a buffer cleared to 0 (counted); else over one cleared far
    bool depth_written = true;
  } cases[] = {
      {"opaque 32", 0x8, 0, 1, 0, 0, 0x01010101}, {"over 32", 0x8, 1, 0x302, 0x303, 0, 0x01010101},
      {"added 16", 0x3, 1, 0x302, 1, 0, 0x01010101}, {"alpha tested 16", 0x3, 0, 1, 0, 1, 0x01010101},
      {"masked 32", 0x8, 0, 1, 0, 0, 0x01000100},   {"swizzled over 32", 6u << 24 | 6u << 16 | 2u << 8 | 0x8, 1, 0x302, 0x303, 0, 0x01010101},
      {"subtracted 32", 0x8, 1, 0x302, 0x303, 0, 0x01010101},
      {"specular over 32", 0x8, 1, 0x302, 0x303, 0, 0x01010101, true},
      {"NaN colours 32", 0x8, 0, 1, 0, 0, 0x01010101, false, true},
      {"short rows 16", 0x3, 0, 1, 0, 0, 0x01010101, false, false, 62},
      {"short rows over 32", 0x8, 1, 0x302, 0x303, 0, 0x01010101, false, false, 61},
      {"less 32", 0x8, 0, 1, 0, 0, 0x01010101, false, false, 64, 0x201},
      {"less or equal, alpha tested 16", 0x3, 0, 1, 0, 1, 0x01010101, false, false, 64, 0x203},
      {"always, no depth written, over 32", 0x8, 1, 0x302, 0x303, 0, 0x01010101, false, false, 64, 0x207, false},
      {"always, no depth written, alpha tested 16", 0x3, 0, 1, 0, 1, 0x01010101, false, false, 64, 0x207, false},
  };
  std::vector<uint32_t> texels(32 * 32);
  std::mt19937 rng(91);
  for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
  const uint32_t tex = contig_alloc_any(32 * 32 * 4, 0x1000);
  plant_bytes(tex, texels.data(), texels.size() * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Frame {
      std::vector<uint8_t> colour;
      std::vector<float> depth;
      uint32_t report, brightest;
      uint64_t written;
    } frames[3];
    // 0: four-wide, AVX2 where the processor has it; 1: four-wide on the baseline instruction set;
    // 2: one pixel at a time.
    for (int run = 0; run < 3; ++run) {
      const bool one_pixel = run == 2;
      std::unique_ptr<ScopedEnv> env;
      if (one_pixel) env = std::make_unique<ScopedEnv>("VEXLIN_RASTER_ONE_PIXEL", "1");
      lanes_use_avx2(run == 0);
      nv2a_raster_reset();
      const uint32_t bpp = (c.format & 0xF) == 0x8 ? 4 : 2;
      const uint32_t pitch = c.pitch_pixels * bpp;
      const uint32_t a = surface(c.format, pitch, 0, 64, 0, 64);
      Nv2aState& s = nv2a_state();
      depth_state(0x00300000, 1, c.depth_func);
      s.depth_mask = c.depth_written ? 1 : 0;
      // Always over a buffer cleared to 0 too, which every other test but greater would fail.
      s.zstencil_clear_value = c.depth_func == 0x206 || c.depth_func == 0x207 ? 0 : 0xFFFFFF00u;
      clear_depth_buffer();
      s.pixel_count_enable = c.depth_func == 0x206 ? 1 : 0;
      s.report_value = 0;
      s.blend_enable = c.blend;
      s.blend_src = c.src;
      s.blend_dst = c.dst;
      s.blend_equation = std::strcmp(c.name, "subtracted 32") == 0 ? 0x800A : 0x8006;
      s.alpha_test_enable = c.alpha_test;
      s.alpha_func = 0x204;
      s.alpha_ref = 0x60;
      s.colour_mask = c.colour_mask;
      for (uint32_t st = 0; st < 2; ++st) {
        const uint32_t base = 0x1B00 + 0x40 * st;
        texture_method(base, tex - GUEST_CONTIG_BASE);
        texture_method(base + 4, 0x06u << 8 | (5u - st) << 20 | 5u << 24 | 1u << 16);
        texture_method(base + 8, 0x0101);
        texture_method(base + 0x14, 0x02020000);
      }
      s.combiner_set = 1;
      std::fill(std::begin(s.combiner), std::end(s.combiner), 0u);
      s.combiner[RC_STAGE_PROGRAM] = 1 | 2 << 5;  // two projective 2D stages
      s.combiner[RC_CONTROL] = 2;
      s.combiner[RC_COLOUR_IN] = 0x04u << 24 | 0x08u << 16;       // diffuse x texture 0
      s.combiner[RC_ALPHA_IN] = 0x14u << 24 | 0x18u << 16;
      s.combiner[RC_COLOUR_OUT] = s.combiner[RC_ALPHA_OUT] = 0xC0;  // into spare 0
      const uint32_t second = c.specular ? 0x05u : 0x09u;
      s.combiner[RC_COLOUR_IN + 1] = 0x0Cu << 24 | second << 16;  // spare 0 x texture 1 (or specular)
      s.combiner[RC_ALPHA_IN + 1] = 0x1Cu << 24 | (0x10u | second) << 16;
      s.combiner[RC_COLOUR_OUT + 1] = s.combiner[RC_ALPHA_OUT + 1] = 0xC0;
      std::mt19937 tri_rng(17);
      std::uniform_real_distribution<float> pos(-8.0f, 72.0f), unit(0.0f, 1.0f), w(0.5f, 3.0f);
      for (int i = 0; i < 150; ++i) {
        VshOutput v[3];
        for (VshOutput& e : v) {
          e = vtx(pos(tri_rng), pos(tri_rng), unit(tri_rng), w(tri_rng), static_cast<uint32_t>(tri_rng()));
          for (float& k : e.specular) k = unit(tri_rng);
          for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 4; ++k) e.texcoord[j][k] = k == 3 ? 0.5f + unit(tri_rng) : unit(tri_rng) * 3.0f - 1.0f;
        }
        if (c.nan_colour && i % 3 == 0) v[i % 2].diffuse[i % 4] = std::numeric_limits<float>::quiet_NaN();
        tri(v[0], v[1], v[2]);
      }
      raster_flush_queue();
      const uint8_t* bytes = static_cast<const uint8_t*>(g2h(a));
      frames[run].colour.assign(bytes, bytes + pitch * 64 + 64 * bpp);
      const float* depth = depth_buffer_for_zeta(false);
      frames[run].depth.assign(depth, depth + DEPTH_BUFFER_WIDTH * 64);
      frames[run].report = s.report_value;
      frames[run].brightest = raster_draw_stats().brightest;
      frames[run].written = raster_draw_stats().raster_written;
    }
    lanes_use_avx2(true);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "four-wide" : "four-wide, baseline instructions");
      EXPECT_EQ(frames[run].colour, frames[2].colour);
      EXPECT_EQ(std::memcmp(frames[run].depth.data(), frames[2].depth.data(), frames[2].depth.size() * sizeof(float)), 0);
      EXPECT_EQ(frames[run].report, frames[2].report);
      EXPECT_EQ(frames[run].brightest, frames[2].brightest);
      EXPECT_EQ(frames[run].written, frames[2].written);
    }
    EXPECT_GT(frames[2].written, 500u);  // the triangles were drawn
  }
}

// A clear over part of the buffer: the blocks it covers whole reject what lies behind its value
// by their bound at once, and a block it covers in part keeps passing the pixels its other cells
// let through (the cells left at the far value beside the cleared columns 0 .. 11). The same
// steps with the blocks off give the reference.
TEST_F(RasterTest, APartialDepthClearLeavesItsPartBlocksToTheirCells) {
  struct Frame {
    std::vector<uint8_t> colour;
    std::vector<float> depth;
    uint64_t skipped;
  } frames[2];
  for (int blocks_off = 0; blocks_off < 2; ++blocks_off) {
    uint32_t a;
    const auto env = depth_block_run(blocks_off, 64, 64, 0x00400000, 1000u << 8, a);  // Z24: cleared to 1000
    Nv2aState& s = nv2a_state();
    s.zstencil_clear_value = 200u << 8;
    nv2a_method(0, 0x1D98, 11u << 16);  // clear rectangle: columns 0..11, rows 0..63
    nv2a_method(0, 0x1D9C, 63u << 16);
    clear_depth_buffer();
    const uint64_t skipped_before = raster_draw_stats().depth_blocks_skipped;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(g2h(a)) + 64 * 20;
    const uint32_t column_11 = row[11];
    flat_tri(-1, -1, 130, -1, -1, 130, 500.0f, 0xFF3070A0u);  // behind the cleared columns only
    raster_flush_queue();
    const uint8_t* bytes = static_cast<const uint8_t*>(g2h(a));
    frames[blocks_off].colour.assign(bytes, bytes + 64 * 4 * 64);
    const float* depth = depth_buffer_for_zeta(false);
    frames[blocks_off].depth.assign(depth, depth + DEPTH_BUFFER_WIDTH * 64);
    frames[blocks_off].skipped = raster_draw_stats().depth_blocks_skipped - skipped_before;
    // Columns 12 .. 15 (of the block the clear covers in part) are drawn, 0 .. 11 are not.
    EXPECT_EQ(row[11], column_11) << blocks_off;
    EXPECT_NE(row[11], 0xFF3070A0u) << blocks_off;
    for (int x = 12; x < 16; ++x) EXPECT_EQ(row[x], 0xFF3070A0u) << "column " << x << ", blocks off " << blocks_off;
  }
  EXPECT_EQ(frames[0].colour, frames[1].colour);
  EXPECT_EQ(std::memcmp(frames[0].depth.data(), frames[1].depth.data(), frames[0].depth.size() * sizeof(float)), 0);
  EXPECT_GT(frames[0].skipped, 0u);  // the whole cleared block column was rejected by its bound
  EXPECT_EQ(frames[1].skipped, 0u);
}

// Clears that cover whole tiles are filled only where a triangle next draws: a later clear
// replaces an earlier one nothing drew over, a clear of part of a tile keeps what the rest of it
// owes, and a reader of the cells finds every clear in them. The same on one thread (triangles
// drawn in queue order) and on four (tile by tile on the workers).
TEST_F(RasterTest, DepthClearsOwedByTilesAreFilledBeforeAnythingTestsThem) {
  float far_value;
  const uint32_t far_bits = DEPTH_FAR_BITS;
  std::memcpy(&far_value, &far_bits, 4);
  std::vector<uint8_t> colours[2];
  for (int run = 0; run < 2; ++run) {
    const auto threads = counted_threads_run(run ? "4" : "1");
    uint32_t a;
    const auto env = depth_block_run(false, 256, 128, 0x00500000, 1000u << 8, a);  // Z24: 1000
    Nv2aState& s = nv2a_state();
    const auto cover = [](float z, uint32_t argb) { flat_tri(-1, -1, 520, -1, -1, 260, z, argb); };
    const auto clear_to = [&s](uint32_t value) {
      s.zstencil_clear_value = value << 8;
      clear_depth_buffer();
    };
    cover(500.0f, 0xFF102030u);  // passes the 1000 everywhere
    raster_flush_queue();
    clear_to(200);  // replaced whole before anything draws
    clear_to(800);
    nv2a_method(0, 0x1D98, 11u << 16);  // then columns 0..11 of rows 0..63 to 100
    nv2a_method(0, 0x1D9C, 63u << 16);
    clear_to(100);
    s.clear_rect_flags = 0;
    cover(500.0f, 0xFF405060u);  // passes the 800 everywhere but in the columns at 100
    raster_flush_queue();
    EXPECT_EQ(px32(a, 256 * 4, 5, 5), 0xFF102030u) << run;
    EXPECT_EQ(px32(a, 256 * 4, 5, 70), 0xFF405060u) << run;
    EXPECT_EQ(px32(a, 256 * 4, 20, 5), 0xFF405060u) << run;
    EXPECT_EQ(px32(a, 256 * 4, 200, 100), 0xFF405060u) << run;
    const float* depth = depth_buffer_for_zeta(false);
    EXPECT_EQ(depth[5 * DEPTH_BUFFER_WIDTH + 5], 100.0f) << run;
    EXPECT_EQ(depth[5 * DEPTH_BUFFER_WIDTH + 20], 500.0f) << run;
    EXPECT_EQ(depth[100 * DEPTH_BUFFER_WIDTH + 200], 500.0f) << run;
    // Beyond the clip box no clear reached: the cells hold the far value the buffer started at.
    EXPECT_EQ(depth[20 * DEPTH_BUFFER_WIDTH + 300], far_value) << run;
    EXPECT_EQ(depth[(DEPTH_BUFFER_HEIGHT - 1) * DEPTH_BUFFER_WIDTH + DEPTH_BUFFER_WIDTH - 1], far_value) << run;
    // A clear nothing draws over shows in the cells all the same.
    clear_to(300);
    EXPECT_EQ(depth_buffer_for_zeta(false)[100 * DEPTH_BUFFER_WIDTH + 200], 300.0f) << run;
    // A run too small to bin is drawn in queue order: it too meets the clear, not the cells under it.
    clear_to(350);
    flat_tri(130, 70, 140, 70, 130, 80, 330.0f, 0xFF708090u);  // in front of the 350, behind the 300 read
    flat_tri(150, 70, 160, 70, 150, 80, 360.0f, 0xFF8090A0u);  // behind it
    raster_flush_queue();
    EXPECT_EQ(px32(a, 256 * 4, 131, 71), 0xFF708090u) << run;
    EXPECT_EQ(px32(a, 256 * 4, 151, 71), 0xFF405060u) << run;
    colours[run].assign(g2h(a), g2h(a) + 256 * 4 * 128);
  }
  EXPECT_EQ(colours[0], colours[1]);
}

// Whole 8x8 depth blocks skipped by their stored bound change nothing that is drawn or written. Each case first caches the blocks' bounds at 100 (a near layer, then a far layer
// that the bounds reject), then raises the cells by one write path, then draws triangles whose
// depth sits at the new cells' value, one float step behind it, or on a slope through it; the
// same steps with the blocks off (every pixel tested alone) give the reference.
TEST_F(RasterTest, DepthBlockBoundsFollowEveryWriteAndNeverHideAPassingPixel) {
  constexpr float RAISED = 300.0f;
  const float just_below = std::nextafter(RAISED, 0.0f);
  struct Case {
    const char* name;
    int raise;      // 0 clear, 1 one-pixel draw with the test off, 2 four-wide draw with the test off,
                    // 3 greater-or-equal draw, 4 depth writes off (nothing raised)
    float stored;   // the raised cells' value (clears give whole numbers)
    uint32_t func;  // the last pass's test
    bool passes;    // the last pass draws some pixel
  } cases[] = {
      {"clear, equal depth", 0, RAISED, 0x203, true},
      {"one-pixel write, equal depth", 1, RAISED, 0x203, true},
      {"one-pixel write, one step nearer", 1, just_below, 0x203, true},
      {"four-wide write, one step nearer", 2, just_below, 0x203, true},
      {"four-wide write, less", 2, RAISED, 0x201, true},
      {"greater-or-equal write", 3, RAISED, 0x203, true},
      {"writes off", 4, RAISED, 0x203, false},
  };
  struct Frame {
    std::vector<uint8_t> colour;
    std::vector<float> depth;
    uint64_t failed, skipped, written_last;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frames[2];
    for (int blocks_off = 0; blocks_off < 2; ++blocks_off) {
      uint32_t a;
      const auto env = depth_block_run(blocks_off, 64, 64, 0x00400000, 1000u << 8, a);  // Z24: cleared to 1000
      Nv2aState& s = nv2a_state();
      flat_tri(-1, -1, 130, -1, -1, 130, 100.0f, 0xFF204060u);
      flat_tri(-1, -1, 130, -1, -1, 130, 500.0f, 0xFFFFFFFFu);  // behind: its blocks are skipped
      raster_flush_queue();
      const uint64_t skipped_before = raster_draw_stats().depth_blocks_skipped;
      // Raise the cells of the left 40 columns to c.stored.
      switch (c.raise) {
        case 0:
          s.zstencil_clear_value = static_cast<uint32_t>(c.stored) << 8;
          nv2a_method(0, 0x1D98, 40u << 16);  // clear rectangle: columns 0..40, rows 0..63
          nv2a_method(0, 0x1D9C, 63u << 16);
          clear_depth_buffer();
          break;
        case 1:
        case 2:
        case 4:
          s.depth_test_enable = 0;
          s.depth_mask = c.raise != 4;
          s.combiner_set = c.raise == 2;
          std::fill(std::begin(s.combiner), std::end(s.combiner), 0u);
          flat_tri(0, 0, 40, 0, 0, 64, c.stored, 0xFF00FF00u);
          flat_tri(40, 0, 40, 64, 0, 64, c.stored, 0xFF00FF00u);
          break;
        case 3:
          s.depth_func = 0x206;
          flat_tri(0, 0, 40, 0, 0, 64, c.stored, 0xFF00FF00u);
          flat_tri(40, 0, 40, 64, 0, 64, c.stored, 0xFF00FF00u);
          break;
      }
      raster_flush_queue();
      s.depth_test_enable = 1;
      s.depth_mask = 1;
      s.depth_func = c.func;
      s.combiner_set = 0;
      const uint64_t written_before = raster_draw_stats().raster_written;
      // Triangles at the raised value (the rounding of their weights decides pixel by pixel)
      // and sloped ones whose nearest corner is just in front of it.
      std::mt19937 rng(29);
      std::uniform_real_distribution<float> pos(-4.0f, 44.0f);
      for (int i = 0; i < 60; ++i) {
        const uint32_t argb = 0xFF000000u | static_cast<uint32_t>(rng() & 0xFFFFFF);
        VshOutput v[3];
        for (int k = 0; k < 3; ++k) v[k] = vtx(pos(rng), pos(rng), RAISED, 1.0f, argb);
        if (i % 2) {
          v[1].position[2] = RAISED + 40.0f;
          v[2].position[2] = RAISED + 80.0f;
          v[0].position[2] = std::nextafter(RAISED, 0.0f);
        }
        tri(v[0], v[1], v[2]);
      }
      raster_flush_queue();
      const RasterDrawStats& d = raster_draw_stats();
      Frame& f = frames[blocks_off];
      const uint8_t* bytes = static_cast<const uint8_t*>(g2h(a));
      f.colour.assign(bytes, bytes + 64 * 4 * 64);
      const float* depth = depth_buffer_for_zeta(false);
      f.depth.assign(depth, depth + DEPTH_BUFFER_WIDTH * 64);
      f.failed = d.depth_failed;
      f.skipped = d.depth_blocks_skipped;
      f.written_last = d.raster_written - written_before;
      if (!blocks_off) {
        EXPECT_GT(skipped_before, 0u);  // the far layer was skipped: the bounds were taken
      }
    }
    EXPECT_EQ(frames[0].colour, frames[1].colour);
    EXPECT_EQ(std::memcmp(frames[0].depth.data(), frames[1].depth.data(), frames[0].depth.size() * sizeof(float)), 0);
    EXPECT_LE(frames[0].failed, frames[1].failed);  // skipped pixels are not tested one by one
    EXPECT_EQ(frames[0].written_last, frames[1].written_last);
    EXPECT_EQ(frames[1].skipped, 0u);
    if (c.passes) EXPECT_GT(frames[0].written_last, 100u);
    else EXPECT_EQ(frames[0].written_last, 0u);
  }
}

// Hidden triangles behind a near layer are rejected block by block (whole bands of a triangle,
// single blocks, the far lanes of a quad), on one thread and on four; the pixels tested alone
// that fail are the same count on either.
TEST_F(RasterTest, DepthBlocksSkipHiddenTriangles) {
  std::vector<uint64_t> failed_by_threads;
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    ScopedEnv thread_count("VEXLIN_RASTER_THREADS", threads);
    ScopedEnv every_worker("VEXLIN_RASTER_AREA_PER_THREAD", "0");
    struct Frame {
      std::vector<uint8_t> colour;
      uint64_t failed, skipped;
    } frames[2];
    for (int blocks_off = 0; blocks_off < 2; ++blocks_off) {
      uint32_t a;
      const auto env = depth_block_run(blocks_off, 256, 192, 0x00500000, 0xFFFFFF00u, a);
      // A near layer over the left 160 columns, sloped from 100 to 140.
      tri(vtx(0, 0, 100.0f), vtx(160, 0, 140.0f), vtx(0, 192, 100.0f));
      tri(vtx(160, 0, 140.0f), vtx(160, 192, 140.0f), vtx(0, 192, 100.0f));
      raster_flush_queue();
      // Triangles behind it and partly beside it, so some of each is drawn.
      std::mt19937 rng(7);
      std::uniform_real_distribution<float> pos(-10.0f, 200.0f), far(150.0f, 900.0f);
      for (int i = 0; i < 40; ++i) {
        const uint32_t argb = 0xFF000000u | static_cast<uint32_t>(rng() & 0xFFFFFF);
        tri(vtx(pos(rng), pos(rng), far(rng), 1.0f, argb), vtx(pos(rng), pos(rng), far(rng), 1.0f, argb),
            vtx(pos(rng), pos(rng), far(rng), 1.0f, argb));
      }
      raster_flush_queue();
      const uint8_t* bytes = static_cast<const uint8_t*>(g2h(a));
      frames[blocks_off] = {std::vector<uint8_t>(bytes, bytes + 256 * 4 * 192), raster_draw_stats().depth_failed,
                            raster_draw_stats().depth_blocks_skipped};
    }
    EXPECT_EQ(frames[0].colour, frames[1].colour);
    EXPECT_LT(frames[0].failed, frames[1].failed);
    EXPECT_GT(frames[1].failed, 10000u);
    failed_by_threads.push_back(frames[0].failed);
    EXPECT_GT(frames[0].skipped, 100u);
    EXPECT_EQ(frames[1].skipped, 0u);
  }
  EXPECT_EQ(failed_by_threads[0], failed_by_threads[1]);
}

TEST_F(RasterTest, AlphaAndDepthFunctions) {
  struct A {
    uint32_t func, ref;
    float alpha;
    bool pass;
  } alphas[] = {
      {0x200, 0, 1.0f, false},          {0x201, 0x80, 0.5f, false},      {0x201, 0x81, 0.5f, true},
      {0x202, 0x80, 0.5f, true},        {0x202, 0x7F, 0.5f, false},      {0x203, 0x80, 0.5f, true},
      {0x204, 0x80, 0.5f, false},       {0x204, 0x7F, 0.5f, true},       {0x205, 0x80, 0.5f, false},
      {0x206, 0x80, 0.5f, true},        {0x206, 0x81, 0.5f, false},      {0x207, 0xFF, 0.0f, true},
      {0x999, 0xFF, 0.0f, true},        {0x202, 0x1FF, 1.0f, true},  // only the low byte of the reference
  };
  for (const A& c : alphas) EXPECT_EQ(alpha_test(c.func, c.ref, c.alpha), c.pass) << std::hex << c.func << " " << c.ref;
  // Four at a time, each lane as alone: every function and reference against alphas on both sides
  // of each byte's rounding edge, out of range both ways (the conversion's limits) and NaN, in
  // every lane position.
  std::vector<float> values = {0.0f,     -0.0f,    1.0f,      -1.0f,     0.5f,     2.0f,      std::nanf(""),
                               INFINITY, -INFINITY, 8421504.0f, 8421505.0f, -8421505.0f, 1e30f,     -1e30f};
  for (int k = 0; k <= 255; k += 17) {
    const float edge = (static_cast<float>(k) + 0.5f) / 255.0f;
    values.push_back(std::nextafter(edge, 0.0f));
    values.push_back(edge);
    values.push_back(std::nextafter(edge, 2.0f));
  }
  const uint32_t funcs[] = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x999};
  const uint32_t refs[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0x180};
  for (const uint32_t func : funcs) {
    for (const uint32_t ref : refs) {
      for (size_t i = 0; i < values.size(); ++i) {
        alignas(16) float lanes[4];
        for (size_t k = 0; k < 4; ++k) lanes[k] = values[(i + 5 * k) % values.size()];
        uint32_t want = 0;
        for (uint32_t k = 0; k < 4; ++k) want |= alpha_test(func, ref, lanes[k]) ? 1u << k : 0u;
        EXPECT_EQ(alpha_test4(func, ref, _mm_load_ps(lanes)), want)
            << std::hex << func << " " << ref << " at " << lanes[0] << " " << lanes[1] << " " << lanes[2] << " " << lanes[3];
      }
    }
  }
  const float nan = std::nanf("");
  struct D {
    uint32_t func;
    float n, s;
    bool pass;
  } depths[] = {
      {0x200, 0, 1, false}, {0x201, 0, 1, true},  {0x201, 1, 1, false},   {0x202, 1, 1, true},
      {0x202, nan, nan, false}, {0x203, 1, 1, true}, {0x204, 2, 1, true}, {0x204, 1, 1, false},
      {0x205, 1, 1, false}, {0x205, nan, 1, true}, {0x206, 1, 1, true},   {0x206, 0, 1, false},
      {0x207, 5, 1, true},  {0x0, 5, 1, true},
  };
  for (const D& c : depths) EXPECT_EQ(depth_test(c.func, c.n, c.s), c.pass) << std::hex << c.func << " " << c.n;
}

// ---------------------------------------------------------------- colour write

TEST_F(RasterTest, BlendFactors) {
  const float s[4] = {0.2f, 0.4f, 0.6f, 0.25f};
  const float d[4] = {0.5f, 0.1f, 0.9f, 0.75f};
  const uint32_t k = 0x40FF8000u;  // alpha 0x40, red 0xFF, green 0x80, blue 0
  const float ka = 0x40 / 255.0f;
  struct C {
    uint32_t factor;
    float out[4];
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {1, {1, 1, 1, 1}},
      {0x300, {0.2f, 0.4f, 0.6f, 0.25f}},
      {0x301, {0.8f, 0.6f, 0.4f, 0.75f}},
      {0x302, {0.25f, 0.25f, 0.25f, 0.25f}},
      {0x303, {0.75f, 0.75f, 0.75f, 0.75f}},
      {0x304, {0.75f, 0.75f, 0.75f, 0.75f}},
      {0x305, {0.25f, 0.25f, 0.25f, 0.25f}},
      {0x306, {0.5f, 0.1f, 0.9f, 0.75f}},
      {0x307, {0.5f, 0.9f, 0.1f, 0.25f}},
      {0x308, {0.25f, 0.25f, 0.25f, 1.0f}},
      {0x8001, {1.0f, 0x80 / 255.0f, 0.0f, ka}},
      {0x8002, {0.0f, 1.0f - 0x80 / 255.0f, 1.0f, 1.0f - ka}},
      {0x8003, {ka, ka, ka, ka}},
      {0x8004, {1.0f - ka, 1.0f - ka, 1.0f - ka, 1.0f - ka}},
      {0x1234, {1, 1, 1, 1}},
  };
  for (const C& c : cases) {
    float out[4];
    blend_factor(c.factor, k, s, d, out);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f) << std::hex << c.factor << " channel " << i;
  }
}

TEST_F(RasterTest, WritePixelBlendsAndMasks) {
  struct C {
    uint32_t bpp, blend_enable, src, dst, equation, mask, source, dest, expected;
  } cases[] = {
      // No blending: the source replaces the destination.
      {4, 0, 0x302, 0x303, 0x8006, 0x01010101, 0x80402010, 0xFFFFFFFF, 0x80402010},
      // src 1 / dst 0 writes the source as it is.
      {4, 1, 1, 0, 0x8006, 0x01010101, 0x80402010, 0xFFFFFFFF, 0x80402010},
      // Source alpha over the destination: 0.5 x 0xFF + 0.5 x 0x00 (alpha 0.5 x 0.5).
      {4, 1, 0x302, 0x303, 0x8006, 0x01010101, 0x80FFFFFF, 0x00000000, 0x40808080},
      {4, 1, 1, 1, 0x8006, 0x01010101, 0x10203040, 0x10101010, 0x20304050},  // add
      {4, 1, 1, 1, 0x800A, 0x01010101, 0x10203040, 0x10101010, 0x00102030},  // subtract
      {4, 1, 1, 1, 0x800B, 0x01010101, 0x10203040, 0x10101010, 0x00000000},  // reverse, clamped
      {4, 1, 0, 0, 0x8007, 0x01010101, 0x10203040, 0x30101030, 0x10101030},  // min ignores factors
      {4, 1, 0, 0, 0x8008, 0x01010101, 0x10203040, 0x30101030, 0x30203040},  // max
      // Colour mask: only red and alpha written.
      {4, 0, 0, 0, 0, 0x01010000, 0xAABBCCDD, 0x11223344, 0xAABB3344},
      // Mask of nothing leaves the pixel alone.
      {4, 0, 0, 0, 0, 0x00000000, 0xAABBCCDD, 0x11223344, 0x11223344},
      // R5G6B5: the destination's alpha reads as 1.0 (dst alpha factor over a zero source).
      {2, 1, 0x304, 0, 0x8006, 0x01010101, 0xFFFFFFFF, 0x0000, 0xFFFF},
      // R5G6B5 with blue masked off keeps its old 5-bit blue.
      {2, 0, 0, 0, 0, 0x01010100, 0xFF000000, 0x0015, 0x0015},
      {2, 0, 0, 0, 0, 0x01010100, 0xFFFFFF00, 0x0015, 0xFFF5},
  };
  const uint32_t a = contig_alloc_any(64, 16);
  for (const C& c : cases) {
    RasterContext ctx{};
    ctx.base = g2h(a);
    ctx.bpp = c.bpp;
    ctx.pitch = 64;
    ctx.clip_x1 = ctx.clip_y1 = 4;
    ctx.state.blend_enable = c.blend_enable;
    ctx.state.blend_src = c.src;
    ctx.state.blend_dst = c.dst;
    ctx.state.blend_equation = c.equation;
    ctx.state.colour_mask = c.mask;
    if (c.bpp == 4) plant<uint32_t>(a, c.dest);
    else plant<uint16_t>(a, static_cast<uint16_t>(c.dest));
    RasterStats st{};
    write_pixel(ctx, 0, 0, c.source, st);
    const uint32_t got = c.bpp == 4 ? guest_read<uint32_t>(a) : guest_read<uint16_t>(a);
    EXPECT_EQ(got, c.expected) << std::hex << "src " << c.src << " dst " << c.dst << " eq " << c.equation << " mask "
                               << c.mask;
    EXPECT_EQ(st.surface_writes, 1u);
  }
}

TEST_F(RasterTest, SwizzledTargetTakesMortonOffsetsAndDropsPixelsBeyondIt) {
  // An 8 x 4 swizzled 32-bit target under a larger clip rectangle.
  const uint32_t a = surface((2u << 24) | (3u << 16) | (2u << 8) | 0x8, 32, 0, 64, 0, 64, 0, 0x4000);
  tri(vtx(0, 0), vtx(64, 0), vtx(64, 64));
  tri(vtx(0, 0), vtx(64, 64), vtx(0, 64));
  raster_flush_queue();
  uint32_t xm, ym;
  swizzle_masks(8, 4, xm, ym);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(guest_read<uint32_t>(a + 4 * (swizzle_deposit(x, xm) | swizzle_deposit(y, ym))), 0xFFFFFFFFu);
  for (uint32_t i = 32; i < 64; ++i) EXPECT_EQ(guest_read<uint32_t>(a + 4 * i), SENTINEL) << i;
  EXPECT_EQ(raster_draw_stats().pixels_written, 32u);  // the diagonal's 4 pixels once
}

// ---------------------------------------------------------------- textures

TEST_F(RasterTest, TextureModulatesAndAFailedFetchLeavesTheDiffuse) {
  const uint32_t a = surface(0x8, 64, 0, 16, 0, 4);
  linear_texture(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu});
  ASSERT_EQ(texture_stage(0).valid, 1u);
  VshOutput v[3] = {vtx(0, 0, 0.5f, 1.0f, 0xFF808080u), vtx(4, 0, 0.5f, 1.0f, 0xFF808080u),
                    vtx(0, 4, 0.5f, 1.0f, 0xFF808080u)};
  for (auto& e : v) e.texcoord[0][0] = e.texcoord[0][1] = 1.25f;  // texel (1, 1) in texel units
  tri(v[0], v[1], v[2]);
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 0, 0), 0x80808080u);
  // The batch's texture scale turns normalised coordinates into texels (and w divides them).
  batch_context_for_tests().tex_scale[0] = batch_context_for_tests().tex_scale[1] = 2.0f;
  for (auto& e : v) {
    for (int k = 0; k < 4; ++k) e.position[k] *= k < 3 ? 1.0f : 2.0f;
    e.texcoord[0][0] = 0.3f;  // x 2 = texel 0
    e.texcoord[0][1] = 0.6f;  // x 2 = texel 1
  }
  tri(v[0], v[1], v[2]);
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 0, 0), 0xFF800000u);  // texel (0, 1) = 0xFFFF0000 times grey
  batch_context_for_tests().tex_scale[0] = batch_context_for_tests().tex_scale[1] = 1.0f;
  // A batch without texture coordinates draws the diffuse colour.
  batch_context_for_tests().no_texcoords = 1;
  flat_tri(8, 0, 12, 0, 8, 4, 0.5f, 0xFF808080u);
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 8, 0), 0xFF808080u);
  // A stage whose format cannot be decoded fails every fetch.
  batch_context_for_tests().no_texcoords = 0;
  linear_texture(2, 2, {0, 0, 0, 0}, UNDECODABLE_FORMAT);
  ASSERT_EQ(texture_stage(0).valid, 1u);
  flat_tri(0, 0, 4, 0, 0, 4, 0.5f, 0xFF102030u);
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 0, 0), 0xFF102030u);
}

// ---------------------------------------------------------------- workers

TEST_F(RasterTest, ThreadCountComesFromTheSwitchWithinItsLimits) {
  struct C {
    const char* value;
    int threads;
  } cases[] = {{"1", 1}, {"40", 16}, {"0", 1}, {"-3", 1}, {"5", 5}, {"16", 16}};
  for (const C& c : cases) {
    ScopedEnv env("VEXLIN_RASTER_THREADS", c.value);
    EXPECT_EQ(raster_thread_count_wanted(), c.threads) << c.value;
  }
  ScopedEnv one("VEXLIN_RASTER_THREADS", "1");
  raster_threads_shutdown();
  EXPECT_EQ(raster_threads_start(), 1);
  raster_threads_shutdown();
}

TEST_F(RasterTest, WorkerThreadsWriteTheSameBytesAsOneThread) {
  const uint32_t pitch = 256 * 4, height = 192;
  const uint32_t a = surface(0x8, pitch, 0, 256, 0, height);
  Nv2aState& s = nv2a_state();
  depth_state(0x00400000, 1, 0x203);
  s.blend_enable = 1;
  s.blend_src = 0x302;
  s.blend_dst = 0x303;
  s.pixel_count_enable = 1;
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> xs(-20.0f, 276.0f), ys(-20.0f, 212.0f), zs(0.0f, 100.0f);
  std::vector<VshOutput> verts;
  for (int i = 0; i < 3 * 400; ++i) verts.push_back(vtx(xs(rng), ys(rng), zs(rng), 1.0f, rng()));

  struct Result {
    std::vector<uint8_t> colour;
    std::vector<float> depth;
    uint64_t pixels, depth_failed;
    uint32_t brightest, report;
  };
  auto run = [&](const char* threads) {
    ScopedEnv env("VEXLIN_RASTER_THREADS", threads);
    ScopedEnv every_worker("VEXLIN_RASTER_AREA_PER_THREAD", "0");
    raster_threads_shutdown();
    for (uint32_t i = 0; i < pitch * height; i += 4) plant<uint32_t>(a + i, SENTINEL);
    m(0x1D8C, 0xFFFFFF00);
    m(0x1D94, 0x01);  // depth clear
    s.report_value = 0;
    raster_draw_stats() = RasterDrawStats{};
    for (size_t i = 0; i < verts.size(); i += 3) tri(verts[i], verts[i + 1], verts[i + 2]);
    raster_flush_queue();
    Result r;
    r.colour.assign(g2h(a), g2h(a) + pitch * height);
    const float* d = depth_buffer_for_zeta(false);
    r.depth.assign(d, d + DEPTH_BUFFER_WIDTH * height);
    r.pixels = raster_draw_stats().pixels_written;
    r.depth_failed = raster_draw_stats().depth_failed;
    r.brightest = raster_draw_stats().brightest;
    r.report = s.report_value;
    return r;
  };
  const Result one = run("1");
  EXPECT_GT(one.pixels, 10000u);
  EXPECT_GT(one.depth_failed, 1000u);
  // 2, 4 and 7 threads share the 4 x 3 tiles of the surface in different ways.
  for (const char* threads : {"2", "4", "7"}) {
    const Result many = run(threads);
    EXPECT_EQ(raster_threads_start(), std::atoi(threads));
    raster_threads_shutdown();
    EXPECT_TRUE(one.colour == many.colour) << threads;
    EXPECT_TRUE(std::memcmp(one.depth.data(), many.depth.data(), one.depth.size() * 4) == 0) << threads;
    EXPECT_EQ(one.pixels, many.pixels) << threads;
    EXPECT_EQ(one.depth_failed, many.depth_failed) << threads;
    EXPECT_EQ(one.brightest, many.brightest) << threads;
    EXPECT_EQ(one.report, many.report) << threads;
  }
}

// A run given set-ups whose boxes reach outside the host depth area (which set-up never makes)
// draws each only where its box overlaps that area, in queue order (a box area below the binning
// size) and in tiles, with one raster thread and with workers, and says so in the log: such boxes
// indexed tiles and depth rows past the grid, and one of the whole int range walked its rows
// without end. One triangle, counted for the report, drawn 64 times, one of them with a damaged
// box that still holds it (every copy counts) or not (one fewer). Its box ends one column and one
// row past a tile's edge, which it covers; a box over the whole area, touching its edges, is not
// logged.
TEST_F(RasterTest, BoxesReachingOutsideTheDepthAreaAreDrawnOnlyInsideIt) {
  const float x[3] = {2.0f, 65.0f, 65.0f}, y[3] = {3.0f, 3.0f, 65.0f};
  RasterVertex v[3]{};
  for (int i = 0; i < 3; ++i) {
    v[i].position[0] = x[i];
    v[i].position[1] = y[i];
    v[i].position[3] = 1.0f;
  }
  struct Case {
    int32_t x0, x1, y0, y1;
    bool holds;
  } cases[] = {{-200, 1400, -300, 100000, true}, {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, true},
               {-50, 80, -50, 80, true},         {0, 1300, 1000, 1090, false},
               {1270, 1400, 0, 64, false},       {0, 64, 1020, 1300, false},
               {-400, -100, 0, 64, false},       {0, 64, 2000, 3000, false}};
  LogCapture log;
  const char* const logged = "reach outside the 1280x1024 depth area";
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const auto env = counted_threads_run(threads);
    surface(0x8, 128 * 4, 0, 128, 0, 128);
    RasterContext ctx;
    ASSERT_TRUE(raster_bind_context(ctx));
    raster_prepare_context(ctx);
    TriangleSetup base{};
    base.ctx = &ctx;
    base.va = &v[0];
    base.vb = &v[1];
    base.vc = &v[2];
    base.inv_area = 1.0f / ((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]));
    base.ties = edge_ties(x[0], y[0], x[1], y[1], x[2], y[2]);
    base.x0 = 2;
    base.y0 = 3;
    base.x1 = base.y1 = 65;
    raster_finish_setup(base);
    RasterStats one{};
    raster_run(&base, 1, 0, one);
    ASSERT_GT(one.zpass, 1000);
    auto draw = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint64_t area) {
      std::vector<TriangleSetup> run(64, base);
      run[17].x0 = x0;
      run[17].x1 = x1;
      run[17].y0 = y0;
      run[17].y1 = y1;
      RasterStats stats{};
      raster_run(run.data(), static_cast<uint32_t>(run.size()), area, stats);
      return stats.zpass;
    };
    const size_t lines = log.count(logged);
    for (const uint64_t area : {uint64_t{0}, uint64_t{64 * 64 * 64}}) {
      EXPECT_EQ(draw(0, DEPTH_BUFFER_WIDTH, 0, DEPTH_BUFFER_HEIGHT, area), 64 * one.zpass) << area;
      EXPECT_EQ(log.count(logged), lines) << area;
    }
    for (const Case& c : cases) {
      for (const uint64_t area : {uint64_t{0}, uint64_t{64 * 64 * 64}}) {
        SCOPED_TRACE(testing::Message() << c.x0 << " " << c.x1 << " " << c.y0 << " " << c.y1 << " area " << area);
        EXPECT_EQ(draw(c.x0, c.x1, c.y0, c.y1, area), (c.holds ? 64 : 63) * one.zpass);
      }
    }
  }
  EXPECT_GE(log.count(logged), 1u);
  raster_threads_shutdown();
}

// A run too small to share out draws each triangle's whole rows at once, here 159 blocks of 8
// columns across the 1280-cell depth area, where tiles give the walk 8 at most; tile by tile the
// same triangle gives the same pixels.
TEST_F(RasterTest, WholeRowsAcrossTheDepthAreaDrawWhatTilesDraw) {
  const auto env = counted_threads_run("1");
  surface(0x8, 128 * 4, 0, 128, 0, 128);
  const float x[3] = {1.5f, 1270.5f, 700.25f}, y[3] = {2.25f, 5.5f, 61.75f};
  RasterVertex v[3]{};
  for (int i = 0; i < 3; ++i) {
    v[i].position[0] = x[i];
    v[i].position[1] = y[i];
    v[i].position[3] = 1.0f;
  }
  RasterContext ctx;
  ASSERT_TRUE(raster_bind_context(ctx));
  raster_prepare_context(ctx);
  TriangleSetup t{};
  t.ctx = &ctx;
  t.va = &v[0];
  t.vb = &v[1];
  t.vc = &v[2];
  t.inv_area = 1.0f / ((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]));
  t.ties = edge_ties(x[0], y[0], x[1], y[1], x[2], y[2]);
  t.x0 = 1;
  t.y0 = 2;
  t.x1 = 1272;
  t.y1 = 63;
  raster_finish_setup(t);
  RasterStats rows{}, tiles{};
  raster_run(&t, 1, 0, rows);
  raster_run(&t, 1, RASTER_PARALLEL_AREA, tiles);
  EXPECT_GT(rows.zpass, 30000);  // about 36,600 pixels of area
  EXPECT_EQ(rows.zpass, tiles.zpass);
  raster_threads_shutdown();
}

// A full queue makes room for the next triangle: one raster thread draws it at once, raster
// workers take it while the queue fills on. Either way every triangle is drawn and counted once
// the queue is drained.
TEST_F(RasterTest, FullQueueMakesRoomForTheNextTriangle) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const auto env = counted_threads_run(threads);
    const uint32_t a = surface(0x8, 64, 0, 16, 0, 4);
    // Pixel (0, 0) lies inside each triangle (not on the edge it shares with nothing).
    for (uint32_t i = 0; i < RASTER_QUEUE_CAPACITY; ++i) tri(vtx(0, 0), vtx(2, 0), vtx(0, 2));
    EXPECT_EQ(raster_queued_count(), RASTER_QUEUE_CAPACITY);
    EXPECT_EQ(nv2a_state().report_value, 0u);
    tri(vtx(0, 0), vtx(2, 0), vtx(0, 2));
    EXPECT_EQ(raster_queued_count(), 1u);
    if (std::strcmp(threads, "1") == 0) {
      EXPECT_EQ(nv2a_state().report_value, RASTER_QUEUE_CAPACITY);
    }
    raster_flush_queue();
    EXPECT_EQ(nv2a_state().report_value, RASTER_QUEUE_CAPACITY + 1);
    EXPECT_EQ(px32(a, 64, 0, 0), 0xFFFFFFFFu);
  }
  raster_threads_shutdown();
}

// Large triangles fill the queue by their area before their count: each run's work stays
// bounded, the runs are drawn in queue order (raster workers draw one while the queue fills
// on), and every triangle is drawn once.
TEST_F(RasterTest, QueueOfLargeTrianglesIsHandedOnByItsAreaInOrder) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const auto env = counted_threads_run(threads);
    const uint32_t a = surface(0x8, 1024 * 4, 0, 1024, 0, 512);
    Nv2aState& s = nv2a_state();
    const uint32_t per_box = 1024 * 512, triangles = 3 * (RASTER_QUEUE_AREA / per_box) + 2;
    // Each triangle's colour is its number: the last one drawn over a pixel shows.
    for (uint32_t i = 1; i <= triangles; ++i) {
      flat_tri(0, 0, 1024, 0, 0, 512, 0.5f, 0xFF000000u | i);
      EXPECT_LE(raster_queued_count(), RASTER_QUEUE_AREA / per_box);
    }
    raster_flush_queue();
    uint32_t not_last = 0;  // pixels of the triangles' common half whose colour is not the last's
    for (uint32_t y = 0; y < 500; y += 3)
      for (uint32_t x = 0; x + y * 2 < 1000; x += 3) not_last += px32(a, 1024 * 4, x, y) != (0xFF000000u | triangles);
    EXPECT_EQ(not_last, 0u);
    EXPECT_EQ(s.report_value % triangles, 0u);
    EXPECT_GT(s.report_value, 0u);
  }
  raster_threads_shutdown();
}
// A run wakes no more workers than its box area keeps busy (one thread for each
// RASTER_AREA_PER_THREAD of it), unless the switch is 0; a queue handed on early goes to one
// worker at least, since the calling thread walks on. The pixels are the same either way.
TEST_F(RasterTest, ARunWakesTheWorkersItsBoxAreaKeepsBusy) {
  static_assert(RASTER_AREA_PER_THREAD == 131072);  // a whole surface's box is 2.34 of it, a small one 0.08
  struct Case {
    const char* area_switch;  // VEXLIN_RASTER_AREA_PER_THREAD (null: the default)
    uint32_t whole_surfaces;  // triangles boxing the whole 640 x 480 surface
    uint32_t small;           // triangles boxing 100 x 100 pixels
    int threads;              // of the run (four raster threads)
  } cases[] = {
      {nullptr, 0, 1, 1}, {nullptr, 1, 0, 3}, {nullptr, 2, 0, 4},  {nullptr, 3, 0, 4},
      {nullptr, 6, 0, 4}, {"0", 0, 1, 4},     {"100000", 0, 1, 1}, {"9000", 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.area_switch ? c.area_switch : "default") << ", " << c.whole_surfaces
                                    << " whole, " << c.small << " small");
    ScopedEnv area("VEXLIN_RASTER_AREA_PER_THREAD", c.area_switch);
    ScopedEnv threads("VEXLIN_RASTER_THREADS", "4");
    raster_threads_shutdown();
    const uint32_t a = surface(0x8, 640 * 4, 0, 640, 0, 480);
    for (uint32_t i = 0; i < c.whole_surfaces; ++i) flat_tri(0, 0, 640, 0, 0, 480, 0.5f, 0xFF000000u | (i * 0x1234u));
    for (uint32_t i = 0; i < c.small; ++i) flat_tri(0, 0, 100, 0, 0, 100, 0.5f, 0xFF00FF00u);
    raster_flush_queue();
    EXPECT_EQ(raster_last_run_threads(), c.threads);
    EXPECT_EQ(px32(a, 640 * 4, 1, 1), c.small ? 0xFF00FF00u : 0xFF000000u | ((c.whole_surfaces - 1) * 0x1234u));
    EXPECT_EQ(px32(a, 640 * 4, 639, 479), SENTINEL);  // outside every triangle
  }
  // A queue handed on early with a box area far below one thread's share.
  const auto env = counted_threads_run("4");
  ScopedEnv area("VEXLIN_RASTER_AREA_PER_THREAD", nullptr);
  raster_threads_shutdown();
  const uint32_t a = surface(0x8, 128 * 4, 0, 128, 0, 128);
  // 16 x 16 boxes in turn at the corners of the four tiles.
  for (uint32_t i = 0; i <= RASTER_HAND_OFF_EARLY; ++i) {
    const float x = 64.0f * static_cast<float>(i & 1), y = 64.0f * static_cast<float>(i >> 1 & 1);
    flat_tri(x, y, x + 16, y, x, y + 16, 0.5f, 0xFF000000u | i);
  }
  EXPECT_EQ(raster_queued_count(), 1u);  // the first RASTER_HAND_OFF_EARLY went to the workers
  raster_flush_queue();
  EXPECT_EQ(raster_last_run_threads(), 2);
  EXPECT_EQ(px32(a, 128 * 4, 1, 1), 0xFF000000u | RASTER_HAND_OFF_EARLY);
  EXPECT_EQ(px32(a, 128 * 4, 65, 65), 0xFF000000u | (RASTER_HAND_OFF_EARLY - 1));
  raster_threads_shutdown();
}
// With raster workers and none of them busy, a queue of RASTER_HAND_OFF_EARLY triangles goes to
// them before it is full; one raster thread keeps filling it. The runs are drawn in queue order:
// the last triangle's colour shows, and the occlusion count is the one-thread count.
TEST_F(RasterTest, IdleWorkersTakeTheQueueBeforeItIsFull) {
  uint32_t one_thread_count = 0;
  for (const char* threads : {"1", "2", "4"}) {
    SCOPED_TRACE(threads);
    const auto env = counted_threads_run(threads);
    const uint32_t a = surface(0x8, 64 * 4, 0, 64, 0, 64);
    Nv2aState& s = nv2a_state();
    const bool workers = std::strcmp(threads, "1") != 0;
    const uint32_t hand_offs = raster_draw_stats().queue_hand_offs;
    // Boxes of 16x16 pixels: RASTER_HAND_OFF_EARLY of them are worth binning.
    static_assert(RASTER_HAND_OFF_EARLY * 16 * 16 >= RASTER_PARALLEL_AREA);
    uint32_t colour = 0;
    auto draw = [&](uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) flat_tri(0, 0, 16, 0, 0, 16, 0.5f, 0xFF000000u | ++colour);
    };
    draw(RASTER_HAND_OFF_EARLY);
    EXPECT_EQ(raster_queued_count(), RASTER_HAND_OFF_EARLY);
    draw(1);
    EXPECT_EQ(raster_queued_count(), workers ? 1u : RASTER_HAND_OFF_EARLY + 1);
    EXPECT_EQ(raster_draw_stats().queue_hand_offs - hand_offs, workers ? 1u : 0u);
    draw(2 * RASTER_HAND_OFF_EARLY);
    raster_flush_queue();
    EXPECT_EQ(px32(a, 64 * 4, 1, 1), 0xFF000000u | colour);
    EXPECT_EQ(px32(a, 64 * 4, 0, 14), 0xFF000000u | colour);
    if (!workers) one_thread_count = s.report_value;
    EXPECT_GT(s.report_value, 0u);
    EXPECT_EQ(s.report_value, one_thread_count);
  }
  raster_threads_shutdown();
}

// Queues handed on one after another while the run before is still drawn (the next one binned
// meanwhile, in the bins that run does not use): overlapping triangles, each its own colour,
// over four tiles give the frame and occlusion count of one raster thread.
TEST_F(RasterTest, QueuesHandedOnWhileARunIsDrawnKeepQueueOrder) {
  std::uniform_real_distribution<float> corner(-8.0f, 100.0f), size(20.0f, 60.0f);
  expect_queue_order([&](uint32_t, std::mt19937& rng) {
    const float x = corner(rng), y = corner(rng);
    return std::array<float, 4>{x, y, size(rng), size(rng)};
  });
}
// A run is handed on while the run before still draws a tile the new one has too: that tile of
// the new run is drawn only after the run before has drawn it. Seven triangles in eight lie in
// the top-left tile, whose drawing lags behind the other tiles', so the workers done with those
// take the next run's tiles while it is drawn; the frame is still one raster thread's.
TEST_F(RasterTest, ATileOfTheNextRunWaitsForTheSameTileOfTheRunBefore) {
  std::uniform_real_distribution<float> in_tile(-4.0f, 28.0f), anywhere(0.0f, 100.0f), size(16.0f, 36.0f);
  expect_queue_order([&](uint32_t i, std::mt19937& rng) {
    const float x = i % 8 ? in_tile(rng) : anywhere(rng), y = i % 8 ? in_tile(rng) : anywhere(rng);
    return std::array<float, 4>{x, y, size(rng), size(rng)};
  });
}

// ---------------------------------------------------------------- draws queued across each other

// Draw A, a change of state, draw B, with nothing drained in between: each triangle is shaded
// with the state it was queued with, so the frame is the one drawn with a drain between the two
// draws, with one raster thread or four. Each change shows in the picture: B's state applied to
// A as well gives another frame.
TEST_F(RasterTest, DrawsQueuedAcrossStateChangesKeepTheirOwnState) {
  constexpr uint32_t W = 256, H = 128, PITCH = W * 4;
  const uint32_t a = surface(0x8, PITCH, 0, W, 0, H);
  std::mt19937 rng(2718);
  auto texture = [&] {
    std::vector<uint32_t> texels(32 * 32);
    for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
    const uint32_t t = contig_alloc_any(32 * 32 * 4, 0x1000);
    plant_bytes(t, texels.data(), texels.size() * 4);
    return t;
  };
  const uint32_t t1 = texture(), t2 = texture();
  // Wrapped (0x0101) textures are sampled through the sampler's direct view, clamped (0x0303)
  // ones through its general path.
  auto bind_texture = [](uint32_t stage, uint32_t address, uint32_t address_mode = 0x0101) {
    const uint32_t base = 0x1B00 + 0x40 * stage;
    texture_method(base, address - GUEST_CONTIG_BASE);
    texture_method(base + 4, 0x06u << 8 | 5u << 20 | 5u << 24 | 1u << 16);  // swizzled A8R8G8B8 32x32
    texture_method(base + 8, address_mode);
    texture_method(base + 0x14, 0x02020000);                                // bilinear
  };
  std::uniform_real_distribution<float> xs(-10.0f, W + 10.0f), ys(-10.0f, H + 10.0f), spread(-40.0f, 40.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), ws(0.5f, 2.0f);
  auto make_draw = [&] {
    std::vector<VshOutput> v;
    for (int i = 0; i < 60; ++i) {
      const float cx = xs(rng), cy = ys(rng);
      for (int k = 0; k < 3; ++k) {
        VshOutput e = vtx(cx + spread(rng), cy + spread(rng), unit(rng), ws(rng), static_cast<uint32_t>(rng()));
        for (int j = 0; j < 2; ++j)
          for (int c = 0; c < 4; ++c) e.texcoord[j][c] = c == 3 ? 1.0f : unit(rng) * 3.0f - 1.0f;
        v.push_back(e);
      }
    }
    return v;
  };
  const std::vector<VshOutput> draw_a = make_draw(), draw_b = make_draw();
  Nv2aState& s = nv2a_state();
  struct Case {
    const char* name;
    bool combiners;
    uint32_t stage_program, address0;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"stage 0 texture replaced, texture-modulate path", false, 0, 0x0101, [&] { bind_texture(0, t2); }},
      {"stage 0 texture replaced, combiners, direct view", true, 1, 0x0101, [&] { bind_texture(0, t2, 0x0101); }},
      {"stage 0 texture replaced, combiners, general path", true, 1, 0x0303, [&] { bind_texture(0, t2, 0x0303); }},
      {"filter and address mode", true, 1, 0x0303,
       [&] {
         texture_method(0x1B08, 0x0101);
         texture_method(0x1B14, 0);
       }},
      {"combiner inputs and stage program", true, 1, 0x0101,
       [&] {
         s.combiner[RC_STAGE_PROGRAM] = 1 | 1 << 5;
         s.combiner[RC_COLOUR_IN] = 0x04u << 24 | 0x09u << 16;  // diffuse x texture 1
       }},
      {"blending", true, 1, 0x0101,
       [&] {
         s.blend_enable = 1;
         s.blend_src = 0x302;
         s.blend_dst = 0x303;
       }},
      {"clip planes of a kill stage", true, 1 | 5 << 5, 0x0101, [&] { s.clip_plane_mode = 0xF0; }},
  };
  enum Order { DRAINED_BETWEEN, QUEUED, CHANGED_FIRST };
  auto frame = [&](const Case& c, const char* threads, Order order) {
    ScopedEnv env("VEXLIN_RASTER_THREADS", threads);
    ScopedEnv every_worker("VEXLIN_RASTER_AREA_PER_THREAD", "0");
    raster_threads_shutdown();
    depth_state(0x00500000, 1, 0x201);
    m(0x1D8C, 0xFFFFFF00);
    m(0x1D90, 0xFF102030);
    m(0x1D94, 0xF1);
    s.blend_enable = 0;
    s.blend_equation = 0x8006;
    s.clip_plane_mode = 0;
    bind_texture(0, t1, c.address0);
    bind_texture(1, t2);
    s.combiner_set = c.combiners;
    std::fill(std::begin(s.combiner), std::end(s.combiner), 0u);
    s.combiner[RC_STAGE_PROGRAM] = c.stage_program;
    s.combiner[RC_CONTROL] = 1;
    s.combiner[RC_COLOUR_IN] = 0x04u << 24 | 0x08u << 16;  // diffuse x texture 0
    s.combiner[RC_ALPHA_IN] = 0x14u << 24 | 0x18u << 16;
    s.combiner[RC_COLOUR_OUT] = s.combiner[RC_ALPHA_OUT] = 0xC0;
    batch_context_for_tests().tex_scale[0] = batch_context_for_tests().tex_scale[1] = 32.0f;
    if (order == CHANGED_FIRST) c.change();
    const uint32_t drains = raster_draw_stats().queue_drains;
    for (size_t i = 0; i < draw_a.size(); i += 3) tri(draw_a[i], draw_a[i + 1], draw_a[i + 2]);
    if (order == DRAINED_BETWEEN) raster_flush_queue();
    if (order != CHANGED_FIRST) c.change();
    for (size_t i = 0; i < draw_b.size(); i += 3) tri(draw_b[i], draw_b[i + 1], draw_b[i + 2]);
    raster_flush_queue();
    EXPECT_EQ(raster_draw_stats().queue_drains - drains, order == DRAINED_BETWEEN ? 2u : 1u);
    batch_context_for_tests().tex_scale[0] = batch_context_for_tests().tex_scale[1] = 1.0f;
    return std::vector<uint8_t>(g2h(a), g2h(a) + PITCH * H);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> want = frame(c, "1", DRAINED_BETWEEN);
    EXPECT_TRUE(frame(c, "1", QUEUED) == want);
    EXPECT_TRUE(frame(c, "4", QUEUED) == want);
    EXPECT_FALSE(frame(c, "1", CHANGED_FIRST) == want) << "the change does not show";
  }
  raster_threads_shutdown();
}

// A queued draw and a later one that share memory: the later one samples what the earlier one
// rendered, renders over what the earlier one sampled, or renders into the earlier one's target
// through another layout. Each sees the other's pixels as when the queue is drained between
// them, with one raster thread or four. The shared part of the memory lies in a later tile than
// the first pixels of the other draw, so tile order alone would not give these pixels. The first
// draw is also repeated into runs the workers draw while the queue fills on. A run whose draw
// samples what the run still drawn renders is drawn after that run, not behind it: there a draw
// of another texture comes between them, so the sampling draw does not drain the queue.
TEST_F(RasterTest, DrawsSharingMemorySeeEachOthersPixels) {
  constexpr uint32_t W = 256, H = 128, RT = 128, RT_PITCH = RT * 4;
  constexpr uint32_t PAINT = 0xFF20C040u, OVER = 0xFFE0A010u, OLD = 0xFF8040A0u;
  const uint32_t screen = contig_alloc_any(W * 4 * H, 0x1000);
  const uint32_t rt = contig_alloc_any(RT_PITCH * RT, 0x1000);
  const uint32_t other = contig_alloc_any(RT_PITCH * RT, 0x1000);
  for (uint32_t i = 0; i < RT_PITCH * RT; i += 4) plant<uint32_t>(other + i, 0xFFFFFFFFu);
  auto bind = [](uint32_t address, uint32_t format, uint32_t pitch, uint32_t w, uint32_t h) {
    m(0x208, format);
    m(0x20C, pitch);
    m(0x210, address - GUEST_CONTIG_BASE);
    m(0x200, w << 16);
    m(0x204, h << 16);
  };
  // Stage 0 reads the 128x128 target (or as large a texture elsewhere) as a linear texture, in texels.
  auto sample_rt = [&](uint32_t texture) {
    texture_method(0x1B00, texture - GUEST_CONTIG_BASE);
    texture_method(0x1B04, 0x12u << 8 | 1u << 16);
    texture_method(0x1B08, 0x0303);
    texture_method(0x1B10, RT_PITCH << 16);
    texture_method(0x1B1C, RT << 16 | RT);
  };
  // A quad of two triangles from (x0, y0) to (x1, y1), drawn flat or with texels (u0, v0) ..
  // (u1, v1) modulated by white.
  auto quad = [](float x0, float y0, float x1, float y1, uint32_t argb, bool textured, float u0 = 0, float v0 = 0,
                 float u1 = 0, float v1 = 0) {
    batch_context_for_tests().no_texcoords = textured ? 0 : 1;
    VshOutput v[4] = {vtx(x0, y0, 0.5f, 1.0f, argb), vtx(x1, y0, 0.5f, 1.0f, argb), vtx(x1, y1, 0.5f, 1.0f, argb),
                      vtx(x0, y1, 0.5f, 1.0f, argb)};
    const float u[4] = {u0, u1, u1, u0}, t[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
      v[i].texcoord[0][0] = u[i];
      v[i].texcoord[0][1] = t[i];
    }
    tri(v[0], v[1], v[2]);
    tri(v[0], v[2], v[3]);
  };
  enum Kind { RENDER_THEN_SAMPLE, SAMPLE_THEN_RENDER, TWO_LAYOUTS, SAMPLE_THE_RUN_IN_FLIGHT };
  struct Result {
    std::vector<uint8_t> screen, rt;
  };
  // Quads of w x h past the queue's area for one run (when `many`), so that a hand-off happens.
  auto times = [](bool many, uint32_t w, uint32_t h) { return many ? RASTER_QUEUE_AREA / (2 * w * h) + 8 : 1; };
  auto run = [&](Kind kind, bool many, const char* threads, bool drain_between) {
    ScopedEnv env("VEXLIN_RASTER_THREADS", threads);
    ScopedEnv every_worker("VEXLIN_RASTER_AREA_PER_THREAD", "0");
    raster_threads_shutdown();
    for (uint32_t i = 0; i < W * 4 * H; i += 4) plant<uint32_t>(screen + i, SENTINEL);
    for (uint32_t i = 0; i < RT_PITCH * RT; i += 4) plant<uint32_t>(rt + i, OLD);
    Nv2aState& s = nv2a_state();
    s.depth_test_enable = s.depth_mask = 0;
    s.combiner_set = 0;
    sample_rt(rt);
    switch (kind) {
      case RENDER_THEN_SAMPLE:  // paints the target's tile (1, 1), then samples it over the screen
        bind(rt, 0x8, RT_PITCH, RT, RT);
        for (uint32_t i = times(many, 64, 64); i > 0; --i) quad(64, 64, 128, 128, PAINT, false);
        if (drain_between) raster_flush_queue();
        bind(screen, 0x8, W * 4, W, H);
        quad(0, 0, W, H, 0xFFFFFFFFu, true, 64, 64, 128, 128);
        break;
      case SAMPLE_THEN_RENDER:  // samples the target's tile (0, 0) over the screen, then paints it
        bind(screen, 0x8, W * 4, W, H);
        for (uint32_t i = times(many, W, H); i > 0; --i) quad(0, 0, W, H, 0xFFFFFFFFu, true, 0, 0, 64, 64);
        if (drain_between) raster_flush_queue();
        bind(rt, 0x8, RT_PITCH, RT, RT);
        quad(0, 0, 64, 64, PAINT, false);
        break;
      case TWO_LAYOUTS:  // the target filled linearly, then its upper half as a swizzled target
        bind(rt, 0x8, RT_PITCH, RT, RT);
        for (uint32_t i = times(many, RT, RT); i > 0; --i) quad(0, 0, RT, RT, PAINT, false);
        if (drain_between) raster_flush_queue();
        bind(rt, 7u << 24 | 7u << 16 | 2u << 8 | 0x8, RT_PITCH, RT, RT);
        quad(0, 0, RT, RT / 2, OVER, false);
        break;
      case SAMPLE_THE_RUN_IN_FLIGHT:
        // Paints the target's tile (1, 1) over and over with a white texture elsewhere, the last
        // time in PAINT, and draws two quads of that texture into the screen: the second's first
        // triangle is the one past RASTER_HAND_OFF_EARLY, so the queue goes to the workers there.
        // Then samples the tile over the screen while the paint is still drawn: in one quad, the
        // rest of the queue at the drain, or (`many`) in quads that fill a run's area, handed on
        // at a last small quad.
        static_assert(RASTER_HAND_OFF_EARLY == 2 * 255 + 2);
        bind(rt, 0x8, RT_PITCH, RT, RT);
        sample_rt(other);
        for (uint32_t i = 255; i > 0; --i)
          quad(64, 64, 128, 128, i == 1 ? PAINT : 0xFF000000u | i * 0x10307u, true, 0, 0, 128, 128);
        bind(screen, 0x8, W * 4, W, H);
        sample_rt(other);
        quad(0, 0, 16, 16, 0xFFFFFFFFu, true, 0, 0, 16, 16);
        quad(16, 0, 32, 16, 0xFFFFFFFFu, true, 0, 0, 16, 16);
        if (drain_between) raster_flush_queue();
        sample_rt(rt);
        for (uint32_t i = many ? RASTER_QUEUE_AREA / (2 * W * H) : 1; i > 0; --i)
          quad(0, 0, W, H, 0xFFFFFFFFu, true, 64, 64, 128, 128);
        quad(W - 2, H - 2, W, H, 0xFFFFFFFFu, true, 126, 126, 128, 128);
        break;
    }
    raster_flush_queue();
    batch_context_for_tests().no_texcoords = 0;
    return Result{std::vector<uint8_t>(g2h(screen), g2h(screen) + W * 4 * H),
                  std::vector<uint8_t>(g2h(rt), g2h(rt) + RT_PITCH * RT)};
  };
  auto word = [](const std::vector<uint8_t>& bytes, uint32_t pitch, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + y * pitch + x * 4, 4);
    return v;
  };
  for (const Kind kind : {RENDER_THEN_SAMPLE, SAMPLE_THEN_RENDER, TWO_LAYOUTS, SAMPLE_THE_RUN_IN_FLIGHT})
  for (const bool many : {false, true}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind << (many ? ", first draw repeated" : ""));
    const Result want = run(kind, many, "1", true);
    for (const char* threads : {"1", "4"}) {
      const Result got = run(kind, many, threads, false);
      EXPECT_TRUE(got.screen == want.screen) << threads;
      EXPECT_TRUE(got.rt == want.rt) << threads;
    }
    // What the drained order gives, pixel by pixel.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        if (kind == RENDER_THEN_SAMPLE || kind == SAMPLE_THE_RUN_IN_FLIGHT)
          wrong += word(want.screen, W * 4, x, y) != PAINT;
        if (kind == SAMPLE_THEN_RENDER) wrong += word(want.screen, W * 4, x, y) != OLD;
        if (kind == TWO_LAYOUTS && y < RT && x < RT) wrong += word(want.rt, RT_PITCH, x, y) != (y < RT / 2 ? OVER : PAINT);
      }
    EXPECT_EQ(wrong, 0u);
  }
  raster_threads_shutdown();
}

// A host depth buffer taken for another zeta surface is reused only after the triangles queued
// against it are drawn: the triangle behind the cleared near depth fails its test.
TEST_F(RasterTest, HostDepthBufferIsReusedOnlyAfterItsTrianglesAreDrawn) {
  const uint32_t a = surface(0x8, 64, 0, 16, 0, 8);
  depth_state(0x00100000, 1, 0x201);
  nv2a_state().zstencil_clear_value = 0;  // the nearest depth: nothing passes "less"
  clear_depth_buffer();
  flat_tri(0, 0, 8, 0, 0, 8, 0.5f, 0xFFFF0000u);
  for (uint32_t k = 1; k <= 4; ++k) {  // four other zeta surfaces take every slot in turn
    depth_state(0x00100000 + k * 0x100000, 1, 0x207);
    flat_tri(12, 4, 14, 4, 12, 6, 0.5f, 0xFF0000FFu);
  }
  raster_flush_queue();
  EXPECT_EQ(px32(a, 64, 1, 1), SENTINEL);
  EXPECT_EQ(px32(a, 64, 12, 4), 0xFF0000FFu);
}

// Whatever reads or writes what queued triangles draw, or learns that they are done, drains
// the queue first: the triangle queued before it is drawn and counted.
TEST_F(RasterTest, ReadersOfTheQueuedWorkDrainItFirst) {
  const uint32_t report = contig_alloc_any(0x100, 0x100);
  struct Case {
    const char* name;
    std::function<void()> read;
  } cases[] = {
      {"report", [&] { m(0x17D0, report - GUEST_CONTIG_BASE); }},
      {"report value cleared", [] { m(0x17C8, 0); }},
      {"semaphore release", [] { m(0x1D70, 7); }},
      {"flip", [] { m(0x130, 0); }},
      {"colour clear", [] { m(0x1D94, 0xF0); }},
      {"depth clear", [] { clear_depth_buffer(); }},
      {"signal word", [] { m(0x100, 1); }},
      {"flat triangle", [] {
         const float xy[6] = {12, 0, 14, 0, 12, 2};
         raster_flat_triangle(xy, 0xFF00FF00u);
       }},
      {"end of a walk", [&] {  // GET reaches PUT after a method that drains nothing itself
         PushBufferWriter pb(pb_base_);
         pb.method(0x100, {0});
         walk(pb_base_, pb.pos());
         EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), pb.pos());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    surface(0x8, 64, 0, 16, 0, 8);
    Nv2aState& s = nv2a_state();
    s.pixel_count_enable = 1;
    s.report_value = 0;
    const uint32_t drains = raster_draw_stats().queue_drains;
    flat_tri(0, 0, 8, 0, 0, 8, 0.5f, 0xFFFF0000u);
    ASSERT_EQ(raster_queued_count(), 1u);
    const uint32_t counted_before = s.report_value;
    c.read();
    EXPECT_EQ(raster_queued_count(), 0u);
    EXPECT_EQ(raster_draw_stats().queue_drains - drains, 1u);
    if (std::strcmp(c.name, "report") == 0) {
      EXPECT_EQ(counted_before, 0u);
      EXPECT_GT(guest_read<uint32_t>(report + 8), 0u);  // the queued triangle's pixels
      EXPECT_EQ(guest_read<uint32_t>(report + 8), s.report_value);
    }
    if (std::strcmp(c.name, "report value cleared") == 0) {
      EXPECT_EQ(s.report_value, 0u);
    }
  }
}

// ---------------------------------------------------------------- screen-space batches

class ScreenSpaceTest : public RasterTest {
 protected:
  // A screen-space batch of the given positions (x, y pairs; z 0, w 1) and primitive.
  void batch(uint32_t primitive, const std::vector<float>& xy, const std::vector<uint32_t>& colours = {}) {
    std::vector<float> pos;
    for (size_t i = 0; i < xy.size(); i += 2) pos.insert(pos.end(), {xy[i], xy[i + 1], 0.0f, 1.0f});
    float_array(0, 4, pos);
    if (!colours.empty()) colour_array(3, colours);
    Nv2aState& s = nv2a_state();
    s.primitive = primitive;
    s.index_count = static_cast<uint32_t>(xy.size() / 2);
    for (uint32_t i = 0; i < s.index_count; ++i) s.indices[i] = i;
  }
};

TEST_F(ScreenSpaceTest, SmallOrOffSurfaceBatchesAreSkipped) {
  const uint32_t a = surface(0x8, 64 * 4, 8, 48, 0, 16);
  struct C {
    std::vector<float> xy;
    bool drawn;
  } cases[] = {
      {{10, 2, 17, 2, 10, 9}, false},  // 7 x 7
      {{10, 2, 18, 2, 10, 3}, true},   // 8 x 1
      {{-30, 2, 4, 2, -30, 12}, false}, // entirely left of the clip rectangle (x from 8)
      {{10, 20, 30, 20, 10, 40}, false}, // below it
  };
  uint32_t skipped = 0;
  for (const C& c : cases) {
    batch(5, c.xy);
    EXPECT_EQ(batch_is_screen_space(), c.drawn) << c.xy[0] << "," << c.xy[1];
    draw_screen_space_batch();
    skipped += !c.drawn;
    EXPECT_EQ(screen_space_stats().skipped, skipped);
  }
  EXPECT_EQ(guest_read<uint32_t>(a + 2 * 64 * 4 + 12 * 4), 0xFFFFFFFFu);  // the 8 x 1 triangle's row
  // An unreadable position fails the whole batch.
  batch(5, {10, 2, 30, 2, 10, 12});
  nv2a_state().arrays[0].offset = 0;
  EXPECT_FALSE(batch_is_screen_space());
}

TEST_F(ScreenSpaceTest, DrawingBatchesTakeAtMostEightFramebufferDumps) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("vexlin_raster_dumps_" + std::to_string(plat::current_thread_id())))
          .string();
  std::filesystem::create_directories(dir);
  ScopedEnv dump("VEXLIN_FB_DUMP", (dir + "/fb").c_str());
  surface(0x8, 32 * 4, 0, 32, 0, 16);
  batch(5, {0, 0, 16, 0, 0, 8});
  for (int i = 0; i < 10; ++i) draw_screen_space_batch();
  batch(5, {-40, 0, -20, 0, -40, 8});  // skipped: no dump
  draw_screen_space_batch();
  EXPECT_EQ(screen_space_stats().fb_dumps, 8u);
  EXPECT_TRUE(std::filesystem::exists(dir + "/fb00007.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/fb00008.bmp"));
  std::filesystem::remove_all(dir);
}

TEST_F(ScreenSpaceTest, StripKeepsItsVertexOrderAndBothWindingsAreFilled) {
  const uint32_t pitch = 32 * 4;
  const uint32_t a = surface(0x8, pitch, 0, 32, 0, 16);
  batch(6, {0, 0, 16, 0, 0, 8, 16, 8}, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
  draw_screen_space_batch();
  EXPECT_EQ(raster_draw_stats().triangles_rasterised, 2u);
  EXPECT_EQ(screen_space_stats().no_texcoords, 1u);
  // Each triangle takes the colour of its first index: 0 for (0, 1, 2), 1 for (1, 2, 3).
  EXPECT_EQ(px32(a, pitch, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(px32(a, pitch, 14, 6), 0xFF00FF00u);
  uint32_t filled = 0;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) filled += px32(a, pitch, x, y) != SENTINEL;
  EXPECT_EQ(filled, 16u * 8u);
  EXPECT_EQ(px32(a, pitch, 16, 0), SENTINEL);
}

TEST_F(ScreenSpaceTest, FailedTexelFetchShowsTheFlatColour) {
  const uint32_t pitch = 32 * 4;
  const uint32_t a = surface(0x8, pitch, 0, 32, 0, 16);
  linear_texture(2, 2, {0xFF112233u, 0xFF112233u, 0xFF112233u, 0xFF112233u});
  batch(5, {0, 0, 16, 0, 0, 8}, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u});
  float_array(9, 2, {0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f});
  draw_screen_space_batch();
  EXPECT_EQ(screen_space_stats().textured, 1u);
  EXPECT_EQ(px32(a, pitch, 1, 1), 0xFF112233u);  // texels unmodulated
  // A format that cannot be decoded: every fetch fails, the first vertex's colour shows.
  linear_texture(2, 2, {0, 0, 0, 0}, UNDECODABLE_FORMAT);
  ASSERT_EQ(texture_stage(0).valid, 1u);
  draw_screen_space_batch();
  EXPECT_EQ(px32(a, pitch, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(px32(a, pitch, 10, 1), 0xFF0000FFu);
  // Texture coordinates with no usable stage: counted, drawn flat.
  texture_method(0x1B1C, 0);  // no size: the stage is not valid
  ASSERT_EQ(texture_stage(0).valid, 0u);
  plant<uint32_t>(a + pitch + 4, SENTINEL);
  draw_screen_space_batch();
  EXPECT_EQ(screen_space_stats().unusable_stage, 1u);
  EXPECT_EQ(px32(a, pitch, 1, 1), 0xFF0000FFu);
}

TEST_F(ScreenSpaceTest, BackEndGetsAntiAliasScaledPositionsAndZeroCoordinatesWithoutTexcoords) {
  provide_nv2a_ports(&kRecordingBackend);
  surface((2u << 12) | 0x8, 1280 * 4, 0, 640, 0, 480, 1, 0x1000);  // mode 2: 1280 x 960
  batch(5, {320, 240, 330, 240, 320, 250}, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u});
  draw_screen_space_batch();
  ASSERT_EQ(g_gpu.draws, 1u);
  ASSERT_EQ(g_gpu.vertices.size(), 3u);
  EXPECT_EQ(g_gpu.vertices[0].x, 640.0f);
  EXPECT_EQ(g_gpu.vertices[0].y, 480.0f);
  EXPECT_EQ(g_gpu.vertices[1].x, 660.0f);
  EXPECT_EQ(g_gpu.vertices[2].y, 500.0f);
  EXPECT_EQ(g_gpu.vertices[1].diffuse, 0xFF00FF00u);
  for (const GpuVertex& v : g_gpu.vertices) {
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.v, 0.0f);
    EXPECT_EQ(v.rhw, 1.0f);
  }
}

TEST_F(ScreenSpaceTest, ClearSelfTestDrawsAFlatTriangle) {
  ScopedEnv test("VEXLIN_RASTER_TEST", "1");
  const uint32_t pitch = 20 * 4;
  const uint32_t a = surface(0x8, pitch, 0, 20, 0, 20);
  m(0x1D90, 0xFF000000);
  m(0x1D94, 0xF0);
  // Triangle (10, 3) (17, 17) (3, 17) in magenta over the cleared surface.
  EXPECT_EQ(px32(a, pitch, 10, 10), 0xFFFF00FFu);
  EXPECT_EQ(px32(a, pitch, 1, 1), 0xFF000000u);
  EXPECT_EQ(raster_draw_stats().triangles_rasterised, 1u);
}

}  // namespace
