// Hal and Ke time, stall and shutdown exports (kernel-library routines; the bridge reaches them
// through their ordinals).
#pragma once
#include <cstdint>

uint64_t KeQueryInterruptTime();  // kernel clock in 100 ns units
void KeStallExecutionProcessor(uint32_t microseconds);
uint32_t HalRegisterShutdownNotification(uint32_t registration, uint32_t do_register);
uint32_t HalIsResetOrShutdownPending();
// Kernel-requested ends of the run (see kernel_requested_exit).
void HalInitiateShutdown();
void KeBugCheck(uint32_t code);
// Forgets the saved display data address (a fresh process).
void kernel_hal_reset();
