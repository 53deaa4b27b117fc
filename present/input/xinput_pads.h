// The Windows build's host gamepads without SDL: XInput, its DLL loaded by name (xinput1_4,
// xinput1_3, xinput9_1_0), controller n serving port n, rumble with the same minimum pulse as the
// SDL source.
#pragma once
#include <cstdint>

#include "present/input/host_pad.h"

// The XInput source; null outside Windows or when no XInput DLL loads.
const HostPadSource* xinput_pad_source();

// One XInput controller state as a pad state: the low byte of the buttons is the pad's own digital
// layout, A/B/X/Y (0x1000..0x8000) and the shoulders (left Black, right White) become pressures of
// 255, the triggers are taken as they are and the sticks are already up-positive.
void pad_state_from_xinput(uint16_t buttons, uint8_t left_trigger, uint8_t right_trigger, int16_t lx, int16_t ly,
                           int16_t rx, int16_t ry, HostPadState& out);
