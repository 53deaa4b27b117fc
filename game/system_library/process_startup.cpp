/*
 * Brings the title up in two stages that share the startup record in the system library state. The
 * entry point records the thread-local storage size and creates the main thread with it. That
 * thread records its own guest object, starts the file I/O worker, runs the game's main routine
 * and stops the worker after it returns. The entry point waits for the thread and closes its
 * handle before returning, unless the thread could not be created.
 */
#include "game/system_library/process_startup.h"

#include "game/system_library/file_io.h"
#include "game/system_library/system_library_routines.h"
#include "game/system_library/system_library_state.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_threads.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/xbe_loader.h"

namespace {
constexpr uint32_t TLS_LIMIT = 0x10000;  // larger requests are damaged data
}  // namespace

const ProcessStartupState& process_startup_state() { return system_library_state().startup; }
void process_startup_reset() { system_library_state().startup = ProcessStartupState{}; }

uint32_t image_tls_size() {
  if (!guest_mapped(XBE_BASE_DEFAULT, sizeof(XbeImageHeader))) return 0;
  const XbeImageHeader header = guest_read<XbeImageHeader>(XBE_BASE_DEFAULT);
  if (header.magic != XBE_MAGIC || !header.tls_address) return 0;
  if (!guest_mapped(header.tls_address, sizeof(XbeTlsDirectory))) {
    log_line("[SYSAPI] TLS directory at 0x%08X is not mapped; no thread-local storage", header.tls_address);
    return 0;
  }
  const XbeTlsDirectory tls = guest_read<XbeTlsDirectory>(header.tls_address);
  // Widened to 64 bits before the zero fill is added, so a huge fill cannot wrap back under the
  // limit. A 0x100-byte template with 0x20 of fill gives 0x120. An end below the start wraps in
  // the 32-bit subtraction, so the next line compares the two addresses as well.
  const uint64_t size = uint64_t{tls.data_end - tls.data_start} + tls.zero_fill_size;
  if (tls.data_end < tls.data_start || size > TLS_LIMIT) {
    log_line("[SYSAPI] TLS directory at 0x%08X is damaged (template 0x%08X..0x%08X, zero fill %u); no thread-local storage",
             header.tls_address, tls.data_start, tls.data_end, tls.zero_fill_size);
    return 0;
  }
  return static_cast<uint32_t>(size);
}

void title_main_thread(uint32_t) {
  system_library_state().startup.main_thread_object = KeGetCurrentThread();
  sysapi_io_worker_start();
  system_upper_calls().game_main();
  // Stays false while the game runs; reached only by a normal return from game_main.
  system_library_state().startup.main_returned = true;
  sysapi_io_worker_stop();
}

void title_entry_point() {
  // Must come before the thread creation below, which reads the size back from the shared state.
  system_library_state().startup.tls_size = image_tls_size();
  const uint32_t stack =
      guest_mapped(XBE_BASE_DEFAULT, sizeof(XbeImageHeader)) ? guest_read<XbeImageHeader>(XBE_BASE_DEFAULT).pe_stack_commit : 0;
  GuestStackFrame frame;
  const uint32_t handle_out = frame.alloc(4);
  if (!handle_out) return;
  const uint32_t status = PsCreateSystemThreadEx(handle_out, 0, stack, system_library_state().startup.tls_size, 0,
                                                 title_main_thread_routine_word(), 0, 0, 0, 0);
  if (status != STATUS_SUCCESS) {
    log_line("[SYSAPI] the title's main thread could not be created (status 0x%08X)", status);
    return;
  }
  // The first creation ran inline; a thread created later runs on its own and is waited for.
  const uint32_t handle = guest_read<uint32_t>(handle_out);
  NtWaitForSingleObject(handle, 0, 0);
  NtClose(handle);
}

void register_title_entry(uint32_t image_entry) {
  dispatch_register(image_entry, &guest_adapter<&title_entry_point, guest_conv_cdecl>, "title_entry_point");
}
