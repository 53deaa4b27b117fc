// The set-up of the fuzz targets that read files through the game's file calls: a guest window
// that lives as long as the process, and the kernel over a temporary game folder (the D: drive
// and the save folders) that is deleted when the process exits. The targets link the resource
// stand-ins (tests/support/resource_stand_ins.cpp).
#pragma once
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/subsystem_set.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/resource_stand_ins.h"

inline void fuzz_window_with_game_files() {
  static SubsystemSet* window = new SubsystemSet();
  if (!window->ok()) fuzz_fail("no guest window");
  res_test::install_resource_stand_ins(false);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(res_test::game_files().root, ec);
  });
}
