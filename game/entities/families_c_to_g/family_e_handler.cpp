// Family E message handler and states: the dispatcher of both classes over DEFAULT_STATE, the
// three movement modes, the dying state and the halt state.
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_e_constants.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"

namespace {

// Picks a handler by state number, then by message id, and hands the work to the family's routines
// or the common entity services. A listed id answers 1 and an unlisted one 0, except in the
// default state, which returns what the common entity case returns. Construction and set-up arrive
// in the default state, and set-up requests one of the modes. In a mode, damage can request the
// dying state. The aim rig is lowered both on leaving a mode and on destruction within one.
EntityBase& head_of(uint32_t body) { return family_e_body(body).head; }

uint32_t default_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_CONSTRUCT: family_e_construct(handle, body); return 1;
    case MSG_INIT: family_e_init(header, handle, body, data); return 1;
    case MSG_DESTROY: family_e_destroy(header, handle, body); return 1;
    default: return entity_default_case("ENTITY", handle, body, id, data);
  }
}

void lower_rig(uint32_t body) {
  family_e_aim_rig_off(body);
  model_demote_first_channel(head_of(body).model);
}

// States 0, 1 and 2 handle the same messages; entering, the mode request and the link code
// depend on the mode.
uint32_t mode_state(int16_t mode, uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t sender,
                    uint32_t data) {
  // The callers pass just the three mode states, so the final else of each chain stands for mode
  // 2.
  switch (id) {
    case MSG_STATE_ENTER:
      if (mode == FAMILY_E_MODE0) family_e_enter_mode0(handle, header, body);
      else if (mode == FAMILY_E_MODE1) family_e_enter_mode1(handle, header, body);
      else family_e_enter_mode2(handle, header, body);
      return 1;
    case MSG_STATE_EXIT: lower_rig(body); return 1;
    case MSG_DESTROY:
      // Destruction inside a mode does the exit work itself. The rig is lowered first because that
      // works through the body and its model.
      lower_rig(body);
      family_e_destroy(header, handle, body);
      return 1;
    case MSG_MODE_REQUEST:
      if (mode == FAMILY_E_MODE0) family_e_mode_request_0(header, handle, body, data);
      else if (mode == FAMILY_E_MODE1) family_e_mode_request_1(header, handle, body, data);
      else family_e_mode_request_2(header, handle, body, data);
      return 1;
    // The state number is used directly as the table index, so the mode states must stay 0, 1 and
    // 2. The table differs from the one used on entry: mode 2 announces 3 when entered but answers
    // a link with 7.
    case MSG_LINK: entity_on_1000_link(handle, sender, FAMILY_E_LINK_CODES[mode]); return 1;
    case MSG_SET_WEAPON_MODE: family_e_select_weapon_set(handle, body, data); return 1;
    case MSG_UNIT_CALLBACK: family_e_unit_callback(handle, body, data); return 1;
    case MSG_DAMAGE:
      // A nonzero result from the damage service is what requests the dying state; otherwise the
      // mode carries on.
      if (entity_apply_damage(handle, body, data)) single_class_request_state(header, FAMILY_E_DYING);
      return 1;
    case MSG_ACTIVATE: family_e_start_aiming(body); return 1;
    case MSG_DEACTIVATE: family_e_stop_aiming(body); return 1;
    case MSG_BEHAVIOUR_REPORT: entity_update_unit_flags(handle, body, data); return 1;
    case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
    // The animation word is read at the class record's address plus the offset of its anims plus
    // the offset of slot 30. Without a class record nothing is played.
    case MSG_PLAY_ACTION_ANIM:
      // Class 35 plays the set's class animation; class 24 takes the message and does nothing.
      if (handle_class(handle) == FAMILY_E_SISTER_SLOT)
        if (const uint32_t r = family_e_body(body).class_record)
          model_play_anim_once_partial(head_of(body).model,
                                       guest_read<uint32_t>(r + static_cast<uint32_t>(offsetof(FamilyEClassRecord, anims)) +
                                                            motion_anim_slot_offset(FAMILY_E_CLASS_ANIM)),
                                       FAMILY_E_BLEND_MS, FAMILY_E_CLASS_ANIM_PRIORITY);
      return 1;
    default: return 0;
  }
}

// Damage is still applied here, but its result is dropped, so a further hit does not request this
// state again. Nothing touches the aim rig, since leaving a mode has its own case for that.
uint32_t dying_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER: {
      const int32_t d = entity_on_state_enter(handle, body, 0, 0);
      // The extra dying time of the current class block (the entity head may have moved: found again).
      const uint32_t b = resolve_handle(handle);
      // The block's state_timer_ms entry holds the address of the time, not the time itself, hence
      // two reads. A missing entity, block or address counts as 0 extra: with d = 2000 and a
      // stored 500 the timer becomes 2500, and without the address it stays 2000.
      const uint32_t block = b ? head_of(b).class_block : 0;
      const uint32_t extra_at = block ? guest_ref<EntityClassBlock>(block).state_timer_ms : 0;
      guest_ref<InstanceHeader>(header).timer_ms = d + (extra_at ? guest_read<int32_t>(extra_at) : 0);
      return 1;
    }
    case MSG_DAMAGE: entity_apply_damage(handle, body, data); return 1;
    case MSG_TIMER: entity_timer_damage(handle, body); return 1;
    default: return 0;
  }
}

// The tick requests this state when stop_requested is set. Destruction must undo the halt as
// leaving does, before the family's destroy routine runs.
uint32_t halt_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id) {
  switch (id) {
    case MSG_STATE_ENTER: family_e_halt_enter(header, handle, body); return 1;
    case MSG_STATE_EXIT: family_e_halt_leave(body); return 1;
    case MSG_DESTROY:
      family_e_halt_leave(body);
      family_e_destroy(header, handle, body);
      return 1;
    default: return 0;
  }
}

}  // namespace

uint32_t family_e_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const MessageRecord& m = guest_ref<MessageRecord>(message);
  // Id and sender are copied out before a case runs, so the handlers do not depend on the message
  // record afterwards.
  const uint32_t id = m.id, sender = m.sender;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE: return default_state(header, handle, body, id, data);
    case FAMILY_E_MODE0:
    case FAMILY_E_MODE1:
    case FAMILY_E_MODE2: return mode_state(static_cast<int16_t>(state), header, handle, body, id, sender, data);
    case FAMILY_E_DYING: return dying_state(header, handle, body, id, data);
    case FAMILY_E_HALT: return halt_state(header, handle, body, id);
    default: return 0;
  }
}
