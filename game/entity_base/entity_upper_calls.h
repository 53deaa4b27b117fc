// Entity base: the routines of the folders above the gameplay services that the entity base's
// handlers call (the world objects' sounds, boxes and unit counts, the level script's group and
// damage signals, the chooser screen's word, the HUD's message state), and that the entity classes above the
// entity base call too (the front end's game flags and the player's view). Those folders lie above the
// entity base; the top folder (screens/entity_base_calls.cpp) fills this table when the program
// starts, and the entity base calls through it as entity_upper_calls().world16_play_sound(...).
// Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define ENTITY_BASE_UPPER_CALLS(X)                \
  X(uint32_t, class10_message_showing, uint32_t)  \
  X(void, condition12_signal, uint32_t, uint32_t) \
  X(uint32_t, game_flag_test, uint32_t)           \
  X(uint32_t, group5_is_alive, uint32_t)          \
  X(void, player_view_update, uint32_t)           \
  X(uint32_t, screen2_word)                       \
  X(void, world15_forget_unit, uint32_t)          \
  X(void, world16_play_sound, uint32_t)           \
  X(uint32_t, world16_transform_box, uint32_t)

CALL_TABLE(EntityUpperCalls, ENTITY_BASE_UPPER_CALLS);

// The table filled at start-up.
const EntityUpperCalls& entity_upper_calls();
