// Math library: the constants of the game's image that the math routines read at
// a guest address, through one named accessor each (read at every use, never cached), the guest
// globals the library owns, and the few values that are ours to choose.
#pragma once
#include <cstdint>

#include "runtime/chosen_value.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- shared float constants
// Guest addresses of the float pool of the game's data.
constexpr uint32_t FLOAT_ZERO_ADDR = 0x0018EEB8;
constexpr uint32_t FLOAT_ONE_ADDR = 0x0018F408;
constexpr uint32_t FLOAT_MINUS_ONE_ADDR = 0x0018EEBC;
constexpr uint32_t FLOAT_HALF_ADDR = 0x0018F41C;
constexpr uint32_t FLOAT_FOUR_ADDR = 0x0018F410;
constexpr uint32_t FLOAT_EPSILON_ADDR = 0x0018F414;
constexpr uint32_t FLOAT_NEG_EPSILON_ADDR = 0x0018F420;
constexpr uint32_t INVERSE_EPSILON_ADDR = 0x0018F48C;
constexpr uint32_t UNSIGNED_BIAS_ADDR = 0x0018F40C;
// Floats of the pool that several folders read, each for a purpose of its own (the folders name
// them after it); their values come from the image.
constexpr uint32_t POOL_FLOAT_18F430_ADDR = 0x0018F430;
constexpr uint32_t POOL_FLOAT_191D5C_ADDR = 0x00191D5C;
constexpr uint32_t POOL_FLOAT_1A67B8_ADDR = 0x001A67B8;
constexpr uint32_t POOL_FLOAT_18FA1C_ADDR = 0x0018FA1C;
constexpr uint32_t POOL_FLOAT_18FA24_ADDR = 0x0018FA24;
constexpr uint32_t POOL_FLOAT_18F9C0_ADDR = 0x0018F9C0;
constexpr uint32_t POOL_FLOAT_18F994_ADDR = 0x0018F994;
constexpr uint32_t POOL_FLOAT_190048_ADDR = 0x00190048;
constexpr uint32_t POOL_FLOAT_18F7E4_ADDR = 0x0018F7E4;
constexpr uint32_t POOL_FLOAT_18F444_ADDR = 0x0018F444;
constexpr uint32_t POOL_FLOAT_18F448_ADDR = 0x0018F448;
constexpr uint32_t POOL_FLOAT_18FE54_ADDR = 0x0018FE54;
constexpr uint32_t DEG_TO_RAD_ADDR = 0x0018F43C;
constexpr uint32_t RAD_TO_DEG_ADDR = 0x0018F440;
// the two windows of the reference-axis rule.
constexpr uint32_t BASIS_Y1_LOW_ADDR = 0x001A5C14;
constexpr uint32_t BASIS_Y1_HIGH_ADDR = 0x001A8B14;
constexpr uint32_t BASIS_Y2_LOW_ADDR = 0x001A8B10;
constexpr uint32_t BASIS_Y2_HIGH_ADDR = 0x001A8B0C;
// quaternion constants and the next-axis table (three 32-bit indices).
constexpr uint32_t SLERP_NLERP_COS_ADDR = 0x001A8B18;
constexpr uint32_t LERP_CORR_ATTEN_ADDR = 0x001A8B08;
constexpr uint32_t LERP_CORR_SLOPE_ADDR = 0x001A8B04;
constexpr uint32_t LERP_CORR_B_ADDR = 0x0018EEC0;
constexpr uint32_t QUAT_NEXT_AXIS_ADDR = 0x001B9A68;
// random-stream constants.
constexpr uint32_t RANDOM_A_ADDR = 0x001B9970;
constexpr uint32_t RANDOM_B_ADDR = 0x001B99C8;
constexpr uint32_t RANDOM_K_ADDR = 0x001B9A2C;
constexpr uint32_t RANDOM_SCALE_ADDR = 0x001A8A90;
constexpr uint32_t RANDOM_SCALE_B_ADDR = 0x001A8A94;
// Random values and cone directions.
constexpr uint32_t CONE_AZIMUTH_SCALE_ADDR = 0x0018F544;

inline float K_FLOAT_ZERO() { return guest_read<float>(FLOAT_ZERO_ADDR); }
inline float K_FLOAT_ONE() { return guest_read<float>(FLOAT_ONE_ADDR); }
inline float K_FLOAT_MINUS_ONE() { return guest_read<float>(FLOAT_MINUS_ONE_ADDR); }
inline float K_FLOAT_HALF() { return guest_read<float>(FLOAT_HALF_ADDR); }
inline float K_FLOAT_FOUR() { return guest_read<float>(FLOAT_FOUR_ADDR); }
inline float K_FLOAT_EPSILON() { return guest_read<float>(FLOAT_EPSILON_ADDR); }
inline float K_FLOAT_NEG_EPSILON() { return guest_read<float>(FLOAT_NEG_EPSILON_ADDR); }
inline float K_INVERSE_EPSILON() { return guest_read<float>(INVERSE_EPSILON_ADDR); }
inline float K_UNSIGNED_BIAS() { return guest_read<float>(UNSIGNED_BIAS_ADDR); }
inline float K_DEG_TO_RAD() { return guest_read<float>(DEG_TO_RAD_ADDR); }
inline float K_RAD_TO_DEG() { return guest_read<float>(RAD_TO_DEG_ADDR); }
inline float K_BASIS_Y1_LOW() { return guest_read<float>(BASIS_Y1_LOW_ADDR); }
inline float K_BASIS_Y1_HIGH() { return guest_read<float>(BASIS_Y1_HIGH_ADDR); }
inline float K_BASIS_Y2_LOW() { return guest_read<float>(BASIS_Y2_LOW_ADDR); }
inline float K_BASIS_Y2_HIGH() { return guest_read<float>(BASIS_Y2_HIGH_ADDR); }
inline float K_SLERP_NLERP_COS() { return guest_read<float>(SLERP_NLERP_COS_ADDR); }
inline float K_LERP_CORR_ATTEN() { return guest_read<float>(LERP_CORR_ATTEN_ADDR); }
inline float K_LERP_CORR_SLOPE() { return guest_read<float>(LERP_CORR_SLOPE_ADDR); }
inline float K_LERP_CORR_B() { return guest_read<float>(LERP_CORR_B_ADDR); }
// Entry i (0..2) of the next-axis table.
inline int32_t K_QUAT_NEXT_AXIS(int32_t i) {
  return guest_read<int32_t>(QUAT_NEXT_AXIS_ADDR + 4u * static_cast<uint32_t>(i));
}
inline uint32_t K_RANDOM_A() { return guest_read<uint32_t>(RANDOM_A_ADDR); }
inline uint32_t K_RANDOM_B() { return guest_read<uint32_t>(RANDOM_B_ADDR); }
inline uint32_t K_RANDOM_K() { return guest_read<uint32_t>(RANDOM_K_ADDR); }
inline float K_RANDOM_SCALE() { return guest_read<float>(RANDOM_SCALE_ADDR); }
inline float K_RANDOM_SCALE_B() { return guest_read<float>(RANDOM_SCALE_B_ADDR); }
inline float K_CONE_AZIMUTH_SCALE() { return guest_read<float>(CONE_AZIMUTH_SCALE_ADDR); }

// ---------------------------------------------------------------- guest globals of the library
// the two random streams (seed and counter words).
constexpr uint32_t RANDOM_SEED_1_ADDR = 0x001B9A34;
constexpr uint32_t RANDOM_COUNTER_1_ADDR = 0x0023A47C;
constexpr uint32_t RANDOM_SEED_2_ADDR = 0x001B9A38;
constexpr uint32_t RANDOM_COUNTER_2_ADDR = 0x0023A480;
// the title-safe rectangle and its default.
constexpr uint32_t SCREEN_SAFE_RECT_ADDR = 0x002BF2F0;
constexpr uint32_t SCREEN_SAFE_RECT_DEFAULT_ADDR = 0x001B9A74;

// ---------------------------------------------------------------- fixed values of the routines
// Seeds that random_reset stores.
constexpr uint32_t RANDOM_RESET_SEED_1 = 29179;
constexpr uint32_t RANDOM_RESET_SEED_2 = 9179;
// Bit patterns the set-up routines store.
constexpr uint32_t F32_ONE_BITS = 0x3F800000;
constexpr uint32_t F32_MINUS_ONE_BITS = 0xBF800000;

// ---------------------------------------------------------------- values that are ours to choose
// (runtime/chosen_value.h says how they are read and how a test sets one.)
// int_log2 of a negative value: the guest routine's arithmetic shift never reaches 0 and it would
// loop for ever. Its one caller shifts by the result, so the harmless shift count 0 is returned.
inline constexpr ChosenValue<int32_t> INT_LOG2_NEGATIVE_RESULT{0};
