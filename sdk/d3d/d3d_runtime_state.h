// The graphics runtime's host-side state (settings chosen before the device exists and the log
// limits); everything the device holds lives in its guest record.
#pragma once
#include <cstdint>

#include "runtime/log.h"

constexpr uint32_t D3D_DEFAULT_PB_SIZE = 0x80000;  // 512 KB: several frames of state and draws

struct D3dRuntime {
  uint32_t pb_size = 0;  // 0: D3D_DEFAULT_PB_SIZE
  uint32_t live_resources = 0;  // resource objects made and not yet freed
  uint32_t park = 0;  // where the GPU channel rests between devices (contiguous; kept)
  // A wait that ran out with GET at `stalled_get`: later waits return at once while GET stays
  // there (no GPU thread reads the channel), so a stalled GPU costs one bounded wait, not one each.
  bool stalled = false;
  uint32_t stalled_get = 0;
  // The vertex-format code + 1 whose layout the GPU's attribute arrays last received for inline
  // vertices; 0 when other arrays were sent since.
  uint32_t inline_layout = 0;
  // Bit n: stage n's coordinate generation or texture matrix was sent on (not since switched off).
  uint32_t texgen_sent = 0;
  RateLimit log_stall, log_no_device, log_oversize, log_bad_arg, log_unknown;
};
D3dRuntime& d3d_rt();
