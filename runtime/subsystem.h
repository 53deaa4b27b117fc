// How a host subsystem joins the program. Every host subsystem (runtime core, kernel, NV2A, each
// back end, presentation, input, audio) is one `Subsystem` descriptor. The program's list of
// subsystems, in start-up order, lives in app/; `RuntimeMain` first lets every subsystem provide
// its ports, then starts each in order, calls the game's entry point, and stops them in reverse.
//
// Services one subsystem offers another travel through whole port tables (runtime/ports.h):
// written once by `provide`, before any start, and read-only afterwards.
#pragma once
#include <cstdint>
#include <span>
#include <string>

struct Ports;
struct XbeImage;

// What start-up knows when the subsystems start: the folders and the game image's ranges.
struct BootInfo {
  std::string game_dir;   // the mapped D: drive (work folder/game_files)
  std::string save_root;  // the save folders' root
  uint32_t image_lo = 0;  // lowest section start of the game image (0 without an image)
  uint32_t image_hi = 0;  // highest section end
  // The range kept for the game's image and data (MemoryLayoutConfig::kept); {0, 0}: none.
  uint32_t kept_lo = 0;
  uint32_t kept_hi = 0;
  uint32_t image_entry = 0;
  uint32_t kernel_thunk = 0;  // guest address of the image's kernel import table (0: none)
  uint32_t kernel_import_count = 0;
  const XbeImage* image = nullptr;  // the loaded game image (null: no image, as in tests)
};


// The name of the Direct3D 11 back end's descriptor (start-up asks whether the list holds it).
constexpr const char* D3D11_BACKEND_SUBSYSTEM = "d3d11_backend";

struct Subsystem {
  const char* name;
  // Fills the port tables this subsystem serves. No side effects: nothing starts here.
  void (*provide)(Ports& ports);
  // Threads, trapped ranges, dispatch rows and host overrides. False is fatal for the program.
  bool (*start)(const BootInfo& boot, const Ports& ports);
  // Undoes start, joining every thread the subsystem started. Safe without a start.
  void (*stop)();
  // The state of a fresh process (tests, benchmarks, fuzzers). Called only while stopped.
  void (*reset)();
};

// The ports every subsystem reads. Empty (all null) until a subsystem set provides them.
const Ports& ports();

// Publishes the ports of `subsystems` (a fresh table: each provides into it in order). Used by
// RuntimeMain and SubsystemSet; `fakes` fills whatever the list leaves empty.
void provide_ports(std::span<const Subsystem* const> subsystems, const Ports* fakes = nullptr);
// Empties the published ports (after every subsystem has stopped).
void clear_ports();

// Starts `subsystems` in order; on a failure stops those already started (in reverse) and
// returns false with a "[BOOT]" line naming the subsystem.
bool start_subsystems(std::span<const Subsystem* const> subsystems, const BootInfo& boot);
// Stops in reverse order.
void stop_subsystems(std::span<const Subsystem* const> subsystems);
// Resets each (in order).
void reset_subsystems(std::span<const Subsystem* const> subsystems);
// Whether `subsystems` holds one named `name`.
bool has_subsystem(std::span<const Subsystem* const> subsystems, const char* name);
