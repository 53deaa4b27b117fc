// The entity base behaviour's host-side state.
#include "game/entity_base/entity_base_state.h"

#include "runtime/guest_window.h"

EntityBaseState& entity_base_state() {
  static EntityBaseState s;
  return s;
}

const EntityUpperCalls& entity_upper_calls() { return entity_base_state().entity_upper_calls; }

const GameplayCalls& gameplay_calls() { return entity_base_state().gameplay_calls; }

void entity_base_state_reset() {
  EntityBaseState& s = entity_base_state();
  s.actor_info_reset_guard = 0;
  s.unit_templates = 0;
  for (RateLimit* r : {&s.logs.bad_table, &s.logs.bad_stage, &s.logs.stage_room, &s.logs.cue_table, &s.logs.bad_class,
                       &s.logs.unit_records})
    r->reset();
}
// A new window starts from a fresh process's state.
FORGET_WITH_GUEST_WINDOW(entity_base_state_reset);
