// Fixture of the render front end's end-to-end frames: the executor's scene fixture with the
// push-buffer thread started afresh, the game's Direct3D runtime and the render globals reset,
// and everything shut down again afterwards.
#pragma once
#include "generated/render_front_end/render_front_end.h"
#include "generated/render_front_end/render_globals.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/overrides/nv2a_scene.h"

#include <cstring>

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

class RenderFrameTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    stop_nv2a_thread(1000);
    reset_subsystems(nv2a_subsystems());
    nv2a_fence_mirror_startup();
    d3d_runtime_reset();
    render_globals_reset();
    start_nv2a_thread();
    ASSERT_TRUE(nv2a_thread_running());
  }
  void TearDown() override {
    render_shutdown();
    display_shutdown();
    stop_nv2a_thread(1000);
    d3d_runtime_reset();
    render_globals_reset();
    SceneTest::TearDown();
  }
};
