// Start-up and shut-down of the kernel replacement.
#include "kernel/kernel.h"

#include <filesystem>

#include "kernel/guest_handle.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_hal.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_reset.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_threads.h"
#include "kernel/kernel_timers.h"
#include "kernel/kernel_video.h"
#include "runtime/log.h"

bool kernel_startup(const KernelStartupConfig& config, std::string* why) {
  kernel_log_open(KERNEL_LOG_FILE_NAME);
  klog(KLogLevel::Info, KLogCat::XBOX, "kernel starting (game %s)", config.game_dir.c_str());
  if (!kernel_paths_init(config.game_dir, config.save_root, why)) {
    log_line("  [KERNEL] the save folders could not be prepared");
    return false;
  }
  if (!kernel_data_page()) {
    log_line("  [KERNEL] no guest page for the kernel data exports");
    if (why) *why = "no guest memory is left for the kernel's data";
    return false;
  }
  kernel_data_update_times(kernel_clock_ms());
  // The title's first thread is its main thread and runs on the boot thread.
  kernel_threads_set_first_inline(true);
  kernel_timer_thread_start();
  log_line("  [KERNEL] kernel library started: D: -> %s, saves -> %s",
           path_text(kernel_paths().game_dir).c_str(), path_text(kernel_paths().save_root).c_str());
  return true;
}

void kernel_shutdown() {
  // A game that ends at raised IRQL still holds the interrupt gate, and the timer thread may be
  // waiting for it with a DPC in hand: leave the gate first, or stopping the thread never ends.
  if (irq_gate_held_by_me()) {
    log_line("  [KERNEL] the game ended inside the interrupt gate (IRQL %u): leaving it", irql_current());
    irql_lower(PASSIVE_LEVEL);
    while (irq_gate_held_by_me()) irq_gate_release();
  }
  kernel_timer_thread_stop();
  kernel_sync_reset();  // wakes every waiter
  kernel_threads_shutdown(200);
  guest_handle_reset();
  klog(KLogLevel::Info, KLogCat::XBOX, "kernel stopped");
  kernel_log_close();
}

void kernel_reset() {
  kernel_timers_reset();
  kernel_sync_reset();
  kernel_threads_shutdown(1000);
  guest_handle_reset();
  kernel_files_reset();
  kernel_irq_reset();
  kernel_memory_reset();
  kernel_slot_table_reset();
  kernel_bridge_restore_all();
  kernel_data_page_reset();
  kernel_paths_reset();
  kernel_video_reset();
  kernel_hal_reset();
  kernel_log_reset();
}
