/*
 * Creates guest threads, ends them, and serves the calls that resume them or access their priority
 * fields. PsCreateSystemThreadEx allocates the guest object, ties it to a shared KernelThread and
 * runs the routine on a new host thread, or on the caller's own when the one-shot inline flag is
 * set. Both paths go through run_guest_routine, which turns a termination exception into an exit
 * status, and then finish, which signals the object. Shutdown empties the thread list and joins or
 * detaches the hosts.
 */
#include "kernel/kernel_threads.h"

#include <chrono>
#include <memory>
#include <vector>

#include "kernel/guest_handle.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "platform/platform.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
// Thrown by PsTerminateSystemThread to leave the guest routine; caught where the thread began.
struct GuestThreadExit {
  uint32_t status;
};

// `mutex` guards `threads` alone; the two atomics are used without it. Entries stay in the list
// after their thread has ended and leave it at shutdown.
struct ThreadState {
  std::mutex mutex;
  std::vector<std::shared_ptr<KernelThread>> threads;
  std::atomic<uint32_t> next_id{1};
  std::atomic<bool> first_inline{false};
};
ThreadState g_threads;
thread_local uint32_t t_thread_object = 0;

// Processor-block fields of a TIB so that guest code finds its current thread through fs.
void link_tib(uint32_t tib, uint32_t object) {
  if (!tib || tib == GUEST_FS_TEMPLATE || !guest_mapped(tib, 0x40)) return;
  guest_tib_link_pcr(tib);
  guest_write<uint32_t>(tib + offsetof(GuestTib, current_thread), object);
}

// Runs the thread's guest routine on the calling thread; returns the exit status.
uint32_t run_guest_routine(uint32_t context1, uint32_t context2, uint32_t system_routine) {
  // The exception unwinds host frames but knows nothing of the guest stack pointer, so that is
  // saved here for the handler.
  const uint32_t esp = guest_regs().esp;
  try {
    // With a system routine, both contexts are its arguments; without one, context1 is itself the
    // routine's address and context2 its single argument.
    if (system_routine) guest_call<void>(system_routine, guest_conv_stdcall, context1, context2);
    else guest_call<void>(context1, guest_conv_stdcall, context2);
    return 0;
  } catch (const GuestThreadExit& e) {
    guest_regs().esp = esp;  // the guest frames between here and the exit are abandoned
    return e.status;
  }
}

// The exit status goes in before the signal, because a waiter may read it as soon as it wakes.
// `finished` tells shutdown that a join will be short.
void finish(KernelThread& t, uint32_t status) {
  guest_write<uint32_t>(t.object + offsetof(GuestThreadRecord, exit_status), status);
  t.finished.store(true);
  dispatcher_signal(t.object, 1);
  klog(KLogLevel::Info, KLogCat::THREAD, "thread %u ended (status 0x%08X)", t.id, status);
}

// Null for an unknown handle or one of another kind. The pointer carries no reference: the handle
// entry, the thread list or the host thread must keep the record alive.
KernelThread* thread_of_handle(uint32_t handle) {
  HandleEntry e;
  if (!guest_handle_lookup(handle, e) || e.kind != HandleKind::Thread) return nullptr;
  return e.thread.get();
}
}  // namespace

uint32_t kernel_current_thread_object() { return t_thread_object; }
void kernel_threads_set_first_inline(bool inline_first) { g_threads.first_inline.store(inline_first); }

uint32_t kernel_thread_count() {
  std::lock_guard<std::mutex> lock(g_threads.mutex);
  return static_cast<uint32_t>(g_threads.threads.size());
}

uint32_t PsCreateSystemThreadEx(uint32_t handle_out, uint32_t extra_size, uint32_t stack_size, uint32_t,
                                uint32_t id_out, uint32_t context1, uint32_t context2, uint32_t suspended,
                                uint32_t, uint32_t system_routine) {
  if (!system_routine && !context1) return STATUS_INVALID_PARAMETER;
  if (extra_size > 0x10000) return STATUS_INVALID_PARAMETER;
  const uint32_t object = xbox_HeapAlloc(sizeof(GuestThreadRecord) + extra_size, GUEST_HEAP_ZERO_MEMORY);
  if (!object) return STATUS_INSUFFICIENT_RESOURCES;
  DispatcherHeader& h = guest_ref<DispatcherHeader>(object);
  h.type = DISPATCH_THREAD;
  h.size = static_cast<uint8_t>(sizeof(GuestThreadRecord) / 4);
  h.wait_list_flink = h.wait_list_blink = object + 8;
  object_track(object);
  auto t = std::make_shared<KernelThread>();
  t->object = object;
  t->id = g_threads.next_id.fetch_add(1);
  t->suspend_count = suspended ? 1 : 0;
  guest_write<uint32_t>(object + offsetof(GuestThreadRecord, unique_thread), t->id);
  guest_write<int32_t>(object + offsetof(GuestThreadRecord, priority), 8);
  uint32_t handle = 0;
  if (handle_out) {
    HandleEntry e;
    e.kind = HandleKind::Thread;
    e.object = object;
    e.thread = t;
    // The handle entry needs a reference besides the one that tracking gave the object, so a
    // failed insert has to drop two.
    object_reference(object);
    handle = guest_handle_insert(e);
    if (!handle) {
      object_dereference(object);
      object_dereference(object);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    guest_write<uint32_t>(handle_out, handle);
  }
  if (id_out && guest_mapped(id_out, 4)) guest_write<uint32_t>(id_out, t->id);
  {
    std::lock_guard<std::mutex> lock(g_threads.mutex);
    // Listed before the routine can start, so that KeResumeThread finds a thread created
    // suspended. The failure returns above leave no entry behind.
    g_threads.threads.push_back(t);
  }
  klog(KLogLevel::Info, KLogCat::THREAD, "thread %u: routine 0x%08X context 0x%08X system 0x%08X", t->id,
       context1, context2, system_routine);

  // The exchange clears the flag as it reads it, so threads that the main routine creates in turn
  // get hosts of their own. On this path the call returns when the routine ends, and `suspended`
  // does not hold it back.
  if (g_threads.first_inline.exchange(false)) {
    // The first thread is the title's main thread: it runs here, on the boot thread.
    const uint32_t saved = t_thread_object;
    t_thread_object = object;
    link_tib(guest_regs().fs_base, object);
    const uint32_t status = run_guest_routine(context1, context2, system_routine);
    finish(*t, status);
    t_thread_object = saved;
    return STATUS_SUCCESS;
  }

  // Small requests, zero included, get the standard size. Larger ones round up to a 4 KB page:
  // 0x401001, if above that size, becomes 0x402000.
  const uint32_t stack = stack_size < GUEST_THREAD_STACK_SIZE ? GUEST_THREAD_STACK_SIZE
                                                               : ((stack_size + 0xFFF) & ~0xFFFu);
  // The lambda's copy keeps the record alive even after the handle is closed and shutdown has
  // emptied the list.
  std::shared_ptr<KernelThread> keep = t;
  t->host = OwnedThread("guest thread", "kernel", [keep, stack, context1, context2, system_routine]() {
    plat::set_thread_name("guest thread");
    {
      std::unique_lock<std::mutex> lock(keep->mutex);
      // A thread created suspended waits here, before it takes a guest stack. Shutdown zeroes the
      // count too, so a thread that was never resumed then starts its routine.
      keep->cv.wait(lock, [&] { return keep->suspend_count <= 0; });
    }
    if (!guest_thread_attach(stack)) {
      log_line("  [KERNEL] thread %u: no guest stack or TIB; the thread ends at once", keep->id);
      // Signalled although the routine never ran, or a thread waiting on this object would stay
      // blocked.
      finish(*keep, STATUS_INSUFFICIENT_RESOURCES);
      return;
    }
    t_thread_object = keep->object;
    link_tib(guest_regs().fs_base, keep->object);
    const uint32_t status = run_guest_routine(context1, context2, system_routine);
    finish(*keep, status);
    t_thread_object = 0;
    guest_thread_detach();
  });
  return STATUS_SUCCESS;
}

uint32_t PsCreateSystemThread(uint32_t handle_out, uint32_t id_out, uint32_t routine, uint32_t context,
                              uint32_t debug_stack) {
  return PsCreateSystemThreadEx(handle_out, 0, 0, 0, id_out, routine, context, 0, debug_stack, 0);
}

// Does not return to the guest on a kernel-started thread: run_guest_routine catches the exception
// on the same host thread. Elsewhere nothing would catch it, hence the test.
void PsTerminateSystemThread(uint32_t status) {
  if (!t_thread_object) {
    log_line("  [KERNEL] PsTerminateSystemThread on a thread the kernel did not start: ignored");
    return;
  }
  throw GuestThreadExit{status};
}

uint32_t KeGetCurrentThread() { return t_thread_object; }

uint32_t NtResumeThread(uint32_t handle, uint32_t previous_out) {
  KernelThread* t = thread_of_handle(handle);
  if (!t) return STATUS_INVALID_HANDLE;
  int prev;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    prev = t->suspend_count;
    // The count stops at zero. For a thread created suspended, the first resume reports 1 and
    // releases it; a second reports 0 and changes nothing.
    if (t->suspend_count > 0) --t->suspend_count;
  }
  t->cv.notify_all();
  if (previous_out) guest_write<uint32_t>(previous_out, static_cast<uint32_t>(prev));
  return STATUS_SUCCESS;
}

uint32_t NtSuspendThread(uint32_t handle, uint32_t previous_out) {
  // A running host thread cannot be stopped safely at an arbitrary point; only a thread that
  // has not started yet stays held.
  KernelThread* t = thread_of_handle(handle);
  if (!t) return STATUS_INVALID_HANDLE;
  if (previous_out) guest_write<uint32_t>(previous_out, 0);
  klog(KLogLevel::Warn, KLogCat::THREAD, "NtSuspendThread(%u): running threads are not suspended", t->id);
  return STATUS_SUCCESS;
}

uint32_t KeResumeThread(uint32_t thread) {
  std::shared_ptr<KernelThread> t;
  {
    std::lock_guard<std::mutex> lock(g_threads.mutex);
    for (auto& x : g_threads.threads)
      if (x->object == thread) t = x;
  }
  if (!t) return 0;
  int prev;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    prev = t->suspend_count;
    if (t->suspend_count > 0) --t->suspend_count;
  }
  t->cv.notify_all();
  return static_cast<uint32_t>(prev);
}

int32_t KeSetBasePriorityThread(uint32_t thread, int32_t increment) {
  if (!thread || !guest_mapped(thread, sizeof(GuestThreadRecord))) return 0;
  const int32_t prev = guest_read<int32_t>(thread + offsetof(GuestThreadRecord, base_priority));
  // The value is just recorded in the guest's record; the host thread's scheduling is not touched.
  guest_write<int32_t>(thread + offsetof(GuestThreadRecord, base_priority), increment);
  return prev;
}

int32_t KeSetPriorityThread(uint32_t thread, int32_t priority) {
  if (!thread || !guest_mapped(thread, sizeof(GuestThreadRecord))) return 0;
  const int32_t prev = guest_read<int32_t>(thread + offsetof(GuestThreadRecord, priority));
  guest_write<int32_t>(thread + offsetof(GuestThreadRecord, priority), priority);
  return prev;
}

int32_t KeQueryBasePriorityThread(uint32_t thread) {
  if (!thread || !guest_mapped(thread, sizeof(GuestThreadRecord))) return 0;
  return guest_read<int32_t>(thread + offsetof(GuestThreadRecord, base_priority));
}

uint32_t KeSetDisableBoostThread(uint32_t, uint32_t) { return 0; }

void kernel_threads_shutdown(uint32_t timeout_ms) {
  std::vector<std::shared_ptr<KernelThread>> threads;
  {
    std::lock_guard<std::mutex> lock(g_threads.mutex);
    // Swapped out so that the list lock is not held during the waits below, when ending threads
    // may still need it. The timeout applies to each thread: three stuck ones at 500 ms take about
    // 1.5 s.
    threads.swap(g_threads.threads);
  }
  for (auto& t : threads) {
    {
      std::lock_guard<std::mutex> lock(t->mutex);
      t->suspend_count = 0;
    }
    t->cv.notify_all();
    // The inline thread has no host of its own to join.
    if (!t->host.joinable()) continue;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!t->finished.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (t->finished.load()) t->host.join();
    else t->host.detach();  // a guest thread that never ends (the process is going away)
  }
  g_threads.first_inline.store(false);
}

KERNEL_EXPORT(PsCreateSystemThreadEx);
KERNEL_EXPORT(PsCreateSystemThread);
KERNEL_EXPORT(PsTerminateSystemThread);
KERNEL_EXPORT(KeGetCurrentThread);
KERNEL_EXPORT(NtResumeThread);
KERNEL_EXPORT(NtSuspendThread);
KERNEL_EXPORT(KeResumeThread);
KERNEL_EXPORT(KeSetBasePriorityThread);
KERNEL_EXPORT(KeSetPriorityThread);
KERNEL_EXPORT(KeQueryBasePriorityThread);
KERNEL_EXPORT(KeSetDisableBoostThread);
