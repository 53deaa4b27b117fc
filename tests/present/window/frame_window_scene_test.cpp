// End to end: a push buffer that clears and draws into a 640 x 480 surface with the CPU back end
// and flips; the flip's copy reaches the frame window through the scan-out port, and the
// window's client image is that frame under the letterbox rule; an open settings overlay holds
// the push-buffer thread at the flip until it closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "present/window/frame_window.h"
#include "present/settings/overlay.h"
#include "present/window/letterbox.h"
#include "present/presentation_subsystem.h"
#include "present/window/sdl/sdl_window.h"
#include "present/window/shared_frame.h"
#include "present/window/win32/win32_window.h"
#include "runtime/env_switches.h"

#if defined(VEXLIN_HAVE_SDL3)
#include <SDL3/SDL.h>
#endif
#ifdef _WIN32
#include <d3d11.h>
#include <dxgi.h>

#include "platform/win32/com_release.h"
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "tests/nv2a/nv2a_fixture.h"

namespace {

class FrameWindowSceneTest : public Nv2aTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override {
    std::vector<const Subsystem*> list = Nv2aTest::subsystems();
    list.push_back(&presentation_subsystem());
    return list;
  }
  void SetUp() override {
    Nv2aTest::SetUp();
    Ports presentation{};
    presentation_subsystem().provide(presentation);
    scanout_ = *presentation.scanout;
    present_ = presentation.present;
    provide_nv2a_ports(nullptr, &scanout_);
    headless_window_resize(1000, 600);
    ASSERT_TRUE(fb_window_open(headless_window_host()));
  }
  void TearDown() override {
    fb_window_close(headless_window_host());
    Nv2aTest::TearDown();
  }
  ScanoutPort scanout_{};
  const PresentPort* present_ = nullptr;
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

  // The client size the renderer asks for is the window's, also after a resize that no present
  // has followed yet (whose image is still the last present's).
  ASSERT_NE(present_, nullptr);
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(present_->client_size(&cw, &ch));
  EXPECT_EQ(cw, 1000);
  EXPECT_EQ(ch, 600);
  headless_window_resize(800, 450);
  ASSERT_TRUE(present_->client_size(&cw, &ch));
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 450);
  EXPECT_EQ(window_client_image(w, h), client);
  EXPECT_EQ(w, 800);
}

// The push-buffer thread's flip waits while the overlay the window thread opened stays open, and
// goes on once it closes.
std::atomic<uint32_t> g_hold_steps{0};
TEST_F(FrameWindowSceneTest, AnOpenOverlayHoldsTheFlipUntilItCloses) {
  const uint32_t off = contig_alloc_any(2560 * 480, 0x1000) - GUEST_CONTIG_BASE;
  const uint32_t vb = contig_alloc_any(24, 16);
  const float xy[6] = {10, 10, 600, 40, 40, 450};
  plant_bytes(vb, xy, sizeof xy);
  const uint32_t end = write_clear_triangle_flip(pb_base_, off, vb);
  g_hold_steps = 0;
  overlay_set_hold_sleep([](uint32_t) {
    ++g_hold_steps;
    plat::sleep_ns(1000000);
  });
  ASSERT_TRUE(overlay_key_input(0x70, 0, true));  // F1, on the window's side
  std::atomic<bool> flipped{false};
  std::thread gpu([&] {
    walk(pb_base_, end);
    flipped = true;
  });
  const uint64_t give_up = plat::clock_ns() + 10'000'000'000ull;
  while (g_hold_steps < 3 && plat::clock_ns() < give_up) std::this_thread::yield();
  EXPECT_GE(g_hold_steps.load(), 3u) << "the flip was not held";
  EXPECT_FALSE(flipped.load());
  close_settings_overlay(0);
  gpu.join();
  EXPECT_TRUE(flipped.load());
  overlay_reset();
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
using SdlFrameWindow = SubsystemsTest<&presentation_subsystem>;

// Both with SDL's software renderer asked for and with SDL's own choice, which gives way to the
// software renderer where OpenGL is drawn on the CPU (Mesa's, as on Xvfb or SDL's offscreen driver).
TEST_F(SdlFrameWindow, RenderedClientIsTheLetterboxedFrame) {
  const WindowHost* host = sdl_window_host();
  if (!host) GTEST_SKIP() << "built without SDL3";
  for (const char* asked : {"software", ""}) {
    SCOPED_TRACE(std::string("render driver asked for: ") + asked);
#if defined(VEXLIN_HAVE_SDL3)
    // Hints, not the environment: SDL keeps its own copy of the environment from its first start.
    if (!env_value("DISPLAY")) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (asked[0]) SDL_SetHint(SDL_HINT_RENDER_DRIVER, asked);
#endif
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
    const std::string renderer = sdl_window_renderer();
    if (asked[0]) {
      EXPECT_EQ(renderer, asked);
    }
    const std::vector<uint32_t> frame = quadrant_frame();
    // Stretched first, over the whole client area: the letterboxed frame after it still has its
    // bars cleared.
    fb_set_display_options(true, fb_vsync());
    host->present(frame.data(), 640, 480);
    fb_set_display_options(false, fb_vsync());
    host->present(frame.data(), 640, 480);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> client = sdl_window_read_client(w, h);
    host->close();
    SCOPED_TRACE("renderer: " + renderer);
    expect_letterboxed(client, w, h, frame);
  }
}

// The Windows window, both ways of presenting: with GDI, then through its Direct3D 11 device
// (point sampling, so the filtered picture keeps exact colours). Under wine the test runs on Xvfb.
using Win32FrameWindow = SubsystemsTest<&presentation_subsystem>;

TEST_F(Win32FrameWindow, RenderedClientIsTheLetterboxedFrame) {
  const WindowHost* host = win32_window_host();
  if (!host) GTEST_SKIP() << "a Windows build only";
  for (const char* d3d : {"0", "1"}) {
    SCOPED_TRACE(std::string("VEXLIN_D3D_PRESENT=") + d3d);
    reset_subsystem_set();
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

#ifdef _WIN32
// What the window's thread was sent while the window closed: each destruction, and each hide (a
// position change that hides a window). The hook sees every message sent to the thread's windows.
struct CloseMessages {
  int destroyed = 0, hidden = 0;
};
CloseMessages g_close_messages;
LRESULT CALLBACK note_close_message(int code, WPARAM wp, LPARAM lp) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
  if (code == HC_ACTION && m->message == WM_DESTROY) ++g_close_messages.destroyed;
  if (code == HC_ACTION && (m->message == WM_WINDOWPOSCHANGING || m->message == WM_WINDOWPOSCHANGED) &&
      (reinterpret_cast<const WINDOWPOS*>(m->lParam)->flags & SWP_HIDEWINDOW))
    ++g_close_messages.hidden;
  return CallNextHookEx(nullptr, code, wp, lp);
}

// The shown window closes without being hidden first: under wine with no window manager each hide
// of a window waits 2 s for one, which every stop of a run spent.
TEST_F(Win32FrameWindow, ClosesWithoutAHide) {
  const WindowHost* host = win32_window_host();
  ASSERT_TRUE(host->open(800, 400, "frame window test"));
  ASSERT_TRUE(host->pump());
  g_close_messages = {};
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, &note_close_message, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  host->close();
  UnhookWindowsHookEx(hook);
  EXPECT_GE(g_close_messages.destroyed, 1) << "the window was destroyed";
  EXPECT_EQ(g_close_messages.hidden, 0);
}

// The Windows window presenting through Direct3D 11 with a frame published by another device
// (as the renderer does). Point sampling and no vsync, so colours stay exact and passes return.
class Win32SharedFrameWindow : public SubsystemsTest<&presentation_subsystem> {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    host_ = win32_window_host();
    ASSERT_TRUE(host_->open(800, 600, "shared frame test"));
    if (!win32_present_active()) GTEST_SKIP() << "no Direct3D 11 device here";
    ASSERT_TRUE(host_->pump());
  }
  void TearDown() override {
    if (host_) host_->close();
    com_release(mutex_);
    com_release(texture_);
    com_release(ctx_);
    com_release(device_);
    SubsystemsTest::TearDown();
  }
  // A renderer-side texture of w x h in one colour with a keyed mutex and a shared handle; false
  // where this Direct3D 11 cannot share a texture between devices.
  bool make_shared_texture(uint32_t w, uint32_t h, uint32_t bgra) {
    const D3D_FEATURE_LEVEL want = D3D_FEATURE_LEVEL_11_0;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &want, 1, D3D11_SDK_VERSION, &device_,
                                 nullptr, &ctx_)))
      return false;
    std::vector<uint32_t> pixels(size_t{w} * h, bgra);
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), w * 4, 0};
    const D3D11_TEXTURE2D_DESC td{w, h, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                                  D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX};
    IDXGIResource* resource = nullptr;
    const bool ok = SUCCEEDED(device_->CreateTexture2D(&td, &data, &texture_)) &&
                    SUCCEEDED(texture_->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&mutex_))) &&
                    SUCCEEDED(texture_->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(&resource))) &&
                    SUCCEEDED(resource->GetSharedHandle(&handle_)) && handle_;
    com_release(resource);
    ctx_->Flush();
    return ok;
  }
  // The pixel a quarter into the client area across and down, as the present drew it (0 when
  // nothing was drawn).
  uint32_t quarter_after_present(const std::vector<uint32_t>& frame) {
    host_->present(frame.data(), 640, 480);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> client = win32_window_read_client(w, h);
    return client.empty() ? 0 : client[size_t(h / 4) * size_t(w) + size_t(w / 4)];
  }
  const WindowHost* host_ = nullptr;
  ScopedEnv present_{"VEXLIN_D3D_PRESENT", "1"};
  ScopedEnv filter_{"VEXLIN_PRESENT_FILTER", "point"};
  ScopedEnv vsync_{"VEXLIN_PRESENT_VSYNC", "0"};
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* ctx_ = nullptr;
  ID3D11Texture2D* texture_ = nullptr;
  IDXGIKeyedMutex* mutex_ = nullptr;
  HANDLE handle_ = nullptr;
};

TEST_F(Win32SharedFrameWindow, AHandleThatCannotBeOpenedLeavesTheGuestPixels) {
  LogCapture log;
  present_publish_handle(reinterpret_cast<void*>(0x4321), 640, 480);  // no such shared resource
  present_bump_serial();
  const std::vector<uint32_t> frame = quadrant_frame();
  host_->present(frame.data(), 640, 480);
  int32_t w = 0, h = 0;
  const std::vector<uint32_t> client = win32_window_read_client(w, h);
  expect_letterboxed(client, w, h, frame);
  EXPECT_FALSE(present_shows_shared_frame());
  host_->present(frame.data(), 640, 480);
  EXPECT_EQ(log.count("could not open the render back end's frame; using the guest's pixels"), 1u);
}

TEST_F(Win32SharedFrameWindow, ThePublishedFrameIsShownWhileItIsPublished) {
  if (!make_shared_texture(320, 240, 0xFF2040C0u))
    GTEST_SKIP() << "this Direct3D 11 cannot share a texture with a keyed mutex between devices "
                    "(IDXGIKeyedMutex and IDXGIResource::GetSharedHandle are missing)";
  const std::vector<uint32_t> frame = quadrant_frame();  // red at the client's left quarter
  present_publish_handle(handle_, 320, 240);
  present_bump_serial();
  EXPECT_EQ(quarter_after_present(frame), 0x002040C0u);
  EXPECT_TRUE(present_shows_shared_frame());

  // The renderer holds the texture: the pass draws nothing and does not wait.
  ASSERT_EQ(mutex_->AcquireSync(0, 0), S_OK);
  present_bump_serial();
  EXPECT_FALSE(host_->present(frame.data(), 640, 480));
  mutex_->ReleaseSync(0);

  // Withdrawn: the window's own pixels again.
  present_publish_handle(nullptr, 0, 0);
  EXPECT_EQ(quarter_after_present(frame), 0x00FF0000u);
  EXPECT_FALSE(present_shows_shared_frame());
}
#endif

}  // namespace
