// matrix set-up and copies. Every move is a 32-bit word copy or a store of a fixed bit
// pattern, so NaN payloads and signed zeros pass unchanged.
#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"

using math87::ldw;
using math87::stw;

uint32_t mat3_identity(uint32_t out) {
  for (uint32_t i = 0; i < 9; ++i) stw(out + 4 * i, i % 4 == 0 ? F32_ONE_BITS : 0);
  return out;
}

uint32_t mat4_identity(uint32_t out) {
  for (uint32_t i = 0; i < 16; ++i) stw(out + 4 * i, i % 5 == 0 ? F32_ONE_BITS : 0);
  return out;
}

uint32_t mat4_from_mat3_pos(uint32_t out, uint32_t m, uint32_t pos) {
  for (int i = 0; i < 3; ++i) {
    for (int r = 0; r < 3; ++r) stw(math87::m4(out, i, r), ldw(math87::m3(m, r, i)));
    stw(math87::m4(out, i, 3), 0);
  }
  for (int c = 0; c < 3; ++c) stw(math87::m4(out, 3, c), ldw(pos + 4u * c));
  stw(math87::m4(out, 3, 3), F32_ONE_BITS);
  return out;
}

void mat4_copy(uint32_t dst, uint32_t src) {
  for (uint32_t i = 0; i < 16; ++i) stw(dst + 4 * i, ldw(src + 4 * i));
}

void mat3_transpose(uint32_t out, uint32_t m) {
  // Each word is read from m right before its store (out and m must differ).
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) stw(math87::m3(out, r, c), ldw(math87::m3(m, c, r)));
}
