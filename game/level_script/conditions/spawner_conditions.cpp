// Unit-spawner conditions: class 5 asks one spawner whether it has started, reached its limit,
// reached it with no unit left, or with at most a number left; class 9 adds up the units listed
// by every spawner of the level and latches true once the total is below its threshold. Both
// answer their state before and after the test.
#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/world_objects.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"

void condition5_init_fields(uint32_t body) { guest_ref<Condition5Body>(body).mode = 1; }

void condition5_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  condition_read_word(stream, handle, offsetof(Condition5Body, mode));
  condition_read_object(stream, handle, offsetof(Condition5Body, spawner));
  if (static_cast<int32_t>(class_version) >= 1) condition_read_word(stream, handle, offsetof(Condition5Body, count));
}

void condition5_test_spawner(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  const Condition5Body c = guest_read<Condition5Body>(body);
  // The spawner's queries need a live spawner: one that is gone changes nothing, as none does.
  if (const UnitSpawner* s = world15_spawner(c.spawner)) {
    const int32_t units_made = s->units_made;
    bool holds = false;
    switch (c.mode) {
      case 0: holds = group11_get_200(c.spawner) == 1 || units_made > 0; break;
      case 1: holds = world15_limit_reached(c.spawner) != 0; break;
      case 2: holds = world15_limit_reached(c.spawner) && world15_query_c(c.spawner); break;
      case 3: holds = world15_limit_reached(c.spawner) && world15_count_used(c.spawner) <= c.count; break;
      default: break;
    }
    if (const uint32_t b = resolve_handle(handle)) {
      body = b;
      if (holds) condition_set_result(handle, body);
      else condition_clear_result(handle, body);
    }
  }
  condition_answer_state(body, answer);
}

void condition9_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  condition_read_object(stream, handle, offsetof(Condition9Body, object));
  condition_read_word(stream, handle, offsetof(Condition9Body, threshold));
}

void condition9_test_spawned_total(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  int64_t total = 0;  // summed wide: a hundred spawners' counts cannot wrap it
  for_each_live_instance(WORLD_GROUP, condition_groups::SPAWNER_CLASS,
                         [&](uint32_t spawner) { total += world15_count_used(spawner); });
  body = resolve_handle(handle);
  if (!body) return;
  if (total < guest_ref<Condition9Body>(body).threshold) condition_set_result(handle, body);
  condition_answer_state(body, answer);
}
