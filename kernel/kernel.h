// Kernel replacement: the entry points start-up uses.
//
// The game calls console kernel exports through its import slots. Start-up
// asks the kernel to bind those slots (each becomes a synthetic address
// 0xFE000000 + 4 * slot that the dispatcher routes to a host bridge routine),
// starts the kernel library before the entry point runs, and shuts it down at
// exit.
#pragma once

#include <cstdint>
#include <string>

struct KernelStartupConfig {
    std::string game_dir;   // host folder the D: drive maps onto
    std::string save_root;  // host folder holding the save folders
};

// Starts the kernel library (kernel log, timer/DPC thread, vertical blank)
// and creates the save folders. (The dispatcher reaches the bridge through the
// kernel port the kernel subsystem provides.) Returns false (with a log line)
// when a folder cannot be prepared; `why` (when given) then says which and why.
bool kernel_startup(const KernelStartupConfig& config, std::string* why = nullptr);

// Rewrites the image's import slots: the table at `thunk_table` holds
// 0x80000000 | ordinal entries and ends with 0; each entry becomes
// 0xFE000000 + 4 * slot. Returns false with one log line on a bad table
// (an entry not in ordinal form, the table outside [image_lo, image_hi),
// more than 378 slots); the table is left untouched then.
bool kernel_bind_imports(uint32_t thunk_table, uint32_t image_lo, uint32_t image_hi);

// Stops the kernel threads, closes open handles and the kernel log.
void kernel_shutdown();
