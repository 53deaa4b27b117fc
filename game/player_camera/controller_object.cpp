// The camera controller as an object: its message handler, its start-up from the level record
// and the run of its mode routine.
#include <cstring>

#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/object_framework/object_framework_constants.h"
#include "runtime/guest_cpu.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(PLAYER_CAMERA_OBJECT_WORDS)

namespace {
// The class's level box and border width from the current level resource. The level routines
// write into guest memory; what they leave unwritten keeps the class's current values.
void load_level_bounds() {
  CameraClassStatics& s = camera_class_statics();
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(sizeof s.bounds_box), margin = frame.alloc(4);
  if (box == 0 || margin == 0) return;  // no room to ask the level (logged): the current values stay
  std::memcpy(g2h(box), s.bounds_box, sizeof s.bounds_box);
  guest_write<float>(margin, s.bounds_margin);
  const uint32_t level = guest_read<uint32_t>(PLAYED_LEVEL_ADDR);
  camera_upper_calls().level_get_world_box(level, box);
  camera_upper_calls().level_get_select_values(level, margin, 0);
  std::memcpy(s.bounds_box, g2h(box), sizeof s.bounds_box);
  s.bounds_margin = guest_read<float>(margin);
}
}  // namespace

void camera_on_init(uint32_t header, uint32_t body, uint32_t data, uint32_t time) {
  const PlayerObjectInitRecord r = guest_read<PlayerObjectInitRecord>(data);
  CameraController& c = controller_at(body);
  c.mode_routine = c.entity = c.mode_code = 0;
  c.port = r.port;
  std::memcpy(c.record_block, r.block, sizeof c.record_block);
  c.record_word = r.record_word;
  c.stick_repeat_active = c.respawn_wait_start = c.spawn_mark_end = c.hold_latch = c.combo_latch = 0;
  c.link_tick_time = c.start_item_value = c.bounds_zone_flags = c.held_contact = c.hold_end = 0;
  c.aim_zoom = INITIAL_AIM_ZOOM;
  c.spawn_class = DEFAULT_SPAWN_CLASS;
  c.link_sound_time = time;
  load_level_bounds();
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.tick = camera_tick_routine_word();
  h.timer_ms = -1;
}

uint32_t camera_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t id = guest_read<MessageRecord>(message).id;
  switch (id) {
    case MSG_CONSTRUCT: return 1;
    case MSG_INIT: camera_on_init(header, body, data, time); return 1;
    case MSG_DESTROY:
      destroy_object(controller_at(body).entity);
      request_target_rebuild();
      return 1;
    case MSG_DESTRUCT: camera_destroy_view(controller_view(body)); return 1;
    case MSG_LINK:  // from the entity it controls: the data word is the entity's camera-mode code
      if (data) attach_camera_modes(body, guest_read<InstanceHeader>(header).handle, data);
      return 1;
    case MSG_GET_PLACEMENT:
      if (const uint32_t entity = controller_at(body).entity)
        send_message(MSG_GET_PLACEMENT, guest_read<InstanceHeader>(header).handle, entity, data, PLACEMENT_LENGTH);
      return 1;
    case MSG_GET_INSTANCE:  // a player object answers with its entity's model instance
      if (const uint32_t entity = controller_at(body).entity ? resolve_handle(controller_at(body).entity) : 0)
        if (data) guest_write<uint32_t>(data, guest_read<uint32_t>(entity + ENTITY_MODEL));
      return 1;
    default: return 0;
  }
}

void camera_run_mode(uint32_t handle) {
  const uint32_t body = controller_body(handle);
  if (!body) return;
  if (const uint32_t routine = controller_at(body).mode_routine) guest_call<void>(routine, guest_conv_cdecl, handle);
}
