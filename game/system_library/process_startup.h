// Console system library: the title's process start-up. The translated entry point sizes
// thread-local storage from the image's TLS directory, starts the title's main thread through
// the kernel's thread creation (the first creation runs inline on the boot thread) and, on that
// thread, starts the file I/O worker and calls the game's main routine; the title ends when it
// returns.
#pragma once
#include <cstdint>

struct ProcessStartupState {
  uint32_t tls_size = 0;            // template bytes plus zero fill from the TLS directory
  uint32_t main_thread_object = 0;  // guest thread object of the title's main thread
  bool main_returned = false;       // the game's main routine was called and returned
};
const ProcessStartupState& process_startup_state();
void process_startup_reset();

// Bytes of thread-local storage the mapped image asks for (0 without a TLS directory or for a
// damaged one, with one log line).
uint32_t image_tls_size();

// The translated entry point (cdecl, no arguments) and the title's main thread routine (stdcall,
// one context argument).
void title_entry_point();
void title_main_thread(uint32_t context);
// Registers the entry point under the image's entry address (start-up calls it once the image
// is read: the address comes from the image header).
void register_title_entry(uint32_t image_entry);
