// Family A phase routines: the short timed actions of the phase slot that a phase request (flag
// 0x20) starts: state 0's exit from mode 2, state 1's pick-up and put-down of a prop, state 2's
// phase shot and state 3's request for state 11. Flag 0x40 is held while an action runs.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entities/family_a/family_a_class_record.h"
#include "game/level_script/level_script.h"
#include "game/level_script/prop_records.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "runtime/guest_cpu.h"

GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_PHASE_ROUTINES)

uint32_t family_a_set_param_word(uint32_t body, uint32_t word) {
  const uint32_t params = family_a_body(body).set_params;
  return params ? guest_read<uint32_t>(params + 4 * word) : 0;
}

float family_a_set_param(uint32_t body, uint32_t word) {
  const uint32_t at = family_a_set_param_word(body, word);
  return at ? guest_read<float>(at) : 0.0f;
}

namespace {

void clear_flags(uint32_t body, uint32_t mask) { family_a_body(body).base.flags &= ~mask; }
void request_code(uint32_t handle, uint32_t code) { send_message_word(MSG_MODE_REQUEST, handle, handle, code); }

int32_t set_param(uint32_t body, uint32_t word) {
  const uint32_t at = family_a_set_param_word(body, word);
  return at ? guest_read<int32_t>(at) : 0;
}

// The carry clips of the current motion set (the set asset record the class block points to).
uint32_t carry_clip(uint32_t body, bool carrying) {
  const uint32_t block = family_a_body(body).base.class_block;
  const uint32_t asset = block ? guest_ref<EntityClassBlock>(block).motion_anim_set : 0;
  return asset ? guest_read<uint32_t>(asset + (carrying ? FAMILY_A_CARRY_CLIP_DOWN : FAMILY_A_CARRY_CLIP_UP)) : 0;
}

// Counts a countdown down by one step; true when it has just run out (passed below 0).
bool count_down(int32_t& countdown) {
  if (countdown <= 0) return false;
  countdown -= FAMILY_A_STEP_MS;
  return countdown < 0;
}

// The pick-up or put-down at the carry action's moment.
void carry_moment(uint32_t handle, uint32_t body) {
  GuestStackFrame frame;
  if (const uint32_t prop = family_a_body(body).base.notify_target) {
    const uint32_t answer = frame.alloc<uint32_t>();
    if (!answer) return;  // no room for the answer (logged): the prop stays carried
    guest_write<uint32_t>(answer, 0);
    if (send_message(MSG_SALVO_REQUEST, handle, prop, answer, 4) && guest_read<uint32_t>(answer))
      family_a_body(body).base.notify_target = 0;
    return;
  }
  // The search point is the carrying node's world position; an entity without a model (whose node
  // gives no position) searches around its own position rather than around stale stack words.
  const uint32_t rotation = frame.alloc<Mat3>(), point = frame.alloc<Vec3>();
  if (frame.refused()) return;  // no room for the search point (logged): nothing is picked up
  guest_write(point, family_a_body(body).base.position);
  model_get_node_world(family_a_body(body).base.model, family_a_node(body, FAMILY_A_NODE_CARRY), rotation, point);
  const uint32_t prop = find_nearest_prop(point, family_a_set_param(body, FAMILY_A_PARAM_CARRY_REACH));
  if (!prop) return;
  // The prop is offered the pick-up at the carrying node; it answers when it has attached itself.
  const uint32_t record = frame.alloc<PropLinkRecord>();
  if (!record) return;  // no room for the offer (logged): the prop is not offered the pick-up
  const uint32_t node = handle_class(prop) == 1 ? FAMILY_A_NODE_CARRY_SLOT1 : FAMILY_A_NODE_CARRY;
  guest_write(record, PropLinkRecord{handle, family_a_node(body, node), 0});
  if (send_message(MSG_LINK, handle, prop, record, sizeof(PropLinkRecord)) && guest_ref<PropLinkRecord>(record).result)
    family_a_body(body).base.notify_target = prop;
}

}  // namespace

void family_a_phase_mode2_exit(uint32_t handle, uint32_t phase) {
  if (phase == 0) return;
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  FamilyABody& b = family_a_body(body);
  if (b.base.mode != 2 || !b.weapon_mount) {
    clear_flags(body, ENTITY_FLAG_PHASE_BOTH);
    request_code(handle, FAMILY_A_REQUEST_TURN);
    return;
  }
  if (!(b.base.flags & ENTITY_FLAG_PHASE_AFTER)) {
    b.base.flags |= ENTITY_FLAG_PHASE_AFTER;
    b.countdown_a_ms = FAMILY_A_MODE2_EXIT_MS;
    family_a_nodes_a_off(body);
    model_play_anim_once(b.base.model, family_a_class_clip(body, FAMILY_A_CLIP_MODE2_EXIT), FAMILY_A_MODE2_EXIT_BLEND,
                         FAMILY_A_PHASE_CLIP_PRIORITY);
    return;
  }
  if (!count_down(b.countdown_a_ms)) return;
  family_a_set_mode(handle, 0);
  clear_flags(body, ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER);
  switch (family_a_body(body).mode2_request) {
    case 0: {
      const uint32_t code = (family_a_body(body).base.flags & ENTITY_FLAG_NO_GRAVITY) ? 7 : 1;
      send_message_word(MSG_LINK, handle, family_a_body(body).base.player_object, code);
      family_a_body(body).base.flags |= ENTITY_FLAG_FAMILY_A_STATE;
      break;
    }
    case 1: request_code(handle, 1); break;
    case 2: request_code(handle, 2); break;
    default: break;
  }
}

void family_a_phase_carry(uint32_t handle, uint32_t phase) {
  if (phase == 1) return;
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  FamilyABody& b = family_a_body(body);
  if (!(b.base.flags & ENTITY_FLAG_PHASE_AFTER)) {
    b.base.flags |= ENTITY_FLAG_PHASE_AFTER;
    b.countdown_a_ms = set_param(body, FAMILY_A_PARAM_CARRY_MOMENT);
    b.countdown_b_ms = set_param(body, FAMILY_A_PARAM_CARRY_LENGTH);
    model_play_anim_once(b.base.model, carry_clip(body, b.base.notify_target != 0), FAMILY_A_CARRY_BLEND,
                         FAMILY_A_PHASE_CLIP_PRIORITY);
    return;
  }
  if (count_down(b.countdown_a_ms)) carry_moment(handle, body);
  if (count_down(family_a_body(body).countdown_b_ms)) clear_flags(body, ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER);
}

void family_a_phase_fire(uint32_t handle, uint32_t phase) {
  if (phase == 0) return;
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  FamilyABody& b = family_a_body(body);
  if (b.base.flags & ENTITY_FLAG_PHASE_BOTH) {
    b.base.flags = (b.base.flags | ENTITY_FLAG_PHASE_AFTER) & ~ENTITY_FLAG_PHASE_BOTH;
    family_a_shot(b.weapons[6], body, F87(1.0f), 0, 0, 1.0f);
    family_a_vibrate_player(body, FAMILY_A_PHASE_SHOT_VIBRATION);
  }
  FamilyABody& after = family_a_body(body);
  if (after.base.flags & ENTITY_FLAG_PHASE_AFTER) {
    after.countdown_b_ms -= FAMILY_A_STEP_MS;
    if (after.countdown_b_ms <= 0) clear_flags(body, ENTITY_FLAG_PHASE_AFTER);
  }
}

void family_a_phase_request_state(uint32_t handle, uint32_t phase) {
  if (phase == 0) return;
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  clear_flags(body, ENTITY_FLAG_PHASE_BOTH);
  request_code(handle, 0);
}
