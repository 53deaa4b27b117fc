// Kicks that would never end by themselves: a loop of jumps around one draw. Shut-down abandons
// such a kick between methods, and a kick over its work budget is abandoned up to PUT.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "nv2a/cpu_backend/nv2a_raster.h"
#include "platform/platform.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

std::atomic<uint32_t> g_triangles{0};
void count_triangle(const VshOutput*, const VshOutput*, const VshOutput*) { g_triangles.fetch_add(1); }

class Nv2aRunawayTest : public Nv2aTest {
 protected:
  void SetUp() override {
    Nv2aTest::SetUp();
    g_triangles = 0;
    nv2a_test_probes().triangle = &count_triangle;
  }

  // Writes, from pb_base_: a width x height colour surface, the identity matrix, a vertex array
  // of one triangle covering the surface, and a call of a loop that draws the triangle and jumps
  // back to its start. Returns PUT, the position after the call, which the walk never reaches.
  uint32_t write_runaway(uint32_t width, uint32_t height) {
    const uint32_t surface = contig_alloc_any(width * height * 4, 0x1000) - GUEST_CONTIG_BASE;
    const float corners[9] = {0, 0, 0, 2.0f * width, 0, 0, 0, 2.0f * height, 0};
    const uint32_t vertices = contig_alloc_any(sizeof corners, 0x1000);
    plant_bytes(vertices, corners, sizeof corners);
    uint32_t identity[16];
    for (int i = 0; i < 16; ++i) identity[i] = float_bits(i % 5 == 0 ? 1.0f : 0.0f);

    const uint32_t loop = pb_base_ + 0x1000;
    PushBufferWriter(loop).method(0x17FC, {5}).method(0x1810, {2u << 24}).method(0x17FC, {0}).jump(loop);
    PushBufferWriter pb(pb_base_);
    pb.method(0x208, {0x8 | 0x20}).method(0x20C, {width * 4}).method(0x210, {surface}).method(0x214, {0})
        .method(0x200, {width << 16, height << 16})
        .method_array(0x680, identity, 16)
        .method(0x1720, {vertices - GUEST_CONTIG_BASE})
        .method(0x1760, {2u | 3u << 4 | 12u << 8})  // three floats, 12 bytes apart
        .call(loop);
    return pb.pos();
  }
};

TEST_F(Nv2aRunawayTest, ShutDownDuringARunawayKickAbandonsIt) {
  // A 640x480 triangle drawn over and over: the word limit alone would let the kick run for
  // minutes. The thread is stopped once it has drawn a couple of them.
  const uint32_t put = write_runaway(640, 480);
  nv2a_reg_write(NV2A_REG_DMA_GET, pb_base_);
  nv2a_reg_write(NV2A_REG_DMA_PUT, put);
  LogCapture log;
  start_nv2a_thread();
  ASSERT_TRUE(nv2a_thread_running());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_triangles.load() < 2 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(g_triangles.load(), 2u) << "the thread never started the loop";
  // The wait bound is a hang guard only, well below the kick's work budget.
  EXPECT_TRUE(stop_nv2a_thread(3000));
  EXPECT_FALSE(nv2a_thread_running());
  EXPECT_LT(g_triangles.load(), 1000u);  // the loop alone would go on for about 350,000
  EXPECT_EQ(pb_walker().shutdown_stops, 1u);
  EXPECT_EQ(pb_walker().budget_stops, 0u);
  EXPECT_EQ(log.count("the push-buffer thread is stopping"), 1u);
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), put);

  // Walks run after the stop (here on the test thread) are not abandoned.
  PushBufferWriter after(put);
  after.method(0x1B00, {1});
  pb_walk_dma(after.pos());
  EXPECT_EQ(method_log().calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1B00, 1}}));
}

TEST_F(Nv2aRunawayTest, KickOverItsBudgetIsAbandonedUpToPutOnce) {
  // Each case sets one budget low and the others out of reach (the loop is 7 words a draw).
  struct Case {
    const char* walker;                // VEXLIN_PB_WALK
    const char* words, *draws, *ms;    // VEXLIN_PB_KICK_WORDS, _DRAWS, _MS (null: the default)
    uint32_t min_draws, max_draws;     // draws the kick completes
  } cases[] = {
      {"dma", nullptr, "50", nullptr, 50, 50},
      {"ring", nullptr, "50", nullptr, 50, 50},
      {"dma", "700", "1000000", nullptr, 1, 100},
      {"ring", "700", "1000000", nullptr, 1, 100},
      {"dma", "100000000", "1000000", "20", 0, 999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.walker) + " walker, budget " + (c.words ? c.words : "default") + " words, " +
                 c.draws + " draws, " + (c.ms ? c.ms : "default") + " ms");
    ScopedEnv walker("VEXLIN_PB_WALK", c.walker);
    ScopedEnv words("VEXLIN_PB_KICK_WORDS", c.words);
    ScopedEnv draws("VEXLIN_PB_KICK_DRAWS", c.draws);
    ScopedEnv ms("VEXLIN_PB_KICK_MS", c.ms);
    reset_subsystem_set();
    nv2a_test_probes().texture_method = &record_texture_method;
    nv2a_test_probes().triangle = &count_triangle;
    method_log().calls.clear();
    const uint32_t put = write_runaway(16, 16);
    LogCapture log;
    const bool ring = std::strcmp(c.walker, "ring") == 0;
    if (ring) {
      pb_walker().last_put = pb_base_;
      pb_segment_steps(put);
    } else {
      walk(pb_base_, put);
      EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), put);  // the game sees the kick done
      EXPECT_EQ(pb_walker().walk, put);
      EXPECT_FALSE(pb_in_call());
    }
    EXPECT_GE(nv2a_state().draw_count, c.min_draws);
    EXPECT_LE(nv2a_state().draw_count, c.max_draws);
    EXPECT_EQ(pb_walker().budget_stops, 1u);
    EXPECT_EQ(log.count("ran its work budget"), 1u);

    // The next kick is walked in full.
    PushBufferWriter next(put);
    next.method(0x1B00, {1});
    if (ring) {
      pb_walker().last_put = put;
      pb_segment_steps(next.pos());
    } else {
      pb_walk_dma(next.pos());
    }
    EXPECT_EQ(method_log().calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1B00, 1}}));
    EXPECT_EQ(pb_walker().budget_stops, 1u);
  }
}

// One draw of 20,000 screen-filling triangles (60,000 indices in one Begin/End, each triangle
// over the whole 640x480 surface), drawn by the CPU rasteriser: drawn whole it would hold its kick
// for minutes. The kick's time is tested inside the draw, so with a budget of a second the kick
// ends soon after it (the tiles in progress finish), the rest of the draw and of the kick is
// abandoned once, the game sees GET at PUT, and the next kick draws normally.
constexpr uint32_t HUGE_DRAW_TRIANGLES = 20000;

// A kick of one draw of HUGE_DRAW_TRIANGLES screen-filling triangles on a 640 x 480 surface, up
// to its End, from `start` (set here); its writer, for what follows.
PushBufferWriter huge_draw_kick(uint32_t& start) {
  const uint32_t surface = contig_alloc_any(640 * 480 * 4, 0x1000) - GUEST_CONTIG_BASE;
  const float corners[9] = {0, 0, 0, 1280, 0, 0, 0, 960, 0};
  const uint32_t vertices = contig_alloc_any(sizeof corners, 0x1000);
  plant_bytes(vertices, corners, sizeof corners);
  uint32_t identity[16];
  for (int i = 0; i < 16; ++i) identity[i] = float_bits(i % 5 == 0 ? 1.0f : 0.0f);
  start = contig_alloc_any(0x20000, 0x1000) - GUEST_CONTIG_BASE;
  PushBufferWriter pb(start);
  pb.method(0x208, {0x8 | 0x20}).method(0x20C, {640 * 4}).method(0x210, {surface}).method(0x214, {0})
      .method(0x200, {640u << 16, 480u << 16})
      .method_array(0x680, identity, 16)
      .method(0x1720, {vertices - GUEST_CONTIG_BASE})
      .method(0x1760, {2u | 3u << 4 | 12u << 8})
      .method(0x17FC, {5});
  // The triangle's three vertices, 20,000 times: 0x1810 words of (count - 1) << 24 | first.
  const std::vector<uint32_t> draws(2000, 2u << 24);
  for (uint32_t n = 0; n < HUGE_DRAW_TRIANGLES; n += 2000) pb.method_array(0x1810, draws.data(), 2000, true);
  pb.method(0x17FC, {0});  // End
  return pb;
}

TEST_F(Nv2aRunawayTest, OneHugeDrawEndsItsKickWithinTheBudget) {
  constexpr uint32_t TRIANGLES = HUGE_DRAW_TRIANGLES;
  // A second: the draw's set-up and its first triangles fit in it even on a loaded machine under
  // ThreadSanitizer (a budget of 150 ms once ran out there before any triangle was rasterised).
  constexpr uint64_t BUDGET_MS = 1000;
  ScopedEnv ms("VEXLIN_PB_KICK_MS", "1000");
  reset_subsystem_set();
  nv2a_test_probes().texture_method = &record_texture_method;
  uint32_t start = 0;
  PushBufferWriter pb = huge_draw_kick(start);
  pb.method(0x1B00, {1});  // a marker the abandoned kick never reaches
  const uint32_t put = pb.pos();

  LogCapture log;
  const uint64_t t0 = plat::clock_ns();
  walk(start, put);
  const uint64_t kick_ms = (plat::clock_ns() - t0) / 1000000u;
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), put);
  EXPECT_EQ(pb_walker().budget_stops, 1u);
  EXPECT_EQ(log.count("with the rest of the draw that ran out of time"), 1u);
  EXPECT_TRUE(method_log().calls.empty());  // the marker after the draw was abandoned with it
  const RasterDrawStats& d = raster_draw_stats();
  EXPECT_GE(d.triangles_rasterised, 1u);
  EXPECT_LT(d.triangles_rasterised, TRIANGLES);
  // The budget and the tiles being drawn when it ran out: far from the minutes of the whole draw.
  // The bound leaves room for a slow, loaded machine.
  EXPECT_LT(kick_ms, BUDGET_MS + 2000) << d.triangles_rasterised << " triangles queued";

  // The next kick draws in full.
  PushBufferWriter next(put);
  next.method(0x17FC, {5}).method(0x1810, {2u << 24}).method(0x17FC, {0}).method(0x1B00, {2});
  const uint32_t queued = d.triangles_rasterised;
  pb_walk_dma(next.pos());
  EXPECT_EQ(raster_draw_stats().triangles_rasterised, queued + 1);
  EXPECT_EQ(method_log().calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1B00, 2}}));
  EXPECT_EQ(pb_walker().budget_stops, 1u);
}

// The same draw as the kick's last method: the clock cuts it after the walk has reached PUT
// (inside the End, or in the drawing of the kick's triangles), which is a budget stop too.
TEST_F(Nv2aRunawayTest, AHugeDrawAtTheEndOfItsKickIsABudgetStop) {
  // A second: the walk of the kick's words up to PUT fits in it on a loaded machine under the
  // sanitizers (50 ms once ran out there before the End), the whole draw takes minutes.
  ScopedEnv ms("VEXLIN_PB_KICK_MS", "1000");
  for (const char* walker : {"dma", "ring"}) {
    SCOPED_TRACE(walker);
    ScopedEnv walk_kind("VEXLIN_PB_WALK", walker);
    reset_subsystem_set();
    uint32_t start = 0;
    const uint32_t put = huge_draw_kick(start).pos();
    LogCapture log;
    if (std::strcmp(walker, "ring") == 0) {
      pb_walker().last_put = start;
      pb_segment_steps(put);
    } else {
      walk(start, put);
      EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), put);
    }
    EXPECT_LT(raster_draw_stats().triangles_rasterised, HUGE_DRAW_TRIANGLES);
    EXPECT_EQ(pb_walker().budget_stops, 1u);
    EXPECT_EQ(log.count("with the rest of the draw that ran out of time"), 1u);
  }
}

TEST_F(Nv2aRunawayTest, KickOfExactlyTheBudgetsDrawsRunsInFull) {
  // The boundary: a frame of as many draws as the budget allows loses nothing.
  ScopedEnv draws("VEXLIN_PB_KICK_DRAWS", "3");
  reset_subsystem_set();
  nv2a_test_probes().texture_method = &record_texture_method;
  const uint32_t put = write_runaway(16, 16);
  PushBufferWriter pb(pb_base_ + 0x1000);  // the called loop becomes three draws and a marker
  for (int i = 0; i < 3; ++i) pb.method(0x17FC, {5}).method(0x1810, {2u << 24}).method(0x17FC, {0});
  pb.method(0x1B00, {7}).ret();
  LogCapture log;
  walk(pb_base_, put);
  EXPECT_EQ(nv2a_state().draw_count, 3u);
  EXPECT_EQ(method_log().calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1B00, 7}}));
  EXPECT_EQ(pb_walker().budget_stops, 0u);
  EXPECT_FALSE(log.contains("ran its work budget"));
}

}  // namespace
