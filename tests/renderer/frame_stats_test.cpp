// Frame-gap counters and the simulation-rate statistics over a fake counter.
#include <gtest/gtest.h>

#include <string>

#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "renderer/frame_stats.h"
#include "tests/support/guest_fixture.h"

namespace {

constexpr uint64_t kFreq = 10'000'000;  // 10 MHz counter
uint64_t ms_ticks(double ms) { return uint64_t(ms * kFreq / 1000.0); }

TEST(FrameGapTest, ThresholdsAndWorstGap) {
  struct Case {
    double ms;
    uint32_t g50, g100, g250;
  };
  const Case cases[] = {{49.9, 0, 0, 0}, {50, 1, 0, 0}, {100, 1, 0, 0}, {101, 1, 1, 0}, {250, 1, 1, 0}, {300, 1, 1, 1}};
  for (const Case& c : cases) {
    FrameGapCounters g;
    perf_note_frame_gap(g, ms_ticks(c.ms), kFreq, 777);
    EXPECT_EQ(g.frames, 1u) << c.ms;
    EXPECT_EQ(g.first_flip_ms, 777u);
    EXPECT_EQ(g.gaps_50, c.g50) << c.ms;
    EXPECT_EQ(g.gaps_100, c.g100) << c.ms;
    EXPECT_EQ(g.gaps_250, c.g250) << c.ms;
    EXPECT_EQ(g.worst_ms, c.g50 ? uint32_t(c.ms) : 0u) << c.ms;
  }
  FrameGapCounters g;
  for (int i = 0; i < 10; ++i) perf_note_frame_gap(g, ms_ticks(16.7), kFreq, 1000 + i);
  EXPECT_EQ(g.worst_ms, 0u);  // all quick flips: no worst gap
  EXPECT_EQ(g.first_flip_ms, 1000u);
  perf_note_frame_gap(g, ms_ticks(300), kFreq, 2000);
  perf_note_frame_gap(g, ms_ticks(60), kFreq, 2001);
  EXPECT_EQ(g.worst_ms, 300u);
  perf_reset_worst(g);
  perf_note_frame_gap(g, ms_ticks(70), kFreq, 2002);
  EXPECT_EQ(g.worst_since_reset_ms, 70u);
  EXPECT_EQ(g.worst_ms, 300u);
  perf_note_frame_gap(g, 5, 0, 2003);  // no frequency: counted, no gap, no division
  EXPECT_EQ(g.frames, 14u);
}

// Flips at 60 Hz; the world changes on every `every`-th flip.
void run_flips(SimRateStats& s, uint32_t flips, uint32_t every, uint64_t& now, uint64_t& now_ms) {
  for (uint32_t i = 0; i < flips; ++i) {
    const uint64_t flip = now / (kFreq / 60);  // counts across calls
    const float block[76] = {every ? float(flip / every) : 0.0f};
    simrate_hash_world(s, 1, block);
    now += kFreq / 60;
    now_ms = now * 1000 / kFreq;
    simrate_flip(s, now, kFreq, now_ms);
  }
}

TEST(SimRateTest, ThirtyHertzGameAtSixtyFlipsLandsInBucketOne) {
  LogCapture log;
  SimRateStats s;
  uint64_t now = kFreq, ms = 0;
  run_flips(s, 119, 2, now, ms);  // just under 2 s after the first flip
  EXPECT_EQ(log.count("[SIMRATE]"), 0u);
  // In the period: the first flip counts as a change (the seed-only hash differs), then every
  // second flip changes after one unchanged flip.
  EXPECT_EQ(s.histogram[1], s.changes - 1);
  EXPECT_EQ(s.world, s.changes);
  EXPECT_EQ(s.other, 0u);
  run_flips(s, 2, 2, now, ms);
  ASSERT_EQ(log.count("[SIMRATE]"), 1u);
  const std::string line = log.lines().back();
  EXPECT_NE(line.find("flips=121 "), std::string::npos) << line;
  EXPECT_NE(line.find("repeats_after_change 0:1 1:60 2:0"), std::string::npos) << line;
  EXPECT_NE(line.find("gap_us avg=33333 min=33333 max=33333"), std::string::npos) << line;
  EXPECT_EQ(s.flips, 0u);  // a new period
  EXPECT_EQ(s.histogram[1], 0u);
}

TEST(SimRateTest, PausedGameRepeatsWithoutChanges) {
  LogCapture log;
  SimRateStats s;
  uint64_t now = kFreq, ms = 0;
  run_flips(s, 1, 0, now, ms);  // the first picture
  run_flips(s, 200, 0, now, ms);
  EXPECT_GE(s.repeats, 200u);
  ASSERT_EQ(log.count("[SIMRATE]"), 1u);
  // The second period: nothing changed, so no gap either.
  const std::string line = log.lines().back();
  EXPECT_NE(line.find(" changes=1 "), std::string::npos) << line;
  s.changes = 0;
  run_flips(s, 130, 0, now, ms);
  ASSERT_EQ(log.count("[SIMRATE]"), 2u);
  EXPECT_NE(log.lines().back().find(" changes=0 world=0 other=0 "), std::string::npos) << log.lines().back();
  EXPECT_NE(log.lines().back().find("gap_us avg=0 min=0 max=0"), std::string::npos) << log.lines().back();
}

TEST(SimRateTest, OtherHashSeesPositionsColourAndTextureCoordinates) {
  GpuVertex v[2] = {};
  v[0].x = 10;
  v[1].y = 20;
  GpuDrawBatch batch{};
  batch.vertices = v;
  batch.vertex_count = 2;
  SimRateStats s;
  simrate_hash_other(s, batch);
  const uint64_t base = s.other_hash;
  EXPECT_NE(base, VSH_HASH_SEED);
  const auto hash_with = [&](auto change) {
    GpuVertex w[2] = {v[0], v[1]};
    change(w[1]);
    GpuDrawBatch b = batch;
    b.vertices = w;
    SimRateStats t;
    simrate_hash_other(t, b);
    return t.other_hash;
  };
  EXPECT_NE(hash_with([](GpuVertex& x) { x.u = 1.0f; }), base);
  EXPECT_NE(hash_with([](GpuVertex& x) { x.diffuse = 0xFF; }), base);
  EXPECT_NE(hash_with([](GpuVertex& x) { x.v = -1.0f; }), base);
  EXPECT_EQ(hash_with([](GpuVertex& x) { x.y += 0.01f; }), base);  // below 1/16 pixel
  EXPECT_EQ(hash_with([](GpuVertex& x) { x.z = 5.0f; }), base);    // depth is not part of it
}

}  // namespace
