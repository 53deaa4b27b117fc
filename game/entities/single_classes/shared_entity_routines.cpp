// Shared entity routines: the fade-out that ends an entity, the tear-down of the child objects a
// class keeps in its fields (one helper for any list of fields in its order), the hand-over of a
// message to the unit record's callback, the switching of the model's two node overrides, and the
// aim routine of the classes with three aimable parts, and the effect and sound that some classes
// switch on and off on request.
#include <cstdint>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/message_ids.h"
#include "game/resources/anim_clip_type.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/entities/single_classes/single_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

// The value a class block entry points to (0 when the entry or the block is missing).
int32_t block_int(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = entity_at(body).class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? guest_read<int32_t>(at) : 0;
}

// The five fields +0x26C..+0x27C, and the two further ones the seven-child classes keep first.
constexpr uint16_t FIVE[] = {0x26C, 0x270, 0x274, 0x278, 0x27C};
constexpr uint16_t SEVEN[] = {0x280, 0x284, 0x26C, 0x270, 0x274, 0x278, 0x27C};
constexpr uint16_t ONE[] = {0x26C};

void switch_parts(uint32_t body, uint32_t on) {
  const uint32_t model = entity_at(body).model;
  model_set_aim_active(model, 0, on);
  model_set_aim_active(model, 1, on);
}

}  // namespace

void entity_destroy_fields(uint32_t header, uint32_t handle, uint32_t body, const uint16_t* offsets, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t at = body + offsets[i];
    const uint32_t child = guest_read<uint32_t>(at);
    destroy_object(child);  // a 0 handle is ignored
    guest_write<uint32_t>(at, 0);
  }
  entity_destroy_members(handle, body);
  guest_ref<InstanceHeader>(header).tick = 0;
}

void entity_destroy_child(uint32_t header, uint32_t handle, uint32_t body) {
  entity_destroy_fields(header, handle, body, ONE, 1);
}

void entity_destroy_five_children(uint32_t header, uint32_t handle, uint32_t body) {
  entity_destroy_fields(header, handle, body, FIVE, 5);
}

void entity_destroy_seven_children(uint32_t header, uint32_t handle, uint32_t body) {
  entity_destroy_fields(header, handle, body, SEVEN, 7);
}

int32_t single_class_play_posture(uint32_t slot, uint32_t body, uint32_t k) {
  const uint32_t data = single_class_data(slot);
  const uint32_t anim = data ? single_state_anim(data, k) : 0;
  model_play_anim_ex(entity_at(body).model, anim, 0, 250, 1, 0);
  return anim ? vmf_duration(anim) : 0;
}

uint32_t single_class_posture_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data,
                                   int16_t wreck, void (*parts_off)(uint32_t body)) {
  switch (id) {
    case MSG_DAMAGE:
      if (entity_apply_damage(handle, body, data)) single_class_request_state(header, wreck);
      return 1;
    case MSG_DESTROY:
      parts_off(body);
      entity_destroy_child(header, handle, body);
      return 1;
    case MSG_UNIT_CALLBACK: entity_actor_info_callback(body, data); return 1;
    default: return 0;
  }
}

uint32_t single_class_wreck_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      guest_ref<InstanceHeader>(header).timer_ms =
          entity_on_state_enter(handle, body, 0, 0) + block_int(body, &EntityClassBlock::state_timer_ms);
      return 1;
    case MSG_DAMAGE: entity_apply_damage(handle, body, data); return 1;
    case MSG_TIMER: entity_timer_damage(handle, body); return 1;
    default: return 0;
  }
}

void entity_start_model_timed_mode(uint32_t header, uint32_t body) {
  const uint32_t model = entity_at(body).model;
  // Out of the query tree: ray casts and sweeps no longer meet the dying entity; it is still drawn.
  instance_modify_flags(model, 0x10, 0);
  const int32_t t = block_int(body, &EntityClassBlock::timed_mode_ms);
  model_fade_out(model, static_cast<uint32_t>(t));
  // One update step past the fade, so the timer runs out on the first update after it ends.
  guest_ref<InstanceHeader>(header).timer_ms = t + SINGLE_UPDATE_STEP_MS;
}

uint32_t entity_actor_info_callback(uint32_t body, uint32_t data) {
  const uint32_t index = static_cast<uint32_t>(entity_at(body).actor_info_index);
  if (index >= ACTOR_INFO_RECORDS) return 0;  // unsigned: -1 is none too
  const uint32_t record = actor_info_by_index(ACTOR_INFO_TABLE_ADDR, index);
  return record ? call_instance_callback(record, body, data) : 0;
}

void entity_enable_model_parts(uint32_t body) {
  if (entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED) return;
  entity_at(body).flags |= ENTITY_FLAG_RUN_FLAGGED;
  switch_parts(body, 1);
}

void entity_disable_model_parts(uint32_t body) {
  if (!(entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  entity_at(body).flags &= ~ENTITY_FLAG_RUN_FLAGGED;
  switch_parts(body, 0);
}

void single_class_target_and_lead_aim(uint32_t handle, const int32_t* lead_records, size_t count) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = resolve_handle(linked_object_lookup(handle, body));
  if (!target) return;  // the parts keep their last target points
  const uint32_t model = entity_at(body).model;
  model_set_aim_target(model, 0, guest_field(target, &EntityBase::position));
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  entity_compute_aim_point(body, target, entity_weapon_speed(body), point);
  for (size_t i = 0; i < count; ++i) model_set_aim_target(model, lead_records[i], point);
}

void entity_slot18_aim(uint32_t handle) {
  static constexpr int32_t LEAD[] = {1, 2};
  single_class_target_and_lead_aim(handle, LEAD, 2);
}

void single_class_stop_switched_sound(const SwitchedEffect& e, uint32_t body) {
  if (const uint32_t sound = guest_read<uint32_t>(body + e.sound_field)) {
    sound_set_stop_positional(sound);
    guest_write<uint32_t>(body + e.sound_field, 0);
  }
}

void single_class_switch_effect(const SwitchedEffect& e, uint32_t body, uint32_t data, int32_t node, uint32_t sounds) {
  if (!data) {
    log_line("[SINGLE] message 1004 without its data word; ignored");
    return;
  }
  const uint32_t on = guest_read<uint32_t>(data);
  if (on > 1) return;  // any other switch word changes nothing
  if (const uint32_t effect = guest_read<uint32_t>(body + e.effect_field)) destroy_object(effect);
  guest_write<uint32_t>(body + e.effect_field, 0);
  if (!on || !sounds) {
    single_class_stop_switched_sound(e, body);
    return;
  }
  const uint32_t model = guest_ref<EntityBase>(body).model;
  guest_write<uint32_t>(body + e.effect_field, spawn_with_params(e.cls, model, node, 0, 0, 0, 0));
  // A running sound held from an earlier switch-on is replaced, not stopped: the instance picked
  // next takes the field.
  const uint32_t sound = round_robin_pick(sounds);
  guest_write<uint32_t>(body + e.sound_field, sound);
  update_sound_set(sound, guest_field(body, &EntityBase::position));
}

void single_class_destroy_switched(const SwitchedEffect& e, const uint16_t* fields, size_t count, uint32_t header,
                                   uint32_t handle, uint32_t body) {
  for (size_t i = 0; i < count; ++i) {
    destroy_object(guest_read<uint32_t>(body + fields[i]));
    guest_write<uint32_t>(body + fields[i], 0);
  }
  single_class_stop_switched_sound(e, body);
  entity_destroy_members(handle, body);
  guest_ref<InstanceHeader>(header).tick = 0;
}

void single_class_world_switch(uint32_t header, uint32_t switched, uint32_t data) {
  if (!data) return;
  const uint32_t w = guest_read<uint32_t>(data);
  const int32_t on = guest_read<int32_t>(switched);
  if (w == 1 && on == 0) single_class_request_state(header, SINGLE_SWITCHED_ON_STATE);
  else if (w != 1 && on != 0) single_class_request_state(header, SINGLE_SWITCHED_OFF_STATE);
}

uint32_t single_class_switched_default(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body,
                                       uint32_t id, uint32_t sender, uint32_t data, uint32_t switched) {
  switch (id) {
    case MSG_LINK: entity_on_1000_link(handle, sender, row.camera_code); return 1;
    case MSG_WORLD_SWITCH: single_class_world_switch(header, switched, data); return 1;
    default: return single_class_default_state(row, header, handle, body, id, data);
  }
}

bool single_class_aim_bodies(uint32_t handle, uint32_t& body, uint32_t& target) {
  body = resolve_cached(handle);
  target = body ? resolve_handle(linked_object_lookup(handle, body)) : 0;
  return body && target;
}
