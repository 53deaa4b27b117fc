// The process start-up: folders, run log, environment defaults, crash handlers, the game image,
// the guest window, the start-up steps of the other subsystems in their fixed order, the boot
// thread's guest stack, the dispatch table and the call of the translated entry point.
#pragma once
#include <cstdint>
#include <string>

#include "platform/platform.h"

// Seams where later subsystems plug into start-up, in the order they run. A null entry means
// the subsystem is not part of this build: its step is skipped with one "[BOOT]" line. Each
// subsystem sets its own entries (from a static initialiser or its registration routine).
struct StartupHooks {
  // Before the guest window is built: the NV2A executor sets its window hooks (push-buffer
  // thread) and registers its KickOff and fence host overrides.
  void (*nv2a_register_hooks)() = nullptr;
  // After the window: the emulated USB controllers start.
  bool (*ohci_init)() = nullptr;
  // After the USB controllers: the one fence mirror (device pointer, counter and location offsets).
  int (*fence_mirror_add)(uint32_t device_ptr_addr, uint32_t counter_off, uint32_t location_off) = nullptr;
  // The audio processor over the RAM view; returns its state (null on failure).
  void* (*apu_init)(uint8_t* ram_view) = nullptr;
  // Serves one trapped access to the audio processor's registers (guest 0xFE800000-0xFE87FFFF)
  // with the faulting thread's registers: true when handled (RIP advanced). Start-up routes the
  // range to it once apu_init has published the state.
  bool (*apu_mmio_access)(plat::TrapRegisters& context, uintptr_t host_addr, uint32_t guest_addr,
                          int is_write) = nullptr;
  // After the audio processor: the user settings (settings.ini).
  void (*load_settings)() = nullptr;
  // After the dispatch table: the watchdog and the Direct3D 11 back end register themselves.
  void (*register_watchdog)() = nullptr;
  void (*register_backend)() = nullptr;
  // Before the entry point is called: the console system library's process start-up registers
  // itself at the image's entry address (only when nothing is registered there yet).
  void (*register_title_entry)(uint32_t image_entry) = nullptr;
};
StartupHooks& startup_hooks();

// The audio processor's state as apu_init returned it (the trap dispatcher reads it).
void* runtime_apu_state();

// The fence mirror start-up registers: the device pointer's guest address and its offsets.
constexpr uint32_t FENCE_DEVICE_PTR_ADDR = 0x00166B48u;
constexpr uint32_t FENCE_COUNTER_OFFSET = 0x30;
constexpr uint32_t FENCE_LOCATION_OFFSET = 0x34;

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

// The "[BUILD]" line: build, OS, processor and memory.
void log_build_line();

// The process entry: returns the exit code (0 after the entry point returns, 1 when start-up
// fails, 2 for a request this build does not serve).
int RuntimeMain(int argc, char** argv);
int runtime_main_with(int argc, char** argv, const RuntimeOptions& options);
