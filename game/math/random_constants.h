// Math library: the random streams' constants of the game's image (read through one named accessor
// each, at every use), the guest words of the two streams, and the seeds random_reset stores.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

constexpr uint32_t RANDOM_A_ADDR = 0x001B9970;
constexpr uint32_t RANDOM_B_ADDR = 0x001B99C8;
constexpr uint32_t RANDOM_K_ADDR = 0x001B9A2C;
constexpr uint32_t RANDOM_SCALE_ADDR = 0x001A8A90;
constexpr uint32_t RANDOM_SCALE_B_ADDR = 0x001A8A94;
// Random values and cone directions.
constexpr uint32_t CONE_AZIMUTH_SCALE_ADDR = 0x0018F544;

inline uint32_t K_RANDOM_A() { return guest_read<uint32_t>(RANDOM_A_ADDR); }
inline uint32_t K_RANDOM_B() { return guest_read<uint32_t>(RANDOM_B_ADDR); }
inline uint32_t K_RANDOM_K() { return guest_read<uint32_t>(RANDOM_K_ADDR); }
inline float K_RANDOM_SCALE() { return guest_read<float>(RANDOM_SCALE_ADDR); }
inline float K_RANDOM_SCALE_B() { return guest_read<float>(RANDOM_SCALE_B_ADDR); }
inline float K_CONE_AZIMUTH_SCALE() { return guest_read<float>(CONE_AZIMUTH_SCALE_ADDR); }

// the two random streams (seed and counter words).
constexpr uint32_t RANDOM_SEED_1_ADDR = 0x001B9A34;
constexpr uint32_t RANDOM_COUNTER_1_ADDR = 0x0023A47C;
constexpr uint32_t RANDOM_SEED_2_ADDR = 0x001B9A38;
constexpr uint32_t RANDOM_COUNTER_2_ADDR = 0x0023A480;

// Seeds that random_reset stores.
constexpr uint32_t RANDOM_RESET_SEED_1 = 29179;
constexpr uint32_t RANDOM_RESET_SEED_2 = 9179;
