// The save layer's file operations: listing a device's saves into its record, reading a save's
// signed data file, writing a new save and deleting one. Each stores the device number, sets the
// status and raises one result code (save_devices.cpp).
#include <cstring>
#include <string>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/save_devices.h"
#include "game/system_library/file_io.h"
#include "game/system_library/guest_text.h"
#include "game/system_library/last_error.h"
#include "game/system_library/save_signature.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/system_library/text_calls.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

// Size in bytes of each path buffer in this file, terminator included. A path that does not fit
// makes the operation fail instead of being cut.
constexpr uint32_t PATH_CHARS = 260;
constexpr uint32_t FILE_SHARE_READ = 1;

SaveLayerDevice& rec(uint32_t record) { return guest_ref<SaveLayerDevice>(record); }

uint32_t root_of(uint32_t record) { return record + static_cast<uint32_t>(offsetof(SaveLayerDevice, root)); }

// Does no range check. Callers pass an index below save_count or the next slot to fill;
// savelayer_enumerate goes no higher than index 32, well inside the 256 records.
uint32_t find_record_at(uint32_t record, uint32_t i) {
  return record + static_cast<uint32_t>(offsetof(SaveLayerDevice, find_records) + i * sizeof(SaveGameFindData));
}

// The record of a device that is present and mounted, else 0.
uint32_t ready_record(uint32_t device, const char* caller) {
  const uint32_t r = savelayer_device_record(device, caller);
  // 0 stands for a bad device number, an absent unit and an unmounted one alike, so callers have
  // one value to test.
  return r && rec(r).present && rec(r).mounted ? r : 0;
}

// Whether `index` names a save of the device's last listing (a log line when not).
bool listed(uint32_t record, uint32_t device, uint32_t index, const char* caller) {
  // The count is signed and tested for being positive before the cast; a negative one would
  // otherwise turn into a huge unsigned limit. With a count of 3, indexes 0 to 2 pass.
  const int32_t count = rec(record).save_count;
  if (count > 0 && index < static_cast<uint32_t>(count)) return true;
  log_line("[SAVE] %s: save %u of device %u is not in its listing of %d saves", caller, index, device,
           count > 0 ? count : 0);
  return false;
}

// Writes "<save folder of find record i><data file name>" into the PATH_CHARS bytes at `out`;
// false when it does not fit.
bool data_file_path(uint32_t record, uint32_t i, uint32_t out) {
  const SaveGameFindData& f = rec(record).find_records[i];
  // The length is bounded by the array, so a folder that fills it without a terminator is still
  // read within its field.
  const std::string folder(f.save_directory, strnlen(f.save_directory, sizeof f.save_directory));
  // The two parts are joined with nothing between them, so any separator has to come from the
  // folder or from SAVE_DATA_FILE.
  return put_guest_cstr(out, PATH_CHARS, folder + SAVE_DATA_FILE);
}

// A guest copy of a 16-bit text in `frame` (0 when the stack has no room).
uint32_t stack_wtext(GuestStackFrame& frame, const char16_t* text) {
  const std::u16string s(text);
  // Two bytes per character plus a terminator: a text of 5 characters takes 12 bytes.
  const uint32_t at = frame.alloc(static_cast<uint32_t>(2 * (s.size() + 1)));
  if (at) put_guest_wstr(at, static_cast<uint32_t>(s.size() + 1), s);
  return at;
}

// Counts 16-bit units up to the terminator. A text without one within `capacity` gives `capacity`
// itself, which the appending code takes as a full buffer.
uint32_t wide_length(uint32_t text, uint32_t capacity) {
  uint32_t n = 0;
  while (n < capacity && guest_read<uint16_t>(text + 2 * n) != 0) ++n;
  return n;
}

// Compares unit by unit up to a shared terminator or `capacity`. The difference test comes first,
// so "AB" and "ABC" part at the third unit, where one has 0 and the other 'C'.
bool same_wide(uint32_t a, uint32_t b, uint32_t capacity) {
  for (uint32_t i = 0; i < capacity; ++i) {
    const uint16_t x = guest_read<uint16_t>(a + 2 * i), y = guest_read<uint16_t>(b + 2 * i);
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

// Appends `format` applied to `value` to the 16-bit name at `name`.
void append_formatted(GuestStackFrame& frame, uint32_t name, const char16_t* format, uint32_t value) {
  // Writing starts on the old terminator, so the name must be terminated on entry, and an empty
  // one simply receives the first piece.
  const uint32_t used = wide_length(name, SAVE_NAME_BUFFER_CHARS);
  const uint32_t fmt = stack_wtext(frame, format);
  const uint32_t args = frame.alloc(4);
  // At least one character besides the terminator must fit; otherwise the name stays as it was and
  // the piece is dropped.
  if (!fmt || !args || used + 1 >= SAVE_NAME_BUFFER_CHARS) return;
  // The formatter takes a guest array of arguments. This one has a single 32-bit slot, holding a
  // number for the hour or minute and a guest address for the title text.
  guest_write<uint32_t>(args, value);
  sysapi_format_string(name + 2 * used, SAVE_NAME_BUFFER_CHARS - used, fmt, args);
}

// The display name of a save made now from the progress name at `name`: the name, the time on a
// 12-hour clock (0:xx shows as 12:xx) and the day half.
void build_display_name(GuestStackFrame& frame, uint32_t out, uint32_t name) {
  // Without stack room for the time record, the name is built from an all-zero time, which reads
  // as midnight.
  const uint32_t time = frame.alloc<SystemTimeRecord>();
  const SaveTestHooks& hooks = game_shell_state().save_hooks;
  if (time && hooks.fixed_time)
    guest_write<SystemTimeRecord>(time, hooks.time);
  else if (time) sysapi_get_local_time(time);
  const SystemTimeRecord now = time ? guest_read<SystemTimeRecord>(time) : SystemTimeRecord{};
  append_formatted(frame, out, SAVE_TITLE_FORMAT, name);
  // Only the displayed hour is changed; now.hour keeps its 24-hour value, which the day half is
  // chosen from below. 0 becomes 12, 12 stays, 13 becomes 1 and 23 becomes 11.
  uint32_t hour = now.hour;
  if (hour == 0) hour = 12;
  else if (hour > 12) hour -= 12;
  append_formatted(frame, out, now.hour < 10 && now.hour != 0 ? SAVE_SHORT_VALUE_FORMAT : SAVE_LONG_VALUE_FORMAT,
                   hour);
  append_formatted(frame, out, now.minute < 10 ? SAVE_SHORT_VALUE_FORMAT : SAVE_LONG_VALUE_FORMAT, now.minute);
  // Noon to 12:59 is the second half of the day.
  append_formatted(frame, out, now.hour < 12 ? SAVE_FIRST_HALF_SUFFIX : SAVE_SECOND_HALF_SUFFIX, 0);
}

// Appends the collision marker while the name equals a listed save's, starting the walk again
// after each append. False when the name buffer has no room for another marker.
bool make_unique(GuestStackFrame& frame, uint32_t record, uint32_t name) {
  // The check covers the device's last listing and does not search the device. With a count of 0
  // nothing is compared, and creating the folder with CREATE_NEW is what still refuses an existing
  // name.
  const uint32_t marker = stack_wtext(frame, SAVE_COLLISION_MARKER);
  const uint32_t marker_chars = static_cast<uint32_t>(std::u16string(SAVE_COLLISION_MARKER).size());
  const int32_t count = rec(record).save_count;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t listed_name = find_record_at(record, static_cast<uint32_t>(i)) +
                                 static_cast<uint32_t>(offsetof(SaveGameFindData, save_name));
    if (!same_wide(listed_name, name, SAVE_NAME_BUFFER_CHARS)) continue;
    const uint32_t used = wide_length(name, SAVE_NAME_BUFFER_CHARS);
    // Room is needed for the present name, the marker and one terminator. Each append lengthens
    // the name, so this test also ends the repeated walk.
    if (!marker || used + marker_chars + 1 > SAVE_NAME_BUFFER_CHARS) return false;
    // The loop runs to marker_chars inclusive, which copies the marker's terminator as well.
    for (uint32_t c = 0; c <= marker_chars; ++c)
      guest_write<uint16_t>(name + 2 * (used + c), guest_read<uint16_t>(marker + 2 * c));
    // The longer name may equal a record already passed. With M as the marker and "AM", "A"
    // listed, a new "A" matches the second, becomes "AM", then matches the first on the new walk
    // and ends as "AMM".
    i = -1;
  }
  return true;
}
}  // namespace

void savelayer_before_commit_for_tests(void (*hook)()) { game_shell_state().save_hooks.before_commit = hook; }

void savelayer_local_time_for_tests(const SystemTimeRecord* now) {
  SaveTestHooks& hooks = game_shell_state().save_hooks;
  hooks.fixed_time = now != nullptr;
  // The time is copied, so the caller's record need not outlive the call.
  if (now) hooks.time = *now;
}

// Signs the `size` data bytes and nothing of the file header. Reading and writing both go through
// here, so a change to what is signed makes existing saves fail their check. `out` needs room for
// the whole signature.
uint32_t savelayer_compute_signature(uint32_t data, uint32_t size, uint32_t out) {
  const uint32_t context = sysapi_signature_begin(0);
  if (context == 0xFFFFFFFFu) return 0;
  sysapi_signature_update(context, data, size);
  sysapi_signature_end(context, out);
  return 1;
}

// Returns the size of the whole data file, header included, and stores its last-write time in the
// matching SaveEntry on the way. 0 means that the save is not listed or its file could not be
// opened.
uint32_t savelayer_read_entry_file(uint32_t device, uint32_t index) {
  const uint32_t r = savelayer_device_record(device, "savelayer_read_entry_file");
  if (!r || !listed(r, device, index, "savelayer_read_entry_file")) return 0;
  GuestStackFrame frame;
  const uint32_t path = frame.alloc(PATH_CHARS);
  // `times` holds three 8-byte file times in a row: creation, last access and last write. The
  // last, at offset 16, is the one used.
  const uint32_t size = frame.alloc(8, 8), times = frame.alloc(24, 8), local = frame.alloc(8, 8);
  const uint32_t calendar = frame.alloc<SystemTimeRecord>();
  if (!path || !size || !times || !local || !calendar || !data_file_path(r, index, path)) return 0;
  const uint32_t file = sysapi_open_file(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  sysapi_get_file_size_ex(file, size);
  if (sysapi_get_file_times(file, times, times + 8, times + 16)) {
    // The shift to local time has to come before the split into calendar fields, because it can
    // move the hour across a day, month or year boundary.
    sysapi_file_time_to_local(times + 16, local);
    sysapi_file_time_to_system_time(local, calendar);
    const SystemTimeRecord t = guest_read<SystemTimeRecord>(calendar);
    SaveEntry& e = rec(r).entries[index];
    e.zero = 0;
    e.second = static_cast<uint8_t>(t.second);
    e.minute = static_cast<uint8_t>(t.minute);
    e.hour = static_cast<uint8_t>(t.hour);
    e.day = static_cast<uint8_t>(t.day);
    e.month = static_cast<uint8_t>(t.month);
    e.year = t.year;
  }
  sysapi_close_handle(file);
  // Keeps the low 32 bits of the 64-bit file size.
  return static_cast<uint32_t>(guest_read<uint64_t>(size));
}

// Works in two passes: the search fills the find records in place, then each record gets its
// narrowed name, size and time. Failure and success raise the same code and differ in the status,
// 0 or 1; a device on which the search finds nothing reports 0.
uint32_t savelayer_enumerate(uint32_t device) {
  SaveLayerState& s = save_layer_state();
  s.result_value = device;
  const uint32_t r = ready_record(device, "savelayer_enumerate");
  auto fail = [&]() {
    savelayer_raise(SAVE_RESULT_ENUMERATED, device, 0);
    return 0u;
  };
  if (!r) return fail();
  savelayer_refresh_space(r);
  SaveLayerDevice& d = rec(r);
  // Emptied before the search, so a failed one leaves no indexes of an older listing usable.
  d.save_count = 0;
  const uint32_t find = sysapi_find_first_save_game(root_of(r), find_record_at(r, 0));
  if (find == INVALID_HANDLE_VALUE) return fail();
  d.save_count = 1;
  while (sysapi_find_next_save_game(find, find_record_at(r, static_cast<uint32_t>(d.save_count)))) {
    // The test follows the increment, so the listing can hold 33 saves: the count goes from 32 to
    // 33 and only then exceeds the limit.
    if (++d.save_count > SAVE_LIST_LIMIT) break;
  }
  sysapi_find_close(find);
  // Runs once save_count is final, since savelayer_read_entry_file refuses an index that the count
  // does not cover.
  for (uint32_t i = 0; i < static_cast<uint32_t>(d.save_count); ++i) {
    const uint32_t entry = r + static_cast<uint32_t>(offsetof(SaveLayerDevice, entries) + i * sizeof(SaveEntry));
    wide_to_narrow(find_record_at(r, i) + static_cast<uint32_t>(offsetof(SaveGameFindData, save_name)), entry);
    // A 1024-byte file holds 1000 bytes of data after its 24-byte header. A file that cannot be
    // opened counts as 0 and so shows as -24.
    rec(r).entries[i].data_size =
        static_cast<int32_t>(savelayer_read_entry_file(device, i) - static_cast<uint32_t>(sizeof(SaveFileHeader)));
  }
  savelayer_raise(SAVE_RESULT_ENUMERATED, device, 1);
  return 1;
}

// The contents of `buffer` count only when 1 is returned: the data is read into it before its
// signature can be checked.
uint32_t savelayer_read_save(uint32_t device, uint32_t index, uint32_t buffer, uint32_t size) {
  save_layer_state().result_value = device;
  uint32_t file = INVALID_HANDLE_VALUE;
  auto fail = [&]() {
    if (file != INVALID_HANDLE_VALUE) sysapi_close_handle(file);
    savelayer_raise(SAVE_RESULT_READ_FAILED, device, 0);
    return 0u;
  };
  const uint32_t r = ready_record(device, "savelayer_read_save");
  if (!r || !listed(r, device, index, "savelayer_read_save")) return fail();
  // The signed test refuses 0 and anything from 0x80000000 up, which includes the -24 that the
  // listing gives for an unreadable file.
  if (static_cast<int32_t>(size) <= 0) return fail();
  GuestStackFrame frame;
  const uint32_t path = frame.alloc(PATH_CHARS), header = frame.alloc<SaveFileHeader>(), count = frame.alloc(4);
  const uint32_t signature = frame.alloc(SAVE_SIGNATURE_BYTES);
  if (!path || !header || !count || !signature || !data_file_path(r, index, path)) return fail();
  file = sysapi_open_file(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return fail();
  if (!sysapi_read_file(file, header, sizeof(SaveFileHeader), count, 0) ||
      guest_read<uint32_t>(count) < sizeof(SaveFileHeader))
    return fail();
  const SaveFileHeader h = guest_read<SaveFileHeader>(header);
  // The caller has to ask for exactly the size stored in the header; a smaller or larger request
  // fails before any data is read.
  if (h.data_size != size) return fail();
  if (!sysapi_read_file(file, buffer, size, count, 0) || guest_read<uint32_t>(count) != size) return fail();
  sysapi_close_handle(file);
  // Marks the handle as closed, so that a later fail() does not close it a second time.
  file = INVALID_HANDLE_VALUE;
  if (!savelayer_compute_signature(buffer, size, signature)) return fail();
  if (std::memcmp(g2h(signature), h.signature, SAVE_SIGNATURE_BYTES) != 0) {
    log_line("[SAVE] save %u of device %u: its signature does not match its data; not loaded", index, device);
    return fail();
  }
  // One line per save the game loads back.
  log_line("[SAVE] save %u of device %u read (%u bytes of data)", index, device, size);
  savelayer_raise(SAVE_RESULT_READ, device, 1);
  return 1;
}

// Checks the device and size, settles a unique name, creates the save folder, then writes header
// and data into its file. The save counts as made once the handle has closed successfully.
uint32_t savelayer_write_save(uint32_t device, uint32_t name, uint32_t, uint32_t data, uint32_t size) {
  save_layer_state().result_value = device;
  uint32_t file = INVALID_HANDLE_VALUE;
  uint32_t r = 0;
  bool created = false;
  GuestStackFrame frame;
  // Allocated ahead of fail(), which needs the name to delete the folder again. `created` is set
  // after the check for a null address, so fail() never deletes with one.
  const uint32_t display = frame.alloc(2 * SAVE_NAME_BUFFER_CHARS);
  // Every failure raises a result: the caller's state machine waits for one. A save folder this
  // write made is removed again, so no unreadable save is left in the listing.
  auto fail = [&](uint32_t own_error) {
    if (own_error) set_last_error(own_error);
    // Read before the close and the delete, as either call may replace the last error that selects
    // the result code. An own_error of 0 keeps the error left by the failed system call.
    const uint32_t error = get_last_error();
    if (file != INVALID_HANDLE_VALUE) sysapi_close_handle(file);
    if (created) sysapi_delete_save_game(root_of(r), display);
    savelayer_raise(error == ERROR_DEVICE_NOT_CONNECTED ? SAVE_RESULT_DEVICE_GONE : SAVE_RESULT_WRITE_FAILED, device,
                    0);
    return 0u;
  };
  r = ready_record(device, "savelayer_write_save");
  // A number inside the table means a known device that is not ready and reports it as gone; a
  // number beyond it reports a failed write.
  if (!r) return fail(device < save_layer_state().device_total ? ERROR_DEVICE_NOT_CONNECTED : ERROR_INVALID_PARAMETER);
  if (static_cast<int32_t>(size) <= 0) {
    log_line("[SAVE] savelayer_write_save: a save of %d bytes could never be read back; not written",
             static_cast<int32_t>(size));
    return fail(ERROR_INVALID_PARAMETER);
  }
  const uint32_t path = frame.alloc(PATH_CHARS), header = frame.alloc<SaveFileHeader>(), count = frame.alloc(4);
  if (!display || !path || !header || !count) return fail(ERROR_NOT_ENOUGH_MEMORY);
  build_display_name(frame, display, name);
  if (!make_unique(frame, r, display)) {
    log_line("[SAVE] savelayer_write_save: no unique name for the new save within %u characters",
             SAVE_NAME_BUFFER_CHARS);
    return fail(ERROR_ALREADY_EXISTS);
  }
  // Clears what earlier calls left behind, so an old ERROR_DEVICE_NOT_CONNECTED cannot pass for
  // the cause of a failure below.
  set_last_error(ERROR_SUCCESS);
  // This call returns 0 on success and puts the new save's folder into `path`.
  if (sysapi_create_save_game(root_of(r), display, CREATE_NEW, 0, path, PATH_CHARS) != 0) return fail(0);
  // Set only after the creation succeeded, so a refused duplicate name never leads fail() to
  // delete the save that already has it.
  created = true;
  std::string folder;
  if (!guest_cstr(path, PATH_CHARS, folder) || !put_guest_cstr(path, PATH_CHARS, folder + SAVE_DATA_FILE))
    return fail(ERROR_INSUFFICIENT_BUFFER);
  // The signature goes straight into its place in the header, behind the 4-byte size that is
  // stored next.
  if (!savelayer_compute_signature(data, size, header + static_cast<uint32_t>(offsetof(SaveFileHeader, signature)))) {
    log_line("[SAVE] savelayer_write_save: no signature context; a save without one could never be read");
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  guest_write<uint32_t>(header, size);
  file = sysapi_open_file(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return fail(0);
  if (!sysapi_write_file(file, header, sizeof(SaveFileHeader), count, 0) ||
      guest_read<uint32_t>(count) != sizeof(SaveFileHeader))
    return fail(0);
  // The written count is checked as well as the return value, since a short write would leave a
  // file that fails on reading.
  if (!sysapi_write_file(file, data, size, count, 0) || guest_read<uint32_t>(count) != size) return fail(0);
  if (void (*hook)() = game_shell_state().save_hooks.before_commit) hook();
  // Closing moves the written file into place; 0 when that move failed.
  const uint32_t closed = sysapi_close_handle(file);
  // Reset before the outcome is looked at: the handle has been given up either way and fail() must
  // not close it again.
  file = INVALID_HANDLE_VALUE;
  if (!closed) return fail(0);
  // One line per save the player makes: where it went.
  log_line("[SAVE] save written to %s (%u bytes of data)", folder.c_str(), size);
  savelayer_raise(SAVE_RESULT_WRITTEN, device, 1);
  return 1;
}

uint32_t savelayer_delete_save(uint32_t device, uint32_t index) {
  save_layer_state().result_value = device;
  const uint32_t r = ready_record(device, "savelayer_delete_save");
  if (!r) return 0;
  if (listed(r, device, index, "savelayer_delete_save"))
    sysapi_delete_save_game(root_of(r), find_record_at(r, index) + static_cast<uint32_t>(offsetof(SaveGameFindData, save_name)));
  // The indexes no longer match the device after a delete, so the listing is dropped. Until
  // savelayer_enumerate runs again, every index is refused.
  rec(r).save_count = 0;
  savelayer_raise(SAVE_RESULT_DELETED, device, 0);
  return 0;
}
