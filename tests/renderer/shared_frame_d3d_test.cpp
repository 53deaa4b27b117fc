// Frame publication and the frame-rate limit on a real Direct3D 11 device (Windows; the suites
// skip where no device can be created): a frame written into the shared texture is opened and
// read back on a second device, as the frame window does; a frame is not published while that
// side holds the keyed mutex; the limiter holds flips to the FPS limit and to the refresh period.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>

#include "platform/win32/com_release.h"
#include "present/presentation_subsystem.h"
#include "present/window/shared_frame.h"
#include "runtime/fps_pacing.h"
#include "renderer/frame_publish.h"
#include "renderer/win32/frame_pacing_win32.h"
#include "renderer/win32/shared_frame_d3d.h"
#include "tests/support/fake_ports.h"
#include "tests/support/guest_fixture.h"

namespace {

bool make_device(ID3D11Device** device, ID3D11DeviceContext** ctx) {
  const D3D_FEATURE_LEVEL want = D3D_FEATURE_LEVEL_11_0;
  return SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &want, 1, D3D11_SDK_VERSION, device,
                                     nullptr, ctx));
}

// The window's side: opens the published handle on its own device and reads the top-left pixel
// while holding the keyed mutex.
struct Consumer {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* ctx = nullptr;
  ID3D11Texture2D* texture = nullptr;
  IDXGIKeyedMutex* mutex = nullptr;
  ~Consumer() {
    com_release(mutex);
    com_release(texture);
    com_release(ctx);
    com_release(device);
  }
  bool open(const SharedFrameHandle& h) {
    com_release(mutex);
    com_release(texture);
    return h.handle &&
           SUCCEEDED(device->OpenSharedResource(h.handle, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture))) &&
           SUCCEEDED(texture->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&mutex)));
  }
  // The first pixel (B, G, R, A bytes as a word); 0 with the mutex not acquired.
  uint32_t read_pixel() {
    if (mutex->AcquireSync(0, 0) != S_OK) return 0;
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING, d.BindFlags = 0, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ, d.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    uint32_t pixel = 0;
    if (SUCCEEDED(device->CreateTexture2D(&d, nullptr, &staging))) {
      ctx->CopyResource(staging, texture);
      D3D11_MAPPED_SUBRESOURCE m{};
      if (SUCCEEDED(ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
        pixel = *static_cast<const uint32_t*>(m.pData);
        ctx->Unmap(staging, 0);
      }
    }
    com_release(staging);
    ctx->Flush();
    mutex->ReleaseSync(0);
    return pixel;
  }
};

class SharedFrameD3dTest : public SubsystemsTest<&presentation_subsystem> {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    if (!make_device(&device_, &ctx_) || !make_device(&consumer_.device, &consumer_.ctx))
      GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
    port_ = quiet_presentation().present;
    port_.present_publish_handle = &present_publish_handle;
    port_.present_bump_serial = &present_bump_serial;
    port_.present_set_source = &present_set_source;
    frame_.device = device_, frame_.ctx = ctx_, frame_.port = &port_;
    const D3D11_TEXTURE2D_DESC td{64, 32, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&td, nullptr, &source_)));
    ASSERT_TRUE(SUCCEEDED(device_->CreateRenderTargetView(source_, nullptr, &source_view_)));
    frame_.sources[1] = source_;
    slots_[0] = {true, 0x100, 640, 480, 1, 1, 1, true};  // another surface
    slots_[1] = {true, kFlip, 64, 32, 1, 2, 1, true};
  }
  void TearDown() override {
    if (device_) unpublish_frame(state_, shared_frame_ops(frame_));
    shared_frame_release_dump(frame_);
    com_release(source_view_);
    com_release(source_);
    com_release(ctx_);
    com_release(device_);
    SubsystemsTest::TearDown();
  }
  void draw(float r, float g, float b) {
    const float c[4] = {r, g, b, 1.0f};
    ctx_->ClearRenderTargetView(source_view_, c);
    slots_[1].drawn = true;
  }
  int32_t flip() { return publish_frame(state_, shared_frame_ops(frame_), config_, slots_, 2, {kFlip, 1, 1, 0}); }
  // Whether this device makes shared textures with a keyed mutex at all.
  bool keyed_mutex_supported() {
    const D3D11_TEXTURE2D_DESC td{4, 4, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0,
                                  D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX};
    ID3D11Texture2D* t = nullptr;
    IDXGIResource* r = nullptr;
    HANDLE h = nullptr;
    const bool ok = SUCCEEDED(device_->CreateTexture2D(&td, nullptr, &t)) &&
                    SUCCEEDED(t->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(&r))) &&
                    SUCCEEDED(r->GetSharedHandle(&h)) && h;
    com_release(r);
    com_release(t);
    return ok;
  }
  static constexpr uint32_t kFlip = 0x03C00000;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* ctx_ = nullptr;
  ID3D11Texture2D* source_ = nullptr;
  ID3D11RenderTargetView* source_view_ = nullptr;
  Consumer consumer_;
  PresentPort port_{};
  SharedFrameD3d frame_;
  PublishState state_;
  PublishConfig config_;
  PublishCandidate slots_[2];
};

TEST_F(SharedFrameD3dTest, APublishedFrameIsReadOnTheWindowsDeviceAndSkippedWhileTheWindowHoldsIt) {
  if (!keyed_mutex_supported()) {
    // Such a device cannot share the frame: publication gives up for the run with one line and
    // never announces a texture, so the window keeps showing guest memory.
    LogCapture log;
    draw(1, 0, 0);
    EXPECT_EQ(flip(), -1);
    EXPECT_TRUE(state_.failed);
    EXPECT_EQ(present_published().handle, nullptr);
    EXPECT_EQ(log.count("shared frame texture failed"), 1u);
    GTEST_SKIP() << "this Direct3D 11 has no shared textures with a keyed mutex";
  }
  draw(1.0f, 0.5f, 0.0f);
  ASSERT_EQ(flip(), 1);
  const SharedFrameHandle h = present_published();
  EXPECT_EQ(h.width, 64u);
  EXPECT_EQ(h.height, 32u);
  EXPECT_EQ(h.generation, 1);
  EXPECT_EQ(present_serial(), 1);
  uint32_t sw = 0, sh = 0;
  present_source(&sw, &sh);
  EXPECT_EQ(sw, 32u);  // anti-aliased twice across
  EXPECT_EQ(sh, 32u);
  ASSERT_TRUE(consumer_.open(h));
  const uint32_t orange = consumer_.read_pixel();
  EXPECT_EQ(orange & 0x00FF00FFu, 0x00FF0000u) << std::hex << orange;  // red full, blue none
  EXPECT_NEAR(double((orange >> 8) & 0xFF), 128.0, 1.0);

  // The window is presenting: the renderer neither waits nor writes; the next flip does.
  ASSERT_EQ(consumer_.mutex->AcquireSync(0, 0), S_OK);
  draw(0.0f, 0.0f, 1.0f);
  EXPECT_EQ(flip(), -1);
  EXPECT_EQ(present_serial(), 1);
  EXPECT_TRUE(slots_[1].drawn);
  consumer_.mutex->ReleaseSync(0);
  EXPECT_EQ(flip(), 1);
  EXPECT_EQ(present_serial(), 2);
  EXPECT_EQ(present_published().generation, 1);  // the same texture: no re-opening
  EXPECT_EQ(consumer_.read_pixel() & 0x00FFFFFFu, 0x000000FFu);
}

TEST_F(SharedFrameD3dTest, DropModeSkipsFramesWithinAPeriodOnTheRealClock) {
  if (!keyed_mutex_supported()) GTEST_SKIP() << "this Direct3D 11 has no shared textures with a keyed mutex";
  config_.drop_mode = true;
  uint32_t published = 0;
  // Ten flips in quick succession at a limit of 1 per second: the first is published, the rest
  // fall within its period.
  for (int i = 0; i < 10; ++i) {
    draw(0.1f * float(i), 0, 0);
    published += publish_frame(state_, shared_frame_ops(frame_), config_, slots_, 2, {kFlip, 1, 1, 1}) >= 0;
  }
  EXPECT_EQ(published, 1u);
  EXPECT_EQ(present_serial(), 1);
}

// The limiter with the Windows clocks and monitor (the renderer's device, when one exists, is
// searched first for the monitor's output).
class FramePacingWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (make_device(&device_, &ctx_)) pacing_set_device(device_);
  }
  void TearDown() override {
    pacing_set_device(nullptr);
    com_release(ctx_);
    com_release(device_);
  }
  // Performance-counter ticks taken by `flips` flips with the settings word `word`.
  uint64_t run(uint32_t word, uint32_t results_cap, int flips) {
    pacing_state() = PacingState{};
    const uint64_t start = pacing_counter();
    for (int i = 0; i < flips; ++i) fps_limit_after_flip(pacing_state(), win32_pacing_ops(), word, results_cap, false);
    return pacing_counter() - start;
  }
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* ctx_ = nullptr;
};

TEST_F(FramePacingWin32, FlipsAreHeldAPeriodApartAtTheLimitAndAtTheResultsScreensCap) {
  const uint64_t f = pacing_frequency();
  EXPECT_GE(run(2u << 9, 0, 7), 6 * (f / 120));  // rate index 2: 120 per second
  // At least one flip was held before its time. (How many depends on the machine: a wait that
  // oversleeps a whole period under load restarts the schedule instead of holding the next flip.)
  EXPECT_GE(pacing_state().pace_n, 1u);
  // Results screens capped at 60 while the setting is uncapped: held to 60.
  EXPECT_GE(run(6u << 9, 60, 4), 3 * (f / 60));
  EXPECT_EQ(pacing_state().cap, 60u);
}

TEST_F(FramePacingWin32, VsyncHoldsUncappedFlipsToTheRefresh) {
  const uint64_t refresh = win32_pacing_ops().refresh_period();
  if (!refresh) GTEST_SKIP() << "this display reports no refresh rate";
  // Each flip waits at least for the last half refresh before the blank.
  EXPECT_GE(run((6u << 9) | (1u << 16), 0, 7), 6 * (refresh / 2));
  EXPECT_EQ(pacing_state().period, refresh);
}

// A display without a refresh rate (Xvfb under wine): VSync adds nothing, the FPS limit alone
// paces, and an uncapped game with VSync on is not held at all.
TEST_F(FramePacingWin32, VsyncWithoutARefreshRateLeavesTheLimitAlone) {
  if (win32_pacing_ops().refresh_period())
    GTEST_SKIP() << "this display reports a refresh rate (the test above paces by it)";
  const uint64_t f = pacing_frequency();
  EXPECT_GE(run((1u << 9) | (1u << 16), 0, 4), 3 * (f / 60));  // rate index 1: 60 per second
  EXPECT_EQ(pacing_state().period, f / 60);
  EXPECT_GE(pacing_state().pace_n, 2u);
  run((6u << 9) | (1u << 16), 0, 4);
  EXPECT_EQ(pacing_state().period, 0u);
  EXPECT_EQ(pacing_state().pace_n, 0u);
}

}  // namespace
#endif
