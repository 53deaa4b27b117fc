// The process start-up: folders, run log, environment defaults, crash handlers, the game image,
// the program's subsystems (provided, then started in their order), the boot thread's guest
// stack, the dispatch table and the call of the translated entry point; then the subsystems stop
// in reverse.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"
#include "runtime/guest_window.h"
#include "runtime/subsystem.h"

// The audio processor's state as the audio port's apu_init returned it (the trap dispatcher
// reads it).
void* runtime_apu_state();

// The environment defaults start-up sets where unset, before any subsystem reads them.
struct EnvDefault {
  const char* name;
  const char* value;
};
constexpr int PRODUCT_DEFAULT_COUNT = 22;
extern const EnvDefault PRODUCT_DEFAULTS[PRODUCT_DEFAULT_COUNT];
void apply_product_defaults();

// What differs between the program and a test of it.
struct RuntimeOptions {
  std::string exe_dir;         // the executable's folder; empty: asked of the OS
  bool run_log = true;         // redirect standard error into logs/ (also needs the switch)
  bool crash_handlers = true;  // install the crash handlers
  bool message_box = true;     // fatal start-up failures also show a message box
  bool stop_watch = true;      // take the stop signals and end an overdue shut-down (runtime/stop_watch.h)
};

// Folders fixed by init_portable_paths.
struct PortablePaths {
  std::string exe_dir;
  std::string work_dir;   // the working folder after start-up
  std::string game_dir;   // work_dir/game_files
  std::string save_root;  // VEXLIN_SAVE_DIR, else work_dir/SaveData
};
// Makes the executable's folder the working folder when game_files/default.xbe lies beside it,
// fixes the save root and sets VEXLIN_FB_SHOT_DIR to exe_dir/screenshots when unset or empty.
PortablePaths init_portable_paths(const std::string& exe_dir);

// The guest range start-up keeps for the game (no allocator hands out a page of it): the image's
// whole reserved range as its header gives it and GAME_FIXED_DATA_RANGE, or only the sections
// when VEXLIN_CONTIG_AVOID_IMAGE is "0".
struct XbeImage;
GuestRange kept_game_range(const XbeImage& image);

// The "[BUILD]" line: build, OS, processor and memory.
void log_build_line();

// A fatal start-up failure, reported the way this run wants (a message box, or a "[FATAL]" line
// when the options say so). Subsystems call it from their start before returning false.
void boot_fatal(const std::string& text);

// The process entry: runs `subsystems` (the program's list, in start-up order) around the game's
// entry point and returns the exit code (0 after the entry point returns, or the code the run's
// shut-down request asked for; 1 when start-up fails, 2 for a request this build does not serve).
int RuntimeMain(int argc, char** argv, std::span<const Subsystem* const> subsystems);
int runtime_main_with(int argc, char** argv, const RuntimeOptions& options,
                      std::span<const Subsystem* const> subsystems);
