// Entity base behaviour: the folder's host-side state. The unit records, the sound cue and the
// entities live in guest memory; the host keeps the reset guard of the unit table (a word the
// game keeps without a documented address) and the limits of its log lines.
#pragma once
#include <cstdint>

#include "runtime/log.h"

struct EntityBaseLogs {
  RateLimit bad_table, bad_stage, stage_room, cue_table, bad_class;
};

struct EntityBaseState {
  // 1 while actor_info_reset_all runs: a record released then keeps its route.
  uint32_t actor_info_reset_guard = 0;
  EntityBaseLogs logs;
};

EntityBaseState& entity_base_state();
void entity_base_state_reset();
