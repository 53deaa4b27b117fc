// The outer flow's name buffers and its small routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/game_shell/game_main.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/guest_fixture.h"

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
}

TEST_F(ShellEntry, FloatFractionKeepsTheSignOfItsArgument) {
  EXPECT_FLOAT_EQ(float_fraction(2.75f), 0.75f);
  EXPECT_FLOAT_EQ(float_fraction(-2.75f), -0.75f);
  EXPECT_EQ(float_fraction(3.0f), 0.0f);
}

}  // namespace
