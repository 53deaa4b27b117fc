// The settings overlay's state machine: opening and closing, page and row movement, option
// changes, key capture and the pad's hold after closing; and the overlay in the game's window:
// the gamepad through the host pad read, the foreground test, the held game (input, flips, sound)
// and the window procedure's key messages.
#include <gtest/gtest.h>

#include <vector>

#include "present/window/frame_window.h"
#include "present/input/host_pad.h"
#include "present/input_subsystem.h"
#include "present/input/keyboard.h"
#include "present/settings/overlay.h"
#include "present/presentation_subsystem.h"
#include "tests/present/settings/overlay_fixture.h"
#include "present/settings/settings.h"
#include "runtime/env_switches.h"
#include "tests/support/fake_ports.h"
#include "tests/support/guest_fixture.h"

namespace {

enum : uint32_t {
  Tab = 0x09, Enter = 0x0D, Esc = 0x1B, PgUp = 0x21, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
  Del = 0x2E, F1 = 0x70, F9 = 0x78, LShift = 0xA0, W = 0x57,
};
constexpr uint32_t R = OVERLAY_REPEAT_FLAG;

struct Key {
  uint32_t vk;
  uint32_t flags = 0;
};

struct StepCase {
  const char* what;
  std::vector<Key> keys;
  OverlayMode mode;
  int32_t page, row, column;
  bool capturing = false;
};

class OverlayTest : public OverlayFixture {
 protected:
  static void press(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
      overlay_key_input(k.vk, k.flags, true);
      overlay_key_input(k.vk, 0, false);
    }
  }
};

TEST_F(OverlayTest, KeySequencesMoveThroughTheStates) {
  const StepCase cases[] = {
      {"F1 opens the settings panel", {{F1}}, OverlayMode::Settings, 0, 0, 0},
      {"F1 twice closes", {{F1}, {F1}}, OverlayMode::Closed, 0, 0, 0},
      {"Esc from the game opens the quit panel", {{Esc}}, OverlayMode::Quit, 0, 0, 0},
      {"Esc on the settings panel closes", {{F1}, {Esc}}, OverlayMode::Closed, 0, 0, 0},
      {"F1 on the quit panel goes to settings", {{Esc}, {F1}}, OverlayMode::Settings, 0, 0, 0},
      {"Down from row 9 selects RESUME", {{F1}, {Down}, {Down}, {Down}, {Down}, {Down}, {Down}, {Down}, {Down}, {Down}, {Down}},
       OverlayMode::Settings, 0, 10, 0},
      {"Left on QUIT GAME selects RESUME", {{F1}, {Up}, {Up}, {Left}}, OverlayMode::Settings, 0, 10, 0},
      {"Down from the buttons goes to the tabs", {{F1}, {Up}, {Up}, {Left}, {Down}}, OverlayMode::Settings, 0, -1, 0},
      {"Up from the tab row wraps to QUIT GAME", {{F1}, {Up}, {Up}}, OverlayMode::Settings, 0, 11, 0},
      {"Held Tab changes the page once", {{F1}, {Tab}, {Tab, R}, {Tab, R}}, OverlayMode::Settings, 1, 0, 0},
      {"Page Up wraps", {{F1}, {PgUp}}, OverlayMode::Settings, 1, 0, 0},
      {"Right on the tab row changes the page and keeps the tab row", {{F1}, {Up}, {Right}}, OverlayMode::Settings, 1, -1, 0},
      {"CONTROLS rows wrap below the buttons", {{F1}, {Tab}, {Up}, {Up}}, OverlayMode::Settings, 1, 14, 1},
      {"Key rows move the column mod 4", {{F1}, {Tab}, {Down}, {Down}, {Left}}, OverlayMode::Settings, 1, 2, 3},
      {"Back down from the key rows to the buttons is RESUME", {{F1}, {Tab}, {Up}, {Up}, {Up}, {Down}}, OverlayMode::Settings, 1, 14, 1},
      {"Enter on a key row captures", {{F1}, {Tab}, {Down}, {Down}, {Enter}}, OverlayMode::Settings, 1, 2, 0, true},
      {"Esc cancels the capture", {{F1}, {Tab}, {Down}, {Down}, {Enter}, {Esc}}, OverlayMode::Settings, 1, 2, 0},
      {"RESUME closes", {{F1}, {Up}, {Up}, {Left}, {Enter}}, OverlayMode::Closed, 0, 10, 0},
      {"QUIT GAME opens the quit panel", {{F1}, {Up}, {Up}, {Enter}}, OverlayMode::Quit, 0, 0, 0},
      {"KEEP PLAYING closes", {{Esc}, {Enter}}, OverlayMode::Closed, 0, 0, 0},
  };
  for (const StepCase& c : cases) {
    reset_subsystem_set();
    press(c.keys);
    const OverlayState& s = overlay_state();
    EXPECT_EQ(s.mode, c.mode) << c.what;
    EXPECT_EQ(s.page, c.page) << c.what;
    if (c.mode != OverlayMode::Closed) {
      EXPECT_EQ(s.row, c.row) << c.what;
      EXPECT_EQ(s.column, c.column) << c.what;
    }
    EXPECT_EQ(s.capturing, c.capturing) << c.what;
  }
}

TEST_F(OverlayTest, ClosedOverlayLeavesKeysToTheWindow) {
  EXPECT_FALSE(overlay_key_input(Down, 0, true));
  EXPECT_TRUE(overlay_key_input(F1, 0, true));
  EXPECT_TRUE(overlay_key_input(Down, 0, true));   // consumed while open
  EXPECT_TRUE(overlay_key_input(Down, 0, false));  // key-up too
  ScopedEnv frame_pad("VEXLIN_QVX_FRAME_PAD", "1:1:a");
  reset_subsystem_set();
  EXPECT_TRUE(overlay_key_input(F1, 0, true));  // every key consumed, nothing opens
  EXPECT_FALSE(overlay_is_open());
}

TEST_F(OverlayTest, OptionChangesApplyAndCycle) {
  press({{F1}, {Right}});  // scale 0 -> 1
  EXPECT_EQ(video_settings().value[kRowScale], 1u);
  EXPECT_EQ(video_settings_word() & 7, 1u);
  press({{Left}, {Left}});  // wraps to the last option
  EXPECT_EQ(video_settings().value[kRowScale], 4u);
  press({{Right, R}, {Right, R}});  // auto-repeat cycles
  EXPECT_EQ(video_settings().value[kRowScale], 1u);
  LogCapture log;
  press({{F1}});
  EXPECT_EQ(log.count("[VIDEO] changed:"), 1u);
  press({{F1}, {F1}});  // nothing changed this time
  EXPECT_EQ(log.count("[VIDEO] changed:"), 1u);
}

TEST_F(OverlayTest, CapturedKeysBind) {
  // The first key line, column 1 slot 0 is "Look up" (binding 4): W moves there from "Move forward".
  press({{F1}, {Tab}, {Down}, {Down}, {Down}, {Down}, {Down}, {Down}, {Enter}});
  ASSERT_TRUE(overlay_state().capturing);
  EXPECT_EQ(overlay_binding_row(overlay_state()), 4);
  press({{W}});
  EXPECT_FALSE(overlay_state().capturing);
  EXPECT_EQ(control_settings().keys[4][0], W);
  EXPECT_EQ(control_settings().keys[0][0], 0);

  press({{Enter}, {F9}});  // reserved: still waiting, with the message
  EXPECT_TRUE(overlay_state().capturing);
  EXPECT_NE(overlay_state().message.find("kept for the menus"), std::string::npos);
  press({{LShift}});  // stored as Shift, taken from "Left stick click"
  EXPECT_EQ(control_settings().keys[4][0], 0x10);
  EXPECT_EQ(control_settings().keys[20][0], 0);
  press({{Enter}, {Del}});
  EXPECT_EQ(control_settings().keys[4][0], 0);
}

TEST_F(OverlayTest, PadClosesAndHoldsInputUntilReleased) {
  overlay_pad_pass(0x0030, true, false, 0);  // START and BACK together open the panel
  ASSERT_TRUE(overlay_is_open());
  EXPECT_TRUE(overlay_state().pad_mode);
  EXPECT_TRUE(overlay_holds_flip());
  overlay_pad_pass(0x0000, true, false, 10);
  overlay_pad_pass(0x0002, true, false, 20);  // d-pad down
  EXPECT_EQ(overlay_state().row, 1);
  overlay_pad_pass(0x8000, true, false, 30);  // Black: next page
  EXPECT_EQ(overlay_state().page, 1);
  overlay_pad_pass(0x2000, true, false, 1000);  // B closes
  EXPECT_FALSE(overlay_is_open());
  EXPECT_FALSE(overlay_holds_flip());
  EXPECT_TRUE(overlay_input_held());
  overlay_pad_pass(0x2000, true, false, 1500);  // B still held
  EXPECT_TRUE(overlay_input_held());
  overlay_pad_pass(0x0000, true, false, 1100);  // released, but 180 ms have not passed
  EXPECT_TRUE(overlay_input_held());
  overlay_pad_pass(0x0000, true, true, 1200);  // a key still down
  EXPECT_TRUE(overlay_input_held());
  overlay_pad_pass(0x0000, true, false, 1180);
  EXPECT_FALSE(overlay_input_held());
}

// ---------------------------------------------------------------- the overlay in the game's window

// Port 0's gamepad as the host pad layer reads it (the source the program's gamepad library fills).
HostPadState g_gamepad{};
bool gamepad_read(int port, HostPadState& out) {
  if (port != 0) return false;
  out = g_gamepad;
  return true;
}
bool gamepad_connected(int port) { return port == 0; }
int gamepad_rumble(int port, RumbleRequest) { return port == 0 ? 0 : -1; }
const HostPadSource kGamepad{&gamepad_read, &gamepad_connected, &gamepad_rumble};

// The game window's answers: whether it is in front, whether Esc or Enter is down.
struct WindowAnswers {
  bool in_front = true;
  bool esc_or_enter = false;
};
WindowAnswers g_window;
template <bool kSdl>
const WindowHost& answering_window() {
  static const WindowHost host{kSdl ? "answering sdl" : "answering",
                               [](int32_t, int32_t, const char*) { return true; },
                               [] { return true; },
                               [](const uint32_t*, int32_t, int32_t) { return false; },
                               [](const char*) {},
                               [] {},
                               [](bool) {},
                               [] {},
                               [](int32_t*, int32_t*, int32_t*, int32_t*) { return false; },
                               [] { return g_window.in_front; },
                               [] { return g_window.esc_or_enter; },
                               kSdl};
  return host;
}

std::vector<int> g_mutes;  // each call of the audio port's mute: 1 muted, 0 restored
uint32_t g_hold_steps = 0;

enum : uint16_t { kUp = 0x01, kDown = 0x02, kStart = 0x10, kBack = 0x20 };
enum : int { kA = 0, kB = 1, kBlack = 4, kWhite = 5 };

// The presentation and input subsystems named in the test's set (not started): the window, the
// overlay, the settings and the host input go back to a fresh process's state around each test.
class OverlayInGameTest : public SubsystemsTest<&presentation_subsystem, &input_subsystem> {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    reset();
    AudioPort audio = quiet_audio();
    audio.set_muted = [](bool muted) { g_mutes.push_back(muted ? 1 : 0); };
    audio_ = audio;
    Ports fakes;
    fakes.audio = &audio_;
    use_ports(fakes);
    // As the presentation subsystem installs them.
    host_pad_set_source(&kGamepad);
    host_pad_set_button_swap_hook(&button_swap_flags);
    host_pad_set_input_hold_hook(&overlay_input_held);
    open_window<false>();
  }
  void TearDown() override {
    if (fb_window_running()) fb_window_close(answering_window<false>());
    reset();
    SubsystemsTest::TearDown();
  }
  static void reset() {
    g_gamepad = HostPadState{};
    g_window = WindowAnswers{};
    g_mutes.clear();
    g_hold_steps = 0;
  }
  template <bool kSdl>
  void open_window() {
    ASSERT_TRUE(fb_window_open(answering_window<kSdl>()));
    pass();
  }
  // One window pass (its overlay tick) `ms` after the last.
  template <bool kSdl = false>
  void pass(uint64_t ms = 16) {
    now_ += ms;
    ASSERT_TRUE(fb_window_pass(answering_window<kSdl>(), now_));
  }
  // The gamepad holds these buttons (and nothing else) for the next pass: digital bits, one analog
  // button (-1: none) and the left stick's y.
  static void hold(uint16_t buttons, int analog = -1, int16_t ly = 0) {
    g_gamepad = HostPadState{};
    g_gamepad.buttons = buttons;
    if (analog >= 0) g_gamepad.analog[analog] = 255;
    g_gamepad.ly = ly;
  }
  // What the game reads from port 0.
  static HostPadState game_pad() {
    HostPadState s{};
    EXPECT_EQ(read_merged_pad(0, &s), 0u);
    return s;
  }
  // The window's clock: keys close the overlay at its time.
  uint64_t now_ = fb_now_ms();
  AudioPort audio_{};
};

// START with BACK on the gamepad opens the settings panel (the game sees neither), the d-pad, the
// left stick, A, White and Black drive it, and B closes it; the game's input is back once B is
// released and 180 ms have passed. The gamepad is read as the program reads it, through the host
// pad layer with its input hold and START-with-BACK rule installed.
TEST_F(OverlayInGameTest, TheGamepadOpensDrivesAndClosesTheOverlay) {
  hold(kStart | kBack);
  pass();
  ASSERT_EQ(overlay_state().mode, OverlayMode::Settings);
  EXPECT_TRUE(overlay_state().pad_mode);
  EXPECT_TRUE(overlay_holds_flip());
  EXPECT_EQ(g_mutes, std::vector<int>{1});
  EXPECT_EQ(game_pad().buttons, 0) << "the game's input is held";
  const struct {
    uint16_t buttons;
    int analog;
    int16_t ly;
    int32_t page, row;
    uint32_t scale;
  } steps[] = {
      {0, kA, 0, 0, 0, 1},          // A chooses: the render scale's next option
      {kDown, -1, 0, 0, 1, 1},      // d-pad down
      {0, -1, -20000, 0, 2, 1},     // the left stick pushed down
      {kUp, -1, 0, 0, 1, 1},        // d-pad up
      {0, kBlack, 0, 1, 0, 1},      // Black: next page
      {0, kWhite, 0, 0, 0, 1},      // White: previous page
  };
  for (const auto& st : steps) {
    hold(st.buttons, st.analog, st.ly);
    pass();
    hold(0);
    pass();
    EXPECT_EQ(overlay_state().page, st.page);
    EXPECT_EQ(overlay_state().row, st.row);
    EXPECT_EQ(video_settings().value[kRowScale], st.scale);
  }
  hold(0, kB);
  pass();
  EXPECT_FALSE(overlay_is_open());
  EXPECT_FALSE(overlay_holds_flip());
  EXPECT_EQ(g_mutes, (std::vector<int>{1, 0}));
  pass(300);
  EXPECT_TRUE(overlay_input_held()) << "B is still held";
  EXPECT_EQ(game_pad().analog[kB], 0);
  hold(0);
  pass();
  EXPECT_FALSE(overlay_input_held());
  hold(kStart);
  EXPECT_EQ(game_pad().buttons, kStart);
}

// The gamepad drives the overlay only while the game's window is in front; the game's input is
// given back once the overlay is closed whether or not it is.
TEST_F(OverlayInGameTest, TheGamepadDrivesTheOverlayOnlyWhileTheWindowIsInFront) {
  g_window.in_front = false;
  hold(kStart | kBack);
  pass();
  EXPECT_FALSE(overlay_is_open());
  hold(0);
  pass();
  g_window.in_front = true;
  hold(kStart | kBack);
  pass();
  ASSERT_TRUE(overlay_is_open());
  hold(0);
  pass();
  g_window.in_front = false;
  hold(kDown, kB);
  pass();
  hold(0);
  pass();
  EXPECT_TRUE(overlay_is_open()) << "B in the background does not close it";
  EXPECT_EQ(overlay_state().row, 0);
  g_window.in_front = true;
  hold(0, kB);
  pass();
  ASSERT_FALSE(overlay_is_open());
  g_window.in_front = false;
  hold(0);
  pass(200);
  EXPECT_FALSE(overlay_input_held());
}

// Opening and closing let go of every key the game saw down, and after closing the game's input
// stays held while Esc or Enter is down (their presses closed the overlay; the game must not see
// them or their auto-repeat); the release lets go of the keys once more.
TEST_F(OverlayInGameTest, EscOrEnterHeldKeepsTheGameHeldAndTheKeyTableIsCleared) {
  key_state_set('W', true);
  EXPECT_TRUE(overlay_key_input(0x70, 0, true));  // F1
  EXPECT_FALSE(key_state_down('W'));
  key_state_set('S', true);
  EXPECT_TRUE(overlay_key_input(0x1B, 0, true));  // Esc closes the settings panel
  ASSERT_FALSE(overlay_is_open());
  EXPECT_FALSE(key_state_down('S'));
  g_window.esc_or_enter = true;
  pass(300);
  EXPECT_TRUE(overlay_input_held());
  key_state_set('D', true);
  g_window.esc_or_enter = false;
  pass();
  EXPECT_FALSE(overlay_input_held());
  EXPECT_FALSE(key_state_down('D'));
}

// The window procedure's key messages: every key goes to the overlay where keys come only as
// messages; where they also arrive as SDL events, the messages bring only Delete to an open
// overlay and leave Delete, F9, F11 and Alt+Enter to the window while it is closed.
TEST_F(OverlayInGameTest, WindowKeyMessages) {
  constexpr uint64_t kAlt = 1ull << 29;
  EXPECT_FALSE(overlay_key_message(0x28, 0, true));  // Down, closed: the window's
  EXPECT_TRUE(overlay_key_message(0x70, 0, true));   // F1 opens
  EXPECT_TRUE(overlay_is_open());
  EXPECT_TRUE(overlay_key_message(0x28, 0, true));
  EXPECT_EQ(overlay_state().row, 1);
  close_settings_overlay(now_);

  fb_window_close(answering_window<false>());
  open_window<true>();
  const struct {
    uint32_t vk;
    uint64_t lparam;
    bool left_to_window;
  } closed[] = {{0x2E, 0, true},  {0x78, 0, true},  {0x7A, 0, true}, {0x0D, kAlt, true},
                {0x0D, 0, false}, {0x70, 0, false}, {'W', 0, false}, {0x1B, 0, false}};
  for (const auto& c : closed) {
    SCOPED_TRACE(::testing::Message() << "vk " << c.vk);
    EXPECT_EQ(overlay_key_message(c.vk, c.lparam, true), !c.left_to_window);
    EXPECT_FALSE(overlay_is_open()) << "SDL brings the overlay its keys";
  }
  default_key_bindings(control_settings());
  for (const uint32_t vk : {0x70u, 0x09u, 0x28u, 0x28u}) overlay_key_input(vk, 0, true);  // CONTROLS, first key line
  const int32_t binding = overlay_binding_row(overlay_state());
  ASSERT_NE(control_settings().keys[binding][0], 0);
  EXPECT_TRUE(overlay_key_message(0x7A, 0, true));  // F11 while open: consumed
  EXPECT_TRUE(overlay_key_message(0x2E, 0, true));  // Delete clears the slot
  EXPECT_EQ(control_settings().keys[binding][0], 0);
  EXPECT_TRUE(overlay_is_open());
  close_settings_overlay(now_);

  ScopedEnv frame_pad("VEXLIN_QVX_FRAME_PAD", "f1:a");
  for (const uint32_t vk : {0x70u, 0x2Eu, 0x7Au}) EXPECT_TRUE(overlay_key_message(vk, 0, true)) << vk;
  EXPECT_FALSE(overlay_is_open());
  fb_window_close(answering_window<true>());
}

// The flip waits in 8 ms steps while the overlay is open (the presentation's port entry is the
// overlay's hold), with a line when the hold begins and one when it ends; closed, it goes on at once.
TEST_F(OverlayInGameTest, TheFlipWaitsWhileTheOverlayIsOpen) {
  Ports presentation{};
  presentation_subsystem().provide(presentation);
  ASSERT_NE(presentation.scanout, nullptr);
  overlay_set_hold_sleep([](uint32_t ms) {
    EXPECT_EQ(ms, 8u);
    if (++g_hold_steps == 3) close_settings_overlay(0);
  });
  LogCapture log;
  presentation.scanout->hold_at_flip();
  EXPECT_EQ(g_hold_steps, 0u);
  EXPECT_TRUE(log.lines().empty());
  open_settings_overlay(OverlayMode::Quit, 0);
  presentation.scanout->hold_at_flip();
  EXPECT_EQ(g_hold_steps, 3u);
  EXPECT_FALSE(overlay_is_open());
  EXPECT_EQ(log.count("[OVERLAY] game held at its flip"), 1u);
  EXPECT_EQ(log.count("[OVERLAY] game resumed after"), 1u);
}

// A window that closes with the overlay open (a stop signal, the close button) closes the overlay
// too, so the game is not left held with its sound muted.
TEST_F(OverlayInGameTest, ClosingTheWindowClosesTheOverlay) {
  overlay_key_input(0x70, 0, true);
  ASSERT_TRUE(overlay_holds_flip());
  fb_window_close(answering_window<false>());
  EXPECT_FALSE(overlay_is_open());
  EXPECT_FALSE(overlay_holds_flip());
  EXPECT_EQ(g_mutes, (std::vector<int>{1, 0}));
}

}  // namespace
