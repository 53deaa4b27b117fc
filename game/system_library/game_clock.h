// The game clock: game time in milliseconds, one word of the image that the shell's frame loop
// advances in fixed steps and that every layer of the game reads (timed lists, object stamps,
// animated textures, camera sequences, effects). It lives here, below all of them, so that a
// reader needs nothing of the shell.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

constexpr uint32_t GAME_CLOCK_MS_ADDR = 0x0023A48C;

inline int32_t& game_clock_ms() { return guest_ref<int32_t>(GAME_CLOCK_MS_ADDR); }
