// Docking armed unit (entity class 25): moves on the first control pipeline with seven
// animations; four aimable parts follow the lead point; two guns on named nodes share the
// primary supply, each noting when it is ready again, and a launcher fires inside the fire cone
// under the shared launch budget; five effects ride on its nodes. On request it travels to the
// nearest live entity of class 51 (its holder) on the fourth control pipeline with its second
// animation set, plays an arrival animation once both arrival notes came in, and stays held (no
// motion, out of the query tree) until released, when it plays its release animation and is
// active again. Killed, it plays its death animation, then bursts effects at random nodes and
// damages itself at random moments until the damage table destroys it. Its register, loads,
// set-up and DEFAULT_STATE are the shared bodies over its row; its hold cycle is the docking
// units' (docking_units.cpp), with its loops, aimable parts and dying bursts as hooks.
#include <cfloat>
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/resources/anim_clip_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {

constexpr uint32_t SLOT = 25;
constexpr uint32_t GUNS[2] = {0x280, 0x284};
constexpr uint32_t READY_AT[2] = {0x2AC, 0x2B0};
constexpr uint32_t LAUNCHER = 0x288;
constexpr uint32_t CLEARED_FIELDS[] = {0x28C, 0x2B4, 0x2B8};
// The single animations: held loop, arrival, release, the two alternating loops.
constexpr uint32_t LOOP_A = 3, LOOP_B = 4;
constexpr uint32_t LOOP_FADE_MS = 100, LOOP_PRIORITY = 10, LOOP_CHANNEL_FLAGS = 10;
constexpr int32_t SALVO_COST = 8, SALVO_COUNT = 2;
// The dying timer's bursts: bit k of the draw places an effect at node k (attach nodes 0-3,
// launch nodes 0-1, the guns' named nodes 0-1), class 2 at the first, class 1 at the others.
constexpr uint32_t BURST_FIRST_CLASS = 2, BURST_CLASS = 1;
constexpr int32_t SELF_DAMAGE_FROM = 192;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
uint32_t data() { return single_class_data(SLOT); }
uint32_t extra(uint32_t k) { return data() ? single_data(data()).extra_anims[k] : 0; }
uint32_t word_at(uint32_t data_word) { return data_word ? guest_read<uint32_t>(data_word) : 0xFFFFFFFFu; }

void tracking_on(uint32_t body) {
  if (entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED) return;
  entity_at(body).flags |= ENTITY_FLAG_RUN_FLAGGED;
  single_class_deploy(SLOT, body);
}
void tracking_off(uint32_t body) { single_class_undeploy_if_deployed(SLOT, body); }

void fade_loop(uint32_t model, uint32_t animation) {
  const uint32_t ch = model_find_anim_channel(model, animation);
  if (!ch) return;
  locked_or32(ch + static_cast<uint32_t>(offsetof(AnimChannel, flags)), SINGLE_UNDEPLOY_FADE_FLAGS);
  AnimChannel& c = guest_ref<AnimChannel>(ch);
  c.blend_out = LOOP_FADE_MS;
  c.end_time = static_cast<uint32_t>(game_clock_ms()) + LOOP_FADE_MS;
}

void switch_loop(uint32_t body, uint32_t data_word) {
  const uint32_t v = word_at(data_word);
  if (v > 1) return;
  const uint32_t model = entity_at(body).model;
  fade_loop(model, extra(v == 1 ? LOOP_B : LOOP_A));
  if (const uint32_t ch = model_play_anim(model, LOOP_PRIORITY)) {
    AnimChannel& c = guest_ref<AnimChannel>(ch);
    c.animation = extra(v == 1 ? LOOP_A : LOOP_B);
    c.flags = LOOP_CHANNEL_FLAGS;
    c.blend_in = LOOP_FADE_MS;
  }
}

// The loops and the tracking parts, in states 0-3.
uint32_t armed_case(uint32_t body, int16_t, uint32_t id, uint32_t data_word) {
  switch (id) {
    case MSG_UNIT_SIGNAL: switch_loop(body, data_word); return 1;
    case MSG_ACTIVATE: tracking_on(body); return 1;
    case MSG_DEACTIVATE: tracking_off(body); return 1;
    default: return 0;
  }
}

void dying_timer(uint32_t header, uint32_t handle, uint32_t body) {
  const uint32_t r = random_int();
  const uint32_t d = data();
  if (d) {
    const SingleClassData& c = single_data(d);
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
  guest_ref<InstanceHeader>(header).timer_ms = math87::x87_to_int_trunc(random_float() * F87(docking_k::DYING_INTERVAL_MS));
}

const DockingClass DOCKING = {
    .slot = SLOT, .holder_class = 51, .holder = 0x290, .sequence_ms = 0x294, .note_1 = 0x298, .note_0 = 0x29C,
    .held_anim = 0, .arrival_anim = 1, .release_anim = 2, .holder_height = docking_k::HOLDER_HEIGHT,
    .holder_value = docking_k::HOLDER_VALUE, .dying_delay = true,
    .to_held_tick = &entity_slot25_sequence_tick_to_held_routine_word,
    .to_active_tick = &entity_slot25_sequence_tick_to_active_routine_word, .parts_off = &tracking_off,
    .live_case = &armed_case, .dying_timer = &dying_timer, .tick = nullptr, .clears_aim_fire = false};

}  // namespace

void entity_slot25_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot25_class_load() { single_class_load(SLOT); }
void entity_slot25_class_unload() { single_class_unload(SLOT); }

void entity_slot25_init_fields(uint32_t, uint32_t body) {
  docking_init_fields(DOCKING, body);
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
  const uint32_t option = entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION;
  if (entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY) {
    // Both guns are asked; a refusal of the first does not stop the second.
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t b = resolve_handle(handle);
      if (!b) return;
      const uint32_t gun = guest_read<uint32_t>(b + GUNS[k]);
      if (single_class_fire_gun(handle, b, GUNS[k], &EntityClassBlock::primary_fire_value, list) &&
          resolve_handle(handle) == b)
        guest_write<uint32_t>(b + READY_AT[k], static_cast<uint32_t>(game_clock_ms()) + weapon_class_data_word(gun));
    }
  }
  const uint32_t b = resolve_handle(handle);
  if (!b || !(entity_at(b).flags & ENTITY_FLAG_FIRE_SECONDARY) || !target_in_forward_cone(handle, b, target)) return;
  weapon_fire_request_limited(guest_read<uint32_t>(b + LAUNCHER), SALVO_COST, SALVO_COUNT, option, 1.0f, 1.0f, 1,
                              list);
}

uint32_t entity_slot25_sequence_tick_to_held(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  return docking_sequence_tick(DOCKING, record, body, true);
}
uint32_t entity_slot25_sequence_tick_to_active(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  return docking_sequence_tick(DOCKING, record, body, false);
}

uint32_t entity_slot25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  return docking_handle_message(DOCKING, header, body, state, message, data);
}

GUEST_ROUTINE_SYNTHETIC(entity_slot25_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_aim, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_fire, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_sequence_tick_to_held, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot25_sequence_tick_to_active, cdecl);
