// Family A message case routines: the construction of a new instance slot (the class record, the
// cue table, the slot's own model and its ssh instance), the tear-down of a destroyed object, the
// steady states' requests (message 1005), the exit work of the steady and stop states, the entry
// work of the transition, last-death and stop states, and the aim nodes with their clips
// (messages 1006 and 1007).
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/drawable_kinds/attached_shapes.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/entity_upper_calls.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// A sound of one of the record's sound-set lists, played at the entity's position.
void play_from(uint32_t body, uint32_t list_offset) {
  const uint32_t record = family_a_body(body).record;
  // Without a class record there is no list to pick from; the sum below would then be a bare
  // offset used as an address.
  if (!record) return;
  play_sound_set(round_robin_pick(record + list_offset), body + static_cast<uint32_t>(offsetof(EntityBase, position)));
}

// Gives an offset from the start of the class record, not an address; play_from adds the record.
// The two offsets in use fit this: 0x15FC - 0x14DC = 0x120, which is four lists of 0x48 bytes.
constexpr uint32_t LIST(uint32_t k) {
  return static_cast<uint32_t>(offsetof(FamilyAClassRecord, load.sound_lists) + k * sizeof(ResourceHandleList));
}
// The request sounds: the record's first list (+0x14DC) and its fifth (+0x15FC).
constexpr uint32_t REQUEST_SOUND_A = LIST(0), REQUEST_SOUND_B = LIST(4);

// Hit points equal to the floor do not count as above it. The test is a negated <= because every
// ordered comparison with a NaN is false, so a plain > would give the opposite answer for one.
bool hit_points_above_floor(uint32_t body) {
  // A NaN counts as above.
  return !(F87(family_a_body(body).base.hit_points) <= F87(K_FLOAT_ZERO()));
}

}  // namespace

// The steps depend on each other: the handle's class gives the record, the record gives the model,
// and the model and position give the ssh instance. The object slots are zeroed at the end because
// family_a_on_destroy takes any nonzero entry for an object it has to destroy.
void family_a_construct(uint32_t body, uint32_t handle) {
  const FamilyAClassRow* row = family_a_class_row(handle_class(handle));
  // This return comes before the first write to the body, so the slot keeps whatever it held.
  if (!row) {
    log_line("[FAMILY_A] family_a_construct: %08X is not of a family class; its slot stays empty", handle);
    return;
  }
  const uint32_t record = family_a_record_address(*row);
  family_a_body(body).record = record;
  family_a_body(body).base.speech_table = row->cue_table;
  const uint32_t model = instantiate_resource(guest_ref<FamilyAClassRecord>(record).class_model);
  family_a_body(body).base.model = model;
  // The ssh instance hangs below the entity by the class's height (block (mode 0, set 0) entry +0x30).
  const uint32_t height_at = guest_ref<FamilyAClassRecord>(record).block_m0_s0.collision_radius;
  const F87 height = height_at ? F87(guest_read<float>(height_at)) : F87(0.0f);
  // The point is handed over by guest address, so the frame has to stay in scope until
  // ssh_spawn_attached has returned.
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  uint32_t ssh = 0;  // without room for the hanging point (logged) the entity hangs no ssh instance
  if (!frame.refused()) {
    const Vec3 p = family_a_body(body).base.position;
    // Only y moves. With y = 10 and a height of 3 the point lies at y = 7, and the call below
    // receives twice the height, 6.
    guest_write(point, Vec3{p.x, (F87(p.y) - height).to_float(), p.z});
    ssh = ssh_spawn_attached(terrain_resource(), model, (height + height).to_float(), FAMILY_A_SSH_RANGE, point,
                             FAMILY_A_SSH_ANGLE, FAMILY_A_SSH_DISTANCE);
  }
  FamilyABody& b = family_a_body(body);
  b.ssh_instance = ssh;
  for (uint32_t& w : b.weapons) w = 0;
  for (uint32_t& e : b.effects) e = 0;
  b.weapon_mount = 0;
}

// Each handle is zeroed once its object is destroyed, so a second pass would not destroy the same
// object again. The weapons, effects, mount and sounds go before the members shared by all
// entities.
void family_a_on_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  for (uint32_t k = 0; k < 7; ++k)
    if (const uint32_t w = family_a_body(body).weapons[k]) {
      destroy_object(w);
      family_a_body(body).weapons[k] = 0;
    }
  for (uint32_t k = 0; k < 7; ++k)
    if (const uint32_t e = family_a_body(body).effects[k]) {
      destroy_object(e);
      family_a_body(body).effects[k] = 0;
    }
  if (const uint32_t mount = family_a_body(body).weapon_mount) {
    destroy_object(mount);
    family_a_body(body).weapon_mount = 0;
  }
  // No test is needed before these calls: family_a_stop_sound returns on an empty slot, as after a
  // steady state's exit has already stopped its sounds.
  family_a_stop_sound(body, FamilyASound::a);
  family_a_stop_sound(body, FamilyASound::b);
  family_a_stop_sound(body, FamilyASound::c);
  entity_destroy_members(handle, body);
  guest_ref<InstanceHeader>(header).tick = 0;
}

// Code 1 leads to state 5, code 2 to state 4 and code 3 to state 10. Other codes change no state.
void family_a_on_1005_state0(uint32_t header, uint32_t body, uint32_t code) {
  FamilyABody& b = family_a_body(body);
  // In mode 2 with a mount the phase routine acts on the code (a signed test: -1 is kept too).
  if (b.base.mode == 2 && b.weapon_mount && static_cast<int32_t>(code) < 3) {
    b.mode2_request = code;
    b.base.flags |= ENTITY_FLAG_PHASE_BOTH;
    return;
  }
  switch (code) {
    case 1:
      family_a_request_state(header, 5);
      play_from(body, REQUEST_SOUND_B);
      break;
    case 2:
      family_a_request_state(header, 4);
      play_from(body, REQUEST_SOUND_A);
      break;
    case 3:
      // Set before the request, because family_a_exit_state0 reads it to decide whether the node
      // clip and aim nodes stay on through state 10.
      family_a_body(body).keep_nodes = 1;
      family_a_request_state(header, 10);
      break;
    default: break;
  }
}

void family_a_on_1005_state1(uint32_t header, uint32_t body, uint32_t code) {
  const FamilyABody& b = family_a_body(body);
  // Any one of these refuses the request without a sound: the after-phase flag, a notify target,
  // or hit points at or below the floor.
  if ((b.base.flags & ENTITY_FLAG_PHASE_AFTER) || b.base.notify_target || !hit_points_above_floor(body)) return;
  if (code != 0 && code != 2) return;
  // Code 0 leads to state 6 and code 2 to state 7; both play from the same sound list.
  family_a_request_state(header, code == 0 ? 6 : 7);
  play_from(body, REQUEST_SOUND_A);
}

// Code 0 leads to state 8 and code 2 to state 9, each with its own sound list. Only the hit points
// can refuse here; the flag and notify target that block state 1 are not looked at.
void family_a_on_1005_state2(uint32_t header, uint32_t body, uint32_t code) {
  if (!hit_points_above_floor(body)) return;
  if (code == 0) {
    family_a_request_state(header, 8);
    play_from(body, REQUEST_SOUND_A);
  } else if (code == 2) {
    family_a_request_state(header, 9);
    play_from(body, REQUEST_SOUND_B);
  }
}

// ---------------------------------------------------------------- shared steps

void family_a_stop_sound(uint32_t body, FamilyASound which) {
  FamilyABody& b = family_a_body(body);
  // A reference to the body's own field, so the assignment below empties the slot itself and not a
  // copy.
  uint32_t& set = which == FamilyASound::a ? b.sound_a : which == FamilyASound::b ? b.sound_b : b.sound_c;
  if (!set) return;
  // The handle is saved first because the slot is emptied before the stop call, which still needs
  // it.
  const uint32_t handle = set;
  set = 0;
  if (which == FamilyASound::c) b.sound_c_playing = 0;
  sound_set_stop_positional(handle);
}

// Returns the address of the channel so that the caller can adjust it further, as
// family_a_nodes_b_on does with the weight, or 0 when the model gave no channel.
uint32_t family_a_start_clip(uint32_t model, uint32_t clip, uint32_t priority, uint32_t time) {
  const uint32_t c = model_play_anim(model, priority);
  if (!c) return 0;
  AnimChannel& ch = guest_ref<AnimChannel>(c);
  ch.animation = clip;
  // A plain assignment, so flags the channel held before are dropped. CHANNEL_TIMED is not among
  // the new ones; family_a_fade_clip adds it together with the end time.
  ch.flags = CHANNEL_PARTIAL | CHANNEL_BLEND_IN | CHANNEL_LOOPING;
  ch.blend_in = time;
  return c;
}

void family_a_fade_clip(uint32_t model, uint32_t clip) {
  const uint32_t c = model_find_anim_channel(model, clip);
  if (!c) return;
  AnimChannel& ch = guest_ref<AnimChannel>(c);
  // Added with OR, so the partial and looping flags set by family_a_start_clip stay.
  ch.flags |= CHANNEL_BLEND_OUT | CHANNEL_TIMED;
  ch.blend_out = FAMILY_A_ANIM_BLEND_MS;
  // The end lies exactly one fade length ahead, so the fade fills the rest of the clip: at clock
  // 5000 a length of 200 would end it at 5200.
  ch.end_time = static_cast<uint32_t>(game_clock_ms()) + FAMILY_A_ANIM_BLEND_MS;
}

void family_a_vibrate(uint32_t body) {
  const FamilyABody& b = family_a_body(body);
  if (!(b.base.flags & ENTITY_FLAG_PLAYER)) return;
  vibration_play(camera_get_port(b.base.player_object), FAMILY_A_VIBRATION_EFFECT, FAMILY_A_VIBRATION_SCALE);
}

uint32_t family_a_class_clip(uint32_t body, uint32_t k) {
  // A missing record gives 0, which family_a_enter_state16 reads as no clip. The index k is not
  // checked and must lie within class_clips.
  const uint32_t record = family_a_body(body).record;
  return record ? guest_ref<FamilyAClassRecord>(record).load.class_clips[k] : 0;
}

int32_t family_a_node(uint32_t body, uint32_t k) {
  // A missing record gives -1 here, not the 0 of family_a_class_clip, so the two results need
  // different tests.
  const uint32_t record = family_a_body(body).record;
  return record ? guest_ref<FamilyAClassRecord>(record).load.nodes[k] : -1;
}

// A substitute block wins over the record's grid, and with neither the old class_block stays. The
// set parameters come from the record in both cases, so a substituted block still runs with the
// record's own parameters.
void family_a_set_block(uint32_t body, uint32_t set) {
  FamilyABody& b = family_a_body(body);
  if (b.substitute_block) {
    b.base.class_block = FAMILY_A_SUBSTITUTE_BLOCKS_ADDR[set];
  } else if (b.record) {
    // A mode other than 1 or 2 is read as 0, so a stray value such as 5 selects the row of mode 0
    // instead of an offset outside the grid.
    const uint32_t mode = b.base.mode == 1 || b.base.mode == 2 ? b.base.mode : 0;
    b.base.class_block = b.record + family_a_block_offset(mode, set);
  }
  if (b.record) family_a_body(body).set_params = b.record + FAMILY_A_SET_PARAMS_OFFSET[set];
}

// ---------------------------------------------------------------- aim nodes

void family_a_nodes_a_on(uint32_t body) {
  // Entries 0 and 2 belong to this pair and entry 1 to the b pair. A change to the entries here
  // must be repeated in family_a_nodes_a_off, or an entry stays active.
  const uint32_t model = family_a_body(body).base.model;
  family_a_start_clip(model, family_a_class_clip(body, FAMILY_A_CLIP_NODES_A), FAMILY_A_NODE_CLIP_PRIORITY,
                      FAMILY_A_ANIM_BLEND_MS);
  model_set_aim_active(model, 0, 1);
  model_set_aim_active(model, 2, 1);
}

// Leaves ENTITY_FLAG_RUN_FLAGGED alone, so an exit routine can switch the nodes off while the flag
// still tells whether the entity is activated.
void family_a_nodes_a_off(uint32_t body) {
  const uint32_t model = family_a_body(body).base.model;
  family_a_fade_clip(model, family_a_class_clip(body, FAMILY_A_CLIP_NODES_A));
  model_set_aim_active(model, 0, 0);
  model_set_aim_active(model, 2, 0);
}

void family_a_nodes_b_on(uint32_t body) {
  const uint32_t model = family_a_body(body).base.model;
  const uint32_t c = family_a_start_clip(model, family_a_class_clip(body, FAMILY_A_CLIP_NODES_B),
                                         FAMILY_A_NODE_CLIP_PRIORITY, FAMILY_A_ANIM_BLEND_MS);
  // The channel may be 0 when none was given. The weight is set for the b clip alone; the a clip
  // keeps what its channel came with.
  if (c) guest_ref<AnimChannel>(c).weight = 1.0f;
  model_set_aim_active(model, 1, 1);
}

// Also runs on leaving state 1 when the nodes may never have been on; family_a_fade_clip then
// finds no channel and returns.
void family_a_nodes_b_off(uint32_t body) {
  const uint32_t model = family_a_body(body).base.model;
  family_a_fade_clip(model, family_a_class_clip(body, FAMILY_A_CLIP_NODES_B));
  model_set_aim_active(model, 1, 0);
}

namespace {

// Messages 1006 and 1007: the aim-nodes flag and the node switch, each only on a change.
void aim_nodes_switch(uint32_t body, bool on, void (*step)(uint32_t)) {
  FamilyABody& b = family_a_body(body);
  // The masked flag is reduced to a bool before the comparison. A second 1006 in a row returns
  // here, so the clip is not started on another channel.
  if (((b.base.flags & ENTITY_FLAG_RUN_FLAGGED) != 0) == on) return;
  if (on) b.base.flags |= ENTITY_FLAG_RUN_FLAGGED;
  else b.base.flags &= ~ENTITY_FLAG_RUN_FLAGGED;
  step(body);
}

// Takes the model handle out of the two-entry player model table of the entity's player.
void player_model_forget(uint32_t body) {
  const FamilyABody& b = family_a_body(body);
  // Any player object other than that of player 0 selects the second list, so the caller has to
  // test ENTITY_FLAG_PLAYER first.
  const uint32_t list = player_model_list(b.base.player_object == player_object_handle(0) ? 0 : 1);
  for (uint32_t k = 0; k < 2; ++k)
    if (guest_read<uint32_t>(list + 4 * k) == b.base.model) guest_write<uint32_t>(list + 4 * k, 0);
}

}  // namespace

// State 0 uses the a pair and state 1 the b pair, but both share one flag, so a message in one
// state is compared with what the other state left.
void family_a_on_1006_a(uint32_t body) { aim_nodes_switch(body, true, family_a_nodes_a_on); }
void family_a_on_1007_a(uint32_t body) { aim_nodes_switch(body, false, family_a_nodes_a_off); }
void family_a_on_1006_b(uint32_t body) { aim_nodes_switch(body, true, family_a_nodes_b_on); }
void family_a_on_1007_b(uint32_t body) { aim_nodes_switch(body, false, family_a_nodes_b_off); }

// ---------------------------------------------------------------- exit routines

void family_a_exit_state0(uint32_t body) {
  // With keep_nodes set, the clip, the aim nodes and the first channel carry over into the next
  // state; sound c stops either way.
  if (!family_a_body(body).keep_nodes) {
    family_a_nodes_a_off(body);
    model_demote_first_channel(family_a_body(body).base.model);
  }
  family_a_stop_sound(body, FamilyASound::c);
}

// Like the other steady exits, this runs on a state change and also on destruction, where it comes
// before family_a_on_destroy.
void family_a_exit_state1(uint32_t body) {
  family_a_nodes_b_off(body);
  model_demote_first_channel(family_a_body(body).base.model);
  family_a_stop_sound(body, FamilyASound::b);
  family_a_stop_sound(body, FamilyASound::c);
}

void family_a_exit_state2(uint32_t body) {
  model_demote_first_channel(family_a_body(body).base.model);
  family_a_stop_sound(body, FamilyASound::a);
  family_a_stop_sound(body, FamilyASound::c);
}

void family_a_exit_state3(uint32_t body) {
  family_a_fade_clip(family_a_body(body).base.model, family_a_class_clip(body, FAMILY_A_CLIP_STATE3));
  // Nodes that stayed on through keep_nodes are switched off here, unless the entity is still
  // activated and the next state needs them.
  if (!(family_a_body(body).base.flags & ENTITY_FLAG_RUN_FLAGGED)) family_a_nodes_a_off(body);
  if (family_a_body(body).base.flags & ENTITY_FLAG_PLAYER) player_model_forget(body);
}

void family_a_exit_state16(uint32_t body) {
  const uint32_t clip = family_a_class_clip(body, FAMILY_A_CLIP_STOP);
  // Without a stop clip family_a_enter_state16 only asked for state 0, so there is nothing to fade
  // and the first channel is left alone.
  if (!clip) return;
  family_a_fade_clip(family_a_body(body).base.model, clip);
  model_demote_first_channel(family_a_body(body).base.model);
}

// ---------------------------------------------------------------- entries of the transition, last-death and stop states

void family_a_transition_enter(uint32_t body, uint32_t handle, uint32_t animation) {
  // Shared entry of states 4 to 7; the caller picks the animation. One duration feeds the state
  // timer, the animation and the angle rate, so the three end together.
  family_a_body(body).base.flags |= ENTITY_FLAG_ANIM_HOLD;
  family_a_send_link(handle, body, FAMILY_A_CODE_TRANSITION);
  // The duration: the u32 the set parameter record's entry +0x28 points to.
  const uint32_t params = family_a_body(body).set_params;
  // The parameter word is itself an address. A missing parameter record or an empty word both give
  // a duration of 0.
  const uint32_t at = params ? guest_ref<FamilyASetParams>(params).words[FAMILY_A_SET_PARAM_DURATION] : 0;
  const uint32_t duration = at ? guest_read<uint32_t>(at) : 0;
  family_a_body(body).state_timer_ms = static_cast<int32_t>(duration);
  const uint32_t model = family_a_body(body).base.model;
  model_demote_first_channel(model);
  model_play_anim_ex(model, animation, 0, duration, 1, 0);
  // The second angle's rate brings it to 0 over the duration (a duration of 0 gives the x87's
  // infinity or NaN, as the game's own division does).
  GuestStackFrame frame;
  const uint32_t a = frame.alloc<float>(), b = frame.alloc<float>();
  if (frame.refused()) {
    family_a_body(body).transition_angle_rate = 0.0f;  // no room for the angles (logged): no turn
  } else {
    // The call writes two angles, so both need room, though only the second is used.
    mat3_to_euler_b(body + static_cast<uint32_t>(offsetof(EntityBase, orientation)), a, b);
    // The minus sign turns the angle back towards 0, and the duration in the divisor spreads the
    // turn: twice the duration gives half the rate.
    const F87 rate = -F87(guest_read<float>(b)) * F87(K_RATE_STEP()) /
                     (F87(K_INVERSE_EPSILON()) * F87(static_cast<int32_t>(duration)));
    family_a_body(body).transition_angle_rate = rate.to_float();
  }
  family_a_vibrate(body);
}

void family_a_enter_state11(uint32_t body, uint32_t handle) {
  family_a_send_link(handle, body, FAMILY_A_CODE_STATE11);
  FamilyABody& b = family_a_body(body);
  // A fixed time, unlike states 4 to 7, which read theirs from the set parameters.
  b.state_timer_ms = FAMILY_A_TURN_TIMER_MS;
  b.base.flagged_routine = 0;
  b.base.fire_routine = guest_addr::family_a_fire;
  family_a_vibrate(body);
}

void family_a_final_view_update(uint32_t body) {
  const uint32_t player = family_a_body(body).base.player_object;
  for (uint32_t k = 0; k < 2; ++k)
    if (player && player == player_object_handle(k)) {
      if (const uint32_t player_body = resolve_handle(player)) entity_upper_calls().player_view_update(player_body);
      return;
    }
}

void family_a_enter_state16(uint32_t header, uint32_t body, uint32_t handle) {
  // Without a stop clip the entity goes back to state 0 before its block, flags or routines are
  // touched.
  if (!family_a_class_clip(body, FAMILY_A_CLIP_STOP)) {
    family_a_request_state(header, 0);
    return;
  }
  family_a_set_block(body, 0);
  FamilyABody& b = family_a_body(body);
  // One write lowers both phase flags and raises the family flag; all other flags keep their
  // values. The fire, phase and flagged routines are cleared below to match.
  b.base.flags = (b.base.flags & ~(ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER)) | ENTITY_FLAG_FAMILY_A_STATE;
  b.base.motion_routine = guest_addr::motion_update_callback;
  b.base.after_motion_routine = guest_addr::family_a_flag_effects;
  b.base.flagged_routine = 0;
  b.base.fire_routine = 0;
  b.base.phase_routine = 0;
  family_a_send_link(handle, body, FAMILY_A_CODE_TRANSITION);
}

void family_a_timer_state16(uint32_t body) {
  const uint32_t model = family_a_body(body).base.model;
  family_a_start_clip(model, family_a_class_clip(body, FAMILY_A_CLIP_STOP), FAMILY_A_STOP_CLIP_PRIORITY,
                      FAMILY_A_STOP_CLIP_TIME);
  // k is used twice: by itself as the effect's index and, with FAMILY_A_NODE_OF_EFFECT added, to
  // find its node.
  for (uint32_t k : {FAMILY_A_EFFECT_NODE_A, FAMILY_A_EFFECT_NODE_B})
    family_a_spawn_effect(body, k, FAMILY_A_STOP_EFFECT_CLASS, k + FAMILY_A_NODE_OF_EFFECT, true);
}
