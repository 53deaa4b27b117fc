#include "tests/game/system_library/system_library_fixture.h"

#include <atomic>

#include "platform/platform.h"

namespace fs = std::filesystem;

void SystemLibraryTest::SetUp() {
  KernelTest::SetUp();
  sysapi_file_io_reset();
  save_games_reset();
  save_signature_reset();
  sysapi_memory_units_reset();
  set_last_error(0);
  static std::atomic<int> serial{0};
  root_ = fs::temp_directory_path() /
          ("vexlin_syslib_" + std::to_string(plat::current_thread_id()) + "_" + std::to_string(serial++));
  fs::remove_all(root_);
  game_ = root_ / "game_files";
  save_ = root_ / "SaveData";
  write_host(game_ / "media" / "Data.bin", "0123456789");
  ASSERT_TRUE(kernel_paths_init(path_text(game_), path_text(save_)));
}

void SystemLibraryTest::TearDown() {
  sysapi_file_io_reset();
  KernelTest::TearDown();  // closes the handles before the folders go
  std::error_code ec;
  fs::remove_all(root_, ec);
}

uint32_t SystemLibraryTest::text(const std::string& s) {
  const uint32_t a = guest_alloc(static_cast<uint32_t>(s.size()) + 1);
  plant_bytes(a, s.data(), s.size());
  return a;
}

uint32_t SystemLibraryTest::wtext(const std::u16string& s) {
  const uint32_t a = guest_alloc(static_cast<uint32_t>(2 * s.size()) + 2);
  plant_bytes(a, s.data(), 2 * s.size());
  return a;
}

void SystemLibraryTest::write_host(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string SystemLibraryTest::read_host(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
