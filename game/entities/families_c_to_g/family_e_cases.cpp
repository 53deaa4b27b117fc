// Family E message cases: the slot's construction and the entity's tear-down, the mode and
// weapon-set changes, the aim rig raised and lowered with its animation, the halt state and the
// stop asked from outside, and the hand-over to the unit record.
#include "game/control_pipelines/control_pipelines.h"
#include "game/drawable_kinds/attached_shapes.h"
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_e_constants.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {

// Works on the instance body and on the class record whose address family_e_construct stores in
// it; the other routines reach animations and the mode block through that word, so construction
// has to come first. A mode request clears the outgoing mode's effects and then asks for the next
// state. Choosing weapon set 0 or 1 changes the fire routine and both supply words together and
// re-arms a raised aim rig, whose raised state is the run flag in the entity head. The halt state
// borrows mode 0's block and is open only to a class whose record has a halt animation.
EntityBase& head_of(uint32_t body) { return family_e_body(body).head; }
// Null when the class had no data at construction, so callers test the result before reading an
// animation.
FamilyEClassRecord* record_of(uint32_t body) {
  const uint32_t r = family_e_body(body).class_record;
  return r ? &guest_ref<FamilyEClassRecord>(r) : nullptr;
}

// When the model gives no channel the animation is simply not played; nothing is reported to the
// caller.
void start_channel(uint32_t model, uint32_t anim, uint32_t priority) {
  if (const uint32_t ch = model_play_anim(model, priority)) {
    AnimChannel& c = guest_ref<AnimChannel>(ch);
    c.animation = anim;
    c.flags = FAMILY_E_CHANNEL_START;
    c.blend_in = FAMILY_E_BLEND_MS;
  }
}

// The channel that plays `anim` fades out over the blend time; one no longer playing is left.
void fade_channel(uint32_t model, uint32_t anim) {
  const uint32_t ch = model_find_anim_channel(model, anim);
  if (!ch) return;
  // The locked OR adds the fade bit without losing other flag bits that change at the same moment.
  locked_or32(ch + static_cast<uint32_t>(offsetof(AnimChannel, flags)), FAMILY_E_CHANNEL_FADE);
  AnimChannel& c = guest_ref<AnimChannel>(ch);
  c.blend_out = FAMILY_E_BLEND_MS;
  // The end is an absolute clock time: with a blend of 200 ms, a fade begun at 10000 ends at
  // 10200.
  c.end_time = static_cast<uint32_t>(game_clock_ms()) + FAMILY_E_BLEND_MS;
}

// Zeroing each handle matters as much as destroying the object: family_e_surface_callback spawns
// an effect only into a slot that holds 0.
void destroy_effects(uint32_t body, int count) {
  for (int i = 0; i < count; ++i) {
    destroy_object(family_e_body(body).mode_effects[i]);
    family_e_body(body).mode_effects[i] = 0;
  }
}

// The first word of a weapon's body is taken as its class data.
uint32_t class_data_of(uint32_t weapon) {
  const uint32_t wb = resolve_handle(weapon);
  return wb ? guest_read<uint32_t>(wb) : 0;
}

}  // namespace

// ---------------------------------------------------------------- construction, destruction
void family_e_construct(uint32_t handle, uint32_t body) {
  // The record is 0 for a class that was not registered or got no memory; the entity then stays
  // without a model.
  const uint32_t record = family_e_class_record(handle_class(handle));
  family_e_body(body).class_record = record;
  if (!record) return;
  const FamilyEClassRecord& r = guest_ref<FamilyEClassRecord>(record);
  const uint32_t model = instantiate_resource(r.template_model);
  head_of(body).model = model;
  // The ground shape under the entity: twice the model's height across, at its feet.
  const uint32_t height_at = r.mode0_block.collision_radius;
  // The block word holds the address of the height, not the height itself, and a zero address
  // counts as height 0. With height 1.5 and the entity at y 10, the shape is placed at y 8.5 with
  // size 3.
  const F87 h = F87(height_at ? guest_read<float>(height_at) : 0.0f);
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  const Vec3 p = head_of(body).position;
  guest_write(point, Vec3{p.x, (F87(p.y) - h).to_float(), p.z});
  ssh_spawn_attached(terrain_resource(), model, (F87(2.0f) * h).to_float(), FAMILY_E_SSH_RANGE, point,
                     FAMILY_E_SSH_ANGLE, FAMILY_E_SSH_SECOND_ANGLE);
}

void family_e_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  FamilyEBody& b = family_e_body(body);
  // One list serves both classes: the single weapons belong to class 35, the pairs to class 24,
  // the launcher to both.
  uint32_t* weapons[] = {&b.set0_weapon,         &b.set1_weapon,         &b.launcher,           &b.set0_weapon_pair[0],
                         &b.set0_weapon_pair[1], &b.set1_weapon_pair[0], &b.set1_weapon_pair[1]};
  for (uint32_t* w : weapons) {
    destroy_object(*w);
    *w = 0;
  }
  destroy_effects(body, 3);
  entity_destroy_members(handle, body);
  // The tick word goes last, once weapons, effects and members are gone, so the emptied body is
  // not ticked again.
  guest_ref<InstanceHeader>(header).tick = 0;
}

// ---------------------------------------------------------------- mode requests
void family_e_destroy_two_effects(uint32_t, uint32_t body) { destroy_effects(body, 2); }
// Requests out of modes 1 and 2 clear all three slots; out of mode 0 the first two are enough,
// since the surface callback fills no others.
void family_e_destroy_three_effects(uint32_t, uint32_t body) { destroy_effects(body, 3); }

// Null data reads as -1. That, a request for mode 0 itself and any other value are dropped before
// the effects are touched, so an ignored request leaves the running mode intact.
void family_e_mode_request_0(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  const int32_t m = data ? guest_read<int32_t>(data) : -1;
  const bool sister = handle_class(handle) == FAMILY_E_SISTER_SLOT;
  // Class 24 has no way into mode 1 from mode 0: both requests take it to mode 2.
  int16_t next = -1;
  if (m == 1) next = sister ? FAMILY_E_MODE1 : FAMILY_E_MODE2;
  else if (m == 2) next = FAMILY_E_MODE2;
  if (next < 0) return;
  family_e_destroy_two_effects(handle, body);
  single_class_request_state(header, next);
}

void family_e_mode_request_1(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  const int32_t m = data ? guest_read<int32_t>(data) : -1;
  if (m != 0 && m != 2) return;
  family_e_destroy_three_effects(handle, body);
  // Only 0 and 2 get this far, and the mode numbers equal the state numbers, so the cast loses
  // nothing.
  single_class_request_state(header, static_cast<int16_t>(m));
}

void family_e_mode_request_2(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  const int32_t m = data ? guest_read<int32_t>(data) : -1;
  // Mode 1 is open to class 35 alone: a request for 1 moves it there, while class 24 stays in mode
  // 2 with its effects.
  if (m != 0 && !(m == 1 && handle_class(handle) == FAMILY_E_SISTER_SLOT)) return;
  family_e_destroy_three_effects(handle, body);
  single_class_request_state(header, static_cast<int16_t>(m));
}

// ---------------------------------------------------------------- weapon sets
void family_e_select_weapon_set(uint32_t handle, uint32_t body, uint32_t data) {
  // Null data gives -1, which selects no set. The weapon-set cycle of class 35 runs 0, 1, 2, and
  // its 2 ends in the same branch.
  const int32_t w = data ? guest_read<int32_t>(data) : -1;
  FamilyEBody& b = family_e_body(body);
  // Asking for the current set changes nothing, so the rig's animation is not restarted.
  if (w == b.weapon_set) return;
  const bool player_kind = handle_class(handle) == FAMILY_E_PLAYER_SLOT;
  if (w == 0 || w == 1) {
    // For class 24 the first weapon of the pair supplies the class data for both.
    const uint32_t weapon = w == 0 ? (player_kind ? b.set0_weapon_pair[0] : b.set0_weapon)
                                   : (player_kind ? b.set1_weapon_pair[0] : b.set1_weapon);
    // A weapon that is gone gives no class data (0), as one that could not be made at set-up.
    const uint32_t weapon_data = class_data_of(weapon);
    const uint32_t launcher_data = class_data_of(b.launcher);
    FamilyEBody& c = family_e_body(body);
    c.head.primary_supply_word = weapon_data;
    c.head.secondary_supply_word = launcher_data;
    c.head.fire_routine = w == 0 ? family_e_fire_set0_routine_word() : family_e_fire_set1_routine_word();
  } else {
    // With no set only the fire routine goes; the supply words keep the data of the set before.
    b.head.fire_routine = 0;
  }
  // Stored before the rig is touched, because family_e_aim_rig_on reads it to decide how many aim
  // records to switch on.
  family_e_body(body).weapon_set = w;
  if (family_e_body(body).head.flags & ENTITY_FLAG_RUN_FLAGGED) {
    // Lowering first clears all three records. Going from set 0 to set 1 would otherwise leave
    // records 1 and 2 active.
    family_e_aim_rig_off(body);
    family_e_aim_rig_on(body);
  }
}

// ---------------------------------------------------------------- the aim rig
void family_e_start_aiming(uint32_t body) {
  // The flag guards against a second start, which would open another channel for the same
  // animation.
  if (head_of(body).flags & ENTITY_FLAG_RUN_FLAGGED) return;
  head_of(body).flags |= ENTITY_FLAG_RUN_FLAGGED;
  family_e_aim_rig_on(body);
}

void family_e_stop_aiming(uint32_t body) {
  if (!(head_of(body).flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  head_of(body).flags &= ~ENTITY_FLAG_RUN_FLAGGED;
  family_e_aim_rig_off(body);
}

void family_e_aim_rig_on(uint32_t body) {
  const FamilyEClassRecord* r = record_of(body);
  const uint32_t model = head_of(body).model;
  start_channel(model, r ? r->aim_anim : 0, FAMILY_E_AIM_PRIORITY);
  const int32_t set = family_e_body(body).weapon_set;
  // Set 0 turns all three nodes and set 1 only the first, matching the targets family_e_aim sets;
  // with no set the animation plays but no node is turned.
  const int32_t records = set == 0 ? 3 : set == 1 ? 1 : 0;
  for (int32_t i = 0; i < records; ++i) model_set_aim_active(model, i, 1);
}

void family_e_aim_rig_off(uint32_t body) {
  const FamilyEClassRecord* r = record_of(body);
  const uint32_t model = head_of(body).model;
  if (r) fade_channel(model, r->aim_anim);
  // Clears all three whatever the set, since weapon_set may already name the new one.
  for (int32_t i = 0; i < 3; ++i) model_set_aim_active(model, i, 0);
}

// ---------------------------------------------------------------- the halt state
void family_e_halt_enter(uint32_t header, uint32_t handle, uint32_t body) {
  const FamilyEClassRecord* r = record_of(body);
  if (!r || !r->halt_anim) {
    single_class_request_state(header, FAMILY_E_MODE0);  // class 35 has no halt: back to mode 0
    return;
  }
  EntityBase& e = head_of(body);
  e.class_block = family_e_mode_block_addr(family_e_body(body).class_record, 0);
  // If the previous motion flags still hold this bit, the surface callback installed below sees it
  // fall and destroys the two mode-0 effects.
  e.motion_flags &= ~MOTION_FLAG_FULL_DRIVE;
  e.flags &= ~(ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER | ENTITY_FLAG_NO_GRAVITY);
  e.flags |= FAMILY_E_HALT_FLAGS_SET;
  e.motion_routine = guest_addr::motion_update_callback;
  e.after_motion_routine = family_e_surface_callback_routine_word();
  e.flagged_routine = 0;
  // An empty phase slot ends the weapon-set cycling while halted.
  e.phase_routine = 0;
  send_message_word(MSG_LINK, handle, e.player_object, 0);
  // The link message may have moved the entity: its body is found again.
  if (!(body = resolve_handle(handle))) return;
  family_e_body(body).track_target = 0;
  start_channel(head_of(body).model, record_of(body) ? record_of(body)->halt_anim : 0, FAMILY_E_HALT_PRIORITY);
  // Halt runs on the general entity tick. It is installed last, so an entity lost during the link
  // message never gets it.
  guest_ref<InstanceHeader>(header).tick = entity_tick_callback_routine_word();
}

void family_e_halt_leave(uint32_t body) {
  if (const FamilyEClassRecord* r = record_of(body)) fade_channel(head_of(body).model, r->halt_anim);
  family_e_aim_rig_off(body);
  model_demote_first_channel(head_of(body).model);
}

void family_e_stop_motion(uint32_t entity) {
  const uint32_t body = resolve_handle(entity);
  if (!body) return;
  const FamilyEClassRecord* r = record_of(body);
  if (!r || !r->halt_anim) return;  // class 35: nothing at all, not even the global factor
  EntityBase& e = head_of(body);
  e.velocity = {0, 0, 0};
  e.angular_velocity = {0, 0, 0};
  e.push_ticks = 0;
  set_global_factor(0.0f);
  // Only records the wish; the state itself is not changed here.
  family_e_body(body).stop_requested = 1;
}

// ---------------------------------------------------------------- the unit record
void family_e_unit_callback(uint32_t handle, uint32_t body, uint32_t data) {
  // An entity without a unit record drops the message.
  if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
}
