// A temporary folder of a test's own, removed when the test is done with it. Without the test
// framework, so that the tools and fuzz targets that link the test support include it too.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

// A fresh, empty folder of the test's own in the system's temp folder, named stem + "_" + thread
// id + "_" + a serial of the process (".../vexlin_res_1234_0"), removed with all it holds when the
// object goes: a test that passes, fails or skips leaves nothing behind. Whoever holds files open
// in it closes them first (Windows removes no open file).
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& stem) {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            (stem + "_" + std::to_string(plat::current_thread_id()) + "_" + std::to_string(serial++));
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
