// The NV2A and the CPU back end as subsystems: their ports, their threads and who joins them, the
// one reset, and the method list the executor and the reports share.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "nv2a/cpu_backend/nv2a_cpu_backend.h"
#include "nv2a/cpu_backend/nv2a_depth.h"
#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/vertex/nv2a_xform_pool.h"
#include "runtime/nv2a_methods.h"
#include "runtime/owned_thread.h"
#include "tests/nv2a/nv2a_fixture.h"

namespace {

size_t threads_of(const char* name, const char* owner) {
  size_t n = 0;
  for (const RunningThread& t : running_threads()) n += t.name == name && t.owner == owner;
  return n;
}

void other_draw(const TargetAndState*, const GpuDrawBatch*) {}

TEST(Nv2aSubsystems, TheCpuBackEndFillsTheBackEndPortOnlyWhenNoOtherDid) {
  const BackendOps other = recording_backend(&other_draw);
  Ports p;
  nv2a_subsystem().provide(p);
  cpu_backend_subsystem().provide(p);
  EXPECT_EQ(p.backend, &cpu_backend_ops());
  ASSERT_NE(p.gpu, nullptr);
  EXPECT_EQ(p.gpu->flip_pacing_mode, &flip_pacing_mode);
  Ports q;
  q.backend = &other;
  cpu_backend_subsystem().provide(q);
  EXPECT_EQ(q.backend, &other);
  // The CPU back end's answers: everything drawn on the CPU, no GPU path ready.
  const BackendOps& cpu = cpu_backend_ops();
  EXPECT_EQ(cpu.draw_path(), &kCpuDrawPath);
  EXPECT_FALSE(cpu.publishes_frames());
  EXPECT_FALSE(cpu.dynamic_buffers_ready());
  EXPECT_FALSE(cpu.gpu_clip_ready());
  EXPECT_FALSE(cpu.gpu_vsh_ready());
  float m[16] = {};
  EXPECT_FALSE(cpu.interp_record_cpu_draw(nullptr, 0, m));
}

TEST_F(Nv2aTest, StartRefusesToRunWithoutABackEnd) {
  LogCapture log;
  EXPECT_FALSE(nv2a_subsystem().start(BootInfo{}, Ports{}));
  EXPECT_TRUE(log.contains("[BOOT] NV2A: no renderer back end"));
  EXPECT_EQ(threads_of("nv2a-pushbuf", "nv2a"), 0u);
}

TEST_F(Nv2aTest, StopJoinsThePushBufferThreadAndTheWorkerPools) {
  ScopedEnv xf("VEXLIN_XF_THREADS", "2");
  ScopedEnv raster("VEXLIN_RASTER_THREADS", "3");
  ASSERT_TRUE(::start_subsystems(nv2a_subsystems(), BootInfo{}));
  EXPECT_EQ(threads_of("nv2a-pushbuf", "nv2a"), 1u);  // the register mirror is mapped
  EXPECT_EQ(xf_workers_start(), 2);
  EXPECT_EQ(raster_threads_start(), 3);  // this thread and two workers
  EXPECT_EQ(threads_of("xf-worker", "nv2a"), 2u);
  EXPECT_EQ(threads_of("raster-worker", "cpu_backend"), 2u);
  // The executor stops first (the back ends come before it in the list): it joins the push-buffer
  // thread, its transform workers and the raster workers it fed.
  nv2a_subsystem().stop();
  EXPECT_TRUE(running_threads().empty());
  // The pools start again on demand after a stop; the CPU back end's stop joins its own workers.
  EXPECT_EQ(xf_workers_start(), 2);
  EXPECT_EQ(raster_threads_start(), 3);
  cpu_backend_subsystem().stop();
  EXPECT_EQ(threads_of("raster-worker", "cpu_backend"), 0u);
  ::stop_subsystems(nv2a_subsystems());
  EXPECT_TRUE(running_threads().empty());
}

TEST_F(Nv2aTest, OneResetReturnsEveryModuleToItsStartState) {
  Nv2aState& s = nv2a_state();
  nv2a_method(0, nv2a_methods::SET_SURFACE_PITCH, 2560);
  s.draw_count = 5;
  nv2a_stats().walk_passes = 3;
  raster_draw_stats().triangles_drawn = 7;
  ASSERT_NE(depth_buffer_for_zeta(true), nullptr);
  reset_subsystem_set();
  EXPECT_EQ(s.colour_pitch, 0u);
  EXPECT_EQ(s.raw[nv2a_methods::SET_SURFACE_PITCH >> 2], 0u);
  EXPECT_EQ(s.draw_count, 0u);
  EXPECT_EQ(nv2a_stats().walk_passes.load(), 0u);
  EXPECT_EQ(raster_draw_stats().triangles_drawn, 0u);
  EXPECT_EQ(depth_buffer_for_zeta(false), nullptr);
}

TEST(Nv2aMethodList, EveryRowIsAMethodWordNamedAsTheReportsPrintIt) {
  // One table row per list row (a loop over it compiles in a moment where a check per row took a
  // minute).
  struct Row {
    uint32_t number;
    uint32_t named;  // the constant the list gives the name
    const char* name;
  };
  static const Row rows[] = {
#define LIST_ROW(number, name, handler) {(number), nv2a_methods::name, #name},
      NV2A_METHODS(LIST_ROW)
#undef LIST_ROW
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.number % 4, 0u) << r.name;
    EXPECT_LT(r.number, 0x2000u) << r.name;
    EXPECT_EQ(r.named, r.number) << r.name;
    EXPECT_EQ(std::string(nv2a_method_name(r.number)), r.name) << r.name;
  }
  EXPECT_GT(std::size(rows), 100u);
  EXPECT_STREQ(nv2a_method_name(nv2a_methods::CLEAR_SURFACE), "CLEAR_SURFACE");
  EXPECT_STREQ(nv2a_method_name(0x1234), "");  // not in the list
}

}  // namespace
