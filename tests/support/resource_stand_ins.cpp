/*
 * Gives resource tests a temporary host folder that guest file calls read as their drives, plus
 * the guest-memory constants the resource code looks up. Installing fills the one shared GameFiles
 * and may open a kernel log; put_file, host_path and opened_paths then work from its folders and
 * log, so they need an install first. Removal closes handles and the log, restores the environment
 * and clears the shared state. The remaining helpers open, re-read and release streams over those
 * files.
 */
#include "game/math/float_pool.h"
#include "tests/support/resource_stand_ins.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/resource_constants.h"
#include "game/system_library/file_io.h"
#include "kernel/guest_handle.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_subsystem.h"
#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"

namespace res_test {

namespace {

void plant_text(uint32_t addr, const char* text) { std::memcpy(g2h(addr), text, std::strlen(text) + 1); }

// The kernel log records the files it opens at its INFO level: the level is set for the install
// and the caller's value (or none) restored at the removal.
constexpr const char* LOG_LEVEL = "XBOX_LOG_LEVEL";
// Empty means the variable was not set before the install, so the restore unsets it instead of
// writing an empty text.
std::optional<std::string>& saved_log_level() {
  static std::optional<std::string> saved;
  return saved;
}
bool& log_level_set() {
  static bool set = false;
  return set;
}
void set_log_level() {
  char buf[256];
  // The old value must be read before the next line overwrites it.
  saved_log_level() = plat::env_get(LOG_LEVEL, buf, sizeof buf) ? std::optional<std::string>(buf) : std::nullopt;
  plat::env_set(LOG_LEVEL, "INFO");
  log_level_set() = true;
  env_switches_reset();  // the kernel log reads the level again
}
void restore_log_level() {
  if (saved_log_level()) plat::env_set(LOG_LEVEL, saved_log_level()->c_str());
  else plat::env_unset(LOG_LEVEL);
  saved_log_level().reset();
  log_level_set() = false;
  env_switches_reset();
}

}  // namespace

// "D:/a/b" becomes a/b under the game folder, and "T:\x" becomes x under TitleData. A first letter
// other than T selects the game folder.
std::filesystem::path host_path(const std::string& guest) {
  const GameFiles& g = game_files();
  std::filesystem::path p = guest.size() > 1 && (guest[0] == 'T' || guest[0] == 't') ? g.save / "TitleData" : g.game;
  std::string rest = guest.size() > 1 && guest[1] == ':' ? guest.substr(2) : guest;
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // relative_path drops the leading slash left after the drive; joining an absolute path would
  // discard the folder p.
  return p / std::filesystem::path(rest).relative_path();
}

GameFiles& game_files() {
  static GameFiles g;
  return g;
}

void put_file(const std::string& guest, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path p = host_path(guest);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void remove_file(const std::string& guest) {
  std::error_code ec;
  // The error_code form keeps a file that is already gone from throwing.
  std::filesystem::remove(host_path(guest), ec);
}

std::vector<std::string> opened_paths() {
  // The kernel logs each file it opens: "NtCreateFile <guest path> -> handle 0x... (<host path>)".
  std::vector<std::string> paths;
  // The log is read from its start on every call, so the result covers the whole install and not
  // just the opens since the last call.
  std::ifstream in(game_files().log);
  const std::string head = "NtCreateFile ", tail = " -> handle ";
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find(head), b = line.find(tail);
    // For "NtCreateFile D:/a -> handle ...", a is 0, b is 17 and the head is 13 long, which leaves
    // the 4 characters "D:/a".
    if (a != std::string::npos && b != std::string::npos && b > a)
      paths.push_back(line.substr(a + head.size(), b - a - head.size()));
  }
  return paths;
}

uint32_t open_files() { return guest_handle_open_count(); }

uint32_t file_position(uint32_t stream) {
  // Moving by 0 from the current position (method 1) reports the position without changing it.
  return sysapi_set_file_pointer(guest_read<uint32_t>(stream + offsetof(ByteStream, handle)), 0, 0, 1);
}


std::string package_path(const std::string& folder, const std::string& name, const std::string& tag) {
  // Must match the path format planted by the install: folder "sky", name "a" and tag "b" give
  // "D:/data/sky/a.b".
  return std::string(P_BASE) + "/" + P_SUB + "/" + folder + "/" + name + "." + tag;
}

void install_resource_stand_ins(bool record_opens) {
  // A second install without a removal first tears down the earlier one, so its log level is
  // restored before a new one is saved.
  remove_resource_stand_ins();
  GameFiles& g = game_files();
  g.folder = std::make_unique<ScopedTempFolder>("vexlin_res");
  g.root = g.folder->path();
  g.game = g.root / "game_files";
  g.save = g.root / "SaveData";
  g.log = g.root / "kernel.log";
  std::filesystem::create_directories(g.game);
  std::filesystem::create_directories(g.save / "TitleData");
  // The fixtures that install the stand-ins do not name the kernel in their set: its one reset,
  // through its descriptor, closes what an earlier test left open.
  kernel_subsystem().reset();
  sysapi_file_io_reset();
  kernel_paths_init(path_text(g.game), path_text(g.save));
  if (record_opens) {
    // The level is raised before the log opens, so that file opens are recorded from the start.
    set_log_level();
    kernel_log_open(path_text(g.log));
  }


  guest_write<uint32_t>(PACKAGE_SIGNATURE_ADDR, P_SIGNATURE);
  guest_write<uint32_t>(PACKAGE_SIGNATURE_NOT_ADDR, P_SIGNATURE_NOT);
  guest_write<uint32_t>(DATA_BLOCK_NONE_ADDR, P_NO_BLOCK);
  guest_write<float>(TXR_TIME_SCALE_ADDR, P_TXR_TIME_SCALE);
  guest_write<float>(FLOAT_ONE_ADDR, 1.0f);
  plant_text(RESOURCE_SUB_FOLDER_TEXT_ADDR, P_SUB);
  plant_text(PACKAGE_PATH_FORMAT_ADDR, "%s/%s/%s/%s.%s");
  plant_text(MISSING_REPORT_FORMAT_ADDR, "missing %s %s.%s");
  plant_text(STREAM_OPEN_READ_FORMAT_ADDR, "%s");
  plant_text(STREAM_OPEN_FILE_FORMAT_ADDR, "%c:\\%s");
  // Fills the %c of the format above: a name x becomes T:\x, which host_path finds under
  // TitleData.
  guest_write<uint8_t>(STREAM_OPEN_FILE_DRIVE_ADDR, 'T');
  plant_text(PAK_FOLDER_TEXT_ADDR, P_FOLDER_PAK);
  plant_text(TXR_FOLDER_TEXT_ADDR, P_FOLDER_TXR);
  plant_text(MTL_FOLDER_TEXT_ADDR, P_FOLDER_MTL);
  plant_text(VXO_FOLDER_TEXT_ADDR, P_FOLDER_VXO);
  plant_text(MUS_FOLDER_TEXT_ADDR, P_FOLDER_MUS);
  plant_text(SFB_FOLDER_TEXT_ADDR, P_FOLDER_SFB);
  plant_text(SKC_FOLDER_TEXT_ADDR, P_FOLDER_SKC);
  plant_text(LNE_FOLDER_TEXT_ADDR, P_FOLDER_LNE);
}

void remove_resource_stand_ins() {
  GameFiles& g = game_files();
  // An empty root means nothing is installed, which makes a repeated removal harmless to the
  // kernel and the environment.
  if (g.root.empty()) return;
  sysapi_file_io_reset();
  kernel_subsystem().reset();  // closes the handles before the folders go
  if (log_level_set()) {
    // The log file lies inside the temporary folder, so it is closed before the folder is deleted
    // below.
    kernel_log_close();
    restore_log_level();
  }
  g = GameFiles{};  // the folder goes with it
}

void release_list_and_close(uint32_t stream) {
  const ByteStream& b = guest_ref<ByteStream>(stream);
  // The handles are read out of the list, so they are released before it is freed. A resource
  // listed twice is released twice, one reference per entry.
  for (uint32_t i = 0; i < b.list_count; ++i) release_resource(guest_read<uint32_t>(b.list + 4 * i));
  stream_free_object_list(stream);
  stream_close(stream);
}

std::string reread_in_place(uint32_t handle, const std::vector<uint8_t>& record, std::vector<uint32_t>* listed) {
  put_file("D:/again", record);
  GuestStackFrame frame;
  // "D:/again" takes 9 bytes with its terminator, so 16 are enough.
  const uint32_t path = frame.alloc(16);
  std::strcpy(reinterpret_cast<char*>(g2h(path)), "D:/again");
  const uint32_t s = crt_calloc(1, sizeof(ByteStream));
  if (stream_open_read(s, path) != 1) {
    crt_free(s);
    return "the re-read file does not open";
  }
  const uint32_t result = load_resource_variant(s, handle);
  std::string fault;
  // A fault is only noted here, so that the list, the stream and the result's reference are still
  // given back below.
  if (stream_tell(s) != record.size())
    fault = "the stream stopped at " + std::to_string(stream_tell(s)) + " of the record's " +
            std::to_string(record.size()) + " bytes";
  // The copy is taken before release_list_and_close frees the list. It holds bare handle numbers
  // and adds no references.
  if (listed) {
    listed->clear();
    for (uint32_t i = 0; i < guest_ref<ByteStream>(s).list_count; ++i)
      listed->push_back(guest_read<uint32_t>(guest_ref<ByteStream>(s).list + 4 * i));
  }
  release_list_and_close(s);
  crt_free(s);
  release_resource(result);
  // Only the handle numbers are compared, so this is valid after the release. A wrong stream end
  // takes precedence over a wrong result.
  if (fault.empty() && result != handle) fault = "the re-read gave another resource than its target";
  return fault;
}

}  // namespace res_test
