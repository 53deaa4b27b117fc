// Events, waits, semaphores, handles and guest threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/guest_handle.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_threads.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_abi.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

// Drives the kernel calls directly and checks both the returned status and what the call left in
// guest memory, often an event's signal state at offset 4. timeout_of puts a signed 64-bit count
// in guest memory and returns its address, the form in which the waits and delays take their
// limit; passing 0 instead of an address means no limit. Guest threads report back through the
// g_thread_ atomics, which are read only after a wait on the thread's handle or after an inline
// run has returned.
uint32_t timeout_of(int64_t value_100ns) {
  const uint32_t t = xbox_HeapAlloc(8, GUEST_HEAP_ZERO_MEMORY);
  // The unit is 100 ns and a negative count is relative to now: -10000 * 100 ns is 1 ms from now.
  guest_write<int64_t>(t, value_100ns);
  return t;
}

class KernelSyncTest : public KernelTest {};

TEST_F(KernelSyncTest, SatisfiedWaitsResetSynchronisationEventsOnly) {
  const uint32_t sync_ev = guest_alloc(16), notify_ev = guest_alloc(16);
  // The second argument picks the type, 1 for synchronisation and 0 for notification; the third is
  // the initial state, so both events start clear.
  KeInitializeEvent(sync_ev, 1, 0);
  KeInitializeEvent(notify_ev, 0, 0);
  // A zero interval turns a wait into a poll, so this single-threaded test cannot block on a clear
  // event.
  const uint32_t zero = timeout_of(0);
  EXPECT_EQ(KeWaitForSingleObject(sync_ev, 0, 0, 0, zero), STATUS_TIMEOUT);
  // The result is the previous state, 0 here because the timed-out wait changed nothing.
  EXPECT_EQ(KeSetEvent(sync_ev, 0, 0), 0);
  EXPECT_EQ(KeSetEvent(notify_ev, 0, 0), 0);
  EXPECT_EQ(KeWaitForSingleObject(sync_ev, 0, 0, 0, zero), STATUS_SUCCESS);
  EXPECT_EQ(guest_read<int32_t>(sync_ev + 4), 0);  // reset by the wait
  EXPECT_EQ(KeWaitForSingleObject(sync_ev, 0, 0, 0, zero), STATUS_TIMEOUT);
  EXPECT_EQ(KeWaitForSingleObject(notify_ev, 0, 0, 0, zero), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(notify_ev, 0, 0, 0, zero), STATUS_SUCCESS);  // stays set
  // The previous state is still 1, which shows that the two waits above consumed nothing.
  EXPECT_EQ(KeResetEvent(notify_ev), 1);
  EXPECT_EQ(KeWaitForSingleObject(0x7FFF0000u, 0, 0, 0, zero), STATUS_INVALID_PARAMETER);
}

TEST_F(KernelSyncTest, AWaiterOnAnotherThreadIsReleasedByTheSignal) {
  const uint32_t ev = guest_alloc(16);
  KeInitializeEvent(ev, 1, 0);
  // Starts at a value that is neither success nor time-out, so a wait that never stored its result
  // cannot pass.
  std::atomic<uint32_t> result{0xFFFFFFFFu};
  std::thread waiter([&] { result = KeWaitForSingleObject(ev, 0, 0, 0, 0); });
  // Gives the waiter time to block first. If the signal comes earlier, the event stays set and the
  // wait takes it, so the expectations hold in either order.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  KeSetEvent(ev, 0, 0);
  waiter.join();
  EXPECT_EQ(result.load(), STATUS_SUCCESS);
  EXPECT_EQ(guest_read<int32_t>(ev + 4), 0);
}

TEST_F(KernelSyncTest, WaitForMultipleObjectsAnyAndAll) {
  const uint32_t a = guest_alloc(16), b = guest_alloc(16), list = guest_alloc(8);
  KeInitializeEvent(a, 1, 0);
  // Only b starts set, so the same pair fails an "all" wait and satisfies an "any" wait.
  KeInitializeEvent(b, 1, 1);
  guest_write<uint32_t>(list, a);
  guest_write<uint32_t>(list + 4, b);
  const uint32_t zero = timeout_of(0);
  EXPECT_EQ(KeWaitForMultipleObjects(2, list, 0, 0, 0, 0, zero, 0), STATUS_TIMEOUT);  // all: a is not set
  EXPECT_EQ(guest_read<int32_t>(b + 4), 1);  // nothing consumed
  // The third argument is 0 for all and 1 for any. This wait also consumes b, which is why b is
  // set again below before the second "all" wait.
  EXPECT_EQ(KeWaitForMultipleObjects(2, list, 1, 0, 0, 0, zero, 0), 1u);  // any: index of b
  KeSetEvent(a, 0, 0);
  KeSetEvent(b, 0, 0);
  EXPECT_EQ(KeWaitForMultipleObjects(2, list, 0, 0, 0, 0, zero, 0), STATUS_SUCCESS);
  EXPECT_EQ(guest_read<int32_t>(a + 4), 0);
  EXPECT_EQ(guest_read<int32_t>(b + 4), 0);
}

TEST_F(KernelSyncTest, HandlesNameKernelObjectsUntilClosed) {
  const uint32_t out = guest_alloc(4), obj_out = guest_alloc(4);
  ASSERT_EQ(NtCreateEvent(out, 0, 1, 0), STATUS_SUCCESS);
  const uint32_t h = guest_read<uint32_t>(out);
  EXPECT_TRUE(is_guest_handle(h));
  EXPECT_EQ(NtSetEvent(h, 0), STATUS_SUCCESS);
  // This wait takes the signal of the synchronisation event, so the next one has to run out its
  // time.
  EXPECT_EQ(NtWaitForSingleObject(h, 0, timeout_of(0)), STATUS_SUCCESS);
  EXPECT_EQ(NtWaitForSingleObject(h, 0, timeout_of(-10000)), STATUS_TIMEOUT);  // 1 ms
  EXPECT_EQ(ObReferenceObjectByHandle(h, 0, obj_out), STATUS_SUCCESS);
  const uint32_t obj = guest_read<uint32_t>(obj_out);
  EXPECT_EQ(guest_read<uint8_t>(obj), DISPATCH_EVENT_SYNCHRONIZATION);
  EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
  // The reference keeps the object alive after the handle is gone.
  EXPECT_EQ(KeSetEvent(obj, 0, 0), 0);
  EXPECT_EQ(NtSetEvent(h, 0), STATUS_INVALID_HANDLE);
  EXPECT_EQ(ObReferenceObjectByHandle(h, 0, obj_out), STATUS_INVALID_HANDLE);
  // A failed lookup clears the output word; it held obj from the earlier successful call.
  EXPECT_EQ(guest_read<uint32_t>(obj_out), 0u);

  // Semaphores count.
  ASSERT_EQ(NtCreateSemaphore(out, 0, 1, 2), STATUS_SUCCESS);
  // Created with count 1 and limit 2. One wait takes it to 0, the release of 2 fills it to 2, and
  // one more would make 3, which is refused.
  const uint32_t s = guest_read<uint32_t>(out);
  EXPECT_EQ(NtWaitForSingleObject(s, 0, timeout_of(0)), STATUS_SUCCESS);
  EXPECT_EQ(NtWaitForSingleObject(s, 0, timeout_of(0)), STATUS_TIMEOUT);
  EXPECT_EQ(NtReleaseSemaphore(s, 2, 0), STATUS_SUCCESS);
  EXPECT_EQ(NtReleaseSemaphore(s, 1, 0), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
  EXPECT_EQ(NtClose(s), STATUS_SUCCESS);
}

TEST_F(KernelSyncTest, HandleTableHoldsItsCapacityThenRefuses) {
  HandleEntry e;
  e.kind = HandleKind::Device;
  uint32_t first = 0, last = 0;
  for (uint32_t i = 0; i < GUEST_HANDLE_CAPACITY; ++i) {
    last = guest_handle_insert(e);
    ASSERT_NE(last, 0u);
    if (!first) first = last;
  }
  // Handles are 0x48000000 plus a one-based index, so these exact values need a table that is
  // empty when the test starts.
  EXPECT_EQ(first, 0x48000001u);
  EXPECT_EQ(last, 0x48000000u | GUEST_HANDLE_CAPACITY);
  LogCapture log;
  EXPECT_EQ(guest_handle_insert(e), 0u);
  EXPECT_EQ(log.count("handle table full"), 1u);
  // This frees the only slot in a full table, so the next insert has to return the same handle.
  EXPECT_TRUE(guest_handle_close(0x48000005u));
  EXPECT_EQ(guest_handle_insert(e), 0x48000005u);  // the freed entry is reused
}

// A guest thread routine: records its thread object and TIB, signals the event it is given.
std::atomic<uint32_t> g_thread_obj{0}, g_thread_tib{0}, g_thread_esp{0};
void guest_thread_body(uint32_t event) {
  g_thread_obj = KeGetCurrentThread();
  g_thread_tib = guest_regs().fs_base;
  g_thread_esp = guest_regs().esp;
  // Signals last, so that whoever sees the event set also finds the three values stored.
  KeSetEvent(event, 0, 0);
}
// Provides guest_thread_body_routine_word(), the guest-side word that the tests pass as the start
// routine.
GUEST_ROUTINE_SYNTHETIC(guest_thread_body, stdcall);

// Ends the thread from inside its routine, so the exit status comes from this call and not from a
// normal return.
void guest_thread_exits(uint32_t status) { PsTerminateSystemThread(status); }
GUEST_ROUTINE_SYNTHETIC(guest_thread_exits, stdcall);

TEST_F(KernelSyncTest, GuestThreadsRunOnTheirOwnStackAndSignalTheirObjectAtTheEnd) {
  const uint32_t ev = guest_alloc(16), out = guest_alloc(4), obj_out = guest_alloc(4);
  KeInitializeEvent(ev, 0, 0);
  // Clears what an earlier run may have left, so the comparison below cannot match a stale object.
  g_thread_obj = 0;
  // The routine word is followed by the argument the routine receives, here ev.
  ASSERT_EQ(PsCreateSystemThreadEx(out, 0, 0x10000, 0, 0, guest_thread_body_routine_word(), ev, 0, 0, 0),
            STATUS_SUCCESS);
  const uint32_t h = guest_read<uint32_t>(out);
  EXPECT_EQ(NtWaitForSingleObject(h, 0, 0), STATUS_SUCCESS);  // the thread object is signalled at its end
  EXPECT_EQ(guest_read<int32_t>(ev + 4), 1);
  ASSERT_EQ(ObReferenceObjectByHandle(h, 0, obj_out), STATUS_SUCCESS);
  EXPECT_EQ(g_thread_obj.load(), guest_read<uint32_t>(obj_out));
  EXPECT_NE(g_thread_tib.load(), guest_regs().fs_base);  // its own TIB
  EXPECT_NE(g_thread_tib.load(), GUEST_FS_TEMPLATE);
  // Half-open range of the calling thread's stack: lo is its lowest address and hi lies just past
  // the end.
  const GuestRange mine{guest_cpu().stack_base, guest_cpu().stack_base + guest_cpu().stack_size};
  EXPECT_FALSE(g_thread_esp.load() >= mine.lo && g_thread_esp.load() < mine.hi);  // its own stack
  // Read after the thread has ended but before its handle is closed, so the TIB contents must
  // outlast the run.
  EXPECT_EQ(guest_read<uint32_t>(g_thread_tib.load() + offsetof(GuestTib, current_thread)), g_thread_obj.load());
  EXPECT_EQ(NtClose(h), STATUS_SUCCESS);

  // A thread that ends itself reports its status.
  ASSERT_EQ(PsCreateSystemThreadEx(out, 0, 0, 0, 0, guest_thread_exits_routine_word(), 0x55, 0, 0, 0),
            STATUS_SUCCESS);
  const uint32_t h2 = guest_read<uint32_t>(out);
  EXPECT_EQ(NtWaitForSingleObject(h2, 0, 0), STATUS_SUCCESS);
  ASSERT_EQ(ObReferenceObjectByHandle(h2, 0, obj_out), STATUS_SUCCESS);
  // Two reads: obj_out holds the address of the thread object, and the status is a field inside
  // that object.
  EXPECT_EQ(guest_read<uint32_t>(guest_read<uint32_t>(obj_out) + offsetof(GuestThreadRecord, exit_status)), 0x55u);
}

TEST_F(KernelSyncTest, TheFirstThreadRunsInlineOnTheCallingThread) {
  const uint32_t ev = guest_alloc(16), out = guest_alloc(4);
  KeInitializeEvent(ev, 0, 0);
  // Must come before the creation it affects, and is used up by it: the second thread below is not
  // inline.
  kernel_threads_set_first_inline(true);
  const uint32_t esp0 = guest_regs().esp;
  ASSERT_EQ(PsCreateSystemThreadEx(out, 0, 0, 0, 0, guest_thread_body_routine_word(), ev, 0, 0, 0), STATUS_SUCCESS);
  // It has already run, on this thread's stack and TIB.
  EXPECT_EQ(guest_read<int32_t>(ev + 4), 1);
  EXPECT_EQ(g_thread_tib.load(), guest_regs().fs_base);
  // The stack grows downwards, so a routine called on this stack sees a lower esp; the next check
  // shows that the call gave all of it back.
  EXPECT_LT(g_thread_esp.load(), esp0);
  EXPECT_EQ(guest_regs().esp, esp0);
  EXPECT_EQ(kernel_current_thread_object(), 0u);
  // The next one gets a host thread of its own.
  KeResetEvent(ev);
  ASSERT_EQ(PsCreateSystemThreadEx(out, 0, 0, 0, 0, guest_thread_body_routine_word(), ev, 0, 0, 0), STATUS_SUCCESS);
  // This thread runs concurrently, so its TIB value may be read only after the wait.
  EXPECT_EQ(NtWaitForSingleObject(guest_read<uint32_t>(out), 0, 0), STATUS_SUCCESS);
  EXPECT_NE(g_thread_tib.load(), guest_regs().fs_base);
}

TEST_F(KernelSyncTest, DelayExecutionChecksItsInterval) {
  // A null interval address is refused here, whereas the waits take it as no limit.
  EXPECT_EQ(KeDelayExecutionThread(1, 0, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(KeDelayExecutionThread(1, 0, timeout_of(0)), STATUS_SUCCESS);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(KeDelayExecutionThread(1, 0, timeout_of(-20000)), STATUS_SUCCESS);  // 2 ms
  // Only a lower bound is checked, since the host may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2));
}

// Under a test's kernel clock, time-outs and delays end when that clock reaches them: a clock that
// stands still holds a 1 ms time-out and a 1 ms delay for as long as it stands, and moving it on
// by exactly their length ends both.
std::atomic<uint64_t> g_held_clock_ms{0};

TEST_F(KernelSyncTest, TimeOutsAndDelaysRunOnATestsKernelClock) {
  g_held_clock_ms = 5000;
  kernel_set_clock([] { return g_held_clock_ms.load(); });
  const uint32_t ev = guest_alloc(16), wait_timeout = timeout_of(-10000), delay = timeout_of(-10000);
  KeInitializeEvent(ev, 1, 0);
  std::atomic<uint32_t> waited{0xFFFFFFFFu}, delayed{0xFFFFFFFFu};
  std::thread waiter([&] { waited = KeWaitForSingleObject(ev, 0, 0, 0, wait_timeout); });
  std::thread sleeper([&] { delayed = KeDelayExecutionThread(1, 0, delay); });
  // On the host's clock both would have ended after 1 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(waited.load(), 0xFFFFFFFFu);
  EXPECT_EQ(delayed.load(), 0xFFFFFFFFu);
  // Moves the clock from 5000 to 5001, exactly the 1 ms both asked for. The sleep above also lets
  // both threads take their deadlines at 5000; one starting after this step would be due at 5002
  // and its join would not return.
  g_held_clock_ms += 1;
  waiter.join();
  sleeper.join();
  EXPECT_EQ(waited.load(), STATUS_TIMEOUT);
  EXPECT_EQ(delayed.load(), STATUS_SUCCESS);
  // The clock is shared kernel state, so it is taken out only after both threads that depend on it
  // have been joined.
  kernel_set_clock(nullptr);
}

}  // namespace
