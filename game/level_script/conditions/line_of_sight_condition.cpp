// Line-of-sight condition (class 15): holds while a viewer sees a target through the cached
// line-of-sight test. Either side may be an entity, a managing world object standing for its
// entity, or a unit spawner standing for its units (as viewer only the units that are linked to
// something). It answers its previous result, then tests; a viewer that is gone is forgotten.
#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_group_ids.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"

namespace {
// Whether the viewer sees the target (an entity, or any listed unit of a spawner). The test is
// one between entities: a target of another kind is not seen.
bool sees(uint32_t viewer, uint32_t viewer_body, uint32_t target) {
  if (!viewer_body) return false;
  if (condition_is_spawner(target)) {
    return condition_for_each_unit(target, false, [&](uint32_t unit, uint32_t u) {
      return line_of_sight_cached(viewer, viewer_body, unit, u, 0, 0) != 0;
    });
  }
  const uint32_t t = handle_group(target) == ENTITY_GROUP ? resolve_handle(target) : 0;
  return t && line_of_sight_cached(viewer, viewer_body, target, t, 0, 0) != 0;
}
}  // namespace

void condition15_construct(uint32_t body) { guest_ref<Condition15Body>(body).refs_resolved = 0; }

void condition15_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  condition_read_object(stream, handle, offsetof(Condition15Body, viewer));
  condition_read_object(stream, handle, offsetof(Condition15Body, target));
}

void condition15_replace_handles(uint32_t, uint32_t body, uint32_t record) {
  const HandleReplacementRecord r = guest_read<HandleReplacementRecord>(record);
  Condition15Body& c = guest_ref<Condition15Body>(body);
  if (condition_is_manager(c.viewer) && c.viewer == r.old_manager) c.viewer = r.new_manager;
  else if (condition_is_manager(c.target) && c.target == r.old_manager) c.target = r.new_manager;
  const auto entity = [](uint32_t h) { return handle_group(h) == ENTITY_GROUP; };
  if (entity(c.viewer) && c.viewer == r.old_entity) c.viewer = r.new_entity;
  else if (entity(c.target) && c.target == r.old_entity) c.target = r.new_entity;
}

void condition15_evaluate(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  if (!guest_ref<Condition15Body>(body).viewer || !guest_ref<Condition15Body>(body).target) {
    condition_clear_result(handle, body);
    return;
  }
  if (!guest_ref<Condition15Body>(body).refs_resolved) {
    condition_resolve_managers(body + offsetof(Condition15Body, viewer), body + offsetof(Condition15Body, target));
    guest_ref<Condition15Body>(body).refs_resolved = 1;
  }
  const Condition15Body c = guest_read<Condition15Body>(body);
  bool seen = false;
  if (handle_group(c.viewer) == ENTITY_GROUP) {
    const uint32_t v = resolve_handle(c.viewer);
    if (!v) {
      guest_ref<Condition15Body>(body).viewer = 0;  // forgotten; the result stays this time
      return;
    }
    seen = sees(c.viewer, v, c.target);
  } else if (condition_is_spawner(c.viewer)) {
    if (!world15_spawner(c.viewer)) {
      guest_ref<Condition15Body>(body).viewer = 0;
      return;
    }
    seen = condition_for_each_unit(c.viewer, false, [&](uint32_t unit, uint32_t u) {
      const EntityLinkRecord& link = guest_ref<EntityBase>(u).link;
      return link.active && link.count && sees(unit, u, c.target);
    });
  }
  if (seen) condition_set_result(handle, body);
  else condition_clear_result(handle, body);
}
