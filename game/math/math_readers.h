// Math library: the integer logarithm. (The readers of vectors and matrices from a byte stream
// are the resources' stream_readers.h.)
#pragma once
#include <cstdint>

// floor(log2 x) for x >= 2, 0 for 0 and 1; INT_LOG2_NEGATIVE_RESULT for x < 0.
int32_t int_log2(int32_t x);
