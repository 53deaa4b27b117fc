#include "runtime/runtime_main.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "kernel/kernel.h"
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
#include "runtime/startup_wiring.h"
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

struct RuntimeState {
  StartupHooks hooks;
  void* apu_state = nullptr;
};
RuntimeState g_rt;

constexpr const char* kTitle = "vexlin";

// A fatal start-up failure: a message box (where there is a display and it is wanted) and a line.
int fail(const RuntimeOptions& options, const std::string& text) {
  if (options.message_box) {
    plat::fatal_message(kTitle, text.c_str());
  } else {
    log_line("[FATAL] %s: %s", kTitle, text.c_str());
  }
  return 1;
}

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

// The boot thread's guest stack is the range the window set aside; its TIB (with the image's
// TLS copy) comes from the guest heap.
bool attach_boot_stack() {
  const GuestRange stack = boot_stack_range();
  if (stack.hi <= stack.lo) return false;
  GuestCpuBlock& cpu = guest_cpu();
  guest_cpu_block_init(cpu);
  const uint32_t tib = alloc_guest_tib();
  if (!tib) return false;
  cpu.stack_base = stack.lo;
  cpu.stack_size = stack.hi - stack.lo;
  cpu.tib_allocated = 1;
  cpu.regs.fs_base = tib;
  cpu.regs.esp = stack.hi - 16;
  guest_write<uint32_t>(tib + 0x04, stack.hi);  // TIB stack base
  guest_write<uint32_t>(tib + 0x08, stack.lo);  // TIB stack limit
  return true;
}

// The audio processor's register window: trapped accesses go to the published state's owner.
constexpr uint32_t APU_MMIO_LAST = 0xFE87FFFFu;
bool apu_trap(plat::TrapRegisters& regs, uintptr_t host_addr, uint32_t guest_addr, bool is_write, void*) {
  auto access = g_rt.hooks.apu_mmio_access;
  return g_rt.apu_state && access && access(regs, host_addr, guest_addr, is_write ? 1 : 0);
}

void detach_boot_stack() {
  GuestCpuBlock& cpu = guest_cpu();
  if (cpu.tib_allocated) free_guest_tib(cpu.regs.fs_base);
  guest_cpu_block_init(cpu);
}

}  // namespace

StartupHooks& startup_hooks() { return g_rt.hooks; }
void* runtime_apu_state() { return g_rt.apu_state; }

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

int runtime_main_with(int argc, char** argv, const RuntimeOptions& options) {
  runtime_mark_start();
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--prepare") {
      std::fprintf(stdout,
                   "--prepare is not part of this build: copy the game's files into a folder named game_files "
                   "beside the program.\n");
      return 2;
    }
  }

  startup_wire_subsystems();

  // Folders.
  const PortablePaths paths = init_portable_paths(options.exe_dir.empty() ? exe_dir_from_os() : options.exe_dir);

  // Run log and build line.
  if (options.run_log && run_log_wanted()) run_log_open(RunLogConfig{});
  log_build_line();
  log_line("[BOOT] working folder %s, saves in %s", paths.work_dir.c_str(), paths.save_root.c_str());
  if (!env_present("VEXLIN_KEEP_KERNEL_LOG")) {
    std::error_code ec;
    fs::remove(fs::path(paths.work_dir) / "xbox_kernel.log", ec);
  }

  int code = 0;
  bool window = false, kernel = false, crash = false, trap = false, apu_claimed = false;
  std::thread profiler;
  XbeImage image;
  std::string error;
  const std::string xbe_path = (fs::path(paths.game_dir) / "default.xbe").string();
  StartupHooks& h = g_rt.hooks;
  auto skip = [](const char* step) { log_line("[BOOT] %s: not part of this build, skipped", step); };

  do {
    std::error_code ec;
    if (!fs::exists(xbe_path, ec)) {
      code = fail(options, "The game files were not found: " + xbe_path +
                               " is missing.\nCopy the game's files into a folder named game_files beside the "
                               "program (or in the folder you start it from).");
      break;
    }

    apply_product_defaults();
    log_line("[BOOT] environment defaults applied (%d switches)", PRODUCT_DEFAULT_COUNT);

    if (options.crash_handlers) {
      crash = crash_handlers_install("crashes");
      log_line("[BOOT] crash handlers %s", crash ? "installed" : "could not all be installed");
    }

    if (!xbe_load_file(xbe_path, GUEST_RAM_SIZE_DEFAULT, image, error)) {
      code = fail(options, "The game image " + xbe_path + " cannot be used: " + error);
      break;
    }
    log_line("[BOOT] game image '%s' (title id %08X): entry 0x%08X, %u sections at 0x%08X..0x%08X, %u kernel imports",
             xbe_title_utf8(image).c_str(), image.title_id, image.entry, static_cast<unsigned>(image.sections.size()),
             image.sections_lo, image.sections_hi, static_cast<unsigned>(image.kernel_imports.size()));

    if (h.nv2a_register_hooks) h.nv2a_register_hooks();
    else skip("NV2A hooks");

    MemoryLayoutConfig layout;
    layout.image = {image.sections_lo, image.sections_hi};
    layout.title_name = image.title_name;
    if (!xbox_MemoryLayoutInit(layout)) {
      code = fail(options, "The guest address window could not be built; see the log for the reason.");
      break;
    }
    window = true;
    if (!xbe_map(image, error)) {
      code = fail(options, "The game image cannot be mapped: " + error);
      break;
    }
    trap = mmio_trap_install();
    log_line("[BOOT] guest base %p published; device trap %s", static_cast<void*>(xbox_guest_base()),
             trap ? "installed" : "NOT installed");

    if (h.ohci_init) log_line("[BOOT] USB controllers %s", h.ohci_init() ? "started" : "FAILED to start");
    else skip("USB controllers");

    if (h.fence_mirror_add) h.fence_mirror_add(FENCE_DEVICE_PTR_ADDR, FENCE_COUNTER_OFFSET, FENCE_LOCATION_OFFSET);
    else skip("fence mirror");

    if (!env_present("VEXLIN_AC97_READY")) {
      log_line("[BOOT] emulated APU not started (VEXLIN_AC97_READY is off)");
    } else if (h.apu_init) {
      g_rt.apu_state = h.apu_init(xbox_ram_view());
      log_line("[BOOT] emulated APU %s\n", g_rt.apu_state ? "up" : "FAILED to initialise");
      if (g_rt.apu_state && h.apu_mmio_access)
        apu_claimed = mmio_claim_range(APU_TRAP_BASE, APU_MMIO_LAST, &apu_trap, nullptr, "APU");
    } else {
      skip("emulated APU");
    }

    if (h.load_settings) h.load_settings();
    else skip("settings");

    if (!kernel_startup(KernelStartupConfig{paths.game_dir, paths.save_root})) {
      code = fail(options, "The kernel library could not start; see the log for the reason.");
      break;
    }
    kernel = true;
    if (!kernel_bind_imports(image.kernel_thunk, image.sections_lo, image.sections_hi)) {
      code = fail(options, "The game image's kernel import table is damaged; see the log for the reason.");
      break;
    }
    log_line("[BOOT] kernel library started, %u import slots bound",
             static_cast<unsigned>(image.kernel_imports.size()));

    if (!attach_boot_stack()) {
      code = fail(options, "The boot thread's guest stack could not be set up.");
      break;
    }
    log_line("[BOOT] boot thread guest stack 0x%08X..0x%08X, esp 0x%08X, TIB 0x%08X", boot_stack_range().lo,
             boot_stack_range().hi, guest_regs().esp, guest_regs().fs_base);

    register_runtime_host_overrides();
    dispatch_build_flat();
    const DispatchTableHeader dt = dispatch_table_header();
    log_line("[BOOT] dispatch table: %llu routines, code base 0x%08X, span 0x%X", static_cast<unsigned long long>(dt.count),
             dt.code_base, dt.span);

    if (h.register_watchdog) h.register_watchdog();
    else skip("watchdog");
    freeze_watch_start();
    log_line("[BOOT] freeze watch started");
    if (h.register_backend) h.register_backend();
    else skip("Direct3D 11 back end");
    // The Direct3D 11 back end starts the profiler itself when it registers; without one,
    // start-up does.
    if (auto prof = env_value("VEXLIN_PROF"); !h.register_backend && prof && !prof->empty() && *prof != "0") {
      static char prof_args[64];
      std::snprintf(prof_args, sizeof prof_args, "%s", prof->c_str());
      profiler_set_target_thread(plat::current_thread_id());
      profiler = std::thread(profiler_thread, prof_args);
    }

    // The console system library's process start-up stands at the image's entry address unless
    // translated code (or a test's stand-in) is registered there already.
    if (h.register_title_entry && !guest_resolve(image.entry)) h.register_title_entry(image.entry);
    if (!guest_resolve(image.entry)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "The game image's entry point 0x%08X has no translated code in this build.", image.entry);
      code = fail(options, text);
      break;
    }
    log_line("[BOOT] calling the entry point 0x%08X on the boot thread", image.entry);
    guest_call<uint32_t>(image.entry, guest_conv_cdecl);
    log_line("[BOOT] the entry point returned");
  } while (false);

  // Shut-down in the reverse order of start-up.
  if (profiler.joinable()) {
    profiler_stop();
    profiler.join();
  }
  freeze_watch_stop();
  if (kernel) kernel_shutdown();
  if (window) {
    detach_boot_stack();
    xbe_unmap();
    xbox_MemoryLayoutShutdown();
  }
  if (apu_claimed) mmio_release_range(APU_TRAP_BASE);
  g_rt.apu_state = nullptr;
  if (trap) plat::fault_trap_remove();
  if (crash) crash_handlers_remove();
  log_exit(code == 0 ? "return" : "start-up failed");
  run_log_close();
  startup_unwire_subsystems();
  return code;
}

int RuntimeMain(int argc, char** argv) { return runtime_main_with(argc, argv, RuntimeOptions{}); }
