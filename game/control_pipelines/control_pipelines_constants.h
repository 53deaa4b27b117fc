// Control pipelines: the guest globals the shared motion routines keep.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

// The level's vertical gravity value, which the motion routines read every tick.
constexpr uint32_t GLOBAL_MOTION_FACTOR_ADDR = 0x001B7708;
// The level's axis-aligned box: the minimum corner (three floats), then the maximum corner.
constexpr uint32_t WORLD_BOUNDS_ADDR = 0x0024EBE0;
constexpr uint32_t WORLD_BOUNDS_WORDS = 6;
