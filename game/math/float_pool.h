// Math library: the float pool of the game's data that code of every layer reads (zero, one,
// minus one, a half, four, the epsilons, the unsigned bias and the degree-radian factors), one
// named accessor each (read at every use, never cached), and the bit patterns of one and minus one
// that set-up routines store.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

constexpr uint32_t FLOAT_ZERO_ADDR = 0x0018EEB8;
constexpr uint32_t FLOAT_ONE_ADDR = 0x0018F408;
constexpr uint32_t FLOAT_MINUS_ONE_ADDR = 0x0018EEBC;
constexpr uint32_t FLOAT_HALF_ADDR = 0x0018F41C;
constexpr uint32_t FLOAT_FOUR_ADDR = 0x0018F410;
constexpr uint32_t FLOAT_EPSILON_ADDR = 0x0018F414;
constexpr uint32_t FLOAT_NEG_EPSILON_ADDR = 0x0018F420;
constexpr uint32_t INVERSE_EPSILON_ADDR = 0x0018F48C;
constexpr uint32_t UNSIGNED_BIAS_ADDR = 0x0018F40C;
constexpr uint32_t DEG_TO_RAD_ADDR = 0x0018F43C;
constexpr uint32_t RAD_TO_DEG_ADDR = 0x0018F440;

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

// Bit patterns the set-up routines store.
constexpr uint32_t F32_ONE_BITS = 0x3F800000;
constexpr uint32_t F32_MINUS_ONE_BITS = 0xBF800000;
