// 32-bit integer arithmetic as the guest's processor does it: sums, differences and products
// wrap modulo 2^32 and only the comparisons that follow are signed. Game code uses these where
// an operand comes from outside (level data, a file), so a value near the ends of the range
// gives the console's result instead of undefined behaviour.
#pragma once
#include <cstdint>

inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
