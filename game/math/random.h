// Math library: the game's two seeded random streams and the random
// values and cone directions drawn from stream 1.
//
// A stream is a seed word and a counter word in guest memory (math_constants.h); every draw
// hashes them and advances the counter by one. random_reset restores both seeds and clears
// stream 1's counter only.
#pragma once
#include <cstdint>

#include "runtime/x87.h"

// The 32-bit noise value of a draw with seed s and counter c (c is the value before the draw).
uint32_t random_noise(uint32_t s, uint32_t c);

uint32_t random_int();  // stream 1
F87 random_float();  // stream 1: RANDOM_SCALE x u
F87 random_float_b();  // stream 1: FLOAT_ONE - RANDOM_SCALE_B x u
uint32_t random_int_b();  // stream 2
F87 random_float_c();  // stream 2: RANDOM_SCALE x u
F87 random_float_d();  // stream 2: FLOAT_ONE - RANDOM_SCALE_B x u
void random_reset();

F87 random_in_range(float base, float span);
void random_cone_dir(uint32_t out, uint32_t m, float max_angle);
