// The renderer's diagnostics: the switch texts, the trace lines with their frame range, limit and
// de-duplication, the frame hash report between two frames, the draw cap, the draw and texture
// logs and the flush rule.
#include <gtest/gtest.h>

#include <vector>

#include "nv2a/combiner/nv2a_combiner.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "renderer/gpu_diagnostics.h"
#include "renderer/renderer_hash.h"
#include "tests/support/guest_fixture.h"

namespace {

TEST(GpuDiagnostics, SwitchTexts) {
  struct Range {
    const char* text;
    bool unique_on_s, on;
    uint32_t first, last;
    bool unique;
  } ranges[] = {{nullptr, true, false, 0, 0, false}, {"10-20", true, true, 10, 20, false},
                {"s", true, true, 0, 0xFFFFFFFFu, true},  {"sx", false, true, 0, 0xFFFFFFFFu, false},
                {"all", true, true, 0, 0xFFFFFFFFu, false}};
  for (const Range& r : ranges) {
    const FrameRange f = parse_frame_range(r.text, r.unique_on_s);
    EXPECT_EQ(f.on, r.on) << (r.text ? r.text : "unset");
    EXPECT_EQ(f.first, r.first);
    EXPECT_EQ(f.last, r.last);
    EXPECT_EQ(f.unique, r.unique) << (r.text ? r.text : "unset");
  }
  EXPECT_TRUE(parse_frame_range("10-20", false).contains(20));
  EXPECT_FALSE(parse_frame_range("10-20", false).contains(21));
  EXPECT_EQ(parse_draw_cap("100:10").start, 100u);
  EXPECT_EQ(parse_draw_cap("100:10").step, 10u);
  EXPECT_EQ(parse_draw_cap("100:0").step, 0u);  // a step of 0 disables the cap
  EXPECT_EQ(parse_draw_cap("100").step, 0u);
  EXPECT_EQ(parse_feature_level("11_0"), 0xB000u);
  EXPECT_EQ(parse_feature_level("10_1"), 0xA100u);
  EXPECT_EQ(parse_feature_level("10_0"), 0xA000u);
  EXPECT_EQ(parse_feature_level("9_3"), 0u);  // no particular level
  EXPECT_EQ(parse_pixel_offset("-3", 0.5f), 0.0f);
  EXPECT_EQ(parse_pixel_offset("0.25", 0.5f), 0.25f);
  EXPECT_EQ(parse_pixel_offset("x", 0.5f), 0.5f);
  EXPECT_EQ(parse_hex("1A2b", 0), 0x1A2Bu);
  EXPECT_EQ(parse_decimal("", 7), 7u);
  {
    ScopedEnv hash("VEXLIN_GPU_TEXHASH", "0"), cap("VEXLIN_GPU_DRAWCAP", "5:2"), dbg("VEXLIN_GPU_RCDBG", "3");
    ScopedEnv flush("VEXLIN_GPU_FLUSH", "2"), off("VEXLIN_GPU_TEXTDRAW_OFF", "00123000");
    const GpuDiagSwitches w = read_gpu_diag_switches();
    EXPECT_FALSE(w.tex_hash);
    EXPECT_EQ(w.draw_cap.start, 5u);
    EXPECT_EQ(w.draw_cap.step, 2u);
    EXPECT_EQ(w.rc_debug, 3u);
    EXPECT_EQ(w.flush_mode, 2u);
    EXPECT_EQ(w.text_draw_offset, 0x123000u);
    EXPECT_FALSE(w.trace_all.on);
  }
  EXPECT_TRUE(read_gpu_diag_switches().tex_hash);  // default on
}

// A batch of `n` vertices at (x, y) steps, colour c.
struct Batch {
  std::vector<GpuVertex> v;
  RenderState state{};
  GpuDrawBatch b{};
  Batch(uint32_t n, float x, uint32_t c) : v(n) {
    for (uint32_t i = 0; i < n; ++i) v[i].x = x + float(i), v[i].y = float(i), v[i].diffuse = c, v[i].rhw = 1;
    state.colour_mask = 0x01010101;
    b.vertices = v.data();
    b.vertex_count = n;
    b.state = &state;
  }
};

TEST(GpuDiagnostics, TraceLinesKeepToTheirRangeLimitAndFirstSight) {
  GpuDiagSwitches w;
  w.trace_all = parse_frame_range("10-20", true);
  GpuDiagState s;
  const DrawTarget t{0x00300000, 640, 480, 2560, 4, 1, 1, 0};
  Batch a(3, 5, 0xFF00FF00);
  LogCapture log;
  for (uint32_t frame : {9u, 10u, 20u, 21u}) trace_draw(w, s, frame, t, a.b);
  EXPECT_EQ(log.count("[GPUTA] f10 DRAW va=00300000 640x480 n=3 tex=n"), 1u);
  EXPECT_EQ(log.count("[GPUTA] f20 DRAW"), 1u);
  EXPECT_EQ(log.count("[GPUTA] f9 "), 0u);
  EXPECT_EQ(log.count("[GPUTA]    v"), 6u);  // three vertex lines each
  trace_clear(w, s, 12, t, 0xF3, 0xFF102030, 0xFFFFFF00);
  EXPECT_TRUE(log.contains("[GPUTA] f12 CLEAR va=00300000 640x480 flags=F3 argb=FF102030 zst=FFFFFF00"));
  // De-duplicated: the same draw and clear print once.
  w.trace_all = parse_frame_range("s", true);
  GpuDiagState u;
  for (uint32_t frame = 0; frame < 5; ++frame) trace_draw(w, u, frame, t, a.b);
  EXPECT_EQ(u.trace_lines, 1u);
  Batch other(3, 5, 0xFF0000FF);
  trace_draw(w, u, 6, t, other.b);
  EXPECT_EQ(u.trace_lines, 2u);
  // The limit: 3000 lines whatever the range.
  w.trace_all = parse_frame_range("0-100000", true);
  GpuDiagState many;
  for (uint32_t frame = 0; frame < 3100; ++frame) trace_clear(w, many, frame, t, 0xF0, 0, 0);
  EXPECT_EQ(many.trace_lines, 3000u);
  // TRACE: one line per draw in frames with frame mod 150 = 60; GRAD: untextured 12-vertex batches every 10th frame.
  GpuDiagSwitches tr;
  tr.trace = tr.grad = true;
  Batch twelve(12, 0, 0xFFFFFFFF);
  LogCapture log2;
  for (uint32_t frame : {59u, 60u, 210u, 70u}) trace_draw(tr, s, frame, t, twelve.b);
  EXPECT_EQ(log2.count("[GPUTR] f60 va=00300000 n=12 tex=n"), 1u);
  EXPECT_EQ(log2.count("[GPUTR] f210"), 1u);
  EXPECT_EQ(log2.count("[GPUTR]"), 2u);
  EXPECT_EQ(log2.count("[GRAD] f60"), 1u);
  EXPECT_EQ(log2.count("[GRAD] f70"), 1u);
  EXPECT_EQ(log2.count("[GRAD] f59"), 0u);
}

// Two identical frames print only the [FH] line; a frame with one more draw prints the count
// change and where the extra draw is; a changed draw is named with what changed.
TEST(GpuDiagnostics, FrameHashReportsWhatChangedBetweenFrames) {
  GpuDiagState s;
  Batch a(3, 0, 0xFF000000), b(6, 50, 0xFF00FF00), c(3, 90, 0xFF0000FF), moved(6, 51, 0xFF00FF00);
  const FrameHashCounters counters{4, 1, 0, 2, 0, 0, 0, 0, 0};
  const auto frame = [&](std::vector<const Batch*> draws, uint32_t f) {
    for (const Batch* d : draws) frame_hash_draw(s, d->b, 0);
    frame_hash_report(s, f, counters);
  };
  LogCapture log;
  frame({&a, &b}, 1);
  frame({&a, &b}, 2);
  EXPECT_EQ(log.count("[FD] f=2"), 0u);
  EXPECT_EQ(log.count("[FH] f=2 nd=2 exb=4 fl0=1 xff=0 sh=2"), 1u);
  frame({&a, &c, &b}, 3);
  EXPECT_TRUE(log.contains("[FD] f=3 ndraws 2 -> 3"));
  EXPECT_TRUE(log.contains("[FD]   extra/missing draw at idx 1 of 3: n=3 pos=(90.0,0.0)"));
  frame({&a, &c, &moved}, 4);
  EXPECT_TRUE(log.contains("[FD] f=4 draw#2/3 n=6 VERT  pos=(51.0,0.0)"));
  EXPECT_EQ(log.count("[FD] f=4"), 1u);
  // The hash of a frame depends on its draws and their order.
  GpuDiagState x, y;
  frame_hash_draw(x, a.b, 0);
  frame_hash_draw(x, b.b, 0);
  frame_hash_draw(y, b.b, 0);
  frame_hash_draw(y, a.b, 0);
  EXPECT_NE(x.draw_hash, y.draw_hash);
}

TEST(GpuDiagnostics, TheDrawCapAdmitsOneMoreDrawEveryStepOfFrames) {
  GpuDiagSwitches w;
  w.draw_cap = parse_draw_cap("100:10");
  GpuDiagState s;
  const auto admitted = [&](uint32_t frame, uint32_t draws) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < draws; ++i) n += draw_cap_admits(w, s, frame, 0);
    return n;
  };
  LogCapture log;
  EXPECT_EQ(admitted(99, 7), 7u);  // before the start frame: every draw
  EXPECT_EQ(admitted(100, 7), 1u);
  EXPECT_EQ(admitted(109, 7), 1u);
  EXPECT_EQ(admitted(110, 7), 2u);
  EXPECT_EQ(admitted(125, 7), 3u);
  EXPECT_EQ(log.count("[DRAWCAP]"), 3u);  // caps 1, 2 and 3
  EXPECT_TRUE(log.contains("cap=2 frame=110"));
  w.cap_only = 2;
  GpuDiagState only;
  std::vector<bool> which;
  for (uint32_t i = 0; i < 4; ++i) which.push_back(draw_cap_admits(w, only, 130, 0));
  EXPECT_EQ(which, (std::vector<bool>{false, true, false, false}));
  w.draw_cap = parse_draw_cap("100:0");
  EXPECT_TRUE(draw_cap_admits(w, only, 500, 0));
}

TEST(GpuDiagnostics, DrawAndTextureLogs) {
  GpuDiagSwitches w;
  w.draw_log = parse_frame_range("5-6", false);
  w.miss_diff = true;
  GpuDiagState s;
  const DrawTarget t{0x00310000, 640, 480, 2560, 4, 1, 1, 0};
  Batch a(3, 0, 0xFF804020);
  StageDesc tex{};
  tex.address = 0x00400000, tex.width = 4, tex.height = 2, tex.format = 0x06;
  a.b.texture = &tex;
  LogCapture log;
  for (uint32_t frame : {4u, 5u, 6u}) draw_log(w, s, {frame, &t, &a.b, 3, false});
  EXPECT_EQ(log.count("[DRAWLOG] f5 rc=0 n=3 rt=00310000 640x480 c0=FF804020 tex=Y off=00400000 fmt=06"), 1u);
  EXPECT_EQ(log.count("[DRAWLOG]"), 2u);
  EXPECT_EQ(log.count("   v"), 6u);  // a textured batch of 3 vertices: one line each
  EXPECT_EQ(log.count("[MISSDIFF]"), 0u);  // not before frame 450
  draw_log(w, s, {450, &t, &a.b, 3, false});
  EXPECT_TRUE(log.contains("[MISSDIFF] f450 rc=0 n=3 rt=00310000 640x480 c0=FF804020 dmax=804020"));

  // Texture logs: the mean of (R + G + B) / 3 and the share of texels with alpha 0.
  w.tex_mean = true;
  w.tex_log = true;
  tex.width = 32, tex.height = 1;
  std::vector<uint32_t> texels(32, 0xFF306090);
  for (uint32_t i = 0; i < 8; ++i) texels[i] = 0x00000000;
  texture_logs(w, s, 7, tex, texels.data(), 0x1234, nullptr, 0);
  EXPECT_TRUE(log.contains("[TEXMEAN] f7 off=00400000 32x1 fmt=06 meanRGB=72.0 a0=25%"));
  EXPECT_TRUE(log.contains("[TEXLOG] f7 new tex off=00400000 32x1 fmt=06 pitch=0 pal=00000000 hash=0000000000001234 "
                           "decoded: alpha0=25% white=0%"));
  std::vector<uint32_t> palette(256, 0xFF000000);
  palette[0] = 0x00FFFFFF, palette[255] = 0xFFFFFFFF;
  tex.format = 0x0B;
  texture_logs(w, s, 8, tex, texels.data(), 1, palette.data(), 0xAB);
  EXPECT_TRUE(log.contains(" pal: alpha0=1 white=1 e0=00FFFFFF e1=FF000000 e255=FFFFFFFF palhash=00000000000000AB"));
}

TEST(GpuDiagnostics, FlushAfterDraws) {
  struct Case {
    uint32_t mode;
    bool combiner, textured;
    uint32_t format, width;
    bool want;
  } cases[] = {{0, false, true, 0x0B, 512, false}, {1, false, true, 0x0B, 512, true}, {1, false, true, 0x0B, 256, false},
               {1, true, true, 0x0B, 512, false},  {2, false, true, 0x06, 64, true},  {2, false, false, 0x06, 64, false},
               {2, true, true, 0x06, 64, false},   {3, true, false, 0, 0, true}};
  for (const Case& c : cases)
    EXPECT_EQ(flush_after_draw(c.mode, c.combiner, c.textured, c.format, c.width), c.want) << c.mode << " " << c.width;
}

// The watchdog reports every silent 3 s and asks for thread dumps at most twice, at the 2nd and
// 4th silent period in a row, and only past 40 s or 1000 calls.
TEST(GpuDiagnostics, TheWatchdogReportsSilentPeriodsAndDumpsAtMostTwice) {
  WatchdogState w;
  LogCapture log;
  EXPECT_EQ(watchdog_check(w, 5, 2, 10, 3000), 0);  // the first look
  EXPECT_EQ(watchdog_check(w, 5, 2, 3000, 6000), 0);
  EXPECT_EQ(watchdog_check(w, 5, 2, 6000, 9000), 0);  // second silent period, but early and few calls
  EXPECT_TRUE(log.contains("[QVX DX11] WATCHDOG: no backend call for >=3 s; stage=2 (0 idle,1 clear,2 draw,3 "
                           "readback,4 flip) for 6000 ms; calls=5"));
  EXPECT_EQ(watchdog_check(w, 9, 0, 0, 12000), 0);  // a call: the count starts again
  std::vector<int> dumps;
  for (uint32_t t = 15000; t < 60000; t += 3000) dumps.push_back(watchdog_check(w, 9, 0, 0, 45000 + t));
  EXPECT_EQ(dumps, (std::vector<int>{0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(log.count("WATCHDOG"), 2u + dumps.size());
}

// The statistics report: at most every 2 s (the first call only starts the clock), three lines
// with the counters handed in.
TEST(GpuDiagnostics, StatisticsReportEveryTwoSeconds) {
  uint64_t last = 0;
  EXPECT_FALSE(stats_report_due(last, 5000));
  EXPECT_FALSE(stats_report_due(last, 6999));
  EXPECT_TRUE(stats_report_due(last, 7000));
  GpuStatsReport r{};
  r.frame = 120, r.flips = 60, r.draws = 900, r.thfast = 7, r.states_blend = 3, r.states_sampler = 2;
  r.xf_ms = 5, r.vsh_ms = 7, r.ms = 2004, r.rt_new = 2, r.cap = 60, r.smaa_n = 60;
  LogCapture log;
  print_stats_report(r);
  EXPECT_TRUE(log.contains("[QVX DX11] frame=120 flips=60 draws=900 tris=0"));
  EXPECT_TRUE(log.contains("thfast=7 thfull=0 thstale=0 states=3/0/2 state_spill=0"));
  EXPECT_TRUE(log.contains("[GPUSPLIT] scan_ms=0 batch_ms=0 xf_ms=5 vsh_ms=7 fetch_ms=0 clip_ms=0"));  // not negative
  EXPECT_TRUE(log.contains("[QVXPERF] ms=2004 flips=60 pub=0"));
  EXPECT_TRUE(log.contains("rt_new=2 rt_evict=0"));
  EXPECT_TRUE(log.contains("cap=60 pace_n=0 pace_us=0 pace_calls=0 pace_late=0 smaa_n=60 smaa_cpu_us=0"));
}

// The texture cache's quick hash: the content hash up to 0x8000 bytes; above, a sample of words
// and the last word, so a change at a sampled word or the last word shows and one between
// samples does not (the full check at the next frame's first use finds that one).
TEST(GpuDiagnostics, TheQuickTextureHashSamplesLargeTextures) {
  std::vector<uint8_t> small(0x8000, 0x5A);
  EXPECT_EQ(sampled_hash(small.data(), small.size()), content_hash(small.data(), small.size()));
  std::vector<uint8_t> big(0x20000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 131 + 7);
  const uint64_t h = sampled_hash(big.data(), big.size());
  // 0x20000 bytes: 128 words at a stride of 128 words (1024 bytes).
  std::vector<uint8_t> between = big;
  between[1024 + 8] ^= 1;
  EXPECT_EQ(sampled_hash(between.data(), between.size()), h);
  std::vector<uint8_t> sampled = big;
  sampled[3 * 1024 + 2] ^= 1;
  EXPECT_NE(sampled_hash(sampled.data(), sampled.size()), h);
  std::vector<uint8_t> last = big;
  last[big.size() - 1] ^= 1;
  EXPECT_NE(sampled_hash(last.data(), last.size()), h);
}

}  // namespace
