// Damage-counter condition (class 12): counts the hits of one damage kind that a watched entity
// (or each unit of a watched spawner) takes, signalled by the entity's damage routine through the
// entity's list of watching counters, and answers true once when the count has reached its
// threshold; that answer starts the count again. The counter enters itself into the entities'
// lists at its evaluations (once per entity) and follows a replaced entity.
#include <algorithm>
#include <iterator>

#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"

namespace {
constexpr uint32_t DAMAGE_COUNTER_CLASS = 12;

// The body of a live entity; 0 for anything else (a list is written only into an entity).
uint32_t entity_body(uint32_t h) { return handle_group(h) == ENTITY_GROUP ? resolve_handle(h) : 0; }

// The counter takes the first free entry of the entity's list; a full list takes nothing. An
// entity that lists the counter already keeps its one entry: the damage routine signals every
// entry on each hit, so a second entry would count one hit twice (a spawner's counter looks at
// its units at every evaluation).
void enter_watch(uint32_t entity_body, uint32_t counter) {
  auto& list = guest_ref<EntityBase>(entity_body).watch_conditions;
  if (std::find(std::begin(list), std::end(list), counter) != std::end(list)) return;
  for (uint32_t& w : list)
    if (!w) {
      w = counter;
      return;
    }
}

// Kinds 1..4 count exactly one damage flag each; any other kind counts nothing.
uint32_t kind_mask(int32_t kind) {
  switch (kind) {
    case 1: return 4;
    case 2: return 1;
    case 3: return 8;
    case 4: return 16;
    default: return 0;
  }
}

void watch(uint32_t handle, uint32_t body) {
  const uint32_t w = guest_ref<Condition12Body>(body).watched;
  if (handle_group(w) != WORLD_GROUP) {
    guest_ref<Condition12Body>(body).watch_registered = 1;  // an entity named directly is not entered
    return;
  }
  if (handle_class(w) == condition_groups::MANAGER_CLASS) {
    bool camera_dead = false;
    const uint32_t e = condition_manager_stands_for(w, false, camera_dead);
    guest_ref<Condition12Body>(body).watched = e;
    if (const uint32_t eb = entity_body(e)) {
      enter_watch(eb, handle);
      guest_ref<Condition12Body>(body).watch_registered = 1;
    }
  } else if (handle_class(w) == condition_groups::SPAWNER_CLASS) {
    // Never finished: units spawned later are entered at later evaluations (the units entered
    // already keep their one entry).
    if (!world15_spawner(w)) {
      guest_ref<Condition12Body>(body).watched = 0;
      return;
    }
    condition_for_each_unit(w, false, [&](uint32_t, uint32_t ub) {
      enter_watch(ub, handle);
      return false;
    });
  }
}
}  // namespace

void condition12_init_fields(uint32_t body) {
  Condition12Body& c = guest_ref<Condition12Body>(body);
  c.head.options |= 1;
  c.hit_threshold = 1;
}

void condition12_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  condition_read_object(stream, handle, offsetof(Condition12Body, watched));
  condition_read_word(stream, handle, offsetof(Condition12Body, damage_kind));
  condition_read_word(stream, handle, offsetof(Condition12Body, hit_threshold));
  if (const uint32_t body = resolve_handle(handle); body && guest_ref<Condition12Body>(body).damage_kind < 0)
    guest_ref<Condition12Body>(body).damage_kind = 0;
}

void condition12_evaluate(uint32_t handle, uint32_t body, uint32_t answer) {
  if (!guest_ref<Condition12Body>(body).watch_registered) watch(handle, body);
  condition_answer_state(body, answer);
  if (guest_ref<ScriptConditionHead>(body).state & CONDITION_RESULT) {
    guest_ref<Condition12Body>(body).hit_count = 0;
    condition_clear_result(handle, body);
  }
}

void condition12_signal(uint32_t counter, uint32_t flags) {
  const uint32_t body = handle_group(counter) == CONDITION_GROUP && handle_class(counter) == DAMAGE_COUNTER_CLASS ? resolve_handle(counter) : 0;
  if (!body) return;
  Condition12Body& c = guest_ref<Condition12Body>(body);
  // A kind outside 1..4 matches no hit, also one whose flags word is 0.
  const uint32_t mask = kind_mask(c.damage_kind);
  if (!mask || flags != mask) return;
  // Counted without wrapping: hits past the top of the range stay at the top.
  if (c.hit_count < INT32_MAX) c.hit_count += 1;
  if (c.hit_count < c.hit_threshold) return;
  if (!(c.head.state & CONDITION_RESULT)) condition_set_result(counter, body);
}

void condition12_replace_handles(uint32_t handle, uint32_t body, uint32_t record) {
  const HandleReplacementRecord r = guest_read<HandleReplacementRecord>(record);
  const uint32_t n = entity_body(r.new_entity);
  uint32_t old_body = 0;
  uint32_t& watched = guest_ref<Condition12Body>(body).watched;
  if (condition_is_manager(watched) && watched == r.old_manager) {
    const uint32_t e = handle_field_d0(watched);
    old_body = entity_body(e);
    watched = r.new_manager;
  } else if (handle_group(watched) == ENTITY_GROUP && watched == r.old_entity) {
    old_body = entity_body(watched);
    watched = r.new_entity;
  }
  if (old_body)
    for (uint32_t& w : guest_ref<EntityBase>(old_body).watch_conditions)
      if (w == handle) w = 0;
  if (n) enter_watch(n, handle);
}
