// Mover classes and class data: the two classes' registration (descriptor, one class block per
// mode over the class's own values), their class load (template model, aim-node records, the
// shared animation record, one damage table per mode, node indices, the classes their entities
// create) and their class unload, which gives it all back in the order the load took it.
#include <cstdio>
#include <cstring>

#include "game/entities/families_c_to_g/entity_families_shared.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/family_f.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/game_shell/sound_layer.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/weapons.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Only aim node 0 gets these flags; class_load gives nodes 1 and 2 a flags word of 0.
constexpr uint32_t AIM_NODE_0_FLAGS = 4;
// Written into all three aim records, so every aim node has the same release time.
constexpr uint32_t AIM_RELEASE_MS = 250;
constexpr uint32_t HIDDEN = 0x14;  // out of the draw and query trees

// The six damage stages every mode's table holds: fraction, effect class, count, node (0, 1 the
// two damage nodes, 2 the reference node).
constexpr DamageStage STAGES[FAMILY_F_STAGES] = {
    {0.5f, 66, 1, 0}, {0.5f, 86, 1, 0}, {0.3f, 71, 1, 1}, {0.0f, 0, 2, 2}, {-0.2f, 0, 4, 2}, {-0.2f, 16, 1, 2},
};
// The group-4 classes acquired after the three weapons, in order.
constexpr uint8_t ACQUIRED_EFFECTS[] = {31, 36, 37, 66, 71, 0, 16, 26, 86};

// Slots 55 and 41 map to the two data entries; any other slot yields 2, an index past the end that
// family_f_class_data tests for. register_class_f indexes with the result unchecked, so it may be
// called for these two slots only.
uint32_t slot_index(uint32_t slot) { return slot == 55 ? 0 : slot == 41 ? 1 : 2; }

FamilyFClassData& data_at(uint32_t data) { return guest_ref<FamilyFClassData>(data); }
uint32_t at(uint32_t data, size_t offset) { return data + static_cast<uint32_t>(offset); }
// The guest address of a name of the class data.
uint32_t name_at(uint32_t data, const char* name) {
  // The name must lie inside the guest block at data: its distance from the block's host address
  // is added to the guest address. A pointer to a host-side copy of the names would give a
  // meaningless address.
  return data + static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(name) - reinterpret_cast<const uint8_t*>(g2h(data)));
}

// The value words hold floats and integers side by side, so the bits are copied, not converted.
// The entry is a word index, not a byte offset.
void put_float(uint32_t* values, uint32_t entry, float v) { std::memcpy(&values[entry], &v, 4); }
void put_int(uint32_t* values, uint32_t entry, int32_t v) { std::memcpy(&values[entry], &v, 4); }

// Turns a block member into its word index: a member at byte offset 44 gives 11. A block is 260
// bytes, or 65 words, and values[m] has 65 words as well, so the same index finds both the block's
// entry and the value it points to.
template <class M>
uint32_t entry_of(M EntityClassBlock::*member) {
  EntityClassBlock b{};
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(&(b.*member)) - reinterpret_cast<const uint8_t*>(&b)) / 4;
}

// All three modes start from the same numbers, but each has its own copy, so one mode can be tuned
// without touching the others. Whatever is not set here keeps the zero written by
// register_class_f.
void default_values(FamilyFClassData& d) {
  using namespace family_f_k;
  for (uint32_t m = 0; m < FAMILY_F_MODES; ++m) {
    uint32_t* v = d.values[m];
    put_float(v, entry_of(&EntityClassBlock::hit_points_max), HIT_POINTS);
    put_float(v, entry_of(&EntityClassBlock::primary_supply_max), SUPPLY);
    put_float(v, entry_of(&EntityClassBlock::secondary_supply_max), SUPPLY);
    put_float(v, entry_of(&EntityClassBlock::primary_fire_value), FIRE_VALUE);
    put_float(v, entry_of(&EntityClassBlock::secondary_fire_value), FIRE_VALUE);
    // family_f_construct also reads mode 0's copy through block_0: for a value s it puts the
    // shadow shape's point s below the entity's position and passes 2 x s as its size. A change
    // here therefore moves the shadow too.
    put_float(v, entry_of(&EntityClassBlock::collision_radius), MODEL_SCALE);
    put_float(v, entry_of(&EntityClassBlock::forward_speed_max), FORWARD_SPEED);
    put_float(v, entry_of(&EntityClassBlock::handler_chance), COLLAPSE_THRESHOLD);
    put_int(v, entry_of(&EntityClassBlock::state_timer_ms), DEATH_DELAY_MS);
    put_int(v, entry_of(&EntityClassBlock::timed_mode_ms), COLLAPSE_MS);
    d.motion_params[m][0] = MASS;
  }
  // The three aim nodes share one pair of limits. The y of node 0's first vector has a second use:
  // class_load copies it into aim_cone_limit.
  for (uint32_t n = 0; n < FAMILY_F_AIM_NODES; ++n) {
    d.override_vectors[n][0] = {AIM_U[0], AIM_U[1], AIM_U[2]};
    d.override_vectors[n][1] = {AIM_V[0], AIM_V[1], AIM_V[2]};
  }
  d.secondary_scale = SECONDARY_SCALE;
  d.secondary_base = SECONDARY_BASE;
}

// The names are kept in guest memory because the model and resource lookups take guest addresses.
// Model, aim item, animation, deploy and death names carry the slot number; damage, weapon and
// effect node names carry only an index, so both classes look for the same node names. A name that
// is too long is cut to fit and still ends in a zero.
void write_names(FamilyFNames& n, uint32_t slot) {
  using namespace family_f_k;
  std::snprintf(n.model, sizeof n.model, MODEL_NAME, slot);
  for (uint32_t i = 0; i < FAMILY_F_AIM_NODES; ++i) std::snprintf(n.aim_items[i], sizeof n.aim_items[i], AIM_ITEM_NAME, slot, i);
  for (uint32_t i = 0; i < FAMILY_F_ANIMS; ++i) std::snprintf(n.anims[i], sizeof n.anims[i], ANIM_NAME, slot, i);
  std::snprintf(n.deploy, sizeof n.deploy, DEPLOY_NAME, slot);
  for (uint32_t i = 0; i < FAMILY_F_DEATH_ANIMS; ++i) std::snprintf(n.deaths[i], sizeof n.deaths[i], DEATH_NAME, slot, i);
  for (uint32_t i = 0; i < 2; ++i) std::snprintf(n.damage_nodes[i], sizeof n.damage_nodes[i], DAMAGE_NODE_NAME, i);
  for (uint32_t i = 0; i < 3; ++i) std::snprintf(n.weapon_nodes[i], sizeof n.weapon_nodes[i], WEAPON_NODE_NAME, i);
  for (uint32_t i = 0; i < FAMILY_F_MOTION_EFFECTS; ++i)
    std::snprintf(n.effect_nodes[i], sizeof n.effect_nodes[i], EFFECT_NODE_NAME, i);
  std::snprintf(n.reference, sizeof n.reference, "%s", single_k::REFERENCE_NODE_NAME);
}

// Block m: every entry points to the mode's own value, but for the reference node, the animation
// record, the plain 1 and the mode's damage table; entry 11's value is the motion record.
void fill_block(uint32_t data, uint32_t m) {
  // The strides repeat the array sizes in FamilyFClassData: 260 bytes of values and 64 bytes of
  // motion parameters per mode, so mode 2 starts 520 and 128 bytes in. If either array changes
  // size, its factor here must change with it.
  entity_class_point_block(guest_ref<EntityClassBlock>(data + family_f_block_offset(m)),
                            at(data, offsetof(FamilyFClassData, values)) + 65 * 4 * m,
                            at(data, offsetof(FamilyFClassData, motion_params)) + 16 * 4 * m,
                            at(data, offsetof(FamilyFClassRecord, reference_node_index)),
                            at(data, offsetof(FamilyFClassRecord, anim_record)), data + family_f_damage_offset(m));
}

// The descriptor is registered before the data is allocated. If the allocation fails the class
// still exists, but its data address stays 0, and both class_load and class_unload then return
// without doing anything.
void register_class_f(uint32_t registry, uint32_t slot, uint32_t load, uint32_t unload) {
  single_class_descriptor(registry, slot, sizeof(FamilyFBody), load, unload, family_f_handle_message_routine_word());
  EntityFamiliesState& s = entity_families_state();
  uint32_t& data = s.family_f_data[slot_index(slot)];
  if (!data) data = crt_calloc(1, sizeof(FamilyFClassData));
  if (!data) {
    log_line("[ENTITY] no memory for the class data of entity class %u", slot);
    return;
  }
  // A second registration reuses the block at the same address, so old contents have to be cleared
  // here. This also wipes the resource handles in the record, so registration belongs before the
  // class load.
  std::memset(g2h(data), 0, sizeof(FamilyFClassData));
  default_values(data_at(data));
  write_names(data_at(data).names, slot);
  // Must follow the clearing above, which would erase the pointers the blocks receive here.
  for (uint32_t m = 0; m < FAMILY_F_MODES; ++m) fill_block(data, m);
}

DamageEffectList& damage_at(uint32_t data, uint32_t m) {
  return guest_ref<DamageEffectList>(data + family_f_damage_offset(m));
}

// Needs the template model, because the stage nodes are looked up in it. Each table is built
// before its death animations are added.
void load_damage_tables(uint32_t data) {
  for (uint32_t m = 0; m < FAMILY_F_MODES; ++m) {
    const FamilyFNames& n = data_at(data).names;
    damage_table_build(damage_at(data, m), STAGES, [&](uint8_t code) {
      // Codes 0 and 1 index the two damage node names and 2 selects the reference node. STAGES may
      // hold no other code, since a 3 would index past damage_nodes.
      const uint32_t name = code == 2 ? name_at(data, n.reference) : name_at(data, n.damage_nodes[code]);
      return model_find_node(data_at(data).record.model_resource, name);
    });
    // Mode 0 has two death animations and one alternative, modes 1 and 2 one each.
    const uint32_t first = m == 0 ? 0 : m + 2, plain = m == 0 ? 2 : 1;
    const auto death = [&](uint32_t k) { return find_or_load_resource(VMF_TYPE, name_at(data, n.deaths[k])); };
    // The five death names are shared out as follows: mode 0 takes 0 and 1 here and 2 as its
    // alternative, mode 1 has first = 3 and takes 3, mode 2 has first = 4 and takes 4.
    for (uint32_t k = 0; k < plain; ++k) damage_table_add_death(damage_at(data, m), death(first + k), 1);
    if (m == 0) damage_table_add_alt_death(damage_at(data, m), death(2), 1);
  }
}

uint32_t anim_handle_at(uint32_t data, uint32_t k) {
  // Load and unload both find the handle words through this function, so what is released is
  // exactly what was stored.
  return at(data, offsetof(FamilyFClassRecord, anim_record) + motion_anim_slot_offset(k));
}

// The model comes first because the aim items, damage tables and node indices are all looked up in
// it. Each acquisition here has its counterpart in class_unload, so a resource or class added to
// one must be added to the other.
void class_load(uint32_t slot) {
  const uint32_t data = family_f_class_data(slot);
  if (!data) return;
  acquire_entity_base_types();
  const uint32_t model = model_instance_create(name_at(data, data_at(data).names.model));
  data_at(data).record.model_resource = model;
  // A class whose model cannot be made keeps handle 0 and loads on, so that the rest stays
  // balanced with the unload; its node indices are -1.
  if (model) instance_modify_flags(model, HIDDEN, 0);
  else log_line("[ENTITY] entity class %u: its model could not be made", slot);
  {
    // The records are built in temporary guest memory that lasts until the enclosing braces close.
    // If the allocation fails, the aim records are left out and the rest of the load goes on.
    GuestStackFrame frame;
    const uint32_t records = frame.alloc(static_cast<uint32_t>(sizeof(NodeAimRecord)) * FAMILY_F_AIM_NODES);
    if (records) {
      for (uint32_t i = 0; i < FAMILY_F_AIM_NODES; ++i) {
        const int32_t item = model_find_attach_point(model, name_at(data, data_at(data).names.aim_items[i]));
        const FamilyFClassData& d = data_at(data);
        guest_write(records + i * static_cast<uint32_t>(sizeof(NodeAimRecord)),
                    node_aim_record(item, i == 0 ? AIM_NODE_0_FLAGS : 0, d.override_vectors[i][0],
                                    d.override_vectors[i][1], AIM_RELEASE_MS));
      }
      if (model) model_set_aim_records(model, static_cast<int32_t>(FAMILY_F_AIM_NODES), records);
    }
  }
  // Taken from the class data, not from the model, so it is set even when the model could not be
  // made.
  data_at(data).record.aim_cone_limit = data_at(data).override_vectors[0][0].y;
  // The three class blocks already point to this field, so storing the index here is enough for
  // all of them.
  data_at(data).record.reference_node_index = model_find_node(model, name_at(data, data_at(data).names.reference));
  MotionAnimSet& a = data_at(data).record.anim_record;
  // Clearing the record also removes its first four pointers, so they are set again on each load.
  std::memset(&a, 0, sizeof a);
  // Treats walk_speed_top and the three words after it as one array, which relies on their being
  // adjacent. Word k points to anim_values[k], so word 2 gets the array's address plus 8.
  uint32_t* head = &a.walk_speed_top;
  for (uint32_t k = 0; k < 4; ++k) head[k] = at(data, offsetof(FamilyFClassData, anim_values)) + 4 * k;
  for (uint32_t k = 0; k < FAMILY_F_ANIMS; ++k)
    guest_write<uint32_t>(anim_handle_at(data, k),
                          find_or_load_resource(VMF_TYPE, name_at(data, data_at(data).names.anims[k])));
  data_at(data).record.deploy_anim = find_or_load_resource(VMF_TYPE, name_at(data, data_at(data).names.deploy));
  load_damage_tables(data);
  for (int32_t k = 2; k >= 0; --k)
    data_at(data).record.weapon_nodes[k] =
        model_find_node(data_at(data).record.model_resource, name_at(data, data_at(data).names.weapon_nodes[k]));
  for (uint32_t k = 0; k < FAMILY_F_MOTION_EFFECTS; ++k)
    data_at(data).record.effect_nodes[k] =
        model_find_node(data_at(data).record.model_resource, name_at(data, data_at(data).names.effect_nodes[k]));
  // There are only nine effect node names; the tenth effect, class 26, sits at the reference node.
  data_at(data).record.effect_nodes[9] =
      model_find_node(data_at(data).record.model_resource, name_at(data, data_at(data).names.reference));
  acquire_class(WEAPON_GROUP, family_f_weapon_a_class(slot));
  acquire_class(WEAPON_GROUP, FAMILY_F_WEAPON_B_CLASS);
  acquire_class(WEAPON_GROUP, FAMILY_F_WEAPON_C_CLASS);
  // The list covers each class in FAMILY_F_EFFECT_CLASSES and in STAGES, once each. A new class in
  // either table must be added to it as well.
  acquire_group_classes(EFFECT_GROUP, ACQUIRED_EFFECTS);
}

void class_unload(uint32_t slot) {
  const uint32_t data = family_f_class_data(slot);
  if (!data) return;
  release_entity_base_types();
  release_resource(data_at(data).record.model_resource);  // the field keeps its value
  for (uint32_t k = 0; k < FAMILY_F_ANIMS; ++k) release_resource(guest_read<uint32_t>(anim_handle_at(data, k)));
  const uint32_t record = at(data, offsetof(FamilyFClassRecord, anim_record));
  // Both sound lists lie inside the animation record, so they must be released before the record
  // is cleared below.
  release_resource_list(record + static_cast<uint32_t>(offsetof(MotionAnimSet, landing_sounds)));
  release_resource_list(record + static_cast<uint32_t>(offsetof(MotionAnimSet, footstep_sounds)));
  std::memset(&data_at(data).record.anim_record, 0, sizeof(MotionAnimSet));
  // This handle lies outside the animation record, so the clearing above has not touched it.
  release_resource(data_at(data).record.deploy_anim);
  // The handles go, the counts and stages stay: the next class load clears the tables.
  for (uint32_t m = 0; m < FAMILY_F_MODES; ++m) damage_table_release_deaths(damage_at(data, m));
  // In the order of acquisition, not reversed.
  release_class(WEAPON_GROUP, family_f_weapon_a_class(slot));
  release_class(WEAPON_GROUP, FAMILY_F_WEAPON_B_CLASS);
  release_class(WEAPON_GROUP, FAMILY_F_WEAPON_C_CLASS);
  release_group_classes(EFFECT_GROUP, ACQUIRED_EFFECTS);
}

}  // namespace

std::span<const DamageStage> family_f_damage_stages() { return STAGES; }

uint32_t family_f_class_data(uint32_t slot) {
  const uint32_t i = slot_index(slot);
  // Gives 0 both for a foreign slot and for a class whose data was not allocated; callers need
  // only the one test.
  return i < 2 ? entity_families_state().family_f_data[i] : 0;
}

uint32_t family_f_weapon_a_class(uint32_t slot) {
#define FAMILY_F_WEAPON_A(s, w) \
  if (slot == s) return w;
  FAMILY_F_CLASSES(FAMILY_F_WEAPON_A)
#undef FAMILY_F_WEAPON_A
  return 39;  // any slot but 55 takes class 39
}

// The load and unload entry points return 0 whatever happens, so a model that could not be made
// shows only in the log and in the zero handle.
#define FAMILY_F_DEFINE(s, w)                                                                             \
  uint32_t entity_slot##s##_class_record() { return family_f_class_data(s); }                            \
  uint32_t entity_slot##s##_class_load() {                                                               \
    class_load(s);                                                                                       \
    return 0;                                                                                            \
  }                                                                                                      \
  uint32_t entity_slot##s##_class_unload() {                                                             \
    class_unload(s);                                                                                     \
    return 0;                                                                                            \
  }                                                                                                      \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_load, cdecl);                                           \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_unload, cdecl);                                         \
  void entity_slot##s##_register(uint32_t registry) {                                                    \
    register_class_f(registry, s, entity_slot##s##_class_load_routine_word(),                            \
                     entity_slot##s##_class_unload_routine_word());                                      \
  }
// A further class needs more than a new pair in FAMILY_F_CLASSES: slot_index, the bound of 2 in
// family_f_class_data and the slot test in family_f_construct name the classes separately.
FAMILY_F_CLASSES(FAMILY_F_DEFINE)
#undef FAMILY_F_DEFINE

void register_family_f(uint32_t registry) {
#define FAMILY_F_REGISTER(s, w) entity_slot##s##_register(registry);
  FAMILY_F_CLASSES(FAMILY_F_REGISTER)
#undef FAMILY_F_REGISTER
}
