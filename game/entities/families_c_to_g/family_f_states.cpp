// Mover message handler and states: what each of the five states (three modes, the wreck, the
// collapse) and DEFAULT_STATE answer; the mode change (message 1005), the weapon mode (1009), the
// deploy pose switched by 1006 and 1007, damage and the attacker noted in mode 0, the wreck's
// timer that damages it again or starts its collapse, and the destruction with its children.
#include <iterator>

#include "game/entities/families_c_to_g/family_f.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/random.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t ACTION_ANIM_BLEND_MS = 250, ACTION_ANIM_PRIORITY = 5;
constexpr uint32_t ANIM_START_FADE_MS = 250;
// The children destroyed with the entity, in order: the three weapons, then the ten effects.
constexpr uint16_t CHILD_FIELDS[] = {0x26C, 0x270, 0x274, 0x278, 0x27C, 0x280, 0x284, 0x288,
                                     0x28C, 0x290, 0x294, 0x298, 0x29C};
// Ties the raw offsets above to the body's layout: index 3 (0x278) has to be the first effect and
// index 12 (0x29C = 0x278 + 4 * 9) the tenth. If a field is added ahead of the effects, the build
// stops here instead of the destruction working on the wrong words.
static_assert(CHILD_FIELDS[3] == offsetof(FamilyFBody, effects) &&
              CHILD_FIELDS[12] == offsetof(FamilyFBody, effects) + 4 * (FAMILY_F_EFFECTS - 1));

// The reference is only as good as the address it was made from. After a call that may move the
// pool, look the body up again and call this anew rather than keep the old reference.
FamilyFBody& mover(uint32_t body) { return guest_ref<FamilyFBody>(body); }

// The wreck and the collapse set the change-pending bit with one interlocked OR.
void request_locked(uint32_t header, int16_t state) {
  // The state number goes in before the pending bit, so whoever sees the bit finds the number
  // already written.
  guest_ref<InstanceHeader>(header).next_state = state;
  locked_or32(header + static_cast<uint32_t>(offsetof(InstanceHeader, flags)), INSTANCE_STATE_PENDING);
}

// The class block holds guest addresses of values, not the values, so this takes two reads: the
// word `entry` picks, then the integer at that address. A missing block or an empty word gives 0.
int32_t block_int(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = mover(body).base.class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? guest_read<int32_t>(at) : 0;
}
// Works as block_int does, for a float. For the wreck's threshold a missing value means 0, so a
// draw above 0 starts the collapse.
float block_float(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = mover(body).base.class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? guest_read<float>(at) : 0.0f;
}

// Messages 1005: leaving mode `from` for mode m tears down the effects it holds (nine in mode 0,
// ten in modes 1 and 2) at once and requests m; the current mode or a word outside 0-2 does nothing.
void mode_request(int16_t from, uint32_t handle, uint32_t header, uint32_t body, uint32_t payload) {
  if (!payload) return;
  // Read as signed, so a word of 0xFFFFFFFF is -1 and fails the lower bound.
  const int32_t m = guest_read<int32_t>(payload);
  if (m < 0 || m > 2 || m == from) return;
  if (from == FAMILY_F_MODE_0) family_f_destroy_nine_effects(handle, body);
  else family_f_destroy_ten_effects(handle, body);
  // Requested after the teardown. The range test above has already held m to 0-2, so the narrowing
  // loses nothing.
  single_class_request_state(header, static_cast<int16_t>(m));
}

// A hit for which entity_apply_damage returns nonzero wrecks the entity in whichever mode it is.
// Other hits matter further only in mode 0, where the attacker's place may be noted.
void damage_in_mode(int16_t state, uint32_t header, uint32_t handle, uint32_t body, uint32_t payload) {
  if (!payload) return;
  if (entity_apply_damage(handle, body, payload)) {
    request_locked(header, FAMILY_F_WRECK);
    return;
  }
  if (state != FAMILY_F_MODE_0) return;
  // The damage's effects may have moved the pool (or ended the entity): it is found again.
  if (!(body = resolve_handle(handle))) return;
  const uint32_t attacker = guest_ref<DamagePayload>(payload).attacker;
  const uint32_t attacker_body = resolve_handle(attacker);
  // An attacker that no longer resolves ends the matter. The entity's own body is looked up once
  // more because the lookup just made comes between it and its use.
  if (!attacker_body || !(body = resolve_handle(handle))) return;
  // A hit counts as a sighting only when it comes from the object the entity is already linked to;
  // a hit from a third party leaves the last seen point alone.
  if (attacker == linked_object_lookup(handle, body)) family_f_note_attacker(handle, body, attacker, attacker_body);
}

// The family's functions take header, handle and body in differing orders (init has the header
// third, destroy has it first). They share one integer type, so the compiler will not notice a
// swap.
uint32_t default_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t payload) {
  switch (id) {
    case MSG_CONSTRUCT: family_f_construct(handle, body); return 1;
    case MSG_INIT: family_f_init(handle, body, header, payload); return 1;
    case MSG_DESTROY: family_f_destroy(header, handle, body); return 1;
    case MSG_ANIM_START: {
      uint32_t animation = 0;
      // Without a usable data word nothing is played, yet the message still counts as answered.
      if (entity_data_word("ENTITY", payload, id, animation))
        entity_anim_start(mover(body).base.model, animation, ANIM_START_FADE_MS);
      return 1;
    }
    default: return entity_default_case("ENTITY", handle, body, id, payload);
  }
}

// One switch serves the three modes. The state number picks the entry routine, the camera code and
// the mode-request routine, and decides whether damage goes on to note the attacker; the other
// answers are the same. The weapon mode is a separate word in the body and does not follow this
// state.
uint32_t mode_state(int16_t state, uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t sender,
                    uint32_t payload) {
  switch (id) {
    case MSG_STATE_ENTER:
      if (state == FAMILY_F_MODE_0) family_f_enter_mode_0(body, header, handle);
      else if (state == FAMILY_F_MODE_1) family_f_enter_mode_1(body, header, handle);
      else family_f_enter_mode_2(body, header, handle);
      return 1;
    case MSG_STATE_EXIT:
      family_f_release_deploy_pose(body);
      model_demote_first_channel(mover(body).base.model);
      return 1;
    case MSG_DESTROY:
      // The same pose and channel cleanup as on leaving the state, done here before the
      // destruction because both calls still need the body and its model.
      family_f_release_deploy_pose(body);
      model_demote_first_channel(mover(body).base.model);
      family_f_destroy(header, handle, body);
      return 1;
    case MSG_DAMAGE: damage_in_mode(state, header, handle, body, payload); return 1;
    case MSG_LINK:
      entity_on_1000_link(handle, sender, state == FAMILY_F_MODE_0 ? FAMILY_F_CAMERA_CODE_MODE_0 : FAMILY_F_CAMERA_CODE_MODES_1_2);
      return 1;
    case MSG_UNIT_CALLBACK: entity_actor_info_callback(body, payload); return 1;
    case MSG_MODE_REQUEST:
      if (state == FAMILY_F_MODE_0) family_f_mode_request_0(handle, header, body, payload);
      else if (state == FAMILY_F_MODE_1) family_f_mode_request_1(handle, header, body, payload);
      else family_f_mode_request_2(handle, header, body, payload);
      return 1;
    case MSG_ACTIVATE: family_f_activate(body); return 1;
    case MSG_DEACTIVATE: family_f_deactivate(body); return 1;
    case MSG_PLAY_ACTION_ANIM:
      if (const uint32_t r = mover(body).class_record)
        model_play_anim_once_partial(mover(body).base.model, guest_ref<FamilyFClassRecord>(r).anim_record.slot_30,
                                     ACTION_ANIM_BLEND_MS, ACTION_ANIM_PRIORITY);
      return 1;
    case MSG_SET_WEAPON_MODE: family_f_set_weapon_mode(header, handle, body, payload); return 1;
    case MSG_BEHAVIOUR_REPORT: entity_update_unit_flags(handle, body, payload); return 1;
    case MSG_ROUTE_POINT: copy_actor_info(handle, body, payload); return 1;
    default: return 0;
  }
}

uint32_t wreck_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t payload) {
  switch (id) {
    case MSG_STATE_ENTER: {
      // Entering may end the entity, so the body is looked up again before its class block is
      // read.
      const int32_t d = entity_on_state_enter(handle, body, 0, 0);
      if (!(body = resolve_handle(handle))) return 1;
      // The delay is the shared entry's result plus the class's own time: 400 and 1500 would give
      // 1900 ms. With no class value, d stands alone.
      guest_ref<InstanceHeader>(header).timer_ms = d + block_int(body, &EntityClassBlock::state_timer_ms);
      return 1;
    }
    case MSG_DAMAGE:
      // The result is dropped: a further hit on the wreck requests no state here.
      if (payload) entity_apply_damage(handle, body, payload);
      return 1;
    case MSG_TIMER:
      // A draw equal to the threshold still takes the timer damage; only a greater one collapses.
      if (random_float() <= F87(block_float(body, &EntityClassBlock::handler_chance))) entity_timer_damage(handle, body);
      else request_locked(header, FAMILY_F_COLLAPSE);
      return 1;
    default: return 0;
  }
}

}  // namespace

uint32_t family_f_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t payload,
                                 uint32_t) {
  const MessageRecord& m = guest_ref<MessageRecord>(message);
  const uint32_t id = m.id, sender = m.sender;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // Only the low 16 bits choose the state, taken as signed: 0x00010002 would count as state 2.
  const int16_t s = static_cast<int16_t>(state);
  switch (s) {
    case DEFAULT_STATE: return default_state(header, handle, body, id, payload);
    case FAMILY_F_MODE_0:
    case FAMILY_F_MODE_1:
    case FAMILY_F_MODE_2: return mode_state(s, header, handle, body, id, sender, payload);
    case FAMILY_F_WRECK: return wreck_state(header, handle, body, id, payload);
    // The collapse is the single classes' fading state: the timed mode, then the end; no damage.
    case FAMILY_F_COLLAPSE: return single_class_fading_state(header, handle, body, id);
    default: return 0;
  }
}
GUEST_ROUTINE_SYNTHETIC(family_f_handle_message, cdecl);

// This and the next two fix `from` for mode_request, which decides both the request that is
// ignored and the number of effects torn down.
void family_f_mode_request_0(uint32_t handle, uint32_t header, uint32_t body, uint32_t payload) {
  mode_request(FAMILY_F_MODE_0, handle, header, body, payload);
}
void family_f_mode_request_1(uint32_t handle, uint32_t header, uint32_t body, uint32_t payload) {
  mode_request(FAMILY_F_MODE_1, handle, header, body, payload);
}
void family_f_mode_request_2(uint32_t handle, uint32_t header, uint32_t body, uint32_t payload) {
  mode_request(FAMILY_F_MODE_2, handle, header, body, payload);
}

// Modes 0 and 1 bring their own weapon and fire routine. Another word, 2 included, is stored but
// leaves both as they were: going from 1 to 2 keeps weapon_c's data and fire routine b.
void family_f_set_weapon_mode(uint32_t, uint32_t, uint32_t body, uint32_t payload) {
  if (!payload) return;
  const int32_t v = guest_read<int32_t>(payload);
  FamilyFBody& f = mover(body);
  // Stops a repeated request from releasing and reapplying the pose for nothing.
  if (v == f.weapon_mode) return;
  if (v == 0 || v == 1) {
    // A weapon that no longer resolves leaves no class data: the word is 0 (no projectile speed).
    const uint32_t wb = resolve_cached(v == 0 ? f.weapon_a : f.weapon_c);
    // The aim tick takes the projectile speed for its lead from this word, so it has to name the
    // same weapon the fire routine below shoots: weapon_a with routine a, weapon_c with routine b.
    mover(body).base.secondary_supply_word = wb ? guest_read<uint32_t>(wb) : 0;
    mover(body).base.fire_routine = v == 0 ? family_f_fire_tick_a_routine_word() : family_f_fire_tick_b_routine_word();
  }
  // Stored before the pose calls, which get only the body and so could not learn the new mode
  // otherwise.
  mover(body).weapon_mode = v;
  // While the run flag is clear there is no pose to swap; family_f_activate applies one later,
  // with the new mode already in place.
  if (!(mover(body).base.flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  family_f_release_deploy_pose(body);
  family_f_apply_deploy_pose(body);
}

// The flag doubles as the record that the pose is applied, so a second activation does not apply
// it again.
void family_f_activate(uint32_t body) {
  if (mover(body).base.flags & ENTITY_FLAG_RUN_FLAGGED) return;
  mover(body).base.flags |= ENTITY_FLAG_RUN_FLAGGED;
  family_f_apply_deploy_pose(body);
}

void family_f_deactivate(uint32_t body) {
  if (!(mover(body).base.flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  mover(body).base.flags &= ~ENTITY_FLAG_RUN_FLAGGED;
  // Restarts the lost-target clock. In weapon mode 0, with no later sighting, a stamp of 20000
  // makes the tick order the unit to seen_point once the clock reads 25001; at 25000 the
  // difference is not yet over 5000.
  mover(body).seen_time = static_cast<uint32_t>(game_clock_ms());
  family_f_release_deploy_pose(body);
}

// Needs both bodies already resolved and does not look them up again. Returns 1 when the sighting
// was noted, 0 when the attacker is out of sight and nothing changed.
uint32_t family_f_note_attacker(uint32_t handle, uint32_t body, uint32_t attacker, uint32_t attacker_body) {
  if (!entity_line_of_sight(handle, body, attacker)) return 0;
  // A copy of where the attacker stands now; it does not follow the attacker afterwards.
  mover(body).seen_point = guest_ref<EntityBase>(attacker_body).reference_point;
  mover(body).seen_time = static_cast<uint32_t>(game_clock_ms());
  return 1;
}

void family_f_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  // The count comes from the table, so a new child needs only its offset there.
  entity_destroy_fields(header, handle, body, CHILD_FIELDS, std::size(CHILD_FIELDS));
}
