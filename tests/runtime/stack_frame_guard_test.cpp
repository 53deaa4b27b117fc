// The tests' guest stack frame guard: which stray writes round a frame it reports, with what
// size and offset, and that frames are laid out as before once it ends.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stack_frame_guard.h"

namespace {

class StackFrameGuardTest : public GuestTest {};

TEST_F(StackFrameGuardTest, ReportsTheBlockAndTheFirstChangedByteOfAStrayWrite) {
  struct Case {
    const char* what;
    uint32_t size;
    // Negative values start below the block. In the third case a 4-byte write at 1 covers bytes 1
    // to 4 of a 4-byte block, so only byte 4 is stray.
    int32_t write_at;  // from the block's start; the write is of `bytes` bytes
    uint32_t bytes;
    bool damaged;
  };
  const Case cases[] = {
      {"inside, up to the last byte", 12, 8, 4, false},
      {"one byte past the end", 12, 12, 1, true},
      {"a word one byte off", 4, 1, 4, true},
      {"just below the block", 20, -4, 4, true},
      {"a word just past an 8-byte block", 8, 8, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StackFrameGuard guard;
    {
      // The frame must end before the checks below: they read `damage()` without calling
      // `check()`, so they rely on what was recorded as the frame closed.
      GuestStackFrame frame;
      const uint32_t block = frame.alloc(c.size);
      ASSERT_NE(block, 0u);
      // A negative `write_at` wraps in unsigned arithmetic, so -4 still lands four bytes below
      // `block`.
      for (uint32_t i = 0; i < c.bytes; ++i)
        guest_write<uint8_t>(block + c.write_at + i, static_cast<uint8_t>(0x11 * (i + 1)));
    }
    if (!c.damaged) {
      EXPECT_TRUE(guard.damage().empty()) << guard.describe();
      continue;
    }
    ASSERT_EQ(guard.damage().size(), 1u) << guard.describe();
    EXPECT_EQ(guard.damage()[0].size, c.size);
    // A write that starts inside is reported from the first byte past the end: max(1, 4) gives 4.
    EXPECT_EQ(guard.damage()[0].offset, c.write_at < 0 ? c.write_at : std::max<int32_t>(c.write_at, c.size));
  }
}

TEST_F(StackFrameGuardTest, NamesTheDamagedBlockAmongSeveralAndChecksLiveFramesOnRequest) {
  StackFrameGuard guard;
  GuestStackFrame outer;
  const uint32_t a = outer.alloc(16), b = outer.alloc(24), c = outer.alloc(8);
  ASSERT_TRUE(a && b && c);
  guest_write<uint32_t>(a, 1);
  guest_write<uint32_t>(c + 4, 2);
  {
    GuestStackFrame inner;
    const uint32_t d = inner.alloc(40);
    guest_write<uint32_t>(d + 36, 3);
  }
  EXPECT_TRUE(guard.damage().empty()) << guard.describe();
  // Bytes 24 and 25 stay untouched, so the expected offset 26 is the first changed byte, not the
  // block's end. `outer` is still live, hence the explicit `check()`.
  guest_write<uint16_t>(b + 26, 0xBEEF);
  ASSERT_EQ(guard.check().size(), 1u) << guard.describe();
  EXPECT_EQ(guard.damage()[0].size, 24u);
  EXPECT_EQ(guard.damage()[0].offset, 26);
  EXPECT_NE(guard.describe().find("24 bytes changed at offset 26"), std::string::npos) << guard.describe();
}

TEST_F(StackFrameGuardTest, LeavesOtherThreadsAndLaterFramesAsTheyWere) {
  // Distances are taken from the starting esp, so results compare across threads with different
  // stacks. Unguarded, blocks of 12 and 8 bytes give 12, 20 and 20.
  const auto layout = [] {
    GuestStackFrame frame;
    const uint32_t esp = guest_regs().esp;
    const uint32_t first = frame.alloc(12), second = frame.alloc(8);
    return std::vector<uint32_t>{esp - first, esp - second, esp - guest_regs().esp};
  };
  const std::vector<uint32_t> plain = layout();
  EXPECT_EQ(plain, (std::vector<uint32_t>{12, 20, 20}));
  {
    StackFrameGuard guard(32);
    EXPECT_NE(layout(), plain);
    std::vector<uint32_t> other;
    std::thread([&] {
      // A failed assertion leaves only this lambda; `other` then stays empty and the comparison
      // after the join fails.
      ASSERT_TRUE(guest_thread_attach());
      other = layout();
      guest_thread_detach();
    }).join();
    EXPECT_EQ(other, plain);
  }
  EXPECT_EQ(layout(), plain);
}

}  // namespace
