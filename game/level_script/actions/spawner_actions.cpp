// Spawner actions: a unit spawner forgets every unit it made and may spawn again at once, or
// spawns now, switched on for the one step and left off with its spawning disabled.
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/world_objects/world_objects.h"

uint32_t action_spawner_body(uint32_t handle) {
  // Group and class both: a class-15 object of another group has no spawner's fields to write.
  return is_spawner(handle) && handle_field_d0_ptr(handle) ? resolve_handle(handle) : 0;
}

void action_spawn_once(uint32_t spawner) {
  if (const uint32_t b = action_spawner_body(spawner)) guest_ref<UnitSpawner>(b).enabled = 1;
  const uint32_t state = group11_get_200(spawner);
  if (state) send_msg_11002(spawner, WORLD_STATE_ON);
  world15_spawn_units(spawner);
  if (state) send_msg_11002(spawner, WORLD_STATE_OFF);
  // The step made objects: the spawner is found again.
  if (const uint32_t b = action_spawner_body(spawner)) guest_ref<UnitSpawner>(b).enabled = 0;
}

void action24_execute(uint32_t handle, uint32_t body) {
  const uint32_t b = action_spawner_body(guest_ref<ScriptActionHead>(body).target_a);
  if (!b) return;
  // The units themselves stay; the spawner only stops counting them.
  UnitSpawner& s = guest_ref<UnitSpawner>(b);
  s.next_spawn_time = static_cast<uint32_t>(game_clock_ms());
  s.live_count = 0;
  s.units_made = 0;
  std::memset(s.units, 0, sizeof(s.units));
  std::memset(s.unit_listed, 0, sizeof(s.unit_listed));
  action_set_done(handle);
}

void action17_execute(uint32_t handle, uint32_t body) {
  const uint32_t spawner = guest_ref<ScriptActionHead>(body).target_a;
  if (!action_spawner_body(spawner)) return;
  action_spawn_once(spawner);
  action_set_done(handle);
}
