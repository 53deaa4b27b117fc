// The camera controller's accessors, its pad index and its level-record reader.
#include <cstring>

#include "game/object_framework/object_store.h"
#include "game/object_framework/object_group_ids.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_state.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

GUEST_ROUTINE_ROWS(PLAYER_CAMERA_ROUTINES)

namespace {

// The live controller the accessors were given, or 0 with a log line.
uint32_t accessor_body(uint32_t handle, const char* who) {
  const uint32_t body = controller_body(handle);
  if (!body && rate_first_then_pow2(player_camera_state().logs.dead_handle, 8))
    log_line("[CAMERA] %s: handle %08X is not a live camera controller", who, handle);
  return body;
}
}  // namespace

uint32_t controller_body(uint32_t handle) {
  if (!handle || handle_group(handle) != PLAYER_GROUP) return 0;
  return resolve_handle(handle);
}

uint32_t controller_pad_index(uint32_t port_word) {
  if (port_word < CONTROLLER_PORTS) return port_word;
  if (port_word < CONTROLLER_PORTS + WORLD_PORT_OFFSET) return port_word - WORLD_PORT_OFFSET;
  if (rate_first_then_pow2(player_camera_state().logs.bad_port, 8))
    log_line("[CAMERA] controller port word %u is out of range; pad 0 is used", port_word);
  return 0;
}

uint32_t camera_get_port(uint32_t handle) {
  const uint32_t body = accessor_body(handle, "camera_get_port");
  return body ? controller_pad_index(controller_at(body).port) : 0;
}

void camera_get_spawn_params(uint32_t handle, uint32_t class_slot_out, uint32_t item_value_out) {
  uint32_t cls = DEFAULT_SPAWN_CLASS, item = 0;
  if (const uint32_t body = accessor_body(handle, "camera_get_spawn_params")) {
    cls = controller_at(body).spawn_class;
    item = controller_at(body).start_item_value;
  }
  if (camera_upper_calls().level_has_world() || camera_upper_calls().level_mode_word()) cls = DEFAULT_SPAWN_CLASS;
  guest_write<uint32_t>(class_slot_out, cls);
  guest_write<uint32_t>(item_value_out, item);
}

float camera_get_start_value(uint32_t handle) {
  const uint32_t body = accessor_body(handle, "camera_get_start_value");
  return body ? controller_at(body).start_value : 0.0f;
}

uint32_t camera_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = camera_load_record(stream, cls);
  if (!handle || class_version < 1) return handle;
  // Resolved again after every read: nothing here creates objects, but the handle is what stays valid.
  const auto field = [handle](size_t offset) {
    const uint32_t body = controller_body(handle);
    return body ? body + static_cast<uint32_t>(offset) : 0u;
  };
  if (!field(0)) return handle;
  stream_read_u32(stream, field(offsetof(CameraController, start_item_value)));
  stream_read_u32(stream, field(offsetof(CameraController, spawn_class)));
  if (class_version >= 2) stream_read_u32(stream, field(offsetof(CameraController, record_word_2)));
  // The raised port is kept in the word (the level data's own convention); the accessors and
  // the mode routines index the pad and vibration tables through controller_pad_index.
  if (camera_upper_calls().level_has_world()) locked_add32(field(offsetof(CameraController, port)), WORLD_PORT_OFFSET);
  if (class_version >= 3) stream_read_u32(stream, field(offsetof(CameraController, start_value)));
  else guest_write<float>(field(offsetof(CameraController, start_value)), 0.0f);
  return handle;
}
