// Executor diagnostics and the small per-pass duties of the push-buffer thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <vector>

#include "kernel/kernel_irq.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_report.h"
#include "platform/platform.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

namespace fs = std::filesystem;

class Nv2aReportTest : public Nv2aTest {
 protected:
  void SetUp() override {
    Nv2aTest::SetUp();
    dir_ = fs::temp_directory_path() / ("nv2a_report_" + std::to_string(plat::current_thread_id()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    Nv2aTest::TearDown();
  }
  static std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  static uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
  }
  fs::path dir_;
};

TEST_F(Nv2aReportTest, FramebufferDumpWritesA24BitBottomUpBmp) {
  const uint32_t a = contig_alloc_any(0x1000, 0x1000);
  nv2a_method(0, 0x208, 0x8);
  nv2a_method(0, 0x20C, 16);
  nv2a_method(0, 0x210, a - GUEST_CONTIG_BASE);
  nv2a_method(0, 0x200, 3u << 16);
  nv2a_method(0, 0x204, 2u << 16);
  plant<uint32_t>(a, 0xFF102030);       // (0, 0): top-left
  plant<uint32_t>(a + 16 + 8, 0x00ABCDEF);  // (2, 1)
  const fs::path p = dir_ / "fb.bmp";
  ASSERT_TRUE(fb_dump(p.string()));
  const std::vector<uint8_t> b = read_file(p);
  ASSERT_EQ(b.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(u32(b, 2), b.size());
  EXPECT_EQ(u32(b, 10), 54u);
  EXPECT_EQ(u32(b, 18), 3u);
  EXPECT_EQ(u32(b, 22), 2u);
  EXPECT_EQ(b[28], 24);
  EXPECT_EQ(b[54 + 12 + 0], 0x30);  // top row is stored last: B, G, R
  EXPECT_EQ(b[54 + 12 + 2], 0x10);
  EXPECT_EQ(b[54 + 6 + 0], 0xEF);
  EXPECT_EQ(b[54 + 6 + 2], 0xAB);
  nv2a_method(0, 0x208, 0x9);  // one byte per pixel: not dumped
  EXPECT_FALSE(fb_dump((dir_ / "fb8.bmp").string()));
}

TEST_F(Nv2aReportTest, FrameTraceCoversOneFrameAndWaitsForTheTrigger) {
  const fs::path trigger = dir_ / "trace_now";
  ScopedEnv env("VEXLIN_FRAME_TRACE", trigger.string().c_str());
  LogCapture log;
  frame_trace_step(1);
  EXPECT_EQ(frame_trace_state(), 0);
  std::ofstream(trigger).put('x');
  frame_trace_step(2);
  EXPECT_TRUE(frame_trace_active());
  nv2a_method(0, 0x210, 0x1234);
  frame_trace_step(3);
  frame_trace_step(4);  // the file is still there: no second frame
  EXPECT_EQ(frame_trace_state(), 3);
  fs::remove(trigger);
  frame_trace_step(5);
  EXPECT_EQ(frame_trace_state(), 0);
  EXPECT_EQ(log.count("[FTRACE] frame begins (flip 2)"), 1u);
  EXPECT_EQ(log.count("[FTRACE] color offset -> 00001234"), 1u);
  EXPECT_EQ(log.count("[FTRACE] end of frame"), 1u);
}

TEST_F(Nv2aReportTest, ScanReportListsTheInventoryAndFlipSummaryCounts) {
  ScopedEnv scan("VEXLIN_PB_SCAN", "");
  ScopedEnv sum("VEXLIN_PB_FLIPSUM", "");
  reset_subsystem_set();
  PushBufferWriter pb(pb_base_);
  pb.method(0x1D94, {0}).method(0x210, {0x40}).method(0x17FC, {5}).method(0x17FC, {0}).method(0x180, {1}, 3)
      .method(0x130, {0});
  LogCapture log;
  walk(pb_base_, pb.pos());
  pb_scan_report();
  EXPECT_TRUE(log.contains("[FSUM] m=6 beg=1 clr=1 surf=1(00000040,00000000) nop=0(00000000,00000000) pw=0 pl=0 ps=0 sub=5/0/0/1/0/0/0/0"));
  EXPECT_TRUE(log.contains("[PB] 1 segments, 12 words, 0 jumps, 0 calls, 0 unrecognised -- 5 distinct"));
  EXPECT_TRUE(log.contains("  [PB]   subch 0  method 0x1D94  x1      CLEAR_SURFACE"));
  EXPECT_TRUE(log.contains("  [PB]   subch 3  method 0x0180  x1"));
  EXPECT_TRUE(log.contains("[GPU] surface 0x00000040"));  // the scan switch selects the full report
  EXPECT_TRUE(log.contains("[PB] 0 pushbuffer calls followed"));
  for (uint32_t sub = 1; sub <= 2; ++sub)
    for (uint32_t i = 0; i < 2048; ++i) pb_inventory_note(sub, i * 4);
  EXPECT_EQ(pb_inventory_count(2, 0x1FFC), 0u);  // dropped
  EXPECT_EQ(log.count("[PB] method table full at 4096"), 1u);
}

// The periodic report is written while the executor does something; an interval in which
// nothing was flipped, drawn or cleared adds nothing to the log.
TEST_F(Nv2aReportTest, QuietIntervalsWriteNoReport) {
  ScopedEnv exec("VEXLIN_PB_EXEC", "1");
  reset_subsystem_set();
  colour_surface_640x480();
  PushBufferWriter pb(pb_base_);
  pb.method(0x1D94, {0xF0});
  LogCapture log;
  walk(pb_base_, pb.pos());
  pb_scan_report();
  EXPECT_EQ(log.count("[GPU] draws 0, clears 1"), 1u);
  pb_scan_report();  // nothing happened since
  pb_scan_report();
  EXPECT_EQ(log.count("fps ("), 1u);
  EXPECT_EQ(log.count("pushbuffer calls followed"), 1u);
  const uint32_t end = pb.pos();
  pb.method(0x1D94, {0xF0});
  walk(end, pb.pos());
  pb_scan_report();
  EXPECT_EQ(log.count("[GPU] draws 0, clears 2"), 1u);
  EXPECT_EQ(log.count("fps ("), 2u);
}

// The report's frame rate counts the flips shown: every FLIP_STALL, whether or not the title
// counts its flips with FLIP_INCREMENT_WRITE first (a pair is one flip).
TEST_F(Nv2aReportTest, TheFrameRateCountsEveryFlipShown) {
  ScopedEnv exec("VEXLIN_PB_EXEC", "1");
  reset_subsystem_set();
  colour_surface_640x480();
  PushBufferWriter pb(pb_base_);
  pb.method(0x130, {0}).method(0x130, {0}).method(0x130, {0});  // FLIP_STALL alone, three times
  LogCapture log;
  walk(pb_base_, pb.pos());
  pb_scan_report();
  EXPECT_EQ(log.count("fps (3 flips)"), 1u);
  const uint32_t end = pb.pos();
  plat::sleep_ns(2'000'000);  // the second report's interval is not empty
  pb.method(0x12C, {0}).method(0x130, {0}).method(0x12C, {0}).method(0x130, {0});  // counted pairs
  walk(end, pb.pos());
  pb_scan_report();
  ASSERT_EQ(log.count("fps (2 flips)"), 1u);
  std::string line;
  for (const std::string& l : log.lines())
    if (l.find("fps (2 flips)") != std::string::npos) line = l;
  const double fps = std::strtod(line.c_str() + line.find("[GPU] ") + 6, nullptr);
  EXPECT_GT(fps, 0.0) << line;
}

TEST_F(Nv2aReportTest, PassAcknowledgesBusyBitsMirrorsCountersAndCompletesDspWords) {
  plant<uint32_t>(0x300000, 5);
  ScopedEnv dsp("VEXLIN_DSP_ACK", "0x300000,0x300004");
  reset_subsystem_set();
  plant<uint32_t>(0x300004, 0);
  nv2a_reg_write(NV2A_REG_PFB_HANDSHAKE, 0x00010001);
  nv2a_reg_write(0x000100, 0x01000010);
  nv2a_reg_write(0x600100, 0x3);
  nv2a_vblank_irq_note_posted();  // the kernel's interrupt thread manages the vertical blank
  nv2a_vblank_irq_note_acked();
  nv2a_clear_busy_bits(true);  // holding: the write-cache bit stays
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_PFB_HANDSHAKE), 0x00010001u);
  EXPECT_EQ(nv2a_reg_read(0x000100), 0x01000000u);  // the vertical-blank bit is the interrupt thread's
  EXPECT_EQ(nv2a_reg_read(0x600100), 0x1u);
  nv2a_ack_busy();
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_PFB_HANDSHAKE), 0x1u);

  const uint32_t dev = 0x310000;
  plant<uint32_t>(0x166B50, dev);
  plant<uint32_t>(dev + 0x10, 42);
  nv2a_counter_mirror_add(0x166B50, 0x10, 0x14);
  nv2a_pb_pass();
  EXPECT_EQ(guest_read<uint32_t>(dev + 0x14), 42u);
  EXPECT_EQ(guest_read<uint32_t>(0x300000), 0u);
  EXPECT_EQ(guest_read<uint32_t>(0xFE820010u), 1u);  // the audio page is plain memory here
}

}  // namespace
