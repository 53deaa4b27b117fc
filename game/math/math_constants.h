// Math library: the values that are ours to choose. The constants of the game's image that the
// routines read live in headers of their own, so that touching one rebuilds only its readers:
// float_pool.h (the pool that every layer reads), shared_floats.h (pooled floats several folders
// name after their purposes), rotation_constants.h, random_constants.h and screen_safe_rect.h.
#pragma once
#include <cstdint>

#include "runtime/chosen_value.h"

// ---------------------------------------------------------------- values that are ours to choose
// (runtime/chosen_value.h says how they are read and how a test sets one.)
// int_log2 of a negative value: the guest routine's arithmetic shift never reaches 0 and it would
// loop for ever. Its one caller shifts by the result, so the harmless shift count 0 is returned.
inline constexpr ChosenValue<int32_t> INT_LOG2_NEGATIVE_RESULT{0};
