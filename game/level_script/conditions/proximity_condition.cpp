// Proximity condition (class 13): holds while two objects are nearer than a distance. Each side
// may be an entity, a group-5 object, a unit spawner standing for its units, or a managing world
// object standing for what it manages; the first evaluation settles the kind of pair for good and
// orders it (entity first, then group-5 object, then spawner). Distances are compared squared. It
// answers its previous result, then tests; a dead side or an empty spawner leaves the result.
#include <utility>

#include "game/level_script/conditions/script_condition_records.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_group_ids.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"

namespace {
constexpr float DEFAULT_DISTANCE = 500.0f;
enum PairKind : uint32_t { PAIR_NONE, PAIR_ENTITIES, PAIR_ENTITY_GROUP5, PAIR_ENTITY_SPAWNER, PAIR_GROUP5_SPAWNER,
                           PAIR_SPAWNERS };

bool is_entity(uint32_t h) { return h && handle_group(h) == ENTITY_GROUP; }
bool is_group5(uint32_t h) { return h && handle_group(h) == GROUP5; }

void classify(uint32_t body) {
  Condition13Body& c = guest_ref<Condition13Body>(body);
  uint32_t a = c.object_a && resolve_handle(c.object_a) ? c.object_a : 0;
  uint32_t b = c.object_b && resolve_handle(c.object_b) ? c.object_b : 0;
  for (uint32_t* side : {&a, &b}) {
    bool camera_dead = false;
    if (condition_is_manager(*side)) *side = condition_manager_stands_for(*side, true, camera_dead);
  }
  uint32_t kind = PAIR_NONE;
  if (is_entity(a) && is_entity(b)) {
    kind = PAIR_ENTITIES;
  } else {
    if (is_entity(b)) std::swap(a, b);
    if (is_entity(a) && is_group5(b)) kind = PAIR_ENTITY_GROUP5;
    else if (is_entity(a) && condition_is_spawner(b)) kind = PAIR_ENTITY_SPAWNER;
    else {
      if (is_group5(b)) std::swap(a, b);
      if (is_group5(a) && condition_is_spawner(b)) kind = PAIR_GROUP5_SPAWNER;
      else if (condition_is_spawner(a) && condition_is_spawner(b)) kind = PAIR_SPAWNERS;
    }
  }
  c.object_a = a;
  c.object_b = b;
  c.pair_kind = kind;
}

// The position of a live entity or group-5 object (its first field there), 0 otherwise.
uint32_t position_of(uint32_t h) {
  const uint32_t body = resolve_handle(h);
  if (!body) return 0;
  return is_entity(h) ? body + static_cast<uint32_t>(offsetof(EntityBase, position)) : body;
}

// A spawner that lists a unit; 0 for one that is gone or lists none.
uint32_t used_spawner(uint32_t h) { return world15_count_used(h) != 0 ? h : 0; }
}  // namespace

void condition13_init_fields(uint32_t body) { guest_ref<Condition13Body>(body).distance = DEFAULT_DISTANCE; }

void condition13_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  condition_read_object(stream, handle, offsetof(Condition13Body, object_a));
  condition_read_object(stream, handle, offsetof(Condition13Body, object_b));
  condition_read_word(stream, handle, offsetof(Condition13Body, distance));
}

void condition13_evaluate(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  if (!guest_ref<Condition13Body>(body).classified) {
    classify(body);
    guest_ref<Condition13Body>(body).classified = 1;
  }
  const Condition13Body c = guest_read<Condition13Body>(body);
  GuestStackFrame frame;
  const uint32_t difference = frame.alloc(sizeof(Vec3));
  if (!difference) return;
  const F87 d = F87(c.distance);
  const F87 d2 = F87((d * d).to_float());
  const auto near = [&](uint32_t p, uint32_t q) {
    vec3_sub(difference, p, q);
    return F87(vec3_dot(difference, difference)) < d2;
  };
  bool holds = false;
  switch (c.pair_kind) {
    case PAIR_ENTITIES:
    case PAIR_ENTITY_GROUP5: {
      const uint32_t p = position_of(c.object_a), q = position_of(c.object_b);
      if (!p || !q) return;
      holds = near(p, q);
      break;
    }
    case PAIR_ENTITY_SPAWNER:
    case PAIR_GROUP5_SPAWNER: {
      const uint32_t units = used_spawner(c.object_b);
      const uint32_t p = units ? position_of(c.object_a) : 0;
      if (!p) return;
      holds = condition_for_each_unit(units, true, [&](uint32_t, uint32_t u) {
        return near(p, u + static_cast<uint32_t>(offsetof(EntityBase, position)));
      });
      break;
    }
    case PAIR_SPAWNERS: {
      const uint32_t first = used_spawner(c.object_a);
      const uint32_t second = first ? used_spawner(c.object_b) : 0;
      if (!second) return;
      holds = condition_for_each_unit(first, true, [&](uint32_t, uint32_t u) {
        return condition_for_each_unit(second, true, [&](uint32_t, uint32_t v) {
          return near(u + static_cast<uint32_t>(offsetof(EntityBase, position)),
                      v + static_cast<uint32_t>(offsetof(EntityBase, position)));
        });
      });
      break;
    }
    default: return;  // a pair of no kind: the result never changes
  }
  if (holds) condition_set_result(handle, body);
  else condition_clear_result(handle, body);
}
