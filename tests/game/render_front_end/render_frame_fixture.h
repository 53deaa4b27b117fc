// Fixture of the render front end's end-to-end frames: the executor's scene fixture with the
// push-buffer thread started afresh, the game's Direct3D runtime and the render globals reset,
// and everything shut down again afterwards.
#pragma once
#include "app/subsystems.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "runtime/guest_cpu.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/nv2a/nv2a_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <chrono>
#include <thread>

#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/nv2a_backend.h"
#include "renderer/d3d11_subsystem.h"
#include "runtime/nv2a_registers.h"
#endif

// The reference's description of a 640x480 frame with depth, cleared to `clear`, transformed
// by `matrix` (rows x, y, z, w), before its draws.
inline Scene display_scene(uint32_t clear, const float (&matrix)[16]) {
  Scene sc;
  sc.width = 640;
  sc.height = 480;
  sc.depth = true;
  sc.clear_colour = clear;
  std::memcpy(sc.matrix, matrix, sizeof matrix);
  return sc;
}

// The draw state that the render start-up leaves: depth test and writes on, alpha test
// greater than 3.
inline SceneDrawState startup_draw_state() {
  SceneDrawState st;
  st.depth_test = 1;
  st.depth_mask = 1;
  st.alpha_test = 1;
  st.alpha_func = 0x204;
  st.alpha_ref = 3;
  return st;
}

// The 8 x 8 checker texture of the frame tests, and a runtime texture holding it (its texels in
// the GPU's swizzled order); 0 when the texture could not be made or locked.
inline SceneTexture checker() {
  SceneTexture t;
  t.log2_size = 3;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) t.texels.push_back(((x ^ y) & 1) ? 0xFFE0C020u : 0xFF2040F0u + x * 0x10u);
  return t;
}
inline uint32_t checker_runtime_texture() {
  const uint32_t object = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  GuestStackFrame frame;
  const uint32_t locked = frame.alloc(8);
  if (!object || d3d_lock_texture_rect(object, 0, locked, 0, 0) != 0) return 0;
  const SceneTexture t = checker();
  const uint32_t bits = guest_read<uint32_t>(locked + 4);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      uint32_t offset = 0;
      for (uint32_t b = 0; b < 3; ++b) offset |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
      guest_write<uint32_t>(bits + 4 * offset, t.texels[y * 8 + x]);
    }
  return object;
}

// A new render view with a 65-degree lens from 1 to `far`, at `eye` looking at `target` with +y
// up; 0 when no view could be made.
inline uint32_t view_looking_at(float far, const Vec3& eye, const Vec3& target) {
  const uint32_t view = create_render_view();
  if (view == 0) return 0;
  render_view_set_perspective(view, 1.0f, far, 65.0f, 0, 0);
  view_test::look_from_to(view, eye, target);
  return view;
}

// The pixels of two frames (4 bytes a pixel) whose colour channels differ by more than `steps`
// in at least one channel.
inline size_t pixels_off_by_more_than(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int steps) {
  size_t off = 0;
  for (size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4) {
    int worst = 0;
    for (size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(a[i + k]) - int(b[i + k])));
    off += worst > steps;
  }
  return off;
}

#ifdef _WIN32
// The Direct3D 11 back end with a read-back after every draw into a surface of rows, so that the
// frame is in guest memory when the test reads it (the program reads back at the flip; an
// asynchronous read-back's pixels land at the flip after it). A texture drawn into is left to
// the back end, which reads it back before it samples it.
inline const BackendOps*& d3d11_ops_under_test() {
  static const BackendOps* ops = nullptr;
  return ops;
}
// The draws handed to the back end since the count was last zeroed.
inline uint32_t& d3d11_draws_under_test() {
  static uint32_t draws = 0;
  return draws;
}
inline void d3d11_draw_then_read_back(const TargetAndState* ts, const GpuDrawBatch* batch) {
  ++d3d11_draws_under_test();
  d3d11_ops_under_test()->draw(ts, batch);
  if (!ts->target.swizzle) d3d11_ops_under_test()->flip(), d3d11_ops_under_test()->flip();
}
inline BackendOps d3d11_read_back_ops() {
  d3d11_ops_under_test() = d3d11_backend_ops();
  BackendOps ops = *d3d11_ops_under_test();
  ops.draw = &d3d11_draw_then_read_back;
  return ops;
}
// The push-buffer thread restarted over `ops` (null: the CPU back end again). It first walks what
// was kicked (GET reaches PUT, for at most 10 s): a stop abandons a kick in flight, and a set-up
// whose kick is abandoned (the render start-up's states) leaves the next frame drawn without them.
inline void restart_nv2a_thread_over(const BackendOps* ops) {
  for (int waited = 0; waited < 10000 && nv2a_reg_read(NV2A_REG_DMA_GET) != nv2a_reg_read(NV2A_REG_DMA_PUT); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop_nv2a_thread(1000);
  provide_nv2a_ports(ops);
  start_nv2a_thread();
}
#endif

class RenderFrameTest : public SceneTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(SceneTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    SceneTest::SetUp();
    stop_nv2a_thread(1000);
    reset_subsystem_set(nv2a_subsystems());
    nv2a_fence_mirror_startup();
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
#ifdef _WIN32
    if (backend_under_test_) provide_nv2a_ports(backend_under_test_);
#endif
    start_nv2a_thread();
    ASSERT_TRUE(nv2a_thread_running());
  }
  void TearDown() override {
    render_shutdown();
    display_shutdown();
    stop_nv2a_thread(1000);
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    SceneTest::TearDown();
  }
#ifdef _WIN32
  // The frame `run` draws on the CPU rasteriser, then, with the test set up afresh, through the
  // Direct3D 11 back end: within 12 steps a channel on all but 0.1 % of the pixels (the GPU
  // rounds and covers edges by its own rules), drawn by the back end. Skipped
  // without a Direct3D 11 device.
  template <class Run>
  void expect_d3d11_draws_the_cpu_frame(Run run) {
    const BackendOps ops = d3d11_read_back_ops();
    if (ops.draw_path() != &kBatchListPath) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
    std::vector<uint8_t> cpu, gpu;
    run(cpu);
    ASSERT_FALSE(HasFatalFailure());
    TearDown();
    // Every draw is read back whole (the program reads back once a frame): through a loaded
    // machine's software GPU a kick of a whole level then takes many seconds, and the kick's work
    // budget (a guard against a runaway push buffer, 5 s) would cut the frame short. The budget
    // is lifted for this run; the push-buffer thread's set-up reads it.
    ScopedEnv budget("VEXLIN_PB_KICK_MS", "600000");
    // The set-up's own draws (the render start-up's clear and states) go to the back end too.
    backend_under_test_ = &ops;
    SetUp();
    d3d11_draws_under_test() = 0;
    run(gpu);
    const uint32_t draws = d3d11_draws_under_test();
    backend_under_test_ = nullptr;
    restart_nv2a_thread_over(nullptr);
    ASSERT_EQ(cpu.size(), gpu.size());
    const size_t off = pixels_off_by_more_than(cpu, gpu, 12);
    EXPECT_LE(off, cpu.size() / 4 / 1000) << off << " pixels differ by more than 12";
    // With a back end that draws, triangles go to it alone and its frame reaches guest memory
    // only by its read-back; so the frame is the back end's when it drew. A flat opaque shape
    // can come out byte for byte as the CPU rasteriser draws it, so equal bytes prove nothing.
    EXPECT_GT(draws, 0u) << "the back end drew nothing: the frame is not the back end's";
  }

 private:
  const BackendOps* backend_under_test_ = nullptr;  // the push-buffer thread's back end at set-up
#endif
};

