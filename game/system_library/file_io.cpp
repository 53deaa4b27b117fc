/*
 * Provides Win32-style file calls to the guest on top of the kernel's Nt routines. Opening a file
 * records its mode by handle; transfer uses that mode either to run a read or write at once or to
 * queue it. Queued requests are served through pump_matching by the worker thread, by
 * sysapi_io_pump or by a caller waiting for a result. Closing cancels what is queued, closes the
 * kernel handle and then moves a replacing write into place. The queue, the requests in flight and
 * the modes share one mutex, which is released before kernel calls and guest record writes.
 */
#include "game/system_library/file_io.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "game/system_library/system_library_state.h"
#include "game/system_library/guest_text.h"
#include "game/system_library/last_error.h"
#include "game/system_library/memory_units.h"
#include "game/system_library/system_library_constants.h"
#include "kernel/guest_handle.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_sync.h"
#include "platform/platform.h"
#include "platform/platform_storage.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace fs = std::filesystem;

namespace {
// Kernel create dispositions and options.
constexpr uint32_t NT_FILE_CREATE = 2, NT_FILE_OPEN = 1, NT_FILE_OPEN_IF = 3, NT_FILE_OVERWRITE = 4,
                   NT_FILE_OVERWRITE_IF = 5;
constexpr uint32_t NT_FILE_SYNCHRONOUS_IO = 0x20, NT_FILE_NON_DIRECTORY_FILE = 0x40;
// The class fixes the length passed to query_info: basic is 40 bytes beginning with the times,
// standard is 24 with the file size at byte 8, and position is a single 8-byte offset.
constexpr uint32_t INFO_BASIC = 4, INFO_STANDARD = 5, INFO_POSITION = 14;
// Suffix of the temporary file a replacing write goes to until its handle closes.
constexpr const char* REPLACE_SUFFIX = ".~new";

FileIoState& st() { return file_io_state(); }

// Sets the last error and hands back the caller's failure value, so a check can fail in one
// return: 0 for calls that return a flag, INVALID_HANDLE_VALUE for opens and positions.
uint32_t fail(uint32_t error, uint32_t result) {
  set_last_error(error);
  return result;
}
uint32_t fail_status(uint32_t status, uint32_t result) {
  // Cancellation gets its own error word here; other statuses go through the common translation.
  if (status == STATUS_CANCELLED) set_last_error(ERROR_OPERATION_ABORTED);
  else set_last_error_from_status(status);
  return result;
}

// An attributes record naming `guest` on the calling thread's guest stack.
uint32_t stack_attributes(GuestStackFrame& frame, const std::string& guest) {
  // The frame is the caller's, so the string and the record stay valid until the caller's frame
  // ends, which must be after the kernel call.
  const uint32_t str = stack_ansi_string(frame, guest);
  const uint32_t oa = frame.alloc(sizeof(GuestObjectAttributes));
  if (!str || !oa) return 0;
  guest_write<GuestObjectAttributes>(oa, {0, str, 0x40});
  return oa;
}

// Returns the new handle, or 0 with the reason in status. A guest stack with no room is reported
// the same way, so callers have one failure path.
uint32_t nt_open(const std::string& guest, uint32_t access, uint32_t nt_disposition, uint32_t share, bool overlapped,
                 uint32_t& status) {
  GuestStackFrame frame;
  const uint32_t oa = stack_attributes(frame, guest);
  const uint32_t handle_out = frame.alloc(4);
  const uint32_t iosb = frame.alloc(sizeof(GuestIoStatusBlock));
  if (!oa || !handle_out || !iosb) {
    status = STATUS_NO_MEMORY;
    return 0;
  }
  // Handles opened without the overlapped flag get the synchronous option, which makes the kernel
  // keep a file position for them; transfer relies on it when no record gives an offset.
  const uint32_t options = NT_FILE_NON_DIRECTORY_FILE | (overlapped ? 0 : NT_FILE_SYNCHRONOUS_IO);
  status = NtCreateFile(handle_out, access, oa, iosb, 0, 0x80, share, nt_disposition, options);
  return status == STATUS_SUCCESS ? guest_read<uint32_t>(handle_out) : 0;
}

// The out buffer must hold length bytes and is written just on success, so callers have to check
// the status before reading it.
uint32_t query_info(uint32_t handle, uint32_t info_class, uint32_t length, uint8_t* out) {
  GuestStackFrame frame;
  const uint32_t info = frame.alloc(length, 8);
  const uint32_t iosb = frame.alloc(sizeof(GuestIoStatusBlock));
  if (!info || !iosb) return STATUS_NO_MEMORY;
  const uint32_t s = NtQueryInformationFile(handle, iosb, info, length, info_class);
  if (s == STATUS_SUCCESS) std::memcpy(out, g2h(info), length);
  return s;
}

void write_u64(uint32_t addr, uint64_t v) {
  // A zero address means the caller does not want that value.
  if (addr) guest_write<uint64_t>(addr, v);
}

void complete_cancelled(const IoRequest& r) {
  // The status and count are written before the event is set, so a guest thread woken by the event
  // finds the final result.
  guest_write<uint32_t>(r.overlapped + offsetof(OverlappedRecord, internal), STATUS_CANCELLED);
  guest_write<uint32_t>(r.overlapped + offsetof(OverlappedRecord, internal_high), 0);
  const uint32_t event = guest_read<uint32_t>(r.overlapped + offsetof(OverlappedRecord, event));
  if (event) NtSetEvent(event, 0);
}

// Runs one request through the kernel: the overlapped record doubles as its status block and
// its offset words as the byte offset; the kernel signals the event.
void run_request(const IoRequest& r) {
  const uint32_t event = guest_read<uint32_t>(r.overlapped + offsetof(OverlappedRecord, event));
  const uint32_t off = r.overlapped + offsetof(OverlappedRecord, offset);
  const uint32_t s = r.write ? NtWriteFile(r.handle, event, 0, 0, r.overlapped, r.buffer, r.count, off)
                             : NtReadFile(r.handle, event, 0, 0, r.overlapped, r.buffer, r.count, off);
  if (s == STATUS_INVALID_HANDLE) {  // the kernel leaves the record alone for a closed handle
    // Without this write the record would stay at STATUS_PENDING and sysapi_get_overlapped_result
    // would go on reporting the request as incomplete.
    guest_write<uint32_t>(r.overlapped, s);
    guest_write<uint32_t>(r.overlapped + 4, 0);
  }
}

// Takes the oldest request (of `handle`, or of any handle for 0) and runs it.
bool pump_matching(uint32_t handle) {
  FileIoState& s = st();
  IoRequest r;
  std::function<void(uint32_t)> hook;
  {
    // The request moves from the queue to the in-flight list under one lock, so other threads find
    // its record in one of the two until it is finished. The hook is copied here so that it can
    // run unlocked while another thread replaces it.
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.queue.begin();
    while (it != s.queue.end() && handle && it->handle != handle) ++it;
    if (it == s.queue.end()) return false;
    r = *it;
    s.queue.erase(it);
    s.in_flight.push_back(r);
    hook = s.serve_hook;
  }
  if (hook) hook(r.handle);
  run_request(r);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The record's address identifies the request, so a guest record must not back two requests at
    // the same time.
    s.in_flight.erase(std::find_if(s.in_flight.begin(), s.in_flight.end(),
                                   [&](const IoRequest& f) { return f.overlapped == r.overlapped; }));
  }
  // Wakes the threads in cancel_requests and sysapi_get_overlapped_result that wait for this
  // request to leave the in-flight list.
  s.cv.notify_all();
  return true;
}

// Whether no request of `handle` is being served (the state's mutex held).
bool none_in_flight(const FileIoState& s, uint32_t handle) {
  return std::none_of(s.in_flight.begin(), s.in_flight.end(), [&](const IoRequest& r) { return r.handle == handle; });
}
// Whether a request of `list` (the queue, or the requests being served) is the one of the record
// at `overlapped` (the state's mutex held).
template <class List>
bool holds_record(const List& list, uint32_t overlapped) {
  return std::any_of(list.begin(), list.end(), [&](const IoRequest& r) { return r.overlapped == overlapped; });
}

// Cancels the waiting requests of a handle and waits for the one being served to finish, so
// that nothing touches the guest's buffers for it afterwards.
void cancel_requests(uint32_t handle) {
  FileIoState& s = st();
  std::deque<IoRequest> cancelled;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
      if (it->handle == handle) {
        cancelled.push_back(*it);
        it = s.queue.erase(it);
      } else {
        ++it;
      }
    }
    // The wait releases the mutex, which the serving thread needs to take its request off the
    // in-flight list. The cancelled records are completed after the lock is gone.
    s.cv.wait(lock, [&] { return none_in_flight(s, handle); });
  }
  for (const IoRequest& r : cancelled) complete_cancelled(r);
}

uint32_t transfer(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out, uint32_t overlapped,
                  bool write) {
  // Cleared first, so a call that fails or is queued leaves a count of 0 instead of an old value.
  if (count_out) guest_write<uint32_t>(count_out, 0);
  // A zero-byte transfer is let through without a mapped buffer.
  if (count && !guest_mapped(buffer, count)) return fail(ERROR_INVALID_PARAMETER, 0);
  if (overlapped && !guest_mapped(overlapped, sizeof(OverlappedRecord))) return fail(ERROR_INVALID_PARAMETER, 0);
  bool is_overlapped = false;
  {
    FileIoState& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A handle the library did not open (the kernel validates it) is a synchronous one.
    auto it = s.modes.find(handle);
    // Queueing needs both a handle opened as overlapped and a record. A record given for a
    // synchronous handle just supplies the offset and event for an immediate transfer.
    is_overlapped = it != s.modes.end() && it->second.overlapped;
  }
  if (overlapped && is_overlapped) {
    const uint32_t event = guest_read<uint32_t>(overlapped + offsetof(OverlappedRecord, event));
    // The event is cleared and the record marked pending before the request is queued. Done
    // afterwards, these writes could wipe out the result of a worker that had already finished it.
    if (event) NtClearEvent(event);
    guest_write<uint32_t>(overlapped + offsetof(OverlappedRecord, internal), STATUS_PENDING);
    guest_write<uint32_t>(overlapped + offsetof(OverlappedRecord, internal_high), 0);
    {
      FileIoState& s = st();
      std::lock_guard<std::mutex> lock(s.mutex);
      s.queue.push_back({handle, buffer, count, overlapped, write});
    }
    st().cv.notify_all();
    // A queued request returns 0 with ERROR_IO_PENDING, which is not a failure. The buffer and the
    // record must stay valid until the request completes or is cancelled.
    return fail(ERROR_IO_PENDING, 0);
  }
  // Synchronous: at the record's offset when one is given, else at the file position.
  GuestStackFrame frame;
  const uint32_t iosb = overlapped ? overlapped : frame.alloc(sizeof(GuestIoStatusBlock));
  if (!iosb) return fail(ERROR_NOT_ENOUGH_MEMORY, 0);
  const uint32_t off = overlapped ? overlapped + offsetof(OverlappedRecord, offset) : 0;
  const uint32_t event = overlapped ? guest_read<uint32_t>(overlapped + offsetof(OverlappedRecord, event)) : 0;
  const uint32_t s = write ? NtWriteFile(handle, event, 0, 0, iosb, buffer, count, off)
                           : NtReadFile(handle, event, 0, 0, iosb, buffer, count, off);
  // At the end of the file a plain read returns 1 with a count of 0, while a read with a record
  // returns 0 with ERROR_HANDLE_EOF.
  if (s == STATUS_END_OF_FILE && !write) {  // a read at the end succeeds with 0 bytes
    if (overlapped) return fail(ERROR_HANDLE_EOF, 0);
    return 1;
  }
  if (s != STATUS_SUCCESS) return fail_status(s, 0);
  // The second word of the status block is the byte count, which can be below the request: asking
  // for 100 bytes with 40 left gives 40.
  if (count_out) guest_write<uint32_t>(count_out, guest_read<uint32_t>(iosb + 4));
  return 1;
}

// Unknown dispositions give 0xFFFFFFFF, which the caller turns into an invalid-parameter error.
// For paths that take the replacing route, the CREATE_ALWAYS and TRUNCATE_EXISTING values are not
// used, because the temporary file has its own disposition.
uint32_t nt_disposition_of(uint32_t disposition) {
  switch (disposition) {
    case CREATE_NEW: return NT_FILE_CREATE;
    case CREATE_ALWAYS: return NT_FILE_OVERWRITE_IF;
    case OPEN_EXISTING: return NT_FILE_OPEN;
    case OPEN_ALWAYS: return NT_FILE_OPEN_IF;
    case TRUNCATE_EXISTING: return NT_FILE_OVERWRITE;
    default: return 0xFFFFFFFFu;
  }
}

}  // namespace

// Checks the path, the disposition and the memory unit's presence before it touches the kernel, so
// a refused open leaves no handle and no recorded mode. The unnamed parameters are ignored.
uint32_t sysapi_open_file(uint32_t path, uint32_t access, uint32_t share, uint32_t, uint32_t disposition,
                          uint32_t flags, uint32_t) {
  std::string guest;
  if (!guest_cstr(path, SYSAPI_MAX_PATH, guest) || guest.empty())
    return fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  const uint32_t nt_disp = nt_disposition_of(disposition);
  if (nt_disp == 0xFFFFFFFFu) return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (guest.size() >= 2 && guest[1] == ':' && memory_unit_letter_absent(guest[0]))
    return fail(ERROR_DEVICE_NOT_CONNECTED, INVALID_HANDLE_VALUE);
  TranslatedPath tp;
  const bool mapped = kernel_translate_path(guest, tp) == PathResult::Ok;
  std::error_code ec;
  // Has to be tested before the open, which may create the file; the last error set at the end
  // depends on the earlier state.
  const bool existed = mapped && fs::is_regular_file(tp.host, ec);
  const bool overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  OpenMode mode;
  mode.overlapped = overlapped;
  uint32_t status = STATUS_SUCCESS;
  uint32_t handle = 0;
  // A write that replaces the contents goes to a temporary file beside the target, moved into
  // place durably when the handle closes: neither a process that dies mid-write nor a power loss
  // leaves a damaged file.
  const bool replacing = mapped && !tp.raw_partition && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (replacing) {
    // Opening the temporary file would create it and succeed, so truncating a file that does not
    // exist must be refused here.
    if (disposition == TRUNCATE_EXISTING && !existed) return fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    // A target named save.dat is written as save.dat.~new, and opening save.dat by name meanwhile
    // still reaches the earlier contents. Write access is added because the temporary file is to
    // be overwritten whatever access the caller asked for.
    handle = nt_open(guest + REPLACE_SUFFIX, access | GENERIC_WRITE, NT_FILE_OVERWRITE_IF, share, overlapped, status);
    if (handle) {
      HandleEntry e;
      guest_handle_lookup(handle, e);
      // The host path comes from the handle's own entry. If there is none the path stays empty,
      // and sysapi_close_handle then does no move.
      mode.replace_temp = e.file ? e.file->path.host : fs::path();
      mode.replace_final = tp.host;
    }
  } else {
    handle = nt_open(guest, access, nt_disp, share, overlapped, status);
  }
  if (!handle) return fail_status(status, INVALID_HANDLE_VALUE);
  {
    FileIoState& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.modes[handle] = mode;
  }
  // The call has succeeded even when ERROR_ALREADY_EXISTS is set: as in Win32, the two
  // dispositions that may create a file report this way that it was there before.
  set_last_error(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return handle;
}

uint32_t sysapi_read_file(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out, uint32_t overlapped) {
  return transfer(handle, buffer, count, count_out, overlapped, false);
}

uint32_t sysapi_write_file(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out, uint32_t overlapped) {
  return transfer(handle, buffer, count, count_out, overlapped, true);
}

uint32_t sysapi_set_file_pointer(uint32_t handle, int32_t distance, uint32_t high_inout, uint32_t method) {
  int64_t move = distance;
  if (high_inout) {
    if (!guest_mapped(high_inout, 4)) return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // With a high word the distance is the unsigned low half of a 64-bit move; without one it is
    // signed. A distance of -16 alone moves back 16 bytes, but with a high word of 0 the same bits
    // move forward 4294967280.
    move = static_cast<int64_t>((uint64_t{guest_read<uint32_t>(high_inout)} << 32) | static_cast<uint32_t>(distance));
  }
  int64_t base = 0;
  uint8_t info[24];
  if (method == FILE_CURRENT || method == FILE_END) {
    const uint32_t s = query_info(handle, method == FILE_CURRENT ? INFO_POSITION : INFO_STANDARD,
                                  method == FILE_CURRENT ? 8 : 24, info);
    if (s != STATUS_SUCCESS) return fail_status(s, INVALID_HANDLE_VALUE);
    // The position class holds its value at byte 0, while the standard class has the file size at
    // byte 8.
    std::memcpy(&base, info + (method == FILE_CURRENT ? 0 : 8), 8);
  } else if (method != FILE_BEGIN) {
    return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  const int64_t target = base + move;
  // Refused before the kernel is called, so the file position stays where it was.
  if (target < 0) return fail(ERROR_NEGATIVE_SEEK, INVALID_HANDLE_VALUE);
  GuestStackFrame frame;
  const uint32_t pos = frame.alloc(8, 8);
  const uint32_t iosb = frame.alloc(sizeof(GuestIoStatusBlock));
  if (!pos || !iosb) return fail(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
  guest_write<int64_t>(pos, target);
  const uint32_t s = NtSetInformationFile(handle, iosb, pos, 8, INFO_POSITION);
  if (s != STATUS_SUCCESS) return fail_status(s, INVALID_HANDLE_VALUE);
  if (high_inout) guest_write<uint32_t>(high_inout, static_cast<uint32_t>(static_cast<uint64_t>(target) >> 32));
  // The low half of a valid position can equal the failure value, so a caller has to look at the
  // last error to tell them apart. A target of 0x100000010 returns 0x10 with a high word of 1.
  set_last_error(ERROR_SUCCESS);
  return static_cast<uint32_t>(target);
}

uint32_t sysapi_close_handle(uint32_t handle) {
  // Requests go first, so none is still using the handle when the kernel closes it.
  cancel_requests(handle);
  OpenMode mode;
  bool known = false;
  {
    FileIoState& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.modes.find(handle);
    if (it != s.modes.end()) {
      mode = it->second;
      known = true;
      // The mode is removed before NtClose: once closed, the handle value may be given to another
      // open, and a later erase would drop that file's mode.
      s.modes.erase(it);
    }
  }
  const uint32_t status = NtClose(handle);
  if (status != STATUS_SUCCESS) return fail_status(status, 0);
  // The move waits for NtClose, so the temporary file is complete and no longer held by this
  // handle. If it fails, the temporary file is removed and the call returns 0, although the handle
  // itself is closed.
  if (known && !mode.replace_temp.empty()) {
    std::error_code ec;
    if (!plat::replace_file_durably(mode.replace_temp, mode.replace_final, ec)) {
      log_line("[FILE] could not move %s into place (%s); the previous file is kept",
               path_text(mode.replace_final).c_str(), ec.message().c_str());
      fs::remove(mode.replace_temp, ec);
      return fail(ERROR_ACCESS_DENIED, 0);
    }
  }
  return 1;
}

uint32_t sysapi_get_file_size(uint32_t handle, uint32_t high_out) {
  uint8_t info[24];
  const uint32_t s = query_info(handle, INFO_STANDARD, 24, info);
  if (s != STATUS_SUCCESS) return fail_status(s, INVALID_HANDLE_VALUE);
  uint64_t size;
  std::memcpy(&size, info + 8, 8);
  if (high_out) guest_write<uint32_t>(high_out, static_cast<uint32_t>(size >> 32));
  // A low word of 0xFFFFFFFF can be a real size, so success clears the last error. A file of
  // 5368709120 bytes returns 0x40000000 with a high word of 1.
  set_last_error(ERROR_SUCCESS);
  return static_cast<uint32_t>(size);
}

uint32_t sysapi_get_file_size_ex(uint32_t handle, uint32_t size_out) {
  if (!size_out || !guest_mapped(size_out, 8)) return fail(ERROR_INVALID_PARAMETER, 0);
  uint8_t info[24];
  const uint32_t s = query_info(handle, INFO_STANDARD, 24, info);
  if (s != STATUS_SUCCESS) return fail_status(s, 0);
  // The whole 64-bit size goes out in one piece, so the return value is a plain success flag and
  // needs no last-error check.
  std::memcpy(g2h(size_out), info + 8, 8);
  return 1;
}

uint32_t sysapi_get_file_times(uint32_t handle, uint32_t creation_out, uint32_t access_out, uint32_t write_out) {
  uint8_t info[40];
  const uint32_t s = query_info(handle, INFO_BASIC, 40, info);
  if (s != STATUS_SUCCESS) return fail_status(s, 0);
  uint64_t t[3];
  // The first 24 bytes are the creation, last access and last write times, 8 bytes apiece; the
  // rest of the record is not used.
  std::memcpy(t, info, sizeof t);
  write_u64(creation_out, t[0]);
  write_u64(access_out, t[1]);
  write_u64(write_out, t[2]);
  return 1;
}

uint32_t sysapi_get_overlapped_result(uint32_t handle, uint32_t overlapped, uint32_t count_out, uint32_t wait) {
  if (!overlapped || !guest_mapped(overlapped, sizeof(OverlappedRecord))) return fail(ERROR_INVALID_PARAMETER, 0);
  FileIoState& s = st();
  // Waiting, serve this handle's requests here while the record's own still waits (the oldest
  // first, so it comes in order). The record is read only once nothing writes it: a request of
  // it being served is waited for even by a call that does not wait, as it ends by itself.
  const auto waiting = [&] {
    std::lock_guard<std::mutex> lock(s.mutex);
    return holds_record(s.queue, overlapped);
  };
  // Serving on the calling thread lets a wait finish even when no worker runs. The loop ends when
  // the record has left the queue, perhaps taken by another thread, and the wait below covers that
  // case.
  if (wait)
    while (waiting() && pump_matching(handle)) {
    }
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.cv.wait(lock, [&] { return !holds_record(s.in_flight, overlapped); });
  }
  const OverlappedRecord rec = guest_read<OverlappedRecord>(overlapped);
  // Still pending at this point means the request is waiting in the queue, as after a call that
  // does not wait; the guest gets 0 with ERROR_IO_INCOMPLETE and may ask again.
  if (rec.internal == STATUS_PENDING) return fail(ERROR_IO_INCOMPLETE, 0);
  // The count is written before the status is tested, so a failed request also reports how many
  // bytes it moved.
  if (count_out) guest_write<uint32_t>(count_out, rec.internal_high);
  if (rec.internal != STATUS_SUCCESS) return fail_status(rec.internal, 0);
  return 1;
}

uint32_t sysapi_cancel_io(uint32_t handle) {
  HandleEntry e;
  // cancel_requests accepts any number and finds nothing for an unknown one, so an invalid handle
  // has to be caught here.
  if (!guest_handle_lookup(handle, e)) return fail(ERROR_INVALID_HANDLE, 0);
  cancel_requests(handle);
  return 1;
}

uint32_t sysapi_set_file_cache_size(uint32_t bytes) {
  // Rounds up to whole pages: 0 stays 0, and one byte over a page gives two pages. The sum is made
  // in 64 bits so that a size near 4 GB is refused below instead of wrapping to a small one.
  const uint64_t rounded = (uint64_t{bytes} + FILE_CACHE_PAGE - 1) / FILE_CACHE_PAGE * FILE_CACHE_PAGE;
  if (rounded > 0xFFFFFFFFull) return fail(ERROR_INVALID_PARAMETER, 0);
  std::lock_guard<std::mutex> lock(st().mutex);
  st().cache_size = static_cast<uint32_t>(rounded);
  return 1;
}

uint32_t sysapi_file_cache_size() {
  std::lock_guard<std::mutex> lock(st().mutex);
  return st().cache_size;
}

// The host folder of a root path, or an error word (1167 for a memory unit that is not there).
uint32_t sysapi_resolve_root(uint32_t root, TranslatedPath& out, std::string& guest) {
  // Returns the error word without setting the last error; that is left to the callers. The path
  // must name an existing folder, as a file is answered with ERROR_PATH_NOT_FOUND.
  if (!guest_cstr(root, SYSAPI_MAX_PATH, guest)) return ERROR_INVALID_PARAMETER;
  if (guest.size() >= 2 && guest[1] == ':' && memory_unit_letter_absent(guest[0])) return ERROR_DEVICE_NOT_CONNECTED;
  if (kernel_translate_path(guest, out) != PathResult::Ok) return ERROR_PATH_NOT_FOUND;
  std::error_code ec;
  if (!fs::is_directory(out.host, ec)) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

uint32_t sysapi_get_disk_free_space(uint32_t root, uint32_t available_out, uint32_t total_out, uint32_t free_out) {
  TranslatedPath tp;
  std::string guest;
  const uint32_t err = sysapi_resolve_root(root, tp, guest);
  if (err != ERROR_SUCCESS) return fail(err, 0);
  std::error_code ec;
  const fs::space_info space = fs::space(tp.host, ec);
  if (ec) return fail(ERROR_PATH_NOT_FOUND, 0);
  // The available figure is what an ordinary process may use and can be smaller than the free
  // figure. Any of the three addresses may be 0.
  write_u64(available_out, space.available);
  write_u64(total_out, space.capacity);
  write_u64(free_out, space.free);
  return 1;
}

uint32_t sysapi_get_disk_cluster_size(uint32_t root) {
  TranslatedPath tp;
  std::string guest;
  const uint32_t err = sysapi_resolve_root(root, tp, guest);
  if (err != ERROR_SUCCESS) return fail(err, 0);
  // The size is a constant for any root, but the root must still resolve, so 0 means failure.
  return DISK_CLUSTER_BYTES;
}

// Serves one request of any handle on the calling thread and returns false when the queue is
// empty, so a caller can drain the queue without the worker.
bool sysapi_io_pump() { return pump_matching(0); }

// The hook runs on the serving thread, without the mutex, before the transfer. Its request already
// counts as in flight, so a hook that closes or cancels that same handle would wait for itself.
void sysapi_io_set_serve_hook(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(st().mutex);
  st().serve_hook = std::move(hook);
}

uint32_t sysapi_io_queue_length() {
  std::lock_guard<std::mutex> lock(st().mutex);
  return static_cast<uint32_t>(st().queue.size());
}

void sysapi_io_worker_start() {
  FileIoState& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A second start is ignored while a worker exists, so one thread at most is owned by the state.
  if (s.worker.joinable()) return;
  s.stop = false;
  s.worker = std::thread([] {
    plat::set_thread_name("file io");
    FileIoState& w = st();
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(w.mutex);
        w.cv.wait(lock, [&] { return w.stop || !w.queue.empty(); });
        // Stop is tested before any work, so requests still waiting stay in the queue for whoever
        // stopped the worker.
        if (w.stop) return;
      }
      // Another thread may have emptied the queue since the lock was released; the pump then
      // returns false and the loop waits again.
      pump_matching(0);
    }
  });
}

void sysapi_io_worker_stop() {
  FileIoState& s = st();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Set under the mutex so the worker cannot miss it between testing its condition and going to
    // sleep. The join comes after the lock is released, because the worker needs the mutex to wake
    // and leave.
    s.stop = true;
  }
  s.cv.notify_all();
  if (s.worker.joinable()) s.worker.join();
}

namespace {
// Stops the worker and takes the waiting requests out of the queue; the handles' open modes go.
std::deque<IoRequest> stop_and_take_requests() {
  // The worker is joined first, so it no longer takes requests while the queue is swapped out.
  sysapi_io_worker_stop();
  FileIoState& s = st();
  std::deque<IoRequest> left;
  std::lock_guard<std::mutex> lock(s.mutex);
  left.swap(s.queue);
  s.modes.clear();
  s.stop = false;
  return left;
}
}  // namespace

// Requests that were still waiting are completed as cancelled, so guest threads waiting on their
// events wake up. This is skipped when no guest memory is mapped, since the records live there.
void sysapi_file_io_reset() {
  const std::deque<IoRequest> left = stop_and_take_requests();
  {
    std::lock_guard<std::mutex> lock(st().mutex);
    st().cache_size = 0;
  }
  if (g_guest_base)
    for (const IoRequest& r : left) complete_cancelled(r);
}

// Drops the waiting requests without writing their records or setting their events, for use when
// guest memory must not be touched; the cache size is also kept.
void sysapi_file_io_forget() { stop_and_take_requests(); }
