/*
 * Wraps the kernel library in a Subsystem record whose callbacks publish the thunk lookup, start,
 * stop and reset it. Starting brings up the library first and binds the import slots second; a
 * failure of either is reported through boot_fatal and returned as false. One flag remembers that
 * startup succeeded, which makes stopping without effect before a start or when repeated.
 */
#include "kernel/kernel_subsystem.h"

#include <cctype>
#include <string>

#include "kernel/kernel.h"
#include "kernel/kernel_reset.h"
#include "kernel/kernel_slot_table.h"
#include "runtime/log.h"
#include "runtime/ports.h"
#include "runtime/run_log.h"
#include "runtime/runtime_main.h"

namespace {

struct KernelSubsystemState {
  bool started = false;
};
KernelSubsystemState g_kernel;

const KernelPort KERNEL_PORT{&kernel_thunk_resolve};

void kernel_provide(Ports& ports) { ports.kernel = &KERNEL_PORT; }

void kernel_stop() {
  if (!g_kernel.started) return;
  g_kernel.started = false;
  kernel_shutdown();
}

bool kernel_start(const BootInfo& boot, const Ports&) {
  std::string why;
  if (!kernel_startup(KernelStartupConfig{boot.game_dir, boot.save_root}, &why)) {
    // The reason itself, not a pointer to a log that the same folder may have refused too.
    if (why.empty()) why = "the kernel library could not start";
    // The text is never empty here, so index 0 exists; the unsigned char cast keeps toupper
    // defined for bytes above 0x7F.
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    boot_fatal(why + ".\nThe game keeps its saves there: start the program from a folder you can write to, "
                     "or name another save folder with VEXLIN_SAVE_DIR." +
               (run_log_is_open() ? "\nThe run log " + run_log_path() + " has the details." : std::string()));
    return false;
  }
  g_kernel.started = true;
  // Without a game image (tests) there is no import table to bind.
  if (boot.image_hi > boot.image_lo && !kernel_bind_imports(boot.kernel_thunk, boot.image_lo, boot.image_hi)) {
    boot_fatal("The game image's kernel import table is damaged; see the log for the reason.");
    // The flag is already set, so this shuts the library down before failure is returned.
    kernel_stop();
    return false;
  }
  log_line("[BOOT] kernel library started, %u import slots bound", boot.kernel_import_count);
  return true;
}

}  // namespace

const Subsystem& kernel_subsystem() {
  static const Subsystem s{"kernel", &kernel_provide, &kernel_start, &kernel_stop, &kernel_reset};
  return s;
}
