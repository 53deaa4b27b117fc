// Helpers for tests of the unit rules: the waiting entries of a unit's timed list, and a unit
// given a definition whose current action group holds the actions a test makes.
#pragma once
#include <cstdint>
#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/entity_base/unit_event.h"
#include "game/object_framework/actor_info.h"
#include "runtime/guest_memory.h"

namespace unit_rules_test {

struct Waiting {
  uint32_t code = 0, due = 0, b = 0, c = 0;
  bool operator==(const Waiting&) const = default;
};

// The waiting entries of list n with their event's code and values, in slot order.
inline std::vector<Waiting> waiting(int32_t n) {
  std::vector<Waiting> out;
  if (n < 0) return out;
  for (uint32_t i = 0; i < TIMED_LIST_CAPACITY; ++i) {
    const TimedEntry& e = guest_ref<TimedEntry>(timed_entry_address(static_cast<uint32_t>(n), i));
    if (!e.in_use || e.delivery_count) continue;
    Waiting w{0, e.due_ms, 0, 0};
    if (e.event) {
      const UnitEvent& ev = guest_ref<UnitEvent>(e.event);
      w.code = ev.kind, w.b = ev.value_b, w.c = ev.value_c;
    }
    out.push_back(w);
  }
  return out;
}

// Gives the unit a definition (when it has none) whose current kind uses action group `group`,
// and makes that group hold the given actions (indexes into the action table) in order.
inline void give_rules(uint32_t record, uint32_t group, const std::vector<uint32_t>& actions) {
  if (guest_ref<ActorInfoRecord>(record).definition == -1) actor_def_alloc(record);
  UnitActionGroup& g = unit_action_group(group);
  g.member_count = static_cast<int32_t>(actions.size());
  for (size_t i = 0; i < actions.size(); ++i) g.members[i] = h2g(&unit_action(actions[i]));
  actor_definition(static_cast<uint32_t>(guest_ref<ActorInfoRecord>(record).definition)).current_group = h2g(&g);
}

// Action `index` of the table: kind (its phase comes from the image's phase table), task or
// state, repeat interval, action routine and argument, and no conditions.
inline UnitAction& make_action(uint32_t index, uint32_t kind, bool task, uint32_t interval, uint32_t routine,
                               uint32_t argument = 0) {
  UnitAction& a = unit_action(index);
  a.kind = kind, a.value_0c = task ? 1 : 0, a.duration = interval, a.routine = routine, a.argument = argument;
  a.condition_count = 0;
  return a;
}

}  // namespace unit_rules_test
