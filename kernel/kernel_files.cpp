/*
 * Serves the guest's file calls from host files. A name from an attributes record is translated to
 * a host path, NtCreateFile opens it and puts a shared KernelFile into the handle table, and the
 * handle-based calls look that object up again. They share its stream and position, which reads
 * and writes use under the file's mutex. Work finishes inside the call: the status block is filled
 * first, then the event is signaled. The game folder is kept read-only in opening, writing and
 * deleting alike.
 */
#include "kernel/kernel_files.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "kernel/guest_handle.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_video.h"
#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ports.h"

namespace fs = std::filesystem;

namespace {
// The guest passes these numbers itself, so the values are fixed. NtCreateFile refuses anything
// above FILE_OVERWRITE_IF, and its switch relies on that.
constexpr uint32_t FILE_SUPERSEDE = 0, FILE_OPEN = 1, FILE_CREATE = 2, FILE_OPEN_IF = 3, FILE_OVERWRITE = 4,
                   FILE_OVERWRITE_IF = 5;
// What happened to the file, reported in the second word of the status block after a successful
// open.
constexpr uint32_t FILE_SUPERSEDED = 0, FILE_OPENED = 1, FILE_CREATED = 2, FILE_OVERWRITTEN = 3;
constexpr uint32_t FILE_DIRECTORY_FILE = 0x1, FILE_NON_DIRECTORY_FILE = 0x40;
// One of these bits is enough to count as a write request: 0x40000000 opens for writing,
// 0x80000000 alone matches none and stays read-only.
constexpr uint32_t WRITE_ACCESS = 0x40000000u | 0x10000000u | 0x2u | 0x4u | 0x100u;  // generic write/all, data, append, attributes
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_NORMAL = 0x80;
// Distance from the Windows file time epoch to the Unix epoch, in units of 100 ns.
constexpr uint64_t kEpochOffset = 116444736000000000ull;

struct FilesLogState {
  RateLimit apc, drain_read;
};
FilesLogState g_files_log;

// A null or unmapped block is skipped without an error, since the caller also gets the status as
// return value. The 8 bytes are the two 32-bit words written here.
void set_iosb(uint32_t io_status, uint32_t status, uint32_t info) {
  if (io_status && guest_mapped(io_status, 8)) guest_write<GuestIoStatusBlock>(io_status, {status, info});
}

// Gives null both for an unknown handle and for a handle to something other than a file or folder;
// kind is written only on success. The returned shared_ptr keeps the file alive when another
// thread closes the handle in the middle of a call.
std::shared_ptr<KernelFile> file_of(uint32_t handle, HandleKind* kind = nullptr) {
  HandleEntry e;
  if (!guest_handle_lookup(handle, e) || !e.file) return nullptr;
  if (kind) *kind = e.kind;
  return e.file;
}

// Folds only the letters of s, and only ASCII, so the suffix must be given in lower case. For
// "A.XMV" and ".xmv" the comparison starts at index 5 - 4 = 1.
bool ends_with_i(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[s.size() - n + i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != b) return false;
  }
  return true;
}

// The test behind the read-only rule: opening, deleting and the reported attributes all ask it.
bool under_game_dir(const TranslatedPath& p) { return p.base == kernel_paths().game_dir; }

// Last write time in the guest's 100 ns units, 0 when the host cannot tell.
uint64_t file_time_100ns(const fs::path& p) {
  std::error_code ec;
  const auto ft = fs::last_write_time(p, ec);
  if (ec) return 0;
  // The file clock may have another epoch than the system clock, so only the file's age is carried
  // over: a file written 60 s ago gives now minus 60 s.
  const auto sys = std::chrono::system_clock::now() +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(ft - fs::file_time_type::clock::now());
  const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(sys.time_since_epoch()).count();
  // Microseconds times 10 give 100 ns units: one second after the Unix epoch adds 10,000,000 to
  // the offset.
  return kEpochOffset + static_cast<uint64_t>(us) * 10;
}

struct HostFacts {
  bool exists = false, directory = false;
  bool link_loop = false;  // a host link that leads back to itself: there, but never a file
  uint64_t size = 0, time = 0;
  uint32_t attributes = 0;
};
// A snapshot of the host's state at this moment, taken through the error_code overloads so that a
// missing or unreadable path gives exists = false and no exception.
HostFacts facts_of(const TranslatedPath& p) {
  HostFacts f;
  std::error_code ec;
  const auto st = fs::status(p.host, ec);
  f.exists = !ec && fs::exists(st);
  // Recorded before the early return, because a looping link counts as not existing and would
  // otherwise look like a free name.
  f.link_loop = ec == std::errc::too_many_symbolic_link_levels;
  if (!f.exists) return f;
  f.directory = fs::is_directory(st);
  f.size = f.directory ? 0 : fs::file_size(p.host, ec);
  if (ec) f.size = 0;
  f.time = file_time_100ns(p.host);
  f.attributes = f.directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if (under_game_dir(p)) f.attributes |= FILE_ATTRIBUTE_READONLY;
  return f;
}

// The 56-byte network-open record: four times, allocation size, end of file, attributes.
void write_network_open(uint32_t info, const HostFacts& f, uint64_t size) {
  // Assembled in a zeroed local buffer, so the last four bytes, which no field covers, reach the
  // guest as 0.
  uint8_t rec[56] = {};
  for (int i = 0; i < 4; ++i) std::memcpy(rec + 8 * i, &f.time, 8);
  // Rounds up to whole 4096-byte blocks: 0 stays 0, 1 and 4096 give 4096, 5000 gives 8192.
  const uint64_t alloc = (size + 4095) & ~uint64_t{4095};
  std::memcpy(rec + 32, &alloc, 8);
  std::memcpy(rec + 40, &size, 8);
  std::memcpy(rec + 48, &f.attributes, 4);
  // Writes all 56 bytes unchecked; the caller must have tested that the range is mapped.
  std::memcpy(g2h(info), rec, sizeof rec);
}

// The guest gets the same status as for a missing file, while both logs keep the real reason.
uint32_t refuse_escape(const std::string& guest) {
  log_line("  [FILE] refused %s: the path leaves its folder", guest.c_str());
  klog(KLogLevel::Warn, KLogCat::PATH, "refused %s: outside its folder", guest.c_str());
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

// A name with bytes that are not UTF-8 text (a damaged record's, say): refused, and logged with
// those bytes shown as hex so the log stays text.
uint32_t refuse_bad_name(const std::string& guest) {
  std::string shown;
  // The unsigned type matters: byte 0xE9 prints as \xE9, where a signed char would be widened to a
  // negative number and print as eight digits.
  for (const unsigned char c : guest) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    shown += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  log_line("  [FILE] refused %s: the name is not text a host path can hold", shown.c_str());
  klog(KLogLevel::Warn, KLogCat::PATH, "refused %s: not text", shown.c_str());
  return STATUS_OBJECT_NAME_INVALID;
}

// Translates the name of an attributes record; a status on failure.
uint32_t translate_attributes(uint32_t attributes, std::string& guest, TranslatedPath& out) {
  if (!attributes || !guest_mapped(attributes, sizeof(GuestObjectAttributes))) return STATUS_INVALID_PARAMETER;
  const GuestObjectAttributes oa = guest_read<GuestObjectAttributes>(attributes);
  if (!read_guest_ansi(oa.object_name, guest)) return STATUS_OBJECT_NAME_INVALID;
  std::shared_ptr<KernelFile> root;
  if (oa.root_directory) {
    HandleKind kind;
    root = file_of(oa.root_directory, &kind);
    // kind is read only when root is set, which is exactly when file_of has filled it in.
    if (!root || kind != HandleKind::Directory) return STATUS_INVALID_HANDLE;
  }
  // With a root handle the name is resolved against that folder's path; root stays referenced
  // until the translation is done.
  switch (kernel_translate_path(guest, out, root ? &root->path : nullptr)) {
    case PathResult::Ok: return STATUS_SUCCESS;
    case PathResult::Escape: return refuse_escape(guest);
    case PathResult::BadName: return refuse_bad_name(guest);
    case PathResult::NoMapping:
    default:
      klog(KLogLevel::Warn, KLogCat::PATH, "no mapping for %s", guest.c_str());
      return STATUS_OBJECT_PATH_NOT_FOUND;
  }
}

// Event handle 0 means the caller wants no signal. A handle that resolves to nothing is passed
// over, and the result of the file call stands.
void signal_event_handle(uint32_t event) {
  if (!event) return;
  const uint32_t obj = resolve_wait_object(event, nullptr);
  if (obj) KeSetEvent(obj, 0, 0);
}
}  // namespace

// Restarts the log limits only; open files and handles are left alone.
void kernel_files_reset() {
  g_files_log.apc.reset();
  g_files_log.drain_read.reset();
}

bool read_guest_ansi(uint32_t string_addr, std::string& out) {
  if (!string_addr || !guest_mapped(string_addr, sizeof(GuestAnsiString))) return false;
  const GuestAnsiString s = guest_read<GuestAnsiString>(string_addr);
  // The length field decides, not a terminator, so the text need not end in zero. An empty name
  // counts as a failure.
  if (s.length == 0 || !s.buffer || !guest_mapped(s.buffer, s.length)) return false;
  out.assign(reinterpret_cast<const char*>(g2h(s.buffer)), s.length);
  // A zero byte inside the name is refused, because a host path would end there and name a
  // different file than the guest's text.
  return out.find('\0') == std::string::npos;
}

uint32_t stack_ansi_string(GuestStackFrame& frame, const std::string& text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  const uint32_t buffer = stack_text(frame, text);
  const uint32_t record = frame.alloc(sizeof(GuestAnsiString));
  if (!buffer || !record) return 0;
  // The length leaves out the terminator and the maximum counts it: "abc" gives 3 and 4. Both are
  // 16-bit fields, so the text must stay shorter than 65535 bytes.
  guest_write<GuestAnsiString>(record, {static_cast<uint16_t>(size), static_cast<uint16_t>(size + 1), buffer});
  return record;
}

// The three unnamed parameters are ignored; the last of them is the share mode, so no sharing
// conflict is ever reported from here.
uint32_t NtCreateFile(uint32_t handle_out, uint32_t access, uint32_t attributes, uint32_t io_status, uint32_t,
                      uint32_t, uint32_t, uint32_t disposition, uint32_t options) {
  // Tested before the host is touched, because the handle is stored at the very end without
  // another check.
  if (!handle_out || !guest_mapped(handle_out, 4) || disposition > FILE_OVERWRITE_IF) {
    set_iosb(io_status, STATUS_INVALID_PARAMETER, 0);
    return STATUS_INVALID_PARAMETER;
  }
  std::string guest;
  TranslatedPath tp;
  uint32_t st = translate_attributes(attributes, guest, tp);
  if (st != STATUS_SUCCESS) {
    set_iosb(io_status, st, 0);
    return st;
  }
  auto file = std::make_shared<KernelFile>();
  file->path = tp;
  file->guest_path = guest;
  // Taken once, before anything is created or emptied; the choice between created, opened and
  // overwritten below depends on this earlier state.
  const HostFacts f = facts_of(tp);
  const bool wants_write = (access & WRITE_ACCESS) != 0 || disposition != FILE_OPEN;
  const bool read_only_folder = under_game_dir(tp);
  std::error_code ec;
  uint32_t info = FILE_OPENED;
  // Puts the same status into the block and the return value, with 0 as information, so the two
  // cannot differ.
  auto fail = [&](uint32_t status) {
    set_iosb(io_status, status, 0);
    klog(KLogLevel::Info, KLogCat::FILE, "NtCreateFile %s -> 0x%08X", guest.c_str(), status);
    return status;
  };
  // Lets a missing file in an existing folder be told apart from a missing folder.
  const bool parent_ok = fs::is_directory(tp.host.parent_path(), ec);
  // Has to come before the branches: exists is false for such a link, so a create request would go
  // on and try to make a file there.
  if (f.link_loop) return fail(STATUS_REPARSE_POINT_NOT_RESOLVED);

  // Folder route: taken on request, or when the path is a folder and the caller did not insist on
  // a file. With options 0 an existing folder opens as a folder; with 0x40 it goes to the other
  // branch and is refused there.
  if ((options & FILE_DIRECTORY_FILE) || (f.exists && f.directory && !(options & FILE_NON_DIRECTORY_FILE))) {
    if (f.exists && !f.directory) return fail(STATUS_NOT_A_DIRECTORY);
    if (!f.exists) {
      // Only these two dispositions may make a folder; the others report it as missing.
      if (disposition != FILE_CREATE && disposition != FILE_OPEN_IF) return fail(STATUS_OBJECT_NAME_NOT_FOUND);
      if (read_only_folder) return fail(STATUS_ACCESS_DENIED);
      if (!parent_ok) return fail(STATUS_OBJECT_PATH_NOT_FOUND);
      if (!fs::create_directory(tp.host, ec)) return fail(STATUS_ACCESS_DENIED);
      info = FILE_CREATED;
    } else if (disposition == FILE_CREATE) {
      return fail(STATUS_OBJECT_NAME_COLLISION);
    }
    // A folder gets no stream, which is why NtFlushBuffersFile tests is_open and the read and
    // write calls test the handle kind.
    file->directory = true;
  } else {
    if (f.exists && f.directory) return fail(STATUS_FILE_IS_A_DIRECTORY);
    bool create = false, truncate = false;
    // Sets what to do and what to report. Disposition 5 on an existing file empties it and reports
    // 3; on a missing one it creates the file and reports 2.
    switch (disposition) {
      case FILE_SUPERSEDE: create = !f.exists; truncate = f.exists; info = f.exists ? FILE_SUPERSEDED : FILE_CREATED; break;
      case FILE_OPEN: if (!f.exists) return fail(parent_ok ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND); break;
      case FILE_CREATE: if (f.exists) return fail(STATUS_OBJECT_NAME_COLLISION); create = true; info = FILE_CREATED; break;
      case FILE_OPEN_IF: create = !f.exists; info = f.exists ? FILE_OPENED : FILE_CREATED; break;
      case FILE_OVERWRITE: if (!f.exists) return fail(STATUS_OBJECT_NAME_NOT_FOUND); truncate = true; info = FILE_OVERWRITTEN; break;
      case FILE_OVERWRITE_IF: create = !f.exists; truncate = f.exists; info = f.exists ? FILE_OVERWRITTEN : FILE_CREATED; break;
    }
    // Creating or emptying needs write access even if the caller asked only to read. FILE_OPEN_IF
    // with read access on an existing game file sets neither flag, so it still opens.
    const bool writable = (access & WRITE_ACCESS) != 0 || create || truncate;
    if (writable && (read_only_folder)) return fail(STATUS_ACCESS_DENIED);
    // A raw partition is not created or emptied here; the stream opens its host file as it stands.
    if ((create || truncate) && !tp.raw_partition) {
      if (create && !parent_ok) return fail(STATUS_OBJECT_PATH_NOT_FOUND);
      // Needed because the in and out mode used below does not create a missing file. This
      // temporary stream closes at the end of the block, before the real one opens.
      std::ofstream make(tp.host, std::ios::binary | std::ios::trunc);
      if (!make) return fail(STATUS_ACCESS_DENIED);
    }
    auto mode = std::ios::binary | std::ios::in;
    if (writable) mode |= std::ios::out;
    file->stream.open(tp.host, mode);
    if (!file->stream.is_open()) return fail(STATUS_ACCESS_DENIED);
    file->writable = writable;
    (void)wants_write;
    // A guest movie whose host twin exists plays from the twin; the guest's reads end at once.
    if (ends_with_i(guest, ".xmv") && env_default_on("VEXLIN_FMV_HOST")) {
      // For movies/intro.xmv the twin is movies/_host/intro.wmv.
      const fs::path twin = tp.host.parent_path() / "_host" / path_from_text(path_text(tp.host.stem()) + ".wmv");
      if (fs::exists(twin, ec)) {
        hide_guest_xmv(path_text(twin));
        // Asked after the hide call and then kept with this open file; NtReadFile and
        // NtQueryInformationFile act on the flag.
        file->hidden_xmv = xmv_host_path_hidden(path_text(twin));
      }
    }
  }
  HandleEntry e;
  e.kind = file->directory ? HandleKind::Directory : HandleKind::File;
  e.file = file;
  const uint32_t h = guest_handle_insert(e);
  // Without a table entry the local shared_ptr is the last owner, so returning closes the stream.
  if (!h) return fail(STATUS_INSUFFICIENT_RESOURCES);
  guest_write<uint32_t>(handle_out, h);
  set_iosb(io_status, STATUS_SUCCESS, info);
  klog(KLogLevel::Info, KLogCat::FILE, "NtCreateFile %s -> handle 0x%08X (%s)", guest.c_str(), h,
       path_text(tp.host).c_str());
  return STATUS_SUCCESS;
}

// FILE_OPEN makes sure that nothing is created: a missing file or folder ends in an error status.
uint32_t NtOpenFile(uint32_t handle_out, uint32_t access, uint32_t attributes, uint32_t io_status, uint32_t share,
                    uint32_t options) {
  return NtCreateFile(handle_out, access, attributes, io_status, 0, 0, share, FILE_OPEN, options);
}

namespace {
// Offset of a read or write: the value at byte_offset, or the file position when absent or
// when it holds the "use the file position" marker.
uint64_t io_offset(const KernelFile& f, uint32_t byte_offset) {
  // Reads the shared position, so the caller must hold the file's mutex.
  if (!byte_offset || !guest_mapped(byte_offset, 8)) return f.position;
  const int64_t v = guest_read<int64_t>(byte_offset);
  // Each negative value selects the current position, not just one marker.
  return v < 0 ? f.position : static_cast<uint64_t>(v);
}

void note_apc(uint32_t apc_routine) {
  if (apc_routine && rate_first(g_files_log.apc, 4))
    log_line("  [FILE] completion routine 0x%08X not run: file calls complete synchronously", apc_routine);
}
}  // namespace

uint32_t NtReadFile(uint32_t handle, uint32_t event, uint32_t apc_routine, uint32_t, uint32_t io_status,
                    uint32_t buffer, uint32_t length, uint32_t byte_offset) {
  HandleKind kind;
  std::shared_ptr<KernelFile> f = file_of(handle, &kind);
  if (!f) return STATUS_INVALID_HANDLE;
  if (kind != HandleKind::File) {
    set_iosb(io_status, STATUS_INVALID_PARAMETER, 0);
    return STATUS_INVALID_PARAMETER;
  }
  // A zero-length read needs no buffer, so its address is not looked at.
  if (length && !guest_mapped(buffer, length)) {
    set_iosb(io_status, STATUS_ACCESS_VIOLATION, 0);
    return STATUS_ACCESS_VIOLATION;
  }
  note_apc(apc_routine);
  // Ends at once for any length, leaving stream and position untouched, but still fills the status
  // block and signals the event so a waiting guest goes on.
  if (f->hidden_xmv) {
    if (rate_every(g_files_log.drain_read, 8))
      log_line("  [VIDEO] drain NtReadFile handle=%p want=%u \xE2\x86\x92 EOF\n",
               reinterpret_cast<void*>(static_cast<uintptr_t>(handle)), length);
    set_iosb(io_status, STATUS_END_OF_FILE, 0);
    signal_event_handle(event);
    return STATUS_END_OF_FILE;
  }
  uint32_t got = 0;
  {
    // Seek, read and position update must be one step, or two threads on the same file would read
    // from each other's place.
    std::lock_guard<std::mutex> lock(f->mutex);
    const uint64_t off = io_offset(*f, byte_offset);
    // A fail bit left on the stream would make the seek fail.
    f->stream.clear();
    f->stream.seekg(static_cast<std::streamoff>(off));
    if (length) {
      f->stream.read(reinterpret_cast<char*>(g2h(buffer)), length);
      // A short read is a success. In a 100-byte file, 32 bytes from offset 90 give 10 and leave
      // the position at 100; the next read there gives 0 and reports end of file.
      got = static_cast<uint32_t>(f->stream.gcount());
    }
    f->stream.clear();
    // The position follows an explicit offset too, so a later read without one continues from
    // here.
    f->position = off + got;
  }
  const uint32_t st = (length && got == 0) ? STATUS_END_OF_FILE : STATUS_SUCCESS;
  set_iosb(io_status, st, got);
  // Signaled after the status block is written, so a thread woken by the event finds the result in
  // place.
  signal_event_handle(event);
  return st;
}

uint32_t NtWriteFile(uint32_t handle, uint32_t event, uint32_t apc_routine, uint32_t, uint32_t io_status,
                     uint32_t buffer, uint32_t length, uint32_t byte_offset) {
  HandleKind kind;
  std::shared_ptr<KernelFile> f = file_of(handle, &kind);
  if (!f) return STATUS_INVALID_HANDLE;
  // writable was settled at open time, so a file opened for reading is refused here whatever the
  // host would allow.
  if (kind != HandleKind::File || !f->writable) {
    set_iosb(io_status, STATUS_ACCESS_DENIED, 0);
    return STATUS_ACCESS_DENIED;
  }
  if (length && !guest_mapped(buffer, length)) {
    set_iosb(io_status, STATUS_ACCESS_VIOLATION, 0);
    return STATUS_ACCESS_VIOLATION;
  }
  note_apc(apc_routine);
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    const uint64_t off = io_offset(*f, byte_offset);
    f->stream.clear();
    f->stream.seekp(static_cast<std::streamoff>(off));
    if (length) f->stream.write(reinterpret_cast<const char*>(g2h(buffer)), length);
    // Brings a host error to light before the status is chosen, and lets size queries, which ask
    // the host by path, see the new data.
    f->stream.flush();
    ok = static_cast<bool>(f->stream);
    f->stream.clear();
    // After a failed write the position stays where it was, so a retry without an offset aims at
    // the same place.
    if (ok) f->position = off + length;
  }
  const uint32_t st = ok ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
  set_iosb(io_status, st, ok ? length : 0);
  signal_event_handle(event);
  return st;
}

uint32_t NtQueryInformationFile(uint32_t handle, uint32_t io_status, uint32_t info, uint32_t length,
                                uint32_t info_class) {
  std::shared_ptr<KernelFile> f = file_of(handle);
  if (!f) return STATUS_INVALID_HANDLE;
  auto done = [&](uint32_t st, uint32_t n) {
    set_iosb(io_status, st, n);
    return st;
  };
  uint32_t need = 0;
  // Sizes of the records as the guest lays them out; a longer buffer is accepted, but only this
  // many bytes are written.
  switch (info_class) {
    case 4: need = 40; break;   // basic
    case 5: need = 24; break;   // standard
    case 14: need = 8; break;   // position
    case 34: need = 56; break;  // network open
    default:
      klog(KLogLevel::Warn, KLogCat::FILE, "NtQueryInformationFile class %u not served", info_class);
      return done(STATUS_INVALID_INFO_CLASS, 0);
  }
  if (length < need) return done(STATUS_INFO_LENGTH_MISMATCH, 0);
  if (!guest_mapped(info, need)) return done(STATUS_ACCESS_VIOLATION, 0);
  // Read from the host path now, not remembered from the open, so growth since then shows up.
  HostFacts facts = facts_of(f->path);
  uint64_t size = facts.size;
  if (f->hidden_xmv) {
    // Matches the immediate end of file in NtReadFile; the guest would otherwise expect data that
    // it never gets.
    size = 0;
    if (info_class == 5) log_line("  [VIDEO] drain FileStandardInformation \xE2\x86\x92 size 0\n");
  }
  // Clears the fields not set below, such as the delete-pending byte at offset 20 of the standard
  // record.
  std::memset(g2h(info), 0, need);
  switch (info_class) {
    case 4: {
      for (int i = 0; i < 4; ++i) guest_write<uint64_t>(info + 8 * i, facts.time);
      guest_write<uint32_t>(info + 32, facts.attributes);
      break;
    }
    case 5: {
      guest_write<uint64_t>(info, (size + 4095) & ~uint64_t{4095});
      guest_write<uint64_t>(info + 8, size);
      // Link count, given as 1 for every file.
      guest_write<uint32_t>(info + 16, 1);
      guest_write<uint8_t>(info + 21, f->directory ? 1 : 0);
      break;
    }
    case 14: {
      std::lock_guard<std::mutex> lock(f->mutex);
      guest_write<uint64_t>(info, f->position);
      break;
    }
    // Passes size and not facts.size, so a hidden movie is empty in this record as well.
    case 34: write_network_open(info, facts, size); break;
  }
  return done(STATUS_SUCCESS, need);
}

uint32_t NtSetInformationFile(uint32_t handle, uint32_t io_status, uint32_t info, uint32_t length,
                              uint32_t info_class) {
  std::shared_ptr<KernelFile> f = file_of(handle);
  if (!f) return STATUS_INVALID_HANDLE;
  auto done = [&](uint32_t st) {
    set_iosb(io_status, st, 0);
    return st;
  };
  std::error_code ec;
  switch (info_class) {
    case 14: {  // position
      if (length < 8 || !guest_mapped(info, 8)) return done(STATUS_INFO_LENGTH_MISMATCH);
      const int64_t pos = guest_read<int64_t>(info);
      if (pos < 0) return done(STATUS_INVALID_PARAMETER);
      std::lock_guard<std::mutex> lock(f->mutex);
      // Only the number changes; each read or write seeks from it. A position past the end is
      // accepted, and a read there reports end of file.
      f->position = static_cast<uint64_t>(pos);
      return done(STATUS_SUCCESS);
    }
    case 19:  // allocation size: space is not reserved ahead on the host
      return done(STATUS_SUCCESS);
    case 20: {  // end of file
      if (length < 8 || !guest_mapped(info, 8)) return done(STATUS_INFO_LENGTH_MISMATCH);
      if (!f->writable || f->path.raw_partition) return done(STATUS_ACCESS_DENIED);
      const int64_t end = guest_read<int64_t>(info);
      if (end < 0) return done(STATUS_INVALID_PARAMETER);
      std::lock_guard<std::mutex> lock(f->mutex);
      // Buffered output must reach the host first, or a later flush could write past the new end.
      f->stream.flush();
      // Cuts or extends the file by its path; the stored position is not moved.
      fs::resize_file(f->path.host, static_cast<uint64_t>(end), ec);
      return done(ec ? STATUS_ACCESS_DENIED : STATUS_SUCCESS);
    }
    case 13: {  // disposition: delete now (host files cannot all be deleted while open)
      if (length < 1 || !guest_mapped(info, 1)) return done(STATUS_INFO_LENGTH_MISMATCH);
      // A zero flag asks for no deletion, so nothing is done and the call succeeds.
      if (!guest_read<uint8_t>(info)) return done(STATUS_SUCCESS);
      if (under_game_dir(f->path) || f->path.raw_partition) return done(STATUS_CANNOT_DELETE);
      std::lock_guard<std::mutex> lock(f->mutex);
      // Closed first because some hosts refuse to remove an open file. The handle itself stays in
      // the table until NtClose.
      if (f->stream.is_open()) f->stream.close();
      fs::remove(f->path.host, ec);
      return done(ec ? STATUS_CANNOT_DELETE : STATUS_SUCCESS);
    }
    default:
      klog(KLogLevel::Warn, KLogCat::FILE, "NtSetInformationFile class %u not served", info_class);
      return done(STATUS_INVALID_INFO_CLASS);
  }
}

uint32_t NtQueryFullAttributesFile(uint32_t attributes, uint32_t info) {
  std::string guest;
  TranslatedPath tp;
  const uint32_t st = translate_attributes(attributes, guest, tp);
  if (st != STATUS_SUCCESS) return st;
  const HostFacts f = facts_of(tp);
  if (!f.exists) return STATUS_OBJECT_NAME_NOT_FOUND;
  // Tested after existence, so a missing file is reported as missing even when the record address
  // is bad.
  if (!info || !guest_mapped(info, 56)) return STATUS_ACCESS_VIOLATION;
  write_network_open(info, f, f.size);
  return STATUS_SUCCESS;
}

uint32_t NtDeleteFile(uint32_t attributes) {
  std::string guest;
  TranslatedPath tp;
  const uint32_t st = translate_attributes(attributes, guest, tp);
  if (st != STATUS_SUCCESS) return st;
  // Refused before looking at the disk, so the answer is the same whether or not the file exists.
  if (under_game_dir(tp) || tp.raw_partition) return STATUS_CANNOT_DELETE;
  std::error_code ec;
  if (!fs::exists(tp.host, ec)) return STATUS_OBJECT_NAME_NOT_FOUND;
  // remove takes a file or an empty folder; a folder with contents gives STATUS_CANNOT_DELETE.
  return fs::remove(tp.host, ec) ? STATUS_SUCCESS : STATUS_CANNOT_DELETE;
}

// Looks at none of its handles: even an unknown one gets STATUS_NOT_SUPPORTED.
uint32_t NtFsControlFile(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t io_status, uint32_t code, uint32_t,
                         uint32_t, uint32_t, uint32_t) {
  log_line("  [FILE] NtFsControlFile(0x%X) - stub", code);
  set_iosb(io_status, STATUS_NOT_SUPPORTED, 0);
  return STATUS_NOT_SUPPORTED;
}

uint32_t NtFlushBuffersFile(uint32_t handle, uint32_t io_status) {
  std::shared_ptr<KernelFile> f = file_of(handle);
  if (!f) return STATUS_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    if (f->stream.is_open()) f->stream.flush();
  }
  set_iosb(io_status, STATUS_SUCCESS, 0);
  return STATUS_SUCCESS;
}

uint32_t NtClose(uint32_t handle) {
  HandleEntry e;
  // The entry is copied before the close, because its file and object are still needed below. The
  // copy also holds the file until this function returns, so the last handle's stream closes only
  // then.
  if (!guest_handle_lookup(handle, e) || !guest_handle_close(handle)) {
    klog(KLogLevel::Warn, KLogCat::OB, "NtClose: bad handle 0x%08X", handle);
    return STATUS_INVALID_HANDLE;
  }
  // The movie port is optional and hears only of handles that belong to a file or folder.
  if (const MoviePort* video = ports().movies; e.file && video) video->forget_handle(handle);
  if (e.object) object_dereference(e.object);
  return STATUS_SUCCESS;
}

// The parameter counts have to agree with the byte counts in kernel_exports.h: nine words here
// match 36, and the single one of NtClose matches 4.
KERNEL_EXPORT(NtCreateFile);
KERNEL_EXPORT(NtOpenFile);
KERNEL_EXPORT(NtReadFile);
KERNEL_EXPORT(NtWriteFile);
KERNEL_EXPORT(NtQueryInformationFile);
KERNEL_EXPORT(NtSetInformationFile);
KERNEL_EXPORT(NtQueryFullAttributesFile);
KERNEL_EXPORT(NtDeleteFile);
KERNEL_EXPORT(NtFsControlFile);
KERNEL_EXPORT(NtFlushBuffersFile);
KERNEL_EXPORT(NtClose);
