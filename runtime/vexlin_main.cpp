// The vexlin program. The start-up sequence that loads the player's game image and runs it is
// not part of this build yet; the program checks for the game files, builds the guest address
// window and reports what it could do.
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/mmio_trap.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  const std::filesystem::path xbe = std::filesystem::path("game_files") / "default.xbe";
  if (!std::filesystem::exists(xbe)) {
    plat::fatal_message("vexlin",
                        "game_files/default.xbe was not found. Copy the game's files into a folder named "
                        "game_files beside the program (or in the folder you start it from).");
    return 1;
  }
  log_line("[BOOT] found %s", xbe.string().c_str());
  MemoryLayoutConfig config;
  if (!xbox_MemoryLayoutInit(config)) {
    plat::fatal_message("vexlin", "The guest address window could not be built; see the log above.");
    return 1;
  }
  mmio_trap_install();
  dispatch_build_flat();
  log_line("[BOOT] guest window ready at %p; loading and running the game image is not built yet",
           static_cast<void*>(xbox_guest_base()));
  xbox_MemoryLayoutShutdown();
  return 1;
}
