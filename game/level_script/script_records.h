// Level script: the script object's instance body, its events and its creation record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/object_group_ids.h"

constexpr uint32_t LEVELSCRIPT_EVENTS = 16;
constexpr uint32_t LEVELSCRIPT_EVENT_SLOTS = 16;
constexpr uint32_t SCRIPT_EVENT_CONDITIONS = 10;
constexpr uint32_t SCRIPT_EVENT_ACTIONS = 10;
constexpr uint32_t LEVELSCRIPT_NAME_BYTES = 64;
// Event flags: the event is evaluated again after it fired.
constexpr uint32_t EVENT_REPEAT = 0x1;

struct ScriptEvent {
  uint32_t flags;
  uint32_t active;  // 0: an empty event, never evaluated
  char name[LEVELSCRIPT_NAME_BYTES];
  uint32_t conditions[SCRIPT_EVENT_CONDITIONS];  // condition handles, 0 = empty place
  uint32_t actions[SCRIPT_EVENT_ACTIONS];        // action handles, 0 = empty place
  uint32_t fired;
};
static_assert(sizeof(ScriptEvent) == 156);
static_assert(offsetof(ScriptEvent, name) == 8 && offsetof(ScriptEvent, conditions) == 72);
static_assert(offsetof(ScriptEvent, actions) == 112 && offsetof(ScriptEvent, fired) == 152);

struct LevelScript {
  uint32_t root;  // the object read after the script's record; enable messages go down its children
  char name[LEVELSCRIPT_NAME_BYTES];
  ScriptEvent events[LEVELSCRIPT_EVENTS];
  int32_t event_slots[LEVELSCRIPT_EVENT_SLOTS];  // claimed event-slot indices, -1 = none
  uint32_t enabled;
};
static_assert(sizeof(LevelScript) == 2632);
static_assert(offsetof(LevelScript, name) == 4 && offsetof(LevelScript, events) == 68);
static_assert(offsetof(LevelScript, event_slots) == 2564 && offsetof(LevelScript, enabled) == 2628);

// The MSG_INIT data: the root handle and the name.
struct LevelScriptInitRecord {
  uint32_t root;
  char name[LEVELSCRIPT_NAME_BYTES];
};
static_assert(sizeof(LevelScriptInitRecord) == 68 && offsetof(LevelScriptInitRecord, name) == 4);
