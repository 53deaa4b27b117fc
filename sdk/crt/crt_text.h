// The game C runtime's string and character routines, and its random generator and clock.
// Strings are guest addresses; reads stop at unmapped memory.
#pragma once
#include <cstdint>

uint32_t crt_strncpy(uint32_t dest, uint32_t src, uint32_t n);  // pads with zeros to n
int32_t crt_tolower(int32_t c);
uint32_t crt_strstr(uint32_t haystack, uint32_t needle);  // 0 = none
int32_t str_compare_nocase(uint32_t a, uint32_t b);  // 0 = equal

// The C runtime's linear congruential generator (15-bit results) and calendar time.
void crt_srand(uint32_t seed);
int32_t crt_rand();
// Seconds since 1970 (UTC); also stored at guest `out` when it is not 0.
uint32_t crt_time(uint32_t out);
// The generator's state (one per process).
uint32_t crt_rand_state();

