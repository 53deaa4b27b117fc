// Console system library: Win32-style file calls over the kernel's file routines, with the
// thread's last-error word, overlapped requests served by an I/O worker, and replacing writes
// that go to a temporary file moved into place when the handle closes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kernel/kernel_paths.h"

// The guest's overlapped record: two words for the system (status and bytes moved, laid out as
// the kernel's I/O status block), the 64-bit file offset and the completion event.
struct OverlappedRecord {
  uint32_t internal;       // status: STATUS_PENDING while the request waits
  uint32_t internal_high;  // bytes moved
  uint32_t offset;
  uint32_t offset_high;
  uint32_t event;  // event handle signalled on completion (0 = none)
};
static_assert(sizeof(OverlappedRecord) == 20);
static_assert(offsetof(OverlappedRecord, offset) == 8);
static_assert(offsetof(OverlappedRecord, event) == 16);

// Status of a request that CancelIo or a close ended.
constexpr uint32_t STATUS_CANCELLED = 0xC0000120u;

// Stdcall guest routines (guest pointers as addresses). Failures return -1 / 0 as Win32 does and
// set the last-error word.
uint32_t sysapi_open_file(uint32_t path, uint32_t access, uint32_t share, uint32_t security, uint32_t disposition,
                          uint32_t flags, uint32_t template_file);
uint32_t sysapi_read_file(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out, uint32_t overlapped);
uint32_t sysapi_write_file(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out, uint32_t overlapped);
uint32_t sysapi_set_file_pointer(uint32_t handle, int32_t distance, uint32_t high_inout, uint32_t method);
uint32_t sysapi_close_handle(uint32_t handle);
uint32_t sysapi_get_file_size(uint32_t handle, uint32_t high_out);
uint32_t sysapi_get_file_size_ex(uint32_t handle, uint32_t size_out);
uint32_t sysapi_get_file_times(uint32_t handle, uint32_t creation_out, uint32_t access_out, uint32_t write_out);
uint32_t sysapi_get_overlapped_result(uint32_t handle, uint32_t overlapped, uint32_t count_out, uint32_t wait);
uint32_t sysapi_cancel_io(uint32_t handle);
uint32_t sysapi_set_file_cache_size(uint32_t bytes);
uint32_t sysapi_get_disk_free_space(uint32_t root, uint32_t available_out, uint32_t total_out, uint32_t free_out);
uint32_t sysapi_get_disk_cluster_size(uint32_t root);

// The host folder of the guest root path (a drive or folder) at `root`, with the guest text;
// 0, or the error word: 1167 for a memory unit that is not mounted, 3 for a folder that is not
// there, 87 for an unreadable path.
uint32_t sysapi_resolve_root(uint32_t root, TranslatedPath& out, std::string& guest);

// The file-system cache size last set (whole 4096-byte pages).
uint32_t sysapi_file_cache_size();

// The I/O worker that completes overlapped requests in the order they were made. Until it runs,
// requests wait for sysapi_io_pump or a waiting sysapi_get_overlapped_result.
void sysapi_io_worker_start();
void sysapi_io_worker_stop();
// Completes the oldest waiting request on the calling thread; false when none waits.
bool sysapi_io_pump();
uint32_t sysapi_io_queue_length();
// Tests: a routine each serving thread calls with the request's handle after taking it and
// before running it (to hold one mid-flight); empty for none.
void sysapi_io_set_serve_hook(std::function<void(uint32_t)> hook);
// Stops the worker, cancels every waiting request and forgets the handles' open modes (tests,
// shut-down).
void sysapi_file_io_reset();
// What the guest window's release does: stops the worker and drops the waiting requests and the
// handles' open modes without completing them (their buffers, records and handles were the
// window's), so the next window serves none of them. The cache size set stays.
void sysapi_file_io_forget();

// Synthetic guest routine words of the routines without a documented address.
