// Kernel library routines the system library calls that have no kernel header of their own
// (they are defined in kernel/kernel_hal.cpp).
#pragma once
#include <cstdint>

uint32_t ExQueryNonVolatileSetting(uint32_t index, uint32_t type_out, uint32_t value, uint32_t length,
                                   uint32_t result_length_out);
void KeQuerySystemTime(uint32_t time_out);
