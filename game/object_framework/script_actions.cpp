// The script-action group's base loader, visit routine and target routines.
#include "game/object_framework/script_actions.h"

#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"

namespace {
ScriptActionHead& head(uint32_t body) { return guest_ref<ScriptActionHead>(body); }

// Stores a loaded target; the body is resolved again, since loading may have moved the array.
void set_target(uint32_t handle, uint32_t ScriptActionHead::*field, uint32_t value) {
  // Resolving here rather than in the caller means the write lands in the body as it lies after
  // the nested load has run.
  if (const uint32_t body = resolve_cached(handle)) head(body).*field = value;
}
}  // namespace

// The stream gives the name and then targets a, b, c, while the struct keeps them as c, a, b; each
// value is therefore stored by member, not in one block read. A target that loads as 0 is stored
// as 0 and loading goes on.
uint32_t group9_base_load(uint32_t stream, uint32_t class_slot) {
  GuestStackFrame frame;
  const uint32_t word = frame.alloc(4);
  if (!word) return 0;
  const uint32_t handle = create_loaded_object(stream, ACTION_GROUP, class_slot, word, 4);
  if (!handle) return 0;
  if (const uint32_t body = resolve_cached(handle)) stream_read_exact(stream, body, 64);
  set_target(handle, &ScriptActionHead::target_a, load_object_record(stream));
  set_target(handle, &ScriptActionHead::target_b, load_object_record(stream));
  set_target(handle, &ScriptActionHead::target_c, load_object_record(stream));
  return handle;
}

uint32_t action_link(uint32_t handle, uint32_t arg) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  // Target a is read before the first visit, which may move or destroy this body.
  const uint32_t a = head(body).target_a;
  const uint32_t b = visit_object(head(body).target_b, arg);
  // Both visits run whatever either returns, and target c is not visited.
  return b | visit_object(a, arg);
}

void group9_reset_fields(uint32_t handle) {
  if (const uint32_t body = resolve_cached(handle)) {
    ScriptActionHead& h = head(body);
    h.target_c = h.target_a = h.target_b = h.action_word = 0;
  }
}

void group9_clear_word(uint32_t handle) {
  if (const uint32_t body = resolve_cached(handle)) head(body).action_word = 0;
}

void group9_copy_fields(uint32_t handle, uint32_t record) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !record) return;
  // Target b is looked at only after a has matched. With a=5, b=7 and a record of old_a=5,
  // new_a=9, old_b=8, a becomes 9 and b stays 7.
  const ActionRebindRecord r = guest_read<ActionRebindRecord>(record);
  ScriptActionHead& h = head(body);
  if (h.target_a != r.old_a) return;
  h.target_a = r.new_a;
  if (h.target_b != r.old_b) return;
  h.target_b = r.new_b;
}
