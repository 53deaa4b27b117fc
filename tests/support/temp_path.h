// A file name in the test temp folder that belongs to this test process: tests run in parallel
// (and parameterised cases of one test at once), so fixed names in a shared folder collide.
#pragma once

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

// TempDir + stem + "_" + process id + extension, e.g. ("dump", ".wav") -> ".../dump_1234.wav".
inline std::string process_temp_path(const std::string& stem, const std::string& extension) {
#ifdef _WIN32
  const int pid = _getpid();
#else
  const int pid = static_cast<int>(getpid());
#endif
  return ::testing::TempDir() + stem + "_" + std::to_string(pid) + extension;
}
