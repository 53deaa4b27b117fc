// The keyboard path: the SDL key map, key events into the key-state table, the fixed layout with
// the key script read from VEXLIN_KEY_SCRIPT, and port 0's merged read with the keyboard, the
// settings hooks and the "[PADLOG]" lines.
#include "present/input/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/platform.h"
#include "present/input/host_pad.h"
#include "present/settings/settings.h"
#include "runtime/env_switches.h"
#include "runtime/game_pad_reads.h"
#include "tests/input/host_input_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_path.h"

namespace {

class KeyboardTest : public HostInputTest {
 protected:
  ScopedEnv keyboard_{"VEXLIN_KEYBOARD", "1"};
  // The fixed layout's backup on Windows reads the desktop's own keys (GetAsyncKeyState): under
  // wine those are every process's on the server, the whole-program test's presses among them.
  ScopedEnv focus_{"VEXLIN_KEYBOARD_FOCUS", "1"};
};

TEST(SdlKeyMap, Table) {
  const struct {
    uint32_t sdl, vk;
  } rows[] = {
      {'a', 'A'},         {'z', 'Z'},         {'0', '0'},         {'9', '9'},         {13, 0x0D},
      {0x40000058, 0x0D}, {27, 0x1B},         {39, 0xDE},         {96, 0xC0},         {0x40000039, 0x14},
      {0x4000003A, 0x70}, {0x4000003E, 0},    {0x4000004C, 0},    {0x40000052, 0x26}, {0x40000059, 0x61},
      {0x40000060, 0x68}, {0x40000061, 0x69}, {0x40000062, 0x60}, {0x40000063, 0x6E}, {0x400000E1, 0xA0},
      {0x400000E6, 0xA5}, {'A', 0},           {0x400000E3, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(sdl_key_to_vk(r.sdl), r.vk) << std::hex << r.sdl;
}

TEST(WindowMessageKeys, MouseButtonsAndSides) {
  const struct {
    uint32_t message;
    uint64_t wparam;
    uint32_t vk;
    bool down;
  } mouse[] = {{0x201, 0, 1, true},        {0x202, 0, 1, false},       {0x204, 0, 2, true},  {0x205, 0, 2, false},
               {0x207, 0, 4, true},        {0x208, 0, 4, false},       {0x20B, 1u << 16, 5, true},
               {0x20C, 2u << 16, 6, false}, {0x20B, 3u << 16, 0, true}, {0x200, 0, 0, false}};
  for (const auto& m : mouse) {
    bool down = !m.down;
    EXPECT_EQ(mouse_message_button(m.message, m.wparam, down), m.vk) << std::hex << m.message;
    EXPECT_EQ(down, m.down) << std::hex << m.message;
  }
  const struct {
    uint32_t vk;
    uint64_t lparam, side;
  } sides[] = {{0x10, 0x36u << 16, 0xA1}, {0x10, 0x2Au << 16, 0xA0}, {0x11, 1u << 24, 0xA3}, {0x11, 0, 0xA2},
               {0x12, 1u << 24, 0xA5},   {0x12, 0, 0xA4},           {0x41, 1u << 24, 0}};
  for (const auto& k : sides) EXPECT_EQ(side_specific_vk(k.vk, k.lparam), k.side) << std::hex << k.vk;
}

// A time at which every key let go so far reads as let go (its tap's hold and its latch are over).
uint64_t after_taps() { return plat::clock_ns() / 1'000'000 + KEY_LATCH_MAX_MS; }

// A pad poll of the key table at `now_ms` through the default bindings.
HostPadState default_pad(uint64_t now_ms) {
  ControlSettings defaults;
  default_key_bindings(defaults);
  uint8_t keys[256];
  key_state_poll(keys, now_ms);
  HostPadState pad;
  bindings_pad(defaults, keys, pad);
  return pad;
}

// The packet number of the last report the game read (each new one counts as a read).
uint32_t g_packet = 0;
// The game reading port 0's new reports as often as a press's latch waits for.
void game_reads_the_pad() {
  for (uint64_t i = 0; i < KEY_LATCH_GAME_READS; ++i) note_game_pad_read(0, ++g_packet);
}

// Steps in time order (ms after a start) on Z, which presses A: 'd' down, 'u' up, 'g' a read of a
// new report by the game, 'G' a read of the report it read last, 'p' and 'r' pad polls that find A
// pressed or not.
struct KeySteps {
  const char* what;
  std::vector<std::pair<uint64_t, char>> steps;
};

// Plays each case from a cleared key table; with `game_reads_each_poll` the game reads the pad's
// new reports after every poll.
void play_key_steps(const KeySteps* cases, size_t count, uint64_t t, bool game_reads_each_poll) {
  for (size_t n = 0; n < count; ++n) {
    SCOPED_TRACE(cases[n].what);
    key_state_clear();
    for (const auto& [at, step] : cases[n].steps) {
      if (step == 'd' || step == 'u') {
        key_state_set_at('Z', step == 'd', t + at);
      } else if (step == 'g' || step == 'G') {
        note_game_pad_read(0, step == 'g' ? ++g_packet : g_packet);
      } else {
        EXPECT_EQ(default_pad(t + at).analog[0], step == 'p' ? 255 : 0) << "poll at " << at;
        if (game_reads_each_poll) game_reads_the_pad();
      }
    }
  }
}

TEST_F(KeyboardTest, KeyEventsDriveTheFixedLayout) {
  HostPadState s;
  keyboard_note_key('w', true, false, 0);
  ASSERT_TRUE(fixed_keyboard_pad_at(s, after_taps()));
  EXPECT_EQ(s.ly, 32767);
  keyboard_note_key('s', true, false, 0);
  ASSERT_TRUE(fixed_keyboard_pad_at(s, after_taps()));
  EXPECT_EQ(s.ly, 0);  // both directions cancel
  keyboard_note_key('w', false, false, 0);
  ASSERT_TRUE(fixed_keyboard_pad_at(s, after_taps()));
  EXPECT_EQ(s.ly, -32767);

  keyboard_note_key(0x40000060, true, false, 0);   // keypad 8 is left stick up
  keyboard_note_key(0x400000E1, true, false, 0x0001);  // left Shift sets Shift too
  keyboard_note_key(0x4000003E, true, false, 0);   // F5: no key for the game
  keyboard_note_key(13, true, false, 0x0100);      // Enter with Alt held is skipped
  keyboard_note_key('l', true, false, 0);
  keyboard_note_mouse_button(3, true);             // SDL's right button
  ASSERT_TRUE(fixed_keyboard_pad_at(s, after_taps()));
  EXPECT_EQ(s.ly, 0);
  EXPECT_EQ(s.rx, 32767);
  EXPECT_EQ(s.buttons, 0x40);
  EXPECT_EQ(s.analog[0], 0);
  EXPECT_TRUE(key_state_down(0x68));
  EXPECT_TRUE(key_state_down(0x10));
  EXPECT_TRUE(key_state_down(2));
  EXPECT_FALSE(key_state_down(0x0D));
  keyboard_note_key(0x400000E1, false, false, 0);
  EXPECT_FALSE(key_state_down_at(0x10, after_taps()));

  keyboard_note_focus_lost();
  ASSERT_TRUE(fixed_keyboard_pad_at(s, 0));
  EXPECT_EQ(s.buttons, 0);
  EXPECT_EQ(s.ly, 0);
  EXPECT_EQ(s.rx, 0);
  for (int vk = 0; vk < 256; ++vk) EXPECT_FALSE(key_state_down(vk)) << vk;
}

// Shift and Ctrl, the stick clicks, follow their two keys' own events: an X display's key event
// carries the modifier bits as they were before it, so a press of Shift comes without Shift's bit
// and its release with it.
TEST_F(KeyboardTest, ShiftAndCtrlFollowTheirKeysNotTheModifierBits) {
  const struct {
    uint32_t left, right;  // SDL key codes
    uint16_t bit;          // its modifier bits
    uint32_t vk;           // the side-neutral key the bindings name
  } keys[] = {{0x400000E1, 0x400000E5, KEY_MOD_SHIFT, 0x10}, {0x400000E0, 0x400000E4, KEY_MOD_CTRL, 0x11},
              {0x400000E2, 0x400000E6, KEY_MOD_ALT, 0x12}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.vk);
    keyboard_note_key(k.left, true, false, 0);  // the bit is not yet set
    EXPECT_TRUE(key_state_down_at(k.vk, after_taps()));
    keyboard_note_key(k.right, true, false, k.bit);
    keyboard_note_key(k.left, false, false, k.bit);  // the other side still holds it
    EXPECT_TRUE(key_state_down_at(k.vk, after_taps()));
    keyboard_note_key(k.right, false, false, k.bit & 0x0202);  // the bits as before the release
    EXPECT_FALSE(key_state_down_at(k.vk, after_taps()));
  }
  // Through the default bindings, Shift and Ctrl press the left and right stick clicks.
  keyboard_note_key(0x400000E1, true, false, 0);
  keyboard_note_key(0x400000E4, true, false, 0);
  EXPECT_EQ(default_pad(after_taps()).buttons, 0x40 | 0x80);
}

// A key pressed and let go within a few milliseconds (as a key-press tool taps it) reads as down
// until KEY_TAP_HOLD_MS after its press; a longer press is let go when its key is. Here the game
// reads the pad after every poll, so no press waits on its latch.
TEST_F(KeyboardTest, AQuickTapStaysDownUntilItsHoldEnds) {
  const uint64_t t = 1'000'000, hold = KEY_TAP_HOLD_MS;
  const KeySteps cases[] = {
      {"a tap of 3 ms", {{0, 'd'}, {3, 'u'}, {3, 'p'}, {hold - 1, 'p'}, {hold, 'r'}}},
      {"a press longer than the hold", {{0, 'd'}, {hold + 49, 'p'}, {hold + 50, 'u'}, {hold + 50, 'r'}}},
      {"a second tap inside the first's hold is a second press, after the game has read it let go",
       {{0, 'd'}, {3, 'u'}, {59, 'p'}, {60, 'd'}, {62, 'u'}, {63, 'r'}, {64, 'p'}, {hold + 59, 'p'}, {hold + 60, 'r'}}},
      {"auto-repeat keeps the first press's hold", {{0, 'd'}, {40, 'd'}, {41, 'u'}, {hold - 1, 'p'}, {hold, 'r'}}},
  };
  play_key_steps(cases, std::size(cases), t, true);
  // Losing the focus and a forgotten key end a tap's hold at once.
  key_state_set_at('Z', true, t);
  key_state_set_at('Z', false, t + 1);
  key_state_forget('Z');
  EXPECT_FALSE(key_state_down_at('Z', t + 2));
  key_state_set_at('Z', true, t);
  key_state_set_at('Z', false, t + 1);
  keyboard_note_focus_lost();
  EXPECT_FALSE(key_state_down_at('Z', t + 2));
}

// A press let go before the game has read it stays down, however long the game takes to come to
// its next read, until the game has read two new reports of port 0 since a pad poll found the
// press (the first may be the report before the poll's); reads before that poll do not count, nor
// reads of a report the game has read already (update steps that read the pad faster than its
// reports come). A press the game never reads is let go KEY_LATCH_MAX_MS after it.
TEST_F(KeyboardTest, APressLetGoBeforeTheGameReadItReachesTheGamesNextRead) {
  const uint64_t t = 1'000'000;
  const KeySteps cases[] = {
      {"a tap between two frames a second apart",
       {{0, 'd'}, {3, 'u'}, {4, 'p'}, {500, 'p'}, {999, 'p'}, {1000, 'g'}, {1001, 'p'}, {2000, 'g'}, {2001, 'r'}}},
      {"reads before the first poll do not count",
       {{0, 'd'}, {3, 'u'}, {10, 'g'}, {20, 'g'}, {300, 'p'}, {310, 'g'}, {311, 'p'}, {320, 'g'}, {321, 'r'}}},
      {"reads of one report count once",
       {{0, 'd'}, {3, 'u'}, {4, 'p'}, {150, 'g'}, {160, 'G'}, {170, 'G'}, {180, 'p'}, {190, 'g'}, {195, 'G'}, {200, 'r'}}},
      {"a press held over the game's reads is let go with its key",
       {{0, 'd'}, {4, 'p'}, {10, 'g'}, {20, 'g'}, {200, 'p'}, {201, 'u'}, {202, 'r'}}},
      {"a press while the last is still held for the game follows a release the game reads",
       {{0, 'd'}, {3, 'u'}, {4, 'p'}, {300, 'd'}, {301, 'u'}, {302, 'r'}, {310, 'g'}, {311, 'r'}, {320, 'g'},
        {321, 'p'}, {330, 'g'}, {331, 'p'}, {340, 'g'}, {401, 'r'}}},
      {"a press the game never reads", {{0, 'd'}, {3, 'u'}, {4, 'p'}, {KEY_LATCH_MAX_MS - 1, 'p'}, {KEY_LATCH_MAX_MS, 'r'}}},
  };
  play_key_steps(cases, std::size(cases), t, false);
  // Reads of another port do not end port 0's latch; a forgotten key's latch ends at once.
  key_state_clear();
  key_state_set_at('Z', true, t);
  key_state_set_at('Z', false, t + 1);
  EXPECT_EQ(default_pad(t + 200).analog[0], 255);
  for (uint32_t i = 1; i <= 4; ++i) note_game_pad_read(1, i);
  EXPECT_EQ(default_pad(t + 201).analog[0], 255);
  key_state_forget('Z');
  EXPECT_EQ(default_pad(t + 202).analog[0], 0);
}

TEST_F(KeyboardTest, KeyScriptFromTheEnvironmentOrAFile) {
  const std::string path = process_temp_path("vexlin_key_script", ".txt");
  {
    std::ofstream f(path);
    f << "# one step\n500:space:1000\n600:z\n";
  }
  for (const std::string& value : {std::string("500:space:1000, 600:z"), "@" + path}) {
    SCOPED_TRACE(value);
    reset_subsystem_set();
    ScopedEnv script("VEXLIN_KEY_SCRIPT", value.c_str());
    LogCapture log;
    const struct {
      uint64_t t;
      uint16_t buttons;
      uint8_t a;
    } times[] = {{0, 0, 0}, {499, 0, 0}, {500, 0x10, 0}, {600, 0x10, 255}, {749, 0x10, 255}, {750, 0x10, 0},
                 {1499, 0x10, 0}, {1500, 0, 0}};
    for (const auto& at : times) {
      HostPadState s;
      ASSERT_TRUE(fixed_keyboard_pad_at(s, 10000 + at.t));  // the first call sets the time origin
      EXPECT_EQ(s.buttons, at.buttons) << at.t;
      EXPECT_EQ(s.analog[0], at.a) << at.t;  // Z is A
      game_reads_the_pad();
    }
    EXPECT_EQ(log.count("KEY: script of 2 step(s)"), 1u);
  }
  std::remove(path.c_str());
  reset_subsystem_set();
  ScopedEnv script("VEXLIN_KEY_SCRIPT", "@/nonexistent/keys.txt");
  LogCapture log;
  HostPadState s;
  EXPECT_TRUE(fixed_keyboard_pad_at(s, 0));
  EXPECT_EQ(log.count("KEY: cannot open script /nonexistent/keys.txt"), 1u);
}

bool bound_keys(HostPadState& out) {
  out = HostPadState{};
  out.packet_number = 77;
  out.analog[0] = 255;
  out.ly = -32768;
  return true;
}

bool held_pad(int, HostPadState& out) {
  out = HostPadState{};
  out.packet_number = 5;
  out.buttons = 0x01;
  out.analog[0] = 10;
  out.analog[2] = 200;
  out.ly = 100;
  out.rx = 9000;
  return true;
}
bool always(int) { return true; }
int no_rumble(int, RumbleRequest) { return -1; }
const HostPadSource kHeldPad{&held_pad, &always, &no_rumble};

uint32_t swap_both() { return 3; }
bool holding() { return true; }

TEST_F(KeyboardTest, PortZeroMergesKeyboardAndFollowsTheSettingsHooks) {
  HostPadState s;
  // No gamepad: port 0 answers from the keyboard alone, connected with nothing pressed.
  ASSERT_EQ(read_merged_pad(0, &s), 0u);
  EXPECT_EQ(s.buttons, 0);
  EXPECT_EQ(s.ly, 0);
  {
    ScopedEnv off("VEXLIN_KEYBOARD", "0");
    EXPECT_EQ(read_merged_pad(0, &s), PAD_NOT_CONNECTED);
  }

  host_pad_set_source(&kHeldPad);
  keyboard_note_key('e', true, false, 0);  // Black
  keyboard_note_key('a', true, false, 0);  // left stick left
  ASSERT_EQ(read_merged_pad(0, &s), 0u);
  EXPECT_EQ(s.buttons, 0x01);
  EXPECT_EQ(s.analog[4], 255);
  EXPECT_EQ(s.analog[2], 200);
  EXPECT_EQ(s.lx, -32767);  // a keyboard axis off centre replaces the pad's
  EXPECT_EQ(s.ly, 100);     // a centred one leaves it

  host_pad_set_keyboard_hook(&bound_keys);  // the settings' bindings replace the fixed layout
  host_pad_set_button_swap_hook(&swap_both);
  ASSERT_EQ(read_merged_pad(0, &s), 0u);
  EXPECT_EQ(s.packet_number, 77u);
  EXPECT_EQ(s.analog[1], 10);   // A and B swapped before the keyboard's A is merged
  EXPECT_EQ(s.analog[0], 255);
  EXPECT_EQ(s.analog[3], 200);  // X and Y swapped
  EXPECT_EQ(s.analog[4], 0);
  EXPECT_EQ(s.ly, -32768);

  host_pad_set_input_hold_hook(&holding);
  ASSERT_TRUE(read_pad_for_overlay(0, &s));  // the overlay sees the pad alone, swapped, not held
  EXPECT_EQ(s.analog[1], 10);
  EXPECT_EQ(s.analog[0], 0);
  EXPECT_EQ(s.ly, 100);
  EXPECT_FALSE(read_pad_for_overlay(4, &s));
  ASSERT_EQ(read_merged_pad(1, &s), 0u);
  EXPECT_EQ(s.packet_number, 5u);
  EXPECT_EQ(s.buttons, 0);
  for (uint8_t a : s.analog) EXPECT_EQ(a, 0);
  EXPECT_EQ(s.rx, 0);
}

TEST_F(KeyboardTest, PadLogPrintsEachKindWhenItsTextChanges) {
  HostPadState s{};
  s.buttons = 0x11;
  s.analog[0] = 33;
  s.analog[1] = 32;
  s.analog[7] = 255;
  s.lx = -32768;
  s.ry = 16384;
  char text[64];
  pad_log_text(s, text, sizeof text);
  EXPECT_STREQ(text, "dig=0011 an=A......R L=-4,0 R=0,2");

  ScopedEnv log_on("VEXLIN_PAD_LOG", "1");
  host_pad_set_source(&kHeldPad);
  LogCapture log;
  HostPadState out;
  ASSERT_EQ(read_merged_pad(0, &out), 0u);
  ASSERT_EQ(read_merged_pad(0, &out), 0u);
  ASSERT_EQ(read_merged_pad(1, &out), 0u);  // only port 0 is logged
  EXPECT_EQ(log.count("[PADLOG]"), 3u);
  EXPECT_EQ(log.count(" pad    dig=0001 an=..X..... L=0,0 R=1,0"), 1u);
  EXPECT_EQ(log.count(" +kbd   dig=0001"), 1u);
  EXPECT_EQ(log.count(" +mouse dig=0001"), 1u);
  keyboard_note_key(32, true, false, 0);  // Space is START: the pad line stays, the later two change
  ASSERT_EQ(read_merged_pad(0, &out), 0u);
  EXPECT_EQ(log.count("[PADLOG]"), 5u);
  EXPECT_EQ(log.count(" +kbd   dig=0011"), 1u);
}

}  // namespace
