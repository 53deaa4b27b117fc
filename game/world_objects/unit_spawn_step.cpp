// Unit spawn step: one step of a unit spawner. It decides whether a spawn event happens now (the
// gates, an owned spawner's last unit still in reach, the lifetime limit, the spawn mode), picks
// the spawn point, and makes the event's units one after the other: each a group-2 entity on the
// terrain with a unit record filled from the spawner's fields, listed in the spawner and, when the
// spawner names a route, attached to it.
#include <atomic>
#include <bit>
#include <cstring>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/unit_template.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_commands.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_state.h"
#include "runtime/log.h"

using math87::ld;
using math87::st;

namespace {

UnitSpawner& spawner_at(uint32_t body) { return guest_ref<UnitSpawner>(body); }
uint32_t spawner_body(uint32_t handle) { return resolve_cached(handle); }

// An entity's class height value (the first float its class block's model-value entry points
// at), `fallback` for an entity without one.
F87 class_height(uint32_t body, F87 fallback) {
  const uint32_t block = guest_ref<EntityBase>(body).class_block;
  const uint32_t entry = block ? guest_ref<EntityClassBlock>(block).collision_radius : 0;
  return entry ? ld(entry) : fallback;
}

// An owned spawner's last unit goes back into the collision queries.
void release_leaving(uint32_t unit_body) {
  const uint32_t model = guest_ref<EntityBase>(unit_body).model;
  instance_modify_flags(model, 0, SCENE_NOT_QUERIED);
  scene_instance_set_category_mask(model, OWNED_UNIT_COLLISION_MASK);
}

// Step 2: while an owned spawner's last unit is within its owner's reach nothing is spawned;
// false when the step ends here.
bool leaving_unit_gone(uint32_t handle) {
  uint32_t body = spawner_body(handle);
  const uint32_t unit = spawner_at(body).leaving_unit;
  if (!unit) return true;
  const uint32_t ub = resolve_cached(unit);
  if (!ub) {
    spawner_at(body).leaving_unit = 0;
    return true;
  }
  const uint32_t owner = handle_field_d0(spawner_at(body).base.head.parent);
  const uint32_t ob = resolve_cached(owner);
  if (!ob) {
    release_leaving(ub);
    if ((body = spawner_body(handle))) {
      spawner_at(body).leaving_unit = 0;
      spawner_at(body).enabled = 0;
    }
    return false;
  }
  const F87 r = class_height(ob, F87(K_FLOAT_ZERO()));
  const Vec3 a = guest_ref<EntityBase>(ub).position, b = guest_ref<EntityBase>(ob).position;
  const F87 dx = F87(a.x) - F87(b.x), dy = F87(a.y) - F87(b.y), dz = F87(a.z) - F87(b.z);
  const F87 d2 = dx * dx + dy * dy + dz * dz;
  if (!(d2 >= r * r)) return false;  // still in reach, or not comparable
  release_leaving(ub);
  if ((body = spawner_body(handle))) spawner_at(body).leaving_unit = 0;
  return true;
}

void schedule(uint32_t body) {
  UnitSpawner& s = spawner_at(body);
  s.next_spawn_time = static_cast<uint32_t>(game_clock_ms()) + s.interval * 1000u;
  if (static_cast<float>(s.interval_random) > 0.0f) {
    // The random part's span in milliseconds comes from the level record and wraps in 32 bits:
    // a span that wraps to 0 would divide by zero, so it adds nothing.
    const uint32_t span = s.interval_random * 1000u;
    if (span == 0) {
      if (rate_first(world_objects_state().bad_spawner, 8))
        log_line("[WORLD] unit spawner: a random interval of %u s is %u ms in 32 bits; no random part", s.interval_random,
                 span);
      return;
    }
    const uint32_t add = random_int() % span;
    std::atomic_ref<uint32_t>(spawner_at(body).next_spawn_time).fetch_add(add);
  }
}

// Step 4: whether the spawn mode lets an event happen now (scheduling and refreshing the cap as
// the mode says).
bool mode_allows(uint32_t body) {
  UnitSpawner& s = spawner_at(body);
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  switch (s.spawn_mode) {
    case 1:
    case 5: return true;
    case 2:
      if (!(s.live_count < s.unit_cap)) return false;
      world15_refresh_cap(body);
      return true;
    case 3:
      if (!(s.next_spawn_time <= now)) return false;
      schedule(body);
      return true;
    case 4:
      if (!(s.live_count < s.unit_cap) || !(s.next_spawn_time <= now)) return false;
      schedule(body);
      world15_refresh_cap(body);
      return true;
    case 6: {
      int32_t total = 0;
      for_each_live_instance(WORLD_GROUP, UNIT_SPAWNER_CLASS, [&](uint32_t h) { total += world15_count_used(h); });
      if (!(total < spawner_at(body).unit_cap)) return false;
      world15_refresh_cap(body);
      return true;
    }
    default: return false;
  }
}

// Step 6: the point away from the player: the last one hidden from the player's entity, else the
// farthest.
void choose_hidden_point(uint32_t body) {
  const uint32_t player = player_object_handle(0);
  if (!is_object_alive(player)) return;
  const uint32_t pb = resolve_cached(player);
  const uint32_t tb = pb ? resolve_cached(guest_read<uint32_t>(pb + player_field::TARGET)) : 0;
  if (!tb) return;
  GuestStackFrame frame;
  const uint32_t from = frame.alloc(12);
  if (!from) return;
  guest_write(from, guest_ref<EntityBase>(tb).position);
  const UnitSpawner& s = spawner_at(body);
  int32_t far = 0, hidden = -1;
  F87 best = F87(K_FLOAT_ZERO());
  const int32_t n = spawn_points_held(s);
  for (int32_t i = 0; s.points && i < n; ++i) {
    const uint32_t p = s.points + static_cast<uint32_t>(i) * sizeof(SpawnPoint);
    const F87 d = F87(vec3_distance(from, p));
    if (d > best) {
      best = d;
      far = i;
    }
    if (!point_sight_test(from, p)) hidden = i;
  }
  spawner_at(body).current_point = hidden != -1 ? hidden : far;
}

// The spawn point in use, or 0 (with a log line) when the spawner has none there: no points, or
// a current point outside them (a spawner keeping a point it never chose).
uint32_t current_point(uint32_t handle, uint32_t body) {
  const UnitSpawner& s = spawner_at(body);
  const int32_t n = spawn_points_held(s);
  if (s.points && n > 0) {
    const int32_t i = s.current_point >= 0 && s.current_point < n ? s.current_point : 0;
    if (i != s.current_point) spawner_at(body).current_point = i;
    return s.points + static_cast<uint32_t>(i) * sizeof(SpawnPoint);
  }
  if (rate_first_then_pow2(world_objects_state().no_spawn_point, 8))
    log_line("[WORLD] unit spawner %08X has no spawn point to use; nothing spawned", handle);
  return 0;
}

// Steps 8.10 and 8.11: the unit onto the terrain, and its unit record filled from the spawner.
void place_on_terrain(uint32_t ub) {
  EntityBase& e = guest_ref<EntityBase>(ub);
  const uint32_t block = e.class_block;
  const uint32_t entry = block ? guest_ref<EntityClassBlock>(block).class_value : 0;
  if (!entry || !guest_read<uint32_t>(entry)) return;
  const uint32_t y = ub + offsetof(EntityBase, position.y);
  const float h = terrain_height_or_default(ub + offsetof(EntityBase, position));
  if (h == K_FLOAT_MINUS_ONE()) return;
  const F87 r = class_height(ub, F87(UNIT_DEFAULT_HEIGHT()));
  if (ld(y) - r < F87(h)) st(y, F87(h) + r);
}

void fill_unit_record(const UnitSpawner& s, uint32_t unit, uint32_t ub, uint32_t type, const Vec3& at) {
  GuestStackFrame frame;
  const uint32_t at_g = frame.alloc(12);
  if (at_g) guest_write(at_g, at);
  const int32_t index = actor_info_create(at_g, s.unit_word_15[type]);
  guest_ref<EntityBase>(ub).actor_info_index = index;
  const uint32_t record = index >= 0 ? actor_info_at_index(static_cast<uint32_t>(index)) : 0;
  if (!record) {
    if (rate_first_then_pow2(world_objects_state().no_unit_record, 8))
      log_line("[WORLD] unit %08X gets no unit record: all are in use", unit);
    return;
  }
  const int32_t side = static_cast<int32_t>(s.unit_side) == SPAWNER_NO_SIDE ? -1 : static_cast<int32_t>(s.unit_side);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  // Unit-record words by number: 161 definition, 16 command set, 9 and 10 the ranges, 11, 12, 15,
  // 42-44 home point, 22-24 current point, 167, 168, 13 kind, 14 kind index.
  r.definition = -1;
  r.command_set = 1;
  r.radius = static_cast<int32_t>(s.first_range);
  r.range = s.second_range ? static_cast<int32_t>(s.second_range) : SPAWNER_DEFAULT_SECOND_RANGE;
  r.rank = static_cast<int32_t>(s.unit_word_11[type]);
  r.unit_word_30 = s.unit_word_12;
  r.definition_template = static_cast<int32_t>(s.unit_word_15[type]);
  r.goal = at;
  r.placement_point = at;
  r.template_word_29c = s.unit_word_167;
  r.template_word_2a0 = s.unit_word_168;
  r.kind = static_cast<int32_t>(s.kind);
  r.kind_index = static_cast<int32_t>(s.kind_index);
  unit_behaviour_preset(record);
  unit_set_kind_index(record);
  // Words 171-173, 41 float range, 185, 184, 8.
  ActorInfoRecord& q = guest_ref<ActorInfoRecord>(record);
  q.routine_set = static_cast<int32_t>(s.unit_word_171);
  q.group_value = std::bit_cast<float>(s.unit_word_172);
  q.formation_kind = static_cast<int32_t>(s.unit_word_173);
  q.margin_bound = s.float_range;
  q.squad_id = s.unit_word_185;
  q.recruit_mode = s.unit_word_184;
  q.activity_groups = s.unit_word_8;
  const uint32_t block = guest_ref<EntityBase>(ub).class_block;
  set_actor_info_field_40(ACTOR_INFO_TABLE_ADDR, unit, ub,
                          block ? guest_ref<EntityClassBlock>(block).actor_info_word : 0);
  // Word 28 order object, 33 order parameter, 2 the order bits, 0 the flag word.
  ActorInfoRecord& o = guest_ref<ActorInfoRecord>(record);
  o.fixed_target = s.order_object;
  o.target_class_slot = s.order_param;
  const uint32_t order_word = record + offsetof(ActorInfoRecord, options);
  set_or_clear_bits(order_word, 0x1, s.order_bit_1);
  set_or_clear_bits(order_word, 0x4, s.order_bit_4);
  set_or_clear_bits(order_word, 0x2, s.order_bit_2);
  set_or_clear_bits(order_word, 0x8, s.order_bit_8);
  set_or_clear_bits(order_word, 0x20, s.order_bit_20);
  const uint32_t flag_word = record + offsetof(ActorInfoRecord, flags);
  for (const uint32_t bit : {0x8u, 0x10u, 0x20u, 0x100u}) set_or_clear_bits(flag_word, bit, s.unit_flags & bit);
  std::atomic_ref<uint32_t>(guest_ref<uint32_t>(flag_word)).fetch_or(SPAWNED_UNIT_FLAG);
  guest_ref<EntityBase>(ub).side = side;
  guest_ref<ActorInfoRecord>(record).side = side;
  guest_ref<ActorInfoRecord>(record).owner = unit;
  if (s.unit_template != -1) apply_unit_template(record, static_cast<uint32_t>(s.unit_template));
  if (const uint32_t b = resolve_cached(unit)) install_unit_routines(record, b);
}

constexpr int32_t GRID_COLUMNS[3] = {0, 2, 4};

}  // namespace

uint32_t world15_owner_entity(uint32_t, uint32_t body) {
  if (!body) return 0;
  const uint32_t parent = spawner_at(body).base.head.parent;
  if (handle_group(parent) != WORLD_GROUP || handle_class(parent) != ENTITY_OWNER_CLASS) return 0;
  const uint32_t owned = handle_field_d0(parent);
  return handle_group(owned) == ENTITY_GROUP ? owned : 0;
}

void world15_spawn_units(uint32_t handle) {
  uint32_t body = spawner_body(handle);
  if (!body) return;
  // Step 1, the gates.
  {
    const UnitSpawner& s = spawner_at(body);
    if (s.base.head.switch_state == 2 || world_pause_word() || !s.enabled) return;
  }
  if (!leaving_unit_gone(handle) || !(body = spawner_body(handle))) return;
  // Step 3, the lifetime limit.
  if (world15_limit_reached(handle)) {
    spawner_at(body).base.head.switch_state = 2;
    return;
  }
  if (!mode_allows(body) || !(body = spawner_body(handle))) return;
  // Step 5, an owner entity: the single point follows a node of its model.
  bool owned = false;
  if (world15_owner_entity(0, body)) {
    owned = true;
    const uint32_t eb = resolve_cached(handle_field_d0(spawner_at(body).base.head.parent));
    UnitSpawner& s = spawner_at(body);
    if (!eb) {
      s.leaving_unit = 0;
      s.enabled = 0;
      return;
    }
    if (!s.points || s.point_capacity < 1) {
      current_point(handle, body);  // logs: an owned spawner without a point array spawns nothing
      return;
    }
    const uint32_t model = guest_ref<EntityBase>(eb).model;
    const int32_t node = model_node_named(model, SPAWN_POINT_NODE_NAME);
    if (!(body = spawner_body(handle))) return;
    const uint32_t p0 = spawner_at(body).points;
    model_get_node_world(model, node, p0 + 12, p0);
    if (!(body = spawner_body(handle))) return;
    spawner_at(body).point_count = 1;
  }
  // Step 6, a point hidden from the player.
  if (spawner_at(body).point_choice == 0) choose_hidden_point(body);
  // Step 7, the event's size.
  int32_t size = 1;
  if (!owned) {
    const UnitSpawner& s = spawner_at(body);
    size = s.unit_count[0] + s.unit_count[1] + s.unit_count[2];
    if (size <= 0) return;
  }
  if (spawner_at(body).units_made >= spawner_at(body).unit_limit) return;
  uint32_t type = 0;
  int32_t run = 0;
  for (int32_t made = 0;;) {
    // Step 8, one unit.
    UnitSpawner& s = spawner_at(body);
    if (s.point_choice == 1) {
      s.current_point += 1;
      if (s.current_point < 0 || s.current_point >= s.point_count) s.current_point = 0;
    }
    const uint32_t point = current_point(handle, body);
    if (!point) return;
    const SpawnPoint sp = guest_read<SpawnPoint>(point);
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(sizeof(EntityInitRecord));
    if (!record) return;
    EntityInitRecord& init = guest_ref<EntityInitRecord>(record);
    init.position = sp.position;
    if (s.point_choice == 0) {
      init.position.x = (F87(init.position.x) + F87(static_cast<float>(20 * GRID_COLUMNS[run % 3]))).to_float();
      init.position.z = (F87(init.position.z) + F87(static_cast<float>(40 * (run / 3)))).to_float();
    }
    const float* lo = &guest_ref<float>(WORLD_BOUNDS_ADDR);
    float* at = &init.position.x;
    for (int a = 0; a < 3; ++a) {
      if (at[a] > lo[3 + a]) at[a] = lo[3 + a];
      if (at[a] < lo[a]) at[a] = lo[a];
    }
    mat3_to_euler(point + 12, record + offsetof(EntityInitRecord, angles),
                  record + offsetof(EntityInitRecord, angles) + 4, record + offsetof(EntityInitRecord, angles) + 8);
    init.side = static_cast<int32_t>(s.unit_side) == SPAWNER_NO_SIDE ? -1 : static_cast<int32_t>(s.unit_side);
    // The type advance: the grid slot above was taken before it.
    if (type < 2 && run >= s.unit_count[type]) {
      run = 0;
      if (s.unit_count[type + 1] > 0 && s.unit_class[type + 1] > 0) type += 1;
    }
    const uint32_t unit = create_object(ENTITY_GROUP, static_cast<uint32_t>(s.unit_class[type]), record,
                                        sizeof(EntityInitRecord));
    if (!unit || !(body = spawner_body(handle))) return;
    const uint32_t ub = resolve_cached(unit);
    if (ub) {
      guest_ref<EntityBase>(ub).level_extra_a = spawner_at(body).entity_word_144;
      guest_ref<EntityBase>(ub).launch_request = spawner_at(body).entity_float_152;
      if (owned) {
        const uint32_t model = guest_ref<EntityBase>(ub).model;
        instance_modify_flags(model, SCENE_NOT_QUERIED, 0);
        scene_instance_set_category_mask(model, OWNED_UNIT_COLLISION_MASK);
        spawner_at(body).leaving_unit = unit;
      }
      place_on_terrain(ub);
      const UnitSpawner copy = spawner_at(body);
      fill_unit_record(copy, unit, ub, type, sp.position);
      if (!(body = spawner_body(handle))) return;
    }
    // The listing: the limit check of the loop keeps units_made within the list.
    UnitSpawner& t = spawner_at(body);
    if (t.units_made < 0 || t.units_made >= static_cast<int32_t>(SPAWNER_UNIT_SLOTS)) return;
    t.units[t.units_made] = unit;
    t.unit_listed[t.units_made] = 1;
    t.live_count += 1;
    t.units_made += 1;
    // The route: a point list (world class 14) the unit is attached to.
    const uint32_t route = t.route_object;
    if (route && handle_group(route) == WORLD_GROUP && handle_class(route) == POINT_LIST_CLASS && ub) {
      const int32_t ix = guest_ref<EntityBase>(ub).actor_info_index;
      if (const uint32_t rec = ix >= 0 ? actor_info_at_index(static_cast<uint32_t>(ix)) : 0) {
        release_attachment(rec);
        if (!(body = spawner_body(handle))) return;
        const uint32_t flags = spawner_at(body).route_flags;
        attach_to_nearest(rec, route, flags & SPAWNER_ROUTE_REVERSE ? -1 : 1, flags);
      }
    }
    if (!(body = spawner_body(handle))) return;
    run += 1;
    // Step 9, the loop's end.
    if (++made >= size || spawner_at(body).units_made >= spawner_at(body).unit_limit) return;
  }
}
