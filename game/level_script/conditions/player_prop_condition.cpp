// Player-holds-prop condition (class 8): holds while the first player's entity holds a prop, any
// prop or the one the level names. While that entity cannot be reached (no player object, or
// one not alive, or an entity that does not resolve) the result keeps its last value. The answer
// is written after the test.
#include "game/entity_base/entity_services.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "runtime/guest_cpu.h"

void condition8_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  if (static_cast<int32_t>(class_version) >= 1) condition_read_object(stream, handle, offsetof(Condition8Body, prop));
}

void condition8_test_player_prop(uint32_t handle, uint32_t body, uint32_t answer) {
  const uint32_t p = player_object_handle(0);
  if (p && is_object_alive(p)) {
    const uint32_t camera = resolve_handle(p);
    const uint32_t entity = camera ? guest_ref<CameraController>(camera).entity : 0;
    body = resolve_handle(handle);
    if (const uint32_t e = entity ? resolve_handle(entity) : 0; e && body) {
      const uint32_t held = guest_ref<EntityBase>(e).notify_target;  // the prop the entity holds
      const uint32_t prop = guest_ref<Condition8Body>(body).prop;
      if (prop ? held == prop : held != 0) condition_set_result(handle, body);
      else condition_clear_result(handle, body);
    }
  }
  if ((body = resolve_handle(handle))) condition_answer_state(body, answer);
}
