// The user's key bindings as port 0's pad state, and the hooks the presentation subsystem
// installs: bindings, button swaps and the overlay's input hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "present/settings/overlay.h"
#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "tests/input/host_input_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_path.h"

namespace {

// One row of the table below: keys held, an edit to the default bindings, and the pad state they
// must give.
struct BindingCase {
  const char* what;
  std::function<void(ControlSettings&)> change;  // applied to the defaults
  std::vector<uint8_t> down;
  uint16_t buttons;
  std::vector<std::pair<int, uint8_t>> analog;  // (index, value); the others 0
  // Forward and right are positive, back and left negative, and full deflection is asymmetric: S
  // alone gives ly -32768 while W alone gives 32767. Opposite keys together give exactly 0.
  int16_t lx, ly, rx, ry;
};

// In the rebinding rows, assigning Q to slot 1 of action 12 (A) has two effects: Q stops pressing
// White, so analog 5 stays 0, and Z, which held that slot, presses nothing.
TEST(KeyBindings, KeysThroughTheBindingsGiveThePadState) {
  const auto none = [](ControlSettings&) {};
  const std::vector<BindingCase> cases = {
      {"nothing down", none, {}, 0, {}, 0, 0, 0, 0},
      {"W moves forward", none, {'W'}, 0, {}, 0, 32767, 0, 0},
      {"S moves back", none, {'S'}, 0, {}, 0, -32768, 0, 0},
      {"W and S cancel", none, {'W', 'S'}, 0, {}, 0, 0, 0, 0},
      {"numpad 8 is the second key of move forward", none, {0x68}, 0, {}, 0, 32767, 0, 0},
      {"A and L: left x negative, right x positive", none, {'A', 'L'}, 0, {}, -32768, 0, 32767, 0},
      {"I and J look up and left", none, {'I', 'J'}, 0, {}, 0, 0, -32768, 32767},
      {"Enter and Z both press A", none, {0x0D, 'Z'}, 0, {{0, 255}}, 0, 0, 0, 0},
      {"Z alone presses A", none, {'Z'}, 0, {{0, 255}}, 0, 0, 0, 0},
      {"arrows, Space, Backspace, Shift, Ctrl set digital bits",
       none, {0x26, 0x27, 0x20, 0x08, 0x10, 0x11}, 0x01 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80, {}, 0, 0, 0, 0},
      {"Q is White, E is Black, 1 and 3 the triggers", none, {'Q', 'E', '1', '3'}, 0,
       {{5, 255}, {4, 255}, {6, 255}, {7, 255}}, 0, 0, 0, 0},
      {"Q rebound to A: presses A, no longer White",
       [](ControlSettings& s) { assign_key_binding(s, 12, 1, 'Q'); }, {'Q'}, 0, {{0, 255}}, 0, 0, 0, 0},
      {"the replaced second key of A does nothing",
       [](ControlSettings& s) { assign_key_binding(s, 12, 1, 'Q'); }, {'Z'}, 0, {}, 0, 0, 0, 0},
      {"a cleared slot reads nothing even with key 0 down",
       [](ControlSettings& s) { assign_key_binding(s, 0, 0, 0); }, {'W', 0}, 0, {}, 0, 0, 0, 0},
      {"F moved to move right", [](ControlSettings& s) { assign_key_binding(s, 3, 0, 'F'); }, {'F', 'D'}, 0, {},
       32767, 0, 0, 0},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.what);
    ControlSettings settings;
    default_key_bindings(settings);
    c.change(settings);
    uint8_t keys[256] = {};
    // The cleared-slot row sets keys[0] as well, so a slot holding 0 has to count as empty and not
    // be looked up as key 0.
    for (uint8_t vk : c.down) keys[vk] = 1;
    HostPadState out;
    // The garbage fill makes any field that bindings_pad leaves unwritten fail the checks below,
    // which a zeroed struct would hide.
    std::memset(&out, 0xCC, sizeof out);
    bindings_pad(settings, keys, out);
    // Starts at zero so that all eight values are compared and an unlisted one must be unpressed.
    uint8_t analog[8] = {};
    for (auto [i, v] : c.analog) analog[i] = v;
    EXPECT_EQ(out.buttons, c.buttons);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out.analog[i], analog[i]) << "analog " << i;
    EXPECT_EQ(out.lx, c.lx);
    EXPECT_EQ(out.ly, c.ly);
    EXPECT_EQ(out.rx, c.rx);
    EXPECT_EQ(out.ry, c.ry);
    EXPECT_EQ(out.packet_number, 0u);
  }
}

// The presentation subsystem's start loads a settings file and installs the three hooks; port 0
// then reads the key-state table through the file's bindings and swaps.
class InstalledHooksTest : public SubsystemsTest<&input_subsystem, &presentation_subsystem> {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    // The test's name in the path keeps each test's settings file apart from the others'.
    path_ = process_temp_path(std::string("vexlin_bindings_") + ::testing::UnitTest::GetInstance()->current_test_info()->name(), ".ini");
  }
  void TearDown() override {
    SubsystemsTest::TearDown();
    std::filesystem::remove(path_);
    // In most runs this file does not exist; remove then just returns false.
    std::filesystem::remove(path_ + ".damaged");  // where the start set a damaged file aside
  }
  // Call it after SetUp has set path_ and after any ScopedEnv the test adds, so that the start
  // runs with those values.
  void start_with(const std::string& text) {
    if (FILE* f = std::fopen(path_.c_str(), "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    // Lasts only until this function returns, so it covers the start but not the reads that
    // follow.
    ScopedEnv file("VEXLIN_QVX_SETTINGS", path_.c_str());
    ASSERT_TRUE(presentation_subsystem().start(BootInfo{}, Ports{}));
  }
  // Also checks that port 0 answers as connected, so a test expecting PAD_NOT_CONNECTED has to
  // call read_merged_pad itself.
  static HostPadState read0() {
    HostPadState s{};
    EXPECT_EQ(read_merged_pad(0, &s), 0u);
    return s;
  }
  std::string path_;
  // As members, these are in place before SetUp and outlast TearDown; a test wanting another value
  // declares its own ScopedEnv in its body.
  ScopedEnv keyboard_{"VEXLIN_KEYBOARD", nullptr};
  ScopedEnv toolkit_{"VEXLIN_QVX_TOOLKIT_KEYS", nullptr};
  ScopedEnv mkb_{"VEXLIN_MKB", nullptr};
  // No key of the desktop's through the fixed layout's backup (KeyboardTest says why).
  ScopedEnv focus_{"VEXLIN_KEYBOARD_FOCUS", "1"};
};

TEST_F(InstalledHooksTest, FileBindingsReachPortZero) {
  // Key codes are decimal: 80 is 'P', and the 0 leaves the second slot empty.
  start_with("[keyboard]\nmove_up=80,0\n");
  key_state_set('P', true);  // rebound from W
  HostPadState s = read0();
  EXPECT_EQ(s.ly, 32767);
  EXPECT_NE(s.packet_number, 0u);

  // Clearing drops P at once, whereas a key merely let go can still read as down until the game
  // has read its press.
  key_state_clear();
  key_state_set('W', true);
  s = read0();
  EXPECT_EQ(s.ly, 0) << "W no longer moves forward";
}

// A gamepad on port 0 holding A and X.
bool pad_a_and_x(int port, HostPadState& out) {
  if (port != 0) return false;
  out = HostPadState{};
  // 200 and 100 differ from each other and from the keyboard's 255, so each value shows which
  // button it came from.
  out.analog[0] = 200;
  out.analog[2] = 100;
  return true;
}
bool pad0_connected(int port) { return port == 0; }
int no_rumble(int, RumbleRequest) { return -1; }
const HostPadSource kPad{&pad_a_and_x, &pad0_connected, &no_rumble};

TEST_F(InstalledHooksTest, FileSwapsExchangeTheGamepadsButtonsNotTheKeyboards) {
  start_with("[controls]\nswap_ab=1\nswap_xy=1\n");
  key_state_set(0x0D, true);  // Enter: A by the bindings, never swapped
  HostPadState s = read0();
  EXPECT_EQ(s.analog[0], 255);
  EXPECT_EQ(s.analog[1], 0);

  host_pad_set_source(&kPad);
  // Enter must be gone before this read, or its 255 would show up in analog[0], which has to be 0
  // once the pad's A has moved to index 1.
  key_state_clear();
  s = read0();
  EXPECT_EQ(s.analog[0], 0);
  EXPECT_EQ(s.analog[1], 200) << "the pad's A arrives as B";
  EXPECT_EQ(s.analog[2], 0);
  EXPECT_EQ(s.analog[3], 100) << "the pad's X arrives as Y";
}

TEST_F(InstalledHooksTest, TheOpenOverlayHoldsInputButThePadStaysConnected) {
  start_with("");
  key_state_set('W', true);
  // Shows that W does reach the pad, so the zero read below comes from the overlay's hold. W is
  // still down at that point, and read0 checks the connection.
  EXPECT_EQ(read0().ly, 32767);
  open_settings_overlay(OverlayMode::Settings, 0);
  const HostPadState held = read0();
  EXPECT_EQ(held.ly, 0);
  EXPECT_EQ(held.buttons, 0);
}

TEST_F(InstalledHooksTest, ToolkitKeysLeaveTheFixedLayout) {
  ScopedEnv toolkit("VEXLIN_QVX_TOOLKIT_KEYS", "1");
  ScopedEnv keyboard("VEXLIN_KEYBOARD", "1");
  start_with("[keyboard]\na=80,0\n");
  key_state_set('P', true);
  // With the file's a=80,0 in use, P would give 255 here.
  EXPECT_EQ(read0().analog[0], 0) << "the file's bindings are not used";
  key_state_set('C', true);  // X in the fixed layout
  EXPECT_EQ(read0().analog[2], 255);
}

TEST_F(InstalledHooksTest, KeyboardOffLeavesPortZeroUnconnected) {
  ScopedEnv keyboard("VEXLIN_KEYBOARD", "0");
  start_with("");
  HostPadState s{};
  // No pad source is set in this test, so with the keyboard off nothing is left to answer for port
  // 0.
  EXPECT_EQ(read_merged_pad(0, &s), PAD_NOT_CONNECTED);
}

}  // namespace
