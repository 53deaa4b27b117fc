// Family C classes and class data: four armed units over one set of routines; each class's guest
// record holds its block with the animation set, damage table, two launcher parameter blocks and
// node indices, then the values its block words point to and its names.
#include <cstdio>
#include <cstring>

#include "game/entities/families_c_to_g/entity_families_constants.h"
#include "game/entities/families_c_to_g/entity_families_shared.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/family_c.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t TEMPLATE_FLAGS = 0x14;  // out of the draw and query trees
// Also the length of a class's rig name array and of the record list built in load_rig. The unit
// routines switch exactly records 0, 1 and 2, so the three places must change together.
constexpr uint32_t RIG_PARTS = 3;
constexpr uint32_t RIG_FLAGS_0 = 4;
constexpr uint32_t RIG_RELEASE_MS = 250;
constexpr uint32_t CUE_SLOT = 54;

// The classes the load takes, in order (the unload lets them go in the same order).
constexpr ClassRef ACQUIRED[] = {{WEAPON_GROUP, 27}, {WEAPON_GROUP, 5}, {WEAPON_GROUP, 6},
                                 {EFFECT_GROUP, 66}, {EFFECT_GROUP, 68}, {EFFECT_GROUP, 0},
                                 {EFFECT_GROUP, 10}, {EFFECT_GROUP, 86}, {EFFECT_GROUP, 87}};

// The damage stages, the same in every class: threshold, effect class, count, node (0 the
// reference node, 1 and 2 the class's two damage nodes).
constexpr DamageStage DAMAGE[] = {{0.5f, 66, 1, 1},  {0.5f, 86, 1, 1},  {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0},
                                   {-0.2f, 0, 4, 0}, {-0.2f, 10, 1, 0}, {-0.2f, 87, 1, 0}};

// The launch points: each launcher's per-node counts and its offsets along x in point order.
constexpr float LAUNCH_A_OFFSETS[8] = {1.0f, 0.33f, -0.33f, -1.0f, -1.0f, -0.33f, 0.33f, 1.0f};
// One node times three points needs these three offsets, as two nodes times four points need the
// eight above. A table and the counts given to fill_params in class_load have to agree.
constexpr float LAUNCH_B_OFFSETS[3] = {1.0f, 0.33f, -0.33f};

// Class 54's cue table (its entries are data of the game's image): two cues of the damage
// occasion, each to be played twice at most.
constexpr SoundCueEntry CUES[FAMILY_C_CUES] = {{"c54hit1.wav", 1, 2, 0, 100}, {"c54hit2.wav", 1, 2, 0, 100}};

// The address must be a registered record's. There is no zero check here, so callers test the
// result of family_c_class_data first.
FamilyCClassData& data_at(uint32_t data) { return guest_ref<FamilyCClassData>(data); }
uint32_t field(uint32_t data, size_t offset) { return data + static_cast<uint32_t>(offset); }
// Turns a pointer to a name inside the record back into the guest address that the resource and
// model lookups take. The name must lie in the record at data, since the result is its byte
// distance from the record's start added to data.
uint32_t name_at(uint32_t data, const char* name) {
  return data + static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(name) - reinterpret_cast<const uint8_t*>(&data_at(data)));
}

// Stores a class value under the same index as the block word that refers to it, so a member at
// byte offset 20 goes to values[5]. Four raw bytes are copied, which lets integers and floats
// share the array; T must therefore be four bytes wide.
template <class T>
void put_value(FamilyCClassData& d, uint32_t EntityClassBlock::*member, T value) {
  // This empty block serves only to measure the member's offset.
  EntityClassBlock b{};
  const size_t k = static_cast<size_t>(reinterpret_cast<const uint8_t*>(&(b.*member)) - reinterpret_cast<const uint8_t*>(&b)) / 4;
  std::memcpy(&d.values[k], &value, 4);
}

// Builds the resource and node names from the class number, and from an index where there are
// several. Each buffer holds 24 bytes, so a longer name is cut to 23 characters and its
// terminator.
void write_names(FamilyCClassData& d, uint32_t slot) {
  const auto put = [](char* out, const char* format, uint32_t a, uint32_t b = 0) {
    std::snprintf(out, FAMILY_C_NAME_BYTES, format, a, b);
  };
  put(d.model, FAMILY_C_MODEL_NAME, slot);
  put(d.pose, FAMILY_C_POSE_NAME, slot);
  std::snprintf(d.reference, FAMILY_C_NAME_BYTES, "%s", single_k::REFERENCE_NODE_NAME);
  for (uint32_t k = 0; k < 36; ++k) put(d.anims[k], FAMILY_C_ANIM_NAME, slot, k);
  for (uint32_t k = 0; k < 2; ++k) put(d.death[k], FAMILY_C_DEATH_NAME, slot, k);
  for (uint32_t k = 0; k < RIG_PARTS; ++k) put(d.rig[k], FAMILY_C_RIG_NAME, slot, k);
  for (uint32_t k = 0; k < 2; ++k) put(d.damage_nodes[k], FAMILY_C_DAMAGE_NODE_NAME, slot, k);
  for (uint32_t k = 0; k < 2; ++k) put(d.muzzles[k], FAMILY_C_MUZZLE_NAME, slot, k);
  for (uint32_t k = 0; k < 3; ++k) put(d.launch[k], FAMILY_C_LAUNCH_NAME, slot, k);
}

// Starts from an all-zero record, so whatever is not set below reads as zero, including the
// template handle and the animation handles. The names written here are what class_load later
// looks up, so this has to run before a load.
void fill_class_data(uint32_t slot, uint32_t data) {
  std::memset(g2h(data), 0, sizeof(FamilyCClassData));
  FamilyCClassData& d = data_at(data);
  put_value(d, &EntityClassBlock::hit_points_max, FAMILY_C_HIT_POINTS);
  put_value(d, &EntityClassBlock::primary_supply_max, FAMILY_C_RESERVE);
  put_value(d, &EntityClassBlock::secondary_supply_max, FAMILY_C_RESERVE);
  put_value(d, &EntityClassBlock::primary_fire_value, FAMILY_C_FIRE_VALUE);
  put_value(d, &EntityClassBlock::collision_radius, FAMILY_C_MODEL_HEIGHT);
  put_value(d, &EntityClassBlock::orient_value, FAMILY_C_FIRE_CONE);
  put_value(d, &EntityClassBlock::handler_chance, FAMILY_C_SINK_CHANCE);
  put_value(d, &EntityClassBlock::state_timer_ms, FAMILY_C_DYING_EXTRA_MS);
  put_value(d, &EntityClassBlock::timed_mode_ms, FAMILY_C_SINK_MS);
  d.motion_params[0] = FAMILY_C_MASS;
  // The block receives guest addresses, not values: its words lead to this record's own value
  // array, motion record, node index, animation set and damage table. The record must stay at this
  // address while the class is in use.
  entity_class_point_block(d.b.block, field(data, offsetof(FamilyCClassData, values)),
                            field(data, offsetof(FamilyCClassData, motion_params)),
                            field(data, offsetof(FamilyCClassBlock, reference_node_index)),
                            field(data, offsetof(FamilyCClassBlock, anims)), field(data, offsetof(FamilyCClassBlock, damage)));
  // Two entries are copied into an array of three. The last stays zero from the clearing above,
  // and its empty name ends the table.
  if (slot == CUE_SLOT)
    for (uint32_t k = 0; k < FAMILY_C_CUES; ++k) d.cues[k] = CUES[k];
  write_names(d, slot);
}

// Enters the class in the registry first and then provides its record. If memory runs out the
// class stays registered with a zero address, on which load and unload return at once and new
// units get no family block.
void register_one(uint32_t registry, uint32_t slot, uint32_t load, uint32_t unload) {
  single_class_descriptor(registry, slot, sizeof(FamilyCBody), load, unload, family_c_handle_message_routine_word());
  uint32_t& data = entity_families_state().family_c_data[slot];
  // The reference leads into the shared state, so the new address is kept there. A second
  // registration reuses the block and only refills it; after the state's reset the address is zero
  // and a new one is allocated.
  if (!data) data = crt_calloc(1, sizeof(FamilyCClassData));
  if (!data) {
    log_line("[ENTITY] no memory for the class data of entity class %u", slot);
    return;
  }
  fill_class_data(slot, data);
}

// Searches the class's template model, which must therefore have been created before any node
// index is asked for.
int32_t node_of(uint32_t data, const char* name) {
  return model_find_node(data_at(data).b.template_model, name_at(data, name));
}

// Builds the three aim records in temporary guest memory and hands them to the template model
// while the frame is still alive. Without room for them the class simply loads without a rig.
void load_rig(uint32_t data) {
  GuestStackFrame frame;
  const uint32_t records = frame.alloc(static_cast<uint32_t>(sizeof(NodeAimRecord)) * RIG_PARTS);
  if (!records) return;
  // Records 0, 1 and 2 take the first, third and second item name.
  constexpr uint32_t ITEM_OF[RIG_PARTS] = {0, 2, 1};
  for (uint32_t i = 0; i < RIG_PARTS; ++i) {
    // Record 1 takes rig[2] and record 2 takes rig[1]. The units switch the records in the order
    // 0, 2, 1, which walks the names in their order 0, 1, 2.
    const int32_t item = model_find_attach_point(data_at(data).b.template_model, name_at(data, data_at(data).rig[ITEM_OF[i]]));
    const Vec3 limits{FAMILY_C_RIG_LIMIT, FAMILY_C_RIG_LIMIT, FAMILY_C_RIG_LIMIT};
    const Vec3 rates{FAMILY_C_RIG_RATE, FAMILY_C_RIG_RATE, FAMILY_C_RIG_RATE};
    guest_write(records + i * static_cast<uint32_t>(sizeof(NodeAimRecord)),
                node_aim_record(item, i == 0 ? RIG_FLAGS_0 : 0, limits, rates, RIG_RELEASE_MS));
  }
  // The model routine takes a handle that resolves: a class without its template has no rig.
  if (data_at(data).b.template_model) model_set_aim_records(data_at(data).b.template_model, RIG_PARTS, records);
}

// Relies on the member order of MotionAnimSet: four consecutive words from walk_speed_top receive
// addresses of this record's anim_values, and 36 consecutive words from reverse_fast receive the
// clip handles. Name k lands in word k, and class_unload releases the same 36 words.
void load_anims(uint32_t data) {
  std::memset(&data_at(data).b.anims, 0, sizeof(MotionAnimSet));
  uint32_t* head = &data_at(data).b.anims.walk_speed_top;
  for (uint32_t k = 0; k < 4; ++k) head[k] = field(data, offsetof(FamilyCClassData, anim_values) + 4 * k);
  for (uint32_t k = 0; k < 36; ++k) {
    const uint32_t anim = find_or_load_resource(VMF_TYPE, name_at(data, data_at(data).anims[k]));
    (&data_at(data).b.anims.reverse_fast)[k] = anim;
  }
}

void load_damage(uint32_t data) {
  // Node code 0 selects the reference node, and codes 1 and 2 select damage_nodes[0] and [1]. The
  // stage {0.3, 68, 1, 2} is thus tied to the node named by damage_nodes[1].
  damage_table_build(data_at(data).b.damage, DAMAGE, [data](uint8_t code) {
    return node_of(data, code ? data_at(data).damage_nodes[code - 1] : data_at(data).reference);
  });
  for (uint32_t k = 0; k < 2; ++k)
    damage_table_add_death(data_at(data).b.damage,
                           find_or_load_resource(VMF_TYPE, name_at(data, data_at(data).death[k])), 1);
}

// A launcher's block: its launch nodes and counts, every point straight ahead, the offsets given.
void fill_params(WeaponBParams& p, int32_t nodes, int32_t points, const int32_t* node_index, const float* offsets,
                 uint32_t offset_count) {
  // The block keeps its content across an unload, so it is cleared before refilling. Node entries
  // beyond the given count become -1 and offsets beyond offset_count stay zero.
  p = WeaponBParams{};
  p.launcher_count = nodes;
  p.second_count = points;
  for (int32_t& n : p.launcher_nodes) n = -1;
  for (int32_t k = 0; k < nodes; ++k) p.launcher_nodes[k] = node_index[k];
  for (Vec3& v : p.directions) v = {0.0f, 0.0f, 1.0f};
  for (uint32_t k = 0; k < offset_count; ++k) p.offsets[k] = {offsets[k], 0.0f, 0.0f};
}

// The order matters: the template model comes first because the rig and all node lookups search
// it, and the launcher blocks come last because they copy the node indices found just before. A
// class without a record loads nothing and acquires nothing, which class_unload mirrors.
void class_load(uint32_t slot) {
  const uint32_t data = family_c_class_data(slot);
  if (!data) return;
  acquire_entity_base_types();
  if (slot == CUE_SLOT) sound_cue_table_reset(field(data, offsetof(FamilyCClassData, cues)));
  const uint32_t model = model_instance_create(name_at(data, data_at(data).model));
  data_at(data).b.template_model = model;
  instance_modify_flags(model, TEMPLATE_FLAGS, 0);
  load_rig(data);
  data_at(data).b.reference_node_index = node_of(data, data_at(data).reference);
  load_anims(data);
  data_at(data).b.aim_pose_anim = find_or_load_resource(VMF_TYPE, name_at(data, data_at(data).pose));
  load_damage(data);
  for (uint32_t k = 0; k < 2; ++k) data_at(data).b.primary_muzzle_nodes[k] = node_of(data, data_at(data).muzzles[k]);
  for (uint32_t k = 0; k < 2; ++k) data_at(data).b.launcher_a_nodes[k] = node_of(data, data_at(data).launch[k]);
  data_at(data).b.launcher_b_node = node_of(data, data_at(data).launch[2]);
  FamilyCClassBlock& b = data_at(data).b;
  // Two nodes with four points each use all eight offsets; the second launcher has one node with
  // three points and three offsets.
  fill_params(b.launcher_a_params, 2, 4, b.launcher_a_nodes, LAUNCH_A_OFFSETS, 8);
  fill_params(b.launcher_b_params, 1, 3, &b.launcher_b_node, LAUNCH_B_OFFSETS, 3);
  acquire_classes(ACQUIRED);
}

// Gives back what class_load took and zeroes the model, animation and pose handles, so that none
// of them outlives its resource. The record itself stays allocated for the next load.
void class_unload(uint32_t slot) {
  const uint32_t data = family_c_class_data(slot);
  if (!data) return;
  release_entity_base_types();
  release_resource(data_at(data).b.template_model);
  data_at(data).b.template_model = 0;
  for (uint32_t k = 0; k < 36; ++k) release_resource((&data_at(data).b.anims.reverse_fast)[k]);
  // The two sound lists hang on the animation set, so they have to be released before the set is
  // cleared below.
  const uint32_t anims = field(data, offsetof(FamilyCClassBlock, anims));
  release_resource_list(anims + static_cast<uint32_t>(offsetof(MotionAnimSet, landing_sounds)));
  release_resource_list(anims + static_cast<uint32_t>(offsetof(MotionAnimSet, footstep_sounds)));
  std::memset(&data_at(data).b.anims, 0, sizeof(MotionAnimSet));
  release_resource(data_at(data).b.aim_pose_anim);
  data_at(data).b.aim_pose_anim = 0;
  // The handles go; the counts, the records and the launcher blocks stay until the next load.
  damage_table_release_deaths(data_at(data).b.damage);
  release_classes(ACQUIRED);
}

}  // namespace

// The bound is the length of the state's array. Zero means a slot out of range, a class not
// registered, or one whose record found no memory.
uint32_t family_c_class_data(uint32_t slot) { return slot < 128 ? entity_families_state().family_c_data[slot] : 0; }

std::span<const DamageStage> family_c_damage_stages() { return DAMAGE; }

// Zero without a record; family_c_construct stores the result as the speech table of class 54's
// units.
uint32_t entity_slot54_cue_table() {
  const uint32_t data = family_c_class_data(CUE_SLOT);
  return data ? field(data, offsetof(FamilyCClassData, cues)) : 0;
}

// The four classes share one load, one unload and one registration routine and differ only in the
// slot number. A new class is added to the FAMILY_C_CLASSES list.
#define FAMILY_C_DEFINE(s) ENTITY_FAMILY_CLASS_DEFINE(s, class_load, class_unload, family_c_class_data, register_one)
FAMILY_C_CLASSES(FAMILY_C_DEFINE)
#undef FAMILY_C_DEFINE

void register_family_c(uint32_t registry) {
#define FAMILY_C_REGISTER(s) entity_slot##s##_register(registry);
  FAMILY_C_CLASSES(FAMILY_C_REGISTER)
#undef FAMILY_C_REGISTER
}
