// The outer flow's name buffers and its small routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/game_shell/game_main.h"
#include "runtime/exit_request.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/resource_stand_ins.h"

namespace {

class ShellEntry : public GuestTest {
 protected:
  uint32_t text(const std::string& s) {
    const uint32_t g = crt_malloc(static_cast<uint32_t>(s.size()) + 1);
    std::memcpy(g2h(g), s.c_str(), s.size() + 1);
    return g;
  }
};

TEST_F(ShellEntry, LevelNamesAreCutToTheirBufferAndAlwaysTerminated) {
  const uint32_t buffer = crt_malloc(80);
  for (size_t length : {5u, 63u, 64u, 70u}) {
    SCOPED_TRACE(length);
    std::memset(g2h(buffer), 'X', 80);
    std::string name(length, 'n');
    name[0] = 'a';
    copy_name(buffer, 64, text(name));
    const char* got = reinterpret_cast<const char*>(g2h(buffer));
    EXPECT_EQ(std::string(got), name.substr(0, 63));
    EXPECT_EQ(got[63], '\0');
    EXPECT_EQ(got[64], 'X');  // nothing past the buffer
  }
}

TEST_F(ShellEntry, TheReplayNameOfALongLevelNameStaysInsideItsBuffer) {
  const uint32_t buffer = crt_malloc(96);
  std::memset(g2h(buffer), 'X', 96);
  const std::string level(63, 'L');
  const uint32_t n = format_replay_name(buffer, text(level));
  const char* got = reinterpret_cast<const char*>(g2h(buffer));
  EXPECT_EQ(n, 63u);
  EXPECT_EQ(std::strlen(got), 63u);
  EXPECT_EQ(got[64], 'X');
  format_replay_name(buffer, text("castle"));
  EXPECT_STREQ(got, "castle.rec");
  // Without room on the guest stack for its pattern or its arguments nothing is formatted.
  const uint32_t level_name = text("keep");
  uint32_t failed_runs = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t n = format_replay_name(buffer, level_name);
    EXPECT_STREQ(got, "keep.rec");  // written by the first run only
    EXPECT_EQ(n, nth == 0 ? 8u : 0u);
    if (nth) ++failed_runs;
  });
  EXPECT_EQ(failed_runs, 2u);
}

// The runtime's exit request is copied into the flow's exit word (as 1) and kept there once the
// runtime has let go of it, until the flow clears it.
TEST_F(ShellEntry, TheExitRequestIsKeptUntilTheFlowClearsIt) {
  clear_game_exit();
  EXPECT_EQ(game_exit_pending(), 0u);
  runtime_request_exit("test");
  EXPECT_EQ(game_exit_pending(), 1u);
  runtime_forget_exit_request();
  EXPECT_EQ(game_exit_pending(), 1u);
  clear_game_exit();
  EXPECT_EQ(game_exit_pending(), 0u);
}

TEST_F(ShellEntry, FloatFractionKeepsTheSignOfItsArgument) {
  EXPECT_FLOAT_EQ(float_fraction(2.75f), 0.75f);
  EXPECT_FLOAT_EQ(float_fraction(-2.75f), -0.75f);
  EXPECT_EQ(float_fraction(3.0f), 0.0f);
}

// The first frame capture of a run looks for the first capture number whose file does not exist
// (the files 0 to 2 there, 4 too: 3 is the first free); each later capture takes the next number
// without looking again. With no capture file the first is 0.
TEST_F(ShellEntry, TheFirstFrameCaptureTakesTheFirstFreeNumberAndTheNextCountOn) {
  res_test::install_resource_stand_ins(false);
  for (const char* name : {"capture0000.bmp", "capture0001.bmp", "capture0002.bmp", "capture0004.bmp"})
    res_test::put_file(std::string("D:/") + name, {1});
  outer_flow_state().capture_counter = -1;
  write_frame_capture();
  EXPECT_EQ(outer_flow_state().capture_counter, 3);
  write_frame_capture();
  EXPECT_EQ(outer_flow_state().capture_counter, 4);
  write_frame_capture();
  EXPECT_EQ(outer_flow_state().capture_counter, 5);
  for (const char* name : {"capture0000.bmp", "capture0001.bmp", "capture0002.bmp", "capture0004.bmp"})
    res_test::remove_file(std::string("D:/") + name);
  outer_flow_state().capture_counter = -1;
  write_frame_capture();
  EXPECT_EQ(outer_flow_state().capture_counter, 0);
  write_frame_capture();
  EXPECT_EQ(outer_flow_state().capture_counter, 1);
  outer_flow_state().capture_counter = -1;
  res_test::remove_resource_stand_ins();
}

}  // namespace
