// A guest window with the kernel library over temporary game and save folders, and helpers to
// place guest texts and call the system library's routines through the dispatcher as the game
// does (stdcall, arguments on the guest stack).
#pragma once
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "game/system_library/file_io.h"
#include "game/system_library/last_error.h"
#include "game/system_library/memory_units.h"
#include "game/system_library/save_games.h"
#include "game/system_library/save_signature.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/guest_abi.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/temp_folder.h"

class SystemLibraryTest : public KernelTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A guest copy of an 8-bit or 16-bit text (zero-terminated).
  static uint32_t text(const std::string& s);
  static uint32_t wtext(const std::u16string& s);
  // Calls the routine at `addr` stdcall with the arguments as 32-bit words.
  template <class... A>
  static uint32_t call(uint32_t addr, A... args) {
    return guest_call<uint32_t>(addr, guest_conv_stdcall, static_cast<uint32_t>(args)...);
  }
  static void write_host(const std::filesystem::path& p, const std::string& bytes);
  static std::string read_host(const std::filesystem::path& p);

  // The test's folder (root_), removed by TearDown once the kernel has closed its files.
  std::optional<ScopedTempFolder> folder_;
  std::filesystem::path root_, game_, save_;
};
