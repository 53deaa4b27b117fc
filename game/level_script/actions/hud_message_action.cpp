// HUD message action: queues one text of the UI text table as a status notice, for its time, with
// its resource and speech, every time it runs; a few listed texts are shown as others with a
// common speech.
#include <cstring>

#include "game/level_script/actions/script_action_records.h"
#include "game/level_script/script_upper_calls.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

namespace {
HudMessageActionBody& action(uint32_t body) { return guest_ref<HudMessageActionBody>(body); }
}  // namespace

void action3_init_fields(uint32_t body) { action(body).text_id = -1; }

void action3_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  int32_t text_id = -1;
  bool has_text = false;
  if (class_version == 0) {
    has_text = legacy_text_reference(stream, 256, text_id);
  } else {
    uint32_t v = 0;
    has_text = stream_take_u32(stream, v);
    text_id = static_cast<int32_t>(v);
  }
  if (const uint32_t body = resolve_handle(handle); body && has_text) action(body).text_id = text_id;
  if (class_version < 2) return;
  if (const uint32_t body = resolve_handle(handle))
    stream_read_bytes(stream, body + offsetof(HudMessageActionBody, speech_name), sizeof(HudMessageActionBody::speech_name));
  else
    stream_skip(stream, sizeof(HudMessageActionBody::speech_name));
  action_read_resource(stream, handle, offsetof(HudMessageActionBody, resource));
  uint32_t duration = 0;
  if (class_version >= 3 && stream_take_u32(stream, duration))
    if (const uint32_t body = resolve_handle(handle)) action(body).duration_ms = duration;
}

void hud_text_remap(uint32_t name, int32_t& text_id) {
  for (const HudTextRemap& r : HUD_TEXT_REMAP)
    if (r.text_id == text_id) {
      text_id = r.shown;
      std::memcpy(g2h(name), HUD_REMAP_SPEECH, sizeof(HUD_REMAP_SPEECH));
      return;
    }
}

void action3_execute(uint32_t, uint32_t body) {
  // Never done: every execution shows the message again (the remap has changed the fields once).
  const uint32_t name = body + offsetof(HudMessageActionBody, speech_name);
  hud_text_remap(name, action(body).text_id);
  const HudMessageActionBody& a = action(body);
  if (a.text_id != -1)
    script_upper_calls().status_notice_post(a.text_id, static_cast<int32_t>(a.duration_ms), 0, a.resource, name);
}

void action3_release(uint32_t, uint32_t body) { action_release_resource(body, offsetof(HudMessageActionBody, resource)); }
