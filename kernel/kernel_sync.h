// Dispatcher objects (events, semaphores, mutants, timers, threads), waits and object
// references. The objects live in guest memory with the console's dispatcher header; waiters
// block on one host condition variable that every signal wakes, and re-check their objects.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/kernel_records.h"

enum DispatcherType : uint8_t {
  DISPATCH_EVENT_NOTIFICATION = 0,
  DISPATCH_EVENT_SYNCHRONIZATION = 1,
  DISPATCH_MUTANT = 2,
  DISPATCH_SEMAPHORE = 5,
  DISPATCH_THREAD = 6,
  DISPATCH_TIMER_NOTIFICATION = 8,
  DISPATCH_TIMER_SYNCHRONIZATION = 9,
};

struct KernelSemaphore {
  DispatcherHeader header;
  int32_t limit;
};
struct KernelMutant {
  DispatcherHeader header;
  uint32_t list_flink, list_blink;
  uint32_t owner_thread;
  uint8_t abandoned;
  uint8_t pad[3];
};
static_assert(sizeof(KernelMutant) == 32);

// Status values shared by the kernel library.
constexpr uint32_t STATUS_SUCCESS = 0;
constexpr uint32_t STATUS_ABANDONED = 0x80;
constexpr uint32_t STATUS_ALERTED = 0x101;
constexpr uint32_t STATUS_TIMEOUT = 0x102;
constexpr uint32_t STATUS_PENDING = 0x103;
constexpr uint32_t STATUS_INVALID_HANDLE = 0xC0000008;
constexpr uint32_t STATUS_INVALID_PARAMETER = 0xC000000D;
constexpr uint32_t STATUS_NO_MEMORY = 0xC0000017;
constexpr uint32_t STATUS_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
constexpr uint32_t STATUS_SEMAPHORE_LIMIT_EXCEEDED = 0xC0000047;
constexpr uint32_t STATUS_MUTANT_NOT_OWNED = 0xC0000046;
constexpr uint32_t STATUS_OBJECT_TYPE_MISMATCH = 0xC0000024;

// Kernel-library routines (guest addresses for objects and out-parameters).
void KeInitializeEvent(uint32_t event, uint32_t type, uint32_t state);
int32_t KeSetEvent(uint32_t event, uint32_t increment, uint32_t wait);
int32_t KeResetEvent(uint32_t event);
int32_t KePulseEvent(uint32_t event, uint32_t increment, uint32_t wait);
void KeInitializeSemaphore(uint32_t semaphore, int32_t count, int32_t limit);
int32_t KeReleaseSemaphore(uint32_t semaphore, uint32_t increment, int32_t adjustment, uint32_t wait);
void KeInitializeMutant(uint32_t mutant, uint32_t initial_owner);
int32_t KeReleaseMutant(uint32_t mutant, uint32_t increment, uint32_t abandoned, uint32_t wait);
uint32_t KeWaitForSingleObject(uint32_t object, uint32_t reason, uint32_t mode, uint32_t alertable, uint32_t timeout);
uint32_t KeWaitForMultipleObjects(uint32_t count, uint32_t objects, uint32_t wait_type, uint32_t reason,
                                  uint32_t mode, uint32_t alertable, uint32_t timeout, uint32_t wait_blocks);
uint32_t KeDelayExecutionThread(uint32_t mode, uint32_t alertable, uint32_t interval);

uint32_t NtCreateEvent(uint32_t handle_out, uint32_t attributes, uint32_t type, uint32_t initial_state);
uint32_t NtSetEvent(uint32_t handle, uint32_t previous_out);
uint32_t NtClearEvent(uint32_t handle);
uint32_t NtPulseEvent(uint32_t handle, uint32_t previous_out);
uint32_t NtCreateSemaphore(uint32_t handle_out, uint32_t attributes, int32_t count, int32_t limit);
uint32_t NtReleaseSemaphore(uint32_t handle, int32_t adjustment, uint32_t previous_out);
uint32_t NtCreateMutant(uint32_t handle_out, uint32_t attributes, uint32_t initial_owner);
uint32_t NtReleaseMutant(uint32_t handle, uint32_t previous_out);
uint32_t NtWaitForSingleObject(uint32_t handle, uint32_t alertable, uint32_t timeout);
uint32_t NtWaitForSingleObjectEx(uint32_t handle, uint32_t mode, uint32_t alertable, uint32_t timeout);
uint32_t NtWaitForMultipleObjectsEx(uint32_t count, uint32_t handles, uint32_t wait_type, uint32_t mode,
                                    uint32_t alertable, uint32_t timeout);
uint32_t NtDuplicateObject(uint32_t source, uint32_t target_out, uint32_t options);
uint32_t NtYieldExecution();
uint32_t ObReferenceObjectByHandle(uint32_t handle, uint32_t object_type, uint32_t object_out);
uint32_t ObReferenceObjectByPointer(uint32_t object, uint32_t object_type);

// Host side.
// Sets the signal state of a dispatcher object and wakes waiters (timers, threads ending).
void dispatcher_signal(uint32_t object, int32_t state);
// The guest object a handle or pointer names for a wait (0 when none); `immediate` is set for
// objects that are always signalled (files).
uint32_t resolve_wait_object(uint32_t handle_or_object, bool* immediate);
// Tracks a dispatcher object that the kernel allocated (freed when its last reference goes).
void object_track(uint32_t object);
void object_reference(uint32_t object);
void object_dereference(uint32_t object);
// Wakes every waiter (shutdown) and forgets the reference counts.
void kernel_sync_reset();
