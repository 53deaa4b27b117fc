// Family E classes and class data: the two classes' descriptors, their class records with a block
// per movement mode, and the class loads and unloads that bind and release their resources.
#include <cstdio>
#include <cstring>

#include "game/entities/families_c_to_g/entity_families_shared.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_e_constants.h"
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

// Registration gives each class one zeroed block of guest memory, fills it with default values and
// names, and builds three mode blocks that point back into it. The class load then turns the names
// into model, node and animation handles, and the unload releases them but keeps the memory and
// the blocks, so the class can be loaded again. Registration must come first, because load and
// unload do nothing while the data word is 0. Both classes share this code, and the rows of
// CLASSES decide where they differ. Within the load, the model comes before every node lookup, and
// the launcher nodes before the launcher parameters that copy them.
constexpr uint8_t NO_CLASS = NO_ENTITY_CLASS;

// Every mode's damage stages (node 0 the reference node, 1 and 2 damage nodes A and B): the first
// three are the node damage of the classes that have it, the last three every class's.
constexpr DamageStage STAGES[] = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 71, 1, 2},
                                  {0.0f, 0, 2, 0},  {-0.2f, 0, 4, 0}, {-0.2f, 10, 1, 0}};
// Must stay equal to the number of leading node-damage rows in STAGES. Their numbers 66, 86 and 71
// also stand in class 35's effects list and not in class 24's, so moving a row across this border
// means changing that list too.
constexpr size_t NODE_STAGES = 3;

// What differs between the two classes.
struct FamilyEClass {
  uint32_t slot;
  bool player_kind;     // class 24: the small-motion set, the halt animation, the mode-2 small motion
  // In the order set 0, set 1, launcher.
  uint8_t weapons[3];   // group-3 classes acquired, the launcher last
  // Class 35 fills all seven places and so has no end mark. The 35 in both lists is the number
  // family_e_surface_callback passes when it spawns its node effects.
  uint8_t effects[7];   // group-4 classes acquired, NO_CLASS after the last
  bool node_damage;     // class 35's three damage effects on nodes A and B
};
// The order is fixed: the two register routines pick their row by position, 0 for class 24 and 1
// for class 35.
constexpr FamilyEClass CLASSES[] = {
    {FAMILY_E_PLAYER_SLOT, true, {23, 24, 11}, {35, 0, 10, 26, NO_CLASS, NO_CLASS, NO_CLASS}, false},
    {FAMILY_E_SISTER_SLOT, false, {26, 25, 11}, {35, 66, 71, 0, 10, 26, 86}, true},
};

const FamilyEClass* class_of(uint32_t slot) {
  for (const FamilyEClass& c : CLASSES)
    if (c.slot == slot) return &c;
  return nullptr;
}

// Any slot other than 24 lands on the second word, so a caller must have checked the slot, as
// family_e_class_record does.
uint32_t& data_slot(uint32_t slot) {
  return entity_families_state().family_e_data[slot == FAMILY_E_PLAYER_SLOT ? 0 : 1];
}
FamilyEClassData& data_at(uint32_t data) { return guest_ref<FamilyEClassData>(data); }
uint32_t field_at(uint32_t data, size_t offset) { return data + static_cast<uint32_t>(offset); }

// The defaults of ours for the class values and names (the game's data in the real image).
void write_defaults(const FamilyEClass& c, FamilyEClassData& d) {
  // Index into the constants that come in pairs, class 24 first.
  const uint32_t k = c.player_kind ? 0 : 1;
  for (uint32_t mode = 0; mode < FAMILY_E_MODES; ++mode) {
    uint32_t* v = d.values[mode];
    // The value words are raw 32-bit storage for floats and integers alike, so a float is copied
    // bit by bit; word 61 below is stored as an integer. All three modes get the same ten words,
    // and the rest stay 0 from the clearing in register_class_of.
    const auto put = [v](uint32_t word, float f) { std::memcpy(&v[word], &f, 4); };
    put(0, FAMILY_E_HIT_POINTS[k]);
    put(2, FAMILY_E_SUPPLY[k]);
    put(4, FAMILY_E_SUPPLY[k]);
    put(9, FAMILY_E_FIRE_VALUE);
    put(10, FAMILY_E_FIRE_VALUE);
    put(12, FAMILY_E_MODEL_HEIGHT);
    put(20, FAMILY_E_SPEED_FACTOR);
    put(26, FAMILY_E_SPEED_REFERENCE);
    put(59, FAMILY_E_FIRE_CONE_DEGREES);
    v[61] = static_cast<uint32_t>(FAMILY_E_DYING_EXTRA_MS);
  }
  for (uint32_t i = 0; i < 6; ++i) d.override_limits[i] = FAMILY_E_RIG_LIMITS[i];
  const unsigned s = c.slot;
  // snprintf cuts a name at 23 characters and still ends it with a zero, so a longer one would be
  // looked up in its shortened form.
  std::snprintf(d.model, sizeof d.model, FAMILY_E_MODEL_NAME, s);
  // Name i belongs to animation slot i in load_class, so the 36 rows must cover MOTION_ANIM_SLOTS.
  for (unsigned i = 0; i < 36; ++i) std::snprintf(d.anim_names[i], FAMILY_E_NAME_BYTES, FAMILY_E_ANIM_NAME, s, i);
  for (unsigned i = 0; i < FAMILY_E_SMALL_ANIMS; ++i)
    std::snprintf(d.small_names[i], FAMILY_E_NAME_BYTES, FAMILY_E_SMALL_ANIM_NAME, s, i);
  std::snprintf(d.aim_anim, sizeof d.aim_anim, FAMILY_E_AIM_ANIM_NAME, s);
  // Written for both classes, but load_class looks it up only for class 24.
  std::snprintf(d.halt_anim, sizeof d.halt_anim, FAMILY_E_HALT_ANIM_NAME, s);
  for (unsigned i = 0; i < FAMILY_E_DYING_ANIMS; ++i) std::snprintf(d.dying[i], FAMILY_E_NAME_BYTES, FAMILY_E_DYING_NAME, s, i);
  for (unsigned i = 0; i < 3; ++i) std::snprintf(d.rig_items[i], FAMILY_E_NAME_BYTES, "%s", FAMILY_E_RIG_ITEMS[i]);
  for (unsigned i = 0; i < 4; ++i) {
    std::snprintf(d.weapon_nodes[i], FAMILY_E_NAME_BYTES, FAMILY_E_WEAPON_NODE_NAME, i);
    std::snprintf(d.launcher_nodes[i], FAMILY_E_NAME_BYTES, FAMILY_E_LAUNCHER_NODE_NAME, i);
  }
  for (unsigned i = 0; i < 2; ++i) {
    std::snprintf(d.effect_nodes[i], FAMILY_E_NAME_BYTES, FAMILY_E_EFFECT_NODE_NAME, i);
    std::snprintf(d.damage_nodes[i], FAMILY_E_NAME_BYTES, "%s", FAMILY_E_DAMAGE_NODES[i]);
  }
  std::snprintf(d.reference_node, sizeof d.reference_node, "%s", FAMILY_E_REFERENCE_NODE);
}

// Block k: 61 words refer to the class's mode-k values, the other four as the record needs.
void fill_block(const FamilyEClass& c, uint32_t data, uint32_t mode) {
  FamilyEClassRecord& r = data_at(data).record;
  // Indexed by mode; the three tables are not adjacent in the record, as a mode block lies between
  // them.
  const size_t damage[3] = {offsetof(FamilyEClassRecord, mode0_damage), offsetof(FamilyEClassRecord, mode1_damage),
                            offsetof(FamilyEClassRecord, mode2_damage)};
  // The offsets are in bytes: mode 2's values start 2 * 65 * 4 = 520 bytes in, its motion
  // parameters 2 * 16 * 4 = 128. The block gets addresses, so the node index, animations and
  // damage tables that the load writes later are seen without building the block again. Class 24's
  // mode 2 points at the small-motion set in place of the full one.
  entity_class_point_block(
      family_e_mode_block(r, mode), field_at(data, offsetof(FamilyEClassData, values)) + mode * 65 * 4,
      field_at(data, offsetof(FamilyEClassData, motion_params)) + mode * 16 * 4,
      field_at(data, offsetof(FamilyEClassRecord, reference_node_index)),
      field_at(data, c.player_kind && mode == 2 ? offsetof(FamilyEClassRecord, small_motion_anims)
                                                : offsetof(FamilyEClassRecord, anims)),
      field_at(data, damage[mode]));
}

void register_class_of(const FamilyEClass& c, uint32_t registry, uint32_t load, uint32_t unload) {
  // The descriptor is entered before the memory is asked for. If that fails the class stays
  // registered, but its load does nothing and its entities are constructed without a model.
  single_class_descriptor(registry, c.slot, sizeof(FamilyEBody), load, unload, family_e_handle_message_routine_word());
  uint32_t& slot_data = data_slot(c.slot);
  // A second registration reuses the memory, so guest addresses into it remain valid.
  if (!slot_data) slot_data = crt_calloc(1, sizeof(FamilyEClassData));
  const uint32_t data = slot_data;
  if (!data) {
    log_line("[ENTITY] no memory for the class data of entity class %u", c.slot);
    return;
  }
  // This also wipes any resource handles, so registering again between a load and its unload would
  // lose them unreleased.
  std::memset(g2h(data), 0, sizeof(FamilyEClassData));
  write_defaults(c, data_at(data));
  for (uint32_t mode = 0; mode < FAMILY_E_MODES; ++mode) fill_block(c, data, mode);
}

int32_t node_of(uint32_t model, uint32_t name) { return model_find_node(model, name); }
uint32_t anim_of(uint32_t name) { return find_or_load_resource(VMF_TYPE, name); }

// Needs template_model in the record, since the damage nodes are looked up in that model.
void load_damage_tables(const FamilyEClass& c, uint32_t data) {
  FamilyEClassData& d = data_at(data);
  const uint32_t model = d.record.template_model;
  const auto node_name = [data](uint8_t code) {
    // Codes count from 1 for the damage nodes: code 1 gives offset 0 (node A) and code 2 gives 24
    // (node B). Code 0 is kept for the reference node.
    return code ? field_at(data, offsetof(FamilyEClassData, damage_nodes)) + (code - 1u) * FAMILY_E_NAME_BYTES
                : field_at(data, offsetof(FamilyEClassData, reference_node));
  };
  for (uint32_t mode = 0; mode < FAMILY_E_MODES; ++mode) {
    DamageEffectList& t = family_e_mode_damage(data_at(data).record, mode);
    damage_table_build(t, family_e_damage_stages(c.slot), [&](uint8_t code) { return node_of(model, node_name(code)); });
    // Mode 0 has its dying animation and the alternative one; modes 1 and 2 one each.
    const uint32_t first = mode == 0 ? 0 : mode + 1;
    // Row 1 of the dying names is mode 0's alternative, so the later modes skip it: mode 0 uses
    // row 0, mode 1 row 2 and mode 2 row 3, which starts at byte 72.
    damage_table_add_death(t, anim_of(field_at(data, offsetof(FamilyEClassData, dying)) + first * FAMILY_E_NAME_BYTES), 1);
    if (mode == 0)
      damage_table_add_alt_death(t, anim_of(field_at(data, offsetof(FamilyEClassData, dying)) + 1 * FAMILY_E_NAME_BYTES), 1);
  }
}

void fill_launcher_params(uint32_t data) {
  WeaponBParams& p = data_at(data).record.launcher_params;
  std::memset(&p, 0, sizeof p);
  p.launcher_count = 4;
  p.second_count = 4;
  // Copies the node indices, so load_class must have looked them up before this call.
  for (int i = 0; i < 4; ++i) p.launcher_nodes[i] = data_at(data).record.launcher_nodes[i];
  const float spread[4] = {1.0f, 0.33f, -0.33f, -1.0f};
  for (int i = 0; i < 4; ++i) {
    // The second four offsets mirror the first four: entry 0 has x = 1 and entry 4 has x = -1,
    // entry 1 has 0.33 and entry 5 has -0.33.
    p.offsets[i] = {spread[i], 0.0f, 0.0f};
    p.offsets[4 + i] = {-spread[i], 0.0f, 0.0f};
  }
  for (Vec3& v : p.directions) v = {0.0f, 0.0f, 1.0f};
}

uint32_t load_class(uint32_t slot) {
  const FamilyEClass* c = class_of(slot);
  const uint32_t data = family_e_class_record(slot);
  // The result is 0 here and after a full load alike, so it does not tell whether anything was
  // loaded.
  if (!c || !data) return 0;
  acquire_entity_base_types();
  const uint32_t model = model_instance_create(field_at(data, offsetof(FamilyEClassData, model)));
  data_at(data).record.template_model = model;
  instance_modify_flags(model, FAMILY_E_SURFACE_SCENE_FLAGS, 0);
  {
    // The inner scope gives the guest stack space back as soon as the model has been handed the
    // records.
    GuestStackFrame frame;
    const uint32_t records = frame.alloc(3 * static_cast<uint32_t>(sizeof(NodeAimRecord)));
    // Without stack space the load goes on and the model merely gets no aim records.
    if (records) {
      const float* l = data_at(data).override_limits;
      // The order of the rig items is the record index used elsewhere: record 0 serves both weapon
      // sets, records 1 and 2 only set 0.
      for (uint32_t i = 0; i < 3; ++i) {
        const int32_t item = model_find_attach_point(model, field_at(data, offsetof(FamilyEClassData, rig_items)) + i * FAMILY_E_NAME_BYTES);
        guest_write(records + i * static_cast<uint32_t>(sizeof(NodeAimRecord)),
                    node_aim_record(item, i == 0 ? 4u : 0u, Vec3{l[0], l[1], l[2]}, Vec3{l[3], l[4], l[5]}, FAMILY_E_BLEND_MS));
      }
      model_set_aim_records(model, 3, records);
    }
  }
  data_at(data).record.reference_node_index = node_of(model, field_at(data, offsetof(FamilyEClassData, reference_node)));
  {
    MotionAnimSet& s = data_at(data).record.anims;
    // The clearing also leaves the landing and footstep sound lists empty; nothing in this load
    // fills them.
    std::memset(&s, 0, sizeof s);
    // Treats the four words from walk_speed_top on as an array, so they must stay adjacent in
    // MotionAnimSet. They receive the addresses of anim_values, not the numbers.
    uint32_t* head = &s.walk_speed_top;
    for (uint32_t k = 0; k < 4; ++k) head[k] = field_at(data, offsetof(FamilyEClassData, anim_values)) + 4 * k;
    for (uint32_t k = 0; k < MOTION_ANIM_SLOTS; ++k) {
      const uint32_t anim = anim_of(field_at(data, offsetof(FamilyEClassData, anim_names)) + k * FAMILY_E_NAME_BYTES);
      // The handle's place comes from motion_anim_slot_offset, which unload_class uses to find it
      // again.
      guest_write<uint32_t>(data + static_cast<uint32_t>(offsetof(FamilyEClassRecord, anims)) + motion_anim_slot_offset(k), anim);
    }
  }
  // Has to agree with fill_block, which points only class 24's mode 2 at this set.
  if (c->player_kind) {
    std::memset(data_at(data).record.small_motion_anims, 0, sizeof data_at(data).record.small_motion_anims);
    for (uint32_t k = 0; k < FAMILY_E_SMALL_ANIMS; ++k)
      data_at(data).record.small_motion_anims[k] =
          anim_of(field_at(data, offsetof(FamilyEClassData, small_names)) + k * FAMILY_E_NAME_BYTES);
  }
  data_at(data).record.aim_anim = anim_of(field_at(data, offsetof(FamilyEClassData, aim_anim)));
  // The 0 for class 35 carries meaning: family_e_halt_enter and family_e_stop_motion take it as a
  // class without a halt state.
  data_at(data).record.halt_anim = c->player_kind ? anim_of(field_at(data, offsetof(FamilyEClassData, halt_anim))) : 0;
  load_damage_tables(*c, data);
  for (uint32_t i = 0; i < 4; ++i)
    data_at(data).record.weapon_nodes[i] = node_of(model, field_at(data, offsetof(FamilyEClassData, weapon_nodes)) + i * FAMILY_E_NAME_BYTES);
  for (uint32_t i = 0; i < 4; ++i)
    data_at(data).record.launcher_nodes[i] =
        node_of(model, field_at(data, offsetof(FamilyEClassData, launcher_nodes)) + i * FAMILY_E_NAME_BYTES);
  for (uint32_t i = 0; i < 2; ++i)
    data_at(data).record.effect_nodes[i] = node_of(model, field_at(data, offsetof(FamilyEClassData, effect_nodes)) + i * FAMILY_E_NAME_BYTES);
  // The third effect node is found by the reference node's name, so it equals
  // reference_node_index.
  data_at(data).record.effect_nodes[2] = node_of(model, field_at(data, offsetof(FamilyEClassData, reference_node)));
  fill_launcher_params(data);
  acquire_group_classes(WEAPON_GROUP, c->weapons);
  acquire_group_classes(EFFECT_GROUP, c->effects);
  return 0;
}

uint32_t unload_class(uint32_t slot) {
  const FamilyEClass* c = class_of(slot);
  const uint32_t data = family_e_class_record(slot);
  if (!c || !data) return 0;
  FamilyEClassRecord& r = data_at(data).record;
  release_entity_base_types();
  release_resource(r.template_model);
  for (uint32_t k = 0; k < MOTION_ANIM_SLOTS; ++k)
    release_resource(guest_read<uint32_t>(data + static_cast<uint32_t>(offsetof(FamilyEClassRecord, anims)) +
                                          motion_anim_slot_offset(k)));
  release_resource_list(data + static_cast<uint32_t>(offsetof(FamilyEClassRecord, anims) + offsetof(MotionAnimSet, landing_sounds)));
  release_resource_list(data + static_cast<uint32_t>(offsetof(FamilyEClassRecord, anims) + offsetof(MotionAnimSet, footstep_sounds)));
  // Cleared only now, because the releases above still read the handles and sound lists from it.
  std::memset(&data_at(data).record.anims, 0, sizeof(MotionAnimSet));
  // Class 35 never fills this set, so there is nothing to release.
  if (c->player_kind) {
    for (uint32_t k = 0; k < FAMILY_E_SMALL_ANIMS; ++k) release_resource(data_at(data).record.small_motion_anims[k]);
    std::memset(data_at(data).record.small_motion_anims, 0, sizeof data_at(data).record.small_motion_anims);
  }
  release_resource(data_at(data).record.aim_anim);
  if (c->player_kind) {
    release_resource(data_at(data).record.halt_anim);
    data_at(data).record.halt_anim = 0;
  }
  // Gives back the dying animations that load_damage_tables bound, including mode 0's alternative.
  for (uint32_t mode = 0; mode < FAMILY_E_MODES; ++mode)
    damage_table_release_deaths(family_e_mode_damage(data_at(data).record, mode));
  // In the load's order, not reversed.
  release_group_classes(WEAPON_GROUP, c->weapons);
  release_group_classes(EFFECT_GROUP, c->effects);
  return 0;
}

}  // namespace

EntityClassBlock& family_e_mode_block(FamilyEClassRecord& r, uint32_t mode) {
  // States 3 and 4, passed as they are, would also get mode 0's block.
  return mode == 1 ? r.mode1_block : mode == 2 ? r.mode2_block : r.mode0_block;
}
DamageEffectList& family_e_mode_damage(FamilyEClassRecord& r, uint32_t mode) {
  return mode == 1 ? r.mode1_damage : mode == 2 ? r.mode2_damage : r.mode0_damage;
}
uint32_t family_e_mode_block_addr(uint32_t record, uint32_t mode) {
  // A zero record gives address 0, not an offset into nothing; the fire routine checks for a zero
  // class block before reading it.
  return record ? h2g(&family_e_mode_block(guest_ref<FamilyEClassRecord>(record), mode)) : 0;
}

std::span<const DamageStage> family_e_damage_stages(uint32_t slot) {
  const FamilyEClass* c = class_of(slot);
  if (!c) return {};
  // Class 35 gets all six rows, class 24 rows 3 to 5. The table is static, so the span stays valid
  // after the call.
  return c->node_damage ? std::span<const DamageStage>(STAGES) : std::span<const DamageStage>(STAGES).subspan(NODE_STAGES);
}

uint32_t family_e_class_record(uint32_t slot) {
  // The slot test is needed because data_slot would hand out class 35's word for any foreign slot.
  return slot == FAMILY_E_PLAYER_SLOT || slot == FAMILY_E_SISTER_SLOT ? data_slot(slot) : 0;
}

// The descriptor's load and unload routines take no argument, so each slot has its own pair to
// supply its number.
uint32_t entity_slot24_class_load() { return load_class(FAMILY_E_PLAYER_SLOT); }
uint32_t entity_slot24_class_unload() { return unload_class(FAMILY_E_PLAYER_SLOT); }
uint32_t entity_slot35_class_load() { return load_class(FAMILY_E_SISTER_SLOT); }
uint32_t entity_slot35_class_unload() { return unload_class(FAMILY_E_SISTER_SLOT); }
uint32_t entity_slot24_class_record() { return family_e_class_record(FAMILY_E_PLAYER_SLOT); }
uint32_t entity_slot35_class_record() { return family_e_class_record(FAMILY_E_SISTER_SLOT); }

void entity_slot24_register(uint32_t registry) {
  // Row 0 must be class 24, because the load and unload words passed beside it are that class's.
  register_class_of(CLASSES[0], registry, entity_slot24_class_load_routine_word(), entity_slot24_class_unload_routine_word());
}
void entity_slot35_register(uint32_t registry) {
  register_class_of(CLASSES[1], registry, entity_slot35_class_load_routine_word(), entity_slot35_class_unload_routine_word());
}
void register_family_e(uint32_t registry) {
  entity_slot24_register(registry);
  entity_slot35_register(registry);
}

// A routine added to either list in the header gets its table row from these two lines.
GUEST_SYNTHETIC_ROUTINE_ROWS(FAMILY_E_ROUTINE_WORDS)
GUEST_ROUTINE_ROWS(FAMILY_E_ROUTINES)
