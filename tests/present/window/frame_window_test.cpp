// The frame window: letterbox rules, the flip's copy of the displayed surface (with its range
// check against guest memory), the headless window's client image and the BMP layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/platform.h"
#include "present/window/flip_pacing.h"
#include "present/window/frame_window.h"
#include "present/window/letterbox.h"
#include "present/settings/overlay.h"
#include "present/settings/overlay_layout.h"
#include "tests/present/settings/overlay_fixture.h"
#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "present/window/screenshot.h"
#include "runtime/env_switches.h"
#include "runtime/exit_request.h"
#include "runtime/runtime_services.h"
#include "runtime/runtime_subsystem.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kill_at_byte.h"

namespace {

struct FitCase {
  int32_t cw, ch;
  LetterboxRect want;
};

TEST(Letterbox, FitsTheFrameShapeCentred) {
  const FitCase cases[] = {
      {1280, 720, {160, 0, 960, 720}},  // pillar boxes
      {640, 960, {0, 240, 640, 480}},   // letter boxes
      {1280, 960, {0, 0, 1280, 960}},   // same shape
      {0, 480, {0, 0, 0, 0}},           // no client
  };
  for (const FitCase& c : cases) {
    const LetterboxRect r = letterbox_fit(640, 480, c.cw, c.ch);
    EXPECT_EQ(r.x, c.want.x) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.y, c.want.y) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.width, c.want.width) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.height, c.want.height) << c.cw << "x" << c.ch;
  }
}

// The picture in its box at the nearest source pixel (column x * width / box width, row alike),
// and black bars round it over whatever the client held: one pixel at a time, as written out.
TEST(Letterbox, ComposesEachPixelFromItsNearestSourcePixelWithBlackBars) {
  const struct {
    int32_t fw, fh, cw, ch;
  } cases[] = {
      {640, 480, 640, 480},    // the same size: rows copied
      {640, 480, 1280, 720},   // twice as large, pillar boxes
      {640, 480, 640, 960},    // letter boxes
      {640, 480, 1000, 700},   // a scale that is no whole number
      {640, 480, 333, 251},    // smaller, odd sizes
      {1280, 480, 700, 480},   // a wide picture shrunk, letter boxes
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> frame(static_cast<size_t>(c.fw) * c.fh);
    for (int32_t y = 0; y < c.fh; ++y)
      for (int32_t x = 0; x < c.fw; ++x) frame[static_cast<size_t>(y) * c.fw + x] = static_cast<uint32_t>(x * 4099 + y * 7);
    std::vector<uint32_t> client(static_cast<size_t>(c.cw) * c.ch, 0xDEADBEEFu);
    letterbox_compose(frame.data(), c.fw, c.fh, client.data(), c.cw, c.ch);
    const LetterboxRect r = letterbox_fit(c.fw, c.fh, c.cw, c.ch);
    size_t wrong = 0;
    for (int32_t y = 0; y < c.ch; ++y)
      for (int32_t x = 0; x < c.cw; ++x) {
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        const uint32_t want =
            inside ? frame[static_cast<size_t>(int64_t{y - r.y} * c.fh / r.height) * c.fw +
                           static_cast<size_t>(int64_t{x - r.x} * c.fw / r.width)]
                   : 0u;
        if (client[static_cast<size_t>(y) * c.cw + x] != want && wrong++ < 3)
          ADD_FAILURE() << c.fw << "x" << c.fh << " into " << c.cw << "x" << c.ch << " at " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0u) << c.fw << "x" << c.fh << " into " << c.cw << "x" << c.ch;
  }
  // No picture: the whole client is black.
  std::vector<uint32_t> client(64 * 48, 0xDEADBEEFu);
  letterbox_compose(nullptr, 640, 480, client.data(), 64, 48);
  EXPECT_EQ(std::count(client.begin(), client.end(), 0u), 64 * 48);
}

TEST(Letterbox, GpuViewportKeepsTheGuestShape) {
  // A horizontally doubled picture keeps a 4:3 shape even with a source size given.
  PresentViewport v = present_viewport(1280, 480, 1280, 480, 1920, 1080, false);
  EXPECT_EQ(v.aspect_width, 640u);
  EXPECT_FLOAT_EQ(v.width, 1440.0f);
  EXPECT_FLOAT_EQ(v.x, 240.0f);
  // A 16:9 client: equal pillar boxes; stretch fills.
  v = present_viewport(640, 480, 0, 0, 1600, 900, false);
  EXPECT_FLOAT_EQ(v.x, 200.0f);
  EXPECT_FLOAT_EQ(v.height, 900.0f);
  v = present_viewport(640, 480, 0, 0, 1600, 900, true);
  EXPECT_FLOAT_EQ(v.x, 0.0f);
  EXPECT_FLOAT_EQ(v.width, 1600.0f);
}

TEST(Bmp, LayoutsAreByteExact) {
  const uint32_t pixels[] = {0x00112233, 0xFF445566, 0x00778899, 0x00AABBCC};  // 2 x 2, top-down
  const std::vector<uint8_t> a = bmp_bottom_up_24(pixels, 2, 2);
  const std::vector<uint8_t> want_a = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                  // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,    // info: 2 x 2, 24 bits
      16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,     // image size 16
      0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA, 0, 0,                        // bottom row, padded
      0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0};                       // top row
  EXPECT_EQ(a, want_a);

  const uint8_t bgra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> b = bmp_top_down_32(bgra, 2, 1);
  ASSERT_EQ(b.size(), 62u);
  EXPECT_EQ(b[2], 62);
  EXPECT_EQ(b[22], 0xFF);  // height -1
  EXPECT_EQ(b[25], 0xFF);
  EXPECT_EQ(b[28], 32);
  EXPECT_EQ(b[34], 0);  // image size 0
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), std::vector<uint8_t>(bgra, bgra + 8));

  std::vector<uint32_t> frame(640 * 480, 0x00102030);
  EXPECT_EQ(bmp_bottom_up_24(frame.data(), 640, 480).size(), 921654u);
}

// The runtime core (its exit requests) and the presentation, not started: the window is the
// headless one, opened at the start of each test and of each case that wants a fresh run.
class FrameWindowTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override {
    return {&runtime_subsystem(), &presentation_subsystem()};
  }
  bool start_subsystems() const override { return false; }
  void SetUp() override {
    GuestTest::SetUp();
    ASSERT_TRUE(fb_window_open(headless_window_host()));
  }
  void TearDown() override {
    fb_window_close(headless_window_host());
    GuestTest::TearDown();
  }
  // A fresh run's window: the subsystems reset, the headless window open again.
  void fresh_run() {
    fb_window_close(headless_window_host());
    reset_subsystem_set();
    ASSERT_TRUE(fb_window_open(headless_window_host()));
  }
  // A 640 x 480 surface of 32-bit pixels: four quadrants of different colours.
  static constexpr uint32_t kSurface = 0x00200000;
  static uint32_t quadrant(int32_t x, int32_t y) {
    static const uint32_t colours[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    return colours[(y >= 240 ? 2 : 0) + (x >= 320 ? 1 : 0)];
  }
  void plant_quadrants(uint32_t pitch_factor) {
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 640; ++x) plant<uint32_t>(kSurface + y * 640 * pitch_factor + x * pitch_factor, quadrant(x, y));
  }
};

// A window the user closes: the pass ends it, and closing it ends the run (the test program only
// logs the request) unless VEXLIN_CLOSE_KEEPS_RUNNING is set; the thread's own stop does not.
TEST_F(FrameWindowTest, ClosingTheWindowEndsTheRun) {
  static bool open_now = true;
  static const WindowHost closing{"closing", [](int32_t, int32_t, const char*) { return open_now = true; },
                                  [] { return open_now; },
                                  [](const uint32_t*, int32_t, int32_t) { return false; },
                                  [](const char*) {}, [] {}, [](bool) {}, [] { open_now = false; },
                                  [](int32_t*, int32_t*, int32_t*, int32_t*) { return false; },
                                  [] { return true; }, [] { return false; }, false};
  struct Case {
    bool user_closes;
    const char* keeps_running;
    bool exits;
  };
  for (const Case c : {Case{true, nullptr, true}, Case{true, "1", false}, Case{false, nullptr, false}}) {
    SCOPED_TRACE(::testing::Message() << "user closes " << c.user_closes << ", keeps running " << (c.keeps_running ? 1 : 0));
    ScopedEnv keep("VEXLIN_CLOSE_KEEPS_RUNNING", c.keeps_running);
    LogCapture log;
    ASSERT_TRUE(fb_window_open(closing));
    EXPECT_TRUE(fb_window_pass(closing, 0));
    if (c.user_closes) {
      open_now = false;
      EXPECT_FALSE(fb_window_pass(closing, 16));
      EXPECT_FALSE(fb_window_running());
    }
    fb_window_close(closing);
    EXPECT_EQ(log.count("[FBWIN] window closed: exiting"), c.exits ? 1u : 0u);
    EXPECT_EQ(log.count("[LOG] shut-down requested (window)"), c.exits ? 1u : 0u);
    EXPECT_EQ(runtime_shutdown_reason() != nullptr, c.exits);
    fresh_run();
  }
}

// QUIT GAME in the overlay's quit panel closes the window at its next pass, as the close button
// does, and so ends the run through the orderly shut-down, even where closing the window would
// leave the game running (VEXLIN_CLOSE_KEEPS_RUNNING); KEEP PLAYING does not.
TEST_F(FrameWindowTest, QuitGameClosesTheWindowAndEndsTheRun) {
  constexpr uint32_t kEsc = 0x1B, kRight = 0x27, kEnter = 0x0D;
  auto press = [](uint32_t vk) {
    overlay_key_input(vk, 0, true);
    overlay_key_input(vk, 0, false);
  };
  struct Case {
    bool quit;
    const char* keeps_running;
  };
  for (const Case c : {Case{false, nullptr}, Case{true, nullptr}, Case{true, "1"}}) {
    const bool quit = c.quit;
    SCOPED_TRACE(::testing::Message() << (quit ? "QUIT GAME" : "KEEP PLAYING") << ", keeps running "
                                      << (c.keeps_running ? 1 : 0));
    ScopedEnv keep("VEXLIN_CLOSE_KEEPS_RUNNING", c.keeps_running);
    fresh_run();
    LogCapture log;
    press(kEsc);  // the quit panel, KEEP PLAYING chosen
    ASSERT_EQ(overlay_state().mode, OverlayMode::Quit);
    if (quit) press(kRight);
    press(kEnter);
    EXPECT_FALSE(overlay_is_open());
    EXPECT_EQ(fb_window_pass(headless_window_host(), 16), !quit);
    EXPECT_EQ(fb_window_running(), !quit);
    if (!quit) continue;
    fb_window_close(headless_window_host());
    EXPECT_TRUE(runtime_exit_requested());
    ASSERT_NE(runtime_shutdown_reason(), nullptr);
    EXPECT_STREQ(runtime_shutdown_reason(), "window");
    EXPECT_EQ(log.count("[LOG] shut-down requested (window)"), 1u);
    // The game draws on while it winds down: its next clear opens no window again.
    ScopedEnv window("VEXLIN_FB_WINDOW", "1");
    start_fb_window();
    EXPECT_FALSE(fb_window_running());
  }
}

// The window opens at the largest scale whose frame fits the screen's work area, and the settings
// overlay (both panels) lies whole inside that client.
TEST_F(FrameWindowTest, TheWindowFitsTheScreenItOpensOnWithTheOverlayWhole) {
  struct Screen {
    int32_t w, h, want_scale;
  };
  static Screen screen;
  static int32_t opened_w = 0, opened_h = 0;
  static const WindowHost sized{"sized",
                                [](int32_t w, int32_t h, const char*) {
                                  opened_w = w;
                                  opened_h = h;
                                  return true;
                                },
                                [] { return true; },
                                [](const uint32_t*, int32_t, int32_t) { return false; },
                                [](const char*) {},
                                [] {},
                                [](bool) {},
                                [] {},
                                [](int32_t* w, int32_t* h, int32_t* bw, int32_t* bh) {
                                  *w = screen.w;
                                  *h = screen.h;
                                  *bw = 16;
                                  *bh = 39;
                                  return true;
                                },
                                [] { return true; },
                                [] { return false; },
                                false};
  const Screen screens[] = {{1280, 690, 1}, {1366, 738, 1}, {1920, 1040, 2}, {2560, 1400, 2}, {3840, 2120, 2}};
  for (const Screen& sc : screens) {
    SCOPED_TRACE(::testing::Message() << sc.w << "x" << sc.h);
    screen = sc;
    ASSERT_TRUE(fb_window_open(sized));
    EXPECT_EQ(opened_w, 640 * sc.want_scale);
    EXPECT_EQ(opened_h, 480 * sc.want_scale);
    EXPECT_LE(opened_w + 16, sc.w);
    EXPECT_LE(opened_h + 39, sc.h);
    fb_window_close(sized);
    for (const uint32_t key : {0x70u, 0x1Bu}) {  // F1: the settings panel; Esc: the quit panel
      fresh_run();  // the overlay closed
      overlay_key_input(key, 0, true);
      const OverlayLayout l = overlay_current_layout(opened_w, opened_h, painter_metrics());
      ASSERT_FALSE(l.shapes.empty());
      EXPECT_GE(l.panel_x, 0);
      EXPECT_GE(l.panel_y, 0);
      EXPECT_LE(l.panel_x + l.panel_w, opened_w);
      EXPECT_LE(l.panel_y + l.panel_h, opened_h);
      for (const OverlayShape& shape : l.shapes) {
        EXPECT_GE(shape.x, 0);
        EXPECT_GE(shape.y, 0);
        EXPECT_LE(shape.x + shape.w, opened_w);
        EXPECT_LE(shape.y + shape.h, opened_h);
      }
    }
  }
}

// A notice (a game file missing, a level that cannot load) opens its panel over the game in a
// window the player sees; the headless window shows none, since nobody could close the panel and
// it would hold the game at its flip for good (the notice is in the log all the same).
TEST_F(FrameWindowTest, ANoticeOpensItsPanelOnlyInAWindowThePlayerSees) {
  static const WindowHost seen{"seen", [](int32_t, int32_t, const char*) { return true; }, [] { return true; },
                               [](const uint32_t*, int32_t, int32_t) { return false; },
                               [](const char*) {}, [] {}, [](bool) {}, [] {},
                               [](int32_t*, int32_t*, int32_t*, int32_t*) { return false; },
                               [] { return true; }, [] { return false; }, false};
  for (const WindowHost* host : {&headless_window_host(), &seen}) {
    SCOPED_TRACE(host->name);
    fb_window_close(headless_window_host());
    reset_subsystem_set();
    ASSERT_TRUE(fb_window_open(*host));
    overlay_post_notice("The file media/pak/lev0.lvl is missing.");
    EXPECT_TRUE(fb_window_pass(*host, 16));
    const bool shown = host == &seen;
    EXPECT_EQ(overlay_state().mode, shown ? OverlayMode::Notice : OverlayMode::Closed);
    EXPECT_EQ(overlay_holds_flip(), shown);
    fb_window_close(*host);
    ASSERT_TRUE(fb_window_open(headless_window_host()));
  }
}

// The window thread of a run that is ending closes the window at once (the game winds down
// meanwhile), and it opens no new one.
TEST_F(FrameWindowTest, AnEndingRunClosesItsWindowAtOnce) {
  fb_window_close(headless_window_host());
  ScopedEnv window("VEXLIN_FB_WINDOW", "1");
  ScopedEnv headless("VEXLIN_HEADLESS", "1");
  start_fb_window();
  ASSERT_TRUE(fb_window_running());
  runtime_request_exit("test");  // the test program's exit request only logs
  for (int i = 0; i < 2000 && fb_window_running(); ++i) plat::sleep_ns(5'000'000);
  EXPECT_FALSE(fb_window_running());
  stop_fb_window();
}

// Without a display the game's window cannot open: the run says why and ends with code 1, unless
// it asked to run without a window (VEXLIN_HEADLESS), when the window runs headless.
TEST_F(FrameWindowTest, WithoutADisplayTheRunEndsUnlessItAskedForNoWindow) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows window needs no X or Wayland display";
#endif
  fb_window_close(headless_window_host());
  ScopedEnv window("VEXLIN_FB_WINDOW", "1");
  ScopedEnv no_x("DISPLAY", nullptr);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  for (const char* headless : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(headless ? "VEXLIN_HEADLESS=1" : "no switch");
    reset_subsystem_set();
    ScopedEnv ask("VEXLIN_HEADLESS", headless);
    LogCapture log;
    start_fb_window();
    for (int i = 0; i < 2000 && !runtime_exit_requested() && !log.contains("framebuffer window open"); ++i)
      plat::sleep_ns(5'000'000);
    if (headless) {
      EXPECT_TRUE(log.contains("framebuffer window open"));
      EXPECT_FALSE(runtime_exit_requested());
    } else {
      ASSERT_TRUE(runtime_exit_requested());
      EXPECT_STREQ(runtime_shutdown_reason(), "no window");
      EXPECT_EQ(runtime_shutdown_exit_code(), 1);
      EXPECT_EQ(log.count("[FATAL] vexlin: The game's window cannot open: "), 1u);
    }
    stop_fb_window();
  }
}

// A window lost while the game runs (its display ended, another program destroyed it), met by the
// pump or by the present of a pass: that pass ends the window, and its close ends the run with
// code 1, saying why.
TEST_F(FrameWindowTest, ALostWindowEndsTheRunWithCodeOne) {
  static const char* lost = nullptr;
  static int lose_in = 0;  // 1: the pump meets it, 2: the present
  static const WindowHost losing = [] {
    WindowHost h = headless_window_host();
    h.name = "losing";
    h.pump = [] {
      if (lose_in == 1) lost = "the connection to the X server is lost";
      return true;
    };
    h.present = [](const uint32_t*, int32_t, int32_t) {
      if (lose_in == 2) lost = "X error 3 (request 131.55) on resource 0x200035: the window no longer exists";
      return false;
    };
    h.failure = [] { return lost; };
    return h;
  }();
  plant_quadrants(4);
  for (const int where : {1, 2}) {
    SCOPED_TRACE(where == 1 ? "lost in the pump" : "lost in the present");
    fresh_run();
    fb_set_scanout(kSurface, 2560);
    lost = nullptr;
    lose_in = 0;
    LogCapture log;
    ASSERT_TRUE(fb_window_open(losing));
    EXPECT_TRUE(fb_window_pass(losing, 0));
    lose_in = where;
    EXPECT_FALSE(fb_window_pass(losing, 16));
    EXPECT_FALSE(fb_window_running());
    fb_window_close(losing);
    ASSERT_NE(runtime_shutdown_reason(), nullptr);
    EXPECT_STREQ(runtime_shutdown_reason(), "window lost");
    EXPECT_EQ(runtime_shutdown_exit_code(), 1);
    EXPECT_EQ(log.count(std::string("[FATAL] vexlin: The game's window is gone: ") + lost), 1u);
    EXPECT_EQ(log.count("window closed: exiting"), 0u) << "not the player's close";
  }
}

// The frame limit at the flips a back end does not pace: each flip waits until its frame is due by
// the FPS limit and, with VSync on, no sooner than a refresh of the window's display. Only lower
// bounds of the time taken are checked: a loaded machine only makes the flips later.
TEST_F(FrameWindowTest, TheFrameLimitHoldsEveryFlip) {
  static const WindowHost forty_hz = [] {
    WindowHost h = headless_window_host();
    h.name = "40 Hz";
    h.refresh_hz = [] { return 40.0; };
    return h;
  }();
  struct Case {
    uint32_t rate, vsync;  // settings rows 5 and 4
    bool window_40hz;
    int flips;
    uint64_t min_ms;  // for the flips after the first
    const char* limit_line;
  } cases[] = {
      {1, 0, false, 11, 10 * 1000 / 60, "[FBWIN] FPS limit 60 (game held to it at each flip)"},
      {1, 1, false, 11, 10 * 1000 / 60, "[FBWIN] FPS limit 60"},  // headless: no refresh to wait for
      {1, 1, true, 9, 8 * 25, "[FBWIN] FPS limit 60"},             // one 40 Hz refresh a frame
      {0, 1, true, 7, 6 * 1000 / 30, "[FBWIN] FPS limit 30"},
      {6, 0, true, 3, 0, "[FBWIN] FPS limit off 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rate " << c.rate << ", vsync " << c.vsync << (c.window_40hz ? ", 40 Hz" : ""));
    fb_window_close(headless_window_host());
    reset_subsystem_set();
    ASSERT_TRUE(fb_window_open(c.window_40hz ? forty_hz : headless_window_host()));
    video_settings().value[5] = c.rate;
    video_settings().value[4] = c.vsync;
    publish_video_settings(-1);
    LogCapture log;
    fb_pace_flip();  // the first flip starts the schedule
    const uint64_t start = plat::clock_ns();
    for (int i = 1; i < c.flips; ++i) fb_pace_flip();
    EXPECT_GE((plat::clock_ns() - start) / 1'000'000, c.min_ms);
    EXPECT_EQ(log.count(c.limit_line), 1u);
    fb_window_close(c.window_40hz ? forty_hz : headless_window_host());
    ASSERT_TRUE(fb_window_open(headless_window_host()));
  }
}

// What screenshots cut short left (their temporary files) goes when the presentation starts;
// nothing else of the folder does.
TEST_F(FrameWindowTest, UnfinishedScreenshotsAreRemovedAtStart) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vexlin_fb_leftovers_" + std::to_string(plat::current_thread_id()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "shot_20250101_000000_002.bmp.~new");  // a folder, not a write's
  const struct {
    const char* name;
    bool stays;
  } files[] = {{"shot_20250101_000000_000.bmp.~new", false}, {"shot_20250101_000000_001.bmp.~new", false},
               {"shot_20250101_000000_000.bmp", true},       {"notes.~new", true},
               {"settings.ini.~new", true},                   {"shot_20250101_000000_003.bmp.~new.txt", true}};
  for (const auto& f : files) std::ofstream(dir / f.name) << "x";
  ScopedEnv shots("VEXLIN_FB_SHOT_DIR", dir.string().c_str());
  LogCapture log;
  ASSERT_TRUE(presentation_subsystem().start(BootInfo{}, Ports{}));
  presentation_subsystem().stop();
  for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(dir / f.name), f.stays) << f.name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "shot_20250101_000000_002.bmp.~new"));
  EXPECT_EQ(log.count("[FBWIN] removed 2 unfinished screenshot(s) from "), 1u);
  EXPECT_EQ(fb_remove_unfinished_screenshots(), 0);
  std::filesystem::remove_all(dir);
}

// The headless window's image is the frame of its last present: a caller's frame changed after
// its present does not change it, nor do the flips that write the window's next frames before
// the window takes them.
TEST_F(FrameWindowTest, TheHeadlessImageIsTheLastPresentsFrame) {
  headless_window_resize(640, 480);
  const auto image_pixel = [] {
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> client = window_client_image(w, h);
    return client.size() == 640u * 480u ? client[300 * 640 + 500] : 0xDEADu;
  };
  std::vector<uint32_t> own(640 * 480, 0x00445566);
  headless_window_host().present(own.data(), 640, 480);
  std::fill(own.begin(), own.end(), 0x00778899u);
  EXPECT_EQ(image_pixel(), 0x00445566u);

  const auto flip = [](uint32_t colour) {
    for (uint32_t i = 0; i < 640 * 480; ++i) plant<uint32_t>(kSurface + 4 * i, colour);
    ASSERT_TRUE(fb_copy_guest_frame());
  };
  fb_set_scanout(kSurface, 2560);
  fb_set_aa_rows(1);
  const uint32_t colours[] = {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0, 0x00D0E0F0};
  for (int i = 0; i < 4; i += 2) {
    flip(colours[i]);
    ASSERT_TRUE(fb_window_pass(headless_window_host(), 100 + i));
    EXPECT_EQ(image_pixel(), colours[i]);
    // The next frames are copied into the buffers the window does not show.
    flip(colours[i + 1]);
    flip(colours[i + 2]);
    EXPECT_EQ(image_pixel(), colours[i]) << i;
  }
  ASSERT_TRUE(fb_window_pass(headless_window_host(), 200));
  EXPECT_EQ(image_pixel(), colours[4]);
}

TEST_F(FrameWindowTest, FlipCopyReachesTheWindowAndItsScreenshot) {
  plant_quadrants(4);
  fb_set_scanout(kSurface, 2560);
  fb_set_aa_rows(1);
  ASSERT_TRUE(fb_copy_guest_frame());
  EXPECT_EQ(fb_scanout().front, 0);
  headless_window_resize(1280, 720);
  ASSERT_TRUE(fb_window_pass(headless_window_host(), 1000));

  int32_t w = 0, h = 0;
  const std::vector<uint32_t> client = window_client_image(w, h);
  ASSERT_EQ(client.size(), 1280u * 720u);
  // Pillar boxes of 160 columns on each side are black; the picture is 960 x 720.
  for (int32_t y : {0, 359, 719}) {
    EXPECT_EQ(client[y * 1280 + 0], 0u);
    EXPECT_EQ(client[y * 1280 + 159], 0u);
    EXPECT_EQ(client[y * 1280 + 1120], 0u);
  }
  for (int32_t gy : {10, 470})
    for (int32_t gx : {10, 630}) {
      const int32_t cx = 160 + gx * 960 / 640, cy = gy * 720 / 480;
      EXPECT_EQ(client[cy * 1280 + cx], quadrant(gx, gy)) << gx << "," << gy;
    }

  // The screenshot is the window's frame: bottom-up rows of blue, green, red.
  const std::string path = (std::filesystem::temp_directory_path() / ("vexlin_fb_shot_" + std::to_string(plat::current_thread_id()) + ".bmp")).string();
  ASSERT_EQ(fb_write_bmp(path), 0);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 921654u);
  const uint8_t* bottom_left = file.data() + 54;                 // guest (0, 479): blue quadrant
  const uint8_t* top_right = file.data() + 54 + 479 * 1920 + 639 * 3;  // guest (639, 0): green
  EXPECT_EQ(bottom_left[0], 0xFF);
  EXPECT_EQ(bottom_left[2], 0x00);
  EXPECT_EQ(top_right[1], 0xFF);
  EXPECT_EQ(top_right[0], 0x00);
  in.close();  // Windows refuses to remove a file that is still open
  std::filesystem::remove(path);
}

// Each pass shows the latest flip's frame: a pass without a new flip keeps the frame it has, and
// of two flips between passes the second shows.
TEST_F(FrameWindowTest, EachPassShowsTheLatestFlipsFrame) {
  plant_quadrants(4);
  fb_set_scanout(kSurface, 2560);
  const uint32_t marker_at = kSurface + 5 * 2560 + 5 * 4;
  auto flip = [&](uint32_t marker) {
    plant<uint32_t>(marker_at, marker);
    ASSERT_TRUE(fb_copy_guest_frame());
  };
  auto shown = [&] {
    EXPECT_TRUE(fb_window_pass(headless_window_host(), 0));
    return fb_window_frame()[5 * 640 + 5];
  };
  flip(0x00112233);
  EXPECT_EQ(shown(), 0x00112233u);
  EXPECT_EQ(shown(), 0x00112233u);
  flip(0x00445566);
  EXPECT_EQ(shown(), 0x00445566u);
  EXPECT_EQ(shown(), 0x00445566u);
  flip(0x00778899);
  flip(0x00AABBCC);
  EXPECT_EQ(shown(), 0x00AABBCCu);
  EXPECT_EQ(shown(), 0x00AABBCCu);
  flip(0x00DDEEFF);
  EXPECT_EQ(shown(), 0x00DDEEFFu);
  EXPECT_EQ(fb_window_frame()[479 * 640 + 639], 0x00FFFFFFu);  // the rest of the frame came along
}

TEST_F(FrameWindowTest, WideAndSixteenBitSurfacesAreConverted) {
  plant_quadrants(8);  // a 1280-wide surface: every second pixel is shown
  fb_set_scanout(kSurface, 5120);
  ASSERT_TRUE(fb_copy_guest_frame());
  ASSERT_TRUE(fb_window_pass(headless_window_host(), 0));
  EXPECT_EQ(fb_window_frame()[479 * 640 + 639], 0x00FFFFFFu);
  EXPECT_EQ(fb_window_frame()[0], 0x00FF0000u);

  // R5G6B5: pure red, green and a mid grey.
  const uint16_t pixels[3] = {0xF800, 0x07E0, static_cast<uint16_t>(15 << 11 | 31 << 5 | 15)};
  plant_bytes(kSurface, pixels, sizeof pixels);
  fb_set_scanout(kSurface, 1280);
  uint32_t frame[640 * 480];
  ASSERT_TRUE(fb_read_guest_direct(frame));
  EXPECT_EQ(frame[0], 0x00FF0000u);
  EXPECT_EQ(frame[1], 0x0000FF00u);
  EXPECT_EQ(frame[2], (15u * 255 / 31) << 16 | (31u * 255 / 63) << 8 | 15u * 255 / 31);
}

TEST_F(FrameWindowTest, SurfaceOutsideGuestMemoryIsRefused) {
  LogCapture log;
  const uint32_t ram = xbox_ram_size();
  struct Case {
    uint32_t address, pitch, rows;
  } cases[] = {
      {ram - 0x1000, 2560, 1},        // runs past the end of RAM
      {0x00800000, 5120, 4},          // 4 guest rows per window row reach past RAM
      {0xFFFF0000, 2560, 1},          // wraps the 32-bit address space
      {GUEST_CONTIG_BASE + ram - 2560 * 100, 2560, 1},  // past the end of the contiguous view
  };
  for (const Case& c : cases) {
    fb_set_scanout(c.address, c.pitch);
    fb_set_aa_rows(c.rows);
    EXPECT_FALSE(fb_copy_guest_frame()) << std::hex << c.address;
    uint32_t frame[640 * 480];
    EXPECT_FALSE(fb_read_guest_direct(frame)) << std::hex << c.address;
  }
  EXPECT_EQ(fb_scanout().front, -1);
  EXPECT_GE(log.count("lies outside guest memory"), 4u);
  // The last surface that fits in RAM is read.
  fb_set_scanout(ram - 2560 * 480, 2560);
  fb_set_aa_rows(1);
  uint32_t frame[640 * 480];
  EXPECT_TRUE(fb_read_guest_direct(frame));
  EXPECT_TRUE(fb_copy_guest_frame());
}

TEST_F(FrameWindowTest, FadeFromTheBottomKeepsThePreviousCopy) {
  plant_quadrants(4);
  fb_set_scanout(kSurface, 2560);
  ASSERT_TRUE(fb_copy_guest_frame());
  for (int32_t y = 300; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) plant<uint32_t>(kSurface + y * 2560 + x * 4, 0x00030303);  // near black
  EXPECT_FALSE(fb_copy_guest_frame());
  EXPECT_EQ(fb_scanout().front, 0);
  for (int32_t y = 300; y < 480; ++y) plant<uint32_t>(kSurface + y * 2560 + 8 * (y % 80), 0x00FFFFFF);  // a few lit
  EXPECT_FALSE(fb_copy_guest_frame());
  plant_quadrants(4);
  EXPECT_TRUE(fb_copy_guest_frame());
  EXPECT_EQ(fb_scanout().front, 1);
}

TEST_F(FrameWindowTest, ScreenshotsAndWindowDumps) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vexlin_fb_dumps_" + std::to_string(plat::current_thread_id()));
  std::filesystem::remove_all(dir);
  LogCapture log;
  {
    ScopedEnv shots("VEXLIN_FB_SHOT_DIR", (dir / "shots").string().c_str());
    EXPECT_FALSE(fb_take_screenshot());  // no scan-out address yet
    EXPECT_EQ(log.count("[FBWIN] screenshot failed (no FB yet?)"), 1u);
    plant_quadrants(4);
    fb_set_scanout(kSurface, 2560);
    ASSERT_TRUE(fb_window_pass(headless_window_host(), 0));
    EXPECT_TRUE(fb_take_screenshot());
    EXPECT_EQ(log.count("[FBWIN] screenshot: " + (dir / "shots" / "shot_").string()), 1u);
  }
  EXPECT_EQ(screenshot_path("d", 2026, 1, 2, 3, 4, 5, 6), (std::filesystem::path("d") / "shot_20260102_030405_006.bmp").string());

  const std::string prefix = (dir / "win").string();
  ScopedEnv dump("VEXLIN_FB_DUMP", prefix.c_str());
  {
    ScopedEnv every("VEXLIN_FB_WINDOW_DUMP_EVERY", "2");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(fb_window_pass(headless_window_host(), 10 + i));  // passes 2..5
  }
  EXPECT_TRUE(std::filesystem::exists(prefix + "_win00002.bmp"));
  EXPECT_FALSE(std::filesystem::exists(prefix + "_win00003.bmp"));
  EXPECT_TRUE(std::filesystem::exists(prefix + "_win00004.bmp"));
  for (int pass = 6; pass <= 600; ++pass) ASSERT_TRUE(fb_window_pass(headless_window_host(), 100 + pass));
  EXPECT_EQ(std::filesystem::file_size(prefix), 921654u);  // the single dump at pass 600
  std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// 200 kills of the Delete key's screenshot, each at another byte of the picture being written,
// with an uncut one after every tenth: the folder never holds a broken picture, only whole ones
// (and the temporary files of the cut writes).
TEST_F(FrameWindowTest, KilledScreenshotsLeaveNoBrokenPicture) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vexlin_fb_kills_" + std::to_string(plat::current_thread_id()));
  std::filesystem::remove_all(dir);
  ScopedEnv shots("VEXLIN_FB_SHOT_DIR", dir.string().c_str());
  plant_quadrants(4);
  fb_set_scanout(kSurface, 2560);
  ASSERT_TRUE(fb_window_pass(headless_window_host(), 0));
  const std::vector<uint8_t> whole = bmp_bottom_up_24(fb_window_frame(), 640, 480);
  ASSERT_EQ(whole.size(), 921654u);
  int kills = 0, finished = 0;
  for (int i = 0; i < 200; ++i) {
    const uint64_t limit = whole.size() * static_cast<uint64_t>(i) / 200;
    ASSERT_EQ(write_in_child_killed_at(limit, [] { fb_take_screenshot(); }), ChildEnd::Killed) << "at byte " << limit;
    ++kills;
    if (i % 10 == 9) {
      ASSERT_EQ(write_in_child_killed_at(UINT64_MAX, [] { fb_take_screenshot(); }), ChildEnd::Finished);
      ++finished;
    }
  }
  EXPECT_EQ(kills, 200);
  int pictures = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".bmp") continue;
    ++pictures;
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(file == whole) << e.path() << " is broken (" << file.size() << " bytes)";
  }
  // Uncut screenshots within one millisecond share a name; at least one is there.
  EXPECT_GE(pictures, 1);
  EXPECT_LE(pictures, finished);
  // The cut writes' temporary files are there until the next start removes them, and only them.
  EXPECT_GE(fb_remove_unfinished_screenshots(), 1);
  int left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(e.path().extension(), ".bmp") << e.path();
    ++left;
  }
  EXPECT_EQ(left, pictures);
  std::filesystem::remove_all(dir);
}
#endif

TEST_F(FrameWindowTest, ScanoutRowsTitleAndScale) {
  {
    ScopedEnv va("VEXLIN_FB_VA", "0x300000");
    fb_set_scanout(kSurface, 2560);
    EXPECT_EQ(fb_scanout().address, 0x300000u);
    EXPECT_FALSE(fb_copy_guest_frame());  // the window reads the fixed address itself
  }
  fb_set_scanout(kSurface, 0);
  EXPECT_EQ(fb_scanout().pitch, 2560u);  // a pitch of 0 keeps the old one
  fb_set_aa_rows(0);
  EXPECT_EQ(fb_scanout().aa_rows, 1u);
  // VEXLIN_FB_AA_SY from 1 to 4 overrides the flip's rows; any other value leaves them.
  const struct {
    const char* value;
    uint32_t asked, rows;
  } rows[] = {{"3", 1, 3}, {"1", 2, 1}, {"4", 2, 4}, {"0", 2, 2}, {"5", 3, 3}, {"22", 3, 3}, {nullptr, 6, 4}};
  for (const auto& c : rows) {
    ScopedEnv aa("VEXLIN_FB_AA_SY", c.value);
    fb_set_aa_rows(c.asked);
    EXPECT_EQ(fb_scanout().aa_rows, c.rows) << (c.value ? c.value : "unset");
  }
  fb_note_flip(7);
  fb_note_flip(9);
  EXPECT_EQ(fb_scanout().flip_count, 2u);
  EXPECT_EQ(fb_scanout().draws, 9);

  // The title is the game's; its frame rate and draw count follow it only when asked for.
  fb_set_title(std::u16string(u"Krestfall\0tail", 14));
  EXPECT_EQ(fb_title_text(29.5, 12), "Krestfall");
  fb_set_title(std::u16string(60, u'x'));
  EXPECT_EQ(fb_title_text(0, 0), std::string(47, 'x'));
  {
    ScopedEnv counters("VEXLIN_TITLE_COUNTERS", "1");
    EXPECT_EQ(fb_title_text(0, 0).find(" | "), 47u);
    fb_set_title(u"Krestfall");
    EXPECT_EQ(fb_title_text(29.5, 12), "Krestfall | FPS: 29.5 | draws: 12");
  }
  {
    ScopedEnv counters("VEXLIN_TITLE_COUNTERS", "0");
    EXPECT_EQ(fb_title_text(29.5, 12), "Krestfall");
  }

  struct ScaleCase {
    const char* env;
    int32_t work_w, work_h, want;
  } scales[] = {{"9", 3000, 3000, 2}, {"x", 3000, 3000, 2}, {"8", 1920, 1080, 2}, {"1", 1920, 1080, 1}, {"3", 3000, 3000, 3}};
  for (const ScaleCase& c : scales) {
    ScopedEnv scale("VEXLIN_WINDOW_SCALE", c.env);
    EXPECT_EQ(fb_window_scale(c.work_w, c.work_h, 16, 39), c.want) << c.env;
  }
}

}  // namespace
