// Radar markers
// Which objects the radar marks, with which mesh and line colour: hostile-side entities and the
// props of the hostile prop class as mesh 4 in red, friendly-side entities as mesh 5 in blue,
// entities of any other side as mesh 5 in yellow, every other prop as mesh 6 in green.
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/object_store.h"
#include "generated/screen_elements/screen_elements.h"
#include "runtime/guest_memory.h"

namespace {

constexpr uint32_t RED = 0xFFFF0000u, BLUE = 0xFF0000FFu, YELLOW = 0xFFFFFF00u, GREEN = 0xFF00FF00u;
constexpr int32_t HOSTILE_MESH = 4, OTHER_ENTITY_MESH = 5, PROP_MESH = 6;
constexpr uint32_t HOSTILE_PROP_CLASS = 3;

// The entity class slots the radar never marks.
bool class_never_marked(uint32_t slot) {
  return (slot >= 70 && slot <= 77) || slot == 34 || slot == 49 || slot == 50 || slot == 51;
}

}  // namespace

RadarMarker radar_entity_marker(uint32_t handle, uint32_t player_entity, uint32_t linked) {
  if (class_never_marked(handle_class(handle)) || handle == player_entity) return {};
  const uint32_t body = resolve_cached(handle);
  if (!body) return {};
  const EntityBase& e = guest_ref<EntityBase>(body);
  // The level word marks an entity the radar leaves out; the version-7 word (level_extra_a) is
  // read from the level but means nothing here.
  if (e.level_extra_b) return {};
  const int32_t side = e.side;
  if (!is_valid_target(handle)) return {};  // dead, out of the draw tree, or its unit excludes it
  RadarMarker m;
  m.mesh = side == -1 ? HOSTILE_MESH : OTHER_ENTITY_MESH;
  m.colour = side == -1 ? RED : side == 1 ? BLUE : YELLOW;
  m.halo = handle == linked ? RADAR_HALO_MESH : -1;
  return m;
}

RadarMarker radar_prop_marker(uint32_t handle) {
  const bool hostile = handle_class(handle) == HOSTILE_PROP_CLASS;
  return {hostile ? HOSTILE_MESH : PROP_MESH, hostile ? RED : GREEN, -1};
}
