// A scripted gamepad for tests and benchmarks: an open input handle of a gamepad without the USB
// stack behind it. The game's pad read takes its input report as any other pad's; the caller
// writes the report (buttons, the eight analogue buttons, the sticks) and puts the handle in a
// port's slot of the pads' table.
#pragma once
#include <cstdint>

namespace scripted_pad {

struct PadReport {
  uint16_t buttons = 0;
  uint8_t analog[8] = {};  // A, B, X, Y, Black, White, left trigger, right trigger
  int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
};
static_assert(sizeof(PadReport) == 18);

// A new handle with its device entry and class record on the guest heap; 0 when the heap cannot
// serve them.
uint32_t make_handle();
// The report the next reads of `handle` give.
void write_report(uint32_t handle, const PadReport& report);

}  // namespace scripted_pad
