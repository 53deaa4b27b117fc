// The host's gamepads through SDL3, behind the host pad source: four slots (slot n serves port n),
// hot-plug by rescans on the pad scan thread (or at most once a second on the reader's thread),
// cached states while a rescan runs, and rumble with a minimum pulse length.
#pragma once
#include <cstdint>

#include "present/input/host_pad.h"

// The SDL gamepad source; null when the build has no SDL3.
const HostPadSource* sdl_pad_source();

// Starts SDL's gamepad subsystem, opens the gamepads present and starts the scan thread (unless
// VEXLIN_PAD_SCAN_THREAD starts with '0'). Idempotent and thread-safe; every entry of the source
// calls it first. False when SDL's gamepads cannot be had.
bool sdl_pads_init();
// One pass of the scan thread on the caller's thread: rescan with the readers on the caches, then
// refresh the connected flags and deliver rumble requests deferred during the rescan.
void sdl_pads_rescan();
// Ends the scan thread, closes the gamepads and shuts SDL's gamepad subsystem down when it was
// started here; the next use starts afresh.
void sdl_pads_stop();

// What one rumble request turns into. A stop that comes sooner than `min_ms` after the start it
// ends keeps both motors at full for the rest of the minimum pulse ("stop deferred").
struct RumblePlan {
  uint16_t left;
  uint16_t right;
  uint32_t duration_ms;
  bool stop_deferred;
};
// VEXLIN_RUMBLE_MIN_MS: the minimum pulse (default 250 ms, negative values 0).
uint32_t rumble_min_ms();
// `start_ms` is the slot's remembered rumble start (0: not rumbling); it is updated.
RumblePlan plan_rumble(uint64_t& start_ms, uint64_t now_ms, uint32_t min_ms, RumbleRequest request);
