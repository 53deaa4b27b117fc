// The tests' allocation-failure scope: which guest allocations it fails, which it leaves alone,
// and that the allocators are whole again once it ends.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace {

class FailingAllocationTest : public GuestTest {};

using Kind = FailingGuestAllocation::Kind;

// Six allocations on this thread, heap and stack in turn (heap, stack, heap, ...): which got 0.
std::vector<bool> failures_of_six(GuestStackFrame& frame) {
  std::vector<bool> failed;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t block = i % 2 == 0 ? (i == 2 ? crt_calloc(3, 8) : crt_malloc(24 + i)) : frame.alloc(12 + i);
    failed.push_back(block == 0);
    if (i % 2 == 0) crt_free(block);
  }
  return failed;
}

TEST_F(FailingAllocationTest, FailsTheChosenAllocationsOfItsKindAndNoOthers) {
  struct Case {
    uint32_t nth;
    Kind kind;
    uint32_t count;
    std::vector<bool> failed;  // of heap, stack, heap, stack, heap, stack
    uint32_t seen, refused;
  };
  const Case cases[] = {
      {3, Kind::Any, 1, {false, false, true, false, false, false}, 6, 1},
      {2, Kind::Any, 1, {false, true, false, false, false, false}, 6, 1},
      {2, Kind::Heap, 1, {false, false, true, false, false, false}, 3, 1},
      {3, Kind::StackFrame, 1, {false, false, false, false, false, true}, 3, 1},
      {1, Kind::StackFrame, 2, {false, true, false, true, false, false}, 3, 2},
      {4, Kind::Any, 2, {false, false, false, true, true, false}, 6, 2},
      {0, Kind::Any, 1, {false, false, false, false, false, false}, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nth " << c.nth << " kind " << static_cast<int>(c.kind) << " count " << c.count);
    GuestStackFrame frame;
    const uint32_t esp = guest_regs().esp;
    LogCapture log;
    std::vector<bool> failed;
    uint32_t seen = 0, refused = 0;
    {
      FailingGuestAllocation scope(c.nth, c.kind, c.count);
      failed = failures_of_six(frame);
      seen = scope.seen();
      refused = scope.failed();
    }
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(refused, c.refused);
    // A failure is the allocator's own exhaustion: its line, and a stack frame not moved by it.
    uint32_t heap_failures = 0, stack_failures = 0;
    for (size_t i = 0; i < failed.size(); ++i) (i % 2 == 0 ? heap_failures : stack_failures) += failed[i];
    EXPECT_EQ(log.count("guest heap exhausted"), heap_failures);
    EXPECT_EQ(log.count("guest stack frame"), stack_failures);
    const uint32_t taken = 13 + 15 + 17 - (failed[1] ? 13 : 0) - (failed[3] ? 15 : 0) - (failed[5] ? 17 : 0);
    EXPECT_GE(esp - guest_regs().esp, taken);
    EXPECT_LT(esp - guest_regs().esp, taken + 12);  // rounding to 4 bytes only
    // Once the scope has ended nothing fails.
    EXPECT_EQ(failures_of_six(frame), std::vector<bool>(6, false));
  }
}

TEST_F(FailingAllocationTest, LeavesOtherThreadsAloneAndNestedScopesCountInTurn) {
  FailingGuestAllocation outer(2, Kind::Heap);
  uint32_t elsewhere = 0;
  std::thread([&] { elsewhere = xbox_HeapAlloc(64); }).join();
  EXPECT_NE(elsewhere, 0u);  // not counted: this thread's second heap block is still the one to fail
  EXPECT_EQ(outer.seen(), 0u);
  const uint32_t first = crt_malloc(16);
  EXPECT_NE(first, 0u);
  {
    FailingGuestAllocation inner(1, Kind::Heap);
    EXPECT_EQ(crt_malloc(16), 0u);
    EXPECT_EQ(inner.failed(), 1u);
  }
  EXPECT_EQ(outer.seen(), 1u);                   // the inner scope's allocation was the inner one's alone
  EXPECT_EQ(xbox_HeapReAlloc(first, 4096), 0u);  // a growing realloc takes a heap block: the second
  EXPECT_EQ(outer.failed(), 1u);
  EXPECT_NE(xbox_HeapSize(first), GUEST_HEAP_BAD_SIZE);  // the failed realloc kept the old block
  crt_free(first);
  crt_free(elsewhere);
}

// A frame reports itself refused from its first block given as 0 on, whether the block was failed
// on purpose or did not fit below the thread's stack, and stays so when a later block fits: one
// check covers every block. A frame nested inside keeps its own answer, and the outer frame's
// refusal is not handed to it.
TEST_F(FailingAllocationTest, AFrameIsRefusedFromItsFirstRefusedBlockOn) {
  struct Case {
    const char* name;
    uint32_t fail_nth;                // the nth stack block failed on purpose (0: none)
    bool oversize;                    // the second block asks for more than the whole stack
    std::vector<bool> refused_after;  // after each of four blocks: 16, second, 8, text
  };
  const Case cases[] = {
      {"none", 0, false, {false, false, false, false}},         {"first failed", 1, false, {true, true, true, true}},
      {"third failed", 3, false, {false, false, true, true}},   {"text failed", 4, false, {false, false, false, true}},
      {"second too large", 0, true, {false, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FailingGuestAllocation scope(c.fail_nth, Kind::StackFrame);
    GuestStackFrame frame;
    EXPECT_FALSE(frame.refused());
    std::vector<bool> refused_after;
    std::vector<uint32_t> blocks;
    blocks.push_back(frame.alloc(16));
    refused_after.push_back(frame.refused());
    blocks.push_back(frame.alloc(c.oversize ? guest_cpu().stack_size : 24));
    refused_after.push_back(frame.refused());
    blocks.push_back(frame.alloc(8));
    refused_after.push_back(frame.refused());
    blocks.push_back(stack_text(frame, "marker"));
    refused_after.push_back(frame.refused());
    EXPECT_EQ(refused_after, c.refused_after);
    // The answer agrees with the blocks: refused exactly when one of them is 0.
    bool any_zero = false;
    for (uint32_t block : blocks) any_zero = any_zero || block == 0;
    EXPECT_EQ(frame.refused(), any_zero);
    {
      GuestStackFrame inner;
      EXPECT_FALSE(inner.refused());
      EXPECT_NE(inner.alloc(4), 0u);
      EXPECT_FALSE(inner.refused());
    }
    {
      FailingGuestAllocation inner_scope(1, Kind::StackFrame);
      GuestStackFrame inner;
      EXPECT_EQ(inner.alloc(4), 0u);
      EXPECT_TRUE(inner.refused());
    }
    EXPECT_EQ(frame.refused(), c.refused_after.back());
  }
}

}  // namespace
