// Family A message handler: the one handler of the thirteen classes. It runs the family's
// seventeen states (four steady, eight transition, four death, one stop), does the small steps
// itself (the damage case with its fall-back to mode 0, the camera-mode code of the link answer,
// the unit record call, the sound stop, the transition and death entries) and hands the larger
// ones to the family's case routines.
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_class_kit.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {


// The death state a killing hit leads to from each state 0-11 (state 3 goes through 15).
constexpr int16_t DEATH_STATE[12] = {12, 13, 14, 15, 14, 13, 12, 14, 12, 13, 12, 12};

// The state indexes DEATH_STATE unchecked, so it must be 0 to 11; the callers pass 0, 1 and 4 to
// 11. A killing hit in state 7, for example, reads entry 7 and leads to state 14.
void damage_case(uint32_t header, uint32_t handle, uint32_t body, int16_t state, uint32_t payload) {
  if (entity_apply_damage(handle, body, payload)) {
    family_a_request_state(header, DEATH_STATE[state]);
    return;
  }
  FamilyABody& b = family_a_body(body);
  // A shield at or below the floor drops the entity back to mode 0 (a NaN shield counts as above).
  if (!(F87(b.base.shield) <= F87(K_FLOAT_ZERO())) || b.base.mode == 0) return;
  // Has to come before family_a_set_mode, which overwrites the mode this test reads.
  if (state == 0 && b.base.mode == 2) {
    family_a_send_link(handle, body, FAMILY_A_CODE_STATE0);
    family_a_body(body).base.flags |= ENTITY_FLAG_FAMILY_A_STATE;
  }
  // Besides the mode, this removes the mount and writes the shield value of mode 0, so the next
  // hit does not start from the spent shield.
  family_a_set_mode(handle, 0);
}

// Only state 0 looks at the mode and the second-codes flag, which gives it four possible answers;
// states 1 to 3 have one each. The default branch is state 3, as only steady states ask.
uint32_t link_code(uint32_t body, int16_t state) {
  const FamilyABody& b = family_a_body(body);
  const bool second = (b.base.flags & FAMILY_A_FLAG_SECOND_CODES) != 0;
  switch (state) {
    case 0:
      if (b.base.mode == 2) return second ? FAMILY_A_CODE_MODE2_SECOND : FAMILY_A_CODE_MODE2;
      return second ? FAMILY_A_CODE_STATE0_SECOND : FAMILY_A_CODE_STATE0;
    case 1: return FAMILY_A_CODE_STATE1;
    case 2: return FAMILY_A_CODE_STATE2;
    default: return FAMILY_A_CODE_STATE3;
  }
}

void unit_record_call(uint32_t handle, uint32_t body, uint32_t data) {
  // An entity without an info record makes no call, yet steady_state still reports the message as
  // handled.
  if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
}

void sound_stop(uint32_t body) {
  FamilyABody& b = family_a_body(body);
  // Lowers the playing flag but leaves the handle in sound_c; family_a_stop_sound is the routine
  // that also empties the slot.
  if (!b.sound_c) return;
  sound_set_stop_positional(b.sound_c);
  family_a_body(body).sound_c_playing = 0;
}

// The first word of a message's data, or false (with a log line) when the sender gave none.
bool data_word(uint32_t data, uint32_t id, uint32_t& out) { return entity_data_word("FAMILY_A", data, id, out); }

uint32_t record_word(uint32_t body, size_t offset) {
  // The offset is in bytes from the start of the record. Without a record the result is 0, which
  // the transition entries pass on as their animation.
  const uint32_t record = family_a_body(body).record;
  return record ? guest_read<uint32_t>(record + static_cast<uint32_t>(offset)) : 0;
}

// The transition states' entries (4-11) and the tick routine each installs.
void enter_transition(uint32_t header, uint32_t handle, uint32_t body, int16_t state) {
  FamilyABody& b = family_a_body(body);
  uint32_t tick = 0;
  switch (state) {
    case 4:
    case 7: {
      // Mode 1 reads the word 6 * 4 = 24 bytes further on; modes 0 and 2 share the first word.
      // States 4 and 7 use the same animation and differ only in their tick routine.
      const size_t anim = b.base.mode == 1 ? offsetof(FamilyAClassRecord, set_asset_3) + 6 * 4
                                           : offsetof(FamilyAClassRecord, set_asset_3);
      family_a_transition_enter(body, handle, record_word(body, anim));
      tick = state == 4 ? guest_addr::family_a_tick_state4 : guest_addr::family_a_tick_state7;
      break;
    }
    case 5:
      // Keeps the forward drive as it was at the start of the transition; state 9 does the same
      // below, while state 8 leaves the field untouched.
      b.transition_drive = b.base.drive_forward;
      family_a_body(body).base.angular_demand.z = 0.0f;
      family_a_transition_enter(body, handle, record_word(body, offsetof(FamilyAClassRecord, set_asset_2)));
      tick = guest_addr::family_a_tick_state5;
      break;
    case 6:
      family_a_transition_enter(body, handle, record_word(body, offsetof(FamilyAClassRecord, set_asset_0.clips) + 21 * 4));
      tick = guest_addr::family_a_tick_state6;
      break;
    case 8:
    case 9:
      // States 8 and 9 do not call family_a_transition_enter here: no link code, timer or
      // animation is started. They raise transition_wait and set the bank target and the z demand
      // to 0 instead.
      if (state == 9) b.transition_drive = b.base.drive_forward;
      b.transition_wait = 1;
      b.base.angular_demand.z = 0.0f;
      b.base.flags &= ~ENTITY_FLAG_BANK_WRAP;
      b.base.bank_target = 0.0f;
      tick = state == 8 ? guest_addr::family_a_tick_state8 : guest_addr::family_a_tick_state9;
      break;
    case 10:
      family_a_enter_state10(handle, body);
      tick = guest_addr::family_a_tick_state10;
      break;
    default:
      family_a_enter_state11(body, handle);
      tick = guest_addr::family_a_tick_state11;
      break;
  }
  // Installed after the entry work, so the first tick finds the timer, the rate and the saved
  // drive in place.
  guest_ref<InstanceHeader>(header).tick = tick;
}

// The extra time of the death states: the u32 block entry +0xF4 points to.
uint32_t death_extra_ms(uint32_t body) {
  // The entry is a word index: offset 0xF4 is 244, which is word 61. A missing block or an empty
  // entry adds no time.
  const uint32_t block = family_a_body(body).base.class_block;
  const uint32_t at = block ? guest_read<uint32_t>(block + 4 * FAMILY_A_DEATH_TIME_ENTRY) : 0;
  return at ? guest_read<uint32_t>(at) : 0;
}

// Indexed by the steady state, 0 to 3. These take the header last while the ON_1005 routines take
// it first, and since all arguments are uint32_t the compiler will not report a swapped pair.
void (*const ENTER[4])(uint32_t, uint32_t, uint32_t) = {family_a_enter_state0, family_a_enter_state1,
                                                       family_a_enter_state2, family_a_enter_state3};
void (*const EXIT[4])(uint32_t) = {family_a_exit_state0, family_a_exit_state1, family_a_exit_state2,
                                  family_a_exit_state3};
// State 3 has no entry, so the index must be tested to be below 3 first.
void (*const ON_1005[3])(uint32_t, uint32_t, uint32_t) = {family_a_on_1005_state0, family_a_on_1005_state1,
                                                         family_a_on_1005_state2};

// Returns 1 for a message it has dealt with and 0 for one it leaves. The state indexes ENTER and
// EXIT unchecked.
uint32_t steady_state(uint32_t header, uint32_t handle, uint32_t body, int16_t s, uint32_t id, uint32_t sender,
                      uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER: ENTER[s](handle, body, header); return 1;
    case MSG_STATE_EXIT: EXIT[s](body); return 1;
    case MSG_DESTROY:
      // The exit work needs the model and its channels, so it runs before the tear-down.
      EXIT[s](body);
      family_a_on_destroy(header, handle, body);
      return 1;
    case MSG_LINK: entity_on_1000_link(handle, sender, link_code(body, s)); return 1;
    case MSG_UNIT_CALLBACK:
      if (s != 0 && s != 3) return 0;
      unit_record_call(handle, body, data);
      return 1;
    case MSG_MODE_REQUEST: {
      uint32_t code = 0;
      // A request without data is logged by the helper and still counts as handled.
      if (!data_word(data, id, code)) return 1;
      if (s < 3) ON_1005[s](header, body, code);
      else if (code == 0) family_a_request_state(header, 11);
      return 1;
    }
    case MSG_ACTIVATE:
      // States 2 and 3 leave this message. The default state's own case only changes the flag, so
      // no aim nodes are switched on that path.
      if (s > 1) return 0;
      (s == 0 ? family_a_on_1006_a : family_a_on_1006_b)(body);
      return 1;
    case MSG_DEACTIVATE:
      if (s > 1) return 0;
      (s == 0 ? family_a_on_1007_a : family_a_on_1007_b)(body);
      return 1;
    case MSG_SUSPENDED:
      if (s < 3) {
        sound_stop(body);
      } else {
        // State 3 loses its tick and falls back to state 0, while states 0 to 2 stay where they
        // are and only silence sound c.
        guest_ref<InstanceHeader>(header).tick = 0;
        family_a_request_state(header, 0);
      }
      return 1;
    case MSG_DAMAGE:
      if (s == 2) family_a_damage_state2(handle, body, header, sender, data);
      else if (s == 3) {
        // A killing hit leads through state 15, and a spent shield does not drop the mode here as
        // it does in damage_case.
        if (entity_apply_damage(handle, body, data)) family_a_request_state(header, 15);
      } else {
        damage_case(header, handle, body, s, data);
      }
      return 1;
    default: return 0;
  }
}

uint32_t transition_state(uint32_t header, uint32_t handle, uint32_t body, int16_t s, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER: enter_transition(header, handle, body, s); return 1;
    case MSG_DAMAGE: damage_case(header, handle, body, s, data); return 1;
    case MSG_SUSPENDED:
      // States 4 to 9 ignore a suspension and keep their tick; only 10 and 11 are broken off and
      // sent to state 0.
      if (s < 10) return 0;
      guest_ref<InstanceHeader>(header).tick = 0;
      // This function has no case for MSG_STATE_EXIT, so the clip, the kept aim nodes and the
      // player's model entry are dealt with directly through state 3's exit.
      if (s == 10) family_a_exit_state3(body);
      family_a_request_state(header, 0);
      return 1;
    default: return 0;
  }
}

uint32_t end_state(uint32_t header, uint32_t handle, uint32_t body, int16_t s, uint32_t id, uint32_t data) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  switch (s) {
    // Acts on entry alone and sets no timer of its own; states 13 and 14 make the same call only
    // once their timer has run out.
    case 12:
      if (id != MSG_STATE_ENTER) return 0;
      entity_timer_damage(handle, body);
      return 1;
    case 13:
    case 14:
      if (id == MSG_STATE_ENTER) {
        const int32_t t = entity_on_state_enter(handle, body, 0, 0);
        // The time returned by the entry call and the class's extra time add up: 1000 and 500 give
        // a wait of 1500 ms.
        guest_ref<InstanceHeader>(header).timer_ms = t + static_cast<int32_t>(death_extra_ms(body));
      } else if (id == MSG_TIMER) {
        entity_timer_damage(handle, body);
      } else if (id == MSG_DAMAGE) {
        // The result is ignored on purpose of the flow: the entity is already in a death state, so
        // a further killing hit requests no new one.
        entity_apply_damage(handle, body, data);
      } else {
        return 0;
      }
      return 1;
    case 15:
      // A stopover on the way to state 12: entry updates the player's view first, while a timer
      // message repeats the request without that update.
      if (id == MSG_STATE_ENTER) family_a_final_view_update(body);
      else if (id != MSG_TIMER) return 0;
      family_a_request_state(header, 12);
      return 1;
    default:  // 16, the stop state
      switch (id) {
        case MSG_STATE_ENTER: {
          family_a_enter_state16(header, body, handle);
          FamilyABody& b = family_a_body(body);
          b.base.position.y = (F87(b.base.position.y) + F87(K_TURN_WITH())).to_float();
          // The stop clip and effects wait for this timer; family_a_timer_state16 starts them, and
          // the tick routine is installed only after that.
          guest_ref<InstanceHeader>(header).timer_ms = FAMILY_A_STOP_TIMER_MS;
          return 1;
        }
        case MSG_TIMER:
          family_a_timer_state16(body);
          h.tick = guest_addr::family_a_tick_c;
          return 1;
        case MSG_STATE_EXIT: family_a_exit_state16(body); return 1;
        case MSG_DESTROY:
          family_a_exit_state16(body);
          family_a_on_destroy(header, handle, body);
          return 1;
        default: return 0;
      }
  }
}

// Construction and initialisation are handled in this state alone. Activation only records the
// flag here, because the aim nodes belong to states 0 and 1.
uint32_t default_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  FamilyABody& b = family_a_body(body);
  switch (id) {
    case MSG_CONSTRUCT: family_a_construct(body, handle); return 1;
    case MSG_INIT: family_a_init(handle, body, header, data); return 1;
    case MSG_DESTROY: family_a_on_destroy(header, handle, body); return 1;
    case MSG_BEHAVIOUR_REPORT: entity_update_unit_flags(handle, body, data); return 1;
    case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
    case MSG_ANIM_START: {
      uint32_t animation = 0;
      // Missing data is logged and starts nothing, but the message still counts as handled.
      if (data_word(data, id, animation)) entity_anim_start(b.base.model, animation, FAMILY_A_ANIM_BLEND_MS);
      return 1;
    }
    case MSG_ACTIVATE: b.base.flags |= ENTITY_FLAG_RUN_FLAGGED; return 1;
    case MSG_DEACTIVATE: b.base.flags &= ~ENTITY_FLAG_RUN_FLAGGED; return 1;
    default: return entity_default_case("FAMILY_A", handle, body, id, data);
  }
}

}  // namespace

// The code travels by address, in a four-byte word of this call's own frame, so it is valid only
// until send_message returns.
void family_a_send_link(uint32_t handle, uint32_t body, uint32_t code) {
  GuestStackFrame frame;
  const uint32_t word = frame.alloc<uint32_t>();
  if (word == 0) return;  // no room for the code (logged): the player object is not told
  guest_write<uint32_t>(word, code);
  send_message(MSG_LINK, handle, family_a_body(body).base.player_object, word, 4);
}

uint32_t family_a_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const MessageRecord& m = guest_ref<MessageRecord>(message);
  const uint32_t id = m.id, sender = m.sender;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // Only the low 16 bits count and they are read as signed, so 0xFFFF becomes -1. The default
  // state is tested before the ranges, and a state outside 0 to 16 handles nothing.
  const int16_t s = static_cast<int16_t>(state);
  if (s == DEFAULT_STATE) return default_state(header, handle, body, id, data);
  if (s >= 0 && s <= 3) return steady_state(header, handle, body, s, id, sender, data);
  if (s >= 4 && s <= 11) return transition_state(header, handle, body, s, id, data);
  if (s >= 12 && s <= 16) return end_state(header, handle, body, s, id, data);
  return 0;
}
