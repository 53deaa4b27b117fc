// Family A class load: on a class's first acquire, the reduced load (five shared clips, the model's
// three node-override records, two node indices, five classes) or the full load (the name set's
// clips and set records, the node index table, two weapon parameter blocks, three set parameter
// records, eleven sound-set lists and twenty classes), chosen by the level's load mode and the
// class's full-load flag.
#include <array>

#include "game/entity_base/entity_services.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/entity_motion/entity_motion.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/package_records.h"
#include "game/resources/sound_set_type.h"
#include "game/level/level.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_ROUTINES)

namespace {


// Names of the five shared clips of the reduced load, in load order.
constexpr std::array<uint32_t, FAMILY_A_SHARED_CLIP_COUNT> SHARED_CLIP_NAMES{0x0019026C, 0x00190284, 0x0019029C,
                                                                             0x001902AC, 0x001902B8};

// The model's three node-override records: item name, then the two image vectors A and B.
struct OverrideRow {
  uint32_t item, a, b;
};
constexpr std::array<OverrideRow, 3> OVERRIDES{{
    {0x00190100, FAMILY_A_OVERRIDE0_A_ADDR, 0x00190118},
    {0x00190190, FAMILY_A_OVERRIDE1_A_ADDR, 0x001901B0},
    {0x00190124, 0x00190130, 0x0019013C},
}};

// The node index table in lookup order: index into the table (14 is the reference node), name.
struct NodeRow {
  uint32_t index, name;
};
constexpr std::array<NodeRow, 15> NODE_ROWS{{
    {14, FAMILY_A_REFERENCE_NODE_NAME_ADDR},
    {0, FAMILY_A_WEAPON_NODE_NAME_ADDR},
    {1, 0x00191C58},
    {2, 0x00191C40},
    {3, 0x00191C30},
    {4, 0x00191C20},
    {5, FAMILY_A_REFERENCE_NODE_NAME_ADDR},
    {6, 0x00191C10},
    {7, FAMILY_A_EFFECT_NODE_A_NAME_ADDR},
    {8, FAMILY_A_EFFECT_NODE_B_NAME_ADDR},
    {9, 0x00191BFC},
    {10, 0x00191BE4},
    {11, 0x00191BD4},
    {12, FAMILY_A_CARRY_NODE_NAME_ADDR},
    {13, 0x00191BC4},
}};
// Table words of the two effect nodes (record +0xFCC, +0xFD0) and the weapon blocks' slot nodes.
constexpr uint32_t EFFECT_NODE_A = 7, EFFECT_NODE_B = 8;
constexpr uint32_t WEAPON_SLOT_NODES[2][2] = {{1, 2}, {3, 4}};

// The eleven sound-set lists: where (a record offset), count, snd name, near and far distance.
struct SoundRow {
  uint32_t list;
  int32_t count;
  uint32_t name;
  float near_distance, far_distance;
};
constexpr uint32_t LIST(uint32_t k) { return offsetof(FamilyAClassRecord, load.sound_lists) + k * sizeof(ResourceHandleList); }
constexpr std::array<SoundRow, 11> SOUND_ROWS{{
    {LIST(0), 4, 0x001901BC, 500.0f, 1000.0f},
    {LIST(1), 4, 0x001901CC, 300.0f, 1500.0f},
    {LIST(2), 4, 0x001901F8, 300.0f, 1500.0f},
    {LIST(3), 4, 0x00190208, 300.0f, 1500.0f},
    {offsetof(FamilyAClassRecord, set_asset_0.sounds_a), 4, 0x001901E4, 100.0f, 500.0f},
    {offsetof(FamilyAClassRecord, set_asset_0.sounds_b), 6, 0x00190218, 100.0f, 500.0f},
    {LIST(4), 4, 0x00190244, 100.0f, 200.0f},
    {LIST(5), 4, 0x0019022C, 300.0f, 1500.0f},
    {LIST(6), 4, FAMILY_A_SHARED_SOUND_NAME_ADDR, 300.0f, 1500.0f},
    {LIST(7), 4, FAMILY_A_SHARED_SOUND_NAME_ADDR, 300.0f, 1500.0f},
    {LIST(8), 4, FAMILY_A_SHARED_SOUND_NAME_ADDR, 100.0f, 500.0f},
}};

// The three set parameter records' words (0: none).
constexpr uint32_t SET_PARAMS[3][11] = {
    {FAMILY_A_OVERRIDE0_A_ADDR, FAMILY_A_OVERRIDE0_A_ADDR + 4, 0, 0, 0, 0, 0, 0x001900E8, 0x001900EC, 0x001900F0,
     FAMILY_A_SET_PARAM_LAST_ADDR},
    {0, 0, FAMILY_A_OVERRIDE1_A_ADDR, FAMILY_A_OVERRIDE1_A_ADDR + 4, FAMILY_A_CARRY_MOMENT_ADDR, FAMILY_A_CARRY_LENGTH_ADDR,
     FAMILY_A_CARRY_REACH_ADDR, 0, 0, 0,
     FAMILY_A_SET_PARAM_LAST_ADDR},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, FAMILY_A_SET_PARAM_LAST_ADDR},
};

const float THIRD = 0.33f, INNER = 0.15f, OUTER = 0.4f;
// First and third vectors of the weapon blocks' entries, by block, slot and entry; other entries
// are zero.
struct Entry {
  Vec3 first, third;
};
const Entry WEAPON_ENTRIES[2][2][4] = {
    {{{{1, 0, 0}, {OUTER, -3, 0}}, {{THIRD, 0, 0}, {INNER, -3, 0}}, {{-THIRD, 0, 0}, {-INNER, -3, 0}}, {{-1, 0, 0}, {-OUTER, -3, 0}}},
     {{{-1, 0, 0}, {-OUTER, -3, 0}}, {{-THIRD, 0, 0}, {-INNER, -3, 0}}, {{THIRD, 0, 0}, {INNER, -3, 0}}, {{1, 0, 0}, {OUTER, -3, 0}}}},
    {{{{1, 0, 0}, {OUTER, -3, -2}}, {{0, 0, 0}, {0, -3, -2}}, {{-1, 0, 0}, {-OUTER, -3, -2}}, {}},
     {{{-1, 0, 0}, {-OUTER, -3, -2}}, {{0, 0, 0}, {0, -3, -2}}, {{1, 0, 0}, {OUTER, -3, -2}}, {}}},
};
constexpr uint32_t WEAPON_ENTRY_COUNTS[2] = {4, 3};


int32_t find_node(uint32_t model, uint32_t name) { return model_find_node(model, name); }

void install_node_overrides(uint32_t model) {
  GuestStackFrame frame;
  const uint32_t records = frame.alloc(sizeof(NodeAimRecord) * OVERRIDES.size());
  if (records == 0) return;  // no room for the records (logged): the model keeps the aim records it has
  for (uint32_t i = 0; i < OVERRIDES.size(); ++i) {
    const Vec3 a = guest_read<Vec3>(OVERRIDES[i].a), b = guest_read<Vec3>(OVERRIDES[i].b);
    guest_write(records + i * static_cast<uint32_t>(sizeof(NodeAimRecord)),
                node_aim_record(model_find_attach_point(model, OVERRIDES[i].item), FAMILY_A_OVERRIDE_FLAGS, a, b,
                                FAMILY_A_OVERRIDE_RELEASE_MS));
  }
  // The model routine takes a handle that resolves: a class without its model has no records.
  if (model) model_set_aim_records(model, static_cast<int32_t>(OVERRIDES.size()), records);
}

void fill_weapon_params(FamilyAClassRecord& r) {
  for (uint32_t k = 0; k < 2; ++k) {
    WeaponBParams& w = r.load.weapon_params[k];
    w = WeaponBParams{};
    w.launcher_count = 2;
    w.second_count = WEAPON_ENTRY_COUNTS[k];
    for (int32_t& n : w.launcher_nodes) n = -1;
    for (Vec3& v : w.directions) v = {0, 0, 1.0f};
    w.random_base = FAMILY_A_WEAPON_VALUE_A;
    w.random_span = FAMILY_A_WEAPON_VALUE_B;
    w.target_stagger = FAMILY_A_WEAPON_VALUE_C;
    for (uint32_t s = 0; s < 2; ++s) {
      w.launcher_nodes[s] = r.load.nodes[WEAPON_SLOT_NODES[k][s]];
      for (uint32_t e = 0; e < WEAPON_ENTRY_COUNTS[k]; ++e) {
        w.offsets[4 * s + e] = WEAPON_ENTRIES[k][s][e].first;
        w.third_vectors[4 * s + e] = WEAPON_ENTRIES[k][s][e].third;
      }
    }
  }
}

void set_node(FamilyAClassRecord& r, uint32_t index, int32_t node) {
  if (index == 14) r.load.reference_node = node;
  else r.load.nodes[index] = node;
}

void reduced_load(uint32_t record) {
  if (!guest_read<uint32_t>(FAMILY_A_SHARED_CLIPS_ADDR))
    for (uint32_t i = 0; i < SHARED_CLIP_NAMES.size(); ++i)
      guest_write<uint32_t>(FAMILY_A_SHARED_CLIPS_ADDR + 4 * i, find_or_load_resource(VMF_TYPE, SHARED_CLIP_NAMES[i]));
  const uint32_t model = guest_ref<FamilyAClassRecord>(record).class_model;
  install_node_overrides(model);
  const int32_t a = find_node(model, FAMILY_A_EFFECT_NODE_A_NAME_ADDR);
  const int32_t b = find_node(model, FAMILY_A_EFFECT_NODE_B_NAME_ADDR);
  guest_ref<FamilyAClassRecord>(record).load.nodes[EFFECT_NODE_A] = a;
  guest_ref<FamilyAClassRecord>(record).load.nodes[EFFECT_NODE_B] = b;
  acquire_classes(FAMILY_A_REDUCED_CLASSES);
}

void full_load(uint32_t record) {
  for (uint32_t i = 0; i < FAMILY_A_SHARED_CLIP_COUNT; ++i) guest_write<uint32_t>(FAMILY_A_SHARED_CLIPS_ADDR + 4 * i, 0);
  acquire_entity_base_types();
  family_a_bind_name_set(record, guest_ref<FamilyAClassRecord>(record).full_load ? 1 : 0);
  guest_write<uint32_t>(FAMILY_A_MODE_SHIELDS_ADDR, 0);
  const uint32_t model = guest_ref<FamilyAClassRecord>(record).class_model;
  install_node_overrides(model);
  for (const NodeRow& n : NODE_ROWS) {
    const int32_t node = find_node(model, n.name);
    set_node(guest_ref<FamilyAClassRecord>(record), n.index, node);
  }
  fill_weapon_params(guest_ref<FamilyAClassRecord>(record));
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t w = 0; w < 11; ++w) guest_ref<FamilyAClassRecord>(record).set_params[k].words[w] = SET_PARAMS[k][w];
  for (const SoundRow& s : SOUND_ROWS) load_sound_set(record + s.list, s.count, s.name, s.near_distance, s.far_distance);
  acquire_classes(FAMILY_A_FULL_CLASSES);
  family_a_init_parts(record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, block_m0_s0)));
}

}  // namespace

bool family_a_reduced_load(uint32_t record) {
  return (guest_read<uint8_t>(FAMILY_A_LOAD_MODE_ADDR) & FAMILY_A_REDUCED_LOAD_BIT) &&
         !guest_ref<FamilyAClassRecord>(record).full_load;
}

void family_a_class_load(uint32_t record) {
  if (!record) return;
  guest_write<uint32_t>(FAMILY_A_LOAD_MODE_ADDR, level_kind_flags());
  sound_cue_table_reset(FAMILY_A_SHARED_CUE_TABLE_ADDR);
  if (family_a_reduced_load(record)) reduced_load(record);
  else full_load(record);
}
