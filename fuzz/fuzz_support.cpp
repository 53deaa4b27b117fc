/*
 * Keeps copies of recent inputs in memory and writes them out only when a check fails, just before
 * the process aborts. A target has to remember an input before running it, or the failing input is
 * missing from the saved sequence. The history and the folder list are plain globals, meant for
 * one thread.
 */
#include "fuzz/fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/guest_heap.h"
#include "runtime/log.h"
#include "tests/support/temp_folder.h"

namespace {

std::vector<std::vector<uint8_t>> g_history;
std::vector<std::filesystem::path> g_folders;  // made by fuzz_temp_folder, removed at exit
constexpr size_t HISTORY_LENGTH = 256;

void discard_log(const char*, size_t, void*) {}

}  // namespace

void fuzz_remember(const uint8_t* data, size_t size) {
  static const bool keep = std::getenv("VEXLIN_FUZZ_HISTORY") != nullptr;
  if (!keep) return;
  // Drops the oldest at 256 entries: after input 257, entry 0 is the second input.
  if (g_history.size() == HISTORY_LENGTH) g_history.erase(g_history.begin());
  g_history.emplace_back(data, data + size);
}

void fuzz_fail(const char* format, ...) {
  std::fputs("fuzz: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  if (const char* folder = std::getenv("VEXLIN_FUZZ_HISTORY")) {
    for (size_t i = 0; i < g_history.size(); ++i) {
      char path[4096];
      // Three padded digits hold the highest index, 255, and make name order the run order. The
      // folder must already exist, since fopen creates none.
      std::snprintf(path, sizeof path, "%s/%03zu", folder, i);
      if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(g_history[i].data(), 1, g_history[i].size(), f);
        std::fclose(f);
      }
    }
  }
  std::abort();
}

bool fuzz_trace() {
  static const bool trace = std::getenv("VEXLIN_FUZZ_TRACE") != nullptr;
  return trace;
}

void fuzz_quiet_log() {
  if (!fuzz_trace()) log_set_sink(&discard_log, nullptr);
}

void fuzz_check_guest_frees() {
  if (const uint32_t bad = guest_heap_stats().bad_frees; bad != 0)
    fuzz_fail("%u frees of guest blocks that were not live", bad);
}

std::filesystem::path fuzz_temp_folder(const char* name) {
  namespace fs = std::filesystem;
  // Registered while the list is still empty, so once; the handler reads the list at exit and
  // covers folders added later.
  if (g_folders.empty()) std::atexit([] {
      std::error_code ec;
      for (const fs::path& p : g_folders) fs::remove_all(p, ec);
    });
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec) / ("vexlin_fuzz_" + std::string(name) + temp_name_owner());
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  g_folders.push_back(folder);
  return folder;
}

void fuzz_write_file(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The stream closes on return, so the bytes are flushed before the caller goes on.
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
