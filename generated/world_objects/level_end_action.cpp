// Level end action: starts the end of the level with the default delay, once.
#include "generated/front_end_flow/front_end_flow.h"
#include "generated/object_framework/object_store.h"
#include "generated/resources/byte_stream.h"
#include "generated/world_objects/script_action_records.h"
#include "runtime/guest_cpu.h"

void action10_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  const uint32_t body = resolve_handle(handle);
  if (body) stream_read_bytes(stream, body + offsetof(LevelEndActionBody, note), sizeof(LevelEndActionBody::note));
  else stream_skip(stream, sizeof(LevelEndActionBody::note));
}

void action10_execute(uint32_t handle, uint32_t) {
  // An end already running is not restarted by level_end_begin; the action is done either way.
  level_end_begin(0, -1);
  if (const uint32_t body = resolve_handle(handle)) guest_ref<LevelEndActionBody>(body).head.action_word = 1;
}
