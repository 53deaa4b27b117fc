// Family B message handler and states
//
// One handler serves the eight classes. A group is made by a firing launcher with a target, an
// owner and a launch record; it waits (state 0), ignites at its launch tube (state 1), flies and
// homes (state 2), and ends when its last sub-projectile has detonated, when its flight time runs
// out, or at the first damage it takes. Whatever ends it, every sub-projectile still active gives
// its unit back to the live projectile budget.
#include <bit>

#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/family_b_common.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/entities/family_b/guided_projectiles_state.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/slot_table.h"
#include "game/math/random.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

using namespace family_b_k;
using namespace family_b_detail;

namespace {

// family_b_launch asks for the flight state through its own FLIGHT constant, so the value 2 has to
// stay the same in both places.
constexpr int16_t WAIT = 0, IGNITION = 1, FLIGHT = 2;

// The entity that player object 0 controls, 0 when there is none.
uint32_t player_one_entity() {
  const uint32_t p = resolve_cached(player_object_handle(0));
  return p ? guest_read<uint32_t>(p + player_field::TARGET) : 0;
}

// The first slot of the target's incoming table that names `own` loses its handle and time.
void leave_incoming(uint32_t target_body, uint32_t own) {
  EntityBase& t = guest_ref<EntityBase>(target_body);
  // At most one slot is cleared, and a group that never entered the table leaves it untouched.
  // Guidance does the same search when a decoy takes the group over, so by the time a group ends
  // only its current target should still name it.
  for (uint32_t i = 0; i < 4; ++i)
    if (t.attacker_handles[i] == own) {
      t.attacker_handles[i] = 0;
      t.attacker_values[i] = 0;
      return;
    }
}

void wait_expired(uint32_t header, uint32_t handle, uint32_t body) {
  // The owner may have gone during the wait. The launcher is not looked at here because
  // family_b_ignite checks both again.
  if (!resolve_cached(group(body).head.player_object)) {
    destroy_object(handle);
    return;
  }
  single_class_request_state(header, IGNITION);
}

}  // namespace

// params[k] holds the address of a value, not the value itself, hence the two reads. A missing
// block, an index past the table or an empty entry all give 0.0f.
float family_b_param(uint32_t body, uint32_t k) {
  const uint32_t block = group(body).param_block;
  const uint32_t word = block && k < FAMILY_B_PARAMS ? guest_ref<FamilyBClassBlock>(block).params[k] : 0;
  return word ? guest_read<float>(word) : 0.0f;
}

// Same lookup, but the word is read as an integer. It serves the millisecond parameters, 5 (flight
// time) and 6 (re-aim delay); reading those through family_b_param would take their bits for a
// float.
int32_t family_b_param_int(uint32_t body, uint32_t k) {
  const uint32_t block = group(body).param_block;
  const uint32_t word = block && k < FAMILY_B_PARAMS ? guest_ref<FamilyBClassBlock>(block).params[k] : 0;
  return word ? guest_read<int32_t>(word) : 0;
}

void family_b_init(uint32_t header, uint32_t body, uint32_t handle, uint32_t record) {
  const EntityInitRecord r = guest_read<EntityInitRecord>(record);
  const uint32_t owner_body = resolve_cached(r.owner);
  // family_data is the address of the launch record, so it must be known to be non-zero before the
  // copy below.
  if (!r.family_data) {
    destroy_object(handle);
    return;
  }
  FamilyBBody& b = group(body);
  b.launch = guest_read<LaunchRecord>(r.family_data);
  const uint32_t launcher = resolve_cached(b.launch.weapon);
  // An owner gone before its group is set up leaves no side to read: the group ends as for a
  // launcher that is gone.
  if (!launcher || !owner_body) {
    destroy_object(handle);
    return;
  }
  // The head gets the address of the block nested in the family's class block, while param_block
  // keeps the whole one for family_b_param. A null class block stays null instead of turning into
  // a small offset that looks like an address.
  b.head.class_block = b.class_block ? at(b.class_block, offsetof(FamilyBClassBlock, block)) : 0;
  b.param_block = b.class_block;
  b.head.flags = 0;
  b.head.player_object = r.owner;
  b.head.hit_points = HIT_POINTS;
  b.head.motion_routine = b.head.after_motion_routine = b.head.flagged_routine = b.head.fire_routine =
      b.head.phase_routine = 0;
  b.head.behaviour_handles[0] = b.head.behaviour_handles[1] = 0;
  b.target_handle = r.family_word;
  // The side is copied so that the decoy test in flight still works after the owner has gone.
  b.side = guest_ref<EntityBase>(owner_body).side;
  // The box: the class's half-size factor times the family's box factor.
  const uint32_t model_value = b.class_block ? guest_ref<FamilyBClassBlock>(b.class_block).block.collision_radius : 0;
  // Half the edge of a cube centred on the group: 1.5 spans -1.5 to 1.5 on each axis. Without a
  // class value the box shrinks to a point.
  const float half = (F87(model_value ? guest_read<float>(model_value) : 0.0f) * F87(BOX_FACTOR)).to_float();
  scene_instance_set_query_box(b.head.model, Box{{-half, -half, -half}, {half, half, half}});
  const uint32_t cls = handle_class(handle);
  // These two classes take a wide mask whatever their side; the versus mask needs both a second
  // player and side -1. In the other classes a side that is neither 1 nor -1 leaves the instance's
  // mask as it was.
  if (cls == 72 || cls == 73) {
    scene_instance_set_category_mask(b.head.model,
                                     player_count() > 1 && b.side == -1 ? CATEGORY_WIDE_VERSUS : CATEGORY_WIDE);
  } else if (b.side == 1) {
    scene_instance_set_category_mask(b.head.model, CATEGORY_SIDE_1);
  } else if (b.side == -1) {
    scene_instance_set_category_mask(b.head.model, CATEGORY_SIDE_MINUS_1);
  }
  // The second argument sets flags and the third clears them. The group stays hidden from queries
  // until family_b_launch clears this flag.
  instance_modify_flags(group(body).head.model, SCENE_NOT_QUERIED, 0);
  const WeaponBParams& p = guest_ref<WeaponBBody>(launcher).params;
  // The cast drops the fraction, so 250.9 becomes 250 ms and 0.9 becomes 0, which makes
  // family_b_ignite launch at once.
  group(body).ignition_ms = static_cast<uint32_t>(
      static_cast<int32_t>(random_in_range(static_cast<float>(p.random_base), static_cast<float>(p.random_span)).to_float()));
  int32_t count = group(body).launch.share;
  if (count > static_cast<int32_t>(FAMILY_B_SUBS)) {
    // The body holds four records: a larger count flies four (the budget counted the request).
    if (rate_first(guided_projectiles_state().long_count, 4))
      log_line("[ENTITY] guided projectile: a launch of %d sub-projectiles flies %u", count, FAMILY_B_SUBS);
    // A share of 6 becomes 4, which arms records 0 to 3.
    count = static_cast<int32_t>(FAMILY_B_SUBS);
  }
  group(body).live_sub_projectiles = count;
  group(body).wait_ms = static_cast<uint32_t>(group(body).launch.stagger);
  // A stagger of 200 waits 200 ms first; a stagger of 0 skips the wait, so WAIT is not entered
  // with an empty timer.
  single_class_request_state(header, group(body).wait_ms ? WAIT : IGNITION);
  group(body).owner_unit_kind = -1;
}

// Spawns one effect per active sub-projectile, then destroys the group. The active flags are left
// set on purpose: family_b_destroy needs them to know which units to give back.
void family_b_detonate_all(uint32_t handle, uint32_t body, uint32_t payload, uint32_t effect_class) {
  GuestStackFrame frame;
  for (uint32_t k = 0; k < FAMILY_B_SUBS; ++k) {
    if (!group(body).subs[k].active) continue;
    const Vec3 v = group(body).head.velocity;
    const float speed = sqrt87(F87(v.x) * F87(v.x) + F87(v.y) * F87(v.y) + F87(v.z) * F87(v.z)).to_float();
    // The parameter is a plain 32-bit word, so the speed travels as its float bits: velocity (3,
    // 0, 4) has speed 5 and is passed as 0x40A00000.
    spawn_with_params(effect_class, 0, -1, std::bit_cast<uint32_t>(speed), at(body, offsetof(FamilyBBody, subs) + k * sizeof(SubProjectile) + offsetof(SubProjectile, shown_position)),
                      at(body, offsetof(EntityBase, orientation)), 0);
    // A spawn can run other code, so the body is looked up again before its next use. If the
    // handle no longer resolves, the group has already ended and nothing is left to destroy.
    if (!(body = resolve_cached(handle))) return;
  }
  if (payload && resolve_cached(player_object_handle(0))) {
    const uint32_t attacker = guest_ref<DamagePayload>(payload).attacker;
    // Without the non-zero test, a payload with no attacker would match a player who controls
    // nothing, as both are 0. The entry goes up once per group, not per sub-projectile.
    if (attacker && attacker == player_one_entity()) slot_table_add(KILL_STAT_ENTRY, 0.0f, 1);
  }
  destroy_object(handle);
}

void family_b_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  if (const uint32_t t = resolve_cached(group(body).target_handle)) leave_incoming(t, handle);
  // Falls back on the body behind the header when the handle no longer resolves, so the cleanup
  // below still runs.
  if (!(body = resolve_cached(handle))) body = header + INSTANCE_HEADER_SIZE;
  for (uint32_t k = 0; k < FAMILY_B_SUBS; ++k) {
    SubProjectile& s = group(body).subs[k];
    if (!s.active) continue;
    // Clearing the flag along with the give-back keeps a repeated destroy from returning the same
    // unit twice.
    s.active = 0;
    for (int32_t j = 0; j < group(body).part_count && j < static_cast<int32_t>(FAMILY_B_PARTS); ++j)
      instance_modify_flags(group(body).subs[k].parts[j], SCENE_NOT_DRAWN, 0);
    destroy_object(group(body).subs[k].effect_object);
    group(body).subs[k].effect_object = 0;
    counter_limit_give_back();
  }
  instance_modify_flags(group(body).head.model, SCENE_NOT_QUERIED, 0);
  guest_ref<InstanceHeader>(header).tick = 0;
}

// Covers all the records, active or not, since inactive ones hold parts too. family_b_destroy only
// hides the parts; they are released here, and each reference is zeroed so it cannot be released
// again.
void family_b_release_parts(uint32_t body) {
  release_resource(group(body).head.model);
  group(body).head.model = 0;
  for (uint32_t k = 0; k < FAMILY_B_SUBS; ++k)
    for (int32_t j = 0; j < group(body).part_count && j < static_cast<int32_t>(FAMILY_B_PARTS); ++j) {
      release_resource(group(body).subs[k].parts[j]);
      group(body).subs[k].parts[j] = 0;
    }
}

// Returns 1 for a message it has dealt with and 0 for one it leaves alone.
uint32_t family_b_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  const uint32_t id = guest_ref<MessageRecord>(message).id;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // Only the low 16 bits select the state: 0x00010002 counts as FLIGHT.
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: family_b_construct_slot(header, body, handle); return 1;
        case MSG_INIT:
          if (data) family_b_init(header, body, handle, data);
          else destroy_object(handle);
          return 1;
        case MSG_DESTRUCT: family_b_release_parts(body); return 1;
        case MSG_DESTROY: family_b_destroy(header, handle, body); return 1;
        // The amount of damage is not read; data serves only to find the attacker.
        case MSG_DAMAGE: family_b_detonate_all(handle, body, data, EXPLOSION_EFFECT); return 1;
        case MSG_GET_INSTANCE:
          if (data) guest_write<uint32_t>(data, group(body).head.model);
          return 1;
        default: return 0;
      }
    case WAIT:
      if (id == MSG_STATE_ENTER) return guest_ref<InstanceHeader>(header).timer_ms = static_cast<int32_t>(group(body).wait_ms), 1;
      if (id == MSG_TIMER) return wait_expired(header, handle, body), 1;
      return 0;
    case IGNITION:
      if (id == MSG_STATE_ENTER) return family_b_ignite(header, handle, now), 1;
      // Reached only when family_b_ignite set a timer; with no ignition time it has already
      // launched by itself.
      if (id == MSG_TIMER) return family_b_launch(header, handle, now), 1;
      return 0;
    case FLIGHT:
      if (id == MSG_STATE_ENTER) {
        // Replaces the ignition tick, so the group stops falling and starts to steer.
        guest_ref<InstanceHeader>(header).tick = family_b_tick_flight_routine_word();
        guest_ref<InstanceHeader>(header).timer_ms = family_b_param_int(body, 5);
        return 1;
      }
      // Payload 0 means that a group which burns out is credited to nobody.
      if (id == MSG_TIMER) return family_b_detonate_all(handle, body, 0, BURN_OUT_EFFECT), 1;
      if (id == MSG_SALVO_SPENT) return family_b_detonate_all(handle, body, data, EXPLOSION_EFFECT), 1;
      return 0;
    default: return 0;
  }
}
GUEST_ROUTINE_SYNTHETIC(family_b_handle_message, cdecl);
