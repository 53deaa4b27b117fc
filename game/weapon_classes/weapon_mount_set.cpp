// Weapon mount set
// The two mount classes (slots 12 and 13): model pieces fixed on named nodes of the owner's model,
// kind-B launchers that fire from nodes of those pieces, two node effects on model copy 0; the class
// load and unload, the set-up on the owner's model, the entry points that show, hide, fade and
// drive the set, the message handler and the teardown.
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/effect_classes/effect_classes.h"
#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/level/level.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "game/weapon_classes/weapon_classes_routines.h"
#include "game/weapon_classes/weapon_classes_state.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/guest_cpu.h"

namespace {

using weapon_k::MOUNT_SLOT_A;
using weapon_k::MOUNT_SLOT_B;

WeaponMountBody& body_at(uint32_t body) { return guest_ref<WeaponMountBody>(body); }
WeaponMountClassData& data_at(uint32_t data) { return guest_ref<WeaponMountClassData>(data); }
bool is_mount_slot(uint32_t slot) { return slot == MOUNT_SLOT_A || slot == MOUNT_SLOT_B; }
int32_t pieces_of(uint32_t body) { return weapon_mount_piece_count(body); }
uint32_t& state_bits(uint32_t slot) { return weapon_classes_state().mount_effects_held[slot - MOUNT_SLOT_A]; }

// The node named `format`(slot, i) on `model`.
int32_t node(uint32_t model, const char* format, uint32_t slot, uint32_t i) {
  GuestStackFrame frame;
  const uint32_t name = weapon_guest_name(frame, format, slot, i);
  return name ? model_find_node(model, name) : -1;
}

void bind_owner_nodes(uint32_t slot, uint32_t model) {
  const uint32_t data = weapon_class_data(slot);
  if (!data) return;
  WeaponMountClassData& d = data_at(data);
  const uint32_t n = slot == MOUNT_SLOT_A ? 5 : 15;
  for (uint32_t i = 0; i < n; ++i) d.owner_nodes[i] = node(model, weapon_k::MOUNT_OWNER_NODE, slot, i);
  if (slot != MOUNT_SLOT_A) return;
  // Slot 12's blocks 0 and 2 fire from nodes of the owner's model itself.
  for (uint32_t k = 0; k < 4; ++k) {
    WeaponBParams& p = data_at(weapon_class_data(slot)).param_blocks[k < 2 ? 0 : 2];
    p.launcher_nodes[k % 2] = node(model, weapon_k::MOUNT_LAUNCH_NODE, slot, k);
  }
}

// The parts of a parameter block every block of both classes shares: the counts, every node -1,
// every direction forward, the rest zero, the three final values.
WeaponBParams block(int32_t launchers, int32_t second, int32_t base, int32_t span, int32_t stagger) {
  WeaponBParams p{};
  p.launcher_count = launchers;
  p.second_count = second;
  for (int32_t& n : p.launcher_nodes) n = -1;
  for (Vec3& d : p.directions) d = {0.0f, 0.0f, 1.0f};
  p.random_base = base;
  p.random_span = span;
  p.target_stagger = stagger;
  return p;
}
// Four entries of offsets x from `first`.
void offsets_x(WeaponBParams& p, int32_t first, float a, float b, float c, float d) {
  const float x[4] = {a, b, c, d};
  for (int32_t i = 0; i < 4; ++i) p.offsets[first + i].x = x[i];
}

void build_blocks_b(WeaponMountClassData& d) {
  // Launcher k fires from the nodes of these pieces (indices into piece_nodes: 0, 1 on model copy 1,
  // piece p of 3-10 at p - 1).
  static constexpr int32_t NODES[3][4] = {{2, 3, 6, 8}, {0, 1, 7, 9}, {2, 3, 4, 5}};
  // Per block and group of four offsets: +1 runs 1 .. -1, -1 runs -1 .. 1.
  static constexpr int32_t SIGNS[3][4] = {{1, -1, 1, 1}, {1, -1, -1, -1}, {1, -1, 1, -1}};
  for (int32_t k = 0; k < 3; ++k) {
    WeaponBParams p = block(4, 4, 0, 0, 200);
    for (int32_t j = 0; j < 4; ++j) {
      p.launcher_nodes[j] = d.piece_nodes[NODES[k][j]];
      const float s = static_cast<float>(SIGNS[k][j]);
      offsets_x(p, 4 * j, s, s * 0.33f, -s * 0.33f, -s);
    }
    d.param_blocks[k] = p;
  }
}

void build_blocks_a(WeaponMountClassData& d) {
  for (int32_t k = 0; k < 4; ++k) {
    const bool wide = k < 2;  // blocks 0 and 1: four offsets a side; 2 and 3: three
    WeaponBParams p = block(2, wide ? 4 : 3, 350, 100, 200);
    const int32_t keep[2] = {d.param_blocks[k].launcher_nodes[0], d.param_blocks[k].launcher_nodes[1]};
    if (wide) {
      offsets_x(p, 0, 1.0f, 0.33f, -0.33f, -1.0f);
      offsets_x(p, 4, -1.0f, -0.33f, 0.33f, 1.0f);
    } else {
      offsets_x(p, 0, 1.0f, 0.0f, -1.0f, 0.0f);
      offsets_x(p, 4, -1.0f, 0.0f, 1.0f, 0.0f);
    }
    if (k % 2 == 0) {  // from the owner's own nodes, below it
      p.launcher_nodes[0] = keep[0];
      p.launcher_nodes[1] = keep[1];
      static constexpr float X4[4] = {0.4f, 0.15f, -0.15f, -0.4f}, X3[3] = {0.4f, 0.0f, -0.4f};
      for (int32_t i = 0; i < (wide ? 4 : 3); ++i) {
        const float x = wide ? X4[i] : X3[i], z = wide ? 0.0f : -2.0f;
        p.third_vectors[i] = {x, -3.0f, z};
        p.third_vectors[4 + i] = {-x, -3.0f, z};
      }
    } else {  // from model copy 0's two nodes, out to the sides
      p.launcher_nodes[0] = d.piece_nodes[0];
      p.launcher_nodes[1] = d.piece_nodes[1];
      for (int32_t i = 0; i < (wide ? 4 : 3); ++i) {
        p.third_vectors[i] = {-12.0f, 5.0f, 0.0f};
        p.third_vectors[4 + i] = {12.0f, 5.0f, 0.0f};
      }
    }
    d.param_blocks[k] = p;
  }
}

// The owner's class record word that lets the set arm launchers in a reduced level: only the
// players' family has one.
uint32_t mounts_always(uint32_t owner, uint32_t owner_body) {
  if (handle_group(owner) != ENTITY_GROUP || !family_a_class_row(handle_class(owner))) return 0;
  const uint32_t record = family_a_body(owner_body).record;
  return record ? guest_ref<FamilyAClassRecord>(record).full_load : 0;
}

void set_flags_all(uint32_t body, uint32_t set, uint32_t clear) {
  for (int32_t i = 0; i < pieces_of(body); ++i) instance_modify_flags(body_at(body).pieces[i], set, clear);
}

uint32_t live_set(uint32_t set) { return resolve_cached(set); }

}  // namespace

int32_t weapon_mount_piece_count(uint32_t body) {
  const uint32_t data = body_at(body).class_data;
  const int32_t n = data ? data_at(data).piece_count : 0;
  return n < 0 ? 0 : (n > MOUNT_PIECES ? MOUNT_PIECES : n);
}

void weapon12_bind_owner_nodes(uint32_t model) { bind_owner_nodes(MOUNT_SLOT_A, model); }
void weapon13_bind_owner_nodes(uint32_t model) { bind_owner_nodes(MOUNT_SLOT_B, model); }

void weapon_mount_class_load(uint32_t slot) {
  const uint32_t data = weapon_class_data(slot);
  if (!is_mount_slot(slot) || !data) return;
  const bool a = slot == MOUNT_SLOT_A;
  const uint32_t kind = level_kind_flags();
  const int32_t n = a ? 5 : 15;
  data_at(data).piece_count = n;
  for (int32_t i = 0; i < n; ++i) {
    GuestStackFrame frame;
    const uint32_t name = weapon_guest_name(frame, weapon_k::MOUNT_PIECE_MODEL, slot, static_cast<uint32_t>(i));
    data_at(data).piece_templates[i] = name ? model_instance_create(name) : 0;
  }
  for (int32_t i = 0; i < n; ++i)
    instance_modify_flags(data_at(data).piece_templates[i], weapon_k::MOUNT_HIDDEN | weapon_k::MOUNT_UNQUERIED, 0);
  uint32_t owner_model = 0;
  {
    GuestStackFrame frame;
    const uint32_t name = weapon_guest_name(frame, weapon_k::MOUNT_OWNER_MODEL, 0);
    owner_model = name ? model_instance_create(name) : 0;
  }
  bind_owner_nodes(slot, owner_model);
  if (!a) release_resource(owner_model);
  // The nodes on the pieces: slot 12 two on model copy 0; slot 13 two on model copy 1, one on each of
  // model copies 3-10, 12 and 14.
  static constexpr int32_t ON_PIECE_B[MOUNT_PIECE_NODES] = {1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14};
  const int32_t nodes = a ? 2 : MOUNT_PIECE_NODES;
  for (int32_t j = 0; j < nodes; ++j) {
    const int32_t piece = a ? 0 : ON_PIECE_B[j];
    data_at(data).piece_nodes[j] =
        node(data_at(data).piece_templates[piece], weapon_k::MOUNT_PIECE_NODE, slot, static_cast<uint32_t>(j));
  }
  if (a) {
    build_blocks_a(data_at(data));
    release_resource(owner_model);
  } else {
    build_blocks_b(data_at(data));
  }
  for (uint32_t e = 0; e < MOUNT_EFFECTS; ++e)
    data_at(data).effect_nodes[e] = node(data_at(data).piece_templates[0], weapon_k::MOUNT_EFFECT_NODE, slot, e);
  if (kind == weapon_k::MOUNT_KIND_ONLY_EFFECT) {
    acquire_class(EFFECT_GROUP, weapon_k::MOUNT_NODE_EFFECT);
    state_bits(slot) = 1;
  } else if (a) {
    acquire_class(EFFECT_GROUP, weapon_k::MOUNT_BURST_EFFECT);
    acquire_class(EFFECT_GROUP, weapon_k::MOUNT_NODE_EFFECT);
    for (uint32_t c : {9u, 10u, 5u, 6u}) acquire_class(WEAPON_GROUP, c);
    state_bits(slot) = 3;
  } else {
    for (uint32_t c : {9u, 5u}) acquire_class(WEAPON_GROUP, c);
    state_bits(slot) = 0;
  }
}

void weapon_mount_class_unload(uint32_t slot) {
  const uint32_t data = weapon_class_data(slot);
  if (!is_mount_slot(slot) || !data) return;
  const int32_t n = data_at(data).piece_count;
  for (int32_t i = 0; i < n && i < MOUNT_PIECES; ++i) {
    release_resource(data_at(data).piece_templates[i]);
    data_at(data).piece_templates[i] = 0;
  }
  if (slot == MOUNT_SLOT_A) {
    for (uint32_t c : {9u, 10u, 5u, 6u}) release_class(WEAPON_GROUP, c);
  } else {
    for (uint32_t c : {9u, 5u}) release_class(WEAPON_GROUP, c);
  }
  // The effect classes the load took are given back too, so that a level's classes unload.
  uint32_t& held = state_bits(slot);
  if (held & 2) release_class(EFFECT_GROUP, weapon_k::MOUNT_BURST_EFFECT);
  if (held & 1) release_class(EFFECT_GROUP, weapon_k::MOUNT_NODE_EFFECT);
  held = 0;
}

void weapon_mount_construct(uint32_t handle, uint32_t body) {
  const uint32_t slot = handle_class(handle);
  const uint32_t data = is_mount_slot(slot) ? weapon_class_data(slot) : 0;
  body_at(body).class_data = body_at(body).head.class_data = data;
  for (int32_t i = 0; i < pieces_of(body); ++i)
    body_at(body).pieces[i] = instantiate_resource(data_at(data).piece_templates[i]);
  for (uint32_t& l : body_at(body).launchers) l = 0;
  for (uint32_t& e : body_at(body).effects) e = 0;
}

void weapon_mount_attach_piece(uint32_t body, int32_t i) {
  const uint32_t model = body_at(body).head.model;
  const int32_t at = data_at(body_at(body).class_data).owner_nodes[i];
  const uint32_t piece = body_at(body).pieces[i];
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), position = frame.alloc(sizeof(Vec3));
  if (frame.refused()) return;
  model_get_node_world(model, at, rotation, position);
  scene_instance_set_transform(piece, guest_read<Mat3>(rotation), guest_read<Vec3>(position));
  scene_instance_attach(piece, model, model_get_node_parent(model, at));
  model_cancel_fade(piece);
}

void weapon_mount_setup(uint32_t handle, uint32_t body, uint32_t record) {
  weapon_take_creation_record(body, record);
  const uint32_t owner = body_at(body).head.owner;
  const uint32_t owner_body = resolve_cached(owner);
  const uint32_t slot = handle_class(handle);
  const uint32_t data = body_at(body).class_data;
  if (!data) return;
  bind_owner_nodes(slot, body_at(body).head.model);
  for (int32_t i = 0; i < pieces_of(body); ++i) weapon_mount_attach_piece(body, i);
  if (owner_body && !(mounts_always(owner, owner_body) == 0 && (level_kind_flags() & weapon_k::MOUNT_KIND_NO_LAUNCHERS))) {
    const bool alt = (guest_ref<EntityBase>(owner_body).flags & ENTITY_FLAG_PLAYER) != 0;
    static constexpr uint32_t CLASSES_A[2][4] = {{5, 5, 6, 6}, {9, 9, 10, 10}};
    static constexpr uint32_t CLASSES_B[2][3] = {{5, 5, 5}, {9, 9, 9}};
    const uint32_t n = slot == MOUNT_SLOT_A ? 4 : 3;
    const uint32_t energy = static_cast<uint32_t>(owner_body + offsetof(EntityBase, secondary_supply));  // launchers draw the third float
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t cls = slot == MOUNT_SLOT_A ? CLASSES_A[alt][k] : CLASSES_B[alt][k];
      const uint32_t launcher = spawn_group3_object(cls, owner, 0, -1, -1, energy);
      // Creating a launcher may move the mount's pool: the body is found again.
      body = resolve_cached(handle);
      if (!body) return;
      body_at(body).launchers[k] = launcher;
    }
    for (uint32_t k = 0; k < n; ++k)
      weapon_set_param_block(body_at(body).launchers[k],
                             data + static_cast<uint32_t>(offsetof(WeaponMountClassData, param_blocks)) +
                                 k * static_cast<uint32_t>(sizeof(WeaponBParams)));
    // The blocks' models are this set's own pieces.
    static constexpr int8_t MODELS_A[4][4] = {{-1, -1, -1, -1}, {0, 0, -1, -1}, {-1, -1, -1, -1}, {0, 0, -1, -1}};
    static constexpr int8_t MODELS_B[3][4] = {{3, 4, 7, 9}, {1, 1, 8, 10}, {3, 4, 5, 6}};
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t lb = resolve_cached(body_at(body).launchers[k]);
      if (!lb) continue;
      WeaponBParams& p = guest_ref<WeaponBBody>(lb).params;
      for (int32_t j = 0; j < WEAPON_B_LAUNCHERS; ++j) {
        const int8_t piece = slot == MOUNT_SLOT_A ? MODELS_A[k][j] : MODELS_B[k][j];
        if (piece >= 0) p.launcher_models[j] = body_at(body).pieces[piece];
      }
    }
  }
  for (int32_t i = 0; i < pieces_of(body); ++i) {
    const uint32_t piece = body_at(body).pieces[i];
    instance_modify_flags(piece, 0, weapon_k::MOUNT_HIDDEN | weapon_k::MOUNT_UNQUERIED);
    scene_instance_set_user_word(piece, owner);
    scene_instance_set_category_mask(piece, weapon_k::MOUNT_PIECE_CATEGORIES);
  }
  body_at(body).salvo_toggle = 0;
  body_at(body).fade_time = 0;
  body_at(body).fade_started = 0;
}

void weapon_mount_teardown(uint32_t header, uint32_t body) {
  for (int32_t i = 0; i < pieces_of(body); ++i) {
    const uint32_t piece = body_at(body).pieces[i];
    instance_modify_flags(piece, weapon_k::MOUNT_HIDDEN | weapon_k::MOUNT_UNQUERIED, 0);
    scene_instance_attach(piece, 0, -1);
    scene_instance_set_user_word(piece, 0);
  }
  // Destroying the launchers and effects cannot move this set's pool (they live in others).
  for (uint32_t& l : body_at(body).launchers) {
    if (!l) continue;
    destroy_object(l);
    l = 0;
  }
  for (uint32_t& e : body_at(body).effects) {
    if (!e) continue;
    destroy_object(e);
    e = 0;
  }
  guest_ref<InstanceHeader>(header).tick = 0;
}

void weapon_mount_start_effects(uint32_t set) {
  if (!is_mount_slot(handle_class(set))) return;
  uint32_t body = live_set(set);
  if (!body) return;
  for (uint32_t e = 0; e < MOUNT_EFFECTS; ++e) {
    const uint32_t data = body_at(body).class_data;
    const uint32_t object = spawn_with_params(weapon_k::MOUNT_NODE_EFFECT, body_at(body).pieces[0],
                                              data ? data_at(data).effect_nodes[e] : -1, 0, 0, 0, 0);
    if (!(body = live_set(set))) return;
    body_at(body).effects[e] = object;
  }
}

void weapon_mount_stop_effects(uint32_t set) {
  for (uint32_t e = 0; e < MOUNT_EFFECTS; ++e) {
    const uint32_t body = live_set(set);
    if (!body) return;
    const uint32_t object = body_at(body).effects[e];
    destroy_object(object);
    if (const uint32_t b = live_set(set)) body_at(b).effects[e] = 0;
  }
}

void weapon_mount_set_node_params(uint32_t set, float value) {
  const uint32_t body = live_set(set);
  if (!body) return;
  const uint32_t effects[2] = {body_at(body).effects[0], body_at(body).effects[1]};
  for (uint32_t e : effects) spawnfx_set_node_params(e, value);
}

// Also the front end's display objects' entry (it passes 1 for the display object it selects, whose
// own object it hides, and 0 for the others and for a new mount after a mode change).
void weapon_mount_set_visible(uint32_t set, uint32_t visible) {
  const uint32_t body = live_set(set);
  if (!body) return;
  if (visible) set_flags_all(body, weapon_k::MOUNT_UNQUERIED, weapon_k::MOUNT_HIDDEN);
  else set_flags_all(body, weapon_k::MOUNT_HIDDEN | weapon_k::MOUNT_UNQUERIED, 0);
}

void weapon_mount_set_model_mode(uint32_t set, uint32_t which, uint32_t duration_ms) {
  const uint32_t body = live_set(set);
  if (!body) return;
  for (int32_t i = 0; i < pieces_of(body); ++i) {
    if (which == 0) model_fade_out(body_at(body).pieces[i], duration_ms);
    else model_fade_in(body_at(body).pieces[i], duration_ms);
  }
}

uint32_t weapon_mount_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t now) {
  const uint32_t handle = guest_read<uint32_t>(header);
  const uint16_t id = guest_read<MessageRecord>(message).id;
  if (static_cast<int16_t>(state) == MOUNT_STATE_DEBRIS) {
    switch (id) {
      case MSG_STATE_ENTER:
        guest_ref<InstanceHeader>(header).tick = weapon_mount_debris_tick_routine_word();
        body_at(body).fade_time = now + weapon_k::MOUNT_FADE_AFTER_MS;
        guest_ref<InstanceHeader>(header).timer_ms = static_cast<int32_t>(weapon_k::MOUNT_DEBRIS_MS);
        return 1;
      // The debris time is over: the set ends itself (its destroy tears it down and frees it,
      // releasing its pieces). Nothing else would: the owner let go of the handle when it
      // destroyed the set, so a set left allocated here would hold its slot and its pieces until
      // the level's pools went, one more for every mode switch.
      case MSG_TIMER: destroy_object(handle); return 1;
      case MSG_DESTROY: weapon_mount_teardown(header, body); return 1;
      default: return 0;
    }
  }
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  switch (id) {
    case MSG_CONSTRUCT: weapon_mount_construct(handle, body); return 1;
    case MSG_INIT: weapon_mount_setup(handle, body, data); return 1;
    case MSG_DESTROY:
      if (pieces_of(body) == 0 || (scene_instance_get_flags(body_at(body).pieces[0]) & weapon_k::MOUNT_HIDDEN)) {
        weapon_mount_teardown(header, body);
      } else {
        if (data) guest_write<uint32_t>(data, 0);  // the set lives on while its pieces fly apart
        weapon_mount_break_apart(header, handle, body, now);
      }
      return 1;
    case MSG_DESTRUCT:
      for (int32_t i = 0; i < pieces_of(body); ++i) {
        release_resource(body_at(body).pieces[i]);
        body_at(body).pieces[i] = 0;
      }
      return 1;
    default: return 0;
  }
}

GUEST_ROUTINE_ROWS(WEAPON_CLASSES_ROUTINES)
