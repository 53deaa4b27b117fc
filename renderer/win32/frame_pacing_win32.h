// The Windows clocks and monitor behind the frame pacing (push-buffer thread only).
#pragma once
#ifdef _WIN32
#include <cstdint>

#include "runtime/fps_pacing.h"

struct ID3D11Device;

uint64_t pacing_counter();
uint64_t pacing_frequency();
PacingState& pacing_state();
// The renderer's device, whose adapter is searched first for the monitor's output.
void pacing_set_device(ID3D11Device* device);
const PacingOps& win32_pacing_ops();
// The monitor the last refresh query was for (an HMONITOR): the frame window's.
void* pacing_monitor();
#endif
