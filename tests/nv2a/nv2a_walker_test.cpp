// The push-buffer protocol and the DMA and segment walkers on synthetic buffers.
#include <gtest/gtest.h>

#include "kernel/kernel_data_page.h"
#include "kernel/kernel_video.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/frontend/nv2a_report.h"
#include "runtime/dispatch.h"
#include "runtime/runtime_main.h"
#include "nv2a/nv2a_subsystem.h"
#include "runtime/ports.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

using Calls = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(Nv2aProtocol, ClassifiesWordsInOrder) {
  struct Case {
    uint32_t word;
    PbWordKind kind;
  } cases[] = {
      {0x20001000, PbWordKind::OldJump},      {0x20001001, PbWordKind::Jump},
      {0x00001002, PbWordKind::Call},         {0x00020000, PbWordKind::Return},
      {0x0002FFFC, PbWordKind::Return},       {0x00030000, PbWordKind::Unrecognised},
      {0x00040100, PbWordKind::Method},       {0x40040100, PbWordKind::Method},
      {0x60040100, PbWordKind::Method},
  };
  for (const Case& c : cases) EXPECT_EQ(pb_classify(c.word), c.kind) << std::hex << c.word;
  EXPECT_EQ(pb_target(0x20001000), 0x1000u);
  EXPECT_EQ(pb_target(0x20001001), 0x20001000u);  // a jump, to a bad target
  const PushBufferMethodHeader ni = pb_header(0x40040100), inc = pb_header(0x60040100);
  EXPECT_TRUE(ni.non_increasing);
  EXPECT_FALSE(inc.non_increasing);
  EXPECT_EQ(ni.count, 1u);
  EXPECT_EQ(ni.method, 0x100u);
  EXPECT_EQ(pb_header(PushBufferWriter::method_word(0x1D94, 2047, 5)).count, 2047u);
  EXPECT_EQ(pb_header(PushBufferWriter::method_word(0x1D94, 2047, 5)).subchannel, 5u);
}

TEST(Nv2aProtocol, FenceComparisonWrapsAsUnsigned) {
  for (uint32_t value : {5u, 6u, 7u}) EXPECT_TRUE(fence_reached(7, value, 5)) << value;
  for (uint32_t value : {4u, 8u}) EXPECT_FALSE(fence_reached(7, value, 5)) << value;
  EXPECT_TRUE(fence_reached(2, 0xFFFFFFFFu, 0xFFFFFFFEu));  // across the wrap
  EXPECT_FALSE(fence_reached(2, 0xFFFFFFFDu, 0xFFFFFFFEu));
}

TEST_F(Nv2aTest, RegisterMirrorPointerStopsAtItsEnd) {
  EXPECT_NE(nv2a_reg_ptr(0xFFFFFC), nullptr);
  EXPECT_EQ(nv2a_reg_ptr(0xFFFFFD), nullptr);
  EXPECT_EQ(nv2a_reg_ptr(0x1000000), nullptr);
}

TEST_F(Nv2aTest, StartUpConnectsTheExecutorToItsNeighbours) {
  // The NV2A subsystem's start registers the executor's routines, starts the push-buffer thread
  // (the mirror is mapped) and connects the executor to the kernel.
  const Subsystem& nv2a = nv2a_subsystem();
  Ports gpu_ports;
  cpu_backend_subsystem().provide(gpu_ports);
  nv2a.provide(gpu_ports);
  ASSERT_TRUE(nv2a.start(BootInfo{}, gpu_ports));
  EXPECT_TRUE(nv2a_thread_running());
  ASSERT_TRUE(stop_nv2a_thread(1000));  // the passes below run on the test thread
  EXPECT_EQ(lookup_host_override(GUEST_KICKOFF), &kickoff_yield);
  EXPECT_EQ(dispatch_lookup(GUEST_BLOCK_ON_FENCE), &override_block_on_fence);
  // The kernel's vertical-blank code reads the pacing mode from the executor's GPU port.
  {
    ScopedEnv edge("VEXLIN_FLIP_PACING", "edge");
    nv2a_flip_reset();
    ASSERT_NE(gpu_ports.gpu, nullptr);
    EXPECT_EQ(gpu_ports.gpu->flip_pacing_mode(), 2);
  }
  // Each pass stores the tick count into the kernel's tick-count export.
  const uint32_t tick = kernel_tick_count_address();
  ASSERT_NE(tick, 0u);
  plant<uint32_t>(tick, 0);
  const uint32_t before = nv2a_tick_ms();
  nv2a_pb_pass();
  const uint32_t stored = guest_read<uint32_t>(tick);
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, nv2a_tick_ms());
  nv2a.stop();
  EXPECT_FALSE(nv2a_thread_running());
}

TEST_F(Nv2aTest, MethodCutAtPutContinuesAfterTheNextKick) {
  LogCapture log;
  PushBufferWriter pb(pb_base_);
  pb.word(PushBufferWriter::method_word(0x1B00, 5)).word(1).word(2);
  const uint32_t cut = pb.pos();
  pb.word(3).word(4).word(5);
  walk(pb_base_, cut);
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}, {0x1B04, 2}}));
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), cut);
  EXPECT_EQ(log.count("[PB] method 0x1B00 cut at PUT"), 1u);
  pb_walk_dma(pb.pos());
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}, {0x1B04, 2}, {0x1B08, 3}, {0x1B0C, 4}, {0x1B10, 5}}));
}

TEST_F(Nv2aTest, FollowsJumpsOneCallAndNonIncreasingMethods) {
  const uint32_t a = pb_base_, b = pb_base_ + 0x1000, c = pb_base_ + 0x2000;
  PushBufferWriter(b).method(0x1B40, {0xB0}).ret();
  PushBufferWriter pc(c);
  pc.method_ni(0x1B80, {7, 8, 9});
  PushBufferWriter pa(a);
  pa.method(0x1B00, {0xA0}).ret()  // a return with no call is ignored
      .call(b).method(0x1B04, {0xA1}).old_jump(c);
  walk(a, pc.pos());
  EXPECT_EQ(method_log().calls,
            (Calls{{0x1B00, 0xA0}, {0x1B40, 0xB0}, {0x1B04, 0xA1}, {0x1B80, 7}, {0x1B80, 8}, {0x1B80, 9}}));
  EXPECT_EQ(pb_walker().calls_followed, 1u);
  EXPECT_EQ(pb_walker().jumps, 1u);
  EXPECT_FALSE(pb_in_call());
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), pc.pos());
}

// What the game sees in DMA_GET while each method runs.
std::vector<std::pair<uint32_t, uint32_t>> g_get_seen;
void record_get(uint32_t method, uint32_t) { g_get_seen.emplace_back(method, nv2a_reg_read(NV2A_REG_DMA_GET)); }

TEST_F(Nv2aTest, GetIsPublishedBeforeEveryWordOutsideCalls) {
  nv2a_test_probes().texture_method = &record_get;
  const uint32_t a = pb_base_, b = pb_base_ + 0x1000;
  PushBufferWriter(b).method(0x1B08, {3}).ret();
  PushBufferWriter pa(a);
  pa.method(0x1B00, {1}).method(0x1B04, {2}).call(b).method(0x1B0C, {4});
  g_get_seen.clear();
  walk(a, pa.pos());
  // Each header's position is published before it is read; inside the call GET stays at the call.
  EXPECT_EQ(g_get_seen, (Calls{{0x1B00, a}, {0x1B04, a + 8}, {0x1B08, a + 16}, {0x1B0C, a + 20}}));
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), pa.pos());

  ScopedEnv pubcall("VEXLIN_PB_PUBCALL", "");
  pb_walker_reset();
  g_get_seen.clear();
  walk(a, pa.pos());
  EXPECT_EQ(g_get_seen[2], (std::pair<uint32_t, uint32_t>{0x1B08, b}));
}

// Another writer sets the channel up afresh (GET and PUT at a new front) while the first method
// of a walk runs, as a new device does while the thread's pass is under way.
uint32_t g_new_front = 0;
void move_channel_once(uint32_t method, uint32_t param) {
  method_log().calls.push_back({method, param});
  if (method != 0x1B00) return;
  nv2a_reg_write(NV2A_REG_DMA_GET, g_new_front);
  nv2a_reg_write(NV2A_REG_DMA_PUT, g_new_front);
}

TEST_F(Nv2aTest, AGetMovedDuringAPassIsKeptAndFollowed) {
  nv2a_test_probes().texture_method = &move_channel_once;
  const uint32_t a = pb_base_;
  PushBufferWriter pa(a);
  pa.method(0x1B00, {1});
  const uint32_t put = pa.pos();
  // Words between the old PUT and the new front that nothing published: never walked.
  pa.method(0x1B04, {2});
  g_new_front = pa.pos();
  nv2a_reg_write(NV2A_REG_DMA_GET, a);
  nv2a_reg_write(NV2A_REG_DMA_PUT, a);
  nv2a_pb_pass();
  nv2a_reg_write(NV2A_REG_DMA_PUT, put);
  nv2a_pb_pass();
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), g_new_front);
  nv2a_pb_pass();
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}}));
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), g_new_front);
  EXPECT_EQ(pb_walker().walk, g_new_front);
}

TEST_F(Nv2aTest, NestedCallAndBadTargetsStopAtPut) {
  LogCapture log;
  const uint32_t a = pb_base_, b = pb_base_ + 0x1000, c = pb_base_ + 0x2000;
  PushBufferWriter(c).method(0x1B08, {3}).ret();
  PushBufferWriter(b).method(0x1B04, {2}).call(c).method(0x1B0C, {4}).ret();
  PushBufferWriter pa(a);
  pa.method(0x1B00, {1}).call(b).method(0x1B10, {5});
  walk(a, pa.pos());
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}, {0x1B04, 2}}));
  EXPECT_FALSE(pb_in_call());
  EXPECT_EQ(pb_walker().forced_stops, 1u);
  EXPECT_EQ(pb_walker().walk, pa.pos());
  EXPECT_EQ(log.count("(call inside a called buffer)"), 1u);

  // A jump past guest RAM (16 MB here, although below 64 MB) and a call past 64 MB.
  method_log().calls.clear();
  PushBufferWriter pd(c + 0x1000);
  pd.method(0x1B00, {6}).jump(0x02000000).method(0x1B00, {7});
  walk(c + 0x1000, pd.pos());
  PushBufferWriter pe(pd.pos());
  pe.call(0x0FFFFFF0).method(0x1B00, {8});
  pb_walk_dma(pe.pos());
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 6}}));
  EXPECT_EQ(pb_walker().bad_targets, 2u);
  EXPECT_EQ(log.count("[PB] bad target #1 0x02000000"), 1u);
  EXPECT_EQ(log.count("[PB] bad target #2 0x0FFFFFF0"), 1u);
  EXPECT_TRUE(log.contains("[PB]   earlier flow"));
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), pe.pos());
}

TEST_F(Nv2aTest, UnrecognisedRunStopsAfterSixtyFour) {
  LogCapture log;
  PushBufferWriter pb(pb_base_);
  for (int i = 0; i < 64; ++i) pb.word(0x00030000);
  pb.method(0x1B00, {1});  // resets the run
  for (int i = 0; i < 65; ++i) pb.word(0x00030000);
  pb.method(0x1B00, {2});
  walk(pb_base_, pb.pos());
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}}));
  EXPECT_EQ(pb_walker().forced_stops, 1u);
  EXPECT_EQ(pb_walker().unrecognised, 129u);
  EXPECT_EQ(log.count("(more than 64 unrecognised words)"), 1u);
}

TEST_F(Nv2aTest, ScanAloneWalksAndCountsWithoutExecuting) {
  ScopedEnv no_exec("VEXLIN_PB_EXEC", nullptr);
  ScopedEnv scan("VEXLIN_PB_SCAN", "");
  reset_subsystem_set();
  PushBufferWriter pb(pb_base_);
  pb.method(0x1B00, {1, 2}).method(0x1D90, {0xFF00FF00});
  nv2a_reg_write(NV2A_REG_DMA_PUT, pb_base_);
  nv2a_reg_write(NV2A_REG_DMA_GET, pb_base_);
  nv2a_pb_pass();  // first pass: resync to GET, record PUT
  nv2a_reg_write(NV2A_REG_DMA_PUT, pb.pos());
  nv2a_pb_pass();
  EXPECT_TRUE(method_log().calls.empty());
  EXPECT_EQ(nv2a_state().colour_clear_value, 0u);
  EXPECT_EQ(pb_inventory_count(0, 0x1B00), 1u);
  EXPECT_EQ(pb_inventory_count(0, 0x1B04), 1u);
  EXPECT_EQ(pb_inventory_count(0, 0x1D90), 1u);
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), pb.pos());
}

TEST_F(Nv2aTest, PassPublishesGetAndCompletesFencesEvenWithoutNewPut) {
  // The pass runs as on the push-buffer thread, whose guest fs base is the template value.
  guest_regs().fs_base = GUEST_FS_TEMPLATE;
  // Device record with the fence mirror: counter at +0x30, location pointer at +0x34.
  const uint32_t dev = 0x300000, loc = contig_alloc_any(0x1000, 0x1000);
  plant<uint32_t>(D3D_DEVICE_POINTER, dev);
  plant<uint32_t>(dev + DEV_FENCE_LOCATION, loc);
  nv2a_fence_mirror_startup();
  plant<uint32_t>(dev + DEV_FENCE_COUNTER, 7);
  nv2a_pb_pass();
  EXPECT_EQ(guest_read<uint32_t>(loc), 7u);
  // Fences issued during a walk complete with the snapshot taken before it.
  plant<uint32_t>(dev + DEV_FENCE_COUNTER, 9);
  nv2a_reg_write(NV2A_REG_DMA_PUT, 0x40);
  nv2a_pb_pass();
  EXPECT_EQ(guest_read<uint32_t>(loc), 9u);
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), 0x40u);
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_STATUS_A) & 0x10, 0x10u);
}

TEST_F(Nv2aTest, ForcedCatchUpStillExecutesTheSkippedMethods) {
  PushBufferWriter pb(pb_base_);
  nv2a_reg_write(NV2A_REG_DMA_PUT, pb_base_);
  nv2a_reg_write(NV2A_REG_DMA_GET, pb_base_);
  nv2a_pb_pass();
  pb.method(0x1B00, {1}).method(0x1D90, {0x12345678});
  nv2a_reg_write(NV2A_REG_DMA_PUT, pb.pos());
  // The game side gave up waiting and moved GET to PUT before the thread walked.
  const uint32_t dev = 0x300000;
  plant<uint32_t>(D3D_DEVICE_POINTER, dev);
  LogCapture log;
  kickoff_force_catch_up(dev);
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), pb.pos());
  nv2a_pb_pass();
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}}));
  EXPECT_EQ(nv2a_state().colour_clear_value, 0x12345678u);
  EXPECT_TRUE(log.contains("[PB] forced catch-up"));
  EXPECT_EQ(nv2a_stats().forced_catch_ups.load(), 1u);

  // A GET moved by anyone else is a resync: the walk continues from there.
  const uint32_t from = pb.pos();
  pb.method(0x1B00, {2});
  const uint32_t resume = pb.pos();
  pb.method(0x1B00, {3});
  nv2a_reg_write(NV2A_REG_DMA_PUT, pb.pos());
  nv2a_reg_write(NV2A_REG_DMA_GET, resume);
  nv2a_pb_pass();
  EXPECT_EQ(method_log().calls.back(), (std::pair<uint32_t, uint32_t>{0x1B00, 3}));
  EXPECT_EQ(method_log().calls.size(), 2u);
  (void)from;
}

TEST_F(Nv2aTest, SegmentWalkerCarriesCutMethodsAndStopsAtJumps) {
  ScopedEnv seg("VEXLIN_PB_WALK", "ring");
  reset_subsystem_set();
  PushBufferWriter pb(pb_base_);
  pb.word(PushBufferWriter::method_word(0x1B00, 3)).word(1);
  const uint32_t cut = pb.pos();
  pb.word(2).word(3);
  pb_walker().last_put = pb_base_;
  pb_segment_steps(cut);
  pb_walker().last_put = cut;
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}}));
  pb.jump(pb_base_ + 0x100).method(0x1B00, {9});  // never reached: the jump ends the segment
  pb_segment_steps(pb.pos());
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}, {0x1B04, 2}, {0x1B08, 3}}));
  EXPECT_EQ(pb_walker().jump_target, (pb_base_ + 0x100) | GUEST_CONTIG_BASE);
}

TEST_F(Nv2aTest, SegmentWalkerRestartsFromTheJumpTargetAfterAWrap) {
  ScopedEnv seg("VEXLIN_PB_WALK", "ring");
  reset_subsystem_set();
  const uint32_t start = pb_base_, tail = pb_base_ + 0x800;
  PushBufferWriter(tail).method(0x1B00, {1}).jump(start);
  PushBufferWriter head(start);
  head.method(0x1B04, {2});
  pb_walker().last_put = tail;
  pb_walker().put_lo = start;
  pb_walker().put_hi = tail + 12;
  pb_segment_steps(head.pos());  // PUT went back below the last one: the ring wrapped
  EXPECT_EQ(method_log().calls, (Calls{{0x1B00, 1}, {0x1B04, 2}}));
  EXPECT_EQ(pb_walker().jumps, 1u);
}

}  // namespace
