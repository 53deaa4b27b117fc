#include "game/system_library/save_games.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "game/system_library/file_io.h"
#include "game/system_library/guest_text.h"
#include "game/system_library/last_error.h"
#include "game/system_library/save_signature.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_library_state.h"
#include "platform/platform_storage.h"
#include "runtime/guest_abi.h"
#include "runtime/file_write.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace fs = std::filesystem;

namespace {
constexpr uint32_t FIND_TAG = 0x46440000u;  // find words: tag | serial
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr size_t MAX_META_BYTES = 4096;

SaveFindState& fsd() { return save_find_state(); }

uint32_t fail(uint32_t error) {
  set_last_error(error);
  return error;
}

std::string with_backslash(std::string s) {
  if (s.empty() || s.back() != '\\') s.push_back('\\');
  return s;
}

// What a save folder's metadata holds: the display name, and the save's place in the creation
// order of its root (1, 2, ...; 0 for saves written before the place was recorded). Listings
// follow that order, as the console's directory does, not the order of the hashed folder names.
struct SaveMeta {
  std::u16string name;
  uint64_t order = 0;
};

// Writes the save's metadata (through a temporary file moved into place): "Name=" on the first
// line, "Order=" on the second.
bool write_meta(const fs::path& folder, const SaveMeta& meta) {
  std::u16string text = u"Name=" + meta.name + u"\r\n";
  if (meta.order) {
    text += u"Order=";
    for (char c : std::to_string(meta.order)) text.push_back(static_cast<char16_t>(c));
    text += u"\r\n";
  }
  return write_wide_text_file(folder / SAVE_META_FILE, text);
}

// A save folder's metadata; false for a missing or damaged file. A missing or unreadable order
// line leaves the order 0.
bool read_meta(const fs::path& folder, SaveMeta& meta) {
  std::ifstream in(folder / SAVE_META_FILE, std::ios::binary);
  if (!in) return false;
  std::string bytes(MAX_META_BYTES, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  if (text.rfind(u"Name=", 0) != 0) return false;
  const size_t end = text.find_first_of(u"\r\n");
  if (end == std::u16string::npos) return false;
  meta.name = text.substr(5, end - 5);
  meta.order = 0;
  const size_t order_at = text.find(u"\nOrder=", end);
  if (order_at != std::u16string::npos) {
    uint64_t order = 0;
    size_t i = order_at + 7, digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 18; ++i, ++digits)
      order = order * 10 + static_cast<uint64_t>(text[i] - u'0');
    if (digits && (i == text.size() || text[i] == u'\r' || text[i] == u'\n')) meta.order = order;
  }
  // A save is opened and deleted by its name: a text that is not empty and holds no zero (the find
  // record's copy would end there).
  return !meta.name.empty() && meta.name.size() < SAVE_NAME_CHARS && meta.name.find(u'\0') == std::u16string::npos;
}

uint64_t file_time_of(const fs::path& p) {
  std::error_code ec;
  const auto ft = fs::last_write_time(p, ec);
  if (ec) return 0;
  const auto sys = std::chrono::file_clock::to_sys(ft);
  const int64_t ticks = std::chrono::duration_cast<std::chrono::microseconds>(sys.time_since_epoch()).count() * 10;
  return static_cast<uint64_t>(ticks + FILE_TIME_UNIX_EPOCH);
}

SaveGameFindData record_of(const fs::path& folder, const std::string& guest_root, const std::u16string& name) {
  SaveGameFindData r{};
  r.attributes = FILE_ATTRIBUTE_DIRECTORY;
  const uint64_t t = file_time_of(folder);
  std::memcpy(r.creation_time, &t, 8);
  std::memcpy(r.last_access_time, &t, 8);
  std::memcpy(r.last_write_time, &t, 8);
  const std::string leaf = path_text(folder.filename());
  std::snprintf(r.file_name, sizeof r.file_name, "%s", leaf.c_str());
  std::snprintf(r.save_directory, sizeof r.save_directory, "%s", (with_backslash(guest_root) + leaf + "\\").c_str());
  std::copy(name.begin(), name.end(), r.save_name);
  return r;
}

// A save folder of a root with its metadata and the folder's time.
struct FoundSave {
  fs::path folder;
  SaveMeta meta;
  uint64_t time = 0;
};

// The saves of a root in creation order: by recorded place; saves without one (written before
// places were recorded) come first, by their folder's time, then by folder name. False when the
// root cannot be read. Folders without readable metadata are left out (with a line when `report`).
bool scan_saves(const fs::path& root, std::vector<FoundSave>& saves, bool report) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    FoundSave f{it->path(), {}, file_time_of(it->path())};
    if (read_meta(f.folder, f.meta)) saves.push_back(std::move(f));
    else if (report && rate_first(system_library_state().save_meta_log, 8))
      log_line("[SYSAPI] save folder %s has no readable metadata; not listed", path_text(f.folder).c_str());
  }
  if (ec) return false;
  std::sort(saves.begin(), saves.end(), [](const FoundSave& a, const FoundSave& b) {
    if (a.meta.order != b.meta.order) return a.meta.order < b.meta.order;
    if (a.time != b.time) return a.time < b.time;
    return a.folder < b.folder;
  });
  return true;
}

// The place of a save created now: after every save of the root.
uint64_t next_save_order(const fs::path& root) {
  std::vector<FoundSave> saves;
  scan_saves(root, saves, false);
  return saves.empty() ? 1 : saves.back().meta.order + 1;
}

// The root's host folder and the display name; an error word on failure.
uint32_t resolve_save(uint32_t root, uint32_t name_addr, TranslatedPath& tp, std::string& guest_root,
                      std::u16string& name) {
  const uint32_t err = sysapi_resolve_root(root, tp, guest_root);
  if (err != ERROR_SUCCESS) return err;
  if (!guest_wstr(name_addr, SAVE_NAME_CHARS, name) || name.empty()) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}
}  // namespace

bool write_wide_text_file(const fs::path& file, const std::u16string& text) {
  std::string bytes;
  bytes.reserve(2 * text.size());
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  std::string why;
  if (write_file_durably(file, bytes.data(), bytes.size(), &why)) return true;
  log_line("[SYSAPI] could not write %s (%s); the previous file is kept", path_text(file).c_str(), why.c_str());
  return false;
}

std::string save_folder_name(const std::u16string& name) {
  std::vector<uint8_t> bytes;
  bytes.reserve(name.size() * 2);
  for (char16_t c : name) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  uint8_t d[plat::SHA1_BYTES];
  if (!plat::sha1_digest(nullptr, 0, bytes.data(), bytes.size(), d)) {
    log_line("[SYSAPI] save folder name: the platform's hashing failed");
    return {};
  }
  char text[13];
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", d[i]);
  return text;
}

uint32_t sysapi_create_save_game(uint32_t root, uint32_t name_addr, uint32_t disposition, uint32_t,
                                 uint32_t path_out, uint32_t capacity) {
  TranslatedPath tp;
  std::string guest_root;
  std::u16string name;
  if (const uint32_t err = resolve_save(root, name_addr, tp, guest_root, name)) return fail(err);
  const std::string leaf = save_folder_name(name);
  if (leaf.empty()) return fail(ERROR_ACCESS_DENIED);
  const fs::path folder = tp.host / leaf;
  std::error_code ec;
  const bool exists = fs::is_directory(folder, ec);
  if (disposition == CREATE_NEW && exists) return fail(ERROR_ALREADY_EXISTS);
  if (disposition == OPEN_EXISTING && !exists) return fail(ERROR_FILE_NOT_FOUND);
  if (disposition != CREATE_NEW && disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)
    return fail(ERROR_INVALID_PARAMETER);
  const std::string path = with_backslash(guest_root) + leaf + "\\";
  if (path.size() + 1 > capacity || !guest_mapped(path_out, static_cast<uint32_t>(path.size() + 1)))
    return fail(ERROR_INSUFFICIENT_BUFFER);
  // Creation and the order it hands out are one step per process, so two saves made at once get
  // distinct places.
  std::lock_guard<std::mutex> lock(system_library_state().save_create_mutex);
  SaveMeta stored;
  const bool meta_ok = exists && read_meta(folder, stored) && stored.name == name;
  if (!exists) fs::create_directory(folder, ec);
  // A save keeps its place when its metadata is rewritten; a new one (or one whose place was lost)
  // goes after every save of the root.
  const SaveMeta meta{name, stored.order ? stored.order : next_save_order(tp.host)};
  if (ec || (!meta_ok && !write_meta(folder, meta))) {
    log_line("[SYSAPI] save game %s: the folder or its metadata cannot be written", path.c_str());
    return fail(ERROR_ACCESS_DENIED);
  }
  put_guest_cstr(path_out, capacity, path);
  set_last_error(ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

uint32_t sysapi_delete_save_game(uint32_t root, uint32_t name_addr) {
  TranslatedPath tp;
  std::string guest_root;
  std::u16string name;
  if (const uint32_t err = resolve_save(root, name_addr, tp, guest_root, name)) return fail(err);
  const std::string leaf = save_folder_name(name);
  if (leaf.empty()) return fail(ERROR_ACCESS_DENIED);  // never the root itself
  const fs::path folder = tp.host / leaf;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(ERROR_FILE_NOT_FOUND);
  fs::remove_all(folder, ec);
  if (ec) return fail(ERROR_ACCESS_DENIED);
  return ERROR_SUCCESS;
}

uint32_t sysapi_find_first_save_game(uint32_t root, uint32_t find_out) {
  TranslatedPath tp;
  std::string guest_root;
  if (const uint32_t err = sysapi_resolve_root(root, tp, guest_root)) return fail(err), INVALID_HANDLE_VALUE;
  if (!find_out || !guest_mapped(find_out, sizeof(SaveGameFindData)))
    return fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
  std::vector<FoundSave> saves;
  if (!scan_saves(tp.host, saves, true)) return fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
  SaveListing list;
  for (const FoundSave& f : saves) list.records.push_back(record_of(f.folder, guest_root, f.meta.name));
  if (list.records.empty()) return fail(ERROR_NO_MORE_FILES), INVALID_HANDLE_VALUE;
  guest_write<SaveGameFindData>(find_out, list.records[0]);
  list.next = 1;
  std::lock_guard<std::mutex> lock(fsd().mutex);
  const uint32_t word = FIND_TAG | (++fsd().serial & 0xFFFF);
  fsd().open[word] = std::move(list);
  return word;
}

uint32_t sysapi_find_next_save_game(uint32_t find, uint32_t find_out) {
  std::lock_guard<std::mutex> lock(fsd().mutex);
  auto it = fsd().open.find(find);
  if (it == fsd().open.end()) return fail(ERROR_INVALID_HANDLE), 0;
  SaveListing& list = it->second;
  if (list.next >= list.records.size()) return fail(ERROR_NO_MORE_FILES), 0;
  if (!find_out || !guest_mapped(find_out, sizeof(SaveGameFindData))) return fail(ERROR_INVALID_PARAMETER), 0;
  guest_write<SaveGameFindData>(find_out, list.records[list.next++]);
  return 1;
}

uint32_t sysapi_find_close(uint32_t find) {
  std::lock_guard<std::mutex> lock(fsd().mutex);
  if (!fsd().open.erase(find)) return fail(ERROR_INVALID_HANDLE), 0;
  return 1;
}

void save_games_reset() {
  std::lock_guard<std::mutex> lock(fsd().mutex);
  fsd().open.clear();
  system_library_state().save_meta_log.reset();
}
