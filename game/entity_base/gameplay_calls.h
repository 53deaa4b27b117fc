// Entity base: the gameplay services' routines that the entity base's handlers call, the unit
// records' think step, events, links, markers, patterns, paths and actor definitions. The gameplay
// services lie above the entity base and fill this table when the program starts
// (gameplay_services/entity_base_calls.cpp); the entity base calls through it as
// gameplay_calls().relation_of(a, b). Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define ENTITY_BASE_GAMEPLAY_CALLS(X)                                                                    \
  X(uint32_t, actor_def_invoke, uint32_t, uint32_t)                                                      \
  X(uint32_t, actor_def_kind_value, uint32_t)                                                            \
  X(uint32_t, actor_def_release, uint32_t)                                                               \
  X(uint32_t, actor_def_value_0, uint32_t)                                                               \
  X(uint32_t, actor_def_value_12, uint32_t)                                                              \
  X(void, apply_command_flags, uint32_t, uint32_t, uint32_t)                                             \
  X(void, attach_to_nearest, uint32_t, uint32_t, int32_t, uint32_t)                                      \
  X(void, clear_marker_block, uint32_t)                                                                  \
  X(uint32_t, clear_record12, uint32_t)                                                                  \
  X(void, copy_marker_block, uint32_t, uint32_t)                                                         \
  X(void, copy_orientation, uint32_t, uint32_t, uint32_t)                                                \
  X(void, copy_position_8, uint32_t, uint32_t, uint32_t)                                                 \
  X(uint32_t, link_record_init, uint32_t, uint32_t)                                                      \
  X(void, pattern_slot_move, uint32_t, int32_t, int32_t, int32_t, int32_t)                               \
  X(void, player_focus_update)                                                                           \
  X(void, post_damage_event, uint32_t, uint32_t)                                                         \
  X(uint32_t, post_timed_event, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t) \
  X(uint32_t, relation_of, int32_t, int32_t)                                                             \
  X(void, release_attachment, uint32_t)                                                                  \
  X(void, request_target_rebuild)                                                                        \
  X(uint32_t, set_link_active, uint32_t, uint32_t, uint32_t)                                             \
  X(uint32_t, timed_event_deliver, uint32_t, uint32_t, uint32_t, uint32_t)                               \
  X(void, timed_list_clear_all, uint32_t)                                                                \
  X(void, unit_behaviour_preset, uint32_t)                                                               \
  X(void, unit_update_step, uint32_t, uint32_t)

CALL_TABLE(GameplayCalls, ENTITY_BASE_GAMEPLAY_CALLS);

// The table the gameplay services filled at start-up.
const GameplayCalls& gameplay_calls();
