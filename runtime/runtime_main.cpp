#include "runtime/runtime_main.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/platform.h"
#include "runtime/crash_handler.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/mmio_trap.h"
#include "runtime/run_log.h"
#include "runtime/runtime_services.h"
#include "runtime/stop_watch.h"
#include "runtime/xbe_loader.h"

namespace fs = std::filesystem;

const EnvDefault PRODUCT_DEFAULTS[PRODUCT_DEFAULT_COUNT] = {
    {"VEXLIN_PB_EXEC", "1"},
    {"VEXLIN_PB_WALK", "dma"},
    {"VEXLIN_SWM5_PACE_MS", "0"},
    {"VEXLIN_FB_WINDOW", "1"},
    {"VEXLIN_KEYBOARD", "1"},
    {"VEXLIN_USB", "1"},
    {"VEXLIN_USB_PADS", "sticky"},
    {"VEXLIN_FENCE_EXEC", "0"},
    {"VEXLIN_DISPATCH_GATE", "1"},
    {"VEXLIN_TITLE_KEVENTS", "1"},
    {"VEXLIN_VBLANK", "paced"},
    {"VEXLIN_TIMER_DPC_MS", "3"},
    {"VEXLIN_TIMER_PRIO", "2"},
    {"VEXLIN_FLIP_PACING", "0"},
    {"VEXLIN_HEAP_RECLAIM", "1"},
    {"VEXLIN_AC97_READY", "1"},
    {"VEXLIN_AUDIO_BUF_COUNT", "8"},
    {"VEXLIN_CONTIG_AVOID_IMAGE", "1"},
    {"VEXLIN_FFP_INLINE", "1"},
    {"VEXLIN_D3D11", "1"},
    {"VEXLIN_D3D_PRESENT", "1"},
    {"VEXLIN_VSH_DEFAULT_DIFFUSE", "1"},
};

namespace {

constexpr const char* kTitle = "vexlin";

struct RuntimeMainState {
  // Whether fatal start-up failures also show a message box (RuntimeOptions of the running start-up).
  bool message_box = false;
};
RuntimeMainState g_main;

std::string exe_dir_from_os() {
  char path[4096];
  if (!plat::executable_path(path, sizeof path)) return fs::current_path().string();
  return fs::path(path).parent_path().string();
}

bool run_log_wanted() {
  // The launcher's variables always turn it on; otherwise it is on unless switched off.
  return env_present("VEXLINLAUNCHER_VERSION") || env_present("VEXLINLAUNCHER_MODE") ||
         env_present("VEXLINLAUNCHER_DATA") || env_default_on("VEXLIN_RUN_LOG");
}

// A fatal start-up failure of start-up itself: reported, and the exit code.
int fail(const std::string& text) {
  boot_fatal(text);
  return 1;
}

// Steps of subsystems this build may lack: each absent one is logged as skipped.
struct OptionalStep {
  const char* subsystem;
  const char* step;
};
constexpr OptionalStep OPTIONAL_STEPS[] = {
    {"nv2a", "NV2A hooks"},
    {"nv2a", "fence mirror"},
    {"presentation", "settings"},
    {D3D11_BACKEND_SUBSYSTEM, "Direct3D 11 back end"},
};

}  // namespace

GuestRange kept_game_range(const XbeImage& image) {
  // VEXLIN_CONTIG_AVOID_IMAGE "0": only the sections are kept (the allocators may then hand out
  // the rest of the image's range and the game's fixed data addresses).
  if (!env_default_on("VEXLIN_CONTIG_AVOID_IMAGE")) return {image.sections_lo, image.sections_hi};
  GuestRange r = {image.base, image.base + image.size_of_image};
  if (image.sections_lo && image.sections_lo < r.lo) r.lo = image.sections_lo;
  if (image.sections_hi > r.hi) r.hi = image.sections_hi;
  if (GAME_FIXED_DATA_RANGE.lo < r.lo) r.lo = GAME_FIXED_DATA_RANGE.lo;
  if (GAME_FIXED_DATA_RANGE.hi > r.hi) r.hi = GAME_FIXED_DATA_RANGE.hi;
  return r;
}

void boot_fatal(const std::string& text) {
  if (g_main.message_box) {
    plat::fatal_message(kTitle, text.c_str());
  } else {
    log_line("[FATAL] %s: %s", kTitle, text.c_str());
  }
}

void apply_product_defaults() {
  for (const EnvDefault& d : PRODUCT_DEFAULTS) env_set_default(d.name, d.value);
  // The audio processor's switch counts by presence: a value of exactly "0" means absent.
  if (auto v = env_value("VEXLIN_AC97_READY"); v && *v == "0") {
    plat::env_unset("VEXLIN_AC97_READY");
    env_switches_reset();
  }
}

PortablePaths init_portable_paths(const std::string& exe_dir) {
  PortablePaths p;
  std::error_code ec;
  p.exe_dir = exe_dir;
  if (!exe_dir.empty() && fs::exists(fs::path(exe_dir) / "game_files" / "default.xbe", ec))
    fs::current_path(exe_dir, ec);
  p.work_dir = fs::current_path(ec).string();
  p.game_dir = (fs::path(p.work_dir) / "game_files").string();
  const auto save = env_value("VEXLIN_SAVE_DIR");
  p.save_root = save && !save->empty() ? fs::absolute(*save, ec).string() : (fs::path(p.work_dir) / "SaveData").string();
  const auto shots = env_value("VEXLIN_FB_SHOT_DIR");
  if (!shots || shots->empty()) {
    const std::string dir = (fs::path(exe_dir.empty() ? p.work_dir : exe_dir) / "screenshots").string();
    plat::env_set("VEXLIN_FB_SHOT_DIR", dir.c_str());
    env_switches_reset();
  }
  return p;
}

void log_build_line() {
  char os[256], cpu[256];
  plat::os_description(os, sizeof os);
  plat::cpu_description(cpu, sizeof cpu);
#ifdef NDEBUG
  const char* kind = "release";
#else
  const char* kind = "debug";
#endif
  log_line("[BUILD] vexlin built %s %s (%s, g++ %d.%d) | %s | %s | %llu MB RAM", __DATE__, __TIME__, kind, __GNUC__,
           __GNUC_MINOR__, os, cpu, static_cast<unsigned long long>(plat::physical_memory_bytes() >> 20));
}

int runtime_main_with(int argc, char** argv, const RuntimeOptions& options,
                      std::span<const Subsystem* const> subsystems) {
  // Before any thread starts (the X connection is written to from the window's and the graphics
  // driver's threads): a write to a connection whose other end is gone returns an error to its
  // caller, whose lost-connection path ends the run in order, instead of killing the process.
  plat::broken_pipes_fail_writes();
  runtime_mark_start();
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--prepare") {
      std::fprintf(stdout,
                   "--prepare is not part of this build: copy the game's files into a folder named game_files "
                   "beside the program.\n");
      return 2;
    }
  }
  g_main.message_box = options.message_box;

  // Folders.
  const PortablePaths paths = init_portable_paths(options.exe_dir.empty() ? exe_dir_from_os() : options.exe_dir);

  // Crash handlers before anything else starts (the run log's reader is a thread): a fault from
  // here on leaves its report.
  bool crash = false;
  if (options.crash_handlers) crash = crash_handlers_install("crashes");

  // Run log and build line.
  if (options.run_log && run_log_wanted()) run_log_open(RunLogConfig{});
  log_build_line();
  if (options.crash_handlers) log_line("[BOOT] crash handlers %s", crash ? "installed" : "could not all be installed");
  log_line("[BOOT] working folder %s, saves in %s", paths.work_dir.c_str(), paths.save_root.c_str());
  // A test of the crash path on the real program: a fault at start, where a start once died
  // without a word (the whole-program test checks its report and the run log's tail).
  if (env_present("VEXLIN_TEST_CRASH_AT_START")) {
    log_line("[BOOT] VEXLIN_TEST_CRASH_AT_START: faulting now");
    volatile uintptr_t never_mapped = 0x10;
    *reinterpret_cast<volatile int*>(never_mapped) = 1;
  }
  if (!env_present("VEXLIN_KEEP_KERNEL_LOG")) {
    std::error_code ec;
    fs::remove(fs::path(paths.work_dir) / "xbox_kernel.log", ec);
  }

  // From here on the run can be stopped from outside, whatever start-up is doing.
  if (options.stop_watch) stop_watch_start(true);

  int code = 0;
  bool started = false;
  XbeImage image;
  std::string error;
  const std::string xbe_path = (fs::path(paths.game_dir) / "default.xbe").string();

  do {
    std::error_code ec;
    if (!fs::exists(xbe_path, ec)) {
      code = fail("The game files were not found: " + xbe_path +
                  " is missing.\nCopy the game's files into a folder named game_files beside the "
                  "program (or in the folder you start it from).");
      break;
    }

    apply_product_defaults();
    log_line("[BOOT] environment defaults applied (%d switches)", PRODUCT_DEFAULT_COUNT);

    if (!xbe_load_file(xbe_path, GUEST_RAM_SIZE_DEFAULT, image, error)) {
      code = fail("The game image " + xbe_path + " cannot be used: " + error);
      break;
    }
    log_line("[BOOT] game image '%s' (title id %08X): entry 0x%08X, %u sections at 0x%08X..0x%08X, %u kernel imports",
             xbe_title_utf8(image).c_str(), image.title_id, image.entry, static_cast<unsigned>(image.sections.size()),
             image.sections_lo, image.sections_hi, static_cast<unsigned>(image.kernel_imports.size()));

    for (const OptionalStep& s : OPTIONAL_STEPS)
      if (!has_subsystem(subsystems, s.subsystem)) log_line("[BOOT] %s: not part of this build, skipped", s.step);
    if (!has_subsystem(subsystems, "nv2a"))
      log_line("[BOOT] push-buffer thread not started: no NV2A executor in this build");

    // Every subsystem publishes its ports, then each starts in the list's order. Routines they
    // register join the dispatch table built afterwards.
    BootInfo boot;
    boot.game_dir = paths.game_dir;
    boot.save_root = paths.save_root;
    boot.image_lo = image.sections_lo;
    boot.image_hi = image.sections_hi;
    const GuestRange kept = kept_game_range(image);
    boot.kept_lo = kept.lo;
    boot.kept_hi = kept.hi;
    boot.image_entry = image.entry;
    boot.kernel_thunk = image.kernel_thunk;
    boot.kernel_import_count = static_cast<uint32_t>(image.kernel_imports.size());
    boot.image = &image;
    provide_ports(subsystems);
    if (!start_subsystems(subsystems, boot)) {
      code = 1;
      break;
    }
    started = true;

    dispatch_build_flat();
    const DispatchTableHeader dt = dispatch_table_header();
    log_line("[BOOT] dispatch table: %llu routines, code base 0x%08X, span 0x%X", static_cast<unsigned long long>(dt.count),
             dt.code_base, dt.span);

    if (!guest_resolve(image.entry)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "The game image's entry point 0x%08X has no translated code in this build.", image.entry);
      code = fail(text);
      break;
    }
    log_line("[BOOT] calling the entry point 0x%08X on the boot thread", image.entry);
    guest_call<uint32_t>(image.entry, guest_conv_cdecl);
    log_line("[BOOT] the entry point returned");
  } while (false);

  // Shut-down in the reverse order of start-up; a requested one tells the exit notifiers first.
  if (const char* reason = runtime_shutdown_reason()) run_named_callbacks(reason);
  if (started) stop_subsystems(subsystems);
  // No thread looks up any more: the dispatch indexes replaced during start-up can go.
  dispatch_release_retired();
  clear_ports();
  if (crash) crash_handlers_remove();
  if (options.stop_watch) stop_watch_stop();
  const char* shutdown = runtime_shutdown_reason();
  if (code == 0 && shutdown) {
    code = runtime_shutdown_exit_code();
    log_exit(shutdown);
  } else {
    log_exit(code != 0 ? "start-up failed" : "return");
  }
  run_log_close();
  g_main.message_box = false;
  return code;
}

int RuntimeMain(int argc, char** argv, std::span<const Subsystem* const> subsystems) {
  return runtime_main_with(argc, argv, RuntimeOptions{}, subsystems);
}
