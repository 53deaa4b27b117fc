// Effect kinds: the routines of the drawable kinds above them that the emitters call (the global
// light colour that tints the points of an emission). The drawable kinds lie above the effect
// kinds; the top folder (screens/effect_kinds_calls.cpp) fills this table when the program
// starts, and the emitters call through it as effect_upper_calls().color_pack_rgb(). Each row is
// the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define EFFECT_KINDS_UPPER_CALLS(X)              \
  X(uint32_t, color_average, uint32_t, uint32_t) \
  X(uint32_t, color_pack_rgb)

CALL_TABLE(EffectUpperCalls, EFFECT_KINDS_UPPER_CALLS);

// The table filled at start-up.
const EffectUpperCalls& effect_upper_calls();
