// Entity damage
//
// An entity's whole reaction to a MSG_DAMAGE: the amount adjusted by the game's rules
// (invulnerability, two-player doubling, difficulty, allied attackers), taken from the shield
// first and the hit points after; the objects of every damage stage the hit crossed; the damage
// conditions; death (target lists, units, squads, the killer's sound cue, kill statistics) or the
// unit told of the hit; destruction when the stages are used up or the hit asks for it; hit
// statistics, the controller vibration of a player's entity and the hit force. MSG_TIMER applies
// a timer damage from the class data the same way.
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_pending.h"
#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/entity_upper_calls.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

using math87::ld;

namespace {

using E = EntityBase;
constexpr uint32_t KIND_STATS = 0x01, KIND_NO_STAGES = 0x02, KIND_STATS_B = 0x04, KIND_STATS_C = 0x08;
constexpr uint32_t KIND_RUMBLE = 0x10, KIND_RUMBLE_SOFT = 0x40;
constexpr uint32_t REACTION_KIND_FIRST = 4, REACTION_KIND_SPAN = 60;

F87 zero() { return F87(K_FLOAT_ZERO()); }
F87 class_value(uint32_t block, uint32_t EntityClassBlock::*entry) {
  const uint32_t a = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return a ? ld(a) : F87(0.0f);
}

// The entity that player object n (0 or 1) controls, 0 when the object does not resolve.
uint32_t player_entity(uint32_t n) {
  const uint32_t p = resolve_cached(player_object_handle(n));
  return p ? guest_read<uint32_t>(p + player_field::TARGET) : 0;
}
bool players_entity(uint32_t body) { return handle_group(guest_ref<E>(body).player_object) == PLAYER_GROUP; }

// The count of statistic n, 0 while the statistics table has no such entry.
int32_t stat_count(int32_t n) {
  const SlotTableState& t = slot_table_state();
  if (!t.table || n < 0 || n >= t.count) return 0;
  return guest_ref<SlotEntry>(slot_table_entry(n)).count;
}

bool in_band(float v) { return F87(v) > F87(K_FLOAT_NEG_EPSILON()) && F87(v) < F87(K_FLOAT_EPSILON()); }

// Step 7: the damage stages the hit crossed. Returns true when the walk passed every entry.
bool stage_walk(uint32_t handle, uint32_t body, uint32_t table, F87 before, F87 after) {
  int32_t n = guest_ref<DamageEffectList>(table).entry_count;
  if (n < 0) n = 0;
  if (n > DAMAGE_STAGES_MAX) {
    if (rate_first_then_pow2(entity_base_state().logs.stage_room, 4))
      log_line("[ENTITY] entity %08X: its class's damage table has %d stages; the first %d are walked", handle, n,
               DAMAGE_STAGES_MAX);
    n = DAMAGE_STAGES_MAX;
  }
  int32_t i = 0;
  for (; i < n; ++i) {
    const DamageEffectEntry s = guest_ref<DamageEffectList>(table).entries[i];
    const F87 threshold = F87(s.threshold);
    if (after > threshold) break;
    if (s.effect_class < 0 || before <= threshold) continue;
    int32_t count = s.effect_count;
    if (count > DAMAGE_STAGE_OBJECTS_MAX) {
      if (rate_first_then_pow2(entity_base_state().logs.stage_room, 4))
        log_line("[ENTITY] entity %08X: damage stage %d asks for %d objects; %d are made", handle, i, count,
                 DAMAGE_STAGE_OBJECTS_MAX);
      count = DAMAGE_STAGE_OBJECTS_MAX;
    }
    GuestStackFrame frame;
    const uint32_t box = frame.alloc(6 * sizeof(float));
    if (!box) continue;
    const EntityBase& e = guest_ref<E>(body);
    const F87 half = F87(0.5f) * class_value(e.class_block, &EntityClassBlock::collision_radius);
    const float* p = &e.position.x;
    for (uint32_t a = 0; a < 3; ++a) {
      guest_write<float>(box + 4 * a, (F87(p[a]) - half).to_float());
      guest_write<float>(box + 12 + 4 * a, (F87(p[a]) + half).to_float());
    }
    for (int32_t j = 0; j < count; ++j) {
      const uint32_t b = resolve_cached(handle);
      if (!b) return false;
      const uint32_t spawned = spawn_with_params(static_cast<uint32_t>(s.effect_class), guest_ref<E>(b).model, s.node, 0,
                                                 guest_field(b, &E::position), guest_field(b, &E::orientation), box);
      if (const uint32_t b2 = resolve_cached(handle)) guest_ref<E>(b2).damage_effect_handles[i][j] = spawned;
    }
    if (!(body = resolve_cached(handle))) return false;
  }
  return i == n;
}

void kill_statistics(uint32_t handle, uint32_t attacker, uint32_t kind) {
  const uint32_t victim_class = handle_class(handle);
  const uint32_t p1 = player_entity(0), p2 = player_entity(1);
  if (resolve_cached(player_object_handle(0)) && attacker && attacker == p1 &&
      victim_class <= static_cast<uint32_t>(KILL_STAT_CLASS_MAX))
    slot_table_add(STAT_KILLS_BY_CLASS + static_cast<int32_t>(victim_class), 0.0f, 1);
  if (const uint32_t ab = resolve_cached(attacker))
    if (players_entity(ab) && (victim_class == 41 || victim_class == 55) && (kind & KIND_STATS))
      slot_table_add(STAT_SPECIAL_KILLS, 0.0f, 1);
  if (!player_object_handle(0) || !player_object_handle(1) || attacker == handle) return;
  const int32_t limit = guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR);
  auto tally = [&](int32_t own, int32_t other, int32_t selected) {
    if (slot_table_int_value(other) == limit - 1 && slot_table_int_value(own) == 0) group3_set_selected(selected);
    slot_table_add(own, 0.0f, 1);
  };
  if (attacker && attacker == p1) tally(STAT_KILLS_PLAYER_1, STAT_KILLS_PLAYER_2, 0);
  else if (attacker && attacker == p2) tally(STAT_KILLS_PLAYER_2, STAT_KILLS_PLAYER_1, 1);
}

void hit_statistics(uint32_t attacker, uint32_t kind) {
  int32_t player = -1;
  if (attacker && player_object_handle(0) && attacker == player_entity(0)) player = 0;
  else if (attacker && player_object_handle(1) && attacker == player_entity(1)) player = 1;
  if (player < 0) return;
  if (kind & (KIND_STATS_B | KIND_STATS)) group3_accumulate(player, 1, 0);
  else if (kind & KIND_STATS_C) group3_accumulate(player, 0, 1);
}

void vibration(uint32_t player_object, uint32_t kind) {
  const uint32_t port = camera_get_port(player_object);
  if (kind & KIND_STATS_C) vibration_play(port, 4, 0xFF);
  else if (kind & KIND_RUMBLE_SOFT) vibration_play(port, 3, 0xA4);
  else if (kind & KIND_RUMBLE) vibration_play(port, 4, 0xFF);
  else if (const uint32_t current = vibration_current_effect(port); current != 4 && current != 9)
    vibration_play(port, 3, 0xA4);
}

// Step 13: the hit force of the reaction that the damage kind selects.
void hit_force(uint32_t handle, uint32_t payload, uint32_t kind, const Mat3& orientation, uint32_t block) {
  DamagePayload& p = guest_ref<DamagePayload>(payload);
  const bool vector = !in_band(p.hit_vector.x) || !in_band(p.hit_vector.y) || !in_band(p.hit_vector.z);
  const F87 gate = class_value(block, &EntityClassBlock::push_limit);
  if (!kind || !vector || in_band(gate.to_float())) return;
  F87 side[3] = {F87(orientation.m[0][0]), F87(orientation.m[1][0]), F87(orientation.m[2][0])};
  if (random_float_c() < F87(K_FLOAT_HALF()))
    for (F87& s : side) s = -s;
  if (kind - REACTION_KIND_FIRST > REACTION_KIND_SPAN) return;
  const uint8_t index = K_HIT_REACTION(kind);
  if (index >= sizeof HIT_REACTIONS / sizeof HIT_REACTIONS[0]) return;  // the switch's exit: no reaction
  const HitReaction& r = HIT_REACTIONS[index];
  DamagePayload& q = guest_ref<DamagePayload>(payload);
  float* v = &q.hit_vector.x;
  if (r.side_push)
    for (int a = 0; a < 3; ++a) v[a] = (F87(v[a]) + side[a]).to_float();
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  EntityBase& e = guest_ref<E>(body);
  const F87 scale = F87(r.scale);
  e.push.x = (scale * F87(v[0])).to_float();
  e.push.y = (scale * F87(v[1])).to_float();
  e.push.z = (scale * F87(v[2])).to_float();
  e.push_ticks = r.ticks;
}

// The whole of a hit; `own_timer` tells a payload entity_timer_damage built (the entity hitting
// itself when its timer runs out, as its death states' end does), which its log line names.
uint32_t apply_damage(uint32_t handle, uint32_t body, uint32_t payload, bool own_timer) {
  if (!body || !payload) return 0;
  const uint32_t block = guest_ref<E>(body).class_block;
  const F87 maximum = class_value(block, &EntityClassBlock::hit_points_max);
  const F87 before = F87(guest_ref<E>(body).hit_points) / maximum;
  uint32_t killed = 0;
  DamagePayload& p = guest_ref<DamagePayload>(payload);
  const uint32_t kind = p.flags;
  const uint32_t attacker = p.attacker;
  const bool players = players_entity(body);

  // 2-4. The rules that rewrite the amount in place.
  if (players && player_count() < 2 && (stat_count(STAT_INVULNERABLE) > 0 || game_flag_test(1))) p.amount = 0;
  if (player_count() > 1 && guest_read<uint32_t>(MATCH_OPTION_DAMAGE_ADDR) && attacker != handle) {
    p.amount = (F87(p.amount) + F87(p.amount)).to_float();
  } else if ((guest_ref<E>(body).flags & ENTITY_FLAG_PLAYER) && entity_upper_calls().screen2_word() == 2) {
    const uint32_t difficulty = guest_read<uint32_t>(DIFFICULTY_LEVEL_ADDR);
    if (difficulty == 0) p.amount = (F87(p.amount) * F87(K_DAMAGE_FACTOR_LEVEL0())).to_float();
    else if (difficulty == 2) p.amount = (F87(p.amount) * F87(K_DAMAGE_FACTOR_LEVEL2())).to_float();
  }

  // 5. The shield first, then the hit points (not clamped).
  F87 d = F87(p.amount);
  if (attacker && gameplay_calls().relation_of(guest_ref<E>(body).side, object_side(attacker)) == 0)
    d = F87(guest_ref<DamagePayload>(payload).amount) * F87(K_ALLIED_DAMAGE_FACTOR());
  EntityBase& e = guest_ref<E>(body);
  if (F87(e.shield) > zero()) {
    e.shield = (F87(e.shield) - d).to_float();
    if (F87(e.shield) < zero()) {
      e.hit_points = (F87(e.hit_points) + F87(e.shield)).to_float();
      e.shield = 0;
    }
  } else {
    e.hit_points = (F87(e.hit_points) - d).to_float();
  }
  const F87 after = F87(guest_ref<E>(body).hit_points) / maximum;
  // The hits a run's entities take (not the touches that do no damage): the first few, then at
  // the powers of two.
  if (d > zero() && rate_first_then_pow2(entity_base_state().logs.hits, 4)) {
    if (own_timer)
      log_line("[ENTITY] %08X (group 2 class %u) hits itself with its timer damage of %.1f: %.1f hit points left",
               handle, handle_class(handle), static_cast<double>(d.to_float()),
               static_cast<double>(guest_ref<E>(body).hit_points));
    else
      log_line("[ENTITY] %08X (group 2 class %u) takes %.1f of damage from %08X: %.1f hit points left", handle,
               handle_class(handle), static_cast<double>(d.to_float()), attacker,
               static_cast<double>(guest_ref<E>(body).hit_points));
  }

  // What steps 11 to 13 use of the body as it was before a destruction.
  const uint32_t player_object = guest_ref<E>(body).player_object;
  const int32_t side = guest_ref<E>(body).side;
  const Mat3 orientation = guest_ref<E>(body).orientation;

  // 7. The damage stages.
  const uint32_t table = block ? guest_ref<EntityClassBlock>(block).damage_effects : 0;
  const bool walked = table && !(kind & KIND_NO_STAGES);
  const bool passed_all = walked && stage_walk(handle, body, table, before, after);

  // 8. The damage conditions.
  if (const uint32_t b = resolve_cached(handle)) {
    const EntityBase& w = guest_ref<E>(b);
    if (w.watch_conditions[0] && kind) {
      uint32_t slots[8];
      std::memcpy(slots, w.watch_conditions, sizeof slots);
      for (uint32_t s : slots)
        if (s) entity_upper_calls().condition12_signal(s, kind);
    }
  }

  // 9. Death on the message that takes the fraction below the level, else the unit hears of it.
  if (before > zero() && after < zero()) {
    gameplay_calls().request_target_rebuild();
    gameplay_calls().player_focus_update();
    entity_upper_calls().world15_forget_unit(handle);
    squads_forget_unit(handle);
    killed = 1;
    // Each entity dies once.
    log_line("[ENTITY] %08X (group 2 class %u) is destroyed by %08X", handle, handle_class(handle), attacker);
    if (attacker && gameplay_calls().relation_of(side, object_side(attacker)) != 0)
      if (const uint32_t ab = resolve_cached(attacker)) sound_cue_trigger_random(attacker, ab, 1);
    kill_statistics(handle, attacker, kind);
  } else {
    gameplay_calls().post_damage_event(handle, payload);
  }

  // 10. Destruction.
  bool destroyed = false;
  if (passed_all || (killed && (kind & KIND_NO_STAGES))) {
    if (player_count() > 1)
      for (uint32_t n = 0; n < 2; ++n)
        if (player_object && player_object == player_object_handle(n))
          if (const uint32_t pb = resolve_cached(player_object)) guest_write<uint32_t>(pb + player_field::TARGET, 0);
    destroy_object(handle);
    destroyed = true;
  }

  // 11-13.
  hit_statistics(attacker, kind);
  if (handle_group(player_object) == PLAYER_GROUP) vibration(player_object, kind);
  if (!destroyed && resolve_cached(attacker)) hit_force(handle, payload, kind, orientation, block);
  return killed;
}

}  // namespace

uint32_t entity_apply_damage(uint32_t handle, uint32_t body, uint32_t payload) {
  return apply_damage(handle, body, payload, false);
}

uint32_t entity_timer_damage(uint32_t handle, uint32_t body) {
  if (!body) return 0;
  GuestStackFrame frame;
  const uint32_t payload = frame.alloc(sizeof(DamagePayload));
  if (!payload) return 0;
  const uint32_t block = guest_ref<E>(body).class_block;
  guest_ref<DamagePayload>(payload).amount =
      (class_value(block, &EntityClassBlock::hit_points_max) * F87(K_TIMER_DAMAGE_FACTOR())).to_float();
  return apply_damage(handle, body, payload, true);
}
