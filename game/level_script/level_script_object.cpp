// Level script object: group 7's one class. A script holds 16 events of up to ten condition and
// ten action handles, and up to 16 event slots it claims for its actions; it is read from the
// level stream with its nested condition and action records, and on destruction takes its
// conditions, actions and slots with it.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "game/level_script/conditions/script_condition_records.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/entity_base/unit_event.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_routines.h"
#include "game/level_script/level_script_state.h"
#include "runtime/log.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/script_actions.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"

GROUP_CLASSES(LEVELSCRIPT_GROUP, &levelscript_register, nullptr, nullptr, nullptr);

namespace {
LevelScript* script_of(uint32_t handle) {
  const uint32_t body = handle_group(handle) == LEVELSCRIPT_GROUP ? resolve_handle(handle) : 0;
  return body ? &guest_ref<LevelScript>(body) : nullptr;
}

// The action's owner word. Level data may put any record in an action's place: only actions
// (whose bodies hold the head) are written.
void object_set_owner_word(uint32_t handle, uint32_t value) {
  const uint32_t body = handle_group(handle) == ACTION_GROUP ? resolve_handle(handle) : 0;
  if (body) guest_ref<ScriptActionHead>(body).target_c = value;
}

// A word of the record; 0 past its end.
uint32_t read_word(uint32_t stream) {
  uint32_t value = 0;
  return stream_take_u32(stream, value) ? value : 0;
}

// One event block after its name; the script is resolved again after every nested record,
// since creating objects can move the pool's storage.
void read_event_entries(uint32_t stream, uint32_t handle, uint32_t e) {
  for (uint32_t k = 0; k < SCRIPT_EVENT_CONDITIONS; ++k) {
    const uint32_t condition = load_object_record(stream);
    if (LevelScript* s = script_of(handle)) s->events[e].conditions[k] = condition;
    if (condition) condition_link_script(condition, handle);
  }
  for (uint32_t k = 0; k < SCRIPT_EVENT_ACTIONS; ++k) {
    const uint32_t action = load_object_record(stream);
    if (LevelScript* s = script_of(handle)) s->events[e].actions[k] = action;
    if (action) object_set_owner_word(action, handle);
  }
}
}  // namespace

void levelscript_register(uint32_t registry) {
  register_class(registry, 0, class_descriptor_storage(LEVELSCRIPT_GROUP, 0),
                 {.body_size = sizeof(LevelScript),
                  .class_load = levelscript_clear_class_word_routine_word(),
                  .class_unload = levelscript_clear_class_word_routine_word(),
                  .handler = levelscript_handle_message_routine_word(),
                  .stream_load = levelscript_stream_load_routine_word(),
                  .visit = levelscript_link_routine_word(),
                  .data_version = 1,
                  .class_flags = 1});
}

void levelscript_clear_class_word() { level_script_state().levelscript_stagger = 0; }

uint32_t levelscript_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t) {
  const int32_t version = static_cast<int32_t>(group_version);
  uint32_t handle = 0;
  {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(sizeof(LevelScriptInitRecord));
    if (!record) return 0;
    std::memset(g2h(record), 0, sizeof(LevelScriptInitRecord));
    stream_read_bytes(stream, record + offsetof(LevelScriptInitRecord, name), LEVELSCRIPT_NAME_BYTES);
    handle = create_loaded_object(stream, LEVELSCRIPT_GROUP, cls, record, sizeof(LevelScriptInitRecord));
  }
  if (!handle) return 0;
  const uint32_t root = load_object_record(stream);
  if (LevelScript* s = script_of(handle)) s->root = root;
  for (uint32_t e = 0; e < LEVELSCRIPT_EVENTS; ++e) {
    const uint32_t active = read_word(stream);
    // Without flag words in the record the events start as one-shot events, whatever an earlier
    // object of the pool slot left there.
    const uint32_t flags = version >= 1 ? read_word(stream) : 0;
    if (LevelScript* s = script_of(handle)) {
      s->events[e].active = active;
      s->events[e].flags = flags;
    }
    if (const uint32_t body = resolve_handle(handle))
      stream_read_bytes(stream, body + offsetof(LevelScript, events) + e * sizeof(ScriptEvent) + offsetof(ScriptEvent, name),
                        LEVELSCRIPT_NAME_BYTES);
    else
      stream_skip(stream, LEVELSCRIPT_NAME_BYTES);
    if (active) read_event_entries(stream, handle, e);
  }
  int32_t requests[LEVELSCRIPT_EVENT_SLOTS];
  for (int32_t& r : requests) r = version >= 2 ? static_cast<int32_t>(read_word(stream)) : -1;
  for (uint32_t i = 0; i < LEVELSCRIPT_EVENT_SLOTS; ++i) {
    const int32_t slot = requests[i] != -1 ? event_slot_scan(handle) : -1;
    if (LevelScript* s = script_of(handle)) s->event_slots[i] = slot;
  }
  const uint32_t enabled = version >= 3 ? read_word(stream) : 1;
  if (LevelScript* s = script_of(handle)) s->enabled = enabled;
  return handle;
}

void levelscript_init(uint32_t header, uint32_t body, uint32_t data) {
  LevelScript& s = guest_ref<LevelScript>(body);
  s.root = data ? guest_read<uint32_t>(data + offsetof(LevelScriptInitRecord, root)) : 0;
  std::memset(s.name, 0, sizeof(s.name));
  if (data) std::memcpy(s.name, g2h(data + offsetof(LevelScriptInitRecord, name)),
                        strnlen(reinterpret_cast<const char*>(g2h(data + offsetof(LevelScriptInitRecord, name))),
                                LEVELSCRIPT_NAME_BYTES));
  for (ScriptEvent& e : s.events) {
    e.active = e.fired = 0;
    std::fill(std::begin(e.conditions), std::end(e.conditions), 0u);
    std::fill(std::begin(e.actions), std::end(e.actions), 0u);
  }
  std::fill(std::begin(s.event_slots), std::end(s.event_slots), -1);
  s.enabled = 1;
  int32_t& stagger = level_script_state().levelscript_stagger;
  stagger = (stagger + LEVELSCRIPT_STAGGER_STEP_MS) % LEVELSCRIPT_STAGGER_MS;
  guest_ref<InstanceHeader>(header).timer_ms = stagger;
}

void levelscript_destroy(uint32_t header) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // A destruction already under way is not started again: a script named in its own lists, or in
  // a ring of scripts naming each other, would otherwise destroy itself without end.
  LevelScriptState& st = level_script_state();
  for (uint32_t i = 0; i < st.destroying_count; ++i)
    if (st.destroying[i] == handle) return;
  if (st.destroying_count >= std::size(st.destroying)) {
    log_line("[SCRIPT] levelscript_destroy: scripts nested deeper than %u; %08X keeps its objects",
             static_cast<unsigned>(std::size(st.destroying)), handle);
    return;
  }
  st.destroying[st.destroying_count++] = handle;
  struct Done {
    LevelScriptState& st;
    ~Done() { --st.destroying_count; }
  } done{st};
  // The handles as the message found them: destroying a condition takes it out of the lists and
  // closes them up while this runs.
  std::vector<uint32_t> named;
  if (const LevelScript* s = script_of(handle)) {
    for (const ScriptEvent& e : s->events) {
      for (const uint32_t c : e.conditions)
        if (c) named.push_back(c);
      for (const uint32_t a : e.actions)
        if (a) named.push_back(a);
    }
  }
  for (size_t i = 0; i < named.size(); ++i)
    if (std::find(named.begin(), named.begin() + static_cast<std::ptrdiff_t>(i), named[i]) ==
        named.begin() + static_cast<std::ptrdiff_t>(i))
      destroy_object(named[i]);
  LevelScript* s = script_of(handle);
  if (!s) return;
  for (int32_t& slot : s->event_slots) {
    if (slot == -1) continue;
    if (const uint32_t address = event_slot_address(static_cast<uint32_t>(slot)))
      guest_ref<EventSlot>(address).key = 0;
    slot = -1;
  }
  s->enabled = 0;
}

int32_t levelscript_release_link(uint32_t script, uint32_t condition, uint32_t destroy) {
  for (uint32_t e = 0; e < LEVELSCRIPT_EVENTS; ++e) {
    LevelScript* s = script_of(script);
    if (!s) return -1;
    for (int32_t k = 0; k < static_cast<int32_t>(SCRIPT_EVENT_CONDITIONS); ++k) {
      if (s->events[e].conditions[k] != condition) continue;
      s->events[e].conditions[k] = 0;
      condition_link_script(condition, 0);
      if (destroy) destroy_object(condition);
      levelscript_compact_events(script);
      return k;
    }
  }
  return -1;
}

namespace {
// One forward pass: at each empty place the rest moves down by one.
void compact_places(uint32_t* places, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (places[i]) continue;
    std::memmove(places + i, places + i + 1, (n - 1 - i) * sizeof(uint32_t));
    places[n - 1] = 0;
  }
}
}  // namespace

void levelscript_compact_events(uint32_t script) {
  LevelScript* s = script_of(script);
  if (!s) return;
  for (ScriptEvent& e : s->events) {
    if (!e.active) continue;
    compact_places(e.actions, SCRIPT_EVENT_ACTIONS);
    compact_places(e.conditions, SCRIPT_EVENT_CONDITIONS);
  }
}

void levelscript_release_stale_slots(uint32_t owner) {
  for (uint32_t n = FIRST_DYNAMIC_EVENT_SLOT; n < EVENT_SLOTS; ++n) {
    EventSlot& slot = guest_ref<EventSlot>(event_slot_address(n));
    if (slot.key != owner) continue;
    const LevelScript* s = script_of(owner);
    if (!s || std::find(std::begin(s->event_slots), std::end(s->event_slots), static_cast<int32_t>(n)) ==
                  std::end(s->event_slots))
      slot.key = 0;
  }
}

uint32_t levelscript_link(uint32_t handle, uint32_t argument) {
  uint32_t result = 0;
  for (uint32_t e = 0; e < LEVELSCRIPT_EVENTS; ++e) {
    const LevelScript* s = script_of(handle);
    if (!s) break;
    if (!s->events[e].active) continue;
    uint32_t places[SCRIPT_EVENT_CONDITIONS + SCRIPT_EVENT_ACTIONS];
    std::memcpy(places, s->events[e].conditions, sizeof(s->events[e].conditions));
    std::memcpy(places + SCRIPT_EVENT_CONDITIONS, s->events[e].actions, sizeof(s->events[e].actions));
    for (const uint32_t place : places) result |= visit_object(place, argument);
  }
  return result;
}
