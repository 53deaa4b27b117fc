/*
 * Builds the world each system library test runs in: the library's own state cleared, then a fresh
 * temporary folder whose game and save paths are handed to the kernel. The folder has to exist
 * before the kernel paths are set, and it outlives the kernel on the way down. The remaining
 * helpers move texts into guest memory and files to and from the host.
 */
#include "tests/game/system_library/system_library_fixture.h"

namespace fs = std::filesystem;

void SystemLibraryTest::SetUp() {
  KernelTest::SetUp();
  sysapi_file_io_reset();
  save_games_reset();
  save_signature_reset();
  sysapi_memory_units_reset();
  set_last_error(0);
  folder_.emplace("vexlin_syslib");
  root_ = folder_->path();
  game_ = root_ / "game_files";
  save_ = root_ / "SaveData";
  write_host(game_ / "media" / "Data.bin", "0123456789");
  ASSERT_TRUE(kernel_paths_init(path_text(game_), path_text(save_)));
}

void SystemLibraryTest::TearDown() {
  sysapi_file_io_reset();
  KernelTest::TearDown();  // closes the handles before the folders go
  folder_.reset();
}

uint32_t SystemLibraryTest::text(const std::string& s) {
  const uint32_t a = guest_alloc(static_cast<uint32_t>(s.size()) + 1);
  plant_bytes(a, s.data(), s.size());
  return a;
}

uint32_t SystemLibraryTest::wtext(const std::u16string& s) {
  // Sizes are in bytes, two per unit plus a two-byte terminator: u"abc" takes 8.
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
