// End to end: a push buffer that clears and draws into a 640 x 480 surface with the CPU back end
// and flips; the flip's copy reaches the frame window through the video-out port, and the
// window's client image is that frame under the letterbox rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "present/frame_window.h"
#include "present/letterbox.h"
#include "present/presentation_subsystem.h"
#include "present/sdl/sdl_window.h"
#include "present/win32/win32_window.h"
#include "runtime/env_switches.h"

#if defined(VEXLIN_HAVE_SDL3)
#include <SDL3/SDL.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "tests/overrides/nv2a_fixture.h"

namespace {

class FrameWindowSceneTest : public Nv2aTest {
 protected:
  void SetUp() override {
    Nv2aTest::SetUp();
    frame_window_reset();
    Ports presentation{};
    presentation_subsystem().provide(presentation);
    video_ = *presentation.video;
    provide_nv2a_ports(nullptr, &video_);
    headless_window_resize(1000, 600);
    ASSERT_TRUE(fb_window_open(headless_window_host()));
  }
  void TearDown() override {
    fb_window_close(headless_window_host());
    frame_window_reset();
    Nv2aTest::TearDown();
  }
  VideoOutPort video_{};
};

TEST_F(FrameWindowSceneTest, FlippedFrameIsShownLetterboxed) {
  const uint32_t a = contig_alloc_any(2560 * 480, 0x1000);
  const uint32_t off = a - GUEST_CONTIG_BASE;
  const uint32_t vb = contig_alloc_any(24, 16);
  const float xy[6] = {10, 10, 600, 40, 40, 450};
  plant_bytes(vb, xy, sizeof xy);
  walk(pb_base_, write_clear_triangle_flip(pb_base_, off, vb));
  ASSERT_EQ(fb_scanout().address, a);
  ASSERT_EQ(fb_scanout().front, 0);  // the flip published a copy
  ASSERT_TRUE(fb_window_pass(headless_window_host(), 0));

  std::vector<uint32_t> guest(640 * 480);
  for (uint32_t i = 0; i < guest.size(); ++i) guest[i] = guest_read<uint32_t>(a + 4 * i);
  EXPECT_EQ(guest[479 * 640 + 639], 0xFF000080u);  // cleared
  EXPECT_NE(guest[100 * 640 + 100], 0xFF000080u);  // drawn over by the triangle
  EXPECT_EQ(std::vector<uint32_t>(fb_window_frame(), fb_window_frame() + guest.size()), guest);

  int32_t w = 0, h = 0;
  const std::vector<uint32_t> client = window_client_image(w, h);
  ASSERT_EQ(w, 1000);
  ASSERT_EQ(h, 600);
  const LetterboxRect r = letterbox_fit(640, 480, w, h);
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.width, 800);
  for (int32_t y = 0; y < h; y += 7)
    for (int32_t x = 0; x < w; x += 5) {
      const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      const uint32_t want = inside ? guest[((y - r.y) * 480 / r.height) * 640 + (x - r.x) * 640 / r.width] : 0u;
      ASSERT_EQ(client[y * w + x], want) << x << "," << y;
    }
}

// The test picture: left half red, right half green, the lower half with blue added.
std::vector<uint32_t> quadrant_frame() {
  std::vector<uint32_t> frame(640 * 480);
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) frame[y * 640 + x] = (x < 320 ? 0x00FF0000u : 0x0000FF00u) | (y < 240 ? 0 : 0xFF);
  return frame;
}

// The client area shows `frame` under the letterbox rule with black bars. Samples are taken away
// from the picture's edges and colour boundaries (a scaler may round or filter them).
void expect_letterboxed(const std::vector<uint32_t>& client, int32_t w, int32_t h, const std::vector<uint32_t>& frame) {
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const LetterboxRect r = letterbox_fit(640, 480, w, h);
  ASSERT_GT(r.width, 0);
  for (int32_t y = 2; y < h - 2; y += 9)
    for (int32_t x = 2; x < w - 2; x += 11) {
      const int32_t gx = (x - r.x) * 640 / std::max(r.width, 1), gy = (y - r.y) * 480 / std::max(r.height, 1);
      const bool near_edge = std::abs(x - r.x) < 2 || std::abs(x - r.x - r.width) < 2 || std::abs(y - r.y) < 2 ||
                             std::abs(y - r.y - r.height) < 2 || std::abs(gx - 320) < 3 || std::abs(gy - 240) < 3;
      if (near_edge) continue;
      const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      ASSERT_EQ(client[y * w + x], inside ? frame[gy * 640 + gx] : 0u) << x << "," << y;
    }
}

// The SDL3 window (X11 under Xvfb, else SDL's offscreen driver): the rendered client area is the
// guest frame under the letterbox rule, with black bars.
TEST(SdlFrameWindow, RenderedClientIsTheLetterboxedFrame) {
  const WindowHost* host = sdl_window_host();
  if (!host) GTEST_SKIP() << "built without SDL3";
#if defined(VEXLIN_HAVE_SDL3)
  // Hints, not the environment: SDL keeps its own copy of the environment from its first start.
  if (!env_value("DISPLAY")) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
#endif
  frame_window_reset();
#if defined(__SANITIZE_ADDRESS__)
  // The display drivers SDL loads (Mesa's EGL under the offscreen driver) keep allocations they
  // never free and are unloaded before the leak check can name them.
  __lsan::ScopedDisabler display_driver_allocations;
#endif
  const bool opened = host->open(800, 400, "frame window test");
#if defined(VEXLIN_HAVE_SDL3)
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
#endif
  ASSERT_TRUE(opened);
  const std::vector<uint32_t> frame = quadrant_frame();
  host->present(frame.data(), 640, 480);
  int32_t w = 0, h = 0;
  const std::vector<uint32_t> client = sdl_window_read_client(w, h);
  host->close();
  expect_letterboxed(client, w, h, frame);
}

// The Windows window, both ways of presenting: with GDI, then through its Direct3D 11 device
// (point sampling, so the filtered picture keeps exact colours). Under wine the test runs on Xvfb.
TEST(Win32FrameWindow, RenderedClientIsTheLetterboxedFrame) {
  const WindowHost* host = win32_window_host();
  if (!host) GTEST_SKIP() << "a Windows build only";
  for (const char* d3d : {"0", "1"}) {
    SCOPED_TRACE(std::string("VEXLIN_D3D_PRESENT=") + d3d);
    frame_window_reset();
    ScopedEnv present("VEXLIN_D3D_PRESENT", d3d);
    ScopedEnv filter("VEXLIN_PRESENT_FILTER", "point");
    ScopedEnv vsync("VEXLIN_PRESENT_VSYNC", "0");
    ASSERT_TRUE(host->open(800, 400, "frame window test"));
    if (d3d[0] == '1' && !win32_present_active()) {
      host->close();
      GTEST_SKIP() << "no Direct3D 11 device here";
    }
    EXPECT_EQ(win32_present_active(), d3d[0] == '1');
    const std::vector<uint32_t> frame = quadrant_frame();
    ASSERT_TRUE(host->pump());
    host->present(frame.data(), 640, 480);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> client = win32_window_read_client(w, h);
    host->close();
    expect_letterboxed(client, w, h, frame);
  }
}

}  // namespace
