// The files that steer pad synthesis while the program runs: the held mask's enable file and the
// live input file, with damaged live lines refused one line each.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "present/input/host_pad.h"
#include "present/input/pad_synthesis.h"
#include "runtime/game_pad_reads.h"
#include "tests/input/host_input_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_path.h"

namespace {

class PadFilesTest : public HostInputTest {
 protected:
  void SetUp() override {
    HostInputTest::SetUp();
    std::remove(path_.c_str());
  }
  void TearDown() override {
    live_.reset();
    std::remove(path_.c_str());
    HostInputTest::TearDown();
  }
  // Points the live input at the test's file and sets the time origin at `t0` with a first report.
  void start_live(uint64_t t0) {
    live_.emplace("VEXLIN_PAD_LIVE", path_.c_str());
    uint8_t report[20] = {0, 20};
    pad_synthesis_apply_at(0, report, t0);
  }
  void append(const char* text) {
    std::ofstream f(path_, std::ios::app | std::ios::binary);
    f << text;
  }
  // One file a test of this process (other test programs may run this suite at the same time).
  const std::string path_ = process_temp_path(std::string("vexlin_pad_file_") +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                              ".txt");
  std::optional<ScopedEnv> live_;
};

TEST_F(PadFilesTest, EnableFileArmsAndDisarmsTheHeldMask) {
  ScopedEnv mask("VEXLIN_PAD_HOLD_MASK", "0x01,1000,900");
  ScopedEnv enable("VEXLIN_PAD_HOLD_ENABLE", path_.c_str());
  LogCapture log;
  const uint64_t t0 = 50000;
  EXPECT_EQ(pad_press_mask_at(t0), 0);  // no file: disarmed
  EXPECT_TRUE(log.contains("PAD: hold mask 0x01 900/1000 ms (gated=" + path_ + ")"));
  append("");
  EXPECT_EQ(pad_press_mask_at(t0 + 3000), 0x01);  // armed: the phase starts now
  EXPECT_EQ(pad_press_mask_at(t0 + 3899), 0x01);  // (the file is checked again here)
  EXPECT_EQ(pad_press_mask_at(t0 + 3900), 0);
  EXPECT_EQ(log.count("hold mask armed via enable file (0x01)"), 1u);
  std::remove(path_.c_str());
  EXPECT_EQ(pad_press_mask_at(t0 + 4000), 0x01);  // while armed the file is checked every 250 ms
  EXPECT_EQ(pad_press_mask_at(t0 + 4148), 0x01);
  EXPECT_EQ(pad_press_mask_at(t0 + 4149), 0);
  EXPECT_EQ(log.count("hold mask disarmed (enable removed)"), 1u);
  append("");
  EXPECT_EQ(pad_press_mask_at(t0 + 4150), 0x01);  // re-armed at once, the phase restarted
  EXPECT_EQ(pad_press_mask_at(t0 + 5049), 0x01);
  EXPECT_EQ(pad_press_mask_at(t0 + 5050), 0);
  EXPECT_EQ(log.count("hold mask armed"), 1u);  // the first arming alone is told
}

int16_t axis_at(const uint8_t* report, int offset) {
  int16_t v;
  std::memcpy(&v, report + offset, 2);
  return v;
}

TEST_F(PadFilesTest, LiveLinesPlayOneAfterAnotherPerPad) {
  ScopedEnv live("VEXLIN_PAD_LIVE", path_.c_str());
  LogCapture log;
  const uint64_t t0 = 70000;
  uint8_t report[20] = {0, 20};
  pad_synthesis_apply_at(0, report, t0);  // the time origin; no file yet
  EXPECT_EQ(log.count("PAD: live input from " + path_), 1u);
  append("a:100\nstart:100\nP2-lup\r\nbogus+b\n");
  append("b:100");  // not ended yet
  pad_synthesis_apply_at(0, report, t0 + 1000);
  EXPECT_EQ(log.count("PAD: live \"a:100\" at t=1000 ms"), 1u);
  EXPECT_EQ(log.count("PAD: live \"start:100\" at t=1300 ms"), 1u);
  EXPECT_EQ(log.count("PAD: live \"P2-lup\" at t=1000 ms"), 1u);  // pad 1 has its own queue
  EXPECT_EQ(log.count("PAD: live \"bogus+b\" at t=1600 ms"), 1u);
  EXPECT_EQ(log.count("unknown button \"bogus\""), 1u);  // the step still presses B
  EXPECT_EQ(log.count("\"b:100\""), 0u);

  const struct {
    uint64_t t;
    uint8_t a, start, b;
  } times[] = {{1099, 255, 0, 0}, {1100, 0, 0, 0}, {1300, 0, 0x10, 0}, {1400, 0, 0, 0}, {1600, 0, 0, 255}};
  for (const auto& at : times) {
    uint8_t r[20] = {0, 20};
    pad_synthesis_apply_at(0, r, t0 + at.t);
    EXPECT_EQ(r[4], at.a) << at.t;
    EXPECT_EQ(r[2], at.start) << at.t;
    EXPECT_EQ(r[5], at.b) << at.t;
  }
  uint8_t pad1[20] = {0, 20};
  pad_synthesis_apply_at(1, pad1, t0 + 1100);
  EXPECT_EQ(axis_at(pad1, 14), 32767);

  append("\n");  // ends the last line; it queues behind the others on pad 0
  pad_synthesis_apply_at(0, report, t0 + 1700);
  EXPECT_EQ(log.count("PAD: live \"b:100\" at t=1950 ms"), 1u);
}

// A live line held for a count of the game's update steps holds its stick until the game has run
// them, however long that takes, and the pad's next line waits until 200 ms after it ends.
TEST_F(PadFilesTest, ALiveHoldInStepsWaitsForTheGameSteps) {
  LogCapture log;
  const uint64_t t0 = 80000;
  start_live(t0);
  note_game_step();  // steps before the hold's first report do not count
  append("lleft=60:3steps\na:100\n");
  const struct {
    uint64_t t;
    int steps_before;  // update steps run since the previous report
    int16_t x;
    uint8_t a;
  } reports[] = {{100, 1, -19660, 0}, {9000, 0, -19660, 0}, {9100, 2, -19660, 0}, {9200, 1, 0, 0},
                 {9399, 0, 0, 0},     {9400, 0, 0, 255},     {9500, 0, 0, 0}};
  for (const auto& at : reports) {
    for (int i = 0; i < at.steps_before; ++i) note_game_step();
    uint8_t r[20] = {0, 20};
    pad_synthesis_apply_at(0, r, t0 + at.t);
    EXPECT_EQ(axis_at(r, 12), at.x) << at.t;
    EXPECT_EQ(r[4], at.a) << at.t;
    if (at.t == 9100) {
      EXPECT_EQ(log.count("PAD: live \"a:100\""), 0u) << "it waits behind the hold";
    }
  }
  EXPECT_EQ(log.count("PAD: live \"lleft=60:3steps\" at t=100 ms"), 1u);
  EXPECT_EQ(log.count("PAD: live \"a:100\" at t=9400 ms"), 1u);
}

// Behind a hold in steps that the game does not run (a paused or stalled game), the waiting lines
// are bounded: one past the bound is dropped with a line that says so.
TEST_F(PadFilesTest, LinesBehindAStalledHoldAreBounded) {
  LogCapture log;
  const uint64_t t0 = 85000;
  start_live(t0);
  std::string lines = "a:10steps\n";
  for (int i = 0; i < 65; ++i) lines += "b:" + std::to_string(100 + i) + "\n";
  append(lines.c_str());
  uint8_t r[20] = {0, 20};
  pad_synthesis_apply_at(0, r, t0 + 100);
  EXPECT_EQ(r[4], 255);
  EXPECT_EQ(log.count("PAD: live \"b:164\" dropped: 64 lines already wait for pad 1's hold to end"), 1u);
  EXPECT_EQ(log.count("dropped"), 1u);
  for (int i = 0; i < 10; ++i) note_game_step();
  pad_synthesis_apply_at(0, r, t0 + 200);
  EXPECT_EQ(log.count("PAD: live \"b:100\" at t=400 ms"), 1u);  // the first waiting line plays on
}

// A pad that a live line names counts as plugged in from then on (a second player joins a run
// without host gamepads); the pads no line named stay out, and pad 1 needs no line.
TEST_F(PadFilesTest, ALiveLineForAPadPlugsItIn) {
  LogCapture log;
  const uint64_t t0 = 90000;
  start_live(t0);
  uint8_t report[20] = {0, 20};
  EXPECT_FALSE(pad_connected(1));
  append("P2-a:100\n");
  pad_synthesis_apply_at(0, report, t0 + 100);  // pad 1's reports read the file too
  EXPECT_TRUE(pad_synthesis_joined(1));
  EXPECT_TRUE(pad_connected(1));
  EXPECT_FALSE(pad_connected(2));
  EXPECT_FALSE(pad_synthesis_joined(3));
  EXPECT_EQ(log.count("PAD: live input plugs in pad 2"), 1u);
  append("P2-b:100\nP1-a\n");
  pad_synthesis_apply_at(0, report, t0 + 200);
  EXPECT_EQ(log.count("plugs in pad"), 1u) << "told once per pad, and not for pad 1";
}

}  // namespace
