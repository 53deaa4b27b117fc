// Docking armed unit (entity class 25): moves on the first control pipeline with seven
// animations; four aimable parts follow the lead point; two guns on named nodes share the
// primary supply, each noting when it is ready again, and a launcher fires inside the fire cone
// under the shared launch budget; five effects ride on its nodes. On request it travels to the
// nearest live entity of class 51 (its holder) on the fourth control pipeline with its second
// animation set, plays an arrival animation once both arrival notes came in, and stays held (no
// motion, out of the query tree) until released, when it plays its release animation and is
// active again. Killed, it plays its death animation, then bursts effects at random nodes and
// damages itself at random moments until the damage table destroys it. Its register, loads,
// set-up and DEFAULT_STATE are the shared bodies over its row; its states are its own.
#include <cfloat>
#include <cstring>

#include "generated/behaviours/behaviours.h"
#include "generated/control_pipelines/control_pipelines_routines.h"
#include "generated/effect_kinds/emitter_common.h"
#include "generated/entity_base/entity_base_routines.h"
#include "generated/entity_base/entity_services.h"
#include "generated/entity_family_a/entity_family_a.h"
#include "generated/game_shell/frame_loop.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/math/random.h"
#include "generated/models/anim_channel.h"
#include "generated/models/model_instance.h"
#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/entities.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/weapons.h"
#include "generated/resources/anim_clip_type.h"
#include "generated/scene_objects/scene_instances.h"
#include "generated/single_classes/single_classes.h"
#include "generated/single_classes/single_classes_routines.h"
#include "generated/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {

constexpr uint32_t SLOT = 25;
constexpr uint32_t HOLDER_CLASS = 51;
// Byte offsets into the entity body. Each holds a weapon handle, and index k here pairs with
// READY_AT[k].
constexpr uint32_t GUNS[2] = {0x280, 0x284};
constexpr uint32_t READY_AT[2] = {0x2AC, 0x2B0};
constexpr uint32_t LAUNCHER = 0x288;
// HOLDER keeps a handle rather than a body address, so it has to be resolved before use. The digit
// in each note's name is the first word of the report that sets it, and NOTE_1 lies before NOTE_0.
constexpr uint32_t HOLDER = 0x290, SEQUENCE_MS = 0x294, NOTE_1 = 0x298, NOTE_0 = 0x29C;
constexpr uint32_t CLEARED_FIELDS[] = {0x28C, 0x2B4, 0x2B8};
// The single animations: held loop, arrival, release, the two alternating loops.
constexpr uint32_t HELD_LOOP = 0, ARRIVAL = 1, RELEASE = 2, LOOP_A = 3, LOOP_B = 4;
// The values must stay contiguous from ACTIVE to DYING, because the message handler rejects
// anything outside that range with two comparisons.
constexpr int16_t ACTIVE = 0, HELD = 1, SEEK_HOLDER = 2, RELEASING = 3, DYING = 4;
constexpr uint32_t CAMERA_CODE = 3, SEQUENCE_CAMERA_CODE = 0;
constexpr uint32_t LOOP_FADE_MS = 100, LOOP_PRIORITY = 10, LOOP_CHANNEL_FLAGS = 10;
constexpr int32_t SALVO_COST = 8, SALVO_COUNT = 2;
// The dying timer's bursts: bit k of the draw places an effect at node k (attach nodes 0-3,
// launch nodes 0-1, the guns' named nodes 0-1), class 2 at the first, class 1 at the others.
constexpr uint32_t BURST_FIRST_CLASS = 2, BURST_CLASS = 1;
constexpr int32_t SELF_DAMAGE_FROM = 192;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
uint32_t data() { return single_class_data(SLOT); }
// Gives 0 while the class data is not loaded, so callers pass on animation 0 instead of reading
// through a null address.
uint32_t extra(uint32_t k) { return data() ? single_data(data()).extra_anims[k] : 0; }

// A missing data word reads as 0xFFFFFFFF, which equals neither 0 nor 1. Callers that test for
// those two values therefore treat an absent word as no request.
uint32_t word_at(uint32_t data_word) { return data_word ? guest_read<uint32_t>(data_word) : 0xFFFFFFFFu; }

// The class-wide current animation set (block entry 48): the first short array or the second.
void use_set(uint32_t body, bool second) {
  const uint32_t block = entity_at(body).class_block;
  if (!block || !data()) return;
  // The block stores a guest address. The first set is embedded in the class data, so its address
  // is the data's base plus the member's offset, while the second comes from a helper.
  guest_ref<EntityClassBlock>(block).motion_anim_set =
      second ? single_second_anims(data()) : data() + static_cast<uint32_t>(offsetof(SingleClassData, anim_table));
}

void link_camera(uint32_t handle, uint32_t body, uint32_t code) {
  send_message_word(MSG_LINK, handle, entity_at(body).player_object, code);
}

void request(uint32_t header, int16_t state) { single_class_request_state(header, state); }

void tracking_on(uint32_t body) {
  // The flag makes repeated activation harmless: a second MSG_ACTIVATE returns here and does not
  // deploy the parts again.
  if (entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED) return;
  entity_at(body).flags |= ENTITY_FLAG_RUN_FLAGGED;
  single_class_deploy(SLOT, body);
}

// Starts a one-shot animation and stores its length for sequence_tick to count down. It does not
// install that tick; the caller must do so, or the state never moves on.
void play_timed(uint32_t handle, uint32_t body, uint32_t animation) {
  link_camera(handle, body, SEQUENCE_CAMERA_CODE);
  entity_at(body).flags |= ENTITY_FLAG_ANIM_HOLD;
  const int32_t length = vmf_duration(animation);
  guest_write<int32_t>(body + SEQUENCE_MS, length);
  model_play_anim_ex(entity_at(body).model, animation, 0, static_cast<uint32_t>(length), 1, 0);
}

// Counts the sequence down; at its end the flag goes (without the common update in that tick)
// and the next state is requested.
uint32_t sequence_tick(uint32_t record, uint32_t body, int16_t next) {
  const uint32_t handle = guest_read<uint32_t>(record);
  const int32_t left = guest_read<int32_t>(body + SEQUENCE_MS) - SINGLE_UPDATE_STEP_MS;
  guest_write<int32_t>(body + SEQUENCE_MS, left);
  // The countdown ends at zero or below, so a length that is not a multiple of the step ends on
  // the first tick that passes it. With one step left, this tick already finishes the sequence.
  if (left > 0) {
    entity_base_tick(handle);
    return 0;
  }
  // Only the hold bit is cleared, through a locked operation that leaves the other flags as they
  // are.
  locked_and32(body + static_cast<uint32_t>(offsetof(EntityBase, flags)), ~ENTITY_FLAG_ANIM_HOLD);
  request(record, next);
  return 0;
}

void fade_loop(uint32_t model, uint32_t animation) {
  const uint32_t ch = model_find_anim_channel(model, animation);
  if (!ch) return;
  locked_or32(ch + static_cast<uint32_t>(offsetof(AnimChannel, flags)), SINGLE_UNDEPLOY_FADE_FLAGS);
  AnimChannel& c = guest_ref<AnimChannel>(ch);
  c.blend_out = LOOP_FADE_MS;
  // The channel ends when its fade does: at clock 5000 the end time becomes 5100, matching the 100
  // ms blend-out.
  c.end_time = static_cast<uint32_t>(game_clock_ms()) + LOOP_FADE_MS;
}

void switch_loop(uint32_t body, uint32_t data_word) {
  const uint32_t v = word_at(data_word);
  // Also catches the 0xFFFFFFFF that word_at gives for a missing data word.
  if (v > 1) return;
  const uint32_t model = entity_at(body).model;
  // Word 1 fades LOOP_B and starts LOOP_A; word 0 does the reverse. Both blends last 100 ms, so
  // the loops cross-fade.
  fade_loop(model, extra(v == 1 ? LOOP_B : LOOP_A));
  if (const uint32_t ch = model_play_anim(model, LOOP_PRIORITY)) {
    AnimChannel& c = guest_ref<AnimChannel>(ch);
    c.animation = extra(v == 1 ? LOOP_A : LOOP_B);
    c.flags = LOOP_CHANNEL_FLAGS;
    c.blend_in = LOOP_FADE_MS;
  }
}

void seek_holder(uint32_t header, uint32_t handle, uint32_t body, uint32_t data_word) {
  // Cleared before the request word is checked, so a request other than 1 still forgets the
  // previous holder.
  guest_write<uint32_t>(body + HOLDER, 0);
  if (word_at(data_word) != 1) return;
  const Vec3 at = entity_at(body).position;
  F87 best = F87(FLT_MAX);
  uint32_t holder = 0;
  for_each_live_instance(ENTITY_GROUP, HOLDER_CLASS, [&](uint32_t h) {
    const uint32_t hb = resolve_handle(h);
    if (!hb) return;
    const Vec3 p = entity_at(hb).position;
    const F87 dx = F87(p.x) - F87(at.x), dy = F87(p.y) - F87(at.y), dz = F87(p.z) - F87(at.z);
    // Squared distances order the candidates just as real distances would, without a square root.
    // An offset of (3, 0, 4) gives 25 and loses to (0, 4, 0) with 16.
    const F87 d = dx * dx + dy * dy + dz * dz;
    if (d < best) {  // strictly nearer: of equal distances the earlier slot stays
      best = d;
      holder = h;
    }
  });
  guest_write<uint32_t>(body + HOLDER, holder);
  // With no live holder the unit requests no state and stays ACTIVE.
  if (!holder) return;
  const Vec3 hp = entity_at(resolve_handle(holder)).position;
  GuestStackFrame frame;
  const uint32_t face = frame.alloc(44), arrive = frame.alloc(28);
  if (!face || !arrive) return;
  // Clearing the whole record first leaves every word not written below at zero; the stack frame's
  // memory is reused scratch.
  std::memset(g2h(face), 0, 44);
  guest_write<uint32_t>(face, handle);
  guest_write<uint32_t>(face + 8, 4);
  guest_write<uint32_t>(face + 16, holder);
  entity_at(body).behaviour_handles[1] = behaviour11_attach(entity_at(body).behaviour_handles[1], face);
  std::memset(g2h(arrive), 0, 28);
  guest_write<uint32_t>(arrive, handle);
  // The destination is the holder's position as it was at this moment, raised along y only. The
  // sum is formed in extended precision and rounded to float once.
  guest_write(arrive + 12, Vec3{hp.x, (F87(hp.y) + F87(docking_k::HOLDER_HEIGHT)).to_float(), hp.z});
  guest_write<float>(arrive + 24, docking_k::HOLDER_VALUE);
  // The behaviour's set-up may have ended the unit: its body is found again.
  const uint32_t b = resolve_handle(handle);
  if (!b) return;
  entity_at(b).behaviour_handles[0] = respawn_system_object16(entity_at(b).behaviour_handles[0], arrive);
  // Both notes are reset before the state is requested, so notes from an earlier trip cannot count
  // as this arrival.
  guest_write<uint32_t>(b + NOTE_1, 0);
  guest_write<uint32_t>(b + NOTE_0, 0);
  request(header, SEEK_HOLDER);
}

void arrival_notes(uint32_t handle, uint32_t body, uint32_t header, uint32_t data_word) {
  // A report counts only when its second word is nonzero; the first word then selects the note.
  // (0, 1) sets NOTE_0, while (0, 0) is ignored.
  if (!data_word || !guest_read<uint32_t>(data_word + 4)) return;
  const uint32_t w0 = guest_read<uint32_t>(data_word);
  if (w0 == 0) guest_write<uint32_t>(body + NOTE_0, 1);
  if (w0 == 1) guest_write<uint32_t>(body + NOTE_1, 1);
  // The notes may come in either order. After (1, 1) alone the unit keeps waiting, and a later (0,
  // 1) starts the arrival animation.
  if (!guest_read<uint32_t>(body + NOTE_0) || !guest_read<uint32_t>(body + NOTE_1)) return;
  play_timed(handle, body, extra(ARRIVAL));
  guest_ref<InstanceHeader>(header).tick = entity_slot25_sequence_tick_to_held_routine_word();
}

void leave_holder(uint32_t header, uint32_t handle, uint32_t body, uint32_t data_word) {
  if (word_at(data_word) != 0) return;
  // Word 0 is the counterpart of the 1 sent to the same holder on entering HELD.
  send_message_word(MSG_MODE_REQUEST, handle, guest_read<uint32_t>(body + HOLDER), 0);
  instance_modify_flags(entity_at(body).model, 0, 0x14);
  request(header, RELEASING);
}

void dying_timer(uint32_t header, uint32_t handle, uint32_t body) {
  const uint32_t r = random_int();
  const uint32_t d = data();
  if (d) {
    const SingleClassData& c = single_data(d);
    // The array order defines the meaning of the random bits. A draw of 197 (binary 11000101)
    // bursts at attach nodes 0 and 2 and both gun nodes, with BURST_FIRST_CLASS at attach node 0
    // only; being at least 192, it also damages the unit.
    const int32_t nodes[8] = {c.attach_nodes[0],   c.attach_nodes[1],   c.attach_nodes[2], c.attach_nodes[3],
                              c.launcher_nodes[0], c.launcher_nodes[1], c.nodes[0],        c.nodes[1]};
    GuestStackFrame frame;
    const uint32_t rot = frame.alloc(36), at = frame.alloc<Vec3>();
    for (uint32_t k = 0; k < 8 && rot && at; ++k) {
      if (!(r & (1u << k))) continue;
      model_get_node_world(entity_at(body).model, nodes[k], rot, at);
      spawn_with_params(k == 0 ? BURST_FIRST_CLASS : BURST_CLASS, 0, -1, 0, at, rot, 0);
    }
  }
  if (static_cast<int32_t>(r) >= SELF_DAMAGE_FROM) entity_timer_damage(handle, body);
  if (!resolve_handle(handle)) return;  // the damage table destroyed it
  // Re-arms the timer with a fresh random delay, truncated to whole milliseconds. This repeats the
  // bursts for as long as the unit survives.
  guest_ref<InstanceHeader>(header).timer_ms = emitter::trunc87(random_float() * F87(docking_k::DYING_INTERVAL_MS));
}

void enter_moving(uint32_t header, uint32_t body, uint32_t motion) {
  EntityBase& e = entity_at(body);
  e.motion_routine = motion;
  e.after_motion_routine = 0;
  e.phase_routine = 0;
  // Puts the common tick back. After an arrival or release, the countdown tick is still installed
  // when the next state is entered and would otherwise keep running.
  guest_ref<InstanceHeader>(header).tick = entity_tick_callback_routine_word();
  e.flags &= ~(ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER);
  e.motion_flags &= ~0x8u;
}

// The messages states 0-3 share; 0 when not handled there.
uint32_t live_case(uint32_t header, uint32_t handle, uint32_t body, int16_t state, uint32_t id, uint32_t sender,
                   uint32_t data) {
  // False while seeking the holder or releasing. Messages guarded by it then return 0 in those
  // states, as not handled here.
  const bool settled = state == ACTIVE || state == HELD;
  switch (id) {
    case MSG_DESTROY:
      single_class_undeploy_if_deployed(SLOT, body);
      model_demote_first_channel(entity_at(body).model);
      entity_destroy_fields(header, handle, body, single_class_row(SLOT)->destroy_order,
                            single_class_row(SLOT)->child_count);
      return 1;
    case MSG_STATE_EXIT:
      if (!settled) return 0;
      model_demote_first_channel(entity_at(body).model);
      return 1;
    case MSG_DAMAGE:
      // A nonzero result moves the unit to DYING. This also holds in the middle of an arrival or
      // release sequence.
      if (entity_apply_damage(handle, body, data)) request(header, DYING);
      return 1;
    case MSG_LINK:
      if (!settled) return 0;
      entity_on_1000_link(handle, sender, CAMERA_CODE);
      return 1;
    case MSG_UNIT_CALLBACK:
      if (!settled) return 0;
      if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
      return 1;
    case MSG_UNIT_SIGNAL: switch_loop(body, data); return 1;
    case MSG_ACTIVATE: tracking_on(body); return 1;
    case MSG_DEACTIVATE: single_class_undeploy_if_deployed(SLOT, body); return 1;
    case MSG_BEHAVIOUR_REPORT:
      entity_update_unit_flags(handle, body, data);
      // Updating the unit flags may have ended the unit, so the handle is resolved again before
      // the notes are written to its body.
      if (state == SEEK_HOLDER && resolve_handle(handle)) arrival_notes(handle, body, header, data);
      return 1;
    case MSG_ROUTE_POINT:
      if (!settled) return 0;
      copy_actor_info(handle, body, data);
      return 1;
    default: return 0;
  }
}

uint32_t enter_state(uint32_t header, uint32_t handle, uint32_t body, int16_t state) {
  switch (state) {
    case ACTIVE:
      enter_moving(header, body, guest_addr::control_pipeline_1);
      use_set(body, false);
      link_camera(handle, body, CAMERA_CODE);
      return 1;
    case HELD:
      // No motion routine is installed, which keeps the unit still while it is held.
      enter_moving(header, body, 0);
      model_play_anim_ex(entity_at(body).model, extra(HELD_LOOP), 0, 0, 1, 0);
      link_camera(handle, body, CAMERA_CODE);
      send_message_word(MSG_MODE_REQUEST, handle, guest_read<uint32_t>(body + HOLDER), 1);
      if (const uint32_t b = resolve_handle(handle)) instance_modify_flags(entity_at(b).model, 0x10, 0x4);
      return 1;
    case SEEK_HOLDER:
      // The tick is left as ACTIVE set it; arrival_notes replaces it once both notes are in.
      entity_at(body).motion_routine = guest_addr::control_pipeline_4;
      use_set(body, true);
      return 1;
    case RELEASING:
      play_timed(handle, body, extra(RELEASE));
      entity_at(body).motion_routine = guest_addr::control_pipeline_1;
      use_set(body, false);
      guest_ref<InstanceHeader>(header).tick = entity_slot25_sequence_tick_to_active_routine_word();
      return 1;
    case DYING: {
      single_class_undeploy_if_deployed(SLOT, body);
      const int32_t t = entity_on_state_enter(handle, body, 0, 0);
      const uint32_t block = entity_at(body).class_block;
      // The block field holds the guest address of the delay, not the delay itself, and 0 stands
      // for none. If the entry call returns 200 and the word holds 300, the first burst timer is
      // 500 ms.
      const uint32_t delay_at = block ? guest_ref<EntityClassBlock>(block).state_timer_ms : 0;
      guest_ref<InstanceHeader>(header).timer_ms = t + (delay_at ? guest_read<int32_t>(delay_at) : 0);
      // Damage can interrupt an arrival or release, whose countdown tick would later request HELD
      // or ACTIVE. Installing the common tick prevents that.
      guest_ref<InstanceHeader>(header).tick = entity_tick_callback_routine_word();
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

void entity_slot25_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot25_class_load() { single_class_load(SLOT); }
void entity_slot25_class_unload() { single_class_unload(SLOT); }

void entity_slot25_init_fields(uint32_t, uint32_t body) {
  entity_at(body).flags |= ENTITY_FLAG_PIPELINE_4_CLASS;
  use_set(body, false);
  // HOLDER, the sequence time and the notes are not cleared here; seek_holder and play_timed write
  // them before they are needed.
  for (uint32_t f : CLEARED_FIELDS) guest_write<uint32_t>(body + f, 0);
}

void entity_slot25_aim(uint32_t handle) { single_class_lead_aim(handle, 4); }

void entity_slot25_fire(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (!list) return;
  const uint32_t target = guest_read<uint32_t>(list);
  // Read once up front, so the guns and the launcher use the same option even if firing changes
  // the flags.
  const uint32_t option = entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION;
  if (entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY) {
    // Both guns are asked; a refusal of the first does not stop the second.
    for (uint32_t k = 0; k < 2; ++k) {
      // Firing the previous gun may have ended the unit, so the body is looked up afresh for each
      // gun.
      const uint32_t b = resolve_handle(handle);
      if (!b) return;
      const uint32_t gun = guest_read<uint32_t>(b + GUNS[k]);
      if (single_class_fire_gun(handle, b, GUNS[k], &EntityClassBlock::primary_fire_value, list) &&
          resolve_handle(handle) == b)
        guest_write<uint32_t>(b + READY_AT[k], static_cast<uint32_t>(game_clock_ms()) + weapon_class_data_word(gun));
    }
  }
  const uint32_t b = resolve_handle(handle);
  // The launcher does not depend on the primary fire flag or on whether the guns fired; it needs
  // its own flag and the target inside the forward cone.
  if (!b || !(entity_at(b).flags & ENTITY_FLAG_FIRE_SECONDARY) || !target_in_forward_cone(handle, b, target)) return;
  weapon_fire_request_limited(guest_read<uint32_t>(b + LAUNCHER), SALVO_COST, SALVO_COUNT, option, 1.0f, 1.0f, 1,
                              list);
}

uint32_t entity_slot25_sequence_tick_to_held(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  return sequence_tick(record, body, HELD);
}
uint32_t entity_slot25_sequence_tick_to_active(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  return sequence_tick(record, body, ACTIVE);
}

uint32_t entity_slot25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t) {
  SingleMessage msg;
  if (!single_class_message(SLOT, header, message, msg)) return 0;
  const uint32_t id = msg.id, handle = msg.handle;
  const int16_t s = static_cast<int16_t>(state);
  // The default state is handed to the shared body before the range check, so it need not lie
  // between ACTIVE and DYING.
  if (s == DEFAULT_STATE) return single_class_default_state(*msg.row, header, handle, body, id, data);
  if (s < ACTIVE || s > DYING) return 0;
  // Entry is handled ahead of the DYING branch, which has no case for it; otherwise the death
  // set-up would be skipped.
  if (id == MSG_STATE_ENTER) return enter_state(header, handle, body, s);
  if (s == DYING) {
    switch (id) {
      // The result is ignored here, unlike in the live states, because the unit is already dying
      // and must not enter DYING again.
      case MSG_DAMAGE: entity_apply_damage(handle, body, data); return 1;
      case MSG_TIMER: dying_timer(header, handle, body); return 1;
      default: return 0;
    }
  }
  if (id == MSG_MODE_REQUEST) {
    if (s == ACTIVE) seek_holder(header, handle, body, data);
    else if (s == HELD) leave_holder(header, handle, body, data);
    else return 0;
    // Counts as handled even when the data word asked for nothing, for example a 0 sent to an
    // ACTIVE unit.
    return 1;
  }
  return live_case(header, handle, body, s, id, msg.sender, data);
}

GUEST_ROUTINE_SYNTHETIC(entity_slot25_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_aim, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_fire, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_sequence_tick_to_held, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_sequence_tick_to_active, cdecl);
