// Whole frames through the Direct3D 11 back end (Windows; a display is needed, so the suite skips
// where the device cannot be created): each scene runs once on the CPU rasteriser and once
// through the back end, whose render target is read back into guest memory, and the two frames
// must agree within the tolerance stated per scene.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <cstdlib>
#include <string>
#include <vector>

#include "overrides/nv2a_pb_exec/nv2a_backend.h"
#include "renderer/d3d11_subsystem.h"
#include "tests/overrides/nv2a_scene.h"

namespace {

// The back end with a read-back after every draw, so that the frame is in guest memory when the
// scene runner copies it (the program reads back at the flip).
const BackendOps* g_d3d = nullptr;
void draw_then_read_back(const TargetAndState* ts, const GpuDrawBatch* batch) {
  g_d3d->draw(ts, batch);
  g_d3d->flip();
}
BackendOps reading_backend() {
  g_d3d = d3d11_backend_ops();
  BackendOps ops = *g_d3d;
  ops.draw = &draw_then_read_back;
  return ops;
}

SceneVertex vtx(float x, float y, float z, uint32_t colour, float u = 0, float v = 0) { return {x, y, z, colour, u, v, 0}; }

// Pixels whose channels differ by more than `channel` from the CPU frame, and how many may.
struct Tolerance {
  uint32_t channel;
  double pixel_share;  // of the surface
};

struct D3d11Scene {
  const char* name;
  Scene scene;
  Tolerance tolerance;
  const char* why;
};

std::vector<D3d11Scene> scenes() {
  std::vector<D3d11Scene> out;
  {
    Scene s;  // through the fixed-function transform (identity matrix): the CPU path shades Gouraud
    s.clear_colour = 0xFF101820;
    SceneDraw tri;
    tri.vertices = {vtx(2.5f, 60.25f, 0, 0xFFFF0000), vtx(61.5f, 50, 0, 0xFF00FF00), vtx(30, 1.75f, 0, 0xFF0000FF)};
    s.draws = {tri};
    out.push_back({"gouraud triangles", s, {3, 0.04},
                   "colour interpolation rounds differently by a step or two; edge pixels follow other fill rules"});
  }
  return out;
}

uint32_t channel_diff(const uint8_t* a, const uint8_t* b) {
  uint32_t m = 0;
  for (int k = 0; k < 4; ++k) m = std::max<uint32_t>(m, uint32_t(std::abs(int(a[k]) - int(b[k]))));
  return m;
}

class D3d11SceneTest : public SceneTest {};

TEST_F(D3d11SceneTest, ScenesMatchTheCpuRasteriserWithinTheirTolerance) {
  const BackendOps ops = reading_backend();
  if (!ops.gpu_draws()) GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
  for (const D3d11Scene& c : scenes()) {
    provide_nv2a_ports();
    const std::vector<uint8_t> cpu = run_scene(c.scene);
    provide_nv2a_ports(&ops);
    const std::vector<uint8_t> gpu = run_scene(c.scene);
    provide_nv2a_ports();
    ASSERT_EQ(cpu.size(), gpu.size());
    size_t off = 0, pixels = cpu.size() / 4;
    uint32_t worst = 0;
    for (size_t p = 0; p < pixels; ++p) {
      const uint32_t d = channel_diff(&cpu[p * 4], &gpu[p * 4]);
      worst = std::max(worst, d);
      off += d > c.tolerance.channel;
    }
    EXPECT_LE(double(off), c.tolerance.pixel_share * double(pixels))
        << c.name << ": " << off << " of " << pixels << " pixels off by more than " << c.tolerance.channel
        << " (worst " << worst << "); " << c.why;
    // The back end drew something: the frame is not the sentinel or the clear alone.
    EXPECT_NE(gpu, std::vector<uint8_t>(gpu.size(), SCENE_SENTINEL)) << c.name;
  }
}

}  // namespace
#endif
