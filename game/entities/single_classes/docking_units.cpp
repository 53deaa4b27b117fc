// Docking units (entity classes 25 and 13): the hold cycle they share. On message 1005 with 1 a
// unit takes the nearest live entity of its holder class as holder and travels there on the
// fourth control pipeline with its second animation set, steered by two behaviours; once both
// arrival notes came in it plays its arrival sequence and is held (no motion, drawn but out of
// the query tree, the holder told with 1005); 1005 with 0 releases it through its release
// sequence back to the first pipeline and set. Killed in any live state, it dies by its death
// animation and its damage table. Each class gives its fields, animations and hooks.
#include <cfloat>
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/anim_clip_type.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {

// Messages drive the five states: docking_handle_message sorts each one to enter_state, the dying
// branch or live_case, and those request the next state. The two timed animations run on the tick
// instead: play_timed stores the milliseconds left, its caller makes sure a sequence tick is
// installed, and docking_sequence_tick counts down and requests the state that follows. Entering
// that state puts the settled tick back. The holder, the countdown and the two arrival notes live
// in the unit's body at offsets the DockingClass gives, so one body of code serves several
// layouts.
constexpr int16_t ACTIVE = 0, HELD = 1, SEEK_HOLDER = 2, RELEASING = 3, DYING = 4;
constexpr uint32_t CAMERA_CODE = 3, SEQUENCE_CAMERA_CODE = 0;
constexpr uint32_t BEHAVIOUR11_RECORD = 44, BEHAVIOUR16_RECORD = 28;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
// Absent data reads as all ones, which is neither 0 nor 1, so a mode request without data starts
// neither a trip nor a release.
uint32_t word_at(uint32_t data_word) { return data_word ? guest_read<uint32_t>(data_word) : 0xFFFFFFFFu; }
uint32_t extra(const DockingClass& c, uint32_t k) {
  const uint32_t data = single_class_data(c.slot);
  return data ? single_data(data).extra_anims[k] : 0;
}
void request(uint32_t header, int16_t state) { single_class_request_state(header, state); }

// The class-wide current animation set (block entry 48): the first short array or the second.
void use_set(const DockingClass& c, uint32_t body, bool second) {
  // Without a class block or loaded class data the current set stays as it was.
  const uint32_t block = entity_at(body).class_block;
  const uint32_t data = single_class_data(c.slot);
  if (!block || !data) return;
  // The write lands in the class block, not in the unit, so the last unit to change state decides
  // the set for its whole class.
  guest_ref<EntityClassBlock>(block).motion_anim_set =
      second ? single_second_anims(data) : data + static_cast<uint32_t>(offsetof(SingleClassData, anim_table));
}

void link_camera(uint32_t handle, uint32_t body, uint32_t code) {
  send_message_word(MSG_LINK, handle, entity_at(body).player_object, code);
}

// Starts an animation whose length becomes the countdown in sequence_ms. The hold flag set here is
// cleared when docking_sequence_tick runs out, so a caller has to install the matching sequence
// tick as well.
void play_timed(const DockingClass& c, uint32_t handle, uint32_t body, uint32_t animation) {
  link_camera(handle, body, SEQUENCE_CAMERA_CODE);
  entity_at(body).flags |= ENTITY_FLAG_ANIM_HOLD;
  const int32_t length = vmf_duration(animation);
  guest_write<int32_t>(body + c.sequence_ms, length);
  model_play_anim_ex(entity_at(body).model, animation, 0, static_cast<uint32_t>(length), 1, 0);
}

// The old holder is forgotten before the word is tested, so a request with another word also
// clears it. With no live holder the unit stays active and nothing else changes.
void seek_holder(const DockingClass& c, uint32_t header, uint32_t handle, uint32_t body, uint32_t data_word) {
  guest_write<uint32_t>(body + c.holder, 0);
  if (word_at(data_word) != 1) return;
  const Vec3 at = entity_at(body).position;
  // Squared distances are compared, so no root is needed: offsets (3, 0, 4) give 25 and beat (0,
  // 6, 0) with 36.
  F87 best = F87(FLT_MAX);
  uint32_t holder = 0;
  for_each_live_instance(ENTITY_GROUP, c.holder_class, [&](uint32_t h) {
    const uint32_t hb = resolve_handle(h);
    if (!hb) return;
    const Vec3 p = entity_at(hb).position;
    const F87 dx = F87(p.x) - F87(at.x), dy = F87(p.y) - F87(at.y), dz = F87(p.z) - F87(at.z);
    const F87 d = dx * dx + dy * dy + dz * dz;
    if (d < best) {  // strictly nearer: of equal distances the earlier slot stays
      best = d;
      holder = h;
    }
  });
  guest_write<uint32_t>(body + c.holder, holder);
  if (!holder) return;
  const Vec3 hp = entity_at(resolve_handle(holder)).position;
  GuestStackFrame frame;
  const uint32_t face = frame.alloc(BEHAVIOUR11_RECORD), arrive = frame.alloc(BEHAVIOUR16_RECORD);
  if (!face || !arrive) return;
  // Fields not written below go to the behaviour as zero. This record names the holder by handle,
  // while the second one takes a fixed point.
  std::memset(g2h(face), 0, BEHAVIOUR11_RECORD);
  guest_write<uint32_t>(face, handle);
  guest_write<uint32_t>(face + 8, 4);
  guest_write<uint32_t>(face + 16, holder);
  entity_at(body).behaviour_handles[1] = behaviour11_attach(entity_at(body).behaviour_handles[1], face);
  std::memset(g2h(arrive), 0, BEHAVIOUR16_RECORD);
  guest_write<uint32_t>(arrive, handle);
  // The goal lies holder_height above the holder's position as read at the request: a holder at y
  // 10 with a height of 5 gives y 15.
  guest_write(arrive + 12, Vec3{hp.x, (F87(hp.y) + F87(c.holder_height)).to_float(), hp.z});
  guest_write<float>(arrive + 24, c.holder_value);
  // The behaviour's set-up may have ended the unit: its body is found again.
  const uint32_t b = resolve_handle(handle);
  if (!b) return;
  entity_at(b).behaviour_handles[0] = respawn_system_object16(entity_at(b).behaviour_handles[0], arrive);
  // Both notes start at zero, so those left from an earlier trip cannot complete this one.
  guest_write<uint32_t>(b + c.note_1, 0);
  guest_write<uint32_t>(b + c.note_0, 0);
  request(header, SEEK_HOLDER);
}

// A report counts only when its second word is non-zero; the first word picks the note, and the
// two may come in either order. For example {1, 1} sets note_1 and returns, then {0, 1} sets
// note_0 and the arrival begins, while {0, 0} is ignored.
void arrival_notes(const DockingClass& c, uint32_t handle, uint32_t body, uint32_t header, uint32_t data_word) {
  if (!data_word || !guest_read<uint32_t>(data_word + 4)) return;
  const uint32_t w0 = guest_read<uint32_t>(data_word);
  if (w0 == 0) guest_write<uint32_t>(body + c.note_0, 1);
  if (w0 == 1) guest_write<uint32_t>(body + c.note_1, 1);
  if (!guest_read<uint32_t>(body + c.note_0) || !guest_read<uint32_t>(body + c.note_1)) return;
  play_timed(c, handle, body, extra(c, c.arrival_anim));
  // The state is still SEEK_HOLDER during the arrival animation; the countdown in this tick is
  // what requests HELD.
  guest_ref<InstanceHeader>(header).tick = c.to_held_tick();
}

void leave_holder(const DockingClass& c, uint32_t header, uint32_t handle, uint32_t body, uint32_t data_word) {
  if (word_at(data_word) != 0) return;
  send_message_word(MSG_MODE_REQUEST, handle, guest_read<uint32_t>(body + c.holder), 0);
  // 0x14 covers both bits, 0x10 and 0x4, that entering HELD passed to the same call.
  instance_modify_flags(entity_at(body).model, 0, 0x14);
  request(header, RELEASING);
}

uint32_t settled_tick(const DockingClass& c) { return c.tick ? c.tick() : entity_tick_callback_routine_word(); }

// Shared by ACTIVE and HELD; a motion of 0 is what keeps a held unit still. Resetting the tick
// here ends the sequence tick that led to the state. A class that keeps its aim and fire routines
// leaves clears_aim_fire false.
void enter_moving(const DockingClass& c, uint32_t header, uint32_t body, uint32_t motion) {
  EntityBase& e = entity_at(body);
  e.motion_routine = motion;
  e.after_motion_routine = 0;
  e.phase_routine = 0;
  if (c.clears_aim_fire) e.flagged_routine = e.fire_routine = 0;
  guest_ref<InstanceHeader>(header).tick = settled_tick(c);
  e.flags &= ~(ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER);
  e.motion_flags &= ~0x8u;
}

// The messages states 0-3 share; 0 when not handled there.
uint32_t live_case(const DockingClass& c, uint32_t header, uint32_t handle, uint32_t body, int16_t state, uint32_t id,
                   uint32_t sender, uint32_t data) {
  // The class hook goes first, and a non-zero answer ends the handling, so a class can take over
  // any message listed below.
  if (c.live_case && c.live_case(body, state, id, data)) return 1;
  const bool settled = state == ACTIVE || state == HELD;
  switch (id) {
    case MSG_DESTROY: {
      if (c.parts_off) c.parts_off(body);
      model_demote_first_channel(entity_at(body).model);
      const SingleClassRow* row = single_class_row(c.slot);
      if (row && row->destroy) row->destroy(header, handle, body);
      else entity_destroy_fields(header, handle, body, row ? row->destroy_order : nullptr, row ? row->child_count : 0);
      return 1;
    }
    case MSG_STATE_EXIT:
      if (!settled) return 0;
      model_demote_first_channel(entity_at(body).model);
      return 1;
    case MSG_DAMAGE:
      // Damage is taken in all four live states, so a unit can start dying while held or in the
      // middle of a sequence.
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
    case MSG_BEHAVIOUR_REPORT:
      entity_update_unit_flags(handle, body, data);
      // The handle is resolved again after the flag update, and the notes are touched only if the
      // unit still exists.
      if (state == SEEK_HOLDER && resolve_handle(handle)) arrival_notes(c, handle, body, header, data);
      return 1;
    case MSG_ROUTE_POINT:
      if (!settled) return 0;
      copy_actor_info(handle, body, data);
      return 1;
    case MSG_MODE_REQUEST:
      // A mode request during the trip or the release is left unhandled; it is not queued for
      // later.
      if (state == ACTIVE) seek_holder(c, header, handle, body, data);
      else if (state == HELD) leave_holder(c, header, handle, body, data);
      else return 0;
      return 1;
    default: return 0;
  }
}

uint32_t enter_state(const DockingClass& c, uint32_t header, uint32_t handle, uint32_t body, int16_t state) {
  switch (state) {
    case ACTIVE:
      enter_moving(c, header, body, guest_addr::control_pipeline_1);
      use_set(c, body, false);
      link_camera(handle, body, CAMERA_CODE);
      return 1;
    case HELD:
      enter_moving(c, header, body, 0);
      model_play_anim_ex(entity_at(body).model, extra(c, c.held_anim), 0, 0, 1, 0);
      link_camera(handle, body, CAMERA_CODE);
      // The unit is looked up again after the holder has been told, since handling that message
      // may have ended it.
      send_message_word(MSG_MODE_REQUEST, handle, guest_read<uint32_t>(body + c.holder), 1);
      if (const uint32_t b = resolve_handle(handle)) instance_modify_flags(entity_at(b).model, 0x10, 0x4);
      return 1;
    case SEEK_HOLDER:
      // The tick is left alone, so the settled one from ACTIVE keeps running until both notes are
      // in.
      entity_at(body).motion_routine = guest_addr::control_pipeline_4;
      use_set(c, body, true);
      return 1;
    case RELEASING:
      // The first pipeline and set come back as the release animation starts, not when it ends;
      // the tick installed below then leads to ACTIVE.
      play_timed(c, handle, body, extra(c, c.release_anim));
      entity_at(body).motion_routine = guest_addr::control_pipeline_1;
      use_set(c, body, false);
      guest_ref<InstanceHeader>(header).tick = c.to_active_tick();
      return 1;
    case DYING: {
      if (c.parts_off) c.parts_off(body);
      const int32_t t = entity_on_state_enter(handle, body, 0, 0);
      const uint32_t block = entity_at(body).class_block;
      const uint32_t delay_at = c.dying_delay && block ? guest_ref<EntityClassBlock>(block).state_timer_ms : 0;
      // The timer is the time returned by the state entry plus the class's delay, if it uses one:
      // 1200 and 800 give 2000 ms, and with dying_delay false it stays 1200.
      guest_ref<InstanceHeader>(header).timer_ms = t + (delay_at ? guest_read<int32_t>(delay_at) : 0);
      // Death can interrupt a sequence. Left in place, the sequence tick would run out and request
      // HELD or ACTIVE for a dying unit.
      guest_ref<InstanceHeader>(header).tick = settled_tick(c);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

// Claims the activate and deactivate messages in the settled states without acting on them, for a
// class with no parts to switch; elsewhere it answers 0 and live_case goes on.
uint32_t docking_quiet_case(uint32_t, int16_t state, uint32_t id, uint32_t) {
  return (state == ACTIVE || state == HELD) && (id == MSG_ACTIVATE || id == MSG_DEACTIVATE);
}

void docking_init_fields(const DockingClass& c, uint32_t body) {
  entity_at(body).flags |= ENTITY_FLAG_PIPELINE_4_CLASS;
  use_set(c, body, false);
}

// Takes one update step off the countdown and runs the common update while time remains. With 100
// ms and a step of 40 the values are 60, 20 and -20, so the third tick ends it; a length of zero
// ends on the first.
uint32_t docking_sequence_tick(const DockingClass& c, uint32_t record, uint32_t body, bool to_held) {
  const uint32_t handle = guest_read<uint32_t>(record);
  const int32_t left = guest_read<int32_t>(body + c.sequence_ms) - SINGLE_UPDATE_STEP_MS;
  guest_write<int32_t>(body + c.sequence_ms, left);
  if (left > 0) {
    entity_base_tick(handle);
    return 0;
  }
  // The sequence is over: the flag goes, and the next state comes instead of the common update.
  locked_and32(body + static_cast<uint32_t>(offsetof(EntityBase, flags)), ~ENTITY_FLAG_ANIM_HOLD);
  request(record, to_held ? HELD : ACTIVE);
  return 0;
}

// The order of the tests matters: the default state goes to the shared body before the range
// check, and state entry is handled before the dying branch, which would otherwise answer 0 to it.
uint32_t docking_handle_message(const DockingClass& c, uint32_t header, uint32_t body, uint32_t state,
                                uint32_t message, uint32_t data) {
  SingleMessage msg;
  if (!single_class_message(c.slot, header, message, msg)) return 0;
  const uint32_t id = msg.id, handle = msg.handle;
  const int16_t s = static_cast<int16_t>(state);
  if (s == DEFAULT_STATE) return single_class_default_state(*msg.row, header, handle, body, id, data);
  if (s < ACTIVE || s > DYING) return 0;
  if (id == MSG_STATE_ENTER) return enter_state(c, header, handle, body, s);
  if (s == DYING) {
    switch (id) {
      // The result is ignored here: requesting DYING again would enter the state anew and restart
      // its timer.
      case MSG_DAMAGE: entity_apply_damage(handle, body, data); return 1;
      case MSG_TIMER:
        if (c.dying_timer) c.dying_timer(header, handle, body);
        else entity_timer_damage(handle, body);
        return 1;
      default: return 0;
    }
  }
  return live_case(c, header, handle, body, s, id, msg.sender, data);
}
