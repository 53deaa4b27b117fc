// Targeting condition (class 11): holds while a watched entity, or one of a watched spawner's
// linked units, targets a given object (or one of a spawner's listed units), or any object of a
// given class slot. Managing world objects named by the level stand for their entities from the
// first evaluation on. It answers its previous result, then tests.
#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_group_ids.h"
#include "runtime/guest_cpu.h"

namespace {
// Whether a target is the wanted object: one of a spawner's listed units, else that object itself.
// A spawner that is gone lists no units.
bool target_matches(uint32_t target, uint32_t target_ref) {
  if (condition_is_spawner(target_ref)) {
    const UnitSpawner* s = world15_spawner(target_ref);
    if (!s || !target) return false;
    for (uint32_t i = 0; i < world15_used_entries(*s); ++i)
      if (s->unit_listed[i] && s->units[i] == target) return true;
    return false;
  }
  return target_ref && target == target_ref;
}

// `by_ref`: the target is compared with target_ref, else its class slot with target_class.
bool entity_matches(uint32_t entity, uint32_t body, const Condition11Body& c, bool by_ref) {
  const uint32_t target = condition_entity_target(entity, body);
  if (by_ref) return target_matches(target, c.target_ref);
  return target && static_cast<int32_t>(handle_class(target)) == c.target_class;
}
}  // namespace

void condition11_init_fields(uint32_t body) { guest_ref<Condition11Body>(body).target_class = -1; }
void condition11_construct(uint32_t body) { guest_ref<Condition11Body>(body).resolved = 0; }

void condition11_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  condition_read_word(stream, handle, offsetof(Condition11Body, target_class));
  condition_read_object(stream, handle, offsetof(Condition11Body, watched));
  condition_read_object(stream, handle, offsetof(Condition11Body, target_ref));
  if (const uint32_t body = resolve_handle(handle); body && guest_ref<Condition11Body>(body).target_class >= 0)
    guest_ref<Condition11Body>(body).target_ref = 0;
}

void condition11_replace_handles(uint32_t, uint32_t body, uint32_t record) {
  const HandleReplacementRecord r = guest_read<HandleReplacementRecord>(record);
  Condition11Body& c = guest_ref<Condition11Body>(body);
  if (condition_is_manager(c.watched) && c.watched == r.old_manager) c.watched = r.new_manager;
  else if (condition_is_manager(c.target_ref) && c.target_ref == r.old_manager) c.target_ref = r.new_manager;
}

void condition11_test_targeting(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  if (!guest_ref<Condition11Body>(body).watched) {
    condition_clear_result(handle, body);
    return;
  }
  if (!guest_ref<Condition11Body>(body).resolved) {
    condition_resolve_managers(body + offsetof(Condition11Body, watched), body + offsetof(Condition11Body, target_ref));
    guest_ref<Condition11Body>(body).resolved = 1;
  }
  const Condition11Body c = guest_read<Condition11Body>(body);
  bool match = false;
  if (handle_group(c.watched) == ENTITY_GROUP) {
    const uint32_t e = resolve_handle(c.watched);
    if (!e) {
      guest_ref<Condition11Body>(body).watched = 0;  // forgotten; the result stays this time
      return;
    }
    match = entity_matches(c.watched, e, c, c.target_class == -1);
  } else if (condition_is_spawner(c.watched)) {
    if (!world15_spawner(c.watched)) {
      guest_ref<Condition11Body>(body).watched = 0;
      return;
    }
    match = condition_for_each_unit(c.watched, false, [&](uint32_t unit, uint32_t ub) {
      return guest_ref<EntityBase>(ub).link.active && entity_matches(unit, ub, c, c.target_ref != 0);
    });
  }
  if (match) condition_set_result(handle, body);
  else condition_clear_result(handle, body);
}
