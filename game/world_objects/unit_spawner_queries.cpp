// Spawner queries and unit bookkeeping: what the rest of the game asks of a unit spawner (its
// limit, how many of its units are left, their average starting and current hit points, the unit
// of one entry of its list), the
// removal of a destroyed unit from every spawner's list, and the scene flags of all of a
// spawner's units at once.
#include <algorithm>

#include "game/math/math_x87.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/scene_objects/scene_instances.h"
#include "game/world_objects/world_objects.h"

UnitSpawner* world15_spawner(uint32_t handle) {
  if (handle_group(handle) != WORLD_GROUP || handle_class(handle) != UNIT_SPAWNER_CLASS) return nullptr;
  const uint32_t body = resolve_cached(handle);
  return body ? &guest_ref<UnitSpawner>(body) : nullptr;
}

uint32_t world15_used_entries(const UnitSpawner& s) {
  return s.units_made <= 0 ? 0 : std::min(static_cast<uint32_t>(s.units_made), SPAWNER_UNIT_SLOTS);
}

namespace {

// The average of a value over the listed units that still resolve.
template <class Value>
float average(uint32_t handle, Value value) {
  const UnitSpawner* s = world15_spawner(handle);
  if (!s || s->units_made <= 0) return NO_UNITS_AVERAGE();
  F87 sum = F87(0.0f);
  int32_t n = 0;
  for (uint32_t i = 0; i < world15_used_entries(*s); ++i) {
    if (!s->unit_listed[i] || !s->units[i]) continue;
    const uint32_t ub = resolve_cached(s->units[i]);
    if (!ub) continue;
    sum = F87((sum + value(guest_ref<EntityBase>(ub))).to_float());
    n += 1;
  }
  return n > 0 ? (sum / F87(static_cast<float>(n))).to_float() : 0.0f;
}

}  // namespace

uint32_t world15_limit_reached(uint32_t handle) {
  const UnitSpawner* s = world15_spawner(handle);
  return s && s->units_made >= s->unit_limit ? 1 : 0;
}

int32_t world15_count_used(uint32_t handle) {
  const UnitSpawner* s = world15_spawner(handle);
  int32_t n = 0;
  for (uint32_t i = 0; s && i < world15_used_entries(*s); ++i) n += s->unit_listed[i] ? 1 : 0;
  return n;
}

uint32_t world15_query_c(uint32_t handle) {
  const UnitSpawner* s = world15_spawner(handle);
  for (uint32_t i = 0; s && i < world15_used_entries(*s); ++i)
    if (s->unit_listed[i]) return 0;
  return 1;
}

float world15_query_a(uint32_t handle) {
  return average(handle, [](const EntityBase& e) {
    const uint32_t entry = e.class_block ? guest_ref<EntityClassBlock>(e.class_block).hit_points_max : 0;
    return F87(entry ? guest_read<float>(entry) : 0.0f);
  });
}

float world15_query_b(uint32_t handle) {
  return average(handle, [](const EntityBase& e) { return F87(e.hit_points); });
}

uint32_t world15_listed_unit(uint32_t handle, uint32_t index) {
  if (index >= SPAWNER_UNIT_SLOTS) return 0;
  const UnitSpawner* s = world15_spawner(handle);
  return s && s->unit_listed[index] ? s->units[index] : 0;
}

void world15_forget_unit(uint32_t unit) {
  if (!unit) return;
  for_each_live_instance(WORLD_GROUP, UNIT_SPAWNER_CLASS, [&](uint32_t h) {
    const uint32_t body = resolve_cached(h);
    if (!body) return;
    UnitSpawner& s = guest_ref<UnitSpawner>(body);
    for (uint32_t i = 0; i < world15_used_entries(s); ++i) {
      if (s.units[i] != unit) continue;
      s.units[i] = 0;
      s.unit_listed[i] = 0;
      s.live_count = s.live_count - 1 > 0 ? s.live_count - 1 : 0;
    }
  });
}

void world_set_model_flags(uint32_t handle, uint32_t set_bits, uint32_t clear_bits) {
  for (uint32_t i = 0;; ++i) {
    const UnitSpawner* s = world15_spawner(handle);
    if (!s || i >= world15_used_entries(*s)) return;
    if (!s->unit_listed[i] || !s->units[i]) continue;
    if (const uint32_t ub = resolve_cached(s->units[i]))
      instance_modify_flags(guest_ref<EntityBase>(ub).model, set_bits, clear_bits);
  }
}
