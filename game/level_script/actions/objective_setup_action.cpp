// Objective set-up action: fills one objective entry with its texts and whether it is required,
// and may announce it as a queued status notice with its speech.
#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"

namespace {
ObjectiveSetupActionBody& action(uint32_t body) { return guest_ref<ObjectiveSetupActionBody>(body); }
uint32_t take(uint32_t stream) {
  uint32_t v = 0;
  stream_take_u32(stream, v);
  return v;
}
}  // namespace

void action6_init_fields(uint32_t body) {
  action(body).text_id = -1;
  action(body).second_text_id = -1;
  action(body).announce = 1;
}

void action6_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  // Versions 0 to 2 carry literal texts (and, from 2, `required` after them); 3 on the ids, with
  // `required` before them.
  const uint32_t before = resolve_handle(handle);
  ObjectiveSetupActionBody f = before ? guest_read<ObjectiveSetupActionBody>(before) : ObjectiveSetupActionBody{};
  f.objective_index = static_cast<int32_t>(take(stream));
  f.announce = take(stream);
  if (class_version <= 2) {
    legacy_text_reference(stream, 128, f.text_id);
    if (class_version >= 1) legacy_text_reference(stream, 128, f.second_text_id);
    if (class_version == 2) f.required = take(stream);
  } else {
    f.required = take(stream);
    f.text_id = static_cast<int32_t>(take(stream));
    f.second_text_id = static_cast<int32_t>(take(stream));
  }
  const uint32_t body = resolve_handle(handle);
  if (!body) return;  // the record reader moves on to the record's end
  ObjectiveSetupActionBody& a = action(body);
  a.objective_index = f.objective_index;
  a.announce = f.announce;
  a.required = f.required;
  a.text_id = f.text_id;
  a.second_text_id = f.second_text_id;
  if (class_version < 4) return;
  stream_read_bytes(stream, body + offsetof(ObjectiveSetupActionBody, speech_name), 260);
  action_read_resource(stream, handle, offsetof(ObjectiveSetupActionBody, resource));
  if (class_version >= 5) {
    const uint32_t extra = take(stream);
    if (const uint32_t b = resolve_handle(handle)) action(b).extra = extra;
  }
}

void action6_execute(uint32_t handle, uint32_t body) {
  const ObjectiveSetupActionBody& a = action(body);
  // The table refuses an index outside its 32 entries with a log line.
  group3_table_set_c(a.objective_index, static_cast<uint32_t>(a.text_id), static_cast<uint32_t>(a.second_text_id),
                     a.announce, a.required, a.resource, body + offsetof(ObjectiveSetupActionBody, speech_name));
  action_set_done(handle);
}

void action6_release(uint32_t, uint32_t body) { action_release_resource(body, offsetof(ObjectiveSetupActionBody, resource)); }
