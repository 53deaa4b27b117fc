// Partner-joining unit (entity class 32): an unarmed unit on the fourth control pipeline. Asked to
// join (message 1005, word 1) it takes the nearest live entity of class 34 as its partner and hands
// a turning behaviour the partner and a driving behaviour a point above it; once both have
// reported success it plays its arrival transition and stays joined without any motion routine;
// asked to leave (word 0) it tells the partner, plays its leaving transition and is free again.
// Destroyed, it deals radius damage once around itself in its attacker's name, plays the death
// animation of the state it died in and, as a wreck, throws bursts from four nodes before it
// finishes itself off. Its register, loads, construction and the DEFAULT_STATE cases are the shared
// bodies over its row; its states, transitions and statics are its own.
#include <bit>
#include <cstring>

#include "game/behaviours/behaviour_records.h"
#include "game/behaviours/behaviours.h"
#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/random.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t SLOT = 32;

JoiningUnitBody& unit(uint32_t body) { return guest_ref<JoiningUnitBody>(body); }

enum : int16_t { FREE = 0, JOINED = 1, APPROACH = 2, LEAVING = 3, WRECK = 4 };

constexpr uint32_t CLASS_ANIMS = 12;  // the control pipeline's animation record
// The names the five animations are bound by: three of the class's animation names after the
// record's twelve, and its two death animations (the free one also fills the damage table).
constexpr uint32_t OWN_ANIM_NAMES = CLASS_ANIMS;
constexpr uint32_t CAMERA_CODE = 3;
constexpr uint32_t TRANSITION_CAMERA_CODE = 0;
constexpr int32_t PARTNER_CLASS = 34;
constexpr uint32_t TURN_FLAGS = 4;  // the turning behaviour's flag word
// The blast: damage, full-damage radius and outer radius.
constexpr float BLAST_DAMAGE = 1500.0f, BLAST_INNER = 120.0f, BLAST_OUTER = 200.0f;
constexpr uint32_t WRECK_BURST_CLASS = 2;
constexpr uint32_t WRECK_BURSTS = 4;
constexpr int32_t WRECK_REPEAT_MS = 650, WRECK_LAST_MS = 450;

uint32_t& own(uint32_t data, uint32_t k) { return single_data(data).own_words[k]; }
uint32_t own_of(uint32_t k) {
  const uint32_t data = single_class_data(SLOT);
  return data ? own(data, k) : 0;
}
float own_float(uint32_t k) { return std::bit_cast<float>(own_of(k)); }
uint32_t record_anim_at(uint32_t data, uint32_t k) {
  return data + static_cast<uint32_t>(offsetof(SingleClassData, anim_table)) + 4 * k;
}
uint32_t name_of(uint32_t data, const char* name) {
  return data + static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(name) -
                                      reinterpret_cast<const uint8_t*>(&single_data(data)));
}

void set_timer(uint32_t header, int32_t ms) { guest_ref<InstanceHeader>(header).timer_ms = ms; }
void set_tick(uint32_t header, uint32_t word) { guest_ref<InstanceHeader>(header).tick = word; }

void link_player(uint32_t handle, uint32_t body, uint32_t code) {
  send_message_word(MSG_LINK, handle, unit(body).base.player_object, code);
}

// Entering the free and the joined state: the phase requests and the full-drive bit go, the
// player object hears the camera code.
void clear_mode_bits(uint32_t body) {
  unit(body).base.flags &= ~(ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER);
  unit(body).base.motion_flags &= ~MOTION_FLAG_FULL_DRIVE;
}

// A killing hit: the blast in the attacker's name, the death animation chosen by the state.
uint32_t destruction(uint32_t header, uint32_t handle, uint32_t body, int16_t state, uint32_t data) {
  if (!data) {
    log_line("[SINGLE] entity class 32: damage without its payload; ignored");
    return 1;
  }
  if (!entity_apply_damage(handle, body, data)) return 1;
  entity_slot32_blast(handle, guest_ref<DamagePayload>(data).attacker);
  unit(body).joined_kill = state == JOINED ? 1 : 0;
  single_class_request_state(header, WRECK);
  return 1;
}

void destroy(uint32_t header, uint32_t handle, uint32_t body) {
  entity_destroy_fields(header, handle, body, nullptr, 0);
}

// The cases states 0 to 3 share: the tear-down after the first channel's priority, the killing
// hit, and the unit record's reports.
uint32_t moving_case(uint32_t header, uint32_t handle, uint32_t body, int16_t state, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_DESTROY:
      model_demote_first_channel(unit(body).base.model);
      destroy(header, handle, body);
      return 1;
    case MSG_DAMAGE: return destruction(header, handle, body, state, data);
    case MSG_BEHAVIOUR_REPORT: entity_update_unit_flags(handle, body, data); return 1;
    default: return 0;
  }
}

// The free and the joined state: each has its own entry and its own answer to a mode request.
using EnterRoutine = void (*)(uint32_t header, uint32_t handle, uint32_t body);
using RequestRoutine = void (*)(uint32_t header, uint32_t handle, uint32_t body, uint32_t data);
uint32_t resting_state(uint32_t header, uint32_t handle, uint32_t body, int16_t state, uint32_t id, uint32_t sender,
                       uint32_t data, EnterRoutine enter, RequestRoutine request) {
  switch (id) {
    case MSG_STATE_ENTER: enter(header, handle, body); return 1;
    case MSG_MODE_REQUEST: request(header, handle, body, data); return 1;
    case MSG_STATE_EXIT: model_demote_first_channel(unit(body).base.model); return 1;
    case MSG_LINK: entity_on_1000_link(handle, sender, CAMERA_CODE); return 1;
    case MSG_UNIT_CALLBACK:
      if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
      return 1;
    case MSG_ACTIVATE:
    case MSG_DEACTIVATE: return 1;  // nothing to deploy
    case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
    default: return moving_case(header, handle, body, state, id, data);
  }
}

uint32_t payload_word(uint32_t data, uint32_t k) { return data ? guest_read<uint32_t>(data + 4 * k) : 0; }

void wreck_entry(uint32_t header, uint32_t handle, uint32_t body) {
  const uint32_t anim = own_of(unit(body).joined_kill ? JOINING_JOINED_DEATH : JOINING_FREE_DEATH);
  const int32_t t = entity_on_state_enter(handle, body, anim, 1);
  const uint32_t block = unit(body).base.class_block;
  const uint32_t delay_at = block ? guest_ref<EntityClassBlock>(block).state_timer_ms : 0;
  set_timer(header, t + (delay_at ? guest_read<int32_t>(delay_at) : 0));
  set_tick(header, entity_tick_callback_routine_word());
}

// Counts the transition down by one update step; while it runs the unit updates as usual, and in
// the step it ends the state is requested instead.
void transition_tick(uint32_t record, int16_t next) {
  const uint32_t header = record;
  const uint32_t handle = guest_read<uint32_t>(header);
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  unit(body).transition_ms -= SINGLE_UPDATE_STEP_MS;
  if (unit(body).transition_ms > 0) {
    entity_base_tick(handle);
    return;
  }
  unit(body).base.flags &= ~ENTITY_FLAG_ANIM_HOLD;
  single_class_request_state(header, next);
}

}  // namespace

// ---------------------------------------------------------------- class statics
void entity_slot32_register(uint32_t registry) {
  single_class_register(registry, SLOT);
  const uint32_t data = single_class_data(SLOT);
  if (!data) return;
  own(data, JOINING_PARTNER_HEIGHT) = std::bit_cast<uint32_t>(single_k::PARTNER_HEIGHT);
  own(data, JOINING_APPROACH_VALUE) = std::bit_cast<uint32_t>(single_k::APPROACH_VALUE);
}
void entity_slot32_class_load() { single_class_load(SLOT); }
void entity_slot32_class_unload() { single_class_unload(SLOT); }

void entity_slot32_load_statics(uint32_t data) {
  SingleClassData& d = single_data(data);
  std::memset(&d.anim_table, 0, sizeof d.anim_table);
  for (uint32_t k = 0; k < CLASS_ANIMS; ++k)
    guest_write<uint32_t>(record_anim_at(data, k),
                          find_or_load_resource(VMF_TYPE, name_of(data, single_data(data).names.anims[k])));
  for (uint32_t k = 0; k < 3; ++k)
    own(data, JOINING_POSE_ANIM + k) =
        find_or_load_resource(VMF_TYPE, name_of(data, single_data(data).names.anims[OWN_ANIM_NAMES + k]));
  own(data, JOINING_JOINED_DEATH) = find_or_load_resource(VMF_TYPE, name_of(data, single_data(data).names.death[1]));
  own(data, JOINING_FREE_DEATH) = find_or_load_resource(VMF_TYPE, name_of(data, single_data(data).names.death[0]));
  for (uint32_t k = 0; k < WRECK_BURSTS; ++k)
    own(data, JOINING_BURST_NODE_0 + k) = static_cast<uint32_t>(
        model_find_node(single_data(data).template_model, name_of(data, single_data(data).names.attach_nodes[k])));
}

void entity_slot32_unload_statics(uint32_t data) {
  for (uint32_t k = 0; k < CLASS_ANIMS; ++k) release_resource(guest_read<uint32_t>(record_anim_at(data, k)));
  std::memset(&single_data(data).anim_table, 0, sizeof(MotionAnimSet));
  for (uint32_t k = JOINING_POSE_ANIM; k <= JOINING_FREE_DEATH; ++k) {
    release_resource(own(data, k));
    own(data, k) = 0;
  }
}

// ---------------------------------------------------------------- set-up
void entity_slot32_construct(uint32_t handle, uint32_t body) { single_class_construct(SLOT, handle, body); }

void entity_slot32_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header) {
  single_class_init(SLOT, handle, body, record, header);
  JoiningUnitBody& u = unit(body);
  u.base.flags |= ENTITY_FLAG_PIPELINE_4_CLASS;
  u.base.primary_supply_word = 0;
  u.base.secondary_supply_word = 0;
  u.joined_kill = 0;
  u.wreck_timer_count = 0;
  u.blast_done = 0;
  // The level record's first mode: free or joined; any other value leaves the unit in
  // DEFAULT_STATE, where it still takes damage.
  const uint32_t mode = record ? guest_ref<EntityInitRecord>(record).initial_state : uint32_t{FREE};
  if (mode == FREE || mode == JOINED) single_class_request_state(header, static_cast<int16_t>(mode));
}

// ---------------------------------------------------------------- states
void entity_slot32_enter_free(uint32_t header, uint32_t handle, uint32_t body) {
  EntityBase& e = unit(body).base;
  e.after_motion_routine = e.flagged_routine = e.fire_routine = e.phase_routine = 0;
  e.motion_routine = guest_addr::control_pipeline_4;
  set_tick(header, entity_tick_callback_routine_word());
  clear_mode_bits(body);
  link_player(handle, body, CAMERA_CODE);
}

void entity_slot32_enter_joined(uint32_t header, uint32_t handle, uint32_t body) {
  EntityBase& e = unit(body).base;
  e.motion_routine = e.after_motion_routine = e.flagged_routine = e.fire_routine = e.phase_routine = 0;
  set_tick(header, entity_tick_callback_routine_word());
  clear_mode_bits(body);
  model_play_anim_ex(unit(body).base.model, own_of(JOINING_POSE_ANIM), 0, 0, 1, 0);
  link_player(handle, body, CAMERA_CODE);
  send_message_word(MSG_MODE_REQUEST, handle, unit(body).partner, 1);
  instance_modify_flags(unit(body).base.model, 0x10, 0x4);
}

void entity_slot32_join_request(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  unit(body).partner = 0;
  if (payload_word(data, 0) != 1) return;
  // The nearest live entity of the partner class, the first of equals in pool order.
  uint32_t best = 0;
  F87 best_d = F87(0.0f);
  for_each_live_instance(ENTITY_GROUP, PARTNER_CLASS, [&](uint32_t h) {
    const uint32_t b = resolve_handle(h);
    if (!b) return;
    const Vec3 p = guest_ref<EntityBase>(b).position, o = unit(body).base.position;
    const F87 dx = F87(p.x) - F87(o.x), dy = F87(p.y) - F87(o.y), dz = F87(p.z) - F87(o.z);
    const F87 d = dx * dx + dy * dy + dz * dz;
    if (!best || d < best_d) {
      best = h;
      best_d = d;
    }
  });
  if (!best) return;
  unit(body).partner = best;
  GuestStackFrame frame;
  const uint32_t turn = frame.alloc<Behaviour11InitRecord>(), drive = frame.alloc<Behaviour16InitRecord>();
  if (!turn || !drive) return;
  Behaviour11InitRecord t{};
  t.head.owner = handle;
  t.face_flags = TURN_FLAGS;
  t.target = best;
  guest_write(turn, t);
  unit(body).base.behaviour_handles[1] = behaviour11_attach(unit(body).base.behaviour_handles[1], turn);
  const uint32_t pb = resolve_handle(best);
  const Vec3 p = pb ? guest_ref<EntityBase>(pb).position : Vec3{};
  Behaviour16InitRecord r{};
  r.head.owner = handle;
  r.target = {p.x, (F87(p.y) + F87(own_float(JOINING_PARTNER_HEIGHT))).to_float(), p.z};
  r.max_speed_factor = own_float(JOINING_APPROACH_VALUE);
  guest_write(drive, r);
  // The turning behaviour's creation may have moved the pool: the body is found again.
  const uint32_t b = resolve_handle(handle);
  if (!b) return;
  unit(b).base.behaviour_handles[0] = respawn_system_object16(unit(b).base.behaviour_handles[0], drive);
  unit(b).steer_done = 0;
  unit(b).route_done = 0;
  single_class_request_state(header, APPROACH);
}

void entity_slot32_leave(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  if (payload_word(data, 0) != 0) return;
  send_message_word(MSG_MODE_REQUEST, handle, unit(body).partner, 0);
  instance_modify_flags(unit(body).base.model, 0, 0x14);
  single_class_request_state(header, LEAVING);
}

void entity_slot32_behaviour_report(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  if (!data) return;
  const BehaviourReport r = guest_read<BehaviourReport>(data);
  if (r.outcome == 0) return;
  if (r.kind == 0) unit(body).route_done = 1;
  if (r.kind == 1) unit(body).steer_done = 1;
  if (!unit(body).route_done || !unit(body).steer_done) return;
  entity_slot32_start_transition(handle, body, own_of(JOINING_ARRIVAL_ANIM));
  set_tick(header, entity_slot32_tick_to_joined_routine_word());
}

void entity_slot32_start_transition(uint32_t handle, uint32_t body, uint32_t animation) {
  unit(body).base.flags |= ENTITY_FLAG_ANIM_HOLD;
  link_player(handle, body, TRANSITION_CAMERA_CODE);
  unit(body).transition_ms = vmf_duration(animation);
  model_play_anim_ex(unit(body).base.model, animation, 0, static_cast<uint32_t>(unit(body).transition_ms), 1, 0);
}

uint32_t entity_slot32_tick_to_joined(uint32_t record, uint32_t, uint32_t, uint32_t, float) {
  transition_tick(record, JOINED);
  return 0;
}
uint32_t entity_slot32_tick_to_free(uint32_t record, uint32_t, uint32_t, uint32_t, float) {
  transition_tick(record, FREE);
  return 0;
}

void entity_slot32_blast(uint32_t handle, uint32_t attacker) {
  const uint32_t body = resolve_handle(handle);
  const uint32_t source = resolve_handle(attacker);
  if (!body || !source || unit(body).blast_done) return;
  GuestStackFrame frame;
  const uint32_t exclusions = frame.alloc<uint32_t>();
  if (!exclusions) return;
  guest_write<uint32_t>(exclusions, handle);
  damage_entities_in_radius(attacker, source, guest_field(body, &EntityBase::position), BLAST_DAMAGE, BLAST_INNER,
                            BLAST_OUTER, exclusions, 1, 0);
  // The blast's messages may have moved the pool: the body is found again.
  if (const uint32_t b = resolve_handle(handle)) unit(b).blast_done = 1;
}

void entity_slot32_wreck_timer(uint32_t header, uint32_t handle, uint32_t body) {
  const uint32_t v = random_int();
  const uint32_t model = unit(body).base.model;
  for (uint32_t k = 0; k < WRECK_BURSTS; ++k) {
    if (!(v & (1u << k))) continue;
    GuestStackFrame frame;
    const uint32_t rotation = frame.alloc(36), position = frame.alloc<Vec3>();
    if (!rotation || !position) return;
    guest_write(position, Vec3{});
    model_get_node_world(model, static_cast<int32_t>(own_of(JOINING_BURST_NODE_0 + k)), rotation, position);
    Vec3 p = guest_read<Vec3>(position);
    p.y = (F87(p.y) + F87(single_k::BURST_LIFT)).to_float();
    guest_write(position, p);
    spawn_with_params(WRECK_BURST_CLASS, 0, -1, 0, position, rotation, 0);
  }
  const uint32_t b = resolve_handle(handle);
  if (!b) return;
  if (unit(b).wreck_timer_count <= 2) {
    unit(b).wreck_timer_count += 1;
    set_timer(header, unit(b).wreck_timer_count <= 2 ? WRECK_REPEAT_MS : WRECK_LAST_MS);
    return;
  }
  entity_timer_damage(handle, b);
}

// ---------------------------------------------------------------- the message handler
uint32_t entity_slot32_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  SingleMessage msg;
  if (!single_class_message(SLOT, header, message, msg)) return 0;
  const uint32_t id = msg.id, sender = msg.sender, handle = msg.handle;
  const int16_t s = static_cast<int16_t>(state);
  switch (s) {
    case DEFAULT_STATE:
      if (id == MSG_INIT) {
        entity_slot32_init(handle, body, data, header);
        return 1;
      }
      if (id == MSG_CONSTRUCT) {
        entity_slot32_construct(handle, body);
        return 1;
      }
      if (id == MSG_DAMAGE) return destruction(header, handle, body, s, data);
      return single_class_default_state(*msg.row, header, handle, body, id, data);
    case FREE:
      return resting_state(header, handle, body, s, id, sender, data, &entity_slot32_enter_free,
                           &entity_slot32_join_request);
    case JOINED:
      return resting_state(header, handle, body, s, id, sender, data, &entity_slot32_enter_joined,
                           &entity_slot32_leave);
    case APPROACH:
      if (id == MSG_BEHAVIOUR_REPORT) {
        entity_update_unit_flags(handle, body, data);
        // The unit record's follow-up may have moved the pool: the body is found again.
        if (const uint32_t b = resolve_handle(handle)) entity_slot32_behaviour_report(header, handle, b, data);
        return 1;
      }
      return moving_case(header, handle, body, s, id, data);
    case LEAVING:
      if (id == MSG_STATE_ENTER) {
        entity_slot32_start_transition(handle, body, own_of(JOINING_LEAVING_ANIM));
        set_tick(header, entity_slot32_tick_to_free_routine_word());
        return 1;
      }
      return moving_case(header, handle, body, s, id, data);
    case WRECK:
      switch (id) {
        case MSG_STATE_ENTER: wreck_entry(header, handle, body); return 1;
        case MSG_DAMAGE:
          if (!data) return 1;
          entity_slot32_blast(handle, guest_ref<DamagePayload>(data).attacker);
          if (const uint32_t b = resolve_handle(handle)) entity_apply_damage(handle, b, data);
          return 1;
        case MSG_TIMER: entity_slot32_wreck_timer(header, handle, body); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

GUEST_ROUTINE_SYNTHETIC(entity_slot32_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot32_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot32_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot32_tick_to_joined, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot32_tick_to_free, cdecl);
