// Gameplay services: the routines of the folders above them that the gameplay module and the
// player target locks and lists call (the HUD's children and sounds, the match options, family G's
// test) and the unit routines' orders that reach the unit spawners (the terrain object's unit
// order helpers, with the world objects). Those folders lie above the gameplay services; the top folder
// (screens/gameplay_services_calls.cpp) fills this table when the program starts, and the services
// call through it as gameplay_upper_calls().class10_play_sound_a(). Each row is the routine's own
// name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define GAMEPLAY_UPPER_CALLS(X)                                        \
  X(void, class10_child_d, int32_t, uint32_t, int32_t, float, int32_t) \
  X(void, class10_child_e, int32_t, int32_t)                           \
  X(void, class10_play_sound_a)                                        \
  X(void, class10_play_sound_b)                                        \
  X(uint32_t, is_family_g_entity, uint32_t)                            \
  X(uint32_t, level_has_world)                                         \
  X(uint32_t, level_mode_word)                                         \
  X(int32_t&, match_units_off)                                         \
  X(void, request_nearest_spawner, uint32_t, uint32_t)                 \
  X(void, unit_order_engage, uint32_t, uint32_t, uint32_t, float)

CALL_TABLE(GameplayUpperCalls, GAMEPLAY_UPPER_CALLS);

// The table filled at start-up.
const GameplayUpperCalls& gameplay_upper_calls();
