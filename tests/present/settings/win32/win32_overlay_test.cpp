// The settings overlay painted with GDI into its layered window: the panel opaque with its
// background and header bar, the rest black at alpha 0xA8, and nothing painted while closed.
#ifdef _WIN32
#include <windows.h>
#include <gtest/gtest.h>

#include "present/settings/overlay.h"
#include "present/settings/overlay_layout.h"
#include "tests/present/settings/overlay_fixture.h"
#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "present/settings/win32/win32_overlay.h"
#include "tests/support/guest_fixture.h"

namespace {

// Opens a real owner window, lets the overlay paint itself over that window's client area and
// reads the painted pixels back as 32-bit words with alpha in the top byte. The owner must exist
// before the first update, because size and position come from it. Updating after a key press is
// what turns the open state into an image, so the test updates once closed and once open.
class Win32OverlayTest : public SubsystemsTest<&presentation_subsystem> {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VexlinOverlayTestOwner";
    RegisterClassA(&wc);
    // The wanted client area is 960 x 640; AdjustWindowRect grows the rectangle by frame and
    // caption, and can make left and top negative, hence the subtractions below.
    RECT r{0, 0, 960, 640};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    owner_ = CreateWindowExA(0, wc.lpszClassName, "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!owner_) GTEST_SKIP() << "no window on this system";
  }
  void TearDown() override {
    // Runs after a skipped SetUp too, so owner_ may be null here; the overlay goes first while its
    // owner still exists.
    win32_overlay_destroy();
    if (owner_) DestroyWindow(owner_);
    SubsystemsTest::TearDown();
  }
  HWND owner_ = nullptr;
};

TEST_F(Win32OverlayTest, PanelOpaqueAndTheRestDimmed) {
  int32_t w = 0, h = 0;
  win32_overlay_update(owner_);
  EXPECT_TRUE(win32_overlay_image(w, h).empty()) << "closed: nothing painted";
  overlay_key_input(0x70, 0, true);  // F1
  win32_overlay_update(owner_);
  const std::vector<uint32_t> image = win32_overlay_image(w, h);
  RECT client{};
  GetClientRect(owner_, &client);
  ASSERT_EQ(w, client.right);
  ASSERT_EQ(h, client.bottom);
  ASSERT_EQ(image.size(), static_cast<size_t>(w) * h);
  const OverlayLayout l = overlay_current_layout(w, h, painter_metrics());
  // Rows are stored top down without padding, so pixel (x, y) sits at y * w + x.
  auto at = [&](int32_t x, int32_t y) { return image[static_cast<size_t>(y) * w + x]; };
  EXPECT_EQ(at(2, 2), 0xA8000000u) << "outside the panel: black at alpha 0xA8";
  EXPECT_EQ(at(l.panel_x + 2, l.panel_y + 2), 0xA8000000u) << "the cut corner";
  const uint32_t band = at(l.panel_x + l.panel_bevel + 8, l.panel_y + 4);
  EXPECT_EQ(band >> 24, 0xFFu);
  // The band's colour may differ by 2 per channel, while the flat colours must match exactly.
  EXPECT_NEAR(static_cast<int>((band >> 16) & 255), 0x0E, 2);
  EXPECT_NEAR(static_cast<int>((band >> 8) & 255), 0x1B, 2);
  EXPECT_NEAR(static_cast<int>(band & 255), 0x31, 2);
  EXPECT_EQ(at(l.panel_x + overlay_units(35, l.scale), l.panel_y + overlay_units(30, l.scale)), 0xFFFFA826u)
      << "the header's orange bar";
}

}  // namespace
#endif
