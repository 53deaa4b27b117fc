// Control pipelines: the guest globals the shared motion routines keep, and the words of the
// animation channels the animation stages start and retire.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

// The level's vertical gravity value, which the motion routines read every tick.
constexpr uint32_t GLOBAL_MOTION_FACTOR_ADDR = 0x001B7708;
// The level's axis-aligned box: the minimum corner (three floats), then the maximum corner.
constexpr uint32_t WORLD_BOUNDS_ADDR = 0x0024EBE0;
constexpr uint32_t WORLD_BOUNDS_WORDS = 6;

// ---------------------------------------------------------------- the animation stages
// The channels' flag words at creation, the bits that retire an overlay (fade out, then remove at
// the end time), and their fade times in milliseconds.
constexpr uint32_t LOCOMOTION_CHANNEL_FLAGS = 0x25;
constexpr uint32_t OVERLAY_CHANNEL_FLAGS = 0x2A;
constexpr uint32_t CHANNEL_FADE_OUT_BITS = 0x50;
constexpr uint32_t FULL_DRIVE_OVERLAY_PRIORITY = 20, MOTION_OVERLAY_PRIORITY = 10, LOCOMOTION_PRIORITY = 0;
constexpr uint32_t FULL_DRIVE_FADE_MS = 300, OVERLAY_FADE_MS = 200, SETTLE_FADE_MS = 200, SIDE_STEP_FADE_MS = 250;
constexpr uint32_t VIBRATION_EFFECT_FULL_DRIVE = 5;
