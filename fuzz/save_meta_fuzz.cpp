// libFuzzer target: arbitrary bytes as the metadata file of a save folder, read back by the
// console system library's save-game calls: listed (find first, next, close) beside a save with
// good metadata, then opened by its name, which must repair the file. Every input must give
// find records whose texts end inside their fields, leave the guest bytes around the record
// untouched, and leave the damaged metadata rewritten as the name it belongs to.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/subsystem_set.h"
#include "fuzz/fuzz_game_files.h"
#include "fuzz/fuzz_support.h"
#include "game/system_library/save_games.h"
#include "game/system_library/system_library_constants.h"
#include "kernel/kernel_paths.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/resource_stand_ins.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t GUARD_BYTES = 64;
constexpr uint8_t GUARD = 0xA7;
const std::u16string FUZZ_NAME = u"Fuzzed save";
const std::u16string GOOD_NAME = u"Good save";

fs::path g_saves;        // the host folder behind U:\ .
uint32_t g_root = 0;     // "U:\"
uint32_t g_name = 0;     // FUZZ_NAME
uint32_t g_record = 0;   // a find record with guard bytes on both sides
uint32_t g_path = 0;     // the path create writes

std::string wide_bytes(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

uint32_t guest_bytes(const std::string& bytes) {
  const uint32_t g = crt_calloc(static_cast<uint32_t>(bytes.size()) + 2, 1);
  std::memcpy(g2h(g), bytes.data(), bytes.size());
  return g;
}

template <size_t N>
void check_terminated(const char (&text)[N], const char* what) {
  if (!std::memchr(text, 0, N)) fuzz_fail("the find record's %s has no end", what);
}

void check_record() {
  const uint8_t* at = static_cast<const uint8_t*>(g2h(g_record));
  for (uint32_t i = 0; i < GUARD_BYTES; ++i)
    if (at[i] != GUARD || at[GUARD_BYTES + sizeof(SaveGameFindData) + i] != GUARD)
      fuzz_fail("a find record write ran outside its 836 bytes");
  const SaveGameFindData& r = guest_ref<SaveGameFindData>(g_record + GUARD_BYTES);
  check_terminated(r.file_name, "folder name");
  check_terminated(r.save_directory, "path");
  bool ended = false;
  for (char16_t c : r.save_name) ended = ended || c == 0;
  if (!ended) fuzz_fail("the find record's display name has no end");
}

// Lists the root; returns the display names listed.
std::vector<std::u16string> list_saves() {
  std::vector<std::u16string> names;
  const uint32_t out = g_record + GUARD_BYTES;
  const uint32_t find = sysapi_find_first_save_game(g_root, out);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    check_record();
    names.emplace_back(guest_ref<SaveGameFindData>(out).save_name);
  } while (names.size() < 8 && sysapi_find_next_save_game(find, out));
  check_record();
  if (!sysapi_find_close(find)) fuzz_fail("the listing cannot be closed");
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_window_with_game_files();
  TranslatedPath tp;
  if (kernel_translate_path("U:\\", tp) != PathResult::Ok) fuzz_fail("U: has no host folder");
  g_saves = tp.host;
  std::error_code ec;
  fs::create_directories(g_saves, ec);
  g_root = guest_bytes("U:\\");
  g_name = guest_bytes(wide_bytes(FUZZ_NAME));
  g_record = crt_calloc(1, sizeof(SaveGameFindData) + 2 * GUARD_BYTES);
  g_path = crt_calloc(1, 260);
  // A save whose metadata is good: the listing must go on past the damaged one to reach it.
  fs::create_directories(g_saves / save_folder_name(GOOD_NAME));
  if (!write_wide_text_file(g_saves / save_folder_name(GOOD_NAME) / SAVE_META_FILE, u"Name=" + GOOD_NAME + u"\r\n"))
    fuzz_fail("the good save cannot be written");
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_remember(data, size);
  const fs::path folder = g_saves / save_folder_name(FUZZ_NAME);
  std::error_code ec;
  fs::create_directories(folder, ec);
  fuzz_write_file(folder / SAVE_META_FILE, data, size);
  // The listing sorts saves of one order by their folders' times: left to the clock, two folders
  // made within one tick of the file system's clock tie or not as the machine's speed has it, and
  // so would the code an input runs. Fixed times in the past, the good save the older.
  const std::chrono::sys_seconds new_year_2020{std::chrono::sys_days{std::chrono::year{2020} / 1 / 1}};
  const fs::file_time_type good_time = std::chrono::file_clock::from_sys(new_year_2020);
  fs::last_write_time(g_saves / save_folder_name(GOOD_NAME), good_time, ec);
  fs::last_write_time(folder, good_time + std::chrono::seconds(1), ec);
  std::memset(g2h(g_record), GUARD, sizeof(SaveGameFindData) + 2 * GUARD_BYTES);

  std::vector<std::u16string> names = list_saves();
  if (std::find(names.begin(), names.end(), GOOD_NAME) == names.end()) fuzz_fail("the good save is not listed");
  for (const std::u16string& n : names)
    if (n.empty() || n.size() >= SAVE_NAME_CHARS) fuzz_fail("a listed name of %zu characters", n.size());

  // Opening the save by its name writes its metadata again when it does not name it.
  if (const uint32_t err = sysapi_create_save_game(g_root, g_name, OPEN_EXISTING, 0, g_path, 260); err != ERROR_SUCCESS)
    fuzz_fail("the save cannot be opened (error %u)", err);
  names = list_saves();
  if (std::count(names.begin(), names.end(), FUZZ_NAME) != 1) fuzz_fail("the opened save is not listed under its name");
  return 0;
}
