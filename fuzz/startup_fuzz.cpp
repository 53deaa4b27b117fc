// libFuzzer target: arbitrary bytes as the game image, run through the whole start-up as the
// program does (runtime, kernel, CPU back end and NV2A emulation, provided, started and stopped)
// with a tiny title: a host routine at the image's entry point that looks at the mapped image,
// its TLS copy and its bound import slots and returns. Each input takes milliseconds.
// Every input must end with exit code 0 (the entry ran) or 1 (a refusal), never a crash or a
// sanitizer report, with every thread joined, the ports emptied and the guest window released.
//
// Inputs whose entry point lies at or above ENTRY_LIMIT are skipped: the dispatch index spans
// every registered routine up to the entry, so a far entry would make each run build an index
// of hundreds of megabytes and the run would do little else.
#include <filesystem>
#include <string>
#include <vector>

#include "app/subsystem_set.h"
#include "app/subsystems.h"
#include "fuzz/fuzz_support.h"
#include "kernel/kernel_subsystem.h"
#include "nv2a/nv2a_subsystem.h"
#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_thread_block.h"
#include "runtime/guest_window.h"
#include "runtime/owned_thread.h"
#include "runtime/ports.h"
#include "runtime/runtime_main.h"
#include "runtime/runtime_services.h"
#include "runtime/runtime_subsystem.h"
#include "runtime/xbe_loader.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t ENTRY_LIMIT = 0x00400000;

fs::path g_dir;        // the program's folder: game_files/default.xbe and SaveData
fs::path g_cwd;        // the fuzzer's working folder, put back after each run
XbeImage g_image;      // the input as start-up will read it
bool g_entry_ran = false;

// The tiny title's entry point: reads what start-up promised to have in place.
void tiny_entry() {
  g_entry_ran = true;
  volatile uint32_t sink = 0;
  for (const XbeSection& s : g_image.sections) sink = sink + guest_read<uint8_t>(s.va) + guest_read<uint8_t>(s.va + s.vsize - 1);
  for (size_t i = 0; i < g_image.kernel_imports.size(); ++i)
    sink = sink + guest_read<uint32_t>(g_image.kernel_thunk + 4 * static_cast<uint32_t>(i));
  const uint32_t thread = guest_read<uint32_t>(guest_regs().fs_base + offsetof(GuestTib, current_thread));
  if (thread) sink = sink + guest_read<uint32_t>(thread + offsetof(GuestThreadRecord, tls_data));
  guest_regs().esp += 4;  // return to start-up
}

bool tiny_title_start(const BootInfo& boot, const Ports&) {
  if (boot.image_entry) dispatch_register(boot.image_entry, &tiny_entry, "tiny title entry (fuzz)");
  return true;
}

const Subsystem& tiny_title() {
  static const Subsystem s{"title", nullptr, &tiny_title_start, nullptr, nullptr};
  return s;
}

// The program's subsystems in a fresh process's state around the runs (start-up builds its own
// window).
std::span<const Subsystem* const> program_list() {
  static const Subsystem* const list[] = {&runtime_subsystem(), &kernel_subsystem(), &cpu_backend_subsystem(),
                                          &nv2a_subsystem(), &tiny_title()};
  return list;
}
SubsystemSet& program_set() {
  static SubsystemSet* set = [] {
    SubsystemSetOptions options;
    options.window = false;
    return new SubsystemSet(program_list(), options);
  }();
  return *set;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_set();
  std::error_code ec;
  g_cwd = fs::current_path();
  g_dir = fuzz_temp_folder("startup");
  fs::create_directories(g_dir / "game_files", ec);
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_remember(data, size);
  std::string error;
  const bool parsed = xbe_parse(data, size, GUEST_RAM_SIZE_DEFAULT, g_image, error);
  if (parsed && g_image.entry >= ENTRY_LIMIT) return 0;
  fuzz_write_file(g_dir / "game_files" / "default.xbe", data, size);
  RuntimeOptions options;
  options.exe_dir = g_dir.string();
  options.run_log = false;
  options.crash_handlers = false;
  options.message_box = false;
  options.stop_watch = false;
  char program[] = "vexlin";
  char* argv[] = {program, nullptr};
  g_entry_ran = false;
  const int code = runtime_main_with(1, argv, options, program_list());
  std::error_code ec;
  fs::current_path(g_cwd, ec);

  if (code != 0 && code != 1) fuzz_fail("start-up ended with code %d", code);
  if ((code == 0) != g_entry_ran) fuzz_fail("exit code %d, the entry point %s", code, g_entry_ran ? "ran" : "never ran");
  if (code == 0 && !parsed) fuzz_fail("an image the parser refuses (%s) ran", error.c_str());
  if (!running_threads().empty()) fuzz_fail("%s of %s still runs", running_threads()[0].name.c_str(), running_threads()[0].owner.c_str());
  if (xbox_guest_base() != nullptr) fuzz_fail("the guest window outlives start-up");
  if (ports().gpu || ports().backend || ports().kernel) fuzz_fail("ports outlive start-up");
  // The runtime core's services and switches as a fresh process has them.
  const Subsystem* const runtime[] = {&runtime_subsystem()};
  program_set().reset(runtime);
  return 0;
}
