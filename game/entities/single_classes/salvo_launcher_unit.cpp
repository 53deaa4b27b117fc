// Salvo launcher unit (entity class 38): moves with the shared motion routine and its 36 class
// animations; four launchers (weapon class 33) on four named nodes fire one after another as a
// salvo, each shot dressed with a burst object at its pod node and two chains of four effect
// objects (one along the muzzle's axis, one at a second node); a secondary gun (weapon class 29)
// fires from two triple-barrel clusters. Deployed, both aim nodes follow the lead point. Its
// register, loads, set-up, handler and three-state death are the shared bodies over its row;
// the salvo (fire request, tick), the clusters and the aim are its own.
#include <bit>
#include <cstring>

#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SLOT = 38;
constexpr uint32_t LAUNCHERS = 0x26C;  // four handles
constexpr uint32_t SECONDARY = 0x27C;
constexpr uint32_t SALVO_STEP = 0x280;   // -1 none; 4..1 launchers to fire; 0 the closing pause
constexpr uint32_t SALVO_TIMER = 0x284;  // ms to the next step
// The named nodes: the launchers' (0-3), the second nodes (4-7), the pods, the clusters.
constexpr uint32_t SECOND_NODE = 4, POD_A = 8, POD_B = 9, CLUSTER_NODE = 10;
constexpr uint32_t BURST_CLASS = 6, CHAIN_CLASS = 57;
constexpr uint32_t SALVO_ANIM = 0;  // the extra animation the first launcher's shot plays
constexpr uint32_t SALVO_ANIM_BLEND = 250, SALVO_ANIM_PRIORITY = 5;
constexpr int32_t CLUSTER_PATTERN = 4;
constexpr int32_t CHAIN_LENGTH = 4;
// The secondary gun's two clusters of three barrels, in each cluster node's frame.
constexpr Vec3 CLUSTER_OFFSETS[2][3] = {{{-0.75f, 0, 0}, {0.75f, 1.25f, 0}, {0.75f, -1.25f, 0}},
                                        {{0.75f, 0, 0}, {-0.75f, 1.25f, 0}, {-0.75f, -1.25f, 0}}};

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
int32_t& salvo_step(uint32_t body) { return guest_ref<int32_t>(body + SALVO_STEP); }
int32_t& salvo_timer(uint32_t body) { return guest_ref<int32_t>(body + SALVO_TIMER); }

int32_t node(uint32_t k) {
  const uint32_t data = single_class_data(SLOT);
  return data ? single_data(data).nodes[k] : -1;
}

float block_float(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = entity_at(body).class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? guest_read<float>(at) : 0.0f;
}

// A zeroed creation record at the node's world transform.
void record_at(uint32_t record, uint32_t model, int32_t at) {
  std::memset(g2h(record), 0, sizeof(CreationRecord));
  model_get_node_world(model, at, record + static_cast<uint32_t>(offsetof(CreationRecord, orientation)),
                       record + static_cast<uint32_t>(offsetof(CreationRecord, position)));
}

F87 scaled_draw(float scale, float base) { return random_float_b() * F87(scale) + F87(base); }

// One launcher's shot of the running salvo, its burst and its two chains; the salvo moves on.
void salvo_shot(uint32_t handle, uint32_t body) {
  const uint32_t i = static_cast<uint32_t>(4 - salvo_step(body)) & 3;
  const uint32_t target = linked_object_lookup(handle, body);
  const float accuracy =
      scaled_actor_info_value(handle, block_float(body, &EntityClassBlock::primary_fire_value), SINGLE_SCATTER_WEIGHT)
          .to_float();
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>(), record = frame.alloc(sizeof(CreationRecord));
  if (!list || !record) return;
  guest_write<uint32_t>(list, target);
  const uint32_t bits = std::bit_cast<uint32_t>(accuracy);
  // Launchers 1-3 always pass the option bit; the first passes the entity's own.
  const uint32_t mode = i == 0 ? (entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION) : ENTITY_FLAG_FIRE_OPTION;
  const uint32_t fired = weapon_fire_request(guest_read<uint32_t>(body + LAUNCHERS + 4 * i), 1, mode, 1.0f, 1.0f, 1,
                                             list, guest_field(body, &EntityBase::velocity), 0, bits);
  if (resolve_handle(handle) != body) return;  // the shot ended the unit
  const uint32_t model = entity_at(body).model;
  if (i == 0) {
    // The first launcher not ready: no effects, no pause; the next launcher follows next tick.
    if (!fired) {
      salvo_step(body) -= 1;
      return;
    }
    const uint32_t data = single_class_data(SLOT);
    model_play_anim_once(model, data ? single_data(data).extra_anims[SALVO_ANIM] : 0, SALVO_ANIM_BLEND,
                         SALVO_ANIM_PRIORITY);
  }
  CreationRecord& r = guest_ref<CreationRecord>(record);
  record_at(record, model, node(i < 2 ? POD_A : POD_B));
  r.magnitude = scaled_draw(salvo_k::BURST_VALUE_SCALE, salvo_k::BURST_VALUE_BASE).to_float();
  create_object(EFFECT_GROUP, BURST_CLASS, record, sizeof(CreationRecord));

  // The trail: four objects along the muzzle's axis (the orientation's third column), the first
  // at the muzzle, each smaller and further apart than the one before.
  record_at(record, model, node(i));
  const Mat3 m = r.orientation;
  const Vec3 axis{m.m[0][2], m.m[1][2], m.m[2][2]};
  float value = scaled_draw(salvo_k::TRAIL_VALUE_SCALE, salvo_k::TRAIL_VALUE_BASE).to_float();
  float spacing = salvo_k::TRAIL_SPACING;
  for (int32_t k = 0; k < CHAIN_LENGTH; ++k) {
    CreationRecord& c = guest_ref<CreationRecord>(record);
    c.magnitude = value;
    create_object(EFFECT_GROUP, CHAIN_CLASS, record, sizeof(CreationRecord));
    CreationRecord& n = guest_ref<CreationRecord>(record);
    n.position = {(F87(n.position.x) + F87(axis.x) * F87(spacing)).to_float(),
                  (F87(n.position.y) + F87(axis.y) * F87(spacing)).to_float(),
                  (F87(n.position.z) + F87(axis.z) * F87(spacing)).to_float()};
    value = (F87(value) * scaled_draw(salvo_k::VALUE_FACTOR_SCALE, salvo_k::VALUE_FACTOR_BASE)).to_float();
    spacing = (F87(spacing) * (F87(salvo_k::SPACING_FACTOR_BASE) - random_float() * F87(salvo_k::SPACING_FACTOR_SCALE)))
                  .to_float();
  }

  // The cluster: four objects at the second node, each smaller than the one before.
  record_at(record, model, node(SECOND_NODE + i));
  value = scaled_draw(salvo_k::CLUSTER_VALUE_SCALE, salvo_k::CLUSTER_VALUE_BASE).to_float();
  for (int32_t k = 0; k < CHAIN_LENGTH; ++k) {
    guest_ref<CreationRecord>(record).magnitude = value;
    create_object(EFFECT_GROUP, CHAIN_CLASS, record, sizeof(CreationRecord));
    value = (F87(value) * scaled_draw(salvo_k::VALUE_FACTOR_SCALE, salvo_k::VALUE_FACTOR_BASE)).to_float();
  }
  // The objects' set-ups may have ended the unit: its body is found again.
  const uint32_t b = resolve_handle(handle);
  if (!b) return;
  salvo_timer(b) = salvo_k::PAUSE_MS;
  salvo_step(b) -= 1;
}

}  // namespace

SINGLE_COMMON_ENTRIES(38)

void entity_slot38_init_fields(uint32_t, uint32_t body) {
  salvo_step(body) = -1;
  salvo_timer(body) = 0;
  const uint32_t gun = resolve_handle(guest_read<uint32_t>(body + SECONDARY));
  if (!gun) return;  // no gun, no clusters
  WeaponABody& w = guest_ref<WeaponABody>(gun);
  std::memset(&w.fire_pattern, 0,
              offsetof(WeaponABody, barrel_cursors) + sizeof w.barrel_cursors - offsetof(WeaponABody, fire_pattern));
  w.fire_pattern = CLUSTER_PATTERN;
  w.muzzle_count = 2;
  for (uint32_t c = 0; c < 2; ++c) {
    w.muzzle_nodes[c] = node(CLUSTER_NODE + c);
    w.barrel_counts[c] = 3;
    for (uint32_t k = 0; k < 3; ++k) w.barrel_offsets[c][k] = CLUSTER_OFFSETS[c][k];
  }
}

void entity_slot38_aim(uint32_t handle) { single_class_lead_aim(handle, 2); }

void entity_slot38_fire(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (!list) return;
  // A request while a salvo or its closing pause runs is dropped.
  if ((entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY) && salvo_step(body) == -1) {
    salvo_step(body) = 4;
    salvo_timer(body) = 0;
  }
  if (entity_at(body).flags & ENTITY_FLAG_FIRE_SECONDARY)
    single_class_fire_gun(handle, body, SECONDARY, &EntityClassBlock::secondary_fire_value, list);
}

uint32_t entity_slot38_tick(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  const uint32_t handle = guest_read<uint32_t>(record);
  if (salvo_step(body) >= 0) {
    salvo_timer(body) -= SINGLE_UPDATE_STEP_MS;
    if (salvo_timer(body) <= 0) {
      if (salvo_step(body) <= 0) salvo_step(body) -= 1;  // the pause is over
      else salvo_shot(handle, body);
    }
  }
  if (resolve_handle(handle)) entity_base_tick(handle);
  return 0;
}

GUEST_ROUTINE_SYNTHETIC(entity_slot38_aim, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot38_fire, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot38_tick, cdecl);
