// Guest threads: each runs on its own host thread with its own guest stack, TIB (with the
// image's TLS copy) and thread object; the first thread the title creates runs inline on the
// boot thread, which becomes the game's main thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "runtime/guest_thread_block.h"
#include "runtime/owned_thread.h"

// Guest thread object: a dispatcher header (type 6, signalled when the thread ends) followed by
// the fields the guest reads; the unique thread id sits where the system library reads it.
// The thread object is a GuestThreadRecord; the TIB a GuestTib (runtime/guest_thread_block.h).

struct KernelThread {
  OwnedThread host;
  uint32_t object = 0;  // guest thread object
  uint32_t id = 0;
  std::mutex mutex;
  std::condition_variable cv;
  int suspend_count = 0;
  std::atomic<bool> finished{false};
};

uint32_t PsCreateSystemThreadEx(uint32_t handle_out, uint32_t extra_size, uint32_t stack_size, uint32_t tls_size,
                                uint32_t id_out, uint32_t context1, uint32_t context2, uint32_t suspended,
                                uint32_t debug_stack, uint32_t system_routine);
uint32_t PsCreateSystemThread(uint32_t handle_out, uint32_t id_out, uint32_t routine, uint32_t context,
                              uint32_t debug_stack);
void PsTerminateSystemThread(uint32_t status);
uint32_t KeGetCurrentThread();
uint32_t NtResumeThread(uint32_t handle, uint32_t previous_out);
uint32_t NtSuspendThread(uint32_t handle, uint32_t previous_out);
uint32_t KeResumeThread(uint32_t thread);
int32_t KeSetBasePriorityThread(uint32_t thread, int32_t increment);
int32_t KeSetPriorityThread(uint32_t thread, int32_t priority);
int32_t KeQueryBasePriorityThread(uint32_t thread);
uint32_t KeSetDisableBoostThread(uint32_t thread, uint32_t disable);

// The calling thread's guest thread object (0 for a thread the kernel did not create).
uint32_t kernel_current_thread_object();
// Whether the next thread creation runs inline on the calling thread (start-up sets it).
void kernel_threads_set_first_inline(bool inline_first);
// Waits for every guest thread to end (up to `timeout_ms` each); detaches the rest.
void kernel_threads_shutdown(uint32_t timeout_ms);
uint32_t kernel_thread_count();
