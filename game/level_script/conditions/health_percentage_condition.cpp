// Health-percentage condition (class 6): an object's current value against a percentage of its
// full value; mode 0 holds above the threshold, any other mode below it or when the object is
// destroyed. A unit spawner stands for the means over its live units; a player object for the
// entity it controls. A replaced entity or managing object hands the test to its successor.
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_pending.h"
#include "game/entity_base/entity_services.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/conditions/script_condition_rows.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/prop_records.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_group_ids.h"
#include "game/player_camera/player_camera.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {
inline float K_CONDITION_PERCENT_FACTOR() { return guest_read<float>(CONDITION_PERCENT_FACTOR_ADDR); }
// The old records' scale of value over full value: the word the timer damage factor also reads.
inline float K_CONDITION_PERCENT_SCALE() { return K_TIMER_DAMAGE_FACTOR(); }

// The current and full value of an entity, or whether it counts as destroyed.
void entity_values(uint32_t entity, F87& current, F87& full, bool& destroyed) {
  if (!handle_is_valid(entity)) {
    destroyed = true;
    return;
  }
  if (const uint32_t e = resolve_handle(entity)) {
    current = F87(guest_ref<EntityBase>(e).hit_points);
    full = object_group_value_a(entity);
  }
}
}  // namespace

void condition6_init_fields(uint32_t body) {
  guest_ref<Condition6Body>(body).percent = 50;
  guest_ref<Condition6Body>(body).mode = 1;
}

void condition6_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  condition_read_word(stream, handle, offsetof(Condition6Body, percent));
  condition_read_word(stream, handle, offsetof(Condition6Body, mode));
  condition_read_object(stream, handle, offsetof(Condition6Body, subject));
  if (static_cast<int32_t>(class_version) >= 1) return;
  // An old record holds an absolute value: it becomes a percentage of the entity's full value.
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t subject = guest_ref<Condition6Body>(body).subject;
  int32_t percent = 0;
  if (handle_group(subject) == ENTITY_GROUP && resolve_handle(subject)) {
    const F87 full = object_group_value_a(subject);
    const F87 value = F87(guest_ref<Condition6Body>(body).percent);
    if (!(full > F87(K_FLOAT_ZERO())) || !(full > value)) percent = 50;  // a NaN takes this way too
    else percent = static_cast<int32_t>(crt_truncate((value / full * F87(K_CONDITION_PERCENT_SCALE())).v));
  }
  if (const uint32_t b = resolve_handle(handle)) guest_ref<Condition6Body>(b).percent = percent;
}

void condition6_replace_handle(uint32_t, uint32_t body, uint32_t record) {
  const HandleReplacementRecord r = guest_read<HandleReplacementRecord>(record);
  uint32_t& subject = guest_ref<Condition6Body>(body).subject;
  if (condition_is_manager(subject) && subject == r.old_manager) subject = r.new_manager;
  else if (handle_group(subject) == ENTITY_GROUP && subject == r.old_entity) subject = r.new_entity;
}

void condition6_test_health(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  const Condition6Body c = guest_read<Condition6Body>(body);
  if (!c.subject) {
    condition_clear_result(handle, body);
    condition_answer_state(body, answer);
    return;
  }
  F87 current = F87(0), full = F87(0);
  bool destroyed = false;
  // -1: no verdict from the rules below, the threshold decides; 0 or 1: decided.
  int verdict = -1;
  switch (handle_group(c.subject)) {
    case ENTITY_GROUP: entity_values(c.subject, current, full, destroyed); break;
    case PLAYER_GROUP: {
      // A player object that does not resolve controls no entity: it counts as destroyed.
      const uint32_t p = resolve_handle(c.subject);
      entity_values(p ? guest_ref<CameraController>(p).entity : 0, current, full, destroyed);
      break;
    }
    case GROUP5:
      if (const uint32_t g = resolve_handle(c.subject)) {
        const float v = guest_ref<Group5Head>(g).hit_points;
        if (F87(v) <= F87(K_FLOAT_EPSILON())) destroyed = true;
        else {
          current = F87(v);
          full = object_group_value_a(c.subject);
        }
      }
      break;
    case PROP_GROUP:
      if (!prop_is_active(c.subject)) destroyed = true;
      else if (const uint32_t p = resolve_handle(c.subject)) {
        current = F87(guest_ref<PropBody>(p).hit_points);
        full = object_group_value_a(c.subject);
      }
      break;
    case WORLD_GROUP:
      if (handle_class(c.subject) != condition_groups::SPAWNER_CLASS) break;
      // A spawner that is gone has no units and spawns no more.
      if (const UnitSpawner* s = world15_spawner(c.subject); s && s->live_count > 0) {
        current = F87(world15_query_b(c.subject));
        full = F87(world15_query_a(c.subject));
      } else if (c.mode == 0) {
        verdict = 0;
      } else if (!s || !s->enabled) {
        verdict = F87(c.percent) <= F87(K_FLOAT_EPSILON()) ? 1 : 0;
      } else {
        verdict = s->units_made > 0 ? 1 : 0;
      }
      break;
    default: return;  // not a kind this test knows: the result stays
  }
  if (verdict < 0) {
    const F87 t = full * F87(c.percent) * F87(K_CONDITION_PERCENT_FACTOR());
    verdict = c.mode == 0 ? (t < current) : (t > current || destroyed);
  }
  body = resolve_handle(handle);
  if (!body) return;
  if (verdict) condition_set_result(handle, body);
  else condition_clear_result(handle, body);
  condition_answer_state(body, answer);
}
