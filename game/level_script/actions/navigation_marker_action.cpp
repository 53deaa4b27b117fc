// Navigation marker action: sets the game's one navigation marker to its mode, its fixed point
// and its first target (whose position, when it has one, the marker's reader takes instead).
#include <bit>

#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"

void action12_init_fields(uint32_t body) { guest_ref<NavigationMarkerActionBody>(body).marker_mode = 1; }

void action12_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  uint32_t w[4] = {};
  for (uint32_t& v : w) stream_take_u32(stream, v);
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  NavigationMarkerActionBody& a = guest_ref<NavigationMarkerActionBody>(body);
  a.marker_mode = w[0];
  for (uint32_t i = 0; i < 3; ++i) a.marker_point[i] = std::bit_cast<float>(w[1 + i]);
}

void action12_execute(uint32_t handle, uint32_t body) {
  const NavigationMarkerActionBody& a = guest_ref<NavigationMarkerActionBody>(body);
  group3_table_set_a(a.marker_mode, body + offsetof(NavigationMarkerActionBody, marker_point), a.head.target_a);
  action_set_done(handle);
}
