// Math library: the constants of the game's image that the direction and quaternion routines read
// at a guest address (the two windows of the reference-axis rule, the interpolation constants and
// the next-axis table), through one named accessor each.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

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
