// Mouse-and-keyboard mode: the response curve, the merge into port 0 (sticks, buttons, capture),
// and the tuning from the environment and mkb.ini, with damaged lines refused one line each.
#include "present/input/mkb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "runtime/env_switches.h"
#include "tests/input/host_input_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_path.h"

namespace {

// Checks how mouse and keyboard events become a gamepad state, and how the tuning behind that is
// chosen. Tests feed events through the `mkb_note_` calls, then let `mkb_to_pad` merge them into a
// `HostPadState` and compare sticks, buttons and return value. Held keys, pending motion and
// tuning live outside the fixture, so `reset_subsystem_set` separates one setup from the next. The
// parser test needs none of this and works on plain text.
class MkbTest : public HostInputTest {
 protected:
  ScopedEnv on_{"VEXLIN_MKB", "1"};
  // A path with no file behind it keeps an mkb.ini on the host from changing the expected numbers;
  // a test that wants a file sets the variable again in an inner scope.
  ScopedEnv ini_{"VEXLIN_MKB_INI", "/nonexistent/mkb.ini"};
};

TEST_F(MkbTest, MouseAndKeysTurnTheSticks) {
  struct Case {
    const char* what;
    int dx, dy;
    const char* keys;
    bool invert_y;
    int16_t lx, ly, rx, ry;
  };
  const Case cases[] = {
      {"8 counts right: full", 8, 0, "", false, 0, 0, 32767, 0},
      {"1 count: the smallest deflection and one eighth", 1, 0, "", false, 0, 0, 9256, 0},
      {"motion down pushes the stick down", 0, 8, "", false, 0, 0, 0, -32767},
      {"inverted", 0, 8, "", true, 0, 0, 0, 32767},
      {"W alone", 0, 0, "W", false, 0, 32767, 0, 0},
      {"W with D", 0, 0, "WD", false, 22978, 22978, 0, 0},
      {"A against D cancels", 0, 0, "AD", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys pressed below are not released, so without this reset W from "W with D" would still
    // push ly in the A against D case, which expects 0.
    reset_subsystem_set();
    ScopedEnv invert("VEXLIN_MKB_INVERT_Y", c.invert_y ? "1" : "0");
    for (const char* k = c.keys; *k; ++k) mkb_note_key(static_cast<uint32_t>(*k), true);
    mkb_note_motion(c.dx, c.dy);
    HostPadState s{};
    s.rx = 55;  // the gamepad's own value stays where nothing moves
    mkb_to_pad(0, s);
    EXPECT_EQ(s.lx, c.lx);
    EXPECT_EQ(s.ly, c.ly);
    // A zero rx in the table stands for no sideways motion, where the 55 set above must survive
    // the merge.
    EXPECT_EQ(s.rx, c.rx ? c.rx : 55);
    EXPECT_EQ(s.ry, c.ry);
  }
  // Motion is used once; swap_sticks puts the mouse on the left stick.
  reset_subsystem_set();
  ScopedEnv swap("VEXLIN_MKB_SWAP_STICKS", "1");
  mkb_note_motion(8, 0);
  HostPadState s{};
  EXPECT_TRUE(mkb_to_pad(0, s));
  EXPECT_EQ(s.lx, 32767);
  EXPECT_EQ(s.rx, 0);
  // The 8 counts were spent by the previous merge, so a fresh state gets nothing and the call
  // reports false.
  HostPadState again{};
  EXPECT_FALSE(mkb_to_pad(0, again));
  EXPECT_EQ(again.lx, 0);
}

TEST_F(MkbTest, ButtonsHoldAndF9ReleasesTheCapture) {
  LogCapture log;
  mkb_note_button(1, true);  // left button: right trigger
  mkb_note_key(0x20, true);  // Space: A
  mkb_note_key(0x09, true);  // Tab: BACK
  for (int report = 0; report < 3; ++report) {
    HostPadState s{};
    ASSERT_TRUE(mkb_to_pad(0, s));
    EXPECT_EQ(s.analog[7], 255);
    EXPECT_EQ(s.analog[0], 255);
    EXPECT_EQ(s.buttons, 0x20);
    // The state is new in every pass, so the rising numbers 1, 2, 3 come from a counter kept
    // between merges.
    EXPECT_EQ(s.packet_number, static_cast<uint32_t>(report + 1));
  }
  HostPadState port1{};
  EXPECT_FALSE(mkb_to_pad(1, port1));
  mkb_note_wheel(-1);
  mkb_note_button(1, false);
  HostPadState s{};
  ASSERT_TRUE(mkb_to_pad(0, s));
  EXPECT_EQ(s.analog[7], 0);
  EXPECT_EQ(s.analog[3], 255);  // the wheel moved: Y

  // If the repeat toggled too, the two presses would cancel out and the mouse would still be
  // captured below.
  mkb_note_key(0x78, true);
  mkb_note_key(0x78, true);  // a repeat does not toggle again
  mkb_note_key(0x78, false);
  EXPECT_FALSE(mkb_captured());
  mkb_note_motion(8, 8);
  HostPadState released{};
  // Space and Tab are still down here, so false shows that releasing the capture silences held
  // keys as well as motion.
  EXPECT_FALSE(mkb_to_pad(0, released));
  EXPECT_EQ(released.rx, 0);
  mkb_note_key(0x78, true);
  EXPECT_TRUE(mkb_captured());
  const auto lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[lines.size() - 2].find("[MKB] released (F9)"), std::string::npos);
  EXPECT_NE(lines.back().find("[MKB] captured"), std::string::npos);

  mkb_note_foreground(false);  // motion while the game is not in front is dropped
  mkb_note_motion(8, 0);
  EXPECT_FALSE(mkb_to_pad(0, s));
  mkb_note_foreground(true);
  HostPadState front{};
  mkb_note_key(0x20, false);
  mkb_note_key(0x09, false);
  // With both keys up, only stored motion could make this true, so the 8 counts noted in the
  // background were not saved for later.
  EXPECT_FALSE(mkb_to_pad(0, front));
}

TEST(MkbIni, LinesAndTheirRefusals) {
  struct Case {
    const char* text;
    int refused;
    double sens;
    long full;
    bool invert_y;
  };
  const Case cases[] = {
      {"sens=2.5\nfull = 0x10  # sixteen\r\ninvert_y\t=\t1\n", 0, 2.5, 16, true},
      {"; comment\n[mkb]\n\n   \nsens = 3\n", 0, 3, 8, false},
      {"sens=150\n", 1, 1, 8, false},
      {"sens\nfull=\n=3\nspeed=2\nfull=abc\nfull=1000\nSENS=2\ninvert_y=yes\n", 8, 1, 8, false},
      {"sens=2\nsens=0\n", 1, 2, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    MkbTuning t;
    // A refused line leaves its field alone: after "sens=2" the refused "sens=0" keeps 2, and
    // eight bad lines leave the defaults 1, 8 and false.
    EXPECT_EQ(parse_mkb_ini(c.text, t, "mkb.ini"), c.refused);
    EXPECT_EQ(log.count("[MKB] mkb.ini line "), static_cast<size_t>(c.refused));
    EXPECT_DOUBLE_EQ(t.sens, c.sens);
    EXPECT_EQ(t.full, c.full);
    EXPECT_EQ(t.invert_y, c.invert_y);
  }
  LogCapture log;
  MkbTuning t;
  parse_mkb_ini("dz=0.5\nsens=1\nfull=9x\n", t, "mkb.ini");
  EXPECT_TRUE(log.contains("mkb.ini line 3 ignored: \"full=9x\""));
  const std::string long_line = "dz=0.25" + std::string(200, ' ') + "x";
  // The stray x sits at index 207, past the cut; read in full, it would spoil the number as in
  // "9x".
  EXPECT_EQ(parse_mkb_ini(long_line, t, "mkb.ini"), 0);  // past 127 characters nothing counts
  EXPECT_DOUBLE_EQ(t.dz, 0.25);
}

TEST_F(MkbTest, TheFileWinsOverTheEnvironment) {
  const std::string path = process_temp_path("vexlin_mkb", ".ini");
  struct Case {
    const char* file;
    double sens;
  };
  // The environment says 0.5 both times: 2.5 from the file replaces it, while the refused 150 lets
  // it stand.
  for (const Case& c : {Case{"sens = 2.5\n", 2.5}, Case{"sens = 150\n", 0.5}}) {
    SCOPED_TRACE(c.file);
    {
      // The inner scope closes the stream, so the text is on disk before `mkb_start` reads it.
      std::ofstream f(path);
      f << c.file;
    }
    reset_subsystem_set();
    ScopedEnv ini("VEXLIN_MKB_INI", path.c_str());
    ScopedEnv sens("VEXLIN_MKB_SENS", "0.5");
    ASSERT_TRUE(mkb_start());
    EXPECT_DOUBLE_EQ(mkb_tuning().sens, c.sens);
  }
  std::remove(path.c_str());
  reset_subsystem_set();
  ScopedEnv off("VEXLIN_MKB", "0");
  EXPECT_FALSE(mkb_start());
  mkb_note_motion(8, 0);
  HostPadState s{};
  EXPECT_FALSE(mkb_to_pad(0, s));
}

}  // namespace
