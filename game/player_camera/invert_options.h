// The player camera's two invert options: non-zero, the camera's per-mode routines (a),
// respectively its controller's main routine (b), reverse the sense of the left stick's vertical
// axis. The options screen and the progress record write them.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

constexpr uint32_t INVERT_A_OPTION_ADDR = 0x001BC49C;
constexpr uint32_t INVERT_B_OPTION_ADDR = 0x001BC4A0;
inline int32_t& invert_a_option() { return guest_ref<int32_t>(INVERT_A_OPTION_ADDR); }
inline int32_t& invert_b_option() { return guest_ref<int32_t>(INVERT_B_OPTION_ADDR); }
