// Level script evaluation and messages: the script's handler, the evaluation of its events every
// 250 ms from its instance timer (conditions asked, actions told to act when all of an event's
// conditions hold), switching it on and off, and passing handle replacements on.
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/world_objects.h"
#include "game/object_framework/world_class.h"
#include "runtime/guest_cpu.h"

namespace {
bool fired_one_shot(const ScriptEvent& e) { return e.fired && !(e.flags & EVENT_REPEAT); }

// Asks every present condition of the event (also after one failed); true when there is at least
// one and each holds.
bool conditions_hold(uint32_t handle, uint32_t body, uint32_t e) {
  uint32_t present = 0, held = 0;
  GuestStackFrame frame;
  const uint32_t reply = frame.alloc(4);
  if (!reply) return false;
  for (uint32_t k = 0; k < SCRIPT_EVENT_CONDITIONS; ++k) {
    // A condition's test may create objects and move the pool: the script is found again.
    if (k) body = resolve_handle(handle);
    if (!body) break;
    const uint32_t condition = guest_ref<LevelScript>(body).events[e].conditions[k];
    if (!condition) continue;
    ++present;
    guest_write<uint32_t>(reply, 0);
    if (!send_message(MSG_EVALUATE, handle, condition, reply, 4)) continue;
    // Only a condition has the options word (level data may put another object here).
    const uint32_t cb = handle_group(condition) == CONDITION_GROUP ? resolve_handle(condition) : 0;
    if (!cb) continue;
    const bool negate = (guest_ref<ScriptConditionHead>(cb).options & CONDITION_NEGATE) != 0;
    const bool result = (guest_read<uint32_t>(reply) & CONDITION_RESULT) != 0;
    if (negate != result) ++held;
  }
  return present && held == present;
}

void fire_actions(uint32_t handle, uint32_t e) {
  for (uint32_t k = 0; k < SCRIPT_EVENT_ACTIONS; ++k) {
    const uint32_t body = resolve_handle(handle);
    if (!body) return;
    const ScriptEvent& event = guest_ref<LevelScript>(body).events[e];
    const uint32_t action = event.actions[k];
    // Only actions have the head's words (level data may put another object here).
    const uint32_t ab = handle_group(action) == ACTION_GROUP ? resolve_handle(action) : 0;
    if (!ab) continue;
    ScriptActionHead& a = guest_ref<ScriptActionHead>(ab);
    if (!a.target_c) a.target_c = handle;
    if (event.flags & EVENT_REPEAT) a.action_word = 0;
    if (!a.action_word) send_message(MSG_ACTION_EXECUTE, handle, action, 0, 0);
  }
}
}  // namespace

void levelscript_evaluate(uint32_t header, uint32_t body) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // Stopped: the timer stays off until the script is enabled again.
  if (world_pause_word() || !guest_ref<LevelScript>(body).enabled) return;
  for (uint32_t e = 0; e < LEVELSCRIPT_EVENTS; ++e) {
    // Conditions and actions may create objects and move the pool: the script is found again.
    body = resolve_handle(handle);
    if (!body) return;
    const ScriptEvent& event = guest_ref<LevelScript>(body).events[e];
    if (fired_one_shot(event) || !event.active) continue;
    const bool hold = conditions_hold(handle, body, e);
    body = resolve_handle(handle);
    if (!body) return;
    ScriptEvent& now = guest_ref<LevelScript>(body).events[e];
    if (!hold) {
      now.fired = 0;
      continue;
    }
    if (now.fired) continue;
    now.fired = 1;
    fire_actions(handle, e);
  }
  // Not for a script that its own actions destroyed.
  if (resolve_handle(handle) && guest_ref<InstanceHeader>(header).handle == handle)
    guest_ref<InstanceHeader>(header).timer_ms = LEVELSCRIPT_PERIOD_MS;
}

void levelscript_set_enabled(uint32_t header, uint32_t body, uint32_t data) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const uint32_t v = data ? guest_read<uint32_t>(data) : 0;
  LevelScript& s = guest_ref<LevelScript>(body);
  s.enabled = v ? (v == 1 ? 1 : 0) : (s.enabled ? 0 : 1);
  if (s.enabled) guest_ref<InstanceHeader>(header).timer_ms = LEVELSCRIPT_PERIOD_MS;
  // The child links are a world object's: a root or child of another group ends the walk.
  const uint32_t root = handle_group(s.root) == WORLD_GROUP ? resolve_handle(s.root) : 0;
  if (!root) return;
  for (uint32_t child = guest_ref<WorldObjectHead>(root).first_child; child;) {
    if (!resolve_handle(child)) break;
    send_message(MSG_WORLD_SWITCH, handle, child, data, 4);
    const uint32_t cb = handle_group(child) == WORLD_GROUP ? resolve_handle(child) : 0;
    if (!cb) break;
    child = guest_ref<WorldObjectHead>(cb).next_sibling;
  }
}

void levelscript_remap_handles(uint32_t header, uint32_t data) {
  if (world_pause_word()) return;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  for (uint32_t e = 0; e < LEVELSCRIPT_EVENTS; ++e) {
    for (uint32_t k = 0; k < SCRIPT_EVENT_CONDITIONS + SCRIPT_EVENT_ACTIONS; ++k) {
      const uint32_t body = resolve_handle(handle);
      if (!body) return;
      const ScriptEvent& event = guest_ref<LevelScript>(body).events[e];
      if (fired_one_shot(event)) break;
      const uint32_t target =
          k < SCRIPT_EVENT_CONDITIONS ? event.conditions[k] : event.actions[k - SCRIPT_EVENT_CONDITIONS];
      if (target) send_message(MSG_REPLACE_HANDLES, handle, target, data, 16);
    }
  }
}

uint32_t levelscript_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: levelscript_init(header, body, data); return 1;
    case MSG_WORLD_SWITCH: levelscript_set_enabled(header, body, data); return 1;
    case MSG_REPLACE_HANDLES: levelscript_remap_handles(header, data); return 1;
    case MSG_TIMER: levelscript_evaluate(header, body); return 1;
    case MSG_DESTROY: levelscript_destroy(header); return 1;
    default: return 0;
  }
}
