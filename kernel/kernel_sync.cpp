/*
 * Implements the guest's events, semaphores, mutants and waits on top of one host mutex and one
 * condition variable. An object's state lives in its guest-memory header: releasing calls change
 * it under the mutex and then wake all waiters, and each waiter tests its own objects again in
 * wait_objects. The Nt calls turn handles into object addresses and share the Ke calls' code or
 * the same wait loop. Objects allocated here carry a reference count on the host side and are
 * freed when it reaches zero. The registrations at the end connect the routines to their ordinals.
 */
#include "kernel/kernel_sync.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "kernel/guest_handle.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_threads.h"
#include "kernel/kernel_timers.h"
#include "platform/platform.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
using Clock = std::chrono::steady_clock;

// All objects share one condition variable, so wake-ups use notify_all: notify_one could wake a
// thread that waits for a different object and leave the right one asleep.
struct SyncState {
  std::mutex mutex;  // the dispatcher lock: every signal state changes under it
  std::condition_variable cv;
  std::unordered_map<uint32_t, uint32_t> refs;  // objects the kernel allocated -> references
  uint64_t generation = 0;                      // bumped by kernel_sync_reset (wakes waiters)
};
SyncState g_sync;

// Added to the host's system time in 100 ns units to put it on the scale of the guest's absolute
// time-outs.
constexpr uint64_t kEpochOffset = 116444736000000000ull;

DispatcherHeader& header(uint32_t object) { return guest_ref<DispatcherHeader>(object); }

// Identity stored as a mutant's owner. A thread without a guest thread object uses its host id
// with the top bit set, which keeps the result non-zero; 0 is reserved for "no owner".
uint32_t thread_owner_id() {
  const uint32_t t = kernel_current_thread_object();
  return t ? t : (0x80000000u | plat::current_thread_id());
}

// Whether a wait on `object` can be satisfied now; when `consume`, applies the side effect
// (a synchronisation event or timer resets, a semaphore counts down, a mutant is owned).
bool satisfiable(uint32_t object) {
  // This only tests; the side effects are in consume, and both must run under one hold of the lock
  // so that no other waiter takes the object in between. A mutant also satisfies its present
  // owner, whose state is 0 or lower, which permits recursive waits.
  DispatcherHeader& h = header(object);
  if (h.type == DISPATCH_MUTANT) {
    const KernelMutant& m = guest_ref<KernelMutant>(object);
    return h.signal_state > 0 || m.owner_thread == thread_owner_id();
  }
  return h.signal_state > 0;
}

// Applies what a successful wait does to the object; call it only after satisfiable returned true
// under the same lock. Notification events and other types without a case keep their state, so one
// signal can release many waiters.
void consume(uint32_t object) {
  DispatcherHeader& h = header(object);
  switch (h.type) {
    case DISPATCH_EVENT_SYNCHRONIZATION:
    case DISPATCH_TIMER_SYNCHRONIZATION: h.signal_state = 0; break;
    case DISPATCH_SEMAPHORE: h.signal_state -= 1; break;
    case DISPATCH_MUTANT: {
      KernelMutant& m = guest_ref<KernelMutant>(object);
      // The state falls by one per acquisition: a free mutant goes from 1 to 0, and a second wait
      // by the owner takes it to -1. KeReleaseMutant counts the same steps back up.
      h.signal_state -= 1;
      m.owner_thread = thread_owner_id();
      break;
    }
    default: break;
  }
}

// When a timed wait ends: a point of the host's steady clock, or, while a test's kernel clock
// is installed, a time of that clock (which the wait watches in short slices of real time).
struct Deadline {
  Clock::time_point host;
  bool kernel_clock = false;
  uint64_t kernel_ms = 0;

  bool passed() const { return kernel_clock ? kernel_clock_ms() >= kernel_ms : Clock::now() >= host; }
  // Waits on `cv` until notified or the deadline; true when it has passed.
  bool wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock) const {
    // False means "look at the objects again", whether the cause was a signal or a spurious
    // wake-up. The clock is checked as well, so true is returned only once the deadline has really
    // passed.
    if (!kernel_clock) return cv.wait_until(lock, host) == std::cv_status::timeout && Clock::now() >= host;
    // Nothing notifies the condition variable when a replaced clock moves, so the wait wakes each
    // millisecond to read it.
    cv.wait_for(lock, std::chrono::milliseconds(1));
    return passed();
  }
  // Sleeps the calling thread until the deadline.
  void sleep() const {
    if (!kernel_clock) {
      std::this_thread::sleep_until(host);
      return;
    }
    while (!passed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// Takes a relative, non-negative wait in 100 ns units. The kernel clock counts whole milliseconds
// and is rounded up, so a short wait does not end early: 10001 units become (10001 + 9999) / 10000
// = 2 ms. The host clock gets microseconds, rounded down: the same 10001 units become 1000 us.
Deadline deadline_after(int64_t wait_100ns) {
  Deadline d;
  if (kernel_clock_replaced()) {
    d.kernel_clock = true;
    d.kernel_ms = kernel_clock_ms() + static_cast<uint64_t>((wait_100ns + 9999) / 10000);
  } else {
    d.host = Clock::now() + std::chrono::microseconds(wait_100ns / 10);
  }
  return d;
}

// Deadline of a guest time-out (address of a 64-bit value in 100 ns units; 0: none).
bool deadline_of(uint32_t timeout, Deadline& deadline) {
  if (!timeout) return false;
  if (!guest_mapped(timeout, 8)) {
    // A time-out the guest cannot have meant: do not block forever on it, poll once instead.
    klog(KLogLevel::Warn, KLogCat::SYNC, "time-out at unmapped 0x%08X taken as 0", timeout);
    deadline = deadline_after(0);
    return true;
  }
  const int64_t v = guest_read<int64_t>(timeout);
  int64_t wait_100ns;
  if (v <= 0) {
    wait_100ns = -v;
  } else {
    const int64_t now_sys = static_cast<int64_t>(kEpochOffset) +
                            std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                    .count() * 10;
    wait_100ns = v > now_sys ? v - now_sys : 0;
  }
  deadline = deadline_after(wait_100ns);
  return true;
}

// Null and unmapped addresses are both refused, so callers can form a guest reference after this
// check.
bool object_ok(uint32_t object, uint32_t size) { return object && guest_mapped(object, size); }

// Waits for all (wait_all) or any of `objects`; returns the status.
thread_local bool warned_raised_wait = false;

// Core of every blocking wait. The objects are tested before any sleep, so a zero time-out still
// succeeds on a signalled object. The lock is held from the test until the condition variable
// releases it, so a signal made under the lock cannot slip in between and be lost. Callers must
// have resolved the addresses already; none is validated here.
uint32_t wait_objects(const uint32_t* objects, uint32_t count, bool wait_all, uint32_t timeout) {
  Deadline deadline;
  const bool timed = deadline_of(timeout, deadline);
  std::unique_lock<std::mutex> lock(g_sync.mutex);
  // Remembered under the lock, so only a reset that happens after this wait began ends it; waits
  // started after a reset run normally.
  const uint64_t gen = g_sync.generation;
  for (;;) {
    if (wait_all) {
      // All objects are tested before the first is consumed. If one is not ready, none has been
      // changed and the thread holds nothing while it sleeps.
      bool all = true;
      for (uint32_t i = 0; i < count && all; ++i) all = satisfiable(objects[i]);
      if (all) {
        for (uint32_t i = 0; i < count; ++i) consume(objects[i]);
        return STATUS_SUCCESS;
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        // The lowest index wins when several are ready, and only that object is consumed: with
        // objects 1 and 2 signalled the result is STATUS_SUCCESS + 1 and object 2 stays signalled.
        if (satisfiable(objects[i])) {
          consume(objects[i]);
          return STATUS_SUCCESS + i;
        }
      }
    }
    // Checked after the objects, so a wait that can be satisfied still succeeds during a reset.
    if (g_sync.generation != gen) return STATUS_TIMEOUT;  // the kernel is shutting down
    // Polls whose deadline has passed are left out because they cannot hang. The flag is per
    // thread, so each thread warns at most once.
    if (!warned_raised_wait && (!timed || !deadline.passed()) && irq_gate_enabled() && irq_gate_held_by_me()) {
      // This thread holds the interrupt gate: DPCs and interrupt routines cannot run until it
      // leaves it, so a wait for something they signal never ends.
      warned_raised_wait = true;
      klog(KLogLevel::Warn, KLogCat::SYNC, "wait inside the interrupt gate at IRQL %u", guest_cpu().irql);
      log_line("  [KERNEL] a guest thread waits inside the interrupt gate (IRQL %u): DPCs and interrupts wait for it",
               guest_cpu().irql);
    }
    if (timed) {
      if (deadline.wait(g_sync.cv, lock)) {
        // One last look: a signal may have come with the time-out.
        for (uint32_t i = 0; i < count; ++i)
          if (!wait_all && satisfiable(objects[i])) {
            consume(objects[i]);
            return STATUS_SUCCESS + i;
          }
        return STATUS_TIMEOUT;
      }
    } else {
      g_sync.cv.wait(lock);
    }
  }
}

// Writes a fresh header, discarding any earlier state. The size is stored in 32-bit words, so a
// 16-byte event is recorded as 4; `state` is the initial signal state, or the count for a
// semaphore.
void init_header(uint32_t object, uint8_t type, uint8_t size_bytes, int32_t state) {
  DispatcherHeader& h = header(object);
  h.type = type;
  h.absolute = 0;
  h.size = static_cast<uint8_t>(size_bytes / 4);
  h.inserted = 0;
  h.signal_state = state;
  h.wait_list_flink = h.wait_list_blink = object + 8;  // an empty list points at itself
}

// Allocates a zeroed object, gives it one reference, which belongs to the new handle, and writes
// the handle to the guest. Nothing is allocated if there is nowhere to store the handle.
uint32_t create_object_handle(uint32_t handle_out, HandleKind kind, uint32_t size, uint8_t type, int32_t state) {
  if (!handle_out) return STATUS_INVALID_PARAMETER;
  const uint32_t obj = xbox_HeapAlloc(size, GUEST_HEAP_ZERO_MEMORY);
  if (!obj) return STATUS_INSUFFICIENT_RESOURCES;
  init_header(obj, type, static_cast<uint8_t>(size), state);
  // Must come before the handle insertion: if that fails, object_dereference finds the count of 1,
  // drops it to 0 and frees the memory. An untracked object would not be freed.
  object_track(obj);
  HandleEntry e;
  e.kind = kind;
  e.object = obj;
  const uint32_t h = guest_handle_insert(e);
  if (!h) {
    object_dereference(obj);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  guest_write<uint32_t>(handle_out, h);
  return STATUS_SUCCESS;
}

// Yields 0 both for an unknown handle and for one of another kind, so passing a semaphore handle
// to NtSetEvent gives STATUS_INVALID_HANDLE.
uint32_t handle_object(uint32_t handle, HandleKind kind) {
  HandleEntry e;
  if (!guest_handle_lookup(handle, e) || e.kind != kind) return 0;
  return e.object;
}
}  // namespace

// ---------------------------------------------------------------- host side
void dispatcher_signal(uint32_t object, int32_t state) {
  {
    std::lock_guard<std::mutex> lock(g_sync.mutex);
    // Sets the exact state given, so host code can clear an object as well as signal it. The
    // address is not checked here: it must be a mapped dispatcher object.
    header(object).signal_state = state;
  }
  g_sync.cv.notify_all();
}

// Accepts a guest handle, the current-thread pseudo handle or a plain object address, and returns
// the object address or 0. File, directory and device handles also return 0 but set `immediate`,
// so a caller must test that flag before treating 0 as an error.
uint32_t resolve_wait_object(uint32_t h, bool* immediate) {
  if (immediate) *immediate = false;
  if (is_guest_handle(h)) {
    HandleEntry e;
    if (!guest_handle_lookup(h, e)) return 0;
    if (e.kind == HandleKind::File || e.kind == HandleKind::Directory || e.kind == HandleKind::Device) {
      if (immediate) *immediate = true;
      return 0;
    }
    return e.object;
  }
  if (h == 0xFFFFFFFEu) return kernel_current_thread_object();  // the current thread
  return object_ok(h, sizeof(DispatcherHeader)) ? h : 0;
}

// Starts the count at 1 for the creator. Only tracked objects are counted; those the guest placed
// in its own memory have no entry, and referencing or dereferencing them has no effect.
void object_track(uint32_t object) {
  std::lock_guard<std::mutex> lock(g_sync.mutex);
  g_sync.refs[object] = 1;
}

void object_reference(uint32_t object) {
  std::lock_guard<std::mutex> lock(g_sync.mutex);
  auto it = g_sync.refs.find(object);
  if (it != g_sync.refs.end()) ++it->second;
}

void object_dereference(uint32_t object) {
  bool free_it = false;
  {
    std::lock_guard<std::mutex> lock(g_sync.mutex);
    auto it = g_sync.refs.find(object);
    if (it != g_sync.refs.end() && --it->second == 0) {
      // The entry goes before the memory does, so when the heap hands the same address out again,
      // object_track starts a new count that this call cannot disturb. The heap call itself runs
      // outside the dispatcher lock.
      g_sync.refs.erase(it);
      free_it = true;
    }
  }
  if (free_it) xbox_HeapFree(object);
}

// Ends the waits in progress: each woken thread sees the changed generation and returns
// STATUS_TIMEOUT unless its objects are ready. The reference table is emptied without freeing the
// objects, so a later dereference of an old address does nothing.
void kernel_sync_reset() {
  {
    std::lock_guard<std::mutex> lock(g_sync.mutex);
    g_sync.refs.clear();
    ++g_sync.generation;
  }
  g_sync.cv.notify_all();
}

// ---------------------------------------------------------------- events
void KeInitializeEvent(uint32_t event, uint32_t type, uint32_t state) {
  // Type 1 resets itself when a wait succeeds; any other value makes an event that stays signalled
  // until it is reset. Any non-zero initial state is stored as 1.
  if (!object_ok(event, 16)) return;
  init_header(event, type == 1 ? DISPATCH_EVENT_SYNCHRONIZATION : DISPATCH_EVENT_NOTIFICATION, 16, state ? 1 : 0);
}

// Returns the state before the set, and 0 also for a bad address. Setting a signalled event leaves
// it at 1, so repeated sets do not add up.
int32_t KeSetEvent(uint32_t event, uint32_t, uint32_t) {
  if (!object_ok(event, 16)) return 0;
  int32_t prev;
  {
    std::lock_guard<std::mutex> lock(g_sync.mutex);
    prev = header(event).signal_state;
    header(event).signal_state = 1;
  }
  g_sync.cv.notify_all();
  return prev;
}

int32_t KeResetEvent(uint32_t event) {
  if (!object_ok(event, 16)) return 0;
  std::lock_guard<std::mutex> lock(g_sync.mutex);
  const int32_t prev = header(event).signal_state;
  header(event).signal_state = 0;
  return prev;
}

int32_t KePulseEvent(uint32_t event, uint32_t increment, uint32_t wait) {
  // Waiters blocked right now are released by the set; the event is then reset. A waiter that
  // has not re-checked yet may miss the pulse, as it may on the console.
  const int32_t prev = KeSetEvent(event, increment, wait);
  // The lock is free between the set and the reset, and the yield offers woken waiters a chance to
  // take it and see the signal.
  std::this_thread::yield();
  KeResetEvent(event);
  return prev;
}

// ---------------------------------------------------------------- semaphores and mutants
void KeInitializeSemaphore(uint32_t semaphore, int32_t count, int32_t limit) {
  if (!object_ok(semaphore, sizeof(KernelSemaphore))) return;
  init_header(semaphore, DISPATCH_SEMAPHORE, sizeof(KernelSemaphore), count);
  guest_ref<KernelSemaphore>(semaphore).limit = limit;
}

// Adds `adjustment` to the count and returns the old count. A refusal returns -1 and changes
// nothing, which cannot be confused with a count of zero or more.
int32_t KeReleaseSemaphore(uint32_t semaphore, uint32_t, int32_t adjustment, uint32_t) {
  if (!object_ok(semaphore, sizeof(KernelSemaphore))) return 0;
  int32_t prev;
  {
    std::lock_guard<std::mutex> lock(g_sync.mutex);
    KernelSemaphore& s = guest_ref<KernelSemaphore>(semaphore);
    prev = s.header.signal_state;
    // The sum is made in 64 bits so that a large adjustment cannot wrap past the limit check. With
    // count 2 and limit 3, an adjustment of 1 is accepted and 2 is refused.
    if (adjustment <= 0 || int64_t{prev} + adjustment > s.limit) return -1;
    s.header.signal_state = prev + adjustment;
  }
  g_sync.cv.notify_all();
  return prev;
}

void KeInitializeMutant(uint32_t mutant, uint32_t initial_owner) {
  if (!object_ok(mutant, sizeof(KernelMutant))) return;
  // State 1 means free and 0 means held once. An initially owned mutant therefore starts at 0 with
  // the calling thread as owner, just as if that thread had waited for it.
  init_header(mutant, DISPATCH_MUTANT, sizeof(KernelMutant), initial_owner ? 0 : 1);
  KernelMutant& m = guest_ref<KernelMutant>(mutant);
  m.owner_thread = initial_owner ? thread_owner_id() : 0;
  m.abandoned = 0;
}

int32_t KeReleaseMutant(uint32_t mutant, uint32_t, uint32_t, uint32_t) {
  if (!object_ok(mutant, sizeof(KernelMutant))) return 0;
  int32_t prev;
  {
    std::lock_guard<std::mutex> lock(g_sync.mutex);
    KernelMutant& m = guest_ref<KernelMutant>(mutant);
    prev = m.header.signal_state;
    // A thread that is not the owner changes nothing, yet gets the old state back like a
    // successful caller. NtReleaseMutant therefore checks ownership itself to report an error.
    if (m.owner_thread != thread_owner_id()) return prev;
    // Undoes one acquisition. An owner that waited twice is at -1: the first release gives 0 and
    // it still owns the mutant, the second gives 1 and clears the owner so that others can take
    // it.
    if (++m.header.signal_state > 0) {
      m.header.signal_state = 1;
      m.owner_thread = 0;
    }
  }
  g_sync.cv.notify_all();
  return prev;
}

// ---------------------------------------------------------------- waits
uint32_t KeWaitForSingleObject(uint32_t object, uint32_t, uint32_t, uint32_t, uint32_t timeout) {
  if (!object_ok(object, sizeof(DispatcherHeader))) {
    klog(KLogLevel::Warn, KLogCat::SYNC, "KeWaitForSingleObject on bad object 0x%08X", object);
    return STATUS_INVALID_PARAMETER;
  }
  return wait_objects(&object, 1, false, timeout);
}

uint32_t KeWaitForMultipleObjects(uint32_t count, uint32_t objects, uint32_t wait_type, uint32_t, uint32_t,
                                  uint32_t, uint32_t timeout, uint32_t) {
  // The limit of 64 matches the size of `list` and also keeps count * 4 from overflowing.
  if (count == 0 || count > 64 || !object_ok(objects, count * 4)) return STATUS_INVALID_PARAMETER;
  uint32_t list[64];
  for (uint32_t i = 0; i < count; ++i) {
    // Every address is copied and checked before the wait starts, so a bad entry fails the call
    // without consuming any object.
    list[i] = guest_read<uint32_t>(objects + 4 * i);
    if (!object_ok(list[i], sizeof(DispatcherHeader))) return STATUS_INVALID_PARAMETER;
  }
  return wait_objects(list, count, wait_type == 0, timeout);
}

// The interval is read like a wait's time-out: negative is relative, positive is an absolute
// system time, and zero only yields the processor. Unlike a wait, it has no "forever" form, so a
// null address is an error.
uint32_t KeDelayExecutionThread(uint32_t, uint32_t, uint32_t interval) {
  if (!interval || !guest_mapped(interval, 8)) return STATUS_INVALID_PARAMETER;
  const int64_t v = guest_read<int64_t>(interval);
  int64_t wait_100ns = v < 0 ? -v : 0;
  if (v > 0) {
    Deadline deadline;
    // The address was checked above, so this always fills in the deadline; an absolute time
    // already past makes the sleep end at once.
    deadline_of(interval, deadline);
    deadline.sleep();
    return STATUS_SUCCESS;
  }
  if (wait_100ns == 0) {
    std::this_thread::yield();
    return STATUS_SUCCESS;
  }
  if (kernel_clock_replaced()) {
    deadline_after(wait_100ns).sleep();
    return STATUS_SUCCESS;
  }
  // Whole milliseconds and the remainder are added separately: 25005 units give 2 ms plus 5005 /
  // 10 = 500 us, and the last half microsecond is dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_100ns / 10000) +
                              std::chrono::microseconds((wait_100ns % 10000) / 10));
  return STATUS_SUCCESS;
}

uint32_t NtYieldExecution() {
  std::this_thread::yield();
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- handle-based calls
uint32_t NtCreateEvent(uint32_t handle_out, uint32_t, uint32_t type, uint32_t initial_state) {
  return create_object_handle(handle_out, HandleKind::Event, 16,
                              type == 1 ? DISPATCH_EVENT_SYNCHRONIZATION : DISPATCH_EVENT_NOTIFICATION,
                              initial_state ? 1 : 0);
}

uint32_t NtSetEvent(uint32_t handle, uint32_t previous_out) {
  const uint32_t obj = handle_object(handle, HandleKind::Event);
  if (!obj) return STATUS_INVALID_HANDLE;
  const int32_t prev = KeSetEvent(obj, 0, 0);
  if (previous_out) guest_write<int32_t>(previous_out, prev);
  return STATUS_SUCCESS;
}

uint32_t NtClearEvent(uint32_t handle) {
  const uint32_t obj = handle_object(handle, HandleKind::Event);
  if (!obj) return STATUS_INVALID_HANDLE;
  KeResetEvent(obj);
  return STATUS_SUCCESS;
}

uint32_t NtPulseEvent(uint32_t handle, uint32_t previous_out) {
  const uint32_t obj = handle_object(handle, HandleKind::Event);
  if (!obj) return STATUS_INVALID_HANDLE;
  const int32_t prev = KePulseEvent(obj, 0, 0);
  if (previous_out) guest_write<int32_t>(previous_out, prev);
  return STATUS_SUCCESS;
}

uint32_t NtCreateSemaphore(uint32_t handle_out, uint32_t, int32_t count, int32_t limit) {
  if (limit <= 0 || count < 0 || count > limit) return STATUS_INVALID_PARAMETER;
  const uint32_t st =
      create_object_handle(handle_out, HandleKind::Semaphore, sizeof(KernelSemaphore), DISPATCH_SEMAPHORE, count);
  // The generic creation sets only the header, so the limit is stored afterwards through the
  // handle just written. Until then it is 0 from the zeroed allocation, and KeReleaseSemaphore
  // would refuse any release.
  if (st == STATUS_SUCCESS)
    guest_ref<KernelSemaphore>(handle_object(guest_read<uint32_t>(handle_out), HandleKind::Semaphore)).limit = limit;
  return st;
}

uint32_t NtReleaseSemaphore(uint32_t handle, int32_t adjustment, uint32_t previous_out) {
  const uint32_t obj = handle_object(handle, HandleKind::Semaphore);
  if (!obj) return STATUS_INVALID_HANDLE;
  const int32_t prev = KeReleaseSemaphore(obj, 0, adjustment, 0);
  // Each refusal by KeReleaseSemaphore ends up here, including an adjustment of zero or less, and
  // `previous_out` is then left untouched.
  if (prev < 0) return STATUS_SEMAPHORE_LIMIT_EXCEEDED;
  if (previous_out) guest_write<int32_t>(previous_out, prev);
  return STATUS_SUCCESS;
}

uint32_t NtCreateMutant(uint32_t handle_out, uint32_t, uint32_t initial_owner) {
  // Created free first; if the caller is to own it, the object is initialised again with this
  // thread as owner.
  const uint32_t st = create_object_handle(handle_out, HandleKind::Mutant, sizeof(KernelMutant), DISPATCH_MUTANT, 1);
  if (st == STATUS_SUCCESS && initial_owner)
    KeInitializeMutant(handle_object(guest_read<uint32_t>(handle_out), HandleKind::Mutant), 1);
  return st;
}

uint32_t NtReleaseMutant(uint32_t handle, uint32_t previous_out) {
  const uint32_t obj = handle_object(handle, HandleKind::Mutant);
  if (!obj) return STATUS_INVALID_HANDLE;
  if (guest_ref<KernelMutant>(obj).owner_thread != thread_owner_id()) return STATUS_MUTANT_NOT_OWNED;
  const int32_t prev = KeReleaseMutant(obj, 0, 0, 0);
  if (previous_out) guest_write<int32_t>(previous_out, prev);
  return STATUS_SUCCESS;
}

uint32_t NtWaitForSingleObjectEx(uint32_t handle, uint32_t, uint32_t, uint32_t timeout) {
  bool immediate = false;
  const uint32_t obj = resolve_wait_object(handle, &immediate);
  if (immediate) return STATUS_SUCCESS;
  if (!obj) return STATUS_INVALID_HANDLE;
  return wait_objects(&obj, 1, false, timeout);
}

uint32_t NtWaitForSingleObject(uint32_t handle, uint32_t alertable, uint32_t timeout) {
  // The two middle arguments are ignored by the Ex form, so only the handle and the time-out
  // affect the result.
  return NtWaitForSingleObjectEx(handle, 1, alertable, timeout);
}

uint32_t NtWaitForMultipleObjectsEx(uint32_t count, uint32_t handles, uint32_t wait_type, uint32_t, uint32_t,
                                    uint32_t timeout) {
  if (count == 0 || count > 64 || !object_ok(handles, count * 4)) return STATUS_INVALID_PARAMETER;
  uint32_t list[64];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    bool immediate = false;
    const uint32_t obj = resolve_wait_object(guest_read<uint32_t>(handles + 4 * i), &immediate);
    // An always-ready handle decides a wait for any at once, with its own index. In a wait for all
    // it adds no condition and is left out of the list.
    if (immediate && wait_type != 0) return STATUS_SUCCESS + i;
    if (immediate) continue;
    if (!obj) return STATUS_INVALID_HANDLE;
    list[n++] = obj;
  }
  // Every handle was always ready, so a wait for all is complete without touching the dispatcher
  // lock.
  if (n == 0) return STATUS_SUCCESS;
  // Entries are skipped only in a wait for all, which returns plain STATUS_SUCCESS. In a wait for
  // any, list positions equal the guest's handle positions, so the returned index needs no
  // conversion.
  return wait_objects(list, n, wait_type == 0, timeout);
}

uint32_t NtDuplicateObject(uint32_t source, uint32_t target_out, uint32_t) {
  HandleEntry e;
  if (!guest_handle_lookup(source, e)) return STATUS_INVALID_HANDLE;
  if (!target_out) return STATUS_INVALID_PARAMETER;
  // Each handle to an object owns one reference. It is taken before the insertion, so the new
  // handle is never visible without it, and given back if the insertion fails.
  if (e.object) object_reference(e.object);
  const uint32_t h = guest_handle_insert(e);
  if (!h) {
    if (e.object) object_dereference(e.object);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  guest_write<uint32_t>(target_out, h);
  return STATUS_SUCCESS;
}

uint32_t ObReferenceObjectByHandle(uint32_t handle, uint32_t, uint32_t object_out) {
  // With no `immediate` flag passed, file, directory and device handles look the same as
  // unresolved ones and end in STATUS_INVALID_HANDLE.
  const uint32_t obj = resolve_wait_object(handle, nullptr);
  if (object_out && !guest_mapped(object_out, 4)) {
    klog(KLogLevel::Warn, KLogCat::OB, "ObReferenceObjectByHandle: object variable at unmapped 0x%08X", object_out);
    return STATUS_ACCESS_VIOLATION;
  }
  // Written even when the lookup failed, so the guest's variable then holds 0. The reference is
  // added only on success.
  if (object_out) guest_write<uint32_t>(object_out, obj);
  if (!obj) {
    klog(KLogLevel::Warn, KLogCat::OB, "ObReferenceObjectByHandle: handle 0x%08X does not resolve", handle);
    return STATUS_INVALID_HANDLE;
  }
  object_reference(obj);
  return STATUS_SUCCESS;
}

uint32_t ObReferenceObjectByPointer(uint32_t object, uint32_t) {
  if (!object) return STATUS_INVALID_PARAMETER;
  object_reference(object);
  return STATUS_SUCCESS;
}

namespace {
// The argument arrives in ecx and not on the stack, which the typed adapter cannot express, so
// this routine and the next read the register themselves. Both put 0 in eax.
void bridge_ObfDereferenceObject(KernelCall& c) {
  if (c.r.ecx) object_dereference(c.r.ecx);
  c.r.eax = 0;
}
void bridge_ObfReferenceObject(KernelCall& c) {
  if (c.r.ecx) object_reference(c.r.ecx);
  c.r.eax = 0;
}
}  // namespace

// Each line registers its routine during static initialisation. The adapter derives argument order
// and stack size from the C++ signature, so a parameter the routine ignores must still stay in it:
// dropping one shifts every later argument.
KERNEL_EXPORT(KeInitializeEvent);
KERNEL_EXPORT(KeSetEvent);
KERNEL_EXPORT(KeResetEvent);
KERNEL_EXPORT(KePulseEvent);
KERNEL_EXPORT(KeInitializeSemaphore);
KERNEL_EXPORT(KeReleaseSemaphore);
KERNEL_EXPORT(KeInitializeMutant);
KERNEL_EXPORT(KeReleaseMutant);
KERNEL_EXPORT(KeWaitForSingleObject);
KERNEL_EXPORT(KeWaitForMultipleObjects);
KERNEL_EXPORT(KeDelayExecutionThread);
KERNEL_EXPORT(NtYieldExecution);
KERNEL_EXPORT(NtCreateEvent);
KERNEL_EXPORT(NtSetEvent);
KERNEL_EXPORT(NtClearEvent);
KERNEL_EXPORT(NtPulseEvent);
KERNEL_EXPORT(NtCreateSemaphore);
KERNEL_EXPORT(NtReleaseSemaphore);
KERNEL_EXPORT(NtCreateMutant);
KERNEL_EXPORT(NtReleaseMutant);
KERNEL_EXPORT(NtWaitForSingleObject);
KERNEL_EXPORT(NtWaitForSingleObjectEx);
KERNEL_EXPORT(NtWaitForMultipleObjectsEx);
KERNEL_EXPORT(NtDuplicateObject);
KERNEL_EXPORT(ObReferenceObjectByHandle);
KERNEL_EXPORT(ObReferenceObjectByPointer);
// The stack size is 0 because the only argument is in a register.
KERNEL_BRIDGE(ObfDereferenceObject, bridge_ObfDereferenceObject, 0);
KERNEL_BRIDGE(ObfReferenceObject, bridge_ObfReferenceObject, 0);
