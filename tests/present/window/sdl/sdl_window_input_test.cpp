// The SDL window's event path with synthetic events on SDL's headless video driver: keys and mouse
// buttons reach the key-state table, mouse-and-keyboard mode gets motion, wheel, buttons, keys and
// focus, and an open overlay keeps presses from the game.
#ifdef VEXLIN_HAVE_SDL3
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "present/input/keyboard.h"
#include "present/settings/overlay.h"
#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "present/window/sdl/sdl_window.h"
#include "tests/input/host_input_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

class SdlWindowInputTest : public SubsystemsTest<&input_subsystem, &presentation_subsystem> {
 protected:
  // The events go through an open window, as in a run: its open also clears what an earlier
  // window's failure left (a pump after it would give up at once).
  void SetUp() override {
    SubsystemsTest::SetUp();
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    ASSERT_TRUE(sdl_window_host()->open(320, 240, "window input test")) << sdl_window_host()->failure();
    opened_ = true;
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  }
  void TearDown() override {
    if (opened_) sdl_window_host()->close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    SubsystemsTest::TearDown();
  }
  static void push(SDL_Event e) { ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError(); }
  static SDL_Event event(SDL_EventType type) {
    SDL_Event e{};
    e.type = type;
    return e;
  }
  static void key(SDL_Keycode k, bool down) {
    SDL_Event e = event(down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP);
    e.key.key = k;
    e.key.down = down;
    push(e);
  }
  static void button(uint8_t b, bool down) {
    SDL_Event e = event(down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP);
    e.button.button = b;
    e.button.down = down;
    push(e);
  }
  static void motion(float dx, float dy) {
    SDL_Event e = event(SDL_EVENT_MOUSE_MOTION);
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    push(e);
  }
  static void wheel(float y) {
    SDL_Event e = event(SDL_EVENT_MOUSE_WHEEL);
    e.wheel.y = y;
    push(e);
  }
  static void focus(bool gained) { push(event(gained ? SDL_EVENT_WINDOW_FOCUS_GAINED : SDL_EVENT_WINDOW_FOCUS_LOST)); }
  static void pump() { ASSERT_TRUE(sdl_window_host()->pump()); }
  static HostPadState mkb_state() {
    HostPadState s{};
    mkb_to_pad(0, s);
    return s;
  }
  ScopedEnv mkb_{"VEXLIN_MKB", "1"};
  ScopedEnv ini_{"VEXLIN_MKB_INI", "/nonexistent/mkb.ini"};
  bool opened_ = false;
};

TEST_F(SdlWindowInputTest, KeysAndButtonsReachTheKeyTableAndMouseMode) {
  key(SDLK_W, true);
  button(SDL_BUTTON_LEFT, true);
  button(SDL_BUTTON_RIGHT, true);
  pump();
  EXPECT_TRUE(key_state_down('W'));
  EXPECT_TRUE(key_state_down(1));
  EXPECT_TRUE(key_state_down(2));
  HostPadState s = mkb_state();
  EXPECT_GT(s.ly, 0) << "W drives the left stick";
  EXPECT_EQ(s.analog[7], 255) << "left button: right trigger";
  EXPECT_EQ(s.analog[6], 255) << "right button: left trigger";

  key(SDLK_W, false);
  button(SDL_BUTTON_LEFT, false);
  pump();
  const uint64_t after_taps = plat::clock_ns() / 1'000'000 + KEY_LATCH_MAX_MS;  // pressed a moment ago
  EXPECT_FALSE(key_state_down_at('W', after_taps));
  EXPECT_FALSE(key_state_down_at(1, after_taps));
  s = mkb_state();
  EXPECT_EQ(s.ly, 0);
  EXPECT_EQ(s.analog[7], 0);
}

TEST_F(SdlWindowInputTest, MotionAndWheelTurnTheRightStickAndPressY) {
  // Fractions add up: 0.5 + 0.75 moves one count right (the remainder waits).
  motion(0.5f, 0.f);
  motion(0.75f, -3.f);
  wheel(1.f);
  pump();
  const HostPadState s = mkb_state();
  EXPECT_GT(s.rx, 0);
  EXPECT_GT(s.ry, 0) << "moving up turns the stick up";
  EXPECT_EQ(s.analog[3], 255) << "the wheel presses Y";
  EXPECT_EQ(mkb_state().rx, 0) << "motion is taken once";
}

TEST_F(SdlWindowInputTest, F9TogglesTheCapture) {
  key(SDLK_F9, true);
  key(SDLK_F9, false);
  pump();
  EXPECT_FALSE(mkb_captured());
  EXPECT_FALSE(key_state_down(0x78)) << "F9 is no game key";
}

TEST_F(SdlWindowInputTest, LosingFocusReleasesEverythingAndDropsMotion) {
  key(SDLK_A, true);
  key(SDLK_SPACE, true);
  button(SDL_BUTTON_LEFT, true);
  pump();
  ASSERT_TRUE(key_state_down('A'));
  focus(false);
  motion(50.f, 0.f);
  pump();
  EXPECT_FALSE(key_state_down('A'));
  EXPECT_FALSE(key_state_down(0x20));
  EXPECT_FALSE(key_state_down(1));
  HostPadState s{};
  EXPECT_FALSE(mkb_to_pad(0, s)) << "in the background mouse mode gives nothing";

  focus(true);
  pump();
  s = mkb_state();
  EXPECT_EQ(s.lx, 0) << "A was released with the focus";
  EXPECT_EQ(s.analog[0], 0);
  EXPECT_EQ(s.analog[7], 0);
  EXPECT_EQ(s.rx, 0) << "motion in the background was dropped";
}

TEST_F(SdlWindowInputTest, WhileTheOverlayHoldsInputPressesStayOutButReleasesPass) {
  key(SDLK_D, true);
  key(SDLK_S, true);
  pump();
  ASSERT_TRUE(key_state_down('D'));
  open_settings_overlay(OverlayMode::Settings, 0);
  key(SDLK_D, false);  // the open overlay takes the key, and the game's table still lets it go
  pump();
  EXPECT_FALSE(key_state_down('D'));

  close_settings_overlay(0);  // closed, but input stays held a while
  ASSERT_TRUE(overlay_input_held());
  key(SDLK_J, true);
  button(SDL_BUTTON_LEFT, true);
  key(SDLK_S, false);
  pump();
  EXPECT_FALSE(key_state_down('J'));
  EXPECT_FALSE(key_state_down(1));
  EXPECT_FALSE(key_state_down('S')) << "a release while held still reaches the table";
}

// The keys the window itself acts on reach it through SDL too: F1 opens the overlay, Delete takes
// a screenshot (and clears a key slot on the overlay's CONTROLS page), F11 toggles full screen;
// none of them enters the key-state table the game reads.
TEST_F(SdlWindowInputTest, WindowKeysActInTheWindowAndNeverReachTheGame) {
  default_key_bindings(control_settings());
  LogCapture log;
  key(SDLK_DELETE, true);
  key(SDLK_DELETE, false);
  pump();
  EXPECT_EQ(log.count("[FBWIN] screenshot"), 1u);  // written, or "failed (no FB yet?)" before a frame
  EXPECT_FALSE(key_state_down(0x2E));
  key(SDLK_F5, true);
  pump();
  EXPECT_FALSE(key_state_down(0x74));
  key(SDLK_F5, false);

  key(SDLK_F1, true);
  key(SDLK_F1, false);
  pump();
  ASSERT_TRUE(overlay_is_open());
  EXPECT_FALSE(key_state_down(0x70));
  // CONTROLS, the first key line: Delete clears its first slot (and takes no screenshot).
  for (SDL_Keycode k : {SDLK_TAB, SDLK_DOWN, SDLK_DOWN}) {
    key(k, true);
    key(k, false);
  }
  pump();
  const int32_t binding = overlay_binding_row(overlay_state());
  ASSERT_NE(control_settings().keys[binding][0], 0u);
  key(SDLK_DELETE, true);
  key(SDLK_DELETE, false);
  pump();
  EXPECT_EQ(control_settings().keys[binding][0], 0u);
  EXPECT_EQ(log.count("[FBWIN] screenshot"), 1u);
}

}  // namespace
#endif
