// A temporary folder of a test's own, removed when the test is done with it. Without the test
// framework, so that the tools and fuzz targets that link the test support include it too.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

// What makes a temporary name this process's own: "_" + the thread id, so that processes that
// share the temporary folder do not collide. Empty when VEXLIN_OWN_TEMP_FOLDER is set, which says
// the temporary folder belongs to this process alone (the fuzz script's fixed run gives each
// target one): a name without the process id is then the same on every run, and so are the
// paths the code under test walks.
inline std::string temp_name_owner() {
  static const bool own = std::getenv("VEXLIN_OWN_TEMP_FOLDER") != nullptr;
  return own ? std::string() : "_" + std::to_string(plat::current_thread_id());
}

// A fresh, empty folder of the test's own in the system's temp folder, named stem + "_" + thread
// id (see temp_name_owner) + "_" + a serial of the process (".../vexlin_res_1234_0"), removed
// with all it holds when the object goes: a test that passes, fails or skips leaves nothing
// behind. Whoever holds files open in it closes them first (Windows removes no open file).
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& stem) {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            (stem + temp_name_owner() + "_" + std::to_string(serial++));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // a folder of that name a killed run left
    std::filesystem::create_directories(path_);
  }
  ~ScopedTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
