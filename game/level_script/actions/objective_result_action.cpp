// Objective result action: records the result of one objective, shows its notice with its speech
// and the class sound, and as its record asks ends the level (offering a retry after a failure)
// and marks the level won, its catalogue entry done and its progress word set.
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/level_script/script_upper_calls.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_class.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/resources/byte_stream.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

namespace {
ObjectiveResultActionBody& action(uint32_t body) { return guest_ref<ObjectiveResultActionBody>(body); }
// The body is looked up from the handle at the moment of use, and null means the instance is gone.
// Take a new pointer after stream or resource calls instead of keeping one across them.
ObjectiveResultActionBody* live(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  return body ? &action(body) : nullptr;
}
}  // namespace

void action7_load() {
  if (!world_class_data()) return;
  GuestStackFrame frame;
  class_data().objective_sound = make_sound_set(guest_name(frame, ACTION7_SOUND_NAME));
}

void action7_unload() {
  if (!world_class_data()) return;
  const uint32_t set = class_data().objective_sound;
  // The field is emptied before the release, so the class data does not hold a set that has been
  // given up.
  class_data().objective_sound = 0;
  release_resource(set);
}

// Only the non-zero defaults stand here, because action_init has just zeroed the body; end_level
// and level_success therefore start at 0.
void action7_init_fields(uint32_t body) {
  action(body).objective_index = -1;
  action(body).show_message = 1;
  action(body).result = 1;
}

void action7_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  uint32_t w[4] = {};
  // These words are taken before the instance is looked up, so the stream advances the same way
  // even when the handle no longer resolves.
  for (uint32_t& v : w) stream_take_u32(stream, v);
  int32_t text_id = 0;
  bool has_text = false;
  uint32_t v = 0;
  if (class_version == 0) {
    // Version 0 stores the text itself in 128 bytes, later versions its table index. An empty text
    // returns false, and the body's text_id is then left as it was.
    has_text = legacy_text_reference(stream, 128, text_id);
  } else {
    has_text = stream_take_u32(stream, v);
    text_id = static_cast<int32_t>(v);
  }
  uint32_t success = 0;
  // Records older than version 2 leave this 0, which makes action7_execute skip the win branch.
  if (class_version >= 2) stream_take_u32(stream, success);
  if (ObjectiveResultActionBody* a = live(handle)) {
    a->objective_index = static_cast<int32_t>(w[0]);
    a->show_message = w[1];
    a->result = w[2];
    a->end_level = w[3];
    if (has_text) a->text_id = text_id;
    a->level_success = success;
  }
  if (class_version < 3) return;
  if (const uint32_t body = resolve_handle(handle))
    stream_read_bytes(stream, body + offsetof(ObjectiveResultActionBody, speech_name), 260);
  else
    stream_skip(stream, 260);
  action_read_resource(stream, handle, offsetof(ObjectiveResultActionBody, resource));
  if (class_version >= 4 && stream_take_u32(stream, v))
    if (ObjectiveResultActionBody* a = live(handle)) a->extra = v;
}

void action7_execute(uint32_t handle, uint32_t body) {
  // A copy, because the calls below reach into the notice, sound and level code; what they do to
  // the body cannot change the decisions still to come.
  const ObjectiveResultActionBody a = guest_read<ObjectiveResultActionBody>(body);
  // An objective that already has a result keeps it: no notice, no end, no win from this action.
  if (group3_table_set_b(a.objective_index, a.result)) {
    if (a.show_message) {
      script_upper_calls().status_notice_post(a.text_id, OBJECTIVE_RESULT_NOTICE_MS,
                                              a.end_level ? STATUS_NOTICE_IMMEDIATE : 0, a.resource,
                                              body + offsetof(ObjectiveResultActionBody, speech_name));
      if (world_class_data()) sound_set_play_plain(class_data().objective_sound);
    }
    // The result is turned round for the first argument: a failure (0) passes 1, an achieved
    // objective (1) passes 0.
    if (a.end_level) script_upper_calls().level_end_begin(a.result == 0 ? 1 : 0, -1);
    // Tested apart from result and end_level, so a record can mark the level won without ending
    // it.
    if (a.level_success) {
      script_upper_calls().level_result_flag() = a.level_success;
      play_time_ms() = global_clock();
      script_upper_calls().catalogue_entry_set_done(script_upper_calls().current_catalogue_index(), 1);
      script_upper_calls().progress_entry_word_set(script_upper_calls().current_catalogue_index(), 1);
    }
  }
  // Done even when the table refused the result, so the action does not try again until its done
  // word is cleared.
  action_set_done(handle);
}

void action7_release(uint32_t, uint32_t body) { action_release_resource(body, offsetof(ObjectiveResultActionBody, resource)); }

void action7_describe(uint32_t, uint32_t body, uint32_t buffer) {
  const ObjectiveResultActionBody& a = action(body);
  // An entry that is not found prints as an empty text: result 0 on index 3 gives "name: objective
  // 3 failed: ".
  const uint32_t text = table_resource_entry(text_table_handle(), static_cast<uint32_t>(a.text_id));
  action_describe_line(buffer, "%.64s: objective %d %s: %s", a.head.name, a.objective_index,
                       a.result ? "achieved" : "failed", text ? reinterpret_cast<const char*>(g2h(text)) : "");
}
