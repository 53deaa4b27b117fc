// Entity base behaviour: the folder's host-side state. The unit records, the sound cue and the
// entities live in guest memory; the host keeps the reset guard of the unit table (a word the
// game keeps without a documented address) and the limits of its log lines.
#pragma once
#include <cstdint>

#include "game/entity_base/gameplay_calls.h"
#include "game/entity_base/entity_upper_calls.h"
#include "runtime/log.h"

struct EntityBaseLogs {
  RateLimit bad_table, bad_stage, stage_room, cue_table, bad_class, unit_records, hits;
};

struct EntityBaseState {
  // 1 while actor_info_reset_all runs: a record released then keeps its route.
  uint32_t actor_info_reset_guard = 0;
  // The guest address of the unit template table (a table the game keeps without a documented
  // address: it is taken from the guest heap at its first use), 0 before.
  uint32_t unit_templates = 0;
  EntityBaseLogs logs;
  // The gameplay services' routines, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  GameplayCalls gameplay_calls;
  // The routines of the folders above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  EntityUpperCalls entity_upper_calls;
};

EntityBaseState& entity_base_state();
void entity_base_state_reset();
