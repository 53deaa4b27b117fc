// DPCs, kernel timers, the tick count and the 60 Hz vertical blank, served by one host thread
// (the timer/DPC thread). DPC and timer routines run there at DISPATCH_LEVEL under the
// interrupt gate.
#pragma once
#include <cstdint>

#include "kernel/kernel_records.h"

constexpr uint32_t DPC_QUEUE_SIZE = 64;
constexpr uint32_t TIMER_TABLE_SIZE = 32;

// The size of a timer record, for the callers that allocate one.
constexpr uint32_t KTIMER_SIZE = sizeof(GuestTimer);

void KeInitializeDpc(uint32_t dpc, uint32_t routine, uint32_t context);
uint32_t KeInsertQueueDpc(uint32_t dpc, uint32_t argument1, uint32_t argument2);
uint32_t KeRemoveQueueDpc(uint32_t dpc);
void KeInitializeTimerEx(uint32_t timer, uint32_t type);
uint32_t KeSetTimer(uint32_t timer, int64_t due, uint32_t dpc);
uint32_t KeSetTimerEx(uint32_t timer, int64_t due, int32_t period, uint32_t dpc);
uint32_t KeCancelTimer(uint32_t timer);

// The clock the timer thread schedules by, in milliseconds (tests install a fake one). While a
// test's clock is installed, the kernel's timed waits (wait time-outs, delays) and the emulated
// USB controller's hot-plug timing run on it too, so that a test moves time on instead of
// waiting for it.
using KernelClockMs = uint64_t (*)();
void kernel_set_clock(KernelClockMs clock);  // null: the host monotonic clock
uint64_t kernel_clock_ms();
bool kernel_clock_replaced();  // whether a test's clock is installed

// Vertical blanks counted by the timer thread. (Posting the NV2A side's blank interrupt is an
// open seam: it joins the GPU port when the NV2A side builds it.)
uint64_t vblank_count();

// The timer/DPC thread.
bool kernel_timer_thread_start();
void kernel_timer_thread_stop();
// Wakes the thread for a pass now; the pass counter lets tests wait for a pass to complete.
void kernel_timer_kick();
uint64_t kernel_timer_pass_count();
// Waits until `passes` more passes have completed (false when none came within timeout_ms).
bool kernel_timer_wait_passes(uint64_t passes, uint32_t timeout_ms);
// Host thread id of the timer thread (0 when it is not running).
uint32_t kernel_timer_thread_id();
// Runs the queued DPCs on the calling thread under the gate (the gate's last release does it).
void dpc_run_queued_here();
uint32_t dpc_queue_length();

void kernel_timers_reset();
