// The settings overlay's state machine: opening and closing, page and row movement, option
// changes, key capture and the pad's hold after closing.
#include <gtest/gtest.h>

#include <vector>

#include "present/overlay.h"
#include "tests/present/overlay_fixture.h"
#include "present/settings.h"
#include "runtime/env_switches.h"
#include "tests/support/guest_fixture.h"

namespace {

// Drives the settings overlay with key and pad input and checks the state it reports. Key tests go
// through press(), which sends a down and an up for every key, then read overlay_state() or the
// settings the panel edits. The pad test passes button masks with a time in milliseconds instead.
// Overlay and settings are shared global state, so the fixture resets them around each test, and
// the table test also resets between its cases.
enum : uint32_t {
  Tab = 0x09, Enter = 0x0D, Esc = 0x1B, PgUp = 0x21, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
  Del = 0x2E, F1 = 0x70, F9 = 0x78, LShift = 0xA0, W = 0x57,
};
constexpr uint32_t R = OVERLAY_REPEAT_FLAG;

struct Key {
  uint32_t vk;
  uint32_t flags = 0;
};

// Row -1 is the tab row. On page 0, rows 0 to 9 are options, 10 is RESUME and 11 is QUIT GAME, so
// Up twice from row 0 gives -1, then 11.
struct StepCase {
  const char* what;
  std::vector<Key> keys;
  OverlayMode mode;
  int32_t page, row, column;
  bool capturing = false;
};

class OverlayTest : public OverlayFixture {
 protected:
  // The key-up follows at once and carries no flags, even for a repeat. A held Tab is therefore
  // told from a new press by OVERLAY_REPEAT_FLAG on the key-down alone.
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
    // F1 toggles the panel, so a panel left open by the previous case would be closed by the next
    // case's first key.
    reset_subsystem_set();
    press(c.keys);
    const OverlayState& s = overlay_state();
    EXPECT_EQ(s.mode, c.mode) << c.what;
    EXPECT_EQ(s.page, c.page) << c.what;
    // Row and column are not compared once the overlay is closed, so the 10 in the "RESUME closes"
    // case has no effect. The page is still compared.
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
  // The switch is set before the reset, so the overlay starts again with a frame pad script in
  // force.
  ScopedEnv frame_pad("VEXLIN_QVX_FRAME_PAD", "1:1:a");
  reset_subsystem_set();
  EXPECT_TRUE(overlay_key_input(F1, 0, true));  // every key consumed, nothing opens
  EXPECT_FALSE(overlay_is_open());
}

TEST_F(OverlayTest, OptionChangesApplyAndCycle) {
  press({{F1}, {Right}});  // scale 0 -> 1
  EXPECT_EQ(video_settings().value[kRowScale], 1u);
  EXPECT_EQ(video_settings_word() & 7, 1u);
  // The scale row has five options, 0 to 4: two steps left from 1 give 0, then 4. Unlike a page
  // change, an option change also follows auto-repeat, so two repeated steps right give 0, then 1.
  press({{Left}, {Left}});  // wraps to the last option
  EXPECT_EQ(video_settings().value[kRowScale], 4u);
  press({{Right, R}, {Right, R}});  // auto-repeat cycles
  EXPECT_EQ(video_settings().value[kRowScale], 1u);
  LogCapture log;
  // This F1 closes the panel, and the line is logged then. The scale ends at 1 against 0 when the
  // panel opened.
  press({{F1}});
  EXPECT_EQ(log.count("[VIDEO] changed:"), 1u);
  press({{F1}, {F1}});  // nothing changed this time
  EXPECT_EQ(log.count("[VIDEO] changed:"), 1u);
}

TEST_F(OverlayTest, CapturedKeysBind) {
  // The first key line, column 1 slot 0 is "Look up" (binding 4): W moves there from "Move forward".
  press({{F1}, {Tab}, {Down}, {Down}, {Down}, {Down}, {Down}, {Down}, {Enter}});
  // The key-up of Enter arrives after its key-down started the capture, and must neither bind
  // Enter nor end the capture.
  ASSERT_TRUE(overlay_state().capturing);
  EXPECT_EQ(overlay_binding_row(overlay_state()), 4);
  press({{W}});
  EXPECT_FALSE(overlay_state().capturing);
  EXPECT_EQ(control_settings().keys[4][0], W);
  // A key serves one binding at a time: giving W to binding 4 empties the slot that held it, and 0
  // means no key.
  EXPECT_EQ(control_settings().keys[0][0], 0);

  press({{Enter}, {F9}});  // reserved: still waiting, with the message
  EXPECT_TRUE(overlay_state().capturing);
  EXPECT_NE(overlay_state().message.find("kept for the menus"), std::string::npos);
  // The capture left waiting by F9 takes this key, so no new Enter is needed. The left Shift code
  // 0xA0 is stored as the general 0x10.
  press({{LShift}});  // stored as Shift, taken from "Left stick click"
  EXPECT_EQ(control_settings().keys[4][0], 0x10);
  EXPECT_EQ(control_settings().keys[20][0], 0);
  // During a capture, Del empties the slot instead of being bound to it.
  press({{Enter}, {Del}});
  EXPECT_EQ(control_settings().keys[4][0], 0);
}

TEST_F(OverlayTest, PadClosesAndHoldsInputUntilReleased) {
  overlay_pad_pass(0x0030, false, 0);  // START and BACK together open the panel
  ASSERT_TRUE(overlay_is_open());
  EXPECT_TRUE(overlay_state().pad_mode);
  EXPECT_TRUE(overlay_hold_at_flip());
  // START and BACK are let go before the d-pad is used. Later, Black acts although no empty mask
  // comes between it and the d-pad press.
  overlay_pad_pass(0x0000, false, 10);
  overlay_pad_pass(0x0002, false, 20);  // d-pad down
  EXPECT_EQ(overlay_state().row, 1);
  overlay_pad_pass(0x8000, false, 30);  // Black: next page
  EXPECT_EQ(overlay_state().page, 1);
  overlay_pad_pass(0x2000, false, 1000);  // B closes
  EXPECT_FALSE(overlay_is_open());
  EXPECT_FALSE(overlay_hold_at_flip());
  // Closing ends the hold at the flip at once, but input stays held so that the B press that
  // closed the panel does not carry on into the game.
  EXPECT_TRUE(overlay_input_held());
  overlay_pad_pass(0x2000, false, 1500);  // B still held
  EXPECT_TRUE(overlay_input_held());
  overlay_pad_pass(0x0000, false, 1100);  // released, but 180 ms have not passed
  EXPECT_TRUE(overlay_input_held());
  overlay_pad_pass(0x0000, true, 1200);  // a key still down
  EXPECT_TRUE(overlay_input_held());
  // The 180 ms count from the close at 1000, not from the last call, so the times here need not
  // rise. At 1180 the wait is exactly over, and with no button or key down the hold ends.
  overlay_pad_pass(0x0000, false, 1180);
  EXPECT_FALSE(overlay_input_held());
}

}  // namespace
