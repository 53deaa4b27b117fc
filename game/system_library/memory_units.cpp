/*
 * Links drive letters to title folders on a device and removes such links, keeps display names for
 * memory units, passes a launch request to the firmware and arms one idle timer. Guest texts are
 * copied into host strings first, and arguments for kernel calls are then built in a
 * GuestStackFrame. Names, the last launch request and the timer's address share one state object,
 * changed under its mutex. Whether a unit is present is not kept there but read from a mount mask
 * in guest memory.
 */
#include "game/system_library/memory_units.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "game/system_library/system_library_state.h"
#include "game/system_library/guest_text.h"
#include "game/system_library/last_error.h"
#include "game/system_library/save_games.h"
#include "game/system_library/system_library_constants.h"
#include "kernel/kernel_files.h"
#include "game/system_library/kernel_hal_calls.h"
#include "kernel/kernel_io.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_rtl.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "kernel/kernel_video.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
constexpr char FIRST_UNIT_LETTER = 'F';
constexpr uint32_t XC_VIDEO_FLAGS = 8;
constexpr uint32_t RETURN_FIRMWARE_QUICK_REBOOT = 2;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t NT_FILE_OPEN_IF = 3, NT_FILE_DIRECTORY_FILE = 1;
constexpr const char* TITLE_META_FILE = "TitleInfo.bin";
constexpr uint32_t TITLE_NAME_CHARS = 41;  // 40 characters and a terminator

MemoryUnitsState& us() { return memory_units_state(); }

// Folds ASCII letters only, by the fixed gap of 32: 'f' (102) becomes 'F' (70). Other characters
// pass through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Opens (creating when missing) the directory `guest` through the kernel; a kernel status.
uint32_t ensure_directory(const std::string& guest) {
  GuestStackFrame frame;
  const uint32_t name = stack_ansi_string(frame, guest);
  const uint32_t oa = frame.alloc(sizeof(GuestObjectAttributes));
  const uint32_t handle_out = frame.alloc(4);
  const uint32_t iosb = frame.alloc(sizeof(GuestIoStatusBlock));
  if (!name || !oa || !handle_out || !iosb) return STATUS_NO_MEMORY;
  guest_write<GuestObjectAttributes>(oa, {0, name, 0x40});
  const uint32_t s = NtCreateFile(handle_out, 0x80000000u, oa, iosb, 0, 0x10, 3, NT_FILE_OPEN_IF, NT_FILE_DIRECTORY_FILE);
  // Only the directory's existence matters, so the handle is closed at once; keeping it would leak
  // one per call.
  if (s == STATUS_SUCCESS) NtClose(guest_read<uint32_t>(handle_out));
  return s;
}
}  // namespace

// True only for a unit letter with no mounted unit. A letter outside the range gives false, so
// false alone does not prove that a unit is there. The letter's distance from 'F' picks the mask
// bit: 'G' tests bit 1, so a mask of 2 makes G present and F absent.
bool memory_unit_letter_absent(char letter) {
  const char u = upper(letter);
  if (u < FIRST_UNIT_LETTER || u >= FIRST_UNIT_LETTER + UNIT_LETTERS) return false;
  // With no guest window or an unmapped mask nothing can be mounted, so the unit counts as absent.
  if (!g_guest_base || !guest_mapped(MEMORY_UNIT_MOUNT_MASK_ADDR, 4)) return true;
  return (guest_read<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR) & (1u << (u - FIRST_UNIT_LETTER))) == 0;
}

uint32_t sysapi_map_drive_to_title_dir(uint32_t link_name, uint32_t device_path, uint32_t title_id_text, uint32_t,
                                       uint32_t title_name, uint32_t) {
  std::string link, device, title;
  // The device path must end in a backslash because the folder name is appended to it directly.
  if (!guest_cstr(link_name, SYSAPI_MAX_PATH, link) || !guest_cstr(device_path, SYSAPI_MAX_PATH, device) ||
      !guest_cstr(title_id_text, 16, title) || device.empty() || device.back() != '\\' || title.empty())
    return STATUS_INVALID_PARAMETER;
  // The title's data folder on the device: "<device>TitleData\<title id>\".
  const std::string tdata = device + "TitleData";
  const std::string folder = tdata + "\\" + title;
  // Parent before child: an NT create makes only the last component of a path.
  uint32_t s = ensure_directory(tdata);
  if (s == STATUS_SUCCESS) s = ensure_directory(folder);
  if (s != STATUS_SUCCESS) return s;
  // The folder's metadata names the title; written once, when missing.
  TranslatedPath tp;
  std::u16string name;
  if (kernel_translate_path(folder, tp) == PathResult::Ok) {
    std::error_code ec;
    const std::filesystem::path meta = tp.host / TITLE_META_FILE;
    // An existing file is left alone, so a later call with another title name does not rename the
    // folder. An unreadable name is written as empty. Failure here is only logged, since the link
    // works without the metadata.
    if (!std::filesystem::exists(meta, ec) &&
        !write_wide_text_file(meta, u"TitleName=" + (guest_wstr(title_name, TITLE_NAME_CHARS, name) ? name : u"") + u"\r\n"))
      log_line("[SYSAPI] title metadata in %s cannot be written", folder.c_str());
  }
  // The link comes last, so the drive never points at a folder that could not be made.
  GuestStackFrame frame;
  const uint32_t link_str = stack_ansi_string(frame, link);
  const uint32_t target_str = stack_ansi_string(frame, folder);
  if (!link_str || !target_str) return STATUS_NO_MEMORY;
  return IoCreateSymbolicLink(link_str, target_str);
}

uint32_t sysapi_unmap_drive_letter(uint32_t letter_word) {
  const char letter = upper(static_cast<char>(letter_word & 0xFF));
  std::string format;
  if (!guest_cstr(DRIVE_LINK_FORMAT_ADDR, 64, format)) {
    log_line("[SYSAPI] drive link form at 0x%08X is unreadable; drive %c stays linked", DRIVE_LINK_FORMAT_ADDR,
             letter >= 32 ? letter : '?');
    return ERROR_INVALID_PARAMETER;
  }
  // The image's form holds one %c; anything else in it is copied as text.
  std::string name;
  // With letter 'x', a form "a%cb" would give "aXb". The length test lets a lone '%' at the end be
  // copied as text instead of reading past it.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'c') {
      name.push_back(letter);
      ++i;
    } else {
      name.push_back(format[i]);
    }
  }
  GuestStackFrame frame;
  const uint32_t str = stack_ansi_string(frame, name);
  if (!str) return ERROR_NOT_ENOUGH_MEMORY;
  const uint32_t status = IoDeleteSymbolicLink(str);
  const uint32_t error = RtlNtStatusToDosError(status);
  // The byte is cleared only once the X link is really gone; a failed delete leaves it as it was.
  if (status == STATUS_SUCCESS && letter == 'X' && guest_mapped(MEMORY_UNIT_X_LETTER_ADDR, 1))
    guest_write<uint8_t>(MEMORY_UNIT_X_LETTER_ADDR, 0);
  return error;
}

// Letters outside the unit range are ignored. The name is stored whole and cut only when read into
// a smaller buffer.
void memory_unit_set_name(char letter, const std::u16string& name) {
  const char u = upper(letter);
  if (u < FIRST_UNIT_LETTER || u >= FIRST_UNIT_LETTER + UNIT_LETTERS) return;
  std::lock_guard<std::mutex> lock(us().mutex);
  us().names[u - FIRST_UNIT_LETTER] = name;
}

uint32_t sysapi_get_memory_unit_name(uint32_t letter_word, uint32_t name_out, uint32_t capacity) {
  const char u = upper(static_cast<char>(letter_word & 0xFF));
  if (u < FIRST_UNIT_LETTER || u >= FIRST_UNIT_LETTER + UNIT_LETTERS) return ERROR_INVALID_PARAMETER;
  if (memory_unit_letter_absent(u)) {
    set_last_error(ERROR_DEVICE_NOT_CONNECTED);
    return ERROR_DEVICE_NOT_CONNECTED;
  }
  std::u16string name;
  {
    // The name is copied under the lock, so the guest write below runs without holding it.
    std::lock_guard<std::mutex> lock(us().mutex);
    name = us().names[u - FIRST_UNIT_LETTER];
  }
  // Must precede the cut below, where capacity - 1 would wrap for 0.
  if (capacity == 0) return ERROR_INSUFFICIENT_BUFFER;
  // A capacity of 4 keeps 3 characters plus the terminator. Without the cut, put_guest_wstr would
  // refuse the text and write nothing.
  if (name.size() + 1 > capacity) name.resize(capacity - 1);  // cut to the caller's buffer
  if (!put_guest_wstr(name_out, capacity, name)) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Returns 0 when the setting cannot be read, which a caller cannot tell from a stored value of 0.
uint32_t sysapi_get_video_flags() {
  GuestStackFrame frame;
  const uint32_t type = frame.alloc(4);
  const uint32_t value = frame.alloc(4);
  const uint32_t length = frame.alloc(4);
  if (!type || !value || !length) return 0;
  if (ExQueryNonVolatileSetting(XC_VIDEO_FLAGS, type, value, 4, length) != STATUS_SUCCESS) return 0;
  return guest_read<uint32_t>(value);
}

// Both pointers are optional: no path leaves `req.path` empty, which stands for the system image,
// and no data leaves the default block. A bad pointer returns before the shared state changes, so
// the previous request stays on record.
uint32_t sysapi_launch_image(uint32_t image_path, uint32_t launch_data) {
  LaunchRequest req;
  req.made = true;
  if (image_path && !guest_cstr(image_path, SYSAPI_MAX_PATH, req.path)) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  if (launch_data) {
    if (!guest_mapped(launch_data, sizeof(LaunchData))) {
      set_last_error(ERROR_INVALID_PARAMETER);
      return ERROR_INVALID_PARAMETER;
    }
    req.data = guest_read<LaunchData>(launch_data);
  }
  {
    // Recorded before the firmware call, which may not return, and the lock is released first so
    // it is not held across that call.
    std::lock_guard<std::mutex> lock(us().mutex);
    us().launch = req;
  }
  log_line("[SYSAPI] the title leaves for %s (launch reason %u)",
           req.path.empty() ? "the console's system image" : req.path.c_str(), req.data.words[0]);
  // No other image runs here: leaving the title ends the process the way the kernel's return
  // to the firmware does. When that returns (no exit is installed), the launch failed.
  HalReturnToFirmware(RETURN_FIRMWARE_QUICK_REBOOT);
  set_last_error(ERROR_NOT_SUPPORTED);
  return ERROR_NOT_SUPPORTED;
}

const LaunchRequest& sysapi_last_launch() { return us().launch; }

void sysapi_rearm_idle_timer() {
  uint32_t timer;
  {
    std::lock_guard<std::mutex> lock(us().mutex);
    // The timer is made on first use and then reused. Testing and creating under the mutex keeps
    // two threads from each allocating one; if the heap is full, nothing is armed and the next
    // call tries again.
    if (!us().idle_timer) {
      us().idle_timer = xbox_HeapAlloc(KTIMER_SIZE, GUEST_HEAP_ZERO_MEMORY);
      if (!us().idle_timer) return;
      KeInitializeTimerEx(us().idle_timer, 0);
    }
    timer = us().idle_timer;
  }
  // A negative due time is relative to now in NT timers, and setting a timer that is already
  // running replaces its due time, so each call starts the wait afresh.
  KeSetTimer(timer, -IDLE_TIMER_DUE_100NS, 0);
}

// Gives 0 until the first successful rearm, and again after a reset.
uint32_t sysapi_idle_timer() {
  std::lock_guard<std::mutex> lock(us().mutex);
  return us().idle_timer;
}

void sysapi_memory_units_reset() {
  std::lock_guard<std::mutex> lock(us().mutex);
  for (auto& n : us().names) n.clear();
  us().launch = LaunchRequest{};
  // Clearing the address makes the next rearm allocate and initialise a new timer instead of using
  // a stale block.
  us().idle_timer = 0;  // the guest block goes with the guest window
}
